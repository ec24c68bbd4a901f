#pragma once

/* The browser-panel interface a browser module hands out through its exported factory, and the studio's binding
 * of it. The module implements every class here; the studio only calls the virtual operations. */

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

struct config_data;
typedef struct config_data config_t;

/* A browser cookie store. */
class QCefCookieManager {
public:
	virtual ~QCefCookieManager() {}

	virtual bool DeleteCookies(const std::string &url, const std::string &cookieName) = 0;
	virtual bool SetStoragePath(const std::string &storagePath, bool persistSessionCookies = false) = 0;
	/* Writes pending cookie changes to disk; false when the store has no engine behind it. */
	virtual bool FlushStore() = 0;

	using CookieExistsCallback = std::function<void(bool)>;
	virtual void CheckForCookie(const std::string &site, const std::string &cookie,
				    CookieExistsCallback callback) = 0;
};

/* A browser panel widget. */
class QCefWidget : public QWidget {
	Q_OBJECT

protected:
	explicit QCefWidget(QWidget *parent) : QWidget(parent) {}

public:
	/* Stores the address and loads it once the browser exists. */
	virtual void SetUrl(const std::string &url) = 0;
	/* Stores a script the panel runs on every page load. */
	virtual void SetStartupScript(const std::string &script) = 0;
	virtual void AllowAllPopups(bool allow) = 0;
	/* Closes the panel's browser; nothing when there is none. */
	virtual void CloseBrowser() = 0;
	virtual void ReloadPage() = 0;
	virtual bool ZoomPage(int direction) = 0;
	virtual void ExecuteJavaScript(const std::string &script) = 0;

signals:
	void titleChanged(const QString &title);
	void urlChanged(const QString &url);
};

/* The browser-panel interface object. */
class QCef {
public:
	virtual ~QCef() {}

	/* True when the browser engine already runs; otherwise starts it (once) and returns false. */
	virtual bool EnsureBrowserStarted() = 0;
	virtual bool BrowserStarted() = 0;
	/* Blocks the calling thread until the browser engine has started. */
	virtual bool WaitForBrowserStart() = 0;

	/* New panel, a child of `parent`, showing `url`; never null. */
	virtual QCefWidget *CreateWidget(QWidget *parent, const std::string &url,
					 QCefCookieManager *cookieManager = nullptr) = 0;
	/* New cookie store below the module's configuration folder, or null (the reason is logged). */
	virtual QCefCookieManager *CreateCookieManager(const std::string &storagePath,
						       bool persistSessionCookies = false) = 0;
	/* Absolute folder of the cookie store `storagePath`. */
	virtual std::string CookiePath(const std::string &storagePath) = 0;
	virtual void AllowPopupUrl(const std::string &url, QObject *receiver) = 0;
	virtual void ForceExternalUrl(const std::string &url, QObject *receiver) = 0;
};

/* Signature of the module's exports "zoz_browser_create_qcef" and "zoz_browser_qcef_version_export". */
using CreateQCefFunc = QCef *(*)();
using QCefVersionFunc = int (*)();

/* The process-wide interface, null unless a module named "zoz-browser" is loaded (owned by the main window). */
extern QCef *browserPanel;
/* The current profile's cookie store for browser panels, null until created (owned). */
extern QCefCookieManager *profileCookieManager;

/* Looks up the "zoz-browser" module's factory and returns a new interface object, or null when it is missing. */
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
