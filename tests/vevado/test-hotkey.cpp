/*
 * Exercises the hotkey engine through its C interface and compares what comes back: callback
 * calls, routed events, signals, saved JSON and display text. A typical test registers a hotkey,
 * binds combinations to it, injects key events and then checks a text log that a callback filled
 * through its data pointer. The Hotkeys fixture starts the engine before a test and shuts it down
 * afterwards, because hotkeys, routing and translations are engine-wide state. The two key code
 * tests work on lookup functions and run without the fixture. Objects handed over as callback data
 * are locals of the test, so they have to outlive the registration or connection that points at
 * them.
 */
#include <gtest/gtest.h>

#include "zoz.h"
#include "util/dstr.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// These are bit flags, OR-ed together when a combination needs several modifiers.
constexpr uint32_t SHIFT = INTERACT_SHIFT_KEY;
constexpr uint32_t CTRL = INTERACT_CONTROL_KEY;
constexpr uint32_t ALT = INTERACT_ALT_KEY;
constexpr uint32_t CMD = INTERACT_COMMAND_KEY;

// Either part may be empty: modifiers 0 means the key alone, and ZOZ_KEY_NONE means the modifiers
// alone.
zoz_key_combination_t combo(uint32_t modifiers, zoz_key_t key)
{
	return zoz_key_combination_t{modifiers, key};
}

struct Hotkeys : ::testing::Test {
	// A fatal failure here makes gtest skip the test body, so no test runs against an engine that
	// did not start. TearDown is still called in that case.
	void SetUp() override { ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-hotkey-test", nullptr)); }
	void TearDown() override { zoz_shutdown(); }
};

/* Records every call of a single hotkey as "+" (press) or "-" (release). */
struct Recorder {
	std::string log;
	// Static so that it fits the C callback type; the Recorder comes back through data, so
	// registration must pass its address.
	static void func(void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed)
	{
		static_cast<Recorder *>(data)->log += pressed ? "+" : "-";
	}
};

// The list replaces whatever the hotkey was bound to before. The vector is a by-value parameter
// and therefore stays alive until the load call has returned.
void bind(zoz_hotkey_id id, std::vector<zoz_key_combination_t> combos)
{
	zoz_hotkey_load_bindings(id, combos.data(), combos.size());
}

// The release carries the same modifiers as the press. Tests that need the modifiers to go up
// before the key inject their events one by one instead.
void tap(zoz_key_combination_t c)
{
	zoz_hotkey_inject_event(c, true);
	zoz_hotkey_inject_event(c, false);
}

std::string to_str(zoz_key_combination_t c)
{
	// Zero-initialised because the string may stay without a buffer: an empty combination can
	// leave array null, which is turned into "" below. The text is copied before dstr_free
	// releases the buffer.
	struct dstr str = {};
	zoz_key_combination_to_str(c, &str);
	std::string text = str.array ? str.array : "";
	dstr_free(&str);
	return text;
}

// Wraps the array in an object because the JSON writer works on objects, which is why expected
// texts start with a "bindings" key. The caller keeps its own reference to the array and still has
// to release it.
std::string bindings_json(zoz_data_array_t *array)
{
	zoz_data_t *obj = zoz_data_create();
	zoz_data_set_array(obj, "bindings", array);
	// Copied into a std::string before the release, since the returned text belongs to obj.
	std::string json = zoz_data_get_json(obj);
	zoz_data_release(obj);
	return json;
}

// Returns a reference that the caller must release; it stays valid after the enclosing object is
// gone.
zoz_data_array_t *array_from_json(const char *json)
{
	zoz_data_t *obj = zoz_data_create_from_json(json);
	// EXPECT rather than ASSERT, because the fatal form returns without a value and does not
	// compile in a function that returns one.
	EXPECT_NE(obj, nullptr);
	zoz_data_array_t *array = zoz_data_get_array(obj, "bindings");
	zoz_data_release(obj);
	return array;
}

} // namespace

/* ---- pairs ---- */

