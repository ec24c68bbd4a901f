#pragma once

/* Helpers of the output tests: an engine with small video and audio running, a scripted raw output type
 * ("outtest_raw"), a recording of output signals, and bounded waits. */

#include <gtest/gtest.h>

#include "zoz.h"
#include "zoz-output.h"
#include "zoz-service.h"
#include "zoz-encoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace outtest {

/* Polls `done` until it holds or 10 s passed; the result of the last poll. */
inline bool wait_until(const std::function<bool()> &done)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!done()) {
		if (std::chrono::steady_clock::now() > deadline)
			return done();
		std::this_thread::sleep_for(std::chrono::milliseconds(2));
	}
	return true;
}

/* ---- "outtest_raw": a raw video output driven by a script ---- */

/* What the type does when it is started. Every start takes the next entry; past the end, the last repeats. */
enum class StartStep {
	Begin,         /* begins data capture inside start */
	BeginLater,    /* begins data capture from its own thread */
	Hang,          /* never connects (until stopped) */
	Fail,          /* sets the last error, signals `code` and returns false */
	FailSilently,  /* returns false without a code */
	BeginThenDrop, /* begins, then signals `code` from its own thread */
};

struct Step {
	StartStep what;
	int code = 0;
	const char *error = nullptr;
};

struct RawScript {
	std::mutex mutex;
	std::vector<Step> steps;
	size_t next = 0;
	std::atomic<int> starts{0};
	std::atomic<int> stops{0};
	std::atomic<int> frames{0};
	bool end_on_stop = true; /* stop ends data capture at once */
};

inline RawScript &script()
{
	static RawScript s;
	return s;
}

struct RawOutput {
	zoz_output_t *output;
	std::thread worker;
};

inline void raw_join(RawOutput *out)
{
	if (out->worker.joinable())
		out->worker.join();
}

inline const char *raw_name(void *)
{
	return "Output test raw";
}

inline void *raw_create(zoz_data_t *, zoz_output_t *output)
{
	return new RawOutput{output, {}};
}

inline void raw_destroy(void *data)
{
	auto *out = static_cast<RawOutput *>(data);
	raw_join(out);
	delete out;
}

inline bool raw_start(void *data)
{
	auto *out = static_cast<RawOutput *>(data);
	RawScript &s = script();
	Step step{StartStep::Begin};
	{
		std::lock_guard<std::mutex> lock(s.mutex);
		if (!s.steps.empty()) {
			step = s.steps[s.next < s.steps.size() ? s.next : s.steps.size() - 1];
			s.next++;
		}
	}
	s.starts++;
	raw_join(out);
	zoz_output_t *output = out->output;
	switch (step.what) {
	case StartStep::Begin:
		return zoz_output_begin_data_capture(output);
	case StartStep::BeginLater:
		out->worker = std::thread([output] { zoz_output_begin_data_capture(output); });
		return true;
	case StartStep::Hang:
		return true;
	case StartStep::Fail:
		zoz_output_set_last_error(output, step.error);
		zoz_output_signal_stop(output, step.code);
		return false;
	case StartStep::FailSilently:
		return false;
	case StartStep::BeginThenDrop: {
		if (!zoz_output_begin_data_capture(output))
			return false;
		int code = step.code;
		const char *error = step.error;
		out->worker = std::thread([output, code, error] {
			zoz_output_set_last_error(output, error);
			zoz_output_signal_stop(output, code);
		});
		return true;
	}
	}
	return false;
}

inline void raw_stop(void *data, uint64_t)
{
	auto *out = static_cast<RawOutput *>(data);
	script().stops++;
	if (script().end_on_stop)
		zoz_output_end_data_capture(out->output);
}

inline void raw_video(void *, video_data *)
{
	script().frames++;
}

inline void register_raw_type(const char *id = "outtest_raw", const char *protocols = nullptr)
{
	zoz_output_info info = {};
	info.id = id;
	info.flags = ZOZ_OUTPUT_VIDEO | ZOZ_OUTPUT_CAN_PAUSE;
	info.get_name = raw_name;
	info.create = raw_create;
	info.destroy = raw_destroy;
	info.start = raw_start;
	info.stop = raw_stop;
	info.raw_video = raw_video;
	info.protocols = protocols;
	zoz_register_output(&info);
}

