/*
 * Keeps the life of sources: builds them from a type id, lists and announces them, counts their
 * references, saves and loads them, and frees them. Creation, duplication and loading share one
 * path, in which source_build makes the object and source_publish then puts it in the global list
 * under a unique name. Strong references keep a source alive; the last release queues
 * source_destroy, while weak references hold just the small control block. The list, the output
 * channels, the kept hotkeys and the load-time renames have a mutex each, and code that must call
 * out takes a referenced snapshot first. Putting a source on a channel raises its showing and
 * active counts, which run down through its children and filters.
 */
#include "zoz-internal.h"
#include "core/hotkeys-internal.h"
#include "core/audio-internal.h"
#include "core/video-internal.h"
#include "core/transition-internal.h"
#include "graphics/vec4.h"
#include "util/platform.h"
#include "util/dstr.h"

/* Signals declared on every source; the audio controls and scenes declare their own on the same handler. */
static const char *source_signals[] = {
	"void destroy(ptr source)",
	"void remove(ptr source)",
	"void update(ptr source)",
	"void save(ptr source)",
	"void load(ptr source)",
	"void activate(ptr source)",
	"void deactivate(ptr source)",
	"void show(ptr source)",
	"void hide(ptr source)",
	"void enable(ptr source, bool enabled)",
	"void rename(ptr source, string new_name, string prev_name)",
	"void update_properties(ptr source)",
	"void filter_add(ptr source, ptr filter)",
	"void filter_remove(ptr source, ptr filter)",
	"void reorder_filters(ptr source)",
	"void media_play(ptr source)",
	"void media_pause(ptr source)",
	"void media_restart(ptr source)",
	"void media_stopped(ptr source)",
	"void media_next(ptr source)",
	"void media_previous(ptr source)",
	"void media_started(ptr source)",
	"void media_ended(ptr source)",
	"void transition_start(ptr source)",
	"void transition_video_stop(ptr source)",
	"void transition_stop(ptr source)",
	NULL,
};

/* Every live source in creation order. Held only to link, unlink and snapshot: never while a callback
 * or signal runs. */
static pthread_mutex_t sources_mutex = PTHREAD_MUTEX_INITIALIZER;
static struct zoz_source *first_source;
/* Address of the pointer that the next appended source is stored in: &first_source while the list
   is empty, otherwise the `next` field of the last source. */
static struct zoz_source **last_next = &first_source;

static pthread_mutex_t channels_mutex = PTHREAD_MUTEX_INITIALIZER;
/* A filled slot owns one strong reference and stands for one showing and one active count on its
   source; the three are taken and given back together. */
static struct zoz_source *channels[ZOZ_MAX_CHANNELS];

/* ---- small helpers ---- */

static inline bool is_filter(const struct zoz_source *source)
{
	return source->info.type == ZOZ_SOURCE_TYPE_FILTER;
}

static inline bool is_scene_type(const struct zoz_source *source)
{
	return source->info.type == ZOZ_SOURCE_TYPE_SCENE;
}

/* A group is a scene-type source whose type id is exactly "group", so code that wants real scenes
   has to rule groups out as well as check the type. */
static inline bool is_group(const struct zoz_source *source)
{
	return is_scene_type(source) && strcmp(source->info.id, "group") == 0;
}

/* Names of public non-filter sources are unique among the sources that are not removed. */
static inline bool takes_part_in_names(const struct zoz_source *source)
{
	return !source->context.private_object && !is_filter(source) && !os_atomic_load_bool(&source->removed);
}

void zoz_source_signal(struct zoz_source *source, const char *signal)
{
	/* The single pointer parameter fits in this stack buffer, so the frequent signals need no heap
	   allocation. */
	uint8_t stack[128];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "source", source);
	signal_handler_signal(source->context.signals, signal, &cd);
}

/* Private sources are not announced globally, so callers can use this without checking for them;
   their own handler still gets zoz_source_signal. Nothing is sent when there is no global handler. */
void zoz_source_global_signal(struct zoz_source *source, const char *signal)
{
	signal_handler_t *global = zoz_get_signal_handler();
	if (!global || source->context.private_object)
		return;

	uint8_t stack[128];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "source", source);
	signal_handler_signal(global, signal, &cd);
}

bool zoz_source_valid(const struct zoz_source *source, const char *func)
{
	if (!source) {
		blog(LOG_DEBUG, "%s: null source", func);
		return false;
	}
	return true;
}

/* ---- references ---- */

/* Reference connections on a source's signals keep the source itself alive. */
static void source_owner_addref(void *owner)
{
	struct zoz_source *source = owner;
	/* A plain increment is enough, since whoever connects already holds the source; the matching
	   release takes the full path, because a connection may turn out to be the last owner. */
	zoz_ref_addref(&source->control->ref);
}

static void source_owner_release(void *owner)
{
	zoz_source_release(owner);
}

static void unlink_source(struct zoz_source *source)
{
	pthread_mutex_lock(&sources_mutex);
	/* A source is unlisted between source_build and source_publish; the flag keeps the unlinking
	   from touching pointers that were not set, and from happening twice. */
	if (source->in_list) {
		*source->prev_next = source->next;
		/* prev_next is the address of the pointer that leads here, so the head needs no special
		   case. With A, B, C listed, unlinking B sets A.next to C and C.prev_next to &A.next;
		   unlinking C afterwards moves last_next back to &A.next. */
		if (source->next)
			source->next->prev_next = source->prev_next;
		else
			last_next = source->prev_next;
		source->in_list = false;
	}
	pthread_mutex_unlock(&sources_mutex);
}

/* Runs on the destroy thread once the last strong reference is gone: weak references already fail to
 * upgrade, so "destroy" listeners see a source nobody can revive. */
static void source_destroy(void *param)
{
	struct zoz_source *source = param;
	/* Kept in a local because the source is freed before the control block is let go. */
	struct zoz_weak_source *control = source->control;

	/* Unlinking comes first: list walkers touch sources under sources_mutex, so once this returns
	   no new walk can reach the memory that is freed below. */
	unlink_source(source);

	/* Announced while name, settings, filters and type data still exist, so listeners can read
	   them a last time. */
	zoz_source_signal(source, "destroy");
	zoz_source_global_signal(source, "source_destroy");

	zoz_source_free_filters(source);

	if (source->data && source->info.destroy)
		source->info.destroy(source->data);
	/* The remaining teardown then sees a source without type data, the same state as a placeholder
	   or a failed create. */
	source->data = NULL;

	if (zoz && zoz->hotkeys_started)
		zoz_hotkeys_unregister_registerer(ZOZ_HOTKEY_REGISTERER_SOURCE, source);

	zoz_source_audio_destroy(source);
	if (source->video)
		zoz_source_video_free(source);
	if (source->filter_texrender) {
		/* The render target belongs to the graphics device, so it is destroyed inside the graphics
		   context. */
		zoz_enter_graphics();
		gs_texrender_destroy(source->filter_texrender);
		zoz_leave_graphics();
	}

	signal_handler_destroy(source->context.signals);
	proc_handler_destroy(source->context.procs);
	zoz_data_release(source->context.settings);
	zoz_data_release(source->private_settings);
	zoz_data_release(source->saved_hotkeys);
	zoz_data_array_release(source->pending_filters);
	pthread_mutex_destroy(&source->settings_mutex);
	pthread_mutex_destroy(&source->filter_mutex);
	da_free(source->filters);
	bfree(source->context.name);
	bfree(source->context.uuid);
	bfree(source->unversioned_id);
	/* For a placeholder info.id points at this same string, so it is freed once, here, and info.id
	   must not be freed separately. */
	bfree(source->id);
	bfree(source);

	/* Drops the weak reference the source held on its own control block. If outside weak
	   references remain, the block outlives the source and the last zoz_weak_source_release or
	   zoz_weak_object_release frees it. */
	if (zoz_weak_ref_release(&control->ref))
		bfree(control);
}

/* Fails with NULL once the strong count has reached zero, so it can be used on a source that may
   be dying, as long as its memory is still there. List walkers have that guarantee under
   sources_mutex, because source_destroy must take the mutex to unlink before it frees. */
zoz_source_t *zoz_source_get_ref(zoz_source_t *source)
{
	if (!source)
		return NULL;
	return zoz_weak_ref_get_ref(&source->control->ref) ? source : NULL;
}

/* For callers that already own a reference; unlike zoz_source_get_ref it does not check whether
   the source is dying. */
void zoz_source_addref(zoz_source_t *source)
{
	if (source)
		zoz_ref_addref(&source->control->ref);
}

void zoz_source_release(zoz_source_t *source)
{
	if (!source)
		return;
	if (zoz_ref_release(&source->control->ref)) {
		os_atomic_store_bool(&source->context.destroying, true);
		/* Destruction is queued instead of run here because a release can happen with locks held:
		   zoz_get_source_by_uuid releases under sources_mutex, which unlink_source needs. */
		zoz_queue_task(ZOZ_TASK_DESTROY, source_destroy, source, false);
	}
}