namespace {

/* half 0 is bound to F1 and F3, half 1 to F2 and F3: F3 is the shared binding. */
struct PairCase {
	const char *name;
	bool result0, result1; /* what each half answers to a press */
	const char *steps;     /* "1+" = press F1, "3-" = release F3 */
	const char *expected;  /* calls: half and "+"/"-" */
};

// Both halves write to one log, so the order of calls between them is visible. Each half looks up
// its own answer in result.
struct PairRecorder {
	std::string log;
	bool result[2];
	// The half is a template argument because both registrations pass the same data pointer;
	// func<0> and func<1> are separate functions that each know their index.
	template <int half> static bool func(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
	{
		auto *self = static_cast<PairRecorder *>(data);
		self->log += std::to_string(half) + (pressed ? "+" : "-");
		/* a release answering true must not switch halves either */
		return pressed ? self->result[half] : true;
	}
};

// In the first row half 0 handles the F3 press, so the next press goes to half 1 and the third to
// half 0 again. Each release still goes to the half that got the press, although the current half
// has already changed. In the last row F1 makes half 1 current, F2 fires half 1, which answers
// false, so half 1 stays current and takes F3.
const PairCase pair_cases[] = {
	{"shared binding alternates when handled", true, true, "3+3-3+3-3+3-", "0+0-1+1-0+0-"},
	{"shared binding stays when not handled", false, true, "3+3-3+3-", "0+0-0+0-"},
	{"release never switches", true, true, "3+3-3+", "0+0-1+"},
	{"own binding fires off the current half", true, true, "2+2-3+", "1+1-0+"},
	{"handled own binding switches", true, true, "1+1-3+", "0+0-1+"},
	{"unhandled own binding keeps the half", true, false, "1+2+2-1-3+", "0+1+1-0-1+"},
};

} // namespace

TEST_F(Hotkeys, PairTogglingTable)
{
	// Each case registers a fresh pair, so it starts with half 0 as the current one whatever the
	// previous case did.
	for (const PairCase &c : pair_cases) {
		SCOPED_TRACE(c.name);
		PairRecorder rec{"", {c.result0, c.result1}};
		zoz_hotkey_pair_id pair =
			zoz_hotkey_pair_register_frontend("Test.Start", "Start", "Test.Stop", "Stop",
							  PairRecorder::func<0>, PairRecorder::func<1>, &rec, &rec);
		ASSERT_NE(pair, ZOZ_INVALID_HOTKEY_PAIR_ID);

		// Registration returns one id for the pair, but bindings are loaded per hotkey, so the ids
		// of the halves are looked up by name.
		zoz_hotkey_id ids[2] = {ZOZ_INVALID_HOTKEY_ID, ZOZ_INVALID_HOTKEY_ID};
		zoz_enum_hotkeys(
			[](void *data, zoz_hotkey_id id, zoz_hotkey_t *key) {
				auto *out = static_cast<zoz_hotkey_id *>(data);
				if (std::string(zoz_hotkey_get_name(key)) == "Test.Start")
					out[0] = id;
				else if (std::string(zoz_hotkey_get_name(key)) == "Test.Stop")
					out[1] = id;
				return true;
			},
			ids);
		bind(ids[0], {combo(0, ZOZ_KEY_F1), combo(0, ZOZ_KEY_F3)});
		bind(ids[1], {combo(0, ZOZ_KEY_F2), combo(0, ZOZ_KEY_F3)});

		// Reads two characters per step. For "3+" the digit gives '3' - '1' = 2, so the key is F1
		// + 2 = F3, and the sign makes it a press. This relies on F1 to F3 having consecutive
		// codes.
		for (const char *s = c.steps; s[0] && s[1]; s += 2) {
			zoz_key_t key = (zoz_key_t)(ZOZ_KEY_F1 + (s[0] - '1'));
			zoz_hotkey_inject_event(combo(0, key), s[1] == '+');
		}
		EXPECT_EQ(rec.log, c.expected);
		// Some cases end with a key still down, such as the final "3+". Releasing here keeps that
		// key from counting as held in the next case; the log has already been compared, so these
		// calls do not matter to it.
		for (zoz_key_t key : {ZOZ_KEY_F1, ZOZ_KEY_F2, ZOZ_KEY_F3})
			zoz_hotkey_inject_event(combo(0, key), false);
		// Must come before rec leaves scope at the end of the iteration, since both halves hold
		// its address.
		zoz_hotkey_pair_unregister(pair);
	}
}

TEST_F(Hotkeys, PairHalvesKnowEachOther)
{
	// Null callbacks are accepted; this test looks at how the halves are linked and stored, not at
	// presses.
	zoz_hotkey_pair_id pair =
		zoz_hotkey_pair_register_frontend("A.On", "On", "A.Off", "Off", nullptr, nullptr, nullptr, nullptr);
	std::vector<std::pair<zoz_hotkey_id, zoz_hotkey_id>> seen;
	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id id, zoz_hotkey_t *key) {
			static_cast<decltype(seen) *>(data)->emplace_back(id, zoz_hotkey_get_pair_partner_id(key));
			return true;
		},
		&seen);
	// Fatal on a mismatch, because the next lines index both entries.
	ASSERT_EQ(seen.size(), 2u);
	EXPECT_EQ(seen[0].second, seen[1].first);
	EXPECT_EQ(seen[1].second, seen[0].first);

	/* pair save/load covers both halves */
	zoz_data_array_t *on = array_from_json(R"({"bindings":[{"key":"ZOZ_KEY_O"}]})");
	// Loads O into the first half and null into the second, which leaves the second half with an
	// empty list rather than none: its saved array is "[]".
	zoz_hotkey_pair_load(pair, on, nullptr);
	zoz_data_array_t *a0 = nullptr, *a1 = nullptr;
	// Hands back two arrays through the pointers, and the caller owns both.
	zoz_hotkey_pair_save(pair, &a0, &a1);
	EXPECT_EQ(bindings_json(a0), R"({"bindings":[{"key":"ZOZ_KEY_O"}]})");
	EXPECT_EQ(bindings_json(a1), R"({"bindings":[]})");
	zoz_data_array_release(on);
	zoz_data_array_release(a0);
	zoz_data_array_release(a1);
	zoz_hotkey_pair_unregister(pair);
}

/* ---- injection ---- */

TEST_F(Hotkeys, PressesNeedFocusOrBackgroundPress)
{
	// A press counts when either flag is set, so focus without background press is enough and so
	// is the reverse.
	struct Case {
		bool focused, background, fires;
	} cases[] = {
		{true, false, true},
		{false, false, false},
		{false, true, true},
		{true, true, true},
	};
	Recorder rec;
	zoz_hotkey_id id = zoz_hotkey_register_frontend("T.Focus", "Focus", Recorder::func, &rec);
	bind(id, {combo(CTRL, ZOZ_KEY_A)});

	for (const Case &c : cases) {
		SCOPED_TRACE(::testing::Message() << "focused " << c.focused << " background " << c.background);
		rec.log.clear();
		zoz_hotkey_set_focused(c.focused);
		zoz_hotkey_enable_background_press(c.background);
		tap(combo(CTRL, ZOZ_KEY_A));
		/* a press nobody received owes no release */
		EXPECT_EQ(rec.log, c.fires ? "+-" : "");
	}

	/* a press made while focused is released even after the focus left */
	rec.log.clear();
	// Without this rule a hotkey that starts something on press could stay down for good once the
	// user switches windows. The focus check therefore applies to the press and not to the release
	// that answers it.
	zoz_hotkey_set_focused(true);
	zoz_hotkey_enable_background_press(false);
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_A), true);
	zoz_hotkey_set_focused(false);
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_A), false);
	EXPECT_EQ(rec.log, "+-");
}

