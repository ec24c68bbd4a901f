// The transition state machine, driven by a logical clock: runs, manual (T-bar) progress, cut-short paths, swaps
// and the shown/active counts a transition passes on to the sources it shows.

#include <gtest/gtest.h>

#include "zoz.h"
#include "zoz-transition.h"
#include "core/transition-internal.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

/* What the test types saw: "<event>:<source name>" in order. */
std::mutex events_mutex;
// Guarded by events_mutex, because in the video thread test the callbacks append from another
// thread while the test thread drains the list.
std::vector<std::string> events;

void record(const std::string &event)
{
	std::lock_guard<std::mutex> lock(events_mutex);
	events.push_back(event);
}

// Empties the log in one locked step by swapping it with a local vector, so an event recorded at
// the same moment lands in this batch or the next and is not lost. Tests also call it just to
// throw away what their set-up caused.
std::vector<std::string> take_events()
{
	std::lock_guard<std::mutex> lock(events_mutex);
	std::vector<std::string> out;
	out.swap(events);
	return out;
}

// Compares whole entries, so a count of "activate:B" does not pick up "deactivate:B", which
// contains it.
int count_event(const std::vector<std::string> &list, const std::string &event)
{
	int n = 0;
	for (auto &e : list)
		n += e == event;
	return n;
}

/* ---- "trtest_input": a plain video source that reports its show and activate callbacks ---- */

const char *input_name(void *)
{
	return "Transition test input";
}

// The source itself serves as the type's data pointer. The callbacks can then ask it for its name,
// and input_destroy has nothing to free.
void *input_create(zoz_data_t *, zoz_source_t *source)
{
	return source;
}

void input_destroy(void *) {}

// The cast holds only because both create callbacks return the source pointer; a type with data of
// its own could not share these callbacks.
std::string name_of(void *data)
{
	return zoz_source_get_name(static_cast<zoz_source_t *>(data));
}

void input_activate(void *data)
{
	record("activate:" + name_of(data));
}

void input_deactivate(void *data)
{
	record("deactivate:" + name_of(data));
}

void input_show(void *data)
{
	record("show:" + name_of(data));
}

void input_hide(void *data)
{
	record("hide:" + name_of(data));
}

uint32_t input_size(void *)
{
	return 16;
}

/* ---- "trtest_fade" and the fixed "trtest_cut": transitions that only report start and stop ---- */

const char *transition_name(void *)
{
	return "Transition test transition";
}

void *transition_create(zoz_data_t *, zoz_source_t *source)
{
	// Both transition ids share this callback, so the fixed one is picked out by its id. Its fixed
	// duration of 0 is what makes the "cut" case below ignore the 300 ms it asks for.
	if (std::string(zoz_source_get_id(source)) == "trtest_cut")
		zoz_transition_enable_fixed(source, true, 0);
	return source;
}

void transition_start_cb(void *data)
{
	// The "type_" prefix keeps the type's own callbacks apart from the "transition_" signals,
	// which on_signal records in the same list.
	record("type_start:" + name_of(data));
}

void transition_stop_cb(void *data)
{
	record("type_stop:" + name_of(data));
}

// Has to run after zoz_startup and before the fixture creates its first source, since sources are
// created by these ids.
void register_types()
{
	zoz_source_info input = {};
	input.id = "trtest_input";
	input.type = ZOZ_SOURCE_TYPE_INPUT;
	input.output_flags = ZOZ_SOURCE_VIDEO;
	input.get_name = input_name;
	input.create = input_create;
	input.destroy = input_destroy;
	input.get_width = input_size;
	input.get_height = input_size;
	input.activate = input_activate;
	input.deactivate = input_deactivate;
	input.show = input_show;
	input.hide = input_hide;
	zoz_register_source(&input);

	for (const char *id : {"trtest_fade", "trtest_cut"}) {
		zoz_source_info tr = {};
		tr.id = id;
		tr.type = ZOZ_SOURCE_TYPE_TRANSITION;
		tr.output_flags = ZOZ_SOURCE_VIDEO;
		tr.get_name = transition_name;
		tr.create = transition_create;
		tr.destroy = input_destroy;
		tr.transition_start = transition_start_cb;
		tr.transition_stop = transition_stop_cb;
		zoz_register_source(&tr);
	}
}