/* ---- weak references ---- */

zoz_weak_source_t *zoz_source_get_weak_source(zoz_source_t *source)
{
	if (!source)
		return NULL;
	/* Takes a weak reference for the caller on the control block shared by all weak holders; it
	   does not keep the source alive. */
	zoz_weak_ref_addref(&source->control->ref);
	return source->control;
}

/* Upgrades to a new strong reference that the caller releases, or gives NULL when the source is
   dying or gone. weak->source may then point at freed memory, so it is handed out only after the
   upgrade succeeded. */
zoz_source_t *zoz_weak_source_get_source(zoz_weak_source_t *weak)
{
	if (!weak)
		return NULL;
	return zoz_weak_ref_get_ref(&weak->ref) ? weak->source : NULL;
}

void zoz_weak_source_addref(zoz_weak_source_t *weak)
{
	if (weak)
		zoz_weak_ref_addref(&weak->ref);
}

void zoz_weak_source_release(zoz_weak_source_t *weak)
{
	if (weak && zoz_weak_ref_release(&weak->ref))
		bfree(weak);
}

/* Compares addresses without following weak->source, so it works after the source has died too. */
bool zoz_weak_source_references(zoz_weak_source_t *weak, zoz_source_t *source)
{
	return weak && source && weak->source == source;
}

/* ---- names ---- */

static bool name_taken_locked(const char *name, const struct zoz_source *except)
{
	/* Needs sources_mutex held by the caller. A source whose last strong reference is gone no
	   longer blocks its name, though it stays listed until the destroy thread unlinks it. */
	for (struct zoz_source *s = first_source; s; s = s->next) {
		if (s != except && takes_part_in_names(s) && !zoz_weak_ref_expired(&s->control->ref) &&
		    strcmp(s->context.name, name) == 0)
			return true;
	}
	return false;
}

/* `name`, or "<name> 2", "<name> 3"... when taken; caller frees. */
static char *unique_name_locked(const char *name, const struct zoz_source *except)
{
	if (!name_taken_locked(name, except))
		return bstrdup(name);

	/* With "Cam" and "Cam 2" taken, the loop tries "Cam 2" and returns "Cam 3". The suffix is
	   added to the whole name, so a taken "Cam 2" becomes "Cam 2 2". The string buffer itself is
	   returned, which is why it is not freed here. */
	struct dstr candidate = {0};
	for (unsigned i = 2;; i++) {
		dstr_printf(&candidate, "%s %u", name, i);
		if (!name_taken_locked(candidate.array, except))
			return candidate.array;
	}
}

/* Filter names need to be unique only within their parent, so this looks at the parent's own list
   under its filter_mutex and ignores the global one. */
static bool filter_name_taken(struct zoz_source *parent, const char *name, const struct zoz_source *except)
{
	bool taken = false;
	pthread_mutex_lock(&parent->filter_mutex);
	for (size_t i = 0; i < parent->filters.num; i++) {
		struct zoz_source *f = parent->filters.array[i];
		if (f != except && strcmp(f->context.name, name) == 0) {
			taken = true;
			break;
		}
	}
	pthread_mutex_unlock(&parent->filter_mutex);
	return taken;
}

/* Unlike creation, a rename never invents a suffix: a clash leaves the old name in place with a
   warning. Setting the name a source already has does nothing and sends no signal. */
void zoz_source_set_name(zoz_source_t *source, const char *name)
{
	if (!source || !name)
		return;
	if (strcmp(name, source->context.name) == 0)
		return;

	/* A filter not attached to a parent has no siblings to clash with and can take any name. */
	struct zoz_source *parent = is_filter(source) ? source->filter_parent : NULL;
	if (parent && filter_name_taken(parent, name, source)) {
		blog(LOG_WARNING, "Filter name '%s' is already used on '%s'; '%s' keeps its name", name,
		     parent->context.name, source->context.name);
		return;
	}

	/* Checking and swapping under one lock keeps two sources from both finding the name free and
	   taking it. Filters, private and removed sources pass the check, as takes_part_in_names
	   leaves them out. */
	pthread_mutex_lock(&sources_mutex);
	if (takes_part_in_names(source) && name_taken_locked(name, source)) {
		pthread_mutex_unlock(&sources_mutex);
		blog(LOG_WARNING, "Source name '%s' is already in use; '%s' (%s) keeps its name", name,
		     source->context.name, source->id);
		return;
	}
	char *prev = source->context.name;
	source->context.name = bstrdup(name);
	pthread_mutex_unlock(&sources_mutex);

	calldata_t cd;
	/* Uses growing call data instead of a fixed stack buffer, because the two names can be of any
	   length. */
	calldata_init(&cd);
	calldata_set_ptr(&cd, "source", source);
	calldata_set_string(&cd, "new_name", name);
	calldata_set_string(&cd, "prev_name", prev);
	signal_handler_signal(source->context.signals, "rename", &cd);
	signal_handler_t *global = zoz_get_signal_handler();
	if (global && !source->context.private_object)
		signal_handler_signal(global, "source_rename", &cd);
	calldata_free(&cd);

	/* Readers on other threads may still hold the old borrowed name for a moment; it is freed
	 * only after the rename has been announced. */
	bfree(prev);
}

const char *zoz_source_get_name(const zoz_source_t *source)
{
	return source ? source->context.name : NULL;
}

/* ---- creation ---- */

static void source_init_signals(struct zoz_source *source)
{
	for (const char **decl = source_signals; *decl; decl++)
		signal_handler_add(source->context.signals, *decl);
}

/* Checks the length alone: 32 hex digits and 4 hyphens make 36 characters. Anything else,
   including NULL, makes source_build generate a new uuid. */
static bool uuid_is_valid(const char *uuid)
{
	return uuid && strlen(uuid) == 36;
}

/* Builds the object and runs the type's create and first update; not yet listed nor announced. */
static struct zoz_source *source_build(const char *id, const char *name, const char *uuid, zoz_data_t *settings,
				       bool private_object, enum zoz_source_type placeholder_type)
{
	const struct zoz_source_info *info = zoz_find_source_info(id);
	struct zoz_source *source = bzalloc(sizeof(*source));

	source->id = bstrdup(id);
	if (info) {
		/* Each source has its own copy of the type description, so its callbacks are reached
		   through source->info from here on. */
		source->info = *info;
		source->unversioned_id = bstrdup(info->unversioned_id);
	} else {
		/* Apart from id and type the description stays zeroed. Its callbacks are therefore NULL
		   and the checks before each call make the placeholder inert, while its settings are kept
		   and saved again. */
		source->placeholder = true;
		source->info.id = source->id;
		source->info.type = placeholder_type;
		source->unversioned_id = bstrdup(id);
		blog(LOG_WARNING, "Source type '%s' is not registered; '%s' is kept as a placeholder", id,
		     name ? name : "");
	}

	source->control = bzalloc(sizeof(*source->control));
	source->control->source = source;
	/* This first strong reference belongs to whoever asked for the source and is what the create
	   and load functions return. */
	source->control->ref.refs = 1;
	source->control->ref.weak_refs = 1; /* held by the source until it is freed */

	source->context.type = ZOZ_OBJ_TYPE_SOURCE;
	source->context.name = bstrdup(name ? name : "");
	source->context.uuid = uuid_is_valid(uuid) ? bstrdup(uuid) : os_generate_uuid();
	source->context.private_object = private_object;
	source->context.signals = signal_handler_create();
	source->context.procs = proc_handler_create();
	source->context.settings = zoz_data_create();
	source->private_settings = zoz_data_create();
	source->enabled = true;
	pthread_mutex_init(&source->settings_mutex, NULL);
	pthread_mutex_init(&source->filter_mutex, NULL);

	source_init_signals(source);
	/* From here a reference connection made on these signals also counts as a strong reference on
	   the source. */
	signal_handler_set_owner(source->context.signals, source_owner_addref, source_owner_release, source);

	/* Defaults go in before the caller's settings, so create finds a value for what the caller
	   left out. get_defaults2 wins when a type has both. */
	if (info) {
		if (info->get_defaults2)
			info->get_defaults2(info->type_data, source->context.settings);
		else if (info->get_defaults)
			info->get_defaults(source->context.settings);
	}
	if (settings)
		zoz_data_apply(source->context.settings, settings);

	/* Public names are made unique before create so the type sees its final name; a clash that
	 * appears meanwhile is resolved again when the source is listed. */
	if (!private_object && !is_filter(source)) {
		pthread_mutex_lock(&sources_mutex);
		/* No source is excepted, since this one is not in the list yet and cannot clash with
		   itself. */
		char *unique = unique_name_locked(source->context.name, NULL);
		pthread_mutex_unlock(&sources_mutex);
		bfree(source->context.name);
		source->context.name = unique;
	}

	zoz_source_audio_create(source, source->info.output_flags);

	if (info) {
		/* source->data is not set until create returns, so an update requested meanwhile just
		   merges its settings; the flag makes run_update return early. */
		os_atomic_store_bool(&source->in_create, true);
		source->data = info->create(source->context.settings, source);
		os_atomic_store_bool(&source->in_create, false);

		/* A failed create still yields a source, with NULL data. Code that calls into the type has
		   to test data first, as the functions here do. The first update below is called directly,
		   so it sends no "update" signal. */
		if (!source->data)
			blog(LOG_ERROR, "Failed to create source '%s' (%s)", source->context.name, id);
		else if (info->update)
			/* Also runs what a zoz_source_update inside create asked for. */
			info->update(source->data, source->context.settings);
	}
	/* Transitions get their state machine before anyone else can see them. */
	if (source->info.type == ZOZ_SOURCE_TYPE_TRANSITION)
		zoz_transition_init(source);
	return source;
}

