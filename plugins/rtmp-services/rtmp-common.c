/*
 * Implements a streaming service whose limits, codecs and servers come from a catalogue entry
 * picked by name. Creating or updating the service copies the user's strings out of the settings
 * and looks up the entry; the later getters answer from that state, so an update must run before
 * them, which create sees to. The properties callbacks work on the settings being edited and leave
 * the service struct alone. When the name matches no entry, service is NULL and the limit
 * functions leave their outputs as they were.
 */
#include "service-catalog.h"

#include <util/bmem.h>

#include <string.h>

/* "rtmp_common": a service of the catalogue chosen by name, with one of its servers (or a custom address). */

struct rtmp_common {
	zoz_data_t *settings; /* the service's live settings (borrowed: the service holds them) */
	/* Entry found for service_name, or NULL when the catalogue has none. It belongs to the
	   catalogue, so destroy does not free it. */
	const struct catalog_service *service;
	char *service_name;
	/* Holds a server URL, since the server list stores each URL as its value. It is either a
	   catalogue address still to be resolved or, with using_custom_server, the address used as it
	   stands. */
	char *server;
	char *key;
	bool using_custom_server;
};

static const char *rtmp_common_name(void *type_data)
{
	(void)type_data;
	return zoz_module_text("StreamingServices");
}

/* Replaces the whole state from the settings. The old strings are freed first; on the first call,
   from create, they are NULL because the struct was allocated zeroed. Pointers handed out earlier
   by the URL and key getters may point into these strings, so they do not outlive an update. */
static void rtmp_common_update(void *data, zoz_data_t *settings)
{
	struct rtmp_common *svc = data;
	bfree(svc->service_name);
	bfree(svc->server);
	bfree(svc->key);
	svc->service_name = bstrdup(zoz_data_get_string(settings, "service"));
	svc->server = bstrdup(zoz_data_get_string(settings, "server"));
	svc->key = bstrdup(zoz_data_get_string(settings, "key"));
	svc->using_custom_server = zoz_data_get_bool(settings, "using_custom_server");
	svc->service = catalog_find(svc->service_name);

	/* Whoever holds the settings reads the catalogue's values for the chosen service from them. */
	if (svc->service)
		catalog_write_settings(svc->service, settings);
	/* An empty name counts as nothing chosen yet and gives no warning. */
	if (!svc->service && *svc->service_name)
		blog(LOG_WARNING, "rtmp_common: service '%s' is not in the catalogue", svc->service_name);
}

static void *rtmp_common_create(zoz_data_t *settings, zoz_service_t *service)
{
	(void)service;
	struct rtmp_common *svc = bzalloc(sizeof(*svc));
	svc->settings = settings;
	rtmp_common_update(svc, settings);
	return svc;
}

static void rtmp_common_destroy(void *data)
{
	struct rtmp_common *svc = data;
	bfree(svc->service_name);
	bfree(svc->server);
	bfree(svc->key);
	bfree(svc);
}

static void rtmp_common_defaults(zoz_data_t *settings)
{
	/* An empty catalogue yields no first entry; the default name is then the empty string. */
	const struct catalog_service *first = catalog_at(0);
	zoz_data_set_default_string(settings, "service", first ? first->name : "");
	zoz_data_set_default_bool(settings, "show_all", false);
	zoz_data_set_default_bool(settings, "bwtest", false);
	zoz_data_set_default_bool(settings, "using_custom_server", false);
}

/* ---- properties ---- */

static void fill_services(zoz_property_t *list, bool show_all)
{
	/* The same list is refilled each time show_all changes, so old rows have to go first or they
	   would appear twice. */
	zoz_property_list_clear(list);
	for (size_t i = 0; i < catalog_count(); i++) {
		const struct catalog_service *svc = catalog_at(i);
		/* Without show_all, just the entries marked common are listed. */
		if (show_all || svc->common)
			zoz_property_list_add_string(list, svc->name, svc->name);
	}
}

