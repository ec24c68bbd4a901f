#pragma once

/* The video the wizard's tests encode: generated noise on every output channel's place, at the size and rate under
 * test; the saved video settings and channel sources come back when the object goes. */

#include "util/ZOZRef.hpp"

#include <zoz-video.h>

class TestVideoOverride {
public:
	TestVideoOverride();
	~TestVideoOverride();
	TestVideoOverride(const TestVideoOverride &) = delete;
	TestVideoOverride &operator=(const TestVideoOverride &) = delete;

	/* Resets video to the saved settings with this output size and frame rate; false when the engine refuses. */
	bool SetVideo(int cx, int cy, int fpsNum, int fpsDen);

private:
	static constexpr uint32_t ChannelCount = 6;
	zoz_video_info saved = {};
	ZOZSource sources[ChannelCount];
};
