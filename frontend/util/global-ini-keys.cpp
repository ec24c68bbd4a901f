/*
 * Passes the global.ini key list to three macros, so that KEY rows, which have no default, are
 * ignored while DEF and RUN rows go to the registering macros.
 */
#include "global-ini-keys.hpp"

namespace global_ini {

void RegisterDefaults(config_t *config, Group group, const Defaults &defaults)
{
	(void)defaults;
	TAVIX_GLOBAL_INI_KEYS(TAVIX_CFG_IGNORE_KEY, TAVIX_CFG_REGISTER_DEF, TAVIX_CFG_REGISTER_RUN)
}

} // namespace global_ini