/* Lists the source (renaming it again if a same-named source appeared meanwhile) and announces it. */
static void source_publish(struct zoz_source *source)
{
	char *renamed = NULL;

	pthread_mutex_lock(&sources_mutex);
	/* The name was checked in source_build, but the mutex was free while the type's create ran.
	   Checking and linking under the same lock is what makes the name unique. */
	if (takes_part_in_names(source) && name_taken_locked(source->context.name, source)) {
		renamed = unique_name_locked(source->context.name, source);
		char *old = source->context.name;
		source->context.name = renamed;
		/* After the swap `renamed` holds the old string, which is freed once the lock is dropped. */
		renamed = old;
	}
	source->next = NULL;
	/* Appends at the tail: last_next is both where this source gets stored and what its prev_next
	   must be. */
	source->prev_next = last_next;
	*last_next = source;
	last_next = &source->next;
	source->in_list = true;
	pthread_mutex_unlock(&sources_mutex);
	bfree(renamed);

	/* Sent after unlocking, because listeners may look sources up by name or enumerate them, which
	   takes sources_mutex again. */
	if (!source->context.private_object)
		zoz_source_global_signal(source, "source_create");
	blog(LOG_DEBUG, "%ssource '%s' (%s) created", source->context.private_object ? "private " : "",
	     source->context.name, source->id);
}

/* Guards the saved_hotkeys of every source; held only around copies, never while calling out. */
static pthread_mutex_t saved_hotkeys_mutex = PTHREAD_MUTEX_INITIALIZER;

/* Keeps the saved bindings by name, so hotkeys registered later get theirs and names never registered are saved
 * back, then binds the hotkeys registered so far. */
static void load_hotkeys(struct zoz_source *source, zoz_data_t *hotkey_data)
{
	if (!hotkey_data)
		return;
	pthread_mutex_lock(&saved_hotkeys_mutex);
	if (!source->saved_hotkeys)
		source->saved_hotkeys = zoz_data_create();
	/* Merges into what is already kept, so names missing from this data keep their earlier
	   bindings. */
	zoz_data_apply(source->saved_hotkeys, hotkey_data);
	pthread_mutex_unlock(&saved_hotkeys_mutex);

	/* Before the hotkey system has started the bindings are just kept, for
	   zoz_source_get_saved_hotkey to find later. */
	if (zoz && zoz->hotkeys_started)
		zoz_hotkeys_load_registerer_data(ZOZ_HOTKEY_REGISTERER_SOURCE, source, hotkey_data);
}

/* Finds the kept bindings for one hotkey name; NULL when the name is null or empty or when nothing
   was ever kept for this source. */
zoz_data_array_t *zoz_source_get_saved_hotkey(zoz_source_t *source, const char *name)
{
	zoz_data_array_t *bindings = NULL;
	if (!source || !name || !*name)
		return NULL;
	pthread_mutex_lock(&saved_hotkeys_mutex);
	if (source->saved_hotkeys)
		bindings = zoz_data_get_array(source->saved_hotkeys, name);
	pthread_mutex_unlock(&saved_hotkeys_mutex);
	return bindings;
}

/* Replaces the kept bindings of one name and leaves the others alone. The store is made on first
   use, so a source without hotkeys carries none. */
void zoz_source_keep_hotkey(zoz_source_t *source, const char *name, zoz_data_array_t *bindings)
{
	if (!source || !name || !*name || !bindings)
		return;
	pthread_mutex_lock(&saved_hotkeys_mutex);
	if (!source->saved_hotkeys)
		source->saved_hotkeys = zoz_data_create();
	zoz_data_set_array(source->saved_hotkeys, name, bindings);
	pthread_mutex_unlock(&saved_hotkeys_mutex);
}

/* Returns NULL rather than an empty object when nothing was kept, which makes zoz_save_source
   leave out the "hotkeys" member. The copy belongs to the caller. */
zoz_data_t *zoz_source_copy_saved_hotkeys(zoz_source_t *source)
{
	zoz_data_t *copy = NULL;
	if (!source)
		return NULL;
	pthread_mutex_lock(&saved_hotkeys_mutex);
	if (source->saved_hotkeys) {
		copy = zoz_data_create();
		zoz_data_apply(copy, source->saved_hotkeys);
	}
	pthread_mutex_unlock(&saved_hotkeys_mutex);
	return copy;
}

/* Reads the saved state members of a source object (not "settings", which create already applied). */
static void load_saved_state(struct zoz_source *source, zoz_data_t *data)
{
	zoz_source_audio_load(source, data);

	/* Read only when present, so data saved without this member keeps the `true` that source_build
	   set. */
	if (zoz_data_has_user_value(data, "enabled"))
		source->enabled = zoz_data_get_bool(data, "enabled");
	source->deinterlace_mode = (long)zoz_data_get_int(data, "deinterlace_mode");
	source->deinterlace_field_order = (long)zoz_data_get_int(data, "deinterlace_field_order");

	zoz_data_t *priv = zoz_data_get_obj(data, "private_settings");
	if (priv) {
		zoz_data_apply(source->private_settings, priv);
		zoz_data_release(priv);
	}

	zoz_data_array_t *filters = zoz_data_get_array(data, "filters");
	if (filters) {
		zoz_data_array_release(source->pending_filters);
		/* Filters are not created yet: the array is parked, with its reference, until
		   zoz_source_load2 runs, when the other sources of the collection exist. */
		source->pending_filters = filters;
	}
}

zoz_source_t *zoz_source_create_internal(const char *id, const char *name, const char *uuid, zoz_data_t *settings,
					 zoz_data_t *hotkey_data, bool private_object,
					 enum zoz_source_type placeholder_type)
{
	if (!id) {
		blog(LOG_WARNING, "Tried to create a source without a type id");
		return NULL;
	}
	/* Build, hotkeys, publish, in that order, so "source_create" listeners already see the saved
	   bindings. placeholder_type matters only when the id is not registered. */
	struct zoz_source *source = source_build(id, name, uuid, settings, private_object, placeholder_type);
	load_hotkeys(source, hotkey_data);
	source_publish(source);
	return source;
}

zoz_source_t *zoz_source_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data)
{
	return zoz_source_create_internal(id, name, NULL, settings, hotkey_data, false, ZOZ_SOURCE_TYPE_INPUT);
}

zoz_source_t *zoz_source_create_private(const char *id, const char *name, zoz_data_t *settings)
{
	return zoz_source_create_internal(id, name, NULL, settings, NULL, true, ZOZ_SOURCE_TYPE_INPUT);
}

/* A copy of the settings' user values, after the type wrote what it keeps outside them. */
static zoz_data_t *settings_snapshot(struct zoz_source *source)
{
	/* Called before settings_mutex is taken, because the mutex is not recursive and a save
	   callback may end in zoz_source_update, which locks it. */
	if (source->data && source->info.save)
		source->info.save(source->data, source->context.settings);

	zoz_data_t *copy = zoz_data_create();
	pthread_mutex_lock(&source->settings_mutex);
	zoz_data_apply(copy, source->context.settings);
	pthread_mutex_unlock(&source->settings_mutex);
	return copy;
}

