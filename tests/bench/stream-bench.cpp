// Streaming benchmark driver: the engine shows a looping clip on a 1920x1080 30 fps canvas with optional picture
// overlays on top, encodes it once with zoz_x264 (veryfast with its own B-frames, CBR 6000 kb/s, 2 s keyframes)
// and AAC 160 kb/s, and streams it to an RTMP URL, optionally recording the same packets to a file, for N
// seconds. Prints CPU time and frame counters as key=value lines; --stats appends one line of counters a second
// ("seconds rendered lagged skipped stream_frames dropped") so a caller can take any window of the run.
//
// --canvas and --output set the canvas and output sizes (1920x1080 both by default). --moving adds a second looping
// clip under the pictures whose left edge is at X + STEP * (n mod PERIOD) in frame n. --canvas-reader adds a main
// render callback that draws nothing, as a preview or a plug-in that reads the canvas would be there: the program is
// then drawn on the canvas and converted from it, never straight into the output's frame. --filter color puts a
// colour correction (a small contrast and saturation change) on the clip, which also needs the canvas.
//
//   stream-bench --url rtmp://127.0.0.1:1935/live --clip clip.mp4 [--key bench] [--record out.flv]
//                [--moving item.mp4@X,Y,STEP,PERIOD] [--overlay pic.png@X,Y]... [--profile high] [--stats FILE]
//                [--canvas-reader] [--filter color] [--seconds 60]

#include "output-test-fixture.hpp"

#include "zoz.h"
#include "zoz-audio.h"
#include "zoz-data.h"
#include "zoz-encoder.h"
#include "zoz-output.h"
#include "zoz-scene.h"
#include "zoz-service.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "callback/signal.h"
#include "util/platform.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs one timed streaming session and reports what it cost. main parses the arguments, starts the
// engine, builds a scene from clips and pictures, and feeds one video and one audio encoder into
// the stream and an optional recording. The handlers on_start and on_stop pass the stream's state
// to main through the atomics below, and move_item shifts the moving clip from an engine tick.
// Counters are read once as a baseline and reported as differences, so set-up work before the
// baseline stays out of the results. Teardown detaches callbacks and outputs before it releases
// the objects they use.
std::atomic<bool> g_started{false};
std::atomic<bool> g_stopped{false};
std::atomic<int> g_stop_code{0};

void on_start(void *, calldata_t *)
{
	g_started = true;
}

void on_stop(void *, calldata_t *cd)
{
	// The code is stored before the flag is raised, so a thread that sees g_stopped set also reads
	// the matching code.
	g_stop_code = (int)calldata_int(cd, "code");
	g_stopped = true;
}

// Polls in 10 ms steps, so 15000 means at most 1500 sleeps. The flag is read again on return,
// which means that a signal arriving during the last sleep still counts.
bool wait_flag(std::atomic<bool> &flag, int timeout_ms)
{
	for (int waited = 0; !flag && waited < timeout_ms; waited += 10)
		os_sleep_ms(10);
	return flag;
}

bool flag(int argc, char **argv, const char *name)
{
	for (int i = 1; i < argc; i++)
		if (strcmp(argv[i], name) == 0)
			return true;
	return false;
}

void draws_nothing(void *, uint32_t, uint32_t) {}

// User plus system time of the whole process, so the engine's render and encoder threads are
// counted along with main. Only the difference between two calls is meaningful for a run.
double cpu_seconds()
{
	rusage ru = {};
	getrusage(RUSAGE_SELF, &ru);
	return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
	       ru.ru_stime.tv_usec / 1e6;
}

const char *arg(int argc, char **argv, const char *name, const char *def)
{
	// The bound i + 1 < argc means an option given last, without a value, is treated as absent and
	// yields def. The first match wins, and the result points into argv or at def, so the caller
	// never frees it.
	for (int i = 1; i + 1 < argc; i++)
		if (strcmp(argv[i], name) == 0)
			return argv[i + 1];
	return def;
}

struct Overlay {
	std::string file;
	float x = 0.0f, y = 0.0f;
};