TEST_F(Hotkeys, ModifiersMustAllBeHeld)
{
	// The binding's modifiers must be a subset of the held ones. Ctrl+A fires on Ctrl+Shift+A
	// because Shift is merely extra, while Ctrl+Alt+A does not fire on Ctrl+A because Alt is
	// missing.
	struct Case {
		zoz_key_combination_t binding;
		zoz_key_combination_t event;
		bool fires;
	} cases[] = {
		{combo(CTRL, ZOZ_KEY_A), combo(0, ZOZ_KEY_A), false},
		{combo(CTRL, ZOZ_KEY_A), combo(CTRL, ZOZ_KEY_A), true},
		{combo(CTRL, ZOZ_KEY_A), combo(CTRL | SHIFT, ZOZ_KEY_A), true},
		{combo(CTRL | ALT, ZOZ_KEY_A), combo(CTRL, ZOZ_KEY_A), false},
		{combo(CTRL, ZOZ_KEY_A), combo(CTRL, ZOZ_KEY_B), false},
		{combo(0, ZOZ_KEY_MOUSE3), combo(0, ZOZ_KEY_MOUSE3), true},
		{combo(CMD, ZOZ_KEY_F5), combo(CMD, ZOZ_KEY_F5), true},
		/* a modifier-only binding (Ctrl alone) follows modifier changes */
		{combo(CTRL, ZOZ_KEY_NONE), combo(CTRL, ZOZ_KEY_NONE), true},
		{combo(CTRL, ZOZ_KEY_NONE), combo(SHIFT, ZOZ_KEY_NONE), false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(to_str(c.binding) + " <- " + to_str(c.event));
		Recorder rec;
		zoz_hotkey_id id = zoz_hotkey_register_frontend("T.Mods", "Mods", Recorder::func, &rec);
		bind(id, {c.binding});
		tap(c.event);
		// The release inside tap still carries the modifiers, so this event reports them as up
		// too. The log must nevertheless hold a single release.
		zoz_hotkey_inject_event(combo(0, ZOZ_KEY_NONE), false);
		EXPECT_EQ(rec.log, c.fires ? "+-" : "");
		// The hotkey points at this iteration's rec, so it has to go before rec does.
		zoz_hotkey_unregister(id);
	}
}

TEST_F(Hotkeys, ReleaseFollowsPress)
{
	Recorder rec;
	zoz_hotkey_id id = zoz_hotkey_register_frontend("T.Rel", "Rel", Recorder::func, &rec);
	bind(id, {combo(CTRL, ZOZ_KEY_A)});

	/* letting go of the modifier first releases the binding once */
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_NONE), true);
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_A), true);
	EXPECT_EQ(rec.log, "+");
	zoz_hotkey_inject_event(combo(0, ZOZ_KEY_NONE), false);
	EXPECT_EQ(rec.log, "+-");
	// The A key going up finds the binding already released and adds nothing.
	zoz_hotkey_inject_event(combo(0, ZOZ_KEY_A), false);
	EXPECT_EQ(rec.log, "+-");

	/* a release without a press does nothing */
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_A), false);
	EXPECT_EQ(rec.log, "+-");

	/* a second press whose release never came (focus went elsewhere) still fires */
	rec.log.clear();
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_A), true);
	// The engine closes the open press before starting the new one. The log grows from "+" to
	// "+-+" here and the final release completes it, so presses and releases stay paired for the
	// callback.
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_A), true);
	zoz_hotkey_inject_event(combo(CTRL, ZOZ_KEY_A), false);
	EXPECT_EQ(rec.log, "+-+-");

	/* a binding that arrives while its key is held waits for the next press */
	rec.log.clear();
	zoz_hotkey_inject_event(combo(0, ZOZ_KEY_B), true);
	bind(id, {combo(0, ZOZ_KEY_B)});
	// An event for another key passes through while B is still down. It must not make the engine
	// notice the held B and fire the new binding late.
	tap(combo(0, ZOZ_KEY_C));
	zoz_hotkey_inject_event(combo(0, ZOZ_KEY_B), false);
	EXPECT_EQ(rec.log, "");
}

TEST_F(Hotkeys, RoutingPostsAndTriggerRunsTheCallback)
{
	struct Routed {
		std::vector<std::pair<zoz_hotkey_id, bool>> events;
		// Starts true and is combined with &=, so one blocked attempt is enough to leave it false.
		bool lock_was_free = true;
	} routed;
	PairRecorder rec{"", {true, true}};
	zoz_hotkey_pair_id pair = zoz_hotkey_pair_register_frontend("R.On", "On", "R.Off", "Off", PairRecorder::func<0>,
								    PairRecorder::func<1>, &rec, &rec);
	zoz_hotkey_id ids[2] = {};
	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id id, zoz_hotkey_t *key) {
			// The comparison serves as the index. With ids 5 and 6, id 5 has partner 6 and goes to
			// slot 0, while id 6 has partner 5 and goes to slot 1. It works because the first half
			// gets the lower id.
			static_cast<zoz_hotkey_id *>(data)[zoz_hotkey_get_pair_partner_id(key) < id] = id;
			return true;
		},
		ids);
	// Both halves share Space, so which id the router receives shows which half is current.
	bind(ids[0], {combo(0, ZOZ_KEY_SPACE)});
	bind(ids[1], {combo(0, ZOZ_KEY_SPACE)});

	zoz_hotkey_enable_callback_rerouting(true);
	zoz_hotkey_set_callback_routing_func(
		[](void *data, zoz_hotkey_id id, bool pressed) {
			auto *r = static_cast<Routed *>(data);
			r->events.emplace_back(id, pressed);
			/* another thread can take the hotkey lock while the router runs */
			auto other = std::async(std::launch::async,
						[] { zoz_hotkey_set_description(ZOZ_INVALID_HOTKEY_ID, "x"); });
			// The wait is bounded so that a held lock shows up as a failed check on this flag.
			r->lock_was_free &= other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
		},
		&routed);

	// While rerouting is on, the engine passes id and state to the router and does not call the
	// hotkey's own callback, hence the empty log.
	tap(combo(0, ZOZ_KEY_SPACE));
	EXPECT_EQ(rec.log, "");
	ASSERT_EQ(routed.events.size(), 2u);
	EXPECT_EQ(routed.events[0], std::make_pair(ids[0], true));
	EXPECT_EQ(routed.events[1], std::make_pair(ids[0], false));
	EXPECT_TRUE(routed.lock_was_free);

	// Replays the collected events, as a router would do later from a place of its choosing. The
	// pair callbacks run here for the first time, and so the current half can change no earlier
	// than this.
	for (auto &e : routed.events)
		zoz_hotkey_trigger_routed_callback(e.first, e.second);
	EXPECT_EQ(rec.log, "0+0-");

	/* the handled press made the other half current */
	routed.events.clear();
	// These events are not replayed, because the id alone tells that half 1 is now current.
	tap(combo(0, ZOZ_KEY_SPACE));
	ASSERT_EQ(routed.events.size(), 2u);
	EXPECT_EQ(routed.events[0].first, ids[1]);

	// Undone before the test ends, because the engine would otherwise keep a pointer to the local
	// routed.
	zoz_hotkey_enable_callback_rerouting(false);
	zoz_hotkey_set_callback_routing_func(nullptr, nullptr);
	zoz_hotkey_pair_unregister(pair);
}

