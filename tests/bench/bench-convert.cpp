// Pixel-format conversions of one 1920x1080 frame on the calling core: the canvas to the encoders' formats and decoded
// frames to the canvas, each through the SIMD path and through the forced plain (swscale) path.
// libyuv's rows doing the same work are the speed to reach (its BT.709 rows cut the blue gain, so its pictures are
// not the ones to keep): Libyuv* below.
// Run: taskset -c 3 vevado-bench --benchmark_filter='Convert|Libyuv|PreviewScale' --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include "media/video-convert-internal.h"
#include "media/video-420.h"
#include "media/video-convert.h"
#include "media/video-io.h"
#include "media/video-scaler.h"

#include <libyuv.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

struct Conversion {
	enum video_format from;
	uint32_t width, height;
	video_frame in{}, out{};
	video_scaler_t *scaler = nullptr;

	Conversion(enum video_format from_, enum video_colorspace cs, enum video_range_type range, enum video_format to,
		   uint32_t width_ = kWidth, uint32_t height_ = kHeight)
	    : from(from_), width(width_), height(height_)
	{
		bool decode = format_is_yuv(from);
		video_scale_info src{from, width, height, decode ? range : VIDEO_RANGE_FULL,
				     decode ? cs : VIDEO_CS_SRGB};
		video_scale_info dst{to, width, height, decode ? VIDEO_RANGE_FULL : range, decode ? VIDEO_CS_SRGB : cs};
		video_frame_init(&in, from, width, height);
		video_frame_init(&out, to, width, height);
		// a picture with texture: a gradient with seeded noise in every plane
		std::mt19937 rng(7);
		for (int p = 0; p < MAX_AV_PLANES && in.data[p]; p++) {
			uint32_t rows = decode && p > 0 && (from == VIDEO_FORMAT_I420 || from == VIDEO_FORMAT_NV12)
						? height / 2
						: height;
			for (uint32_t y = 0; y < rows; y++)
				for (uint32_t x = 0; x < in.linesize[p]; x++)
					in.data[p][size_t(y) * in.linesize[p] + x] = uint8_t((x + y) / 8 + rng() % 32);
		}
		video_scaler_create(&scaler, &dst, &src, decode ? VIDEO_SCALE_POINT : VIDEO_SCALE_BICUBIC);
	}

	Conversion(const Conversion &) = delete;
	Conversion &operator=(const Conversion &) = delete;

	~Conversion()
	{
		video_scaler_destroy(scaler);
		video_frame_free(&in);
		video_frame_free(&out);
	}

	void run(benchmark::State &state)
	{
		bool reference = state.range(0) != 0;
		if (!scaler) {
			state.SkipWithError("conversion not supported");
			return;
		}
		state.SetLabel(reference ? "plain" : video_scaler_fast(scaler) ? "simd" : "plain (no simd path)");
		video_scaler_set_reference(reference);
		for (auto _ : state) {
			video_scaler_scale(scaler, out.data, out.linesize, in.data, in.linesize, false);
			benchmark::DoNotOptimize(out.data[0][0]);
			benchmark::ClobberMemory();
		}
		video_scaler_set_reference(false);
	}
};

// The output path: the BGRA canvas to NV12 / I420 for the encoders (BT.709 partial is the studio default).
void ConvertCanvasToNV12(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_BGRA, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_NV12).run(state);
}
BENCHMARK(ConvertCanvasToNV12)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ConvertCanvasToI420(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_BGRA, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_I420).run(state);
}
BENCHMARK(ConvertCanvasToI420)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ConvertCanvasToNV12Full601(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_BGRA, VIDEO_CS_601, VIDEO_RANGE_FULL, VIDEO_FORMAT_NV12).run(state);
}
BENCHMARK(ConvertCanvasToNV12Full601)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The source path: decoded frames to the BGRA the compositor draws.
void ConvertI420ToCanvas601(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_I420, VIDEO_CS_601, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_BGRA).run(state);
}
BENCHMARK(ConvertI420ToCanvas601)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ConvertNV12ToCanvas709Full(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_NV12, VIDEO_CS_709, VIDEO_RANGE_FULL, VIDEO_FORMAT_BGRA).run(state);
}
BENCHMARK(ConvertNV12ToCanvas709Full)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ConvertYUY2ToCanvas601(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_YUY2, VIDEO_CS_601, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_BGRA).run(state);
}
BENCHMARK(ConvertYUY2ToCanvas601)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// BT.709 partial, the usual decoded picture: this converter's own rows (libyuv cuts its blue gain).
void ConvertI420ToCanvas709(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_I420, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_BGRA).run(state);
}
BENCHMARK(ConvertI420ToCanvas709)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ConvertNV12ToCanvas709(benchmark::State &state)
{
	Conversion(VIDEO_FORMAT_NV12, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_BGRA).run(state);
}
BENCHMARK(ConvertNV12ToCanvas709)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// libyuv doing a conversion's work: the canvas to NV12 (its BT.601 rows; the work is the same for any matrix), and
// decoded I420 / NV12 to the canvas with its BT.709 constants.
void libyuv_convert(Conversion &c)
{
	const int w = (int)c.width, h = (int)c.height;
	if (c.from == VIDEO_FORMAT_BGRA)
		libyuv::ARGBToNV12(c.in.data[0], (int)c.in.linesize[0], c.out.data[0], (int)c.out.linesize[0],
				   c.out.data[1], (int)c.out.linesize[1], w, h);
	else if (c.from == VIDEO_FORMAT_I420)
		libyuv::I420ToARGBMatrix(c.in.data[0], (int)c.in.linesize[0], c.in.data[1], (int)c.in.linesize[1],
					 c.in.data[2], (int)c.in.linesize[2], c.out.data[0], (int)c.out.linesize[0],
					 &libyuv::kYuvH709Constants, w, h);
	else
		libyuv::NV12ToARGBMatrix(c.in.data[0], (int)c.in.linesize[0], c.in.data[1], (int)c.in.linesize[1],
					 c.out.data[0], (int)c.out.linesize[0], &libyuv::kYuvH709Constants, w, h);
}

