// The audio pipeline end to end: tones pushed into sources come out of the six mixes of the engine's
// audio output with the sources' tracks, volume, balance, mute, sync offset and format conversion.

#include "audio-test-util.h"

#include <atomic>

using namespace audio_test;

namespace {

using AudioPipeline = AudioEngine;

const double kSineRms = 1.0 / std::sqrt(2.0);

} // namespace

TEST_F(AudioPipeline, TracksFollowTheMixersMaskAndRefusedPacketsAddNothing)
{
	MixCapture cap;
	cap.connect();

	// A: 440 Hz at 0.25 on tracks 1, 3, 5; B: 1000 Hz at 0.5 on tracks 2, 3, 6. Track 4 gets only a
	// monitor-only source and refused packets.
	zoz_source_t *a = tone_source("a", 0x15);
	zoz_source_t *b = tone_source("b", 0x26);
	zoz_source_t *monitored = tone_source("monitor only", 0x08);
	zoz_source_set_monitoring_type(monitored, ZOZ_MONITORING_TYPE_MONITOR_ONLY);
	zoz_source_t *bad = tone_source("bad packets", 0x08);

	const uint64_t t0 = os_gettime_ns() + kLeadNs;
	Tone::sine(2, 440.0, 0.25, 0.3).push(a, t0);
	Tone::sine(2, 1000.0, 0.5, 0.3).push(b, t0);
	Tone::sine(2, 700.0, 1.0, 0.3).push(monitored, t0);

	Tone loud = Tone::sine(2, 700.0, 1.0, 0.05);
	zoz_source_audio packet = {};
	packet.data[0] = (const uint8_t *)loud.channels[0].data();
	packet.data[1] = (const uint8_t *)loud.channels[1].data();
	packet.frames = 480;
	packet.format = AUDIO_FORMAT_FLOAT_PLANAR;
	packet.samples_per_sec = kRate;
	packet.timestamp = t0;
	packet.speakers = SPEAKERS_UNKNOWN;
	zoz_source_output_audio(bad, &packet);
	packet.speakers = SPEAKERS_STEREO;
	packet.data[0] = nullptr;
	zoz_source_output_audio(bad, &packet);
	packet.data[0] = (const uint8_t *)loud.channels[0].data();
	packet.frames = 0;
	zoz_source_output_audio(bad, &packet);

	ASSERT_TRUE(cap.wait_until_covered(t0 + 300 * kMs));
	cap.disconnect();

	const double ra = 0.25 * kSineRms, rb = 0.5 * kSineRms;
	const double expected[MAX_AUDIO_MIXES] = {ra, rb, std::sqrt(ra * ra + rb * rb), 0.0, ra, rb};
	for (size_t mix = 0; mix < MAX_AUDIO_MIXES; mix++) {
		for (size_t ch = 0; ch < 2; ch++) {
			double level = rms(cap.samples(mix, ch, t0 + 50 * kMs, t0 + 250 * kMs));
			EXPECT_NEAR(level, expected[mix], 0.01) << "track " << mix + 1 << " channel " << ch;
		}
	}

	for (zoz_source_t *s : {a, b, monitored, bad})
		zoz_source_release(s);
}

TEST_F(AudioPipeline, VolumeBalanceMuteAndForceMonoShapeTheMix)
{
	struct Row {
		const char *what;
		float volume;
		float balance;
		bool muted;
		bool force_mono;
		bool left_only;     // the source's right channel is silent
		double left, right; // expected RMS of a full-scale sine, per channel
	};
	const Row rows[MAX_AUDIO_MIXES] = {
		{"unchanged", 1.0f, 0.5f, false, false, false, kSineRms, kSineRms},
		{"half volume", 0.5f, 0.5f, false, false, false, 0.5 * kSineRms, 0.5 * kSineRms},
		{"balance full left", 1.0f, 0.0f, false, false, false, kSineRms, 0.0},
		{"balance 0.75", 1.0f, 0.75f, false, false, false, 0.5 * kSineRms, kSineRms},
		{"muted", 1.0f, 0.5f, true, false, false, 0.0, 0.0},
		{"force mono", 1.0f, 0.5f, false, true, true, 0.5 * kSineRms, 0.5 * kSineRms},
	};

	MixCapture cap;
	cap.connect();
	std::vector<zoz_source_t *> sources;
	const uint64_t t0 = os_gettime_ns() + kLeadNs;
	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
		const Row &row = rows[i];
		zoz_source_t *s = tone_source(row.what, 1u << i);
		zoz_source_set_volume(s, row.volume);
		zoz_source_set_balance_value(s, row.balance);
		zoz_source_set_muted(s, row.muted);
		if (row.force_mono)
			zoz_source_set_flags(s, ZOZ_SOURCE_FLAG_FORCE_MONO);
		Tone tone = Tone::sine(2, 1000.0, 1.0, 0.3);
		if (row.left_only)
			std::fill(tone.channels[1].begin(), tone.channels[1].end(), 0.0f);
		tone.push(s, t0);
		sources.push_back(s);
	}

	ASSERT_TRUE(cap.wait_until_covered(t0 + 300 * kMs));
	cap.disconnect();

	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
		EXPECT_NEAR(rms(cap.samples(i, 0, t0 + 50 * kMs, t0 + 250 * kMs)), rows[i].left, 0.01) << rows[i].what;
		EXPECT_NEAR(rms(cap.samples(i, 1, t0 + 50 * kMs, t0 + 250 * kMs)), rows[i].right, 0.01) << rows[i].what;
	}
	for (zoz_source_t *s : sources)
		zoz_source_release(s);
}

