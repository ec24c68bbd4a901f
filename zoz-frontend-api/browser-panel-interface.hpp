#pragma once

/* The browser-panel interface a browser module hands out through its exported factory. The studio and the module
 * both compile this one declaration: the order of the virtual operations, their argument types and the two signals
 * of QCefWidget (indexes 0 and 1 after QWidget's methods) are the contract between them, so nothing may be added to
 * or reordered in these classes. */

#include <QWidget>

#include <functional>
#include <string>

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
	/* Blocks the calling thread until the browser engine has started; false when it failed to start. */
	virtual bool WaitForBrowserStart() = 0;

	/* New panel, a child of `parent`, showing `url`; never null. */
	virtual QCefWidget *CreateWidget(QWidget *parent, const std::string &url,
					 QCefCookieManager *cookieManager = nullptr) = 0;
	/* New cookie store below the module's configuration folder, or null (the reason is logged). */
	virtual QCefCookieManager *CreateCookieManager(const std::string &storagePath,
						       bool persistSessionCookies = false) = 0;
	/* Absolute folder of the cookie store `storagePath`; empty when the name is refused. */
	virtual std::string CookiePath(const std::string &storagePath) = 0;
	virtual void AllowPopupUrl(const std::string &url, QObject *receiver) = 0;
	virtual void ForceExternalUrl(const std::string &url, QObject *receiver) = 0;
};

/* Signature of the module's exports "zoz_browser_create_qcef" and "zoz_browser_qcef_version_export". */
using CreateQCefFunc = QCef *(*)();
using QCefVersionFunc = int (*)();

/* The interface version the module reports. */
#define QCEF_INTERFACE_VERSION 3
