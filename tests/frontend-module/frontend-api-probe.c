/* A plug-in stand-in written in C: it reaches the studio only through the exported front-end functions, as a
 * loaded module does, and reports what it saw. */

#include <zoz-frontend-api.h>
#include <zoz.h>
#include <util/bmem.h>
#include <util/threading.h>

#include <pthread.h>
#include <string.h>

/* Calls entries 43-46 and the ones around them with arguments a shifted table would mistake for others. */
EXPORT void probe_docks(void *widget, void *dock)
{
	zoz_frontend_add_dock_by_id("probeDock", "Probe", widget);
	zoz_frontend_visible_dock("probeDock", true);
	zoz_frontend_add_custom_qdock("probeCustomDock", dock);
	zoz_frontend_remove_dock("probeCustomDock");
}

/* Takes every string and list the front end hands out and gives each back the documented way; returns the
 * change in the engine's allocation count (0 when ownership is balanced). */
EXPORT long probe_ownership(void)
{
	long before = bnum_allocs();

	char *texts[] = {
		zoz_frontend_get_current_scene_collection(),
		zoz_frontend_get_current_profile(),
		zoz_frontend_get_current_profile_path(),
		zoz_frontend_get_current_record_output_path(),
		zoz_frontend_get_last_recording(),
		zoz_frontend_get_last_screenshot(),
		zoz_frontend_get_last_replay(),
	};
	for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); i++)
		bfree(texts[i]);

	char **names = zoz_frontend_get_scene_names();
	bfree(names);

	struct zoz_frontend_source_list list = {0};
	zoz_frontend_get_scenes(&list);
	zoz_frontend_get_transitions(&list);
	zoz_frontend_source_list_free(&list);

	zoz_source_release(zoz_frontend_get_current_scene());
	zoz_source_release(zoz_frontend_get_current_transition());
	zoz_source_release(zoz_frontend_get_current_preview_scene());
	zoz_output_release(zoz_frontend_get_streaming_output());
	zoz_output_release(zoz_frontend_get_recording_output());
	zoz_output_release(zoz_frontend_get_replay_buffer_output());
	zoz_output_release(zoz_frontend_get_virtualcam_output());

	/* Borrowed: must not be released. */
	(void)zoz_frontend_get_streaming_service();
	(void)zoz_frontend_get_locale_string("Undo.Undo");

	return bnum_allocs() - before;
}

struct probe_thread_result {
	volatile bool done;
	int duration;
	bool created;
};

static void *probe_thread_main(void *param)
{
	struct probe_thread_result *result = param;
	zoz_frontend_streaming_start();
	result->duration = zoz_frontend_get_transition_duration();
	result->created = zoz_frontend_add_scene_collection("From probe thread");
	__atomic_store_n(&result->done, true, __ATOMIC_SEQ_CST);
	return NULL;
}

static pthread_t probe_thread;
static struct probe_thread_result probe_result;

/* Starts a thread of the plug-in's own that calls a queued, a blocking query and a blocking action. */
EXPORT void probe_thread_start(void)
{
	memset(&probe_result, 0, sizeof(probe_result));
	pthread_create(&probe_thread, NULL, probe_thread_main, &probe_result);
}

/* Whether the thread has finished its calls. */
EXPORT bool probe_thread_done(void)
{
	return __atomic_load_n(&probe_result.done, __ATOMIC_SEQ_CST);
}

/* Joins the thread and hands back what its calls returned. */
EXPORT void probe_thread_join(int *duration, bool *created)
{
	pthread_join(probe_thread, NULL);
	*duration = probe_result.duration;
	*created = probe_result.created;
}
