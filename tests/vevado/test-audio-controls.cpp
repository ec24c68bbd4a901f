// Audio controls: volume meters against known levels, faders and their scales, the source audio
// controls' signals, hotkeys and persistence, and monitoring without a sound server.

#include "audio-test-util.h"

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

using namespace audio_test;

namespace {

using AudioControls = AudioEngine;

// One meter's best report, written by the thread that runs the meter callback and read by the
// test. The mutex guards the arrays and the thread id; `calls` is atomic so the test can poll it
// without the lock.
struct Levels {
	std::mutex mutex;
	float magnitude[MAX_AUDIO_CHANNELS] = {};
	float peak[MAX_AUDIO_CHANNELS] = {};
	float input_peak[MAX_AUDIO_CHANNELS] = {};
	std::atomic<int> calls{0};
	std::thread::id thread;

	// Counts every report but stores just one. Channel 0 alone decides which report is louder, and
	// the values of all channels are then taken from that same report.
	static void on_levels(void *param, const float magnitude[MAX_AUDIO_CHANNELS],
			      const float peak[MAX_AUDIO_CHANNELS], const float input_peak[MAX_AUDIO_CHANNELS])
	{
		auto *self = static_cast<Levels *>(param);
		std::lock_guard<std::mutex> lock(self->mutex);
		self->thread = std::this_thread::get_id();
		self->calls++;
		// Keep the loudest report: a block fully inside the tone, not one that straddles its ends.
		bool first = self->calls == 1;
		// The first report must be taken unconditionally: the arrays start at 0, which in dB is
		// full scale, so a sine at -3.01 would never replace it. The tie on input peak serves the
		// muted rows: their magnitude stays at minus infinity in every report, and only a higher
		// input peak tells a block with the tone from one before it.
		if (!first && (magnitude[0] < self->magnitude[0] ||
			       (magnitude[0] == self->magnitude[0] && input_peak[0] <= self->input_peak[0])))
			return;
		// The sizes come from the members because the array parameters are really pointers; sizeof
		// on a parameter would copy only 4 or 8 bytes.
		std::memcpy(self->magnitude, magnitude, sizeof(self->magnitude));
		std::memcpy(self->peak, peak, sizeof(self->peak));
		std::memcpy(self->input_peak, input_peak, sizeof(self->input_peak));
	}
};

// Infinity needs its own branch: the difference of two equal infinities is NaN, so EXPECT_NEAR
// would fail on a correct value. The tolerance is not used there.
void expect_db(float actual, float expected, float tolerance, const char *what)
{
	if (std::isinf(expected)) {
		EXPECT_TRUE(std::isinf(actual) && actual < 0.0f) << what << ": " << actual;
		return;
	}
	EXPECT_NEAR(actual, expected, tolerance) << what;
}

// Digital silence in dB, the limit of 20 * log10(x) as x goes to 0.
const float kNegInf = -INFINITY;

} // namespace

