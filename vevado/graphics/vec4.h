/*
 * Provides four-dimensional float arithmetic in which `w` is a full component, treated exactly
 * like the other three. That is the main difference from the three-component vector, which has the
 * same layout but holds `w` at 0. Results are built in a local and then stored, so `dst` may alias
 * an input. Length comes from the dot product, distance from subtraction and length, and
 * normalising from length and scalar division, so `w` takes part in all of them.
 */
#pragma once

/* Four-component float vector, 16-byte aligned. */

#include "math-defs.h"

VEVADO_EXTERN_C_BEGIN

struct VEVADO_ALIGN16 vec4 {
	/* `ptr[0]` to `ptr[3]` name the same storage as `x`, `y`, `z` and `w`, so all four entries are
	   meaningful in a loop. */
	union {
		struct {
			float x, y, z, w;
		};
		float ptr[4];
	};
};

static inline void vec4_zero(struct vec4 *dst)
{
	dst->x = 0.0f;
	dst->y = 0.0f;
	dst->z = 0.0f;
	dst->w = 0.0f;
}

static inline void vec4_set(struct vec4 *dst, float x, float y, float z, float w)
{
	dst->x = x;
	dst->y = y;
	dst->z = z;
	dst->w = w;
}

static inline void vec4_copy(struct vec4 *dst, const struct vec4 *v)
{
	*dst = *v;
}

static inline void vec4_add(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
	struct vec4 r;
	r.x = v1->x + v2->x;
	r.y = v1->y + v2->y;
	r.z = v1->z + v2->z;
	r.w = v1->w + v2->w;
	*dst = r;
}

static inline void vec4_sub(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
	struct vec4 r;
	r.x = v1->x - v2->x;
	r.y = v1->y - v2->y;
	r.z = v1->z - v2->z;
	r.w = v1->w - v2->w;
	*dst = r;
}

static inline void vec4_mul(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
	struct vec4 r;
	r.x = v1->x * v2->x;
	r.y = v1->y * v2->y;
	r.z = v1->z * v2->z;
	r.w = v1->w * v2->w;
	*dst = r;
}

/* There is no zero check on any component, `w` included. A divisor whose `w` was left at 0 gives
   an infinity or NaN there even if the other three results are ordinary numbers. */
static inline void vec4_div(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
	struct vec4 r;
	r.x = v1->x / v2->x;
	r.y = v1->y / v2->y;
	r.z = v1->z / v2->z;
	r.w = v1->w / v2->w;
	*dst = r;
}

/* The scalar is added to `w` as well. To shift only `x`, `y` and `z`, use `vec4_add` with a vector
   whose `w` is 0. */
static inline void vec4_addf(struct vec4 *dst, const struct vec4 *v, float f)
{
	struct vec4 r;
	r.x = v->x + f;
	r.y = v->y + f;
	r.z = v->z + f;
	r.w = v->w + f;
	*dst = r;
}

static inline void vec4_subf(struct vec4 *dst, const struct vec4 *v, float f)
{
	struct vec4 r;
	r.x = v->x - f;
	r.y = v->y - f;
	r.z = v->z - f;
	r.w = v->w - f;
	*dst = r;
}

static inline void vec4_mulf(struct vec4 *dst, const struct vec4 *v, float f)
{
	struct vec4 r;
	r.x = v->x * f;
	r.y = v->y * f;
	r.z = v->z * f;
	r.w = v->w * f;
	*dst = r;
}

static inline void vec4_divf(struct vec4 *dst, const struct vec4 *v, float f)
{
	struct vec4 r;
	r.x = v->x / f;
	r.y = v->y / f;
	r.z = v->z / f;
	r.w = v->w / f;
	*dst = r;
}

static inline void vec4_neg(struct vec4 *dst, const struct vec4 *v)
{
	struct vec4 r;
	r.x = -v->x;
	r.y = -v->y;
	r.z = -v->z;
	r.w = -v->w;
	*dst = r;
}

