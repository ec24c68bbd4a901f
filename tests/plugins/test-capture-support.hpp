#pragma once

// Shared by the media, audio capture, screen capture and camera module tests: an engine with those modules
// loaded from the build's module folder, video on a small canvas and audio at 48 kHz without a sound server;
// probes that read the canvas and mix 1 as an output would; signal counters and bounded waits.

#include <gtest/gtest.h>

#include "test-plugin-engine.hpp"

#include "zoz.h"
#include "zoz-source.h"
#include "zoz-scene.h"
#include "zoz-video.h"
#include "zoz-audio.h"
#include "callback/signal.h"
#include "util/platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace captest {

using plugengine::kCanvasCx;
using plugengine::kCanvasCy;
using plugengine::media_dir;
constexpr uint32_t kRate = 48000;

// Polls `done` until it holds or `timeout` passed; the result of the last poll.
inline bool wait_until(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(10))
{
	auto deadline = std::chrono::steady_clock::now() + timeout;
	while (!done()) {
		if (std::chrono::steady_clock::now() > deadline)
			return done();
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}
	return true;
}

// Runs the ffmpeg tool with `args` writing `path`; true when the file exists afterwards. The file is written
// under a name of this process and renamed into place, since test processes running side by side make the same
// fixtures and must never read one half-written.
inline bool ffmpeg_make(const std::string &args, const std::string &path)
{
	std::filesystem::path target(path);
	std::filesystem::path temp = target.parent_path() / ("." + target.stem().string() + "." +
							     std::to_string(getpid()) + target.extension().string());
	std::string cmd = "ffmpeg -nostdin -y -loglevel error " + args + " '" + temp.string() + "'";
	if (std::system(cmd.c_str()) != 0)
		return false;
	std::error_code ec;
	std::filesystem::rename(temp, target, ec);
	return !ec && std::filesystem::exists(target);
}

// The latest canvas frame as the program output hands it out (BGRA rows).
class CanvasProbe {
public:
	CanvasProbe()
	{
		video = zoz_get_video();
		if (video)
			connected = video_output_connect(video, nullptr, on_frame, this);
	}
	~CanvasProbe()
	{
		if (connected)
			video_output_disconnect(video, on_frame, this);
	}

	// BGRA of one canvas pixel in the latest frame, or {-1,-1,-1,-1} before any frame.
	std::vector<int> pixel(uint32_t x, uint32_t y)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (frame.empty())
			return {-1, -1, -1, -1};
		const uint8_t *p = &frame[(static_cast<size_t>(y) * kCanvasCx + x) * 4];
		return {p[0], p[1], p[2], p[3]};
	}

	// Waits (bounded) until the pixel is within `tol` of `bgr` in every colour channel.
	bool wait_for_color(uint32_t x, uint32_t y, std::vector<int> bgr, int tol,
			    std::chrono::milliseconds timeout = std::chrono::seconds(10))
	{
		return wait_until([&] { return near(pixel(x, y), bgr, tol); }, timeout);
	}

	static bool near(const std::vector<int> &px, const std::vector<int> &bgr, int tol)
	{
		for (size_t c = 0; c < 3; c++)
			if (std::abs(px[c] - bgr[c]) > tol)
				return false;
		return true;
	}

	bool connected = false;

private:
	static void on_frame(void *param, video_data *data)
	{
		auto *self = static_cast<CanvasProbe *>(param);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->frame.resize(static_cast<size_t>(kCanvasCx) * kCanvasCy * 4);
		for (uint32_t y = 0; y < kCanvasCy; y++)
			memcpy(&self->frame[static_cast<size_t>(y) * kCanvasCx * 4],
			       data->data[0] + static_cast<size_t>(y) * data->linesize[0], kCanvasCx * 4);
	}

	video_t *video = nullptr;
	std::mutex mutex;
	std::vector<uint8_t> frame;
};

