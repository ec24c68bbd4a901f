/*
 * Keeps the registry of output types and manages the outputs made from them. A plug-in registers a
 * type, whose info is copied; zoz_output_create copies it again into the new output, starts a
 * worker for it and calls the type's create. Callers then attach media, encoders or a service,
 * which is refused while the output is active. A control block with strong and weak counts can
 * outlive the output, and the last strong release tears the output down. One mutex guards the
 * registry, while each output has separate ones for its settings, inputs, statistics and
 * callbacks.
 */
#include "output-internal.h"
#include "hotkeys-internal.h"
#include "util/dstr.h"
#include "util/platform.h"

#include <string.h>

/* Registered output types. Entries are allocated once and never move before shutdown, so lookups hand
 * out plain pointers; the array of pointers is guarded by `types_mutex`. */
struct output_type {
	struct zoz_output_info info; /* id points into `id` */
	char *id;
};

/* Static initialisers leave the mutex usable and the array empty, so types can be registered
   without a set-up call. */
static pthread_mutex_t types_mutex = PTHREAD_MUTEX_INITIALIZER;
static DARRAY(struct output_type *) types;

/* The caller must hold types_mutex. A NULL id ends the loop at once and finds nothing. */
static struct output_type *find_type_locked(const char *id)
{
	for (size_t i = 0; id && i < types.num; i++) {
		if (strcmp(types.array[i]->id, id) == 0)
			return types.array[i];
	}
	return NULL;
}

void zoz_register_output_s(const struct zoz_output_info *info, size_t size)
{
	struct zoz_output_info copy = {0};
	if (!info || !info->id || !*info->id) {
		blog(LOG_WARNING, "Tried to register an output type without an id");
		return;
	}
	if (size > sizeof(copy)) {
		blog(LOG_WARNING, "Output type '%s' was built for a newer engine; extra fields are ignored", info->id);
		size = sizeof(copy);
	}
	/* Only size bytes are copied into a zeroed struct, so a plug-in built with a shorter struct
	   still registers: fields beyond its end read as NULL or 0 and count as not provided. */
	memcpy(&copy, info, size);

	/* Only the first absent callback is reported. An encoded type needs encoded_packet and no raw
	   callbacks; a raw type needs one for each stream it flags, where either raw_audio or
	   raw_audio2 will do for audio. */
	const char *missing = NULL;
	if (!copy.get_name)
		missing = "get_name";
	else if (!copy.create)
		missing = "create";
	else if (!copy.destroy)
		missing = "destroy";
	else if (!copy.start)
		missing = "start";
	else if (!copy.stop)
		missing = "stop";
	else if ((copy.flags & ZOZ_OUTPUT_ENCODED) && !copy.encoded_packet)
		missing = "encoded_packet";
	else if (!(copy.flags & ZOZ_OUTPUT_ENCODED) && (copy.flags & ZOZ_OUTPUT_VIDEO) && !copy.raw_video)
		missing = "raw_video";
	else if (!(copy.flags & ZOZ_OUTPUT_ENCODED) && (copy.flags & ZOZ_OUTPUT_AUDIO) && !copy.raw_audio &&
		 !copy.raw_audio2)
		missing = "raw_audio";
	if (missing) {
		blog(LOG_WARNING, "Output type '%s' lacks %s; not registered", copy.id, missing);
		goto refuse;
	}

	pthread_mutex_lock(&types_mutex);
	/* Check and insertion happen under one lock, so two threads cannot both register the same id. */
	if (find_type_locked(copy.id)) {
		pthread_mutex_unlock(&types_mutex);
		blog(LOG_WARNING, "Output type '%s' is already registered", copy.id);
		goto refuse;
	}
	struct output_type *type = bzalloc(sizeof(*type));
	type->id = bstrdup(copy.id);
	type->info = copy;
	/* The copied info still points at the id string of the plug-in; it is redirected to the
	   registry's copy, whose lifetime the registry controls. */
	type->info.id = type->id;
	da_push_back(types, &type);
	pthread_mutex_unlock(&types_mutex);
	return;

refuse:
	/* A refused type has no entry to hold its type_data, so it is released here; for registered
	   types zoz_output_types_free does this. */
	if (copy.free_type_data)
		copy.free_type_data(copy.type_data);
}

const struct zoz_output_info *zoz_find_output_info(const char *id)
{
	pthread_mutex_lock(&types_mutex);
	struct output_type *type = find_type_locked(id);
	pthread_mutex_unlock(&types_mutex);
	return type ? &type->info : NULL;
}

/* Outputs copy the info by value, but its id and type_data pointers still lead to what is freed
   here, so outputs must be gone before this runs. */
void zoz_output_types_free(void)
{
	pthread_mutex_lock(&types_mutex);
	for (size_t i = 0; i < types.num; i++) {
		struct output_type *type = types.array[i];
		if (type->info.free_type_data)
			type->info.free_type_data(type->info.type_data);
		bfree(type->id);
		bfree(type);
	}
	da_free(types);
	pthread_mutex_unlock(&types_mutex);
}

