// What the module entry gives its parts, and the cameras every test of this binary sees.

#include "camera-ds.hpp"

#include <zoz-module.h>

extern "C" const char *zoz_module_text(const char *val)
{
	return val;
}

namespace {

const bool camerasListed = [] {
	SetCameraEnumerator(std::make_unique<ListEnumerator>(
		"Front Cam|lavfi|testsrc=size=320x240:rate=30|1280x720,640x480,1280x720\n"
		"Desk \"Cam\"\\|lavfi|testsrc=size=160x120:rate=30|1920x1080\n"
		"Front Cam|lavfi|testsrc=size=320x240:rate=30|320x240\n"));
	return true;
}();

} // namespace
