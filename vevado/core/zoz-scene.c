/*
 * Keeps scenes and groups as ordered lists of reference-counted items behind one lock shared by
 * all scenes, and registers both as source types. Changes are made under the lock, while work that
 * reaches into other sources, such as show counts, releases and transition starts, is queued per
 * thread and run after the outermost unlock. Signals are emitted once the function has given up
 * its own hold on the lock, with references keeping scene and item alive. A detached item stays
 * linked to its scene until it is freed or the scene goes. Show and hide transitions stand in for
 * an item's source until they stop.
 */
#include "core/scene-internal.h"
#include "core/audio-internal.h"
#include "zoz-video.h"
#include "zoz-transition.h"
#include "util/platform.h"

#include <stdint.h>
#include <string.h>

/* ---- locking and deferred work ---- */

/* One lock for every scene, taken recursively by its holder. It is handed over in the order threads asked for it:
 * the render thread, running late, leaves and enters again at once for the next frame, and a plain mutex would let
 * it take the lock straight back while the UI thread waits frame after frame. */
static pthread_mutex_t scene_state_mutex;
static pthread_cond_t scene_turn;
/* Each thread takes the next number on entry and holds the lock while scene_now_serving equals it.
   Example: the holder has 5 and a second thread waits with 6; if the holder leaves and returns at
   once it draws 7 and goes behind. */
static uint64_t scene_next_ticket;
static uint64_t scene_now_serving;
/* Number of threads waiting for their turn, so that an unlock nobody waits for can skip the
   wake-up. */
static int scene_waiting;
static pthread_once_t scene_mutex_once = PTHREAD_ONCE_INIT;

static void scene_mutex_init(void)
{
	pthread_mutex_init(&scene_state_mutex, NULL);
	pthread_cond_init(&scene_turn, NULL);
}

enum {
	/* Numbered on from the shared operations so that both sets fit in the same int without a
	   clash. */
	SCENE_OP_FREE_ITEM = SCENE_OP_RELEASE_ITEM + 1,
	SCENE_OP_CALL,
};

/* One piece of postponed work; `call` is used by SCENE_OP_CALL alone and is NULL for the rest. */
struct deferred_op {
	int op;
	void *object;
	void (*call)(void *object);
};

/* How many times the current thread has entered the lock. Both this and the queue are per thread,
   so they need no protection, and work queued by one thread runs on that thread. */
static _Thread_local int lock_depth;
static _Thread_local DARRAY(struct deferred_op) deferred_ops;

/* Every live scene and group, for the global "source_remove" handling. */
static DARRAY(struct zoz_scene *) all_scenes;

/* Canvas size used while video reports none. */
static volatile long default_canvas_cx = 1920;
static volatile long default_canvas_cy = 1080;

static void item_free(struct zoz_scene_item *item);
static void on_visibility_transition_stop(void *param, calldata_t *cd);

static void run_op(int op, void *object, void (*call)(void *object))
{
	switch (op) {
	case SCENE_OP_CALL:
		call(object);
		break;
	/* The four count operations own the reference that scene_defer took and give it back once the
	   count is changed. */
	case SCENE_OP_INC_SHOWING:
		zoz_source_inc_showing(object);
		zoz_source_release(object);
		break;
	case SCENE_OP_DEC_SHOWING:
		zoz_source_dec_showing(object);
		zoz_source_release(object);
		break;
	case SCENE_OP_INC_ACTIVE:
		zoz_source_inc_active(object);
		zoz_source_release(object);
		break;
	case SCENE_OP_DEC_ACTIVE:
		zoz_source_dec_active(object);
		zoz_source_release(object);
		break;
	case SCENE_OP_RELEASE_SOURCE:
		zoz_source_release(object);
		break;
	case SCENE_OP_RELEASE_ITEM:
		zoz_sceneitem_release(object);
		break;
	case SCENE_OP_FREE_ITEM:
		item_free(object);
		break;
	}
}

/* Runs what was queued under the lock; work it queues itself is picked up by the next round. */
static void run_deferred(void)
{
	while (deferred_ops.num) {
		/* The list is taken away before it is run: an operation may lock and unlock the scene,
		   which starts a round of its own, and that round must not see these entries again. New
		   entries go to a fresh array, so this one cannot be moved while it is walked. */
		struct deferred_op *ops = deferred_ops.array;
		size_t num = deferred_ops.num;
		da_init(deferred_ops);

		for (size_t i = 0; i < num; i++)
			run_op(ops[i].op, ops[i].object, ops[i].call);
		bfree(ops);
	}
	da_free(deferred_ops);
}

void scene_lock(void)
{
	if (lock_depth > 0) {
		lock_depth++;
		return;
	}
	pthread_once(&scene_mutex_once, scene_mutex_init);
	/* The mutex protects only the ticket counters and is dropped again below; what the scene lock
	   guards is protected by holding the served ticket. */
	pthread_mutex_lock(&scene_state_mutex);
	uint64_t ticket = scene_next_ticket++;
	if (ticket != scene_now_serving) {
		scene_waiting++;
		/* Checked in a loop because a wake-up reaches all waiters, and only the one whose number
		   has come up may go on. */
		while (ticket != scene_now_serving)
			pthread_cond_wait(&scene_turn, &scene_state_mutex);
		scene_waiting--;
	}
	pthread_mutex_unlock(&scene_state_mutex);
	lock_depth = 1;
}

void scene_unlock(void)
{
	/* Inner unlocks only count down; the turn passes on and queued work runs when the outermost
	   one is reached. */
	if (--lock_depth > 0)
		return;
	pthread_mutex_lock(&scene_state_mutex);
	scene_now_serving++;
	/* A broadcast is needed because exactly one waiter has the next number, and waking a single
	   thread could pick a different one. */
	if (scene_waiting > 0)
		pthread_cond_broadcast(&scene_turn);
	pthread_mutex_unlock(&scene_state_mutex);
	/* Runs only after the turn has been given away, so that source callbacks and frees do not hold
	   up other threads waiting for the scenes. */
	run_deferred();
}

void scene_defer(enum scene_deferred_op op, void *object)
{
	if (!object)
		return;

	/* Relies on the count operations coming first in the enum. They take a reference of their own
	   so the source survives until they run; if none can be had, the operation is dropped. The
	   release operations consume the reference the caller already owns. */
	if (op <= SCENE_OP_DEC_ACTIVE) {
		object = zoz_source_get_ref(object);
		if (!object)
			return;
	}

	struct deferred_op entry = {(int)op, object, NULL};
	/* Without the lock there is no later unlock to wait for, so the work is done at once. */
	if (lock_depth > 0)
		da_push_back(deferred_ops, &entry);
	else
		run_op(entry.op, entry.object, NULL);
}

/* Queues `call(object)` for the outermost scene_unlock, in order with the other deferred work. */
static void scene_defer_call(void (*call)(void *object), void *object)
{
	struct deferred_op entry = {SCENE_OP_CALL, object, call};
	if (lock_depth > 0)
		da_push_back(deferred_ops, &entry);
	else
		call(object);
}

/* ---- canvas and coordinate mode ---- */

void zoz_scene_set_default_canvas_size(uint32_t cx, uint32_t cy)
{
	os_atomic_store_long(&default_canvas_cx, (long)cx);
	os_atomic_store_long(&default_canvas_cy, (long)cy);
}

