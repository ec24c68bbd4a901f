/*
 * Keeps the ordered filter chain of a source and draws the source through it. Index 0 lies next to
 * the source; drawing starts at the highest filter that renders, and that filter pulls in what
 * lies below it through zoz_source_skip_video_filter() or zoz_source_process_filter_begin(). Each
 * attached filter's filter_target names its neighbour below and is set again after every
 * insertion, removal or move. Filters that use an effect call zoz_source_process_filter_begin() to
 * prepare the input and then zoz_source_process_filter_end() to draw it. Restoring a backup reuses
 * live filters where it can and otherwise goes through the same attach and remove steps as single
 * edits.
 */
#include "zoz-internal.h"
#include "scene-internal.h"
#include "core/video-internal.h"
#include "graphics/vec4.h"
#include "util/dstr.h"

/* A filter chain holds one reference to each filter. Chain edits happen under the parent's filter_mutex;
 * callbacks and signals run on snapshots, after the mutex is released. */

static inline bool is_async_video(uint32_t flags)
{
	/* Compares with the whole constant, so if it combines several bits, all of them have to be
	   set. */
	return (flags & ZOZ_SOURCE_ASYNC_VIDEO) == ZOZ_SOURCE_ASYNC_VIDEO;
}

/* Caller holds parent->filter_mutex. */
static void relink_targets_locked(struct zoz_source *parent)
{
	/* For a chain of a, b, c this makes a target the parent, b target a and c target b. */
	for (size_t i = 0; i < parent->filters.num; i++)
		parent->filters.array[i]->filter_target = i ? parent->filters.array[i - 1] : parent;
}

/* The caller owns the array and one reference per entry, which release_list() gives back. A filter
   that yields no reference is left out, so the result can be shorter than `limit` and entries need
   not sit at their chain index. */
size_t zoz_source_snapshot_filters(struct zoz_source *parent, size_t limit, struct zoz_source ***out)
{
	DARRAY(struct zoz_source *) list = {0};
	pthread_mutex_lock(&parent->filter_mutex);
	/* The limit counts from the bottom: 2 on a chain of a, b, c gives a and b, which is what lies
	   below c. */
	size_t count = parent->filters.num < limit ? parent->filters.num : limit;
	for (size_t i = 0; i < count; i++) {
		struct zoz_source *f = zoz_source_get_ref(parent->filters.array[i]);
		if (f)
			da_push_back(list, &f);
	}
	pthread_mutex_unlock(&parent->filter_mutex);
	*out = list.array;
	return list.num;
}

static void release_list(struct zoz_source **list, size_t count)
{
	for (size_t i = 0; i < count; i++)
		zoz_source_release(list[i]);
	bfree(list);
}

/* The filter must still be referenced by the caller while this runs, which is why removal releases
   it only afterwards. */
static void filter_signal(struct zoz_source *parent, struct zoz_source *filter, const char *signal,
			  const char *global_signal)
{
	uint8_t stack[128];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "source", parent);
	calldata_set_ptr(&cd, "filter", filter);
	signal_handler_signal(parent->context.signals, signal, &cd);

	/* Filters of private sources are announced on the parent's handler only. */
	signal_handler_t *global = zoz_get_signal_handler();
	if (global && !parent->context.private_object)
		signal_handler_signal(global, global_signal, &cd);
}

/* A filter follows its parent's showing and active state while it is attached. */
static void follow_parent(struct zoz_source *parent, struct zoz_source *filter, bool attach)
{
	/* Takes at most one showing and one active count, depending on the parent's state at this
	   moment. Detaching gives them back in the opposite order. */
	if (attach) {
		if (zoz_source_showing(parent))
			zoz_source_inc_showing(filter);
		if (zoz_source_active(parent))
			zoz_source_inc_active(filter);
	} else {
		if (zoz_source_active(parent))
			zoz_source_dec_active(filter);
		if (zoz_source_showing(parent))
			zoz_source_dec_showing(filter);
	}
}

/* The callback may add, remove or reorder filters: it runs without the mutex on a referenced
   snapshot, and so sees the chain as it was at the start. */