/* Callers count idx up from 0 until this returns false. Types are only appended, so an index keeps
   its meaning until shutdown. */
bool zoz_enum_output_types(size_t idx, const char **id)
{
	bool found = false;
	pthread_mutex_lock(&types_mutex);
	if (idx < types.num) {
		if (id)
			*id = types.array[idx]->id;
		found = true;
	}
	pthread_mutex_unlock(&types_mutex);
	return found;
}

const char *zoz_output_get_display_name(const char *id)
{
	const struct zoz_output_info *info = zoz_find_output_info(id);
	/* get_name needs no check, because registration refuses types without it. */
	return info ? info->get_name(info->type_data) : NULL;
}

uint32_t zoz_get_output_flags(const char *id)
{
	const struct zoz_output_info *info = zoz_find_output_info(id);
	return info ? info->flags : 0;
}

zoz_data_t *zoz_output_defaults(const char *id)
{
	const struct zoz_output_info *info = zoz_find_output_info(id);
	if (!info)
		return NULL;
	/* The caller owns the new object and must release it. A type without get_defaults yields an
	   empty object, whereas an unknown id yields NULL. */
	zoz_data_t *settings = zoz_data_create();
	if (info->get_defaults)
		info->get_defaults(settings);
	return settings;
}

zoz_properties_t *zoz_get_output_properties(const char *id)
{
	const struct zoz_output_info *info = zoz_find_output_info(id);
	if (!info || !info->get_properties)
		return NULL;
	/* No output exists yet, so the type receives NULL as its instance and has to cope with that;
	   zoz_output_properties passes the real one. */
	zoz_properties_t *props = info->get_properties(NULL);
	if (props) {
		zoz_data_t *defaults = zoz_output_defaults(id);
		zoz_properties_apply_settings(props, defaults);
		zoz_data_release(defaults);
	}
	return props;
}

const char *zoz_get_output_supported_video_codecs(const char *id)
{
	const struct zoz_output_info *info = zoz_find_output_info(id);
	return info ? info->encoded_video_codecs : NULL;
}

const char *zoz_get_output_supported_audio_codecs(const char *id)
{
	const struct zoz_output_info *info = zoz_find_output_info(id);
	return info ? info->encoded_audio_codecs : NULL;
}

/* Whether the ";"-separated `list` holds `item` exactly. */
static bool list_has(const char *list, const char *item)
{
	if (!list || !item || !*item)
		return false;
	/* Lengths are compared before text, so a prefix does not match: in "RTMP;RTMPS", "RTMP" is
	   found but "RTM" is not, since the parts have 4 and 5 characters and the item has 3. */
	size_t len = strlen(item);
	const char *p = list;
	while (*p) {
		const char *end = strchr(p, ';');
		size_t n = end ? (size_t)(end - p) : strlen(p);
		if (n == len && strncmp(p, item, len) == 0)
			return true;
		if (!end)
			break;
		p = end + 1;
	}
	return false;
}

bool zoz_is_output_protocol_registered(const char *protocol)
{
	bool found = false;
	pthread_mutex_lock(&types_mutex);
	for (size_t i = 0; i < types.num && !found; i++)
		found = list_has(types.array[i]->info.protocols, protocol);
	pthread_mutex_unlock(&types_mutex);
	return found;
}

bool zoz_enum_output_protocols(size_t idx, char **protocol)
{
	/* The result lives in a buffer per thread, so the caller must not free it, and the next
	   successful call on the same thread overwrites it. */
	static __thread char found_text[64];
	size_t seen = 0;
	bool found = false;
	struct dstr all = {0};

	pthread_mutex_lock(&types_mutex);
	/* Names already met are gathered in all, so each counts once. With types listing "RTMP;RTMPS"
	   and "RTMP;SRT", indexes 0, 1 and 2 give RTMP, RTMPS and SRT, as the second RTMP does not
	   raise seen. */
	for (size_t i = 0; i < types.num && !found; i++) {
		const char *p = types.array[i]->info.protocols;
		while (p && *p && !found) {
			const char *end = strchr(p, ';');
			size_t n = end ? (size_t)(end - p) : strlen(p);
			/* Empty parts are skipped, and so are names of 64 characters or more, which would
			   leave no room for the terminating zero. */
			if (n > 0 && n < sizeof(found_text)) {
				char name[64];
				memcpy(name, p, n);
				name[n] = 0;
				if (!list_has(all.array, name)) {
					if (seen == idx) {
						strcpy(found_text, name);
						found = true;
					}
					seen++;
					if (all.len)
						dstr_cat(&all, ";");
					dstr_cat(&all, name);
				}
			}
			p = end ? end + 1 : NULL;
		}
	}
	pthread_mutex_unlock(&types_mutex);
	dstr_free(&all);
	if (found && protocol)
		*protocol = found_text;
	return found;
}

