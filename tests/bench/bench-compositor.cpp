// Compositor cost on one core: a 1920x1080 canvas with four layers (scaled, rotated, cropped, blended) per frame,
// with the fast paths (AVX2 where the processor has it, SSE2 alone, and the plain reference), beside a plain copy
// of one 1080p BGRA frame as the floor (FrameAgainstMemcpy takes both in turns); FrameLayers tells what each layer
// costs. Run: vevado-bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>
#include <libyuv.h>

#include "graphics/cpu-ops-internal.h"
#include "graphics/graphics-internal.h"
#include "graphics/math-defs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080;

std::vector<uint8_t> picture(uint32_t w, uint32_t h, uint8_t alpha, uint32_t seed)
{
	std::vector<uint8_t> px(size_t(w) * h * 4);
	for (uint32_t y = 0; y < h; y++) {
		for (uint32_t x = 0; x < w; x++) {
			uint8_t *p = &px[(size_t(y) * w + x) * 4];
			p[0] = uint8_t((x * 7 + seed) * alpha / 255);
			p[1] = uint8_t((y * 5 + seed * 3) * alpha / 255);
			p[2] = uint8_t(((x ^ y) + seed) * alpha / 255);
			p[3] = alpha;
		}
	}
	return px;
}

double thread_ms()
{
	timespec ts;
	clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
	return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

// The scene of one frame, built once; Frame() draws it.
struct Scene {
	graphics_t *graphics = nullptr;
	gs_texture_t *canvas = nullptr;
	gs_texture_t *game = nullptr;    // 1280x720, scaled to fill the canvas
	gs_texture_t *camera = nullptr;  // 640x360, rotated
	gs_texture_t *screen = nullptr;  // 1920x1080, cropped to 800x450
	gs_texture_t *overlay = nullptr; // 800x450 translucent, screen-blended
	gs_samplerstate_t *bilinear = nullptr;

	Scene()
	{
		gs_create(&graphics, "vevado-opengl", 0);
		gs_enter_context(graphics);
		canvas = gs_texture_create(kWidth, kHeight, GS_BGRA, 1, nullptr, GS_RENDER_TARGET);
		game = make(1280, 720, 255, 1);
		camera = make(640, 360, 255, 2);
		screen = make(1920, 1080, 255, 3);
		overlay = make(800, 450, 160, 4);
		struct gs_sampler_info info = {
			GS_FILTER_LINEAR, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, GS_ADDRESS_CLAMP, 1, 0};
		bilinear = gs_samplerstate_create(&info);
		gs_set_render_target(canvas, nullptr);
		gs_set_viewport(0, 0, kWidth, kHeight);
		gs_ortho(0.0f, float(kWidth), 0.0f, float(kHeight), -100.0f, 100.0f);
	}

	~Scene()
	{
		gs_samplerstate_destroy(bilinear);
		for (gs_texture_t *t : {canvas, game, camera, screen, overlay})
			gs_texture_destroy(t);
		gs_leave_context();
		gs_destroy(graphics);
	}

	static gs_texture_t *make(uint32_t w, uint32_t h, uint8_t alpha, uint32_t seed)
	{
		std::vector<uint8_t> px = picture(w, h, alpha, seed);
		const uint8_t *planes[] = {px.data()};
		return gs_texture_create(w, h, GS_RGBA, 1, planes, 0);
	}

	void draw(gs_texture_t *tex, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy, bool crop)
	{
		gs_effect_t *effect = gs_get_base_effect(GS_EFFECT_DEFAULT);
		gs_eparam_t *image = gs_effect_get_param_by_name(effect, "image");
		gs_effect_set_texture(image, tex);
		gs_effect_set_next_sampler(image, bilinear);
		while (gs_effect_loop(effect, "Draw")) {
			if (crop)
				gs_draw_sprite_subregion(tex, 0, x, y, cx, cy);
			else
				gs_draw_sprite(tex, 0, cx, cy);
		}
	}

	// Draws the frame; given `layer_ms`, adds each layer's time on the thread's clock to its slot (the clear and
	// the scaled layer, the rotated, the cropped, the screened one).
	void frame(double *layer_ms = nullptr)
	{
		double t = layer_ms ? thread_ms() : 0.0;
		auto lap = [&](int layer) {
			if (!layer_ms)
				return;
			double now = thread_ms();
			layer_ms[layer] += now - t;
			t = now;
		};
		struct vec4 black;
		vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
		gs_clear(GS_CLEAR_COLOR, &black, 0.0f, 0);

		gs_blend_state_push();
		gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);

		draw(game, 0, 0, kWidth, kHeight, false); // scaled 1.5x
		lap(0);

		gs_matrix_push();
		gs_matrix_translate3f(1400.0f, 300.0f, 0.0f);
		gs_matrix_rotaa4f(0.0f, 0.0f, 1.0f, RAD(15.0f));
		gs_matrix_translate3f(-320.0f, -180.0f, 0.0f);
		draw(camera, 0, 0, 0, 0, false);
		gs_matrix_pop();
		lap(1);

		gs_matrix_push();
		gs_matrix_translate3f(1000.0f, 580.0f, 0.0f);
		draw(screen, 200, 100, 800, 450, true);
		gs_matrix_pop();
		lap(2);

		gs_matrix_push();
		gs_matrix_translate3f(100.0f, 550.0f, 0.0f);
		gs_set_blend_mode(GS_BLEND_MODE_SCREEN);
		draw(overlay, 0, 0, 0, 0, false);
		gs_matrix_pop();

		gs_blend_state_pop();
		lap(3);
	}
};

