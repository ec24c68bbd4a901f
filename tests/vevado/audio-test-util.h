#pragma once

// Shared by the audio tests: an engine with a test tone source type, tone packets, and a capture of the
// six mixes as the audio output hands them out.

#include <gtest/gtest.h>

#include "zoz.h"
#include "util/platform.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace audio_test {

constexpr uint32_t kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
constexpr uint64_t kMs = 1000000ULL;
// How far ahead of the clock tones start: pushing them must finish before the mix reaches them, even on a
// busy machine, or they arrive late and get cut.
constexpr uint64_t kLeadNs = 150 * kMs;

// A source type whose audio the test pushes itself with zoz_source_output_audio.
inline const char *tone_name(void *)
{
	return "Test tone";
}
inline void *tone_create(zoz_data_t *, zoz_source_t *source)
{
	return source;
}
inline void tone_destroy(void *) {}

inline void register_tone_type()
{
	static zoz_source_info info = [] {
		zoz_source_info i = {};
		i.id = "audio_test_tone";
		i.type = ZOZ_SOURCE_TYPE_INPUT;
		i.output_flags = ZOZ_SOURCE_AUDIO;
		i.get_name = tone_name;
		i.create = tone_create;
		i.destroy = tone_destroy;
		return i;
	}();
	zoz_register_source(&info);
}

// Planar float samples of one or more channels, and how to hand them to a source in 10 ms packets.
struct Tone {
	std::vector<std::vector<float>> channels;

	static Tone sine(size_t channel_count, double freq, double amplitude, double seconds, double phase = 0.0,
			 uint32_t rate = kRate)
	{
		Tone t;
		size_t frames = (size_t)(seconds * rate);
		t.channels.assign(channel_count, std::vector<float>(frames));
		for (size_t i = 0; i < frames; i++) {
			float v = (float)(amplitude * std::sin(2.0 * kPi * freq * (double)i / rate + phase));
			for (auto &ch : t.channels)
				ch[i] = v;
		}
		return t;
	}

	void push(zoz_source_t *source, uint64_t start_ts, uint32_t rate = kRate,
		  speaker_layout speakers = SPEAKERS_STEREO) const
	{
		const size_t packet = rate / 100;
		const size_t frames = channels[0].size();
		for (size_t pos = 0; pos < frames; pos += packet) {
			zoz_source_audio audio = {};
			for (size_t ch = 0; ch < channels.size(); ch++)
				audio.data[ch] = (const uint8_t *)(channels[ch].data() + pos);
			audio.frames = (uint32_t)std::min(packet, frames - pos);
			audio.speakers = speakers;
			audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
			audio.samples_per_sec = rate;
			audio.timestamp = start_ts + (uint64_t)pos * 1000000000ULL / rate;
			zoz_source_output_audio(source, &audio);
		}
	}
};

// Every block of the six mixes, each sample placed by its block's timestamp.
struct MixCapture {
	struct Block {
		uint64_t ts;
		std::vector<std::vector<float>> channels;
	};
	std::mutex mutex;
	std::array<std::vector<Block>, MAX_AUDIO_MIXES> mixes;
	audio_t *audio = nullptr;
	size_t channels = 0;

	~MixCapture() { disconnect(); }

	static void on_audio(void *param, size_t mix, audio_data *data)
	{
		auto *self = static_cast<MixCapture *>(param);
		Block block;
		block.ts = data->timestamp;
		for (size_t ch = 0; ch < self->channels; ch++) {
			const float *src = (const float *)data->data[ch];
			block.channels.emplace_back(src, src + data->frames);
		}
		std::lock_guard<std::mutex> lock(self->mutex);
		self->mixes[mix].push_back(std::move(block));
	}

	void connect()
	{
		audio = zoz_get_audio();
		ASSERT_NE(audio, nullptr);
		channels = audio_output_get_channels(audio);
		for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
			ASSERT_TRUE(audio_output_connect(audio, m, nullptr, on_audio, this));
	}