void scene_canvas_size(uint32_t *cx, uint32_t *cy)
{
	struct zoz_video_info ovi;
	/* The video canvas wins when both sides are non-zero; otherwise the stored default applies,
	   which starts as 1920x1080. */
	if (zoz_get_video_info(&ovi) && ovi.base_width && ovi.base_height) {
		*cx = ovi.base_width;
		*cy = ovi.base_height;
		return;
	}
	*cx = (uint32_t)os_atomic_load_long(&default_canvas_cx);
	*cy = (uint32_t)os_atomic_load_long(&default_canvas_cy);
}

/* Relative only when the front end said so: files without a coordinate mode (importers, tools) hold
 * canvas pixels. */
bool scene_relative_mode(void)
{
	zoz_data_t *private_data = zoz_get_private_data();
	if (!private_data)
		return false;
	/* The setting must be present as a user value and be false; if it is missing, the mode counts
	   as absolute. */
	bool relative = zoz_data_has_user_value(private_data, "AbsoluteCoordinates") &&
			!zoz_data_get_bool(private_data, "AbsoluteCoordinates");
	zoz_data_release(private_data);
	return relative;
}

/* ---- helpers ---- */

static bool is_scene_id(const zoz_source_t *source, const char *id)
{
	const char *source_id = zoz_source_get_id(source);
	return source_id && strcmp(source_id, id) == 0;
}

/* The scene behind a "scene" or "group" source, NULL for anything else or a placeholder. */
static struct zoz_scene *scene_of(const zoz_source_t *source)
{
	if (!source || (!is_scene_id(source, "scene") && !is_scene_id(source, "group")))
		return NULL;
	return zoz_source_get_type_data((zoz_source_t *)source);
}

struct zoz_scene *scene_top_level(struct zoz_scene *scene)
{
	/* Climbs from a group to the scene that shows it. A group without an item, or whose item has
	   no parent, is its own top level. The limit bounds the climb at 16 steps. */
	for (int depth = 0; scene && depth < 16; depth++) {
		if (!scene->is_group || !scene->group_item || !scene->group_item->parent)
			return scene;
		scene = scene->group_item->parent;
	}
	return scene;
}

/* Looks through the scene's items and down into its groups, but not into nested plain scenes,
   which number their items on their own. */
static bool scene_has_id(struct zoz_scene *scene, int64_t id, int depth)
{
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		if (item->id == id)
			return true;
		struct zoz_scene *group = scene_of(item->source);
		if (depth < 8 && group && group->is_group && scene_has_id(group, id, depth + 1))
			return true;
	}
	return false;
}

/* Ids are unique within a top-level scene together with its groups, so the search starts from the
   top. */
bool scene_id_used(struct zoz_scene *scene, int64_t id)
{
	return scene_has_id(scene_top_level(scene), id, 0);
}

int64_t scene_next_id(struct zoz_scene *scene)
{
	struct zoz_scene *top = scene_top_level(scene);
	int64_t id;
	do {
		/* A saved counter at the end of the range starts over from the lowest free id. */
		if (top->id_counter < 0 || top->id_counter == INT64_MAX)
			top->id_counter = 0;
		/* Counts up until a free id is found: with the counter at 7 and ids 8 and 9 taken, the
		   result is 10 and the counter stays there. */
		id = ++top->id_counter;
	} while (scene_has_id(top, id, 0));
	/* A group saves its own counter with its members: it must cover the ids they were given. */
	if (scene != top && id > scene->id_counter)
		scene->id_counter = id;
	return id;
}

void scene_note_id(struct zoz_scene *scene, int64_t id)
{
	/* Counters are only ever raised here, so ids generated later start beyond this one, in the
	   top-level scene as well as in a group saved on its own. */
	struct zoz_scene *top = scene_top_level(scene);
	if (id > top->id_counter)
		top->id_counter = id;
	if (scene != top && id > scene->id_counter)
		scene->id_counter = id;
}

ptrdiff_t scene_item_index(const struct zoz_scene_item *item)
{
	/* Gives -1 for an item that has been detached, even though its parent pointer is still set. */
	struct zoz_scene *scene = item->parent;
	if (!scene || item->removed)
		return -1;
	for (size_t i = 0; i < scene->items.num; i++) {
		if (scene->items.array[i] == item)
			return (ptrdiff_t)i;
	}
	return -1;
}

/* Whether `haystack` shows `needle` anywhere down its scenes and groups. */
static bool source_contains(zoz_source_t *haystack, zoz_source_t *needle, int depth)
{
	/* A source counts as containing itself, which is what rejects adding a scene directly to
	   itself. */
	if (haystack == needle)
		return true;
	struct zoz_scene *scene = scene_of(haystack);
	if (!scene || depth > 64)
		return false;
	for (size_t i = 0; i < scene->items.num; i++) {
		if (source_contains(scene->items.array[i]->source, needle, depth + 1))
			return true;
	}
	return false;
}

/* ---- shown and active counts ---- */

static void count_attach(zoz_source_t *child, struct zoz_scene *scene)
{
	/* A child is counted only as far as its scene is active or showing at this moment; in a scene
	   that is neither, nothing is queued. */
	if (zoz_source_active(scene->source))
		scene_defer(SCENE_OP_INC_ACTIVE, child);
	if (zoz_source_showing(scene->source))
		scene_defer(SCENE_OP_INC_SHOWING, child);
}

static void count_detach(zoz_source_t *child, struct zoz_scene *scene)
{
	/* Undoes count_attach in reverse order: showing first, then active. */
	if (zoz_source_showing(scene->source))
		scene_defer(SCENE_OP_DEC_SHOWING, child);
	if (zoz_source_active(scene->source))
		scene_defer(SCENE_OP_DEC_ACTIVE, child);
}

/* An item counts toward its source while visible, and toward its running show/hide transition. */
static void item_count_attach(struct zoz_scene_item *item, struct zoz_scene *scene)
{
	if (item->visible)
		count_attach(item->source, scene);
	if (item->running_transition)
		count_attach(item->running_transition, scene);
}

static void item_count_detach(struct zoz_scene_item *item, struct zoz_scene *scene)
{
	if (item->visible)
		count_detach(item->source, scene);
	if (item->running_transition)
		count_detach(item->running_transition, scene);
}

/* ---- signals ---- */

static const char *scene_signals[] = {
	"void item_add(ptr scene, ptr item)",
	"void item_remove(ptr scene, ptr item)",
	"void reorder(ptr scene)",
	"void refresh(ptr scene)",
	"void item_visible(ptr scene, ptr item, bool visible)",
	"void item_select(ptr scene, ptr item)",
	"void item_deselect(ptr scene, ptr item)",
	"void item_locked(ptr scene, ptr item, bool locked)",
	"void item_transform(ptr scene, ptr item)",
	NULL,
};

static void emit_full(struct zoz_scene *scene, const char *signal, struct zoz_scene_item *item, const char *flag_name,
		      bool flag)
{
	/* The caller needs a reference on the scene's source, since it is used here to find the signal
	   handler. Item and flag are added only when given. */
	if (!scene)
		return;
	uint8_t stack[256];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "scene", scene);
	if (item)
		calldata_set_ptr(&cd, "item", item);
	if (flag_name)
		calldata_set_bool(&cd, flag_name, flag);
	signal_handler_signal(zoz_source_get_signal_handler(scene->source), signal, &cd);
	calldata_free(&cd);
}