/* ---- bindings ---- */

TEST_F(Hotkeys, BindingsSaveLoadRoundTrip)
{
	// The result is compared character by character, so this text has to follow the writer's form:
	// the key first, then just the modifiers that are set, without false entries.
	const char *text = R"({"bindings":[{"key":"ZOZ_KEY_A","control":true},)"
			   R"({"key":"ZOZ_KEY_MOUSE3","shift":true,"alt":true,"command":true},)"
			   R"({"key":"ZOZ_KEY_NONE","control":true},{"key":"ZOZ_KEY_NUMPLUS"}]})";
	zoz_hotkey_id id = zoz_hotkey_register_frontend("T.Save", "Save", nullptr, nullptr);
	zoz_data_array_t *in = array_from_json(text);
	zoz_hotkey_load(id, in);
	// Released straight after loading; the saved result below must not depend on the input array
	// staying alive.
	zoz_data_array_release(in);

	zoz_data_array_t *out = zoz_hotkey_save(id);
	EXPECT_EQ(bindings_json(out), text);
	zoz_data_array_release(out);

	/* the combinations as the settings page reads them, in binding order */
	std::vector<zoz_key_combination_t> seen;
	zoz_enum_hotkey_bindings(
		[](void *data, size_t, zoz_hotkey_binding_t *binding) {
			static_cast<std::vector<zoz_key_combination_t> *>(data)->push_back(
				zoz_hotkey_binding_get_key_combination(binding));
			return true;
		},
		&seen);
	ASSERT_EQ(seen.size(), 4u);
	EXPECT_EQ(seen[1].key, ZOZ_KEY_MOUSE3);
	// Compares the whole mask, so a missing flag and a stray one both fail.
	EXPECT_EQ(seen[1].modifiers, SHIFT | ALT | CMD);

	/* NULL clears; an unknown id saves nothing */
	zoz_hotkey_load(id, nullptr);
	// A known hotkey without bindings gives an empty array, which is different from the null
	// returned for an unknown id.
	out = zoz_hotkey_save(id);
	EXPECT_EQ(zoz_data_array_count(out), 0u);
	zoz_data_array_release(out);
	EXPECT_EQ(zoz_hotkey_save(id + 1000), nullptr);
}

TEST_F(Hotkeys, LoaderSkipsUnusableBindings)
{
	zoz_hotkey_id id = zoz_hotkey_register_frontend("T.Skip", "Skip", nullptr, nullptr);
	// The first four entries are dropped in turn for an empty key name, no key at all, an unknown
	// key name, and ZOZ_KEY_NONE without modifiers. The last differs from the Ctrl-only binding in
	// the round trip test, which names a modifier and is kept. One bad entry does not stop the
	// loader from reading the next.
	zoz_data_array_t *in = array_from_json(R"({"bindings":[{"key":"","control":true},{"shift":true},)"
					       R"({"key":"ZOZ_KEY_NO_SUCH","alt":true},{"key":"ZOZ_KEY_NONE"},)"
					       R"({"key":"ZOZ_KEY_F12","shift":true}]})");
	zoz_hotkey_load(id, in);
	zoz_data_array_release(in);

	zoz_data_array_t *out = zoz_hotkey_save(id);
	EXPECT_EQ(bindings_json(out), R"({"bindings":[{"key":"ZOZ_KEY_F12","shift":true}]})");
	zoz_data_array_release(out);
}

TEST_F(Hotkeys, SourceHotkeysSaveUnderTheirNames)
{
	zoz_source_t *source = zoz_source_create_private("test_input", "Cam", nullptr);
	ASSERT_NE(source, nullptr);
	// Registered before the front end hotkey, because enumeration follows registration order and
	// the lookup below takes the first entry.
	zoz_hotkey_id id = zoz_hotkey_register_source(source, "ZozBrowser.Refresh", "Refresh", nullptr, nullptr);
	zoz_hotkey_register_frontend("Other", "Other", nullptr, nullptr);
	bind(id, {combo(ALT, ZOZ_KEY_R)});

	zoz_hotkey_t *hotkey = nullptr;
	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *key) {
			*static_cast<zoz_hotkey_t **>(data) = key;
			return false; /* stops at the first, the source's */
		},
		&hotkey);
	ASSERT_NE(hotkey, nullptr);
	EXPECT_EQ(zoz_hotkey_get_registerer_type(hotkey), ZOZ_HOTKEY_REGISTERER_SOURCE);
	// For a source hotkey the registerer is a weak reference and not the source itself, so it is
	// tested with the weak reference function instead of comparing pointers.
	EXPECT_TRUE(zoz_weak_source_references((zoz_weak_source_t *)zoz_hotkey_get_registerer(hotkey), source));

	// Contains this source's hotkeys keyed by name. The front end hotkey "Other" is registered too
	// but must not appear.
	zoz_data_t *data = zoz_hotkeys_save_source(source);
	EXPECT_STREQ(zoz_data_get_json(data), R"({"ZozBrowser.Refresh":[{"key":"ZOZ_KEY_R","alt":true}]})");
	zoz_data_release(data);

	zoz_hotkey_unregister(id);
	zoz_source_release(source);
}

