/*
 * Passes front-end API calls to the callback table the main window registers, and turns a missing
 * table or a throwing entry into a neutral result. A call wraps its table entry in a lambda,
 * through FORWARD, FORWARD_VOID or a list helper, and forward_with_undo runs that lambda under a
 * table_call guard and logs exceptions. The guards and zoz_frontend_set_callbacks_internal share
 * the table pointer and the in-flight count, so a table can be replaced while other threads make
 * calls. List queries also restore the caller's list after a failure. Entries run on the calling
 * thread; nothing here queues work.
 */
#include "zoz-frontend-internal.hpp"

#include "zoz.h"
#include "util/base.h"
#include "util/bmem.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

/* Lifetime rule of the registered table: a call enters the table only after counting itself in `in_flight`, and
 * zoz_frontend_set_callbacks_internal() first withdraws the table and then waits until every call counted on
 * OTHER threads has returned, so the owner may destroy the old table as soon as it returns. The calling thread's
 * own enclosing calls (a table entry that clears the table) are not waited for, because they cannot return
 * before it does; such an entry must not touch a table it destroyed. Because the clearing thread waits, an
 * in-flight call must never wait for the thread that clears (for example an entry that blocks on the UI thread
 * while the UI thread clears): the table's owner stops such waits before it clears. Replacing one table by
 * another passes through "no table", so calls made meanwhile get the neutral result. */

namespace {

// Null means no table. A pointer read from here may be used only while a table_call counts the
// reader, because that count is what holds back the table's owner.
std::atomic<zoz_frontend_callbacks *> current_table{nullptr};
// Counts guards, not threads: an entry that calls back into this API on the same thread is counted
// once per nesting level.
std::atomic<long> in_flight{0};
// This thread's share of in_flight. It lets a clearing thread tell its own enclosing calls from
// those it has to wait for.
thread_local long calls_on_this_thread = 0;

// Scope guard for one forwarded call. Once constructed, either `table` is set and the call is
// counted until destruction, or `table` is null and nothing remains counted.
class table_call {
public:
	table_call()
	{
		/* Cheap way out while no table is registered, and it keeps callers from holding up a clearing
		 * thread that waits for the count to drain. */
		if (!current_table.load(std::memory_order_acquire))
			return;

		/* Count first, then read the table again: a clearing thread that withdrew the table before this
		 * read sees the count (both sides are sequentially consistent) and waits for this call. */
		in_flight.fetch_add(1, std::memory_order_seq_cst);
		calls_on_this_thread++;
		entered = true;
		// Acquire ordering would not do here. This side writes the count and then reads the table,
		// while the clearing side writes the table and then reads the count; with weaker ordering
		// both could miss the other's write, and the table could be destroyed during the call.
		table = current_table.load(std::memory_order_seq_cst);
		// The table went away between the two reads, so the count is given back at once instead of
		// delaying the clearing thread until the guard is destroyed.
		if (!table)
			leave();
	}

	~table_call()
	{
		// False after the early return and after the constructor's own leave(), so the count is
		// never lowered twice.
		if (entered)
			leave();
	}

	// A copy would carry `entered` along and lower both counters a second time.
	table_call(const table_call &) = delete;
	table_call &operator=(const table_call &) = delete;

	// Stays null when the call must give its neutral result; callers test this before anything
	// else.
	zoz_frontend_callbacks *table = nullptr;

private:
	void leave()
	{
		// Both counters change together, otherwise wait_for_other_calls() would subtract a wrong
		// share on this thread.
		calls_on_this_thread--;
		in_flight.fetch_sub(1, std::memory_order_seq_cst);
		entered = false;
	}