TEST_F(AudioPipeline, SyncOffsetDelaysBySampleExactTimestampsAndConversionKeepsLevel)
{
	MixCapture cap;
	cap.connect();

	zoz_source_t *plain = tone_source("plain", 0x01);
	zoz_source_t *delayed = tone_source("delayed", 0x02);
	zoz_source_set_sync_offset(delayed, 100 * (int64_t)kMs);

	// 44.1 kHz mono 16-bit interleaved: converted on intake; a mono source plays at full level on both
	// channels.
	zoz_source_t *converted = tone_source("converted", 0x04);
	const uint32_t rate = 44100;
	const size_t frames = rate * 3 / 10;
	std::vector<int16_t> pcm(frames);
	for (size_t i = 0; i < frames; i++)
		pcm[i] = (int16_t)std::lround(16384.0 * std::sin(2.0 * kPi * 1000.0 * (double)i / rate));

	const uint64_t t0 = os_gettime_ns() + kLeadNs;
	Tone::sine(2, 1000.0, 0.5, 0.2).push(plain, t0);
	Tone::sine(2, 1000.0, 0.5, 0.2).push(delayed, t0);
	for (size_t pos = 0; pos < frames; pos += 441) {
		zoz_source_audio audio = {};
		audio.data[0] = (const uint8_t *)(pcm.data() + pos);
		audio.frames = (uint32_t)std::min<size_t>(441, frames - pos);
		audio.speakers = SPEAKERS_MONO;
		audio.format = AUDIO_FORMAT_16BIT;
		audio.samples_per_sec = rate;
		audio.timestamp = t0 + (uint64_t)pos * 1000000000ULL / rate;
		zoz_source_output_audio(converted, &audio);
	}

	ASSERT_TRUE(cap.wait_until_covered(t0 + 400 * kMs));
	cap.disconnect();

	const int64_t sample_ns = 1000000000LL / kRate;
	// The sine starts at 0, so its first audible sample is the second one.
	int64_t plain_onset = (int64_t)cap.onset(0, 0);
	int64_t delayed_onset = (int64_t)cap.onset(1, 0);
	ASSERT_NE(plain_onset, 0);
	ASSERT_NE(delayed_onset, 0);
	EXPECT_NEAR(plain_onset - (int64_t)t0, sample_ns, sample_ns + 1);
	EXPECT_NEAR(delayed_onset - plain_onset, 100 * (int64_t)kMs, sample_ns + 1);

	for (size_t ch = 0; ch < 2; ch++)
		EXPECT_NEAR(rms(cap.samples(2, ch, t0 + 50 * kMs, t0 + 250 * kMs)), 0.5 * kSineRms, 0.01);

	for (zoz_source_t *s : {plain, delayed, converted})
		zoz_source_release(s);
}

