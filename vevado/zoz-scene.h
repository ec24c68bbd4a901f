#pragma once

/* Scenes, scene items, groups and item transforms. A scene is a source of type SCENE ("scene");
 * a group is a scene-typed source ("group") shown through one item of its parent scene, holding
 * its members in its own scene. Items are drawn bottom first.
 *
 * Coordinates: while the private data "AbsoluteCoordinates" is false, items of top-level scenes keep
 * their placement relative to the canvas: they follow canvas size changes and are saved with
 * "pos_rel", "bounds_rel" and "scale_ref" beside the pixel values. Otherwise (also when it was never
 * set) positions are canvas pixels. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "zoz-data.h"
#include "zoz-source.h" /* enum zoz_order_movement (ZOZ_ORDER_MOVE_UP 0 / DOWN 1 / TOP 2 / BOTTOM 3) */
#include "graphics/vec2.h"
#include "graphics/matrix4.h"

VEVADO_EXTERN_C_BEGIN

/* ---- constants ---- */

#define ZOZ_ALIGN_CENTER (0)
#define ZOZ_ALIGN_LEFT (1 << 0)
#define ZOZ_ALIGN_RIGHT (1 << 1)
#define ZOZ_ALIGN_TOP (1 << 2)
#define ZOZ_ALIGN_BOTTOM (1 << 3)

enum zoz_bounds_type {
	ZOZ_BOUNDS_NONE = 0,
	ZOZ_BOUNDS_STRETCH = 1,
	ZOZ_BOUNDS_SCALE_INNER = 2,
	ZOZ_BOUNDS_SCALE_OUTER = 3,
	ZOZ_BOUNDS_SCALE_TO_WIDTH = 4,
	ZOZ_BOUNDS_SCALE_TO_HEIGHT = 5,
	ZOZ_BOUNDS_MAX_ONLY = 6,
};

enum zoz_scene_duplicate_type {
	ZOZ_SCENE_DUP_REFS = 0,         /* same sources */
	ZOZ_SCENE_DUP_COPY = 1,         /* copies of the sources */
	ZOZ_SCENE_DUP_PRIVATE_REFS = 2, /* private scene, same sources */
	ZOZ_SCENE_DUP_PRIVATE_COPY = 3, /* private scene, private copies of the sources */
};

enum zoz_scale_type {
	ZOZ_SCALE_DISABLE = 0,
	ZOZ_SCALE_POINT = 1,
	ZOZ_SCALE_BICUBIC = 2,
	ZOZ_SCALE_BILINEAR = 3,
	ZOZ_SCALE_LANCZOS = 4,
	ZOZ_SCALE_AREA = 5,
};

enum zoz_blending_method {
	ZOZ_BLEND_METHOD_DEFAULT = 0,
	ZOZ_BLEND_METHOD_SRGB_OFF = 1,
};

enum zoz_blending_type {
	ZOZ_BLEND_NORMAL = 0,
	ZOZ_BLEND_ADDITIVE = 1,
	ZOZ_BLEND_SUBTRACT = 2,
	ZOZ_BLEND_SCREEN = 3,
	ZOZ_BLEND_MULTIPLY = 4,
	ZOZ_BLEND_LIGHTEN = 5,
	ZOZ_BLEND_DARKEN = 6,
};

/* ---- records ---- */

struct zoz_transform_info {
	struct vec2 pos;    /* canvas position of the alignment point */
	float rot;          /* degrees, clockwise */
	struct vec2 scale;  /* ignored while a bounds type is set */
	uint32_t alignment; /* ZOZ_ALIGN_* sum: the point of the item placed at pos */
	enum zoz_bounds_type bounds_type;
	uint32_t bounds_alignment; /* ZOZ_ALIGN_* sum: where the item sits inside its bounds */
	struct vec2 bounds;        /* bounds box size in canvas pixels */
	bool crop_to_bounds;       /* cut what overflows the bounds box */
};

struct zoz_sceneitem_crop {
	int left;
	int top;
	int right;
	int bottom;
};

/* One entry of zoz_scene_reorder_items2: `item` ends up in `group` (NULL = top level). */
struct zoz_sceneitem_order_info {
	zoz_sceneitem_t *group;
	zoz_sceneitem_t *item;
};

typedef bool (*zoz_scene_enum_cb_t)(zoz_scene_t *scene, zoz_sceneitem_t *item, void *param);
typedef void (*zoz_scene_atomic_update_func)(void *param, zoz_scene_t *scene);

/* ---- scenes ---- */

