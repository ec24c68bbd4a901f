/* The program drawn straight into the output's 4:2:0 frame: the YUV blend against compositing in RGB, and the
 * render thread's choice between that and the canvas, which must give the same picture. */

#include "video-test-util.h"
#include "zoz-internal.h"
#include "core/video-internal.h"
#include "graphics/graphics-internal.h"
#include "core/scene-internal.h"
#include "media/video-420.h"
#include "media/video-convert.h"
#include "media/video-scaler.h"
#include "zoz-scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace vidtest;

namespace {

/* A 4:2:0 picture in its own planes, tightly packed. */
struct Yuv {
	enum video_format format;
	uint32_t cx, cy;
	std::vector<uint8_t> y, c1, c2; /* NV12: c1 holds UV pairs */

	Yuv(enum video_format fmt, uint32_t w, uint32_t h)
	    : format(fmt), cx(w), cy(h), y((size_t)w * h),
	      c1(fmt == VIDEO_FORMAT_NV12 ? (size_t)w * h / 2 : (size_t)w * h / 4),
	      c2(fmt == VIDEO_FORMAT_NV12 ? 0 : (size_t)w * h / 4)
	{
	}

	video_frame frame()
	{
		video_frame f = {};
		f.data[0] = y.data();
		f.data[1] = c1.data();
		f.linesize[0] = cx;
		f.linesize[1] = format == VIDEO_FORMAT_NV12 ? cx : cx / 2;
		if (format == VIDEO_FORMAT_I420) {
			f.data[2] = c2.data();
			f.linesize[2] = cx / 2;
		}
		return f;
	}
};

video_scale_info scale_info(enum video_format format, uint32_t cx, uint32_t cy, enum video_range_type range)
{
	return video_scale_info{format, cx, cy, range, VIDEO_CS_709};
}

/* Converts between a packed BGRA picture and a 4:2:0 one through the engine's scaler. */
void convert(const video_scale_info &dst, uint8_t *const out[], const uint32_t out_ls[], const video_scale_info &src,
	     const uint8_t *const in[], const uint32_t in_ls[])
{
	video_scaler_t *scaler = nullptr;
	ASSERT_EQ(video_scaler_create(&scaler, &dst, &src, VIDEO_SCALE_POINT), VIDEO_SCALER_SUCCESS);
	uint8_t *o[MAX_AV_PLANES] = {out[0], out[1], out[2]};
	ASSERT_TRUE(video_scaler_scale(scaler, o, out_ls, in, in_ls, false));
	video_scaler_destroy(scaler);
}

/* Writes the packed BGRA picture `rgb` (full range, the picture's size) into `yuv` in `range`. */
void from_bgra(Yuv &yuv, const std::vector<uint8_t> &rgb, enum video_range_type range)
{
	video_frame f = yuv.frame();
	const uint8_t *in[MAX_AV_PLANES] = {rgb.data()};
	uint32_t in_ls[MAX_AV_PLANES] = {yuv.cx * 4};
	convert(scale_info(yuv.format, yuv.cx, yuv.cy, range), f.data, f.linesize,
		scale_info(VIDEO_FORMAT_BGRA, yuv.cx, yuv.cy, VIDEO_RANGE_FULL), in, in_ls);
}

/* The picture `yuv` (in `range`) as packed full-range BGRA. */
std::vector<uint8_t> to_bgra(Yuv &yuv, enum video_range_type range)
{
	std::vector<uint8_t> rgb((size_t)yuv.cx * yuv.cy * 4);
	uint8_t *out[MAX_AV_PLANES] = {rgb.data()};
	uint32_t out_ls[MAX_AV_PLANES] = {yuv.cx * 4};
	video_frame f = yuv.frame();
	convert(scale_info(VIDEO_FORMAT_BGRA, yuv.cx, yuv.cy, VIDEO_RANGE_FULL), out, out_ls,
		scale_info(yuv.format, yuv.cx, yuv.cy, range), (const uint8_t *const *)f.data, f.linesize);
	return rgb;
}

/* How a 4:2:0 frame `got` came out where a picture of w x h at (x, y) was put over `was`: the worst difference from
 * `want` in the 2x2 blocks the picture touches, and the samples outside them that changed. */
struct BlockDiff {
	int worst = 0, changed_outside = 0;
};

BlockDiff diff_blocks(const Yuv &got, const Yuv &want, const Yuv &was, int x, int y, uint32_t w, uint32_t h)
{
	const int cx = (int)got.cx, cy = (int)got.cy;
	int x0 = std::max(x, 0), y0 = std::max(y, 0);
	int x1 = std::min(x + (int)w, cx), y1 = std::min(y + (int)h, cy);
	auto touched = [&](int px, int py) {
		return x0 < x1 && y0 < y1 && px >= (x0 & ~1) && px < ((x1 + 1) & ~1) && py >= (y0 & ~1) &&
		       py < ((y1 + 1) & ~1);
	};
	BlockDiff d;
	auto check = [&](bool in, int a, int b, int before) {
		if (in)
			d.worst = std::max(d.worst, std::abs(a - b));
		else
			d.changed_outside += a != before;
	};
	for (int py = 0; py < cy; py++)
		for (int px = 0; px < cx; px++) {
			size_t i = (size_t)py * cx + px;
			check(touched(px, py), got.y[i], want.y[i], was.y[i]);
		}
	bool nv12 = got.format == VIDEO_FORMAT_NV12;
	for (int py = 0; py < cy / 2; py++)
		for (int px = 0; px < cx / 2; px++)
			for (int k = 0; k < 2; k++) {
				size_t i = nv12 ? (size_t)py * cx + px * 2 + k : (size_t)py * (cx / 2) + px;
				const Yuv *planes[3] = {&got, &want, &was};
				const std::vector<uint8_t> *p[3];
				for (int j = 0; j < 3; j++)
					p[j] = nv12 || k == 0 ? &planes[j]->c1 : &planes[j]->c2;
				check(touched(px * 2, py * 2), (*p[0])[i], (*p[1])[i], (*p[2])[i]);
			}
	return d;
}

struct BlendCase {
	const char *label;
	enum video_format format;
	enum video_range_type range;
	int x, y;
	uint32_t w, h;
};

} // namespace

/* The blend gives what turning the frame into RGB, compositing the premultiplied picture over it and converting back
 * gives, within rounding; pixels outside the picture's 2x2 blocks are not touched. */
TEST(NativeBlend, MatchesCompositingInRgb)
{
	const uint32_t cx = 64, cy = 40;
	static const BlendCase cases[] = {
		{"NV12 inside, even", VIDEO_FORMAT_NV12, VIDEO_RANGE_PARTIAL, 8, 6, 24, 16},
		{"I420 odd offsets and size", VIDEO_FORMAT_I420, VIDEO_RANGE_PARTIAL, 7, 5, 23, 13},
		{"NV12 full range, clipped at the top left", VIDEO_FORMAT_NV12, VIDEO_RANGE_FULL, -9, -3, 30, 20},
		{"I420 clipped at the bottom right", VIDEO_FORMAT_I420, VIDEO_RANGE_PARTIAL, 51, 33, 30, 20},
		{"NV12 wholly outside", VIDEO_FORMAT_NV12, VIDEO_RANGE_PARTIAL, 70, 2, 10, 10},
		{"NV12 wide, odd offset", VIDEO_FORMAT_NV12, VIDEO_RANGE_PARTIAL, 3, 9, 57, 21},
		{"I420 wide, full range", VIDEO_FORMAT_I420, VIDEO_RANGE_FULL, 1, 2, 62, 37},
	};
	std::mt19937 rng(0x5eed);

	for (const BlendCase &c : cases) {
		SCOPED_TRACE(c.label);
		/* A base picture made from RGB, so that it lies inside the RGB cube as a decoded camera picture does.
		 */
		std::vector<uint8_t> base_rgb((size_t)cx * cy * 4);
		for (uint32_t py = 0; py < cy; py++)
			for (uint32_t px = 0; px < cx; px++) {
				uint8_t *p = &base_rgb[((size_t)py * cx + px) * 4];
				p[0] = (uint8_t)(px * 4);
				p[1] = (uint8_t)(py * 6);
				p[2] = (uint8_t)(255 - px * 3);
				p[3] = 255;
			}
		Yuv yuv(c.format, cx, cy);
		from_bgra(yuv, base_rgb, c.range);
		Yuv original = yuv;

		/* Premultiplied picture: opaque, clear and partly covered pixels with random colours. */
		std::vector<uint8_t> pic((size_t)c.w * c.h * 4);
		for (size_t i = 0; i < pic.size(); i += 4) {
			int a = (int)(rng() % 4) == 0 ? 0 : (int)(rng() % 4) == 0 ? 255 : (int)(rng() % 256);
			for (int k = 0; k < 3; k++)
				pic[i + k] = (uint8_t)(a ? rng() % (a + 1) : 0);
			pic[i + 3] = (uint8_t)a;
		}

		/* The RGB way: back to RGB, composite, forward again. */
		std::vector<uint8_t> rgb = to_bgra(original, c.range);
		for (uint32_t py = 0; py < c.h; py++)
			for (uint32_t px = 0; px < c.w; px++) {
				int dx = c.x + (int)px, dy = c.y + (int)py;
				if (dx < 0 || dy < 0 || dx >= (int)cx || dy >= (int)cy)
					continue;
				const uint8_t *s = &pic[((size_t)py * c.w + px) * 4];
				uint8_t *d = &rgb[((size_t)dy * cx + dx) * 4];
				for (int k = 0; k < 3; k++)
					d[k] = (uint8_t)std::lround(s[k] + d[k] * (255 - s[3]) / 255.0);
			}
		Yuv expected(c.format, cx, cy);
		from_bgra(expected, rgb, c.range);

		video_frame f = yuv.frame();
		video_scale_info info = scale_info(c.format, cx, cy, c.range);
		ASSERT_TRUE(video_blend_premultiplied_420(&f, &info, pic.data(), c.w * 4, c.x, c.y, c.w, c.h));

		BlockDiff d = diff_blocks(yuv, expected, original, c.x, c.y, c.w, c.h);
		EXPECT_LE(d.worst, 3) << "against the RGB way";
		EXPECT_EQ(d.changed_outside, 0) << "samples outside the picture's blocks";
	}
}