// The conversions libyuv is measured on: the canvas to NV12, I420 to the canvas, NV12 to the canvas.
Conversion libyuv_case(int kind, uint32_t width = kWidth, uint32_t height = kHeight)
{
	if (kind == 0)
		return Conversion(VIDEO_FORMAT_BGRA, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_NV12, width,
				  height);
	return Conversion(kind == 1 ? VIDEO_FORMAT_I420 : VIDEO_FORMAT_NV12, VIDEO_CS_709, VIDEO_RANGE_PARTIAL,
			  VIDEO_FORMAT_BGRA, width, height);
}

void run_libyuv(benchmark::State &state, int kind)
{
	Conversion c = libyuv_case(kind);
	for (auto _ : state) {
		libyuv_convert(c);
		benchmark::DoNotOptimize(c.out.data[0][0]);
		benchmark::ClobberMemory();
	}
}

void LibyuvCanvasToNV12(benchmark::State &state)
{
	run_libyuv(state, 0);
}
BENCHMARK(LibyuvCanvasToNV12)->Unit(benchmark::kMillisecond);

void LibyuvI420ToCanvas709(benchmark::State &state)
{
	run_libyuv(state, 1);
}
BENCHMARK(LibyuvI420ToCanvas709)->Unit(benchmark::kMillisecond);

void LibyuvNV12ToCanvas709(benchmark::State &state)
{
	run_libyuv(state, 2);
}
BENCHMARK(LibyuvNV12ToCanvas709)->Unit(benchmark::kMillisecond);

// The engine's BT.709 rows and libyuv's doing the same work, taken in turns within one run so that both see the same
// machine (the ratio is what counts on a loaded one): range(0) 0 = canvas to NV12, 1 = I420 to the canvas, 2 = NV12
// to the canvas; range(1) the width of a 16:9 frame (1920: main memory bound; 480: in the caches).
void Bt709AgainstLibyuv(benchmark::State &state)
{
	const uint32_t w = (uint32_t)state.range(1);
	Conversion c = libyuv_case((int)state.range(0), w, w * 9 / 16);
	if (!c.scaler) {
		state.SkipWithError("conversion not supported");
		return;
	}
	using clock = std::chrono::steady_clock;
	double ours = 0.0, theirs = 0.0;
	for (auto _ : state) {
		auto t0 = clock::now();
		video_scaler_scale(c.scaler, c.out.data, c.out.linesize, c.in.data, c.in.linesize, false);
		benchmark::ClobberMemory();
		auto t1 = clock::now();
		libyuv_convert(c);
		benchmark::ClobberMemory();
		auto t2 = clock::now();
		ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
		theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
	}
	state.counters["ours_ms"] = ours / double(state.iterations());
	state.counters["libyuv_ms"] = theirs / double(state.iterations());
	state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
}
BENCHMARK(Bt709AgainstLibyuv)->ArgsProduct({{0, 1, 2}, {1920, 480}})->Unit(benchmark::kMillisecond);

// The same with the AVX2 rows, for processors without AVX-512.
void Bt709Avx2AgainstLibyuv(benchmark::State &state)
{
	if (!video_convert_force_rows("avx2")) {
		state.SkipWithError("no AVX2");
		return;
	}
	Bt709AgainstLibyuv(state);
	video_convert_force_rows(nullptr);
}
BENCHMARK(Bt709Avx2AgainstLibyuv)->ArgsProduct({{0, 1, 2}, {1920, 480}})->Unit(benchmark::kMillisecond);

