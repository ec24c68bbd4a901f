/*
 * Provides three-dimensional float arithmetic in a struct that occupies four floats. Results go
 * through a local before they are stored, so `dst` may alias an input. The functions that compute
 * or set a vector write 0 to `w`, while copying passes on whatever `w` the source has. Dot
 * product, length, distance and the closeness test read only `x`, `y` and `z`, so a stray `w`
 * cannot affect them. Length, distance and normalising are layered on the dot product, subtraction
 * and scalar division.
 */
#pragma once

/* Three-component float vector, padded to 16 bytes (the fourth float is unused and kept 0). */

#include "math-defs.h"

VEVADO_EXTERN_C_BEGIN

struct VEVADO_ALIGN16 vec3 {
	/* `ptr[0]` to `ptr[2]` are `x`, `y` and `z`, and `ptr[3]` is the padding float. A loop over
	   components should stop at three, or it will also change `w`. */
	union {
		struct {
			float x, y, z, w;
		};
		float ptr[4];
	};
};

static inline void vec3_zero(struct vec3 *dst)
{
	dst->x = 0.0f;
	dst->y = 0.0f;
	dst->z = 0.0f;
	dst->w = 0.0f;
}

static inline void vec3_set(struct vec3 *dst, float x, float y, float z)
{
	dst->x = x;
	dst->y = y;
	dst->z = z;
	dst->w = 0.0f;
}

static inline void vec3_copy(struct vec3 *dst, const struct vec3 *v)
{
	*dst = *v;
}

static inline void vec3_add(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
	struct vec3 r;
	r.x = v1->x + v2->x;
	r.y = v1->y + v2->y;
	r.z = v1->z + v2->z;
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_sub(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
	struct vec3 r;
	r.x = v1->x - v2->x;
	r.y = v1->y - v2->y;
	r.z = v1->z - v2->z;
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_mul(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
	struct vec3 r;
	r.x = v1->x * v2->x;
	r.y = v1->y * v2->y;
	r.z = v1->z * v2->z;
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_div(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
	struct vec3 r;
	r.x = v1->x / v2->x;
	r.y = v1->y / v2->y;
	r.z = v1->z / v2->z;
	/* Set directly instead of divided: with both paddings at 0, dividing them would give 0/0,
	   which is NaN. */
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_addf(struct vec3 *dst, const struct vec3 *v, float f)
{
	struct vec3 r;
	r.x = v->x + f;
	r.y = v->y + f;
	r.z = v->z + f;
	/* The scalar is not added to the padding, which would otherwise drift away from 0. */
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_subf(struct vec3 *dst, const struct vec3 *v, float f)
{
	struct vec3 r;
	r.x = v->x - f;
	r.y = v->y - f;
	r.z = v->z - f;
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_mulf(struct vec3 *dst, const struct vec3 *v, float f)
{
	struct vec3 r;
	r.x = v->x * f;
	r.y = v->y * f;
	r.z = v->z * f;
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_divf(struct vec3 *dst, const struct vec3 *v, float f)
{
	struct vec3 r;
	r.x = v->x / f;
	r.y = v->y / f;
	r.z = v->z / f;
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_neg(struct vec3 *dst, const struct vec3 *v)
{
	struct vec3 r;
	r.x = -v->x;
	r.y = -v->y;
	r.z = -v->z;
	r.w = 0.0f;
	*dst = r;
}

static inline float vec3_dot(const struct vec3 *v1, const struct vec3 *v2)
{
	return v1->x * v2->x + v1->y * v2->y + v1->z * v2->z;
}

/* The order of the operands matters: swapping `v1` and `v2` negates the result. For (1, 0, 0) and
   (0, 1, 0), `r.z` is 1 * 1 - 0 * 0 = 1, giving (0, 0, 1). Parallel vectors, or a zero vector,
   give zero. */
static inline void vec3_cross(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
	/* The local is essential here, since each component reads two others of both inputs. Writing
	   `x` straight into a `dst` that aliases `v1` would corrupt the `y` and `z` computed after it. */
	struct vec3 r;
	r.x = v1->y * v2->z - v1->z * v2->y;
	r.y = v1->z * v2->x - v1->x * v2->z;
	r.z = v1->x * v2->y - v1->y * v2->x;
	r.w = 0.0f;
	*dst = r;
}

static inline float vec3_len(const struct vec3 *v)
{
	return sqrtf(vec3_dot(v, v));
}

static inline float vec3_dist(const struct vec3 *v1, const struct vec3 *v2)
{
	struct vec3 d;
	vec3_sub(&d, v1, v2);
	return vec3_len(&d);
}

/* Unit vector of `v`; the zero vector stays zero. */
static inline void vec3_norm(struct vec3 *dst, const struct vec3 *v)
{
	/* The length is taken before anything is written, so normalising a vector in place works. */
	float len = vec3_len(v);
	if (len > 0.0f) {
		vec3_divf(dst, v, len);
	} else {
		vec3_zero(dst);
	}
}

static inline void vec3_min(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
	struct vec3 r;
	r.x = fminf(v1->x, v2->x);
	r.y = fminf(v1->y, v2->y);
	r.z = fminf(v1->z, v2->z);
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_minf(struct vec3 *dst, const struct vec3 *v, float val)
{
	struct vec3 r;
	r.x = fminf(v->x, val);
	r.y = fminf(v->y, val);
	r.z = fminf(v->z, val);
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_max(struct vec3 *dst, const struct vec3 *v1, const struct vec3 *v2)
{
	struct vec3 r;
	r.x = fmaxf(v1->x, v2->x);
	r.y = fmaxf(v1->y, v2->y);
	r.z = fmaxf(v1->z, v2->z);
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_maxf(struct vec3 *dst, const struct vec3 *v, float val)
{
	struct vec3 r;
	r.x = fmaxf(v->x, val);
	r.y = fmaxf(v->y, val);
	r.z = fmaxf(v->z, val);
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_abs(struct vec3 *dst, const struct vec3 *v)
{
	struct vec3 r;
	r.x = fabsf(v->x);
	r.y = fabsf(v->y);
	r.z = fabsf(v->z);
	r.w = 0.0f;
	*dst = r;
}

/* Rounds towards negative infinity, not towards zero: -1.5 becomes -2, whereas `vec3_ceil` turns
   it into -1. */
static inline void vec3_floor(struct vec3 *dst, const struct vec3 *v)
{
	struct vec3 r;
	r.x = floorf(v->x);
	r.y = floorf(v->y);
	r.z = floorf(v->z);
	r.w = 0.0f;
	*dst = r;
}

static inline void vec3_ceil(struct vec3 *dst, const struct vec3 *v)
{
	struct vec3 r;
	r.x = ceilf(v->x);
	r.y = ceilf(v->y);
	r.z = ceilf(v->z);
	r.w = 0.0f;
	*dst = r;
}

/* True when every component of `v1` and `v2` differs by less than `epsilon`. */
static inline bool vec3_close(const struct vec3 *v1, const struct vec3 *v2, float epsilon)
{
	return close_float(v1->x, v2->x, epsilon) && close_float(v1->y, v2->y, epsilon) &&
	       close_float(v1->z, v2->z, epsilon);
}

VEVADO_EXTERN_C_END
