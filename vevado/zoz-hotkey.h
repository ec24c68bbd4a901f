#pragma once

/* Hotkeys: named actions registered by the front end and by engine objects, bound to key
 * combinations that the front end injects. Callbacks always run without the hotkey lock. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "zoz-data.h"

VEVADO_EXTERN_C_BEGIN

struct dstr;

typedef size_t zoz_hotkey_id;
typedef size_t zoz_hotkey_pair_id;

#define ZOZ_INVALID_HOTKEY_ID (~(zoz_hotkey_id)0)
#define ZOZ_INVALID_HOTKEY_PAIR_ID (~(zoz_hotkey_pair_id)0)

/* Modifier bits of a key combination; the same values as the interaction flags. */
#ifndef INTERACT_SHIFT_KEY
#define INTERACT_SHIFT_KEY (1u << 1)
#define INTERACT_CONTROL_KEY (1u << 2)
#define INTERACT_ALT_KEY (1u << 3)
#define INTERACT_COMMAND_KEY (1u << 7)
#endif

enum zoz_key {
#define ZOZ_HOTKEY(key) key,
#define ZOZ_HOTKEY_AT(key, value) key = value,
#include "zoz-hotkeys.h"
#undef ZOZ_HOTKEY_AT
#undef ZOZ_HOTKEY
	ZOZ_KEY_LAST_VALUE
};
typedef enum zoz_key zoz_key_t;

/* A key with the modifiers held; {0, ZOZ_KEY_NONE} is the empty combination. */
struct zoz_key_combination {
	uint32_t modifiers;
	zoz_key_t key;
};
typedef struct zoz_key_combination zoz_key_combination_t;

static inline bool zoz_key_combination_is_empty(zoz_key_combination_t combo)
{
	return !combo.modifiers && combo.key == ZOZ_KEY_NONE;
}

enum zoz_hotkey_registerer_type {
	ZOZ_HOTKEY_REGISTERER_FRONTEND = 0,
	ZOZ_HOTKEY_REGISTERER_SOURCE = 1,
	ZOZ_HOTKEY_REGISTERER_OUTPUT = 2,
	ZOZ_HOTKEY_REGISTERER_ENCODER = 3,
	ZOZ_HOTKEY_REGISTERER_SERVICE = 4,
};
typedef enum zoz_hotkey_registerer_type zoz_hotkey_registerer_t;

struct zoz_hotkey;
struct zoz_hotkey_binding;
typedef struct zoz_hotkey zoz_hotkey_t;
typedef struct zoz_hotkey_binding zoz_hotkey_binding_t;

/* Called on press and on release of a binding of the hotkey. */
typedef void (*zoz_hotkey_func)(void *data, zoz_hotkey_id id, zoz_hotkey_t *hotkey, bool pressed);
/* Called for one half of a pair with the pair's id; returns true when it acted, which makes the
 * other half current. */
typedef bool (*zoz_hotkey_active_func)(void *data, zoz_hotkey_pair_id id, zoz_hotkey_t *hotkey, bool pressed);
/* Receives every hotkey event while rerouting is on; it must only post the event onwards. */
typedef void (*zoz_hotkey_callback_router_func)(void *data, zoz_hotkey_id id, bool pressed);
typedef bool (*zoz_hotkey_enum_func)(void *data, zoz_hotkey_id id, zoz_hotkey_t *hotkey);
typedef bool (*zoz_hotkey_binding_enum_func)(void *data, size_t idx, zoz_hotkey_binding_t *binding);
typedef void (*zoz_hotkey_atomic_update_func)(void *data);

/* Display texts of key names, in this field order; NULL or "" keeps the built-in text. "%1" in
 * numpad_num and mouse_num stands for the digit or button number. */
struct zoz_hotkeys_translations {
	const char *insert;
	const char *del;
	const char *home;
	const char *end;
	const char *page_up;
	const char *page_down;
	const char *num_lock;
	const char *scroll_lock;
	const char *caps_lock;
	const char *backspace;
	const char *tab;
	const char *print;
	const char *pause;
	const char *left;
	const char *right;
	const char *up;
	const char *down;
	const char *shift;
	const char *alt;
	const char *control;
	const char *meta;
	const char *menu;
	const char *space;
	const char *numpad_num;
	const char *numpad_divide;
	const char *numpad_multiply;
	const char *numpad_subtract;
	const char *numpad_plus;
	const char *numpad_decimal;
	const char *apple_keypad_num;
	const char *apple_keypad_divide;
	const char *apple_keypad_multiply;
	const char *apple_keypad_subtract;
	const char *apple_keypad_plus;
	const char *apple_keypad_decimal;
	const char *apple_keypad_equal;
	const char *mouse_num;
	const char *escape;
};

