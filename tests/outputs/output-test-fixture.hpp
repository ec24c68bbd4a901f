#pragma once

// What the output tests share: the engine started with the built modules, a small canvas showing a colour
// source over a sine tone, x264/AAC encoders, bounded waits on output signals, a log capture, ffprobe and
// ffmpeg helpers, and an nginx with its RTMP module on a free loopback port.

#include <gtest/gtest.h>

#include "../common/test-engine-video.hpp"

#include "zoz.h"
#include "zoz-audio.h"
#include "zoz-data.h"
#include "zoz-encoder.h"
#include "zoz-output.h"
#include "zoz-scene.h"
#include "zoz-service.h"
#include "zoz-source.h"
#include "zoz-video.h"
#include "callback/calldata.h"
#include "callback/signal.h"
#include "util/base.h"
#include "util/platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace outtest {

constexpr uint32_t kCanvasCx = 320;
constexpr uint32_t kCanvasCy = 240;
constexpr uint32_t kFps = 30;
constexpr uint32_t kSampleRate = 48000;
// Colour of the test scene, 0xAABBGGRR: a saturated orange that survives 4:2:0 encoding recognisably.
constexpr uint32_t kSceneColor = 0xFF1060E0u;
constexpr uint8_t kSceneR = 0xE0, kSceneG = 0x60, kSceneB = 0x10;
constexpr const char *kSineId = "output_test_sine";

// ---- a sine tone source that pushes real-time audio from its own thread ----

struct SineSource {
	zoz_source_t *source = nullptr;
	std::atomic<bool> stop{false};
	std::thread thread;

	void run()
	{
		constexpr uint32_t frames = kSampleRate / 100;
		std::vector<float> buf(frames);
		uint64_t pos = 0;
		const uint64_t start = os_gettime_ns();
		uint64_t next = start;
		while (!stop.load()) {
			for (uint32_t i = 0; i < frames; i++) {
				double t = (double)(pos + i) / kSampleRate;
				buf[i] = (float)(0.25 * std::sin(2.0 * M_PI * 440.0 * t));
			}
			zoz_source_audio audio = {};
			audio.data[0] = (const uint8_t *)buf.data();
			audio.data[1] = (const uint8_t *)buf.data();
			audio.frames = frames;
			audio.speakers = SPEAKERS_STEREO;
			audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
			audio.samples_per_sec = kSampleRate;
			audio.timestamp = start + pos * 1000000000ULL / kSampleRate;
			zoz_source_output_audio(source, &audio);
			pos += frames;
			next += 10000000ULL;
			os_sleepto_ns(next);
		}
	}

	static const char *get_name(void *) { return "Output test sine"; }
	static void *create(zoz_data_t *, zoz_source_t *source)
	{
		auto *s = new SineSource;
		s->source = source;
		s->thread = std::thread([s] { s->run(); });
		return s;
	}
	static void destroy(void *data)
	{
		auto *s = static_cast<SineSource *>(data);
		s->stop = true;
		s->thread.join();
		delete s;
	}
};

// Registers the sine type once per engine start.
inline void register_sine_type()
{
	static zoz_source_info info = [] {
		zoz_source_info i = {};
		i.id = kSineId;
		i.type = ZOZ_SOURCE_TYPE_INPUT;
		i.output_flags = ZOZ_SOURCE_AUDIO;
		i.get_name = SineSource::get_name;
		i.create = SineSource::create;
		i.destroy = SineSource::destroy;
		return i;
	}();
	zoz_register_source(&info);
}

// ---- small process and file helpers ----

// Runs a shell command and returns its standard output; `status` gets the exit status.
inline std::string run_capture(const std::string &cmd, int *status = nullptr)
{
	std::string out;
	FILE *pipe = popen(cmd.c_str(), "r");
	if (!pipe) {
		if (status)
			*status = -1;
		return out;
	}
	char buf[65536];
	size_t n;
	while ((n = fread(buf, 1, sizeof(buf), pipe)) > 0)
		out.append(buf, n);
	int rc = pclose(pipe);
	if (status)
		*status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
	return out;
}