namespace {

/* A picture made from RGB in `yuv`'s format, the RGB kept in `rgb`: colour ramps, with `noisy` a brightness of every
 * pixel's own on top. Its colours stay well inside the RGB cube, also after chroma subsampling, as a camera's do. */
void fill_from_rgb(Yuv &yuv, std::vector<uint8_t> &rgb, enum video_range_type range, bool noisy, std::mt19937 &rng)
{
	rgb.resize((size_t)yuv.cx * yuv.cy * 4);
	for (uint32_t py = 0; py < yuv.cy; py++)
		for (uint32_t px = 0; px < yuv.cx; px++) {
			uint8_t *p = &rgb[((size_t)py * yuv.cx + px) * 4];
			int grain = noisy ? (int)(rng() % 80) : 40;
			for (int k = 0; k < 3; k++)
				p[k] = (uint8_t)(50 + grain +
						 (px * (2 + k) + py * (4 - k)) * 96 / ((yuv.cx + yuv.cy) * 4));
			p[3] = 255;
		}
	from_bgra(yuv, rgb, range);
}

struct PlaceCase {
	const char *label;
	enum video_format frame_format, picture_format;
	int x, y;
	uint32_t w, h;
};

} // namespace

/* An opaque 4:2:0 picture put into a frame gives what pasting it in RGB and converting back gives, within rounding:
 * at even and odd offsets, of odd sizes, between the two layouts and clipped at every edge; the frame outside the
 * picture's 2x2 blocks is untouched. */
TEST(NativePlace, MatchesPastingInRgb)
{
	const uint32_t cx = 48, cy = 32;
	static const PlaceCase cases[] = {
		{"NV12 into NV12 at even offsets", VIDEO_FORMAT_NV12, VIDEO_FORMAT_NV12, 8, 6, 20, 12},
		{"I420 into NV12 at odd offsets", VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420, 7, 5, 20, 12},
		{"NV12 into I420, odd size", VIDEO_FORMAT_I420, VIDEO_FORMAT_NV12, 10, 4, 17, 13},
		{"I420 into I420, odd x even y", VIDEO_FORMAT_I420, VIDEO_FORMAT_I420, 3, 8, 22, 10},
		{"clipped at the top left, odd", VIDEO_FORMAT_NV12, VIDEO_FORMAT_I420, -5, -3, 20, 12},
		{"clipped at the bottom right, even", VIDEO_FORMAT_NV12, VIDEO_FORMAT_NV12, 36, 26, 20, 12},
		{"wholly outside", VIDEO_FORMAT_NV12, VIDEO_FORMAT_NV12, 50, 2, 10, 10},
		{"larger than the frame", VIDEO_FORMAT_I420, VIDEO_FORMAT_I420, -3, -2, 56, 40},
	};
	std::mt19937 rng(0x91ace);

	for (const PlaceCase &c : cases) {
		SCOPED_TRACE(c.label);
		Yuv frame(c.frame_format, cx, cy);
		std::vector<uint8_t> frame_rgb;
		fill_from_rgb(frame, frame_rgb, VIDEO_RANGE_PARTIAL, false, rng);
		Yuv original = frame;
		/* The picture's planes are of its own (odd) size: chroma rounds up. */
		uint32_t pcw = (c.w + 1) / 2, pch = (c.h + 1) / 2;
		Yuv pic(c.picture_format, pcw * 2, pch * 2);
		std::vector<uint8_t> pic_rgb;
		fill_from_rgb(pic, pic_rgb, VIDEO_RANGE_PARTIAL, true, rng);

		/* The RGB way: the frame and the picture as the canvas would hold them, the picture pasted, converted
		 * forward. */
		std::vector<uint8_t> rgb = to_bgra(original, VIDEO_RANGE_PARTIAL);
		std::vector<uint8_t> picture = to_bgra(pic, VIDEO_RANGE_PARTIAL);
		for (uint32_t py = 0; py < c.h; py++)
			for (uint32_t px = 0; px < c.w; px++) {
				int dx = c.x + (int)px, dy = c.y + (int)py;
				if (dx >= 0 && dy >= 0 && dx < (int)cx && dy < (int)cy)
					memcpy(&rgb[((size_t)dy * cx + dx) * 4],
					       &picture[((size_t)py * pic.cx + px) * 4], 4);
			}
		Yuv expected(c.frame_format, cx, cy);
		from_bgra(expected, rgb, VIDEO_RANGE_PARTIAL);

		video_frame f = frame.frame();
		video_frame p = pic.frame();
		video_420 placed = {c.picture_format,
				    c.w,
				    c.h,
				    {p.data[0], p.data[1], p.data[2]},
				    {p.linesize[0], p.linesize[1], p.linesize[2]}};
		ASSERT_TRUE(video_420_place(&f, c.frame_format, cx, cy, &placed, c.x, c.y));

		BlockDiff d = diff_blocks(frame, expected, original, c.x, c.y, c.w, c.h);
		EXPECT_LE(d.worst, 3) << "against the RGB way";
		EXPECT_EQ(d.changed_outside, 0) << "samples outside the picture's blocks";
	}
}