zoz_source_t *zoz_source_duplicate(zoz_source_t *source, const char *new_name, bool create_private)
{
	if (!source)
		return NULL;
	/* Such a source is shared instead: the caller gets a new reference to the same object, and
	   new_name and create_private are ignored. Either way the caller has one reference to release. */
	if (source->info.output_flags & ZOZ_SOURCE_DO_NOT_DUPLICATE)
		return zoz_source_get_ref(source);

	zoz_data_t *settings = settings_snapshot(source);
	/* Passing the original's type keeps the copy of, say, a placeholder scene a scene rather than
	   an input. */
	struct zoz_source *copy = source_build(source->id, new_name, NULL, settings, create_private, source->info.type);
	zoz_data_release(settings);

	/* source_build sets both ids of a placeholder to the versioned one; the original may know the
	   separate unversioned id from its saved data, so it is carried over. */
	if (copy->placeholder) {
		bfree(copy->unversioned_id);
		copy->unversioned_id = bstrdup(source->unversioned_id);
	}
	copy->enabled = source->enabled;
	copy->deinterlace_mode = source->deinterlace_mode;
	copy->deinterlace_field_order = source->deinterlace_field_order;
	/* Audio state and filters are copied before publishing, so listeners find the duplicate
	   complete. */
	zoz_source_audio_copy(copy, source);
	zoz_source_copy_filters(copy, source);

	source_publish(copy);
	return copy;
}

/* ---- sources renamed while a collection loads ---- */

/* Sources that the running collection loads renamed because another source of their collection had the name, by
 * the name their collection gave them; borrowed, as the loads hold them. */
struct renamed_source {
	char *saved;
	struct zoz_source *source;
};
static pthread_mutex_t renamed_mutex = PTHREAD_MUTEX_INITIALIZER;
static DARRAY(struct renamed_source) renamed_sources;

/* Copies the name, which belongs to saved data that can be released before the entry is forgotten.
   The source pointer takes no reference: the entry must be dropped by forget_renamed before the
   load lets go of the source. */
static void note_renamed(struct zoz_source *source, const char *saved)
{
	struct renamed_source entry = {bstrdup(saved), source};
	pthread_mutex_lock(&renamed_mutex);
	da_push_back(renamed_sources, &entry);
	pthread_mutex_unlock(&renamed_mutex);
}

static void forget_renamed(zoz_source_t **sources, size_t count)
{
	pthread_mutex_lock(&renamed_mutex);
	/* Goes backwards so that erasing does not skip entries: removing index 2 moves the old index 3
	   into its place, and that one was already looked at. Only entries of the given sources go, so
	   another load running at the same time keeps its own. */
	for (size_t i = renamed_sources.num; i > 0; i--) {
		struct renamed_source *entry = &renamed_sources.array[i - 1];
		for (size_t j = 0; j < count; j++) {
			if (entry->source == sources[j]) {
				bfree(entry->saved);
				da_erase(renamed_sources, i - 1);
				/* `entry` now points at a different element or past the end, so the inner loop
				   must stop here. */
				break;
			}
		}
	}
	pthread_mutex_unlock(&renamed_mutex);
}

/* Gives the idx-th source, counted from 0 in load order, that was saved under this name but had to
   be renamed; NULL when there are not that many. The caller releases it. Entries exist only while
   zoz_load_sources is running. */
zoz_source_t *zoz_source_renamed_from(const char *saved, size_t idx)
{
	if (!saved)
		return NULL;
	zoz_source_t *found = NULL;
	pthread_mutex_lock(&renamed_mutex);
	for (size_t i = 0; i < renamed_sources.num && !found; i++) {
		/* idx goes down only on a name match. For idx 1 with two entries saved as "Cam", the first
		   match compares 1 with 0 and leaves idx at 0, and the second match is taken. */
		if (strcmp(renamed_sources.array[i].saved, saved) == 0 && idx-- == 0)
			found = zoz_source_get_ref(renamed_sources.array[i].source);
	}
	pthread_mutex_unlock(&renamed_mutex);
	return found;
}

/* ---- removal ---- */

void zoz_source_remove(zoz_source_t *source)
{
	if (!source)
		return;
	bool was_removed;
	/* Only the caller that turns the flag on goes on to announce the removal, so "remove" is sent
	   once. The flag changes under sources_mutex because it also frees the name, and name checks
	   run under that lock. */
	pthread_mutex_lock(&sources_mutex);
	was_removed = source->removed;
	source->removed = true;
	pthread_mutex_unlock(&sources_mutex);
	if (was_removed)
		return;

	/* Listeners (scenes dropping their items, the front end) may release their references. */
	zoz_source_t *hold = zoz_source_get_ref(source);
	/* Removal drops no reference itself; the source stays listed and usable until its holders
	   release it. */
	if (!hold)
		return;
	zoz_source_signal(source, "remove");
	zoz_source_global_signal(source, "source_remove");
	zoz_source_release(hold);
}

bool zoz_source_removed(const zoz_source_t *source)
{
	/* A null source counts as removed, so callers can treat "gone" and "never there" alike. */
	return source ? os_atomic_load_bool(&source->removed) : true;
}

/* ---- identity ---- */

const char *zoz_source_get_id(const zoz_source_t *source)
{
	return source ? source->id : NULL;
}

const char *zoz_source_get_unversioned_id(const zoz_source_t *source)
{
	return source ? source->unversioned_id : NULL;
}

const char *zoz_source_get_uuid(const zoz_source_t *source)
{
	return source ? source->context.uuid : NULL;
}

signal_handler_t *zoz_source_get_signal_handler(const zoz_source_t *source)
{
	return source ? source->context.signals : NULL;
}

proc_handler_t *zoz_source_get_proc_handler(const zoz_source_t *source)
{
	return source ? source->context.procs : NULL;
}

enum zoz_source_type zoz_source_get_type(const zoz_source_t *source)
{
	return source ? source->info.type : ZOZ_SOURCE_TYPE_INPUT;
}

bool zoz_source_is_scene(const zoz_source_t *source)
{
	return source && is_scene_type(source) && !is_group(source);
}

bool zoz_source_is_group(const zoz_source_t *source)
{
	return source && is_group(source);
}

uint32_t zoz_source_get_output_flags(const zoz_source_t *source)
{
	return source ? source->info.output_flags : 0;
}

bool zoz_source_configurable(const zoz_source_t *source)
{
	/* Looks at the type's callbacks alone. A source whose create failed can be configurable here
	   and still get NULL from zoz_source_properties, which also needs type data. */
	return source && (source->info.get_properties || source->info.get_properties2);
}

bool zoz_source_is_hidden(zoz_source_t *source)
{
	/* Private sources count as hidden whatever zoz_source_set_hidden stored. */
	return source && (source->context.private_object || os_atomic_load_bool(&source->hidden));
}

void zoz_source_set_hidden(zoz_source_t *source, bool hidden)
{
	if (source)
		os_atomic_store_bool(&source->hidden, hidden);
}

void *zoz_source_get_type_data(zoz_source_t *source)
{
	return source ? source->data : NULL;
}

zoz_source_t *zoz_get_source_by_name(const char *name)
{
	struct zoz_source *found = NULL;
	if (!name)
		return NULL;

	pthread_mutex_lock(&sources_mutex);
	for (struct zoz_source *s = first_source; s; s = s->next) {
		/* The reference is tried last, so it is taken just on a match; a dying source with the
		   right name is passed over and the search goes on. The reference belongs to the caller. */
		if (takes_part_in_names(s) && strcmp(s->context.name, name) == 0 && zoz_source_get_ref(s)) {
			found = s;
			break;
		}
	}
	pthread_mutex_unlock(&sources_mutex);
	return found;
}

zoz_source_t *zoz_get_source_by_uuid(const char *uuid)
{
	struct zoz_source *found = NULL;
	if (!uuid)
		return NULL;

	/* A removed source can share its uuid with the one restored from its saved data; the live one wins. */
	pthread_mutex_lock(&sources_mutex);
	for (struct zoz_source *s = first_source; s; s = s->next) {
		/* Past this line the loop owns a reference to `s` and has to either keep it in `found` or
		   release it. Private sources and filters are matched too, unlike in the lookup by name. */
		if (strcmp(s->context.uuid, uuid) != 0 || !zoz_source_get_ref(s))
			continue;
		if (!os_atomic_load_bool(&s->removed)) {
			/* Gives up the removed match held so far, if there is one. With a removed A and a live
			   B sharing a uuid, A is held first, then released here and B returned. */
			zoz_source_release(found);
			found = s;
			break;
		}
		if (found)
			zoz_source_release(s);
		else
			found = s;
	}
	pthread_mutex_unlock(&sources_mutex);
	return found;
}

/* ---- generic objects ---- */

static struct zoz_source *obj_source(void *obj)
{
	/* Reads the type through the start of the object and then returns the same pointer, so the
	   context must stay the first member of struct zoz_source. Other object types and NULL give
	   NULL. */
	struct zoz_context_data *context = obj;
	return context && context->type == ZOZ_OBJ_TYPE_SOURCE ? obj : NULL;
}

const char *zoz_obj_get_id(void *obj)
{
	struct zoz_context_data *context = obj;
	if (context && context->type == ZOZ_OBJ_TYPE_OUTPUT)
		return zoz_output_get_id(obj);
	if (context && context->type == ZOZ_OBJ_TYPE_SERVICE)
		return zoz_service_get_id(obj);
	struct zoz_source *source = obj_source(obj);
	return source ? source->id : NULL;
}