inline std::string shell_quote(const std::string &s)
{
	std::string q = "'";
	for (char c : s) {
		if (c == '\'')
			q += "'\\''";
		else
			q += c;
	}
	return q + "'";
}

inline bool have_program(const char *name)
{
	int status = 0;
	run_capture(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
	return status == 0;
}

// A fresh private folder removed with the object.
struct TempDir {
	std::string path;
	TempDir()
	{
		char tmpl[] = "/tmp/tavix-output-test-XXXXXX";
		const char *p = mkdtemp(tmpl);
		path = p ? p : "";
	}
	~TempDir()
	{
		std::error_code ec;
		if (!path.empty() && !getenv("TAVIX_KEEP_TEST_FILES"))
			std::filesystem::remove_all(path, ec);
	}
	std::string file(const std::string &name) const { return path + "/" + name; }
};

// A loopback TCP port that nothing listens on at the moment of the call. It comes from below the kernel's range of
// ephemeral ports when there is room: a port of that range (what binding port 0 gives) can be taken by any outgoing
// connection on the machine before the server told to take it listens, or while a test needs it to stay closed.
inline int free_port()
{
	int low = 32768, high = 60999;
	if (FILE *range = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
		if (fscanf(range, "%d %d", &low, &high) != 2)
			low = 32768, high = 60999;
		fclose(range);
	}
	int first = 20000, last = low - 1;
	if (last - first < 1000)
		first = std::max(1024, high + 1), last = 65535;
	if (last - first < 1000)
		first = 1024, last = 65535;

	std::mt19937 pick{std::random_device{}()};
	std::uniform_int_distribution<int> in(first, last);
	for (int attempt = 0; attempt <= 500; attempt++) {
		int fd = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in addr = {};
		addr.sin_family = AF_INET;
		addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		addr.sin_port = attempt < 500 ? htons((uint16_t)in(pick)) : 0;
		int port = -1;
		if (bind(fd, (sockaddr *)&addr, sizeof(addr)) == 0) {
			socklen_t len = sizeof(addr);
			getsockname(fd, (sockaddr *)&addr, &len);
			port = ntohs(addr.sin_port);
		}
		close(fd);
		if (port > 0)
			return port;
	}
	return -1;
}

inline bool port_accepts(int port)
{
	int fd = socket(AF_INET, SOCK_STREAM, 0);
	sockaddr_in addr = {};
	addr.sin_family = AF_INET;
	addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	addr.sin_port = htons((uint16_t)port);
	bool ok = connect(fd, (sockaddr *)&addr, sizeof(addr)) == 0;
	close(fd);
	return ok;
}

// Polls `cond` every 10 ms until it holds or `timeout_ms` passed.
template <typename F> bool wait_until(F cond, int timeout_ms)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
	while (!cond()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	return true;
}

// ---- ffprobe / ffmpeg ----

struct ProbeStream {
	std::string codec_type;
	std::string codec_name;
	int width = 0;
	int height = 0;
	double fps = 0.0; // from r_frame_rate
	int sample_rate = 0;
	int channels = 0;
};

struct ProbeResult {
	bool ok = false;
	std::string json;
	std::string format_name;
	double duration = 0.0;
	std::vector<ProbeStream> streams;

	const ProbeStream *first(const char *type) const
	{
		for (const auto &s : streams)
			if (s.codec_type == type)
				return &s;
		return nullptr;
	}
};

inline double parse_rate(const char *r)
{
	if (!r || !*r)
		return 0.0;
	double num = 0, den = 1;
	if (sscanf(r, "%lf/%lf", &num, &den) == 2 && den != 0)
		return num / den;
	return atof(r);
}

// ffprobe -show_streams -show_format of `path`, parsed.
inline ProbeResult ffprobe(const std::string &path)
{
	ProbeResult res;
	int status = 0;
	res.json = run_capture(
		"ffprobe -v error -show_streams -show_format -of json " + shell_quote(path) + " 2>/dev/null", &status);
	if (status != 0)
		return res;
	zoz_data_t *root = zoz_data_create_from_json(res.json.c_str());
	if (!root)
		return res;
	res.ok = true;
	zoz_data_t *format = zoz_data_get_obj(root, "format");
	if (format) {
		res.format_name = zoz_data_get_string(format, "format_name");
		res.duration = atof(zoz_data_get_string(format, "duration"));
		zoz_data_release(format);
	}
	zoz_data_array_t *streams = zoz_data_get_array(root, "streams");
	for (size_t i = 0; streams && i < zoz_data_array_count(streams); i++) {
		zoz_data_t *s = zoz_data_array_item(streams, i);
		ProbeStream ps;
		ps.codec_type = zoz_data_get_string(s, "codec_type");
		ps.codec_name = zoz_data_get_string(s, "codec_name");
		ps.width = (int)zoz_data_get_int(s, "width");
		ps.height = (int)zoz_data_get_int(s, "height");
		ps.fps = parse_rate(zoz_data_get_string(s, "r_frame_rate"));
		ps.sample_rate = atoi(zoz_data_get_string(s, "sample_rate"));
		ps.channels = (int)zoz_data_get_int(s, "channels");
		res.streams.push_back(ps);
		zoz_data_release(s);
	}
	zoz_data_array_release(streams);
	zoz_data_release(root);
	return res;
}

// Video packet timing of a file as a player reads it (ffprobe -show_packets), in the stream's time base.
struct VideoTiming {
	int packets = 0;
	int with_dts = 0;      // packets whose container gives a decoding time (Matroska leaves it to the reader)
	int reordered = 0;     // packets whose pts differs from their dts (B-frames)
	int dts_backwards = 0; // packets whose dts is not above the one before
	int pts_before_dts = 0;
	int pts_repeated = 0; // presentation times used twice
};

inline VideoTiming video_timing(const std::string &path)
{
	VideoTiming t;
	std::string out = run_capture("timeout 60 ffprobe -v error -select_streams v:0 -show_entries packet=pts,dts "
				      "-of csv=p=0 " +
				      shell_quote(path) + " 2>/dev/null");
	std::stringstream ss(out);
	std::set<long long> seen;
	long long last_dts = 0;
	for (std::string line; std::getline(ss, line);) {
		long long pts = 0, dts = 0;
		int n = sscanf(line.c_str(), "%lld,%lld", &pts, &dts);
		if (n < 1)
			continue;
		if (n == 2) {
			if (t.with_dts && dts <= last_dts)
				t.dts_backwards++;
			if (pts < dts)
				t.pts_before_dts++;
			if (pts != dts)
				t.reordered++;
			last_dts = dts;
			t.with_dts++;
		}
		if (!seen.insert(pts).second)
			t.pts_repeated++;
		t.packets++;
	}
	return t;
}

struct Rgb {
	int r = -1, g = -1, b = -1;
};

// Decodes the video frame at `seconds` of `path` and returns the colour of its centre pixel (r = -1: failed).
inline Rgb decode_center_pixel(const std::string &path, double seconds = 1.0)
{
	char ss[32];
	snprintf(ss, sizeof(ss), "%.3f", seconds);
	int status = 0;
	std::string raw = run_capture("ffmpeg -v error -ss " + std::string(ss) + " -i " + shell_quote(path) +
					      " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null",
				      &status);
	ProbeResult probe = ffprobe(path);
	const ProbeStream *v = probe.first("video");
	Rgb rgb;
	if (status != 0 || !v || v->width <= 0 || raw.size() < (size_t)v->width * v->height * 3)
		return rgb;
	size_t idx = ((size_t)(v->height / 2) * v->width + v->width / 2) * 3;
	rgb.r = (uint8_t)raw[idx];
	rgb.g = (uint8_t)raw[idx + 1];
	rgb.b = (uint8_t)raw[idx + 2];
	return rgb;
}

inline bool color_near(const Rgb &c, int r, int g, int b, int tol = 24)
{
	return c.r >= 0 && std::abs(c.r - r) <= tol && std::abs(c.g - g) <= tol && std::abs(c.b - b) <= tol;
}

// ---- log capture ----

// Every formatted log line while installed; the previous handler still gets the lines.
struct LogCapture {
	std::mutex mutex;
	std::vector<std::string> lines;
	log_handler_t prev = nullptr;
	void *prev_param = nullptr;

	static void handler(int lvl, const char *fmt, va_list args, void *p)
	{
		auto *self = static_cast<LogCapture *>(p);
		va_list copy;
		va_copy(copy, args);
		char buf[8192];
		vsnprintf(buf, sizeof(buf), fmt, copy);
		va_end(copy);
		{
			std::lock_guard<std::mutex> lock(self->mutex);
			self->lines.emplace_back(buf);
		}
		if (self->prev)
			self->prev(lvl, fmt, args, self->prev_param);
	}

	LogCapture()
	{
		base_get_log_handler(&prev, &prev_param);
		base_set_log_handler(handler, this);
	}
	~LogCapture() { base_set_log_handler(prev, prev_param); }

	// Lines containing `needle`.
	std::vector<std::string> find(const std::string &needle)
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<std::string> hits;
		for (const auto &l : lines)
			if (l.find(needle) != std::string::npos)
				hits.push_back(l);
		return hits;
	}
	size_t count()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return lines.size();
	}
};