void scene_emit(struct zoz_scene *scene, const char *signal, struct zoz_scene_item *item)
{
	emit_full(scene, signal, item, NULL, false);
}

/* ---- items ---- */

struct zoz_scene_item *scene_item_create(struct zoz_scene *scene, zoz_source_t *source, int64_t id, bool visible,
					 ptrdiff_t index)
{
	if (!scene || !source)
		return NULL;

	/* Cycles are refused before anything is allocated or counted, because rendering and the
	   searches here walk down the tree of scenes. */
	if (source_contains(source, scene->source, 0)) {
		blog(LOG_WARNING, "Refused to add '%s' to scene '%s': the scene would contain itself",
		     zoz_source_get_name(source), zoz_source_get_name(scene->source));
		return NULL;
	}
	/* Adding a scene to a group it already holds, through a group of that scene, is caught above. A
	 * group is shown by one item only: its size and members' placement belong to that item. */
	struct zoz_scene *group = scene_of(source);
	if (group && group->is_group && group->group_item && !group->group_item->removed) {
		blog(LOG_WARNING, "Refused to add group '%s' to scene '%s': it is already in a scene",
		     zoz_source_get_name(source), zoz_source_get_name(scene->source));
		return NULL;
	}

	zoz_source_t *ref = zoz_source_get_ref(source);
	if (!ref)
		return NULL;

	struct zoz_scene_item *item = bzalloc(sizeof(*item));
	/* This first reference belongs to the scene's item list; scene_item_detach gives it up. */
	item->refs = 1;
	item->parent = scene;
	item->source = ref;
	item->visible = visible;
	vec2_set(&item->info.scale, 1.0f, 1.0f);
	item->info.alignment = ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP;
	item->info.bounds_alignment = ZOZ_ALIGN_CENTER;
	item->private_settings = zoz_data_create();
	matrix4_identity(&item->draw_transform);
	matrix4_identity(&item->box_transform);
	/* Members of a group use group coordinates, so only direct items of a plain scene can be
	   relative to the canvas. */
	item->relative = !scene->is_group && scene_relative_mode();
	scene_canvas_size(&item->ref_cx, &item->ref_cy);

	/* A requested id is honoured only when positive and still free; otherwise the item gets a new
	   one, as it does for id 0. */
	if (id > 0 && !scene_id_used(scene, id)) {
		item->id = id;
		scene_note_id(scene, id);
	} else {
		item->id = scene_next_id(scene);
	}

	/* A negative index or one beyond the end appends the item. */
	if (index < 0 || (size_t)index > scene->items.num)
		index = (ptrdiff_t)scene->items.num;
	da_insert(scene->items, (size_t)index, &item);

	/* Records which item shows the group. The group needs it for its coordinates, for its id range
	   and to keep its place when it resizes. */
	if (group && group->is_group)
		group->group_item = item;

	item_count_attach(item, scene);
	scene_item_update_transform(item);
	return item;
}

void scene_group_drop_cycles(struct zoz_scene *group, zoz_source_t *ancestor)
{
	/* Goes backwards because detaching erases from the list, which would shift entries still to be
	   visited. */
	for (size_t i = group->items.num; i > 0; i--) {
		struct zoz_scene_item *item = group->items.array[i - 1];
		if (source_contains(item->source, ancestor, 0)) {
			blog(LOG_WARNING,
			     "Group '%s' holds '%s', which would make it contain itself; that item is removed",
			     zoz_source_get_name(group->source), zoz_source_get_name(item->source));
			scene_item_detach(item);
		}
	}
}

void scene_item_detach(struct zoz_scene_item *item)
{
	struct zoz_scene *scene = item->parent;
	if (!scene || item->removed)
		return;

	/* Has to be looked up before `removed` is set, since scene_item_index returns -1 for a removed
	   item. */
	ptrdiff_t idx = scene_item_index(item);
	if (idx >= 0)
		da_erase(scene->items, (size_t)idx);
	/* The parent pointer is kept on purpose: callers still use it to emit "item_remove" on the
	   right scene. */
	item->removed = true;
	item->selected = false;
	item_count_detach(item, scene);

	struct zoz_scene *group = scene_of(item->source);
	/* With the link cleared the group no longer counts as placed and can be added to a scene
	   again. */
	if (group && group->is_group && group->group_item == item)
		group->group_item = NULL;

	/* The list's reference goes away after the lock; until the item is freed the scene can find it to
	 * clear its parent pointer should the scene go first. */
	da_push_back(scene->detached, &item);
	scene_defer(SCENE_OP_RELEASE_ITEM, item);

	/* Without the item the group may have become smaller. */
	if (scene->is_group)
		scene_group_resize(scene);
}

void scene_item_move(struct zoz_scene_item *item, struct zoz_scene *to, ptrdiff_t index)
{
	struct zoz_scene *from = item->parent;
	if (!from || !to || item->removed)
		return;

	if (from != to) {
		/* Placement: old parent -> top level -> new parent. */
		struct matrix4 from_top, to_top, top_to, old_to_new;
		/* Example: an item at (10, 10) in an unscaled, unrotated group drawn at (100, 50) has
		   from_top as a shift by (100, 50). Moved to the scene itself, to_top is identity and the
		   item's new position is (110, 60). */
		scene_to_top_level(from, &from_top);
		scene_to_top_level(to, &to_top);
		/* A group scaled to nothing has no inverse; the item then keeps its top-level coordinates
		   as if they were the group's own. */
		if (!matrix4_inv(&top_to, &to_top))
			matrix4_identity(&top_to);
		matrix4_mul(&old_to_new, &from_top, &top_to);
		scene_item_reparent_transform(item, &old_to_new);
	}

	ptrdiff_t idx = scene_item_index(item);
	/* The item is taken out first, so `index` refers to the list without it: moving A in A, B, C
	   to index 2 gives B, C, A. */
	if (idx >= 0)
		da_erase(from->items, (size_t)idx);

	if (index < 0 || (size_t)index > to->items.num)
		index = (ptrdiff_t)to->items.num;
	da_insert(to->items, (size_t)index, &item);

	if (from != to) {
		/* A group's own counter covers its members too: it is saved with the group. */
		if (item->id > to->id_counter)
			to->id_counter = item->id;
		/* Count in the new place first so a source shown in both never blinks. */
		item_count_attach(item, to);
		item_count_detach(item, from);
		item->parent = to;
		/* An item leaving a group for a scene takes the mode in force now; one moved between
		   scenes keeps its own; one entering a group stops being relative. */
		item->relative = !to->is_group && (from->is_group ? scene_relative_mode() : item->relative);
		scene_canvas_size(&item->ref_cx, &item->ref_cy);
		scene_item_update_transform(item);
		/* A new parent group is measured through the transform update above; the old one has to be
		   measured here. */
		if (from->is_group)
			scene_group_resize(from);
	}
}

void scene_remove_all_items(struct zoz_scene *scene)
{
	/* Taking the last item each time keeps the erase from shifting the others. */
	while (scene->items.num) {
		struct zoz_scene_item *item = scene->items.array[scene->items.num - 1];
		scene_item_detach(item);
	}
}