namespace {

/* One plane sampled bilinearly at the centres of the output's samples, in floating point: what the scaler
 * approximates. `step` is 2 for NV12's U V pairs, `k` the component. */
double bilinear_at(const std::vector<uint8_t> &plane, uint32_t w, uint32_t h, uint32_t stride, uint32_t step, int k,
		   uint32_t ow, uint32_t oh, uint32_t x, uint32_t y)
{
	auto axis = [](uint32_t src, uint32_t dst, uint32_t i, uint32_t &i0, uint32_t &i1, double &f) {
		double s = std::clamp((i + 0.5) * src / dst - 0.5, 0.0, (double)src - 1);
		i0 = (uint32_t)s;
		i1 = std::min(i0 + 1, src - 1);
		f = s - i0;
	};
	uint32_t x0, x1, y0, y1;
	double fx, fy;
	axis(w, ow, x, x0, x1, fx);
	axis(h, oh, y, y0, y1, fy);
	auto at = [&](uint32_t px, uint32_t py) { return (double)plane[(size_t)py * stride + px * step + k]; };
	return (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
}

struct ScaleCase {
	const char *label;
	enum video_format format;
	uint32_t w, h, ow, oh;
};

} // namespace

/* A bilinear scale of a 4:2:0 picture (a display's picture of the output, a scaled video item) samples every plane
 * as bilinear sampling at the output samples' centres does, within the rounding of its two passes: downscales as a
 * preview shows the output (past 4.6 times too, where the columns take the plain loop), odd sizes, upscales, a
 * single row and column; NV12's U and V stay apart. */
TEST(Native420Scale, BilinearFollowsTheSamplingItStandsFor)
{
	static const ScaleCase cases[] = {
		{"1080p NV12 to a preview", VIDEO_FORMAT_NV12, 1920, 1080, 437, 245},
		{"1080p I420 to 1.5 times smaller", VIDEO_FORMAT_I420, 1920, 1080, 1280, 720},
		{"NV12 down 7 times", VIDEO_FORMAT_NV12, 1400, 140, 200, 20},
		{"odd NV12 sizes", VIDEO_FORMAT_NV12, 101, 77, 37, 29},
		{"odd I420 sizes", VIDEO_FORMAT_I420, 99, 51, 45, 23},
		{"NV12 up", VIDEO_FORMAT_NV12, 64, 36, 150, 90},
		{"to one row and column", VIDEO_FORMAT_NV12, 40, 30, 1, 1},
	};
	std::mt19937 rng(0xb111);
	for (const ScaleCase &c : cases) {
		SCOPED_TRACE(c.label);
		bool nv12 = c.format == VIDEO_FORMAT_NV12;
		uint32_t cw = (c.w + 1) / 2, ch = (c.h + 1) / 2, ocw = (c.ow + 1) / 2, och = (c.oh + 1) / 2;
		int planes = nv12 ? 2 : 3;
		/* smooth content with noise: a wrong column, row or component shows */
		std::vector<uint8_t> in[3], out[3];
		uint32_t in_ls[3], out_ls[3];
		for (int p = 0; p < planes; p++) {
			uint32_t w = p ? (nv12 ? cw * 2 : cw) : c.w, h = p ? ch : c.h;
			in_ls[p] = w + 5;
			out_ls[p] = (p ? (nv12 ? ocw * 2 : ocw) : c.ow) + 3;
			in[p].resize((size_t)in_ls[p] * h);
			for (uint32_t y = 0; y < h; y++)
				for (uint32_t x = 0; x < in_ls[p]; x++)
					in[p][(size_t)y * in_ls[p] + x] = (uint8_t)((x * (p + 1) * 3 + y * 5) % 200 +
										    rng() % 48 + (x % 2) * p * 4);
			out[p].assign((size_t)out_ls[p] * (p ? och : c.oh), 0);
		}
		video_420 src = {c.format,
				 c.w,
				 c.h,
				 {in[0].data(), in[1].data(), nv12 ? nullptr : in[2].data()},
				 {in_ls[0], in_ls[1], nv12 ? 0 : in_ls[2]}};
		uint8_t *dst[3] = {out[0].data(), out[1].data(), nv12 ? nullptr : out[2].data()};
		ASSERT_TRUE(video_420_scale(&src, dst, out_ls, c.ow, c.oh, VIDEO_SCALE_BILINEAR));

		double worst = 0.0, sum = 0.0;
		size_t count = 0;
		for (int p = 0; p < planes; p++)
			for (int k = 0; k < (p && nv12 ? 2 : 1); k++) {
				uint32_t w = p ? cw : c.w, h = p ? ch : c.h, ow = p ? ocw : c.ow, oh = p ? och : c.oh;
				uint32_t step = p && nv12 ? 2 : 1;
				for (uint32_t y = 0; y < oh; y++)
					for (uint32_t x = 0; x < ow; x++) {
						double want = bilinear_at(in[p], w, h, in_ls[p], step, k, ow, oh, x, y);
						double err =
							std::fabs(out[p][(size_t)y * out_ls[p] + x * step + k] - want);
						worst = std::max(worst, err);
						sum += err;
						count++;
					}
			}
		EXPECT_LE(worst, 2.0);
		EXPECT_LT(sum / count, 0.5);
	}
}

/* ---- the render thread's choice ---- */

namespace {

/* "vidtest_alpha": a w x h picture with straight alpha, a diagonal gradient fading in from the left. */
struct AlphaPicture {
	uint32_t cx = 20, cy = 12;
	gs_texture_t *tex = nullptr;
};

const char *alpha_name(void *)
{
	return "Video test alpha";
}

void *alpha_create(zoz_data_t *, zoz_source_t *)
{
	return new AlphaPicture;
}

void alpha_destroy(void *data)
{
	auto *pic = static_cast<AlphaPicture *>(data);
	if (pic->tex) {
		zoz_enter_graphics();
		gs_texture_destroy(pic->tex);
		zoz_leave_graphics();
	}
	delete pic;
}

uint32_t alpha_width(void *data)
{
	return static_cast<AlphaPicture *>(data)->cx;
}

uint32_t alpha_height(void *data)
{
	return static_cast<AlphaPicture *>(data)->cy;
}

void alpha_render(void *data, gs_effect_t *effect)
{
	auto *pic = static_cast<AlphaPicture *>(data);
	if (!pic->tex) {
		std::vector<uint8_t> px((size_t)pic->cx * pic->cy * 4);
		for (uint32_t y = 0; y < pic->cy; y++)
			for (uint32_t x = 0; x < pic->cx; x++) {
				uint8_t *p = &px[((size_t)y * pic->cx + x) * 4];
				p[0] = (uint8_t)(40 + x * 10);
				p[1] = (uint8_t)(200 - y * 12);
				p[2] = 230;
				p[3] = (uint8_t)(x * 255 / (pic->cx - 1));
			}
		const uint8_t *planes[] = {px.data()};
		pic->tex = gs_texture_create(pic->cx, pic->cy, GS_BGRA, 1, planes, 0);
	}
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
	gs_effect_set_texture(image, pic->tex);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(pic->tex, 0, pic->cx, pic->cy);
}

void register_alpha_type()
{
	zoz_source_info info = {};
	info.id = "vidtest_alpha";
	info.type = ZOZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZOZ_SOURCE_VIDEO;
	info.get_name = alpha_name;
	info.create = alpha_create;
	info.destroy = alpha_destroy;
	info.get_width = alpha_width;
	info.get_height = alpha_height;
	info.video_render = alpha_render;
	zoz_register_source(&info);
}

/* The newest NV12 frame of the main output, copied out. */
struct Nv12Grab {
	FrameProbe probe;
	std::vector<uint8_t> y, uv;

	Nv12Grab()
	{
		probe.inspect = [this](video_data *frame) {
			y.resize((size_t)kCanvasCx * kCanvasCy);
			uv.resize((size_t)kCanvasCx * kCanvasCy / 2);
			for (uint32_t row = 0; row < kCanvasCy; row++)
				memcpy(&y[(size_t)row * kCanvasCx], frame->data[0] + (size_t)row * frame->linesize[0],
				       kCanvasCx);
			for (uint32_t row = 0; row < kCanvasCy / 2; row++)
				memcpy(&uv[(size_t)row * kCanvasCx], frame->data[1] + (size_t)row * frame->linesize[1],
				       kCanvasCx);
		};
	}

	/* A frame rendered after this call. */
	std::pair<std::vector<uint8_t>, std::vector<uint8_t>> next()
	{
		probe.wait_fresh();
		std::lock_guard<std::mutex> lock(probe.mutex);
		return {y, uv};
	}
};

int worst_difference(const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> &a,
		     const std::pair<std::vector<uint8_t>, std::vector<uint8_t>> &b)
{
	int worst = 0;
	for (size_t i = 0; i < a.first.size() && i < b.first.size(); i++)
		worst = std::max(worst, std::abs(a.first[i] - b.first[i]));
	for (size_t i = 0; i < a.second.size() && i < b.second.size(); i++)
		worst = std::max(worst, std::abs(a.second[i] - b.second[i]));
	return worst;
}

void no_draw(void *, uint32_t, uint32_t) {}

class NativeVideo : public VideoFixture {
protected:
	zoz_scene_t *scene = nullptr;
	zoz_source_t *cam = nullptr;
	std::vector<uint8_t> y, u, v;
	zoz_source_frame2 frame = {};

	void SetUp() override
	{
		VideoFixture::SetUp();
		register_alpha_type();
		zoz_video_info ovi = default_info();
		ovi.output_format = VIDEO_FORMAT_NV12;
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);