void zoz_source_enum_filters(zoz_source_t *source, zoz_source_enum_proc_t callback, void *param)
{
	if (!source || !callback)
		return;
	struct zoz_source **list;
	size_t count = zoz_source_snapshot_filters(source, SIZE_MAX, &list);
	for (size_t i = 0; i < count; i++)
		callback(source, list[i], param);
	release_list(list, count);
}

static bool can_attach(struct zoz_source *source, struct zoz_source *filter)
{
	if (filter->info.type != ZOZ_SOURCE_TYPE_FILTER) {
		blog(LOG_WARNING, "'%s' (%s) is not a filter; not added to '%s'", filter->context.name, filter->id,
		     source->context.name);
		return false;
	}
	if (filter == source) {
		blog(LOG_WARNING, "Filter '%s' cannot be added to itself", filter->context.name);
		return false;
	}
	/* An async video filter works on the source's frames before they are drawn, and a source
	   without such frames has nothing to give it. */
	if (is_async_video(filter->info.output_flags) && !is_async_video(source->info.output_flags)) {
		blog(LOG_WARNING, "Async video filter '%s' (%s) needs an async source; '%s' is not one",
		     filter->context.name, filter->id, source->context.name);
		return false;
	}
	return true;
}

/* Appends a new reference of `filter` at `index` (SIZE_MAX: at the end); false when it is attached. */
static bool attach(struct zoz_source *source, struct zoz_source *filter, size_t index)
{
	if (!can_attach(source, filter))
		return false;
	/* This reference belongs to the chain; the caller keeps its own and still has to release it. */
	filter = zoz_source_get_ref(filter);
	if (!filter)
		return false;

	pthread_mutex_lock(&source->filter_mutex);
	/* A set parent means the filter sits on some chain, this one or another, so a filter has at
	   most one parent and cannot appear twice. The reference just taken is given back. */
	if (filter->filter_parent) {
		pthread_mutex_unlock(&source->filter_mutex);
		blog(LOG_WARNING, "Filter '%s' is already attached to '%s'", filter->context.name,
		     filter->filter_parent->context.name);
		zoz_source_release(filter);
		return false;
	}
	/* Makes any index past the end an append, which is how SIZE_MAX works. */
	if (index > source->filters.num)
		index = source->filters.num;
	da_insert(source->filters, index, &filter);
	filter->filter_parent = source;
	relink_targets_locked(source);
	pthread_mutex_unlock(&source->filter_mutex);

	follow_parent(source, filter, true);
	return true;
}

/* A refused filter causes no signal. Either way the caller's reference is untouched. */
void zoz_source_filter_add(zoz_source_t *source, zoz_source_t *filter)
{
	if (!source || !filter)
		return;
	if (!attach(source, filter, SIZE_MAX))
		return;
	filter_signal(source, filter, "filter_add", "source_filter_add");
	blog(LOG_DEBUG, "- filter '%s' (%s) added to source '%s'", filter->context.name, filter->id,
	     source->context.name);
}

/* Takes `filter` off the chain; the chain's reference passes to the caller. */
static bool detach(struct zoz_source *source, struct zoz_source *filter)
{
	pthread_mutex_lock(&source->filter_mutex);
	size_t idx = da_find(source->filters, &filter, 0);
	/* Not on this chain, perhaps because another thread removed it first. Returning false keeps
	   the caller from signalling or releasing a reference it was not given. */
	if (idx == DARRAY_INVALID) {
		pthread_mutex_unlock(&source->filter_mutex);
		return false;
	}
	da_erase(source->filters, idx);
	/* Clearing the parent makes the filter attachable again, and the rest is relinked before the
	   mutex is released, so no target still points at it. */
	filter->filter_parent = NULL;
	filter->filter_target = NULL;
	relink_targets_locked(source);
	pthread_mutex_unlock(&source->filter_mutex);

	follow_parent(source, filter, false);
	if (filter->data && filter->info.filter_remove)
		filter->info.filter_remove(filter->data, source);
	return true;
}

