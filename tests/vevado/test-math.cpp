/*
 * Checks the vector and matrix helpers against values worked out by hand, and the random helper
 * against its ranges. Matrices are built by small functions kept in tables, so that one loop can
 * put each through the same steps: transform a point, invert, transform back and multiply to
 * identity. Results are compared within EPSILON, or with a tolerance of 0 where values are only
 * moved or must stay untouched.
 */
#include <gtest/gtest.h>

#include "graphics/matrix4.h"
#include "graphics/vec2.h"
#include "util/rand.h"

#include <functional>
#include <string>
#include <vector>

namespace {

struct matrix_case {
	const char *name;
	// Must set the whole matrix, since the loop hands over one that still holds earlier values.
	std::function<void(matrix4 *)> build;
};

// Compares row by row; an eps of 0 asks for equal values.
bool matrix_close(const matrix4 &a, const matrix4 &b, float eps)
{
	return vec4_close(&a.x, &b.x, eps) && vec4_close(&a.y, &b.y, eps) && vec4_close(&a.z, &b.z, eps) &&
	       vec4_close(&a.t, &b.t, eps);
}

// Fills the rows x, y, z, t in reading order. The list must hold 16 values, as p[0] to p[15] are
// read without a look at its size.
void set_rows(matrix4 *m, std::initializer_list<float> v)
{
	const float *p = v.begin();
	vec4_set(&m->x, p[0], p[1], p[2], p[3]);
	vec4_set(&m->y, p[4], p[5], p[6], p[7]);
	vec4_set(&m->z, p[8], p[9], p[10], p[11]);
	vec4_set(&m->t, p[12], p[13], p[14], p[15]);
}

} // namespace

// A vec3 takes the room of four floats, so it can be loaded as one 16-byte SIMD value, and four
// such rows make the 64 bytes of a matrix4.
TEST(Math, LayoutIsSixteenByteAligned)
{
	EXPECT_EQ(alignof(vec3), 16u);
	EXPECT_EQ(sizeof(vec3), 16u);
	EXPECT_EQ(alignof(vec4), 16u);
	EXPECT_EQ(alignof(matrix4), 16u);
	EXPECT_EQ(sizeof(matrix4), 64u);
}