TEST_F(AudioPipeline, SourcesFarFromTheClockAreResynchronisedNotStalled)
{
	MixCapture cap;
	cap.connect();

	// One source stamps its audio with media positions (from 0), one lags the clock by 300 ms; both
	// must be heard while an ordinary source keeps playing.
	zoz_source_t *media = tone_source("media clock", 0x01);
	zoz_source_t *lagging = tone_source("lagging", 0x02);
	zoz_source_t *steady = tone_source("steady", 0x04);

	const uint64_t t0 = os_gettime_ns() + kLeadNs;
	Tone::sine(2, 1000.0, 0.5, 0.4).push(media, 0);
	Tone::sine(2, 1000.0, 0.5, 0.4).push(steady, t0);
	Tone::sine(2, 1000.0, 0.5, 0.4).push(lagging, t0 - 300 * kMs);

	ASSERT_TRUE(cap.wait_until_covered(t0 + 400 * kMs));
	cap.disconnect();

	EXPECT_NEAR(rms(cap.samples(2, 0, t0 + 50 * kMs, t0 + 350 * kMs)), 0.5 * kSineRms, 0.01);
	EXPECT_GT(peak(cap.samples(0, 0, t0 - 50 * kMs, t0 + 400 * kMs)), 0.45f);
	EXPECT_GT(peak(cap.samples(1, 0, t0 - 50 * kMs, t0 + 400 * kMs)), 0.45f);

	for (zoz_source_t *s : {media, lagging, steady})
		zoz_source_release(s);
}

TEST_F(AudioPipeline, ResetIsRefusedWhileConnectedOrWithBadValues)
{
	zoz_audio_info2 info2 = {};
	ASSERT_TRUE(zoz_get_audio_info2(&info2));
	EXPECT_EQ(info2.samples_per_sec, kRate);
	EXPECT_EQ(info2.speakers, SPEAKERS_STEREO);

	MixCapture cap;
	cap.connect();
	zoz_audio_info2 other = {44100, SPEAKERS_5POINT1, 20, true};
	EXPECT_FALSE(zoz_reset_audio2(&other));
	cap.disconnect();

	const zoz_audio_info2 bad[] = {
		{0, SPEAKERS_STEREO, 0, false},
		{48000, SPEAKERS_UNKNOWN, 0, false},
		{48000, (speaker_layout)7, 0, false},
		{48000, SPEAKERS_STEREO, 60000, false},
	};
	for (const auto &b : bad)
		EXPECT_FALSE(zoz_reset_audio2(&b)) << b.samples_per_sec << " " << (int)b.speakers;

	ASSERT_TRUE(zoz_reset_audio2(&other));
	zoz_audio_info info = {};
	ASSERT_TRUE(zoz_get_audio_info(&info));
	EXPECT_EQ(info.samples_per_sec, 44100u);
	EXPECT_EQ(info.speakers, SPEAKERS_5POINT1);
	ASSERT_TRUE(zoz_get_audio_info2(&info2));
	EXPECT_EQ(info2.max_buffering_ms, 20u);
	EXPECT_TRUE(info2.fixed_buffering);
	EXPECT_EQ(audio_output_get_channels(zoz_get_audio()), 6u);
	EXPECT_EQ(audio_output_get_sample_rate(zoz_get_audio()), 44100u);
}

TEST(AudioReset, NeedsTheEngineAndReportsNothingBeforeTheFirstReset)
{
	zoz_audio_info2 info = {48000, SPEAKERS_STEREO, 0, false};
	EXPECT_FALSE(zoz_reset_audio2(&info));

	ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-audio-test", nullptr));
	zoz_audio_info out = {};
	EXPECT_FALSE(zoz_get_audio_info(&out));
	EXPECT_EQ(zoz_get_audio(), nullptr);
	zoz_shutdown();
}

TEST_F(AudioPipeline, DisconnectFromInsideTheCallbackAndWhileItRuns)
{
	audio_t *audio = zoz_get_audio();
	struct Probe {
		audio_t *audio;
		std::atomic<int> calls{0};
		std::atomic<bool> inside{false};
		std::atomic<bool> finished{false};
	};

	// From inside: the callback removes itself on its first call and is never called again.
	Probe self{audio};
	struct SelfRemover {
		static void cb(void *param, size_t mix, audio_data *)
		{
			auto *p = static_cast<Probe *>(param);
			p->calls++;
			audio_output_disconnect(p->audio, mix, cb, param);
		}
	};
	ASSERT_TRUE(audio_output_connect(audio, 3, nullptr, SelfRemover::cb, &self));
	const uint64_t deadline = os_gettime_ns() + 3000 * kMs;
	while (self.calls == 0 && os_gettime_ns() < deadline)
		os_sleep_ms(2);
	os_sleep_ms(100); // several more blocks
	EXPECT_EQ(self.calls.load(), 1);
	EXPECT_FALSE(audio_output_active(audio));

	// From another thread: disconnect returns only after the running call ended.
	struct Slow {
		static void cb(void *param, size_t, audio_data *)
		{
			auto *p = static_cast<Probe *>(param);
			if (p->inside.exchange(true))
				return;
			os_sleep_ms(50);
			p->finished = true;
		}
	};
	Probe slow{audio};
	ASSERT_TRUE(audio_output_connect(audio, 0, nullptr, Slow::cb, &slow));
	while (!slow.inside && os_gettime_ns() < deadline)
		os_sleep_ms(1);
	EXPECT_TRUE(slow.inside);
	audio_output_disconnect(audio, 0, Slow::cb, &slow);
	EXPECT_TRUE(slow.finished);
}

