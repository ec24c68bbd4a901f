#pragma once

/* Front-end API: plug-ins and the studio's own windows reach the main window through these calls. Each call
 * forwards to the one callback table registered by the main window; while none is registered (before the main
 * window exists, after it closed) every call returns NULL, false, 0 or an empty list and does nothing else.
 * Every call may be made from any thread. */

#include "util/c99defs.h"
#include "util/darray.h"
#include "util/config-file.h"
#include "zoz-data.h"
#include "zoz-types.h"

#define ZOZ_FRONTEND_API EXPORT

VEVADO_EXTERN_C_BEGIN

struct zoz_frontend_callbacks;

enum zoz_frontend_event {
	ZOZ_FRONTEND_EVENT_STREAMING_STARTING = 0,
	ZOZ_FRONTEND_EVENT_STREAMING_STARTED = 1,
	ZOZ_FRONTEND_EVENT_STREAMING_STOPPING = 2,
	ZOZ_FRONTEND_EVENT_STREAMING_STOPPED = 3,
	ZOZ_FRONTEND_EVENT_RECORDING_STARTING = 4,
	ZOZ_FRONTEND_EVENT_RECORDING_STARTED = 5,
	ZOZ_FRONTEND_EVENT_RECORDING_STOPPING = 6,
	ZOZ_FRONTEND_EVENT_RECORDING_STOPPED = 7,
	ZOZ_FRONTEND_EVENT_SCENE_CHANGED = 8,
	ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED = 9,
	ZOZ_FRONTEND_EVENT_TRANSITION_CHANGED = 10,
	ZOZ_FRONTEND_EVENT_TRANSITION_STOPPED = 11,
	ZOZ_FRONTEND_EVENT_TRANSITION_LIST_CHANGED = 12,
	ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED = 13,
	ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED = 14,
	ZOZ_FRONTEND_EVENT_PROFILE_CHANGED = 15,
	ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED = 16,
	ZOZ_FRONTEND_EVENT_EXIT = 17,
	ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTING = 18,
	ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTED = 19,
	ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING = 20,
	ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPED = 21,
	ZOZ_FRONTEND_EVENT_STUDIO_MODE_ENABLED = 22,
	ZOZ_FRONTEND_EVENT_STUDIO_MODE_DISABLED = 23,
	ZOZ_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED = 24,
	ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP = 25,
	ZOZ_FRONTEND_EVENT_FINISHED_LOADING = 26,
	ZOZ_FRONTEND_EVENT_RECORDING_PAUSED = 27,
	ZOZ_FRONTEND_EVENT_RECORDING_UNPAUSED = 28,
	ZOZ_FRONTEND_EVENT_TRANSITION_DURATION_CHANGED = 29,
	ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_SAVED = 30,
	ZOZ_FRONTEND_EVENT_VIRTUALCAM_STARTED = 31,
	ZOZ_FRONTEND_EVENT_VIRTUALCAM_STOPPED = 32,
	ZOZ_FRONTEND_EVENT_TBAR_VALUE_CHANGED = 33,
	ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING = 34,
	ZOZ_FRONTEND_EVENT_PROFILE_CHANGING = 35,
	ZOZ_FRONTEND_EVENT_CLOSING = 36,
	ZOZ_FRONTEND_EVENT_PROFILE_RENAMED = 37,
	ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_RENAMED = 38,
	ZOZ_FRONTEND_EVENT_THEME_CHANGED = 39,
	ZOZ_FRONTEND_EVENT_SCREENSHOT_TAKEN = 40,
};

typedef void (*zoz_frontend_event_cb)(enum zoz_frontend_event event, void *private_data);
typedef void (*zoz_frontend_save_cb)(zoz_data_t *save_data, bool saving, void *private_data);
typedef void (*zoz_frontend_cb)(void *private_data);
typedef void (*zoz_frontend_undo_redo_cb)(const char *data);
typedef bool (*zoz_frontend_translate_ui_cb)(const char *text, const char **out);