TEST(Math, TransformsApplyInMultiplicationOrder)
{
	struct row {
		const char *name;
		std::function<void(matrix4 *)> build;
		vec3 in;
		vec3 expected;
	};
	// vec3_set writes through a pointer, so this wrapper is needed to give vectors inside the
	// table.
	auto v3 = [](float x, float y, float z) {
		vec3 v;
		vec3_set(&v, x, y, z);
		return v;
	};
	const std::vector<row> rows = {
		{"identity", [](matrix4 *m) { matrix4_identity(m); }, v3(1, 2, 3), v3(1, 2, 3)},
		{"translate",
		 [](matrix4 *m) {
			 matrix4_identity(m);
			 matrix4_translate3f(m, m, 10, -5, 2);
		 },
		 v3(1, 2, 3), v3(11, -3, 5)},
		{"scale then translate",
		 [](matrix4 *m) {
			 // Each call adds its step after those already in m, here with m as both source and
			 // target. Scaling first gives 1 * 2 + 10 = 12 for x.
			 matrix4_identity(m);
			 matrix4_scale3f(m, m, 2, 2, 2);
			 matrix4_translate3f(m, m, 10, 0, 0);
		 },
		 v3(1, 2, 3), v3(12, 4, 6)},
		{"translate then scale",
		 [](matrix4 *m) {
			 // The same two steps swapped: the offset is scaled too, so x is (1 + 10) * 2 = 22.
			 matrix4_identity(m);
			 matrix4_translate3f(m, m, 10, 0, 0);
			 matrix4_scale3f(m, m, 2, 2, 2);
		 },
		 v3(1, 2, 3), v3(22, 4, 6)},
		{"rotate 90 about z",
		 [](matrix4 *m) {
			 matrix4_identity(m);
			 matrix4_rotate_aa4f(m, m, 0, 0, 1, RAD(90.0f));
		 },
		 v3(1, 0, 0), v3(0, 1, 0)},
		{"rotate about an unnormalised axis",
		 [](matrix4 *m) {
			 matrix4_identity(m);
			 // The axis has length 5 but must turn the point just as a unit axis would, without
			 // scaling it.
			 matrix4_rotate_aa4f(m, m, 0, 0, 5, RAD(90.0f));
		 },
		 v3(0, 1, 0), v3(-1, 0, 0)},
		{"rotate 120 about the diagonal permutes axes",
		 [](matrix4 *m) {
			 matrix4_identity(m);
			 matrix4_rotate_aa4f(m, m, 1, 1, 1, RAD(120.0f));
		 },
		 v3(1, 0, 0), v3(0, 1, 0)},
		{"item transform: scale, rotate, move",
		 [](matrix4 *m) {
			 // (1, 1) is scaled to (2, 3), turned by 90 degrees to (-3, 2) and moved to (97, 52).
			 matrix4_identity(m);
			 matrix4_scale3f(m, m, 2, 3, 1);
			 matrix4_rotate_aa4f(m, m, 0, 0, 1, RAD(90.0f));
			 matrix4_translate3f(m, m, 100, 50, 0);
		 },
		 v3(1, 1, 0), v3(97, 52, 0)},
	};

	for (const row &r : rows) {
		SCOPED_TRACE(r.name);
		matrix4 m;
		r.build(&m);
		vec3 out;
		vec3_transform(&out, &r.in, &m);
		EXPECT_TRUE(vec3_close(&out, &r.expected, EPSILON)) << out.x << ", " << out.y << ", " << out.z;

		/* The inverse undoes the transform (preview hit-testing maps back to item space). */
		matrix4 inv;
		ASSERT_TRUE(matrix4_inv(&inv, &m));
		vec3 back;
		// Starts from the computed point, not the expected one, so it tests the round trip alone.
		vec3_transform(&back, &out, &inv);
		EXPECT_TRUE(vec3_close(&back, &r.in, EPSILON)) << back.x << ", " << back.y << ", " << back.z;

		matrix4 product, identity;
		matrix4_mul(&product, &m, &inv);
		matrix4_identity(&identity);
		EXPECT_TRUE(matrix_close(product, identity, EPSILON));
	}
}

// The last column is 0, 0, 0, 1, so the determinant is that of the upper 3x3 part: 2 * (3 * 4 - 0)
// + 1 * (1 * 1 - 0) = 25. The product is taken as inverse times matrix, the other way round from
// the test above.
TEST(Math, InverseOfAGeneralMatrixAndSingularCases)
{
	matrix4 m, inv, product, identity;
	set_rows(&m, {2, 0, 1, 0, 1, 3, 0, 0, 0, 1, 4, 0, 5, -2, 3, 1});
	ASSERT_TRUE(matrix4_inv(&inv, &m));
	matrix4_mul(&product, &inv, &m);
	matrix4_identity(&identity);
	EXPECT_TRUE(matrix_close(product, identity, EPSILON));
	EXPECT_NEAR(matrix4_determinant(&m), 25.0f, EPSILON);

	/* A tiny but regular scale is still invertible. */
	matrix4_identity(&m);
	// The determinant is only 1e-9, so comparing it with an ordinary tolerance would wrongly call
	// this matrix singular.
	matrix4_scale3f(&m, &m, 1e-3f, 1e-3f, 1e-3f);
	ASSERT_TRUE(matrix4_inv(&inv, &m));
	EXPECT_NEAR(inv.x.x, 1000.0f, 0.01f);

	const matrix_case singular[] = {
		{"zero scale",
		 [](matrix4 *s) {
			 matrix4_identity(s);
			 matrix4_scale3f(s, s, 0, 1, 1);
		 }},
		{"all zeros",
		 [](matrix4 *s) {
			 set_rows(s, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
		 }},
		{"equal rows",
		 [](matrix4 *s) {
			 set_rows(s, {1, 2, 3, 0, 1, 2, 3, 0, 0, 0, 1, 0, 0, 0, 0, 1});
		 }},
		{"dependent rows",
		 [](matrix4 *s) {
			 set_rows(s, {1, 2, 3, 0, 2, 4, 6, 0, 0, 1, 0, 0, 0, 0, 0, 1});
		 }},
	};
	for (const matrix_case &c : singular) {
		SCOPED_TRACE(c.name);
		c.build(&m);
		matrix4 untouched;
		// The sevens are a marker: a failed inversion must return false and leave the target as it
		// was.
		set_rows(&untouched, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7});
		matrix4 dst = untouched;
		EXPECT_FALSE(matrix4_inv(&dst, &m));
		EXPECT_TRUE(matrix_close(dst, untouched, 0.0f));
	}
}

