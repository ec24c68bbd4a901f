/*
 * Registers the module's three transition sources when it loads; each info struct is defined in
 * its own source file and must be declared extern here first.
 */
#include "zoz-module.h"
#include "zoz-source.h"

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("zoz-transitions", "en-US")

extern struct zoz_source_info cut_transition_info;
extern struct zoz_source_info fade_transition_info;
extern struct zoz_source_info swipe_transition_info;

bool zoz_module_load(void)
{
	zoz_register_source(&cut_transition_info);
	zoz_register_source(&fade_transition_info);
	zoz_register_source(&swipe_transition_info);
	return true;
}

const char *zoz_module_description(void)
{
	return "Cut, fade and swipe transitions";
}