/* Creates a public scene and emits "source_create"; new reference. */
EXPORT zoz_scene_t *zoz_scene_create(const char *name);
/* Creates a private scene (not listed, no global signal); new reference. */
EXPORT zoz_scene_t *zoz_scene_create_private(const char *name);
/* Duplicates `scene` as `name` with items referring to the same sources or to copies, per `type`;
 * new reference. */
EXPORT zoz_scene_t *zoz_scene_duplicate(zoz_scene_t *scene, const char *name, enum zoz_scene_duplicate_type type);
/* New reference to `scene`, or NULL once its source is being destroyed. */
EXPORT zoz_scene_t *zoz_scene_get_ref(zoz_scene_t *scene);
/* Drops a reference taken on `scene` (its source's reference). */
EXPORT void zoz_scene_release(zoz_scene_t *scene);
/* The scene's source (borrowed). */
EXPORT zoz_source_t *zoz_scene_get_source(const zoz_scene_t *scene);
/* The scene of a "scene" source, NULL for anything else, groups included (borrowed). */
EXPORT zoz_scene_t *zoz_scene_from_source(const zoz_source_t *source);
/* The scene of a "group" source, NULL for anything else (borrowed). */
EXPORT zoz_scene_t *zoz_group_from_source(const zoz_source_t *source);

/* Adds `source` on top of `scene`; NULL when it would put the scene inside itself (borrowed item). */
EXPORT zoz_sceneitem_t *zoz_scene_add(zoz_scene_t *scene, zoz_source_t *source);
/* Calls `callback` for the top-level items, bottom first, until it returns false; items stay valid
 * during the call. */
EXPORT void zoz_scene_enum_items(zoz_scene_t *scene, zoz_scene_enum_cb_t callback, void *param);
/* Item with `id` at the top level or inside a group of `scene`, or NULL (borrowed). */
EXPORT zoz_sceneitem_t *zoz_scene_find_sceneitem_by_id(zoz_scene_t *scene, int64_t id);
/* Top-level item whose source is the group named `name`, or NULL (borrowed). */
EXPORT zoz_sceneitem_t *zoz_scene_get_group(zoz_scene_t *scene, const char *name);
/* Creates an empty group `name` (renamed when taken) on top of `scene`; NULL on failure (borrowed item). */
EXPORT zoz_sceneitem_t *zoz_scene_add_group(zoz_scene_t *scene, const char *name);
/* Creates group `name` in place of the topmost given item and moves the given top-level items into it,
 * keeping their canvas positions (borrowed item). */
EXPORT zoz_sceneitem_t *zoz_scene_insert_group(zoz_scene_t *scene, const char *name, zoz_sceneitem_t **items,
					       size_t count);
/* Removes every item, also inside groups, whose source was removed. */
EXPORT void zoz_scene_prune_sources(zoz_scene_t *scene);
/* Runs `func(param, scene)` on this thread under the scene's lock; renders never see it half done. */
EXPORT void zoz_scene_atomic_update(zoz_scene_t *scene, zoz_scene_atomic_update_func func, void *param);
/* Rebuilds the order of `scene` from `items` (bottom first), moving items into and out of groups. */
EXPORT bool zoz_scene_reorder_items2(zoz_scene_t *scene, struct zoz_sceneitem_order_info *items, size_t count);
/* Transforms of the items (all, or only the selected ones) in scene order, group members after their
 * group, with "scene_uuid"; new reference. */
EXPORT zoz_data_t *zoz_scene_save_transform_states(zoz_scene_t *scene, bool all_items);
/* Restores the transforms listed in `json` (text of zoz_scene_save_transform_states). */
EXPORT void zoz_scene_load_transform_states(const char *json);
/* Adds the saved items of `items` (the "items" array of a saved scene) on top of `scene`. */
EXPORT void zoz_sceneitems_add(zoz_scene_t *scene, zoz_data_array_t *items);

/* ---- items ---- */

/* Adds a reference to `item`. */
EXPORT void zoz_sceneitem_addref(zoz_sceneitem_t *item);
/* Drops a reference to `item`; the last one frees it. */
EXPORT void zoz_sceneitem_release(zoz_sceneitem_t *item);
/* Removes `item` from its scene and emits "item_remove"; the caller's references stay valid. */
EXPORT void zoz_sceneitem_remove(zoz_sceneitem_t *item);
/* The item's source (borrowed). */
EXPORT zoz_source_t *zoz_sceneitem_get_source(const zoz_sceneitem_t *item);
/* The scene that holds the item, a group's own scene for members (borrowed). */
EXPORT zoz_scene_t *zoz_sceneitem_get_scene(const zoz_sceneitem_t *item);
/* The item's id, unique in its top-level scene. */
EXPORT int64_t zoz_sceneitem_get_id(const zoz_sceneitem_t *item);
/* Gives the item another id (redo of an add); ids above the counter raise it. */
EXPORT void zoz_sceneitem_set_id(zoz_sceneitem_t *item, int64_t id);