// Every row gets its own source, meter and Levels, and all of them run at the same time, so the
// test waits for the mix once instead of once per row.
TEST_F(AudioControls, VolumeMeterReadsKnownLevels)
{
	// Expected values are in dB. Magnitude is the RMS level: a full-scale sine has 1 / sqrt(2) =
	// -3.01 dB, and half the amplitude takes off another 6.02, giving -9.03. Volume, mute and
	// push-to-talk lower magnitude and peak but leave the input peak alone, hence 0 there in the
	// "volume 0.5" and "muted" rows.
	struct Row {
		const char *what;
		double amplitude;
		double freq;
		double phase;
		zoz_peak_meter_type type;
		float volume;
		bool muted;
		bool push_to_talk; // enabled and not held: silent
		float magnitude, peak, input_peak;
	};
	// A sine at a quarter of the rate, 45 degrees off, has samples at +-0.707 but peaks at 1 between them.
	const Row rows[] = {
		{"full-scale sine", 1.0, 1000.0, 0.0, SAMPLE_PEAK_METER, 1.0f, false, false, -3.01f, 0.0f, 0.0f},
		{"half amplitude", 0.5, 1000.0, 0.0, SAMPLE_PEAK_METER, 1.0f, false, false, -9.03f, -6.02f, -6.02f},
		{"silence", 0.0, 1000.0, 0.0, SAMPLE_PEAK_METER, 1.0f, false, false, kNegInf, kNegInf, kNegInf},
		{"fs/4 sample peak", 1.0, 12000.0, kPi / 4, SAMPLE_PEAK_METER, 1.0f, false, false, -3.01f, -3.01f,
		 -3.01f},
		{"fs/4 true peak", 1.0, 12000.0, kPi / 4, TRUE_PEAK_METER, 1.0f, false, false, -3.01f, 0.0f, -3.01f},
		{"volume 0.5", 1.0, 1000.0, 0.0, SAMPLE_PEAK_METER, 0.5f, false, false, -9.03f, -6.02f, 0.0f},
		{"muted", 1.0, 1000.0, 0.0, SAMPLE_PEAK_METER, 1.0f, true, false, kNegInf, kNegInf, 0.0f},
		{"push-to-talk not held", 1.0, 1000.0, 0.0, SAMPLE_PEAK_METER, 1.0f, false, true, kNegInf, kNegInf,
		 0.0f},
	};
	constexpr size_t n = sizeof(rows) / sizeof(rows[0]);

	std::vector<zoz_source_t *> sources;
	std::vector<zoz_volmeter_t *> meters;
	// Held by pointer because each meter keeps the address of its Levels while this vector grows,
	// and because a mutex and an atomic cannot be moved.
	std::vector<std::unique_ptr<Levels>> levels;
	for (const Row &row : rows) {
		zoz_source_t *s = tone_source(row.what, 0x01);
		zoz_source_set_volume(s, row.volume);
		zoz_source_set_muted(s, row.muted);
		zoz_source_enable_push_to_talk(s, row.push_to_talk);

		zoz_volmeter_t *vm = zoz_volmeter_create(ZOZ_FADER_LOG);
		zoz_volmeter_set_update_interval(vm, 1);
		zoz_volmeter_set_peak_meter_type(vm, row.type);
		levels.push_back(std::make_unique<Levels>());
		zoz_volmeter_add_callback(vm, Levels::on_levels, levels.back().get());
		EXPECT_TRUE(zoz_volmeter_attach_source(vm, s));
		EXPECT_EQ(zoz_volmeter_get_nr_channels(vm), 2);
		sources.push_back(s);
		meters.push_back(vm);
	}

	// Wait until the mix is past the tones' start and every meter reported a few blocks after the last
	// push, so each has seen whole blocks of its tone.
	MixCapture cap;
	// The capture serves only as a clock here, showing how far the mix has come; its samples are
	// not read.
	cap.connect();
	uint64_t t0 = 0;
	for (size_t i = 0; i < n; i++) {
		// Every tone gets a start slightly ahead of the present. After the loop t0 is the start of
		// the last tone, the latest of all, so waiting for it covers the earlier ones too.
		t0 = os_gettime_ns() + kLeadNs;
		Tone::sine(2, rows[i].freq, rows[i].amplitude, 2.0, rows[i].phase).push(sources[i], t0);
	}
	// The meters have been attached since before the pushes and may have reported silence already,
	// so a count above 0 proves nothing. A meter that stood at 12 here must reach 17 before its
	// levels are read.
	std::vector<int> pushed_at;
	for (auto &l : levels)
		pushed_at.push_back(l->calls.load());
	EXPECT_TRUE(cap.wait_until_covered(t0 + 200 * kMs));
	// One deadline of 5 s for all meters together. When it passes, the loops simply end and the
	// level checks below show which row fell short.
	const uint64_t deadline = os_gettime_ns() + 5000 * kMs;
	for (size_t i = 0; i < n; i++)
		while (levels[i]->calls.load() < pushed_at[i] + 5 && os_gettime_ns() < deadline)
			os_sleep_ms(2);

	for (size_t i = 0; i < n; i++) {
		const Row &row = rows[i];
		Levels &l = *levels[i];
		EXPECT_GT(l.calls.load(), 0) << row.what;
		// The meters are still attached and may report during the checks, so the values are read
		// under the lock.
		std::lock_guard<std::mutex> lock(l.mutex);
		EXPECT_NE(l.thread, std::this_thread::get_id());
		for (size_t ch = 0; ch < 2; ch++) {
			expect_db(l.magnitude[ch], row.magnitude, 0.1f, row.what);
			// A true peak is estimated between the samples and gets a wider tolerance than a
			// sample peak, which is read directly.
			expect_db(l.peak[ch], row.peak, row.type == TRUE_PEAK_METER ? 0.2f : 0.05f, row.what);
			expect_db(l.input_peak[ch], row.input_peak, 0.05f, row.what);
		}
		// The tones have two channels; the rest of the fixed-size arrays must read as silence
		// rather than as 0, which would mean full scale.
		for (size_t ch = 2; ch < MAX_AUDIO_CHANNELS; ch++)
			expect_db(l.peak[ch], kNegInf, 0.0f, "unused channel");
	}

	cap.disconnect();
	// Meters go before the sources and before `levels` leaves scope, since their callbacks write
	// through raw pointers into it.
	for (zoz_volmeter_t *vm : meters)
		zoz_volmeter_destroy(vm);
	for (zoz_source_t *s : sources)
		zoz_source_release(s);
}