	bool entered = false;
};

// Waits until the calls of other threads are done. With one enclosing call here and two elsewhere,
// in_flight goes from 3 to 2, the loop waits for 0, and the last step puts back 1.
void wait_for_other_calls()
{
	const long own = calls_on_this_thread;

	// Without this subtraction a table entry that clears the table would wait forever for its own
	// return.
	in_flight.fetch_sub(own, std::memory_order_seq_cst);
	for (unsigned spins = 0; in_flight.load(std::memory_order_seq_cst) != 0; spins++) {
		// Calls are expected to be short, so the first 64 rounds only yield; after that the thread
		// sleeps 50 microseconds a round to avoid burning a core on a slow entry.
		if (spins < 64)
			std::this_thread::yield();
		else
			std::this_thread::sleep_for(std::chrono::microseconds(50));
	}
	// The enclosing guards on this thread will still lower the count when they unwind; without
	// this step it would end below zero and later waits would not finish.
	in_flight.fetch_add(own, std::memory_order_seq_cst);
}

// `e` is null when the thrown object does not derive from std::exception and so carries no text.
void log_failure(const char *name, const std::exception *e)
{
	if (e)
		blog(LOG_ERROR, "Front-end call %s failed: %s", name, e->what());
	else
		blog(LOG_ERROR, "Front-end call %s failed with an unknown exception", name);
}

/* Runs `call(table)` when a table is registered; `undo` puts back anything a throwing entry left half done. */
template <typename R, typename Call, typename Undo>
R forward_with_undo(const char *name, R neutral, Call &&call, Undo &&undo) noexcept
{
	// Declared outside the try block, so the call is still counted while the exception is logged
	// and `undo` runs.
	table_call guard;
	if (!guard.table)
		return neutral;
	try {
		// A normal return skips `undo`, so whatever the entry added is kept.
		return call(guard.table);
	} catch (const std::exception &e) {
		log_failure(name, &e);
	} catch (...) {
		// Nothing may escape: callers can be C code, and an exception leaving this noexcept
		// function would end the process.
		log_failure(name, nullptr);
	}
	// Reached only after an exception. `undo` must not throw itself, for the same noexcept reason.
	undo();
	return neutral;
}

// For entries that only return a value: the caller gets nothing from a throwing entry, so there is
// nothing to put back.
template <typename R, typename Call> R forward(const char *name, R neutral, Call &&call) noexcept
{
	return forward_with_undo(name, neutral, call, [] {});
}

template <typename Call> void forward_void(const char *name, Call &&call) noexcept
{
	// The dummy bool gives R a real type, since forward() has to hold and return a neutral value
	// and void cannot do that.
	forward(name, false, [&](zoz_frontend_callbacks *table) {
		call(table);
		return true;
	});
}

/* Fills `list` from a list entry; returns false when no table answered. A throwing entry's additions are
 * released so the caller's list is as it was. */
template <typename Call>
bool forward_source_list(const char *name, struct zoz_frontend_source_list *list, Call &&call) noexcept
{
	// A null list never reaches the table, so entries can rely on having a list to append to.
	if (!list)
		return false;
	// Marks where the entry's additions begin. If the list held 2 sources and the entry appended 3
	// before throwing, indexes 2 to 4 are released and the length returns to 2.
	const size_t before = list->sources.num;
	return forward_with_undo(
		name, false,
		[&](zoz_frontend_callbacks *table) {
			call(table);
			return true;
		},
		[&] {
			// Each appended source carries a reference the caller will never learn about, so it
			// must be dropped before the list is shortened.
			for (size_t i = before; i < list->sources.num; i++)
				zoz_source_release(list->sources.array[i]);
			if (list->sources.num > before)
				da_resize(list->sources, before);
		});
}

// Same rollback as for source lists, but strings own their memory, so erasing the added tail is
// enough.
template <typename Call> void forward_names(const char *name, std::vector<std::string> &strings, Call &&call) noexcept
{
	const size_t before = strings.size();
	forward_with_undo(
		name, false,
		[&](zoz_frontend_callbacks *table) {
			call(table);
			return true;
		},
		[&] {
			if (strings.size() > before)
				strings.erase(strings.begin() + (std::ptrdiff_t)before, strings.end());
		});
}

} // namespace

// `neutral` fixes the return type R, which is why null pointers are cast at the call sites.
// `__func__` is evaluated outside the lambda, so the log names the API function and not the
// lambda's operator(). The macro contains the return statement and must be the last thing in a
// function.
#define FORWARD(neutral, entry) \
	return forward(__func__, neutral, [&](zoz_frontend_callbacks *table) { return table->entry; })
// `entry` is the whole call with its arguments, pasted after `table->`; commas inside its
// parentheses do not split the macro argument.
#define FORWARD_VOID(entry) forward_void(__func__, [&](zoz_frontend_callbacks *table) { table->entry; })

