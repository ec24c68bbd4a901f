#include "service-catalog.h"

#include <util/bmem.h>

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("rtmp-services", "en-US")

extern const struct zoz_service_info rtmp_common_service;
extern const struct zoz_service_info rtmp_custom_service;

MODULE_EXPORT const char *zoz_module_description(void)
{
	return "Streaming services: custom servers and the service catalogue";
}

/* The ingest-list refresh procedures of some catalogue services need the network; they are not offered, so
 * callers asking for them get "not handled". */
bool zoz_module_load(void)
{
	char *path = zoz_find_module_file(zoz_current_module(), "services.json");
	catalog_load(path);
	bfree(path);

	zoz_register_service(&rtmp_custom_service);
	zoz_register_service(&rtmp_common_service);
	return true;
}

void zoz_module_unload(void)
{
	catalog_free();
}
