/*
 * Declares the bridge that turns the front-end library's callback table into actions on the main
 * window. Plug-in calls arrive through the overrides and go on to slots of the borrowed window, to
 * widgets found by name or to the owned host. The on_ methods run the other way and pass the
 * window's events, saves and loads to the callbacks plug-ins have registered. Work that needs the
 * UI thread goes through RunOnUIThread, whose waits are governed by a shared gate that
 * CancelBlockingCalls closes for good.
 */
#pragma once

/* The main window's side of the front-end API: the callback table the library forwards every exported call to. */

#include "api/StudioAPIHost.hpp"

#include <frontend-callback-list.hpp>
#include <zoz-frontend-internal.hpp>

#include <functional>
#include <memory>

class QMainWindow;

// Ownership follows the result type: scenes, transitions and outputs come as new references to
// release, char * results are copies to free with bfree, and configurations, the service and
// widget pointers are borrowed.
class ZOZStudioAPI : public zoz_frontend_callbacks {
public:
	/* Bridge for any main window: `main` (borrowed) receives the slot calls, `host` answers the rest. */
	ZOZStudioAPI(QMainWindow *main, std::unique_ptr<StudioAPIHost> host);
	// Does not close the gate itself, so CancelBlockingCalls has to come earlier.
	~ZOZStudioAPI() override;

	/* Makes every later blocking call from another thread give up instead of waiting for the UI thread; the main
	 * window calls it before it unregisters the table, since the unregistering waits for calls in flight. */
	void CancelBlockingCalls();

	// Window, tray and dock objects cross this interface as void pointers, which keeps Qt types
	// out of the signatures; both sides must agree on the real type.
	void *zoz_frontend_get_main_window(void) override;
	void *zoz_frontend_get_main_window_handle(void) override;
	void *zoz_frontend_get_system_tray(void) override;

	// Adds to the list without clearing it; each source added carries a reference that the list's
	// owner has to release.
	void zoz_frontend_get_scenes(struct zoz_frontend_source_list *sources) override;
	zoz_source_t *zoz_frontend_get_current_scene(void) override;
	void zoz_frontend_set_current_scene(zoz_source_t *scene) override;
	void zoz_frontend_get_transitions(struct zoz_frontend_source_list *sources) override;
	zoz_source_t *zoz_frontend_get_current_transition(void) override;
	// Does not wait when called from another thread, so zoz_frontend_get_current_transition may
	// still return the old transition right afterwards.
	void zoz_frontend_set_current_transition(zoz_source_t *transition) override;
	int zoz_frontend_get_transition_duration(void) override;
	void zoz_frontend_set_transition_duration(int duration) override;
	void zoz_frontend_release_tbar(void) override;
	int zoz_frontend_get_tbar_position(void) override;
	void zoz_frontend_set_tbar_position(int position) override;

	void zoz_frontend_get_scene_collections(std::vector<std::string> &strings) override;
	char *zoz_frontend_get_current_scene_collection(void) override;
	// Selects by the exact text of the menu entry; an unknown name changes nothing and is not
	// reported.
	void zoz_frontend_set_current_scene_collection(const char *collection) override;
	// Waits for the window's answer, unlike the profile calls below, which return nothing.
	bool zoz_frontend_add_scene_collection(const char *name) override;
	void zoz_frontend_get_profiles(std::vector<std::string> &strings) override;
	char *zoz_frontend_get_current_profile(void) override;
	char *zoz_frontend_get_current_profile_path(void) override;
	void zoz_frontend_set_current_profile(const char *profile) override;
	void zoz_frontend_create_profile(const char *name) override;
	void zoz_frontend_duplicate_profile(const char *name) override;
	void zoz_frontend_delete_profile(const char *profile) override;

	void zoz_frontend_streaming_start(void) override;
	void zoz_frontend_streaming_stop(void) override;
	// Asks the host on the calling thread without waiting for the UI thread, as the other _active
	// calls for outputs do.
	bool zoz_frontend_streaming_active(void) override;
	void zoz_frontend_recording_start(void) override;
	void zoz_frontend_recording_stop(void) override;
	bool zoz_frontend_recording_active(void) override;
	void zoz_frontend_recording_pause(bool pause) override;
	bool zoz_frontend_recording_paused(void) override;
	// False when not recording, when paused, or when the output does not report splitting as
	// enabled.
	bool zoz_frontend_recording_split_file(void) override;
	bool zoz_frontend_recording_add_chapter(const char *name) override;
	void zoz_frontend_replay_buffer_start(void) override;
	void zoz_frontend_replay_buffer_save(void) override;
	void zoz_frontend_replay_buffer_stop(void) override;
	bool zoz_frontend_replay_buffer_active(void) override;

	void *zoz_frontend_add_tools_menu_qaction(const char *name) override;
	void zoz_frontend_add_tools_menu_item(const char *name, zoz_frontend_cb callback, void *private_data) override;
	// `dock` must point to a QDockWidget; NULL is answered with NULL. The returned QAction toggles
	// the dock and is borrowed.
	void *zoz_frontend_add_dock(void *dock) override;
	bool zoz_frontend_add_dock_by_id(const char *id, const char *title, void *widget) override;
	void zoz_frontend_remove_dock(const char *id) override;
	void zoz_frontend_visible_dock(const char *id, bool visible) override;
	// Takes the plug-in's own dock as it is, where zoz_frontend_add_dock_by_id builds one around a
	// widget.
	bool zoz_frontend_add_custom_qdock(const char *id, void *dock) override;
	void zoz_frontend_add_event_callback(zoz_frontend_event_cb callback, void *private_data) override;
	void zoz_frontend_remove_event_callback(zoz_frontend_event_cb callback, void *private_data) override;

