// Same-size pixel-format conversions: the SIMD paths against the plain swscale path on seeded pictures, and both
// against the standard YUV values of known colours.

#include <gtest/gtest.h>

#include "media/video-io.h"
#include "media/video-scaler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Owns the planes of a video_frame for the length of a scope. Copying is ruled out because two
// copies would free the same planes twice.
struct Frame {
	video_frame f{};
	enum video_format format;
	uint32_t width, height;

	Frame(enum video_format fmt, uint32_t w, uint32_t h) : format(fmt), width(w), height(h)
	{
		EXPECT_TRUE(video_frame_init(&f, fmt, w, h));
	}
	~Frame() { video_frame_free(&f); }
	Frame(const Frame &) = delete;
	Frame &operator=(const Frame &) = delete;

	// Steps by the frame's line size, which may be larger than the picture's bytes per row. The
	// factor is widened to size_t before the multiplication.
	uint8_t *row(int plane, uint32_t y) const { return f.data[plane] + size_t(f.linesize[plane]) * y; }
};

// Bytes per row and rows of each plane that carry picture (padding excluded).
struct Plane {
	uint32_t bytes, rows;
};

// Chroma sizes round up, so an odd picture keeps its half blocks: at 37x23 cw is 19 and ch is 12,
// which gives NV12 a second plane of 38 bytes by 12 rows. Formats not listed count as 4-byte RGB,
// so one with another layout needs its own case.
std::vector<Plane> planes_of(enum video_format fmt, uint32_t w, uint32_t h)
{
	uint32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
	switch (fmt) {
	case VIDEO_FORMAT_I420:
		return {{w, h}, {cw, ch}, {cw, ch}};
	case VIDEO_FORMAT_I40A:
		return {{w, h}, {cw, ch}, {cw, ch}, {w, h}};
	case VIDEO_FORMAT_NV12:
		return {{w, h}, {cw * 2, ch}};
	case VIDEO_FORMAT_I422:
		return {{w, h}, {cw, h}, {cw, h}};
	case VIDEO_FORMAT_I444:
		return {{w, h}, {w, h}, {w, h}};
	case VIDEO_FORMAT_Y800:
		return {{w, h}};
	case VIDEO_FORMAT_YUY2:
	case VIDEO_FORMAT_UYVY:
	case VIDEO_FORMAT_YVYU:
		return {{cw * 4, h}};
	default: // 4-byte RGB
		return {{w * 4, h}};
	}
}

// A smooth colour field with grey noise on top: the noise tests luma sample by sample, while chroma stays smooth
// enough that the two paths' different chroma filters agree.
void fill_rgb(Frame &frame, uint32_t seed)
{
	// The seed alone decides the picture, so a failing case can be repeated.
	std::mt19937 rng(seed);
	std::uniform_real_distribution<double> phase(0.0, 6.28);
	std::uniform_int_distribution<int> noise(-25, 25);
	double ph[3] = {phase(rng), phase(rng), phase(rng)};
	bool rgba = frame.format == VIDEO_FORMAT_RGBA;
	for (uint32_t y = 0; y < frame.height; y++) {
		uint8_t *p = frame.row(0, y);
		for (uint32_t x = 0; x < frame.width; x++, p += 4) {
			int n = noise(rng);
			int c[3];
			// The values stay within 128 - 70 - 25 = 33 and 128 + 70 + 25 = 223, so the casts to
			// uint8_t below cannot wrap. The same n goes into all three channels, which keeps the
			// noise grey.
			for (int i = 0; i < 3; i++)
				c[i] = int(128 + 70 * std::sin(ph[i] + x * 0.015 * (i + 1) + y * 0.01 * (3 - i))) + n;
			// c holds red, green, blue. RGBA stores red first, the other formats blue first.
			p[0] = uint8_t(rgba ? c[0] : c[2]);
			p[1] = uint8_t(c[1]);
			p[2] = uint8_t(rgba ? c[2] : c[0]);
			// Random alpha: the RGBA to BGRA repacking has to carry it over exactly, and the NV12
			// and I420 outputs must not be influenced by it.
			p[3] = uint8_t(rng());
		}
	}
}

