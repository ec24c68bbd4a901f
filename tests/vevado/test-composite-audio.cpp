// Composite audio: what the program plays through scenes and transitions reaches the mixes, once per source,
// and nothing else does.

#include "audio-test-util.h"

#include "zoz-scene.h"
#include "zoz-transition.h"

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using namespace audio_test;

namespace {

// Transition types that draw nothing: a cross-fade, one that switches at half way, and a cut of no duration.
const char *tr_name(void *)
{
	return "Composite audio test transition";
}
void *fade_create(zoz_data_t *, zoz_source_t *source)
{
	// The source itself serves as the instance data; nothing is allocated, which is why tr_destroy
	// has nothing to free.
	return source;
}
void *switch_create(zoz_data_t *, zoz_source_t *source)
{
	zoz_transition_set_audio_mode(source, ZOZ_TRANSITION_AUDIO_CUT, 0.5f);
	return source;
}
void *cut_create(zoz_data_t *, zoz_source_t *source)
{
	// A fixed duration of 0 wins over the 1000 that the tests pass to zoz_transition_start.
	zoz_transition_enable_fixed(source, true, 0);
	return source;
}
void tr_destroy(void *) {}

void register_transition(const char *id, void *(*create)(zoz_data_t *, zoz_source_t *))
{
	zoz_source_info info = {};
	info.id = id;
	info.type = ZOZ_SOURCE_TYPE_TRANSITION;
	info.output_flags = ZOZ_SOURCE_VIDEO;
	info.get_name = tr_name;
	info.create = create;
	info.destroy = tr_destroy;
	zoz_register_source(&info);
}

// Half scale leaves headroom: two copies of a tone summed would peak at 1.0 without clipping, so a
// source mixed twice would show up as a gain of 2.
constexpr double kAmp = 0.5;
const double kSineRms = 1.0 / std::sqrt(2.0);
constexpr uint64_t kToneMs = 200;

// Fixture for tests that put a scene or transition on an output channel, play tones and measure
// the mixes. It keeps the scenes and sources it makes until TearDown, so a test can return early
// from a failed ASSERT without releasing them itself.
struct CompositeAudio : AudioEngine {
	void SetUp() override
	{
		AudioEngine::SetUp();
		register_transition("caudio_fade", fade_create);
		register_transition("caudio_switch", switch_create);
		register_transition("caudio_cut", cut_create);
		cap.connect();
	}

	void TearDown() override
	{
		// The order matters: the capture is disconnected first so that it takes in nothing from
		// the teardown, the output channels are emptied before what they show is released, and the
		// base fixture goes last because the releases still need it.
		cap.disconnect();
		for (uint32_t ch = 0; ch < 8; ch++)
			zoz_set_output_source(ch, nullptr);
		for (zoz_scene_t *scene : scenes)
			zoz_scene_release(scene);
		for (zoz_source_t *source : sources)
			zoz_source_release(source);
		AudioEngine::TearDown();
	}

	// A tone source that plays in nothing yet; the fixture keeps it.
	zoz_source_t *tone(const char *name, uint32_t mixers)
	{
		// The mask picks the tracks by bit: 0x01 is mix 0 and 0x02 is mix 1 in the calls to
		// gain().
		zoz_source_t *source = zoz_source_create_private("audio_test_tone", name, nullptr);
		zoz_source_set_audio_mixers(source, mixers);
		sources.push_back(source);
		return source;
	}

	zoz_scene_t *scene(const char *name)
	{
		scenes.push_back(zoz_scene_create_private(name));
		return scenes.back();
	}

	zoz_source_t *transition(const char *id)
	{
		zoz_source_t *source = zoz_source_create_private(id, id, nullptr);
		sources.push_back(source);
		return source;
	}

