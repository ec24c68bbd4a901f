/*
 * Keeps a registry of service types and builds reference-counted service objects from them. A type
 * is registered once as a table of callbacks; creating a service looks the type up by id, copies
 * that table into the object, and later calls on the service go through the copy. Strong and weak
 * counts live in a separate control block, so weak holders can outlast the service they point to.
 * The mutex covers only the registry, not the services. Services keep using the id string and type
 * data owned by the registry, so they must be gone before the types are freed.
 */
#include "output-internal.h"
#include "hotkeys-internal.h"
#include "util/platform.h"

#include <string.h>

/* Registered service types; entries never move before shutdown (see the output registry). */
struct service_type {
	struct zoz_service_info info;
	char *id;
};

static pthread_mutex_t types_mutex = PTHREAD_MUTEX_INITIALIZER;
/* Holds pointers to separately allocated records, so growing the array relocates only the pointers
   and an info address obtained earlier stays valid. */
static DARRAY(struct service_type *) types;

/* The caller must hold types_mutex. A null id ends the loop before strcmp can see it and gives
   NULL, the same result as an unknown id. */
static struct service_type *find_type_locked(const char *id)
{
	for (size_t i = 0; id && i < types.num; i++) {
		if (strcmp(types.array[i]->id, id) == 0)
			return types.array[i];
	}
	return NULL;
}

/* The returned pointer is used after the mutex is dropped. That works because records are neither
   moved nor removed until zoz_service_types_free, which must therefore not run while a caller
   still uses the result. */
static const struct zoz_service_info *find_service_info(const char *id)
{
	pthread_mutex_lock(&types_mutex);
	struct service_type *type = find_type_locked(id);
	pthread_mutex_unlock(&types_mutex);
	return type ? &type->info : NULL;
}

void zoz_register_service_s(const struct zoz_service_info *info, size_t size)
{
	/* Zeroed first so that a caller passing a smaller size leaves the remaining callbacks NULL,
	   which the rest of the code reads as not provided. */
	struct zoz_service_info copy = {0};
	if (!info || !info->id || !*info->id) {
		blog(LOG_WARNING, "Tried to register a service type without an id");
		return;
	}
	/* Clamping keeps the memcpy within the local copy. If the struct were 200 bytes and the caller
	   passed 240, the first 200 would be copied and the last 40 dropped. */
	if (size > sizeof(copy)) {
		blog(LOG_WARNING, "Service type '%s' was built for a newer engine; extra fields are ignored", info->id);
		size = sizeof(copy);
	}
	memcpy(&copy, info, size);

	/* These four callbacks are mandatory because later code calls them without a null test; every
	   other callback is tested before use. */
	const char *missing = NULL;
	if (!copy.get_name)
		missing = "get_name";
	else if (!copy.create)
		missing = "create";
	else if (!copy.destroy)
		missing = "destroy";
	else if (!copy.get_protocol)
		missing = "get_protocol";
	if (missing) {
		blog(LOG_WARNING, "Service type '%s' lacks %s; not registered", copy.id, missing);
		goto refuse;
	}

	/* The duplicate check and the insertion share one hold of the mutex, otherwise two threads
	   could both find the id free and add it twice. */
	pthread_mutex_lock(&types_mutex);
	if (find_type_locked(copy.id)) {
		pthread_mutex_unlock(&types_mutex);
		blog(LOG_WARNING, "Service type '%s' is already registered", copy.id);
		goto refuse;
	}
	struct service_type *type = bzalloc(sizeof(*type));
	type->id = bstrdup(copy.id);
	type->info = copy;
	/* Points the stored info at the registry's own string, so the caller's id need not outlive
	   this call. Services copy this pointer too and do not own it. */
	type->info.id = type->id;
	da_push_back(types, &type);
	pthread_mutex_unlock(&types_mutex);
	return;

/* A refused type still has its type_data released here, so the caller must not free it again after
   a rejection for a missing callback or a duplicate id. */
refuse:
	if (copy.free_type_data)
		copy.free_type_data(copy.type_data);
}

