/*
 * Creates and tears down the one global core object and runs tasks on behalf of the rest of the
 * program. zoz_startup builds the core, starts the destroy thread, then publishes the core through
 * the zoz pointer, which the accessors here test before use. Tasks handed to zoz_queue_task go to
 * the UI handler, to the destroy thread's queue, or run directly on the caller's thread.
 * zoz_shutdown undoes start-up in a fixed order, keeping the destroy thread alive until the
 * modules are freed. The command line copy lives outside the core, so it can be set before
 * start-up.
 */
#include "zoz-internal.h"
#include "core/audio-internal.h"
#include "core/encoder-internal.h"
#include "core/hotkeys-internal.h"
#include "core/output-internal.h"
#include "core/video-internal.h"
#include "util/platform.h"

#include <pthread.h>

/* Two steps are needed because # does not expand its argument: VERSION_TEXT expands the version
   macro to its number first, and VERSION_TEXT2 then quotes that number rather than the macro's
   name. */
#define VERSION_TEXT2(x) #x
#define VERSION_TEXT(x) VERSION_TEXT2(x)

struct zoz_core *zoz = NULL;

/* Serialises start-up against shutdown; never held while the engine runs callbacks. */
static pthread_mutex_t startup_mutex = PTHREAD_MUTEX_INITIALIZER;

/* Accessed atomically, as it may be replaced while other threads queue tasks. While it is NULL, UI
   tasks run on the calling thread. */
static zoz_task_handler_t ui_task_handler = NULL;

/* Set while zoz_shutdown runs, so UI tasks asked for then cannot block on the thread joining. */
static volatile bool shutting_down = false;
/* Meaningful only while shutting_down is true. */
static pthread_t shutdown_thread;

static struct zoz_cmdline_args cmdline_args = {0, NULL};

/* True only on the destroy thread, which must not wait for its own queue. */
static _Thread_local bool is_destroy_thread = false;

/* The array is passed on without a count, so the NULL entry has to stay last. */
static const char *global_signals[] = {
	"void source_create(ptr source)",
	"void source_destroy(ptr source)",
	"void source_remove(ptr source)",
	"void source_activate(ptr source)",
	"void source_deactivate(ptr source)",
	"void source_audio_activate(ptr source)",
	"void source_audio_deactivate(ptr source)",
	"void source_rename(ptr source, string new_name, string prev_name)",
	"void source_filter_add(ptr source, ptr filter)",
	"void source_filter_remove(ptr source, ptr filter)",
	"void channel_change(int channel, ptr source)",
	"void hotkey_layout_change()",
	"void hotkey_register(ptr key)",
	"void hotkey_unregister(ptr key)",
	"void hotkey_bindings_changed(ptr key)",
	NULL,
};

/* ---- destroy thread ---- */

bool zoz_in_destroy_thread(void)
{
	return is_destroy_thread;
}

static void *destroy_thread_main(void *param)
{
	struct zoz_destroy_queue *queue = param;

	os_set_thread_name("vevado: destroy");
	is_destroy_thread = true;

	pthread_mutex_lock(&queue->mutex);
	for (;;) {
		/* The stop flag alone does not end the loop: it exits only once the queue is also empty,
		   so tasks queued before the stop still run. */
		while (!queue->tasks.num && !queue->stop)
			pthread_cond_wait(&queue->cond, &queue->mutex);
		if (!queue->tasks.num)
			break;

		struct zoz_task_info info = queue->tasks.array[0];
		da_erase(queue->tasks, 0);
		/* The mutex is released while the task runs, so the task itself may queue further
		   destructions without deadlocking. */
		pthread_mutex_unlock(&queue->mutex);

		info.task(info.param);

		pthread_mutex_lock(&queue->mutex);
		/* Counted down only after the task has returned, so pending includes the running task and
		   zero means the queue is truly idle. */
		queue->pending--;
		queue->finished++;
		/* Waiters may be waiting for different tickets or for an empty queue, so all of them are
		   woken to check their own condition. */
		pthread_cond_broadcast(&queue->idle_cond);
	}
	pthread_mutex_unlock(&queue->mutex);
	return NULL;
}

static void destroy_queue_init(struct zoz_destroy_queue *queue)
{
	pthread_mutex_init_value(&queue->mutex);
	pthread_cond_init(&queue->cond, NULL);
	pthread_cond_init(&queue->idle_cond, NULL);
	da_init(queue->tasks);
}

