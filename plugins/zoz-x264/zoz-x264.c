/*
 * Gates registration on a check at module load: the encoder info is handed over only when the
 * library opens, otherwise the load reports false.
 */
#include "zoz-module.h"
#include "zoz-encoder.h"
#include "util/base.h"

/* H.264 through libx264. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("zoz-x264", "en-US")

extern struct zoz_encoder_info x264_encoder_info;
extern bool x264_encoder_available(void);

bool zoz_module_load(void)
{
	if (!x264_encoder_available()) {
		blog(LOG_WARNING, "libx264 cannot be opened on this machine; the x264 encoder is not registered");
		return false;
	}
	zoz_register_encoder(&x264_encoder_info);
	return true;
}