// Noisy luma (and alpha), smooth chroma.
void fill_yuv(Frame &frame, bool full, uint32_t seed)
{
	std::mt19937 rng(seed);
	// Partial-range luma stays in its nominal 16 to 235. The chroma swing below is chosen to fit
	// as well: 128 plus or minus 85 is 43 to 213 for partial range, and plus or minus 100 is 28 to
	// 228 for full.
	int lo = full ? 0 : 16, hi = full ? 255 : 235;
	std::uniform_int_distribution<int> luma(lo, hi);
	std::uniform_real_distribution<double> phase(0.0, 6.28);
	double pu = phase(rng), pv = phase(rng);
	auto chroma = [&](double ph, uint32_t x, uint32_t y) {
		return uint8_t(128 + (full ? 100 : 85) * std::sin(ph + x * 0.02 + y * 0.015));
	};
	uint32_t w = frame.width, h = frame.height;
	switch (frame.format) {
	case VIDEO_FORMAT_YUY2:
	case VIDEO_FORMAT_UYVY:
	case VIDEO_FORMAT_YVYU: {
		// Offsets of the first luma and first chroma byte in a group of four: YUY2 is Y U Y V,
		// UYVY is U Y V Y, and YVYU is YUY2 with the two chroma bytes exchanged.
		int yo = frame.format == VIDEO_FORMAT_UYVY ? 1 : 0, co = 1 - yo;
		bool swap = frame.format == VIDEO_FORMAT_YVYU;
		for (uint32_t y = 0; y < h; y++) {
			uint8_t *p = frame.row(0, y);
			// One group of four bytes covers two pixels, so there are (w + 1) / 2 of them in a
			// row.
			for (uint32_t cx = 0; cx < (w + 1) / 2; cx++, p += 4) {
				p[yo] = uint8_t(luma(rng));
				p[yo + 2] = uint8_t(luma(rng));
				p[co] = chroma(swap ? pv : pu, cx, y);
				p[co + 2] = chroma(swap ? pu : pv, cx, y);
			}
		}
		return;
	}
	default:
		break;
	}
	std::vector<Plane> planes = planes_of(frame.format, w, h);
	for (uint32_t y = 0; y < planes[0].rows; y++)
		for (uint32_t x = 0; x < planes[0].bytes; x++)
			frame.row(0, y)[x] = uint8_t(luma(rng));
	if (frame.format == VIDEO_FORMAT_NV12) {
		// NV12 keeps both chroma components in one plane as pairs, U first, so a row holds half as
		// many samples as bytes.
		for (uint32_t y = 0; y < planes[1].rows; y++)
			for (uint32_t cx = 0; cx < planes[1].bytes / 2; cx++) {
				frame.row(1, y)[cx * 2] = chroma(pu, cx, y);
				frame.row(1, y)[cx * 2 + 1] = chroma(pv, cx, y);
			}
		return;
	}
	// Stops before a fourth plane, which is alpha and gets its own noise below. For Y800, with its
	// single plane, the loop does not run.
	for (size_t p = 1; p < planes.size() && p < 3; p++)
		for (uint32_t y = 0; y < planes[p].rows; y++)
			for (uint32_t x = 0; x < planes[p].bytes; x++)
				frame.row(int(p), y)[x] = chroma(p == 1 ? pu : pv, x, y);
	if (frame.format == VIDEO_FORMAT_I40A)
		for (uint32_t y = 0; y < h; y++)
			for (uint32_t x = 0; x < w; x++)
				frame.row(3, y)[x] = uint8_t(rng());
}

// The largest single error with its place, and the average over all bytes compared. The tests
// limit both: the maximum catches single bad pixels, the mean a small shift of the whole picture.
struct Diff {
	int max = 0;
	double mean = 0.0;
	std::string where;
};