// Guards signal_thread, the id of the thread that delivered the latest signal.
std::mutex signal_thread_mutex;
std::thread::id signal_thread;

// One handler serves all three signals: param is the signal's name, a string literal from kSignals
// that lives as long as the program. A finished run of source T is logged as "transition_stop:T".
void on_signal(void *param, calldata_t *cd)
{
	auto *name = static_cast<const char *>(param);
	auto *source = static_cast<zoz_source_t *>(calldata_ptr(cd, "source"));
	{
		// This lock is released before record() takes events_mutex, so the two are not held
		// together.
		std::lock_guard<std::mutex> lock(signal_thread_mutex);
		signal_thread = std::this_thread::get_id();
	}
	record(std::string(name) + ":" + zoz_source_get_name(source));
}

const char *const kSignals[] = {"transition_start", "transition_video_stop", "transition_stop"};

// Starts the library afresh for each test and owns one reference to each of three private inputs.
// Tests release the transitions they make themselves.
struct TransitionTest : ::testing::Test {
	zoz_source_t *a = nullptr;
	zoz_source_t *b = nullptr;
	zoz_source_t *c = nullptr;

	void SetUp() override
	{
		ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-transition-test", nullptr));
		register_types();
		a = zoz_source_create_private("trtest_input", "A", nullptr);
		b = zoz_source_create_private("trtest_input", "B", nullptr);
		c = zoz_source_create_private("trtest_input", "C", nullptr);
		take_events();
	}

	void TearDown() override
	{
		// The output channel is cleared first, so that it no longer holds a transition when the
		// inputs are released and the library shuts down.
		zoz_set_output_source(0, nullptr);
		zoz_source_release(a);
		zoz_source_release(b);
		zoz_source_release(c);
		zoz_shutdown();
		// The log is global and outlives the fixture, so what the teardown recorded must not reach
		// the next test.
		take_events();
	}

	/* A private transition whose signals are recorded. */
	zoz_source_t *make(const char *id, const char *name)
	{
		// The caller owns the returned reference and has to release it.
		zoz_source_t *tr = zoz_source_create_private(id, name, nullptr);
		signal_handler_t *sh = zoz_source_get_signal_handler(tr);
		for (const char *signal : kSignals)
			signal_handler_connect(sh, signal, on_signal, (void *)signal);
		return tr;
	}

	// Names the source the transition counts as active, which during a run is already the
	// destination. The name is copied before the reference from zoz_transition_get_active_source
	// is released.
	static std::string active_name(zoz_source_t *tr)
	{
		zoz_source_t *src = zoz_transition_get_active_source(tr);
		std::string name = src ? zoz_source_get_name(src) : "(none)";
		zoz_source_release(src);
		return name;
	}

	/* The recorded signals of `tr` only, in order. */
	static std::vector<std::string> signals_of(const std::vector<std::string> &list, const std::string &tr)
	{
		std::vector<std::string> out;
		for (auto &e : list) {
			// Splits at the last colon: "transition_stop:T" gives "transition_stop" and "T". The
			// rfind with position 0 further down is a starts-with test, which drops entries such
			// as "type_stop:T".
			auto colon = e.rfind(':');
			std::string what = e.substr(0, colon);
			if (e.substr(colon + 1) == tr && what.rfind("transition_", 0) == 0)
				out.push_back(what);
		}
		return out;
	}
};

const std::vector<std::string> kFullRun = {"transition_start", "transition_video_stop", "transition_stop"};

/* ---- automatic runs ---- */

struct AutoCase {
	const char *name;
	const char *type;
	uint32_t duration_ms;
	bool to_black;
	std::vector<float> ticks; // seconds per tick
	std::vector<float> times; // get_time after each tick; -1 = finished
	// Read before any tick: 0 for a run that waits for the clock, 1 where the destination shows at
	// once, as with the cut and the zero duration.
	float time_after_start;
	const char *shown_at_end;
};