/* Sources filled in by the scene and transition queries; each carries a reference of the caller's. */
struct zoz_frontend_source_list {
	DARRAY(zoz_source_t *) sources;
};

/* Releases every source of the list and frees its array; the list itself is the caller's (NULL allowed). */
ZOZ_FRONTEND_API void zoz_frontend_source_list_free(struct zoz_frontend_source_list *source_list);

/* Scene names in list order, NULL-terminated, in one block the caller frees with bfree; NULL without a table. */
ZOZ_FRONTEND_API char **zoz_frontend_get_scene_names(void);

/* Registers the main window's table (NULL unregisters); returns once calls on other threads have left the old
 * table, which its owner may then destroy. */
ZOZ_FRONTEND_API void zoz_frontend_set_callbacks_internal(struct zoz_frontend_callbacks *callbacks);

/* Main window widget (a QWidget *), borrowed. */
ZOZ_FRONTEND_API void *zoz_frontend_get_main_window(void);
/* Native window handle of the main window. */
ZOZ_FRONTEND_API void *zoz_frontend_get_main_window_handle(void);
/* System tray icon (a QSystemTrayIcon *), borrowed; NULL when the window owns none. */
ZOZ_FRONTEND_API void *zoz_frontend_get_system_tray(void);

/* Appends every scene in list order to `sources`, each a new reference. */
ZOZ_FRONTEND_API void zoz_frontend_get_scenes(struct zoz_frontend_source_list *sources);
/* Current (program) scene, new reference or NULL. */
ZOZ_FRONTEND_API zoz_source_t *zoz_frontend_get_current_scene(void);
/* Makes `scene` current (transitions to it in studio mode); the argument stays the caller's. */
ZOZ_FRONTEND_API void zoz_frontend_set_current_scene(zoz_source_t *scene);

/* Appends every transition to `sources`, each a new reference. */
ZOZ_FRONTEND_API void zoz_frontend_get_transitions(struct zoz_frontend_source_list *sources);
/* Current transition, new reference or NULL. */
ZOZ_FRONTEND_API zoz_source_t *zoz_frontend_get_current_transition(void);
/* Makes `transition` the current transition; the argument stays the caller's. */
ZOZ_FRONTEND_API void zoz_frontend_set_current_transition(zoz_source_t *transition);
/* Transition duration in milliseconds. */
ZOZ_FRONTEND_API int zoz_frontend_get_transition_duration(void);
/* Sets the transition duration in milliseconds (clamped by the main window). */
ZOZ_FRONTEND_API void zoz_frontend_set_transition_duration(int duration);
/* Releases the studio-mode T-bar as if the user let go of it. */
ZOZ_FRONTEND_API void zoz_frontend_release_tbar(void);
/* Position of the studio-mode T-bar. */
ZOZ_FRONTEND_API int zoz_frontend_get_tbar_position(void);
/* Moves the studio-mode T-bar to `position`. */
ZOZ_FRONTEND_API void zoz_frontend_set_tbar_position(int position);

/* Name of the current scene collection; caller frees with bfree (NULL when unknown). */
ZOZ_FRONTEND_API char *zoz_frontend_get_current_scene_collection(void);
/* Switches to the scene collection named exactly `collection`; unknown names do nothing. */
ZOZ_FRONTEND_API void zoz_frontend_set_current_scene_collection(const char *collection);
/* Creates and switches to a new scene collection; false when it could not be created. */
ZOZ_FRONTEND_API bool zoz_frontend_add_scene_collection(const char *name);