// Three ways a callback can end: it removes itself while running, another thread removes it while
// it runs, or it destroys its own meter.
TEST_F(AudioControls, VolumeMeterCallbacksGoAwayFromInsideAndWaitFromOutside)
{
	zoz_source_t *s = tone_source("meter", 0x01);
	Tone::sine(2, 1000.0, 0.5, 1.0).push(s, os_gettime_ns());

	// One instance per scenario. `vm` comes first so that `Probe self{vm}` sets it and leaves the
	// counters at their defaults.
	struct Probe {
		zoz_volmeter_t *vm;
		std::atomic<int> calls{0};
		std::atomic<bool> inside{false};
		std::atomic<bool> finished{false};

		static void remove_self(void *param, const float *, const float *, const float *)
		{
			auto *p = static_cast<Probe *>(param);
			p->calls++;
			// Runs inside the meter's own callback loop, so the removal must neither wait for this
			// very call to finish nor upset the loop.
			zoz_volmeter_remove_callback(p->vm, remove_self, param);
		}
		static void slow(void *param, const float *, const float *, const float *)
		{
			auto *p = static_cast<Probe *>(param);
			// Only the first call sleeps and sets `finished`; later ones return at once.
			// `finished` therefore says whether that one slow call ran to its end.
			if (p->inside.exchange(true))
				return;
			os_sleep_ms(50);
			p->finished = true;
		}
		static void destroy_meter(void *param, const float *, const float *, const float *)
		{
			auto *p = static_cast<Probe *>(param);
			// Destroys on the first call only. A further call would still raise the count, which
			// the check for exactly 1 would catch, without destroying the meter twice.
			if (p->calls++ == 0)
				zoz_volmeter_destroy(p->vm);
		}
	};

	zoz_volmeter_t *vm = zoz_volmeter_create(ZOZ_FADER_LOG);
	zoz_volmeter_set_update_interval(vm, 1);
	ASSERT_TRUE(zoz_volmeter_attach_source(vm, s));

	Probe self{vm};
	zoz_volmeter_add_callback(vm, Probe::remove_self, &self);
	// An absolute time shared by all the waits of this test, so they take 3 s at most between
	// them, not 3 s each.
	const uint64_t deadline = os_gettime_ns() + 3000 * kMs;
	while (self.calls == 0 && os_gettime_ns() < deadline)
		os_sleep_ms(2);
	// Leaves time for more reports to arrive; if the removal had not worked, the count would have
	// passed 1 by now.
	os_sleep_ms(100);
	EXPECT_EQ(self.calls.load(), 1);

	Probe slow{vm};
	zoz_volmeter_add_callback(vm, Probe::slow, &slow);
	// The removal has to come while the callback is asleep, so wait until it is known to be
	// inside.
	while (!slow.inside && os_gettime_ns() < deadline)
		os_sleep_ms(1);
	EXPECT_TRUE(slow.inside);
	// Removing from another thread must block until the running call returns. If it came back
	// early, `finished` would still be false during the 50 ms sleep, and a caller could free data
	// the callback is using.
	zoz_volmeter_remove_callback(vm, Probe::slow, &slow);
	EXPECT_TRUE(slow.finished);

	// A meter destroyed by its own callback is not called again and nothing else breaks.
	zoz_volmeter_t *doomed = zoz_volmeter_create(ZOZ_FADER_CUBIC);
	zoz_volmeter_set_update_interval(doomed, 1);
	Probe destroyer{doomed};
	// Added before the source is attached, so the very first report already reaches it.
	zoz_volmeter_add_callback(doomed, Probe::destroy_meter, &destroyer);
	EXPECT_TRUE(zoz_volmeter_attach_source(doomed, s));
	while (destroyer.calls == 0 && os_gettime_ns() < deadline)
		os_sleep_ms(2);
	os_sleep_ms(100);
	EXPECT_EQ(destroyer.calls.load(), 1);

	// A meter outliving its source simply stops.
	zoz_source_release(s);
	// Waits until the source is really destroyed, so the detach and destroy below act on a meter
	// whose source no longer exists.
	zoz_wait_for_destroy_queue();
	zoz_volmeter_detach_source(vm);
	zoz_volmeter_destroy(vm);
}