static bool destroy_queue_start(struct zoz_destroy_queue *queue)
{
	if (pthread_create(&queue->thread, NULL, destroy_thread_main, queue) != 0) {
		blog(LOG_ERROR, "Failed to create the destroy thread");
		return false;
	}
	queue->thread_started = true;
	return true;
}

/* Runs what is still queued, then ends the thread; later destructions run inline. */
static void destroy_queue_stop(struct zoz_destroy_queue *queue)
{
	if (queue->thread_started) {
		pthread_mutex_lock(&queue->mutex);
		queue->stop = true;
		pthread_cond_signal(&queue->cond);
		pthread_mutex_unlock(&queue->mutex);

		pthread_join(queue->thread, NULL);

		/* destroy_queue_push reads thread_started under this mutex, so it is changed under it too. */
		pthread_mutex_lock(&queue->mutex);
		queue->thread_started = false;
		pthread_mutex_unlock(&queue->mutex);
	}
}

/* Call only after destroy_queue_stop, since the thread uses this mutex and these conditions until
   it is joined. */
static void destroy_queue_free(struct zoz_destroy_queue *queue)
{
	da_free(queue->tasks);
	pthread_cond_destroy(&queue->cond);
	pthread_cond_destroy(&queue->idle_cond);
	pthread_mutex_destroy(&queue->mutex);
}

/* Queues a task for the destroy thread; false when no thread takes tasks any more. */
static bool destroy_queue_push(struct zoz_destroy_queue *queue, zoz_task_t task, void *param, bool wait)
{
	struct zoz_task_info info = {task, param};

	pthread_mutex_lock(&queue->mutex);
	if (!queue->thread_started || queue->stop) {
		pthread_mutex_unlock(&queue->mutex);
		return false;
	}

	da_push_back(queue->tasks, &info);
	queue->pending++;
	/* The ticket is the value finished will have once this task is done. With 5 finished and 2
	   pending, the push makes pending 3 and the ticket 8: the two earlier tasks bring finished to
	   7, this one to 8. */
	uint64_t ticket = queue->finished + queue->pending;
	pthread_cond_signal(&queue->cond);

	/* One thread runs the queue in order, so this task is done once `ticket` tasks finished. */
	while (wait && queue->finished < ticket)
		pthread_cond_wait(&queue->idle_cond, &queue->mutex);
	pthread_mutex_unlock(&queue->mutex);
	return true;
}

/* Returns true only if it had to wait. Tasks queued during the wait are waited for as well,
   because the loop ends only when pending reaches zero. */
bool zoz_wait_for_destroy_queue(void)
{
	struct zoz_core *core = zoz;
	bool waited = false;

	if (!core || is_destroy_thread)
		return false;

	struct zoz_destroy_queue *queue = &core->destroy_queue;
	pthread_mutex_lock(&queue->mutex);
	while (queue->pending > 0) {
		waited = true;
		pthread_cond_wait(&queue->idle_cond, &queue->mutex);
	}
	pthread_mutex_unlock(&queue->mutex);
	return waited;
}

/* ---- tasks ---- */

void zoz_set_ui_task_handler(zoz_task_handler_t handler)
{
	__atomic_store_n(&ui_task_handler, handler, __ATOMIC_SEQ_CST);
}

void zoz_queue_task(enum zoz_task_type type, zoz_task_t task, void *param, bool wait)
{
	if (!task)
		return;

	if (type == ZOZ_TASK_UI) {
		/* Loaded once into a local, so the pointer tested below is the one called even if the
		   handler is replaced in between. */
		zoz_task_handler_t handler = __atomic_load_n(&ui_task_handler, __ATOMIC_SEQ_CST);

		if (wait && os_atomic_load_bool(&shutting_down)) {
			/* The UI thread is inside zoz_shutdown joining engine threads: a blocking
			 * request from one of them could never be answered. */
			if (pthread_equal(pthread_self(), shutdown_thread)) {
				task(param);
				return;
			}
			blog(LOG_DEBUG, "UI task requested with wait during shutdown; queued without waiting");
			wait = false;
		}

		if (handler)
			handler(task, param, wait);
		else
			task(param);
		return;
	}

	if (type == ZOZ_TASK_DESTROY) {
		struct zoz_core *core = zoz;
		/* Waiting here would deadlock: the task could only be finished by the very thread that is
		   waiting for it. */
		if (is_destroy_thread && wait) {
			task(param);
			return;
		}
		/* A refused push means the thread is stopping or gone; the task then runs here, so it is
		   not lost. */
		if (!core || !destroy_queue_push(&core->destroy_queue, task, param, wait))
			task(param);
		return;
	}

	/* No video or audio thread exists yet; the caller's thread is the only one there is. */
	task(param);
}

