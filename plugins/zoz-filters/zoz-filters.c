#include "zoz-module.h"
#include "zoz-source.h"

/* On Linux these filters run on the CPU: the engine's kernel compositor, the float audio mix and plain memory. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("zoz-filters", "en-US")

extern const struct zoz_source_info color_filter_info;
extern const struct zoz_source_info gain_filter_info;
extern const struct zoz_source_info async_delay_filter_info;

bool zoz_module_load(void)
{
	zoz_register_source(&color_filter_info);
	zoz_register_source(&gain_filter_info);
	zoz_register_source(&async_delay_filter_info);
	return true;
}
