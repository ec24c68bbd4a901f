/* Loads, has texts in two locales and reports its life cycle through global signals. */
#include "zoz.h"

ZOZ_DECLARE_MODULE()
ZOZ_MODULE_USE_DEFAULT_LOCALE("test-good", "en-US")

/* Emits `signal` on the global handler when the test declared it. */
static void report(const char *signal)
{
	calldata_t cd;
	calldata_init(&cd);
	calldata_set_ptr(&cd, "module", zoz_current_module());
	calldata_set_string(&cd, "greeting", zoz_module_text("Greeting"));
	signal_handler_signal(zoz_get_signal_handler(), signal, &cd);
	calldata_free(&cd);
}

bool zoz_module_load(void)
{
	report("test_good_load");
	return zoz_current_module() != NULL;
}

void zoz_module_post_load(void)
{
	report("test_good_post_load");
}

void zoz_module_unload(void)
{
	report("test_good_unload");
}

const char *zoz_module_name(void)
{
	return "Test Good";
}

const char *zoz_module_description(void)
{
	return zoz_module_text("Description");
}
