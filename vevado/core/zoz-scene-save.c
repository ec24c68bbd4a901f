/*
 * Turns scene items into zoz_data trees and back, carries positions and crops through JSON for
 * undo-like restoring by id, and copies a scene's items into another scene. Loading, adding and
 * duplicating share one shape: gather sources and transitions into a list that owns references,
 * build the items in one stretch under the scene lock, then drop the references after unlocking.
 * Groups nest through recursion, both when saving and when duplicating. While members of a group
 * arrive or move, its defer_group_resize counter holds back resizing until the last one is in
 * place. Change signals go out after the lock is released, on items kept alive by extra
 * references.
 */
#include "core/scene-internal.h"

#include <limits.h>
#include <stdint.h>
#include <string.h>

/* Saved scene items, transform states, re-adding saved items and scene duplicates. Sources are looked up
 * and created before the scene lock is taken: those calls take the engine's source locks. */

static void set_vec2(zoz_data_t *data, const char *name, float x, float y)
{
	zoz_data_t *obj = zoz_data_create();
	zoz_data_set_double(obj, "x", x);
	zoz_data_set_double(obj, "y", y);
	zoz_data_set_obj(data, name, obj);
	zoz_data_release(obj);
}

/* Saved numbers are narrowed to the range of the item's fields: out of it they take the nearest end of the range
 * (or, for enumerations, the default), never a wrapped value. */
static float get_float(zoz_data_t *data, const char *name)
{
	return scene_float(zoz_data_get_double(data, name));
}

/* Clamping happens while the value is still a long long, so a caller's cast to a narrower type
   loses nothing: with a maximum of UINT32_MAX, a saved 5000000000 becomes 4294967295 instead of
   wrapping to 705032704. */
static long long get_int_in(zoz_data_t *data, const char *name, long long min, long long max)
{
	long long value = zoz_data_get_int(data, name);
	return value < min ? min : value > max ? max : value;
}

/* Accepts 0 to last inclusive and treats 0 as the default. With last 3, a saved 3 is kept, while 4
   and -1 both give 0; clamping 4 to 3 would pick an unrelated setting. */
static int get_enum(zoz_data_t *data, const char *name, int last)
{
	long long value = zoz_data_get_int(data, name);
	return value >= 0 && value <= last ? (int)value : 0;
}

/* Reads {"x","y"} into *out; false (and *out untouched) when the member is missing. */
static bool get_vec2(zoz_data_t *data, const char *name, struct vec2 *out)
{
	zoz_data_t *obj = zoz_data_get_obj(data, name);
	/* Presence of the object is what counts: once it exists both coordinates are overwritten, even
	   if one of them is absent inside it. */
	if (!obj)
		return false;
	out->x = get_float(obj, "x");
	out->y = get_float(obj, "y");
	zoz_data_release(obj);
	return true;
}

/* Reads the crop edges; crops are never negative. */
static void get_crop(zoz_data_t *data, struct zoz_sceneitem_crop *crop)
{
	crop->left = (int)get_int_in(data, "crop_left", 0, INT_MAX);
	crop->top = (int)get_int_in(data, "crop_top", 0, INT_MAX);
	crop->right = (int)get_int_in(data, "crop_right", 0, INT_MAX);
	crop->bottom = (int)get_int_in(data, "crop_bottom", 0, INT_MAX);
}

/* Gives a new object that the caller must release, empty when data is NULL. Attaching the copy
   keeps the saved tree from holding the live settings object itself. */
static zoz_data_t *copy_data(zoz_data_t *data)
{
	zoz_data_t *copy = zoz_data_create();
	if (data)
		zoz_data_apply(copy, data);
	return copy;
}

/* ---- show/hide transitions ---- */

static zoz_data_t *transition_save(struct zoz_scene_item *item, bool show)
{
	/* The transition is borrowed from the item without a reference, which is why
	   zoz_sceneitem_transition_save holds the scene lock around this call. */
	zoz_source_t *transition = show ? item->show_transition : item->hide_transition;
	zoz_data_t *data = zoz_data_create();
	if (transition) {
		zoz_data_t *settings = zoz_source_get_settings(transition);
		zoz_data_t *copy = copy_data(settings);
		zoz_data_set_string(data, "id", zoz_source_get_id(transition));
		zoz_data_set_string(data, "name", zoz_source_get_name(transition));
		zoz_data_set_obj(data, "transition", copy);
		zoz_data_release(copy);
		zoz_data_release(settings);
	}
	/* Written even without a transition, so a duration set on its own survives. Such data has no
	   id, which transition_from_data answers with NULL. */
	zoz_data_set_int(data, "duration", show ? item->show_duration : item->hide_duration);
	return data;
}

