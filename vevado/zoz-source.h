#pragma once

/* Sources: the type description plug-ins register (struct zoz_source_info), the frame and audio
 * packets they hand to the engine, and the host-side API to create, configure, enumerate, save and
 * load sources and their filters. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "zoz-data.h"
#include "zoz-properties.h"
#include "zoz-missing-files.h"
#include "callback/signal.h"
#include "callback/proc.h"
#include "graphics/graphics.h"
#include "media/audio-io.h"
#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

#ifndef MAX_AV_PLANES
#define MAX_AV_PLANES 8
#endif

/* ---- constants ---- */

enum zoz_source_type {
	ZOZ_SOURCE_TYPE_INPUT = 0,
	ZOZ_SOURCE_TYPE_FILTER = 1,
	ZOZ_SOURCE_TYPE_TRANSITION = 2,
	ZOZ_SOURCE_TYPE_SCENE = 3,
};

/* Which engine object a zoz_object_t is. */
enum zoz_obj_type {
	ZOZ_OBJ_TYPE_INVALID,
	ZOZ_OBJ_TYPE_SOURCE,
	ZOZ_OBJ_TYPE_OUTPUT,
	ZOZ_OBJ_TYPE_ENCODER,
	ZOZ_OBJ_TYPE_SERVICE,
};

/* Output flags of a source type (zoz_source_info.output_flags). */
#define ZOZ_SOURCE_VIDEO (1 << 0)
#define ZOZ_SOURCE_AUDIO (1 << 1)
#define ZOZ_SOURCE_ASYNC (1 << 2)
#define ZOZ_SOURCE_ASYNC_VIDEO (ZOZ_SOURCE_ASYNC | ZOZ_SOURCE_VIDEO)
#define ZOZ_SOURCE_CUSTOM_DRAW (1 << 3)
#define ZOZ_SOURCE_INTERACTION (1 << 5)
/* Renders other sources' audio itself through audio_render. */
#define ZOZ_SOURCE_COMPOSITE (1 << 6)
#define ZOZ_SOURCE_DO_NOT_DUPLICATE (1 << 7)
#define ZOZ_SOURCE_DEPRECATED (1 << 8)
#define ZOZ_SOURCE_CAP_DISABLED (1 << 10)
#define ZOZ_SOURCE_MONITOR_BY_DEFAULT (1 << 11)
#define ZOZ_SOURCE_CONTROLLABLE_MEDIA (1 << 13)
#define ZOZ_SOURCE_SRGB (1 << 15)
#define ZOZ_SOURCE_DO_NOT_SHOW_PROPERTIES (1 << 16)

/* Per-source flags (zoz_source_set_flags in zoz-audio.h). */
#ifndef ZOZ_SOURCE_FLAG_FORCE_MONO
#define ZOZ_SOURCE_FLAG_FORCE_MONO (1 << 1)
#endif

enum zoz_icon_type {
	ZOZ_ICON_TYPE_UNKNOWN = 0,
	ZOZ_ICON_TYPE_IMAGE = 1,
	ZOZ_ICON_TYPE_COLOR = 2,
	ZOZ_ICON_TYPE_SLIDESHOW = 3,
	ZOZ_ICON_TYPE_AUDIO_INPUT = 4,
	ZOZ_ICON_TYPE_AUDIO_OUTPUT = 5,
	ZOZ_ICON_TYPE_DESKTOP_CAPTURE = 6,
	ZOZ_ICON_TYPE_WINDOW_CAPTURE = 7,
	ZOZ_ICON_TYPE_GAME_CAPTURE = 8,
	ZOZ_ICON_TYPE_CAMERA = 9,
	ZOZ_ICON_TYPE_TEXT = 10,
	ZOZ_ICON_TYPE_MEDIA = 11,
	ZOZ_ICON_TYPE_BROWSER = 12,
	ZOZ_ICON_TYPE_CUSTOM = 13,
	ZOZ_ICON_TYPE_PROCESS_AUDIO_OUTPUT = 14,
};