/* Name of the current profile; caller frees with bfree (NULL when unknown). */
ZOZ_FRONTEND_API char *zoz_frontend_get_current_profile(void);
/* Folder of the current profile (UTF-8); caller frees with bfree (NULL when unknown). */
ZOZ_FRONTEND_API char *zoz_frontend_get_current_profile_path(void);
/* Switches to the profile named exactly `profile`; unknown names do nothing. */
ZOZ_FRONTEND_API void zoz_frontend_set_current_profile(const char *profile);
/* Creates a profile named `name`. */
ZOZ_FRONTEND_API void zoz_frontend_create_profile(const char *name);
/* Duplicates the current profile under `name`. */
ZOZ_FRONTEND_API void zoz_frontend_duplicate_profile(const char *name);
/* Deletes the profile named `profile`. */
ZOZ_FRONTEND_API void zoz_frontend_delete_profile(const char *profile);

/* Starts streaming (nothing while already streaming). */
ZOZ_FRONTEND_API void zoz_frontend_streaming_start(void);
/* Stops streaming. */
ZOZ_FRONTEND_API void zoz_frontend_streaming_stop(void);
/* Whether streaming is active. */
ZOZ_FRONTEND_API bool zoz_frontend_streaming_active(void);

/* Starts recording. */
ZOZ_FRONTEND_API void zoz_frontend_recording_start(void);
/* Stops recording. */
ZOZ_FRONTEND_API void zoz_frontend_recording_stop(void);
/* Whether recording is active. */
ZOZ_FRONTEND_API bool zoz_frontend_recording_active(void);
/* Pauses (`pause` true) or resumes the recording. */
ZOZ_FRONTEND_API void zoz_frontend_recording_pause(bool pause);
/* Whether the recording is paused. */
ZOZ_FRONTEND_API bool zoz_frontend_recording_paused(void);
/* Asks the recording to continue in a new file; false unless recording, unpaused and splitting is enabled. */
ZOZ_FRONTEND_API bool zoz_frontend_recording_split_file(void);
/* Adds a chapter marker named `name`; false unless recording, unpaused and the output supports chapters. */
ZOZ_FRONTEND_API bool zoz_frontend_recording_add_chapter(const char *name);

/* Starts the replay buffer. */
ZOZ_FRONTEND_API void zoz_frontend_replay_buffer_start(void);
/* Saves the replay buffer's contents to a file. */
ZOZ_FRONTEND_API void zoz_frontend_replay_buffer_save(void);
/* Stops the replay buffer. */
ZOZ_FRONTEND_API void zoz_frontend_replay_buffer_stop(void);
/* Whether the replay buffer is active. */
ZOZ_FRONTEND_API bool zoz_frontend_replay_buffer_active(void);

/* Adds an action named `name` to the Tools menu and returns it (a QAction *, owned by the menu). */
ZOZ_FRONTEND_API void *zoz_frontend_add_tools_menu_qaction(const char *name);
/* Adds a Tools menu item that calls `callback(private_data)` when chosen. */
ZOZ_FRONTEND_API void zoz_frontend_add_tools_menu_item(const char *name, zoz_frontend_cb callback, void *private_data);

/* Adds a dock (a QDockWidget *) the old way and returns its toggle action (a QAction *), borrowed. */
ZOZ_FRONTEND_API void *zoz_frontend_add_dock(void *dock);
/* Wraps `widget` (a QWidget *) in a new dock with `id` and `title`; false when the id is taken. */
ZOZ_FRONTEND_API bool zoz_frontend_add_dock_by_id(const char *id, const char *title, void *widget);
/* Removes the dock with `id`. */
ZOZ_FRONTEND_API void zoz_frontend_remove_dock(const char *id);
/* Shows or hides the dock with `id`. */
ZOZ_FRONTEND_API void zoz_frontend_visible_dock(const char *id, bool visible);
/* Adds `dock` (a QDockWidget *, still owned by the caller) under `id`; false when the id is taken. */
ZOZ_FRONTEND_API bool zoz_frontend_add_custom_qdock(const char *id, void *dock);