/* The returned object belongs to the caller, who releases it; a NULL item gives NULL. */
zoz_data_t *zoz_sceneitem_transition_save(zoz_sceneitem_t *item, bool show)
{
	if (!item)
		return NULL;
	scene_lock();
	zoz_data_t *data = transition_save(item, show);
	scene_unlock();
	return data;
}

/* A private transition made from saved transition data, or NULL when it names none. */
static zoz_source_t *transition_from_data(zoz_data_t *data)
{
	const char *id = data ? zoz_data_get_string(data, "id") : NULL;
	if (!id || !*id)
		return NULL;
	zoz_data_t *settings = zoz_data_get_obj(data, "transition");
	zoz_source_t *transition = zoz_source_create_private(id, zoz_data_get_string(data, "name"), settings);
	zoz_data_release(settings);
	return transition;
}

/* Data without an id passes a NULL transition on to the setter, together with the saved duration.
   The final release drops the reference made by creating the transition, so the item has to hold
   its own. */
void zoz_sceneitem_transition_load(zoz_sceneitem_t *item, zoz_data_t *data, bool show)
{
	if (!item || !data)
		return;
	zoz_source_t *transition = transition_from_data(data);
	zoz_sceneitem_set_transition(item, show, transition);
	zoz_sceneitem_set_transition_duration(item, show, (uint32_t)get_int_in(data, "duration", 0, UINT32_MAX));
	zoz_source_release(transition);
}

/* ---- saved items ---- */

zoz_data_t *scene_item_save(struct zoz_scene_item *item)
{
	zoz_data_t *data = zoz_data_create();
	const struct zoz_transform_info *info = &item->info;
	/* Comes before the first read of the placement. Since info points into the item, whatever the
	   sync changes there is what gets saved below. */
	scene_item_sync_canvas(item);

	zoz_data_set_string(data, "name", zoz_source_get_name(item->source));
	zoz_data_set_bool(data, "visible", item->visible);
	zoz_data_set_bool(data, "locked", item->locked);
	zoz_data_set_double(data, "rot", info->rot);
	set_vec2(data, "pos", info->pos.x, info->pos.y);
	set_vec2(data, "scale", info->scale.x, info->scale.y);
	zoz_data_set_int(data, "alignment", info->alignment);
	zoz_data_set_int(data, "bounds_type", info->bounds_type);
	zoz_data_set_int(data, "bounds_align", info->bounds_alignment);
	set_vec2(data, "bounds", info->bounds.x, info->bounds.y);
	zoz_data_set_bool(data, "crop_to_bounds", info->crop_to_bounds);
	zoz_data_set_int(data, "crop_left", item->crop.left);
	zoz_data_set_int(data, "crop_top", item->crop.top);
	zoz_data_set_int(data, "crop_right", item->crop.right);
	zoz_data_set_int(data, "crop_bottom", item->crop.bottom);
	zoz_data_set_int(data, "id", item->id);
	zoz_data_set_int(data, "scale_filter", item->scale_filter);
	zoz_data_set_int(data, "blend_method", item->blend_method);
	zoz_data_set_int(data, "blend_type", item->blend_type);

	/* Relative coordinates: the same placement as fractions of the canvas it was made on. */
	if (item->relative && item->ref_cx && item->ref_cy) {
		/* On a 1920 wide canvas, pos.x 480 is saved as 0.25 with scale_ref x 1920, and loading
		   multiplies them back to 480. The test above keeps a zero canvas size out of the
		   divisions. The pixel values saved earlier stay in the data as the fallback for a loader
		   that finds no fractions. */
		float cx = (float)item->ref_cx, cy = (float)item->ref_cy;
		set_vec2(data, "pos_rel", info->pos.x / cx, info->pos.y / cy);
		set_vec2(data, "bounds_rel", info->bounds.x / cx, info->bounds.y / cy);
		set_vec2(data, "scale_ref", cx, cy);
	}

	/* Either half is enough to write the object. With neither, the key is left out and
	   create_resolved restores no transition and a duration of 0, so nothing is lost. */
	if (item->show_transition || item->show_duration) {
		zoz_data_t *transition = transition_save(item, true);
		zoz_data_set_obj(data, "show_transition", transition);
		zoz_data_release(transition);
	}
	if (item->hide_transition || item->hide_duration) {
		zoz_data_t *transition = transition_save(item, false);
		zoz_data_set_obj(data, "hide_transition", transition);
		zoz_data_release(transition);
	}

	zoz_data_t *private_settings = copy_data(item->private_settings);
	zoz_data_set_obj(data, "private_settings", private_settings);
	zoz_data_release(private_settings);

	/* A group item carries its group's own scene, so the group can be rebuilt where it is missing. */
	struct zoz_scene *group = zoz_group_from_source(item->source);
	if (group) {
		zoz_data_t *group_scene = zoz_data_create();
		/* Calls back into scene_item_save for the members, so a group inside this group is saved
		   the same way. The resulting object is what resolve_item passes as settings when it
		   creates the group again. */
		zoz_data_array_t *members = scene_save_items(group);
		zoz_data_set_array(group_scene, "items", members);
		zoz_data_set_int(group_scene, "id_counter", group->id_counter);
		zoz_data_set_obj(data, "group_scene", group_scene);
		zoz_data_array_release(members);
		zoz_data_release(group_scene);
	}
	return data;
}