// Each case feeds the clock by hand. The 1000 ms fade gets ticks of 0.25, 0.5 and 0.5 s, so its
// time reads 0.25 and 0.75, and the third tick passes the end. The 200 ms run to black reads 0.1 /
// 0.2 = 0.5 after its first tick.
TEST_F(TransitionTest, AutoRunsFollowTheClockAndSignalOnce)
{
	const AutoCase cases[] = {
		{"fade", "trtest_fade", 1000, false, {0.25f, 0.5f, 0.5f}, {0.25f, 0.75f, -1}, 0.0f, "B"},
		{"fade in one long frame", "trtest_fade", 300, false, {2.0f}, {-1}, 0.0f, "B"},
		{"to black", "trtest_fade", 200, true, {0.1f, 0.1f}, {0.5f, -1}, 0.0f, "(none)"},
		// The fixed cut shows the destination as soon as it starts, whatever duration was asked for.
		{"cut", "trtest_cut", 300, false, {0.0f}, {-1}, 1.0f, "B"},
		{"zero duration", "trtest_fade", 0, false, {0.0f}, {-1}, 1.0f, "B"},
	};

	for (const auto &tc : cases) {
		SCOPED_TRACE(tc.name);
		zoz_source_t *tr = make(tc.type, "T");
		zoz_transition_set(tr, a);
		take_events();

		ASSERT_TRUE(
			zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, tc.duration_ms, tc.to_black ? nullptr : b));
		EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), tc.time_after_start);
		EXPECT_EQ(active_name(tr), tc.to_black ? "(none)" : "B");
		// Nothing is signalled on the caller's thread.
		EXPECT_TRUE(signals_of(take_events(), "T").empty());

		std::vector<std::string> seen;
		for (size_t i = 0; i < tc.ticks.size(); i++) {
			zoz_transition_tick(tr, tc.ticks[i]);
			for (auto &s : signals_of(take_events(), "T"))
				seen.push_back(s);
			// A finished run reports time 0 again, not 1; the -1 exists only in the table.
			if (tc.times[i] < 0) {
				EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.0f) << "tick " << i;
			} else {
				EXPECT_NEAR(zoz_transition_get_time(tr), tc.times[i], 1e-5) << "tick " << i;
				// Until the finishing tick the start must be the only signal, however many ticks
				// have passed.
				EXPECT_EQ(seen, std::vector<std::string>{"transition_start"}) << "tick " << i;
			}
		}
		// In the cases with a single tick all three signals come out of that one tick, still in
		// this order.
		EXPECT_EQ(seen, kFullRun);
		EXPECT_EQ(active_name(tr), tc.shown_at_end);

		// Later ticks owe nothing.
		zoz_transition_tick(tr, 1.0f);
		EXPECT_TRUE(signals_of(take_events(), "T").empty());
		zoz_source_release(tr);
	}
}

// Halfway through a 1000 ms run two more starts are refused. The next 0.5 s then completes the
// first run, which shows that its duration and destination were not replaced by the refused ones.
TEST_F(TransitionTest, StartWhileRunningIsRefusedAndChangesNothing)
{
	zoz_source_t *tr = make("trtest_fade", "T");
	zoz_transition_set(tr, a);
	ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, 1000, b));
	zoz_transition_tick(tr, 0.5f);
	take_events();

	EXPECT_FALSE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, 100, c));
	EXPECT_FALSE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_MANUAL, 100, nullptr));
	EXPECT_NEAR(zoz_transition_get_time(tr), 0.5f, 1e-5);
	EXPECT_EQ(active_name(tr), "B");

	zoz_transition_tick(tr, 0.5f);
	auto seen = take_events();
	// The start signal went out with the first tick and was drained above, so only the two stop
	// signals are left.
	EXPECT_EQ(signals_of(seen, "T"), (std::vector<std::string>{"transition_video_stop", "transition_stop"}));
	// A refused start must not reach the type's start callback either.
	EXPECT_EQ(count_event(seen, "type_start:T"), 0);
	EXPECT_EQ(count_event(seen, "type_stop:T"), 1);
	EXPECT_EQ(active_name(tr), "B");

	// Idle again: a new run is accepted, also towards the source already shown.
	EXPECT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, 100, b));
	zoz_source_release(tr);

	// Not a transition at all.
	EXPECT_FALSE(zoz_transition_start(a, ZOZ_TRANSITION_MODE_AUTO, 100, b));
	EXPECT_FALSE(zoz_transition_start(nullptr, ZOZ_TRANSITION_MODE_AUTO, 100, b));
}