static void item_free(struct zoz_scene_item *item)
{
	/* The lock is held just long enough to unhook the item from its scene and take over the
	   running transition. The rest happens outside it, as releasing sources or render data can
	   lead into other parts of the engine. */
	scene_lock();
	/* The parent is NULL when the scene was destroyed first; its detached list is gone by then. */
	if (item->parent)
		da_erase_item(item->parent->detached, &item);
	zoz_source_t *running = item->running_transition;
	item->running_transition = NULL;
	scene_unlock();

	/* The stop handler has the bare item as its parameter, so it must be disconnected before the
	   memory is freed. */
	if (running)
		signal_handler_disconnect(zoz_source_get_signal_handler(running), "transition_stop",
					  on_visibility_transition_stop, item);
	scene_item_free_render_data(item);
	zoz_source_release(running);
	zoz_source_release(item->show_transition);
	zoz_source_release(item->hide_transition);
	zoz_data_release(item->private_settings);
	zoz_source_release(item->source);
	bfree(item);
}

void zoz_sceneitem_addref(zoz_sceneitem_t *item)
{
	if (item)
		os_atomic_inc_long(&item->refs);
}

void zoz_sceneitem_release(zoz_sceneitem_t *item)
{
	/* Just the release that brings the count to zero goes on to free the item. */
	if (!item || os_atomic_dec_long(&item->refs) != 0)
		return;
	/* Freeing may enter graphics; never do that under the scene lock. */
	if (lock_depth > 0) {
		struct deferred_op entry = {SCENE_OP_FREE_ITEM, item, NULL};
		da_push_back(deferred_ops, &entry);
	} else {
		item_free(item);
	}
}

void zoz_sceneitem_remove(zoz_sceneitem_t *item)
{
	if (!item)
		return;

	scene_lock();
	struct zoz_scene *scene = item->parent;
	/* A second removal, or one after the scene has gone, finds nothing to do and sends no signal. */
	bool removed = scene && !item->removed;
	if (removed) {
		/* Detaching queues the list's reference for release at the unlock below, so an extra one
		   is needed to hand the item to the signal handlers. */
		zoz_sceneitem_addref(item);
		scene_item_detach(item);
	}
	/* If the scene's source can no longer be referenced, the scene is going away and the signal is
	   skipped. */
	zoz_source_t *scene_source = removed ? zoz_source_get_ref(scene->source) : NULL;
	scene_unlock();

	if (removed) {
		if (scene_source)
			scene_emit(scene, "item_remove", item);
		zoz_source_release(scene_source);
		zoz_sceneitem_release(item);
	}
}

/* ---- the scene and group source types ---- */

static const char *scene_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return "Scene";
}

static const char *group_get_name(void *type_data)
{
	UNUSED_PARAMETER(type_data);
	return "Group";
}

/* Shared by both source types; is_group is fixed here and steers the common callbacks from then
   on. */
static void *scene_create_common(zoz_source_t *source, bool is_group)
{
	struct zoz_scene *scene = bzalloc(sizeof(*scene));
	scene->source = source;
	scene->is_group = is_group;
	signal_handler_add_array(zoz_source_get_signal_handler(source), scene_signals);

	scene_lock();
	/* From here on the removal of any source can reach this scene through on_source_remove. */
	da_push_back(all_scenes, &scene);
	scene_unlock();
	return scene;
}

static void *scene_create(zoz_data_t *settings, zoz_source_t *source)
{
	UNUSED_PARAMETER(settings);
	return scene_create_common(source, false);
}

static void *group_create(zoz_data_t *settings, zoz_source_t *source)
{
	UNUSED_PARAMETER(settings);
	return scene_create_common(source, true);
}

static void scene_destroy(void *data)
{
	struct zoz_scene *scene = data;

	scene_lock();
	da_erase_item(all_scenes, &scene);
	/* The list's storage goes with the last scene, so none is left behind at shutdown. */
	if (!all_scenes.num)
		da_free(all_scenes);
	scene_remove_all_items(scene);
	/* Items may outlive the scene when others hold references. Their parent pointers must be
	   cleared before the unlock, because that unlock runs the queued releases and the scene's
	   memory is freed right after. */
	for (size_t i = 0; i < scene->detached.num; i++)
		scene->detached.array[i]->parent = NULL;
	da_free(scene->detached);
	if (scene->group_item && scene->group_item->parent)
		scene->group_item = NULL;
	scene_unlock();

	da_free(scene->items);
	zoz_data_array_release(scene->last_items);
	bfree(scene);
}

static uint32_t scene_get_width(void *data)
{
	struct zoz_scene *scene = data;
	uint32_t cx, cy;
	/* A group reports the extent measured by scene_group_resize, while a plain scene is as large
	   as the canvas. */
	if (scene->is_group) {
		scene_lock();
		cx = scene->group_cx;
		scene_unlock();
		return cx;
	}
	scene_canvas_size(&cx, &cy);
	return cx;
}

static uint32_t scene_get_height(void *data)
{
	struct zoz_scene *scene = data;
	uint32_t cx, cy;
	if (scene->is_group) {
		scene_lock();
		cy = scene->group_cy;
		scene_unlock();
		return cy;
	}
	scene_canvas_size(&cx, &cy);
	return cy;
}

/* Replaces the items when the settings carry an items array this scene has not applied or written yet;
 * a re-apply of unchanged settings keeps the scene as it is. */
static void scene_update(void *data, zoz_data_t *settings)
{
	struct zoz_scene *scene = data;
	zoz_data_array_t *items = zoz_data_get_array(settings, "items");
	bool changed = false;

	scene_lock();
	if (zoz_data_has_user_value(settings, "id_counter")) {
		int64_t counter = zoz_data_get_int(settings, "id_counter");
		/* Only ever raised: lowering it to an older saved value could hand out ids that were
		   already used. */
		if (counter > scene->id_counter)
			scene->id_counter = counter;
	}
	/* Compared by identity, not by content: the array this scene last applied or stored is
	   recognised, and any other one replaces the items. */
	if (items && items != scene->last_items) {
		scene->missing_sources = !scene_load_items(scene, items);
		zoz_data_array_release(scene->last_items);
		scene->last_items = items;
		/* The scene now owns this reference, and clearing the local keeps the release below from
		   dropping it. */
		items = NULL;
		changed = true;
	}
	zoz_source_t *scene_source = changed ? zoz_source_get_ref(scene->source) : NULL;
	scene_unlock();

	zoz_data_array_release(items);
	if (scene_source) {
		scene_emit(scene, "refresh", NULL);
		zoz_source_release(scene_source);
	}
}

/* Second loading phase: every source of the collection exists now. */
static void scene_load(void *data, zoz_data_t *settings)
{
	struct zoz_scene *scene = data;
	bool reloaded = false;

	scene_lock();
	/* Needed only when the first attempt could not find every source. The whole array is applied
	   again, and the flag stays set if some are still missing. */
	if (scene->missing_sources && scene->last_items) {
		scene->missing_sources = !scene_load_items(scene, scene->last_items);
		reloaded = true;
	}
	zoz_source_t *scene_source = reloaded ? zoz_source_get_ref(scene->source) : NULL;
	scene_unlock();
	UNUSED_PARAMETER(settings);

	if (scene_source) {
		scene_emit(scene, "refresh", NULL);
		zoz_source_release(scene_source);
	}
}

