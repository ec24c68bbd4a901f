#include "zoz-module.h"
#include "zoz-source.h"

/* On Linux the text is shaped from fonts fontconfig finds and rasterised by FreeType. */

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("text-freetype2", "en-US")

extern const struct zoz_source_info text_source_info;

bool zoz_module_load(void)
{
	zoz_register_source(&text_source_info);
	return true;
}