void zoz_source_filter_remove(zoz_source_t *source, zoz_source_t *filter)
{
	if (!source || !filter)
		return;
	if (!detach(source, filter))
		return;
	filter_signal(source, filter, "filter_remove", "source_filter_remove");
	blog(LOG_DEBUG, "- filter '%s' (%s) removed from source '%s'", filter->context.name, filter->id,
	     source->context.name);
	/* Gives up the reference that detach() passed on. It comes last because the signal and the log
	   line still use the filter. */
	zoz_source_release(filter);
}

/* Unlike zoz_source_filter_remove(), this sends no signals and leaves the showing and active
   counts alone. */
void zoz_source_free_filters(struct zoz_source *source)
{
	pthread_mutex_lock(&source->filter_mutex);
	DARRAY(struct zoz_source *) old = {0};
	/* Empties the chain in one step: the references move to the local list, and other threads find
	   no filters once the mutex is free. */
	da_move(old, source->filters);
	for (size_t i = 0; i < old.num; i++) {
		old.array[i]->filter_parent = NULL;
		old.array[i]->filter_target = NULL;
	}
	pthread_mutex_unlock(&source->filter_mutex);

	for (size_t i = 0; i < old.num; i++) {
		struct zoz_source *filter = old.array[i];
		if (filter->data && filter->info.filter_remove)
			filter->info.filter_remove(filter->data, source);
		zoz_source_release(filter);
	}
	da_free(old);
}

static void reorder_signal(struct zoz_source *source)
{
	zoz_source_signal(source, "reorder_filters");
}

void zoz_source_filter_set_order(zoz_source_t *source, zoz_source_t *filter, enum zoz_order_movement movement)
{
	if (!source || !filter)
		return;

	pthread_mutex_lock(&source->filter_mutex);
	size_t idx = da_find(source->filters, &filter, 0);
	/* An empty chain would make the unsigned subtraction wrap, so it is handled apart. */
	size_t last = source->filters.num ? source->filters.num - 1 : 0;
	size_t to = idx;
	if (idx != DARRAY_INVALID) {
		to = order_movement_target(idx, last, movement);
		/* A move that leads back to the same place, or a filter not on the chain, changes nothing
		   and sends no signal. */
		if (to != idx) {
			da_move_item(source->filters, idx, to);
			relink_targets_locked(source);
		}
	}
	pthread_mutex_unlock(&source->filter_mutex);

	if (idx != DARRAY_INVALID && to != idx)
		reorder_signal(source);
}

/* The index holds only for the moment of the call, since the chain can change as soon as the mutex
   is released. A filter not on the chain gives -1. */
int zoz_source_filter_get_index(zoz_source_t *source, zoz_source_t *filter)
{
	if (!source || !filter)
		return -1;
	pthread_mutex_lock(&source->filter_mutex);
	size_t idx = da_find(source->filters, &filter, 0);
	pthread_mutex_unlock(&source->filter_mutex);
	return idx == DARRAY_INVALID ? -1 : (int)idx;
}

void zoz_source_filter_set_index(zoz_source_t *source, zoz_source_t *filter, size_t index)
{
	if (!source || !filter)
		return;

	pthread_mutex_lock(&source->filter_mutex);
	size_t idx = da_find(source->filters, &filter, 0);
	bool moved = false;
	if (idx != DARRAY_INVALID) {
		/* The filter was found, so the chain has at least one entry and the subtraction cannot
		   wrap. On a chain of 3, index 9 becomes 2. */
		if (index >= source->filters.num)
			index = source->filters.num - 1;
		if (index != idx) {
			da_move_item(source->filters, idx, index);
			relink_targets_locked(source);
			moved = true;
		}
	}
	pthread_mutex_unlock(&source->filter_mutex);

	if (moved)
		reorder_signal(source);
}

size_t zoz_source_filter_count(const zoz_source_t *source)
{
	if (!source)
		return 0;
	/* The const is cast away because locking changes the mutex; the chain itself is only read. */
	struct zoz_source *s = (struct zoz_source *)source;
	pthread_mutex_lock(&s->filter_mutex);
	size_t count = s->filters.num;
	pthread_mutex_unlock(&s->filter_mutex);
	return count;
}