enum zoz_media_state {
	ZOZ_MEDIA_STATE_NONE = 0,
	ZOZ_MEDIA_STATE_PLAYING = 1,
	ZOZ_MEDIA_STATE_OPENING = 2,
	ZOZ_MEDIA_STATE_BUFFERING = 3,
	ZOZ_MEDIA_STATE_PAUSED = 4,
	ZOZ_MEDIA_STATE_STOPPED = 5,
	ZOZ_MEDIA_STATE_ENDED = 6,
	ZOZ_MEDIA_STATE_ERROR = 7,
};

enum zoz_deinterlace_mode {
	ZOZ_DEINTERLACE_MODE_DISABLE = 0,
	ZOZ_DEINTERLACE_MODE_DISCARD = 1,
	ZOZ_DEINTERLACE_MODE_RETRO = 2,
	ZOZ_DEINTERLACE_MODE_BLEND = 3,
	ZOZ_DEINTERLACE_MODE_BLEND_2X = 4,
	ZOZ_DEINTERLACE_MODE_LINEAR = 5,
	ZOZ_DEINTERLACE_MODE_LINEAR_2X = 6,
	ZOZ_DEINTERLACE_MODE_YADIF = 7,
	ZOZ_DEINTERLACE_MODE_YADIF_2X = 8,
};

enum zoz_deinterlace_field_order {
	ZOZ_DEINTERLACE_FIELD_ORDER_TOP = 0,
	ZOZ_DEINTERLACE_FIELD_ORDER_BOTTOM = 1,
};

/* Moves in a filter chain or a scene's item list. */
enum zoz_order_movement {
	ZOZ_ORDER_MOVE_UP = 0,
	ZOZ_ORDER_MOVE_DOWN = 1,
	ZOZ_ORDER_MOVE_TOP = 2,
	ZOZ_ORDER_MOVE_BOTTOM = 3,
};

/* Modifier bits of mouse and key events (the key-combination bits share these values). */
#ifndef INTERACT_SHIFT_KEY
#define INTERACT_SHIFT_KEY (1u << 1)
#define INTERACT_CONTROL_KEY (1u << 2)
#define INTERACT_ALT_KEY (1u << 3)
#define INTERACT_COMMAND_KEY (1u << 7)
#endif
#define INTERACT_NONE 0u
#define INTERACT_CAPS_KEY (1u << 0)
#define INTERACT_MOUSE_LEFT (1u << 4)
#define INTERACT_MOUSE_MIDDLE (1u << 5)
#define INTERACT_MOUSE_RIGHT (1u << 6)
#define INTERACT_NUMLOCK_KEY (1u << 8)
#define INTERACT_IS_KEY_PAD (1u << 9)
#define INTERACT_IS_LEFT (1u << 10)
#define INTERACT_IS_RIGHT (1u << 11)

enum zoz_mouse_button_type {
	MOUSE_LEFT = 0,
	MOUSE_MIDDLE = 1,
	MOUSE_RIGHT = 2,
};

struct zoz_mouse_event {
	uint32_t modifiers; /* INTERACT_* bits */
	int32_t x;
	int32_t y;
};

/* Key event; on Linux the native fields carry the X11 state, keycode and keysym. */
struct zoz_key_event {
	uint32_t modifiers; /* INTERACT_* bits */
	char *text;         /* UTF-8 text the key produces, may be NULL */
	uint32_t native_modifiers;
	uint32_t native_scancode;
	uint32_t native_vkey;
};

/* ---- packets plug-ins hand to the engine ---- */

/* One video frame of an async source; the engine copies the planes. */
struct zoz_source_frame2 {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t linesize[MAX_AV_PLANES];
	uint32_t width;
	uint32_t height;
	uint64_t timestamp; /* ns */
	enum video_format format;
	enum video_range_type range;
	float color_matrix[16];
	float color_range_min[3];
	float color_range_max[3];
	bool flip;
};

/* The audio packet of zoz_source_output_audio (struct zoz_source_audio) is declared in zoz-audio.h. */

/* Audio handed to a filter's filter_audio, in the engine's format (float planar). */
struct zoz_audio_data {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t frames;
	uint64_t timestamp; /* ns */
};

/* Output buffers of a composite source's audio_render: one float plane per channel per mix. */
struct zoz_source_audio_mix {
	struct {
		float *data[8];
	} output[6];
};

