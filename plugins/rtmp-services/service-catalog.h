#pragma once

/* The catalogue of known streaming services read from the module's services.json: names, ingest servers,
 * links and the limits a service recommends. Loaded once when the module loads; read-only afterwards. */

#include <zoz-module.h>
#include <zoz-service.h>
#include <util/base.h>
#include <util/darray.h>

struct catalog_server {
	char *name;
	char *url;
};

struct catalog_service {
	char *name;
	bool common; /* listed without "show all" */
	char *protocol;
	char *more_info_link;
	char *stream_key_link;
	char *multitrack_video_configuration_url;
	char *multitrack_video_name;
	char *multitrack_video_disclaimer;
	DARRAY(struct catalog_server) servers;

	int keyint;
	int max_video_bitrate;
	int max_audio_bitrate;
	int max_fps;
	struct zoz_service_resolution *resolutions;
	size_t resolution_count;
	char **video_codecs; /* NULL-terminated, NULL = any */
	char **audio_codecs;
};

/* Reads the catalogue at `path`; false (and an empty catalogue) when it cannot be read. */
bool catalog_load(const char *path);
/* Frees the catalogue. */
void catalog_free(void);
/* Number of services in file order. */
size_t catalog_count(void);
/* Service at `idx` (borrowed), NULL past the end. */
const struct catalog_service *catalog_at(size_t idx);
/* Service named exactly `name` (borrowed), NULL when unknown. */
const struct catalog_service *catalog_find(const char *name);
/* Whether `url` is a placeholder for a server chosen at connect time ("auto", "auto_rtmps", ...). */
bool catalog_is_auto_server(const char *url);
/* The URL to connect to for `url` of `service`: placeholders become the first concrete server (borrowed;
 * NULL when there is none). */
const char *catalog_resolve_server(const struct catalog_service *service, const char *url);
/* Writes the service's links, protocol and multitrack values into `settings` as user values and removes the ones
 * it does not have; `service` NULL removes them all. */
void catalog_write_settings(const struct catalog_service *service, zoz_data_t *settings);
/* Protocol named by the scheme of `url` ("RTMP", "RTMPS", "SRT", "RIST", "HLS"); "RTMP" when empty or
 * unknown (static text). */
const char *catalog_protocol_from_url(const char *url);
/* Output type that speaks `protocol` best (static text), NULL when none. */
const char *catalog_output_for_protocol(const char *protocol);