		scene = zoz_scene_create_private("program");
		cam = zoz_source_create_private("vidtest_async", "cam", nullptr);
		/* A camera picture of the canvas size: smooth colour ramps made in RGB (so they lie inside the RGB
		 * cube, as a camera's do), I420, partial-range 709. */
		y.resize((size_t)kCanvasCx * kCanvasCy);
		u.resize(y.size() / 4);
		v.resize(y.size() / 4);
		std::vector<uint8_t> rgb((size_t)kCanvasCx * kCanvasCy * 4);
		for (uint32_t row = 0; row < kCanvasCy; row++)
			for (uint32_t col = 0; col < kCanvasCx; col++) {
				uint8_t *p = &rgb[((size_t)row * kCanvasCx + col) * 4];
				p[0] = (uint8_t)(col * 4);
				p[1] = (uint8_t)(row * 5);
				p[2] = (uint8_t)(250 - col * 3);
				p[3] = 255;
			}
		uint8_t *planes[MAX_AV_PLANES] = {y.data(), u.data(), v.data()};
		uint32_t plane_ls[MAX_AV_PLANES] = {kCanvasCx, kCanvasCx / 2, kCanvasCx / 2};
		const uint8_t *in[MAX_AV_PLANES] = {rgb.data()};
		uint32_t in_ls[MAX_AV_PLANES] = {kCanvasCx * 4};
		convert(scale_info(VIDEO_FORMAT_I420, kCanvasCx, kCanvasCy, VIDEO_RANGE_PARTIAL), planes, plane_ls,
			scale_info(VIDEO_FORMAT_BGRA, kCanvasCx, kCanvasCy, VIDEO_RANGE_FULL), in, in_ls);
		frame = i420_frame(y.data(), u.data(), v.data(), kCanvasCx, kCanvasCy, kCanvasCx, kCanvasCx / 2);
		zoz_source_output_video2(cam, &frame);
		zoz_scene_add(scene, cam);
	}

	void TearDown() override
	{
		zoz_set_output_source(0, nullptr);
		zoz_source_release(cam);
		zoz_scene_release(scene);
		VideoFixture::TearDown();
	}

	zoz_sceneitem_t *add(zoz_source_t *source, float x, float y)
	{
		zoz_sceneitem_t *item = zoz_scene_add(scene, source);
		struct vec2 pos = {x, y};
		zoz_sceneitem_set_pos(item, &pos);
		return item;
	}
};

} // namespace

/* A camera frame under a translucent picture, an opaque box and a cropped box: drawn straight into the output while
 * nothing else reads the canvas, through the canvas when a main render callback is there; the same picture both
 * ways. Scaled or rotated items keep the canvas path. */
TEST_F(NativeVideo, StraightIntoTheOutputMatchesTheCanvasPath)
{
	zoz_source_t *pic = zoz_source_create_private("vidtest_alpha", "picture", nullptr);
	zoz_source_t *box = create_color("box", 0x3366CC, 9, 7);
	zoz_source_t *cropped = create_color("cropped", 0xE0A020, 12, 10);
	add(pic, 7, 5);
	add(box, 50, 39);
	zoz_sceneitem_t *crop_item = add(cropped, 30, 20);
	struct zoz_sceneitem_crop crop = {3, 2, 1, 4};
	zoz_sceneitem_set_crop(crop_item, &crop);
	zoz_set_output_source(0, zoz_scene_get_source(scene));

	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));

	uint32_t before = zoz_video_native_frames();
	auto native = grab.next();
	EXPECT_GT(zoz_video_native_frames(), before) << "nothing else reads the canvas: straight into the output";

	zoz_add_main_render_callback(no_draw, nullptr);
	grab.next();
	before = zoz_video_native_frames();
	auto canvas = grab.next();
	EXPECT_EQ(zoz_video_native_frames(), before) << "a main render callback needs the canvas";
	zoz_remove_main_render_callback(no_draw, nullptr);

	EXPECT_LE(worst_difference(native, canvas), 3);
	/* The picture really is there: the opaque box's luma in both. */
	size_t in_box = (size_t)42 * kCanvasCx + 54;
	EXPECT_NEAR(native.first[in_box], canvas.first[in_box], 2);
	EXPECT_NE(native.first[in_box], y[in_box]) << "the box covers the camera";

	/* Items that are not drawn as they are keep the canvas path, with the same picture as the reference path. */
	struct vec2 twice = {2.0f, 2.0f};
	zoz_sceneitem_t *scaled = add(box, 1, 1);
	zoz_sceneitem_set_scale(scaled, &twice);
	grab.next();
	before = zoz_video_native_frames();
	grab.next();
	EXPECT_EQ(zoz_video_native_frames(), before) << "a scaled item";
	zoz_sceneitem_remove(scaled);
	zoz_sceneitem_t *turned = add(box, 10, 1);
	zoz_sceneitem_set_rot(turned, 30.0f);
	grab.next();
	before = zoz_video_native_frames();
	grab.next();
	EXPECT_EQ(zoz_video_native_frames(), before) << "a rotated item";
	zoz_sceneitem_remove(turned);

	/* The reference switch keeps the canvas path too. */
	video_scaler_set_reference(true);
	grab.next();
	before = zoz_video_native_frames();
	grab.next();
	EXPECT_EQ(zoz_video_native_frames(), before) << "the reference switch";
	video_scaler_set_reference(false);

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	zoz_source_release(pic);
	zoz_source_release(box);
	zoz_source_release(cropped);
}

/* An overlay's blend is worked out once and kept while its picture and place stay the same: a new colour or a new
 * place shows in the next frames straight out, and what it left is the camera again. */
TEST_F(NativeVideo, AnOverlayThatChangesOrMovesIsBlendedAfresh)
{
	zoz_source_t *box = create_color("box", 0x3366CC, 9, 7);
	zoz_sceneitem_t *item = add(box, 50, 39);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));

	const size_t in_box = (size_t)42 * kCanvasCx + 54, elsewhere = (size_t)12 * kCanvasCx + 22;
	grab.next();
	uint32_t before = zoz_video_native_frames();
	auto blue = grab.next();
	ASSERT_GT(zoz_video_native_frames(), before);
	grab.next();
	EXPECT_EQ(grab.next().first[in_box], blue.first[in_box]) << "the same picture, the same blend";

	zoz_data_t *white = zoz_data_create();
	zoz_data_set_int(white, "color", 0xFFFFFF);
	zoz_source_update(box, white);
	zoz_data_release(white);
	grab.next();
	auto repainted = grab.next();
	EXPECT_NEAR(repainted.first[in_box], 235, 2) << "white in partial range";

	struct vec2 pos = {20.0f, 10.0f};
	zoz_sceneitem_set_pos(item, &pos);
	grab.next();
	before = zoz_video_native_frames();
	auto moved = grab.next();
	EXPECT_GT(zoz_video_native_frames(), before);
	EXPECT_EQ(moved.first[in_box], y[in_box]) << "the camera where the box was";
	EXPECT_NEAR(moved.first[elsewhere], 235, 2);

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	zoz_source_release(box);
}

namespace {

struct CanvasRead {
	std::atomic<bool> done{false};
	uint8_t bgra[4] = {};
	uint32_t x = 0, y = 0;
};

void read_canvas_tick(void *param, float)
{
	auto *read = static_cast<CanvasRead *>(param);
	if (read->done)
		return;
	gs_texture_t *canvas = zoz_get_main_texture();
	uint32_t linesize = 0;
	const uint8_t *pixels = canvas ? (const uint8_t *)gs_texture_get_pixels(canvas, &linesize) : nullptr;
	if (pixels)
		memcpy(read->bgra, pixels + (size_t)read->y * linesize + (size_t)read->x * 4, 4);
	read->done = true;
}

} // namespace

/* While frames go straight into the output the canvas is not drawn; whoever reads it on the render thread (a
 * screenshot taken from a tick) gets it drawn then, with the current program. */
TEST_F(NativeVideo, TheCanvasIsDrawnWhenReadAfterFramesWentStraightOut)
{
	zoz_source_t *box = create_color("box", 0x3366CC, 9, 7);
	add(box, 20, 10);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));
	grab.next();
	uint32_t before = zoz_video_native_frames();
	grab.next();
	ASSERT_GT(zoz_video_native_frames(), before);

	CanvasRead read;
	read.x = 24;
	read.y = 12;
	zoz_add_tick_callback(read_canvas_tick, &read);
	ASSERT_TRUE(wait_until([&] { return read.done.load(); }));
	zoz_remove_tick_callback(read_canvas_tick, &read);
	EXPECT_EQ(read.bgra[0], 0xCC);
	EXPECT_EQ(read.bgra[1], 0x66);
	EXPECT_EQ(read.bgra[2], 0x33);

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	zoz_source_release(box);
}

