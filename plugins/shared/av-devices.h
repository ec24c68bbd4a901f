/* The capture devices of libavformat ("v4l2" and the rest) come from libavdevice, which brings libavfilter and
 * some hundred libraries more with it. The camera modules load it the first time a camera is made, not with
 * the module: a studio without cameras never maps it. */

#pragma once

#include <libavdevice/version.h>
#include <libavutil/macros.h>

#include <pthread.h>

#include "lazy-library.h"
#include "util/base.h"

#define AV_DEVICES_LIBRARY "libavdevice.so." AV_STRINGIFY(LIBAVDEVICE_VERSION_MAJOR)

static void av_devices_load(void)
{
	/* libavformat keeps pointers into the library's device tables once they are registered. */
	const char *why = NULL;
	void (*register_all)(void) =
		(void (*)(void))lazy_library_entry(AV_DEVICES_LIBRARY, "avdevice_register_all", &why);
	if (register_all)
		register_all();
	else
		blog(LOG_WARNING, "cameras: %s: %s", AV_DEVICES_LIBRARY, why);
}

/* Registers libavdevice's inputs once per module; without the library, cameras fail to open, each with its own
 * error. */
static inline void av_devices_register(void)
{
	static pthread_once_t once = PTHREAD_ONCE_INIT;
	pthread_once(&once, av_devices_load);
}
