#pragma once

/* Private layout of scenes and scene items, shared by the zoz-scene*.c files.
 *
 * Locking: every scene and item field is guarded by one process-wide recursive mutex (scene_lock /
 * scene_unlock). One lock keeps group operations, which touch a parent scene and a group's own scene
 * together, free of lock-order problems. Work that may call out of the engine (source show/hide,
 * releasing items, which may free textures) is queued while the lock is held and run by the
 * outermost scene_unlock of the thread, after the mutex is released. */

#include "zoz-internal.h"
#include "zoz-scene.h"
#include "graphics/graphics.h"

#include <float.h>

VEVADO_EXTERN_C_BEGIN

struct scene_item_render;

struct zoz_scene {
	zoz_source_t *source; /* the scene lives as this source's type data */
	bool is_group;
	DARRAY(struct zoz_scene_item *) items;    /* bottom first; the list owns one reference each */
	DARRAY(struct zoz_scene_item *) detached; /* removed items someone still references */
	int64_t id_counter;

	/* Groups: members' bounding box and the one item showing the group. */
	uint32_t group_cx, group_cy;
	struct zoz_scene_item *group_item;
	int defer_group_resize;
	bool group_resize_pending;

	/* Items array last applied by update or written by save: an update carrying the same array does not
	 * rebuild the items. `missing_sources` asks the second loading phase to apply it again. */
	zoz_data_array_t *last_items;
	bool missing_sources;
};

struct zoz_scene_item {
	volatile long refs;
	struct zoz_scene *parent; /* NULL once the scene that held the item is gone */
	zoz_source_t *source;     /* own reference */
	int64_t id;
	bool removed;
	bool selected;
	bool visible;
	bool locked;

	struct zoz_transform_info info;
	struct zoz_sceneitem_crop crop;
	enum zoz_scale_type scale_filter;
	enum zoz_blending_method blend_method;
	enum zoz_blending_type blend_type;

	/* Derived from the above and the source size by scene_item_update_transform. */
	struct matrix4 draw_transform;
	struct matrix4 box_transform;
	struct vec2 box_scale;
	uint32_t last_cx, last_cy; /* source size the transform was computed for */
	float draw_crop[4];        /* crop actually drawn (user crop plus crop to bounds): l, t, r, b */
	int defer_update;
	bool update_pending;

	/* Relative coordinates: pos, scale and bounds are for a canvas of ref_cx x ref_cy and follow it
	 * when the canvas size changes. Only items of top-level scenes are relative. */
	bool relative;
	uint32_t ref_cx, ref_cy;

	zoz_data_t *private_settings;

	zoz_source_t *show_transition; /* own references */
	zoz_source_t *hide_transition;
	uint32_t show_duration;
	uint32_t hide_duration;
	zoz_source_t *running_transition; /* own reference while a show/hide transition plays */

	struct scene_item_render *render; /* graphics thread only (zoz-scene-render.c) */
};

/* ---- locking and deferred work ---- */

void scene_lock(void);
void scene_unlock(void);

enum scene_deferred_op {
	SCENE_OP_INC_SHOWING,
	SCENE_OP_DEC_SHOWING,
	SCENE_OP_INC_ACTIVE,
	SCENE_OP_DEC_ACTIVE,
	SCENE_OP_RELEASE_SOURCE,
	SCENE_OP_RELEASE_ITEM,
};

/* Queues `op` on `object` (a source or an item) for the outermost scene_unlock; takes over one reference
 * for the release ops and takes its own for the others. */
void scene_defer(enum scene_deferred_op op, void *object);

/* ---- scenes and items (zoz-scene.c) ---- */

/* Top-level scene of `scene`: the parent of its group item for a group with one, else itself. */
struct zoz_scene *scene_top_level(struct zoz_scene *scene);
/* Next free item id of the top-level scene. */
int64_t scene_next_id(struct zoz_scene *scene);
/* Raises the top-level id counter to at least `id`. */
void scene_note_id(struct zoz_scene *scene, int64_t id);
/* Where an entry at `idx` of a list whose last index is `last` goes for `movement`. */
static inline size_t order_movement_target(size_t idx, size_t last, enum zoz_order_movement movement)
{
	switch (movement) {
	case ZOZ_ORDER_MOVE_UP:
		return idx < last ? idx + 1 : idx;
	case ZOZ_ORDER_MOVE_DOWN:
		return idx > 0 ? idx - 1 : idx;
	case ZOZ_ORDER_MOVE_TOP:
		return last;
	case ZOZ_ORDER_MOVE_BOTTOM:
		return 0;
	}
	return idx;
}

/* `value` in a float field: beyond the float range it takes the nearest end, so it never turns infinite (a saved
 * file can hold only finite numbers). */