/* Callback of enum_active_sources/enum_all_sources and of zoz_source_enum_*_tree: `child` is borrowed. */
typedef void (*zoz_source_enum_proc_t)(zoz_source_t *parent, zoz_source_t *child, void *param);

/* ---- the type description ---- */

/* What a plug-in registers for one source type. Only id, type, get_name, create and destroy are
 * required; every callback gets the pointer create returned as `data`. Fields may only be added at
 * the end: the engine reads as many bytes as the registrant passed. */
struct zoz_source_info {
	const char *id;
	enum zoz_source_type type;
	uint32_t output_flags;

	/* Display name (borrowed, locale text). */
	const char *(*get_name)(void *type_data);
	/* Creates the instance; a zoz_source_update called from inside is run once create returned. */
	void *(*create)(zoz_data_t *settings, zoz_source_t *source);
	/* Runs on the destroy thread. */
	void (*destroy)(void *data);

	uint32_t (*get_width)(void *data);
	uint32_t (*get_height)(void *data);

	void (*get_defaults)(zoz_data_t *settings);
	/* Called with data NULL for the type's own properties (zoz_get_source_properties). */
	zoz_properties_t *(*get_properties)(void *data);
	/* Applies settings; runs on the thread that called zoz_source_update, no engine lock held. */
	void (*update)(void *data, zoz_data_t *settings);

	void (*activate)(void *data);
	void (*deactivate)(void *data);
	void (*show)(void *data);
	void (*hide)(void *data);

	/* Graphics thread, once per frame. */
	void (*video_tick)(void *data, float seconds);
	/* Graphics thread: draws into the current target with `effect` (or its own when CUSTOM_DRAW). */
	void (*video_render)(void *data, gs_effect_t *effect);

	/* Async video filters: returns the frame to pass on (may be `frame`), NULL to drop it. */
	struct zoz_source_frame2 *(*filter_video)(void *data, struct zoz_source_frame2 *frame);
	/* Audio filters: returns the audio to pass on, NULL to drop it. */
	struct zoz_audio_data *(*filter_audio)(void *data, struct zoz_audio_data *audio);

	/* Lists the sources this one currently shows (scenes: visible items; transitions: both ends). */
	void (*enum_active_sources)(void *data, zoz_source_enum_proc_t enum_callback, void *param);

	/* Adds extra members to the settings about to be saved. */
	void (*save)(void *data, zoz_data_t *settings);
	/* Second loading phase, when every source of the collection exists. */
	void (*load)(void *data, zoz_data_t *settings);

	void (*mouse_click)(void *data, const struct zoz_mouse_event *event, int32_t type, bool mouse_up,
			    uint32_t click_count);
	void (*mouse_move)(void *data, const struct zoz_mouse_event *event, bool mouse_leave);
	void (*mouse_wheel)(void *data, const struct zoz_mouse_event *event, int x_delta, int y_delta);
	void (*focus)(void *data, bool focus);
	void (*key_click)(void *data, const struct zoz_key_event *event, bool key_up);

	/* A filter is being taken off `source`. */
	void (*filter_remove)(void *data, zoz_source_t *source);

	/* Handed to get_name, get_defaults2 and get_properties2; freed with free_type_data at unregistration. */
	void *type_data;
	void (*free_type_data)(void *type_data);

	/* Composite sources: fills `audio_output` for the mixes in `mixers`; false when nothing was rendered. */
	bool (*audio_render)(void *data, uint64_t *ts_out, struct zoz_source_audio_mix *audio_output, uint32_t mixers,
			     size_t channels, size_t sample_rate);

	/* Lists every source this one holds, shown or not. */
	void (*enum_all_sources)(void *data, zoz_source_enum_proc_t enum_callback, void *param);

	/* Transitions only: called when a transition starts / stops. */
	void (*transition_start)(void *data);
	void (*transition_stop)(void *data);

	void (*get_defaults2)(void *type_data, zoz_data_t *settings);
	zoz_properties_t *(*get_properties2)(void *data, void *type_data);

	enum zoz_icon_type icon_type;

