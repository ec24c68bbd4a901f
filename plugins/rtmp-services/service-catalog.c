/*
 * Parses the services JSON into one static array and answers lookups from it. catalog_load builds
 * each record with read_service, then either moves it into the array, which takes over its
 * strings, or releases it with free_service. Lookups lend pointers into that array, so a borrowed
 * service, server or URL is valid only until the next catalog_load or catalog_free. Nothing here
 * locks, so loading and freeing must not overlap with lookups. The URL and protocol helpers at the
 * end return static text and do not touch the array.
 */
#include "service-catalog.h"

#include <util/bmem.h>
#include <util/dstr.h>

#include <stdio.h>
#include <string.h>
#include <strings.h>

static DARRAY(struct catalog_service) services;

/* An empty value counts as absent, so the rest of the code has only NULL to test for. The caller
   owns the copy. */
static char *dup_string(zoz_data_t *data, const char *name)
{
	const char *value = zoz_data_get_string(data, name);
	return value && *value ? bstrdup(value) : NULL;
}

/* A missing list and an empty one both give NULL, which stands for no restriction. */
static char **read_codecs(zoz_data_t *data, const char *name)
{
	zoz_data_array_t *array = zoz_data_get_array(data, name);
	if (!array)
		return NULL;
	size_t count = zoz_data_array_count(array);
	char **list = NULL;
	if (count) {
		/* One zeroed slot more than there are codecs ends the list: two names take three slots.
		   free_codecs stops at that NULL. */
		list = bzalloc(sizeof(char *) * (count + 1));
		for (size_t i = 0; i < count; i++)
			list[i] = bstrdup(zoz_data_array_item_string(array, i));
	}
	zoz_data_array_release(array);
	return list;
}

/* Without a "recommended" object the limits keep the zeroes read_service put there. */
static void read_recommended(struct catalog_service *svc, zoz_data_t *item)
{
	zoz_data_t *rec = zoz_data_get_obj(item, "recommended");
	if (!rec)
		return;
	svc->keyint = (int)zoz_data_get_int(rec, "keyint");
	svc->max_video_bitrate = (int)zoz_data_get_int(rec, "max video bitrate");
	svc->max_audio_bitrate = (int)zoz_data_get_int(rec, "max audio bitrate");
	svc->max_fps = (int)zoz_data_get_int(rec, "max fps");

	zoz_data_array_t *res = zoz_data_get_array(rec, "supported resolutions");
	size_t count = res ? zoz_data_array_count(res) : 0;
	if (count) {
		/* Sized for every entry, but resolution_count grows only for usable ones. "1920x1080"
		   scans to two numbers and is stored; "1920" gives one and is skipped, so the tail of the
		   array may stay unused. */
		svc->resolutions = bzalloc(sizeof(*svc->resolutions) * count);
		for (size_t i = 0; i < count; i++) {
			int cx = 0, cy = 0;
			const char *text = zoz_data_array_item_string(res, i);
			if (text && sscanf(text, "%dx%d", &cx, &cy) == 2 && cx > 0 && cy > 0)
				svc->resolutions[svc->resolution_count++] = (struct zoz_service_resolution){cx, cy};
		}
	}
	zoz_data_array_release(res);
	zoz_data_release(rec);
}

/* Fails only for an entry without a name. The record can be handed to free_service whatever the
   result. */
static bool read_service(struct catalog_service *svc, zoz_data_t *item)
{
	/* The caller passes an uninitialised stack record; zeroing it first makes every early exit
	   leave pointers and counts that free_service can walk. */
	memset(svc, 0, sizeof(*svc));
	svc->name = dup_string(item, "name");
	if (!svc->name)
		return false;
	svc->common = zoz_data_get_bool(item, "common");
	svc->protocol = dup_string(item, "protocol");
	svc->more_info_link = dup_string(item, "more_info_link");
	svc->stream_key_link = dup_string(item, "stream_key_link");
	svc->multitrack_video_configuration_url = dup_string(item, "multitrack_video_configuration_url");
	svc->multitrack_video_name = dup_string(item, "multitrack_video_name");
	svc->multitrack_video_disclaimer = dup_string(item, "multitrack_video_disclaimer");

	zoz_data_array_t *servers = zoz_data_get_array(item, "servers");
	size_t count = servers ? zoz_data_array_count(servers) : 0;
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *server = zoz_data_array_item(servers, i);
		struct catalog_server entry = {dup_string(server, "name"), dup_string(server, "url")};
		zoz_data_release(server);
		if (entry.name && entry.url) {
			/* The array copies the struct, so both strings now belong to the service; an entry
			   lacking either one is freed instead. */
			da_push_back(svc->servers, &entry);
		} else {
			bfree(entry.name);
			bfree(entry.url);
		}
	}
	zoz_data_array_release(servers);

	read_recommended(svc, item);
	svc->video_codecs = read_codecs(item, "supported video codecs");
	svc->audio_codecs = read_codecs(item, "supported audio codecs");
	if (!svc->protocol && svc->servers.num)
		svc->protocol = bstrdup(catalog_protocol_from_url(svc->servers.array[0].url));
	return true;
}

static void free_codecs(char **list)
{
	for (size_t i = 0; list && list[i]; i++)
		bfree(list[i]);
	bfree(list);
}

/* Releases what the record owns, not the record itself, which lives on the stack or inside the
   array. */
static void free_service(struct catalog_service *svc)
{
	bfree(svc->name);
	bfree(svc->protocol);
	bfree(svc->more_info_link);
	bfree(svc->stream_key_link);
	bfree(svc->multitrack_video_configuration_url);
	bfree(svc->multitrack_video_name);
	bfree(svc->multitrack_video_disclaimer);
	for (size_t i = 0; i < svc->servers.num; i++) {
		bfree(svc->servers.array[i].name);
		bfree(svc->servers.array[i].url);
	}
	da_free(svc->servers);
	bfree(svc->resolutions);
	free_codecs(svc->video_codecs);
	free_codecs(svc->audio_codecs);
}