/* Returns a new reference that the caller must release. If several filters share the name, the
   lowest one is found. */
zoz_source_t *zoz_source_get_filter_by_name(zoz_source_t *source, const char *name)
{
	if (!source || !name)
		return NULL;
	struct zoz_source *found = NULL;
	pthread_mutex_lock(&source->filter_mutex);
	for (size_t i = 0; i < source->filters.num; i++) {
		struct zoz_source *f = source->filters.array[i];
		if (strcmp(f->context.name, name) == 0) {
			found = zoz_source_get_ref(f);
			break;
		}
	}
	pthread_mutex_unlock(&source->filter_mutex);
	return found;
}

/* The result is borrowed from `list` and stays valid only as long as the list holds its reference. */
static struct zoz_source *filter_by_uuid(struct zoz_source **list, size_t count, const char *uuid)
{
	for (size_t i = 0; i < count; i++) {
		if (strcmp(list[i]->context.uuid, uuid) == 0)
			return list[i];
	}
	return NULL;
}

static struct zoz_source *filter_by_name(struct zoz_source **list, size_t count, const char *name)
{
	for (size_t i = 0; i < count; i++) {
		if (strcmp(list[i]->context.name, name) == 0)
			return list[i];
	}
	return NULL;
}

/* ---- persistence ---- */

zoz_data_array_t *zoz_source_save_filters(struct zoz_source *source)
{
	/* Entries are stored from the bottom of the chain up, so loading them in order and appending
	   each one gives the same chain again. */
	zoz_data_array_t *array = zoz_data_array_create();
	struct zoz_source **list;
	size_t count = zoz_source_snapshot_filters(source, SIZE_MAX, &list);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *saved = zoz_save_source(list[i]);
		zoz_data_array_push_back(array, saved);
		zoz_data_release(saved);
	}
	release_list(list, count);
	return array;
}

zoz_data_array_t *zoz_source_backup_filters(zoz_source_t *source)
{
	return source ? zoz_source_save_filters(source) : NULL;
}

/* Returns a reference owned by the caller, or null when the filter could not be made. The filter
   is private exactly when its parent is, and it is loaded before it joins the chain. */
static zoz_source_t *load_filter(struct zoz_source *parent, zoz_data_t *saved)
{
	/* Filters of unregistered types (imported ones, for example) stay on the chain as placeholders. */
	zoz_source_t *filter = zoz_load_source_as(saved, parent->context.private_object, ZOZ_SOURCE_TYPE_FILTER);
	if (filter)
		zoz_source_load2(filter);
	return filter;
}

void zoz_source_load_filters(struct zoz_source *source, zoz_data_array_t *array)
{
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *saved = zoz_data_array_item(array, i);
		if (!saved)
			continue;
		zoz_source_t *filter = load_filter(source, saved);
		if (filter) {
			zoz_source_filter_add(source, filter);
			/* The chain took its own reference when it accepted the filter. If it refused, this
			   gives up the one from loading and the filter is not kept here. */
			zoz_source_release(filter);
		}
		zoz_data_release(saved);
	}
}