static void scene_save(void *data, zoz_data_t *settings)
{
	struct zoz_scene *scene = data;

	scene_lock();
	zoz_data_array_t *items = scene_save_items(scene);
	zoz_data_set_array(settings, "items", items);
	zoz_data_set_int(settings, "id_counter", scene->id_counter);
	/* Remember the array as stored: a later update carrying it back is no change. */
	zoz_data_array_release(scene->last_items);
	scene->last_items = zoz_data_get_array(settings, "items");
	/* The stored array now describes the items as they are, so a later load has no reason to put
	   older ones back. */
	scene->missing_sources = false;
	scene_unlock();

	zoz_data_array_release(items);
}

/* Sources gathered under the lock, each with its own reference, so that callbacks can run after it
   is released. */
struct child_list {
	DARRAY(zoz_source_t *) sources;
};

static void push_child(struct child_list *list, zoz_source_t *source)
{
	/* A source that can no longer be referenced is being destroyed and is left out. */
	source = zoz_source_get_ref(source);
	if (source)
		da_push_back(list->sources, &source);
}

static void call_children(struct zoz_scene *scene, struct child_list *list, zoz_source_enum_proc_t cb, void *param)
{
	/* Uses the list up: each reference is given back after its callback, then the storage goes. */
	for (size_t i = 0; i < list->sources.num; i++) {
		cb(scene->source, list->sources.array[i], param);
		zoz_source_release(list->sources.array[i]);
	}
	da_free(list->sources);
}

static void scene_enum_active_sources(void *data, zoz_source_enum_proc_t cb, void *param)
{
	struct zoz_scene *scene = data;
	struct child_list list = {0};

	scene_lock();
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		/* Lists what the item counts toward, matching item_count_attach. During a hide transition
		   the item itself is no longer visible, but its transition is still reported. */
		if (item->visible)
			push_child(&list, item->source);
		if (item->running_transition)
			push_child(&list, item->running_transition);
	}
	scene_unlock();

	call_children(scene, &list, cb, param);
}

static void scene_enum_all_sources(void *data, zoz_source_enum_proc_t cb, void *param)
{
	struct zoz_scene *scene = data;
	struct child_list list = {0};

	scene_lock();
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		/* Visibility plays no part here: hidden items and transitions that are merely assigned are
		   reported too. */
		push_child(&list, item->source);
		if (item->show_transition)
			push_child(&list, item->show_transition);
		if (item->hide_transition)
			push_child(&list, item->hide_transition);
	}
	scene_unlock();

	call_children(scene, &list, cb, param);
}

bool zoz_scene_enum_audio_sources(zoz_source_t *scene_source, zoz_source_enum_proc_t cb, void *param)
{
	if (!scene_source || scene_source->info.type != ZOZ_SOURCE_TYPE_SCENE || !scene_source->data || !cb)
		return false;
	struct zoz_scene *scene = scene_source->data;
	struct child_list list = {0};

	/* A running show/hide transition plays the item's source faded in or out, so it stands in for the source
	 * rather than adding to it. */
	scene_lock();
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		if (item->running_transition)
			push_child(&list, item->running_transition);
		else if (item->visible)
			push_child(&list, item->source);
	}
	scene_unlock();

	call_children(scene, &list, cb, param);
	return true;
}

static bool scene_audio_render(void *data, uint64_t *ts_out, struct zoz_source_audio_mix *audio_output, uint32_t mixers,
			       size_t channels, size_t sample_rate)
{
	struct zoz_scene *scene = data;
	return zoz_audio_composite_render(scene->source, ts_out, audio_output, mixers, channels, sample_rate);
}

/* Keeps transforms in step with source sizes and the canvas, and ends finished show/hide transitions. */
static void scene_video_tick(void *data, float seconds)
{
	struct zoz_scene *scene = data;
	UNUSED_PARAMETER(seconds);

	scene_lock();
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		/* The sync marks the item pending when the canvas has changed, so the check below catches
		   both causes. A deferred item stays pending and is looked at again on the next tick. */
		scene_item_sync_canvas(item);
		if (scene_item_size_changed(item))
			scene_item_update_transform(item);
	}
	scene_unlock();
}

static struct zoz_source_info scene_info = {
	.id = "scene",
	.type = ZOZ_SOURCE_TYPE_SCENE,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CUSTOM_DRAW | ZOZ_SOURCE_COMPOSITE,
	.get_name = scene_get_name,
	.create = scene_create,
	.destroy = scene_destroy,
	.get_width = scene_get_width,
	.get_height = scene_get_height,
	.update = scene_update,
	.video_tick = scene_video_tick,
	.video_render = scene_video_render,
	.enum_active_sources = scene_enum_active_sources,
	.save = scene_save,
	.load = scene_load,
	.enum_all_sources = scene_enum_all_sources,
	.audio_render = scene_audio_render,
};

/* Differs from the scene type in id, name and create callback alone; the shared callbacks tell the
   two apart by is_group. */
static struct zoz_source_info group_info = {
	.id = "group",
	.type = ZOZ_SOURCE_TYPE_SCENE,
	.output_flags = ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CUSTOM_DRAW | ZOZ_SOURCE_COMPOSITE,
	.get_name = group_get_name,
	.create = group_create,
	.destroy = scene_destroy,
	.get_width = scene_get_width,
	.get_height = scene_get_height,
	.update = scene_update,
	.video_tick = scene_video_tick,
	.video_render = scene_video_render,
	.enum_active_sources = scene_enum_active_sources,
	.save = scene_save,
	.load = scene_load,
	.enum_all_sources = scene_enum_all_sources,
	.audio_render = scene_audio_render,
};

/* Carries a removal out of the lock: it holds one reference to the item and one to its scene's
   source until the signal has been sent. */
struct removed_entry {
	struct zoz_scene_item *item;
	zoz_source_t *scene_source;
};

/* A removed source leaves every scene and group at once. */
static void on_source_remove(void *param, calldata_t *cd)
{
	zoz_source_t *removed = calldata_ptr(cd, "source");
	DARRAY(struct removed_entry) entries;
	UNUSED_PARAMETER(param);
	if (!removed)
		return;

	da_init(entries);
	scene_lock();
	for (size_t s = 0; s < all_scenes.num; s++) {
		struct zoz_scene *scene = all_scenes.array[s];
		/* The same source may appear several times in one scene, so the search continues after a
		   hit, backwards because each detach shortens the list. */
		for (size_t i = scene->items.num; i > 0; i--) {
			struct zoz_scene_item *item = scene->items.array[i - 1];
			if (item->source != removed)
				continue;
			zoz_source_t *scene_source = zoz_source_get_ref(scene->source);
			if (!scene_source)
				continue;
			struct removed_entry entry = {item, scene_source};
			zoz_sceneitem_addref(item);
			scene_item_detach(item);
			da_push_back(entries, &entry);
		}
	}
	scene_unlock();

	/* Signals follow only after all scenes have been cleared, so a handler does not meet the
	   removed source in a scene whose turn has yet to come. */
	for (size_t i = 0; i < entries.num; i++) {
		scene_emit(entries.array[i].item->parent, "item_remove", entries.array[i].item);
		zoz_sceneitem_release(entries.array[i].item);
		zoz_source_release(entries.array[i].scene_source);
	}
	da_free(entries);
}