/* Selects or deselects the item, emitting "item_select" / "item_deselect" on a change. */
EXPORT bool zoz_sceneitem_select(zoz_sceneitem_t *item, bool select);
/* Whether the item is selected. */
EXPORT bool zoz_sceneitem_selected(const zoz_sceneitem_t *item);
/* Shows or hides the item (running its show/hide transition), emitting "item_visible" on a change. */
EXPORT bool zoz_sceneitem_set_visible(zoz_sceneitem_t *item, bool visible);
/* Whether the item is visible. */
EXPORT bool zoz_sceneitem_visible(const zoz_sceneitem_t *item);
/* Locks or unlocks the item, emitting "item_locked" on a change. */
EXPORT bool zoz_sceneitem_set_locked(zoz_sceneitem_t *item, bool lock);
/* Whether the item is locked. */
EXPORT bool zoz_sceneitem_locked(const zoz_sceneitem_t *item);
/* Moves the item within its scene and emits "reorder". */
EXPORT void zoz_sceneitem_set_order(zoz_sceneitem_t *item, enum zoz_order_movement movement);

/* Sets position, rotation, scale, alignment and bounds at once and emits "item_transform" on this thread. */
EXPORT void zoz_sceneitem_set_info2(zoz_sceneitem_t *item, const struct zoz_transform_info *info);
/* Copies the item's transform into `info`. */
EXPORT void zoz_sceneitem_get_info2(const zoz_sceneitem_t *item, struct zoz_transform_info *info);
/* Sets the crop (negative sides count as 0) and emits "item_transform" on this thread. */
EXPORT void zoz_sceneitem_set_crop(zoz_sceneitem_t *item, const struct zoz_sceneitem_crop *crop);
/* Copies the item's crop into `crop`. */
EXPORT void zoz_sceneitem_get_crop(const zoz_sceneitem_t *item, struct zoz_sceneitem_crop *crop);

/* Sets the canvas position of the item's alignment point. */
EXPORT void zoz_sceneitem_set_pos(zoz_sceneitem_t *item, const struct vec2 *pos);
/* Sets the rotation in degrees. */
EXPORT void zoz_sceneitem_set_rot(zoz_sceneitem_t *item, float rot_deg);
/* Sets the scale. */
EXPORT void zoz_sceneitem_set_scale(zoz_sceneitem_t *item, const struct vec2 *scale);
/* Sets the alignment (ZOZ_ALIGN_* sum). */
EXPORT void zoz_sceneitem_set_alignment(zoz_sceneitem_t *item, uint32_t alignment);
/* Sets the bounds type. */
EXPORT void zoz_sceneitem_set_bounds_type(zoz_sceneitem_t *item, enum zoz_bounds_type type);
/* Sets the alignment inside the bounds (ZOZ_ALIGN_* sum). */
EXPORT void zoz_sceneitem_set_bounds_alignment(zoz_sceneitem_t *item, uint32_t alignment);
/* Sets the bounds size. */
EXPORT void zoz_sceneitem_set_bounds(zoz_sceneitem_t *item, const struct vec2 *bounds);
/* Copies the position into `pos`. */
EXPORT void zoz_sceneitem_get_pos(const zoz_sceneitem_t *item, struct vec2 *pos);
/* Rotation in degrees. */
EXPORT float zoz_sceneitem_get_rot(const zoz_sceneitem_t *item);
/* Copies the scale into `scale`. */
EXPORT void zoz_sceneitem_get_scale(const zoz_sceneitem_t *item, struct vec2 *scale);
/* Alignment (ZOZ_ALIGN_* sum). */
EXPORT uint32_t zoz_sceneitem_get_alignment(const zoz_sceneitem_t *item);
/* Bounds type. */
EXPORT enum zoz_bounds_type zoz_sceneitem_get_bounds_type(const zoz_sceneitem_t *item);
/* Alignment inside the bounds (ZOZ_ALIGN_* sum). */
EXPORT uint32_t zoz_sceneitem_get_bounds_alignment(const zoz_sceneitem_t *item);
/* Copies the bounds size into `bounds`. */
EXPORT void zoz_sceneitem_get_bounds(const zoz_sceneitem_t *item, struct vec2 *bounds);

