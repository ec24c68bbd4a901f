#pragma once

/* The letterboxed source preview shared by the properties, filters and interaction windows. */

#include <zoz.h>
#include <zoz-source.h>
#include <graphics/graphics.h>

#include <algorithm>
#include <cstdint>

/* Where a source of cx x cy drawn to fit a display of displayCX x displayCY lands, and its scale. */
struct SourcePreviewFit {
	int x = 0;
	int y = 0;
	int width = 0;
	int height = 0;
	float scale = 1.0f;
};

/* Fits a source of sourceCX x sourceCY (each raised to at least 1) into the display, centred. */
inline SourcePreviewFit FitSourcePreview(uint32_t sourceCX, uint32_t sourceCY, int displayCX, int displayCY)
{
	SourcePreviewFit fit;
	sourceCX = std::max(sourceCX, 1u);
	sourceCY = std::max(sourceCY, 1u);
	displayCY = std::max(displayCY, 1);
	double baseAspect = double(sourceCX) / double(sourceCY);
	double windowAspect = double(displayCX) / double(displayCY);
	if (windowAspect > baseAspect) {
		fit.scale = float(displayCY) / float(sourceCY);
		fit.width = int(double(displayCY) * baseAspect);
		fit.height = displayCY;
	} else {
		fit.scale = float(displayCX) / float(sourceCX);
		fit.width = displayCX;
		fit.height = int(double(float(displayCX)) / baseAspect);
	}
	fit.x = displayCX / 2 - fit.width / 2;
	fit.y = displayCY / 2 - fit.height / 2;
	return fit;
}

/* Renders `source` fitted into a display of cx x cy; graphics thread. */
inline void RenderSourcePreview(zoz_source_t *source, uint32_t cx, uint32_t cy, bool linearSrgb)
{
	if (!source)
		return;
	uint32_t sourceCX = std::max(zoz_source_get_width(source), 1u);
	uint32_t sourceCY = std::max(zoz_source_get_height(source), 1u);
	SourcePreviewFit fit = FitSourcePreview(sourceCX, sourceCY, int(cx), int(cy));

	gs_viewport_push();
	gs_projection_push();
	bool previous = linearSrgb ? gs_set_linear_srgb(true) : false;
	gs_ortho(0.0f, float(sourceCX), 0.0f, float(sourceCY), -100.0f, 100.0f);
	gs_set_viewport(fit.x, fit.y, int(float(sourceCX) * fit.scale), int(float(sourceCY) * fit.scale));
	zoz_source_video_render(source);
	if (linearSrgb)
		gs_set_linear_srgb(previous);
	gs_projection_pop();
	gs_viewport_pop();
}