// The first channel of mix 1 (track 1) as it leaves the mixer.
class MixProbe {
public:
	MixProbe()
	{
		audio = zoz_get_audio();
		if (audio)
			connected = audio_output_connect(audio, 0, nullptr, on_audio, this);
	}
	~MixProbe()
	{
		if (connected)
			audio_output_disconnect(audio, 0, on_audio, this);
	}

	// Forgets what arrived so far.
	void clear()
	{
		std::lock_guard<std::mutex> lock(mutex);
		samples.clear();
	}

	// Peak magnitude of everything that arrived since the last clear().
	float peak()
	{
		std::lock_guard<std::mutex> lock(mutex);
		float p = 0.0f;
		for (float s : samples)
			p = std::max(p, std::fabs(s));
		return p;
	}

	// Root mean square of the loudest `window` samples' stretch since the last clear().
	double rms_of_tail(size_t window)
	{
		std::lock_guard<std::mutex> lock(mutex);
		if (samples.size() < window)
			return 0.0;
		double sum = 0.0;
		for (size_t i = samples.size() - window; i < samples.size(); i++)
			sum += double(samples[i]) * samples[i];
		return std::sqrt(sum / double(window));
	}

	size_t count()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return samples.size();
	}

	bool connected = false;

private:
	static void on_audio(void *param, size_t, audio_data *data)
	{
		auto *self = static_cast<MixProbe *>(param);
		const float *plane = reinterpret_cast<const float *>(data->data[0]);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->samples.insert(self->samples.end(), plane, plane + data->frames);
	}

	audio_t *audio = nullptr;
	std::mutex mutex;
	std::vector<float> samples;
};

// Counts emissions of one signal of a source.
class SignalCounter {
public:
	SignalCounter(zoz_source_t *source, const char *signal)
	    : handler(zoz_source_get_signal_handler(source)), name(signal)
	{
		signal_handler_connect(handler, name.c_str(), on_signal, this);
	}
	~SignalCounter() { signal_handler_disconnect(handler, name.c_str(), on_signal, this); }

	int count() const { return calls.load(); }

private:
	static void on_signal(void *param, calldata_t *) { static_cast<SignalCounter *>(param)->calls++; }

	signal_handler_t *handler;
	std::string name;
	std::atomic<int> calls{0};
};

// The engine with this suite's modules loaded, video at 30 fps on a 64x48 BGRA canvas and audio at 48 kHz
// stereo; no sound server is reachable.
class CaptureEngine : public ::testing::Test {
protected:
	void SetUp() override
	{
		plugengine::start_engine("unix:/nonexistent/tavix-capture-test-no-sound-server",
					 "/tmp/tavix-capture-tests",
					 {"zoz-ffmpeg", "win-wasapi", "win-capture", "win-dshow"}, kRate);
	}

	void TearDown() override
	{
		zoz_set_output_source(0, nullptr);
		if (scene)
			zoz_scene_release(scene);
		scene = nullptr;
		plugengine::stop_engine();
	}

	// A private source of type `id` with settings given as JSON (empty: none); new reference.
	static zoz_source_t *create(const char *id, const std::string &json = "", const char *name = "capture test")
	{
		return plugengine::create_source(id, json, name);
	}

	// Puts `source` alone in a scene on channel 0, so it is shown and active in the program output.
	void show_on_canvas(zoz_source_t *source)
	{
		scene = zoz_scene_create_private("capture test scene");
		ASSERT_NE(zoz_scene_add(scene, source), nullptr);
		zoz_set_output_source(0, zoz_scene_get_source(scene));
	}

	// The string values of the list property `name` of `props`.
	static std::vector<std::string> list_values(zoz_properties_t *props, const char *name)
	{
		std::vector<std::string> values;
		zoz_property_t *list = zoz_properties_get(props, name);
		EXPECT_NE(list, nullptr) << name;
		for (size_t i = 0; list && i < zoz_property_list_item_count(list); i++) {
			const char *v = zoz_property_list_item_string(list, i);
			values.emplace_back(v ? v : "");
		}
		return values;
	}

	zoz_scene_t *scene = nullptr;
};

} // namespace captest