/* ---- start-up and shutdown ---- */

static void free_core(struct zoz_core *core)
{
	if (core->hotkeys_started)
		zoz_hotkeys_free();

	destroy_queue_free(&core->destroy_queue);

	zoz_data_release(core->private_data);
	pthread_mutex_destroy(&core->private_data_mutex);

	proc_handler_destroy(core->procs);
	signal_handler_destroy(core->signals);

	/* A store passed in by the caller remains the caller's to free. */
	if (core->name_store_owned)
		profiler_name_store_free(core->name_store);

	bfree(core->locale);
	bfree(core->module_config_path);
	bfree(core);
}

bool zoz_startup(const char *locale, const char *module_config_path, profiler_name_store_t *store)
{
	pthread_mutex_lock(&startup_mutex);
	if (zoz) {
		pthread_mutex_unlock(&startup_mutex);
		blog(LOG_WARNING, "Tried to call zoz_startup more than once");
		return false;
	}

	struct zoz_core *core = bzalloc(sizeof(*core));
	pthread_mutex_init_value(&core->private_data_mutex);
	core->locale = bstrdup(locale && *locale ? locale : "en-US");
	core->module_config_path = bstrdup(module_config_path);
	core->name_store = store;
	if (!store) {
		core->name_store = profiler_name_store_create();
		core->name_store_owned = true;
	}
	core->private_data = zoz_data_create();
	core->procs = proc_handler_create();
	core->signals = signal_handler_create();
	da_init(core->module_paths);
	da_init(core->safe_modules);
	destroy_queue_init(&core->destroy_queue);

	/* Short-circuit order matters: the signals are added only when both handlers exist. */
	bool success = core->signals && core->procs && signal_handler_add_array(core->signals, global_signals);
	if (!success)
		blog(LOG_ERROR, "zoz_startup: failed to create the global signal and procedure handlers");

	if (success)
		success = destroy_queue_start(&core->destroy_queue);

	/* The hotkey system emits through the global signal handler, so the core must be visible. */
	if (success) {
		zoz = core;
		core->hotkeys_started = zoz_hotkeys_init();
		success = core->hotkeys_started;
		if (!success)
			blog(LOG_ERROR, "zoz_startup: failed to start the hotkey system");
	}

	/* Also reached when the destroy thread never started; destroy_queue_stop then does nothing,
	   and free_core can follow in either case. */
	if (!success) {
		zoz = NULL;
		destroy_queue_stop(&core->destroy_queue);
		free_core(core);
		pthread_mutex_unlock(&startup_mutex);
		return false;
	}

	zoz_scene_types_init();

	pthread_mutex_unlock(&startup_mutex);
	blog(LOG_INFO, "Initializing vevado %s", zoz_get_version_string());
	return true;
}

void zoz_shutdown(void)
{
	pthread_mutex_lock(&startup_mutex);
	struct zoz_core *core = zoz;
	if (!core) {
		pthread_mutex_unlock(&startup_mutex);
		return;
	}

	/* Stored before the flag is raised, because zoz_queue_task compares against it as soon as it
	   sees the flag set. */
	shutdown_thread = pthread_self();
	os_atomic_store_bool(&shutting_down, true);

	zoz_sources_shutdown();
	zoz_audio_shutdown();
	/* Destructions queued so far finish here, before video and the registered types go away. */
	zoz_wait_for_destroy_queue();
	zoz_video_shutdown();
	zoz_source_types_free();
	zoz_encoder_types_free();
	zoz_output_types_free();
	zoz_service_types_free();
	free_zoz_modules();
	/* Stopped after the modules are freed, so destructions queued up to this point still run on
	   their own thread. */
	destroy_queue_stop(&core->destroy_queue);

	if (core->hotkeys_started) {
		zoz_hotkeys_free();
		/* Cleared so that free_core does not free the hotkeys a second time. */
		core->hotkeys_started = false;
	}

	zoz = NULL;
	free_core(core);

	/* The handler and the command line do not survive a shutdown; both must be set again before a
	   later start-up if they are wanted. */
	zoz_set_ui_task_handler(NULL);
	zoz_set_cmdline_args(0, NULL);
	os_atomic_store_bool(&shutting_down, false);
	pthread_mutex_unlock(&startup_mutex);
}

