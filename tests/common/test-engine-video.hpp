#pragma once

/* The video the tests run the engine with: a 30 fps canvas and output of one size on the CPU renderer,
 * BT.709 limited range, bicubic scaling. */

#include <zoz.h>
#include <zoz-video.h>

#include <cstdint>

/* Resets the engine's video to a 30 fps canvas of `width` x `height` in `format`; the engine's result. */
inline int ResetVideo(uint32_t width = 1280, uint32_t height = 720, enum video_format format = VIDEO_FORMAT_BGRA)
{
	zoz_video_info ovi = {};
	ovi.graphics_module = "vevado-opengl";
	ovi.fps_num = 30;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = width;
	ovi.base_height = ovi.output_height = height;
	ovi.output_format = format;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZOZ_SCALE_BICUBIC;
	return zoz_reset_video(&ovi);
}
