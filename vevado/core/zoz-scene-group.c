/*
 * Builds groups out of items already in a scene, dissolves them again, and applies a new order to
 * a scene and its groups in one call. The calls that change something edit the item lists under
 * the scene lock and send their signals after unlocking, holding references across the gap.
 * Nesting stops at one level: a group scene cannot be given a group, and group items are passed
 * over when members are collected or moved.
 */
#include "core/scene-internal.h"

/* Groups: a "group" source is a scene of its own shown through one item of its parent scene. Members keep
 * their canvas placement whenever they move into or out of a group. */

static struct zoz_scene *group_scene_of(const struct zoz_scene_item *item)
{
	return item ? zoz_group_from_source(item->source) : NULL;
}

bool zoz_sceneitem_is_group(const zoz_sceneitem_t *item)
{
	return group_scene_of(item) != NULL;
}

zoz_scene_t *zoz_sceneitem_group_get_scene(const zoz_sceneitem_t *group)
{
	return group_scene_of(group);
}

zoz_sceneitem_t *zoz_sceneitem_get_group(zoz_scene_t *scene, zoz_sceneitem_t *item)
{
	if (!scene || !item)
		return NULL;

	scene_lock();
	struct zoz_scene *holder = item->parent;
	struct zoz_scene_item *group_item = NULL;
	/* Looks up exactly one level: the holder must be a group whose own item sits directly in
	   `scene` and is not removed. An item lying directly in `scene` gives NULL. The result is
	   borrowed, no reference is added. */
	if (holder && holder->is_group && holder->group_item && holder->group_item->parent == scene &&
	    !holder->group_item->removed)
		group_item = holder->group_item;
	scene_unlock();
	return group_item;
}

/* The group's source follows the scene's: a private scene gets a private group source. */
static zoz_source_t *create_group_source(struct zoz_scene *scene, const char *name)
{
	if (zoz_obj_is_private(scene->source))
		return zoz_source_create_private("group", name, NULL);
	return zoz_source_create("group", name, NULL, NULL);
}

zoz_sceneitem_t *zoz_scene_add_group(zoz_scene_t *scene, const char *name)
{
	return zoz_scene_insert_group(scene, name, NULL, 0);
}

zoz_sceneitem_t *zoz_scene_insert_group(zoz_scene_t *scene, const char *name, zoz_sceneitem_t **items, size_t count)
{
	if (!scene || scene->is_group)
		return NULL;

	/* Created before taking the lock: creation announces the source to the front end. */
	zoz_source_t *source = create_group_source(scene, name);
	struct zoz_scene *group = zoz_group_from_source(source);
	if (!group) {
		zoz_source_release(source);
		return NULL;
	}

	scene_lock();

	/* The group takes the place of the topmost given item; members are moved bottom first. */
	ptrdiff_t top_index = -1;
	DARRAY(struct zoz_scene_item *) members;
	da_init(members);
	/* Walking the scene rather than `items` puts members in stacking order whatever order the
	   caller used. Duplicates count once; group items and items not directly in this scene are
	   ignored. */
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *candidate = scene->items.array[i];
		for (size_t j = 0; j < count; j++) {
			if (items[j] == candidate && !zoz_sceneitem_is_group(candidate)) {
				da_push_back(members, &candidate);
				top_index = (ptrdiff_t)i;
				break;
			}
		}
	}

	/* With scene [A, B, C, D] and items {C, A}, members is [A, C] and top_index 2, so the group
	   goes in at 3, and moving the members out leaves [B, group, D]. With no member found, -1 is
	   passed instead. */
	struct zoz_scene_item *group_item =
		scene_item_create(scene, source, 0, true, top_index >= 0 ? top_index + 1 : -1);
	if (group_item) {
		/* Start the group where its members' boxes begin, so they keep their places exactly. */
		float min_x = 0.0f, min_y = 0.0f;
		bool first = true;
		for (size_t i = 0; i < members.num; i++) {
			struct zoz_scene_item *member = members.array[i];
			scene_item_compute_transform(member);
			/* Bits of c pick the unit box's corners: (0,0), (1,0), (0,1), (1,1). All four are
			   needed because a rotated or mirrored item can have its minimum at any of them. */
			for (int c = 0; c < 4; c++) {
				struct vec3 p;
				vec3_set(&p, (float)(c & 1), (float)(c >> 1), 0.0f);
				vec3_transform(&p, &p, &member->box_transform);
				min_x = first ? p.x : fminf(min_x, p.x);
				min_y = first ? p.y : fminf(min_y, p.y);
				first = false;
			}
		}
		group_item->info.pos.x = min_x;
		group_item->info.pos.y = min_y;
		scene_item_compute_transform(group_item);

		for (size_t i = 0; i < members.num; i++)
			scene_item_move(members.array[i], group, -1);
		scene_group_resize(group);
		/* Keeps the item alive for the signals sent after unlocking; dropped before returning, so
		   the caller gets no reference of its own. */
		zoz_sceneitem_addref(group_item);
	}
	scene_unlock();
	da_free(members);
	zoz_source_release(source);

	if (!group_item)
		return NULL;

	scene_emit(scene, "item_add", group_item);
	if (count)
		scene_emit(scene, "refresh", NULL);
	zoz_sceneitem_release(group_item);
	return group_item;
}