/* The free_type_data callbacks run with types_mutex held, so they must not call back into
   functions here that take it. */
void zoz_service_types_free(void)
{
	pthread_mutex_lock(&types_mutex);
	for (size_t i = 0; i < types.num; i++) {
		struct service_type *type = types.array[i];
		if (type->info.free_type_data)
			type->info.free_type_data(type->info.type_data);
		bfree(type->id);
		bfree(type);
	}
	da_free(types);
	pthread_mutex_unlock(&types_mutex);
}

/* Callers walk the registry by raising idx from 0 until this returns false. The id handed out
   belongs to the registry, and a null id pointer just tests whether the index exists. */
bool zoz_enum_service_types(size_t idx, const char **id)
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

const char *zoz_service_get_display_name(const char *id)
{
	const struct zoz_service_info *info = find_service_info(id);
	return info ? info->get_name(info->type_data) : NULL;
}

/* Returns NULL only for an unknown id; a known type without get_defaults yields an object with
   nothing filled in. The caller releases the result. */
zoz_data_t *zoz_service_defaults(const char *id)
{
	const struct zoz_service_info *info = find_service_info(id);
	if (!info)
		return NULL;
	zoz_data_t *settings = zoz_data_create();
	if (info->get_defaults)
		info->get_defaults(settings);
	return settings;
}

zoz_properties_t *zoz_get_service_properties(const char *id)
{
	const struct zoz_service_info *info = find_service_info(id);
	if (!info || !info->get_properties)
		return NULL;
	/* There is no service instance here, so a type's get_properties must accept NULL as its data. */
	zoz_properties_t *props = info->get_properties(NULL);
	if (props) {
		zoz_data_t *defaults = zoz_service_defaults(id);
		zoz_properties_apply_settings(props, defaults);
		zoz_data_release(defaults);
	}
	return props;
}

/* ---- objects ---- */

static void service_owner_addref(void *owner)
{
	struct zoz_service *service = owner;
	zoz_ref_addref(&service->control->ref);
}

/* This may drop the last strong reference, in which case service_free also destroys the signal
   handler that holds this callback. */
static void service_owner_release(void *owner)
{
	zoz_service_release(owner);
}

static void service_free(struct zoz_service *service)
{
	/* The type's data goes first, while the settings, signals, procs and name it may still use
	   exist. It is NULL when the create callback failed, so destroy is skipped then. */
	if (service->data)
		service->info.destroy(service->data);
	zoz_hotkeys_unregister_registerer(ZOZ_HOTKEY_REGISTERER_SERVICE, service);
	signal_handler_destroy(service->context.signals);
	proc_handler_destroy(service->context.procs);
	zoz_data_release(service->context.settings);
	bfree(service->context.name);
	bfree(service->context.uuid);

	/* Saved before the service is freed, because the control block may have to stay for weak
	   holders. With one weak holder the count goes from 2 to 1 here and the block survives until
	   zoz_weak_service_release takes it to 0. */
	struct zoz_weak_service *control = service->control;
	bfree(service);
	if (zoz_weak_ref_release(&control->ref))
		bfree(control);
}

static void *service_get_weak(void *registerer)
{
	return zoz_service_get_weak_service(registerer);
}

static void service_release_weak(void *weak)
{
	zoz_weak_service_release(weak);
}

