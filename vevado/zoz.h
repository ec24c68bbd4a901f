#pragma once

/* The engine's main public header: start-up and shutdown, the process-wide signal and
 * procedure handlers, private data, the UI task handler, the module loader and sources. */

#include "util/c99defs.h"
#include "util/bmem.h"
#include "util/base.h"
#include "util/profiler.h"
#include "util/text-lookup.h"
#include "util/config-file.h"
#include "zoz-types.h"
#include "zoz-data.h"
#include "callback/calldata.h"
#include "callback/signal.h"
#include "callback/proc.h"
#include "zoz-hotkey.h"
#include "zoz-module.h"
#include "zoz-source.h"
#include "zoz-scene.h"
#include "zoz-audio.h"
#include "zoz-video.h"
#include "zoz-transition.h"
#include "zoz-encoder.h"
#include "zoz-output.h"
#include "zoz-service.h"

VEVADO_EXTERN_C_BEGIN

/* ---- start-up and shutdown ---- */

struct zoz_cmdline_args {
	int argc;
	char **argv;
};

/* Starts the engine; false when it is already started or initialisation failed (nothing is
 * left running then). `store` is borrowed until shutdown; NULL makes the engine use its own. */
EXPORT bool zoz_startup(const char *locale, const char *module_config_path, profiler_name_store_t *store);
/* Stops the engine: drains the destroy queue, unloads modules and joins engine threads. */
EXPORT void zoz_shutdown(void);
/* Whether the engine is started. */
EXPORT bool zoz_initialized(void);

/* Keeps a deep copy of the program's arguments. */
EXPORT void zoz_set_cmdline_args(int argc, const char *const *argv);
/* The arguments last given to zoz_set_cmdline_args (borrowed; {0, NULL} before any). */
EXPORT struct zoz_cmdline_args zoz_get_cmdline_args(void);

/* Engine version packed as (major << 24) | (minor << 16) | patch. */
EXPORT uint32_t zoz_get_version(void);
/* Engine version as "major.minor.patch" (static text). */
EXPORT const char *zoz_get_version_string(void);

/* Locale given to zoz_startup or zoz_set_locale (borrowed; NULL before start-up). */
EXPORT const char *zoz_get_locale(void);
/* Changes the locale and reloads every loaded module's texts. */
EXPORT void zoz_set_locale(const char *locale);

/* Process-wide signal handler ("source_create", "hotkey_register", ...) (borrowed). */
EXPORT signal_handler_t *zoz_get_signal_handler(void);
/* Process-wide procedure handler (borrowed). */
EXPORT proc_handler_t *zoz_get_proc_handler(void);

/* Process-wide private data ("BrowserHWAccel", "AbsoluteCoordinates"); new reference, NULL
 * before start-up. */
EXPORT zoz_data_t *zoz_get_private_data(void);
/* Copies every member of `settings` into the private data. */
EXPORT void zoz_apply_private_data(zoz_data_t *settings);

/* ---- tasks ---- */

enum zoz_task_type {
	ZOZ_TASK_UI,
	ZOZ_TASK_GRAPHICS,
	ZOZ_TASK_AUDIO,
	ZOZ_TASK_DESTROY,
};

typedef void (*zoz_task_t)(void *param);
typedef void (*zoz_task_handler_t)(zoz_task_t task, void *param, bool wait);

/* Installs the front end's way of running a task on the UI thread; NULL runs UI tasks inline. */
EXPORT void zoz_set_ui_task_handler(zoz_task_handler_t handler);
/* Runs `task(param)` on the thread of `type`; with `wait` returns only after it ran. */
EXPORT void zoz_queue_task(enum zoz_task_type type, zoz_task_t task, void *param, bool wait);
/* Waits until queued destructions are done; true when there was anything to wait for. */
EXPORT bool zoz_wait_for_destroy_queue(void);

/* ---- modules ---- */

struct zoz_module_failure_info {
	char **failed_modules;
	size_t count;
};

/* Adds a module search path: `bin` holds the libraries, `data` (may contain "%module%") their data. */
EXPORT void zoz_add_module_path(const char *bin, const char *data);
/* Restricts loading to listed names from now on (safe mode). */
EXPORT void zoz_add_safe_module(const char *name);
/* Loads every module on the search paths; failures are listed in *mfi, freed with
 * zoz_module_failure_info_free. */
EXPORT void zoz_load_all_modules2(struct zoz_module_failure_info *mfi);
/* Frees the list filled by zoz_load_all_modules2. */
EXPORT void zoz_module_failure_info_free(struct zoz_module_failure_info *mfi);
/* Calls zoz_module_post_load of every loaded module. */
EXPORT void zoz_post_load_modules(void);
/* Logs the loaded modules at info level. */
EXPORT void zoz_log_loaded_modules(void);
/* Loaded module named after its library file ("qlor-mask"), or NULL (borrowed). */
EXPORT zoz_module_t *zoz_get_module(const char *name);
/* The module's dynamic library handle for os_dlsym (borrowed). */
EXPORT void *zoz_get_module_lib(zoz_module_t *module);
/* Calls `callback` for every loaded module in load order. */
EXPORT void zoz_enum_modules(void (*callback)(void *param, zoz_module_t *module), void *param);

/* ---- sources ---- */

/* Creates a private source (not announced, not listed); new reference. */
EXPORT zoz_source_t *zoz_source_create_private(const char *id, const char *name, zoz_data_t *settings);
/* New reference to `source`, or NULL once its destruction began. */
EXPORT zoz_source_t *zoz_source_get_ref(zoz_source_t *source);
/* Drops a reference; the last one queues the source for destruction. */
EXPORT void zoz_source_release(zoz_source_t *source);
/* Name of the source (borrowed). */
EXPORT const char *zoz_source_get_name(const zoz_source_t *source);
/* Type id of the source (borrowed). */
EXPORT const char *zoz_source_get_id(const zoz_source_t *source);
/* UUID of the source, 36 lower-case characters (borrowed). */
EXPORT const char *zoz_source_get_uuid(const zoz_source_t *source);
/* The source's signal handler ("destroy", ...) (borrowed). */
EXPORT signal_handler_t *zoz_source_get_signal_handler(const zoz_source_t *source);
/* The source's procedure handler (borrowed). */
EXPORT proc_handler_t *zoz_source_get_proc_handler(const zoz_source_t *source);

/* Weak reference to `source`; new weak reference. */
EXPORT zoz_weak_source_t *zoz_source_get_weak_source(zoz_source_t *source);
/* New strong reference from a weak one, or NULL when the source is being destroyed. */
EXPORT zoz_source_t *zoz_weak_source_get_source(zoz_weak_source_t *weak);
/* Adds a weak reference. */
EXPORT void zoz_weak_source_addref(zoz_weak_source_t *weak);
/* Drops a weak reference. */
EXPORT void zoz_weak_source_release(zoz_weak_source_t *weak);
/* Whether `weak` refers to `source`. */
EXPORT bool zoz_weak_source_references(zoz_weak_source_t *weak, zoz_source_t *source);

VEVADO_EXTERN_C_END