inline void reset_script(std::vector<Step> steps)
{
	RawScript &s = script();
	std::lock_guard<std::mutex> lock(s.mutex);
	s.steps = std::move(steps);
	s.next = 0;
	s.starts = 0;
	s.stops = 0;
	s.frames = 0;
	s.end_on_stop = true;
}

/* ---- signal recording ---- */

struct SignalEvent {
	std::string name;
	std::thread::id thread;
	bool active_at_signal = false;
	long long code = 0;
	std::string last_error;
	long long timeout_sec = -1;
};

/* Records every signal of one output; `on_signal` (optional) runs inside the handler. */
struct SignalLog {
	std::mutex mutex;
	std::condition_variable cond;
	std::vector<SignalEvent> events;
	std::function<void(const std::string &)> on_signal;
	zoz_output_t *output = nullptr;

	static void handler(void *data, const char *signal, calldata_t *cd)
	{
		auto *log = static_cast<SignalLog *>(data);
		SignalEvent ev;
		ev.name = signal;
		ev.thread = std::this_thread::get_id();
		auto *output = static_cast<zoz_output_t *>(calldata_ptr(cd, "output"));
		ev.active_at_signal = zoz_output_active(output);
		long long value = 0;
		if (calldata_get_int(cd, "code", &value))
			ev.code = value;
		if (calldata_get_int(cd, "timeout_sec", &value))
			ev.timeout_sec = value;
		const char *text = nullptr;
		if (calldata_get_string(cd, "last_error", &text) && text)
			ev.last_error = text;
		if (log->on_signal)
			log->on_signal(ev.name);
		std::lock_guard<std::mutex> lock(log->mutex);
		log->events.push_back(ev);
		log->cond.notify_all();
	}

	void attach(zoz_output_t *out)
	{
		output = out;
		signal_handler_connect_global(zoz_output_get_signal_handler(out), handler, this);
	}

	void detach()
	{
		if (output)
			signal_handler_disconnect_global(zoz_output_get_signal_handler(output), handler, this);
		output = nullptr;
	}

	~SignalLog() { detach(); }

	std::vector<std::string> names()
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<std::string> out;
		for (auto &ev : events)
			out.push_back(ev.name);
		return out;
	}

	size_t count(const std::string &name)
	{
		std::lock_guard<std::mutex> lock(mutex);
		size_t n = 0;
		for (auto &ev : events)
			n += ev.name == name;
		return n;
	}

	/* Waits until `name` was seen `times` times. */
	bool wait_for(const std::string &name, size_t times = 1)
	{
		std::unique_lock<std::mutex> lock(mutex);
		return cond.wait_for(lock, std::chrono::seconds(10), [&] {
			size_t n = 0;
			for (auto &ev : events)
				n += ev.name == name;
			return n >= times;
		});
	}

	SignalEvent first(const std::string &name)
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (auto &ev : events)
			if (ev.name == name)
				return ev;
		return {};
	}
};

/* ---- engine ---- */

inline zoz_video_info small_video()
{
	zoz_video_info ovi = {};
	ovi.graphics_module = "vevado-opengl";
	ovi.fps_num = 30;
	ovi.fps_den = 1;
	ovi.base_width = 32;
	ovi.base_height = 32;
	ovi.output_width = 32;
	ovi.output_height = 32;
	ovi.output_format = VIDEO_FORMAT_I420;
	ovi.gpu_conversion = true;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZOZ_SCALE_BICUBIC;
	return ovi;
}

/* An engine with 32x32 video at 30 fps and 48 kHz stereo audio and the raw test output registered. */
struct OutputEngine : ::testing::Test {
	void SetUp() override
	{
		setenv("PULSE_SERVER", "unix:/nonexistent/tavix-test-no-sound-server", 1);
		ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
		zoz_video_info ovi = small_video();
		ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);
		zoz_audio_info2 audio = {48000, SPEAKERS_STEREO, 0, false};
		ASSERT_TRUE(zoz_reset_audio2(&audio));
		register_raw_type();
		reset_script({});
	}

	void TearDown() override { zoz_shutdown(); }
};

} // namespace outtest
