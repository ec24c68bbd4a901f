/* Stand-in browser module: the factory hands out an interface whose panels are plain widgets recording every
 * call as a dynamic property ("url", "startupScript", "allowAllPopups", "closeCount"). The interface version comes
 * from FAKE_BROWSER_QCEF_VERSION (default 3). */

#include "docks/browser-panel.hpp"

#include <zoz-module.h>

#include <QApplication>
#include <QVariant>

#include <cstdlib>

// Builds a browser interface through one exported C function and reports its version through
// another, so the loading code can be driven without a real browser engine. The interface creates
// panels and cookie managers: panels note calls on themselves, cookie managers on the application
// object. Tests read both through Qt properties and need none of these classes. The application
// object must therefore exist first, and what is noted on it stays until overwritten, even across
// tests.
ZOZ_DECLARE_MODULE()

namespace {

class FakeCookieManager : public QCefCookieManager {
public:
	explicit FakeCookieManager(const std::string &path) : path(path) {}
	// Reports the path held at the end, which is the one from SetStoragePath if that was called.
	~FakeCookieManager() override { qApp->setProperty("fakeBrowserCookieDeleted", QString::fromStdString(path)); }

	bool DeleteCookies(const std::string &, const std::string &) override { return true; }
	bool SetStoragePath(const std::string &storagePath, bool) override
	{
		path = storagePath;
		return true;
	}
	bool FlushStore() override
	{
		// A property never set reads as 0, so the first flush stores 1.
		qApp->setProperty("fakeBrowserCookieFlushes", qApp->property("fakeBrowserCookieFlushes").toInt() + 1);
		return true;
	}
	void CheckForCookie(const std::string &, const std::string &, CookieExistsCallback callback) override
	{
		// Runs before CheckForCookie returns, so the caller must be ready for an immediate answer.
		callback(false);
	}

private:
	std::string path;
};

class FakeWidget : public QCefWidget {
public:
	FakeWidget(QWidget *parent, const std::string &url) : QCefWidget(parent)
	{
		setObjectName("fakeBrowserWidget");
		setProperty("url", QString::fromStdString(url));
		setProperty("closeCount", 0);
	}

	void SetUrl(const std::string &url) override { setProperty("url", QString::fromStdString(url)); }
	void SetStartupScript(const std::string &script) override
	{
		setProperty("startupScript", QString::fromStdString(script));
	}
	void AllowAllPopups(bool allow) override { setProperty("allowAllPopups", allow); }
	// Only counts: the widget stays alive until its parent or owner deletes it.
	void CloseBrowser() override { setProperty("closeCount", property("closeCount").toInt() + 1); }
	void ReloadPage() override {}
	bool ZoomPage(int) override { return false; }
	void ExecuteJavaScript(const std::string &) override {}
};

class FakeQCef : public QCef {
public:
	bool EnsureBrowserStarted() override
	{
		// Returns the state before the call: false the first time, true afterwards.
		bool was = started;
		started = true;
		return was;
	}
	bool BrowserStarted() override { return started; }
	bool WaitForBrowserStart() override { return true; }
	QCefWidget *CreateWidget(QWidget *parent, const std::string &url, QCefCookieManager *) override
	{
		return new FakeWidget(parent, url);
	}
	QCefCookieManager *CreateCookieManager(const std::string &storagePath, bool) override
	{
		qApp->setProperty("fakeBrowserCookiePath", QString::fromStdString(storagePath));
		// Has no Qt parent, so the caller must delete it, which is what sets the deletion
		// property.
		return new FakeCookieManager(storagePath);
	}
	std::string CookiePath(const std::string &storagePath) override { return storagePath; }
	void AllowPopupUrl(const std::string &, QObject *) override {}
	void ForceExternalUrl(const std::string &, QObject *) override {}

private:
	bool started = false;
};

} // namespace

MODULE_EXPORT bool zoz_module_load(void)
{
	return true;
}

extern "C" EXPORT QCef *zoz_browser_create_qcef(void)
{
	return new FakeQCef();
}

extern "C" EXPORT int zoz_browser_qcef_version_export(void)
{
	const char *version = getenv("FAKE_BROWSER_QCEF_VERSION");
	// Read anew on each call. Text that does not start with a number gives 0.
	return version ? atoi(version) : 3;
}
