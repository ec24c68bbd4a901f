#pragma once

/* Helpers the outputs of this module share: push URL parsing, the local address list and FLV metadata read
 * from encoders. */

#include "util/c99defs.h"
#include "zoz-encoder.h"
#include "zoz-properties.h"
#include "flv-mux.h"

VEVADO_EXTERN_C_BEGIN

/* Pieces of an rtmp:// or rtmps:// URL; strings are bmalloc'd. */
struct url_parts {
	char *host;      /* without brackets or port */
	char *host_port; /* as written, with the port when given */
	size_t host_begin;
	size_t host_end; /* offsets of the host (brackets included) in the URL */
};

/* Splits `url`; false unless it is rtmp:// or rtmps:// with a host and a path after it. */
bool output_util_split_url(const char *url, struct url_parts *parts);
/* Frees the strings of `parts`. */
void output_util_free_url(struct url_parts *parts);
/* Adds an item "<interface> (<address>)" -> "<address>" per configured local address to the list `p`. */
void output_util_add_local_addresses(zoz_property_t *p);
/* Fills the video fields of `meta` from video encoder `enc`. */
void output_util_video_meta(zoz_encoder_t *enc, struct flv_meta *meta);
/* Fills the audio fields of `meta` from audio encoder `enc`. */
void output_util_audio_meta(zoz_encoder_t *enc, struct flv_meta *meta);

VEVADO_EXTERN_C_END