// The floor: one plain copy of a 1080p BGRA frame.
void ConvertCopyFloor(benchmark::State &state)
{
	video_frame a{}, b{};
	video_frame_init(&a, VIDEO_FORMAT_BGRA, kWidth, kHeight);
	video_frame_init(&b, VIDEO_FORMAT_BGRA, kWidth, kHeight);
	for (auto _ : state) {
		video_frame_copy(&b, &a, VIDEO_FORMAT_BGRA, kHeight);
		benchmark::ClobberMemory();
	}
	video_frame_free(&a);
	video_frame_free(&b);
}
BENCHMARK(ConvertCopyFloor)->Unit(benchmark::kMillisecond);

} // namespace

// Two premultiplied pictures blended into a 1920x1080 NV12 frame each frame: a 480x270 card at 60 % and a 1280x160
// band fading in from the left (the native output path with overlays).
void BlendOverlaysIntoNV12(benchmark::State &state)
{
	video_frame frame{};
	video_frame_init(&frame, VIDEO_FORMAT_NV12, kWidth, kHeight);
	memset(frame.data[0], 120, size_t(frame.linesize[0]) * kHeight);
	memset(frame.data[1], 128, size_t(frame.linesize[1]) * kHeight / 2);
	video_scale_info info{VIDEO_FORMAT_NV12, kWidth, kHeight, VIDEO_RANGE_PARTIAL, VIDEO_CS_709};
	struct Picture {
		uint32_t cx, cy;
		int x, y;
		std::vector<uint8_t> px;
	};
	Picture pics[] = {{480, 270, 1380, 60, {}}, {1280, 160, 80, 860, {}}};
	std::mt19937 rng(11);
	for (Picture &p : pics) {
		p.px.resize(size_t(p.cx) * p.cy * 4);
		for (uint32_t y = 0; y < p.cy; y++)
			for (uint32_t x = 0; x < p.cx; x++) {
				uint8_t *q = &p.px[(size_t(y) * p.cx + x) * 4];
				int a = p.cx == 480 ? 153 : int(x * 255 / (p.cx - 1));
				for (int k = 0; k < 3; k++)
					q[k] = uint8_t(rng() % (a + 1));
				q[3] = uint8_t(a);
			}
	}
	for (auto _ : state) {
		for (const Picture &p : pics)
			video_blend_premultiplied_420(&frame, &info, p.px.data(), p.cx * 4, p.x, p.y, p.cx, p.cy);
		benchmark::DoNotOptimize(frame.data[0][0]);
		benchmark::ClobberMemory();
	}
	video_frame_free(&frame);
}
BENCHMARK(BlendOverlaysIntoNV12)->Unit(benchmark::kMicrosecond);

// The preview's picture: the 1080p NV12 output frame scaled (bilinear) to what a display shows, this engine's scaler
// and libyuv's NV12Scale (its chroma columns in plain C) in turns within one run; range(0) the picture's width (16:9).
void PreviewScaleAgainstLibyuv(benchmark::State &state)
{
	const uint32_t dw = (uint32_t)state.range(0), dh = dw * 9 / 16;
	video_frame in{}, out{};
	video_frame_init(&in, VIDEO_FORMAT_NV12, kWidth, kHeight);
	video_frame_init(&out, VIDEO_FORMAT_NV12, dw, dh);
	std::mt19937 rng(5);
	for (int p = 0; p < 2; p++)
		for (uint32_t y = 0; y < (p ? kHeight / 2 : kHeight); y++)
			for (uint32_t x = 0; x < kWidth; x++)
				in.data[p][size_t(y) * in.linesize[p] + x] = uint8_t((x + y) / 8 + rng() % 32);
	video_420 src{VIDEO_FORMAT_NV12, kWidth, kHeight, {in.data[0], in.data[1]}, {in.linesize[0], in.linesize[1]}};
	using clock = std::chrono::steady_clock;
	double ours = 0.0, theirs = 0.0;
	for (auto _ : state) {
		auto t0 = clock::now();
		video_420_scale(&src, out.data, out.linesize, dw, dh, VIDEO_SCALE_BILINEAR);
		benchmark::ClobberMemory();
		auto t1 = clock::now();
		libyuv::NV12Scale(in.data[0], (int)in.linesize[0], in.data[1], (int)in.linesize[1], (int)kWidth,
				  (int)kHeight, out.data[0], (int)out.linesize[0], out.data[1], (int)out.linesize[1],
				  (int)dw, (int)dh, libyuv::kFilterBilinear);
		benchmark::ClobberMemory();
		auto t2 = clock::now();
		ours += std::chrono::duration<double, std::micro>(t1 - t0).count();
		theirs += std::chrono::duration<double, std::micro>(t2 - t1).count();
	}
	state.counters["ours_us"] = ours / double(state.iterations());
	state.counters["libyuv_us"] = theirs / double(state.iterations());
	state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
	video_frame_free(&in);
	video_frame_free(&out);
}
BENCHMARK(PreviewScaleAgainstLibyuv)
	->Arg(437)
	->Arg(480)
	->Arg(640)
	->Arg(720)
	->Arg(960)
	->Arg(1280)
	->Unit(benchmark::kMicrosecond);