// dB is 20 * log10(mul): 0.5 gives -6.0206 and 0.001 gives -60.
TEST(AudioLevels, MulAndDbEdges)
{
	struct Row {
		float mul;
		float db;
	};
	const Row both_ways[] = {{1.0f, 0.0f}, {0.5f, -6.0206f}, {10.0f, 20.0f}, {0.001f, -60.0f}};
	for (const Row &r : both_ways) {
		EXPECT_NEAR(zoz_mul_to_db(r.mul), r.db, 1e-3f) << r.mul;
		// The tolerance scales with the value. A fixed 1e-4 would let 0.001 be wrong by a tenth.
		EXPECT_NEAR(zoz_db_to_mul(r.db), r.mul, 1e-4f * r.mul) << r.db;
	}
	// Zero, a negative factor and NaN all count as silence, so no NaN gets out of the logarithm;
	// the two checks below ask the same of the way back.
	for (float silent : {0.0f, -1.0f, NAN}) {
		float db = zoz_mul_to_db(silent);
		EXPECT_TRUE(std::isinf(db) && db < 0.0f) << silent;
	}
	EXPECT_EQ(zoz_db_to_mul(-INFINITY), 0.0f);
	EXPECT_EQ(zoz_db_to_mul(NAN), 0.0f);
}

// Each scale is taken from dB to deflection and back, then swept for order, then tried at and
// beyond its ends.
TEST(AudioLevels, FaderScalesRoundTripAndAreMonotonic)
{
	const zoz_fader_type types[] = {ZOZ_FADER_CUBIC, ZOZ_FADER_IEC, ZOZ_FADER_LOG};
	const float dbs[] = {0.0f, -1.0f, -3.0f, -6.0f, -12.0f, -20.0f, -35.0f, -50.0f, -65.0f, -90.0f};

	for (zoz_fader_type type : types) {
		zoz_fader_t *fader = zoz_fader_create(type);
		ASSERT_NE(fader, nullptr);
		for (float db : dbs) {
			// The IEC scale ends at -70 dB and the log scale at -96 dB: below, the deflection is 0.
			bool in_range =
				!((type == ZOZ_FADER_IEC && db < -70.0f) || (type == ZOZ_FADER_LOG && db < -96.0f));
			// Below the end of a scale the deflection is 0, which reads back as minus infinity, so
			// there is no round trip to check. Of the values listed only -90 on the IEC scale is
			// skipped; on the log scale it is still above -96.
			if (!in_range)
				continue;
			float def = zoz_fader_db_to_def(fader, db);
			EXPECT_TRUE(zoz_fader_set_deflection(fader, def));
			EXPECT_NEAR(zoz_fader_get_db(fader), db, 0.01f) << "type " << type << " db " << db;
			EXPECT_NEAR(zoz_fader_get_deflection(fader), def, 1e-4f);
			EXPECT_NEAR(zoz_fader_get_mul(fader), zoz_db_to_mul(db), 1e-4f);
		}

		// Starts below any valid deflection so the first step passes. Steps of 0.5 are exact in
		// binary, so the sweep lands on 0 dB itself. Equal neighbours are allowed because the
		// scales are flat at 0 below their ends.
		float previous = -1.0f;
		for (float db = -100.0f; db <= 0.0f; db += 0.5f) {
			float def = zoz_fader_db_to_def(fader, db);
			EXPECT_GE(def, previous) << "type " << type << " db " << db;
			EXPECT_GE(def, 0.0f);
			EXPECT_LE(def, 1.0f);
			previous = def;
		}
		EXPECT_EQ(zoz_fader_db_to_def(fader, 0.0f), 1.0f);
		EXPECT_EQ(zoz_fader_db_to_def(fader, -INFINITY), 0.0f);

		EXPECT_TRUE(zoz_fader_set_deflection(fader, 0.0f));
		EXPECT_TRUE(std::isinf(zoz_fader_get_db(fader)));
		EXPECT_EQ(zoz_fader_get_mul(fader), 0.0f);
		EXPECT_TRUE(zoz_fader_set_deflection(fader, 1.0f));
		EXPECT_EQ(zoz_fader_get_db(fader), 0.0f);

		EXPECT_FALSE(zoz_fader_set_db(fader, 6.0f)); // clamped to the top
		EXPECT_EQ(zoz_fader_get_db(fader), 0.0f);
		// False means the value was brought into range, not that it was refused: 1.5 is stored as
		// 1. The next call starts from that 1, so reading 0 afterwards proves that -0.5 was
		// applied as 0.
		EXPECT_FALSE(zoz_fader_set_deflection(fader, 1.5f));
		EXPECT_EQ(zoz_fader_get_deflection(fader), 1.0f);
		EXPECT_FALSE(zoz_fader_set_deflection(fader, -0.5f));
		EXPECT_EQ(zoz_fader_get_deflection(fader), 0.0f);
		zoz_fader_destroy(fader);
	}
	// A type outside the enum gives no fader at all rather than one with a default scale.
	EXPECT_EQ(zoz_fader_create((zoz_fader_type)7), nullptr);
}