/* ---- registration ---- */

/* Registers a front-end hotkey; the strings are copied. Returns its id, never reused. */
EXPORT zoz_hotkey_id zoz_hotkey_register_frontend(const char *name, const char *description, zoz_hotkey_func func,
						  void *data);
/* Registers a front-end pair of hotkeys (half 0 current first); returns the pair id. */
EXPORT zoz_hotkey_pair_id zoz_hotkey_pair_register_frontend(const char *name0, const char *description0,
							    const char *name1, const char *description1,
							    zoz_hotkey_active_func func0, zoz_hotkey_active_func func1,
							    void *data0, void *data1);
/* Registers a hotkey on behalf of `source` (borrowed; the hotkey keeps a weak reference). */
EXPORT zoz_hotkey_id zoz_hotkey_register_source(zoz_source_t *source, const char *name, const char *description,
						zoz_hotkey_func func, void *data);
/* Registers a pair on behalf of `source` (borrowed). */
EXPORT zoz_hotkey_pair_id zoz_hotkey_pair_register_source(zoz_source_t *source, const char *name0,
							  const char *description0, const char *name1,
							  const char *description1, zoz_hotkey_active_func func0,
							  zoz_hotkey_active_func func1, void *data0, void *data1);
/* Registers a hotkey on behalf of `output` (borrowed). */
EXPORT zoz_hotkey_id zoz_hotkey_register_output(zoz_output_t *output, const char *name, const char *description,
						zoz_hotkey_func func, void *data);
/* Registers a hotkey on behalf of `encoder` (borrowed). */
EXPORT zoz_hotkey_id zoz_hotkey_register_encoder(zoz_encoder_t *encoder, const char *name, const char *description,
						 zoz_hotkey_func func, void *data);
/* Registers a hotkey on behalf of `service` (borrowed). */
EXPORT zoz_hotkey_id zoz_hotkey_register_service(zoz_service_t *service, const char *name, const char *description,
						 zoz_hotkey_func func, void *data);

/* Removes a hotkey and its bindings; an unknown id is ignored. "hotkey_unregister" fires first. */
EXPORT void zoz_hotkey_unregister(zoz_hotkey_id id);
/* Removes both hotkeys of a pair; an unknown id is ignored. */
EXPORT void zoz_hotkey_pair_unregister(zoz_hotkey_pair_id id);

/* ---- bindings ---- */

/* Replaces the bindings of `id` with the binding objects of `bindings` (borrowed; NULL clears). */
EXPORT void zoz_hotkey_load(zoz_hotkey_id id, zoz_data_array_t *bindings);
/* Replaces the bindings of both halves of a pair (arrays borrowed; NULL clears). */
EXPORT void zoz_hotkey_pair_load(zoz_hotkey_pair_id id, zoz_data_array_t *bindings0, zoz_data_array_t *bindings1);
/* Replaces the bindings of `id` with `num` combinations (copied; empty ones skipped). */
EXPORT void zoz_hotkey_load_bindings(zoz_hotkey_id id, zoz_key_combination_t *combinations, size_t num);
/* Bindings of `id` as binding objects in binding order; new reference, NULL for an unknown id. */
EXPORT zoz_data_array_t *zoz_hotkey_save(zoz_hotkey_id id);
/* Bindings of both halves; each out-array is a new reference (NULL for an unknown pair). */
EXPORT void zoz_hotkey_pair_save(zoz_hotkey_pair_id id, zoz_data_array_t **bindings0, zoz_data_array_t **bindings1);

/* {hotkey name: bindings} of every hotkey of `source` and of the saved names it has not registered; new reference. */
EXPORT zoz_data_t *zoz_hotkeys_save_source(zoz_source_t *source);
/* {hotkey name: bindings} of every hotkey of `output`; new reference. */
EXPORT zoz_data_t *zoz_hotkeys_save_output(zoz_output_t *output);
/* {hotkey name: bindings} of every hotkey of `service`; new reference. */
EXPORT zoz_data_t *zoz_hotkeys_save_service(zoz_service_t *service);

/* Runs `func(data)` under the hotkey lock; binding changes made inside report synchronously. */
EXPORT void zoz_hotkey_update_atomic(zoz_hotkey_atomic_update_func func, void *data);

/* ---- enumeration and getters ---- */

/* Calls `func` for every hotkey in registration order until it returns false. */
EXPORT void zoz_enum_hotkeys(zoz_hotkey_enum_func func, void *data);
/* Calls `func` for every binding (a snapshot, valid during the call) until it returns false. */
EXPORT void zoz_enum_hotkey_bindings(zoz_hotkey_binding_enum_func func, void *data);