/* ---- manual runs (the T-bar) ---- */

TEST_F(TransitionTest, ManualRunFollowsTheBarWithTorqueAndFinishesAtOne)
{
	zoz_source_t *tr = make("trtest_fade", "T");
	zoz_transition_set(tr, a);
	zoz_transition_set_manual_torque(tr, 8.0f, 0.05f);
	ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_MANUAL, 300, b));

	// Time does not pass by itself in manual mode, and the first ticks at 0 do not end the run.
	zoz_transition_tick(tr, 1.0f);
	zoz_transition_tick(tr, 1.0f);
	EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.0f);
	EXPECT_EQ(signals_of(take_events(), "T"), std::vector<std::string>{"transition_start"});

	// Smoothing: a 60 fps frame covers torque x dt of the distance, then snaps within the clamp.
	zoz_transition_set_manual_time(tr, 0.5f);
	// With torque set, moving the bar only sets a target; the time moves on the next tick.
	EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.0f);
	const float dt = 1.0f / 60.0f;
	zoz_transition_tick(tr, dt);
	// The first frame goes from 0 towards 0.5 and covers 0.5 x 8 / 60, about 0.067.
	EXPECT_NEAR(zoz_transition_get_time(tr), 0.5f * 8.0f * dt, 1e-5);
	float last = zoz_transition_get_time(tr);
	int frames = 1;
	// Comparing floats exactly works here because the last step lands on the target itself. The
	// limit of 200 frames keeps a time that never lands there from hanging the test.
	while (zoz_transition_get_time(tr) != 0.5f && frames < 200) {
		zoz_transition_tick(tr, dt);
		EXPECT_GT(zoz_transition_get_time(tr), last);
		last = zoz_transition_get_time(tr);
		frames++;
	}
	EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.5f);
	// The bar has to be caught up within a second at 60 fps.
	EXPECT_LT(frames, 60);
	EXPECT_TRUE(signals_of(take_events(), "T").empty());

	// Out-of-range bar values are clamped; reaching 1 finishes towards B.
	zoz_transition_set_manual_time(tr, 7.0f);
	// The time starts this loop at 0.5 and falls back to 0 when the run finishes, so reaching 0
	// marks the end.
	for (int i = 0; i < 200 && zoz_transition_get_time(tr) > 0.0f; i++)
		zoz_transition_tick(tr, dt);
	EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.0f);
	EXPECT_EQ(signals_of(take_events(), "T"),
		  (std::vector<std::string>{"transition_video_stop", "transition_stop"}));
	EXPECT_EQ(active_name(tr), "B");
	zoz_source_release(tr);
}

// A cancelled run sends the same two stop signals as a completed one; only the source shown
// afterwards tells them apart, A here instead of B.
TEST_F(TransitionTest, ManualRunBroughtBackToZeroIsCancelled)
{
	zoz_source_t *tr = make("trtest_fade", "T");
	zoz_transition_set(tr, a);
	ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_MANUAL, 300, b));

	// Without torque the time follows the bar at once.
	zoz_transition_set_manual_time(tr, 0.3f);
	// The bar has to leave 0 first, since ticks at 0 before it has moved do not end a run, as the
	// test above shows.
	EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.3f);
	zoz_transition_tick(tr, 0.1f);
	EXPECT_EQ(active_name(tr), "B");
	take_events();

	zoz_transition_set_manual_time(tr, 0.0f);
	zoz_transition_tick(tr, 0.1f);
	auto seen = take_events();
	EXPECT_EQ(signals_of(seen, "T"), (std::vector<std::string>{"transition_video_stop", "transition_stop"}));
	EXPECT_EQ(active_name(tr), "A");
	EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.0f);

	// The bar moves nothing once the run is over.
	zoz_transition_set_manual_time(tr, 0.6f);
	EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.0f);
	zoz_source_release(tr);
}

