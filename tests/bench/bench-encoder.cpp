// H.264 encoding cost: "zoz_x264" at the veryfast preset on one thread, 1920x1080 I420 frames of a moving
// picture pushed through the engine's encoder path. Reports frames per CPU second (one core). Run:
// vevado-bench --benchmark_filter=X264

#include <benchmark/benchmark.h>

#include "zoz.h"
#include "zoz-encoder.h"
#include "core/encoder-internal.h"
#include "util/platform.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <time.h>

namespace {

constexpr uint32_t kWidth = 1920, kHeight = 1080, kFps = 30;

std::atomic<uint32_t> packets{0};

void count_packet(void *, encoder_packet *, encoder_packet_time *)
{
	packets++;
}

double process_cpu_seconds()
{
	timespec ts;
	clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
	return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

void fill(video_frame *frame, uint32_t n)
{
	for (uint32_t y = 0; y < kHeight; y++) {
		uint8_t *row = frame->data[0] + y * frame->linesize[0];
		for (uint32_t x = 0; x < kWidth; x++)
			row[x] = (uint8_t)((x + y + n * 4) ^ (x * n >> 6));
	}
	for (uint32_t p = 1; p < 3; p++)
		for (uint32_t y = 0; y < kHeight / 2; y++)
			std::memset(frame->data[p] + y * frame->linesize[p], (int)(96 + p * 32 + (n & 15)), kWidth / 2);
}

void X264Veryfast1080pOneThread(benchmark::State &state)
{
	if (!zoz_startup("en-US", nullptr, nullptr)) {
		state.SkipWithError("engine did not start");
		return;
	}
	std::string data = std::string(BENCH_MODULE_DATA_DIR) + "/%module%";
	zoz_add_module_path(BENCH_MODULE_DIR, data.c_str());
	zoz_add_safe_module("zoz-x264");
	zoz_module_failure_info failures = {};
	zoz_load_all_modules2(&failures);
	zoz_module_failure_info_free(&failures);

	video_output_info info = {};
	info.name = "bench";
	info.format = VIDEO_FORMAT_I420;
	info.fps_num = kFps;
	info.fps_den = 1;
	info.width = kWidth;
	info.height = kHeight;
	info.colorspace = VIDEO_CS_709;
	info.range = VIDEO_RANGE_PARTIAL;
	video_t *video = nullptr;
	video_output_open(&video, &info);

	zoz_data_t *settings = zoz_data_create_from_json(
		"{\"bitrate\": 6000, \"rate_control\": \"CBR\", \"keyint_sec\": 2, \"preset\": \"veryfast\", "
		"\"x264opts\": \"threads=1 lookahead-threads=1\"}");
	zoz_encoder_t *encoder = zoz_video_encoder_create("zoz_x264", "bench_x264", settings, nullptr);
	zoz_data_release(settings);
	if (!encoder || !video) {
		state.SkipWithError("zoz_x264 is not available");
		zoz_shutdown();
		return;
	}
	zoz_encoder_set_video(encoder, video);
	packets = 0;
	if (!zoz_encoder_start(encoder, count_packet, nullptr)) {
		state.SkipWithError("zoz_x264 did not start");
		zoz_encoder_release(encoder);
		video_output_close(video);
		zoz_shutdown();
		return;
	}

	uint64_t ts = os_gettime_ns();
	uint32_t pushed = 0;
	auto push = [&] {
		video_frame frame;
		while (!video_output_lock_frame(video, &frame, 1, ts))
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		fill(&frame, pushed);
		video_output_unlock_frame(video);
		ts += 1000000000ULL / kFps;
		pushed++;
	};
	// libx264 holds frames back (its lookahead) before the first packet; learn how many, then keep at most two
	// more in flight so the encoder's input queue never overflows and drops frames.
	while (packets.load() == 0 && pushed < 100) {
		push();
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	const uint32_t in_flight = pushed - packets.load() + 2;
	const uint32_t packets_before = packets.load();
	const double cpu_before = process_cpu_seconds();
	for (auto _ : state) {
		auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
		while (pushed > packets.load() + in_flight && std::chrono::steady_clock::now() < give_up)
			std::this_thread::sleep_for(std::chrono::microseconds(200));
		push();
	}
	// Frames per second of CPU time: what one core would sustain, whatever else the machine runs.
	double cpu = process_cpu_seconds() - cpu_before;
	state.counters["fps_one_core"] = cpu > 0 ? (double)(packets.load() - packets_before) / cpu : 0.0;
	state.counters["lookahead"] = (double)(in_flight - 2);

	zoz_encoder_stop(encoder, count_packet, nullptr);
	zoz_encoder_release(encoder);
	video_output_close(video);
	zoz_shutdown();
}
BENCHMARK(X264Veryfast1080pOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(90);

} // namespace