void Frame(benchmark::State &state)
{
	Scene scene;
	for (auto _ : state) {
		scene.frame();
		uint32_t linesize;
		benchmark::DoNotOptimize(gs_texture_get_pixels(scene.canvas, &linesize));
		benchmark::ClobberMemory();
	}
}
BENCHMARK(Frame)->Unit(benchmark::kMillisecond);

// The same frame on processors without AVX2: the SSE2 loops alone.
void FrameSse2(benchmark::State &state)
{
	cpu_sse2_allow_avx2(false);
	Scene scene;
	for (auto _ : state) {
		scene.frame();
		benchmark::ClobberMemory();
	}
	cpu_sse2_allow_avx2(true);
}
BENCHMARK(FrameSse2)->Unit(benchmark::kMillisecond);

void FrameReference(benchmark::State &state)
{
	gs_cpu_set_reference(true);
	Scene scene;
	for (auto _ : state) {
		scene.frame();
		benchmark::ClobberMemory();
	}
	gs_cpu_set_reference(false);
}
BENCHMARK(FrameReference)->Unit(benchmark::kMillisecond)->Iterations(3);

// The frame and the memcpy floor in turns within one run, each timed on the thread's own clock, so that both see
// the same machine (the ratio is the figure to compare on a loaded one).

void FrameAgainstMemcpy(benchmark::State &state)
{
	Scene scene;
	std::vector<uint8_t> src(size_t(kWidth) * kHeight * 4, 1), dst(src.size());
	double frame = 0.0, copy = 0.0;
	for (auto _ : state) {
		double t0 = thread_ms();
		scene.frame();
		uint32_t linesize;
		benchmark::DoNotOptimize(gs_texture_get_pixels(scene.canvas, &linesize));
		benchmark::ClobberMemory();
		double t1 = thread_ms();
		std::memcpy(dst.data(), src.data(), src.size());
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
		double t2 = thread_ms();
		frame += t1 - t0;
		copy += t2 - t1;
	}
	state.counters["frame_ms"] = frame / double(state.iterations());
	state.counters["memcpy_ms"] = copy / double(state.iterations());
	state.counters["ratio"] = copy > 0.0 ? frame / copy : 0.0;
}
BENCHMARK(FrameAgainstMemcpy)->Unit(benchmark::kMillisecond);