/* The "hotkeys" object `source` saves, as JSON ("" when it saves none). */
std::string saved_hotkeys(zoz_source_t *source)
{
	zoz_data_t *saved = zoz_save_source(source);
	zoz_data_t *hotkeys = zoz_data_get_obj(saved, "hotkeys");
	// The object is missing when the source saves no hotkeys, and the release below is then called
	// with null.
	std::string json = hotkeys ? zoz_data_get_json(hotkeys) : "";
	zoz_data_release(hotkeys);
	zoz_data_release(saved);
	return json;
}

std::string saved_bindings(zoz_hotkey_id id)
{
	zoz_data_array_t *array = zoz_hotkey_save(id);
	// An unknown id yields "", which cannot be confused with a hotkey that has no bindings, since
	// that one gives a "bindings" key with an empty list.
	std::string json = array ? bindings_json(array) : "";
	zoz_data_array_release(array);
	return json;
}

/* A scene and a source of a type nobody registered, loaded with bindings for hotkeys the front end registers later
 * (scene switching), that nothing registers here (item show/hide) and a pair. */
TEST_F(Hotkeys, SavedBindingsWaitForTheirHotkeyAndSaveBack)
{
	// The saved text is compared as a whole, so the order of names and the empty "T.Unbound" list
	// have to survive as well, not just the bindings.
	const std::string hotkeys = R"({"ZOZBasic.SelectScene":[{"key":"ZOZ_KEY_1","control":true}],)"
				    R"("vevado.show_scene_item.1":[{"key":"ZOZ_KEY_S"}],)"
				    R"("vevado.hide_scene_item.1":[{"key":"ZOZ_KEY_H","shift":true}],)"
				    R"("T.On":[{"key":"ZOZ_KEY_F1"}],"T.Off":[{"key":"ZOZ_KEY_F2","alt":true}],)"
				    R"("T.Unbound":[]})";
	// Runs the same steps for a scene and for an unknown type, so the saved bindings must be kept
	// even when the source's type is not available.
	for (const char *type : {"scene", "type_nobody_registered"}) {
		SCOPED_TRACE(type);
		std::string text = std::string(R"({"id":")") + type +
				   R"(","name":"Loaded","settings":{"items":[]},"hotkeys":)" + hotkeys + "}";
		zoz_data_t *data = zoz_data_create_from_json(text.c_str());
		zoz_source_t *source = zoz_load_source(data);
		zoz_data_release(data);
		ASSERT_NE(source, nullptr);

		/* Before anything is registered everything comes back as it was read. */
		EXPECT_EQ(saved_hotkeys(source), hotkeys);

		/* Registered after loading, the hotkeys take their saved bindings. */
		zoz_hotkey_id select =
			zoz_hotkey_register_source(source, "ZOZBasic.SelectScene", "Select", nullptr, nullptr);
		// Each half of the pair looks up its own name, so F1 goes to T.On and Alt+F2 to T.Off.
		zoz_hotkey_pair_id pair = zoz_hotkey_pair_register_source(source, "T.On", "On", "T.Off", "Off", nullptr,
									  nullptr, nullptr, nullptr);
		EXPECT_EQ(saved_bindings(select), R"({"bindings":[{"key":"ZOZ_KEY_1","control":true}]})");
		zoz_data_array_t *on = nullptr, *off = nullptr;
		zoz_hotkey_pair_save(pair, &on, &off);
		EXPECT_EQ(bindings_json(on), R"({"bindings":[{"key":"ZOZ_KEY_F1"}]})");
		EXPECT_EQ(bindings_json(off), R"({"bindings":[{"key":"ZOZ_KEY_F2","alt":true}]})");
		zoz_data_array_release(on);
		zoz_data_array_release(off);
		// Registration must neither drop the unclaimed entries nor move the claimed ones to
		// another place in the object.
		EXPECT_EQ(saved_hotkeys(source), hotkeys);

		/* A registered hotkey saves what it is bound to now; the others stay as read. */
		bind(select, {combo(ALT, ZOZ_KEY_2)});
		// Builds the expected text by swapping the one changed binding in place, which leaves the
		// remaining entries exactly as they were loaded.
		std::string rebound = hotkeys;
		rebound.replace(rebound.find(R"({"key":"ZOZ_KEY_1","control":true})"),
				strlen(R"({"key":"ZOZ_KEY_1","control":true})"), R"({"key":"ZOZ_KEY_2","alt":true})");
		EXPECT_EQ(saved_hotkeys(source), rebound);

		/* Unregistered while the source lives, the binding is kept for the next registration. */
		zoz_hotkey_unregister(select);
		EXPECT_EQ(saved_hotkeys(source), rebound);
		select = zoz_hotkey_register_source(source, "ZOZBasic.SelectScene", "Select", nullptr, nullptr);
		// The binding kept is the rebound Alt+2, not the Ctrl+1 that was originally loaded.
		EXPECT_EQ(saved_bindings(select), R"({"bindings":[{"key":"ZOZ_KEY_2","alt":true}]})");

		zoz_hotkey_unregister(select);
		zoz_hotkey_pair_unregister(pair);
		zoz_source_remove(source);
		zoz_source_release(source);
	}
}

/* ---- registry ---- */