bool zoz_obj_invalid(void *obj)
{
	struct zoz_source *source = obj_source(obj);
	/* True only for a source whose type is not registered. One whose create failed is not invalid
	   in this sense, and neither are other object types. */
	return source ? source->placeholder : false;
}

bool zoz_obj_is_private(void *obj)
{
	struct zoz_context_data *context = obj;
	return context ? context->private_object : false;
}

enum zoz_obj_type zoz_obj_get_type(void *obj)
{
	struct zoz_context_data *context = obj;
	return context ? context->type : ZOZ_OBJ_TYPE_INVALID;
}

void *zoz_obj_get_data(void *obj)
{
	struct zoz_source *source = obj_source(obj);
	return source ? source->data : NULL;
}

zoz_weak_object_t *zoz_object_get_weak_object(zoz_object_t *obj)
{
	struct zoz_source *source = obj_source(obj);
	if (!source)
		return NULL;
	zoz_weak_ref_addref(&source->control->ref);
	/* The cast works because both weak structs begin alike, with the reference counts and the
	   object pointer in the same places; changing the layout of one means changing the other. */
	return (zoz_weak_object_t *)source->control;
}

zoz_object_t *zoz_weak_object_get_object(zoz_weak_object_t *weak)
{
	if (!weak)
		return NULL;
	return zoz_weak_ref_get_ref(&weak->ref) ? weak->object : NULL;
}

void zoz_object_release(zoz_object_t *obj)
{
	/* Only sources are released through this generic entry; for an output or service it logs a
	   warning and the reference stays as it was. */
	struct zoz_source *source = obj_source(obj);
	if (source)
		zoz_source_release(source);
	else if (obj)
		blog(LOG_WARNING, "zoz_object_release: object type %d is not handled", (int)obj->type);
}

void zoz_weak_object_release(zoz_weak_object_t *weak)
{
	if (weak && zoz_weak_ref_release(&weak->ref))
		bfree(weak);
}

bool zoz_weak_object_references_object(zoz_weak_object_t *weak, zoz_object_t *obj)
{
	return weak && obj && weak->object == obj;
}

/* ---- settings ---- */

zoz_data_t *zoz_source_get_settings(const zoz_source_t *source)
{
	if (!source)
		return NULL;
	/* Hands out the live settings object with a reference the caller must release. Changes made to
	   it reach the type only when zoz_source_update is called, which accepts this very object. */
	zoz_data_addref(source->context.settings);
	return source->context.settings;
}

static void run_update(struct zoz_source *source)
{
	/* Inside create the update that follows create covers it. */
	if (os_atomic_load_bool(&source->in_create))
		return;
	if (source->data && source->info.update)
		source->info.update(source->data, source->context.settings);
	/* Sent even when the type has no update callback or no data, since the settings changed for
	   listeners as well. */
	zoz_source_signal(source, "update");
}

void zoz_source_update(zoz_source_t *source, zoz_data_t *settings)
{
	if (!source)
		return;
	/* Values are merged over the present ones. NULL or the source's own settings object skips the
	   merge and just runs the update, which is how edits made in place are applied. */
	if (settings && settings != source->context.settings) {
		pthread_mutex_lock(&source->settings_mutex);
		zoz_data_apply(source->context.settings, settings);
		pthread_mutex_unlock(&source->settings_mutex);
	}
	run_update(source);
}

void zoz_source_reset_settings(zoz_source_t *source, zoz_data_t *settings)
{
	if (!source)
		return;
	zoz_data_t *copy = NULL;
	if (settings == source->context.settings) {
		/* Clearing would empty the very object we copy from. */
		copy = zoz_data_create();
		zoz_data_apply(copy, settings);
		settings = copy;
	}
	/* Clearing and refilling under one lock keeps settings_snapshot from copying the half-empty
	   state. In contrast to zoz_source_update, keys absent from `settings` lose their value; NULL
	   resets everything. */
	pthread_mutex_lock(&source->settings_mutex);
	zoz_data_clear(source->context.settings);
	if (settings)
		zoz_data_apply(source->context.settings, settings);
	pthread_mutex_unlock(&source->settings_mutex);
	zoz_data_release(copy);
	/* Run after unlocking, as the update callback and its listeners may change settings again. */
	run_update(source);
}

void zoz_source_update_properties(zoz_source_t *source)
{
	if (source)
		zoz_source_signal(source, "update_properties");
}

zoz_properties_t *zoz_source_properties(const zoz_source_t *source)
{
	if (!source || !source->data)
		return NULL;

	zoz_properties_t *props = NULL;
	if (source->info.get_properties2)
		props = source->info.get_properties2(source->data, source->info.type_data);
	else if (source->info.get_properties)
		props = source->info.get_properties(source->data);

	if (props)
		zoz_properties_apply_settings(props, source->context.settings);
	return props;
}

zoz_data_t *zoz_source_get_private_settings(zoz_source_t *source)
{
	if (!source)
		return NULL;
	zoz_data_addref(source->private_settings);
	return source->private_settings;
}

/* ---- size ---- */

static uint32_t own_size(struct zoz_source *source, bool width)
{
	/* The type's own answer comes first, even if it is 0. The async frame size is used when the
	   type has no such callback or no data. */
	if (width && source->info.get_width && source->data)
		return source->info.get_width(source->data);
	if (!width && source->info.get_height && source->data)
		return source->info.get_height(source->data);
	/* Compares with the whole mask, so every bit in ZOZ_SOURCE_ASYNC_VIDEO has to be set, not just
	   one of them. */
	if ((source->info.output_flags & ZOZ_SOURCE_ASYNC_VIDEO) == ZOZ_SOURCE_ASYNC_VIDEO) {
		uint32_t cx = 0, cy = 0;
		zoz_source_video_get_async_size(source, &cx, &cy);
		return width ? cx : cy;
	}
	return 0;
}

/* Whether `filter` changes the picture (and may change its size). */
static bool filter_draws(const struct zoz_source *filter)
{
	return os_atomic_load_bool(&filter->enabled) && filter->data && filter->info.video_render;
}

/* Size after the first `count` filters of `parent` (borrowed snapshot), the highest one first. */
static uint32_t chain_size(struct zoz_source *parent, struct zoz_source **filters, size_t count, bool width)
{
	while (count > 0) {
		struct zoz_source *f = filters[--count];
		if (!filter_draws(f))
			continue;
		/* The topmost drawing filter that reports this dimension decides it. Width and height are
		   looked up separately, so a filter with only get_width sets the width while the height
		   comes from below. */
		if (width && f->info.get_width)
			return f->info.get_width(f->data);
		if (!width && f->info.get_height)
			return f->info.get_height(f->data);
	}
	return own_size(parent, width);
}

static uint32_t source_size(zoz_source_t *source, bool width)
{
	if (!source)
		return 0;

	struct zoz_source *parent = source;
	size_t limit = SIZE_MAX;
	if (is_filter(source)) {
		/* For a filter the result is the picture size right after it in its parent's chain. At
		   index 1 the limit is 2, so filters 1 and 0 are considered, then the parent itself. A
		   filter without a parent can only answer for itself, and one no longer in the list gives
		   0. */
		parent = source->filter_parent;
		if (!parent)
			return source->data && (width ? source->info.get_width : source->info.get_height)
				       ? (width ? source->info.get_width(source->data)
						: source->info.get_height(source->data))
				       : 0;
		int idx = zoz_source_filter_get_index(parent, source);
		if (idx < 0)
			return 0;
		limit = (size_t)idx + 1;
	}

	struct zoz_source **filters = NULL;
	/* The snapshot holds a reference to each filter, so the chain may change while the size
	   callbacks run; the references and the array are given back below. */
	size_t count = zoz_source_snapshot_filters(parent, limit, &filters);
	uint32_t size = chain_size(parent, filters, count, width);
	for (size_t i = 0; i < count; i++)
		zoz_source_release(filters[i]);
	bfree(filters);
	return size;
}

uint32_t zoz_source_get_width(zoz_source_t *source)
{
	return source_size(source, true);
}

uint32_t zoz_source_get_height(zoz_source_t *source)
{
	return source_size(source, false);
}

uint32_t zoz_source_get_base_width(zoz_source_t *source)
{
	if (!source)
		return 0;
	/* Leaves out the filters: a 1920-wide input cropped to 1600 by a filter has a base width of
	   1920 and a width of 1600. For a filter both calls give the same. */
	return is_filter(source) ? source_size(source, true) : own_size(source, true);
}

uint32_t zoz_source_get_base_height(zoz_source_t *source)
{
	if (!source)
		return 0;
	return is_filter(source) ? source_size(source, false) : own_size(source, false);
}

/* ---- showing and active counts ---- */

enum count_kind { COUNT_SHOW, COUNT_ACTIVE };

