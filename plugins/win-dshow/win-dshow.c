#include "zoz-module.h"
#include "zoz-source.h"

/* Windows video capture device id, backed by V4L2 through libavdevice. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("win-dshow", "en-US")

extern const struct zoz_source_info dshow_input_info;

bool zoz_module_load(void)
{
	zoz_register_source(&dshow_input_info);
	return true;
}
