/* Claims a newer engine API major version than the engine has: it must be refused unloaded. */
#include "zoz-module.h"

MODULE_EXPORT uint32_t zoz_module_ver(void);
uint32_t zoz_module_ver(void)
{
	return MAKE_SEMANTIC_VERSION(LIBVEVADO_API_MAJOR_VER + 1, 0, 0);
}

bool zoz_module_load(void)
{
	return true;
}