static zoz_service_t *service_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data,
				     bool private_object)
{
	const struct zoz_service_info *info = find_service_info(id);
	if (!info) {
		blog(LOG_WARNING, "Service type '%s' is not registered; service '%s' not created", id ? id : "",
		     name ? name : "");
		return NULL;
	}

	struct zoz_service *service = bzalloc(sizeof(*service));
	service->info = *info;
	service->control = bzalloc(sizeof(*service->control));
	service->control->service = service;
	/* The strong reference belongs to the caller. The weak one is held by the service itself and
	   given back at the end of service_free, so the block cannot vanish while the service exists. */
	service->control->ref.refs = 1;
	service->control->ref.weak_refs = 1;

	service->context.type = ZOZ_OBJ_TYPE_SERVICE;
	service->context.name = bstrdup(name ? name : "");
	service->context.uuid = os_generate_uuid();
	service->context.private_object = private_object;
	service->context.signals = signal_handler_create();
	service->context.procs = proc_handler_create();
	signal_handler_set_owner(service->context.signals, service_owner_addref, service_owner_release, service);

	/* The caller's object itself: values the type writes into it are what the caller reads back. */
	if (settings) {
		/* service_free releases the settings in either case, so a shared object needs its own
		   reference. */
		zoz_data_addref(settings);
		service->context.settings = settings;
	} else {
		service->context.settings = zoz_data_create();
	}
	if (info->get_defaults)
		info->get_defaults(service->context.settings);

	/* Set before the create callback runs, so the hotkey code already has these functions if the
	   callback registers hotkeys. Static storage keeps the pointer valid after this function
	   returns. */
	static const struct zoz_hotkey_registerer_ops ops = {service_get_weak, service_release_weak};
	zoz_hotkeys_set_registerer_ops(ZOZ_HOTKEY_REGISTERER_SERVICE, &ops);

	service->data = info->create(service->context.settings, service);
	if (!service->data) {
		blog(LOG_WARNING, "Service '%s' (%s) could not be created", service->context.name, info->id);
		service_free(service);
		return NULL;
	}
	/* Loaded only after the create callback, so that any hotkeys it registered exist by the time
	   their saved data is applied. */
	if (hotkey_data)
		zoz_hotkeys_load_registerer_data(ZOZ_HOTKEY_REGISTERER_SERVICE, service, hotkey_data);
	blog(LOG_DEBUG, "service '%s' (%s) created", service->context.name, info->id);
	return service;
}

zoz_service_t *zoz_service_create(const char *id, const char *name, zoz_data_t *settings, zoz_data_t *hotkey_data)
{
	return service_create(id, name, settings, hotkey_data, false);
}

zoz_service_t *zoz_service_create_private(const char *id, const char *name, zoz_data_t *settings)
{
	return service_create(id, name, settings, NULL, true);
}

/* Gives a new strong reference, or NULL once the strong count has run out. The control block is
   read through the service, so the pointer must still refer to live memory; a holder that cannot
   ensure this should keep a weak reference instead. */
zoz_service_t *zoz_service_get_ref(zoz_service_t *service)
{
	if (!service)
		return NULL;
	return zoz_weak_ref_get_ref(&service->control->ref) ? service : NULL;
}

void zoz_service_release(zoz_service_t *service)
{
	if (!service)
		return;
	if (zoz_ref_release(&service->control->ref)) {
		/* Set before service_free so that the type's destroy callback already runs with the flag
		   raised. */
		service->context.destroying = true;
		service_free(service);
	}
}

zoz_weak_service_t *zoz_service_get_weak_service(zoz_service_t *service)
{
	if (!service)
		return NULL;
	zoz_weak_ref_addref(&service->control->ref);
	return service->control;
}

zoz_service_t *zoz_weak_service_get_service(zoz_weak_service_t *weak)
{
	if (!weak)
		return NULL;
	return zoz_weak_ref_get_ref(&weak->ref) ? weak->service : NULL;
}

void zoz_weak_service_addref(zoz_weak_service_t *weak)
{
	if (weak)
		zoz_weak_ref_addref(&weak->ref);
}

void zoz_weak_service_release(zoz_weak_service_t *weak)
{
	if (weak && zoz_weak_ref_release(&weak->ref))
		bfree(weak);
}

/* The expiry test matters because weak->service is not cleared when the service is freed, and a
   later service could be allocated at the same address. */
bool zoz_weak_service_references(zoz_weak_service_t *weak, zoz_service_t *service)
{
	return weak && service && weak->service == service && !zoz_weak_ref_expired(&weak->ref);
}