// Every "--overlay FILE@X,Y"; false on a malformed one.
bool overlays(int argc, char **argv, std::vector<Overlay> &out)
{
	for (int i = 1; i + 1 < argc; i++) {
		if (strcmp(argv[i], "--overlay") != 0)
			continue;
		std::string v = argv[i + 1];
		size_t at = v.rfind('@');
		Overlay o;
		// npos must be ruled out first, because npos + 1 wraps to 0 and sscanf would then read
		// from the start of the file name.
		if (at == std::string::npos || sscanf(v.c_str() + at + 1, "%f,%f", &o.x, &o.y) != 2)
			return false;
		o.file = v.substr(0, at);
		out.push_back(o);
	}
	return true;
}

// The moving item and where frame n puts it.
struct Moving {
	std::string file;
	float x = 0.0f, y = 0.0f, step = 0.0f;
	// Divisor of the frame number in move_item, so it must stay at least 1; moving_arg rejects
	// smaller values. A period of 1 keeps the clip still.
	int period = 1;
	zoz_sceneitem_t *item = nullptr;
	// Video time of the first tick, in nanoseconds; 0 means that no tick has run yet.
	uint64_t first_frame = 0;
};

// "--moving FILE@X,Y,STEP,PERIOD"; false on a malformed one.
bool moving_arg(int argc, char **argv, Moving &out)
{
	std::string v = arg(argc, argv, "--moving", "");
	// A missing option is not an error: file stays empty, and main then creates no moving clip.
	if (v.empty())
		return true;
	size_t at = v.rfind('@');
	if (at == std::string::npos ||
	    sscanf(v.c_str() + at + 1, "%f,%f,%f,%d", &out.x, &out.y, &out.step, &out.period) != 4 || out.period < 1)
		return false;
	out.file = v.substr(0, at);
	return true;
}

void move_item(void *param, float)
{
	auto *m = static_cast<Moving *>(param);
	uint64_t t = zoz_get_video_frame_time();
	if (!m->first_frame)
		m->first_frame = t;
	// Adding half a frame before dividing rounds to the nearest 30 fps frame, so a time slightly
	// early still gets its own number: 33000000 ns after the first frame gives 49666666 / 33333333
	// = 1, where plain division would give 0.
	uint64_t n = (t - m->first_frame + 16666666) / 33333333;
	struct vec2 pos = {};
	// The position is computed from n and not added up, so a missed tick causes no drift. With
	// step 4 and period 100, frame 250 lands at X + 4 * 50 = X + 200.
	pos.x = m->x + m->step * (float)(n % (uint64_t)m->period);
	pos.y = m->y;
	zoz_sceneitem_set_pos(m->item, &pos);
}

} // namespace