	/* Controllable media (ZOZ_SOURCE_CONTROLLABLE_MEDIA); times in milliseconds. */
	void (*media_play_pause)(void *data, bool pause);
	void (*media_restart)(void *data);
	void (*media_stop)(void *data);
	void (*media_next)(void *data);
	void (*media_previous)(void *data);
	int64_t (*media_get_duration)(void *data);
	int64_t (*media_get_time)(void *data);
	void (*media_set_time)(void *data, int64_t milliseconds);
	enum zoz_media_state (*media_get_state)(void *data);

	/* Version of the type: without unversioned_id a non-zero version registers "<id>_v<version>" with
	 * `id` as the unversioned id; with unversioned_id set, `id` is taken as the versioned id. */
	uint32_t version;
	const char *unversioned_id;

	/* Files the instance cannot find; new list the engine frees. */
	zoz_missing_files_t *(*missing_files)(void *data);

	enum gs_color_space (*video_get_color_space)(void *data, size_t count,
						     const enum gs_color_space *preferred_spaces);
};

/* Registers a source type from `info` of `size` bytes (copied); refused with a warning for a taken id or
 * a missing required callback. */
EXPORT void zoz_register_source_s(const struct zoz_source_info *info, size_t size);
#define zoz_register_source(info) zoz_register_source_s(info, sizeof(struct zoz_source_info))

/* ---- types ---- */

/* Newest registered input type whose unversioned id is `unversioned_id` (borrowed), NULL when none. */
EXPORT const char *zoz_get_latest_input_type_id(const char *unversioned_id);
/* Id of the idx-th input type in registration order (borrowed); false past the end. */
EXPORT bool zoz_enum_input_types(size_t idx, const char **id);
/* As zoz_enum_input_types, also giving the unversioned id (borrowed; may be NULL). */
EXPORT bool zoz_enum_input_types2(size_t idx, const char **id, const char **unversioned_id);
/* Id of the idx-th filter type in registration order (borrowed); false past the end. */
EXPORT bool zoz_enum_filter_types(size_t idx, const char **id);
/* Id of the idx-th transition type in registration order (borrowed); false past the end. */
EXPORT bool zoz_enum_transition_types(size_t idx, const char **id);
/* Display name of the type `id` (borrowed), NULL for an unknown id. */
EXPORT const char *zoz_source_get_display_name(const char *id);
/* Output flags of the type `id`, 0 for an unknown id. */
EXPORT uint32_t zoz_get_source_output_flags(const char *id);
/* Whether the type `id` has properties. */
EXPORT bool zoz_is_source_configurable(const char *id);
/* Icon of the type `id`, ZOZ_ICON_TYPE_UNKNOWN for an unknown id. */
EXPORT enum zoz_icon_type zoz_source_get_icon_type(const char *id);
/* Properties of the type alone with defaults applied; caller destroys; NULL for an unknown id. */
EXPORT zoz_properties_t *zoz_get_source_properties(const char *id);
/* Default settings of the type `id`; new reference, NULL for an unknown id. */
EXPORT zoz_data_t *zoz_get_source_defaults(const char *id);

/* ---- life cycle ---- */

/* Creates a public source (settings copied over the defaults, hotkey bindings loaded) and announces it
 * with "source_create"; a taken name gets " 2", " 3"... appended; an unknown id gives a placeholder;
 * new reference, NULL only for a NULL id. */
EXPORT zoz_source_t *zoz_source_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data);
/* Copy of `source` with its settings, filters and audio state; DO_NOT_DUPLICATE types give `source` itself;
 * new reference. */
EXPORT zoz_source_t *zoz_source_duplicate(zoz_source_t *source, const char *desired_name, bool create_private);
/* Adds a reference that the caller must give back with zoz_source_release (no-op guard for NULL). */
EXPORT void zoz_source_addref(zoz_source_t *source);
/* Marks the source removed and emits "remove" and the global "source_remove" once. */
EXPORT void zoz_source_remove(zoz_source_t *source);
/* Whether zoz_source_remove was called. */
EXPORT bool zoz_source_removed(const zoz_source_t *source);