extern "C" {

// The order is withdraw, wait, publish. Publishing before the wait would let new calls keep the
// count above zero, and calls on the old and new tables could not be told apart.
void zoz_frontend_set_callbacks_internal(struct zoz_frontend_callbacks *callbacks)
{
	current_table.exchange(nullptr, std::memory_order_seq_cst);
	wait_for_other_calls();
	// With NULL the pointer simply stays empty, and later calls take the guard's early exit.
	if (callbacks)
		current_table.store(callbacks, std::memory_order_seq_cst);
}

void zoz_frontend_source_list_free(struct zoz_frontend_source_list *source_list)
{
	if (!source_list)
		return;
	// The references are dropped first because the array holding the pointers is freed next.
	for (size_t i = 0; i < source_list->sources.num; i++)
		zoz_source_release(source_list->sources.array[i]);
	da_free(source_list->sources);
}

// Measures the names in one pass and copies them in a second. NULL is also the result when the
// table entry throws; an empty scene list instead gives a block holding just the terminator.
char **zoz_frontend_get_scene_names(void)
{
	struct zoz_frontend_source_list list = {};
	if (!forward_source_list(__func__, &list,
				 [&](zoz_frontend_callbacks *table) { table->zoz_frontend_get_scenes(&list); }))
		return NULL;

	/* One block: the pointer array (NULL-terminated) followed by the texts. */
	const size_t count = list.sources.num;
	// For scenes "A" and "Main" with 8-byte pointers this is 3 * 8 = 24 bytes of pointers plus 2 +
	// 5 bytes of text, 31 in all.
	size_t size = (count + 1) * sizeof(char *);
	for (size_t i = 0; i < count; i++) {
		const char *name = zoz_source_get_name(list.sources.array[i]);
		// A source without a name counts as an empty text and still takes one byte for its
		// terminator.
		size += (name ? strlen(name) : 0) + 1;
	}

	char **names = (char **)bmalloc(size);
	// The texts start right behind the count + 1 pointers; chars need no alignment, so no padding
	// is required.
	char *text = (char *)(names + count + 1);
	for (size_t i = 0; i < count; i++) {
		const char *name = zoz_source_get_name(list.sources.array[i]);
		const size_t len = name ? strlen(name) : 0;
		// Skips memcpy for a null name, which must not be passed even with length 0.
		if (len)
			memcpy(text, name, len);
		text[len] = 0;
		names[i] = text;
		text += len + 1;
	}
	names[count] = NULL;

	// Released only now, because the names copied above are borrowed from these sources.
	zoz_frontend_source_list_free(&list);
	return names;
}

void *zoz_frontend_get_main_window(void)
{
	FORWARD((void *)NULL, zoz_frontend_get_main_window());
}

void *zoz_frontend_get_main_window_handle(void)
{
	FORWARD((void *)NULL, zoz_frontend_get_main_window_handle());
}

void *zoz_frontend_get_system_tray(void)
{
	FORWARD((void *)NULL, zoz_frontend_get_system_tray());
}

// The helper's result is dropped: a missing table, a failed entry and an empty scene list all
// leave `sources` unchanged.
void zoz_frontend_get_scenes(struct zoz_frontend_source_list *sources)
{
	forward_source_list(__func__, sources,
			    [&](zoz_frontend_callbacks *table) { table->zoz_frontend_get_scenes(sources); });
}

zoz_source_t *zoz_frontend_get_current_scene(void)
{
	FORWARD((zoz_source_t *)NULL, zoz_frontend_get_current_scene());
}

void zoz_frontend_set_current_scene(zoz_source_t *scene)
{
	FORWARD_VOID(zoz_frontend_set_current_scene(scene));
}

void zoz_frontend_get_transitions(struct zoz_frontend_source_list *sources)
{
	forward_source_list(__func__, sources,
			    [&](zoz_frontend_callbacks *table) { table->zoz_frontend_get_transitions(sources); });
}

zoz_source_t *zoz_frontend_get_current_transition(void)
{
	FORWARD((zoz_source_t *)NULL, zoz_frontend_get_current_transition());
}

void zoz_frontend_set_current_transition(zoz_source_t *transition)
{
	FORWARD_VOID(zoz_frontend_set_current_transition(transition));
}

// 0 also stands for a missing table or a failed entry, so it does not prove that a duration of 0
// is set.
int zoz_frontend_get_transition_duration(void)
{
	FORWARD(0, zoz_frontend_get_transition_duration());
}

void zoz_frontend_set_transition_duration(int duration)
{
	FORWARD_VOID(zoz_frontend_set_transition_duration(duration));
}

void zoz_frontend_release_tbar(void)
{
	FORWARD_VOID(zoz_frontend_release_tbar());
}

int zoz_frontend_get_tbar_position(void)
{
	FORWARD(0, zoz_frontend_get_tbar_position());
}

void zoz_frontend_set_tbar_position(int position)
{
	FORWARD_VOID(zoz_frontend_set_tbar_position(position));
}

// The string passes through untouched, so ownership goes from the table entry straight to the
// caller.
char *zoz_frontend_get_current_scene_collection(void)
{
	FORWARD((char *)NULL, zoz_frontend_get_current_scene_collection());
}

void zoz_frontend_set_current_scene_collection(const char *collection)
{
	FORWARD_VOID(zoz_frontend_set_current_scene_collection(collection));
}

bool zoz_frontend_add_scene_collection(const char *name)
{
	FORWARD(false, zoz_frontend_add_scene_collection(name));
}

char *zoz_frontend_get_current_profile(void)
{
	FORWARD((char *)NULL, zoz_frontend_get_current_profile());
}

char *zoz_frontend_get_current_profile_path(void)
{
	FORWARD((char *)NULL, zoz_frontend_get_current_profile_path());
}

void zoz_frontend_set_current_profile(const char *profile)
{
	FORWARD_VOID(zoz_frontend_set_current_profile(profile));
}

void zoz_frontend_create_profile(const char *name)
{
	FORWARD_VOID(zoz_frontend_create_profile(name));
}

void zoz_frontend_duplicate_profile(const char *name)
{
	FORWARD_VOID(zoz_frontend_duplicate_profile(name));
}

void zoz_frontend_delete_profile(const char *profile)
{
	FORWARD_VOID(zoz_frontend_delete_profile(profile));
}

void zoz_frontend_streaming_start(void)
{
	FORWARD_VOID(zoz_frontend_streaming_start());
}

void zoz_frontend_streaming_stop(void)
{
	FORWARD_VOID(zoz_frontend_streaming_stop());
}

// False covers a missing table and a failed entry too, not just an idle stream.
bool zoz_frontend_streaming_active(void)
{
	FORWARD(false, zoz_frontend_streaming_active());
}

void zoz_frontend_recording_start(void)
{
	FORWARD_VOID(zoz_frontend_recording_start());
}

void zoz_frontend_recording_stop(void)
{
	FORWARD_VOID(zoz_frontend_recording_stop());
}

bool zoz_frontend_recording_active(void)
{
	FORWARD(false, zoz_frontend_recording_active());
}

void zoz_frontend_recording_pause(bool pause)
{
	FORWARD_VOID(zoz_frontend_recording_pause(pause));
}

bool zoz_frontend_recording_paused(void)
{
	FORWARD(false, zoz_frontend_recording_paused());
}

bool zoz_frontend_recording_split_file(void)
{
	FORWARD(false, zoz_frontend_recording_split_file());
}

bool zoz_frontend_recording_add_chapter(const char *name)
{
	FORWARD(false, zoz_frontend_recording_add_chapter(name));
}

void zoz_frontend_replay_buffer_start(void)
{
	FORWARD_VOID(zoz_frontend_replay_buffer_start());
}

void zoz_frontend_replay_buffer_save(void)
{
	FORWARD_VOID(zoz_frontend_replay_buffer_save());
}

void zoz_frontend_replay_buffer_stop(void)
{
	FORWARD_VOID(zoz_frontend_replay_buffer_stop());
}

bool zoz_frontend_replay_buffer_active(void)
{
	FORWARD(false, zoz_frontend_replay_buffer_active());
}

void *zoz_frontend_add_tools_menu_qaction(const char *name)
{
	FORWARD((void *)NULL, zoz_frontend_add_tools_menu_qaction(name));
}

void zoz_frontend_add_tools_menu_item(const char *name, zoz_frontend_cb callback, void *private_data)
{
	FORWARD_VOID(zoz_frontend_add_tools_menu_item(name, callback, private_data));
}

void *zoz_frontend_add_dock(void *dock)
{
	FORWARD((void *)NULL, zoz_frontend_add_dock(dock));
}

bool zoz_frontend_add_dock_by_id(const char *id, const char *title, void *widget)
{
	FORWARD(false, zoz_frontend_add_dock_by_id(id, title, widget));
}

void zoz_frontend_remove_dock(const char *id)
{
	FORWARD_VOID(zoz_frontend_remove_dock(id));
}

void zoz_frontend_visible_dock(const char *id, bool visible)
{
	FORWARD_VOID(zoz_frontend_visible_dock(id, visible));
}

bool zoz_frontend_add_custom_qdock(const char *id, void *dock)
{
	FORWARD(false, zoz_frontend_add_custom_qdock(id, dock));
}

// Nothing is remembered here: a registration made while no table exists is dropped, not passed on
// to a later table, and the caller gets no sign of it.
void zoz_frontend_add_event_callback(zoz_frontend_event_cb callback, void *private_data)
{
	FORWARD_VOID(zoz_frontend_add_event_callback(callback, private_data));
}

void zoz_frontend_remove_event_callback(zoz_frontend_event_cb callback, void *private_data)
{
	FORWARD_VOID(zoz_frontend_remove_event_callback(callback, private_data));
}

zoz_output_t *zoz_frontend_get_streaming_output(void)
{
	FORWARD((zoz_output_t *)NULL, zoz_frontend_get_streaming_output());
}

zoz_output_t *zoz_frontend_get_recording_output(void)
{
	FORWARD((zoz_output_t *)NULL, zoz_frontend_get_recording_output());
}

zoz_output_t *zoz_frontend_get_replay_buffer_output(void)
{
	FORWARD((zoz_output_t *)NULL, zoz_frontend_get_replay_buffer_output());
}

// The guard ends when this function returns, so it does not protect later use of the borrowed
// configuration.
config_t *zoz_frontend_get_profile_config(void)
{
	FORWARD((config_t *)NULL, zoz_frontend_get_profile_config());
}

config_t *zoz_frontend_get_global_config(void)
{
	FORWARD((config_t *)NULL, zoz_frontend_get_global_config());
}

config_t *zoz_frontend_get_app_config(void)
{
	FORWARD((config_t *)NULL, zoz_frontend_get_app_config());
}

config_t *zoz_frontend_get_user_config(void)
{
	FORWARD((config_t *)NULL, zoz_frontend_get_user_config());
}

void zoz_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name)
{
	FORWARD_VOID(zoz_frontend_open_projector(type, monitor, geometry, name));
}

