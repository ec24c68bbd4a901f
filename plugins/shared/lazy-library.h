/* Libraries the modules load with the first use of a feature rather than with the module, so that a studio that
 * never uses the feature never maps them. */

#pragma once

#include <dlfcn.h>
#include <stddef.h>

/* The entry `symbol` of `library`, which is loaded now unless it already is, and stays mapped for the life of the
 * process: what it hands out (device tables, objects with threads, Qt WebEngine) outlives any unload. Null when
 * the library cannot be loaded or lacks the entry, with the reason in `why`. */
static inline void *lazy_library_entry(const char *library, const char *symbol, const char **why)
{
	void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
	if (!handle) {
		const char *error = dlerror();
		if (why)
			*why = error ? error : "it cannot be loaded";
		return NULL;
	}
	void *entry = dlsym(handle, symbol);
	if (!entry && why)
		*why = "it has no such entry";
	return entry;
}