void zoz_enum_output_types_with_protocol(const char *protocol, void *data, bool (*callback)(void *data, const char *id))
{
	if (!callback)
		return;
	/* Ids are collected first so the callback runs without the registry lock. */
	DARRAY(const char *) ids = {0};
	pthread_mutex_lock(&types_mutex);
	for (size_t i = 0; i < types.num; i++) {
		if (list_has(types.array[i]->info.protocols, protocol))
			da_push_back(ids, &types.array[i]->id);
	}
	pthread_mutex_unlock(&types_mutex);
	/* A false return ends the walk. The id strings belong to registry entries that stay in place
	   until shutdown, so they remain usable after the unlock. */
	for (size_t i = 0; i < ids.num; i++) {
		if (!callback(data, ids.array[i]))
			break;
	}
	da_free(ids);
}

/* ---- objects ---- */

static const char *output_signals[] = {
	"void start(ptr output)",
	"void stop(ptr output, int code, string last_error)",
	"void starting(ptr output)",
	"void stopping(ptr output)",
	"void activate(ptr output)",
	"void deactivate(ptr output)",
	"void reconnect(ptr output, int timeout_sec)",
	"void reconnect_success(ptr output)",
	"void saved(ptr output)",
	"void file_changed(ptr output, string next_file)",
	NULL,
};

/* This and the release below are handed to the signal handler with the output as owner. Releasing
   goes through zoz_output_release, so it can be the call that destroys the output. */
static void output_owner_addref(void *owner)
{
	struct zoz_output *output = owner;
	zoz_ref_addref(&output->control->ref);
}

static void output_owner_release(void *owner)
{
	zoz_output_release(owner);
}

static void output_free(struct zoz_output *output);

static void *output_get_weak(void *registerer)
{
	return zoz_output_get_weak_output(registerer);
}

static void output_release_weak(void *weak)
{
	zoz_weak_output_release(weak);
}

zoz_output_t *zoz_output_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data)
{
	const struct zoz_output_info *info = zoz_find_output_info(id);
	if (!info) {
		blog(LOG_WARNING, "Output type '%s' is not registered; output '%s' not created", id ? id : "",
		     name ? name : "");
		return NULL;
	}

	/* Zeroed memory gives empty arrays, NULL encoder slots and no type data, which lets
	   output_free also clean up an output that was only partly built. */
	struct zoz_output *output = bzalloc(sizeof(*output));
	output->info = *info;
	output->control = bzalloc(sizeof(*output->control));
	output->control->output = output;
	/* This strong reference belongs to the caller, who gives it back with zoz_output_release. */
	output->control->ref.refs = 1;
	output->control->ref.weak_refs = 1; /* held by the output until it is freed */

	output->context.type = ZOZ_OBJ_TYPE_OUTPUT;
	output->context.name = bstrdup(name ? name : "");
	output->context.uuid = os_generate_uuid();
	output->context.signals = signal_handler_create();
	output->context.procs = proc_handler_create();
	output->context.settings = zoz_data_create();
	signal_handler_add_array(output->context.signals, output_signals);
	signal_handler_set_owner(output->context.signals, output_owner_addref, output_owner_release, output);

	pthread_mutex_init(&output->settings_mutex, NULL);
	pthread_mutex_init(&output->inputs_mutex, NULL);
	pthread_mutex_init(&output->state_mutex, NULL);
	pthread_cond_init(&output->state_cond, NULL);
	/* These two mutexes are recursive, so a thread that already holds one, such as one inside a
	   packet callback, can take it again. */
	pthread_mutex_init_recursive(&output->packets_mutex);
	pthread_mutex_init_recursive(&output->callbacks_mutex);
	pthread_mutex_init(&output->stats_mutex, NULL);
	pthread_mutex_init(&output->hook_mutex, NULL);

	/* Bit 0 selects the first audio mix, which is used until zoz_output_set_mixers says otherwise. */
	output->mixer_mask = 1;
	output->stop_code = ZOZ_OUTPUT_SUCCESS;

	/* Defaults go in first and the caller's settings are applied on top, so values the caller
	   leaves out keep their default. */
	if (info->get_defaults)
		info->get_defaults(output->context.settings);
	if (settings)
		zoz_data_apply(output->context.settings, settings);

	/* The worker starts before the type's create. If it cannot start, data is still NULL and
	   output_free skips the type's destroy. */
	if (!output_worker_init(output)) {
		blog(LOG_ERROR, "Output '%s' (%s): could not start its thread", output->context.name, info->id);
		output_free(output);
		return NULL;
	}

	/* Hotkeys of the type hand out weak references to the output. */
	static const struct zoz_hotkey_registerer_ops ops = {output_get_weak, output_release_weak};
	/* Set before create runs, so hotkeys the type registers from there already have a way to refer
	   to the output. */
	zoz_hotkeys_set_registerer_ops(ZOZ_HOTKEY_REGISTERER_OUTPUT, &ops);

	output->data = info->create(output->context.settings, output);
	if (!output->data) {
		blog(LOG_WARNING, "Output '%s' (%s) could not be created", output->context.name, info->id);
		output_free(output);
		return NULL;
	}
	/* Saved hotkey data is loaded after create, when the hotkeys the type registers there exist. */
	if (hotkey_data)
		zoz_hotkeys_load_registerer_data(ZOZ_HOTKEY_REGISTERER_OUTPUT, output, hotkey_data);

	blog(LOG_DEBUG, "output '%s' (%s) created", output->context.name, info->id);
	return output;
}

