#include "zoz-module.h"
#include "zoz-source.h"

/* On Linux the pictures are decoded by libavformat/libavcodec and converted by libswscale. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("image-source", "en-US")

extern const struct zoz_source_info image_source_info;
extern const struct zoz_source_info color_source_info;
extern const struct zoz_source_info slideshow_info;

bool zoz_module_load(void)
{
	zoz_register_source(&image_source_info);
	zoz_register_source(&color_source_info);
	zoz_register_source(&slideshow_info);
	return true;
}
