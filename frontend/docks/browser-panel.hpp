#pragma once

/* The browser-panel interface a browser module hands out through its exported factory, and the studio's binding
 * of it. The module implements every class here; the studio only calls the virtual operations. */

#include <browser-panel-interface.hpp>

#include <string>
#include <vector>

struct config_data;
typedef struct config_data config_t;

/* The process-wide interface, null unless the browser module is loaded (owned by the main window). */
extern QCef *browserPanel;
/* The current profile's cookie store for browser panels, null until created (owned). */
extern QCefCookieManager *profileCookieManager;

/* Looks up the browser module's factory and returns a new interface object, or null when it is missing. */
QCef *CreateBrowserPanel();

/* The module's interface version, cached in `*cache` (-1: not asked yet; 0: module or export missing). */
int BrowserPanelVersion(int *cache);

/* A new cookie-store identifier: a random 64-bit value as "%16llX" (space-padded upper-case hexadecimal). */
std::string GenerateCookieId();
/* Sets "Panels"/"CookieId" of `config` to a new identifier unless it has a user value; false when it had one. */
bool EnsureCookieIdIn(config_t *config);
/* EnsureCookieIdIn on the current profile's configuration. */
void EnsureProfileCookieId();
/* Creates the profile's cookie store when the interface is bound and none exists yet. */
void CreateProfileCookieManager();
/* Flushes and deletes the profile's cookie store, if any. */
void DestroyProfileCookieManager();
/* Gives the browser module back what the studio holds of it, the profile's cookie store and the interface object,
 * once the browser docks are gone; the module is unloaded after this. */
void ReleaseBrowserPanel();

/* The start-up script that makes a pop-out dashboard page of the streaming service at `host` see its dashboard as
 * referrer; empty when `url` is no such page or names no channel. */
std::string PopoutReferrerScript(const QString &url, const QString &host);

/* The dock identifier made from `uuid`, or from a new UUID when it is empty: braces and hyphens removed. */
QString CleanDockUuid(const QString &uuid);

/* One saved browser dock. */
struct BrowserDockEntry {
	QString title;
	QString url;
	QString uuid;
};

/* The saved list of browser docks in its stored JSON form (members sorted, ", " and ": " separators). */
std::string SerializeBrowserDocks(const std::vector<BrowserDockEntry> &docks);
/* Parses the saved list; false when the text is empty or not JSON (anything but an array yields no entries). */
bool ParseBrowserDocks(const std::string &text, std::vector<BrowserDockEntry> &docks);
