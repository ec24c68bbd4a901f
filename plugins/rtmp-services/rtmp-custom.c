#include "service-catalog.h"

#include <util/bmem.h>
#include <util/dstr.h>

#include <ctype.h>
#include <string.h>

/* "rtmp_custom": a server and stream key typed in by the user (or split from a push URL). */

struct rtmp_custom {
	char *server;
	char *key;
	bool use_auth;
	char *username;
	char *password;
	/* The catalogue entry whose keyframe interval the server asks for (borrowed), or NULL. */
	const struct catalog_service *entry;
};

static const char *rtmp_custom_name(void *type_data)
{
	(void)type_data;
	return zoz_module_text("CustomStreamingServer");
}

/* Copy of `text` without surrounding white space; NULL for NULL. */
static char *trimmed(const char *text)
{
	if (!text)
		return NULL;
	while (isspace((unsigned char)*text))
		text++;
	size_t len = strlen(text);
	while (len && isspace((unsigned char)text[len - 1]))
		len--;
	return bstrdup_n(text, len);
}

static void rtmp_custom_update(void *data, zoz_data_t *settings)
{
	struct rtmp_custom *svc = data;
	bfree(svc->server);
	bfree(svc->key);
	bfree(svc->username);
	bfree(svc->password);
	svc->server = trimmed(zoz_data_get_string(settings, "server"));
	svc->key = bstrdup(zoz_data_get_string(settings, "key"));
	svc->use_auth = zoz_data_get_bool(settings, "use_auth");
	svc->username = bstrdup(zoz_data_get_string(settings, "username"));
	svc->password = bstrdup(zoz_data_get_string(settings, "password"));

	/* A server may come with the name of the catalogue entry it belongs to. The push address of a live that the
	 * studio's own service created comes with an empty name: that service is the catalogue's first entry, and
	 * its recommendations hold whatever server the user typed in before. */
	svc->entry = NULL;
	if (zoz_data_has_user_value(settings, "service")) {
		const char *name = zoz_data_get_string(settings, "service");
		svc->entry = name && *name ? catalog_find(name) : catalog_at(0);
	}
}

static void *rtmp_custom_create(zoz_data_t *settings, zoz_service_t *service)
{
	(void)service;
	struct rtmp_custom *svc = bzalloc(sizeof(*svc));
	rtmp_custom_update(svc, settings);
	return svc;
}

static void rtmp_custom_destroy(void *data)
{
	struct rtmp_custom *svc = data;
	bfree(svc->server);
	bfree(svc->key);
	bfree(svc->username);
	bfree(svc->password);
	bfree(svc);
}

static void rtmp_custom_defaults(zoz_data_t *settings)
{
	zoz_data_set_default_bool(settings, "use_auth", false);
	zoz_data_set_default_bool(settings, "bwtest", false);
}

static bool use_auth_modified(zoz_properties_t *props, zoz_property_t *p, zoz_data_t *settings)
{
	(void)p;
	bool use_auth = zoz_data_get_bool(settings, "use_auth");
	zoz_property_set_visible(zoz_properties_get(props, "username"), use_auth);
	zoz_property_set_visible(zoz_properties_get(props, "password"), use_auth);
	return true;
}

static zoz_properties_t *rtmp_custom_properties(void *data)
{
	(void)data;
	zoz_properties_t *props = zoz_properties_create();
	zoz_properties_add_text(props, "server", zoz_module_text("Server"), ZOZ_TEXT_DEFAULT);
	zoz_properties_add_text(props, "key", zoz_module_text("StreamKey"), ZOZ_TEXT_PASSWORD);
	zoz_property_t *auth = zoz_properties_add_bool(props, "use_auth", zoz_module_text("UseAuth"));
	zoz_properties_add_text(props, "username", zoz_module_text("Username"), ZOZ_TEXT_DEFAULT);
	zoz_properties_add_text(props, "password", zoz_module_text("Password"), ZOZ_TEXT_PASSWORD);
	zoz_property_set_modified_callback(auth, use_auth_modified);
	return props;
}

static const char *rtmp_custom_connect_info(void *data, uint32_t type)
{
	struct rtmp_custom *svc = data;
	switch (type) {
	case ZOZ_SERVICE_CONNECT_INFO_SERVER_URL:
		return svc->server;
	case ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY:
		return svc->key;
	case ZOZ_SERVICE_CONNECT_INFO_USERNAME:
		return svc->use_auth ? svc->username : NULL;
	case ZOZ_SERVICE_CONNECT_INFO_PASSWORD:
		return svc->use_auth ? svc->password : NULL;
	case ZOZ_SERVICE_CONNECT_INFO_ENCRYPT_PASSPHRASE:
	case ZOZ_SERVICE_CONNECT_INFO_BEARER_TOKEN:
	default:
		return NULL;
	}
}

static const char *rtmp_custom_url(void *data)
{
	return rtmp_custom_connect_info(data, ZOZ_SERVICE_CONNECT_INFO_SERVER_URL);
}

static const char *rtmp_custom_key(void *data)
{
	return rtmp_custom_connect_info(data, ZOZ_SERVICE_CONNECT_INFO_STREAM_KEY);
}

static const char *rtmp_custom_username(void *data)
{
	return rtmp_custom_connect_info(data, ZOZ_SERVICE_CONNECT_INFO_USERNAME);
}

static const char *rtmp_custom_password(void *data)
{
	return rtmp_custom_connect_info(data, ZOZ_SERVICE_CONNECT_INFO_PASSWORD);
}

static const char *rtmp_custom_protocol(void *data)
{
	struct rtmp_custom *svc = data;
	return catalog_protocol_from_url(svc->server);
}

static const char *rtmp_custom_output_type(void *data)
{
	return catalog_output_for_protocol(rtmp_custom_protocol(data));
}

/* Only the keyframe interval is taken from the entry: the bitrate and size limits of a catalogue service are the
 * user's choice once a server was typed in. */
static void rtmp_custom_apply(void *data, zoz_data_t *video, zoz_data_t *audio)
{
	UNUSED_PARAMETER(audio);
	struct rtmp_custom *svc = data;
	if (!video || !svc->entry || svc->entry->keyint <= 0)
		return;
	long long keyint = zoz_data_get_int(video, "keyint_sec");
	if (keyint <= 0 || keyint > svc->entry->keyint)
		zoz_data_set_int(video, "keyint_sec", svc->entry->keyint);
}

static bool rtmp_custom_can_try(void *data)
{
	struct rtmp_custom *svc = data;
	if (!svc->server || !*svc->server)
		return false;
	/* SRT and RIST carry their stream id and passphrase in the URL; a key is optional there. */
	const char *protocol = rtmp_custom_protocol(data);
	if (strcmp(protocol, "SRT") == 0 || strcmp(protocol, "RIST") == 0)
		return true;
	return svc->key && *svc->key;
}

const struct zoz_service_info rtmp_custom_service = {
	.id = "rtmp_custom",
	.get_name = rtmp_custom_name,
	.create = rtmp_custom_create,
	.destroy = rtmp_custom_destroy,
	.update = rtmp_custom_update,
	.get_defaults = rtmp_custom_defaults,
	.get_properties = rtmp_custom_properties,
	.get_url = rtmp_custom_url,
	.get_key = rtmp_custom_key,
	.get_username = rtmp_custom_username,
	.get_password = rtmp_custom_password,
	.get_output_type = rtmp_custom_output_type,
	.get_protocol = rtmp_custom_protocol,
	.get_connect_info = rtmp_custom_connect_info,
	.apply_encoder_settings = rtmp_custom_apply,
	.can_try_to_connect = rtmp_custom_can_try,
};