// Compares the picture bytes of two frames (alpha of RGB outputs too). `skip_half_blocks` leaves out the 4:2:0 chroma
// of an odd last column or row, which covers one pixel only and which the two paths site differently.
Diff compare(const Frame &a, const Frame &b, bool skip_half_blocks = false)
{
	Diff d;
	uint64_t sum = 0, count = 0;
	std::vector<Plane> planes = planes_of(a.format, a.width, a.height);
	for (size_t p = 0; p < planes.size(); p++)
		for (uint32_t y = 0; y < planes[p].rows; y++)
			for (uint32_t x = 0; x < planes[p].bytes; x++) {
				if (skip_half_blocks && p > 0) {
					// In NV12 two neighbouring bytes belong to one chroma sample. At width 37 the
					// half block is sample (37 - 1) / 2 = 18, which is bytes 36 and 37.
					uint32_t cx = a.format == VIDEO_FORMAT_NV12 ? x / 2 : x;
					if ((a.width % 2 && cx == (a.width - 1) / 2) ||
					    (a.height % 2 && y == (a.height - 1) / 2))
						continue;
				}
				int e = std::abs(int(a.row(int(p), y)[x]) - int(b.row(int(p), y)[x]));
				sum += uint64_t(e);
				count++;
				// The strict comparison keeps the first place where the largest error occurs.
				if (e > d.max) {
					d.max = e;
					d.where = "plane " + std::to_string(p) + " byte " + std::to_string(x) +
						  " row " + std::to_string(y);
				}
			}
	d.mean = count ? double(sum) / double(count) : 0.0;
	return d;
}

// Converts `in` with the fast path or the forced plain one; decoded frames use the point kernel as the engine does.
bool convert(const video_scale_info &dst, const video_scale_info &src, const Frame &in, Frame &out, bool reference,
	     bool *fast = nullptr)
{
	video_scaler_t *scaler = nullptr;
	enum video_scale_type kernel = format_is_yuv(src.format) ? VIDEO_SCALE_POINT : VIDEO_SCALE_BICUBIC;
	if (video_scaler_create(&scaler, &dst, &src, kernel) != VIDEO_SCALER_SUCCESS)
		return false;
	// Asked before the reference switch is set, so it tells whether this conversion has a fast
	// path, not which path is about to run.
	if (fast)
		*fast = video_scaler_fast(scaler);
	// The switch takes no scaler and so reaches beyond this one. It is reset right after the call,
	// whether or not that succeeded, so that later conversions use their normal path again.
	video_scaler_set_reference(reference);
	bool ok = video_scaler_scale(scaler, out.f.data, out.f.linesize, in.f.data, in.f.linesize, false);
	video_scaler_set_reference(false);
	video_scaler_destroy(scaler);
	return ok;
}

const char *cs_name(enum video_colorspace cs)
{
	return cs == VIDEO_CS_601 ? "601" : cs == VIDEO_CS_709 ? "709" : cs == VIDEO_CS_SRGB ? "sRGB" : "2100";
}

struct Size {
	uint32_t w, h;
};

// Odd sizes leave a half chroma block at the right and bottom edges; the widths run rows through every mix of the
// 16-, 8- and 1-pixel steps (26: one of each).
const Size kSizes[] = {{64, 36}, {37, 23}, {9, 9}, {8, 2}, {3, 1}, {130, 17}, {26, 6}};
// The packed 4:2:2 formats share chroma between two neighbouring pixels, so these widths are even.
// Odd heights stay in, since each row has its own chroma.
const Size kEvenWidthSizes[] = {{64, 36}, {38, 23}, {10, 1}};