void zoz_scene_types_init(void)
{
	zoz_register_source(&scene_info);
	zoz_register_source(&group_info);
	signal_handler_connect(zoz_get_signal_handler(), "source_remove", on_source_remove, NULL);
}

/* ---- scenes ---- */

zoz_scene_t *zoz_scene_create(const char *name)
{
	/* The reference from creating the source passes to the caller together with the scene, and
	   zoz_scene_release gives it back. If no scene data came with the source, it is released and
	   the result is NULL. */
	zoz_source_t *source = zoz_source_create("scene", name, NULL, NULL);
	struct zoz_scene *scene = scene_of(source);
	if (!scene)
		zoz_source_release(source);
	return scene;
}

zoz_scene_t *zoz_scene_create_private(const char *name)
{
	zoz_source_t *source = zoz_source_create_private("scene", name, NULL);
	struct zoz_scene *scene = scene_of(source);
	if (!scene)
		zoz_source_release(source);
	return scene;
}

zoz_scene_t *zoz_scene_get_ref(zoz_scene_t *scene)
{
	/* A scene has no count of its own; its lifetime is that of its source. The result is NULL when
	   the source can no longer be referenced. */
	return scene && zoz_source_get_ref(scene->source) ? scene : NULL;
}

void zoz_scene_release(zoz_scene_t *scene)
{
	if (scene)
		zoz_source_release(scene->source);
}

zoz_source_t *zoz_scene_get_source(const zoz_scene_t *scene)
{
	/* Borrowed: no reference is added for the caller. */
	return scene ? scene->source : NULL;
}

zoz_scene_t *zoz_scene_from_source(const zoz_source_t *source)
{
	/* Gives NULL for a group, just as zoz_group_from_source gives NULL for a plain scene; scene_of
	   accepts both. */
	return source && is_scene_id(source, "scene") ? scene_of(source) : NULL;
}

zoz_scene_t *zoz_group_from_source(const zoz_source_t *source)
{
	return source && is_scene_id(source, "group") ? scene_of(source) : NULL;
}

zoz_sceneitem_t *zoz_scene_add(zoz_scene_t *scene, zoz_source_t *source)
{
	if (!scene || !source)
		return NULL;

	scene_lock();
	struct zoz_scene_item *item = scene_item_create(scene, source, 0, true, -1);
	if (item) {
		/* A group filled before it was placed has only noted its size and left its members where
		   they were. Now that an item shows it, the postponed shift can be made. */
		scene_group_resize(zoz_group_from_source(source));
		/* A handler of "item_add" may remove the item again, so it is held until the signal has
		   been delivered. */
		zoz_sceneitem_addref(item);
	}
	scene_unlock();

	if (item) {
		scene_emit(scene, "item_add", item);
		/* The list keeps its own reference; the borrowed pointer stays valid while the item is listed. */
		zoz_sceneitem_release(item);
	}
	return item;
}

/* A copy of the item list with a reference per item, so callbacks may add, remove or reorder while
   it is walked. An item removed meanwhile is still visited. */
struct item_snapshot {
	DARRAY(struct zoz_scene_item *) items;
};

static void snapshot_items(struct zoz_scene *scene, struct item_snapshot *snap)
{
	da_init(snap->items);
	scene_lock();
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		zoz_sceneitem_addref(item);
		da_push_back(snap->items, &item);
	}
	scene_unlock();
}

static void release_snapshot(struct item_snapshot *snap)
{
	for (size_t i = 0; i < snap->items.num; i++)
		zoz_sceneitem_release(snap->items.array[i]);
	da_free(snap->items);
}

void zoz_scene_enum_items(zoz_scene_t *scene, zoz_scene_enum_cb_t callback, void *param)
{
	if (!scene || !callback)
		return;

	struct item_snapshot snap;
	snapshot_items(scene, &snap);
	for (size_t i = 0; i < snap.items.num; i++) {
		/* A callback that returns false ends the walk; the references of items not visited are
		   released all the same. */
		if (!callback(scene, snap.items.array[i], param))
			break;
	}
	release_snapshot(&snap);
}

void zoz_sceneitem_group_enum_items(zoz_sceneitem_t *group, zoz_scene_enum_cb_t callback, void *param)
{
	zoz_scene_t *scene = zoz_sceneitem_group_get_scene(group);
	if (scene)
		zoz_scene_enum_items(scene, callback, param);
}

static struct zoz_scene_item *find_by_id(struct zoz_scene *scene, int64_t id, int depth)
{
	for (size_t i = 0; i < scene->items.num; i++) {
		if (scene->items.array[i]->id == id)
			return scene->items.array[i];
	}
	/* Direct items are searched before groups, and the search goes one level down: members of a
	   group are found, members of a group inside that group are not. */
	if (depth > 0)
		return NULL;
	for (size_t i = 0; i < scene->items.num; i++) {
		struct zoz_scene *group = scene_of(scene->items.array[i]->source);
		if (group && group->is_group) {
			struct zoz_scene_item *found = find_by_id(group, id, depth + 1);
			if (found)
				return found;
		}
	}
	return NULL;
}

zoz_sceneitem_t *zoz_scene_find_sceneitem_by_id(zoz_scene_t *scene, int64_t id)
{
	if (!scene)
		return NULL;
	scene_lock();
	struct zoz_scene_item *item = find_by_id(scene, id, 0);
	scene_unlock();
	/* Borrowed pointer without a reference, valid while the item stays alive by other means. */
	return item;
}

zoz_sceneitem_t *zoz_scene_get_group(zoz_scene_t *scene, const char *name)
{
	if (!scene || !name)
		return NULL;

	struct zoz_scene_item *found = NULL;
	scene_lock();
	for (size_t i = 0; i < scene->items.num && !found; i++) {
		struct zoz_scene_item *item = scene->items.array[i];
		const char *item_name = zoz_source_get_name(item->source);
		/* Considers direct items that show a group and returns the first whose name matches
		   exactly. */
		if (zoz_group_from_source(item->source) && item_name && strcmp(item_name, name) == 0)
			found = item;
	}
	scene_unlock();
	return found;
}

void zoz_scene_prune_sources(zoz_scene_t *scene)
{
	if (!scene)
		return;

	DARRAY(struct zoz_scene_item *) pruned;
	da_init(pruned);

	scene_lock();
	/* The scene and the groups it holds directly are collected before anything is detached, so
	   changes to the item list cannot upset the search. The array has room for the scene and 63
	   groups. */
	struct zoz_scene *scenes[64];
	size_t num_scenes = 0;
	scenes[num_scenes++] = scene;
	for (size_t i = 0; i < scene->items.num && num_scenes < 64; i++) {
		struct zoz_scene *group = scene_of(scene->items.array[i]->source);
		if (group && group->is_group)
			scenes[num_scenes++] = group;
	}
	for (size_t s = 0; s < num_scenes; s++) {
		for (size_t i = scenes[s]->items.num; i > 0; i--) {
			struct zoz_scene_item *item = scenes[s]->items.array[i - 1];
			if (!zoz_source_removed(item->source))
				continue;
			zoz_sceneitem_addref(item);
			scene_item_detach(item);
			da_push_back(pruned, &item);
		}
	}
	/* Keeps the scene itself alive until the signals below have been sent. */
	zoz_source_t *scene_source = zoz_source_get_ref(scene->source);
	scene_unlock();

	for (size_t i = 0; i < pruned.num; i++) {
		scene_emit(pruned.array[i]->parent, "item_remove", pruned.array[i]);
		zoz_sceneitem_release(pruned.array[i]);
	}
	da_free(pruned);
	zoz_source_release(scene_source);
}

