/*
 * Serializes H.264 and AAC packets into an FLV byte stream: file header, metadata, decoder
 * configuration and media tags. Each tag writer builds its body in a temporary buffer, starting
 * with a prefix that depends on the track, and passes it to one function that adds the header and
 * trailing size. Track 0 uses the classic layout, other tracks the extended one. No state is kept
 * between calls, so the caller has to write the file header first and each track's configuration
 * before its frames.
 */
#include "flv-mux.h"
#include "util/array-serializer.h"
#include "util/bmem.h"

#include <string.h>

/* Extended tag headers: the high bit of the first byte marks them; packet type 6 (video) / 5 (audio) says a
 * track layout byte follows, whose high nibble 0 means "one track in this tag". */
#define EX_HEADER 0x80
/* Values 0 to 2 are also the classic AVC packet types, so video_prefix can write the same number
   in either layout. */
#define VIDEO_PACKET_SEQUENCE_START 0
#define VIDEO_PACKET_CODED_FRAMES 1
#define VIDEO_PACKET_SEQUENCE_END 2
#define VIDEO_PACKET_MULTITRACK 6
#define AUDIO_SOUND_FORMAT_EX 9
#define AUDIO_PACKET_SEQUENCE_START 0
#define AUDIO_PACKET_CODED_FRAMES 1
#define AUDIO_PACKET_MULTITRACK 5
#define MULTITRACK_ONE_TRACK 0

/* Tag bodies are built apart so the tag header can carry their size. */
static void write_tag(struct serializer *s, uint8_t type, int32_t ts_ms, const uint8_t *body, size_t size)
{
	/* The field is unsigned; a negative time would otherwise wrap to a huge one. */
	uint32_t ts = ts_ms < 0 ? 0 : (uint32_t)ts_ms;
	s_w8(s, type);
	s_wb24(s, (uint32_t)size);
	/* The low 24 bits come first and the top byte follows: 0x01020304 is written as 02 03 04 01. */
	s_wb24(s, ts & 0xFFFFFF);
	s_w8(s, (uint8_t)(ts >> 24));
	s_wb24(s, 0);
	s_write(s, body, size);
	/* Counts the 11 header bytes plus the body, but not these four bytes: a 5-byte body gives 16. */
	s_wb32(s, (uint32_t)size + 11);
}

void flv_write_file_header(struct serializer *s, bool has_audio, bool has_video)
{
	s_write(s, "FLV", 3);
	s_w8(s, 1);
	/* Bit 2 flags audio and bit 0 video, so a stream with both gets 5. */
	s_w8(s, (uint8_t)((has_audio ? 4 : 0) | (has_video ? 1 : 0)));
	s_wb32(s, 9);
	/* The size of the previous tag, zero because none precedes the first. */
	s_wb32(s, 0);
}

/* Length and bytes only, with no type marker or terminator. Property names are stored this way,
   while values need their marker written first. */
static void amf_string_raw(struct serializer *s, const char *str)
{
	size_t len = strlen(str);
	s_wb16(s, (uint16_t)len);
	s_write(s, str, len);
}

static void amf_number(struct serializer *s, const char *name, double value)
{
	amf_string_raw(s, name);
	s_w8(s, 0x00);
	s_wbd(s, value);
}

static void amf_bool(struct serializer *s, const char *name, bool value)
{
	amf_string_raw(s, name);
	s_w8(s, 0x01);
	s_w8(s, value ? 1 : 0);
}

static void amf_string(struct serializer *s, const char *name, const char *value)
{
	amf_string_raw(s, name);
	s_w8(s, 0x02);
	amf_string_raw(s, value);
}

void flv_write_metadata(struct serializer *s, const struct flv_meta *meta)
{
	struct array_output_data body;
	struct serializer b;
	array_output_serializer_init(&b, &body);

	s_w8(&b, 0x02);
	amf_string_raw(&b, "onMetaData");
	s_w8(&b, 0x08);
	/* Must match the properties written below: duration, fileSize and encoder are the fixed 3, so
	   a stream with video and audio has 14. Adding a property means changing this sum. */
	uint32_t count = 3 + (meta->has_video ? 5 : 0) + (meta->has_audio ? 6 : 0);
	s_wb32(&b, count);
	amf_number(&b, "duration", 0.0);
	amf_number(&b, "fileSize", 0.0);
	if (meta->has_video) {
		amf_number(&b, "width", (double)meta->width);
		amf_number(&b, "height", (double)meta->height);
		amf_number(&b, "videocodecid", 7.0);
		amf_number(&b, "videodatarate", (double)meta->video_kbps);
		amf_number(&b, "framerate", meta->fps);
	}
	if (meta->has_audio) {
		amf_number(&b, "audiocodecid", 10.0);
		amf_number(&b, "audiodatarate", (double)meta->audio_kbps);
		amf_number(&b, "audiosamplerate", (double)meta->sample_rate);
		amf_number(&b, "audiosamplesize", 16.0);
		amf_number(&b, "audiochannels", (double)meta->channels);
		amf_bool(&b, "stereo", meta->channels == 2);
	}
	amf_string(&b, "encoder", "tavixlive");
	s_wb24(&b, 9); /* object end marker: empty name then 0x09 */

	write_tag(s, FLV_TAG_SCRIPT, 0, body.bytes.array, body.bytes.num);
	array_output_serializer_free(&body);
}

