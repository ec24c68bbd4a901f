// The rows of the RGB <-> YUV conversions: every SIMD variant the processor runs gives the C rows' bytes on seeded
// rows of every width, offset and matrix, and the C rows follow the BT.601 / BT.709 / BT.2020 equations within
// rounding (which libyuv's BT.709 rows, with their blue gain cut, do not).

#include <gtest/gtest.h>

#include "media/video-convert-internal.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Matrix {
	enum video_colorspace cs;
	enum video_range_type range;
	const char *name;
};

const Matrix kMatrices[] = {
	{VIDEO_CS_601, VIDEO_RANGE_PARTIAL, "601 partial"},   {VIDEO_CS_601, VIDEO_RANGE_FULL, "601 full"},
	{VIDEO_CS_709, VIDEO_RANGE_PARTIAL, "709 partial"},   {VIDEO_CS_709, VIDEO_RANGE_FULL, "709 full"},
	{VIDEO_CS_SRGB, VIDEO_RANGE_PARTIAL, "sRGB partial"}, {VIDEO_CS_2100_PQ, VIDEO_RANGE_PARTIAL, "2100 partial"},
	{VIDEO_CS_2100_PQ, VIDEO_RANGE_FULL, "2100 full"},
};

// Widths through every mix of the 32-, 16-, 8- and 1-pixel steps of the variants, and a full HD row.
std::vector<uint32_t> widths()
{
	std::vector<uint32_t> w;
	for (uint32_t i = 1; i <= 72; i++)
		w.push_back(i);
	for (uint32_t i : {95u, 127u, 129u, 255u, 1920u})
		w.push_back(i);
	return w;
}

constexpr size_t kGuard = 64;
constexpr uint8_t kUnset = 0xa5;

// Bytes with room for an odd start and a guard after what a row may write.
struct Buffer {
	std::vector<uint8_t> bytes;
	size_t start;

	Buffer(size_t size, size_t offset) : bytes(size + offset + kGuard, kUnset), start(offset) {}
	uint8_t *data() { return bytes.data() + start; }
	void fill(std::mt19937 &rng)
	{
		for (uint8_t &b : bytes)
			b = (uint8_t)rng();
	}
};

const convert_rows &rows_named(const char *name)
{
	EXPECT_TRUE(video_convert_force_rows(name));
	const convert_rows *rows = video_convert_rows();
	video_convert_force_rows(nullptr);
	return *rows;
}

} // namespace

