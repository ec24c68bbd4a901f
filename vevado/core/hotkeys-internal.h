#pragma once

/* Engine-side hotkey API: start-up/shutdown and what engine objects (sources, outputs,
 * encoders, services) use to manage the hotkeys they register. */

#include "zoz-hotkey.h"

VEVADO_EXTERN_C_BEGIN

/* Starts the hotkey registry; called by zoz_startup. */
bool zoz_hotkeys_init(void);
/* Drops every hotkey, binding and translation without emitting signals; called by zoz_shutdown. */
void zoz_hotkeys_free(void);

/* How the registry turns a registering object into the weak reference that
 * zoz_hotkey_get_registerer hands out, and drops it again. */
struct zoz_hotkey_registerer_ops {
	void *(*get_weak)(void *registerer); /* new weak reference */
	void (*release_weak)(void *weak);
};

/* Installs the weak-reference functions of one registerer type (copied); without them the
 * object pointer itself is handed out. Sources are wired by zoz_hotkeys_init. */
void zoz_hotkeys_set_registerer_ops(zoz_hotkey_registerer_t type, const struct zoz_hotkey_registerer_ops *ops);

/* Registers a hotkey for any registerer type (`registerer` borrowed, NULL for the front end). */
zoz_hotkey_id zoz_hotkey_register_internal(zoz_hotkey_registerer_t type, void *registerer, const char *name,
					   const char *description, zoz_hotkey_func func, void *data);
/* Registers a pair for any registerer type. */
zoz_hotkey_pair_id zoz_hotkey_pair_register_internal(zoz_hotkey_registerer_t type, void *registerer, const char *name0,
						     const char *description0, const char *name1,
						     const char *description1, zoz_hotkey_active_func func0,
						     zoz_hotkey_active_func func1, void *data0, void *data1);

/* Loads {hotkey name: bindings} (borrowed) into the hotkeys `registerer` has registered so far;
 * entries with an empty name are ignored. A source's hotkeys registered later take their saved
 * bindings at registration. */
void zoz_hotkeys_load_registerer_data(zoz_hotkey_registerer_t type, void *registerer, zoz_data_t *hotkey_data);
/* {hotkey name: bindings} of every hotkey of `registerer`; new reference. */
zoz_data_t *zoz_hotkeys_save_registerer_data(zoz_hotkey_registerer_t type, void *registerer);
/* Unregisters every hotkey of `registerer` (when the object goes away). */
void zoz_hotkeys_unregister_registerer(zoz_hotkey_registerer_t type, void *registerer);

/* Saved bindings of hotkey `name` that `source` keeps for when it is registered; new reference or NULL. */
zoz_data_array_t *zoz_source_get_saved_hotkey(zoz_source_t *source, const char *name);
/* Keeps `bindings` (borrowed) as the saved bindings of hotkey `name` of `source`. */
void zoz_source_keep_hotkey(zoz_source_t *source, const char *name, zoz_data_array_t *bindings);
/* Copy of every binding `source` keeps by hotkey name; new reference, NULL when it never had any. */
zoz_data_t *zoz_source_copy_saved_hotkeys(zoz_source_t *source);

/* Emits "hotkey_layout_change" on the global signal handler. */
void zoz_hotkeys_layout_changed(void);

enum zoz_hotkey_text {
	ZOZ_HOTKEY_TEXT_MUTE,
	ZOZ_HOTKEY_TEXT_UNMUTE,
	ZOZ_HOTKEY_TEXT_PUSH_TO_MUTE,
	ZOZ_HOTKEY_TEXT_PUSH_TO_TALK,
	ZOZ_HOTKEY_TEXT_SCENEITEM_SHOW,
	ZOZ_HOTKEY_TEXT_SCENEITEM_HIDE,
	ZOZ_HOTKEY_TEXT_COUNT,
};

/* Current text of an engine hotkey description ("%1" = item name for scene items); caller frees. */
char *zoz_hotkeys_get_text(enum zoz_hotkey_text which);

/* Forgets the key-name and description translations. */
void zoz_hotkey_names_free(void);

VEVADO_EXTERN_C_END