/* Renames the source ("rename", "source_rename"); refused with a warning when the name is taken. */
EXPORT void zoz_source_set_name(zoz_source_t *source, const char *name);
/* Public input, scene or group named `name`; new reference or NULL. */
EXPORT zoz_source_t *zoz_get_source_by_name(const char *name);
/* Any live source (filters and private ones too) with that uuid; new reference or NULL. */
EXPORT zoz_source_t *zoz_get_source_by_uuid(const char *uuid);
/* Unversioned type id (borrowed). */
EXPORT const char *zoz_source_get_unversioned_id(const zoz_source_t *source);
/* Kind of the source's type (placeholders read as INPUT). */
EXPORT enum zoz_source_type zoz_source_get_type(const zoz_source_t *source);
/* Whether the source is a scene (groups are not). */
EXPORT bool zoz_source_is_scene(const zoz_source_t *source);
/* Whether the source is a group. */
EXPORT bool zoz_source_is_group(const zoz_source_t *source);
/* Output flags of the source's type (placeholders: those saved with it, else 0). */
EXPORT uint32_t zoz_source_get_output_flags(const zoz_source_t *source);
/* Whether the source's type has properties. */
EXPORT bool zoz_source_configurable(const zoz_source_t *source);
/* Whether the source is kept off lists (private sources and those marked hidden). */
EXPORT bool zoz_source_is_hidden(zoz_source_t *source);
/* Marks the source hidden from lists. */
EXPORT void zoz_source_set_hidden(zoz_source_t *source, bool hidden);
/* Instance data returned by the type's create (borrowed), NULL for a placeholder. */
EXPORT void *zoz_source_get_type_data(zoz_source_t *source);

/* ---- generic objects ---- */

/* Type id of the object (borrowed). */
EXPORT const char *zoz_obj_get_id(void *obj);
/* Whether the object's type is not registered (a placeholder keeping its data). */
EXPORT bool zoz_obj_invalid(void *obj);
/* Whether the object was created private. */
EXPORT bool zoz_obj_is_private(void *obj);
/* Which kind of object `obj` is. */
EXPORT enum zoz_obj_type zoz_obj_get_type(void *obj);
/* The object's own data pointer (source: instance data) (borrowed). */
EXPORT void *zoz_obj_get_data(void *obj);
/* Weak reference to any object; new weak reference. */
EXPORT zoz_weak_object_t *zoz_object_get_weak_object(zoz_object_t *obj);
/* Strong reference from a weak object, NULL once destruction began; new reference. */
EXPORT zoz_object_t *zoz_weak_object_get_object(zoz_weak_object_t *weak);
/* Drops a strong reference taken through zoz_weak_object_get_object. */
EXPORT void zoz_object_release(zoz_object_t *obj);
/* Drops a weak object reference. */
EXPORT void zoz_weak_object_release(zoz_weak_object_t *weak);
/* Whether `weak` refers to `obj`. */
EXPORT bool zoz_weak_object_references_object(zoz_weak_object_t *weak, zoz_object_t *obj);

/* ---- settings ---- */

/* The source's live settings; new reference. */
EXPORT zoz_data_t *zoz_source_get_settings(const zoz_source_t *source);
/* Merges `settings` (NULL = re-apply) and runs the type's update on this thread. */
EXPORT void zoz_source_update(zoz_source_t *source, zoz_data_t *settings);
/* Replaces every user value with those of `settings`, then updates. */
EXPORT void zoz_source_reset_settings(zoz_source_t *source, zoz_data_t *settings);
/* Emits "update_properties" so open property views rebuild. */
EXPORT void zoz_source_update_properties(zoz_source_t *source);
/* Instance properties with the settings' defaults applied; caller destroys; NULL without get_properties. */
EXPORT zoz_properties_t *zoz_source_properties(const zoz_source_t *source);
/* Front-end data kept with the source ("mixer_hidden", "transition" ...); new reference. */
EXPORT zoz_data_t *zoz_source_get_private_settings(zoz_source_t *source);

/* ---- state ---- */