TEST_F(AudioControls, FaderFollowsAndSetsTheSourceVolumeOnTheChangingThread)
{
	zoz_source_t *s = tone_source("fader", 0x01);
	// Set before the fader is attached, to check that attaching takes over the volume already
	// there: 0.5 is -6.0206 dB.
	zoz_source_set_volume(s, 0.5f);

	// Records the level and the calling thread. It is locked because the callback runs on this
	// thread and on a second one.
	struct Seen {
		std::mutex mutex;
		std::vector<std::pair<float, std::thread::id>> calls;
		static void cb(void *param, float db)
		{
			auto *self = static_cast<Seen *>(param);
			std::lock_guard<std::mutex> lock(self->mutex);
			self->calls.emplace_back(db, std::this_thread::get_id());
		}
	} seen;

	zoz_fader_t *fader = zoz_fader_create(ZOZ_FADER_LOG);
	ASSERT_TRUE(zoz_fader_attach_source(fader, s));
	EXPECT_NEAR(zoz_fader_get_db(fader), -6.0206f, 1e-3f);
	zoz_fader_add_callback(fader, Seen::cb, &seen);

	// The fader sets the volume; its callback runs once, here.
	EXPECT_TRUE(zoz_fader_set_db(fader, -12.0f));
	EXPECT_NEAR(zoz_source_get_volume(s), zoz_db_to_mul(-12.0f), 1e-5f);
	// A volume set elsewhere (another thread) moves the fader, with the callback on that thread.
	std::thread::id other_id;
	std::thread other([&] {
		// Written without a lock; the join below orders it before the read in the checks.
		other_id = std::this_thread::get_id();
		zoz_source_set_volume(s, 0.25f);
	});
	other.join();
	// The same volume again changes nothing.
	zoz_source_set_volume(s, 0.25f);

	{
		std::lock_guard<std::mutex> lock(seen.mutex);
		// Two calls for three changes requested: the repeated 0.25 must not add a third. The
		// expectation does not stop the test, so the size is tested again before indexing.
		EXPECT_EQ(seen.calls.size(), 2u);
		if (seen.calls.size() == 2) {
			EXPECT_NEAR(seen.calls[0].first, -12.0f, 1e-4f);
			EXPECT_EQ(seen.calls[0].second, std::this_thread::get_id());
			// 20 * log10(0.25) = -12.0412, close to the -12 set before but a different volume, so
			// it counts as a change.
			EXPECT_NEAR(seen.calls[1].first, -12.0412f, 1e-3f);
			EXPECT_EQ(seen.calls[1].second, other_id);
		}
	}
	EXPECT_NEAR(zoz_fader_get_db(fader), -12.0412f, 1e-3f);

	// Detached: the source no longer moves it.
	zoz_fader_detach_source(fader);
	// If the fader were still following, this would move it to 0 dB.
	zoz_source_set_volume(s, 1.0f);
	EXPECT_NEAR(zoz_fader_get_db(fader), -12.0412f, 1e-3f);

	zoz_fader_remove_callback(fader, Seen::cb, &seen);
	zoz_fader_destroy(fader);
	zoz_source_release(s);
}