static void output_free(struct zoz_output *output)
{
	/* The worker force-stops a running output and ends before the type goes away. */
	output_worker_free(output);
	output_unhook_capture(output);

	/* The type is destroyed while its encoders, service, settings and signals still exist, since
	   its destroy may use them. data is NULL if create failed or was not reached. */
	if (output->data) {
		output->info.destroy(output->data);
		output->data = NULL;
	}
	zoz_hotkeys_unregister_registerer(ZOZ_HOTKEY_REGISTERER_OUTPUT, output);

	output_reset_packets(output, false);
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++)
		zoz_encoder_release(output->video_encoders[i]);
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++)
		zoz_encoder_release(output->audio_encoders[i]);
	zoz_service_release(output->service);

	da_free(output->tasks);
	da_free(output->interleaved);
	da_free(output->delayed);
	da_free(output->packet_callbacks);
	bfree(output->last_error);

	pthread_mutex_destroy(&output->settings_mutex);
	pthread_mutex_destroy(&output->inputs_mutex);
	pthread_mutex_destroy(&output->state_mutex);
	pthread_cond_destroy(&output->state_cond);
	pthread_mutex_destroy(&output->packets_mutex);
	pthread_mutex_destroy(&output->callbacks_mutex);
	pthread_mutex_destroy(&output->stats_mutex);
	pthread_mutex_destroy(&output->hook_mutex);

	signal_handler_destroy(output->context.signals);
	proc_handler_destroy(output->context.procs);
	zoz_data_release(output->context.settings);
	bfree(output->context.name);
	bfree(output->context.uuid);

	/* The control pointer is saved because the output holding it is freed next. The output then
	   gives up its own weak reference, and the block stays until the last outside holder lets go. */
	struct zoz_weak_output *control = output->control;
	bfree(output);
	if (zoz_weak_ref_release(&control->ref))
		bfree(control);
}

static void output_destroy(struct zoz_output *output)
{
	/* From here zoz_output_can_begin_data_capture refuses, so the type is told not to start
	   capture on an output that is going away. */
	os_atomic_store_bool(&output->destroying, true);
	output->context.destroying = true;

	output_free(output);
}

static void output_destroy_task(void *param)
{
	output_destroy(param);
}

static void *output_destroy_thread(void *param)
{
	output_destroy(param);
	return NULL;
}

zoz_output_t *zoz_output_get_ref(zoz_output_t *output)
{
	if (!output)
		return NULL;
	/* Fails once the strong count has reached zero. The output is read to get here, so the pointer
	   itself must still be valid; where that is uncertain, hold a weak reference instead. */
	return zoz_weak_ref_get_ref(&output->control->ref) ? output : NULL;
}

void zoz_output_release(zoz_output_t *output)
{
	if (!output)
		return;
	/* Only the call that drops the last strong reference goes on to destroy the output. */
	if (!zoz_ref_release(&output->control->ref))
		return;
	/* The worker cannot join itself: the last release from inside one of its signals finishes elsewhere. */
	if (!output_on_worker(output)) {
		output_destroy(output);
	} else if (zoz) {
		/* The destroy queue belongs to the engine, so it is used only while zoz exists. After that
		   a detached thread does the work, still away from the worker. */
		zoz_queue_task(ZOZ_TASK_DESTROY, output_destroy_task, output, false);
	} else {
		pthread_t thread;
		if (pthread_create(&thread, NULL, output_destroy_thread, output) == 0)
			pthread_detach(thread);
		else
			blog(LOG_ERROR, "Output '%s' could not be destroyed", output->context.name);
	}
}

zoz_weak_output_t *zoz_output_get_weak_output(zoz_output_t *output)
{
	if (!output)
		return NULL;
	/* The caller receives a counted reference to the control block and must return it with
	   zoz_weak_output_release. */
	zoz_weak_ref_addref(&output->control->ref);
	return output->control;
}

zoz_output_t *zoz_weak_output_get_output(zoz_weak_output_t *weak)
{
	if (!weak)
		return NULL;
	/* The control block outlives the output, so it can be asked even after the output is gone. A
	   non-NULL result is a new strong reference that the caller must release. */
	return zoz_weak_ref_get_ref(&weak->ref) ? weak->output : NULL;
}

void zoz_weak_output_addref(zoz_weak_output_t *weak)
{
	if (weak)
		zoz_weak_ref_addref(&weak->ref);
}

void zoz_weak_output_release(zoz_weak_output_t *weak)
{
	if (weak && zoz_weak_ref_release(&weak->ref))
		bfree(weak);
}