/* Frames going straight out for a while leave the camera's texture unused: it is freed, and when the canvas is drawn
 * again the camera is converted anew, giving the picture the output had before. */
TEST_F(NativeVideo, TheCameraTextureIsFreedAfterARunOfFramesStraightOutAndMadeAgain)
{
	zoz_source_t *box = create_color("box", 0x3366CC, 9, 7);
	add(box, 20, 10);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));

	/* The canvas path first, so the camera has a texture. */
	zoz_add_main_render_callback(no_draw, nullptr);
	grab.next();
	auto canvas_before = grab.next();
	zoz_remove_main_render_callback(no_draw, nullptr);
	struct zoz_source_video *sv = __atomic_load_n(&cam->video, __ATOMIC_ACQUIRE);
	ASSERT_NE(sv, nullptr);
	zoz_enter_graphics();
	EXPECT_NE(sv->texture, nullptr);
	zoz_leave_graphics();

	const uint32_t before = zoz_video_native_frames();
	ASSERT_TRUE(wait_until([&] { return zoz_video_native_frames() >= before + IDLE_TEXTURE_FRAMES + 2; }));
	zoz_enter_graphics();
	EXPECT_EQ(sv->texture, nullptr) << "unused for " << IDLE_TEXTURE_FRAMES << " frames";
	zoz_leave_graphics();
	auto native = grab.next();

	zoz_add_main_render_callback(no_draw, nullptr);
	grab.next();
	const uint32_t native_count = zoz_video_native_frames();
	auto canvas_after = grab.next();
	EXPECT_EQ(zoz_video_native_frames(), native_count);
	zoz_remove_main_render_callback(no_draw, nullptr);

	EXPECT_LE(worst_difference(canvas_before, canvas_after), 0);
	EXPECT_LE(worst_difference(native, canvas_after), 3);
	size_t camera_only = (size_t)40 * kCanvasCx + 50;
	EXPECT_NEAR(canvas_after.first[camera_only], y[camera_only], 2) << "the camera is drawn again";

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	zoz_source_release(box);
}

namespace {

/* Planes handed over by reference, and how often each was given back. */
struct Lent {
	std::vector<uint8_t> y, u, v;
	std::atomic<int> released{0};

	Lent(uint8_t luma) : y((size_t)kCanvasCx * kCanvasCy, luma), u(y.size() / 4, 128), v(y.size() / 4, 128) {}

	/* As a plug-in may hand it over: the description's padding holds whatever its memory held. */
	zoz_source_frame2 frame()
	{
		zoz_source_frame2 f =
			i420_frame(y.data(), u.data(), v.data(), kCanvasCx, kCanvasCy, kCanvasCx, kCanvasCx / 2);
		zoz_source_frame2 out;
		memset(&out, 0xa5, sizeof(out));
		memcpy(&out, &f, offsetof(zoz_source_frame2, flip) + sizeof(f.flip));
		return out;
	}

	static void release(void *opaque) { static_cast<Lent *>(opaque)->released++; }
};

} // namespace

/* A camera frame handed over by reference is shown as it is, without a copy: it is given back exactly once, when a
 * newer frame (lent or copied) replaces it or the source goes, and at once when there is nothing to show. */
TEST_F(NativeVideo, FramesLentByReferenceAreShownAndGivenBackOnce)
{
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));

	Lent a(60), b(180);
	zoz_source_frame2 fa = a.frame(), fb = b.frame();
	zoz_source_output_video_ref(cam, &fa, Lent::release, &a);
	EXPECT_EQ(a.released, 0) << "kept as the newest frame";
	grab.next();
	EXPECT_EQ(grab.next().first[100], 60);

	/* What the engine shows are the lent planes themselves. */
	struct zoz_source_video *sv = __atomic_load_n(&cam->video, __ATOMIC_ACQUIRE);
	pthread_mutex_lock(&sv->mutex);
	EXPECT_EQ(sv->frame.data[0], a.y.data());
	pthread_mutex_unlock(&sv->mutex);

	zoz_source_output_video_ref(cam, &fb, Lent::release, &b);
	EXPECT_EQ(a.released, 1);
	EXPECT_EQ(b.released, 0);
	grab.next();
	EXPECT_EQ(grab.next().first[100], 180);

	/* A copied frame replaces a lent one; the lent one goes back. */
	zoz_source_output_video2(cam, &frame);
	EXPECT_EQ(b.released, 1);
	grab.next();
	EXPECT_EQ(grab.next().first[100], y[100]);

	/* Nothing to show: back at once. */
	Lent empty(0);
	zoz_source_frame2 fe = empty.frame();
	fe.width = 0;
	zoz_source_output_video_ref(cam, &fe, Lent::release, &empty);
	EXPECT_EQ(empty.released, 1);

	/* The source going gives back what it holds. */
	zoz_source_t *other = zoz_source_create_private("vidtest_async", "other", nullptr);
	Lent c(90);
	zoz_source_frame2 fc = c.frame();
	zoz_source_output_video_ref(other, &fc, Lent::release, &c);
	EXPECT_EQ(c.released, 0);
	zoz_source_release(other);
	/* (destroyed on the engine's destroy thread) */
	EXPECT_TRUE(wait_until([&] { return c.released.load() > 0; }));
	EXPECT_EQ(c.released, 1);

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	EXPECT_EQ(a.released, 1);
	EXPECT_EQ(b.released, 1);
}

namespace {

/* Whether the item went into the output without a texture or a blend plan of its own. */
bool drawn_without_picture(zoz_sceneitem_t *item)
{
	zoz_enter_graphics();
	bool holds = scene_item_holds_picture(item);
	zoz_leave_graphics();
	return !holds;
}

struct ItemCase {
	const char *label;
	float x, y, scale;
	zoz_sceneitem_crop crop;
	bool noisy;
	int tolerance;
};

} // namespace

/* A video item over the camera (an opaque I420 clip, still or moving, scaled or cropped) goes into the output's frame
 * as it is: no texture, no blend plan, and the picture the canvas path gives. A rotated one keeps the picture way
 * (the canvas path). */
TEST_F(NativeVideo, AnOpaqueVideoItemGoesIntoTheOutputAsItIs)
{
	const uint32_t cw = 16, ch = 12;
	std::mt19937 rng(0xc11b);
	Yuv clip_noisy(VIDEO_FORMAT_I420, cw, ch), clip_smooth(VIDEO_FORMAT_I420, cw, ch);
	std::vector<uint8_t> rgb;
	fill_from_rgb(clip_noisy, rgb, VIDEO_RANGE_PARTIAL, true, rng);
	fill_from_rgb(clip_smooth, rgb, VIDEO_RANGE_PARTIAL, false, rng);
	zoz_source_t *clip = zoz_source_create_private("vidtest_async", "clip", nullptr);
	zoz_sceneitem_t *item = add(clip, 0, 0);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));

	static const ItemCase cases[] = {
		{"even place", 20, 10, 1.0f, {0, 0, 0, 0}, true, 3},
		{"odd place", 7, 5, 1.0f, {0, 0, 0, 0}, true, 3},
		{"cropped", 30, 20, 1.0f, {2, 4, 3, 1}, true, 3},
		{"half outside", -6, 41, 1.0f, {0, 0, 0, 0}, true, 3},
		{"scaled up", 10, 8, 1.5f, {0, 0, 0, 0}, false, 8},
		{"scaled down", 40, 30, 0.5f, {0, 0, 0, 0}, false, 8},
	};
	for (const ItemCase &c : cases) {
		SCOPED_TRACE(c.label);
		Yuv &pic = c.noisy ? clip_noisy : clip_smooth;
		zoz_source_frame2 f = i420_frame(pic.y.data(), pic.c1.data(), pic.c2.data(), cw, ch, cw, cw / 2);
		zoz_source_output_video2(clip, &f);
		struct vec2 pos = {c.x, c.y}, scale = {c.scale, c.scale};
		zoz_sceneitem_set_pos(item, &pos);
		zoz_sceneitem_set_scale(item, &scale);
		zoz_sceneitem_crop crop = c.crop;
		zoz_sceneitem_set_crop(item, &crop);

		grab.next();
		uint32_t before = zoz_video_native_frames();
		auto native = grab.next();
		EXPECT_GT(zoz_video_native_frames(), before) << "straight into the output";
		EXPECT_TRUE(drawn_without_picture(item));

		zoz_add_main_render_callback(no_draw, nullptr);
		grab.next();
		auto canvas = grab.next();
		zoz_remove_main_render_callback(no_draw, nullptr);
		EXPECT_LE(worst_difference(native, canvas), c.tolerance) << "against the canvas path";
	}

	/* A moving clip: every frame at its new place, still without a picture of its own. */
	for (int step = 0; step < 3; step++) {
		struct vec2 pos = {(float)(4 + step * 6), 6}, one = {1, 1};
		zoz_sceneitem_set_scale(item, &one);
		zoz_sceneitem_set_pos(item, &pos);
		zoz_sceneitem_crop none = {0, 0, 0, 0};
		zoz_sceneitem_set_crop(item, &none);
		auto frame = grab.next();
		size_t at = (size_t)(6 + 3) * kCanvasCx + (size_t)(4 + step * 6 + 5);
		EXPECT_EQ(frame.first[at], clip_smooth.y[(size_t)3 * cw + 5]) << "step " << step;
	}
	EXPECT_TRUE(drawn_without_picture(item));

	zoz_sceneitem_set_rot(item, 20.0f);
	grab.next();
	uint32_t before = zoz_video_native_frames();
	grab.next();
	EXPECT_EQ(zoz_video_native_frames(), before) << "a rotated clip";

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	zoz_source_release(clip);
}

