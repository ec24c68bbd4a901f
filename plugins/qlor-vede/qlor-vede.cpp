/* The face-mask camera module: one source type, "qlor_vede_source". */
#include "nama.hpp"
#include "source-qlor-vede.hpp"

#include <zoz-module.h>
#include <util/base.h>

#include <cstdlib>

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("qlor-mask", "en-US")

namespace {

struct zoz_source_info *registration = nullptr;

} // namespace

MODULE_EXPORT bool zoz_module_load(void)
{
	if (registration)
		return true;
	blog(LOG_INFO, "%s", "QlorVedeSource create");
	registration = static_cast<struct zoz_source_info *>(malloc(sizeof(struct zoz_source_info)));
	*registration = qlor_vede_source_info;
	zoz_register_source_s(registration, sizeof(struct zoz_source_info));
	blog(LOG_INFO, "%s", "QlorVedeSource create");
	return true;
}

MODULE_EXPORT void zoz_module_unload(void)
{
	/* The wrapper saves the key colours on its way out, while the resource path it writes under still exists. */
	theNama.reset();
	free(registration);
	registration = nullptr;
}

MODULE_EXPORT const char *zoz_module_name(void)
{
	return "Qlor Vede";
}

MODULE_EXPORT const char *zoz_module_description(void)
{
	return "This plugin adds a Beauty Vede Source, which overlays shapes onto a source.";
}
