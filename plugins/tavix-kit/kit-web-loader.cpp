#include "kit-web.hpp"

#include <dlfcn.h>

#include <mutex>

namespace kit {

const KitWeb *LoadKitWeb(std::string *why)
{
	static std::once_flag once;
	static const KitWeb *web = nullptr;
	static std::string failure;
	std::call_once(once, [] {
		/* Qt WebEngine cannot be unloaded once it has run: the library stays mapped. It finds this module,
		 * which it links, by the module's name among the loaded objects. */
		void *library = dlopen(KIT_WEB_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
		if (!library) {
			const char *error = dlerror();
			failure = error ? error : KIT_WEB_LIBRARY " cannot be loaded";
			return;
		}
		auto entry = reinterpret_cast<const KitWeb *(*)()>(dlsym(library, KIT_WEB_ENTRY));
		if (!entry) {
			failure = KIT_WEB_LIBRARY " has no " KIT_WEB_ENTRY;
			return;
		}
		web = entry();
	});
	if (!web && why)
		*why = failure;
	return web;
}

} // namespace kit