static void change_count(struct zoz_source *source, enum count_kind kind, bool up, int depth);

static void propagate_child(zoz_source_t *parent, zoz_source_t *child, void *param)
{
	const int *args = param; /* kind, up, depth */
	UNUSED_PARAMETER(parent);
	/* Each level of the tree adds one to the depth, which is what lets change_count stop a cycle. */
	if (child)
		change_count(child, (enum count_kind)args[0], args[1] != 0, args[2] + 1);
}

/* Hands a 0<->1 transition down to the sources this one shows and to its filters. */
static void propagate(struct zoz_source *source, enum count_kind kind, bool up, int depth)
{
	/* The enumeration callback takes a single pointer, so the three values travel in one array
	   that propagate_child unpacks in the same order. */
	int args[3] = {(int)kind, up ? 1 : 0, depth};

	if (source->data && source->info.enum_active_sources)
		source->info.enum_active_sources(source->data, propagate_child, args);

	struct zoz_source **filters = NULL;
	/* Works on referenced copies, since a show or activate handler may add or remove filters while
	   the loop runs. */
	size_t count = zoz_source_snapshot_filters(source, SIZE_MAX, &filters);
	for (size_t i = 0; i < count; i++) {
		change_count(filters[i], kind, up, depth + 1);
		zoz_source_release(filters[i]);
	}
	bfree(filters);
}

static void change_count(struct zoz_source *source, enum count_kind kind, bool up, int depth)
{
	/* Both counts follow the same rules and differ in the counter, callbacks and signals used;
	   showing means visible somewhere, active means part of the output channels' tree when raised
	   through channel_show. */
	volatile long *refs = kind == COUNT_SHOW ? &source->show_refs : &source->activate_refs;

	/* Scenes refuse cycles; this only stops a broken type from recursing forever. */
	if (depth > 64) {
		blog(LOG_WARNING, "Source tree of '%s' is too deep; counts not propagated", source->context.name);
		return;
	}

	long now;
	if (up) {
		/* Only the first user and the last one have an effect. With two users the count goes 0, 1,
		   2, 1, 0: "show" runs on reaching 1, "hide" on returning to 0, and the steps between
		   return here without touching the children. */
		now = os_atomic_inc_long(refs);
		if (now != 1)
			return;
	} else {
		now = os_atomic_dec_long(refs);
		if (now < 0) {
			/* An unmatched decrement is undone, 0 to -1 and back to 0, so that the next increment
			   is again seen as the first. */
			os_atomic_inc_long(refs);
			blog(LOG_WARNING, "%s count of '%s' went below zero", kind == COUNT_SHOW ? "Showing" : "Active",
			     source->context.name);
			return;
		}
		if (now != 0)
			return;
	}

	/* The source is told before its children and filters, and its own callback runs before the
	   signal. Showing is signalled on the source alone; activation also goes to the global
	   handler. */
	if (kind == COUNT_SHOW) {
		if (source->data) {
			if (up && source->info.show)
				source->info.show(source->data);
			else if (!up && source->info.hide)
				source->info.hide(source->data);
		}
		zoz_source_signal(source, up ? "show" : "hide");
	} else {
		if (source->data) {
			if (up && source->info.activate)
				source->info.activate(source->data);
			else if (!up && source->info.deactivate)
				source->info.deactivate(source->data);
		}
		zoz_source_signal(source, up ? "activate" : "deactivate");
		zoz_source_global_signal(source, up ? "source_activate" : "source_deactivate");
	}

	propagate(source, kind, up, depth);
}

void zoz_source_inc_showing(zoz_source_t *source)
{
	if (source)
		change_count(source, COUNT_SHOW, true, 0);
}

void zoz_source_dec_showing(zoz_source_t *source)
{
	if (source)
		change_count(source, COUNT_SHOW, false, 0);
}

void zoz_source_inc_active(zoz_source_t *source)
{
	if (source)
		change_count(source, COUNT_ACTIVE, true, 0);
}

void zoz_source_dec_active(zoz_source_t *source)
{
	if (source)
		change_count(source, COUNT_ACTIVE, false, 0);
}

bool zoz_source_active(const zoz_source_t *source)
{
	return source && os_atomic_load_long(&source->activate_refs) > 0;
}

bool zoz_source_showing(const zoz_source_t *source)
{
	return source && os_atomic_load_long(&source->show_refs) > 0;
}

/* ---- other state ---- */

bool zoz_source_enabled(const zoz_source_t *source)
{
	return source && os_atomic_load_bool(&source->enabled);
}

void zoz_source_set_enabled(zoz_source_t *source, bool enabled)
{
	if (!source)
		return;
	/* No comparison with the old value is made, so the "enable" signal is sent even when nothing
	   changes. */
	os_atomic_store_bool(&source->enabled, enabled);

	uint8_t stack[128];
	calldata_t cd;
	calldata_init_fixed(&cd, stack, sizeof(stack));
	calldata_set_ptr(&cd, "source", source);
	calldata_set_bool(&cd, "enabled", enabled);
	signal_handler_signal(source->context.signals, "enable", &cd);
}

enum zoz_deinterlace_mode zoz_source_get_deinterlace_mode(const zoz_source_t *source)
{
	return source ? (enum zoz_deinterlace_mode)os_atomic_load_long(&source->deinterlace_mode)
		      : ZOZ_DEINTERLACE_MODE_DISABLE;
}

void zoz_source_set_deinterlace_mode(zoz_source_t *source, enum zoz_deinterlace_mode mode)
{
	/* The unsigned cast turns negative values into very large ones, so one comparison rejects both
	   ends: -1 becomes 4294967295. Out-of-range modes are ignored and the old one stays. */
	if (source && (unsigned)mode <= ZOZ_DEINTERLACE_MODE_YADIF_2X)
		os_atomic_store_long(&source->deinterlace_mode, (long)mode);
}

enum zoz_deinterlace_field_order zoz_source_get_deinterlace_field_order(const zoz_source_t *source)
{
	return source ? (enum zoz_deinterlace_field_order)os_atomic_load_long(&source->deinterlace_field_order)
		      : ZOZ_DEINTERLACE_FIELD_ORDER_TOP;
}

void zoz_source_set_deinterlace_field_order(zoz_source_t *source, enum zoz_deinterlace_field_order order)
{
	if (source && (unsigned)order <= ZOZ_DEINTERLACE_FIELD_ORDER_BOTTOM)
		os_atomic_store_long(&source->deinterlace_field_order, (long)order);
}

enum gs_color_space zoz_source_get_color_space(zoz_source_t *source, size_t count,
					       const enum gs_color_space *preferred_spaces)
{
	/* The program output composites in 8-bit sRGB. */
	if (!source)
		return GS_CS_SRGB;
	if (source->data && source->info.video_get_color_space)
		return source->info.video_get_color_space(source->data, count, preferred_spaces);
	return GS_CS_SRGB;
}

bool zoz_source_get_texcoords_centered(zoz_source_t *source)
{
	/* Async frames are uploaded at their own size and drawn 1:1, so no half-texel shift is needed. */
	UNUSED_PARAMETER(source);
	return false;
}

/* ---- video ---- */

void zoz_source_default_render(zoz_source_t *source)
{
	if (!source)
		return;
	uint32_t flags = source->info.output_flags;

	/* Async sources are drawn from their uploaded frames and need no video_render callback or type
	   data, so they are handled before that check. */
	if ((flags & ZOZ_SOURCE_ASYNC_VIDEO) == ZOZ_SOURCE_ASYNC_VIDEO) {
		zoz_source_video_render_async(source);
		return;
	}
	if (!source->data || !source->info.video_render)
		return;

	/* Types with custom drawing get NULL and choose their own effect; the others are handed the
	   default one to draw with. */
	gs_effect_t *effect = (flags & ZOZ_SOURCE_CUSTOM_DRAW) ? NULL : gs_get_base_effect(GS_EFFECT_DEFAULT);
	source->info.video_render(source->data, effect);
}

void zoz_source_video_render(zoz_source_t *source)
{
	if (!source)
		return;
	if (is_filter(source)) {
		/* A filter drawn on its own draws its part of the chain. */
		if (source->filter_parent)
			zoz_source_skip_video_filter(source);
		return;
	}
	if (!(source->info.output_flags & ZOZ_SOURCE_VIDEO))
		return;
	zoz_source_render_filters(source);
}

void zoz_source_video_tick(zoz_source_t *source, float seconds)
{
	if (source && source->data && source->info.video_tick)
		source->info.video_tick(source->data, seconds);
}