namespace {

/* Draws the canvas over the whole display, as the preview does (the canvas's coordinates over the display's
 * pixels). */
void draw_canvas_scaled(void *, uint32_t, uint32_t)
{
	gs_ortho(0.0f, (float)kCanvasCx, 0.0f, (float)kCanvasCy, -100.0f, 100.0f);
	zoz_render_main_texture();
}

/* A display half the canvas's size showing the canvas, as the preview does. */
zoz_display_t *half_size_preview()
{
	gs_init_data data = {};
	data.cx = kCanvasCx / 2;
	data.cy = kCanvasCy / 2;
	data.format = GS_BGRA;
	zoz_display_t *display = zoz_display_create(&data, 0xFF000000);
	if (display)
		zoz_display_add_draw_callback(display, draw_canvas_scaled, nullptr);
	return display;
}

/* B, G, R, A pixels a display presented last, after frames were rendered since the call. */
std::vector<uint8_t> presented(zoz_display_t *display)
{
	EXPECT_TRUE(wait_frames(3));
	uint8_t *data = nullptr;
	uint32_t linesize = 0;
	std::vector<uint8_t> out;
	if (zoz_display_read_pixels(display, &data, &linesize)) {
		uint32_t cx, cy;
		zoz_display_size(display, &cx, &cy);
		out.assign(data, data + (size_t)linesize * cy);
		bfree(data);
	}
	return out;
}

/* Mean difference of the colour channels of two pictures of one size. */
double mean_pixel_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
	if (a.size() != b.size() || a.empty())
		return 255.0;
	double sum = 0.0;
	for (size_t i = 0; i < a.size(); i++)
		if (i % 4 != 3)
			sum += std::abs(a[i] - b[i]);
	return sum / ((double)a.size() * 3 / 4);
}

} // namespace

/* A display showing the canvas (the preview) does not turn the output away from the straight path: it is shown the
 * output frame at its own size, which is the canvas's picture, and follows what changes. */
TEST_F(NativeVideo, ADisplayIsShownTheOutputFrameWhileFramesGoStraightOut)
{
	zoz_source_t *box = create_color("box", 0x3366CC, 24, 16);
	add(box, 16, 12);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));

	zoz_display_t *display = half_size_preview();
	ASSERT_NE(display, nullptr);

	grab.next();
	uint32_t before = zoz_video_native_frames();
	grab.next();
	EXPECT_GT(zoz_video_native_frames(), before) << "the display shows the output frame";
	auto shown = presented(display);

	zoz_add_main_render_callback(no_draw, nullptr);
	grab.next();
	auto canvas = presented(display);
	zoz_remove_main_render_callback(no_draw, nullptr);
	ASSERT_FALSE(shown.empty());
	/* The same picture but for the output's coarser chroma at colour edges. */
	EXPECT_LT(mean_pixel_difference(shown, canvas), 3.0) << "the canvas drawn at the display's size";
	/* The box (BGR 0xCC 0x66 0x33) in the middle of its place, at half size. */
	const size_t box_middle = ((size_t)10 * (kCanvasCx / 2) + 14) * 4;
	const uint8_t *in_box = &shown[box_middle];
	EXPECT_NEAR(in_box[0], 0xCC, 4);
	EXPECT_NEAR(in_box[1], 0x66, 4);
	EXPECT_NEAR(in_box[2], 0x33, 4);

	zoz_data_t *white = zoz_data_create();
	zoz_data_set_int(white, "color", 0xFFFFFF);
	zoz_source_update(box, white);
	zoz_data_release(white);
	grab.next();
	before = zoz_video_native_frames();
	auto repainted = presented(display);
	EXPECT_GT(zoz_video_native_frames(), before);
	const uint8_t *now = &repainted[box_middle];
	EXPECT_NEAR(now[0], 0xFF, 4);
	EXPECT_NEAR(now[2], 0xFF, 4);

	zoz_display_remove_draw_callback(display, draw_canvas_scaled, nullptr);
	zoz_display_destroy(display);
	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	zoz_source_release(box);
}

namespace {

/* "vidtest_counted": a small box that counts how often it is drawn. */
std::atomic<int> counted_draws{0};

void counted_render(void *, gs_effect_t *)
{
	counted_draws++;
	fill_rect(0x3366CC, 16, 12);
}

void register_counted_type()
{
	zoz_source_info info = {};
	info.id = "vidtest_counted";
	info.type = ZOZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZOZ_SOURCE_VIDEO;
	info.get_name = [](void *) { return "Counted box"; };
	info.create = [](zoz_data_t *, zoz_source_t *source) -> void * { return source; };
	info.destroy = [](void *) {};
	info.get_width = [](void *) -> uint32_t { return 16; };
	info.get_height = [](void *) -> uint32_t { return 12; };
	info.video_render = counted_render;
	zoz_register_source(&info);
}

} // namespace

/* While a smaller output has the scene drawn at its size, a display showing the canvas (the preview) is shown that
 * picture: the scene is drawn once a frame, not again at the canvas's size, and the display shows what the canvas
 * would. */
TEST_F(NativeVideo, ADisplayIsShownTheSceneDrawnAtTheOutputSize)
{
	register_counted_type();
	zoz_video_info ovi = default_info();
	ovi.output_format = VIDEO_FORMAT_NV12;
	ovi.output_width = kCanvasCx * 3 / 4;
	ovi.output_height = kCanvasCy * 3 / 4;
	ovi.scale_type = ZOZ_SCALE_BICUBIC;
	ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
	zoz_source_t *box = zoz_source_create_private("vidtest_counted", "box", nullptr);
	add(box, 16, 12);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	FrameProbe probe;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &probe));

	zoz_display_t *display = half_size_preview();
	ASSERT_NE(display, nullptr);

	auto shown = presented(display);
	uint32_t frames = zoz_get_total_frames();
	int draws = counted_draws;
	EXPECT_TRUE(wait_frames(6));
	int per_frame_draws = counted_draws - draws;
	uint32_t rendered = zoz_get_total_frames() - frames;
	EXPECT_LE(per_frame_draws, (int)rendered + 1) << "the scene is drawn once a frame";

	zoz_add_main_render_callback(no_draw, nullptr);
	auto canvas = presented(display);
	zoz_remove_main_render_callback(no_draw, nullptr);
	ASSERT_FALSE(shown.empty());
	/* The same picture through one resampling more or less. */
	EXPECT_LT(mean_pixel_difference(shown, canvas), 4.0) << "the canvas drawn at the display's size";
	/* The box (BGR 0xCC 0x66 0x33) in the middle of its place, at half size. */
	const uint8_t *in_box = &shown[((size_t)10 * (kCanvasCx / 2) + 14) * 4];
	EXPECT_NEAR(in_box[0], 0xCC, 4);
	EXPECT_NEAR(in_box[1], 0x66, 4);
	EXPECT_NEAR(in_box[2], 0x33, 4);

	zoz_display_remove_draw_callback(display, draw_canvas_scaled, nullptr);
	zoz_display_destroy(display);
	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &probe);
	zoz_source_release(box);
}

