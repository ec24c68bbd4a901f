/* Small vector helpers shared by the preview's editing and its overlay. */

#pragma once

#include <graphics/matrix4.h>
#include <graphics/vec3.h>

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

} // namespace preview_geometry
