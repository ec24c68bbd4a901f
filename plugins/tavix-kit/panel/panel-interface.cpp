/* The module's browser-panel interface object and its two exports. */

#include "kit-engine.hpp"
#include "kit-web.hpp"
#include "panel-env.hpp"
#include "panel-rules.hpp"

#include <browser-panel-interface.hpp>

#include <util/base.h>
#include <zoz-module.h>

using namespace kit::panel;

class QCefInternal : public QCef {
public:
	// True only if the engine already runs: the call that asks for the start still answers false,
	// so a caller asks again later or uses WaitForBrowserStart.
	bool EnsureBrowserStarted() override
	{
		if (kit::EngineStarted())
			return true;
		kit::EnsureEngineStarted();
		return false;
	}

	bool BrowserStarted() override { return kit::EngineStarted(); }

	bool WaitForBrowserStart() override { return kit::WaitForEngineStart(); }

	QCefWidget *CreateWidget(QWidget *parent, const std::string &url, QCefCookieManager *cookieManager) override
	{
		std::string why;
		// LoadKitWeb tries the library once and keeps the outcome, so after a failed load each
		// later call logs the same reason and returns null.
		const kit::KitWeb *web = kit::LoadKitWeb(&why);
		if (!web) {
			blog(LOG_ERROR, "[tavix-kit]: no browser panel: %s", why.c_str());
			return nullptr;
		}
		return web->create_widget(parent, url, cookieManager);
	}

	QCefCookieManager *CreateCookieManager(const std::string &storagePath, bool) override
	{
		std::string error;
		const kit::KitWeb *web = kit::LoadKitWeb(&error);
		// `error` is filled by whichever step fails, the library load or the making of the store,
		// so one log line covers both.
		QCefCookieManager *manager = web ? web->create_cookie_manager(storagePath, &error) : nullptr;
		if (!manager)
			blog(LOG_ERROR, "Failed to create cookie manager: %s", error.c_str());
		return manager;
	}

	// Only works out the path, creating no folder; empty for a refused name.
	std::string CookiePath(const std::string &storagePath) override { return StorageDirectory(storagePath); }

	void AllowPopupUrl(const std::string &url, QObject *receiver) override
	{
		// One mutex guards both this list and the forced external one.
		std::lock_guard<std::mutex> lock(PopupUrlMutex());
		AddUrlEntry(PopupAllowedUrls(), url, receiver);
	}

	void ForceExternalUrl(const std::string &url, QObject *receiver) override
	{
		std::lock_guard<std::mutex> lock(PopupUrlMutex());
		AddUrlEntry(ForcedExternalUrls(), url, receiver);
	}
};

MODULE_EXPORT QCef *zoz_browser_create_qcef(void)
{
	// Each call makes a new object, and nothing here keeps a pointer to it.
	return new QCefInternal();
}

MODULE_EXPORT int zoz_browser_qcef_version_export(void)
{
	return QCEF_INTERFACE_VERSION;
}