TEST_F(Hotkeys, IdsAreNeverReused)
{
	zoz_hotkey_id a = zoz_hotkey_register_frontend("I.A", "A", nullptr, nullptr);
	zoz_hotkey_id b = zoz_hotkey_register_frontend("I.B", "B", nullptr, nullptr);
	zoz_hotkey_unregister(b);
	zoz_hotkey_unregister(b); /* twice: ignored */
	zoz_hotkey_unregister(ZOZ_INVALID_HOTKEY_ID);
	zoz_hotkey_pair_unregister(ZOZ_INVALID_HOTKEY_PAIR_ID);
	zoz_hotkey_id c = zoz_hotkey_register_frontend("I.C", "C", nullptr, nullptr);
	EXPECT_NE(c, b);
	EXPECT_GT(c, b);

	zoz_hotkey_pair_id p =
		zoz_hotkey_pair_register_frontend("P.0", "", "P.1", "", nullptr, nullptr, nullptr, nullptr);
	zoz_hotkey_pair_unregister(p);
	// The pair registered here is left in place, so Q.0 and Q.1 appear in the list of names below.
	EXPECT_GT(zoz_hotkey_pair_register_frontend("Q.0", "", "Q.1", "", nullptr, nullptr, nullptr, nullptr), p);

	/* registration order, and the invalid ids removed nothing */
	std::vector<std::string> names;
	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *key) {
			static_cast<std::vector<std::string> *>(data)->push_back(zoz_hotkey_get_name(key));
			return true;
		},
		&names);
	// I.B and the P pair were unregistered and are gone. I.A and I.C are still there, so neither
	// the second unregister of b nor the invalid ids hit another hotkey.
	EXPECT_EQ(names, (std::vector<std::string>{"I.A", "I.C", "Q.0", "Q.1"}));
	(void)a;

	/* ids keep growing across a restart of the engine */
	zoz_shutdown();
	// Started again by hand, so that the fixture's TearDown has a running engine to shut down.
	ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-hotkey-test", nullptr));
	EXPECT_GT(zoz_hotkey_register_frontend("I.D", "D", nullptr, nullptr), c);
}

TEST_F(Hotkeys, SignalsAnnounceRegistrationAndUnregistration)
{
	struct Seen {
		std::vector<std::string> log;
		bool still_enumerable = false;
	} seen;
	// Connected for every signal, so the log shows their relative order. The same function and
	// data pointer are needed again to disconnect.
	auto on_signal = [](void *data, const char *signal, calldata_t *cd) {
		auto *s = static_cast<Seen *>(data);
		auto *key = static_cast<zoz_hotkey_t *>(calldata_ptr(cd, "key"));
		s->log.push_back(std::string(signal) + " " + zoz_hotkey_get_name(key));
		// Enumerates from inside the handler to find out whether the hotkey is still listed when
		// its removal is announced. Listeners can then still look it up by id.
		if (std::string(signal) == "hotkey_unregister") {
			struct Find {
				zoz_hotkey_id id;
				bool found;
			} find{zoz_hotkey_get_id(key), false};
			zoz_enum_hotkeys(
				[](void *d, zoz_hotkey_id id, zoz_hotkey_t *) {
					auto *f = static_cast<Find *>(d);
					f->found |= f->id == id;
					return true;
				},
				&find);
			s->still_enumerable = find.found;
		}
	};
	signal_handler_connect_global(zoz_get_signal_handler(), on_signal, &seen);

	zoz_hotkey_id id = zoz_hotkey_register_frontend("S.One", "One", nullptr, nullptr);
	bind(id, {combo(0, ZOZ_KEY_Q)});
	zoz_hotkey_unregister(id);
	// Disconnected while seen is still alive, because the handler writes through that pointer.
	signal_handler_disconnect_global(zoz_get_signal_handler(), on_signal, &seen);

	// Loading bindings announces itself once, between registration and removal.
	EXPECT_EQ(seen.log, (std::vector<std::string>{"hotkey_register S.One", "hotkey_bindings_changed S.One",
						      "hotkey_unregister S.One"}));
	EXPECT_TRUE(seen.still_enumerable);
}

TEST_F(Hotkeys, CallbacksMayRegisterAndUnregister)
{
	struct State {
		zoz_hotkey_id self = ZOZ_INVALID_HOTKEY_ID;
		zoz_hotkey_id added = ZOZ_INVALID_HOTKEY_ID;
		std::string name_during_call;
	} state;
	state.self = zoz_hotkey_register_frontend(
		"C.Self", "Self",
		[](void *data, zoz_hotkey_id id, zoz_hotkey_t *key, bool pressed) {
			auto *s = static_cast<State *>(data);
			// Without this, a release would register a second hotkey and unregister again.
			if (!pressed)
				return;
			// Registering and unregistering from inside a callback has to work without deadlock,
			// including when the hotkey removes itself.
			s->added = zoz_hotkey_register_frontend("C.Added", "Added", nullptr, nullptr);
			zoz_hotkey_unregister(id);
			/* the hotkey handed in stays valid for the whole call */
			s->name_during_call = zoz_hotkey_get_name(key);
		},
		&state);
	bind(state.self, {combo(0, ZOZ_KEY_K)});
	// By the time the release half of the tap arrives, the hotkey has removed itself.
	tap(combo(0, ZOZ_KEY_K));

	EXPECT_NE(state.added, ZOZ_INVALID_HOTKEY_ID);
	EXPECT_EQ(state.name_during_call, "C.Self");
	std::vector<zoz_hotkey_id> ids;
	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id id, zoz_hotkey_t *) {
			static_cast<std::vector<zoz_hotkey_id> *>(data)->push_back(id);
			return true;
		},
		&ids);
	// Exactly one new hotkey remains, which also shows that the callback's press branch ran once.
	EXPECT_EQ(ids, std::vector<zoz_hotkey_id>{state.added});
}

