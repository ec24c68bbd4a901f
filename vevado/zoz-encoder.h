#pragma once

/* Encoders: registered types that turn the raw video or audio of the engine into compressed packets for
 * outputs. An encoder object keeps its settings while idle; the type's instance exists only while at least
 * one output is connected to it. */

#include "util/c99defs.h"
#include "zoz-types.h"
#include "zoz-data.h"
#include "zoz-properties.h"
#include "media/video-io.h"
#include "media/audio-io.h"

VEVADO_EXTERN_C_BEGIN

/* Hidden from lists that offer encoders to the user. */
#define ZOZ_ENCODER_CAP_DEPRECATED (1 << 0)
/* Takes textures instead of raw frames (unused by the CPU renderer). */
#define ZOZ_ENCODER_CAP_PASS_TEXTURE (1 << 1)
/* Accepts a bitrate change while active. */
#define ZOZ_ENCODER_CAP_DYN_BITRATE (1 << 2)
/* For the engine's own use; hidden from lists. */
#define ZOZ_ENCODER_CAP_INTERNAL (1 << 3)
/* Supports regions of interest. */
#define ZOZ_ENCODER_CAP_ROI (1 << 4)
/* Scales on its own instead of through the engine. */
#define ZOZ_ENCODER_CAP_SCALING (1 << 5)

enum zoz_encoder_type {
	ZOZ_ENCODER_AUDIO,
	ZOZ_ENCODER_VIDEO,
};

/* Lowest to highest: which packets a congested output drops first. */
enum zoz_encoder_priority {
	ZOZ_NAL_PRIORITY_DISPOSABLE = 0,
	ZOZ_NAL_PRIORITY_LOW = 1,
	ZOZ_NAL_PRIORITY_HIGH = 2,
	ZOZ_NAL_PRIORITY_HIGHEST = 3,
};

/* One compressed packet. Packets an encoder type returns from encode point at its own memory (valid until
 * its next call); packets handed to outputs carry ref-counted data (see zoz_encoder_packet_ref). Video data
 * is Annex-B (start codes). */
struct encoder_packet {
	uint8_t *data;
	size_t size;

	int64_t pts;
	int64_t dts;

	int32_t timebase_num;
	int32_t timebase_den;

	enum zoz_encoder_type type;

	bool keyframe;

	/* Filled by the engine: dts in microseconds from the start of the encoder, and on the system clock. */
	int64_t dts_usec;
	int64_t sys_dts_usec;

	/* enum zoz_encoder_priority of the packet and the lowest priority an output may drop alongside it. */
	int priority;
	int drop_priority;

	/* Audio or video track slot of the output; set by the output. */
	size_t track_idx;

	/* Encoder that made the packet (borrowed). */
	zoz_encoder_t *encoder;
};

/* Timing record of one packet, nanoseconds on the os_gettime_ns clock (0 = unknown): composition time of the
 * frame, when its encode was requested, when that request completed, and when the output interleaved the
 * packet (set by the output). */
struct encoder_packet_time {
	uint64_t cts;
	uint64_t fer;
	uint64_t ferc;
	uint64_t pir;
};

/* Raw input handed to an encoder type: video planes of one frame (frames = 1) or `frames` audio frames per
 * plane; pts in the encoder's timebase. The planes are borrowed for the call. */
struct encoder_frame {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t linesize[MAX_AV_PLANES];
	uint32_t frames;
	int64_t pts;
};

/* What an encoder type registers. */
struct zoz_encoder_info {
	const char *id;
	enum zoz_encoder_type type;
	const char *codec; /* "h264", "hevc", "av1", "aac", "opus", ... */

	/* Display name of the type (static or translated text). */
	const char *(*get_name)(void *type_data);
	/* Makes an instance for the encoder with its full settings; NULL when the codec cannot be opened. */
	void *(*create)(zoz_data_t *settings, zoz_encoder_t *encoder);
	void (*destroy)(void *data);
	/* Encodes one frame; sets *received_packet when `packet` was filled (data owned by the instance until the
	 * next call). False on an encoding error. */
	bool (*encode)(void *data, struct encoder_frame *frame, struct encoder_packet *packet, bool *received_packet);
	/* Audio: frames per plane the instance wants for every encode call. */
	size_t (*get_frame_size)(void *data);