// Where the frame's time goes: each layer timed on its own, the read-back of the canvas apart.
void FrameLayers(benchmark::State &state)
{
	Scene scene;
	double layer_ms[5] = {0.0};
	for (auto _ : state) {
		scene.frame(layer_ms);
		double t0 = thread_ms();
		uint32_t linesize;
		benchmark::DoNotOptimize(gs_texture_get_pixels(scene.canvas, &linesize));
		benchmark::ClobberMemory();
		layer_ms[4] += thread_ms() - t0;
	}
	const char *names[] = {"scaled_ms", "rotated_ms", "cropped_ms", "screened_ms", "read_ms"};
	for (int i = 0; i < 5; i++)
		state.counters[names[i]] = layer_ms[i] / double(state.iterations());
}
BENCHMARK(FrameLayers)->Unit(benchmark::kMillisecond);

// The scaled layer alone (the 1280x720 picture bilinear to the whole canvas) against libyuv's ARGB scaler doing the
// same into a buffer of its own, in turns; max_diff and off_pixels (a channel more than 1 apart) tell how far
// libyuv's sampling is from the renderer's.
void ScaledLayerAgainstLibyuv(benchmark::State &state)
{
	Scene scene;
	uint32_t src_linesize, dst_linesize = kWidth * 4;
	const uint8_t *src = static_cast<const uint8_t *>(gs_texture_read_pixels(scene.game, &src_linesize));
	std::vector<uint8_t> dst(size_t(dst_linesize) * kHeight);
	struct vec4 black;
	vec4_set(&black, 0.0f, 0.0f, 0.0f, 1.0f);
	double ours = 0.0, theirs = 0.0;
	for (auto _ : state) {
		double t0 = thread_ms();
		gs_clear(GS_CLEAR_COLOR, &black, 0.0f, 0);
		gs_blend_state_push();
		gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
		scene.draw(scene.game, 0, 0, kWidth, kHeight, false);
		gs_blend_state_pop();
		uint32_t linesize;
		benchmark::DoNotOptimize(gs_texture_get_pixels(scene.canvas, &linesize));
		benchmark::ClobberMemory();
		double t1 = thread_ms();
		libyuv::ARGBScale(src, int(src_linesize), 1280, 720, dst.data(), int(dst_linesize), int(kWidth),
				  int(kHeight), libyuv::kFilterBilinear);
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
		double t2 = thread_ms();
		ours += t1 - t0;
		theirs += t2 - t1;
	}
	uint32_t linesize;
	const uint8_t *canvas = static_cast<const uint8_t *>(gs_texture_read_pixels(scene.canvas, &linesize));
	int max_diff = 0;
	int64_t off = 0;
	for (uint32_t y = 0; y < kHeight; y++) {
		for (uint32_t x = 0; x < kWidth; x++) {
			int worst = 0;
			for (int c = 0; c < 4; c++)
				worst = std::max(worst, std::abs(int(canvas[size_t(y) * linesize + x * 4 + c]) -
								 int(dst[size_t(y) * dst_linesize + x * 4 + c])));
			max_diff = std::max(max_diff, worst);
			off += worst > 1;
		}
	}
	state.counters["ours_ms"] = ours / double(state.iterations());
	state.counters["libyuv_ms"] = theirs / double(state.iterations());
	state.counters["max_diff"] = max_diff;
	state.counters["off_pixels"] = double(off);
}
BENCHMARK(ScaledLayerAgainstLibyuv)->Unit(benchmark::kMillisecond);

void MemcpyFrame(benchmark::State &state)
{
	std::vector<uint8_t> src(size_t(kWidth) * kHeight * 4, 1), dst(src.size());
	for (auto _ : state) {
		std::memcpy(dst.data(), src.data(), src.size());
		benchmark::DoNotOptimize(dst.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(MemcpyFrame)->Unit(benchmark::kMillisecond);

} // namespace