/* ---- runs cut short ---- */

TEST_F(TransitionTest, CuttingARunShortStillSignalsItsEndOnce)
{
	struct Case {
		const char *name;
		// The source to cut to comes in as a parameter because lambdas without a capture cannot
		// reach the fixture's member c.
		std::function<void(zoz_source_t *tr, zoz_source_t *c)> cut;
		// What is active right after the cut: set jumps to its own source, clear leaves nothing
		// and force_stop goes on to the run's destination.
		const char *shown;
	};
	const Case cases[] = {
		{"set", [](zoz_source_t *tr, zoz_source_t *c) { zoz_transition_set(tr, c); }, "C"},
		{"clear", [](zoz_source_t *tr, zoz_source_t *) { zoz_transition_clear(tr); }, "(none)"},
		{"force_stop", [](zoz_source_t *tr, zoz_source_t *) { zoz_transition_force_stop(tr); }, "B"},
	};

	for (const auto &tc : cases) {
		SCOPED_TRACE(tc.name);
		zoz_source_t *tr = make("trtest_fade", "T");
		zoz_transition_set(tr, a);
		ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, 1000, b));
		take_events();

		// Cut before the first tick: the run's start is still owed and comes first.
		tc.cut(tr, c);
		EXPECT_FLOAT_EQ(zoz_transition_get_time(tr), 0.0f);
		EXPECT_EQ(active_name(tr), tc.shown);
		auto now = take_events();
		// The type's stop callback has run by now, inside the cutting call, while the signals wait
		// for the next tick.
		EXPECT_TRUE(signals_of(now, "T").empty());
		EXPECT_EQ(count_event(now, "type_stop:T"), 1);

		zoz_transition_tick(tr, 0.1f);
		// This tick is longer than the whole 1000 ms run, so a run that was still alive would
		// finish here and signal its end a second time.
		zoz_transition_tick(tr, 5.0f);
		EXPECT_EQ(signals_of(take_events(), "T"), kFullRun);
		zoz_source_release(tr);
	}

	// Without a run there is nothing to stop.
	zoz_source_t *tr = make("trtest_fade", "T");
	zoz_transition_set(tr, a);
	zoz_transition_force_stop(tr);
	zoz_transition_set(tr, b);
	zoz_transition_tick(tr, 0.1f);
	EXPECT_TRUE(signals_of(take_events(), "T").empty());
	EXPECT_EQ(active_name(tr), "B");
	zoz_source_release(tr);
}

/* ---- counts and enumeration ---- */

std::vector<std::string> shown_by(zoz_source_t *tr)
{
	std::vector<std::string> names;
	// The lambda captures nothing, so it can serve as a plain callback, and the list travels
	// through the param pointer. The tests rely on the order: during a run the old source comes
	// before the new one.
	zoz_source_enum_active_sources(
		tr,
		[](zoz_source_t *, zoz_source_t *child, void *param) {
			static_cast<std::vector<std::string> *>(param)->push_back(zoz_source_get_name(child));
		},
		&names);
	return names;
}

