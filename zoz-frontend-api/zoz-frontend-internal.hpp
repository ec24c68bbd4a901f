/*
 * Declares an abstract interface without data, whose only function body is the defaulted
 * destructor, so whatever state lies behind the calls belongs to the implementing object. A
 * library call goes through one entry into the override that the main window supplies, and results
 * come back as return values or in containers passed by the caller. Code that wants to be called
 * back hands over a function with an opaque pointer, and the event, save and preload registrations
 * have matching remove entries.
 */
#pragma once

/* The callback table through which the front-end library reaches the main window. The library calls the entries by
 * their place in the virtual table, so the order of the declarations below is a binary contract: entry 0 is the
 * destructor and entries 1-97 follow in exactly this order. Never reorder, insert or remove an entry. */

#include "zoz-frontend-api.h"

#include <string>
#include <vector>

// Every entry from 1 on is pure, so an implementing class stays abstract until it overrides all
// 97. Its overrides may be written in any order, because the slots are fixed here. Entry names
// must stay distinct: some compilers group overloads of a virtual function together, which would
// shift slots even if the declarations kept their places. The numbering counts the destructor as
// one entry, though compilers following the Itanium C++ ABI give it two adjacent slots.
struct zoz_frontend_callbacks {
	/* 0 */
	virtual ~zoz_frontend_callbacks() = default;

	/* 1-3 */
	virtual void *zoz_frontend_get_main_window(void) = 0;
	// Window pointers travel as void *, which keeps toolkit types out of this header but also
	// removes type checking. A caller must cast back to the exact pointer type that was converted,
	// since a cast from void * makes no base class adjustment.
	virtual void *zoz_frontend_get_main_window_handle(void) = 0;
	virtual void *zoz_frontend_get_system_tray(void) = 0;

	/* 4-14 */
	virtual void zoz_frontend_get_scenes(struct zoz_frontend_source_list *sources) = 0;
	virtual zoz_source_t *zoz_frontend_get_current_scene(void) = 0;
	virtual void zoz_frontend_set_current_scene(zoz_source_t *scene) = 0;
	virtual void zoz_frontend_get_transitions(struct zoz_frontend_source_list *sources) = 0;
	virtual zoz_source_t *zoz_frontend_get_current_transition(void) = 0;
	virtual void zoz_frontend_set_current_transition(zoz_source_t *transition) = 0;
	virtual int zoz_frontend_get_transition_duration(void) = 0;
	virtual void zoz_frontend_set_transition_duration(int duration) = 0;
	virtual void zoz_frontend_release_tbar(void) = 0;
	virtual int zoz_frontend_get_tbar_position(void) = 0;
	virtual void zoz_frontend_set_tbar_position(int position) = 0;

	/* 15-25 */
	virtual void zoz_frontend_get_scene_collections(std::vector<std::string> &strings) = 0;
	virtual char *zoz_frontend_get_current_scene_collection(void) = 0;
	virtual void zoz_frontend_set_current_scene_collection(const char *collection) = 0;
	virtual bool zoz_frontend_add_scene_collection(const char *name) = 0;
	virtual void zoz_frontend_get_profiles(std::vector<std::string> &strings) = 0;
	virtual char *zoz_frontend_get_current_profile(void) = 0;
	virtual char *zoz_frontend_get_current_profile_path(void) = 0;
	virtual void zoz_frontend_set_current_profile(const char *profile) = 0;
	virtual void zoz_frontend_create_profile(const char *name) = 0;
	virtual void zoz_frontend_duplicate_profile(const char *name) = 0;
	virtual void zoz_frontend_delete_profile(const char *profile) = 0;

	/* 26-39 */
	virtual void zoz_frontend_streaming_start(void) = 0;
	// Start and stop return nothing, so a caller learns the resulting state by asking the matching
	// active entry.
	virtual void zoz_frontend_streaming_stop(void) = 0;
	virtual bool zoz_frontend_streaming_active(void) = 0;
	virtual void zoz_frontend_recording_start(void) = 0;
	virtual void zoz_frontend_recording_stop(void) = 0;
	virtual bool zoz_frontend_recording_active(void) = 0;
	virtual void zoz_frontend_recording_pause(bool pause) = 0;
	virtual bool zoz_frontend_recording_paused(void) = 0;
	virtual bool zoz_frontend_recording_split_file(void) = 0;
	virtual bool zoz_frontend_recording_add_chapter(const char *name) = 0;
	virtual void zoz_frontend_replay_buffer_start(void) = 0;
	virtual void zoz_frontend_replay_buffer_save(void) = 0;
	virtual void zoz_frontend_replay_buffer_stop(void) = 0;
	virtual bool zoz_frontend_replay_buffer_active(void) = 0;

	/* 40-48 */
	virtual void *zoz_frontend_add_tools_menu_qaction(const char *name) = 0;
	// This declaration spans two lines but is a single entry, number 41. The table has no entry
	// that withdraws a menu item, so the callback and its private_data must stay valid while the
	// item can be triggered.
	virtual void zoz_frontend_add_tools_menu_item(const char *name, zoz_frontend_cb callback,
						      void *private_data) = 0;
	virtual void *zoz_frontend_add_dock(void *dock) = 0;
	virtual bool zoz_frontend_add_dock_by_id(const char *id, const char *title, void *widget) = 0;
	// Removal and visibility work by id, which add_dock does not take, unlike the other two
	// entries that add docks.
	virtual void zoz_frontend_remove_dock(const char *id) = 0;
	virtual void zoz_frontend_visible_dock(const char *id, bool visible) = 0;
	virtual bool zoz_frontend_add_custom_qdock(const char *id, void *dock) = 0;
	virtual void zoz_frontend_add_event_callback(zoz_frontend_event_cb callback, void *private_data) = 0;
	// Takes the same pair as the add entry, so one function registered with two different
	// private_data values can be told apart.
	virtual void zoz_frontend_remove_event_callback(zoz_frontend_event_cb callback, void *private_data) = 0;

