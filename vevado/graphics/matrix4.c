/*
 * Builds, combines, applies and inverts row-vector matrices. Multiplication and point transforms
 * rest on vec4_transform: matrix4_mul runs it once for each row of its left operand, and
 * translate, scale and rotate build a temporary matrix and pass it to matrix4_mul as the right
 * operand, so the new step acts after m. Determinant and inverse share one cofactor routine that
 * works on a double-precision copy. Results are gathered in a local before dst is written wherever
 * an input could be the same object.
 */
#include "matrix4.h"

#include <float.h>
#include <string.h>

void matrix4_identity(struct matrix4 *dst)
{
	vec4_set(&dst->x, 1.0f, 0.0f, 0.0f, 0.0f);
	vec4_set(&dst->y, 0.0f, 1.0f, 0.0f, 0.0f);
	vec4_set(&dst->z, 0.0f, 0.0f, 1.0f, 0.0f);
	vec4_set(&dst->t, 0.0f, 0.0f, 0.0f, 1.0f);
}

void matrix4_copy(struct matrix4 *dst, const struct matrix4 *m)
{
	*dst = *m;
}

void vec4_transform(struct vec4 *dst, const struct vec4 *v, const struct matrix4 *m)
{
	/* dst may be v itself; storing x straight into it would spoil v->x for the three sums that
	   follow. */
	struct vec4 r;
	r.x = v->x * m->x.x + v->y * m->y.x + v->z * m->z.x + v->w * m->t.x;
	r.y = v->x * m->x.y + v->y * m->y.y + v->z * m->z.y + v->w * m->t.y;
	r.z = v->x * m->x.z + v->y * m->y.z + v->z * m->z.z + v->w * m->t.z;
	r.w = v->x * m->x.w + v->y * m->y.w + v->z * m->z.w + v->w * m->t.w;
	*dst = r;
}

void vec3_transform(struct vec3 *dst, const struct vec3 *v, const struct matrix4 *m)
{
	/* With w = 1 the row t is added in full. The resulting w is dropped without a divide, so a
	   projective matrix yields undivided coordinates. */
	struct vec4 in, out;
	vec4_set(&in, v->x, v->y, v->z, 1.0f);
	vec4_transform(&out, &in, m);
	vec3_set(dst, out.x, out.y, out.z);
}

void matrix4_mul(struct matrix4 *dst, const struct matrix4 *m1, const struct matrix4 *m2)
{
	/* Row i of a product is row i of m1 transformed by m2. The rows go to r because later ones
	   still read m1 and all of m2. */
	struct matrix4 r;
	vec4_transform(&r.x, &m1->x, m2);
	vec4_transform(&r.y, &m1->y, m2);
	vec4_transform(&r.z, &m1->z, m2);
	vec4_transform(&r.t, &m1->t, m2);
	*dst = r;
}

static void to_doubles(double out[16], const struct matrix4 *m)
{
	/* Element (r, c) lands at r * 4 + c, the layout adjugate indexes by; t.y, for example, becomes
	   out[13]. */
	const struct vec4 *rows[4] = {&m->x, &m->y, &m->z, &m->t};
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			out[r * 4 + c] = rows[r]->ptr[c];
}

/* Cofactor expansion in double precision: the adjugate into `inv` (may be
 * NULL) and the determinant as result. */
