/* A browser module for the studio tests before the kit sources exist: the panels with the engine start stand-in. */

#include <zoz-module.h>

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("tavix-kit", "en-US")

bool zoz_module_load(void)
{
	return true;
}
