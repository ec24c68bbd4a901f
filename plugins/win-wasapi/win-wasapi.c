/*
 * Registers two audio capture sources, one for input and one for output, when the module loads,
 * and reports success in every case.
 */
#include "zoz-module.h"
#include "zoz-source.h"

/* Windows audio capture ids, backed by PulseAudio. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("win-wasapi", "en-US")

extern const struct zoz_source_info wasapi_input_capture_info;
extern const struct zoz_source_info wasapi_output_capture_info;

bool zoz_module_load(void)
{
	zoz_register_source(&wasapi_input_capture_info);
	zoz_register_source(&wasapi_output_capture_info);
	return true;
}