void zoz_source_restore_filters(zoz_source_t *source, zoz_data_array_t *array)
{
	if (!source || !array)
		return;

	/* These references keep replaced filters alive until the end, so the pointer comparisons below
	   stay valid. */
	struct zoz_source **old;
	size_t old_count = zoz_source_snapshot_filters(source, SIZE_MAX, &old);

	/* The new chain: live filters the backup names (by uuid, else by name) are kept, others loaded. */
	DARRAY(struct zoz_source *) chain = {0};
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *saved = zoz_data_array_item(array, i);
		if (!saved)
			continue;
		const char *uuid = zoz_data_get_string(saved, "uuid");
		/* An empty uuid is not looked up, and a uuid that matches nothing still gets a second try
		   by name. */
		struct zoz_source *filter = *uuid ? filter_by_uuid(old, old_count, uuid) : NULL;
		if (!filter)
			filter = filter_by_name(old, old_count, zoz_data_get_string(saved, "name"));
		/* A live filter fills one place only. If two saved entries lead to the same filter, the
		   first keeps it and the second is loaded as a new one. A kept filter retains its present
		   settings; the saved entry only decides its position. */
		if (filter && da_find(chain, &filter, 0) == DARRAY_INVALID) {
			/* Every entry of the new chain owns a reference, whether from here or from loading, so
			   the last loop can release them all alike. */
			zoz_source_addref(filter);
		} else {
			filter = load_filter(source, saved);
		}
		if (filter)
			da_push_back(chain, &filter);
		zoz_data_release(saved);
	}

	/* Leftovers go first, so that the positions in the next loop are the final ones. */
	for (size_t i = 0; i < old_count; i++) {
		if (da_find(chain, &old[i], 0) == DARRAY_INVALID)
			zoz_source_filter_remove(source, old[i]);
	}
	/* Working upwards settles one position per step. With live filters a, b, c and a backup of c,
	   a, d, removing b leaves a, c; step 0 moves c down to give c, a; step 1 changes nothing; step
	   2 attaches d. */
	for (size_t i = 0; i < chain.num; i++) {
		struct zoz_source *filter = chain.array[i];
		if (filter->filter_parent == source)
			zoz_source_filter_set_index(source, filter, i);
		else if (attach(source, filter, i))
			filter_signal(source, filter, "filter_add", "source_filter_add");
		zoz_source_release(filter);
	}
	/* Sent even when nothing moved, in addition to the signals zoz_source_filter_set_index() sends
	   for its own moves. */
	reorder_signal(source);

	da_free(chain);
	release_list(old, old_count);
}

/* `name`, or "<name> 2", "<name> 3"... when a filter of `dst` has it; caller frees. */
static char *unique_filter_name(struct zoz_source *dst, const char *name)
{
	zoz_source_t *taken = zoz_source_get_filter_by_name(dst, name);
	if (!taken)
		return bstrdup(name);
	/* The lookup returns a reference, but only the fact that the name is in use matters. The same
	   goes for the loop below. */
	zoz_source_release(taken);

	struct dstr candidate = {0};
	for (unsigned i = 2;; i++) {
		dstr_printf(&candidate, "%s %u", name, i);
		taken = zoz_source_get_filter_by_name(dst, candidate.array);
		/* The string's buffer itself is handed to the caller, so it is not freed here. */
		if (!taken)
			return candidate.array;
		zoz_source_release(taken);
	}
}

void zoz_source_copy_single_filter(zoz_source_t *dst, zoz_source_t *filter)
{
	if (!dst || !filter)
		return;
	/* Checked before anything is created, although attaching checks it again, so that no copy is
	   built just to be turned away. */
	if (!can_attach(dst, filter))
		return;

	char *name = unique_filter_name(dst, filter->context.name);
	zoz_data_t *settings = zoz_data_create();
	/* The settings are copied into a new object under the lock, so the copy shares none with the
	   original and an update under that mutex cannot interleave. */
	pthread_mutex_lock(&filter->settings_mutex);
	zoz_data_apply(settings, filter->context.settings);
	pthread_mutex_unlock(&filter->settings_mutex);

	zoz_source_t *copy = zoz_source_create_internal(filter->id, name, NULL, settings, NULL,
							filter->context.private_object, ZOZ_SOURCE_TYPE_FILTER);
	zoz_data_release(settings);
	bfree(name);
	if (!copy)
		return;

	/* Set before attaching, so that the copy of a disabled filter is not drawn in between. */
	copy->enabled = filter->enabled;
	zoz_source_filter_add(dst, copy);
	zoz_source_release(copy);
}

void zoz_source_copy_filters(zoz_source_t *dst, zoz_source_t *src)
{
	/* Copying a source onto itself would double its chain. For other sources the copies go above
	   the filters `dst` already has. */
	if (!dst || !src || dst == src)
		return;
	struct zoz_source **list;
	size_t count = zoz_source_snapshot_filters(src, SIZE_MAX, &list);
	for (size_t i = 0; i < count; i++)
		zoz_source_copy_single_filter(dst, list[i]);
	release_list(list, count);
}

