/*
 * Does component-wise arithmetic on pairs of floats as inline functions that write through `dst`
 * and allocate nothing. The arithmetic functions build their result in a local and store it in one
 * assignment, so `dst` may be the same object as an input, as in `vec2_add(&a, &a, &b)`. Length is
 * built on the dot product, distance on subtraction plus length, and normalising on length plus
 * scalar division, so a change to one of those basic functions reaches the ones above it.
 */
#pragma once

/* Two-component float vector. */

#include "math-defs.h"

VEVADO_EXTERN_C_BEGIN

struct vec2 {
	/* The union gives the same two floats a second name: `ptr[0]` is `x` and `ptr[1]` is `y`, so
	   code can loop over components without a copy. */
	union {
		struct {
			float x, y;
		};
		float ptr[2];
	};
};

static inline void vec2_zero(struct vec2 *dst)
{
	dst->x = 0.0f;
	dst->y = 0.0f;
}

static inline void vec2_set(struct vec2 *dst, float x, float y)
{
	dst->x = x;
	dst->y = y;
}

static inline void vec2_copy(struct vec2 *dst, const struct vec2 *v)
{
	*dst = *v;
}

static inline void vec2_add(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
	struct vec2 r;
	r.x = v1->x + v2->x;
	r.y = v1->y + v2->y;
	*dst = r;
}

static inline void vec2_sub(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
	struct vec2 r;
	r.x = v1->x - v2->x;
	r.y = v1->y - v2->y;
	*dst = r;
}

static inline void vec2_mul(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
	struct vec2 r;
	r.x = v1->x * v2->x;
	r.y = v1->y * v2->y;
	*dst = r;
}

/* Divides without checking for zero, so a zero component in `v2` gives an infinity or NaN under
   IEEE arithmetic. Callers that can meet zero must test for it first. */
static inline void vec2_div(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
	struct vec2 r;
	r.x = v1->x / v2->x;
	r.y = v1->y / v2->y;
	*dst = r;
}

static inline void vec2_addf(struct vec2 *dst, const struct vec2 *v, float f)
{
	struct vec2 r;
	r.x = v->x + f;
	r.y = v->y + f;
	*dst = r;
}

static inline void vec2_subf(struct vec2 *dst, const struct vec2 *v, float f)
{
	struct vec2 r;
	r.x = v->x - f;
	r.y = v->y - f;
	*dst = r;
}

static inline void vec2_mulf(struct vec2 *dst, const struct vec2 *v, float f)
{
	struct vec2 r;
	r.x = v->x * f;
	r.y = v->y * f;
	*dst = r;
}

static inline void vec2_divf(struct vec2 *dst, const struct vec2 *v, float f)
{
	struct vec2 r;
	r.x = v->x / f;
	r.y = v->y / f;
	*dst = r;
}

static inline void vec2_neg(struct vec2 *dst, const struct vec2 *v)
{
	struct vec2 r;
	r.x = -v->x;
	r.y = -v->y;
	*dst = r;
}

static inline float vec2_dot(const struct vec2 *v1, const struct vec2 *v2)
{
	return v1->x * v2->x + v1->y * v2->y;
}

static inline float vec2_len(const struct vec2 *v)
{
	return sqrtf(vec2_dot(v, v));
}

/* For (1, 2) and (4, 6) the difference is (-3, -4), the dot product with itself is 25 and the
   distance is 5. The order of the arguments does not matter, because the sign is lost in the
   squares. */
static inline float vec2_dist(const struct vec2 *v1, const struct vec2 *v2)
{
	struct vec2 d;
	vec2_sub(&d, v1, v2);
	return vec2_len(&d);
}

/* Unit vector of `v`; the zero vector stays zero. */
static inline void vec2_norm(struct vec2 *dst, const struct vec2 *v)
{
	float len = vec2_len(v);
	/* A NaN length also fails this comparison, so such a vector becomes zero too. */
	if (len > 0.0f) {
		vec2_divf(dst, v, len);
	} else {
		vec2_zero(dst);
	}
}

/* `fminf` returns the other operand when one is NaN, so a NaN survives only if both inputs hold it
   in that component. */
static inline void vec2_min(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
	struct vec2 r;
	r.x = fminf(v1->x, v2->x);
	r.y = fminf(v1->y, v2->y);
	*dst = r;
}

static inline void vec2_minf(struct vec2 *dst, const struct vec2 *v, float val)
{
	struct vec2 r;
	r.x = fminf(v->x, val);
	r.y = fminf(v->y, val);
	*dst = r;
}

static inline void vec2_max(struct vec2 *dst, const struct vec2 *v1, const struct vec2 *v2)
{
	struct vec2 r;
	r.x = fmaxf(v1->x, v2->x);
	r.y = fmaxf(v1->y, v2->y);
	*dst = r;
}

static inline void vec2_maxf(struct vec2 *dst, const struct vec2 *v, float val)
{
	struct vec2 r;
	r.x = fmaxf(v->x, val);
	r.y = fmaxf(v->y, val);
	*dst = r;
}

static inline void vec2_abs(struct vec2 *dst, const struct vec2 *v)
{
	struct vec2 r;
	r.x = fabsf(v->x);
	r.y = fabsf(v->y);
	*dst = r;
}

static inline void vec2_floor(struct vec2 *dst, const struct vec2 *v)
{
	struct vec2 r;
	r.x = floorf(v->x);
	r.y = floorf(v->y);
	*dst = r;
}

static inline void vec2_ceil(struct vec2 *dst, const struct vec2 *v)
{
	struct vec2 r;
	r.x = ceilf(v->x);
	r.y = ceilf(v->y);
	*dst = r;
}

/* True when every component of `v1` and `v2` differs by less than `epsilon`. */
static inline bool vec2_close(const struct vec2 *v1, const struct vec2 *v2, float epsilon)
{
	return close_float(v1->x, v2->x, epsilon) && close_float(v1->y, v2->y, epsilon);
}

VEVADO_EXTERN_C_END