/* Keeps the array order. Loading puts each item on top of those before it, so the order of this
   array decides the stacking of the restored scene. */
zoz_data_array_t *scene_save_items(struct zoz_scene *scene)
{
	zoz_data_array_t *array = zoz_data_array_create();
	for (size_t i = 0; i < scene->items.num; i++) {
		zoz_data_t *data = scene_item_save(scene->items.array[i]);
		zoz_data_array_push_back(array, data);
		zoz_data_release(data);
	}
	return array;
}

/* What a saved item needs from outside the scene lock: its source and its transitions. */
struct resolved_item {
	/* Owned by the resolved_list, not by release_resolved: free_resolved_list drops it separately. */
	zoz_data_t *data;
	/* An own reference; NULL marks a saved item whose source could not be found or created. */
	zoz_source_t *source;
	zoz_source_t *show_transition;
	zoz_source_t *hide_transition;
};

/* Whether the group of `source` is shown by an item of a scene other than `scene`. */
static bool group_placed_elsewhere(zoz_source_t *source, struct zoz_scene *scene)
{
	struct zoz_scene *group = zoz_group_from_source(source);
	if (!group)
		return false;
	/* An item in the same scene does not count as elsewhere. scene_load_items resolves before it
	   removes the old items, so on a reload the group is normally still shown by this very scene
	   and must remain usable. */
	scene_lock();
	bool placed = group->group_item && !group->group_item->removed && group->group_item->parent != scene;
	scene_unlock();
	return placed;
}

/* A group is shown by one item only: while a collection loads, a further item of a group's name stands for a group
 * of that name that the loader had to rename. */
static zoz_source_t *renamed_group(const char *name, struct zoz_scene *scene)
{
	zoz_source_t *candidate;
	/* Every candidate arrives with a reference: a rejected one is released here, the chosen one
	   passes to the caller. The index runs until the lookup returns NULL. */
	for (size_t i = 0; (candidate = zoz_source_renamed_from(name, i)); i++) {
		if (zoz_group_from_source(candidate) && !group_placed_elsewhere(candidate, scene))
			return candidate;
		zoz_source_release(candidate);
	}
	return NULL;
}

/* Tries the saved name first, then a renamed group if that name's group is already shown in
   another scene, and finally a rebuild from the saved group. If no renamed group is free, the
   source found first is kept. Must run without the scene lock. */
static void resolve_item(struct resolved_item *out, zoz_data_t *data, struct zoz_scene *scene, bool private_scene,
			 bool allow_group_backup)
{
	memset(out, 0, sizeof(*out));
	out->data = data;
	const char *name = zoz_data_get_string(data, "name");
	out->source = zoz_get_source_by_name(name);
	if (out->source && group_placed_elsewhere(out->source, scene)) {
		zoz_source_t *renamed = renamed_group(name, scene);
		if (renamed) {
			zoz_source_release(out->source);
			out->source = renamed;
		}
	}

	zoz_data_t *group_scene = zoz_data_get_obj(data, "group_scene");
	/* Rebuilding needs both a failed lookup and the caller's permission. zoz_sceneitems_add
	   permits it, while scene_load_items does not and reports the item as missing instead. A group
	   made for a private scene is private too. */
	if (!out->source && group_scene && allow_group_backup) {
		if (private_scene)
			out->source = zoz_source_create_private("group", name, group_scene);
		else
			out->source = zoz_source_create("group", name, group_scene, NULL);
	}
	zoz_data_release(group_scene);

	/* Transitions are not created for an item that will be dropped; memset has already left both
	   pointers NULL, so the caller has nothing but data to release. */
	if (!out->source)
		return;

	zoz_data_t *show = zoz_data_get_obj(data, "show_transition");
	zoz_data_t *hide = zoz_data_get_obj(data, "hide_transition");
	out->show_transition = transition_from_data(show);
	out->hide_transition = transition_from_data(hide);
	zoz_data_release(show);
	zoz_data_release(hide);
}

static void release_resolved(struct resolved_item *resolved)
{
	zoz_source_release(resolved->source);
	zoz_source_release(resolved->show_transition);
	zoz_source_release(resolved->hide_transition);
}