TEST(VideoConvertRows, EveryVariantGivesTheReferenceBytes)
{
	const convert_rows &ref = rows_named("c");
	std::mt19937 rng(0x5eed5);
	int checked = 0;

	for (size_t i = 0; const char *name = video_convert_rows_name(i); i++) {
		if (std::string(name) == "c" || !video_convert_force_rows(name))
			continue;
		video_convert_force_rows(nullptr);
		const convert_rows &fast = rows_named(name);
		checked++;
		for (const Matrix &mx : kMatrices) {
			for (enum video_format rgb_format : {VIDEO_FORMAT_BGRA, VIDEO_FORMAT_RGBA}) {
				rgb_matrix m;
				if (!rgb_matrix_init(&m, rgb_format, mx.cs, mx.range))
					continue;
				for (uint32_t w : widths()) {
					size_t offset = rng() % 4;
					SCOPED_TRACE(std::string(name) + " RGB->YUV " + mx.name + " width " +
						     std::to_string(w) + " offset " + std::to_string(offset));
					Buffer row0(w * 4, offset), row1(w * 4, offset);
					row0.fill(rng);
					row1.fill(rng);
					Buffer y_fast(w, offset), y_ref(w, offset);
					fast.rgb_to_y(row0.data(), y_fast.data(), w, &m);
					ref.rgb_to_y(row0.data(), y_ref.data(), w, &m);
					ASSERT_EQ(y_fast.bytes, y_ref.bytes) << "luma";
					for (uint32_t step : {1u, 2u}) {
						uint32_t cw = (w + 1) / 2;
						Buffer u_fast(cw * step, offset), v_fast(cw * step, offset);
						Buffer u_ref(cw * step, offset), v_ref(cw * step, offset);
						uint8_t *uf = u_fast.data(), *vf = step == 2 ? uf + 1 : v_fast.data();
						uint8_t *ur = u_ref.data(), *vr = step == 2 ? ur + 1 : v_ref.data();
						fast.rgb_to_uv(row0.data(), row1.data(), w, uf, vf, step, &m);
						ref.rgb_to_uv(row0.data(), row1.data(), w, ur, vr, step, &m);
						ASSERT_EQ(u_fast.bytes, u_ref.bytes) << "chroma, step " << step;
						ASSERT_EQ(v_fast.bytes, v_ref.bytes) << "chroma, step " << step;
					}
				}
			}
			yuv_matrix ym;
			ASSERT_TRUE(yuv_matrix_init(&ym, mx.cs, mx.range));
			for (uint32_t w : widths())
				for (int xshift : {0, 1})
					for (bool alpha : {false, true}) {
						size_t offset = rng() % 4;
						SCOPED_TRACE(std::string(name) + " YUV->BGRA " + mx.name + " width " +
							     std::to_string(w) + " xshift " + std::to_string(xshift) +
							     (alpha ? " alpha" : ""));
						uint32_t cw = (w + (1u << xshift) - 1) >> xshift;
						Buffer y(w, offset), u(cw, offset), v(cw, offset), a(w, offset);
						for (Buffer *b : {&y, &u, &v, &a})
							b->fill(rng);
						Buffer out_fast(w * 4, offset), out_ref(w * 4, offset);
						const uint8_t *ap = alpha ? a.data() : nullptr;
						fast.yuv_to_bgra(y.data(), u.data(), v.data(), ap, out_fast.data(), w,
								 xshift, &ym);
						ref.yuv_to_bgra(y.data(), u.data(), v.data(), ap, out_ref.data(), w,
								xshift, &ym);
						ASSERT_EQ(out_fast.bytes, out_ref.bytes);
						if (xshift && !alpha) {
							Buffer uv(cw * 2, offset);
							uv.fill(rng);
							fast.nv12_to_bgra(y.data(), uv.data(), out_fast.data(), w, &ym);
							ref.nv12_to_bgra(y.data(), uv.data(), out_ref.data(), w, &ym);
							ASSERT_EQ(out_fast.bytes, out_ref.bytes) << "NV12";
						}
					}
		}
	}
	if (!checked)
		GTEST_SKIP() << "this processor runs no SIMD variant";
}

namespace {

void weights(enum video_colorspace cs, double &kr, double &kb)
{
	kr = cs == VIDEO_CS_601 ? 0.299 : cs == VIDEO_CS_2100_PQ ? 0.2627 : 0.2126;
	kb = cs == VIDEO_CS_601 ? 0.114 : cs == VIDEO_CS_2100_PQ ? 0.0593 : 0.0722;
}

} // namespace

