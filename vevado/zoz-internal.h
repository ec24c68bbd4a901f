#pragma once

/* Private engine state shared by the engine's own files; never installed. */

#include "zoz.h"
#include "util/darray.h"
#include "util/threading.h"

VEVADO_EXTERN_C_BEGIN

/* ---- modules ---- */

struct zoz_module {
	char *mod_name;  /* file name without folder, "lib" prefix and extension */
	char *file;      /* file name without folder */
	char *bin_path;  /* full path of the library */
	char *data_path; /* data folder, "%module%" resolved */
	void *module;    /* dynamic library handle */
	bool loaded;     /* zoz_module_load returned true */
	bool locale_set; /* zoz_module_set_locale was called */

	bool (*load)(void);
	void (*unload)(void);
	void (*post_load)(void);
	void (*set_locale)(const char *locale);
	bool (*get_string)(const char *lookup_string, const char **translated_string);
	void (*free_locale)(void);
	uint32_t (*ver)(void);
	void (*set_pointer)(zoz_module_t *module);
	const char *(*name)(void);
	const char *(*description)(void);

	struct zoz_module *next;
};

struct zoz_module_path {
	char *bin;
	char *data;
};

/* Unloads and frees every module and forgets the search paths and safe list. */
extern void free_zoz_modules(void);

/* ---- references ---- */

/* Strong and weak counts of an object; the object is destroyed when `refs` drops to zero and
 * the control block (weak handle) is freed when `weak_refs` does. */
struct zoz_weak_ref {
	volatile long refs;
	volatile long weak_refs;
};

static inline void zoz_ref_addref(struct zoz_weak_ref *ref)
{
	os_atomic_inc_long(&ref->refs);
}

/* True when this call dropped the last strong reference. */
static inline bool zoz_ref_release(struct zoz_weak_ref *ref)
{
	return os_atomic_dec_long(&ref->refs) == 0;
}

static inline void zoz_weak_ref_addref(struct zoz_weak_ref *ref)
{
	os_atomic_inc_long(&ref->weak_refs);
}

/* True when this call dropped the last weak reference. */
static inline bool zoz_weak_ref_release(struct zoz_weak_ref *ref)
{
	return os_atomic_dec_long(&ref->weak_refs) == 0;
}

/* Takes a strong reference unless the count already reached zero. */
static inline bool zoz_weak_ref_get_ref(struct zoz_weak_ref *ref)
{
	long owners = os_atomic_load_long(&ref->refs);
	while (owners > 0) {
		if (os_atomic_compare_exchange_long(&ref->refs, &owners, owners + 1))
			return true;
	}
	return false;
}

static inline bool zoz_weak_ref_expired(struct zoz_weak_ref *ref)
{
	return os_atomic_load_long(&ref->refs) <= 0;
}

/* ---- common object base ---- */

struct zoz_context_data {
	char *name;
	char *uuid;
	zoz_data_t *settings;
	signal_handler_t *signals;
	proc_handler_t *procs;
	bool private_object;
	volatile bool destroying;
	enum zoz_obj_type type; /* which object this base belongs to */
};

/* ---- sources ---- */

/* Control block shared by strong and weak references; same layout as struct zoz_weak_object so a
 * source's control is also its generic weak object. */
struct zoz_weak_source {
	struct zoz_weak_ref ref;
	struct zoz_source *source;
};

/* Generic weak reference: `object` is the context at the start of the referenced object. */
struct zoz_weak_object {
	struct zoz_weak_ref ref;
	struct zoz_context_data *object;
};

struct zoz_source_audio_state; /* per-source audio state, owned by the audio pipeline */
struct zoz_source_video;       /* async frames and their texture, owned by the video pipeline */

struct zoz_source {
	struct zoz_context_data context;
	struct zoz_weak_source *control;

	char *id;             /* versioned type id as created */
	char *unversioned_id; /* base id (placeholders keep the saved one) */
	/* Copy of the registered type; a placeholder has only id and type set (owner: this source). */
	struct zoz_source_info info;
	bool placeholder; /* type not registered: settings are kept and saved back unchanged */
	void *data;       /* what info.create returned */

	/* Global list of every live source (public, private and filters), under the sources mutex. */
	struct zoz_source *next;
	struct zoz_source **prev_next;
	bool in_list;

	pthread_mutex_t settings_mutex; /* merges into context.settings */
	zoz_data_t *private_settings;
	volatile bool in_create;   /* info.create is running: updates wait until it returned */
	zoz_data_t *saved_hotkeys; /* bindings by hotkey name as loaded or last unregistered, saved back */

	volatile bool removed;
	volatile bool hidden;
	volatile bool enabled;
	volatile long show_refs;
	volatile long activate_refs;
	volatile long deinterlace_mode;
	volatile long deinterlace_field_order;

	/* Filters: chain in application order, each holding one reference, under filter_mutex.
	 * A filter's filter_parent is borrowed and cleared when it is taken off. */
	pthread_mutex_t filter_mutex;
	DARRAY(struct zoz_source *) filters;
	struct zoz_source *filter_parent;
	struct zoz_source *filter_target;
	struct gs_texture_render *filter_texrender; /* graphics thread only */
	/* The picture the filter works on this frame when it is its async parent's own texture, taken as it is instead
	 * of drawn into filter_texrender; graphics thread only. */
	struct gs_texture *filter_direct;
	/* The filter's async parent is drawn when the filter's effect is known (in _end): through a pixel-wise kernel
	 * straight into the target, else as filter_direct or into filter_texrender of filter_format. */
	bool filter_deferred;
	enum gs_color_format filter_format;
	zoz_data_array_t *pending_filters; /* saved "filters" waiting for load2 */