TEST_F(Hotkeys, UpdateAtomicReportsBindingChangesInside)
{
	struct State {
		zoz_hotkey_id id;
		bool inside = false;
		// Counted separately so that a signal arriving late is told apart from one that never
		// came.
		int reported_inside = 0;
		int reported_outside = 0;
	} state;
	state.id = zoz_hotkey_register_frontend("U.Key", "Key", nullptr, nullptr);
	auto on_changed = [](void *data, calldata_t *cd) {
		auto *s = static_cast<State *>(data);
		auto *key = static_cast<zoz_hotkey_t *>(calldata_ptr(cd, "key"));
		// The signal is engine-wide, so changes to other hotkeys are filtered out by id.
		if (zoz_hotkey_get_id(key) == s->id)
			(s->inside ? s->reported_inside : s->reported_outside)++;
	};
	signal_handler_connect(zoz_get_signal_handler(), "hotkey_bindings_changed", on_changed, &state);

	zoz_hotkey_update_atomic(
		[](void *data) {
			auto *s = static_cast<State *>(data);
			zoz_key_combination_t c = {CTRL, ZOZ_KEY_S};
			// The flag is up just around the load call. A signal held back until the end of the
			// atomic update would find it down again and count as outside.
			s->inside = true;
			zoz_hotkey_load_bindings(s->id, &c, 1);
			s->inside = false;
		},
		&state);
	signal_handler_disconnect(zoz_get_signal_handler(), "hotkey_bindings_changed", on_changed, &state);

	EXPECT_EQ(state.reported_inside, 1);
	EXPECT_EQ(state.reported_outside, 0);
}

TEST_F(Hotkeys, InjectionRacesWithUnregistration)
{
	struct Counter {
		// Atomic so that the count holds whichever thread runs the callback. It is not compared
		// with a number, because how many taps meet a bound hotkey depends on thread timing.
		std::atomic<int> calls{0};
		static void func(void *data, zoz_hotkey_id, zoz_hotkey_t *key, bool)
		{
			/* the hotkey handed in must stay readable even while it is being removed */
			if (zoz_hotkey_get_name(key)[0] == 'X')
				static_cast<Counter *>(data)->calls++;
		}
	} counter;

	// One thread registers, binds and removes while the main thread injects the same key, so a tap
	// can land between any two of these steps.
	std::thread churn([&counter] {
		for (int i = 0; i < 500; i++) {
			zoz_hotkey_id id = zoz_hotkey_register_frontend("X.Churn", "Churn", Counter::func, &counter);
			bind(id, {combo(0, ZOZ_KEY_J)});
			zoz_hotkey_unregister(id);
		}
	});
	for (int i = 0; i < 2000; i++)
		tap(combo(0, ZOZ_KEY_J));
	// Joined before counting, because a hotkey may still be registered while the loop runs, and
	// before counter goes out of scope.
	churn.join();

	int left = 0;
	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *) {
			++*static_cast<int *>(data);
			return true;
		},
		&left);
	EXPECT_EQ(left, 0);
}

/* ---- key codes and names ---- */

TEST(HotkeyKeys, NativeAndQtKeyTable)
{
	// Several codes may lead to one key: both a and A give ZOZ_KEY_A. Keypad keys are distinct
	// from the main row, so Qt code 0x30 is ZOZ_KEY_0 while 0x20000030 is ZOZ_KEY_NUM0. Codes
	// without a key, including -1, give ZOZ_KEY_NONE instead of failing.
	struct Case {
		int x11;
		int qt;
		zoz_key_t key;
	} cases[] = {
		{0, 0, ZOZ_KEY_NONE},
		{0x61 /* a */, 0x41, ZOZ_KEY_A},
		{0x41 /* A (shifted) */, 0x41, ZOZ_KEY_A},
		{0x7a, 0x5a, ZOZ_KEY_Z},
		{0x30, 0x30, ZOZ_KEY_0},
		{0x39, 0x39, ZOZ_KEY_9},
		{0xffbe, 0x01000030, ZOZ_KEY_F1},
		{0xffc9, 0x0100003b, ZOZ_KEY_F12},
		{0xffd5, 0x01000047, ZOZ_KEY_F24},
		{0xffb0, 0x20000030, ZOZ_KEY_NUM0},
		{0xffb5, 0x20000035, ZOZ_KEY_NUM5},
		{0xffab, 0x2000002b, ZOZ_KEY_NUMPLUS},
		{0xffad, 0x2000002d, ZOZ_KEY_NUMMINUS},
		{0xffaa, 0x2000002a, ZOZ_KEY_NUMASTERISK},
		{0xffaf, 0x2000002f, ZOZ_KEY_NUMSLASH},
		{0xffae, 0x2000002e, ZOZ_KEY_NUMPERIOD},
		{0xff8d, 0x21000005, ZOZ_KEY_ENTER},
		{0xff95 /* KP_Home */, 0x21000010, ZOZ_KEY_HOME},
		{0xff0d, 0x01000004, ZOZ_KEY_RETURN},
		{0xff51, 0x01000012, ZOZ_KEY_LEFT},
		{0xff52, 0x01000013, ZOZ_KEY_UP},
		{0xff53, 0x01000014, ZOZ_KEY_RIGHT},
		{0xff54, 0x01000015, ZOZ_KEY_DOWN},
		{0xff55, 0x01000016, ZOZ_KEY_PAGEUP},
		{0xff56, 0x01000017, ZOZ_KEY_PAGEDOWN},
		{0xff1b, 0x01000000, ZOZ_KEY_ESCAPE},
		{0xfe20 /* ISO_Left_Tab */, 0x01000002 /* Backtab */, ZOZ_KEY_TAB},
		{0xffeb /* Super_L */, 0x01000022 /* Meta */, ZOZ_KEY_META},
		{0x60 /* grave */, 0x60, ZOZ_KEY_ASCIITILDE},
		{0x2d, 0x2d, ZOZ_KEY_MINUS},
		{0x20, 0x20, ZOZ_KEY_SPACE},
		{0x1008ff13 /* a media key */, 0x01000100, ZOZ_KEY_NONE},
		{-1, -1, ZOZ_KEY_NONE},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(zoz_key_to_name(c.key));
		EXPECT_EQ(zoz_key_from_virtual_key(c.x11), c.key) << std::hex << c.x11;
		EXPECT_EQ(zoz_key_from_qt_key(c.qt), c.key) << std::hex << c.qt;
	}

	/* mouse buttons: fixed codes, no keysym */
	EXPECT_EQ(ZOZ_KEY_MOUSE1, 433);
	// The numbers are checked literally, so moving a mouse code breaks the test. Button n has code
	// 432 + n, which gives 435 for button 3 and 459 for button 27.
	EXPECT_EQ(ZOZ_KEY_MOUSE3, 435);
	EXPECT_EQ(ZOZ_KEY_MOUSE27, 459);
	for (int k = ZOZ_KEY_MOUSE1; k <= ZOZ_KEY_MOUSE27; k++)
		EXPECT_EQ(zoz_key_to_virtual_key((zoz_key_t)k), 0);
}