bool zoz_weak_output_references(zoz_weak_output_t *weak, zoz_output_t *output)
{
	/* The expiry check matters because a later output may be allocated at the address of a
	   destroyed one and would otherwise compare equal. */
	return weak && output && weak->output == output && !zoz_weak_ref_expired(&weak->ref);
}

const char *zoz_output_get_name(const zoz_output_t *output)
{
	return output ? output->context.name : NULL;
}

const char *zoz_output_get_id(const zoz_output_t *output)
{
	return output ? output->info.id : NULL;
}

uint32_t zoz_output_get_flags(const zoz_output_t *output)
{
	return output ? output->info.flags : 0;
}

signal_handler_t *zoz_output_get_signal_handler(const zoz_output_t *output)
{
	return output ? output->context.signals : NULL;
}

proc_handler_t *zoz_output_get_proc_handler(const zoz_output_t *output)
{
	return output ? output->context.procs : NULL;
}

void *zoz_output_get_type_data(zoz_output_t *output)
{
	return output ? output->info.type_data : NULL;
}

void zoz_output_update(zoz_output_t *output, zoz_data_t *settings)
{
	if (!output || !settings)
		return;
	pthread_mutex_lock(&output->settings_mutex);
	zoz_data_apply(output->context.settings, settings);
	pthread_mutex_unlock(&output->settings_mutex);
	/* The type is told after the unlock, so settings_mutex is not held while plug-in code runs. */
	if (output->info.update)
		output->info.update(output->data, output->context.settings);
}

zoz_data_t *zoz_output_get_settings(const zoz_output_t *output)
{
	if (!output)
		return NULL;
	/* The caller gets a reference to the live settings, not a copy, so later updates show through
	   it. It must be released. */
	zoz_data_addref(output->context.settings);
	return output->context.settings;
}

zoz_properties_t *zoz_output_properties(const zoz_output_t *output)
{
	if (!output || !output->info.get_properties)
		return NULL;
	zoz_properties_t *props = output->info.get_properties(output->data);
	if (props)
		zoz_properties_apply_settings(props, output->context.settings);
	return props;
}

/* ---- inputs ---- */

/* Input setters are refused while the output runs: the data flow would keep the old ones. */
static bool inputs_lock(struct zoz_output *output, const char *func)
{
	if (!output)
		return false;
	/* Returns true with inputs_mutex held, and the setter must then unlock it. On false nothing is
	   locked and the setter just returns. */
	if (os_atomic_load_bool(&output->active)) {
		blog(LOG_WARNING, "%s: output '%s' is active; not changed", func, output->context.name);
		return false;
	}
	pthread_mutex_lock(&output->inputs_mutex);
	return true;
}

void zoz_output_set_media(zoz_output_t *output, video_t *video, audio_t *audio)
{
	if (!inputs_lock(output, "zoz_output_set_media"))
		return;
	/* Set even when both pointers are NULL, so passing NULL means no media and does not bring back
	   the engine's own video and audio. */
	output->media_set = true;
	output->video = video;
	output->audio = audio;
	pthread_mutex_unlock(&output->inputs_mutex);
}

/* Until media is set, an output follows the engine's current video and audio (they change on reset). */
video_t *zoz_output_video(const zoz_output_t *output)
{
	if (!output)
		return NULL;
	return output->media_set ? output->video : zoz_get_video();
}

audio_t *zoz_output_audio(const zoz_output_t *output)
{
	if (!output)
		return NULL;
	return output->media_set ? output->audio : zoz_get_audio();
}

void zoz_output_set_video_conversion(zoz_output_t *output, const struct video_scale_info *conversion)
{
	if (!inputs_lock(output, "zoz_output_set_video_conversion"))
		return;
	/* The struct is copied, so the caller need not keep it. NULL turns the conversion off again. */
	output->video_conversion_set = conversion != NULL;
	if (conversion)
		output->video_conversion = *conversion;
	pthread_mutex_unlock(&output->inputs_mutex);
}

void zoz_output_set_audio_conversion(zoz_output_t *output, const struct audio_convert_info *conversion)
{
	if (!inputs_lock(output, "zoz_output_set_audio_conversion"))
		return;
	output->audio_conversion_set = conversion != NULL;
	if (conversion)
		output->audio_conversion = *conversion;
	pthread_mutex_unlock(&output->inputs_mutex);
}

uint32_t zoz_output_get_width(const zoz_output_t *output)
{
	if (!output || !(output->info.flags & ZOZ_OUTPUT_VIDEO))
		return 0;
	/* Encoded outputs report the size of their first video encoder, and 0 while that slot is
	   empty; conversion settings do not count for them. */
	if (output->info.flags & ZOZ_OUTPUT_ENCODED)
		return output->video_encoders[0] ? zoz_encoder_get_width(output->video_encoders[0]) : 0;
	/* A conversion width of 0 means it is not set. With 1920 wide video, a conversion to 1280
	   reports 1280 and one with width 0 reports 1920. */
	if (output->video_conversion_set && output->video_conversion.width)
		return output->video_conversion.width;
	video_t *video = zoz_output_video(output);
	return video ? video_output_get_width(video) : 0;
}