static inline float scene_float(double value)
{
	if (value != value)
		return 0.0f;
	return (float)(value > FLT_MAX ? FLT_MAX : value < -FLT_MAX ? -FLT_MAX : value);
}

/* Whether `id` is used by an item of the top-level scene of `scene` (groups included). */
bool scene_id_used(struct zoz_scene *scene, int64_t id);
/* Creates an item for `source` (reference taken) at `index` of `scene` (-1: top), counting it shown when
 * visible; NULL when the source is gone or would close a cycle. Lock held. */
struct zoz_scene_item *scene_item_create(struct zoz_scene *scene, zoz_source_t *source, int64_t id, bool visible,
					 ptrdiff_t index);
/* Takes `item` out of its scene's list; the list's reference goes to the deferred release. Lock held. */
void scene_item_detach(struct zoz_scene_item *item);
/* Takes out of `group` every item that shows `ancestor`, directly or further down, so that the group can be shown in
 * `ancestor` without containing itself. Lock held. */
void scene_group_drop_cycles(struct zoz_scene *group, zoz_source_t *ancestor);
/* Moves `item` into `to` at `index` (-1: top), keeping its canvas placement and shown counts. Lock held. */
void scene_item_move(struct zoz_scene_item *item, struct zoz_scene *to, ptrdiff_t index);
/* Removes every item (signals none). Lock held. */
void scene_remove_all_items(struct zoz_scene *scene);
/* Index of `item` in its scene, -1 when absent. Lock held. */
ptrdiff_t scene_item_index(const struct zoz_scene_item *item);
/* Emits a scene signal carrying {"scene"} and, when `item` is given, {"item"}. */
void scene_emit(struct zoz_scene *scene, const char *signal, struct zoz_scene_item *item);
/* Canvas (base) size. */
void scene_canvas_size(uint32_t *cx, uint32_t *cy);
/* Canvas size used until video has been reset once (tests and tools without video). */
EXPORT void zoz_scene_set_default_canvas_size(uint32_t cx, uint32_t cy);
/* Whether newly loaded/created items use relative coordinates. */
bool scene_relative_mode(void);

/* ---- transforms (zoz-scene-transform.c) ---- */

/* Recomputes the item's matrices (unless deferred) and resizes its group when it is a member. Lock held. */
void scene_item_update_transform(struct zoz_scene_item *item);
/* Recomputes the item's matrices without touching any group. Lock held. */
void scene_item_compute_transform(struct zoz_scene_item *item);
/* Converts a relative item's values to the current canvas size. Lock held. */
void scene_item_sync_canvas(struct zoz_scene_item *item);
/* Fits a group's size to its members, keeping their canvas placement. Lock held. */
void scene_group_resize(struct zoz_scene *group);
/* Rewrites pos/rot/scale/bounds so the item keeps its placement after `old_to_new` maps its old parent's
 * coordinates into the new parent's. Lock held. */
void scene_item_reparent_transform(struct zoz_scene_item *item, const struct matrix4 *old_to_new);
/* Transform from `scene`'s coordinates to its top-level scene's (identity for top-level scenes). Lock held. */
void scene_to_top_level(struct zoz_scene *scene, struct matrix4 *m);
/* Whether the item's source size differs from the one its transform used. Lock held. */
bool scene_item_size_changed(struct zoz_scene_item *item);

/* ---- persistence (zoz-scene-save.c) ---- */

/* Saved form of one item (§ saved members); new reference. Lock held. */
zoz_data_t *scene_item_save(struct zoz_scene_item *item);
/* Adds the saved item `data` on top of `scene`; NULL when its source is missing. Lock held. */
struct zoz_scene_item *scene_item_load(struct zoz_scene *scene, zoz_data_t *data, bool allow_group_backup);
/* Replaces the items of `scene` with `items`; true when every source was found. Lock held. */
bool scene_load_items(struct zoz_scene *scene, zoz_data_array_t *items);
/* The items of `scene` in saved form; new reference. Lock held. */
zoz_data_array_t *scene_save_items(struct zoz_scene *scene);

/* ---- rendering (zoz-scene-render.c) ---- */

/* The scene type's video_render. */
void scene_video_render(void *data, gs_effect_t *effect);
/* Frees what an item keeps for rendering (enters graphics when needed). */
void scene_item_free_render_data(struct zoz_scene_item *item);
/* Whether the item keeps a texture or a blend plan of its own for drawing (a read-back door for tests); graphics
 * thread or inside the graphics context. */
EXPORT bool scene_item_holds_picture(const struct zoz_scene_item *item);

VEVADO_EXTERN_C_END