/* ---- H.264 ---- */

static const uint8_t *find_start_code(const uint8_t *p, const uint8_t *end, size_t *code_len)
{
	/* Testing both lengths at each position finds a 4-byte code at its first zero, so that zero is
	   not taken for part of the preceding unit. Without a match the result is `end` with a length
	   of 0. */
	for (; p + 3 <= end; p++) {
		if (p[0] == 0 && p[1] == 0) {
			if (p[2] == 1) {
				*code_len = 3;
				return p;
			}
			if (p + 4 <= end && p[2] == 0 && p[3] == 1) {
				*code_len = 4;
				return p;
			}
		}
	}
	*code_len = 0;
	return end;
}

/* Calls `cb` for every NAL unit of Annex-B data, without start codes and trailing zero bytes. */
static void for_each_nal(const uint8_t *data, size_t size, void (*cb)(void *param, const uint8_t *nal, size_t len),
			 void *param)
{
	const uint8_t *end = data + size;
	size_t code = 0;
	/* Bytes ahead of the first start code are skipped, and data without one produces no callback. */
	const uint8_t *p = find_start_code(data, end, &code);
	while (p < end) {
		const uint8_t *nal = p + code;
		size_t next_code = 0;
		const uint8_t *next = find_start_code(nal, end, &next_code);
		const uint8_t *nal_end = next;
		/* Zeros are trimmed only when another start code follows; the last unit runs to the end of
		   the data. */
		while (nal_end > nal && nal_end[-1] == 0 && next != end)
			nal_end--;
		/* Callbacks may read nal[0] because empty units are dropped here. */
		if (nal_end > nal)
			cb(param, nal, (size_t)(nal_end - nal));
		p = next;
		code = next_code;
	}
}

/* Points into the scanned header rather than owning copies, so that buffer must outlive it. */
struct param_sets {
	const uint8_t *sps;
	size_t sps_len;
	const uint8_t *pps;
	size_t pps_len;
};

static void collect_param_sets(void *param, const uint8_t *nal, size_t len)
{
	struct param_sets *ps = param;
	uint8_t type = nal[0] & 0x1F;
	/* The low five bits give the unit type, so 0x67 is an SPS and 0x68 a PPS. The first of each
	   wins. The length test covers sps[1] to sps[3], which the configuration record reads. */
	if (type == 7 && !ps->sps && len >= 4) {
		ps->sps = nal;
		ps->sps_len = len;
	} else if (type == 8 && !ps->pps) {
		ps->pps = nal;
		ps->pps_len = len;
	}
}

/* On success the caller owns `*out` and releases it with bfree; on failure neither output is
   written. */
bool flv_avc_config_record(const uint8_t *header, size_t size, uint8_t **out, size_t *out_size)
{
	if (!header || size < 4)
		return false;
	/* Annex-B data begins with a zero byte, while an avcC record begins with its version, 1. */
	if (header[0] == 1) {
		/* Already an avcC record. */
		*out = bmemdup(header, size);
		*out_size = size;
		return true;
	}
	struct param_sets ps = {0};
	for_each_nal(header, size, collect_param_sets, &ps);
	if (!ps.sps || !ps.pps)
		return false;

	struct array_output_data rec;
	struct serializer s;
	array_output_serializer_init(&s, &rec);
	s_w8(&s, 1);
	/* Profile, compatibility flags and level, copied from just after the SPS's NAL header byte. */
	s_w8(&s, ps.sps[1]);
	s_w8(&s, ps.sps[2]);
	s_w8(&s, ps.sps[3]);
	s_w8(&s, 0xFF); /* 4-byte NAL lengths */
	s_w8(&s, 0xE1); /* one SPS */
	s_wb16(&s, (uint16_t)ps.sps_len);
	s_write(&s, ps.sps, ps.sps_len);
	s_w8(&s, 1); /* one PPS */
	s_wb16(&s, (uint16_t)ps.pps_len);
	s_write(&s, ps.pps, ps.pps_len);
	*out = bmemdup(rec.bytes.array, rec.bytes.num);
	*out_size = rec.bytes.num;
	array_output_serializer_free(&rec);
	return true;
}