// A transition passes its own counts on: its sources become active only when it is put on an
// output, both are active during a run, and the old one is let go when the run ends.
TEST_F(TransitionTest, ProgramTransitionActivatesWhatItShows)
{
	zoz_source_t *tr = make("trtest_fade", "T");
	zoz_transition_set(tr, a);
	EXPECT_FALSE(zoz_source_active(a));

	zoz_set_output_source(0, tr);
	EXPECT_TRUE(zoz_source_active(a));
	EXPECT_TRUE(zoz_source_showing(a));
	EXPECT_EQ(shown_by(tr), std::vector<std::string>{"A"});
	take_events();

	ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, 100, b));
	EXPECT_TRUE(zoz_source_active(a));
	EXPECT_TRUE(zoz_source_active(b));
	EXPECT_EQ(shown_by(tr), (std::vector<std::string>{"A", "B"}));

	// 0.2 s is past the 100 ms duration, so this single tick ends the run.
	zoz_transition_tick(tr, 0.2f);
	EXPECT_FALSE(zoz_source_active(a));
	EXPECT_FALSE(zoz_source_showing(a));
	EXPECT_TRUE(zoz_source_active(b));
	EXPECT_EQ(shown_by(tr), std::vector<std::string>{"B"});

	// Cutting to the shown source changes no count; cutting elsewhere moves them.
	zoz_transition_set(tr, b);
	zoz_transition_set(tr, c);
	// Covers everything since the start of the run: B was activated by the start, A deactivated by
	// the end, and the cut to C exchanged B for C. Had setting B again dropped and retaken its
	// count, B would show up twice.
	auto seen = take_events();
	EXPECT_EQ(count_event(seen, "activate:B"), 1);
	EXPECT_EQ(count_event(seen, "deactivate:B"), 1);
	EXPECT_EQ(count_event(seen, "activate:C"), 1);
	EXPECT_EQ(count_event(seen, "deactivate:A"), 1);

	zoz_set_output_source(0, nullptr);
	EXPECT_FALSE(zoz_source_active(c));
	EXPECT_FALSE(zoz_source_showing(c));
	zoz_source_release(tr);
}

TEST_F(TransitionTest, SizeFollowsTheSetSizeAndFeedsTheSourceSize)
{
	zoz_source_t *tr = make("trtest_fade", "T");
	// No video has been set up in this test, so the size can only come from this call.
	zoz_transition_set_size(tr, 40, 30);
	uint32_t cx = 0, cy = 0;
	zoz_transition_get_size(tr, &cx, &cy);
	EXPECT_EQ(cx, 40u);
	EXPECT_EQ(cy, 30u);
	EXPECT_EQ(zoz_source_get_width(tr), 40u);
	EXPECT_EQ(zoz_source_get_height(tr), 30u);
	EXPECT_FALSE(zoz_transition_fixed(tr));

	zoz_source_t *cut = make("trtest_cut", "Cut");
	EXPECT_TRUE(zoz_transition_fixed(cut));
	zoz_source_release(cut);
	zoz_source_release(tr);
}

/* ---- swapping the program transition ---- */

TEST_F(TransitionTest, SwapCarriesARunningTransitionWithoutBlinking)
{
	zoz_source_t *one = make("trtest_fade", "One");
	zoz_source_t *two = make("trtest_fade", "Two");
	zoz_transition_set(one, a);
	zoz_set_output_source(0, one);
	ASSERT_TRUE(zoz_transition_start(one, ZOZ_TRANSITION_MODE_AUTO, 1000, b));
	zoz_transition_tick(one, 0.25f);
	take_events();

	// The output is changed between begin and end, and the new transition is the first argument of
	// both. A and B must stay active throughout, which the deactivate counts below check.
	zoz_transition_swap_begin(two, one);
	zoz_set_output_source(0, two);
	zoz_transition_swap_end(two, one);

	// Two carries on where One was; One lets go quietly.
	EXPECT_NEAR(zoz_transition_get_time(two), 0.25f, 1e-5);
	EXPECT_EQ(active_name(two), "B");
	EXPECT_EQ(active_name(one), "(none)");
	EXPECT_FLOAT_EQ(zoz_transition_get_time(one), 0.0f);
	auto seen = take_events();
	EXPECT_EQ(count_event(seen, "deactivate:A"), 0);
	EXPECT_EQ(count_event(seen, "deactivate:B"), 0);
	EXPECT_TRUE(zoz_source_active(a));
	EXPECT_TRUE(zoz_source_active(b));

	// A full second would have finished the run in One, but the run has moved to Two, so One stays
	// silent.
	zoz_transition_tick(one, 1.0f);
	// 0.25 s carried over from One plus 0.75 s completes the 1000 ms. Two does not repeat the
	// start signal, which One sent on its own tick.
	zoz_transition_tick(two, 0.75f);
	seen = take_events();
	EXPECT_TRUE(signals_of(seen, "One").empty());
	EXPECT_EQ(signals_of(seen, "Two"), (std::vector<std::string>{"transition_video_stop", "transition_stop"}));
	EXPECT_EQ(count_event(seen, "deactivate:A"), 1);
	EXPECT_FALSE(zoz_source_active(a));
	EXPECT_TRUE(zoz_source_active(b));

	// Idle swap: the new transition shows the same source and counts never dip.
	zoz_transition_swap_begin(one, two);
	zoz_set_output_source(0, one);
	zoz_transition_swap_end(one, two);
	EXPECT_EQ(active_name(one), "B");
	EXPECT_EQ(active_name(two), "(none)");
	seen = take_events();
	EXPECT_EQ(count_event(seen, "deactivate:B"), 0);
	EXPECT_TRUE(zoz_source_active(b));

	zoz_set_output_source(0, nullptr);
	EXPECT_FALSE(zoz_source_active(b));
	zoz_source_release(one);
	zoz_source_release(two);
}