namespace {

/* "vidtest_fade": draws B over A with B's weight the progress. */
void fade_draw(void *, gs_texture_t *a, gs_texture_t *b, float t, uint32_t cx, uint32_t cy)
{
	gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
	gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
	gs_effect_set_texture(image, t < 0.5f ? a : b);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(t < 0.5f ? a : b, 0, cx, cy);
}

void fade_render(void *data, gs_effect_t *)
{
	zoz_transition_video_render(static_cast<zoz_source_t *>(data), fade_draw);
}

void *fade_create(zoz_data_t *, zoz_source_t *source)
{
	return source;
}

void register_fade_type()
{
	zoz_source_info tr = {};
	tr.id = "vidtest_fade";
	tr.type = ZOZ_SOURCE_TYPE_TRANSITION;
	tr.output_flags = ZOZ_SOURCE_VIDEO;
	tr.get_name = alpha_name;
	tr.create = fade_create;
	tr.destroy = [](void *) {};
	tr.video_render = fade_render;
	zoz_register_source(&tr);
}

} // namespace

/* The studio's program is a transition: between runs it shows its scene as it is, and that scene goes straight into
 * the output; while a run blends two scenes the canvas is drawn. */
TEST_F(NativeVideo, ATransitionBetweenRunsShowsItsSceneStraightOut)
{
	register_fade_type();
	zoz_source_t *box = create_color("box", 0x3366CC, 9, 7);
	add(box, 20, 10);
	zoz_source_t *fade = zoz_source_create_private("vidtest_fade", "fade", nullptr);
	ASSERT_NE(fade, nullptr);
	zoz_transition_set(fade, zoz_scene_get_source(scene));
	zoz_set_output_source(0, fade);
	Nv12Grab grab;
	ASSERT_TRUE(video_output_connect(zoz_get_video(), nullptr, FrameProbe::callback, &grab.probe));

	grab.next();
	uint32_t before = zoz_video_native_frames();
	auto native = grab.next();
	EXPECT_GT(zoz_video_native_frames(), before) << "between runs";

	zoz_add_main_render_callback(no_draw, nullptr);
	grab.next();
	auto canvas = grab.next();
	zoz_remove_main_render_callback(no_draw, nullptr);
	EXPECT_LE(worst_difference(native, canvas), 3);

	zoz_scene_t *other = zoz_scene_create_private("other");
	ASSERT_TRUE(zoz_transition_start(fade, ZOZ_TRANSITION_MODE_AUTO, 60000, zoz_scene_get_source(other)));
	grab.next();
	before = zoz_video_native_frames();
	grab.next();
	EXPECT_EQ(zoz_video_native_frames(), before) << "while a run blends two scenes";

	video_output_disconnect(zoz_get_video(), FrameProbe::callback, &grab.probe);
	zoz_set_output_source(0, nullptr);
	zoz_transition_force_stop(fade);
	zoz_transition_clear(fade);
	zoz_source_release(fade);
	zoz_scene_release(other);
	zoz_source_release(box);
}

namespace {

/* A main render callback that keeps the canvas as drawn: B, G, R, A rows of kCanvasCx pixels. */
struct CanvasGrab {
	std::mutex mutex;
	std::condition_variable cond;
	int frames = 0;
	std::vector<uint8_t> pixels;

	static void draw(void *param, uint32_t, uint32_t)
	{
		auto *grab = static_cast<CanvasGrab *>(param);
		uint32_t linesize = 0;
		auto *canvas = static_cast<const uint8_t *>(gs_texture_read_pixels(gs_get_render_target(), &linesize));
		std::lock_guard<std::mutex> lock(grab->mutex);
		grab->pixels.assign((size_t)kCanvasCx * kCanvasCy * 4, 0);
		for (uint32_t row = 0; canvas && row < kCanvasCy; row++)
			memcpy(&grab->pixels[(size_t)row * kCanvasCx * 4], canvas + (size_t)row * linesize,
			       (size_t)kCanvasCx * 4);
		grab->frames++;
		grab->cond.notify_all();
	}

	/* The canvas of a frame drawn after this call. */
	std::vector<uint8_t> next()
	{
		std::unique_lock<std::mutex> lock(mutex);
		int from = frames;
		EXPECT_TRUE(cond.wait_for(lock, std::chrono::seconds(10), [&] { return frames >= from + 3; }));
		return pixels;
	}
};

/* Sources that are given their frame again at every tick, as a playing clip gives a new one every frame. */
struct Refresh {
	std::mutex mutex;
	std::vector<std::pair<zoz_source_t *, zoz_source_frame2>> sources;

	static void tick(void *param, float)
	{
		auto *refresh = static_cast<Refresh *>(param);
		std::lock_guard<std::mutex> lock(refresh->mutex);
		for (auto &s : refresh->sources)
			zoz_source_output_video2(s.first, &s.second);
	}

	/* The newest clip is given no more frames. */
	void drop_last()
	{
		std::lock_guard<std::mutex> lock(mutex);
		sources.pop_back();
	}

	/* A new clip showing the I420 picture `pic` (through `filter`, when given), given its frame from then on. */
	zoz_source_t *new_clip(Yuv &pic, zoz_source_t *filter = nullptr)
	{
		zoz_source_t *clip = zoz_source_create_private("vidtest_async", "clip", nullptr);
		if (filter)
			zoz_source_filter_add(clip, filter);
		zoz_source_frame2 f =
			i420_frame(pic.y.data(), pic.c1.data(), pic.c2.data(), pic.cx, pic.cy, pic.cx, pic.cx / 2);
		zoz_source_output_video2(clip, &f);
		std::lock_guard<std::mutex> lock(mutex);
		sources.push_back({clip, f});
		return clip;
	}
};

/* A noisy partial-range I420 picture of cx x cy made from `seed`. */
Yuv noisy_picture(uint32_t cx, uint32_t cy, uint32_t seed)
{
	std::mt19937 rng(seed);
	Yuv pic(VIDEO_FORMAT_I420, cx, cy);
	std::vector<uint8_t> rgb;
	fill_from_rgb(pic, rgb, VIDEO_RANGE_PARTIAL, true, rng);
	return pic;
}

/* While it lives: the canvas kept after every frame, and the camera and each clip of `refresh` given their frame
 * again at every tick. */
struct CanvasRun {
	CanvasGrab grab;
	Refresh refresh;

	CanvasRun(zoz_source_t *cam, const zoz_source_frame2 &frame)
	{
		refresh.sources.push_back({cam, frame});
		zoz_add_main_render_callback(CanvasGrab::draw, &grab);
		zoz_add_tick_callback(Refresh::tick, &refresh);
	}
	~CanvasRun()
	{
		zoz_remove_tick_callback(Refresh::tick, &refresh);
		zoz_remove_main_render_callback(CanvasGrab::draw, &grab);
	}
};

/* An item scaled evenly, turned and cropped. */
void shape(zoz_sceneitem_t *item, float by, float rot, zoz_sceneitem_crop crop)
{
	struct vec2 scale = {by, by};
	zoz_sceneitem_set_scale(item, &scale);
	zoz_sceneitem_set_rot(item, rot);
	zoz_sceneitem_set_crop(item, &crop);
}

bool has_texture(zoz_source_t *source)
{
	zoz_enter_graphics();
	struct zoz_source_video *sv = __atomic_load_n(&source->video, __ATOMIC_ACQUIRE);
	bool has = sv && sv->texture;
	zoz_leave_graphics();
	return has;
}

struct CanvasCase {
	const char *label;
	float x, y, scale, rot;
	zoz_sceneitem_crop crop;
	enum zoz_blending_type blend;
	bool straight; /* converted onto what it is drawn on, without a texture */
};

} // namespace

/* On the canvas, a new frame of a video drawn 1:1 on whole pixels with normal blending is converted straight onto the
 * canvas (or the item's own texture when cropped), with no texture of its own: the same canvas as converting it into
 * its texture and drawing that, which a frame shown for the third time does. An item partly outside, scaled, rotated
 * or blended otherwise is drawn from its texture as before. */