/* A NULL service leaves the list empty, as the loop condition tests svc before its server count. */
static void fill_servers(zoz_property_t *list, const struct catalog_service *svc)
{
	zoz_property_list_clear(list);
	for (size_t i = 0; svc && i < svc->servers.num; i++)
		zoz_property_list_add_string(list, svc->servers.array[i].name, svc->servers.array[i].url);
}

static bool show_all_modified(zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings)
{
	(void)p;
	fill_services(zoz_properties_get(props, "service"), zoz_data_get_bool(settings, "show_all"));
	return true;
}

/* Keeps the server list in step with the chosen service and writes the entry's values into the
   settings being edited, without waiting for an update of the service itself. */
static bool service_modified(zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings)
{
	(void)p;
	const struct catalog_service *svc = catalog_find(zoz_data_get_string(settings, "service"));
	fill_servers(zoz_properties_get(props, "server"), svc);
	catalog_write_settings(svc, settings);
	return true;
}

/* Also works without an instance: data may be NULL, and then the list shows the common services
   and the servers of the catalogue's first entry, which matches the default service. */
static zoz_properties_t *rtmp_common_properties(void *data)
{
	struct rtmp_common *svc = data;
	zoz_properties_t *props = zoz_properties_create();

	zoz_property_t *show_all = zoz_properties_add_bool(props, "show_all", zoz_module_text("ShowAll"));
	zoz_property_t *service = zoz_properties_add_list(props, "service", zoz_module_text("Service"),
							  ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_t *server = zoz_properties_add_list(props, "server", zoz_module_text("Server"),
							 ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_properties_add_text(props, "key", zoz_module_text("StreamKey"), ZOZ_TEXT_PASSWORD);
	zoz_properties_add_bool(props, "bwtest", zoz_module_text("BandwidthTest"));

	zoz_property_set_modified_callback(show_all, show_all_modified);
	zoz_property_set_modified_callback(service, service_modified);

	fill_services(service, svc && svc->settings ? zoz_data_get_bool(svc->settings, "show_all") : false);
	/* An instance with an unknown service gets an empty server list, not the first entry's
	   servers. */
	fill_servers(server, svc ? svc->service : catalog_at(0));
	return props;
}

/* ---- connect details ---- */

static const char *rtmp_common_url(void *data)
{
	/* Three cases in order: a custom address is returned untouched, an empty choice falls back to
	   the first catalogue server, and a chosen server is resolved through the catalogue. The
	   result can be NULL, for instance when nothing is chosen and the entry has no servers. */
	struct rtmp_common *svc = data;
	if (svc->using_custom_server)
		return svc->server;
	if (!svc->server || !*svc->server) {
		/* No server chosen yet: the service's first one. */
		const struct catalog_service *s = svc->service;
		return s && s->servers.num ? catalog_resolve_server(s, s->servers.array[0].url) : NULL;
	}
	return catalog_resolve_server(svc->service, svc->server);
}

static const char *rtmp_common_key(void *data)
{
	struct rtmp_common *svc = data;
	return svc->key;
}

static const char *rtmp_common_connect_info(void *data, uint32_t type)
{
	switch (type) {
	case ZOZ_SERVICE_CONNECT_INFO_SERVER_URL:
		return rtmp_common_url(data);
	case ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY:
		return rtmp_common_key(data);
	default:
		return NULL;
	}
}

/* The first source with an answer wins: the live settings, then the catalogue entry, then the URL
   itself. The settings are read at each call, so a changed protocol counts even before the next
   update. */
static const char *rtmp_common_protocol(void *data)
{
	struct rtmp_common *svc = data;
	const char *set = svc->settings ? zoz_data_get_string(svc->settings, "protocol") : NULL;
	/* An empty string means not set and falls through to the entry. */
	if (set && *set)
		return set;
	if (svc->service && svc->service->protocol)
		return svc->service->protocol;
	return catalog_protocol_from_url(rtmp_common_url(data));
}

static const char *rtmp_common_output_type(void *data)
{
	return catalog_output_for_protocol(rtmp_common_protocol(data));
}

/* Both parts must be non-empty: a valid URL with the key "" still gives false. */
static bool rtmp_common_can_try(void *data)
{
	const char *url = rtmp_common_url(data);
	const char *key = rtmp_common_key(data);
	return url && *url && key && *key;
}

/* ---- limits ---- */

static void rtmp_common_max_bitrate(void *data, int *video, int *audio)
{
	struct rtmp_common *svc = data;
	if (!svc->service)
		return;
	*video = svc->service->max_video_bitrate;
	*audio = svc->service->max_audio_bitrate;
}

/* Lowers encoder settings to the entry's limits and never raises a bitrate. With a limit of 6000,
   8000 becomes 6000 and 4000 stays; a limit of 0 means none. Either settings object may be NULL
   and is then skipped. */
static void rtmp_common_apply(void *data, zoz_data_t *video, zoz_data_t *audio)
{
	struct rtmp_common *svc = data;
	const struct catalog_service *s = svc->service;
	if (!s)
		return;
	if (video) {
		if (s->max_video_bitrate > 0 && zoz_data_get_int(video, "bitrate") > s->max_video_bitrate)
			zoz_data_set_int(video, "bitrate", s->max_video_bitrate);
		if (s->keyint > 0) {
			long long keyint = zoz_data_get_int(video, "keyint_sec");
			/* Zero or less leaves the interval open, so it is replaced too: with a limit of 2,
			   both 0 and 5 become 2, while 1 stays. */
			if (keyint <= 0 || keyint > s->keyint)
				zoz_data_set_int(video, "keyint_sec", s->keyint);
		}
	}
	if (audio && s->max_audio_bitrate > 0 && zoz_data_get_int(audio, "bitrate") > s->max_audio_bitrate)
		zoz_data_set_int(audio, "bitrate", s->max_audio_bitrate);
}

/* Hands out a heap copy that the caller owns, so the catalogue's array stays untouched. With no
   entry or no resolutions both outputs keep their values, so the caller has to initialise them. */
static void rtmp_common_resolutions(void *data, struct zoz_service_resolution **resolutions, size_t *count)
{
	struct rtmp_common *svc = data;
	const struct catalog_service *s = svc->service;
	if (!s || !s->resolution_count)
		return;
	*count = s->resolution_count;
	*resolutions = bmemdup(s->resolutions, sizeof(*s->resolutions) * s->resolution_count);
}

static void rtmp_common_max_fps(void *data, int *fps)
{
	struct rtmp_common *svc = data;
	if (svc->service)
		*fps = svc->service->max_fps;
}

/* Returns the catalogue's own array, not a copy as with the resolutions, so the caller must not
   free it. NULL means no entry was found. */
static const char **rtmp_common_video_codecs(void *data)
{
	struct rtmp_common *svc = data;
	return svc->service ? (const char **)svc->service->video_codecs : NULL;
}

static const char **rtmp_common_audio_codecs(void *data)
{
	struct rtmp_common *svc = data;
	return svc->service ? (const char **)svc->service->audio_codecs : NULL;
}

/* The functions above are static, so outside code reaches them through this table; a new callback
   has no effect there until it is entered here. */
const struct zoz_service_info rtmp_common_service = {
	.id = "rtmp_common",
	.get_name = rtmp_common_name,
	.create = rtmp_common_create,
	.destroy = rtmp_common_destroy,
	.update = rtmp_common_update,
	.get_defaults = rtmp_common_defaults,
	.get_properties = rtmp_common_properties,
	.get_url = rtmp_common_url,
	.get_key = rtmp_common_key,
	.apply_encoder_settings = rtmp_common_apply,
	.get_output_type = rtmp_common_output_type,
	.get_supported_resolutions = rtmp_common_resolutions,
	.get_max_fps = rtmp_common_max_fps,
	.get_max_bitrate = rtmp_common_max_bitrate,
	.get_supported_video_codecs = rtmp_common_video_codecs,
	.get_protocol = rtmp_common_protocol,
	.get_supported_audio_codecs = rtmp_common_audio_codecs,
	.get_connect_info = rtmp_common_connect_info,
	.can_try_to_connect = rtmp_common_can_try,
};