/* Creates the item of a resolved saved item on top of `scene`. Lock held. */
static struct zoz_scene_item *create_resolved(struct zoz_scene *scene, struct resolved_item *resolved)
{
	zoz_data_t *data = resolved->data;
	/* A saved group that holds the scene it is shown in: the group keeps its place and loses that item. */
	struct zoz_scene *group = zoz_group_from_source(resolved->source);
	/* Left alone are a group that already has a live item and a group being loaded into itself.
	   The check has to precede scene_item_create, which would give the group an item. */
	if (group && group != scene && (!group->group_item || group->group_item->removed))
		scene_group_drop_cycles(group, scene->source);

	/* An absent key means shown, so its presence is tested before its value is read. */
	bool visible = zoz_data_has_user_value(data, "visible") ? zoz_data_get_bool(data, "visible") : true;
	struct zoz_scene_item *item =
		scene_item_create(scene, resolved->source, zoz_data_get_int(data, "id"), visible, -1);
	if (!item)
		return NULL;

	/* Position, scale, alignment and bounds keep the values set by scene_item_create when their
	   keys are missing, while rotation and the remaining fields are read regardless. */
	struct zoz_transform_info *info = &item->info;
	info->rot = get_float(data, "rot");
	get_vec2(data, "pos", &info->pos);
	get_vec2(data, "scale", &info->scale);
	if (zoz_data_has_user_value(data, "alignment"))
		info->alignment = (uint32_t)get_int_in(data, "alignment", 0, UINT32_MAX);
	/* A number beyond either end of the enumeration means no bounds, instead of the nearest bounds
	   type. */
	long long bounds_type = zoz_data_get_int(data, "bounds_type");
	info->bounds_type = bounds_type >= ZOZ_BOUNDS_NONE && bounds_type <= ZOZ_BOUNDS_MAX_ONLY
				    ? (enum zoz_bounds_type)bounds_type
				    : ZOZ_BOUNDS_NONE;
	info->bounds_alignment = (uint32_t)get_int_in(data, "bounds_align", 0, UINT32_MAX);
	get_vec2(data, "bounds", &info->bounds);
	info->crop_to_bounds = zoz_data_get_bool(data, "crop_to_bounds");

	item->locked = zoz_data_get_bool(data, "locked");
	get_crop(data, &item->crop);
	item->scale_filter = (enum zoz_scale_type)get_enum(data, "scale_filter", ZOZ_SCALE_AREA);
	item->blend_method = (enum zoz_blending_method)get_enum(data, "blend_method", ZOZ_BLEND_METHOD_SRGB_OFF);
	item->blend_type = (enum zoz_blending_type)get_enum(data, "blend_type", ZOZ_BLEND_DARKEN);

	/* Relative files: fractions of the canvas they were saved on (else pixels of it), converted to the
	 * current canvas by the first transform update. */
	if (item->relative) {
		struct vec2 ref, rel;
		/* The lower limit keeps the reference size from rounding to 0, and the upper one is 2 to
		   the 32nd, the first value past uint32_t. NaN fails these comparisons as well. When the
		   test fails, the item keeps the reference size it was created with. */
		if (get_vec2(data, "scale_ref", &ref) && ref.x >= 1.0f && ref.y >= 1.0f && ref.x < 4294967296.0f &&
		    ref.y < 4294967296.0f) {
			item->ref_cx = (uint32_t)lroundf(ref.x);
			item->ref_cy = (uint32_t)lroundf(ref.y);
		}
		/* Replaces the pixel position read above, so the fractions win when both are saved: 0.25
		   with a reference width of 1920 gives 480. The product is formed in double because a huge
		   fraction could overflow float before scene_float narrows it. */
		if (get_vec2(data, "pos_rel", &rel)) {
			info->pos.x = scene_float((double)rel.x * item->ref_cx);
			info->pos.y = scene_float((double)rel.y * item->ref_cy);
		}
		if (get_vec2(data, "bounds_rel", &rel)) {
			info->bounds.x = scene_float((double)rel.x * item->ref_cx);
			info->bounds.y = scene_float((double)rel.y * item->ref_cy);
		}
	}

	zoz_data_t *private_settings = zoz_data_get_obj(data, "private_settings");
	if (private_settings)
		zoz_data_apply(item->private_settings, private_settings);
	zoz_data_release(private_settings);

	zoz_data_t *show = zoz_data_get_obj(data, "show_transition");
	zoz_data_t *hide = zoz_data_get_obj(data, "hide_transition");
	/* The item takes references of its own, since free_resolved_list later releases those in the
	   resolved entry. */
	item->show_transition = zoz_source_get_ref(resolved->show_transition);
	item->hide_transition = zoz_source_get_ref(resolved->hide_transition);
	item->show_duration = show ? (uint32_t)get_int_in(show, "duration", 0, UINT32_MAX) : 0;
	item->hide_duration = hide ? (uint32_t)get_int_in(hide, "duration", 0, UINT32_MAX) : 0;
	zoz_data_release(show);
	zoz_data_release(hide);