	/* 49-55 */
	virtual zoz_output_t *zoz_frontend_get_streaming_output(void) = 0;
	virtual zoz_output_t *zoz_frontend_get_recording_output(void) = 0;
	virtual zoz_output_t *zoz_frontend_get_replay_buffer_output(void) = 0;
	virtual config_t *zoz_frontend_get_profile_config(void) = 0;
	// The four config entries share one signature, so swapping two of them compiles without
	// complaint and hands callers the wrong configuration.
	virtual config_t *zoz_frontend_get_global_config(void) = 0;
	virtual config_t *zoz_frontend_get_app_config(void) = 0;
	virtual config_t *zoz_frontend_get_user_config(void) = 0;

	/* 56-65 */
	virtual void zoz_frontend_open_projector(const char *type, int monitor, const char *geometry,
						 const char *name) = 0;
	virtual void zoz_frontend_save(void) = 0;
	virtual void zoz_frontend_defer_save_begin(void) = 0;
	// Neither begin nor end carries a token, so calls can be matched only by their number and
	// order.
	virtual void zoz_frontend_defer_save_end(void) = 0;
	virtual void zoz_frontend_add_save_callback(zoz_frontend_save_cb callback, void *private_data) = 0;
	virtual void zoz_frontend_remove_save_callback(zoz_frontend_save_cb callback, void *private_data) = 0;
	// Preload registrations use the same callback type as save registrations, so the compiler
	// cannot catch a mix-up between the two.
	virtual void zoz_frontend_add_preload_callback(zoz_frontend_save_cb callback, void *private_data) = 0;
	virtual void zoz_frontend_remove_preload_callback(zoz_frontend_save_cb callback, void *private_data) = 0;
	virtual void zoz_frontend_push_ui_translation(zoz_frontend_translate_ui_cb translate) = 0;
	virtual void zoz_frontend_pop_ui_translation(void) = 0;

	/* 66-75 */
	virtual zoz_service_t *zoz_frontend_get_streaming_service(void) = 0;
	virtual void zoz_frontend_set_streaming_service(zoz_service_t *service) = 0;
	virtual void zoz_frontend_save_streaming_service(void) = 0;
	virtual bool zoz_frontend_preview_program_mode_active(void) = 0;
	virtual void zoz_frontend_set_preview_program_mode(bool enable) = 0;
	virtual void zoz_frontend_preview_program_trigger_transition(void) = 0;
	virtual bool zoz_frontend_preview_enabled(void) = 0;
	virtual void zoz_frontend_set_preview_enabled(bool enable) = 0;
	virtual zoz_source_t *zoz_frontend_get_current_preview_scene(void) = 0;
	virtual void zoz_frontend_set_current_preview_scene(zoz_source_t *scene) = 0;

	/* 76-79: raised by the main window itself; the library exports none of them. */
	virtual void on_load(zoz_data_t *settings) = 0;
	// These four still occupy slots. Without them, a library call to entry 80 for a screenshot
	// would land on the present entry 84 and stop the virtual camera.
	virtual void on_preload(zoz_data_t *settings) = 0;
	virtual void on_save(zoz_data_t *settings) = 0;
	virtual void on_event(int event) = 0;

	/* 80-90 */
	virtual void zoz_frontend_take_screenshot(void) = 0;
	virtual void zoz_frontend_take_source_screenshot(zoz_source_t *source) = 0;
	virtual zoz_output_t *zoz_frontend_get_virtualcam_output(void) = 0;
	virtual void zoz_frontend_start_virtualcam(void) = 0;
	virtual void zoz_frontend_stop_virtualcam(void) = 0;
	virtual bool zoz_frontend_virtualcam_active(void) = 0;
	virtual void zoz_frontend_reset_video(void) = 0;
	virtual void zoz_frontend_open_source_properties(zoz_source_t *source) = 0;
	virtual void zoz_frontend_open_source_filters(zoz_source_t *source) = 0;
	virtual void zoz_frontend_open_source_interaction(zoz_source_t *source) = 0;
	virtual void zoz_frontend_open_sceneitem_edit_transform(zoz_sceneitem_t *item) = 0;

	/* 91-97 */
	virtual char *zoz_frontend_get_current_record_output_path(void) = 0;
	virtual const char *zoz_frontend_get_locale_string(const char *string) = 0;
	virtual bool zoz_frontend_is_theme_dark(void) = 0;
	virtual char *zoz_frontend_get_last_recording(void) = 0;
	virtual char *zoz_frontend_get_last_screenshot(void) = 0;
	virtual char *zoz_frontend_get_last_replay(void) = 0;
	// Undo comes before redo in both the callback pair and the data pair, and swapped arguments of
	// the same type still compile.
	virtual void zoz_frontend_add_undo_redo_action(const char *name, const zoz_frontend_undo_redo_cb undo,
						       const zoz_frontend_undo_redo_cb redo, const char *undo_data,
						       const char *redo_data, bool repeatable) = 0;
};