// Every Y, U, V triple on a fine grid: each channel within 0.56 of the equations' value (rounding plus the fixed
// point's 0.06), clipped ones exactly at the limit.
TEST(VideoConvertRows, DecodingFollowsTheEquations)
{
	const convert_rows &ref = rows_named("c");
	for (const Matrix &mx : kMatrices) {
		SCOPED_TRACE(mx.name);
		yuv_matrix m;
		ASSERT_TRUE(yuv_matrix_init(&m, mx.cs, mx.range));
		double kr, kb;
		weights(mx.cs, kr, kb);
		double kg = 1.0 - kr - kb;
		bool full = mx.range == VIDEO_RANGE_FULL;
		double ys = full ? 1.0 : 255.0 / 219.0, c = full ? 1.0 : 255.0 / 224.0, black = full ? 0.0 : 16.0;

		std::vector<uint8_t> y(256), u(256), v(256), out(256 * 4);
		double worst = 0.0;
		for (int vv = 0; vv < 256; vv += 3)
			for (int uu = 0; uu < 256; uu += 3) {
				for (int i = 0; i < 256; i++) {
					y[i] = (uint8_t)i;
					u[i] = (uint8_t)uu;
					v[i] = (uint8_t)vv;
				}
				ref.yuv_to_bgra(y.data(), u.data(), v.data(), nullptr, out.data(), 256, 0, &m);
				for (int i = 0; i < 256; i++) {
					double yl = (i - black) * ys, pb = (uu - 128) * c, pr = (vv - 128) * c;
					double want[3] = {yl + 2.0 * (1.0 - kb) * pb,
							  yl - 2.0 * kb * (1.0 - kb) / kg * pb -
								  2.0 * kr * (1.0 - kr) / kg * pr,
							  yl + 2.0 * (1.0 - kr) * pr};
					for (int k = 0; k < 3; k++) {
						double clipped = std::min(255.0, std::max(0.0, want[k]));
						double err = std::fabs(out[(size_t)i * 4 + k] - clipped);
						worst = std::max(worst, err);
					}
				}
			}
		EXPECT_LE(worst, 0.56);
	}
}

// Every RGB colour on a fine grid: luma within 0.51 of the equations (rounding plus the fixed point's 0.01); and
// chroma of flat blocks the same way.
TEST(VideoConvertRows, EncodingFollowsTheEquations)
{
	const convert_rows &ref = rows_named("c");
	for (const Matrix &mx : kMatrices) {
		if (mx.cs == VIDEO_CS_2100_PQ)
			continue;
		SCOPED_TRACE(mx.name);
		rgb_matrix m;
		ASSERT_TRUE(rgb_matrix_init(&m, VIDEO_FORMAT_BGRA, mx.cs, mx.range));
		double kr, kb;
		weights(mx.cs == VIDEO_CS_SRGB ? VIDEO_CS_709 : mx.cs, kr, kb);
		bool full = mx.range == VIDEO_RANGE_FULL;
		double ys = full ? 1.0 : 219.0 / 255.0, cs = full ? 1.0 : 224.0 / 255.0, black = full ? 0.0 : 16.0;

		std::vector<uint8_t> px(256 * 4), luma(256), uv(256);
		double worst_y = 0.0, worst_c = 0.0;
		for (int r = 0; r < 256; r += 3)
			for (int g = 0; g < 256; g += 3) {
				for (int b = 0; b < 256; b++) {
					px[(size_t)b * 4] = (uint8_t)b;
					px[(size_t)b * 4 + 1] = (uint8_t)g;
					px[(size_t)b * 4 + 2] = (uint8_t)r;
					px[(size_t)b * 4 + 3] = (uint8_t)(b * 7);
				}
				ref.rgb_to_y(px.data(), luma.data(), 256, &m);
				// both rows the same, every block two copies of one colour pair: pixels b and b+1
				ref.rgb_to_uv(px.data(), px.data(), 256, uv.data(), uv.data() + 128, 1, &m);
				for (int b = 0; b < 256; b++) {
					double yl = kr * r + (1 - kr - kb) * g + kb * b;
					worst_y = std::max(worst_y, std::fabs(luma[b] - (black + yl * ys)));
				}
				for (int blk = 0; blk < 128; blk++) {
					double bb = blk * 2 + 0.5;
					double yl = kr * r + (1 - kr - kb) * g + kb * bb;
					double want_u = 128 + (bb - yl) / (2 * (1 - kb)) * cs;
					double want_v = 128 + (r - yl) / (2 * (1 - kr)) * cs;
					worst_c = std::max(worst_c, std::fabs(uv[blk] - want_u));
					worst_c = std::max(worst_c, std::fabs(uv[128 + blk] - want_v));
				}
			}
		EXPECT_LE(worst_y, 0.51);
		EXPECT_LE(worst_c, 0.51);
	}
}