TEST_F(AudioPipeline, ASourceKeepsPlayingWhenTheLayoutGrowsUnderIt)
{
	// Stereo packets reach a stereo studio first; after a reset to 5.1 the same source (its buffers sized for two
	// channels) must take six and still be heard in the front pair.
	zoz_source_t *source = tone_source("grows", 0x01);
	Tone::sine(2, 1000.0, 0.5, 0.05).push(source, os_gettime_ns());

	zoz_audio_info2 surround = {kRate, SPEAKERS_5POINT1, 0, false};
	ASSERT_TRUE(zoz_reset_audio2(&surround));

	MixCapture cap;
	cap.connect();
	ASSERT_EQ(cap.channels, 6u);
	const uint64_t t0 = os_gettime_ns() + kLeadNs;
	Tone::sine(2, 1000.0, 0.5, 0.3).push(source, t0);
	ASSERT_TRUE(cap.wait_until_covered(t0 + 300 * kMs));
	cap.disconnect();

	for (size_t ch = 0; ch < 2; ch++)
		EXPECT_NEAR(rms(cap.samples(0, ch, t0 + 50 * kMs, t0 + 250 * kMs)), 0.5 * kSineRms, 0.01) << ch;
	zoz_source_release(source);
}

namespace {
// A capture-like source whose own thread keeps pushing audio until its destroy callback stops it: whatever the
// callback sees of the source's audio state is what that thread was still writing into.
struct PushUntilDestroyed {
	zoz_source_t *source = nullptr;
	float volume_seen = -1.0f;
	bool packet_taken = false;

	static void *create(zoz_data_t *, zoz_source_t *source)
	{
		auto *self = new PushUntilDestroyed;
		self->source = source;
		return self;
	}
	static void destroy(void *data)
	{
		auto *self = static_cast<PushUntilDestroyed *>(data);
		self->volume_seen = zoz_source_get_volume(self->source);
		// The last packet before the thread is joined.
		Tone::sine(2, 1000.0, 0.5, 0.01).push(self->source, os_gettime_ns());
		self->packet_taken = true;
		last = *self;
		delete self;
	}
	static PushUntilDestroyed last;
};
PushUntilDestroyed PushUntilDestroyed::last;
} // namespace

TEST_F(AudioPipeline, ASourceStillOwnsItsAudioWhileItsDestroyCallbackStopsItsThread)
{
	static zoz_source_info info = [] {
		zoz_source_info i = {};
		i.id = "audio_test_push_until_destroyed";
		i.type = ZOZ_SOURCE_TYPE_INPUT;
		i.output_flags = ZOZ_SOURCE_AUDIO;
		i.get_name = tone_name;
		i.create = PushUntilDestroyed::create;
		i.destroy = PushUntilDestroyed::destroy;
		return i;
	}();
	zoz_register_source(&info);

	zoz_source_t *source = zoz_source_create(info.id, "pusher", nullptr, nullptr);
	ASSERT_NE(source, nullptr);
	zoz_source_set_volume(source, 0.25f);
	Tone::sine(2, 1000.0, 0.5, 0.05).push(source, os_gettime_ns());
	zoz_source_release(source);
	// The destroy thread may have finished before the wait begins, so only its result is checked.
	zoz_wait_for_destroy_queue();
	ASSERT_TRUE(PushUntilDestroyed::last.packet_taken);

	// Its settings are still there (not a fresh default state) and the packet lands in the state that is freed
	// after the callback, not in one freed before it.
	EXPECT_FLOAT_EQ(PushUntilDestroyed::last.volume_seen, 0.25f);
}
