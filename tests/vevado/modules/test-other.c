/* Loads without a display name or texts; left out when a safe list does not name it. */
#include "zoz-module.h"

ZOZ_DECLARE_MODULE()

bool zoz_module_load(void)
{
	return true;
}
