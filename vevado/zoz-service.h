#pragma once

/* Services: the streaming destination (server, key, limits) a SERVICE output connects to. The type
 * description plug-ins register (struct zoz_service_info) and the host-side API. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "zoz-data.h"
#include "zoz-properties.h"
#include "callback/signal.h"
#include "callback/proc.h"

VEVADO_EXTERN_C_BEGIN

/* What zoz_service_get_connect_info returns. */
enum zoz_service_connect_info {
	ZOZ_SERVICE_CONNECT_INFO_SERVER_URL = 0,
	ZOZ_SERVICE_CONNECT_INFO_STREAM_ID = 2,
	ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY = 2, /* same as STREAM_ID */
	ZOZ_SERVICE_CONNECT_INFO_USERNAME = 4,
	ZOZ_SERVICE_CONNECT_INFO_PASSWORD = 6,
	ZOZ_SERVICE_CONNECT_INFO_ENCRYPT_PASSPHRASE = 8,
	ZOZ_SERVICE_CONNECT_INFO_BEARER_TOKEN = 10,
};

struct zoz_service_resolution {
	int cx;
	int cy;
};

struct zoz_service_info {
	const char *id;

	/* Display name (borrowed, locale text). */
	const char *(*get_name)(void *type_data);
	/* Creates the instance on the service's live settings (the object given to zoz_service_create). */
	void *(*create)(zoz_data_t *settings, zoz_service_t *service);
	void (*destroy)(void *data);

	/* Applies settings; may write derived values back into `settings`. */
	void (*update)(void *data, zoz_data_t *settings);
	void (*get_defaults)(zoz_data_t *settings);
	/* Called with data NULL for the type's own properties (zoz_get_service_properties). */
	zoz_properties_t *(*get_properties)(void *data);

	/* Called when an output using the service starts; false refuses the start. */
	bool (*initialize)(void *data, zoz_output_t *output);

	/* Connect details (borrowed); superseded by get_connect_info, used when it is NULL. */
	const char *(*get_url)(void *data);
	const char *(*get_key)(void *data);
	const char *(*get_username)(void *data);
	const char *(*get_password)(void *data);

	/* Adjusts encoder settings to the service's limits; `audio_settings` may be NULL. */
	void (*apply_encoder_settings)(void *data, zoz_data_t *video_settings, zoz_data_t *audio_settings);

	void *type_data;
	void (*free_type_data)(void *type_data);

	/* Preferred output type id (borrowed), NULL = any output speaking the protocol. */
	const char *(*get_output_type)(void *data);

	/* Allowed resolutions; *resolutions is bmalloc'd (the core hands it to the caller). */
	void (*get_supported_resolutions)(void *data, struct zoz_service_resolution **resolutions, size_t *count);
	/* Highest frame rate; leaves *fps 0 when unlimited. */
	void (*get_max_fps)(void *data, int *fps);
	/* Highest bitrates in kb/s; leaves 0 when unlimited. */
	void (*get_max_bitrate)(void *data, int *video_bitrate, int *audio_bitrate);

	/* NULL-terminated codec lists (borrowed), NULL = no restriction. */
	const char **(*get_supported_video_codecs)(void *data);
	const char **(*get_supported_audio_codecs)(void *data);

	/* "RTMP", "RTMPS", "HLS", "SRT", "RIST", "WHIP" (borrowed). */
	const char *(*get_protocol)(void *data);

	/* Connect detail `type` (enum zoz_service_connect_info) (borrowed), NULL when not set. */
	const char *(*get_connect_info)(void *data, uint32_t type);
	/* Whether the settings are complete enough to try to connect; NULL = server and key present. */
	bool (*can_try_to_connect)(void *data);
};

/* Registers a service type (the struct is copied); `size` is sizeof(struct zoz_service_info). */
EXPORT void zoz_register_service_s(const struct zoz_service_info *info, size_t size);
#define zoz_register_service(info) zoz_register_service_s(info, sizeof(struct zoz_service_info))

/* ---- types ---- */

/* Registered service type at `idx` in registration order; false past the end. */
EXPORT bool zoz_enum_service_types(size_t idx, const char **id);
/* Display name of type `id` (borrowed), NULL when unknown. */
EXPORT const char *zoz_service_get_display_name(const char *id);
/* Default settings of type `id`; new reference, NULL when unknown. */
EXPORT zoz_data_t *zoz_service_defaults(const char *id);
/* Properties of type `id` (caller destroys), NULL when unknown or without properties. */
EXPORT zoz_properties_t *zoz_get_service_properties(const char *id);

/* ---- objects ---- */

/* Creates a service of type `id` that keeps `settings` itself (a reference, not a copy; NULL makes an empty
 * object), so values its update writes are seen by whoever holds it; `hotkey_data` may be NULL. New reference,
 * NULL when the type is unknown or its create failed. */
EXPORT zoz_service_t *zoz_service_create(const char *id, const char *name, zoz_data_t *settings,
					 zoz_data_t *hotkey_data);