// Runs every combination of three RGB layouts, two outputs, three matrices, two ranges and seven
// sizes, 252 in all, each with a picture of its own.
TEST(VideoConvert, CanvasToEncoderFormatsMatchesTheReference)
{
	const enum video_format srcs[] = {VIDEO_FORMAT_BGRA, VIDEO_FORMAT_RGBA, VIDEO_FORMAT_BGRX};
	const enum video_format dsts[] = {VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420};
	const enum video_colorspace spaces[] = {VIDEO_CS_601, VIDEO_CS_709, VIDEO_CS_SRGB};
	const enum video_range_type ranges[] = {VIDEO_RANGE_PARTIAL, VIDEO_RANGE_FULL};
	uint32_t seed = 1;

	for (enum video_format sf : srcs)
		for (enum video_format df : dsts)
			for (enum video_colorspace cs : spaces)
				for (enum video_range_type range : ranges)
					for (Size s : kSizes) {
						SCOPED_TRACE(std::string(get_video_format_name(sf)) + " -> " +
							     get_video_format_name(df) + " " + cs_name(cs) +
							     (range == VIDEO_RANGE_FULL ? " full " : " partial ") +
							     std::to_string(s.w) + "x" + std::to_string(s.h));
						video_scale_info src{sf, s.w, s.h, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
						video_scale_info dst{df, s.w, s.h, range, cs};
						Frame in(sf, s.w, s.h), fast(df, s.w, s.h), ref(df, s.w, s.h);
						fill_rgb(in, seed++);
						bool has_fast = false;
						ASSERT_TRUE(convert(dst, src, in, fast, false, &has_fast));
						ASSERT_TRUE(convert(dst, src, in, ref, true));
						// Without this check a conversion that lost its fast path would compare
						// the plain path with itself and pass.
						EXPECT_TRUE(has_fast);
						// The half blocks are left out here; the flat colour test below checks
						// them for the fast path.
						Diff d = compare(fast, ref, true);
						// Up to 3 levels are allowed on a single byte, for the different rounding
						// and chroma filters of the two paths.
						EXPECT_LE(d.max, 3) << d.where;
						EXPECT_LT(d.mean, 0.75);
					}
}

TEST(VideoConvert, DecodedFramesToCanvasMatchesTheReference)
{
	const enum video_format srcs[] = {VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_FORMAT_I422, VIDEO_FORMAT_I444,
					  VIDEO_FORMAT_I40A, VIDEO_FORMAT_YUY2, VIDEO_FORMAT_UYVY, VIDEO_FORMAT_YVYU};
	// Input matrix and range are varied together; the output stays full-range BGRA.
	struct Matrix {
		enum video_colorspace cs;
		enum video_range_type range;
	};
	const Matrix matrices[] = {{VIDEO_CS_601, VIDEO_RANGE_PARTIAL},     {VIDEO_CS_601, VIDEO_RANGE_FULL},
				   {VIDEO_CS_709, VIDEO_RANGE_PARTIAL},     {VIDEO_CS_709, VIDEO_RANGE_FULL},
				   {VIDEO_CS_2100_PQ, VIDEO_RANGE_PARTIAL}, {VIDEO_CS_2100_PQ, VIDEO_RANGE_FULL}};
	uint32_t seed = 100;

	for (enum video_format sf : srcs) {
		bool packed = sf == VIDEO_FORMAT_YUY2 || sf == VIDEO_FORMAT_UYVY || sf == VIDEO_FORMAT_YVYU;
		std::vector<Size> sizes =
			packed ? std::vector<Size>(std::begin(kEvenWidthSizes), std::end(kEvenWidthSizes))
			       : std::vector<Size>(std::begin(kSizes), std::end(kSizes));
		for (const Matrix &m : matrices)
			for (Size s : sizes) {
				enum video_colorspace cs = m.cs;
				enum video_range_type range = m.range;
				SCOPED_TRACE(std::string(get_video_format_name(sf)) + " " + cs_name(cs) +
					     (range == VIDEO_RANGE_FULL ? " full " : " partial ") +
					     std::to_string(s.w) + "x" + std::to_string(s.h));
				video_scale_info src{sf, s.w, s.h, range, cs};
				video_scale_info dst{VIDEO_FORMAT_BGRA, s.w, s.h, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
				Frame in(sf, s.w, s.h), fast(VIDEO_FORMAT_BGRA, s.w, s.h),
					ref(VIDEO_FORMAT_BGRA, s.w, s.h);
				// The picture is made for the range that src declares, so luma does not leave the
				// nominal limits of a partial-range input.
				fill_yuv(in, range == VIDEO_RANGE_FULL, seed++);
				bool has_fast = false;
				ASSERT_TRUE(convert(dst, src, in, fast, false, &has_fast));
				ASSERT_TRUE(convert(dst, src, in, ref, true));
				EXPECT_TRUE(has_fast);
				// No half blocks are skipped: the output is a single RGB plane, and every pixel
				// counts, those in the last odd column and row too.
				Diff d = compare(fast, ref);
				// swscale's own 4:2:0 rows are up to 4.5 levels off the equations on single pixels; the
				// mean keeps a shifted matrix or range from hiding under that.
				EXPECT_LE(d.max, 8) << d.where;
				EXPECT_LT(d.mean, 1.5);
			}
	}
}

// A texture's rows sit end to end (line size = width * 4): both paths write every pixel of every row, at any width.
TEST(VideoConvert, DecodedFramesIntoTightRowsMatchTheReference)
{
	const enum video_format srcs[] = {VIDEO_FORMAT_I420, VIDEO_FORMAT_I422, VIDEO_FORMAT_I40A, VIDEO_FORMAT_NV12,
					  VIDEO_FORMAT_I444};
	const Size sizes[] = {{37, 23}, {9, 9}, {3, 2}, {130, 17}, {26, 6}, {20, 4}, {64, 8}};
	// Such a pixel is easy to spot later: where 255 is expected its alpha is off by 255, far over
	// the limit of 8.
	const uint32_t unset = 0x00a5a5a5u; // alpha 0: no conversion of these formats writes it
	uint32_t seed = 300;

	for (enum video_format sf : srcs)
		for (Size s : sizes)
			for (bool reference : {false, true}) {
				SCOPED_TRACE(std::string(get_video_format_name(sf)) + " " + std::to_string(s.w) + "x" +
					     std::to_string(s.h) + (reference ? " reference" : " fast"));
				video_scale_info src{sf, s.w, s.h, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
				video_scale_info dst{VIDEO_FORMAT_BGRA, s.w, s.h, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
				Frame in(sf, s.w, s.h), padded(VIDEO_FORMAT_BGRA, s.w, s.h);
				fill_yuv(in, false, seed++);
				if (sf == VIDEO_FORMAT_I40A) // opaque, so an unset pixel keeps its zero alpha
					for (uint32_t y = 0; y < s.h; y++)
						std::fill_n(in.row(3, y), s.w, uint8_t(255));
				// The expected picture comes from the other path, written into a frame with its
				// own line size. Each path's tight output is thus checked against a result it did
				// not produce itself.
				ASSERT_TRUE(convert(dst, src, in, padded, !reference));

				// room past the last row for a path that stores whole blocks
				std::vector<uint32_t> tight(size_t(s.w) * s.h + 64, unset);
				video_scaler_t *scaler = nullptr;
				ASSERT_EQ(video_scaler_create(&scaler, &dst, &src, VIDEO_SCALE_POINT),
					  VIDEO_SCALER_SUCCESS);
				video_scaler_set_reference(reference);
				// The only output plane is the vector's memory; the remaining pointers are null.
				uint8_t *out[MAX_AV_PLANES] = {reinterpret_cast<uint8_t *>(tight.data())};
				// With no padding, anything written past the end of a row lands in the first
				// pixels of the next one. At width 37 a row is 148 bytes, not a multiple of 16 or
				// 32.
				uint32_t out_ls[MAX_AV_PLANES] = {s.w * 4};
				bool ok = video_scaler_scale(scaler, out, out_ls, in.f.data, in.f.linesize, false);
				video_scaler_set_reference(false);
				video_scaler_destroy(scaler);
				ASSERT_TRUE(ok);

				int worst = 0;
				std::string where;
				for (uint32_t y = 0; y < s.h; y++)
					for (uint32_t x = 0; x < s.w; x++) {
						uint32_t got = tight[size_t(y) * s.w + x];
						uint32_t want;
						// Copied bytewise into a word, so that it has the same byte order as the
						// pixel read from tight.
						memcpy(&want, padded.row(0, y) + x * 4, 4);
						int e = 0;
						// Compares the four bytes of the pixel one by one, alpha included.
						for (int i = 0; i < 32; i += 8)
							e = std::max(e, std::abs(int((got >> i) & 0xff) -
										 int((want >> i) & 0xff)));
						if (e > worst) {
							worst = e;
							where = "pixel " + std::to_string(x) + "," + std::to_string(y);
						}
					}
				EXPECT_LE(worst, 8) << where;
			}
}

// Matrix and range are the same on both sides, so the bytes only change places and no error at all
// is allowed.
TEST(VideoConvert, RepackingsAreExact)
{
	struct Case {
		enum video_format src, dst;
		enum video_colorspace cs;
		enum video_range_type range;
	};
	const Case cases[] = {
		{VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420, VIDEO_CS_709, VIDEO_RANGE_PARTIAL},
		{VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, VIDEO_CS_601, VIDEO_RANGE_FULL},
		{VIDEO_FORMAT_RGBA, VIDEO_FORMAT_BGRA, VIDEO_CS_SRGB, VIDEO_RANGE_FULL},
	};
	uint32_t seed = 500;
	for (const Case &c : cases)
		for (Size s : kSizes) {
			SCOPED_TRACE(std::string(get_video_format_name(c.src)) + " -> " + get_video_format_name(c.dst) +
				     " " + std::to_string(s.w) + "x" + std::to_string(s.h));
			video_scale_info src{c.src, s.w, s.h, c.range, c.cs};
			video_scale_info dst{c.dst, s.w, s.h, c.range, c.cs};
			Frame in(c.src, s.w, s.h), fast(c.dst, s.w, s.h), ref(c.dst, s.w, s.h);
			if (c.src == VIDEO_FORMAT_RGBA)
				fill_rgb(in, seed++);
			else
				fill_yuv(in, c.range == VIDEO_RANGE_FULL, seed++);
			bool has_fast = false;
			ASSERT_TRUE(convert(dst, src, in, fast, false, &has_fast));
			ASSERT_TRUE(convert(dst, src, in, ref, true));
			EXPECT_TRUE(has_fast);
			// Nothing is left out of this comparison: the half chroma blocks of odd sizes and the
			// alpha bytes have to match as well.
			EXPECT_EQ(compare(fast, ref).max, 0) << compare(fast, ref).where;
		}
}

// Conversions the SIMD paths do not cover keep working through the plain path.
TEST(VideoConvert, UncoveredConversionsFallBack)
{
	struct Case {
		const char *label;
		video_scale_info src, dst;
	};
	// Each case differs from a covered conversion in one respect: the size, the output matrix or
	// format, a change of matrix or range between two YUV formats, or an input format without a
	// fast path.
	const Case cases[] = {
		{"scaled",
		 {VIDEO_FORMAT_BGRA, 64, 36, VIDEO_RANGE_FULL, VIDEO_CS_SRGB},
		 {VIDEO_FORMAT_NV12, 32, 18, VIDEO_RANGE_PARTIAL, VIDEO_CS_709}},
		{"BT.2100 output",
		 {VIDEO_FORMAT_BGRA, 64, 36, VIDEO_RANGE_FULL, VIDEO_CS_SRGB},
		 {VIDEO_FORMAT_NV12, 64, 36, VIDEO_RANGE_PARTIAL, VIDEO_CS_2100_PQ}},
		{"4:4:4 output",
		 {VIDEO_FORMAT_BGRA, 64, 36, VIDEO_RANGE_FULL, VIDEO_CS_SRGB},
		 {VIDEO_FORMAT_I444, 64, 36, VIDEO_RANGE_PARTIAL, VIDEO_CS_709}},
		{"matrix change",
		 {VIDEO_FORMAT_NV12, 64, 36, VIDEO_RANGE_PARTIAL, VIDEO_CS_601},
		 {VIDEO_FORMAT_I420, 64, 36, VIDEO_RANGE_PARTIAL, VIDEO_CS_709}},
		{"range change",
		 {VIDEO_FORMAT_I420, 64, 36, VIDEO_RANGE_FULL, VIDEO_CS_709},
		 {VIDEO_FORMAT_NV12, 64, 36, VIDEO_RANGE_PARTIAL, VIDEO_CS_709}},
		{"10-bit",
		 {VIDEO_FORMAT_P010, 64, 36, VIDEO_RANGE_PARTIAL, VIDEO_CS_709},
		 {VIDEO_FORMAT_BGRA, 64, 36, VIDEO_RANGE_FULL, VIDEO_CS_SRGB}},
		{"grey",
		 {VIDEO_FORMAT_Y800, 64, 36, VIDEO_RANGE_PARTIAL, VIDEO_CS_709},
		 {VIDEO_FORMAT_BGRA, 64, 36, VIDEO_RANGE_FULL, VIDEO_CS_SRGB}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		video_scaler_t *scaler = nullptr;
		// Creates the scaler directly instead of through convert(), with the reference switch left
		// off, so the scaler has to choose the plain path by itself.
		ASSERT_EQ(video_scaler_create(&scaler, &c.dst, &c.src, VIDEO_SCALE_BICUBIC), VIDEO_SCALER_SUCCESS);
		EXPECT_FALSE(video_scaler_fast(scaler));
		Frame in(c.src.format, c.src.width, c.src.height), out(c.dst.format, c.dst.width, c.dst.height);
		// Only success is checked here, not the picture.
		EXPECT_TRUE(video_scaler_scale(scaler, out.f.data, out.f.linesize, in.f.data, in.f.linesize, false));
		video_scaler_destroy(scaler);
	}
}

// Both paths put flat colours where the standard equations do, so a matrix or range mix-up shared by both would
// still show.
TEST(VideoConvert, FlatColoursLandOnTheStandardValues)
{
	struct Colour {
		uint8_t r, g, b;
	};
	// White and black test the ends of the luma range, the three primaries the extremes of chroma,
	// and the last colour a mixture in which no channel is at its limit.
	const Colour colours[] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {200, 120, 40}};
	const enum video_colorspace spaces[] = {VIDEO_CS_601, VIDEO_CS_709};
	const enum video_range_type ranges[] = {VIDEO_RANGE_PARTIAL, VIDEO_RANGE_FULL};

	for (bool reference : {false, true})
		for (enum video_colorspace cs : spaces)
			for (enum video_range_type range : ranges)
				for (const Colour &c : colours) {
					SCOPED_TRACE(std::string(reference ? "reference " : "fast ") + cs_name(cs) +
						     (range == VIDEO_RANGE_FULL ? " full rgb " : " partial rgb ") +
						     std::to_string(c.r) + "," + std::to_string(c.g) + "," +
						     std::to_string(c.b));
					// Weights of red and blue in luma; green takes the rest, so the three add up
					// to 1.
					double kr = cs == VIDEO_CS_601 ? 0.299 : 0.2126;
					double kb = cs == VIDEO_CS_601 ? 0.114 : 0.0722;
					bool full = range == VIDEO_RANGE_FULL;
					double yl = kr * c.r + (1 - kr - kb) * c.g + kb * c.b;
					double u = (c.b - yl) / (2 * (1 - kb)), v = (c.r - yl) / (2 * (1 - kr));
					double ys = full ? 1.0 : 219.0 / 255.0, cs_ = full ? 1.0 : 224.0 / 255.0;
					// For 200, 120, 40 in BT.601 partial range: yl is 134.8, so Y is 16 + 134.8 x
					// 219/255 = 131.8. u is (40 - 134.8) / 1.772 = -53.5, which gives 81.0, and v
					// is (200 - 134.8) / 1.402 = 46.5, which gives 168.9.
					double want[3] = {(full ? 0 : 16) + yl * ys, 128 + u * cs_, 128 + v * cs_};

					// odd: the half blocks at the edges must not read past the picture
					const uint32_t w = 17, h = 5;
					Frame in(VIDEO_FORMAT_BGRA, w, h), out(VIDEO_FORMAT_NV12, w, h);
					for (uint32_t y = 0; y < h; y++)
						for (uint32_t x = 0; x < w; x++) {
							uint8_t *p = in.row(0, y) + x * 4;
							p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 255;
						}
					video_scale_info src{VIDEO_FORMAT_BGRA, w, h, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
					video_scale_info dst{VIDEO_FORMAT_NV12, w, h, range, cs};
					ASSERT_TRUE(convert(dst, src, in, out, reference));
					// swscale reads past an odd picture's edge for the half blocks there
					uint32_t blocks_x = reference ? 8 : 9, blocks_y = reference ? 2 : 3;
					for (uint32_t cy = 0; cy < blocks_y; cy++)
						for (uint32_t cx = 0; cx < blocks_x; cx++) {
							// The top left luma sample of the block, then its U and V; as the
							// colour is flat, each block must give the same three values.
							uint8_t got[3] = {out.row(0, cy * 2)[cx * 2],
									  out.row(1, cy)[cx * 2],
									  out.row(1, cy)[cx * 2 + 1]};
							for (int i = 0; i < 3; i++)
								ASSERT_NEAR(got[i], want[i], 1.01)
									<< "component " << i << " at block " << cx
									<< "," << cy;
						}

					// and back: the decoder side restores the colour
					Frame back(VIDEO_FORMAT_BGRA, w, h);
					// src and dst change places for the way back, so the matrix and range used to
					// encode are the ones used to decode.
					ASSERT_TRUE(convert(src, dst, out, back, reference));
					// Pixel 7 of row 3 lies inside the picture, clear of the half blocks at the
					// edges.
					const uint8_t *p = back.row(0, 3) + 7 * 4;
					// The limit is wider than for encoding because decoding magnifies the rounding
					// of the YUV values. In BT.709 partial range one step of U moves blue by
					// 1.8556 x 255/224, about 2.1 levels.
					EXPECT_NEAR(p[2], c.r, 3.01);
					EXPECT_NEAR(p[1], c.g, 3.01);
					EXPECT_NEAR(p[0], c.b, 3.01);
				}
}

// A raw output fed BGRA frames delivers them as NV12 whether the producer writes them in one call or fills a locked
// frame, and whether the conversion runs on the producer (same size) or on the output's thread (scaled).
TEST(VideoConvert, OutputsDeliverProducerFramesConverted)
{
	// Takes one luma sample and one chroma pair from the delivered frame and wakes the test. The
	// mutex is needed because delivery may happen on the output's thread.
	struct Probe {
		std::mutex m;
		std::condition_variable cv;
		// -1 cannot come from a byte, so it stands for "no frame yet" in the wait below.
		int y = -1, u = -1, v = -1;
		static void callback(void *param, video_data *frame)
		{
			auto *p = static_cast<Probe *>(param);
			std::lock_guard<std::mutex> lock(p->m);
			// Row 3, column 5 of luma, then the third chroma pair of row 1. Both positions also
			// exist in the scaled 32x18 output, and in a flat picture any sample would do.
			p->y = frame->data[0][frame->linesize[0] * 3 + 5];
			p->u = frame->data[1][frame->linesize[1] + 4];
			p->v = frame->data[1][frame->linesize[1] + 5];
			p->cv.notify_all();
		}
	};
	struct Case {
		const char *label;
		uint32_t out_cx, out_cy;
		bool lock;
	};
	const Case cases[] = {
		{"same size, write", 64, 36, false},
		{"same size, lock", 64, 36, true},
		{"scaled, write", 32, 18, false},
		{"scaled, lock", 32, 18, true},
	};
	// 200, 100, 50 in BT.709 partial range
	const int want[3] = {117, 96, 174};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.label);
		video_output_info info{};
		info.name = "convert-test";
		info.format = VIDEO_FORMAT_NV12;
		info.fps_num = 30;
		info.fps_den = 1;
		info.width = c.out_cx;
		info.height = c.out_cy;
		info.colorspace = VIDEO_CS_709;
		info.range = VIDEO_RANGE_PARTIAL;
		// What the producer delivers; info above describes what the callback receives. Only the
		// size decides between the same-size and the scaled cases.
		video_scale_info input{VIDEO_FORMAT_BGRA, 64, 36, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
		video_t *video = nullptr;
		ASSERT_EQ(video_output_open_with_input(&video, &info, &input, VIDEO_SCALE_BILINEAR),
			  VIDEO_OUTPUT_SUCCESS);
		Probe probe;
		ASSERT_TRUE(video_output_connect(video, nullptr, Probe::callback, &probe));

		Frame canvas(VIDEO_FORMAT_BGRA, 64, 36);
		for (uint32_t y = 0; y < 36; y++)
			for (uint32_t x = 0; x < 64; x++) {
				uint8_t *p = canvas.row(0, y) + x * 4;
				p[0] = 50, p[1] = 100, p[2] = 200, p[3] = 255;
			}
		// Both branches hand over the same picture with count 1 and timestamp 1000: one fills a
		// frame that belongs to the output and gives it back by unlocking, the other passes its
		// own frame.
		if (c.lock) {
			video_frame frame;
			ASSERT_TRUE(video_output_lock_frame(video, &frame, 1, 1000));
			video_frame_copy(&frame, &canvas.f, VIDEO_FORMAT_BGRA, 36);
			video_output_unlock_frame(video);
		} else {
			ASSERT_TRUE(video_output_write_frame(video, &canvas.f, 1, 1000));
		}

		std::unique_lock<std::mutex> lock(probe.m);
		// The condition is tested before waiting, so a frame delivered before this point is not
		// missed. The limit of 5 s makes a missing frame a failure instead of a hang.
		ASSERT_TRUE(probe.cv.wait_for(lock, std::chrono::seconds(5), [&] { return probe.y >= 0; }));
		// Luma of 200, 100, 50 is 0.2126 x 200 + 0.7152 x 100 + 0.0722 x 50 = 117.65, so Y is 16 +
		// 117.65 x 219/255 = 117.0. The same way U comes to 96.0 and V to 173.9.
		EXPECT_NEAR(probe.y, want[0], 1);
		EXPECT_NEAR(probe.u, want[1], 1);
		EXPECT_NEAR(probe.v, want[2], 1);
		// The callback takes this mutex too, so it is let go before disconnecting; a callback in
		// progress can then finish.
		lock.unlock();
		// The output holds a pointer to probe, which lives only for this round of the loop, so the
		// connection has to end first.
		video_output_disconnect(video, Probe::callback, &probe);
		video_output_close(video);
	}
}

} // namespace