	/* Has to follow the placement, crop and reference size, as it works from the fields filled in
	   above. */
	scene_item_update_transform(item);
	/* Its group may wait for this item's placement to settle its members (see scene_group_resize). */
	scene_group_resize(zoz_group_from_source(item->source));
	return item;
}

/* Holds back resizing a group while several of its members arrive: each saved place refers to the group's
 * final origin, not to one moved by members loaded before it. Lock held. */
static void bulk_begin(struct zoz_scene *scene)
{
	/* A counter rather than a flag, so that held-back stretches can nest. For a scene that is not
	   a group this does nothing. */
	if (scene->is_group)
		scene->defer_group_resize++;
}

/* Pairs with bulk_begin. After two begins the count goes 2, 1, 0 and the resize runs once, at the
   outermost end. An unpaired begin would leave the group without resizes from then on. Lock held. */
static void bulk_end(struct zoz_scene *scene)
{
	if (scene->is_group && --scene->defer_group_resize == 0)
		scene_group_resize(scene);
}

struct resolved_list {
	DARRAY(struct resolved_item) items;
	/* False as soon as one saved item has no source, even though the others are still listed. */
	bool all_found;
};

/* Fills the list in saved order; it needs no setup beforehand and must be given to
   free_resolved_list afterwards. Call it without the scene lock, because resolve_item looks up and
   creates sources. */
static void resolve_array(struct resolved_list *list, struct zoz_scene *scene, zoz_data_array_t *array,
			  bool allow_group_backup)
{
	da_init(list->items);
	list->all_found = true;
	bool private_scene = zoz_obj_is_private(scene->source);
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		struct resolved_item resolved;
		resolve_item(&resolved, zoz_data_array_item(array, i), scene, private_scene, allow_group_backup);
		if (!resolved.source) {
			/* Expected while a collection loads: the second loading phase tries again. */
			blog(LOG_DEBUG, "Scene '%s': no source named '%s' for a saved item",
			     zoz_source_get_name(scene->source), zoz_data_get_string(resolved.data, "name"));
			list->all_found = false;
			zoz_data_release(resolved.data);
			continue;
		}
		/* The struct is copied into the list and its references go with it, so nothing is released
		   here. */
		da_push_back(list->items, &resolved);
	}
}

static void free_resolved_list(struct resolved_list *list)
{
	for (size_t i = 0; i < list->items.num; i++) {
		release_resolved(&list->items.array[i]);
		zoz_data_release(list->items.array[i].data);
	}
	da_free(list->items);
}

/* Replaces the scene's contents with the items whose sources exist, and returns false if some were
   missing. Calling it again with the same array is fine, as the items of the first attempt are
   removed and made anew. It sends no item_add signals itself, unlike zoz_sceneitems_add. */
bool scene_load_items(struct zoz_scene *scene, zoz_data_array_t *items)
{
	struct resolved_list list;
	resolve_array(&list, scene, items, false);

	scene_lock();
	bulk_begin(scene);
	/* Follows resolving on purpose: the list already holds references, so a source whose last user
	   was one of the removed items survives to be added again. Being inside the bulk stretch, the
	   half-empty group is not resized either. */
	scene_remove_all_items(scene);
	for (size_t i = 0; i < list.items.num; i++)
		create_resolved(scene, &list.items.array[i]);
	bulk_end(scene);
	scene_unlock();

	bool all_found = list.all_found;
	free_resolved_list(&list);
	return all_found;
}

/* Adds on top of what the scene already holds and signals each new item. Items without a source
   are skipped without telling the caller. */
void zoz_sceneitems_add(zoz_scene_t *scene, zoz_data_array_t *items)
{
	if (!scene || !items)
		return;

	struct resolved_list list;
	resolve_array(&list, scene, items, true);

	DARRAY(struct zoz_scene_item *) added;
	da_init(added);
	scene_lock();
	bulk_begin(scene);
	for (size_t i = 0; i < list.items.num; i++) {
		struct zoz_scene_item *item = create_resolved(scene, &list.items.array[i]);
		if (item) {
			/* Keeps the item valid between unlocking and its signal, when another thread or an
			   earlier signal handler may remove it. */
			zoz_sceneitem_addref(item);
			da_push_back(added, &item);
		}
	}
	bulk_end(scene);
	/* Holds the scene's source through the signal loop, where a handler could otherwise drop its
	   last reference while scene is still in use. */
	zoz_source_t *scene_source = zoz_source_get_ref(scene->source);
	scene_unlock();
	/* Releasing may destroy sources, so it waits until the lock is gone. */
	free_resolved_list(&list);

	for (size_t i = 0; i < added.num; i++) {
		scene_emit(scene, "item_add", added.array[i]);
		zoz_sceneitem_release(added.array[i]);
	}
	da_free(added);
	zoz_source_release(scene_source);
}