// ---- output signals ----

struct SignalEvent {
	std::string name;
	long long code = 0;
	std::string last_error;
	std::thread::id thread;
	bool active_at_signal = false;
};

// Records the signals of one output in arrival order, with bounded waits on them.
class SignalLog {
public:
	explicit SignalLog(zoz_output_t *output) : output_(output)
	{
		signal_handler_t *sh = zoz_output_get_signal_handler(output_);
		for (size_t i = 0; i < kCount; i++) {
			ctx_[i] = {this, kNames[i]};
			signal_handler_connect(sh, kNames[i], on_signal, &ctx_[i]);
		}
	}
	~SignalLog() { disconnect(); }
	SignalLog(const SignalLog &) = delete;
	SignalLog &operator=(const SignalLog &) = delete;

	void disconnect()
	{
		if (!output_)
			return;
		signal_handler_t *sh = zoz_output_get_signal_handler(output_);
		for (size_t i = 0; i < kCount; i++)
			signal_handler_disconnect(sh, kNames[i], on_signal, &ctx_[i]);
		output_ = nullptr;
	}

	// Waits until `name` arrived `count` times in all.
	bool wait_for(const std::string &name, int timeout_ms, size_t count = 1)
	{
		std::unique_lock<std::mutex> lock(mutex_);
		return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
				    [&] { return count_locked(name) >= count; });
	}

	size_t count(const std::string &name)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return count_locked(name);
	}

	std::vector<SignalEvent> events()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		return events_;
	}

	// Names in arrival order.
	std::vector<std::string> names()
	{
		std::lock_guard<std::mutex> lock(mutex_);
		std::vector<std::string> n;
		for (const auto &e : events_)
			n.push_back(e.name);
		return n;
	}

	SignalEvent last(const std::string &name)
	{
		std::lock_guard<std::mutex> lock(mutex_);
		for (auto it = events_.rbegin(); it != events_.rend(); ++it)
			if (it->name == name)
				return *it;
		return {};
	}