TEST(Math, TransposeAndVectorHelpers)
{
	matrix4 m, t, tt;
	set_rows(&m, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
	matrix4_transpose(&t, &m);
	EXPECT_EQ(t.x.y, 5.0f);
	EXPECT_EQ(t.t.x, 4.0f);
	matrix4_transpose(&tt, &t);
	EXPECT_TRUE(matrix_close(tt, m, 0.0f));
	// Source and target are the same matrix, so values must not be overwritten before they are
	// read. From here on m holds the transposed values.
	matrix4_transpose(&m, &m);
	EXPECT_TRUE(matrix_close(m, t, 0.0f)) << "in-place transpose";

	vec3 a, b, c;
	vec3_set(&a, 3, 4, 0);
	EXPECT_FLOAT_EQ(vec3_len(&a), 5.0f);
	vec3_norm(&b, &a);
	EXPECT_FLOAT_EQ(vec3_len(&b), 1.0f);
	vec3_zero(&c);
	// The length is 0, so dividing by it without a check would give NaN.
	vec3_norm(&c, &c);
	EXPECT_EQ(vec3_len(&c), 0.0f) << "normalising zero must not produce NaN";
	vec3_set(&a, 1, 0, 0);
	vec3_set(&b, 0, 1, 0);
	vec3_cross(&c, &a, &b);
	EXPECT_EQ(c.z, 1.0f);

	vec2 p, q, r;
	vec2_set(&p, -1.5f, 2.5f);
	vec2_set(&q, 1.0f, 1.0f);
	vec2_min(&r, &p, &q);
	EXPECT_EQ(r.x, -1.5f);
	EXPECT_EQ(r.y, 1.0f);
	// Floor goes down, not towards zero: -1.5 becomes -2.
	vec2_floor(&r, &p);
	EXPECT_EQ(r.x, -2.0f);
	vec2_abs(&r, &p);
	EXPECT_EQ(r.x, 1.5f);
	EXPECT_FLOAT_EQ(vec2_dist(&p, &q), sqrtf(2.5f * 2.5f + 1.5f * 1.5f));
	EXPECT_TRUE(close_float(0.1f + 0.2f, 0.3f, EPSILON));
}

// An argument of 1 gives values from 0 up to 1, and 0 gives values from -1 up to 1, with the upper
// end left out both times. The two sign flags are needed because a generator stuck in the positive
// half would pass the range checks as well.
TEST(Math, RandFloatStaysInItsRange)
{
	bool negative = false, positive = false;
	for (int i = 0; i < 10000; i++) {
		float u = rand_float(1);
		ASSERT_GE(u, 0.0f);
		ASSERT_LT(u, 1.0f);
		float s = rand_float(0);
		ASSERT_GE(s, -1.0f);
		ASSERT_LT(s, 1.0f);
		negative |= s < 0.0f;
		positive |= s > 0.0f;
	}
	EXPECT_TRUE(negative && positive);
}
