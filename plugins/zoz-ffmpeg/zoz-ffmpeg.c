#include "zoz-module.h"
#include "zoz-source.h"

/* Media files and network streams, backed by libavformat, libavcodec and libswresample. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("zoz-ffmpeg", "en-US")

extern const struct zoz_source_info ffmpeg_source_info;

bool zoz_module_load(void)
{
	zoz_register_source(&ffmpeg_source_info);
	return true;
}
