/* Refuses to load: the engine must report and unload it. */
#include "zoz-module.h"

ZOZ_DECLARE_MODULE()

bool zoz_module_load(void)
{
	return false;
}