int main(int argc, char **argv)
{
	const std::string url = arg(argc, argv, "--url", "");
	const std::string key = arg(argc, argv, "--key", "bench");
	const std::string clip = arg(argc, argv, "--clip", "");
	const std::string record = arg(argc, argv, "--record", "");
	const std::string profile = arg(argc, argv, "--profile", "");
	const std::string stats_path = arg(argc, argv, "--stats", "");
	const int seconds = atoi(arg(argc, argv, "--seconds", "60"));
	const bool canvas_reader = flag(argc, argv, "--canvas-reader");
	const std::string filter = arg(argc, argv, "--filter", "");
	// A size that cannot be parsed leaves these starting values in place. An output size of 0
	// means "same as the canvas" and is resolved when ovi is filled in.
	uint32_t base_cx = 1920, base_cy = 1080, out_cx = 0, out_cy = 0;
	sscanf(arg(argc, argv, "--canvas", "1920x1080"), "%ux%u", &base_cx, &base_cy);
	sscanf(arg(argc, argv, "--output", "0x0"), "%ux%u", &out_cx, &out_cy);
	std::vector<Overlay> pictures;
	Moving moving;
	// The two parsers also fill pictures and moving as a side effect. Bad arguments exit with 2,
	// while failures during set-up exit with 1.
	if (url.empty() || clip.empty() || !overlays(argc, argv, pictures) || !moving_arg(argc, argv, moving) ||
	    (!filter.empty() && filter != "color")) {
		fprintf(stderr,
			"usage: stream-bench --url URL --clip FILE [--key KEY] [--record FILE] "
			"[--moving FILE@X,Y,STEP,PERIOD] [--overlay FILE@X,Y]... [--profile NAME] [--stats FILE] "
			"[--canvas-reader] [--filter color] [--seconds N]\n");
		return 2;
	}

	// This must be a writable array, since mkdtemp replaces the X characters in place. The
	// resulting path is the engine's configuration directory and is deleted at the end.
	char scratch[] = "/tmp/tavix-stream-bench-XXXXXX";
	if (!mkdtemp(scratch))
		return 1;
	// Points PulseAudio clients in this process at a socket that is not expected to exist, so the
	// run does not depend on the machine's sound server. It is set before start-up so that
	// anything the engine loads sees it.
	setenv("PULSE_SERVER", "unix:/nonexistent-tavix-bench-pulse", 1);
	if (!zoz_startup("en-US", scratch, nullptr))
		return 1;
	std::string data = std::string(OUTPUT_TEST_DATA_DIR) + "/%module%";
	zoz_add_module_path(OUTPUT_TEST_MODULE_DIR, data.c_str());
	for (const char *name :
	     {"zoz-ffmpeg", "zoz-x264", "zoz-outputs", "rtmp-services", "image-source", "zoz-filters"})
		zoz_add_safe_module(name);
	zoz_module_failure_info failures = {};
	zoz_load_all_modules2(&failures);
	zoz_module_failure_info_free(&failures);

	zoz_video_info ovi = {};
	ovi.graphics_module = "vevado-opengl";
	ovi.fps_num = 30;
	ovi.fps_den = 1;
	ovi.base_width = base_cx;
	ovi.base_height = base_cy;
	// Each dimension falls back to the canvas separately, so --canvas 1280x720 alone also gives a
	// 1280x720 output.
	ovi.output_width = out_cx ? out_cx : base_cx;
	ovi.output_height = out_cy ? out_cy : base_cy;
	ovi.output_format = VIDEO_FORMAT_NV12;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZOZ_SCALE_BICUBIC;
	zoz_audio_info2 ai = {48000, SPEAKERS_STEREO, 0, false};
	if (zoz_reset_video(&ovi) != ZOZ_VIDEO_SUCCESS || !zoz_reset_audio2(&ai)) {
		fprintf(stderr, "stream-bench: could not reset video/audio\n");
		return 1;
	}

	// The caller owns the returned source and must release it; the settings reference is dropped
	// here.
	auto looping_clip = [](const std::string &file, const char *name) {
		zoz_data_t *ms = zoz_data_create();
		zoz_data_set_bool(ms, "is_local_file", true);
		zoz_data_set_string(ms, "local_file", file.c_str());
		zoz_data_set_bool(ms, "looping", true);
		zoz_source_t *source = zoz_source_create("ffmpeg_source", name, ms, nullptr);
		zoz_data_release(ms);
		return source;
	};
	zoz_source_t *media = looping_clip(clip, "bench clip");
	zoz_source_t *color = nullptr;
	if (filter == "color") {
		zoz_data_t *cs = zoz_data_create();
		zoz_data_set_double(cs, "contrast", 0.1);
		zoz_data_set_double(cs, "saturation", 0.2);
		color = zoz_source_create_private("color_filter", "bench colour correction", cs);
		zoz_data_release(cs);
		if (!color) {
			fprintf(stderr, "stream-bench: color_filter missing\n");
			return 1;
		}
		zoz_source_filter_add(media, color);
	}
	if (canvas_reader)
		zoz_add_main_render_callback(draws_nothing, nullptr);
	zoz_scene_t *scene = zoz_scene_create("bench scene");
	zoz_scene_add(scene, media);
	zoz_source_t *moving_clip = nullptr;
	if (!moving.file.empty()) {
		moving_clip = looping_clip(moving.file, "bench moving clip");
		moving.item = zoz_scene_add(scene, moving_clip);
		struct vec2 pos = {};
		pos.x = moving.x;
		pos.y = moving.y;
		zoz_sceneitem_set_pos(moving.item, &pos);
		// Registered only once moving.item is set, because move_item uses it on every tick. The
		// callback keeps a pointer to this local, so it has to be removed before main returns.
		zoz_add_tick_callback(move_item, &moving);
	}
	std::vector<zoz_source_t *> overlay_sources;
	// The pictures join the scene after both clips, which places them on top, in command-line
	// order.
	for (const Overlay &o : pictures) {
		zoz_data_t *is = zoz_data_create();
		zoz_data_set_string(is, "file", o.file.c_str());
		zoz_source_t *pic = zoz_source_create("image_source", o.file.c_str(), is, nullptr);
		zoz_data_release(is);
		if (!pic) {
			fprintf(stderr, "stream-bench: image_source missing\n");
			return 1;
		}
		struct vec2 pos = {};
		pos.x = o.x;
		pos.y = o.y;
		zoz_sceneitem_set_pos(zoz_scene_add(scene, pic), &pos);
		overlay_sources.push_back(pic);
	}
	zoz_set_output_source(0, zoz_scene_get_source(scene));

	zoz_data_t *vs = zoz_data_create();
	// At 6000 kb/s plus 160 kb/s of audio, a 60 s run should send roughly 45 MB + 1.2 MB, a quick
	// check on stream_bytes.
	zoz_data_set_int(vs, "bitrate", 6000);
	zoz_data_set_string(vs, "rate_control", "CBR");
	zoz_data_set_string(vs, "preset", "veryfast");
	zoz_data_set_int(vs, "keyint_sec", 2);
	if (!profile.empty())
		zoz_data_set_string(vs, "profile", profile.c_str());
	zoz_encoder_t *venc = zoz_video_encoder_create("zoz_x264", "bench video", vs, nullptr);
	zoz_data_release(vs);
	zoz_data_t *as = zoz_data_create();
	zoz_data_set_int(as, "bitrate", 160);
	zoz_encoder_t *aenc = zoz_audio_encoder_create("ffmpeg_aac", "bench audio", as, 0, nullptr);
	zoz_data_release(as);
	if (!venc || !aenc) {
		fprintf(stderr, "stream-bench: encoders missing\n");
		return 1;
	}
	zoz_encoder_set_video(venc, zoz_get_video());
	zoz_encoder_set_audio(aenc, zoz_get_audio());

	zoz_service_t *service = outtest::create_custom_service(url, key);
	zoz_output_t *stream = zoz_output_create("rtmp_output", "bench stream", nullptr, nullptr);
	if (!service || !stream) {
		fprintf(stderr, "stream-bench: rtmp_custom or rtmp_output missing\n");
		return 1;
	}
	zoz_output_set_video_encoder(stream, venc);
	zoz_output_set_audio_encoder(stream, aenc, 0);
	zoz_output_set_service(stream, service);
	signal_handler_t *sh = zoz_output_get_signal_handler(stream);
	// Connected before the stream is started, so an early start or stop signal cannot be missed.
	signal_handler_connect(sh, "start", on_start, nullptr);
	signal_handler_connect(sh, "stop", on_stop, nullptr);

	zoz_output_t *file = nullptr;
	if (!record.empty()) {
		zoz_data_t *fs = zoz_data_create();
		zoz_data_set_string(fs, "path", record.c_str());
		// Non-zero flags are taken to mean that the muxer type is registered; otherwise the
		// recording falls back to FLV.
		const char *type = zoz_get_output_flags("ffmpeg_muxer") ? "ffmpeg_muxer" : "flv_output";
		file = zoz_output_create(type, "bench recording", fs, nullptr);
		zoz_data_release(fs);
		// The recording gets the same encoder objects as the stream, so it adds no second encode
		// to the measured CPU time.
		zoz_output_set_video_encoder(file, venc);
		zoz_output_set_audio_encoder(file, aenc, 0);
	}

	// Let the clip open and the pipeline settle before measuring.
	os_sleep_ms(1000);
	// The baselines precede zoz_output_start, so connecting counts towards CPU and wall time. If
	// it takes 0.4 s, the first stats line shows about 1.4 s.
	const uint32_t frames0 = zoz_get_total_frames();
	const uint32_t lagged0 = zoz_get_lagged_frames();
	const double cpu0 = cpu_seconds();
	const uint64_t t0 = os_gettime_ns();

	if (!zoz_output_start(stream) || !wait_flag(g_started, 15000)) {
		fprintf(stderr, "stream-bench: stream did not start (code %d)\n", g_stop_code.load());
		return 1;
	}
	// A recording that fails to start is only reported; the stream measurement goes on.
	if (file && !zoz_output_start(file))
		fprintf(stderr, "stream-bench: recording did not start\n");

	FILE *stats = stats_path.empty() ? nullptr : fopen(stats_path.c_str(), "w");
	// Read after the stream has started, so unlike the other baselines it leaves out frames
	// skipped while connecting.
	const uint32_t skipped0 = video_output_get_skipped_frames(zoz_get_video());
	for (int s = 0; s < seconds && !g_stopped; s++) {
		os_sleep_ms(1000);
		if (stats) {
			// The first column is measured time, not the loop count, because each round takes
			// slightly longer than its 1000 ms sleep.
			fprintf(stats, "%.3f %u %u %u %d %d\n", (double)(os_gettime_ns() - t0) / 1e9,
				zoz_get_total_frames() - frames0, zoz_get_lagged_frames() - lagged0,
				video_output_get_skipped_frames(zoz_get_video()) - skipped0,
				zoz_output_get_total_frames(stream), zoz_output_get_frames_dropped(stream));
			// Flushed every second so that a caller can read the file while the run is still
			// going.
			fflush(stats);
		}
	}
	if (stats)
		fclose(stats);

	// Stream counters are read before the stop request, so they describe the run and not its
	// shutdown.
	const int dropped = zoz_output_get_frames_dropped(stream);
	const int out_frames = zoz_output_get_total_frames(stream);
	const uint64_t bytes = zoz_output_get_total_bytes(stream);
	if (file)
		zoz_output_stop(file);
	zoz_output_stop(stream);
	wait_flag(g_stopped, 15000);

	// Wall and CPU time both include the stop phase and so cover the same span: 30 CPU seconds
	// over 60 wall seconds means half a core on average.
	const double wall = (double)(os_gettime_ns() - t0) / 1e9;
	const double cpu = cpu_seconds() - cpu0;
	printf("engine_cpu_seconds=%.2f\n", cpu);
	printf("engine_wall_seconds=%.2f\n", wall);
	printf("engine_rendered_frames=%u\n", zoz_get_total_frames() - frames0);
	printf("engine_lagged_frames=%u\n", zoz_get_lagged_frames() - lagged0);
	printf("engine_skipped_frames=%u\n", video_output_get_skipped_frames(zoz_get_video()) - skipped0);
	printf("stream_frames=%d\n", out_frames);
	printf("stream_dropped_frames=%d\n", dropped);
	printf("stream_bytes=%llu\n", (unsigned long long)bytes);
	printf("stream_stop_code=%d\n", g_stop_code.load());

	signal_handler_disconnect(sh, "start", on_start, nullptr);
	signal_handler_disconnect(sh, "stop", on_stop, nullptr);
	// Outputs go first, since they were given the service and encoders released after them.
	zoz_output_release(file);
	zoz_output_release(stream);
	zoz_service_release(service);
	zoz_encoder_release(aenc);
	zoz_encoder_release(venc);
	zoz_set_output_source(0, nullptr);
	if (moving_clip) {
		// The tick callback is removed before its clip, so move_item cannot run on an item that is
		// being torn down.
		zoz_remove_tick_callback(move_item, &moving);
		zoz_source_remove(moving_clip);
		zoz_source_release(moving_clip);
	}
	for (zoz_source_t *pic : overlay_sources) {
		zoz_source_remove(pic);
		zoz_source_release(pic);
	}
	if (canvas_reader)
		zoz_remove_main_render_callback(draws_nothing, nullptr);
	if (color) {
		zoz_source_filter_remove(media, color);
		zoz_source_release(color);
	}
	zoz_source_remove(media);
	zoz_source_release(media);
	zoz_source_remove(zoz_scene_get_source(scene));
	zoz_scene_release(scene);
	zoz_shutdown();
	char cmd[128];
	// Runs after zoz_shutdown, when the engine has finished with the directory. The command is 39
	// characters long and fits the buffer easily.
	snprintf(cmd, sizeof(cmd), "rm -rf '%s'", scratch);
	if (system(cmd) != 0)
		fprintf(stderr, "stream-bench: could not remove %s\n", scratch);
	return 0;
}