private:
	static constexpr size_t kCount = 8;
	static constexpr const char *kNames[kCount] = {"starting", "start",      "stopping",  "stop",
						       "activate", "deactivate", "reconnect", "reconnect_success"};

	struct Ctx {
		SignalLog *log;
		const char *name;
	};

	static void on_signal(void *data, calldata_t *cd)
	{
		auto *ctx = static_cast<Ctx *>(data);
		ctx->log->record(ctx->name, cd);
	}

	void record(const char *name, calldata_t *cd)
	{
		SignalEvent e;
		e.thread = std::this_thread::get_id();
		e.name = name;
		long long code = 0;
		if (calldata_get_int(cd, "code", &code))
			e.code = code;
		const char *err = nullptr;
		if (calldata_get_string(cd, "last_error", &err) && err)
			e.last_error = err;
		zoz_output_t *out = (zoz_output_t *)calldata_ptr(cd, "output");
		e.active_at_signal = out ? zoz_output_active(out) : false;
		std::lock_guard<std::mutex> lock(mutex_);
		events_.push_back(e);
		cv_.notify_all();
	}

	size_t count_locked(const std::string &name)
	{
		size_t n = 0;
		for (const auto &e : events_)
			n += e.name == name;
		return n;
	}

	zoz_output_t *output_;
	Ctx ctx_[kCount] = {};
	std::mutex mutex_;
	std::condition_variable cv_;
	std::vector<SignalEvent> events_;
};