	void (*get_defaults)(zoz_data_t *settings);
	/* Properties of an instance, or of the type when `data` is NULL; caller destroys. */
	zoz_properties_t *(*get_properties)(void *data);
	/* Applies changed settings to a running instance (e.g. bitrate); false when refused. */
	bool (*update)(void *data, zoz_data_t *settings);
	/* Codec header (SPS/PPS, AudioSpecificConfig ...) of the instance, borrowed. */
	bool (*get_extra_data)(void *data, uint8_t **extra_data, size_t *size);
	/* SEI of the instance to put before the first keyframe, borrowed. */
	bool (*get_sei_data)(void *data, uint8_t **sei_data, size_t *size);
	/* Adjusts the audio the instance wants to receive. */
	void (*get_audio_info)(void *data, struct audio_convert_info *info);
	/* Adjusts the video the instance wants to receive (format, size, colour space, range). */
	void (*get_video_info)(void *data, struct video_scale_info *info);

	void *type_data;
	void (*free_type_data)(void *type_data);

	uint32_t caps;

	/* Variants receiving type_data; used instead of the ones above when set. */
	void (*get_defaults2)(zoz_data_t *settings, void *type_data);
	zoz_properties_t *(*get_properties2)(void *data, void *type_data);

	/* Optional: drains the codec once its input has ended. Called repeatedly after the last encode; returns
	 * one delayed packet per call like encode, and leaves *received_packet false when none are left. */
	bool (*flush)(void *data, struct encoder_packet *packet, bool *received_packet);
};

/* Registers an encoder type (copied); `size` is the registrant's sizeof(struct zoz_encoder_info). */
EXPORT void zoz_register_encoder_s(const struct zoz_encoder_info *info, size_t size);
#define zoz_register_encoder(info) zoz_register_encoder_s(info, sizeof(struct zoz_encoder_info))

/* ---- types ---- */

/* Registered type id at `idx` in registration order (borrowed); false past the end. */
EXPORT bool zoz_enum_encoder_types(size_t idx, const char **id);
/* Whether type `id` encodes audio or video (AUDIO for unknown ids). */
EXPORT enum zoz_encoder_type zoz_get_encoder_type(const char *id);
/* Codec of type `id` (borrowed), NULL for unknown ids. */
EXPORT const char *zoz_get_encoder_codec(const char *id);
/* ZOZ_ENCODER_CAP_* of type `id`, 0 for unknown ids. */
EXPORT uint32_t zoz_get_encoder_caps(const char *id);
/* Display name of type `id` (borrowed), NULL for unknown ids. */
EXPORT const char *zoz_encoder_get_display_name(const char *id);
/* Default settings of type `id`; new reference, NULL for unknown ids. */
EXPORT zoz_data_t *zoz_encoder_defaults(const char *id);
/* Properties of type `id` with its defaults applied; caller destroys; NULL without properties. */
EXPORT zoz_properties_t *zoz_get_encoder_properties(const char *id);

/* ---- objects ---- */

/* Creates a video encoder of type `id` with a copy of `settings` over the type's defaults; new reference, NULL
 * when the type is unknown or not a video type. */
EXPORT zoz_encoder_t *zoz_video_encoder_create(const char *id, const char *name, zoz_data_t *settings,
					       zoz_data_t *hotkey_data);
/* Creates an audio encoder of type `id` for mix `mixer_idx` (0-5); new reference, NULL when the type is
 * unknown, not an audio type or the mix index is out of range. */
EXPORT zoz_encoder_t *zoz_audio_encoder_create(const char *id, const char *name, zoz_data_t *settings, size_t mixer_idx,
					       zoz_data_t *hotkey_data);

/* Drops a reference; NULL is ignored. */
EXPORT void zoz_encoder_release(zoz_encoder_t *encoder);
/* New reference, NULL once the encoder is being destroyed. */
EXPORT zoz_encoder_t *zoz_encoder_get_ref(zoz_encoder_t *encoder);
/* New weak reference. */
EXPORT zoz_weak_encoder_t *zoz_encoder_get_weak_encoder(zoz_encoder_t *encoder);
/* New reference from a weak one, NULL once the encoder is being destroyed. */
EXPORT zoz_encoder_t *zoz_weak_encoder_get_encoder(zoz_weak_encoder_t *weak);
/* Adds a weak reference. */
EXPORT void zoz_weak_encoder_addref(zoz_weak_encoder_t *weak);
/* Drops a weak reference; NULL is ignored. */
EXPORT void zoz_weak_encoder_release(zoz_weak_encoder_t *weak);
/* Whether `weak` refers to `encoder`. */
EXPORT bool zoz_weak_encoder_references_encoder(zoz_weak_encoder_t *weak, zoz_encoder_t *encoder);