bool catalog_load(const char *path)
{
	/* The old catalogue goes first, so a failed read leaves an empty one rather than stale
	   entries. */
	catalog_free();
	zoz_data_t *root = path ? zoz_data_create_from_json_file(path) : NULL;
	if (!root) {
		blog(LOG_WARNING, "rtmp-services: could not read the service catalogue '%s'", path ? path : "");
		return false;
	}
	zoz_data_array_t *list = zoz_data_get_array(root, "services");
	size_t count = list ? zoz_data_array_count(list) : 0;
	for (size_t i = 0; i < count; i++) {
		zoz_data_t *item = zoz_data_array_item(list, i);
		struct catalog_service svc;
		/* read_service must run first, since catalog_find needs the name it fills in. The first
		   entry of a given name wins; later duplicates and nameless entries are freed. A pushed
		   record must not be freed here, as the array now holds its pointers. */
		if (read_service(&svc, item) && !catalog_find(svc.name))
			da_push_back(services, &svc);
		else
			free_service(&svc);
		zoz_data_release(item);
	}
	zoz_data_array_release(list);
	zoz_data_release(root);
	return true;
}

void catalog_free(void)
{
	for (size_t i = 0; i < services.num; i++)
		free_service(&services.array[i]);
	da_free(services);
}

size_t catalog_count(void)
{
	return services.num;
}

const struct catalog_service *catalog_at(size_t idx)
{
	return idx < services.num ? &services.array[idx] : NULL;
}

/* Compares case-sensitively. Stored names are never NULL, because read_service rejects entries
   without one. */
const struct catalog_service *catalog_find(const char *name)
{
	for (size_t i = 0; name && i < services.num; i++) {
		if (strcmp(services.array[i].name, name) == 0)
			return &services.array[i];
	}
	return NULL;
}

/* Any text starting with lowercase "auto" counts unless it contains "://", so a real URL whose
   scheme begins that way is not taken for a placeholder. */
bool catalog_is_auto_server(const char *url)
{
	return url && strncmp(url, "auto", 4) == 0 && !strstr(url, "://");
}

/* A concrete URL comes back unchanged, even without a service, and is then the caller's own
   pointer. */
const char *catalog_resolve_server(const struct catalog_service *service, const char *url)
{
	if (!catalog_is_auto_server(url))
		return url;
	if (!service)
		return NULL;
	/* "auto_rtmps" prefers a secure server, "auto_rtmp" a plain one, "auto" the first of either. */
	const char *want = NULL;
	if (strcmp(url, "auto_rtmps") == 0)
		want = "rtmps://";
	else if (strcmp(url, "auto_rtmp") == 0)
		want = "rtmp://";
	for (size_t i = 0; i < service->servers.num; i++) {
		const char *candidate = service->servers.array[i].url;
		/* The service's own list may hold placeholders; skipping them keeps the result from being
		   another one. */
		if (catalog_is_auto_server(candidate))
			continue;
		/* There is no fallback between schemes: "auto_rtmps" on a service with only plain servers
		   ends in NULL. Another suffix, such as "auto_srt", leaves `want` NULL and takes the first
		   concrete server. */
		if (!want || strncasecmp(candidate, want, strlen(want)) == 0)
			return candidate;
	}
	return NULL;
}

/* Erasing matters when the user switches services: a link of the previous one would otherwise
   remain in the settings. */
static void write_or_erase(zoz_data_t *settings, const char *name, const char *value)
{
	if (value && *value)
		zoz_data_set_string(settings, name, value);
	else
		zoz_data_erase(settings, name);
}

void catalog_write_settings(const struct catalog_service *service, zoz_data_t *settings)
{
	if (!settings)
		return;
	write_or_erase(settings, "more_info_link", service ? service->more_info_link : NULL);
	write_or_erase(settings, "stream_key_link", service ? service->stream_key_link : NULL);
	write_or_erase(settings, "protocol", service ? service->protocol : NULL);
	write_or_erase(settings, "multitrack_video_configuration_url",
		       service ? service->multitrack_video_configuration_url : NULL);
	write_or_erase(settings, "multitrack_video_name", service ? service->multitrack_video_name : NULL);
	write_or_erase(settings, "multitrack_video_disclaimer", service ? service->multitrack_video_disclaimer : NULL);
}

const char *catalog_protocol_from_url(const char *url)
{
	static const struct {
		const char *scheme;
		const char *protocol;
	} table[] = {
		{"rtmps://", "RTMPS"}, {"rtmp://", "RTMP"}, {"srt://", "SRT"},
		{"rist://", "RIST"},   {"https://", "HLS"}, {"http://", "HLS"},
	};
	if (!url)
		return "RTMP";
	while (*url == ' ' || *url == '\t')
		url++;
	for (size_t i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
		if (strncasecmp(url, table[i].scheme, strlen(table[i].scheme)) == 0)
			return table[i].protocol;
	}
	return "RTMP";
}

/* Matches the exact uppercase names that catalog_protocol_from_url returns; other spellings give
   NULL. */
const char *catalog_output_for_protocol(const char *protocol)
{
	if (!protocol)
		return NULL;
	if (strcmp(protocol, "RTMP") == 0 || strcmp(protocol, "RTMPS") == 0)
		return "rtmp_output";
	if (strcmp(protocol, "HLS") == 0)
		return "ffmpeg_hls_muxer";
	if (strcmp(protocol, "SRT") == 0 || strcmp(protocol, "RIST") == 0)
		return "ffmpeg_mpegts_muxer";
	return NULL;
}