/* Width after the filters: the type's or the last async frame's, changed by filters that resize; 0 until known. */
EXPORT uint32_t zoz_source_get_width(zoz_source_t *source);
/* Height after the filters, like zoz_source_get_width. */
EXPORT uint32_t zoz_source_get_height(zoz_source_t *source);
/* Size of what the source itself draws: a plain source without its filters, a filter with the chain below it
 * (what a filter's target hands it). */
EXPORT uint32_t zoz_source_get_base_width(zoz_source_t *source);
/* Height counterpart of zoz_source_get_base_width. */
EXPORT uint32_t zoz_source_get_base_height(zoz_source_t *source);
/* Whether the source is shown in the program output. */
EXPORT bool zoz_source_active(const zoz_source_t *source);
/* Whether the source is shown anywhere (program, preview, projector). */
EXPORT bool zoz_source_showing(const zoz_source_t *source);
/* Counts one more program-output user. Only the 0->1 and 1->0 changes call the type and emit signals, and
 * they pass once to every source enum_active_sources lists and to every filter (holders that start or stop
 * showing a child while active count it themselves). */
EXPORT void zoz_source_inc_active(zoz_source_t *source);
/* Drops one program-output user; the last one deactivates. */
EXPORT void zoz_source_dec_active(zoz_source_t *source);
/* Counts one more viewer; the first one shows the source and what it shows. */
EXPORT void zoz_source_inc_showing(zoz_source_t *source);
/* Drops one viewer; the last one hides. */
EXPORT void zoz_source_dec_showing(zoz_source_t *source);
/* Whether the source (typically a filter) is enabled. */
EXPORT bool zoz_source_enabled(const zoz_source_t *source);
/* Enables or disables the source ("enable"). */
EXPORT void zoz_source_set_enabled(zoz_source_t *source, bool enabled);
/* Deinterlacing mode kept with the source. */
EXPORT enum zoz_deinterlace_mode zoz_source_get_deinterlace_mode(const zoz_source_t *source);
/* Sets the deinterlacing mode; values outside the enum are ignored. */
EXPORT void zoz_source_set_deinterlace_mode(zoz_source_t *source, enum zoz_deinterlace_mode mode);
/* Field order used by deinterlacing. */
EXPORT enum zoz_deinterlace_field_order zoz_source_get_deinterlace_field_order(const zoz_source_t *source);
/* Sets the field order; values outside the enum are ignored. */
EXPORT void zoz_source_set_deinterlace_field_order(zoz_source_t *source, enum zoz_deinterlace_field_order order);
/* Colour space the source renders in, chosen from `preferred_spaces`; a NULL source gives the program's. */
EXPORT enum gs_color_space zoz_source_get_color_space(zoz_source_t *source, size_t count,
						      const enum gs_color_space *preferred_spaces);
/* Whether async frames are drawn with centred texture coordinates. */
EXPORT bool zoz_source_get_texcoords_centered(zoz_source_t *source);

/* ---- video ---- */

/* Draws the source through its filter chain into the current target; graphics thread. */
EXPORT void zoz_source_video_render(zoz_source_t *source);
/* Draws the source without its filters; graphics thread. */
EXPORT void zoz_source_default_render(zoz_source_t *source);
/* Runs the type's video_tick (and its filters'); graphics thread. */
EXPORT void zoz_source_video_tick(zoz_source_t *source, float seconds);
/* Hands an async frame to the engine (planes copied); a 0x0 frame without data is ignored. */
EXPORT void zoz_source_output_video2(zoz_source_t *source, const struct zoz_source_frame2 *frame);
/* As zoz_source_output_video2 for a frame whose planes the caller does not reuse: the engine may keep them as the
 * newest frame instead of copying them, until it calls `release(opaque)`. It calls it exactly once, on any thread,
 * possibly before returning (when the frame is copied or dropped). */
EXPORT void zoz_source_output_video_ref(zoz_source_t *source, const struct zoz_source_frame2 *frame,
					void (*release)(void *opaque), void *opaque);

/* ---- filters ---- */