void zoz_scene_atomic_update(zoz_scene_t *scene, zoz_scene_atomic_update_func func, void *param)
{
	if (!scene || !func)
		return;
	zoz_source_t *source = zoz_source_get_ref(scene->source);
	if (!source)
		return;

	scene_lock();
	/* Queued work from everything `func` does is held until the lock is finally released, so other
	   threads see the changes as one step. Setters called from it still emit their signals at
	   once, while this lock is held. */
	func(param, scene);
	scene_unlock();

	zoz_source_release(source);
}

/* ---- item state ---- */

zoz_source_t *zoz_sceneitem_get_source(const zoz_sceneitem_t *item)
{
	return item ? item->source : NULL;
}

zoz_scene_t *zoz_sceneitem_get_scene(const zoz_sceneitem_t *item)
{
	if (!item)
		return NULL;
	scene_lock();
	/* A removed item still reports the scene it was in until that scene is destroyed. */
	struct zoz_scene *scene = item->parent;
	scene_unlock();
	return scene;
}

int64_t zoz_sceneitem_get_id(const zoz_sceneitem_t *item)
{
	if (!item)
		return 0;
	scene_lock();
	int64_t id = item->id;
	scene_unlock();
	return id;
}

void zoz_sceneitem_set_id(zoz_sceneitem_t *item, int64_t id)
{
	if (!item || id <= 0)
		return;
	scene_lock();
	item->id = id;
	/* Raises the counters so that ids generated later go beyond this one. */
	if (item->parent)
		scene_note_id(item->parent, id);
	scene_unlock();
}

/* Sets a flag under the lock and emits `on`/`off` (with the flag under `flag_name`) when it changed. */
static bool set_flag(struct zoz_scene_item *item, size_t offset, bool value, const char *on, const char *off,
		     const char *flag_name)
{
	if (!item)
		return false;

	scene_lock();
	/* The offset must name a bool field of the item; passing it lets selection and locking share
	   one routine. */
	bool *flag = (bool *)((uint8_t *)item + offset);
	/* Signals are sent for real changes only, and a removed item no longer changes. */
	bool changed = *flag != value && !item->removed && item->parent;
	struct zoz_scene *scene = item->parent;
	if (changed)
		*flag = value;
	zoz_source_t *scene_source = changed ? zoz_source_get_ref(scene->source) : NULL;
	scene_unlock();

	if (scene_source) {
		emit_full(scene, value ? on : off, item, flag_name, value);
		zoz_source_release(scene_source);
	}
	return true;
}

bool zoz_sceneitem_select(zoz_sceneitem_t *item, bool select)
{
	return set_flag(item, offsetof(struct zoz_scene_item, selected), select, "item_select", "item_deselect", NULL);
}

bool zoz_sceneitem_selected(const zoz_sceneitem_t *item)
{
	if (!item)
		return false;
	scene_lock();
	bool selected = item->selected;
	scene_unlock();
	return selected;
}

bool zoz_sceneitem_set_locked(zoz_sceneitem_t *item, bool lock)
{
	/* Both directions use the same signal, with the new state in its "locked" parameter; selection
	   has two signals and carries no flag. */
	return set_flag(item, offsetof(struct zoz_scene_item, locked), lock, "item_locked", "item_locked", "locked");
}

bool zoz_sceneitem_locked(const zoz_sceneitem_t *item)
{
	if (!item)
		return false;
	scene_lock();
	bool locked = item->locked;
	scene_unlock();
	return locked;
}

/* Plays the item's show or hide transition, when it has one with a duration. Lock held. */
static void start_visibility_transition(struct zoz_scene_item *item, bool visible);

bool zoz_sceneitem_set_visible(zoz_sceneitem_t *item, bool visible)
{
	if (!item)
		return false;

	scene_lock();
	struct zoz_scene *scene = item->parent;
	bool changed = scene && !item->removed && item->visible != visible;
	if (changed) {
		/* A hiding item's source stays shown through its hide transition: that one starts first. */
		if (visible) {
			item->visible = true;
			count_attach(item->source, scene);
			start_visibility_transition(item, true);
		} else {
			start_visibility_transition(item, false);
			count_detach(item->source, scene);
			item->visible = false;
		}
		if (scene->is_group)
			scene_group_resize(scene);
	}
	zoz_source_t *scene_source = changed ? zoz_source_get_ref(scene->source) : NULL;
	scene_unlock();

	if (scene_source) {
		emit_full(scene, "item_visible", item, "visible", visible);
		zoz_source_release(scene_source);
	}
	/* True means that there was an item, not that its visibility changed. */
	return true;
}

bool zoz_sceneitem_visible(const zoz_sceneitem_t *item)
{
	if (!item)
		return false;
	scene_lock();
	bool visible = item->visible;
	scene_unlock();
	return visible;
}

void zoz_sceneitem_set_order(zoz_sceneitem_t *item, enum zoz_order_movement movement)
{
	if (!item)
		return;

	scene_lock();
	struct zoz_scene *scene = item->parent;
	ptrdiff_t idx = scene_item_index(item);
	/* The target is computed only for a listed item, so the list has at least one entry and num -
	   1 cannot wrap around. */
	size_t to = idx >= 0 ? order_movement_target((size_t)idx, scene->items.num - 1, movement) : 0;
	bool moved = idx >= 0 && to != (size_t)idx;
	if (moved)
		da_move_item(scene->items, (size_t)idx, to);
	zoz_source_t *scene_source = moved ? zoz_source_get_ref(scene->source) : NULL;
	scene_unlock();

	if (scene_source) {
		scene_emit(scene, "reorder", NULL);
		zoz_source_release(scene_source);
	}
}

zoz_data_t *zoz_sceneitem_get_private_settings(zoz_sceneitem_t *item)
{
	if (!item)
		return NULL;
	/* The caller gets a reference of its own and has to release it. */
	zoz_data_addref(item->private_settings);
	return item->private_settings;
}

void zoz_sceneitem_set_scale_filter(zoz_sceneitem_t *item, enum zoz_scale_type filter)
{
	if (!item)
		return;
	/* Neither the matrices nor the group's extent depend on this value, so nothing is recomputed
	   and no signal is sent. */
	scene_lock();
	item->scale_filter = filter;
	scene_unlock();
}

enum zoz_scale_type zoz_sceneitem_get_scale_filter(const zoz_sceneitem_t *item)
{
	if (!item)
		return ZOZ_SCALE_DISABLE;
	scene_lock();
	enum zoz_scale_type filter = item->scale_filter;
	scene_unlock();
	return filter;
}

void zoz_sceneitem_set_blending_method(zoz_sceneitem_t *item, enum zoz_blending_method method)
{
	if (!item)
		return;
	scene_lock();
	item->blend_method = method;
	scene_unlock();
}

