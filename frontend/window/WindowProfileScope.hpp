#pragma once

#include <util/profiler.h>

/* Times the enclosing block under `name`; the profiler compares names by address, so pass one literal each. */
class WindowProfileScope {
public:
	explicit WindowProfileScope(const char *name) : name(name) { profile_start(name); }
	~WindowProfileScope() { profile_end(name); }
	WindowProfileScope(const WindowProfileScope &) = delete;
	WindowProfileScope &operator=(const WindowProfileScope &) = delete;

private:
	const char *name;
};