/* Includes the `w` product: (1, 2, 3, 1) with itself gives 1 + 4 + 9 + 1 = 15, not 14. */
static inline float vec4_dot(const struct vec4 *v1, const struct vec4 *v2)
{
	return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z + v1->w * v2->w;
}

static inline float vec4_len(const struct vec4 *v)
{
	return sqrtf(vec4_dot(v, v));
}

static inline float vec4_dist(const struct vec4 *v1, const struct vec4 *v2)
{
	struct vec4 d;
	vec4_sub(&d, v1, v2);
	return vec4_len(&d);
}

/* Unit vector of `v`; the zero vector stays zero. */
static inline void vec4_norm(struct vec4 *dst, const struct vec4 *v)
{
	float len = vec4_len(v);
	/* Dividing by the full four-component length scales `w` too: (0, 3, 0, 4) has length 5 and
	   becomes (0, 0.6, 0, 0.8). A zero or NaN length takes the other branch, which avoids dividing
	   by it. */
	if (len > 0.0f) {
		vec4_divf(dst, v, len);
	} else {
		vec4_zero(dst);
	}
}

static inline void vec4_min(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
	struct vec4 r;
	r.x = fminf(v1->x, v2->x);
	r.y = fminf(v1->y, v2->y);
	r.z = fminf(v1->z, v2->z);
	r.w = fminf(v1->w, v2->w);
	*dst = r;
}

static inline void vec4_minf(struct vec4 *dst, const struct vec4 *v, float val)
{
	struct vec4 r;
	r.x = fminf(v->x, val);
	r.y = fminf(v->y, val);
	r.z = fminf(v->z, val);
	r.w = fminf(v->w, val);
	*dst = r;
}

static inline void vec4_max(struct vec4 *dst, const struct vec4 *v1, const struct vec4 *v2)
{
	struct vec4 r;
	r.x = fmaxf(v1->x, v2->x);
	r.y = fmaxf(v1->y, v2->y);
	r.z = fmaxf(v1->z, v2->z);
	r.w = fmaxf(v1->w, v2->w);
	*dst = r;
}

/* Raises components below `val` up to it, so `val` is a lower bound. Following it with `vec4_minf`
   clamps to a range: -2 with bounds 0 and 1 becomes 0, and 3 becomes 1. */
static inline void vec4_maxf(struct vec4 *dst, const struct vec4 *v, float val)
{
	struct vec4 r;
	r.x = fmaxf(v->x, val);
	r.y = fmaxf(v->y, val);
	r.z = fmaxf(v->z, val);
	r.w = fmaxf(v->w, val);
	*dst = r;
}

static inline void vec4_abs(struct vec4 *dst, const struct vec4 *v)
{
	struct vec4 r;
	r.x = fabsf(v->x);
	r.y = fabsf(v->y);
	r.z = fabsf(v->z);
	r.w = fabsf(v->w);
	*dst = r;
}

static inline void vec4_floor(struct vec4 *dst, const struct vec4 *v)
{
	struct vec4 r;
	r.x = floorf(v->x);
	r.y = floorf(v->y);
	r.z = floorf(v->z);
	r.w = floorf(v->w);
	*dst = r;
}

static inline void vec4_ceil(struct vec4 *dst, const struct vec4 *v)
{
	struct vec4 r;
	r.x = ceilf(v->x);
	r.y = ceilf(v->y);
	r.z = ceilf(v->z);
	r.w = ceilf(v->w);
	*dst = r;
}

/* True when every component of `v1` and `v2` differs by less than `epsilon`. */
static inline bool vec4_close(const struct vec4 *v1, const struct vec4 *v2, float epsilon)
{
	return close_float(v1->x, v2->x, epsilon) && close_float(v1->y, v2->y, epsilon) &&
	       close_float(v1->z, v2->z, epsilon) && close_float(v1->w, v2->w, epsilon);
}

VEVADO_EXTERN_C_END