	zoz_output_t *zoz_frontend_get_streaming_output(void) override;
	zoz_output_t *zoz_frontend_get_recording_output(void) override;
	zoz_output_t *zoz_frontend_get_replay_buffer_output(void) override;
	config_t *zoz_frontend_get_profile_config(void) override;
	config_t *zoz_frontend_get_global_config(void) override;
	config_t *zoz_frontend_get_app_config(void) override;
	config_t *zoz_frontend_get_user_config(void) override;

	void zoz_frontend_open_projector(const char *type, int monitor, const char *geometry,
					 const char *name) override;
	void zoz_frontend_save(void) override;
	void zoz_frontend_defer_save_begin(void) override;
	void zoz_frontend_defer_save_end(void) override;
	void zoz_frontend_add_save_callback(zoz_frontend_save_cb callback, void *private_data) override;
	void zoz_frontend_remove_save_callback(zoz_frontend_save_cb callback, void *private_data) override;
	// Preload callbacks have a list of their own, so a save callback is not called for a preload.
	void zoz_frontend_add_preload_callback(zoz_frontend_save_cb callback, void *private_data) override;
	void zoz_frontend_remove_preload_callback(zoz_frontend_save_cb callback, void *private_data) override;
	void zoz_frontend_push_ui_translation(zoz_frontend_translate_ui_cb translate) override;
	void zoz_frontend_pop_ui_translation(void) override;

	zoz_service_t *zoz_frontend_get_streaming_service(void) override;
	void zoz_frontend_set_streaming_service(zoz_service_t *service) override;
	void zoz_frontend_save_streaming_service(void) override;
	bool zoz_frontend_preview_program_mode_active(void) override;
	void zoz_frontend_set_preview_program_mode(bool enable) override;
	void zoz_frontend_preview_program_trigger_transition(void) override;
	bool zoz_frontend_preview_enabled(void) override;
	// Does nothing when the preview is already in the requested state.
	void zoz_frontend_set_preview_enabled(bool enable) override;
	zoz_source_t *zoz_frontend_get_current_preview_scene(void) override;
	void zoz_frontend_set_current_preview_scene(zoz_source_t *scene) override;

	void on_load(zoz_data_t *settings) override;
	void on_preload(zoz_data_t *settings) override;
	void on_save(zoz_data_t *settings) override;
	// Filters by the host's save suppression count before anything reaches the event callbacks.
	void on_event(int event) override;

	void zoz_frontend_take_screenshot(void) override;
	void zoz_frontend_take_source_screenshot(zoz_source_t *source) override;
	zoz_output_t *zoz_frontend_get_virtualcam_output(void) override;
	void zoz_frontend_start_virtualcam(void) override;
	void zoz_frontend_stop_virtualcam(void) override;
	bool zoz_frontend_virtualcam_active(void) override;
	void zoz_frontend_reset_video(void) override;
	void zoz_frontend_open_source_properties(zoz_source_t *source) override;
	void zoz_frontend_open_source_filters(zoz_source_t *source) override;
	void zoz_frontend_open_source_interaction(zoz_source_t *source) override;
	void zoz_frontend_open_sceneitem_edit_transform(zoz_sceneitem_t *item) override;

	char *zoz_frontend_get_current_record_output_path(void) override;
	const char *zoz_frontend_get_locale_string(const char *string) override;
	bool zoz_frontend_is_theme_dark(void) override;
	char *zoz_frontend_get_last_recording(void) override;
	char *zoz_frontend_get_last_screenshot(void) override;
	char *zoz_frontend_get_last_replay(void) override;
	void zoz_frontend_add_undo_redo_action(const char *name, const zoz_frontend_undo_redo_cb undo,
					       const zoz_frontend_undo_redo_cb redo, const char *undo_data,
					       const char *redo_data, bool repeatable) override;

private:
	// Only declared here, so the mutex and condition variable stay out of this header.
	struct BlockingGate;

	/* Runs `func` on the UI thread: at once when called there, otherwise queued while the caller waits; false
	 * when it was not run because blocking calls were cancelled. */
	bool RunOnUIThread(const std::function<void()> &func);

	// Borrowed and fixed for the life of the bridge; it has to outlive every call made through it.
	QMainWindow *const main;
	// Owned, and used without a null check, so the constructor must be given a real host.
	std::unique_ptr<StudioAPIHost> host;
	// Shared with queued calls, which may hold it longer than the bridge does.
	std::shared_ptr<BlockingGate> gate;
	// Receives the events that on_event lets through.
	frontend_callback_list<zoz_frontend_event_cb> eventCallbacks;
	// Used for loading as well as saving, with a flag telling the two apart.
	frontend_callback_list<zoz_frontend_save_cb> saveCallbacks;
	frontend_callback_list<zoz_frontend_save_cb> preloadCallbacks;
};
