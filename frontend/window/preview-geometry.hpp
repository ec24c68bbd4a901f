/* Small vector and item helpers shared by the preview's editing and its overlay. */

#pragma once

#include <graphics/matrix4.h>
#include <graphics/vec3.h>
#include <zoz.h>

namespace preview_geometry {

inline vec3 Point(float x, float y)
{
	vec3 v;
	vec3_set(&v, x, y, 0.0f);
	return v;
}

inline vec3 Transformed(const vec3 &v, const matrix4 &m)
{
	vec3 out;
	vec3_transform(&out, &v, &m);
	return out;
}

inline bool HasBounds(zoz_sceneitem_t *item)
{
	return zoz_sceneitem_get_bounds_type(item) != ZOZ_BOUNDS_NONE;
}

inline bool ItemHasVideo(zoz_sceneitem_t *item)
{
	zoz_source_t *source = zoz_sceneitem_get_source(item);
	return source && (zoz_source_get_output_flags(source) & ZOZ_SOURCE_VIDEO) != 0;
}

} // namespace preview_geometry