	// Plays `amplitude` sines on `tones` from a moment just ahead, waits until the mixes are past them and
	// returns the start; everything set before the call governs the whole tone.
	uint64_t play(const std::vector<zoz_source_t *> &tones, double amplitude = kAmp)
	{
		// One start time is shared by the tones, so sources on different tracks can be measured
		// over the same window.
		const uint64_t t0 = os_gettime_ns() + kLeadNs;
		for (zoz_source_t *source : tones)
			Tone::sine(2, 440.0, amplitude, kToneMs / 1000.0).push(source, t0);
		// EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
		// function that returns one. After a timeout the caller still goes on to measure.
		EXPECT_TRUE(cap.wait_until_covered(t0 + kToneMs * kMs));
		return t0;
	}

	// Level of a mix inside the tone started at t0, as a multiple of a sine of kAmp.
	double gain(size_t mix, uint64_t t0, size_t ch = 0)
	{
		// Measures from 50 to 150 ms of the 200 ms tone, away from both edges. A sine of amplitude
		// 0.25 has an RMS of about 0.177; divided by 0.5 * 0.707 that gives a gain of 0.5.
		return rms(cap.samples(mix, ch, t0 + 50 * kMs, t0 + (kToneMs - 50) * kMs)) / (kAmp * kSineRms);
	}

	MixCapture cap;
	std::vector<zoz_scene_t *> scenes;
	std::vector<zoz_source_t *> sources;
};

} // namespace

TEST_F(CompositeAudio, OnlyWhatTheProgramShowsIsMixedAndEachSourceOnce)
{
	zoz_source_t *s = tone("sine", 0x01);
	zoz_scene_t *a = scene("A");
	zoz_scene_add(a, s);
	zoz_scene_t *b = scene("B (silent)");
	zoz_scene_t *a2 = scene("A2, also with the sine");
	zoz_scene_add(a2, s);
	zoz_scene_t *hidden = scene("hidden item");
	// The item is added first and then hidden, so the scene does contain the sine and the silence
	// comes from visibility alone.
	zoz_sceneitem_set_visible(zoz_scene_add(hidden, s), false);
	zoz_scene_t *nest = scene("A nested");
	zoz_scene_add(nest, zoz_scene_get_source(a));
	zoz_scene_t *both = scene("A and A2");
	// The sine is reachable here by two paths, through A and through A2. Summing per path would
	// give 2.0; the table expects 1.0.
	zoz_scene_add(both, zoz_scene_get_source(a));
	zoz_scene_add(both, zoz_scene_get_source(a2));
	zoz_scene_t *twice = scene("sine twice");
	zoz_scene_add(twice, s);
	zoz_scene_add(twice, s);
	zoz_scene_t *mixed = scene("sine beside A");
	zoz_scene_add(mixed, s);
	zoz_scene_add(mixed, zoz_scene_get_source(a));

	struct Row {
		const char *what;
		zoz_scene_t *program;
		std::function<void()> extra; // more setting up, undone by `undo`
		std::function<void()> undo;
		double expected;
	} rows[] = {
		{"program is A", a, nullptr, nullptr, 1.0},
		{"program is B", b, nullptr, nullptr, 0.0},
		{"no program", nullptr, nullptr, nullptr, 0.0},
		{"hidden item", hidden, nullptr, nullptr, 0.0},
		{"nested scene", nest, nullptr, nullptr, 1.0},
		{"nested scene at half volume", nest, [&] { zoz_source_set_volume(zoz_scene_get_source(a), 0.5f); },
		 [&] { zoz_source_set_volume(zoz_scene_get_source(a), 1.0f); }, 0.5},
		{"nested scene muted", nest, [&] { zoz_source_set_muted(zoz_scene_get_source(a), true); },
		 [&] { zoz_source_set_muted(zoz_scene_get_source(a), false); }, 0.0},
		{"in two scenes, both shown", both, nullptr, nullptr, 1.0},
		{"twice in one scene", twice, nullptr, nullptr, 1.0},
		{"beside a scene that has it too", mixed, nullptr, nullptr, 1.0},
		{"program and a global channel", a, [&] { zoz_set_output_source(1, s); },
		 [&] { zoz_set_output_source(1, nullptr); }, 1.0},
		{"audio made inactive", a, [&] { zoz_source_set_audio_active(s, false); },
		 [&] { zoz_source_set_audio_active(s, true); }, 0.0},
	};
	// The rows share one tone source and one capture. Each row plays a new tone at a later time,
	// so its window does not overlap the samples of the row before.
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		zoz_set_output_source(0, row.program ? zoz_scene_get_source(row.program) : nullptr);
		if (row.extra)
			row.extra();
		const uint64_t t0 = play({s});
		for (size_t ch = 0; ch < 2; ch++)
			EXPECT_NEAR(gain(0, t0, ch), row.expected, 0.02);
		// Must run before the next row: a volume of 0.5 left on scene A, for example, would halve
		// the later rows that reach the sine through A.
		if (row.undo)
			row.undo();
	}
}