const char *zoz_service_get_name(const zoz_service_t *service)
{
	return service ? service->context.name : NULL;
}

const char *zoz_service_get_type(const zoz_service_t *service)
{
	return service ? service->info.id : NULL;
}

const char *zoz_service_get_id(const zoz_service_t *service)
{
	return zoz_service_get_type(service);
}

signal_handler_t *zoz_service_get_signal_handler(const zoz_service_t *service)
{
	return service ? service->context.signals : NULL;
}

proc_handler_t *zoz_service_get_proc_handler(const zoz_service_t *service)
{
	return service ? service->context.procs : NULL;
}

void *zoz_service_get_type_data(zoz_service_t *service)
{
	return service ? service->info.type_data : NULL;
}

/* Returns the live settings object with an added reference, not a copy. The caller must release
   it, and changes made to it are seen by the service without zoz_service_update. */
zoz_data_t *zoz_service_get_settings(const zoz_service_t *service)
{
	if (!service)
		return NULL;
	zoz_data_addref(service->context.settings);
	return service->context.settings;
}

void zoz_service_update(zoz_service_t *service, zoz_data_t *settings)
{
	if (!service)
		return;
	/* Passing NULL or the service's own settings object skips the merge, which would have nothing
	   to add, but still runs the type's update callback. */
	if (settings && settings != service->context.settings)
		zoz_data_apply(service->context.settings, settings);
	if (service->info.update)
		service->info.update(service->data, service->context.settings);
}

zoz_properties_t *zoz_service_properties(const zoz_service_t *service)
{
	if (!service || !service->info.get_properties)
		return NULL;
	zoz_properties_t *props = service->info.get_properties(service->data);
	if (props)
		zoz_properties_apply_settings(props, service->context.settings);
	return props;
}

/* ---- connect details ---- */

const char *zoz_service_get_connect_info(const zoz_service_t *service, uint32_t type)
{
	if (!service)
		return NULL;
	/* When present, this callback answers for every type value and its NULL is final; the single
	   getters below are not tried after it. */
	if (service->info.get_connect_info)
		return service->info.get_connect_info(service->data, type);

	switch (type) {
	case ZOZ_SERVICE_CONNECT_INFO_SERVER_URL:
		return service->info.get_url ? service->info.get_url(service->data) : NULL;
	case ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY:
		return service->info.get_key ? service->info.get_key(service->data) : NULL;
	case ZOZ_SERVICE_CONNECT_INFO_USERNAME:
		return service->info.get_username ? service->info.get_username(service->data) : NULL;
	case ZOZ_SERVICE_CONNECT_INFO_PASSWORD:
		return service->info.get_password ? service->info.get_password(service->data) : NULL;
	default:
		return NULL;
	}
}

/* The four getters from here on prefer the type's dedicated callback and fall back to
   get_connect_info, the reverse of zoz_service_get_connect_info. A type that supplies both may
   thus give different answers by the two routes. */
const char *zoz_service_get_url(const zoz_service_t *service)
{
	if (service && service->info.get_url)
		return service->info.get_url(service->data);
	return zoz_service_get_connect_info(service, ZOZ_SERVICE_CONNECT_INFO_SERVER_URL);
}

const char *zoz_service_get_key(const zoz_service_t *service)
{
	if (service && service->info.get_key)
		return service->info.get_key(service->data);
	return zoz_service_get_connect_info(service, ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY);
}

const char *zoz_service_get_username(const zoz_service_t *service)
{
	if (service && service->info.get_username)
		return service->info.get_username(service->data);
	return zoz_service_get_connect_info(service, ZOZ_SERVICE_CONNECT_INFO_USERNAME);
}

const char *zoz_service_get_password(const zoz_service_t *service)
{
	if (service && service->info.get_password)
		return service->info.get_password(service->data);
	return zoz_service_get_connect_info(service, ZOZ_SERVICE_CONNECT_INFO_PASSWORD);
}