TEST(HotkeyKeys, EveryKeyRoundTrips)
{
	int keys = 0;
	for (int k = 0; k < ZOZ_KEY_LAST_VALUE; k++) {
		zoz_key_t key = (zoz_key_t)k;
		const char *name = zoz_key_to_name(key);
		// Unused codes also get the name ZOZ_KEY_NONE, so a gap is recognised by that name on any
		// code other than ZOZ_KEY_NONE itself.
		if (k != ZOZ_KEY_NONE && std::string(name) == "ZOZ_KEY_NONE")
			continue; /* a gap in the codes */
		keys++;
		SCOPED_TRACE(name);
		EXPECT_EQ(zoz_key_from_name(name), key);
		if (k == ZOZ_KEY_NONE)
			continue;

		struct dstr text = {};
		zoz_key_to_str(key, &text);
		EXPECT_FALSE(dstr_is_empty(&text));
		dstr_free(&text);

		// Mouse codes map to native code 0, so the native round trip below cannot hold for them.
		if (k >= ZOZ_KEY_MOUSE1)
			continue;
		int native = zoz_key_to_virtual_key(key);
		EXPECT_NE(native, 0);
		// Where several native codes share a key, the one returned for that key has to be among
		// those that lead back to it.
		EXPECT_EQ(zoz_key_from_virtual_key(native), key);
	}
	// Guards against a loop that passes because nearly every code was skipped as a gap.
	EXPECT_GT(keys, 150);
	EXPECT_EQ(zoz_key_from_name("ZOZ_KEY_F25"), ZOZ_KEY_NONE);
	EXPECT_EQ(zoz_key_from_name(nullptr), ZOZ_KEY_NONE);
	EXPECT_STREQ(zoz_key_to_name((zoz_key_t)300), "ZOZ_KEY_NONE");
}

TEST_F(Hotkeys, CombinationTextUsesTranslations)
{
	// Modifiers are written in the fixed order Ctrl, Alt, Shift, Super, joined by "+", with the
	// key last. A modifier-only combination has no trailing "+", and an empty one gives empty
	// text.
	struct Case {
		zoz_key_combination_t combo;
		const char *plain;
		const char *translated;
	} cases[] = {
		{combo(0, ZOZ_KEY_NONE), "", ""},
		{combo(0, ZOZ_KEY_A), "A", "A"},
		{combo(CTRL, ZOZ_KEY_NONE), "Ctrl", "Strg"},
		{combo(CTRL | ALT | SHIFT | CMD, ZOZ_KEY_F5), "Ctrl+Alt+Shift+Super+F5", "Strg+Alt+Umschalt+Win+F5"},
		{combo(SHIFT, ZOZ_KEY_DELETE), "Shift+Delete", "Umschalt+Entf"},
		{combo(0, ZOZ_KEY_NUM7), "Numpad 7", "Ziffernblock 7"},
		{combo(0, ZOZ_KEY_NUMPLUS), "Numpad +", "Ziffernblock +"},
		{combo(0, ZOZ_KEY_MOUSE3), "Mouse 3", "Maustaste 3"},
		{combo(ALT, ZOZ_KEY_MOUSE27), "Alt+Mouse 27", "Alt+Maustaste 27"},
		{combo(0, ZOZ_KEY_ESCAPE), "Escape", "Esc"},
	};
	// The built-in texts have to be checked first, because setting translations changes them for
	// the whole engine.
	for (const Case &c : cases)
		EXPECT_EQ(to_str(c.combo), c.plain);

	// Zeroed so that fields not set below are null and keep their built-in text.
	zoz_hotkeys_translations t = {};
	t.del = "Entf";
	t.shift = "Umschalt";
	t.control = "Strg";
	t.alt = ""; /* empty keeps the built-in text */
	t.meta = "Win";
	// The %1 is replaced by the key's number, so numpad 7 becomes "Ziffernblock 7". Numpad plus
	// has a field of its own and needs no placeholder.
	t.numpad_num = "Ziffernblock %1";
	t.numpad_plus = "Ziffernblock +";
	t.mouse_num = "Maustaste %1";
	t.escape = "Esc";
	zoz_hotkeys_set_translations(&t);
	for (const Case &c : cases)
		EXPECT_EQ(to_str(c.combo), c.translated);

	/* a caller built against a shorter struct: later fields keep their built-in text */
	zoz_hotkeys_translations shorter = {};
	shorter.insert = "Einfg";
	shorter.escape = "ignored";
	// The size ends just before shift, so insert is read and escape, which lies beyond it, is not.
	// The later check expects "Escape" and not the earlier "Esc": each call starts again from the
	// built-in texts instead of adding to the previous translations.
	zoz_hotkeys_set_translations_s(&shorter, offsetof(zoz_hotkeys_translations, shift));
	EXPECT_EQ(to_str(combo(0, ZOZ_KEY_INSERT)), "Einfg");
	EXPECT_EQ(to_str(combo(0, ZOZ_KEY_ESCAPE)), "Escape");
}