TEST_F(AudioControls, ControlsEmitTheirSignalsOnceAndOnlyOnAChange)
{
	zoz_source_t *s = zoz_source_create("audio_test_tone", "signals", nullptr, nullptr);
	ASSERT_NE(s, nullptr);

	// Turns each signal of the source into one line of text: its name and whichever known
	// parameters it carries. The log has no lock and relies on signals arriving on the thread that
	// calls the setters.
	struct Seen {
		std::vector<std::string> log;
		static void on(void *param, const char *signal, calldata_t *cd)
		{
			auto *self = static_cast<Seen *>(param);
			std::string entry = signal;
			long long i;
			double d;
			bool b;
			if (calldata_get_data(cd, "muted", &b, sizeof(b)) ||
			    calldata_get_data(cd, "enabled", &b, sizeof(b)))
				entry += b ? " true" : " false";
			for (const char *name : {"offset", "mixers", "type", "flags", "delay"})
				if (calldata_get_data(cd, name, &i, sizeof(i)))
					entry += " " + std::to_string(i);
			// std::to_string writes six decimals, so 0.5 becomes "0.500000" and the first four
			// characters give "0.50".
			for (const char *name : {"volume", "balance"})
				if (calldata_get_data(cd, name, &d, sizeof(d)))
					entry += " " + std::to_string(d).substr(0, 4);
			if (calldata_ptr(cd, "source") == nullptr)
				entry += " (no source)";
			self->log.push_back(entry);
		}
	} seen;
	signal_handler_t *handler = zoz_source_get_signal_handler(s);
	signal_handler_connect_global(handler, Seen::on, &seen);

	// Deactivation is announced on the global signal handler as well as on the source's own, so it
	// is recorded separately.
	struct GlobalSeen {
		std::vector<std::string> log;
		static void on(void *param, calldata_t *cd)
		{
			static_cast<GlobalSeen *>(param)->log.push_back(calldata_ptr(cd, "source") ? "source" : "none");
		}
	} activations;
	signal_handler_connect(zoz_get_signal_handler(), "source_audio_deactivate", GlobalSeen::on, &activations);

	// The second pass sets the same values again and must emit nothing. The values have to differ
	// from the defaults, or the first pass would be silent too: volume starts at 1, balance at 0.5
	// and the mixers at 0x3F.
	for (int twice = 0; twice < 2; twice++) {
		zoz_source_set_muted(s, true);
		zoz_source_set_volume(s, 0.5f);
		zoz_source_set_balance_value(s, 0.25f);
		zoz_source_set_sync_offset(s, 1500000);
		zoz_source_set_audio_mixers(s, 0x05);
		zoz_source_set_monitoring_type(s, ZOZ_MONITORING_TYPE_MONITOR_AND_OUTPUT);
		zoz_source_set_flags(s, ZOZ_SOURCE_FLAG_FORCE_MONO);
		zoz_source_enable_push_to_mute(s, true);
		zoz_source_set_push_to_mute_delay(s, 250);
		zoz_source_enable_push_to_talk(s, true);
		zoz_source_set_push_to_talk_delay(s, 300);
		zoz_source_set_audio_active(s, false);
	}
	// In the order of the setter calls above. Comparing the whole list catches a missing,
	// repeated, extra or misplaced signal at once.
	const std::vector<std::string> expected = {
		"mute true",
		"volume 0.50",
		"audio_balance 0.25",
		"audio_sync 1500000",
		"audio_mixers 5",
		"audio_monitoring 2",
		"update_flags 2",
		"push_to_mute_changed true",
		"push_to_mute_delay 250",
		"push_to_talk_changed true",
		"push_to_talk_delay 300",
		"audio_deactivate",
	};
	EXPECT_EQ(seen.log, expected);
	EXPECT_EQ(activations.log, std::vector<std::string>{"source"});

	// Values the controls cannot take are brought into range.
	zoz_source_set_balance_value(s, 3.0f);
	EXPECT_EQ(zoz_source_get_balance_value(s), 1.0f);
	// NaN is taken as silence, not kept and not ignored: the volume was 0.5 before this call.
	zoz_source_set_volume(s, NAN);
	EXPECT_EQ(zoz_source_get_volume(s), 0.0f);
	// Only the six low bits are tracks, so 0xFFFF is cut to 0x3F.
	zoz_source_set_audio_mixers(s, 0xFFFF);
	EXPECT_EQ(zoz_source_get_audio_mixers(s), 0x3Fu);
	EXPECT_FALSE(zoz_source_audio_active(s));

	// Both handlers point at locals of this test. The global one outlives the source, so it must
	// be disconnected by hand, and the source's own handler is used before the source is released.
	signal_handler_disconnect(zoz_get_signal_handler(), "source_audio_deactivate", GlobalSeen::on, &activations);
	signal_handler_disconnect_global(handler, Seen::on, &seen);
	zoz_source_release(s);
}