/* Registers an event listener; a (callback, private_data) pair already registered is not added again. */
ZOZ_FRONTEND_API void zoz_frontend_add_event_callback(zoz_frontend_event_cb callback, void *private_data);
/* Removes the first registration of the (callback, private_data) pair. */
ZOZ_FRONTEND_API void zoz_frontend_remove_event_callback(zoz_frontend_event_cb callback, void *private_data);

/* Streaming output, new reference or NULL. */
ZOZ_FRONTEND_API zoz_output_t *zoz_frontend_get_streaming_output(void);
/* Recording output, new reference or NULL. */
ZOZ_FRONTEND_API zoz_output_t *zoz_frontend_get_recording_output(void);
/* Replay buffer output, new reference or NULL. */
ZOZ_FRONTEND_API zoz_output_t *zoz_frontend_get_replay_buffer_output(void);

/* Current profile's configuration, borrowed. */
ZOZ_FRONTEND_API config_t *zoz_frontend_get_profile_config(void);
/* Application configuration, borrowed; deprecated in favour of the app and user configurations. */
ZOZ_FRONTEND_API config_t *zoz_frontend_get_global_config(void);
/* Application configuration, borrowed. */
ZOZ_FRONTEND_API config_t *zoz_frontend_get_app_config(void);
/* User configuration, borrowed. */
ZOZ_FRONTEND_API config_t *zoz_frontend_get_user_config(void);

/* Opens a projector of `type` ("Source", "Scene", "StudioProgram", "Multiview", else preview). */
ZOZ_FRONTEND_API void zoz_frontend_open_projector(const char *type, int monitor, const char *geometry,
						  const char *name);
/* Marks the scene collection changed so that it is saved. */
ZOZ_FRONTEND_API void zoz_frontend_save(void);
/* Holds back saving until the matching zoz_frontend_defer_save_end. */
ZOZ_FRONTEND_API void zoz_frontend_defer_save_begin(void);
/* Ends one zoz_frontend_defer_save_begin. */
ZOZ_FRONTEND_API void zoz_frontend_defer_save_end(void);
/* Registers a save/load listener; a pair already registered is not added again. */
ZOZ_FRONTEND_API void zoz_frontend_add_save_callback(zoz_frontend_save_cb callback, void *private_data);
/* Removes the first registration of the save/load listener pair. */
ZOZ_FRONTEND_API void zoz_frontend_remove_save_callback(zoz_frontend_save_cb callback, void *private_data);
/* Registers a listener called before a scene collection loads; a pair already registered is not added again. */
ZOZ_FRONTEND_API void zoz_frontend_add_preload_callback(zoz_frontend_save_cb callback, void *private_data);
/* Removes the first registration of the preload listener pair. */
ZOZ_FRONTEND_API void zoz_frontend_remove_preload_callback(zoz_frontend_save_cb callback, void *private_data);

/* Puts `translate` in front of the user interface's translation functions. */
ZOZ_FRONTEND_API void zoz_frontend_push_ui_translation(zoz_frontend_translate_ui_cb translate);
/* Removes the newest translation function. */
ZOZ_FRONTEND_API void zoz_frontend_pop_ui_translation(void);

/* Streaming service in use, borrowed. */
ZOZ_FRONTEND_API zoz_service_t *zoz_frontend_get_streaming_service(void);
/* Uses `service` for the next stream (the main window takes its own reference; NULL is ignored). */
ZOZ_FRONTEND_API void zoz_frontend_set_streaming_service(zoz_service_t *service);
/* Saves the streaming service's settings. */
ZOZ_FRONTEND_API void zoz_frontend_save_streaming_service(void);