bool zoz_initialized(void)
{
	return zoz != NULL;
}

/* ---- process facts ---- */

void zoz_set_cmdline_args(int argc, const char *const *argv)
{
	/* The old copy is freed before the new one is made, so argv must not point into the stored
	   arguments. A zero count or NULL argv just clears them. */
	for (int i = 0; i < cmdline_args.argc; i++)
		bfree(cmdline_args.argv[i]);
	bfree(cmdline_args.argv);
	cmdline_args.argc = 0;
	cmdline_args.argv = NULL;

	if (argc <= 0 || !argv)
		return;

	/* One extra zeroed slot keeps the array NULL-terminated: for argc 2, three pointers are
	   allocated and argv[2] stays NULL. */
	char **copy = bzalloc(sizeof(char *) * ((size_t)argc + 1));
	for (int i = 0; i < argc; i++)
		copy[i] = bstrdup(argv[i] ? argv[i] : "");
	cmdline_args.argv = copy;
	cmdline_args.argc = argc;
}

/* Only the struct is copied; the strings still belong to this store and are freed by the next
   zoz_set_cmdline_args or by zoz_shutdown. */
struct zoz_cmdline_args zoz_get_cmdline_args(void)
{
	return cmdline_args;
}

uint32_t zoz_get_version(void)
{
	return MAKE_SEMANTIC_VERSION(VEVADO_VERSION_MAJOR, VEVADO_VERSION_MINOR, VEVADO_VERSION_PATCH);
}

const char *zoz_get_version_string(void)
{
	/* Adjacent literals are joined at compile time, so 1, 2 and 3 give "1.2.3"; callers must not
	   free the result. */
	return VERSION_TEXT(VEVADO_VERSION_MAJOR) "." VERSION_TEXT(VEVADO_VERSION_MINOR) "." VERSION_TEXT(
		VEVADO_VERSION_PATCH);
}

/* The string belongs to the core and is freed by the next successful zoz_set_locale or by
   zoz_shutdown. */
const char *zoz_get_locale(void)
{
	return zoz ? zoz->locale : NULL;
}

void zoz_set_locale(const char *locale)
{
	if (!zoz || !locale || !*locale)
		return;

	/* The old string is freed only after the new one is copied, so passing in the result of
	   zoz_get_locale works. */
	char *prev = zoz->locale;
	zoz->locale = bstrdup(locale);
	bfree(prev);

	for (struct zoz_module *module = zoz->first_module; module; module = module->next) {
		if (!module->set_locale)
			continue;
		/* free_locale is optional and, when present, runs before set_locale so that it cannot undo
		   the new locale. */
		if (module->free_locale)
			module->free_locale();
		module->set_locale(zoz->locale);
		module->locale_set = true;
	}
}

signal_handler_t *zoz_get_signal_handler(void)
{
	return zoz ? zoz->signals : NULL;
}

proc_handler_t *zoz_get_proc_handler(void)
{
	return zoz ? zoz->procs : NULL;
}

/* ---- private data ---- */

zoz_data_t *zoz_get_private_data(void)
{
	if (!zoz)
		return NULL;

	pthread_mutex_lock(&zoz->private_data_mutex);
	zoz_data_t *data = zoz->private_data;
	/* The reference is taken under the lock and passes to the caller, who must release it. The
	   object is the live one, not a copy, so later zoz_apply_private_data calls change it too. */
	zoz_data_addref(data);
	pthread_mutex_unlock(&zoz->private_data_mutex);
	return data;
}

void zoz_apply_private_data(zoz_data_t *settings)
{
	if (!zoz || !settings)
		return;

	pthread_mutex_lock(&zoz->private_data_mutex);
	zoz_data_apply(zoz->private_data, settings);
	pthread_mutex_unlock(&zoz->private_data_mutex);
}