/* Borrowed, with no reference added; null while the filter is not attached. */
zoz_source_t *zoz_filter_get_parent(const zoz_source_t *filter)
{
	return filter ? filter->filter_parent : NULL;
}

/* The next filter below, or the parent for the lowest one. Borrowed like the parent. */
zoz_source_t *zoz_filter_get_target(const zoz_source_t *filter)
{
	return filter ? filter->filter_target : NULL;
}

/* ---- rendering ---- */

static bool filter_renders(const struct zoz_source *filter)
{
	/* Async video filters work on frames before they are drawn, not in the chain. */
	return os_atomic_load_bool(&filter->enabled) && filter->data && filter->info.video_render &&
	       !is_async_video(filter->info.output_flags);
}

/* Looks for a single filter that would draw and stops there. False means render_chain() would end
   up drawing the plain source. */
bool zoz_source_filters_draw(struct zoz_source *source)
{
	bool draws = false;
	pthread_mutex_lock(&source->filter_mutex);
	for (size_t i = 0; i < source->filters.num && !draws; i++)
		draws = filter_renders(source->filters.array[i]);
	pthread_mutex_unlock(&source->filter_mutex);
	return draws;
}

/* Draws `parent` through the first `count` filters of `chain` (borrowed). */
static void render_chain(struct zoz_source *parent, struct zoz_source **chain, size_t count)
{
	/* Calls only the highest filter that renders, which then draws the rest itself. For a, b, c
	   with c disabled, b is called, and b asks for what lies below it, which leads to a. */
	while (count > 0) {
		struct zoz_source *filter = chain[count - 1];
		if (filter_renders(filter)) {
			/* Filters with custom drawing get no effect, as they bring their own; the others are
			   handed the default one. */
			gs_effect_t *effect = (filter->info.output_flags & ZOZ_SOURCE_CUSTOM_DRAW)
						      ? NULL
						      : gs_get_base_effect(GS_EFFECT_DEFAULT);
			filter->info.video_render(filter->data, effect);
			return;
		}
		count--;
	}
	/* No filter below `count` renders, so the source draws itself. */
	zoz_source_default_render(parent);
}

void zoz_source_render_filters(struct zoz_source *source)
{
	/* The references keep the filters alive while they draw, as the mutex is not held during
	   rendering. */
	struct zoz_source **list;
	size_t count = zoz_source_snapshot_filters(source, SIZE_MAX, &list);
	render_chain(source, list, count);
	release_list(list, count);
}

/* Draws what lies below `filter` in its parent's chain. */
static bool render_below(struct zoz_source *filter)
{
	struct zoz_source *parent = filter->filter_parent;
	if (!parent)
		return false;
	/* The index doubles as the number of filters below, so it serves as the snapshot limit: for
	   index 2, entries 0 and 1 are drawn. It is -1 if the filter left the chain after the parent
	   was read. */
	int idx = zoz_source_filter_get_index(parent, filter);
	if (idx < 0)
		return false;

	struct zoz_source **list;
	size_t count = zoz_source_snapshot_filters(parent, (size_t)idx, &list);
	render_chain(parent, list, count);
	release_list(list, count);
	return true;
}

/* For a filter that has nothing to apply: the picture below it passes through unchanged. */
void zoz_source_skip_video_filter(zoz_source_t *filter)
{
	if (filter)
		render_below(filter);
}

