/*
 * Passes the tavix.ini key list to the registering macros; `defaults` carries nothing, because the
 * list has no RUN rows.
 */
#include "tavix-ini-keys.hpp"

namespace tavix_ini {

void RegisterDefaults(config_t *config, Group group, const Defaults &defaults)
{
	(void)defaults;
	TAVIX_TAVIX_INI_KEYS(TAVIX_CFG_IGNORE_KEY, TAVIX_CFG_REGISTER_DEF, TAVIX_CFG_REGISTER_RUN)
}

} // namespace tavix_ini