/* Video tag prefix: classic AVC for track 0, else the extended one-track form with FourCC "avc1". */
static void video_prefix(struct serializer *b, size_t track, bool keyframe, uint8_t packet_type, int32_t cts_ms)
{
	uint8_t frame_type = keyframe ? 1 : 2;
	if (track == 0) {
		/* Codec id 7 is AVC: a keyframe gives 0x17, any other frame 0x27. */
		s_w8(b, (uint8_t)(frame_type << 4 | 7));
		s_w8(b, packet_type);
		/* The mask keeps a negative offset as 24-bit two's complement, so -1 becomes FF FF FF. The
		   classic layout has this field for every packet type. */
		s_wb24(b, (uint32_t)cts_ms & 0xFFFFFF);
		return;
	}
	/* A keyframe gives 0x96 and any other frame 0xA6. */
	s_w8(b, (uint8_t)(EX_HEADER | frame_type << 4 | VIDEO_PACKET_MULTITRACK));
	s_w8(b, (uint8_t)(MULTITRACK_ONE_TRACK << 4 | packet_type));
	s_write(b, "avc1", 4);
	s_w8(b, (uint8_t)track);
	if (packet_type == VIDEO_PACKET_CODED_FRAMES)
		s_wb24(b, (uint32_t)cts_ms & 0xFFFFFF);
}

bool flv_write_video_config(struct serializer *s, size_t track, const uint8_t *header, size_t size, int32_t ts_ms)
{
	uint8_t *rec = NULL;
	size_t rec_size = 0;
	/* Fails before anything reaches `s`, so a header lacking an SPS or PPS leaves no partial tag. */
	if (!flv_avc_config_record(header, size, &rec, &rec_size))
		return false;

	struct array_output_data body;
	struct serializer b;
	array_output_serializer_init(&b, &body);
	video_prefix(&b, track, true, VIDEO_PACKET_SEQUENCE_START, 0);
	s_write(&b, rec, rec_size);
	write_tag(s, FLV_TAG_VIDEO, ts_ms, body.bytes.array, body.bytes.num);
	array_output_serializer_free(&body);
	bfree(rec);
	return true;
}

/* The prefix alone is the body: 5 bytes for track 0, 7 for other tracks. */
void flv_write_video_end(struct serializer *s, size_t track, int32_t ts_ms)
{
	struct array_output_data body;
	struct serializer b;
	array_output_serializer_init(&b, &body);
	video_prefix(&b, track, true, VIDEO_PACKET_SEQUENCE_END, 0);
	write_tag(s, FLV_TAG_VIDEO, ts_ms, body.bytes.array, body.bytes.num);
	array_output_serializer_free(&body);
}

/* Replaces the start code with a 4-byte big-endian length, the size that flv_avc_config_record
   declares with 0xFF. */
static void write_length_prefixed(void *param, const uint8_t *nal, size_t len)
{
	struct serializer *b = param;
	s_wb32(b, (uint32_t)len);
	s_write(b, nal, len);
}

/* The tag carries the decode time and the prefix the composition offset; a player shows the frame
   at their sum. */
void flv_write_video(struct serializer *s, size_t track, const uint8_t *data, size_t size, bool keyframe,
		     int32_t dts_ms, int32_t cts_ms)
{
	struct array_output_data body;
	struct serializer b;
	array_output_serializer_init(&b, &body);
	video_prefix(&b, track, keyframe, VIDEO_PACKET_CODED_FRAMES, cts_ms);
	for_each_nal(data, size, write_length_prefixed, &b);
	write_tag(s, FLV_TAG_VIDEO, dts_ms, body.bytes.array, body.bytes.num);
	array_output_serializer_free(&body);
}

/* ---- AAC ---- */

/* Audio tag prefix: classic AAC (44 kHz, 16-bit, stereo flags as the format requires) for track 0, else the
 * extended one-track form with FourCC "mp4a". */
static void audio_prefix(struct serializer *b, size_t track, uint8_t packet_type)
{
	if (track == 0) {
		/* Fixed whatever the real format is; decoders take the rate and channels from the
		   configuration tag. */
		s_w8(b, 0xAF);
		s_w8(b, packet_type);
		return;
	}
	s_w8(b, (uint8_t)(AUDIO_SOUND_FORMAT_EX << 4 | AUDIO_PACKET_MULTITRACK));
	s_w8(b, (uint8_t)(MULTITRACK_ONE_TRACK << 4 | packet_type));
	s_write(b, "mp4a", 4);
	s_w8(b, (uint8_t)track);
}

void flv_write_audio_config(struct serializer *s, size_t track, const uint8_t *asc, size_t size, int32_t ts_ms)
{
	struct array_output_data body;
	struct serializer b;
	array_output_serializer_init(&b, &body);
	audio_prefix(&b, track, AUDIO_PACKET_SEQUENCE_START);
	s_write(&b, asc, size);
	write_tag(s, FLV_TAG_AUDIO, ts_ms, body.bytes.array, body.bytes.num);
	array_output_serializer_free(&body);
}

/* The data is copied unchanged, so it must be a raw AAC frame without an ADTS header. */
void flv_write_audio(struct serializer *s, size_t track, const uint8_t *data, size_t size, int32_t ts_ms)
{
	struct array_output_data body;
	struct serializer b;
	array_output_serializer_init(&b, &body);
	audio_prefix(&b, track, AUDIO_PACKET_CODED_FRAMES);
	s_write(&b, data, size);
	write_tag(s, FLV_TAG_AUDIO, ts_ms, body.bytes.array, body.bytes.num);
	array_output_serializer_free(&body);
}