/* Draws what lies below `filter` into its picture of the target's size, in `format`. */
static bool render_into_texrender(zoz_source_t *filter, enum gs_color_format format, uint32_t cx, uint32_t cy)
{
	/* The picture is kept from frame to frame and made anew only when the format changes; its size
	   is given on each begin. */
	if (filter->filter_texrender && gs_texrender_get_format(filter->filter_texrender) != format) {
		gs_texrender_destroy(filter->filter_texrender);
		filter->filter_texrender = NULL;
	}
	if (!filter->filter_texrender)
		filter->filter_texrender = gs_texrender_create(format, GS_ZS_NONE);
	if (!filter->filter_texrender)
		return false;

	gs_texrender_reset(filter->filter_texrender);
	gs_blend_state_push();
	/* One and zero replace the target's pixels, alpha included, instead of blending them, so the
	   effect later gets the input as it was drawn. */
	gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
	bool drawn = false;
	if (gs_texrender_begin(filter->filter_texrender, cx, cy)) {
		struct vec4 clear_color;
		vec4_zero(&clear_color);
		/* Areas the input does not cover stay fully transparent. */
		gs_clear(GS_CLEAR_COLOR, &clear_color, 0.0f, 0);
		gs_ortho(0.0f, (float)cx, 0.0f, (float)cy, -100.0f, 100.0f);
		/* A lower filter may come through here too; each filter has a picture of its own, so the
		   nested passes do not overwrite each other. */
		drawn = render_below(filter);
		gs_texrender_end(filter->filter_texrender);
	}
	/* Outside the condition, so the blend state is restored even when the pass could not begin. */
	gs_blend_state_pop();
	return drawn;
}

/* Picks one of three inputs for zoz_source_process_filter_end(): drawing deferred to the effect,
   the source's own texture, or a picture rendered from what lies below. False means no input was
   prepared. */
bool zoz_source_process_filter_begin(zoz_source_t *filter, enum gs_color_format format, bool allow_direct)
{
	if (!filter || !filter->filter_parent || !filter->filter_target)
		return false;

	zoz_source_t *target = filter->filter_target;
	uint32_t cx = zoz_source_get_base_width(target);
	uint32_t cy = zoz_source_get_base_height(target);
	/* Clears what an earlier begin without a matching end may have left, so no old texture is
	   drawn. */
	filter->filter_direct = NULL;
	filter->filter_deferred = false;
	if (!cx || !cy)
		return false;

	/* The first filter of an async source may work on the source's own picture: drawing it into a picture of the
	 * same size first would only copy it. One that converts a band of rows at a time waits for the filter's
	 * effect, which may take it band by band straight into the target. */
	if (allow_direct && target == filter->filter_parent && is_async_video(target->info.output_flags)) {
		if (zoz_source_video_draws_in_bands(target)) {
			filter->filter_deferred = true;
			/* Kept in case the banded drawing does not work out and the picture has to be rendered
			   at the end after all. */
			filter->filter_format = format;
			return true;
		}
		filter->filter_direct = zoz_source_video_async_texture(target);
		if (filter->filter_direct)
			return true;
	}
	return render_into_texrender(filter, format, cx, cy);
}

void zoz_source_process_filter_end(zoz_source_t *filter, gs_effect_t *effect, uint32_t width, uint32_t height)
{
	if (!filter || !effect)
		return;
	/* Makes up for the input that begin postponed. If the source cannot draw straight through the
	   effect, the choices are the same as in begin: its own texture first, then a rendered picture
	   in the stored format. */
	if (filter->filter_deferred) {
		filter->filter_deferred = false;
		zoz_source_t *target = filter->filter_target;
		if (zoz_source_video_draw_through(target, effect, width, height))
			return;
		filter->filter_direct = zoz_source_video_async_texture(target);
		if (!filter->filter_direct &&
		    !render_into_texrender(filter, filter->filter_format, zoz_source_get_base_width(target),
					   zoz_source_get_base_height(target)))
			return;
	}
	/* The direct texture is borrowed and serves one draw only, so the field is cleared at once.
	   Without it the rendered picture is used. */
	gs_texture_t *texture = filter->filter_direct;
	filter->filter_direct = NULL;
	if (!texture && filter->filter_texrender)
		texture = gs_texrender_get_texture(filter->filter_texrender);
	if (!texture)
		return;

	/* The effect has to offer an "image" parameter and a "Draw" technique; the loop below draws
	   the sprite once per pass of that technique. */
	gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
	while (gs_effect_loop(effect, "Draw"))
		gs_draw_sprite(texture, 0, width, height);
}
