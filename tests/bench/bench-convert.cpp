// Pixel-format conversions of one 1920x1080 frame on the calling core: the canvas to the encoders' formats and decoded
// frames to the canvas, each through the SIMD path and through the forced plain (swscale) path.
// libyuv's rows doing the same work are the speed to reach (its BT.709 rows cut the blue gain, so its pictures are
// not the ones to keep): Libyuv* below.
// Run: taskset -c 3 vevado-bench --benchmark_filter='Convert|Libyuv' --benchmark_repetitions=5

#include <benchmark/benchmark.h>

#include "media/video-convert-internal.h"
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
	video_frame in{}, out{};
	video_scaler_t *scaler = nullptr;

	Conversion(enum video_format from, enum video_colorspace cs, enum video_range_type range, enum video_format to)
	{
		bool decode = format_is_yuv(from);
		video_scale_info src{from, kWidth, kHeight, decode ? range : VIDEO_RANGE_FULL,
				     decode ? cs : VIDEO_CS_SRGB};
		video_scale_info dst{to, kWidth, kHeight, decode ? VIDEO_RANGE_FULL : range,
				     decode ? VIDEO_CS_SRGB : cs};
		video_frame_init(&in, from, kWidth, kHeight);
		video_frame_init(&out, to, kWidth, kHeight);
		// a picture with texture: a gradient with seeded noise in every plane
		std::mt19937 rng(7);
		for (int p = 0; p < MAX_AV_PLANES && in.data[p]; p++) {
			uint32_t rows = decode && p > 0 && (from == VIDEO_FORMAT_I420 || from == VIDEO_FORMAT_NV12)
						? kHeight / 2
						: kHeight;
			for (uint32_t y = 0; y < rows; y++)
				for (uint32_t x = 0; x < in.linesize[p]; x++)
					in.data[p][size_t(y) * in.linesize[p] + x] = uint8_t((x + y) / 8 + rng() % 32);
		}
		video_scaler_create(&scaler, &dst, &src, decode ? VIDEO_SCALE_POINT : VIDEO_SCALE_BICUBIC);
	}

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