/* Name of the encoder (borrowed). */
EXPORT const char *zoz_encoder_get_name(const zoz_encoder_t *encoder);
/* Renames the encoder. */
EXPORT void zoz_encoder_set_name(zoz_encoder_t *encoder, const char *name);
/* Type id (borrowed). */
EXPORT const char *zoz_encoder_get_id(const zoz_encoder_t *encoder);
/* Codec of the encoder's type (borrowed). */
EXPORT const char *zoz_encoder_get_codec(const zoz_encoder_t *encoder);
/* Audio or video. */
EXPORT enum zoz_encoder_type zoz_encoder_get_type(const zoz_encoder_t *encoder);
/* ZOZ_ENCODER_CAP_* of the encoder's type. */
EXPORT uint32_t zoz_encoder_get_caps(const zoz_encoder_t *encoder);

/* Merges `settings` into the encoder's; a running instance gets them at once (bitrate changes take effect
 * while active), an idle one when it next starts. */
EXPORT void zoz_encoder_update(zoz_encoder_t *encoder, zoz_data_t *settings);
/* The encoder's settings (defaults included); new reference. */
EXPORT zoz_data_t *zoz_encoder_get_settings(const zoz_encoder_t *encoder);
/* Default settings of the encoder's type; new reference. */
EXPORT zoz_data_t *zoz_encoder_get_defaults(const zoz_encoder_t *encoder);
/* Properties of the encoder (its instance when active) with its settings applied; caller destroys. */
EXPORT zoz_properties_t *zoz_encoder_properties(const zoz_encoder_t *encoder);

/* Codec header of the running instance (borrowed, valid while active); false when idle or there is none. */
EXPORT bool zoz_encoder_get_extra_data(const zoz_encoder_t *encoder, uint8_t **extra_data, size_t *size);
/* Instance data of the running encoder type (borrowed), NULL while idle. */
EXPORT void *zoz_encoder_get_type_data(zoz_encoder_t *encoder);
/* Whether outputs are connected and the instance runs. */
EXPORT bool zoz_encoder_active(const zoz_encoder_t *encoder);
/* Packets produced since the encoder was created. */
EXPORT uint32_t zoz_encoder_get_encoded_frames(const zoz_encoder_t *encoder);

/* ---- media ---- */

/* Attaches a video encoder to `video` (borrowed); ignored while active or for audio encoders. */
EXPORT void zoz_encoder_set_video(zoz_encoder_t *encoder, video_t *video);
/* Attaches an audio encoder to `audio` (borrowed); ignored while active or for video encoders. */
EXPORT void zoz_encoder_set_audio(zoz_encoder_t *encoder, audio_t *audio);
/* Video the encoder reads (borrowed), NULL for audio encoders. */
EXPORT video_t *zoz_encoder_video(const zoz_encoder_t *encoder);
/* Audio the encoder reads (borrowed), NULL for video encoders. */
EXPORT audio_t *zoz_encoder_audio(const zoz_encoder_t *encoder);

/* Encodes at width x height instead of the video's size (0 x 0: the video's size); idle video encoders only. */
EXPORT void zoz_encoder_set_scaled_size(zoz_encoder_t *encoder, uint32_t width, uint32_t height);
/* Whether a scaled size different from the video's is set. */
EXPORT bool zoz_encoder_scaling_enabled(const zoz_encoder_t *encoder);
/* Scaling kernel used for the scaled size; idle video encoders only. */
EXPORT void zoz_encoder_set_gpu_scale_type(zoz_encoder_t *encoder, enum video_scale_type type);
/* Scaling kernel in use. */
EXPORT enum video_scale_type zoz_encoder_get_gpu_scale_type(const zoz_encoder_t *encoder);
/* Width the encoder encodes at (scaled or the video's), 0 without video. */
EXPORT uint32_t zoz_encoder_get_width(const zoz_encoder_t *encoder);
/* Height the encoder encodes at (scaled or the video's), 0 without video. */
EXPORT uint32_t zoz_encoder_get_height(const zoz_encoder_t *encoder);