bool zoz_service_can_try_to_connect(const zoz_service_t *service)
{
	if (!service)
		return false;
	if (service->info.can_try_to_connect)
		return service->info.can_try_to_connect(service->data);
	/* Without a callback of its own, a service is ready when both URL and key are non-empty. A URL
	   with an empty key gives false, and username and password are not considered. */
	const char *url = zoz_service_get_connect_info(service, ZOZ_SERVICE_CONNECT_INFO_SERVER_URL);
	const char *key = zoz_service_get_connect_info(service, ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY);
	return url && *url && key && *key;
}

const char *zoz_service_get_protocol(const zoz_service_t *service)
{
	return service ? service->info.get_protocol(service->data) : NULL;
}

const char *zoz_service_get_preferred_output_type(const zoz_service_t *service)
{
	if (!service || !service->info.get_output_type)
		return NULL;
	return service->info.get_output_type(service->data);
}

bool zoz_service_initialize(zoz_service_t *service, zoz_output_t *output)
{
	if (!service || !output)
		return false;
	/* A type without an initialize callback has nothing to prepare, so this counts as success. */
	if (!service->info.initialize)
		return true;
	return service->info.initialize(service->data, output);
}

/* ---- limits ---- */

void zoz_service_apply_encoder_settings(zoz_service_t *service, zoz_data_t *video_settings, zoz_data_t *audio_settings)
{
	if (!service || !service->info.apply_encoder_settings)
		return;
	/* The callback may receive one null object, but not two. */
	if (video_settings || audio_settings)
		service->info.apply_encoder_settings(service->data, video_settings, audio_settings);
}

void zoz_service_get_max_bitrate(const zoz_service_t *service, int *video_bitrate, int *audio_bitrate)
{
	if (video_bitrate)
		*video_bitrate = 0;
	if (audio_bitrate)
		*audio_bitrate = 0;
	if (!service || !service->info.get_max_bitrate)
		return;
	/* Locals give the callback two valid pointers even if the caller wants just one value. They
	   start at 0, so a value the type leaves unset is reported as 0. */
	int video = 0, audio = 0;
	service->info.get_max_bitrate(service->data, &video, &audio);
	if (video_bitrate)
		*video_bitrate = video;
	if (audio_bitrate)
		*audio_bitrate = audio;
}

bool zoz_service_get_supported_resolutions(const zoz_service_t *service, struct zoz_service_resolution **resolutions,
					   size_t *count)
{
	if (resolutions)
		*resolutions = NULL;
	if (count)
		*count = 0;
	if (!service || !service->info.get_supported_resolutions || !resolutions || !count)
		return false;
	service->info.get_supported_resolutions(service->data, resolutions, count);
	/* An empty result is normalised to NULL, so false leaves the caller nothing to free. On true
	   the caller owns the array, which must come from the allocator that bfree serves. */
	if (!*count) {
		bfree(*resolutions);
		*resolutions = NULL;
	}
	return *count > 0;
}

bool zoz_service_get_max_fps(const zoz_service_t *service, int *fps)
{
	if (fps)
		*fps = 0;
	if (!service || !service->info.get_max_fps || !fps)
		return false;
	service->info.get_max_fps(service->data, fps);
	/* Zero or a negative value means no usable limit, so callers should go by the return value and
	   not by fps alone. */
	return *fps > 0;
}

/* NULL means the type offers no list, or that service is null; it does not mean that no codec is
   supported. The audio variant below behaves the same way. */
const char **zoz_service_get_supported_video_codecs(const zoz_service_t *service)
{
	if (!service || !service->info.get_supported_video_codecs)
		return NULL;
	return service->info.get_supported_video_codecs(service->data);
}

const char **zoz_service_get_supported_audio_codecs(const zoz_service_t *service)
{
	if (!service || !service->info.get_supported_audio_codecs)
		return NULL;
	return service->info.get_supported_audio_codecs(service->data);
}