/* Id of the hotkey. */
EXPORT zoz_hotkey_id zoz_hotkey_get_id(const zoz_hotkey_t *hotkey);
/* Name of the hotkey (borrowed). */
EXPORT const char *zoz_hotkey_get_name(const zoz_hotkey_t *hotkey);
/* Description of the hotkey (borrowed; valid until it is changed). */
EXPORT const char *zoz_hotkey_get_description(const zoz_hotkey_t *hotkey);
/* Kind of object that registered the hotkey. */
EXPORT zoz_hotkey_registerer_t zoz_hotkey_get_registerer_type(const zoz_hotkey_t *hotkey);
/* Weak reference to the registering object (zoz_weak_source_t* etc.; borrowed), NULL for the front end. */
EXPORT void *zoz_hotkey_get_registerer(const zoz_hotkey_t *hotkey);
/* Id of the other half of the hotkey's pair, or ZOZ_INVALID_HOTKEY_ID. */
EXPORT zoz_hotkey_id zoz_hotkey_get_pair_partner_id(const zoz_hotkey_t *hotkey);
/* Replaces the description of `id` (copied). */
EXPORT void zoz_hotkey_set_description(zoz_hotkey_id id, const char *description);

/* Id of the hotkey the binding belongs to. */
EXPORT zoz_hotkey_id zoz_hotkey_binding_get_hotkey_id(const zoz_hotkey_binding_t *binding);
/* Combination of the binding (a copy). */
EXPORT zoz_key_combination_t zoz_hotkey_binding_get_key_combination(const zoz_hotkey_binding_t *binding);

/* ---- events ---- */

/* Feeds a key or mouse event (key ZOZ_KEY_NONE for a change of modifiers only). */
EXPORT void zoz_hotkey_inject_event(zoz_key_combination_t combination, bool pressed);
/* Tells whether the application has the input focus; without it presses reach no binding
 * unless background presses are on. Starts focused. */
EXPORT void zoz_hotkey_set_focused(bool focused);
/* Lets presses reach bindings while the application is not focused. */
EXPORT void zoz_hotkey_enable_background_press(bool enable);
/* While on, events go to the routing function instead of the hotkeys' callbacks. */
EXPORT void zoz_hotkey_enable_callback_rerouting(bool enable);
/* Sets the routing function; it is called without the hotkey lock on the detecting thread. */
EXPORT void zoz_hotkey_set_callback_routing_func(zoz_hotkey_callback_router_func func, void *data);
/* Runs the callback of `id` on the calling thread, then makes the other half of a pair current
 * when the callback acted on a press. */
EXPORT void zoz_hotkey_trigger_routed_callback(zoz_hotkey_id id, bool pressed);

/* ---- key names ---- */

/* Copies the key-name texts; `size` is sizeof the caller's struct (fields beyond ours ignored). */
EXPORT void zoz_hotkeys_set_translations_s(struct zoz_hotkeys_translations *translations, size_t size);
#define zoz_hotkeys_set_translations(translations) \
	zoz_hotkeys_set_translations_s((translations), sizeof(struct zoz_hotkeys_translations))
/* Texts of the engine's audio hotkeys (copied). */
EXPORT void zoz_hotkeys_set_audio_hotkeys_translations(const char *mute, const char *unmute, const char *push_to_mute,
						       const char *push_to_talk);
/* Texts of the scene-item show/hide hotkeys; "%1" stands for the item's name (copied). */
EXPORT void zoz_hotkeys_set_sceneitem_hotkeys_translations(const char *show, const char *hide);

/* Display text of `key` (translated) into `str`, replacing its content. */
EXPORT void zoz_key_to_str(zoz_key_t key, struct dstr *str);
/* Display text of the modifiers and key joined by "+" into `str`, replacing its content. */
EXPORT void zoz_key_combination_to_str(zoz_key_combination_t combination, struct dstr *str);
/* Stored name of `key`, "ZOZ_KEY_A" (static text); "ZOZ_KEY_NONE" for a value that is no key. */
EXPORT const char *zoz_key_to_name(zoz_key_t key);
/* Key of a stored name; ZOZ_KEY_NONE when unknown. */
EXPORT zoz_key_t zoz_key_from_name(const char *name);

/* Key of an X11 keysym (the native virtual key of a key event); 0 gives ZOZ_KEY_NONE. */
EXPORT zoz_key_t zoz_key_from_virtual_key(int keysym);
/* X11 keysym of `key`, or 0 when it has none (mouse buttons). */
EXPORT int zoz_key_to_virtual_key(zoz_key_t key);
/* Key of a Qt key code; Qt's keypad modifier bit (0x20000000) may be or'ed in to pick keypad keys. */
EXPORT zoz_key_t zoz_key_from_qt_key(int qt_key);

VEVADO_EXTERN_C_END