TEST_F(AudioControls, AudioStateIsSavedAndLoadedWithTheSource)
{
	zoz_source_t *s = zoz_source_create("audio_test_tone", "saved", nullptr, nullptr);
	ASSERT_NE(s, nullptr);
	// Defaults of a fresh audio source.
	EXPECT_EQ(zoz_source_get_volume(s), 1.0f);
	EXPECT_EQ(zoz_source_get_balance_value(s), 0.5f);
	EXPECT_EQ(zoz_source_get_audio_mixers(s), 0x3Fu);
	EXPECT_TRUE(zoz_source_audio_active(s));
	EXPECT_EQ(zoz_source_get_speaker_layout(s), SPEAKERS_STEREO);

	// Each value differs from the default of a new source, so a field lost in saving or loading
	// shows up as its default. The fractions are exact in binary, which allows comparing them with
	// EXPECT_EQ.
	zoz_source_set_volume(s, 0.25f);
	zoz_source_set_muted(s, true);
	// The cast keeps the product signed; a negative offset has to survive the round trip with its
	// sign.
	zoz_source_set_sync_offset(s, -20 * (int64_t)kMs);
	zoz_source_set_balance_value(s, 0.75f);
	zoz_source_set_audio_mixers(s, 0x12);
	zoz_source_set_flags(s, ZOZ_SOURCE_FLAG_FORCE_MONO);
	zoz_source_set_monitoring_type(s, ZOZ_MONITORING_TYPE_MONITOR_ONLY);
	zoz_source_enable_push_to_mute(s, true);
	zoz_source_set_push_to_mute_delay(s, 120);
	zoz_source_enable_push_to_talk(s, true);
	zoz_source_set_push_to_talk_delay(s, 340);

	zoz_data_t *saved = zoz_save_source(s);
	ASSERT_NE(saved, nullptr);
	EXPECT_EQ(zoz_data_get_double(saved, "volume"), 0.25);
	EXPECT_EQ(zoz_data_get_int(saved, "mixers"), 0x12);
	// The original must be gone before the load, so what is checked below can only come from the
	// saved data.
	zoz_source_remove(s);
	zoz_source_release(s);
	zoz_wait_for_destroy_queue();

	zoz_source_t *loaded = zoz_load_source(saved);
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(zoz_source_get_volume(loaded), 0.25f);
	EXPECT_TRUE(zoz_source_muted(loaded));
	EXPECT_EQ(zoz_source_get_sync_offset(loaded), -20 * (int64_t)kMs);
	EXPECT_EQ(zoz_source_get_balance_value(loaded), 0.75f);
	EXPECT_EQ(zoz_source_get_audio_mixers(loaded), 0x12u);
	EXPECT_EQ(zoz_source_get_flags(loaded), (uint32_t)ZOZ_SOURCE_FLAG_FORCE_MONO);
	EXPECT_EQ(zoz_source_get_monitoring_type(loaded), ZOZ_MONITORING_TYPE_MONITOR_ONLY);
	EXPECT_TRUE(zoz_source_push_to_mute_enabled(loaded));
	EXPECT_EQ(zoz_source_get_push_to_mute_delay(loaded), 120u);
	EXPECT_TRUE(zoz_source_push_to_talk_enabled(loaded));
	EXPECT_EQ(zoz_source_get_push_to_talk_delay(loaded), 340u);

	zoz_data_release(saved);
	zoz_source_release(loaded);
}

/* A scene keeps no audio state until something sets one, yet it is mixed into every track: its save must say so,
 * or loading the save would take it off every track. */
TEST_F(AudioControls, SourceWithoutAudioStateSavesWhatItIsMixedAs)
{
	// No audio setter is called on the scene, so the saved values have to be the defaults it is
	// mixed with: all six tracks, full volume and centred balance.
	zoz_scene_t *scene = zoz_scene_create("no state");
	zoz_data_t *saved = zoz_save_source(zoz_scene_get_source(scene));
	EXPECT_EQ(zoz_data_get_int(saved, "mixers"), 0x3F);
	EXPECT_EQ(zoz_data_get_double(saved, "volume"), 1.0);
	EXPECT_EQ(zoz_data_get_double(saved, "balance"), 0.5);
	zoz_source_remove(zoz_scene_get_source(scene));
	zoz_scene_release(scene);
	zoz_wait_for_destroy_queue();

	zoz_source_t *loaded = zoz_load_source(saved);
	ASSERT_NE(loaded, nullptr);
	// With a saved mask of 0 the loaded scene would be on no track.
	EXPECT_EQ(zoz_source_get_audio_mixers(loaded), 0x3Fu);
	zoz_data_release(saved);
	zoz_source_release(loaded);
}

