#pragma once

/* Loading engine modules into a test's engine. */

#include "zoz.h"

#include <initializer_list>
#include <string>

/* Loads the named modules of folder `bin` (their data in `data`, which may hold "%module%"), and no other, into the
 * started engine; returns how many failed to load. */
inline size_t LoadModules(const std::string &bin, const std::string &data, std::initializer_list<const char *> names)
{
	zoz_add_module_path(bin.c_str(), data.c_str());
	for (const char *name : names)
		zoz_add_safe_module(name);
	zoz_module_failure_info failures = {};
	zoz_load_all_modules2(&failures);
	size_t failed = failures.count;
	zoz_module_failure_info_free(&failures);
	return failed;
}

#ifdef PLUGIN_MODULE_DIR
/* The same for the modules of this build (a test binary given their folders by tavix_test_modules(... PLUGIN ...)). */
inline size_t LoadBuildModules(std::initializer_list<const char *> names)
{
	return LoadModules(PLUGIN_MODULE_DIR, std::string(PLUGIN_DATA_DIR) + "/%module%", names);
}
#endif