	void disconnect()
	{
		if (!audio)
			return;
		for (size_t m = 0; m < MAX_AUDIO_MIXES; m++)
			audio_output_disconnect(audio, m, on_audio, this);
		audio = nullptr;
	}

	// Waits (bounded) until mix 0 has audio up to `ts`.
	bool wait_until_covered(uint64_t ts, uint64_t timeout_ns = 5000 * kMs)
	{
		const uint64_t deadline = os_gettime_ns() + timeout_ns;
		while (os_gettime_ns() < deadline) {
			{
				std::lock_guard<std::mutex> lock(mutex);
				const auto &blocks = mixes[0];
				if (!blocks.empty() &&
				    blocks.back().ts + AUDIO_OUTPUT_FRAMES * 1000000000ULL / kRate >= ts)
					return true;
			}
			os_sleep_ms(5);
		}
		return false;
	}

	// Samples of one mix channel in [from, to), by timestamp.
	std::vector<float> samples(size_t mix, size_t ch, uint64_t from, uint64_t to)
	{
		std::lock_guard<std::mutex> lock(mutex);
		std::vector<float> out;
		for (const auto &block : mixes[mix]) {
			for (size_t i = 0; i < block.channels[ch].size(); i++) {
				uint64_t t = block.ts + (uint64_t)i * 1000000000ULL / kRate;
				if (t >= from && t < to)
					out.push_back(block.channels[ch][i]);
			}
		}
		return out;
	}

	// Timestamp of the first sample of a mix channel whose magnitude exceeds `threshold`, 0 for none.
	uint64_t onset(size_t mix, size_t ch, float threshold = 1e-3f)
	{
		std::lock_guard<std::mutex> lock(mutex);
		for (const auto &block : mixes[mix])
			for (size_t i = 0; i < block.channels[ch].size(); i++)
				if (std::fabs(block.channels[ch][i]) > threshold)
					return block.ts + (uint64_t)i * 1000000000ULL / kRate;
		return 0;
	}
};

inline double rms(const std::vector<float> &v)
{
	if (v.empty())
		return 0.0;
	double sum = 0.0;
	for (float x : v)
		sum += (double)x * x;
	return std::sqrt(sum / (double)v.size());
}

inline float peak(const std::vector<float> &v)
{
	float p = 0.0f;
	for (float x : v)
		p = std::max(p, std::fabs(x));
	return p;
}

// An engine with audio at 48 kHz stereo and the tone type registered; no sound server is used.
struct AudioEngine : ::testing::Test {
	std::string saved_pulse_server;
	bool had_pulse_server = false;

	void SetUp() override
	{
		if (const char *server = std::getenv("PULSE_SERVER")) {
			had_pulse_server = true;
			saved_pulse_server = server;
		}
		setenv("PULSE_SERVER", "unix:/nonexistent/tavix-test-no-sound-server", 1);

		ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-audio-test", nullptr));
		register_tone_type();
		zoz_audio_info2 info = {kRate, SPEAKERS_STEREO, 0, false};
		ASSERT_TRUE(zoz_reset_audio2(&info));
	}

	void TearDown() override
	{
		zoz_shutdown();
		if (had_pulse_server)
			setenv("PULSE_SERVER", saved_pulse_server.c_str(), 1);
		else
			unsetenv("PULSE_SERVER");
	}

	zoz_source_t *tone_source(const char *name, uint32_t mixers)
	{
		zoz_source_t *source = zoz_source_create_private("audio_test_tone", name, nullptr);
		EXPECT_NE(source, nullptr);
		zoz_source_set_audio_mixers(source, mixers);
		zoz_source_set_audio_active(source, true);
		// Only sources that play in the program reach the mixes: each tone gets an output channel.
		zoz_set_output_source(next_channel++, source);
		return source;
	}

	uint32_t next_channel = 1;
};

} // namespace audio_test