TEST_F(NativeVideo, AVideoDrawnAsItIsIsConvertedStraightOntoTheCanvas)
{
	Yuv pic = noisy_picture(16, 12, 0x5eed);
	zoz_source_t *box = create_color("box", 0x3366CC, 9, 7);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	CanvasRun run(cam, frame);
	CanvasGrab &grab = run.grab;
	Refresh &refresh = run.refresh;

	/* The camera alone fills the canvas. */
	grab.next();
	EXPECT_FALSE(has_texture(cam)) << "a camera filling the canvas";
	EXPECT_TRUE(grab.next() == grab.next()) << "the same frame each time";

	static const CanvasCase cases[] = {
		{"odd place", 7, 5, 1.0f, 0.0f, {0, 0, 0, 0}, ZOZ_BLEND_NORMAL, true},
		{"cropped", 30, 20, 1.0f, 0.0f, {3, 2, 1, 4}, ZOZ_BLEND_NORMAL, true},
		{"at the corner", 48, 36, 1.0f, 0.0f, {0, 0, 0, 0}, ZOZ_BLEND_NORMAL, true},
		{"half outside", -6, 41, 1.0f, 0.0f, {0, 0, 0, 0}, ZOZ_BLEND_NORMAL, false},
		{"scaled", 10, 8, 1.5f, 0.0f, {0, 0, 0, 0}, ZOZ_BLEND_NORMAL, false},
		{"rotated", 20, 10, 1.0f, 20.0f, {0, 0, 0, 0}, ZOZ_BLEND_NORMAL, false},
		{"added", 12, 14, 1.0f, 0.0f, {0, 0, 0, 0}, ZOZ_BLEND_ADDITIVE, false},
	};
	for (const CanvasCase &c : cases) {
		SCOPED_TRACE(c.label);
		zoz_source_t *clip = refresh.new_clip(pic);
		zoz_sceneitem_t *item = add(clip, c.x, c.y);
		shape(item, c.scale, c.rot, c.crop);
		zoz_sceneitem_set_blending_mode(item, c.blend);
		zoz_sceneitem_t *over = add(box, c.x + 2, c.y + 3);

		grab.next();
		auto straight = grab.next();
		EXPECT_EQ(has_texture(clip), !c.straight) << "a new frame every frame";

		/* No new frames: a frame's third draw goes through its texture, and the ones after copy it. */
		refresh.drop_last();
		zoz_remove_tick_callback(Refresh::tick, &refresh);
		auto through_texture = grab.next();
		EXPECT_TRUE(has_texture(clip)) << "the same frame again";
		EXPECT_TRUE(straight == through_texture) << "the canvas differs between the two ways";
		EXPECT_TRUE(grab.next() == through_texture) << "copied from the texture";
		zoz_add_tick_callback(Refresh::tick, &refresh);

		zoz_sceneitem_remove(over);
		zoz_sceneitem_remove(item);
		zoz_source_release(clip);
	}
	zoz_source_release(box);
}

namespace {

/* A filter whose kernel works pixel by pixel (blue inverted, green halved, red and alpha kept), saying so only when
 * its setting "pixelwise" is on: the same rows either way. */
struct PixelFilter {
	zoz_source_t *source = nullptr;
	gs_effect_t *effect = nullptr;
	std::atomic<bool> pixelwise{false};
};

const gs_kernel_param_info pixel_params[] = {{"image", GS_SHADER_PARAM_TEXTURE}};
const char *const pixel_techniques[] = {"Draw", nullptr};

void pixel_rows(void *, const gs_kernel_row8 *row)
{
	const uint8_t *in = row->inputs[0];
	for (uint32_t i = 0; in && i < row->row.width; i++) {
		const uint8_t *p = in + i * 4;
		uint8_t *o = row->out + i * 4;
		o[0] = (uint8_t)(255 - p[0]);
		o[1] = (uint8_t)(p[1] / 2);
		o[2] = p[2];
		o[3] = p[3];
	}
}

void pixel_float_rows(void *, const gs_kernel_row *row)
{
	const float *in = row->inputs[0];
	for (uint32_t i = 0; in && i < row->width; i++) {
		float *o = row->out + i * 4;
		o[0] = in[i * 4];
		o[1] = gs_unorm8_to_float((uint8_t)(gs_float_to_unorm8(in[i * 4 + 1]) / 2));
		o[2] = 1.0f - in[i * 4 + 2];
		o[3] = in[i * 4 + 3];
	}
}

bool pixel_says(void *data, const gs_kernel_value *)
{
	return static_cast<PixelFilter *>(data)->pixelwise;
}

void pixel_filter_render(void *data, gs_effect_t *)
{
	auto *f = static_cast<PixelFilter *>(data);
	if (!f->effect) {
		gs_kernel_info info = {};
		info.name = "vidtest_pixel";
		info.techniques = pixel_techniques;
		info.params = pixel_params;
		info.num_params = 1;
		info.data = f;
		info.render = pixel_float_rows;
		info.render_bgra8 = pixel_rows;
		info.pixelwise_opaque = pixel_says;
		f->effect = gs_effect_create_kernel(&info);
	}
	if (zoz_source_process_filter_begin(f->source, GS_RGBA, true))
		zoz_source_process_filter_end(f->source, f->effect, 0, 0);
}

void register_pixel_filter()
{
	zoz_source_info info = {};
	info.id = "vidtest_pixel_filter";
	info.type = ZOZ_SOURCE_TYPE_FILTER;
	info.output_flags = ZOZ_SOURCE_VIDEO;
	info.get_name = [](void *) { return "Pixel filter"; };
	info.create = [](zoz_data_t *, zoz_source_t *source) -> void * {
		auto *f = new PixelFilter;
		f->source = source;
		return f;
	};
	info.destroy = [](void *data) {
		auto *f = static_cast<PixelFilter *>(data);
		if (f->effect) {
			zoz_enter_graphics();
			gs_effect_destroy(f->effect);
			zoz_leave_graphics();
		}
		delete f;
	};
	info.video_render = pixel_filter_render;
	zoz_register_source(&info);
}

struct ThroughCase {
	const char *label;
	float x, y, scale;
	zoz_sceneitem_crop crop;
	bool through; /* taken a band at a time straight into what it is drawn on, with no texture */
};

} // namespace

/* A video's first filter with a kernel that works pixel by pixel takes the frame a band of rows at a time straight
 * into what the item is drawn on (the canvas, or the item's own texture when cropped): the very canvas the kernel
 * gives when it reads the frame's texture, and no texture made. Drawn otherwise (scaled), the texture is used. */
TEST_F(NativeVideo, APixelWiseFilterTakesTheFrameStraightIntoTheCanvas)
{
	register_pixel_filter();
	Yuv pic = noisy_picture(16, 40, 0xf17e); /* more than two bands, the last a short one */
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	CanvasRun run(cam, frame);
	CanvasGrab &grab = run.grab;
	Refresh &refresh = run.refresh;

	static const ThroughCase cases[] = {
		{"odd place", 7, 5, 1.0f, {0, 0, 0, 0}, true},
		{"cropped", 30, 6, 1.0f, {3, 2, 1, 4}, true},
		{"scaled", 10, 8, 1.5f, {0, 0, 0, 0}, false},
	};
	for (const ThroughCase &c : cases) {
		SCOPED_TRACE(c.label);
		zoz_source_t *filter = zoz_source_create_private("vidtest_pixel_filter", "pixels", nullptr);
		ASSERT_NE(filter, nullptr);
		auto *pf = static_cast<PixelFilter *>(zoz_obj_get_data(filter));
		zoz_source_t *clip = refresh.new_clip(pic, filter);
		zoz_sceneitem_t *item = add(clip, c.x, c.y);
		shape(item, c.scale, 0.0f, c.crop);

		pf->pixelwise = true;
		grab.next();
		auto through = grab.next();
		EXPECT_EQ(has_texture(clip), !c.through);

		pf->pixelwise = false;
		grab.next();
		auto textured = grab.next();
		EXPECT_TRUE(has_texture(clip));
		EXPECT_TRUE(through == textured) << "the canvas differs between the two ways";

		/* What the kernel makes of the frame: blue inverted, green halved, red kept. */
		zoz_source_set_enabled(filter, false);
		grab.next();
		auto plain = grab.next();
		if (c.scale == 1.0f) {
			size_t at = ((size_t)(c.y + 1) * kCanvasCx + (size_t)(c.x + 1)) * 4;
			EXPECT_EQ(through[at], 255 - plain[at]);
			EXPECT_EQ(through[at + 1], plain[at + 1] / 2);
			EXPECT_EQ(through[at + 2], plain[at + 2]);
		}
		EXPECT_FALSE(through == plain);

		zoz_sceneitem_remove(item);
		refresh.drop_last();
		zoz_source_release(filter);
		zoz_source_release(clip);
	}
}