	/* Reserved for other parts of the engine; the source only frees them through their hooks. */
	struct zoz_source_audio_state *audio; /* audio pipeline (core/audio-internal.h) */
	struct zoz_source_video *video;       /* video pipeline (core/video-internal.h) */
	void *scene_private;                  /* scenes and groups: their scene object */
	void *transition_private;             /* transitions: their state machine */
};

/* Sources announce removal only through signals: scenes drop their items by connecting to the global
 * "source_remove"; nothing else calls into scenes from here. */

/* Registered type `id` (borrowed; stable until shutdown), NULL when unknown. */
extern const struct zoz_source_info *zoz_find_source_info(const char *id);
/* Frees the type registry (free_type_data of every type); shutdown only, before modules unload. */
extern void zoz_source_types_free(void);
/* Clears the output channels; shutdown only, before the destroy queue is drained. */
extern void zoz_sources_shutdown(void);
/* Runs video_tick of every live source once; graphics thread. */
extern void zoz_tick_all_sources(float seconds);
/* Creates a source with an optional saved uuid and announces public ones; an unregistered id gives a placeholder
 * of `placeholder_type`; new reference. */
extern zoz_source_t *zoz_source_create_internal(const char *id, const char *name, const char *uuid,
						zoz_data_t *settings, zoz_data_t *hotkey_data, bool private_object,
						enum zoz_source_type placeholder_type);
/* zoz_load_source with the kind a placeholder takes when the saved type is not registered; new reference. */
extern zoz_source_t *zoz_load_source_as(zoz_data_t *data, bool private_object, enum zoz_source_type placeholder_type);
/* While zoz_load_sources runs: the `idx`-th source it renamed from the saved name `saved` because another source had
 * that name; new reference, NULL past the last. */
extern zoz_source_t *zoz_source_renamed_from(const char *saved, size_t idx);
/* Emits `signal` {"source"} on the source's own handler. */
extern void zoz_source_signal(struct zoz_source *source, const char *signal);
/* Emits `signal` {"source"} on the process-wide handler. */
extern void zoz_source_global_signal(struct zoz_source *source, const char *signal);
/* Whether `source` is an enabled filter or a source with something to draw. */
extern bool zoz_source_valid(const struct zoz_source *source, const char *func);
/* Filters' part of destruction: takes every filter off (no signals). */
extern void zoz_source_free_filters(struct zoz_source *source);
/* Creates and attaches the filters of a saved "filters" array. */
extern void zoz_source_load_filters(struct zoz_source *source, zoz_data_array_t *array);
/* Saved objects of the source's filters; new reference. */
extern zoz_data_array_t *zoz_source_save_filters(struct zoz_source *source);
/* Renders the source through its whole filter chain; graphics thread. */
extern void zoz_source_render_filters(struct zoz_source *source);
/* Whether a filter of the source's chain draws (async video filters work on frames and do not count). */
extern bool zoz_source_filters_draw(struct zoz_source *source);
/* New references to the first `limit` filters of `parent` (SIZE_MAX: all); *out is bmalloc'd, the
 * caller releases every entry and frees it. */
extern size_t zoz_source_snapshot_filters(struct zoz_source *parent, size_t limit, struct zoz_source ***out);

/* ---- scenes (core/zoz-scene.c) ---- */

/* Registers the built-in "scene" and "group" types and follows "source_remove"; start-up only. */
extern void zoz_scene_types_init(void);

/* ---- core state ---- */

struct zoz_task_info {
	zoz_task_t task;
	void *param;
};

/* The destroy thread runs queued destructions and ZOZ_TASK_DESTROY tasks in order. */
struct zoz_destroy_queue {
	pthread_t thread;
	bool thread_started;
	pthread_mutex_t mutex;
	pthread_cond_t cond;      /* new work or stop */
	pthread_cond_t idle_cond; /* `pending` reached zero or a task finished */
	DARRAY(struct zoz_task_info) tasks;
	size_t pending;    /* queued plus running */
	uint64_t finished; /* tasks run so far, for waiting callers */
	bool stop;
};

struct zoz_core {
	profiler_name_store_t *name_store;
	bool name_store_owned;

	char *locale;
	char *module_config_path;

	signal_handler_t *signals;
	proc_handler_t *procs;

	zoz_data_t *private_data;
	pthread_mutex_t private_data_mutex;

	struct zoz_module *first_module;
	DARRAY(struct zoz_module_path) module_paths;
	DARRAY(char *) safe_modules;

	bool hotkeys_started;
	struct zoz_destroy_queue destroy_queue;
};

/* The running engine, or NULL outside zoz_startup/zoz_shutdown. */
extern struct zoz_core *zoz;

/* True on the engine's destroy thread. */
extern bool zoz_in_destroy_thread(void);

VEVADO_EXTERN_C_END