void zoz_frontend_save(void)
{
	FORWARD_VOID(zoz_frontend_save());
}

// The table does the bookkeeping. A begin made while no table is registered holds nothing back in
// a table registered afterwards.
void zoz_frontend_defer_save_begin(void)
{
	FORWARD_VOID(zoz_frontend_defer_save_begin());
}

void zoz_frontend_defer_save_end(void)
{
	FORWARD_VOID(zoz_frontend_defer_save_end());
}

void zoz_frontend_add_save_callback(zoz_frontend_save_cb callback, void *private_data)
{
	FORWARD_VOID(zoz_frontend_add_save_callback(callback, private_data));
}

void zoz_frontend_remove_save_callback(zoz_frontend_save_cb callback, void *private_data)
{
	FORWARD_VOID(zoz_frontend_remove_save_callback(callback, private_data));
}

void zoz_frontend_add_preload_callback(zoz_frontend_save_cb callback, void *private_data)
{
	FORWARD_VOID(zoz_frontend_add_preload_callback(callback, private_data));
}

void zoz_frontend_remove_preload_callback(zoz_frontend_save_cb callback, void *private_data)
{
	FORWARD_VOID(zoz_frontend_remove_preload_callback(callback, private_data));
}

void zoz_frontend_push_ui_translation(zoz_frontend_translate_ui_cb translate)
{
	FORWARD_VOID(zoz_frontend_push_ui_translation(translate));
}

