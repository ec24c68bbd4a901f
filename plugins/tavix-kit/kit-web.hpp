#pragma once

/* The pages and the browser panels on Qt WebEngine are a library of their own, loaded with the first page or
 * panel: a studio that shows none never maps Qt WebEngine and its libraries (some 25 MB). */

#include <memory>
#include <string>

class QCefCookieManager;
class QCefWidget;
class QWidget;

#define KIT_WEB_LIBRARY "libtavix-kit-web.so"
#define KIT_WEB_ENTRY "kit_web_entry"

namespace kit {

class BrowserEngine;

/* What the library makes; its entry (KIT_WEB_ENTRY, a function without arguments) answers this table. */
struct KitWeb {
	/* The page engine; none when pages cannot run here, with the reason (a user text) in `why`. */
	std::unique_ptr<BrowserEngine> (*create_engine)(const std::string &config_dir, const std::string &locale,
							std::string *why);
	/* A panel showing `url`, with the cookies of `cookies` (null: the panels' shared store). */
	QCefWidget *(*create_widget)(QWidget *parent, const std::string &url, QCefCookieManager *cookies);
	/* A cookie store kept in the module's folder `storage_name`; none, with the reason in `error`, otherwise. */
	QCefCookieManager *(*create_cookie_manager)(const std::string &storage_name, std::string *error);
};

/* Loads the library the first time (GUI thread) and answers its table; none when it cannot be loaded, with the
 * reason in `why`. */
const KitWeb *LoadKitWeb(std::string *why);

} // namespace kit