static double adjugate(const double a[16], double inv[16])
{
	/* s0 to s5 are the 2x2 minors of the upper two rows, c0 to c5 those of the lower two. The
	   cofactors and the determinant are built from them. */
	double s0 = a[0] * a[5] - a[4] * a[1];
	double s1 = a[0] * a[6] - a[4] * a[2];
	double s2 = a[0] * a[7] - a[4] * a[3];
	double s3 = a[1] * a[6] - a[5] * a[2];
	double s4 = a[1] * a[7] - a[5] * a[3];
	double s5 = a[2] * a[7] - a[6] * a[3];
	double c5 = a[10] * a[15] - a[14] * a[11];
	double c4 = a[9] * a[15] - a[13] * a[11];
	double c3 = a[9] * a[14] - a[13] * a[10];
	double c2 = a[8] * a[15] - a[12] * a[11];
	double c1 = a[8] * a[14] - a[12] * a[10];
	double c0 = a[8] * a[13] - a[12] * a[9];

	/* These entries are not yet divided by the determinant; matrix4_inv does that once it has
	   accepted the value. */
	if (inv) {
		inv[0] = a[5] * c5 - a[6] * c4 + a[7] * c3;
		inv[1] = -a[1] * c5 + a[2] * c4 - a[3] * c3;
		inv[2] = a[13] * s5 - a[14] * s4 + a[15] * s3;
		inv[3] = -a[9] * s5 + a[10] * s4 - a[11] * s3;
		inv[4] = -a[4] * c5 + a[6] * c2 - a[7] * c1;
		inv[5] = a[0] * c5 - a[2] * c2 + a[3] * c1;
		inv[6] = -a[12] * s5 + a[14] * s2 - a[15] * s1;
		inv[7] = a[8] * s5 - a[10] * s2 + a[11] * s1;
		inv[8] = a[4] * c4 - a[5] * c2 + a[7] * c0;
		inv[9] = -a[0] * c4 + a[1] * c2 - a[3] * c0;
		inv[10] = a[12] * s4 - a[13] * s2 + a[15] * s0;
		inv[11] = -a[8] * s4 + a[9] * s2 - a[11] * s0;
		inv[12] = -a[4] * c3 + a[5] * c1 - a[6] * c0;
		inv[13] = a[0] * c3 - a[1] * c1 + a[2] * c0;
		inv[14] = -a[12] * s3 + a[13] * s1 - a[14] * s0;
		inv[15] = a[8] * s3 - a[9] * s1 + a[10] * s0;
	}
	/* Each upper minor meets the lower minor of the other two columns. For the identity only s0
	   and c5 are nonzero, giving 1. */
	return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

float matrix4_determinant(const struct matrix4 *m)
{
	double a[16];
	to_doubles(a, m);
	return (float)adjugate(a, NULL);
}

bool matrix4_inv(struct matrix4 *dst, const struct matrix4 *m)
{
	double a[16], inv[16];
	to_doubles(a, m);
	double det = adjugate(a, inv);

	/* Singular in float terms: the determinant is tiny next to the largest
	 * volume the rows could span (Hadamard's bound), so scaling the whole
	 * matrix does not change the verdict. */
	double bound = 1.0;
	/* 0.001 times the identity has determinant 1e-12 and bound 1e-12, a ratio of 1, so it still
	   inverts. */
	for (int r = 0; r < 4; r++) {
		double len2 = 0.0;
		for (int c = 0; c < 4; c++)
			len2 += a[r * 4 + c] * a[r * 4 + c];
		bound *= sqrt(len2);
	}
	/* The negated comparison also catches a NaN bound; a zero row makes the bound 0. */
	if (!(bound > 0.0) || !isfinite(det) || fabs(det) <= bound * 1e-7)
		return false;

	struct matrix4 r;
	struct vec4 *rows[4] = {&r.x, &r.y, &r.z, &r.t};
	for (int i = 0; i < 4; i++)
		for (int c = 0; c < 4; c++)
			rows[i]->ptr[c] = (float)(inv[i * 4 + c] / det);
	*dst = r;
	return true;
}

void matrix4_transpose(struct matrix4 *dst, const struct matrix4 *m)
{
	struct matrix4 r;
	const struct vec4 *in[4] = {&m->x, &m->y, &m->z, &m->t};
	struct vec4 *out[4] = {&r.x, &r.y, &r.z, &r.t};
	for (int i = 0; i < 4; i++)
		for (int c = 0; c < 4; c++)
			out[c]->ptr[i] = in[i]->ptr[c];
	*dst = r;
}

void matrix4_translate3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
	struct matrix4 t;
	matrix4_identity(&t);
	vec4_set(&t.t, x, y, z, 1.0f);
	matrix4_mul(dst, m, &t);
}

void matrix4_scale3f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z)
{
	struct matrix4 s;
	matrix4_identity(&s);
	s.x.x = x;
	s.y.y = y;
	s.z.z = z;
	matrix4_mul(dst, m, &s);
}

void matrix4_rotate_aa4f(struct matrix4 *dst, const struct matrix4 *m, float x, float y, float z, float rot)
{
	/* The terms below form a rotation only for a unit axis, hence the normalisation. */
	struct vec3 axis, raw;
	vec3_set(&raw, x, y, z);
	vec3_norm(&axis, &raw);

	float c = cosf(rot), s = sinf(rot), t = 1.0f - c;
	float ax = axis.x, ay = axis.y, az = axis.z;

	/* Row-vector form of the Rodrigues rotation: counter-clockwise about
	 * the axis when it points at the viewer. */
	struct matrix4 r;
	/* For axis (0, 0, 1) and a quarter turn, c = 0, s = 1 and t = 1: row x becomes (0, 1, 0), so
	   +x turns to +y. */
	vec4_set(&r.x, t * ax * ax + c, t * ax * ay + s * az, t * ax * az - s * ay, 0.0f);
	vec4_set(&r.y, t * ax * ay - s * az, t * ay * ay + c, t * ay * az + s * ax, 0.0f);
	vec4_set(&r.z, t * ax * az + s * ay, t * ay * az - s * ax, t * az * az + c, 0.0f);
	vec4_set(&r.t, 0.0f, 0.0f, 0.0f, 1.0f);
	matrix4_mul(dst, m, &r);
}
