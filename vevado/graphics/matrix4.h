#pragma once

/* 4x4 float matrix for row vectors: a point p is transformed as p * M, so
 * `matrix4_mul(dst, a, b)` applies a first, then b. The rows x, y, z are the
 * transformed axes and t the translation. */

#include "math-defs.h"
#include "vec3.h"
#include "vec4.h"

VEVADO_EXTERN_C_BEGIN

struct VEVADO_ALIGN16 matrix4 {
	struct vec4 x, y, z, t;
};

/* Sets `dst` to the identity. */
EXPORT void matrix4_identity(struct matrix4 *dst);
/* Copies `m` into `dst`. */
EXPORT void matrix4_copy(struct matrix4 *dst, const struct matrix4 *m);
/* dst = m1 * m2 (m1 applied first); `dst` may alias either input. */
EXPORT void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2);
/* Determinant of `m`. */
EXPORT float matrix4_determinant(const struct matrix4 *m);
/* Inverse of `m` into `dst`; false (and `dst` untouched) when `m` is singular. */
EXPORT bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m);
/* Transpose of `m` into `dst`; `dst` may alias `m`. */
EXPORT void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m);
/* dst = m followed by a translation by (x, y, z). */
EXPORT void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z);
/* dst = m followed by a scale by (x, y, z). */
EXPORT void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z);
/* dst = m followed by a rotation of `rot` radians about axis (x, y, z) (any length but zero). */
EXPORT void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z, float rot);

/* dst = v * m for a four-component vector. */
EXPORT void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m);
/* Transforms the point `v` (w = 1, translation applied) by `m`. */
EXPORT void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m);

VEVADO_EXTERN_C_END