/* Whether studio mode is on. */
ZOZ_FRONTEND_API bool zoz_frontend_preview_program_mode_active(void);
/* Turns studio mode on or off. */
ZOZ_FRONTEND_API void zoz_frontend_set_preview_program_mode(bool enable);
/* Runs the studio-mode transition from preview to program. */
ZOZ_FRONTEND_API void zoz_frontend_preview_program_trigger_transition(void);
/* Whether the preview display is enabled. */
ZOZ_FRONTEND_API bool zoz_frontend_preview_enabled(void);
/* Enables or disables the preview display. */
ZOZ_FRONTEND_API void zoz_frontend_set_preview_enabled(bool enable);
/* Preview scene in studio mode, new reference; NULL outside studio mode. */
ZOZ_FRONTEND_API zoz_source_t *zoz_frontend_get_current_preview_scene(void);
/* Makes `scene` the preview scene in studio mode; nothing otherwise. */
ZOZ_FRONTEND_API void zoz_frontend_set_current_preview_scene(zoz_source_t *scene);

/* Takes a screenshot of the program output. */
ZOZ_FRONTEND_API void zoz_frontend_take_screenshot(void);
/* Takes a screenshot of `source`. */
ZOZ_FRONTEND_API void zoz_frontend_take_source_screenshot(zoz_source_t *source);

/* Virtual camera output, new reference or NULL. */
ZOZ_FRONTEND_API zoz_output_t *zoz_frontend_get_virtualcam_output(void);
/* Starts the virtual camera. */
ZOZ_FRONTEND_API void zoz_frontend_start_virtualcam(void);
/* Stops the virtual camera. */
ZOZ_FRONTEND_API void zoz_frontend_stop_virtualcam(void);
/* Whether the virtual camera is active. */
ZOZ_FRONTEND_API bool zoz_frontend_virtualcam_active(void);

/* Re-applies the video settings. */
ZOZ_FRONTEND_API void zoz_frontend_reset_video(void);

/* Opens the properties window of `source`. */
ZOZ_FRONTEND_API void zoz_frontend_open_source_properties(zoz_source_t *source);
/* Opens the filters window of `source`. */
ZOZ_FRONTEND_API void zoz_frontend_open_source_filters(zoz_source_t *source);
/* Opens the interaction window of `source`. */
ZOZ_FRONTEND_API void zoz_frontend_open_source_interaction(zoz_source_t *source);
/* Opens the transform editor of `item`. */
ZOZ_FRONTEND_API void zoz_frontend_open_sceneitem_edit_transform(zoz_sceneitem_t *item);

/* Folder recordings are written to; caller frees with bfree (NULL when none). */
ZOZ_FRONTEND_API char *zoz_frontend_get_current_record_output_path(void);
/* Translated text for `string`, or `string` itself when there is none; borrowed. */
ZOZ_FRONTEND_API const char *zoz_frontend_get_locale_string(const char *string);
/* Whether the current theme is dark. */
ZOZ_FRONTEND_API bool zoz_frontend_is_theme_dark(void);
/* Path of the last recording ("" when none); caller frees with bfree. */
ZOZ_FRONTEND_API char *zoz_frontend_get_last_recording(void);
/* Path of the last screenshot ("" when none); caller frees with bfree. */
ZOZ_FRONTEND_API char *zoz_frontend_get_last_screenshot(void);
/* Path of the last saved replay ("" when none); caller frees with bfree. */
ZOZ_FRONTEND_API char *zoz_frontend_get_last_replay(void);

/* Adds an undo step named `name`: undo(undo_data) undoes it, redo(redo_data) redoes it; the texts are copied. */
ZOZ_FRONTEND_API void zoz_frontend_add_undo_redo_action(const char *name, const zoz_frontend_undo_redo_cb undo,
							const zoz_frontend_undo_redo_cb redo, const char *undo_data,
							const char *redo_data, bool repeatable);

VEVADO_EXTERN_C_END

#ifdef __cplusplus
#include <string>
#include <vector>

/* Appends the name of every scene collection, in byte order of the names. */
ZOZ_FRONTEND_API void zoz_frontend_get_scene_collections(std::vector<std::string> &strings);
/* Appends the name of every profile, in byte order of the names. */
ZOZ_FRONTEND_API void zoz_frontend_get_profiles(std::vector<std::string> &strings);
#endif