/* New references to every live source of the list that `keep` accepts, in creation order. */
static size_t snapshot_sources(bool (*keep)(const struct zoz_source *), struct zoz_source ***out)
{
	DARRAY(struct zoz_source *) list = {0};
	pthread_mutex_lock(&sources_mutex);
	for (struct zoz_source *s = first_source; s; s = s->next) {
		/* `keep` runs with sources_mutex held, so it may only read fields; a lookup by name in it
		   would deadlock. It is asked before the reference is tried, so a rejected source costs
		   none. */
		if ((!keep || keep(s)) && zoz_source_get_ref(s))
			da_push_back(list, &s);
	}
	pthread_mutex_unlock(&sources_mutex);
	*out = list.array;
	return list.num;
}

static void release_snapshot(struct zoz_source **list, size_t count)
{
	for (size_t i = 0; i < count; i++)
		zoz_source_release(list[i]);
	bfree(list);
}

void zoz_tick_all_sources(float seconds)
{
	struct zoz_source **list;
	/* No filter function, so private sources and filters tick too. The list is not locked during
	   the ticks, which lets a callback create or release sources; new ones first tick on the next
	   call. */
	size_t count = snapshot_sources(NULL, &list);
	for (size_t i = 0; i < count; i++)
		zoz_source_video_tick(list[i], seconds);
	release_snapshot(list, count);
}

/* ---- enumeration ---- */

static bool keep_input_or_group(const struct zoz_source *s)
{
	/* Scenes and transitions are left out, while groups are listed with the inputs even though
	   their type is a scene. */
	return !s->context.private_object && (s->info.type == ZOZ_SOURCE_TYPE_INPUT || is_group(s));
}

static bool keep_scene(const struct zoz_source *s)
{
	return !s->context.private_object && is_scene_type(s) && !is_group(s);
}

static bool keep_public(const struct zoz_source *s)
{
	return !s->context.private_object && !is_filter(s);
}

static void enum_kind(bool (*keep)(const struct zoz_source *), bool (*cb)(void *, zoz_source_t *), void *param)
{
	if (!cb)
		return;
	struct zoz_source **list;
	size_t count = snapshot_sources(keep, &list);
	size_t i = 0;
	for (; i < count; i++) {
		/* A false return ends the enumeration early; the references of the sources not visited are
		   released all the same. The callback only borrows its source and must take a reference to
		   keep it. */
		if (!cb(param, list[i]))
			break;
	}
	release_snapshot(list, count);
}

void zoz_enum_sources(bool (*cb)(void *param, zoz_source_t *src), void *param)
{
	enum_kind(keep_input_or_group, cb, param);
}

void zoz_enum_scenes(bool (*cb)(void *param, zoz_source_t *src), void *param)
{
	enum_kind(keep_scene, cb, param);
}

void zoz_enum_all_sources(bool (*cb)(void *param, zoz_source_t *src), void *param)
{
	enum_kind(keep_public, cb, param);
}

/* Reports the direct children alone; zoz_source_enum_active_tree goes further down. */
void zoz_source_enum_active_sources(zoz_source_t *source, zoz_source_enum_proc_t cb, void *param)
{
	if (source && cb && source->data && source->info.enum_active_sources)
		source->info.enum_active_sources(source->data, cb, param);
}

/* State of one tree walk, passed through the types' enumeration callbacks as their parameter.
   `depth` counts the levels entered at the moment and limits the recursion, so a cycle ends. */
struct tree_walk {
	zoz_source_enum_proc_t cb;
	void *param;
	bool all;
	int depth;
};

static void tree_child(zoz_source_t *parent, zoz_source_t *child, void *param)
{
	struct tree_walk *walk = param;
	if (!child || walk->depth > 64)
		return;

	/* A full walk uses enum_all_sources where the type has it and falls back to the active
	   children otherwise. */
	void (*children)(void *, zoz_source_enum_proc_t, void *) = walk->all && child->info.enum_all_sources
									   ? child->info.enum_all_sources
									   : child->info.enum_active_sources;
	if (child->data && children) {
		walk->depth++;
		children(child->data, tree_child, walk);
		walk->depth--;
	}
	/* Called after the children, so the deepest sources come first. If S shows G and G shows C,
	   the reports are (G, C), then (S, G); S itself is not reported. A source reached by two paths
	   is reported twice. */
	walk->cb(parent, child, walk->param);
}

static void enum_tree(zoz_source_t *source, zoz_source_enum_proc_t cb, void *param, bool all)
{
	if (!source || !cb || !source->data)
		return;
	struct tree_walk walk = {cb, param, all, 0};
	void (*children)(void *, zoz_source_enum_proc_t, void *) =
		all && source->info.enum_all_sources ? source->info.enum_all_sources : source->info.enum_active_sources;
	if (children)
		children(source->data, tree_child, &walk);
}

void zoz_source_enum_active_tree(zoz_source_t *source, zoz_source_enum_proc_t cb, void *param)
{
	enum_tree(source, cb, param, false);
}

void zoz_source_enum_full_tree(zoz_source_t *source, zoz_source_enum_proc_t cb, void *param)
{
	enum_tree(source, cb, param, true);
}

/* ---- persistence ---- */

zoz_data_t *zoz_save_source(zoz_source_t *source)
{
	if (!source)
		return NULL;

	/* Taken before the signal, so settings a "save" listener changes are not in this save; private
	   settings are read afterwards and do include its changes. */
	zoz_data_t *settings = settings_snapshot(source);
	zoz_source_signal(source, "save");

	zoz_data_t *saved = zoz_data_create();
	zoz_data_set_string(saved, "name", source->context.name);
	zoz_data_set_string(saved, "uuid", source->context.uuid);
	/* Both ids are written: loading prefers "versioned_id" and falls back to "id". */
	zoz_data_set_string(saved, "id", source->unversioned_id);
	zoz_data_set_string(saved, "versioned_id", source->id);
	zoz_data_set_obj(saved, "settings", settings);
	zoz_data_release(settings);

	zoz_source_audio_save(source, saved);
	zoz_data_set_bool(saved, "enabled", os_atomic_load_bool(&source->enabled));
	zoz_data_set_int(saved, "deinterlace_mode", os_atomic_load_long(&source->deinterlace_mode));
	zoz_data_set_int(saved, "deinterlace_field_order", os_atomic_load_long(&source->deinterlace_field_order));

	/* Saved as a copy, so later changes to the live private settings do not reach data already
	   handed out. */
	zoz_data_t *priv = zoz_data_create();
	zoz_data_apply(priv, source->private_settings);
	zoz_data_set_obj(saved, "private_settings", priv);
	zoz_data_release(priv);

	/* Once the hotkey system runs it supplies the bindings; before that, the ones kept from
	   loading are written back so they are not lost. */
	zoz_data_t *hotkeys =
		zoz && zoz->hotkeys_started ? zoz_hotkeys_save_source(source) : zoz_source_copy_saved_hotkeys(source);
	if (hotkeys) {
		zoz_data_set_obj(saved, "hotkeys", hotkeys);
		zoz_data_release(hotkeys);
	}

	if (zoz_source_filter_count(source) > 0) {
		zoz_data_array_t *filters = zoz_source_save_filters(source);
		zoz_data_set_array(saved, "filters", filters);
		zoz_data_array_release(filters);
	} else if (source->pending_filters) {
		/* Saved before its second loading phase: keep the filters it was loaded with. */
		zoz_data_set_array(saved, "filters", source->pending_filters);
	}
	return saved;
}

static bool keep_savable(const struct zoz_source *s)
{
	/* Removed sources can still be alive because someone holds them, but must not come back with
	   the next load. */
	return keep_public(s) && !os_atomic_load_bool(&s->removed);
}

zoz_data_array_t *zoz_save_sources_filtered(bool (*cb)(void *data, zoz_source_t *source), void *data)
{
	zoz_data_array_t *array = zoz_data_array_create();
	struct zoz_source **list;
	size_t count = snapshot_sources(keep_savable, &list);
	for (size_t i = 0; i < count; i++) {
		/* The callback chooses what is saved; a false return leaves out just that source. */
		if (cb && !cb(data, list[i]))
			continue;
		zoz_data_t *saved = zoz_save_source(list[i]);
		zoz_data_array_push_back(array, saved);
		zoz_data_release(saved);
	}
	release_snapshot(list, count);
	return array;
}

zoz_data_array_t *zoz_save_sources(void)
{
	return zoz_save_sources_filtered(NULL, NULL);
}