TEST_F(CompositeAudio, TransitionsFadeOrSwitchBetweenTheirSides)
{
	// The sides play on different tracks, so each can be measured alone.
	zoz_source_t *sa = tone("sine in A", 0x01);
	zoz_source_t *sb = tone("sine in B", 0x02);
	zoz_scene_t *a = scene("A");
	zoz_scene_add(a, sa);
	zoz_scene_t *b = scene("B");
	zoz_scene_add(b, sb);

	// The last two fields are the expected gains of mix 0 (side A) and mix 1 (side B). A fade is
	// linear and its weights add up to 1: at 0.25, A has 0.75 and B has 0.25. The switching type
	// gives all to one side, changing over at 0.5.
	struct Row {
		const char *what;
		const char *type;
		zoz_transition_mode mode;
		float time; // manual runs only
		double a, b;
	} rows[] = {
		{"fade half way", "caudio_fade", ZOZ_TRANSITION_MODE_MANUAL, 0.5f, 0.5, 0.5},
		{"fade a quarter of the way", "caudio_fade", ZOZ_TRANSITION_MODE_MANUAL, 0.25f, 0.75, 0.25},
		{"switching type before its cut point", "caudio_switch", ZOZ_TRANSITION_MODE_MANUAL, 0.4f, 1.0, 0.0},
		{"switching type past its cut point", "caudio_switch", ZOZ_TRANSITION_MODE_MANUAL, 0.6f, 0.0, 1.0},
		{"cut switches at once", "caudio_cut", ZOZ_TRANSITION_MODE_AUTO, 0.0f, 0.0, 1.0},
	};
	for (const Row &row : rows) {
		SCOPED_TRACE(row.what);
		// A new transition for each row, so no row starts from the position or the sides that an
		// earlier one left.
		zoz_source_t *tr = transition(row.type);
		zoz_transition_set(tr, zoz_scene_get_source(a));
		zoz_set_output_source(0, tr);
		ASSERT_TRUE(zoz_transition_start(tr, row.mode, 1000, zoz_scene_get_source(b)));
		// A manual run stays where it is put, which keeps the levels constant over the measured
		// window. The cut runs in automatic mode and needs no time.
		if (row.mode == ZOZ_TRANSITION_MODE_MANUAL)
			zoz_transition_set_manual_time(tr, row.time);

		const uint64_t t0 = play({sa, sb});
		EXPECT_NEAR(gain(0, t0), row.a, 0.02);
		EXPECT_NEAR(gain(1, t0), row.b, 0.02);
		zoz_set_output_source(0, nullptr);
	}
}

