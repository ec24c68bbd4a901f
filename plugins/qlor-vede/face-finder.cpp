/*
 * Takes the factory function from the finder library on the first call and makes each finder
 * through it.
 */
#include "face-finder.hpp"

#include <util/base.h>

#include "lazy-library.h"

#include <mutex>

std::unique_ptr<FaceFinder> MakeFaceFinder(const std::string &cascadePath)
{
	using Make = FaceFinder *(*)(const char *cascade_path);
	static std::once_flag once;
	static Make make = nullptr;
	// A failed load is not retried: make stays null, so later calls return null too.
	std::call_once(once, [] {
		const char *why = nullptr;
		make = reinterpret_cast<Make>(lazy_library_entry(FACE_FINDER_LIBRARY, FACE_FINDER_ENTRY, &why));
		if (!make)
			blog(LOG_WARNING, "face mask: faces are not found, %s: %s", FACE_FINDER_LIBRARY, why);
	});
	return std::unique_ptr<FaceFinder>(make ? make(cascadePath.c_str()) : nullptr);
}