// ---- the engine ----

// Starts the engine in a scratch folder with the built modules, a kCanvasCx x kCanvasCy canvas at kFps, audio at
// 48 kHz stereo, and (unless `with_scene` is false) program channel 0 showing a scene with a colour source filling
// the canvas over a sine tone.
class OutputEngine {
public:
	void start(std::initializer_list<const char *> extra_modules = {}, bool with_scene = true)
	{
		setenv("PULSE_SERVER", "unix:/nonexistent-tavix-test-pulse", 1);
		ASSERT_TRUE(zoz_startup("en-US", scratch_.path.c_str(), nullptr));
		started_ = true;
		std::string data = std::string(OUTPUT_TEST_DATA_DIR) + "/%module%";
		zoz_add_module_path(OUTPUT_TEST_MODULE_DIR, data.c_str());
		for (const char *name : {"image-source", "zoz-ffmpeg", "zoz-x264", "zoz-outputs", "rtmp-services"})
			zoz_add_safe_module(name);
		for (const char *name : extra_modules)
			zoz_add_safe_module(name);
		zoz_module_failure_info failures = {};
		zoz_load_all_modules2(&failures);
		zoz_module_failure_info_free(&failures);
		register_sine_type();

		ASSERT_EQ(ResetVideo(kCanvasCx, kCanvasCy, VIDEO_FORMAT_NV12), ZOZ_VIDEO_SUCCESS);
		zoz_audio_info2 audio = {kSampleRate, SPEAKERS_STEREO, 0, false};
		ASSERT_TRUE(zoz_reset_audio2(&audio));
		if (!with_scene)
			return;

		scene_ = zoz_scene_create("output test scene");
		ASSERT_NE(scene_, nullptr);
		zoz_data_t *cs = zoz_data_create();
		zoz_data_set_int(cs, "color", kSceneColor);
		zoz_data_set_int(cs, "width", kCanvasCx);
		zoz_data_set_int(cs, "height", kCanvasCy);
		color_ = zoz_source_create("color_source", "output test colour", cs, nullptr);
		zoz_data_release(cs);
		ASSERT_NE(color_, nullptr);
		sine_ = zoz_source_create(kSineId, "output test sine", nullptr, nullptr);
		ASSERT_NE(sine_, nullptr);
		zoz_scene_add(scene_, color_);
		zoz_scene_add(scene_, sine_);
		zoz_set_output_source(0, zoz_scene_get_source(scene_));
	}

	void stop()
	{
		if (!started_)
			return;
		zoz_set_output_source(0, nullptr);
		if (color_)
			zoz_source_remove(color_);
		if (sine_)
			zoz_source_remove(sine_);
		zoz_source_release(color_);
		zoz_source_release(sine_);
		if (scene_) {
			zoz_source_remove(zoz_scene_get_source(scene_));
			zoz_scene_release(scene_);
		}
		color_ = sine_ = nullptr;
		scene_ = nullptr;
		zoz_shutdown();
		unsetenv("PULSE_SERVER");
		started_ = false;
	}

	~OutputEngine() { stop(); }

	const TempDir &scratch() const { return scratch_; }

private:
	TempDir scratch_;
	zoz_scene_t *scene_ = nullptr;
	zoz_source_t *color_ = nullptr;
	zoz_source_t *sine_ = nullptr;
	bool started_ = false;
};