// libyuv on the same frames: the canvas to NV12 (its BT.601 rows; the work is the same for any matrix), and decoded
// I420 / NV12 to the canvas with its BT.709 constants.
void LibyuvCanvasToNV12(benchmark::State &state)
{
	Conversion c(VIDEO_FORMAT_BGRA, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_NV12);
	for (auto _ : state) {
		libyuv::ARGBToNV12(c.in.data[0], (int)c.in.linesize[0], c.out.data[0], (int)c.out.linesize[0],
				   c.out.data[1], (int)c.out.linesize[1], kWidth, kHeight);
		benchmark::DoNotOptimize(c.out.data[0][0]);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(LibyuvCanvasToNV12)->Unit(benchmark::kMillisecond);

void LibyuvI420ToCanvas709(benchmark::State &state)
{
	Conversion c(VIDEO_FORMAT_I420, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_BGRA);
	for (auto _ : state) {
		libyuv::I420ToARGBMatrix(c.in.data[0], (int)c.in.linesize[0], c.in.data[1], (int)c.in.linesize[1],
					 c.in.data[2], (int)c.in.linesize[2], c.out.data[0], (int)c.out.linesize[0],
					 &libyuv::kYuvH709Constants, kWidth, kHeight);
		benchmark::DoNotOptimize(c.out.data[0][0]);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(LibyuvI420ToCanvas709)->Unit(benchmark::kMillisecond);

void LibyuvNV12ToCanvas709(benchmark::State &state)
{
	Conversion c(VIDEO_FORMAT_NV12, VIDEO_CS_709, VIDEO_RANGE_PARTIAL, VIDEO_FORMAT_BGRA);
	for (auto _ : state) {
		libyuv::NV12ToARGBMatrix(c.in.data[0], (int)c.in.linesize[0], c.in.data[1], (int)c.in.linesize[1],
					 c.out.data[0], (int)c.out.linesize[0], &libyuv::kYuvH709Constants, kWidth,
					 kHeight);
		benchmark::DoNotOptimize(c.out.data[0][0]);
		benchmark::ClobberMemory();
	}
}
BENCHMARK(LibyuvNV12ToCanvas709)->Unit(benchmark::kMillisecond);

// The engine's BT.709 rows and libyuv's doing the same work, taken in turns within one run so that both see the same
// machine (the ratio is what counts on a loaded one): range(0) 0 = canvas to NV12, 1 = I420 to the canvas, 2 = NV12
// to the canvas; range(1) the width of a 16:9 frame (1920: main memory bound; 480: in the caches).
void Bt709AgainstLibyuv(benchmark::State &state)
{
	const int kind = (int)state.range(0);
	const uint32_t w = (uint32_t)state.range(1), h = w * 9 / 16;
	const enum video_format from = kind == 0   ? VIDEO_FORMAT_BGRA
				       : kind == 1 ? VIDEO_FORMAT_I420
						   : VIDEO_FORMAT_NV12;
	const enum video_format to = kind == 0 ? VIDEO_FORMAT_NV12 : VIDEO_FORMAT_BGRA;
	video_frame in{}, out{};
	video_frame_init(&in, from, w, h);
	video_frame_init(&out, to, w, h);
	std::mt19937 rng(7);
	for (int p = 0; p < MAX_AV_PLANES && in.data[p]; p++) {
		uint32_t rows = kind && p > 0 ? h / 2 : h;
		for (uint32_t y = 0; y < rows; y++)
			for (uint32_t x = 0; x < in.linesize[p]; x++)
				in.data[p][size_t(y) * in.linesize[p] + x] = uint8_t((x + y) / 8 + rng() % 32);
	}
	video_scale_info src{from, w, h, kind ? VIDEO_RANGE_PARTIAL : VIDEO_RANGE_FULL,
			     kind ? VIDEO_CS_709 : VIDEO_CS_SRGB};
	video_scale_info dst{to, w, h, kind ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL,
			     kind ? VIDEO_CS_SRGB : VIDEO_CS_709};
	video_scaler_t *scaler = nullptr;
	if (video_scaler_create(&scaler, &dst, &src, VIDEO_SCALE_POINT) != VIDEO_SCALER_SUCCESS) {
		state.SkipWithError("conversion not supported");
		return;
	}
	auto libyuv_run = [&] {
		if (kind == 0)
			libyuv::ARGBToNV12(in.data[0], (int)in.linesize[0], out.data[0], (int)out.linesize[0],
					   out.data[1], (int)out.linesize[1], (int)w, (int)h);
		else if (kind == 1)
			libyuv::I420ToARGBMatrix(in.data[0], (int)in.linesize[0], in.data[1], (int)in.linesize[1],
						 in.data[2], (int)in.linesize[2], out.data[0], (int)out.linesize[0],
						 &libyuv::kYuvH709Constants, (int)w, (int)h);
		else
			libyuv::NV12ToARGBMatrix(in.data[0], (int)in.linesize[0], in.data[1], (int)in.linesize[1],
						 out.data[0], (int)out.linesize[0], &libyuv::kYuvH709Constants, (int)w,
						 (int)h);
	};
	using clock = std::chrono::steady_clock;
	double ours = 0.0, theirs = 0.0;
	for (auto _ : state) {
		auto t0 = clock::now();
		video_scaler_scale(scaler, out.data, out.linesize, in.data, in.linesize, false);
		benchmark::ClobberMemory();
		auto t1 = clock::now();
		libyuv_run();
		benchmark::ClobberMemory();
		auto t2 = clock::now();
		ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
		theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
	}
	state.counters["ours_ms"] = ours / double(state.iterations());
	state.counters["libyuv_ms"] = theirs / double(state.iterations());
	state.counters["ratio"] = theirs > 0.0 ? ours / theirs : 0.0;
	video_scaler_destroy(scaler);
	video_frame_free(&in);
	video_frame_free(&out);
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