/* Calls `callback(source, filter, param)` for every filter in chain order (first applied first). */
EXPORT void zoz_source_enum_filters(zoz_source_t *source, zoz_source_enum_proc_t callback, void *param);
/* Appends `filter` (referenced) to the chain; "filter_add" and "source_filter_add". */
EXPORT void zoz_source_filter_add(zoz_source_t *source, zoz_source_t *filter);
/* Takes `filter` off the chain and drops the chain's reference; "filter_remove" and "source_filter_remove". */
EXPORT void zoz_source_filter_remove(zoz_source_t *source, zoz_source_t *filter);
/* Moves `filter` in the chain ("reorder_filters"). */
EXPORT void zoz_source_filter_set_order(zoz_source_t *source, zoz_source_t *filter, enum zoz_order_movement movement);
/* Position of `filter` in the chain, -1 when absent. */
EXPORT int zoz_source_filter_get_index(zoz_source_t *source, zoz_source_t *filter);
/* Moves `filter` to position `index` ("reorder_filters"). */
EXPORT void zoz_source_filter_set_index(zoz_source_t *source, zoz_source_t *filter, size_t index);
/* Number of filters on the source. */
EXPORT size_t zoz_source_filter_count(const zoz_source_t *source);
/* Filter named `name` on `source`; new reference or NULL. */
EXPORT zoz_source_t *zoz_source_get_filter_by_name(zoz_source_t *source, const char *name);
/* The chain as saved filter objects; new reference. */
EXPORT zoz_data_array_t *zoz_source_backup_filters(zoz_source_t *source);
/* Replaces the chain with the filters saved in `array`, reusing live filters with the same uuid. */
EXPORT void zoz_source_restore_filters(zoz_source_t *source, zoz_data_array_t *array);
/* Copies every filter of `src` onto `dst` under names unique on `dst`. */
EXPORT void zoz_source_copy_filters(zoz_source_t *dst, zoz_source_t *src);
/* Copies one filter onto `dst` under a name unique on `dst`. */
EXPORT void zoz_source_copy_single_filter(zoz_source_t *dst, zoz_source_t *filter);
/* Source the filter is attached to; borrowed, NULL when detached. */
EXPORT zoz_source_t *zoz_filter_get_parent(const zoz_source_t *filter);
/* Next source in the chain the filter renders (the next filter or the parent); borrowed. */
EXPORT zoz_source_t *zoz_filter_get_target(const zoz_source_t *filter);
/* Inside a filter's video_render: renders the rest of the chain unfiltered by this filter. */
EXPORT void zoz_source_skip_video_filter(zoz_source_t *filter);
/* Inside a filter's video_render: renders the chain below into an offscreen texture; false when there is
 * nothing to draw (the filter must then return without drawing). */
EXPORT bool zoz_source_process_filter_begin(zoz_source_t *filter, enum gs_color_format format, bool allow_direct);
/* Draws the texture prepared by zoz_source_process_filter_begin with `effect` at width x height. */
EXPORT void zoz_source_process_filter_end(zoz_source_t *filter, gs_effect_t *effect, uint32_t width, uint32_t height);

/* ---- media and interaction ---- */

/* Pauses or resumes ("media_pause" / "media_play"). */
EXPORT void zoz_source_media_play_pause(zoz_source_t *source, bool pause);
/* Plays from the start ("media_restart"). */
EXPORT void zoz_source_media_restart(zoz_source_t *source);
/* Stops playback ("media_stopped"). */
EXPORT void zoz_source_media_stop(zoz_source_t *source);
/* Moves to the next item ("media_next"). */
EXPORT void zoz_source_media_next(zoz_source_t *source);
/* Moves to the previous item ("media_previous"). */
EXPORT void zoz_source_media_previous(zoz_source_t *source);
/* Duration in ms, 0 when unknown. */
EXPORT int64_t zoz_source_media_get_duration(zoz_source_t *source);
/* Position in ms, 0 when unknown. */
EXPORT int64_t zoz_source_media_get_time(zoz_source_t *source);
/* Seeks to `ms` milliseconds. */
EXPORT void zoz_source_media_set_time(zoz_source_t *source, int64_t ms);
/* Playback state, ZOZ_MEDIA_STATE_NONE for types without media controls. */
EXPORT enum zoz_media_state zoz_source_media_get_state(zoz_source_t *source);
/* For types that emit them: "media_started". */
EXPORT void zoz_source_media_started(zoz_source_t *source);
/* For types that emit them: "media_ended". */
EXPORT void zoz_source_media_ended(zoz_source_t *source);