// An x264 encoder on the program video, CBR at `kbps` with `preset`, 1 s keyframes; new reference.
inline zoz_encoder_t *create_x264(const char *name, int kbps = 800, const char *preset = "veryfast",
				  const char *extra_json = nullptr)
{
	zoz_data_t *s = extra_json ? zoz_data_create_from_json(extra_json) : zoz_data_create();
	zoz_data_set_int(s, "bitrate", kbps);
	zoz_data_set_string(s, "rate_control", "CBR");
	zoz_data_set_string(s, "preset", preset);
	zoz_data_set_int(s, "keyint_sec", 1);
	zoz_encoder_t *enc = zoz_video_encoder_create("zoz_x264", name, s, nullptr);
	zoz_data_release(s);
	if (enc)
		zoz_encoder_set_video(enc, zoz_get_video());
	return enc;
}

// An AAC encoder on mixer `mixer` of the program audio at `kbps`; new reference.
inline zoz_encoder_t *create_aac(const char *name, int kbps = 128, size_t mixer = 0)
{
	zoz_data_t *s = zoz_data_create();
	zoz_data_set_int(s, "bitrate", kbps);
	zoz_encoder_t *enc = zoz_audio_encoder_create("ffmpeg_aac", name, s, mixer, nullptr);
	zoz_data_release(s);
	if (enc)
		zoz_encoder_set_audio(enc, zoz_get_audio());
	return enc;
}

// A stand-in for "rtmp_custom" while no module registers it: the server and key settings as they are.
struct PlainRtmpService {
	zoz_data_t *settings;
	static const char *get_name(void *) { return "Output test RTMP service"; }
	static void *create(zoz_data_t *settings, zoz_service_t *) { return new PlainRtmpService{settings}; }
	static void destroy(void *data) { delete static_cast<PlainRtmpService *>(data); }
	static const char *url(void *data)
	{
		return zoz_data_get_string(static_cast<PlainRtmpService *>(data)->settings, "server");
	}
	static const char *key(void *data)
	{
		return zoz_data_get_string(static_cast<PlainRtmpService *>(data)->settings, "key");
	}
	static const char *protocol(void *) { return "RTMP"; }
};

// "rtmp_custom" when registered, else the stand-in (registered on first use).
inline const char *custom_service_id()
{
	if (zoz_service_get_display_name("rtmp_custom"))
		return "rtmp_custom";
	static const char *id = "output_test_rtmp_custom";
	if (!zoz_service_get_display_name(id)) {
		static zoz_service_info info = [] {
			zoz_service_info i = {};
			i.id = "output_test_rtmp_custom";
			i.get_name = PlainRtmpService::get_name;
			i.create = PlainRtmpService::create;
			i.destroy = PlainRtmpService::destroy;
			i.get_url = PlainRtmpService::url;
			i.get_key = PlainRtmpService::key;
			i.get_protocol = PlainRtmpService::protocol;
			return i;
		}();
		zoz_register_service(&info);
	}
	return id;
}

// An "rtmp_custom" service with `server` and `key`; new reference.
inline zoz_service_t *create_custom_service(const std::string &server, const std::string &key)
{
	zoz_data_t *s = zoz_data_create();
	zoz_data_set_string(s, "server", server.c_str());
	zoz_data_set_string(s, "key", key.c_str());
	zoz_service_t *svc = zoz_service_create(custom_service_id(), "output test service", s, nullptr);
	zoz_data_release(s);
	return svc;
}

// ---- nginx with the RTMP module ----

// Why RTMP tests cannot run here ("" when they can).
inline std::string nginx_missing_reason()
{
	if (access("/usr/sbin/nginx", X_OK) != 0 && !have_program("nginx"))
		return "nginx is not installed (scripts/setup installs nginx and libnginx-mod-rtmp)";
	if (access("/usr/lib/nginx/modules/ngx_rtmp_module.so", R_OK) != 0)
		return "the nginx RTMP module is not installed (libnginx-mod-rtmp)";
	return "";
}

// One nginx process (no master, no daemon) serving application "live" on a free loopback port and recording
// every stream to <dir>/<stream name>.flv.
class NginxRtmp {
public:
	~NginxRtmp() { kill_now(); }