uint32_t zoz_output_get_height(const zoz_output_t *output)
{
	if (!output || !(output->info.flags & ZOZ_OUTPUT_VIDEO))
		return 0;
	if (output->info.flags & ZOZ_OUTPUT_ENCODED)
		return output->video_encoders[0] ? zoz_encoder_get_height(output->video_encoders[0]) : 0;
	/* Height is decided apart from width, so a conversion may set one and leave the other to the
	   video. */
	if (output->video_conversion_set && output->video_conversion.height)
		return output->video_conversion.height;
	video_t *video = zoz_output_video(output);
	return video ? video_output_get_height(video) : 0;
}

void zoz_output_set_mixers(zoz_output_t *output, size_t mixers)
{
	if (!inputs_lock(output, "zoz_output_set_mixers"))
		return;
	/* Bits at or above MAX_AUDIO_MIXES are cut off. The mask can end up 0, and then a raw audio
	   output is not allowed to begin capture. */
	output->mixer_mask = mixers & ((1 << MAX_AUDIO_MIXES) - 1);
	pthread_mutex_unlock(&output->inputs_mutex);
}

size_t zoz_output_get_mixers(const zoz_output_t *output)
{
	return output ? output->mixer_mask : 0;
}

void zoz_output_set_mixer(zoz_output_t *output, size_t mixer_idx)
{
	/* Index 2 becomes mask 4 and replaces the whole mask; an index out of range changes nothing. */
	if (mixer_idx < MAX_AUDIO_MIXES)
		zoz_output_set_mixers(output, (size_t)1 << mixer_idx);
}

size_t zoz_output_get_mixer(const zoz_output_t *output)
{
	if (!output)
		return 0;
	/* The lowest set bit wins, so mask 12 gives 2. An empty mask gives 0, the same answer as mask
	   1. */
	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
		if (output->mixer_mask & ((size_t)1 << i))
			return i;
	}
	return 0;
}

/* Called with inputs_mutex held. The slot keeps its own reference to the encoder, so the old one
   is released after the swap; setting the same encoder again changes no counts. */
static void set_encoder(struct zoz_output *output, zoz_encoder_t **slot, zoz_encoder_t *encoder)
{
	if (*slot == encoder)
		return;
	zoz_encoder_t *old = *slot;
	*slot = encoder ? zoz_encoder_get_ref(encoder) : NULL;
	zoz_encoder_release(old);
	(void)output;
}

void zoz_output_set_video_encoder2(zoz_output_t *output, zoz_encoder_t *encoder, size_t idx)
{
	if (!output)
		return;
	/* A NULL encoder passes this check, because it is the way to clear a slot. */
	if (encoder && zoz_encoder_get_type(encoder) != ZOZ_ENCODER_VIDEO) {
		blog(LOG_WARNING, "zoz_output_set_video_encoder: encoder '%s' is not a video encoder",
		     zoz_encoder_get_name(encoder));
		return;
	}
	/* Without the multi-track flag only slot 0 can be filled, although the array has room for
	   more. */
	size_t max = (output->info.flags & ZOZ_OUTPUT_MULTI_TRACK_VIDEO) ? MAX_OUTPUT_VIDEO_ENCODERS : 1;
	if (idx >= max) {
		blog(LOG_WARNING, "zoz_output_set_video_encoder: index %zu out of range for output '%s'", idx,
		     output->context.name);
		return;
	}
	if (!inputs_lock(output, "zoz_output_set_video_encoder"))
		return;
	set_encoder(output, &output->video_encoders[idx], encoder);
	pthread_mutex_unlock(&output->inputs_mutex);
}

void zoz_output_set_video_encoder(zoz_output_t *output, zoz_encoder_t *encoder)
{
	zoz_output_set_video_encoder2(output, encoder, 0);
}

zoz_encoder_t *zoz_output_get_video_encoder2(const zoz_output_t *output, size_t idx)
{
	if (!output || idx >= MAX_OUTPUT_VIDEO_ENCODERS)
		return NULL;
	/* The pointer is borrowed: no reference is added, so the caller must not release it and should
	   take one to keep it. */
	return output->video_encoders[idx];
}

zoz_encoder_t *zoz_output_get_video_encoder(const zoz_output_t *output)
{
	return zoz_output_get_video_encoder2(output, 0);
}

void zoz_output_set_audio_encoder(zoz_output_t *output, zoz_encoder_t *encoder, size_t idx)
{
	if (!output)
		return;
	if (encoder && zoz_encoder_get_type(encoder) != ZOZ_ENCODER_AUDIO) {
		blog(LOG_WARNING, "zoz_output_set_audio_encoder: encoder '%s' is not an audio encoder",
		     zoz_encoder_get_name(encoder));
		return;
	}
	/* Audio tracks follow a flag separate from video, so a type can allow several of one and a
	   single one of the other. */
	size_t max = (output->info.flags & ZOZ_OUTPUT_MULTI_TRACK) ? MAX_OUTPUT_AUDIO_ENCODERS : 1;
	if (idx >= max) {
		blog(LOG_WARNING, "zoz_output_set_audio_encoder: track %zu out of range for output '%s'", idx,
		     output->context.name);
		return;
	}
	if (!inputs_lock(output, "zoz_output_set_audio_encoder"))
		return;
	set_encoder(output, &output->audio_encoders[idx], encoder);
	pthread_mutex_unlock(&output->inputs_mutex);
}

