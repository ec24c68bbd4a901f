#include "kit-web.hpp"

#include "lazy-library.h"

#include <mutex>

namespace kit {

const KitWeb *LoadKitWeb(std::string *why)
{
	static std::once_flag once;
	static const KitWeb *web = nullptr;
	static std::string failure;
	std::call_once(once, [] {
		/* The library links this module and finds it among the loaded objects by the module's name. */
		const char *reason = nullptr;
		auto entry = reinterpret_cast<const KitWeb *(*)()>(
			lazy_library_entry(KIT_WEB_LIBRARY, KIT_WEB_ENTRY, &reason));
		if (entry)
			web = entry();
		else
			failure = std::string(KIT_WEB_LIBRARY ": ") + reason;
	});
	if (!web && why)
		*why = failure;
	return web;
}

} // namespace kit