void zoz_sceneitem_group_ungroup(zoz_sceneitem_t *group_item)
{
	struct zoz_scene *group = group_scene_of(group_item);
	if (!group)
		return;

	scene_lock();
	struct zoz_scene *parent = group_item->parent;
	ptrdiff_t index = scene_item_index(group_item);
	if (!parent || index < 0) {
		scene_unlock();
		return;
	}

	/* Members take the group's place in their own order (bottom first). */
	while (group->items.num) {
		/* Each move shrinks the group, so the next member is again at 0. With parent [X, group, Y]
		   and members [a, b], a goes to 1 and b to 2, giving [X, a, b, group, Y] before the group
		   is detached. */
		struct zoz_scene_item *member = group->items.array[0];
		scene_item_move(member, parent, index++);
	}
	zoz_sceneitem_addref(group_item);
	scene_item_detach(group_item);
	/* The parent and group sources are still used after the unlock, when detaching may have
	   dropped other references. */
	zoz_source_t *parent_source = zoz_source_get_ref(parent->source);
	zoz_source_t *group_source = zoz_source_get_ref(group->source);
	scene_unlock();

	scene_emit(parent, "item_remove", group_item);
	scene_emit(parent, "refresh", NULL);
	zoz_source_remove(group_source);
	zoz_source_release(group_source);
	zoz_source_release(parent_source);
	zoz_sceneitem_release(group_item);
}

/* Whether `item` sits in `scene` or in one of its groups. Lock held. */
static bool belongs_to(struct zoz_scene *scene, struct zoz_scene_item *item)
{
	if (!item || item->removed || !item->parent)
		return false;
	if (item->parent == scene)
		return true;
	return item->parent->is_group && item->parent->group_item && item->parent->group_item->parent == scene;
}

bool zoz_scene_reorder_items2(zoz_scene_t *scene, struct zoz_sceneitem_order_info *order, size_t count)
{
	if (!scene || (!order && count))
		return false;

	scene_lock();
	for (size_t i = 0; i < count; i++) {
		struct zoz_scene_item *group_item = order[i].group;
		/* Every entry is checked before anything moves, so a refused list leaves the scene
		   unchanged. */
		if (!belongs_to(scene, order[i].item) ||
		    (group_item &&
		     (group_item->parent != scene || !group_scene_of(group_item) || group_item == order[i].item))) {
			scene_unlock();
			blog(LOG_WARNING, "zoz_scene_reorder_items2: an entry does not belong to scene '%s'",
			     zoz_source_get_name(scene->source));
			return false;
		}
	}

	/* Moves first (keeping canvas placement), then the orders. Items the list leaves out keep their
	 * relative order below the listed ones. */
	for (size_t i = 0; i < count; i++) {
		struct zoz_scene_item *item = order[i].item;
		struct zoz_scene *target = order[i].group ? group_scene_of(order[i].group) : scene;
		/* A group item aimed at another group stays where it is, and is then ordered as if
		   unlisted. */
		if (item->parent != target && !(target->is_group && zoz_sceneitem_is_group(item)))
			scene_item_move(item, target, -1);
	}

	DARRAY(struct zoz_scene *) touched;
	da_init(touched);
	da_push_back(touched, &scene);
	/* All groups are visited, even those not named in the list, because a move may have taken
	   members out of them. */
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene *group = group_scene_of(scene->items.array[i]);
		if (group)
			da_push_back(touched, &group);
	}

	for (size_t t = 0; t < touched.num; t++) {
		struct zoz_scene *target = touched.array[t];
		DARRAY(struct zoz_scene_item *) listed;
		da_init(listed);
		for (size_t i = 0; i < count; i++) {
			struct zoz_scene *dest = order[i].group ? group_scene_of(order[i].group) : scene;
			if (dest == target && order[i].item->parent == target &&
			    da_find(listed, &order[i].item, 0) == DARRAY_INVALID)
				da_push_back(listed, &order[i].item);
		}
		size_t pos = 0;
		/* Unlisted items slide down to the front, leaving the top listed.num slots for the listed
		   ones. For [A, B, C, D] with C, A listed, this gives [B, D, A, C], then the loop below
		   writes [B, D, C, A]. That overwrite loses nothing only because `listed` holds no
		   duplicates and only items of this target. */
		for (size_t i = 0; i < target->items.num; i++) {
			struct zoz_scene_item *item = target->items.array[i];
			if (da_find(listed, &item, 0) == DARRAY_INVALID) {
				da_move_item(target->items, i, pos);
				pos++;
			}
		}
		for (size_t i = 0; i < listed.num; i++)
			target->items.array[pos + i] = listed.array[i];
		da_free(listed);
		if (target->is_group)
			scene_group_resize(target);
	}
	da_free(touched);

	zoz_source_t *scene_source = zoz_source_get_ref(scene->source);
	scene_unlock();

	scene_emit(scene, "reorder", NULL);
	zoz_source_release(scene_source);
	return true;
}