/* Raw format the encoder should receive (VIDEO_FORMAT_NONE: the video's); idle video encoders only. */
EXPORT void zoz_encoder_set_preferred_video_format(zoz_encoder_t *encoder, enum video_format format);
/* Preferred raw format, VIDEO_FORMAT_NONE when none was set. */
EXPORT enum video_format zoz_encoder_get_preferred_video_format(const zoz_encoder_t *encoder);
/* Colour space the encoder should receive (DEFAULT: the video's); idle video encoders only. */
EXPORT void zoz_encoder_set_preferred_color_space(zoz_encoder_t *encoder, enum video_colorspace colorspace);
/* Preferred colour space, VIDEO_CS_DEFAULT when none was set. */
EXPORT enum video_colorspace zoz_encoder_get_preferred_color_space(const zoz_encoder_t *encoder);
/* Range the encoder should receive (DEFAULT: the video's); idle video encoders only. */
EXPORT void zoz_encoder_set_preferred_range(zoz_encoder_t *encoder, enum video_range_type range);
/* Preferred range, VIDEO_RANGE_DEFAULT when none was set. */
EXPORT enum video_range_type zoz_encoder_get_preferred_range(const zoz_encoder_t *encoder);

/* Encodes only every `divisor`-th frame (1 = all); false when active, for audio encoders or 0. */
EXPORT bool zoz_encoder_set_frame_rate_divisor(zoz_encoder_t *encoder, uint32_t divisor);
/* Frame-rate divisor, 1 unless set. */
EXPORT uint32_t zoz_encoder_get_frame_rate_divisor(const zoz_encoder_t *encoder);

/* Sample rate an audio encoder encodes at (the audio's unless its type asked for another), 0 without audio. */
EXPORT uint32_t zoz_encoder_get_sample_rate(const zoz_encoder_t *encoder);
/* Audio frames per packet of the running instance, 0 while idle. */
EXPORT size_t zoz_encoder_get_frame_size(const zoz_encoder_t *encoder);
/* Mix index of an audio encoder. */
EXPORT size_t zoz_encoder_get_mixer_index(const zoz_encoder_t *encoder);

/* ---- groups ---- */

struct zoz_encoder_group;
typedef struct zoz_encoder_group zoz_encoder_group_t;

/* Makes an empty group whose video encoders start together and share one start time; caller destroys. */
EXPORT zoz_encoder_group_t *zoz_encoder_group_create(void);
/* Adds an idle video encoder that is in no group; false otherwise. */
EXPORT bool zoz_encoder_group_add(zoz_encoder_group_t *group, zoz_encoder_t *encoder);
/* Removes an idle encoder from its group; false when it is active or not in `group`. */
EXPORT bool zoz_encoder_group_remove(zoz_encoder_group_t *group, zoz_encoder_t *encoder);
/* Removes every member and frees the group once no member is active any more; NULL is ignored. */
EXPORT void zoz_encoder_group_destroy(zoz_encoder_group_t *group);

/* ---- packet data ---- */

/* Allocates `size` bytes of ref-counted packet data with one reference; returns the data (free it only through
 * zoz_encoder_packet_release or zoz_encoder_packet_data_release). */
EXPORT uint8_t *zoz_encoder_packet_data_alloc(size_t size);
/* Drops one reference to packet data from zoz_encoder_packet_data_alloc; NULL is ignored. */
EXPORT void zoz_encoder_packet_data_release(uint8_t *data);
/* Copies `src` into `dst` with a new ref-counted copy of its data (src data may be plain memory). */
EXPORT void zoz_encoder_packet_create_instance(struct encoder_packet *dst, const struct encoder_packet *src);
/* Makes `dst` share the ref-counted data of `src` (one more reference); a previous dst is not released. */
EXPORT void zoz_encoder_packet_ref(struct encoder_packet *dst, struct encoder_packet *src);
/* Drops the packet's reference to its ref-counted data and clears the packet; NULL is ignored. */
EXPORT void zoz_encoder_packet_release(struct encoder_packet *packet);

VEVADO_EXTERN_C_END