void zoz_frontend_pop_ui_translation(void)
{
	FORWARD_VOID(zoz_frontend_pop_ui_translation());
}

zoz_service_t *zoz_frontend_get_streaming_service(void)
{
	FORWARD((zoz_service_t *)NULL, zoz_frontend_get_streaming_service());
}

void zoz_frontend_set_streaming_service(zoz_service_t *service)
{
	FORWARD_VOID(zoz_frontend_set_streaming_service(service));
}

void zoz_frontend_save_streaming_service(void)
{
	FORWARD_VOID(zoz_frontend_save_streaming_service());
}

bool zoz_frontend_preview_program_mode_active(void)
{
	FORWARD(false, zoz_frontend_preview_program_mode_active());
}

void zoz_frontend_set_preview_program_mode(bool enable)
{
	FORWARD_VOID(zoz_frontend_set_preview_program_mode(enable));
}

void zoz_frontend_preview_program_trigger_transition(void)
{
	FORWARD_VOID(zoz_frontend_preview_program_trigger_transition());
}

bool zoz_frontend_preview_enabled(void)
{
	FORWARD(false, zoz_frontend_preview_enabled());
}

void zoz_frontend_set_preview_enabled(bool enable)
{
	FORWARD_VOID(zoz_frontend_set_preview_enabled(enable));
}

