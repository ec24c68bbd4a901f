#include "zoz-module.h"
#include "zoz-source.h"

/* Windows screen and window capture ids, backed by X11 through xcb (MIT-SHM, XRandR, Composite, XFixes). */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("win-capture", "en-US")

extern const struct zoz_source_info monitor_capture_info;
extern const struct zoz_source_info window_capture_info;

bool zoz_module_load(void)
{
	zoz_register_source(&monitor_capture_info);
	zoz_register_source(&window_capture_info);
	return true;
}