/* Matrix mapping the unit square onto the item's box in its scene's coordinates. */
EXPORT void zoz_sceneitem_get_box_transform(const zoz_sceneitem_t *item, struct matrix4 *transform);
/* Matrix mapping the (cropped) source's pixels onto its scene's coordinates. */
EXPORT void zoz_sceneitem_get_draw_transform(const zoz_sceneitem_t *item, struct matrix4 *transform);
/* Size of the item's box in its scene's pixels (signed: a mirrored axis is negative). */
EXPORT void zoz_sceneitem_get_box_scale(const zoz_sceneitem_t *item, struct vec2 *scale);
/* Holds back transform recomputation until the matching _end. */
EXPORT void zoz_sceneitem_defer_update_begin(zoz_sceneitem_t *item);
/* Ends a deferral and recomputes the transform when it was the last one. */
EXPORT void zoz_sceneitem_defer_update_end(zoz_sceneitem_t *item);
/* Holds back resizing the group that holds `item` (or `item` itself when it is a group). */
EXPORT void zoz_sceneitem_defer_group_resize_begin(zoz_sceneitem_t *item);
/* Ends a group-resize deferral; the last one fits the group to its members. */
EXPORT void zoz_sceneitem_defer_group_resize_end(zoz_sceneitem_t *item);

/* Sets the scale filter (ZOZ_SCALE_*). */
EXPORT void zoz_sceneitem_set_scale_filter(zoz_sceneitem_t *item, enum zoz_scale_type filter);
/* The scale filter. */
EXPORT enum zoz_scale_type zoz_sceneitem_get_scale_filter(const zoz_sceneitem_t *item);
/* Sets the blending method. */
EXPORT void zoz_sceneitem_set_blending_method(zoz_sceneitem_t *item, enum zoz_blending_method method);
/* The blending method. */
EXPORT enum zoz_blending_method zoz_sceneitem_get_blending_method(const zoz_sceneitem_t *item);
/* Sets the blending mode. */
EXPORT void zoz_sceneitem_set_blending_mode(zoz_sceneitem_t *item, enum zoz_blending_type type);
/* The blending mode. */
EXPORT enum zoz_blending_type zoz_sceneitem_get_blending_mode(const zoz_sceneitem_t *item);

/* The item's private settings ("collapsed", "color-preset", "color"), saved with it; new reference. */
EXPORT zoz_data_t *zoz_sceneitem_get_private_settings(zoz_sceneitem_t *item);

/* ---- groups ---- */

/* Whether the item shows a group. */
EXPORT bool zoz_sceneitem_is_group(const zoz_sceneitem_t *item);
/* The group's own scene, NULL when the item is no group (borrowed). */
EXPORT zoz_scene_t *zoz_sceneitem_group_get_scene(const zoz_sceneitem_t *group);
/* Calls `callback` for the group's members, bottom first. */
EXPORT void zoz_sceneitem_group_enum_items(zoz_sceneitem_t *group, zoz_scene_enum_cb_t callback, void *param);
/* Moves the members back into the parent scene at the group's place, keeping their canvas positions,
 * and removes the group. */
EXPORT void zoz_sceneitem_group_ungroup(zoz_sceneitem_t *group);
/* The group item of `scene` that holds `item`, NULL for a top-level item (borrowed). */
EXPORT zoz_sceneitem_t *zoz_sceneitem_get_group(zoz_scene_t *scene, zoz_sceneitem_t *item);

/* ---- show/hide transitions ---- */

/* Sets the item's show (or hide) transition; the item takes its own reference (NULL clears). */
EXPORT void zoz_sceneitem_set_transition(zoz_sceneitem_t *item, bool show, zoz_source_t *transition);
/* The item's show (or hide) transition, or NULL (borrowed). */
EXPORT zoz_source_t *zoz_sceneitem_get_transition(const zoz_sceneitem_t *item, bool show);
/* Sets the show (or hide) transition's duration in ms; 0 or less means not set. */
EXPORT void zoz_sceneitem_set_transition_duration(zoz_sceneitem_t *item, bool show, uint32_t duration_ms);
/* The show (or hide) transition's duration in ms. */
EXPORT uint32_t zoz_sceneitem_get_transition_duration(const zoz_sceneitem_t *item, bool show);
/* The show (or hide) transition and its duration as a data object; new reference. */
EXPORT zoz_data_t *zoz_sceneitem_transition_save(zoz_sceneitem_t *item, bool show);
/* Replaces the show (or hide) transition from data made by zoz_sceneitem_transition_save. */
EXPORT void zoz_sceneitem_transition_load(zoz_sceneitem_t *item, zoz_data_t *data, bool show);

VEVADO_EXTERN_C_END