zoz_source_t *zoz_frontend_get_current_preview_scene(void)
{
	FORWARD((zoz_source_t *)NULL, zoz_frontend_get_current_preview_scene());
}

void zoz_frontend_set_current_preview_scene(zoz_source_t *scene)
{
	FORWARD_VOID(zoz_frontend_set_current_preview_scene(scene));
}

void zoz_frontend_take_screenshot(void)
{
	FORWARD_VOID(zoz_frontend_take_screenshot());
}

void zoz_frontend_take_source_screenshot(zoz_source_t *source)
{
	FORWARD_VOID(zoz_frontend_take_source_screenshot(source));
}

zoz_output_t *zoz_frontend_get_virtualcam_output(void)
{
	FORWARD((zoz_output_t *)NULL, zoz_frontend_get_virtualcam_output());
}

void zoz_frontend_start_virtualcam(void)
{
	FORWARD_VOID(zoz_frontend_start_virtualcam());
}

void zoz_frontend_stop_virtualcam(void)
{
	FORWARD_VOID(zoz_frontend_stop_virtualcam());
}

bool zoz_frontend_virtualcam_active(void)
{
	FORWARD(false, zoz_frontend_virtualcam_active());
}

void zoz_frontend_reset_video(void)
{
	FORWARD_VOID(zoz_frontend_reset_video());
}

void zoz_frontend_open_source_properties(zoz_source_t *source)
{
	FORWARD_VOID(zoz_frontend_open_source_properties(source));
}

void zoz_frontend_open_source_filters(zoz_source_t *source)
{
	FORWARD_VOID(zoz_frontend_open_source_filters(source));
}

void zoz_frontend_open_source_interaction(zoz_source_t *source)
{
	FORWARD_VOID(zoz_frontend_open_source_interaction(source));
}

void zoz_frontend_open_sceneitem_edit_transform(zoz_sceneitem_t *item)
{
	FORWARD_VOID(zoz_frontend_open_sceneitem_edit_transform(item));
}

char *zoz_frontend_get_current_record_output_path(void)
{
	FORWARD((char *)NULL, zoz_frontend_get_current_record_output_path());
}

// Gives NULL, not `string`, when there is no table or the entry throws, so callers need their own
// fallback before using the result as text.
const char *zoz_frontend_get_locale_string(const char *string)
{
	FORWARD((const char *)NULL, zoz_frontend_get_locale_string(string));
}

bool zoz_frontend_is_theme_dark(void)
{
	FORWARD(false, zoz_frontend_is_theme_dark());
}

// NULL means no answer from a table, which differs from the empty text for "no recording yet".
char *zoz_frontend_get_last_recording(void)
{
	FORWARD((char *)NULL, zoz_frontend_get_last_recording());
}

char *zoz_frontend_get_last_screenshot(void)
{
	FORWARD((char *)NULL, zoz_frontend_get_last_screenshot());
}

char *zoz_frontend_get_last_replay(void)
{
	FORWARD((char *)NULL, zoz_frontend_get_last_replay());
}

void zoz_frontend_add_undo_redo_action(const char *name, const zoz_frontend_undo_redo_cb undo,
				       const zoz_frontend_undo_redo_cb redo, const char *undo_data,
				       const char *redo_data, bool repeatable)
{
	FORWARD_VOID(zoz_frontend_add_undo_redo_action(name, undo, redo, undo_data, redo_data, repeatable));
}

} /* extern "C" */

// Defined outside the extern "C" block to match its declaration, which only C++ callers see.
// Strings already in the vector are kept, even when the entry throws halfway.
void zoz_frontend_get_scene_collections(std::vector<std::string> &strings)
{
	forward_names(__func__, strings,
		      [&](zoz_frontend_callbacks *table) { table->zoz_frontend_get_scene_collections(strings); });
}

void zoz_frontend_get_profiles(std::vector<std::string> &strings)
{
	forward_names(__func__, strings,
		      [&](zoz_frontend_callbacks *table) { table->zoz_frontend_get_profiles(strings); });
}