zoz_source_t *zoz_load_source_as(zoz_data_t *data, bool private_object, enum zoz_source_type placeholder_type)
{
	if (!data)
		return NULL;
	const char *id = zoz_data_get_string(data, "id");
	if (!*id) {
		blog(LOG_WARNING, "Saved source '%s' has no \"id\"; not loaded", zoz_data_get_string(data, "name"));
		return NULL;
	}
	const char *v_id = zoz_data_get_string(data, "versioned_id");
	if (!*v_id)
		v_id = id;

	zoz_data_t *settings = zoz_data_get_obj(data, "settings");
	zoz_data_t *hotkeys = zoz_data_get_obj(data, "hotkeys");
	const char *uuid = zoz_data_get_string(data, "uuid");

	/* The versioned id selects the type, and an empty uuid is passed as NULL so that a new one is
	   generated. */
	struct zoz_source *source = source_build(v_id, zoz_data_get_string(data, "name"), *uuid ? uuid : NULL, settings,
						 private_object, placeholder_type);
	if (source->placeholder) {
		bfree(source->unversioned_id);
		/* Restores the saved unversioned id, as source_build knew only the versioned one. A source
		   of an unregistered type is thus saved again with the same two ids it was loaded with. */
		source->unversioned_id = bstrdup(id);
	}
	/* Bindings and saved state are in place before publishing, so "source_create" listeners see
	   the loaded values. Filters are still pending then and need zoz_source_load2. */
	load_hotkeys(source, hotkeys);
	load_saved_state(source, data);
	source_publish(source);

	zoz_data_release(settings);
	zoz_data_release(hotkeys);
	return source;
}

zoz_source_t *zoz_load_source(zoz_data_t *data)
{
	return zoz_load_source_as(data, false, ZOZ_SOURCE_TYPE_INPUT);
}

zoz_source_t *zoz_load_private_source(zoz_data_t *data)
{
	return zoz_load_source_as(data, true, ZOZ_SOURCE_TYPE_INPUT);
}

void zoz_source_load2(zoz_source_t *source)
{
	if (!source)
		return;

	zoz_data_array_t *filters = source->pending_filters;
	/* Taken out of the source first, so a second call does not create the filters again and a
	   later save writes the real ones. */
	source->pending_filters = NULL;
	if (filters) {
		zoz_source_load_filters(source, filters);
		zoz_data_array_release(filters);
	}

	/* The type's load callback runs once the filters exist, and "load" is signalled last. */
	if (source->data && source->info.load)
		source->info.load(source->data, source->context.settings);
	zoz_source_signal(source, "load");
}

/* Whether an entry of `array` other than `skip` is saved under `name`. */
static bool saved_name_in(zoz_data_array_t *array, size_t skip, const char *name)
{
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		if (i == skip)
			continue;
		zoz_data_t *item = zoz_data_array_item(array, i);
		bool same = item && strcmp(zoz_data_get_string(item, "name"), name) == 0;
		zoz_data_release(item);
		if (same)
			return true;
	}
	return false;
}

/* NULL when entry `index` of `array` can load under its saved `name`; else the first "<name> N" (N = 2, 3, ...) that
 * neither a live source nor another entry of the collection has, so a later entry keeps its own name. Caller
 * frees. */
static char *load_name(zoz_data_array_t *array, size_t index, const char *name)
{
	/* The lock covers each check but not the load that follows, so this picks a likely free name;
	   source_publish has the final say. */
	pthread_mutex_lock(&sources_mutex);
	bool taken = name_taken_locked(name, NULL);
	pthread_mutex_unlock(&sources_mutex);
	if (!taken)
		return NULL;

	struct dstr candidate = {0};
	for (unsigned i = 2;; i++) {
		dstr_printf(&candidate, "%s %u", name, i);
		pthread_mutex_lock(&sources_mutex);
		taken = name_taken_locked(candidate.array, NULL);
		pthread_mutex_unlock(&sources_mutex);
		/* For saved names "Cam", "Cam", "Cam 2" the second entry finds "Cam" taken, passes over
		   "Cam 2" because the third entry wants it, and becomes "Cam 3". The third then loads
		   unchanged. */
		if (!taken && !saved_name_in(array, index, candidate.array))
			return candidate.array;
	}
}

/* Loads entry `index`; one whose name is taken already is kept under a new name rather than lost. */
static zoz_source_t *load_entry(zoz_data_array_t *array, size_t index, zoz_data_t *item)
{
	const char *name = zoz_data_get_string(item, "name");
	char *renamed = load_name(array, index, name);
	if (!renamed)
		return zoz_load_source(item);

	/* The new name goes into a copy, so the caller's collection data stays as it was. */
	zoz_data_t *copy = zoz_data_create();
	zoz_data_apply(copy, item);
	zoz_data_set_string(copy, "name", renamed);
	zoz_source_t *source = zoz_load_source(copy);
	zoz_data_release(copy);
	bfree(renamed);
	if (source) {
		blog(LOG_WARNING, "Saved source '%s' (%s) has the name of another source; it is kept as '%s'", name,
		     zoz_source_get_id(source), zoz_source_get_name(source));
		/* Noted under the saved name, so that what refers to the source by that name can find it
		   through zoz_source_renamed_from during the second phase. */
		note_renamed(source, name);
	}
	return source;
}

void zoz_load_sources(zoz_data_array_t *array, void (*cb)(void *data, zoz_source_t *source), void *data)
{
	if (!array)
		return;

	DARRAY(zoz_source_t *) loaded = {0};
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *item = zoz_data_array_item(array, i);
		if (!item)
			continue;
		if (!*zoz_data_get_string(item, "id")) {
			blog(LOG_WARNING, "Skipping saved source %zu ('%s') without an \"id\"", i,
			     zoz_data_get_string(item, "name"));
		} else {
			zoz_source_t *source = load_entry(array, i, item);
			if (source)
				da_push_back(loaded, &source);
		}
		zoz_data_release(item);
	}

	/* The second phase starts only after the whole collection exists, so filters and load
	   callbacks can find sources saved later than their own. */
	for (size_t i = 0; i < loaded.num; i++)
		zoz_source_load2(loaded.array[i]);
	/* The rename entries hold borrowed pointers, so they have to go before the references below
	   are released. */
	forget_renamed(loaded.array, loaded.num);
	if (cb) {
		/* The callback borrows the source. One that nobody took a reference to by the end is
		   destroyed by the release below. */
		for (size_t i = 0; i < loaded.num; i++)
			cb(data, loaded.array[i]);
	}
	for (size_t i = 0; i < loaded.num; i++)
		zoz_source_release(loaded.array[i]);
	da_free(loaded);
}

/* ---- output channels ---- */

static void channel_show(struct zoz_source *source, bool up)
{
	if (!source)
		return;
	/* Showing goes up before active and comes down after it, so a source on a channel is never
	   active without also showing. */
	if (up) {
		zoz_source_inc_showing(source);
		zoz_source_inc_active(source);
	} else {
		zoz_source_dec_active(source);
		zoz_source_dec_showing(source);
	}
}

void zoz_set_output_source(uint32_t channel, zoz_source_t *source)
{
	if (channel >= ZOZ_MAX_CHANNELS) {
		blog(LOG_WARNING, "zoz_set_output_source: channel %u is out of range", channel);
		return;
	}
	/* This reference becomes the channel's own. A null or dying source gives NULL, which empties
	   the channel. */
	source = zoz_source_get_ref(source);

	pthread_mutex_lock(&channels_mutex);
	struct zoz_source *prev = channels[channel];
	channels[channel] = source;
	pthread_mutex_unlock(&channels_mutex);

	/* Setting the same source again must not change the counts. The channel held one reference and
	   took a second above; releasing one leaves it with exactly one. */
	if (prev == source) {
		zoz_source_release(prev);
		return;
	}

	/* Showing the new source first keeps sources both of them share from flickering off and on. */
	channel_show(source, true);
	channel_show(prev, false);

	signal_handler_t *global = zoz_get_signal_handler();
	if (global) {
		uint8_t stack[128];
		calldata_t cd;
		calldata_init_fixed(&cd, stack, sizeof(stack));
		calldata_set_int(&cd, "channel", channel);
		calldata_set_ptr(&cd, "source", source);
		signal_handler_signal(global, "channel_change", &cd);
	}
	/* Released last, so the previous source is still valid while it is hidden and while
	   "channel_change" listeners run. */
	zoz_source_release(prev);
}

zoz_source_t *zoz_get_output_source(uint32_t channel)
{
	if (channel >= ZOZ_MAX_CHANNELS)
		return NULL;
	pthread_mutex_lock(&channels_mutex);
	/* The reference is taken under the lock, as another thread could otherwise swap the channel
	   and release the source between the read and the get_ref. */
	zoz_source_t *source = zoz_source_get_ref(channels[channel]);
	pthread_mutex_unlock(&channels_mutex);
	return source;
}

void zoz_sources_shutdown(void)
{
	for (uint32_t i = 0; i < ZOZ_MAX_CHANNELS; i++) {
		pthread_mutex_lock(&channels_mutex);
		struct zoz_source *source = channels[i];
		/* Each slot is emptied before its source is hidden and released, so callbacks asking for
		   the channel get NULL. The lock is dropped first because those callbacks may use the
		   channel functions. No "channel_change" is sent here. */
		channels[i] = NULL;
		pthread_mutex_unlock(&channels_mutex);
		if (source) {
			channel_show(source, false);
			zoz_source_release(source);
		}
	}
}
