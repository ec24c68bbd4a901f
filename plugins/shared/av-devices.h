/* The capture devices of libavformat ("v4l2" and the rest) come from libavdevice, which brings libavfilter and
 * some hundred libraries more with it. The camera modules load it the first time a camera is made, not with
 * the module: a studio without cameras never maps it. */

#pragma once

#include <libavdevice/version.h>
#include <libavutil/macros.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdbool.h>

#include "util/base.h"

#define AV_DEVICES_LIBRARY "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR)

static bool av_devices_registered;

static void av_devices_load(void)
{
	/* libavformat keeps pointers into the library's device tables once they are registered: it stays mapped
	 * for the life of the process, past any unload of the module that loaded it. */
	void *library = dlopen(AV_DEVICES_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
	if (!library) {
		blog(LOG_WARNING, "cameras: cannot load %s: %s", AV_DEVICES_LIBRARY, dlerror());
		return;
	}
	void (*register_all)(void) = (void (*)(void))dlsym(library, "avdevice_register_all");
	if (!register_all) {
		blog(LOG_WARNING, "cameras: %s has no avdevice_register_all", AV_DEVICES_LIBRARY);
		return;
	}
	register_all();
	av_devices_registered = true;
}

/* Registers libavdevice's inputs once per module; false when the library could not be loaded (cameras then fail
 * to open, each with its own error). */
static inline bool av_devices_register(void)
{
	static pthread_once_t once = PTHREAD_ONCE_INIT;
	pthread_once(&once, av_devices_load);
	return av_devices_registered;
}