TEST_F(CompositeAudio, ASourceOnBothSidesOfAFadeKeepsItsLevel)
{
	zoz_source_t *s = tone("sine", 0x01);
	zoz_scene_t *a = scene("A");
	zoz_scene_add(a, s);
	zoz_scene_t *b = scene("B");
	zoz_scene_add(b, s);

	zoz_source_t *tr = transition("caudio_fade");
	zoz_transition_set(tr, zoz_scene_get_source(a));
	zoz_set_output_source(0, tr);
	ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_MANUAL, 1000, zoz_scene_get_source(b)));
	// At 0.3 the sine gets 0.7 through A and 0.3 through B. The two weights must add up to 1.0;
	// counting the source just once with the weight of one side would give 0.7 or 0.3.
	zoz_transition_set_manual_time(tr, 0.3f);

	const uint64_t t0 = play({s});
	EXPECT_NEAR(gain(0, t0), 1.0, 0.02);
}

TEST_F(CompositeAudio, MetersOnScenesAndTransitionsReadWhatTheyPlay)
{
	// Keeps the highest first-channel peak reported so far, starting from minus infinity so that
	// the first finite report replaces it. The value is atomic because the callback writes it
	// while the test polls it.
	struct Peak {
		std::atomic<float> db{-INFINITY};
		static void on_levels(void *param, const float *, const float *peak, const float *)
		{
			auto *self = static_cast<Peak *>(param);
			if (peak[0] > self->db)
				self->db = peak[0];
		}
	};

	zoz_source_t *s = tone("sine", 0x01);
	zoz_scene_t *a = scene("A");
	zoz_scene_add(a, s);
	zoz_scene_t *b = scene("B (silent)");
	zoz_source_t *tr = transition("caudio_fade");
	zoz_transition_set(tr, zoz_scene_get_source(a));
	zoz_set_output_source(0, tr);
	ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_MANUAL, 1000, zoz_scene_get_source(b)));
	zoz_transition_set_manual_time(tr, 0.5f);

	Peak on_scene, on_transition;
	zoz_volmeter_t *scene_meter = zoz_volmeter_create(ZOZ_FADER_LOG);
	zoz_volmeter_t *transition_meter = zoz_volmeter_create(ZOZ_FADER_LOG);
	// A small interval makes the meters report often, so that a peak from the short tone arrives
	// soon.
	zoz_volmeter_set_update_interval(scene_meter, 1);
	zoz_volmeter_set_update_interval(transition_meter, 1);
	zoz_volmeter_add_callback(scene_meter, Peak::on_levels, &on_scene);
	zoz_volmeter_add_callback(transition_meter, Peak::on_levels, &on_transition);
	ASSERT_TRUE(zoz_volmeter_attach_source(scene_meter, zoz_scene_get_source(a)));
	ASSERT_TRUE(zoz_volmeter_attach_source(transition_meter, tr));

	const uint64_t t0 = play({s}, 0.8);
	// B is silent, so half way through the fade the output is 0.8 * 0.5 = 0.4 in amplitude, which
	// is a gain of 0.8 relative to kAmp.
	EXPECT_NEAR(gain(0, t0), 0.8 / kAmp * 0.5, 0.02);
	// Meters report on the audio thread a little after the block; give them a bounded moment.
	const uint64_t deadline = os_gettime_ns() + 2000 * kMs;
	// The limits lie just below the expected peaks of about -1.94 dB for 0.8 and -7.96 dB for 0.4,
	// so the loop ends once both have arrived. On a timeout the checks below fail with the values
	// seen.
	while ((on_scene.db < -2.0f || on_transition.db < -8.0f) && os_gettime_ns() < deadline)
		os_sleep_ms(5);
	// The scene meter reads the level before the fade is applied, the transition meter the level
	// after it.
	EXPECT_NEAR(on_scene.db.load(), 20.0 * std::log10(0.8), 0.1);
	EXPECT_NEAR(on_transition.db.load(), 20.0 * std::log10(0.4), 0.1);

	// The meters hold the addresses of the two Peak locals, so they are destroyed while those
	// still exist.
	zoz_volmeter_destroy(scene_meter);
	zoz_volmeter_destroy(transition_meter);
}