enum zoz_blending_method zoz_sceneitem_get_blending_method(const zoz_sceneitem_t *item)
{
	if (!item)
		return ZOZ_BLEND_METHOD_DEFAULT;
	scene_lock();
	enum zoz_blending_method method = item->blend_method;
	scene_unlock();
	return method;
}

void zoz_sceneitem_set_blending_mode(zoz_sceneitem_t *item, enum zoz_blending_type type)
{
	if (!item)
		return;
	scene_lock();
	item->blend_type = type;
	scene_unlock();
}

enum zoz_blending_type zoz_sceneitem_get_blending_mode(const zoz_sceneitem_t *item)
{
	if (!item)
		return ZOZ_BLEND_NORMAL;
	scene_lock();
	enum zoz_blending_type type = item->blend_type;
	scene_unlock();
	return type;
}

/* ---- show/hide transitions ---- */

static zoz_source_t **transition_slot(struct zoz_scene_item *item, bool show)
{
	return show ? &item->show_transition : &item->hide_transition;
}

void zoz_sceneitem_set_transition(zoz_sceneitem_t *item, bool show, zoz_source_t *transition)
{
	if (!item)
		return;
	/* The new reference is taken before the old one is released, so assigning the transition
	   already in the slot cannot drop its last reference. */
	zoz_source_t *ref = zoz_source_get_ref(transition);

	scene_lock();
	zoz_source_t **slot = transition_slot(item, show);
	zoz_source_t *old = *slot;
	*slot = ref;
	scene_unlock();

	/* Released after the lock, since this can be the last reference and would then destroy the
	   transition. */
	zoz_source_release(old);
}

zoz_source_t *zoz_sceneitem_get_transition(const zoz_sceneitem_t *item, bool show)
{
	if (!item)
		return NULL;
	scene_lock();
	zoz_source_t *transition = *transition_slot((struct zoz_scene_item *)item, show);
	scene_unlock();
	/* Borrowed: the item's slot keeps the reference. */
	return transition;
}

/* A duration of zero switches the transition off: start_visibility_transition then returns without
   starting a run. */
void zoz_sceneitem_set_transition_duration(zoz_sceneitem_t *item, bool show, uint32_t duration_ms)
{
	if (!item)
		return;
	scene_lock();
	if (show)
		item->show_duration = duration_ms;
	else
		item->hide_duration = duration_ms;
	scene_unlock();
}

uint32_t zoz_sceneitem_get_transition_duration(const zoz_sceneitem_t *item, bool show)
{
	if (!item)
		return 0;
	scene_lock();
	uint32_t duration = show ? item->show_duration : item->hide_duration;
	scene_unlock();
	return duration;
}

/* Everything a transition start needs, gathered under the lock and used after it.
   run_visibility_transition gives the references back and frees the struct. */
struct visibility_run {
	struct zoz_scene_item *item; /* own reference */
	zoz_source_t *transition;    /* own reference */
	zoz_source_t *previous;      /* run it replaces, own reference or NULL */
	zoz_source_t *source;        /* own reference */
	uint32_t duration;
	bool show;
};

/* Ends the item's part in a run: the transition stops counting as shown by the item's scene. */
static void visibility_run_ended(struct zoz_scene_item *item, zoz_source_t *transition)
{
	scene_lock();
	/* A stop can arrive for a run that has already been replaced; it must leave the newer run's
	   state alone. */
	bool current = item->running_transition == transition;
	if (current) {
		item->running_transition = NULL;
		if (item->parent && !item->removed)
			count_detach(transition, item->parent);
		/* Gives up the reference held by running_transition, after the detach queued just above
		   has been carried out. */
		scene_defer(SCENE_OP_RELEASE_SOURCE, transition);
	}
	scene_unlock();
}

static void on_visibility_transition_stop(void *param, calldata_t *cd)
{
	struct zoz_scene_item *item = param;
	zoz_source_t *transition = calldata_ptr(cd, "source");
	if (!transition)
		return;
	/* The handler serves one run; the next run connects it again. */
	signal_handler_disconnect(zoz_source_get_signal_handler(transition), "transition_stop",
				  on_visibility_transition_stop, item);
	visibility_run_ended(item, transition);
}

/* Runs after the scene lock: transitions change what they show through the engine's counts. */
static void run_visibility_transition(void *param)
{
	struct visibility_run *run = param;
	signal_handler_t *signals = zoz_source_get_signal_handler(run->transition);

	if (run->previous) {
		/* Disconnected before the forced stop. If the old and new runs use the same transition,
		   its stop signal would otherwise match running_transition and end the new run before it
		   began. */
		signal_handler_disconnect(zoz_source_get_signal_handler(run->previous), "transition_stop",
					  on_visibility_transition_stop, run->item);
		zoz_transition_force_stop(run->previous);
		zoz_source_release(run->previous);
	}

	zoz_transition_set_size(run->transition, zoz_source_get_width(run->source), zoz_source_get_height(run->source));
	/* Connected before the start so that a stop coming right away is not missed. */
	signal_handler_connect(signals, "transition_stop", on_visibility_transition_stop, run->item);
	/* Showing runs from nothing to the source, hiding from the source to nothing. */
	zoz_transition_set(run->transition, run->show ? NULL : run->source);
	if (!zoz_transition_start(run->transition, ZOZ_TRANSITION_MODE_AUTO, run->duration,
				  run->show ? run->source : NULL)) {
		/* If the start fails, no stop is waited for: the run is ended here and the item goes back
		   to being drawn by its visibility alone. */
		signal_handler_disconnect(signals, "transition_stop", on_visibility_transition_stop, run->item);
		visibility_run_ended(run->item, run->transition);
	}

	zoz_source_release(run->transition);
	zoz_source_release(run->source);
	zoz_sceneitem_release(run->item);
	bfree(run);
}

static void start_visibility_transition(struct zoz_scene_item *item, bool visible)
{
	zoz_source_t *transition = visible ? item->show_transition : item->hide_transition;
	uint32_t duration = visible ? item->show_duration : item->hide_duration;
	/* Without a transition, a duration or a parent the item simply switches. */
	if (!transition || !duration || !item->parent)
		return;

	struct visibility_run *run = bzalloc(sizeof(*run));
	run->transition = zoz_source_get_ref(transition);
	run->source = zoz_source_get_ref(item->source);
	/* Either source may already be on its way out; in that case the item switches without a
	   transition. */
	if (!run->transition || !run->source) {
		zoz_source_release(run->transition);
		zoz_source_release(run->source);
		bfree(run);
		return;
	}
	zoz_sceneitem_addref(item);
	run->item = item;
	run->duration = duration;
	run->show = visible;

	/* The item shows the transition instead of its source until the run stops. */
	run->previous = item->running_transition;
	/* The item's reference to the old run passes to `run`; the count it had through the scene is
	   taken back before the new one is added. */
	if (run->previous)
		count_detach(run->previous, item->parent);
	item->running_transition = zoz_source_get_ref(transition);
	count_attach(transition, item->parent);
	/* Queued behind the count changes above, so the new transition is already counted for the
	   scene when it starts. */
	scene_defer_call(run_visibility_transition, run);
}
