/* The browser plug-in's module: exports, source registration, the engine start and the websocket vendor. */

#include "kit-certificates.hpp"
#include "kit-engine.hpp"
#include "kit-hardware.hpp"
#include "kit-local-server.hpp"
#include "kit-source.hpp"
#include "kit-web.hpp"

#include <zoz.h>
#include <zoz-frontend-api.h>
#include <zoz-module.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <QByteArray>
#include <QtGlobal>

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("tavix-kit", "en-US")

namespace {

bool shared_texture_allowed = false;

std::string ConfigFolder()
{
	char *path = zoz_module_get_config_path(zoz_current_module(), "");
	std::string out = path ? path : "";
	bfree(path);
	if (!out.empty())
		os_mkdirs(out.c_str());
	return out;
}

/* Sends the engine's requests for "http://absolute/" to the local file server. The engine reads its switches once,
 * when the first page of the process is made: the server keeps its port across a later load of the module. */
void StartLocalFiles()
{
	static uint16_t port = 0;
	port = kit::StartLocalFileServer(port);
	if (!port)
		return;
	const std::string rule = kit::LocalHostSwitch(port);
	QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
	if (flags.contains(QByteArray::fromStdString(rule)))
		return;
	if (flags.contains("--host-resolver-rules"))
		blog(LOG_WARNING, "[tavix-kit]: QTWEBENGINE_CHROMIUM_FLAGS maps hosts already; local overlay files "
				  "may not load");
	qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
		(flags.isEmpty() ? flags : flags + " ") + QByteArray::fromStdString(rule));
}

} // namespace

namespace kit {

const char *KitText(const char *key)
{
	return zoz_module_text(key);
}

} // namespace kit

MODULE_EXPORT const char *zoz_module_description(void)
{
	return "CEF-based web browser source & panels";
}

/* Starts the browser engine once; returns at once. */
MODULE_EXPORT void zoz_browser_initialize(void)
{
	kit::EnsureEngineStarted();
}

bool zoz_module_load(void)
{
	const std::vector<kit::DisplayAdapter> adapters = kit::SurveyDisplayAdapters("/sys/bus/pci/devices");
	blog(LOG_INFO, "[tavix-kit]: Version %s", "2.24.6");
	blog(LOG_INFO, "[tavix-kit]: Qt WebEngine %s", QT_VERSION_STR);

	StartLocalFiles();
	kit::RegisterKitSources();
	zoz_frontend_add_event_callback(
		[](enum zoz_frontend_event event, void *data) { kit::HandleFrontendEvent((int)event, data); }, nullptr);

	zoz_data_t *private_data = zoz_get_private_data();
	shared_texture_allowed =
		kit::SharedTexturesAllowed(zoz_data_get_bool(private_data, "BrowserHWAccel"), adapters);
	kit::SetServiceTrust({zoz_data_get_string(private_data, "ServiceCaFile"),
			      kit::ServiceHostsOf(zoz_data_get_string(private_data, "ServiceUrls"))});
	zoz_data_release(private_data);

	kit::SetEngineFactory([](std::string *why) -> std::unique_ptr<kit::BrowserEngine> {
		const kit::KitWeb *web = kit::LoadKitWeb(why);
		if (!web)
			return nullptr;
		const char *locale = zoz_get_locale();
		return web->create_engine(ConfigFolder(), locale ? locale : "en-US", why);
	});
	return true;
}

void zoz_module_post_load(void)
{
	kit::RegisterWebsocketVendor();
}

void zoz_module_unload(void)
{
	kit::ShutdownEngine();
	kit::StopLocalFileServer();
}