/* Same as zoz_service_create for a private service (not announced); new reference. */
EXPORT zoz_service_t *zoz_service_create_private(const char *id, const char *name, zoz_data_t *settings);
/* New reference to `service`, or NULL once its destruction began. */
EXPORT zoz_service_t *zoz_service_get_ref(zoz_service_t *service);
/* Drops a reference; the last one frees the service. */
EXPORT void zoz_service_release(zoz_service_t *service);

/* Weak reference to `service`; new weak reference. */
EXPORT zoz_weak_service_t *zoz_service_get_weak_service(zoz_service_t *service);
/* New strong reference from a weak one, or NULL when the service is being destroyed. */
EXPORT zoz_service_t *zoz_weak_service_get_service(zoz_weak_service_t *weak);
/* Adds a weak reference. */
EXPORT void zoz_weak_service_addref(zoz_weak_service_t *weak);
/* Drops a weak reference. */
EXPORT void zoz_weak_service_release(zoz_weak_service_t *weak);
/* Whether `weak` refers to `service`. */
EXPORT bool zoz_weak_service_references(zoz_weak_service_t *weak, zoz_service_t *service);

/* Name of the service (borrowed). */
EXPORT const char *zoz_service_get_name(const zoz_service_t *service);
/* Type id of the service (borrowed). */
EXPORT const char *zoz_service_get_type(const zoz_service_t *service);
/* Same as zoz_service_get_type. */
EXPORT const char *zoz_service_get_id(const zoz_service_t *service);
/* The service's signal handler (borrowed). */
EXPORT signal_handler_t *zoz_service_get_signal_handler(const zoz_service_t *service);
/* The service's procedure handler (borrowed). */
EXPORT proc_handler_t *zoz_service_get_proc_handler(const zoz_service_t *service);
/* The type's type_data (borrowed). */
EXPORT void *zoz_service_get_type_data(zoz_service_t *service);

/* The service's live settings object; new reference. */
EXPORT zoz_data_t *zoz_service_get_settings(const zoz_service_t *service);
/* Merges `settings` into the live settings and calls the type's update. */
EXPORT void zoz_service_update(zoz_service_t *service, zoz_data_t *settings);
/* Properties of this service (caller destroys), NULL when the type has none. */
EXPORT zoz_properties_t *zoz_service_properties(const zoz_service_t *service);

/* ---- connect details ---- */

/* Connect detail `type` (enum zoz_service_connect_info) (borrowed), NULL when not set. */
EXPORT const char *zoz_service_get_connect_info(const zoz_service_t *service, uint32_t type);
/* Server URL (borrowed), NULL when not set. */
EXPORT const char *zoz_service_get_url(const zoz_service_t *service);
/* Stream key, possibly with a "?query" tail (borrowed), NULL when not set. */
EXPORT const char *zoz_service_get_key(const zoz_service_t *service);
/* User name (borrowed), NULL when not used. */
EXPORT const char *zoz_service_get_username(const zoz_service_t *service);
/* Password (borrowed), NULL when not used. */
EXPORT const char *zoz_service_get_password(const zoz_service_t *service);
/* Whether the service has what it needs to try to connect. */
EXPORT bool zoz_service_can_try_to_connect(const zoz_service_t *service);
/* Protocol of the service ("RTMP", "RTMPS", "SRT", ...) (borrowed), NULL when unknown. */
EXPORT const char *zoz_service_get_protocol(const zoz_service_t *service);
/* Preferred output type id (borrowed), NULL when none. */
EXPORT const char *zoz_service_get_preferred_output_type(const zoz_service_t *service);
/* Lets the type prepare for `output` starting; false refuses the start. */
EXPORT bool zoz_service_initialize(zoz_service_t *service, zoz_output_t *output);

/* ---- limits ---- */

/* Lowers "bitrate" in the settings to the service's maximum and applies its other rules; `audio_settings`
 * may be NULL. */
EXPORT void zoz_service_apply_encoder_settings(zoz_service_t *service, zoz_data_t *video_settings,
					       zoz_data_t *audio_settings);
/* Highest bitrates in kb/s (0 = no limit). */
EXPORT void zoz_service_get_max_bitrate(const zoz_service_t *service, int *video_bitrate, int *audio_bitrate);
/* Allowed resolutions; true when restricted, *resolutions then freed with bfree. */
EXPORT bool zoz_service_get_supported_resolutions(const zoz_service_t *service,
						  struct zoz_service_resolution **resolutions, size_t *count);
/* Highest frame rate; true when limited. */
EXPORT bool zoz_service_get_max_fps(const zoz_service_t *service, int *fps);
/* NULL-terminated list of video codecs (borrowed), NULL = no restriction. */
EXPORT const char **zoz_service_get_supported_video_codecs(const zoz_service_t *service);
/* NULL-terminated list of audio codecs (borrowed), NULL = no restriction. */
EXPORT const char **zoz_service_get_supported_audio_codecs(const zoz_service_t *service);

VEVADO_EXTERN_C_END