TEST_F(AudioControls, PublicAudioSourcesGetMuteAndPushHotkeys)
{
	zoz_source_t *s = zoz_source_create("audio_test_tone", "hotkeys", nullptr, nullptr);
	ASSERT_NE(s, nullptr);
	zoz_source_t *hidden = zoz_source_create_private("audio_test_tone", "private", nullptr);

	// Collects hotkey ids by name, leaving out those not registered by a source. Returning true
	// keeps the enumeration going.
	struct Found {
		std::map<std::string, zoz_hotkey_id> ids;
		static bool cb(void *param, zoz_hotkey_id id, zoz_hotkey_t *key)
		{
			if (zoz_hotkey_get_registerer_type(key) == ZOZ_HOTKEY_REGISTERER_SOURCE)
				static_cast<Found *>(param)->ids[zoz_hotkey_get_name(key)] = id;
			return true;
		}
	} found;
	zoz_enum_hotkeys(Found::cb, &found);
	ASSERT_EQ(found.ids.size(), 4u); // the private source registers none
	for (const char *name : {"vevado.mute", "vevado.unmute", "vevado.push-to-mute", "vevado.push-to-talk"})
		EXPECT_EQ(found.ids.count(name), 1u) << name;

	// Calls the hotkey's action directly, with true for a press and false for a release, so no key
	// binding is needed.
	zoz_hotkey_trigger_routed_callback(found.ids["vevado.mute"], true);
	EXPECT_TRUE(zoz_source_muted(s));
	zoz_hotkey_trigger_routed_callback(found.ids["vevado.mute"], false);
	zoz_hotkey_trigger_routed_callback(found.ids["vevado.unmute"], true);
	EXPECT_FALSE(zoz_source_muted(s));

	zoz_source_release(hidden);
	zoz_source_release(s);
}

TEST_F(AudioControls, MonitoringWithoutASoundServerListsNothingAndFailsNothing)
{
	EXPECT_FALSE(zoz_audio_monitoring_available());

	int devices = 0;
	// Counts whatever is listed; returning true asks for the next device, so the count would be
	// complete if there were any.
	zoz_enum_audio_monitoring_devices(
		[](void *data, const char *, const char *) {
			++*static_cast<int *>(data);
			return true;
		},
		&devices);
	EXPECT_EQ(devices, 0);

	const char *name = nullptr, *id = nullptr;
	zoz_get_audio_monitoring_device(&name, &id);
	EXPECT_STREQ(id, "default");
	// The choice is stored although no server can confirm that the device exists, and reads back
	// unchanged.
	EXPECT_TRUE(zoz_set_audio_monitoring_device("Speakers", "alsa_output.test"));
	zoz_get_audio_monitoring_device(&name, &id);
	EXPECT_STREQ(name, "Speakers");
	EXPECT_STREQ(id, "alsa_output.test");
	EXPECT_FALSE(zoz_set_audio_monitoring_device(nullptr, "x"));

	// A monitored source keeps playing into its tracks with nowhere to monitor.
	MixCapture cap;
	cap.connect();
	zoz_source_t *s = tone_source("monitored", 0x01);
	zoz_source_set_monitoring_type(s, ZOZ_MONITORING_TYPE_MONITOR_AND_OUTPUT);
	const uint64_t t0 = os_gettime_ns() + kLeadNs;
	// The tone lasts 0.2 s, so covering t0 + 200 ms below means the mix has passed its end.
	Tone::sine(2, 1000.0, 0.5, 0.2).push(s, t0);
	ASSERT_TRUE(cap.wait_until_covered(t0 + 200 * kMs));
	cap.disconnect();
	// The window stays 50 ms away from both ends of the tone, so only steady signal is measured. A
	// sine of amplitude 0.5 has an RMS of 0.3536; a source that went only to the missing monitor
	// would give 0.
	EXPECT_NEAR(rms(cap.samples(0, 0, t0 + 50 * kMs, t0 + 150 * kMs)), 0.5 / std::sqrt(2.0), 0.01);
	zoz_source_release(s);
}