/* ---- transform states ---- */

static zoz_data_t *transform_state(struct zoz_scene_item *item, struct zoz_scene_item *group_item)
{
	const struct zoz_transform_info *info = &item->info;
	zoz_data_t *state = zoz_data_create();
	zoz_data_set_int(state, "id", item->id);
	/* Present for group members and left out for items directly in the scene. Loading branches on
	   whether the key exists, then looks for the id inside that group, so equal ids in two groups
	   do not clash. */
	if (group_item)
		zoz_data_set_int(state, "group_id", group_item->id);
	set_vec2(state, "pos", info->pos.x, info->pos.y);
	zoz_data_set_double(state, "rot", info->rot);
	set_vec2(state, "scale", info->scale.x, info->scale.y);
	zoz_data_set_int(state, "alignment", info->alignment);
	zoz_data_set_int(state, "bounds_type", info->bounds_type);
	zoz_data_set_int(state, "bounds_align", info->bounds_alignment);
	set_vec2(state, "bounds", info->bounds.x, info->bounds.y);
	zoz_data_set_bool(state, "crop_to_bounds", info->crop_to_bounds);
	zoz_data_set_int(state, "crop_left", item->crop.left);
	zoz_data_set_int(state, "crop_top", item->crop.top);
	zoz_data_set_int(state, "crop_right", item->crop.right);
	zoz_data_set_int(state, "crop_bottom", item->crop.bottom);
	return state;
}

static void push_state(zoz_data_array_t *array, struct zoz_scene_item *item, struct zoz_scene_item *group_item)
{
	/* The state holds pixel values without the canvas size they belong to, so the item is brought
	   in line with the canvas first. */
	scene_item_sync_canvas(item);
	zoz_data_t *state = transform_state(item, group_item);
	zoz_data_array_push_back(array, state);
	zoz_data_release(state);
}

/* Looks at direct members only; a selection deeper inside a nested group is not noticed. */
static bool any_selected(struct zoz_scene *scene)
{
	for (size_t i = 0; i < scene->items.num; i++) {
		if (scene->items.array[i]->selected)
			return true;
	}
	return false;
}

/* Returns a new object for the caller to release, with an empty items_info when nothing qualifies. */
zoz_data_t *zoz_scene_save_transform_states(zoz_scene_t *scene, bool all_items)
{
	if (!scene)
		return NULL;

	zoz_data_t *data = zoz_data_create();
	zoz_data_array_t *array = zoz_data_array_create();
	zoz_data_set_string(data, "scene_uuid", zoz_source_get_uuid(scene->source));

	scene_lock();
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		struct zoz_scene *group = zoz_group_from_source(item->source);

		/* Resizing a member moves its group and the other members: they go together. */
		bool wanted = all_items || item->selected || (group && any_selected(group));
		if (!wanted)
			continue;
		push_state(array, item, NULL);
		if (group) {
			for (size_t j = 0; j < group->items.num; j++)
				push_state(array, group->items.array[j], item);
		}
	}
	scene_unlock();

	zoz_data_set_array(data, "items_info", array);
	zoz_data_array_release(array);
	return data;
}

/* The result is borrowed, so the scene lock must be held for as long as it is used without a
   reference. */
static struct zoz_scene_item *find_in(struct zoz_scene *scene, int64_t id)
{
	for (size_t i = 0; i < scene->items.num; i++) {
		if (scene->items.array[i]->id == id)
			return scene->items.array[i];
	}
	return NULL;
}