zoz_encoder_t *zoz_output_get_audio_encoder(const zoz_output_t *output, size_t idx)
{
	if (!output || idx >= MAX_OUTPUT_AUDIO_ENCODERS)
		return NULL;
	return output->audio_encoders[idx];
}

void zoz_output_set_service(zoz_output_t *output, zoz_service_t *service)
{
	/* Types that do not use a service ignore the call without a log line. */
	if (!output || !(output->info.flags & ZOZ_OUTPUT_SERVICE))
		return;
	if (!inputs_lock(output, "zoz_output_set_service"))
		return;
	if (output->service != service) {
		/* The new service is referenced before the old one is released, and the slot holds that
		   reference until it is replaced or the output is freed. */
		zoz_service_t *old = output->service;
		output->service = service ? zoz_service_get_ref(service) : NULL;
		zoz_service_release(old);
	}
	pthread_mutex_unlock(&output->inputs_mutex);
}

zoz_service_t *zoz_output_get_service(const zoz_output_t *output)
{
	return output ? output->service : NULL;
}

const char *zoz_output_get_supported_video_codecs(const zoz_output_t *output)
{
	return output ? output->info.encoded_video_codecs : NULL;
}

const char *zoz_output_get_supported_audio_codecs(const zoz_output_t *output)
{
	return output ? output->info.encoded_audio_codecs : NULL;
}

/* ---- statistics ---- */

uint64_t zoz_output_get_total_bytes(const zoz_output_t *output)
{
	if (!output || !output->info.get_total_bytes)
		return 0;
	/* The const is cast away because reading the total also updates the bookkeeping behind it. */
	struct zoz_output *out = (struct zoz_output *)output;
	uint64_t current = out->data ? out->info.get_total_bytes(out->data) : 0;
	pthread_mutex_lock(&out->stats_mutex);
	/* A type that starts counting anew on reconnect would make the total drop; the last value it
	 * reached is kept in the base instead. */
	if (current < out->bytes_last)
		out->bytes_base += out->bytes_last;
	/* Readings of 100, 500 and 40 give totals of 100, 500 and 540: the fall from 500 to 40 moves
	   500 into the base, and 40 is added to it. */
	out->bytes_last = current;
	uint64_t total = out->bytes_base + current;
	pthread_mutex_unlock(&out->stats_mutex);
	return total;
}

int zoz_output_get_frames_dropped(const zoz_output_t *output)
{
	if (!output || !output->info.get_dropped_frames)
		return 0;
	struct zoz_output *out = (struct zoz_output *)output;
	int current = out->data ? out->info.get_dropped_frames(out->data) : 0;
	/* A negative reading counts as zero, which keeps it out of the sum. */
	if (current < 0)
		current = 0;
	pthread_mutex_lock(&out->stats_mutex);
	/* Works like the byte total: after 7 drops, a fresh count of 2 moves 7 into the base and
	   reports 9. */
	if (current < out->dropped_last)
		out->dropped_base += out->dropped_last;
	out->dropped_last = current;
	int total = out->dropped_base + current;
	pthread_mutex_unlock(&out->stats_mutex);
	return total;
}

int zoz_output_get_total_frames(const zoz_output_t *output)
{
	/* This counter belongs to the output itself and is read atomically, so neither stats_mutex nor
	   the type is involved. */
	return output ? (int)os_atomic_load_long(&output->total_frames) : 0;
}

float zoz_output_get_congestion(zoz_output_t *output)
{
	if (!output || !output->info.get_congestion || !output->data)
		return 0.0f;
	float value = output->info.get_congestion(output->data);
	/* Only a NaN differs from itself, so it is reported as 0 along with negative values. The last
	   line caps the rest, turning 1.7 into 1.0. */
	if (value != value || value < 0.0f)
		return 0.0f;
	return value > 1.0f ? 1.0f : value;
}

int zoz_output_get_connect_time_ms(zoz_output_t *output)
{
	/* -1 means that no time is known, which keeps it apart from a real 0 ms. */
	if (!output || !output->info.get_connect_time_ms || !output->data)
		return -1;
	return output->info.get_connect_time_ms(output->data);
}

/* ---- packet callbacks ---- */