/* Hands a mouse button event to an interactive source (`type` is a MOUSE_* button). */
EXPORT void zoz_source_send_mouse_click(zoz_source_t *source, const struct zoz_mouse_event *event, int32_t type,
					bool mouse_up, uint32_t click_count);
/* Hands a pointer move (or the pointer leaving) to an interactive source. */
EXPORT void zoz_source_send_mouse_move(zoz_source_t *source, const struct zoz_mouse_event *event, bool mouse_leave);
/* Hands a wheel turn to an interactive source. */
EXPORT void zoz_source_send_mouse_wheel(zoz_source_t *source, const struct zoz_mouse_event *event, int x_delta,
					int y_delta);
/* Tells an interactive source it gained or lost keyboard focus. */
EXPORT void zoz_source_send_focus(zoz_source_t *source, bool focus);
/* Hands a key press or release to an interactive source. */
EXPORT void zoz_source_send_key_click(zoz_source_t *source, const struct zoz_key_event *event, bool key_up);

/* Files the source and its filters cannot find; caller destroys. */
EXPORT zoz_missing_files_t *zoz_source_get_missing_files(const zoz_source_t *source);

/* ---- enumeration ---- */

/* Public input sources and groups (removed but alive ones too); return false from `cb` to stop; `src` is
 * borrowed (take a reference to keep it). */
EXPORT void zoz_enum_sources(bool (*cb)(void *param, zoz_source_t *src), void *param);
/* Public scenes (not groups) in creation order. */
EXPORT void zoz_enum_scenes(bool (*cb)(void *param, zoz_source_t *src), void *param);
/* Every public source of any type in creation order. */
EXPORT void zoz_enum_all_sources(bool (*cb)(void *param, zoz_source_t *src), void *param);
/* Calls `cb` for every source `source` shows directly (one level). */
EXPORT void zoz_source_enum_active_sources(zoz_source_t *source, zoz_source_enum_proc_t cb, void *param);
/* Calls `cb` for every source `source` shows, recursively, depth first. */
EXPORT void zoz_source_enum_active_tree(zoz_source_t *source, zoz_source_enum_proc_t cb, void *param);
/* Calls `cb` for every source `source` holds, recursively. */
EXPORT void zoz_source_enum_full_tree(zoz_source_t *source, zoz_source_enum_proc_t cb, void *param);

/* ---- persistence ---- */

/* The source as a saved object (settings, audio state, filters, hotkeys, private settings); new reference. */
EXPORT zoz_data_t *zoz_save_source(zoz_source_t *source);
/* Saved objects of every public source `cb` accepts; new reference. */
EXPORT zoz_data_array_t *zoz_save_sources_filtered(bool (*cb)(void *data, zoz_source_t *source), void *data);
/* Saved objects of every public source except removed ones; new reference. */
EXPORT zoz_data_array_t *zoz_save_sources(void);
/* Creates a source from a saved object (placeholder for an unknown id); new reference, NULL without "id". */
EXPORT zoz_source_t *zoz_load_source(zoz_data_t *data);
/* Creates a private source from a saved object; new reference, NULL without "id". */
EXPORT zoz_source_t *zoz_load_private_source(zoz_data_t *data);
/* Second loading phase: filters and the type's load, once every source exists. */
EXPORT void zoz_source_load2(zoz_source_t *source);
/* Creates every source of `array`, then runs load2 on all, then `cb(data, source)` for each (borrowed). */
EXPORT void zoz_load_sources(zoz_data_array_t *array, void (*cb)(void *data, zoz_source_t *source), void *data);

/* ---- output channels ---- */

#define ZOZ_MAX_CHANNELS 64

/* Puts `source` (referenced; NULL clears) on output channel 0..63 and emits "channel_change". */
EXPORT void zoz_set_output_source(uint32_t channel, zoz_source_t *source);
/* Source on the channel; new reference or NULL. */
EXPORT zoz_source_t *zoz_get_output_source(uint32_t channel);

VEVADO_EXTERN_C_END