void zoz_scene_load_transform_states(const char *json)
{
	zoz_data_t *data = json ? zoz_data_create_from_json(json) : NULL;
	if (!data)
		return;

	/* The uuid may name a group as well as a scene, so both conversions are tried. This reference
	   is held until the signals have been sent and keeps the scene in place meanwhile. */
	zoz_source_t *source = zoz_get_source_by_uuid(zoz_data_get_string(data, "scene_uuid"));
	struct zoz_scene *scene = zoz_scene_from_source(source);
	if (!scene)
		scene = zoz_group_from_source(source);
	zoz_data_array_t *array = zoz_data_get_array(data, "items_info");
	if (!scene || !array) {
		zoz_data_array_release(array);
		zoz_source_release(source);
		zoz_data_release(data);
		return;
	}

	DARRAY(struct zoz_scene_item *) changed;
	DARRAY(struct zoz_scene *) groups;
	da_init(changed);
	da_init(groups);

	scene_lock();
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *state = zoz_data_array_item(array, i);
		struct zoz_scene_item *item = NULL;
		if (zoz_data_has_user_value(state, "group_id")) {
			struct zoz_scene_item *group_item = find_in(scene, zoz_data_get_int(state, "group_id"));
			struct zoz_scene *group = group_item ? zoz_group_from_source(group_item->source) : NULL;
			item = group ? find_in(group, zoz_data_get_int(state, "id")) : NULL;
		} else {
			item = find_in(scene, zoz_data_get_int(state, "id"));
		}

		/* A state whose item or group no longer exists is passed over, and the remaining states
		   still apply. */
		if (item) {
			/* Groups resize once every member is back in place. */
			struct zoz_scene *group = item->parent && item->parent->is_group ? item->parent : NULL;
			/* The search makes sure a group is counted once however many of its members are
			   listed: three members raise the counter by 1, matching the single decrement after
			   the loop. */
			if (group && da_find(groups, &group, 0) == DARRAY_INVALID) {
				group->defer_group_resize++;
				da_push_back(groups, &group);
			}

			struct zoz_transform_info *info = &item->info;
			/* Runs before the saved values are written, mirroring push_state, which syncs before
			   reading; a later sync would act on the restored values instead. */
			scene_item_sync_canvas(item);
			get_vec2(state, "pos", &info->pos);
			info->rot = get_float(state, "rot");
			get_vec2(state, "scale", &info->scale);
			info->alignment = (uint32_t)get_int_in(state, "alignment", 0, UINT32_MAX);
			long long bounds_type = zoz_data_get_int(state, "bounds_type");
			info->bounds_type = bounds_type >= ZOZ_BOUNDS_NONE && bounds_type <= ZOZ_BOUNDS_MAX_ONLY
						    ? (enum zoz_bounds_type)bounds_type
						    : ZOZ_BOUNDS_NONE;
			info->bounds_alignment = (uint32_t)get_int_in(state, "bounds_align", 0, UINT32_MAX);
			get_vec2(state, "bounds", &info->bounds);
			info->crop_to_bounds = zoz_data_get_bool(state, "crop_to_bounds");
			get_crop(state, &item->crop);
			scene_item_update_transform(item);
			zoz_sceneitem_addref(item);
			da_push_back(changed, &item);
		}
		zoz_data_release(state);
	}
	for (size_t i = 0; i < groups.num; i++) {
		struct zoz_scene *group = groups.array[i];
		/* Resizes now unless someone else is still holding the group back, in which case their
		   final decrement does it. */
		if (--group->defer_group_resize == 0)
			scene_group_resize(group);
	}
	scene_unlock();

	for (size_t i = 0; i < changed.num; i++) {
		struct zoz_scene_item *item = changed.array[i];
		/* The scene is asked from the item, because a group member belongs to its group's scene
		   and not to the one named in the data. */
		scene_emit(zoz_sceneitem_get_scene(item), "item_transform", item);
		zoz_sceneitem_release(item);
	}
	da_free(changed);
	da_free(groups);
	zoz_data_array_release(array);
	zoz_source_release(source);
	zoz_data_release(data);
}

/* ---- duplicates ---- */

struct dup_entry {
	struct zoz_scene_item *item; /* own reference */
	zoz_source_t *source;        /* source for the copy, own reference */
	/* Both transitions are private copies owned by the entry until an item takes them over. */
	zoz_source_t *show_transition;
	zoz_source_t *hide_transition;
};

/* Declared early because duplicate_group and duplicate_items call each other, one level of
   recursion for each nested group. */
static void duplicate_items(struct zoz_scene *from, struct zoz_scene *to, bool private_copy, bool copy_sources);

/* A new group holding copies of the members of `group`. */
static zoz_source_t *duplicate_group(struct zoz_scene *group, bool private_copy, bool copy_sources)
{
	const char *name = zoz_source_get_name(group->source);
	zoz_source_t *source = private_copy ? zoz_source_create_private("group", name, NULL)
					    : zoz_source_create("group", name, NULL, NULL);
	struct zoz_scene *copy = zoz_group_from_source(source);
	/* The members are filled in before the new group is placed in a scene. The source is returned
	   with its reference, which the caller releases. */
	if (copy)
		duplicate_items(group, copy, private_copy, copy_sources);
	return source;
}