	int port() const { return port_; }
	const std::string &dir() const { return tmp_.path; }
	std::string url() const { return "rtmp://127.0.0.1:" + std::to_string(port_) + "/live"; }
	std::string recording(const std::string &name) const { return tmp_.file(name + ".flv"); }

	// Starts nginx (on the same port when it ran before); false when it does not listen within 10 s.
	bool start()
	{
		if (port_ <= 0)
			port_ = free_port();
		write_config();
		const char *bin = access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
		pid_ = fork();
		if (pid_ == 0) {
			int fd = open("/dev/null", O_RDWR);
			dup2(fd, 0);
			dup2(fd, 1);
			dup2(fd, 2);
			std::string conf = tmp_.file("nginx.conf");
			std::string err = tmp_.file("error.log");
			execlp(bin, bin, "-p", tmp_.path.c_str(), "-c", conf.c_str(), "-e", err.c_str(),
			       (char *)nullptr);
			_exit(127);
		}
		if (pid_ < 0)
			return false;
		return wait_until([&] { return exited() || port_accepts(port_); }, 10000) && !exited();
	}

	// Kills nginx at once (SIGKILL) and reaps it; the port is free afterwards.
	void kill_now()
	{
		if (pid_ <= 0)
			return;
		kill(pid_, SIGKILL);
		waitpid(pid_, nullptr, 0);
		pid_ = -1;
	}

	// Stops nginx cleanly (SIGQUIT: finishes recordings) within 10 s, else kills it.
	void stop()
	{
		if (pid_ <= 0)
			return;
		kill(pid_, SIGQUIT);
		if (!wait_until([&] { return exited(); }, 10000))
			kill_now();
		pid_ = -1;
	}

	std::string error_log() const
	{
		std::ifstream f(tmp_.file("error.log"));
		return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
	}

private:
	bool exited()
	{
		if (pid_ <= 0)
			return true;
		int status = 0;
		if (waitpid(pid_, &status, WNOHANG) == pid_) {
			pid_ = -1;
			return true;
		}
		return false;
	}

	void write_config()
	{
		std::ofstream f(tmp_.file("nginx.conf"));
		f << "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
		  << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
		  << "pid " << tmp_.file("nginx.pid") << ";\n"
		  << "error_log " << tmp_.file("error.log") << " info;\n"
		  << "events { worker_connections 64; }\n"
		  /* The RTMP module's access log would default to a system folder a normal user cannot write. */
		  << "rtmp {\n  access_log off;\n  server {\n    listen 127.0.0.1:" << port_
		  << ";\n    chunk_size 4096;\n"
		  << "    application live {\n      live on;\n      record all;\n      record_path " << tmp_.path
		  << ";\n      record_unique off;\n    }\n  }\n}\n";
	}

	TempDir tmp_;
	int port_ = -1;
	pid_t pid_ = -1;
};

// Skips the current test when nginx or its RTMP module is missing.
#define OUTTEST_REQUIRE_NGINX()                                                        \
	do {                                                                           \
		std::string reason_ = outtest::nginx_missing_reason();                 \
		if (!reason_.empty())                                                  \
			GTEST_SKIP() << "RTMP tests need a local ingest: " << reason_; \
	} while (0)

/* An engine with one x264 video and one AAC audio encoder for each test, and a scratch folder. */
class EncoderPairTest : public ::testing::Test {
protected:
	explicit EncoderPairTest(const char *preset = "ultrafast") : preset_(preset) {}

	void SetUp() override
	{
		engine.start();
		video = create_x264("test video", 800, preset_);
		audio = create_aac("test audio");
		ASSERT_NE(video, nullptr);
		ASSERT_NE(audio, nullptr);
	}
	void TearDown() override
	{
		zoz_encoder_release(audio);
		zoz_encoder_release(video);
		engine.stop();
	}

	const char *preset_;
	OutputEngine engine;
	TempDir dir;
	zoz_encoder_t *video = nullptr;
	zoz_encoder_t *audio = nullptr;
};

} // namespace outtest
