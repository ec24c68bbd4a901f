#pragma once

// Draws a source in a graphics context the test made itself (no engine video thread) and reads the picture back.

#include "zoz-source.h"
#include "graphics/vec4.h"
#include "test-graphics-util.hpp"

namespace gtest_graphics {

// Renders `source` onto a transparent cx x cy target in `graphics` and reads it back (empty when the target fails).
inline Image render_source(graphics_t *graphics, zoz_source_t *source, uint32_t cx, uint32_t cy)
{
	Image img;
	gs_enter_context(graphics);
	gs_texrender_t *target = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
	if (gs_texrender_begin(target, cx, cy)) {
		struct vec4 clear;
		vec4_zero(&clear);
		gs_clear(GS_CLEAR_COLOR, &clear, 0.0f, 0);
		gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
		zoz_source_video_render(source);
		gs_texrender_end(target);
		img = read_back(gs_texrender_get_texture(target));
	}
	gs_texrender_destroy(target);
	gs_leave_context();
	return img;
}

} // namespace gtest_graphics