void zoz_output_add_packet_callback(zoz_output_t *output, zoz_output_packet_cb callback, void *param)
{
	if (!output || !callback)
		return;
	struct output_packet_callback entry = {callback, param};
	pthread_mutex_lock(&output->callbacks_mutex);
	/* The pair of function and param identifies an entry. Adding the same pair twice has no
	   effect, while the same function with another param is a separate entry. */
	for (size_t i = 0; i < output->packet_callbacks.num; i++) {
		struct output_packet_callback *cb = &output->packet_callbacks.array[i];
		if (cb->callback == callback && cb->param == param) {
			pthread_mutex_unlock(&output->callbacks_mutex);
			return;
		}
	}
	da_push_back(output->packet_callbacks, &entry);
	pthread_mutex_unlock(&output->callbacks_mutex);
}

void zoz_output_remove_packet_callback(zoz_output_t *output, zoz_output_packet_cb callback, void *param)
{
	if (!output || !callback)
		return;
	/* Calls run with this mutex held, so taking it waits for a call in flight on another thread; the
	 * mutex is recursive, so removal from inside a callback does not wait for itself. */
	pthread_mutex_lock(&output->callbacks_mutex);
	for (size_t i = 0; i < output->packet_callbacks.num; i++) {
		struct output_packet_callback *cb = &output->packet_callbacks.array[i];
		if (cb->callback == callback && cb->param == param) {
			/* Pairs are unique, so the search can stop after the first match; the index is not
			   used again once the array has shifted. */
			da_erase(output->packet_callbacks, i);
			break;
		}
	}
	pthread_mutex_unlock(&output->callbacks_mutex);
}

/* ---- plug-in side ---- */

bool zoz_output_can_begin_data_capture(const zoz_output_t *output)
{
	if (!output)
		return false;
	uint32_t flags = output->info.flags;
	/* Checked ahead of the inputs, so an output being destroyed is refused however complete it is. */
	if (os_atomic_load_bool(&output->destroying))
		return false;
	if (flags & ZOZ_OUTPUT_SERVICE && !output->service)
		return false;
	if (flags & ZOZ_OUTPUT_ENCODED) {
		/* Video needs its first slot filled, as a later track alone is not enough, whereas audio
		   is content with an encoder in any slot. */
		if (flags & ZOZ_OUTPUT_VIDEO && !output->video_encoders[0])
			return false;
		if (flags & ZOZ_OUTPUT_AUDIO) {
			bool any = false;
			for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++)
				any = any || output->audio_encoders[i];
			if (!any)
				return false;
		}
		return true;
	}
	/* Raw outputs need no encoders. They take video and audio directly, either the media set on
	   them or the engine's own, and audio also needs at least one mix selected. */
	if (flags & ZOZ_OUTPUT_VIDEO && !zoz_output_video(output))
		return false;
	if (flags & ZOZ_OUTPUT_AUDIO && (!zoz_output_audio(output) || !output->mixer_mask))
		return false;
	return true;
}

bool zoz_output_initialize_encoders(zoz_output_t *output)
{
	/* Raw outputs are turned away without an error text, since they have no encoders to prepare. */
	if (!output || !(output->info.flags & ZOZ_OUTPUT_ENCODED))
		return false;
	/* Tests that the needed slots are filled; the loops below then look at each encoder and stop
	   at the first problem, leaving its reason as the last error. */
	if (!zoz_output_can_begin_data_capture(output)) {
		output_set_last_error(output, "The output has no encoder for every stream it carries");
		return false;
	}
	for (size_t i = 0; i < MAX_OUTPUT_VIDEO_ENCODERS; i++) {
		zoz_encoder_t *enc = output->video_encoders[i];
		/* A type that lists no codecs accepts any. With a list, the codec must match one entry
		   exactly, and an encoder that reports no codec is refused. */
		if (enc && output->info.encoded_video_codecs &&
		    !list_has(output->info.encoded_video_codecs, zoz_encoder_get_codec(enc))) {
			output_set_last_error(output, "The output does not support the video codec");
			return false;
		}
		/* An encoder may have the right codec and still not be connected to any video, which is
		   checked here before the output relies on it. */
		if (enc && !zoz_encoder_video(enc)) {
			output_set_last_error(output, "A video encoder has no video");
			return false;
		}
	}
	for (size_t i = 0; i < MAX_OUTPUT_AUDIO_ENCODERS; i++) {
		zoz_encoder_t *enc = output->audio_encoders[i];
		if (enc && output->info.encoded_audio_codecs &&
		    !list_has(output->info.encoded_audio_codecs, zoz_encoder_get_codec(enc))) {
			output_set_last_error(output, "The output does not support the audio codec");
			return false;
		}
		if (enc && !zoz_encoder_audio(enc)) {
			output_set_last_error(output, "An audio encoder has no audio");
			return false;
		}
	}
	return true;
}

void zoz_output_set_last_error(zoz_output_t *output, const char *message)
{
	if (output)
		output_set_last_error(output, message);
}

const char *zoz_output_get_last_error(zoz_output_t *output)
{
	if (!output)
		return NULL;
	/* state_mutex guards the read of the pointer. The text stays the property of the output, so
	   the caller must not free it; NULL means there is no text. */
	pthread_mutex_lock(&output->state_mutex);
	const char *text = output->last_error;
	pthread_mutex_unlock(&output->state_mutex);
	return text;
}
