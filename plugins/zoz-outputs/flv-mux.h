#pragma once

/* FLV tags for the stream and dump outputs: file header, onMetaData, codec configuration tags and media tags.
 * Video track 0 and audio track 0 use the classic AVC/AAC tag forms every FLV reader knows; other tracks use the
 * extended tag header with a FourCC and a track id (one track per tag). */

#include "util/c99defs.h"
#include "util/serializer.h"

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

VEVADO_EXTERN_C_BEGIN

#define FLV_TAG_AUDIO 8
#define FLV_TAG_VIDEO 9
#define FLV_TAG_SCRIPT 18

/* What onMetaData describes (track 0 of each kind). */
struct flv_meta {
	bool has_video;
	bool has_audio;
	uint32_t width;
	uint32_t height;
	double fps;
	int video_kbps;
	int audio_kbps;
	uint32_t sample_rate;
	uint32_t channels;
	size_t video_tracks;
	size_t audio_tracks;
};

/* Writes the 9-byte file header and the first PreviousTagSize (13 bytes). */
void flv_write_file_header(struct serializer *s, bool has_audio, bool has_video);
/* Writes the onMetaData script tag at time 0. */
void flv_write_metadata(struct serializer *s, const struct flv_meta *meta);
/* Writes the AVC configuration of video `track` from the encoder header (Annex-B SPS/PPS or an avcC record);
 * false when it holds no SPS/PPS. */
bool flv_write_video_config(struct serializer *s, size_t track, const uint8_t *header, size_t size, int32_t ts_ms);
/* Writes the end-of-sequence tag of video `track`. */
void flv_write_video_end(struct serializer *s, size_t track, int32_t ts_ms);
/* Writes one Annex-B H.264 access unit of video `track` as a length-prefixed frame. */
void flv_write_video(struct serializer *s, size_t track, const uint8_t *data, size_t size, bool keyframe,
		     int32_t dts_ms, int32_t cts_ms);
/* Writes the AudioSpecificConfig of AAC audio `track`. */
void flv_write_audio_config(struct serializer *s, size_t track, const uint8_t *asc, size_t size, int32_t ts_ms);
/* Writes one raw AAC frame of audio `track`. */
void flv_write_audio(struct serializer *s, size_t track, const uint8_t *data, size_t size, int32_t ts_ms);

/* Builds an avcC record from an Annex-B header into a new bmalloc'd buffer; false without SPS and PPS. */
bool flv_avc_config_record(const uint8_t *header, size_t size, uint8_t **out, size_t *out_size);

VEVADO_EXTERN_C_END
