#include "face-finder.hpp"

#include <util/base.h>

#include <dlfcn.h>

#include <mutex>

std::unique_ptr<FaceFinder> MakeFaceFinder(const std::string &cascadePath)
{
	using Make = FaceFinder *(*)(const char *cascade_path);
	static std::once_flag once;
	static Make make = nullptr;
	std::call_once(once, [] {
		/* A finder's search thread runs the library's code until the finder is gone: it stays mapped. */
		void *library = dlopen(FACE_FINDER_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
		if (library)
			make = reinterpret_cast<Make>(dlsym(library, FACE_FINDER_ENTRY));
		if (!make)
			blog(LOG_WARNING, "face mask: faces are not found, %s: %s", FACE_FINDER_LIBRARY,
			     library ? "no entry" : dlerror());
	});
	return std::unique_ptr<FaceFinder>(make ? make(cascadePath.c_str()) : nullptr);
}
