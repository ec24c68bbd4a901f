/*
 * Stands in for the frontend's callback table in tests: each override passes its entry number and
 * arguments through hit, which counts and records them, and then answers with a value worked out
 * from that number. answer serves the entries that return something, act those that return
 * nothing, and fill and names those that append to a caller's list; all four record first and may
 * throw afterwards. Arguments are kept as one text, so a test compares strings instead of typed
 * values. scoped_table registers a table for the length of a scope, so it has to be declared after
 * the table it points at.
 */
#pragma once

/* A callback table that records which entry was reached and with which arguments. Entry n answers with a value
 * derived from n (see fake_result), so a caller can tell which entry produced a result. A destroyed table marks
 * itself dead; a test that keeps the storage of destroyed tables thus counts calls that still reach one. */

#include "zoz-frontend-internal.hpp"
#include "zoz.h"
#include "util/bmem.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// Quotes a string and leaves a null bare, so a null pointer and the text "null" stay apart. String
// literals come here too, because a plain function wins over the pointer template on an equal
// match; a non-const char * would go to the template and print as an address.
inline std::string fmt_arg(const char *s)
{
	return s ? "\"" + std::string(s) + "\"" : std::string("null");
}
// Without this overload a bool would be promoted to int and recorded as 1 or 0 instead of true or
// false.
inline std::string fmt_arg(bool b)
{
	return b ? "true" : "false";
}
inline std::string fmt_arg(int i)
{
	return std::to_string(i);
}
// Takes the other pointers, functions included, and prints the address in lower-case hex: 0x5c
// becomes "0x5c". A null here gives "0x0", not the "null" of a null string.
template <typename T> std::string fmt_arg(T *p)
{
	char buf[32];
	snprintf(buf, sizeof(buf), "%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
	return std::string("0x") + buf;
}

// Joins the arguments from left to right with commas and no spaces: "id", "Title" and address 0x51
// give "id","Title",0x51. A comma is left out only while the text is empty, which works because
// fmt_arg gives at least one character, two quotes for an empty string. No arguments give an empty
// text.
template <typename... A> std::string fmt_args(const A &...a)
{
	std::string out;
	((out += (out.empty() ? "" : ",") + fmt_arg(a)), ...);
	return out;
}

// Runs from 1001 for entry 1 to 1097 for entry 97, so it differs for each entry and can't be
// mistaken for the neutral 0.
constexpr uint64_t fake_value(int entry)
{
	return 1000 + (uint64_t)entry;
}

/* What entry `entry` returns: its fake_value as a pointer or number, true for booleans, and the decimal text of
 * the value for strings (bmalloc'd where the caller frees). */
template <typename R> R fake_result(int entry)
{
	// if constexpr drops the branches not taken, which has to happen because their return values
	// would not convert to R. A const char * result is not freed by the caller, so it is a
	// literal: "1092" is 1000 + 92, and another entry would get "?", which reads back as 0. Other
	// types are taken as pointers: entry 5 gives address 1005, good for comparing and not for
	// dereferencing.
	if constexpr (std::is_same_v<R, bool>)
		return true;
	else if constexpr (std::is_same_v<R, int>)
		return (int)fake_value(entry);
	else if constexpr (std::is_same_v<R, char *>)
		return bstrdup(std::to_string(fake_value(entry)).c_str());
	else if constexpr (std::is_same_v<R, const char *>)
		return entry == 92 ? "1092" : "?";
	else
		return reinterpret_cast<R>((uintptr_t)fake_value(entry));
}

struct fake_table : zoz_frontend_callbacks {
	// hit takes every canary value other than this one as a sign that the table is gone.
	static constexpr uint64_t alive = 0xA11CEA11CEull;
	static constexpr uint64_t dead = 0xDEADDEADDEADull;

	// Static, so it outlives the tables and adds up over all of them; no table sets it back to 0.
	static inline std::atomic<long> calls_after_destruction{0};

	// Atomic because the destructor may write it while another thread is inside hit.
	std::atomic<uint64_t> canary{alive};
	// Counts every call, also with recording off, where hits stands still.
	std::atomic<long> calls{0};

	/* Off in stress runs, where the lock would serialise the callers. */
	bool recording = true;
	// Held while last_entry, last_args and hits are written, so the three belong to the same call.
	std::mutex mutex;
	int last_entry = 0;
	std::string last_args;
	int hits = 0;

	/* Entry that throws (after doing its work, so partial results are visible), 0 for none. */
	std::atomic<int> throw_entry{0};
	/* Keeps each call in flight a little longer so clears overlap with calls. */
	bool linger = false;

	/* Sources that the scene and transition entries append, each with a new reference. */
	std::vector<zoz_source_t *> scenes;

	fake_table() = default;
	// The body runs before the members are destroyed, so the store still reaches a live canary.
	~fake_table() override { canary.store(dead); }

	// Looks at the canary on the way in and on the way out, so a table destroyed during the call
	// is noticed too. A call that begins alive and ends dead adds one to calls_after_destruction;
	// one that finds the table dead both times adds two.
	template <typename... A> void hit(int entry, const A &...a)
	{
		if (canary.load() != alive)
			calls_after_destruction++;
		calls++;
		if (recording) {
			// The lock ends with this block, so a lingering call does not keep the others waiting.
			std::lock_guard<std::mutex> lock(mutex);
			last_entry = entry;
			// The strings are copied into the text here, so last_args stays valid after the
			// caller's arguments are gone.
			last_args = fmt_args(a...);
			hits++;
		}
		// Sits between the two canary checks, to widen the span in which a destruction can be
		// noticed.
		if (linger)
			std::this_thread::yield();
		if (canary.load() != alive)
			calls_after_destruction++;
	}

	// Entries count from 1, so 0 matches none. The setting stays until a test changes it: the same
	// entry throws on each later call.
	void maybe_throw(int entry)
	{
		if (throw_entry.load() == entry)
			throw std::runtime_error("fake failure");
	}

	// The call is recorded before the throw, so last_entry names the entry that failed. The result
	// is made after it, so a throwing char * entry allocates no text that nobody could free.
	template <typename R, typename... A> R answer(int entry, const A &...a)
	{
		hit(entry, a...);
		maybe_throw(entry);
		return fake_result<R>(entry);
	}

	template <typename... A> void act(int entry, const A &...a)
	{
		hit(entry, a...);
		maybe_throw(entry);
	}

	// Appends after whatever the list already holds. Each source gets its own new reference, which
	// then belongs to the list. Throwing comes last: with three scenes, a throwing call leaves
	// three more references in the list for the forwarding code to give back.
	void fill(int entry, struct zoz_frontend_source_list *list)
	{
		hit(entry, list);
		for (zoz_source_t *s : scenes) {
			zoz_source_t *ref = zoz_source_get_ref(s);
			da_push_back(list->sources, &ref);
		}
		maybe_throw(entry);
	}

	// Appends two fixed names after the caller's own. The address of the vector is recorded, not
	// its contents, so a test can check that the caller's vector itself was passed on.
	void names(int entry, std::vector<std::string> &strings)
	{
		hit(entry, &strings);
		strings.push_back("first");
		strings.push_back("second");
		maybe_throw(entry);
	}

	// The numbers run from 1 to 97 in order of declaration with no gap. The rows of export_rows
	// and the slot checks use the same numbers, so they must change together. The result type
	// can't be deduced and is written out at each answer.
	void *zoz_frontend_get_main_window(void) override { return answer<void *>(1); }
	void *zoz_frontend_get_main_window_handle(void) override { return answer<void *>(2); }
	void *zoz_frontend_get_system_tray(void) override { return answer<void *>(3); }
	// Entries 4 and 7 hand out the same sources; last_entry tells which of them was reached.
	void zoz_frontend_get_scenes(struct zoz_frontend_source_list *sources) override { fill(4, sources); }
	zoz_source_t *zoz_frontend_get_current_scene(void) override { return answer<zoz_source_t *>(5); }
	void zoz_frontend_set_current_scene(zoz_source_t *scene) override { act(6, scene); }
	void zoz_frontend_get_transitions(struct zoz_frontend_source_list *sources) override { fill(7, sources); }
	zoz_source_t *zoz_frontend_get_current_transition(void) override { return answer<zoz_source_t *>(8); }
	void zoz_frontend_set_current_transition(zoz_source_t *transition) override { act(9, transition); }
	int zoz_frontend_get_transition_duration(void) override { return answer<int>(10); }
	void zoz_frontend_set_transition_duration(int duration) override { act(11, duration); }
	void zoz_frontend_release_tbar(void) override { act(12); }
	int zoz_frontend_get_tbar_position(void) override { return answer<int>(13); }
	void zoz_frontend_set_tbar_position(int position) override { act(14, position); }
	void zoz_frontend_get_scene_collections(std::vector<std::string> &strings) override { names(15, strings); }
	// The text is allocated anew on each call, "1016" here, and the caller frees it with bfree.
	char *zoz_frontend_get_current_scene_collection(void) override { return answer<char *>(16); }
	void zoz_frontend_set_current_scene_collection(const char *collection) override { act(17, collection); }
	bool zoz_frontend_add_scene_collection(const char *name) override { return answer<bool>(18, name); }
	void zoz_frontend_get_profiles(std::vector<std::string> &strings) override { names(19, strings); }
	char *zoz_frontend_get_current_profile(void) override { return answer<char *>(20); }
	char *zoz_frontend_get_current_profile_path(void) override { return answer<char *>(21); }
	void zoz_frontend_set_current_profile(const char *profile) override { act(22, profile); }
	void zoz_frontend_create_profile(const char *name) override { act(23, name); }
	void zoz_frontend_duplicate_profile(const char *name) override { act(24, name); }
	void zoz_frontend_delete_profile(const char *profile) override { act(25, profile); }
	void zoz_frontend_streaming_start(void) override { act(26); }
	void zoz_frontend_streaming_stop(void) override { act(27); }
	bool zoz_frontend_streaming_active(void) override { return answer<bool>(28); }
	void zoz_frontend_recording_start(void) override { act(29); }
	void zoz_frontend_recording_stop(void) override { act(30); }
	bool zoz_frontend_recording_active(void) override { return answer<bool>(31); }
	void zoz_frontend_recording_pause(bool pause) override { act(32, pause); }
	bool zoz_frontend_recording_paused(void) override { return answer<bool>(33); }
	bool zoz_frontend_recording_split_file(void) override { return answer<bool>(34); }
	bool zoz_frontend_recording_add_chapter(const char *name) override { return answer<bool>(35, name); }
	void zoz_frontend_replay_buffer_start(void) override { act(36); }
	void zoz_frontend_replay_buffer_save(void) override { act(37); }
	void zoz_frontend_replay_buffer_stop(void) override { act(38); }
	bool zoz_frontend_replay_buffer_active(void) override { return answer<bool>(39); }
	void *zoz_frontend_add_tools_menu_qaction(const char *name) override { return answer<void *>(40, name); }
	// Callbacks given to this entry and to entries 47, 48 and 60 to 64 are recorded by address and
	// not run. Nothing is kept, so removing one that was not added behaves the same.
	void zoz_frontend_add_tools_menu_item(const char *name, zoz_frontend_cb callback, void *private_data) override
	{
		act(41, name, callback, private_data);
	}
	void *zoz_frontend_add_dock(void *dock) override { return answer<void *>(42, dock); }
	bool zoz_frontend_add_dock_by_id(const char *id, const char *title, void *widget) override
	{
		return answer<bool>(43, id, title, widget);
	}
	void zoz_frontend_remove_dock(const char *id) override { act(44, id); }
	void zoz_frontend_visible_dock(const char *id, bool visible) override { act(45, id, visible); }
	bool zoz_frontend_add_custom_qdock(const char *id, void *dock) override { return answer<bool>(46, id, dock); }
	void zoz_frontend_add_event_callback(zoz_frontend_event_cb callback, void *private_data) override
	{
		act(47, callback, private_data);
	}
	void zoz_frontend_remove_event_callback(zoz_frontend_event_cb callback, void *private_data) override
	{
		act(48, callback, private_data);
	}
	zoz_output_t *zoz_frontend_get_streaming_output(void) override { return answer<zoz_output_t *>(49); }
	zoz_output_t *zoz_frontend_get_recording_output(void) override { return answer<zoz_output_t *>(50); }
	zoz_output_t *zoz_frontend_get_replay_buffer_output(void) override { return answer<zoz_output_t *>(51); }
	// The four config entries, 52 to 55, return the same type, and only the values 1052 to 1055
	// tell them apart.
	config_t *zoz_frontend_get_profile_config(void) override { return answer<config_t *>(52); }
	config_t *zoz_frontend_get_global_config(void) override { return answer<config_t *>(53); }
	config_t *zoz_frontend_get_app_config(void) override { return answer<config_t *>(54); }
	config_t *zoz_frontend_get_user_config(void) override { return answer<config_t *>(55); }
	void zoz_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name) override
	{
		act(56, type, monitor, geometry, name);
	}
	void zoz_frontend_save(void) override { act(57); }
	void zoz_frontend_defer_save_begin(void) override { act(58); }
	void zoz_frontend_defer_save_end(void) override { act(59); }
	void zoz_frontend_add_save_callback(zoz_frontend_save_cb callback, void *private_data) override
	{
		act(60, callback, private_data);
	}
	void zoz_frontend_remove_save_callback(zoz_frontend_save_cb callback, void *private_data) override
	{
		act(61, callback, private_data);
	}
	void zoz_frontend_add_preload_callback(zoz_frontend_save_cb callback, void *private_data) override
	{
		act(62, callback, private_data);
	}
	void zoz_frontend_remove_preload_callback(zoz_frontend_save_cb callback, void *private_data) override
	{
		act(63, callback, private_data);
	}
	void zoz_frontend_push_ui_translation(zoz_frontend_translate_ui_cb translate) override { act(64, translate); }
	void zoz_frontend_pop_ui_translation(void) override { act(65); }
	zoz_service_t *zoz_frontend_get_streaming_service(void) override { return answer<zoz_service_t *>(66); }
	void zoz_frontend_set_streaming_service(zoz_service_t *service) override { act(67, service); }
	void zoz_frontend_save_streaming_service(void) override { act(68); }
	bool zoz_frontend_preview_program_mode_active(void) override { return answer<bool>(69); }
	void zoz_frontend_set_preview_program_mode(bool enable) override { act(70, enable); }
	void zoz_frontend_preview_program_trigger_transition(void) override { act(71); }
	bool zoz_frontend_preview_enabled(void) override { return answer<bool>(72); }
	void zoz_frontend_set_preview_enabled(bool enable) override { act(73, enable); }
	zoz_source_t *zoz_frontend_get_current_preview_scene(void) override { return answer<zoz_source_t *>(74); }
	void zoz_frontend_set_current_preview_scene(zoz_source_t *scene) override { act(75, scene); }
	// Entries 76 to 79 take up numbers like the others, which is why the screenshot entry after
	// them is 80.
	void on_load(zoz_data_t *settings) override { act(76, settings); }
	void on_preload(zoz_data_t *settings) override { act(77, settings); }
	void on_save(zoz_data_t *settings) override { act(78, settings); }
	void on_event(int event) override { act(79, event); }
	void zoz_frontend_take_screenshot(void) override { act(80); }
	void zoz_frontend_take_source_screenshot(zoz_source_t *source) override { act(81, source); }
	zoz_output_t *zoz_frontend_get_virtualcam_output(void) override { return answer<zoz_output_t *>(82); }
	void zoz_frontend_start_virtualcam(void) override { act(83); }
	void zoz_frontend_stop_virtualcam(void) override { act(84); }
	bool zoz_frontend_virtualcam_active(void) override { return answer<bool>(85); }
	void zoz_frontend_reset_video(void) override { act(86); }
	void zoz_frontend_open_source_properties(zoz_source_t *source) override { act(87, source); }
	void zoz_frontend_open_source_filters(zoz_source_t *source) override { act(88, source); }
	void zoz_frontend_open_source_interaction(zoz_source_t *source) override { act(89, source); }
	void zoz_frontend_open_sceneitem_edit_transform(zoz_sceneitem_t *item) override { act(90, item); }
	char *zoz_frontend_get_current_record_output_path(void) override { return answer<char *>(91); }
	// The one entry with a borrowed text: the caller must not free it.
	const char *zoz_frontend_get_locale_string(const char *string) override
	{
		return answer<const char *>(92, string);
	}
	bool zoz_frontend_is_theme_dark(void) override { return answer<bool>(93); }
	char *zoz_frontend_get_last_recording(void) override { return answer<char *>(94); }
	char *zoz_frontend_get_last_screenshot(void) override { return answer<char *>(95); }
	char *zoz_frontend_get_last_replay(void) override { return answer<char *>(96); }
	void zoz_frontend_add_undo_redo_action(const char *name, const zoz_frontend_undo_redo_cb undo,
					       const zoz_frontend_undo_redo_cb redo, const char *undo_data,
					       const char *redo_data, bool repeatable) override
	{
		act(97, name, undo, redo, undo_data, redo_data, repeatable);
	}
};

/* Registers a table for one test and always unregisters it, even when an assertion fails. */
struct scoped_table {
	// Replaces whatever table was registered before.
	explicit scoped_table(zoz_frontend_callbacks *table) { zoz_frontend_set_callbacks_internal(table); }
	// Leaves no table registered instead of bringing an earlier one back, so scopes should not be
	// nested.
	~scoped_table() { zoz_frontend_set_callbacks_internal(nullptr); }
	// A copy would unregister the table when it went away, while the first object's scope still
	// ran.
	scoped_table(const scoped_table &) = delete;
	scoped_table &operator=(const scoped_table &) = delete;
};
