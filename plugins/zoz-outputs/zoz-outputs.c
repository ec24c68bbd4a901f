#include "zoz-module.h"
#include "zoz-output.h"

#include <libavformat/avformat.h>

/* Stream and file outputs written with our own FLV writer: "rtmp_output" (FLV over FFmpeg's RTMP/RTMPS
 * protocol), "flv_output" (FLV file) and "null_output" (discards packets). */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("zoz-outputs", "en-US")

extern const struct zoz_output_info rtmp_output_info;
extern const struct zoz_output_info flv_output_info;
extern const struct zoz_output_info null_output_info;

bool zoz_module_load(void)
{
	avformat_network_init();
	zoz_register_output(&rtmp_output_info);
	zoz_register_output(&flv_output_info);
	zoz_register_output(&null_output_info);
	return true;
}

void zoz_module_unload(void)
{
	avformat_network_deinit();
}