TEST_F(TransitionTest, ReleasingATransitionLetsItsSourcesGo)
{
	zoz_source_t *tr = make("trtest_fade", "T");
	zoz_transition_set(tr, a);
	zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, 1000, b);
	// This count is left without its matching decrement on purpose.
	zoz_source_inc_showing(tr);
	EXPECT_TRUE(zoz_source_showing(b));

	// A holder that forgets its showing count must not keep A and B shown once the transition is gone.
	zoz_weak_source_t *weak_b = zoz_source_get_weak_source(b);
	zoz_source_release(tr);
	// Destruction is queued, so the counts can be checked only once the queue has drained.
	zoz_wait_for_destroy_queue();
	EXPECT_FALSE(zoz_source_showing(a));
	EXPECT_FALSE(zoz_source_showing(b));

	zoz_source_release(b);
	// The fixture's reference was just given up, so TearDown must not release it again.
	b = nullptr;
	zoz_wait_for_destroy_queue();
	// A null result means that nobody holds B any more, the destroyed transition included.
	EXPECT_EQ(zoz_weak_source_get_source(weak_b), nullptr);
	zoz_weak_source_release(weak_b);
}

/* ---- the real clock ---- */

TEST_F(TransitionTest, VideoThreadDrivesTheProgramTransition)
{
	zoz_video_info ovi = {};
	ovi.graphics_module = "vevado-opengl";
	ovi.fps_num = 60;
	ovi.fps_den = 1;
	ovi.base_width = ovi.output_width = 32;
	ovi.base_height = ovi.output_height = 24;
	ovi.output_format = VIDEO_FORMAT_BGRA;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ASSERT_EQ(zoz_reset_video(&ovi), ZOZ_VIDEO_SUCCESS);

	zoz_source_t *tr = make("trtest_fade", "T");
	uint32_t cx = 0, cy = 0;
	zoz_transition_get_size(tr, &cx, &cy);
	// No size was set on this transition, so it reports that of the video, 32x24.
	EXPECT_EQ(cx, 32u);
	EXPECT_EQ(cy, 24u);

	zoz_transition_set(tr, a);
	// No test code ticks from here on; being on the output is what gets the transition ticked by
	// the video thread.
	zoz_set_output_source(0, tr);
	take_events();
	ASSERT_TRUE(zoz_transition_start(tr, ZOZ_TRANSITION_MODE_AUTO, 50, b));

	std::vector<std::string> seen;
	// The limit turns a run that never ends into a failed comparison instead of a hang.
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (std::find(seen.begin(), seen.end(), "transition_stop") == seen.end() &&
	       std::chrono::steady_clock::now() < deadline) {
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
		// Signals are added up over the polls, because one run of 50 ms can spread over several
		// rounds of 5 ms.
		for (auto &e : signals_of(take_events(), "T"))
			seen.push_back(e);
	}
	EXPECT_EQ(seen, kFullRun);
	EXPECT_EQ(active_name(tr), "B");
	{
		std::lock_guard<std::mutex> lock(signal_thread_mutex);
		// The signals must come from another thread than the one that started the run.
		EXPECT_NE(signal_thread, std::this_thread::get_id());
	}
	zoz_set_output_source(0, nullptr);
	zoz_source_release(tr);
}

} // namespace