static void duplicate_items(struct zoz_scene *from, struct zoz_scene *to, bool private_copy, bool copy_sources)
{
	DARRAY(struct dup_entry) entries;
	da_init(entries);

	/* Takes a referenced snapshot of the items, so the copying below can run without the lock even
	   if the scene changes meanwhile. */
	scene_lock();
	for (size_t i = 0; i < from->items.num; i++) {
		struct dup_entry entry = {from->items.array[i], NULL, NULL, NULL};
		zoz_sceneitem_addref(entry.item);
		da_push_back(entries, &entry);
	}
	/* The copies keep their original ids, so the counter those ids came from is carried over with
	   them. */
	to->id_counter = from->id_counter;
	scene_unlock();

	for (size_t i = 0; i < entries.num; i++) {
		struct dup_entry *entry = &entries.array[i];
		zoz_source_t *source = entry->item->source;
		struct zoz_scene *group = zoz_group_from_source(source);
		/* A group is copied even when sources are to be shared, since one group can be shown by
		   one item only. A nested scene is the opposite case and stays shared even when sources
		   are copied. Other sources follow copy_sources. */
		if (group)
			entry->source = duplicate_group(group, private_copy, copy_sources);
		else if (copy_sources && !zoz_scene_from_source(source))
			entry->source = zoz_source_duplicate(source, zoz_source_get_name(source), private_copy);
		else
			entry->source = zoz_source_get_ref(source);

		zoz_source_t *show = zoz_sceneitem_get_transition(entry->item, true);
		zoz_source_t *hide = zoz_sceneitem_get_transition(entry->item, false);
		entry->show_transition = show ? zoz_source_duplicate(show, zoz_source_get_name(show), true) : NULL;
		entry->hide_transition = hide ? zoz_source_duplicate(hide, zoz_source_get_name(hide), true) : NULL;
	}

	scene_lock();
	bulk_begin(to);
	for (size_t i = 0; i < entries.num; i++) {
		struct dup_entry *entry = &entries.array[i];
		struct zoz_scene_item *old = entry->item;
		/* Items whose source could not be copied are skipped; whatever the entry still owns is
		   released at the end. */
		struct zoz_scene_item *item =
			entry->source ? scene_item_create(to, entry->source, old->id, old->visible, -1) : NULL;
		if (!item)
			continue;
		item->info = old->info;
		item->crop = old->crop;
		item->locked = old->locked;
		item->scale_filter = old->scale_filter;
		item->blend_method = old->blend_method;
		item->blend_type = old->blend_type;
		/* The reference size travels with the placement copied above, because for relative items
		   the pixel values mean something only together with the canvas they were made on. */
		item->relative = old->relative;
		item->ref_cx = old->ref_cx;
		item->ref_cy = old->ref_cy;
		item->show_duration = old->show_duration;
		item->hide_duration = old->hide_duration;
		/* Ownership moves to the item without new references, so the entry's pointers are cleared
		   below; otherwise the cleanup loop would release transitions the item still uses. */
		item->show_transition = entry->show_transition;
		item->hide_transition = entry->hide_transition;
		entry->show_transition = entry->hide_transition = NULL;
		zoz_data_apply(item->private_settings, old->private_settings);
		scene_item_update_transform(item);
		scene_group_resize(zoz_group_from_source(item->source));
	}
	bulk_end(to);
	scene_unlock();

	/* Runs after unlocking, for skipped entries too. Releasing the source drops just the entry's
	   reference, not the one behind the new item. */
	for (size_t i = 0; i < entries.num; i++) {
		struct dup_entry *entry = &entries.array[i];
		zoz_source_release(entry->source);
		zoz_source_release(entry->show_transition);
		zoz_source_release(entry->hide_transition);
		zoz_sceneitem_release(entry->item);
	}
	da_free(entries);
}

/* The result belongs to the caller; NULL comes back for a NULL scene or when creation fails. */
zoz_scene_t *zoz_scene_duplicate(zoz_scene_t *scene, const char *name, enum zoz_scene_duplicate_type type)
{
	if (!scene)
		return NULL;

	/* The type splits into two independent choices: ZOZ_SCENE_DUP_PRIVATE_REFS is private with
	   shared sources, ZOZ_SCENE_DUP_COPY is public with copied ones, ZOZ_SCENE_DUP_PRIVATE_COPY is
	   both, and other values give a public scene with shared sources. */
	bool private_copy = type == ZOZ_SCENE_DUP_PRIVATE_REFS || type == ZOZ_SCENE_DUP_PRIVATE_COPY;
	bool copy_sources = type == ZOZ_SCENE_DUP_COPY || type == ZOZ_SCENE_DUP_PRIVATE_COPY;

	struct zoz_scene *copy = private_copy ? zoz_scene_create_private(name) : zoz_scene_create(name);
	if (!copy)
		return NULL;

	duplicate_items(scene, copy, private_copy, copy_sources);
	/* Filters sit on the scene's own source and not on its items, so duplicate_items does not
	   bring them along. */
	zoz_source_copy_filters(copy->source, scene->source);
	return copy;
}
