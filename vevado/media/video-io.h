#pragma once

/* Raw video outputs: a producer (the render thread) fills frames of one format and size at a fixed
 * rate; a thread of the output hands each frame to the connected consumers, converted to the format
 * and size each of them asked for. */

#include "util/c99defs.h"

VEVADO_EXTERN_C_BEGIN

#ifndef MAX_AV_PLANES
#define MAX_AV_PLANES 8
#endif

/* Raw video layouts of async frames; values 1, 2, 7, 10, 17, 18, 22 and 23 are fixed by saved data. */
#ifndef VEVADO_VIDEO_FORMAT_DEFINED
#define VEVADO_VIDEO_FORMAT_DEFINED
enum video_format {
	VIDEO_FORMAT_NONE = 0,
	VIDEO_FORMAT_I420 = 1,
	VIDEO_FORMAT_NV12 = 2,
	VIDEO_FORMAT_YVYU = 3,
	VIDEO_FORMAT_YUY2 = 4,
	VIDEO_FORMAT_UYVY = 5,
	VIDEO_FORMAT_RGBA = 6,
	VIDEO_FORMAT_BGRA = 7,
	VIDEO_FORMAT_BGRX = 8,
	VIDEO_FORMAT_Y800 = 9,
	VIDEO_FORMAT_I444 = 10,
	VIDEO_FORMAT_BGR3 = 11,
	VIDEO_FORMAT_I422 = 12,
	VIDEO_FORMAT_I40A = 13,
	VIDEO_FORMAT_I42A = 14,
	VIDEO_FORMAT_YUVA = 15,
	VIDEO_FORMAT_AYUV = 16,
	VIDEO_FORMAT_I010 = 17,
	VIDEO_FORMAT_P010 = 18,
	VIDEO_FORMAT_I210 = 19,
	VIDEO_FORMAT_I412 = 20,
	VIDEO_FORMAT_YA2L = 21,
	VIDEO_FORMAT_P216 = 22,
	VIDEO_FORMAT_P416 = 23,
	VIDEO_FORMAT_V210 = 24,
	VIDEO_FORMAT_R10L = 25,
};

enum video_colorspace {
	VIDEO_CS_DEFAULT = 0,
	VIDEO_CS_601 = 1,
	VIDEO_CS_709 = 2,
	VIDEO_CS_SRGB = 3,
	VIDEO_CS_2100_PQ = 4,
	VIDEO_CS_2100_HLG = 5,
};

enum video_range_type {
	VIDEO_RANGE_DEFAULT = 0,
	VIDEO_RANGE_PARTIAL = 1,
	VIDEO_RANGE_FULL = 2,
};
#endif

/* Scaling kernels of a conversion. */
enum video_scale_type {
	VIDEO_SCALE_DEFAULT,
	VIDEO_SCALE_POINT,
	VIDEO_SCALE_FAST_BILINEAR,
	VIDEO_SCALE_BILINEAR,
	VIDEO_SCALE_BICUBIC,
	VIDEO_SCALE_LANCZOS,
	VIDEO_SCALE_AREA,
};

#define VIDEO_OUTPUT_SUCCESS 0
#define VIDEO_OUTPUT_INVALIDPARAM -1
#define VIDEO_OUTPUT_FAIL -2

struct video_output_info {
	const char *name; /* for logs; copied */
	enum video_format format;
	uint32_t fps_num;
	uint32_t fps_den;
	uint32_t width;
	uint32_t height;
	size_t cache_size; /* frames buffered between producer and consumers; 0 picks a default */
	enum video_colorspace colorspace;
	enum video_range_type range;
};

/* What a consumer wants to receive. */
struct video_scale_info {
	enum video_format format;
	uint32_t width;
	uint32_t height;
	enum video_range_type range;
	enum video_colorspace colorspace;
};

/* A frame handed to a consumer; the planes are borrowed for the duration of the callback. */
struct video_data {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t linesize[MAX_AV_PLANES];
	uint64_t timestamp; /* ns */
};

/* The planes of a frame the producer fills between lock and unlock. */
struct video_frame {
	uint8_t *data[MAX_AV_PLANES];
	uint32_t linesize[MAX_AV_PLANES];
};

struct video_output;
typedef struct video_output video_t;

/* ---- formats ---- */

/* Whether `format` stores luma and chroma. */
EXPORT bool format_is_yuv(enum video_format format);
/* Short name of a format ("NV12"; "None" for unknown values), static text. */
EXPORT const char *get_video_format_name(enum video_format format);
/* Colour space a DEFAULT value stands for (709). */
EXPORT enum video_colorspace video_colorspace_resolve(enum video_colorspace cs);
/* Range a DEFAULT value stands for (partial). */
EXPORT enum video_range_type video_range_resolve(enum video_range_type range);
/* Fills the YUV -> RGB matrix (row-major 4x4 acting on (Y, U, V, 1) in 0..1) and the Y, U, V range limits for a
 * colour space and range; false for an unknown colour space. Any of the outputs may be NULL. */
EXPORT bool video_format_get_parameters(enum video_colorspace cs, enum video_range_type range, float matrix[16],
					float min_range[3], float max_range[3]);

/* Allocates planes for a `format` frame of width × height into `frame` (bmalloc'd, one block); false for
 * formats it cannot lay out. Free with video_frame_free. */
EXPORT bool video_frame_init(struct video_frame *frame, enum video_format format, uint32_t width, uint32_t height);
/* Frees what video_frame_init allocated and clears `frame`. */
EXPORT void video_frame_free(struct video_frame *frame);
/* Copies the planes of `src` into `dst` (same format and size). */
EXPORT void video_frame_copy(struct video_frame *dst, const struct video_frame *src, enum video_format format,
			     uint32_t height);

/* ---- outputs ---- */

/* Opens an output and starts its delivery thread; stores it in *video (caller closes it). Returns a
 * VIDEO_OUTPUT_* code. */
EXPORT int video_output_open(video_t **video, const struct video_output_info *info);
/* As video_output_open, but the producer fills frames of `input` (format and size) and the output's thread converts
 * each one to the output's format and size with `type` before consumers see it. */
EXPORT int video_output_open_with_input(video_t **video, const struct video_output_info *info,
					const struct video_scale_info *input, enum video_scale_type type);
/* Sets the SDR white level and HDR nominal peak (nits) used when BGRA input is converted to a PQ or HLG output. */
EXPORT void video_output_set_hdr_levels(video_t *video, float sdr_white_nits, float hdr_peak_nits);
/* Stops delivery and frees the output; NULL is ignored. */
EXPORT void video_output_close(video_t *video);
/* Stops delivery: later frames are refused and consumers are called no more. */
EXPORT void video_output_stop(video_t *video);
/* Whether video_output_stop was called. */
EXPORT bool video_output_stopped(video_t *video);

/* Connects `callback(param, frame)` to receive every frame, converted to `conversion` (NULL: as produced); false
 * for a pair already connected or a conversion that cannot be done. Called on the output's thread. */
EXPORT bool video_output_connect(video_t *video, const struct video_scale_info *conversion,
				 void (*callback)(void *param, struct video_data *frame), void *param);
/* Disconnects the pair; waits for a running call of it unless called from inside a consumer callback. */
EXPORT void video_output_disconnect(video_t *video, void (*callback)(void *param, struct video_data *frame),
				    void *param);
/* Whether any consumer is connected. */
EXPORT bool video_output_active(const video_t *video);
/* Number of connected consumers. */
EXPORT size_t video_output_connection_count(const video_t *video);

/* The output's settings (borrowed, valid until close). */
EXPORT const struct video_output_info *video_output_get_info(const video_t *video);
EXPORT uint32_t video_output_get_width(const video_t *video);
EXPORT uint32_t video_output_get_height(const video_t *video);
EXPORT enum video_format video_output_get_format(const video_t *video);
/* Nanoseconds per frame. */
EXPORT uint64_t video_output_get_frame_time(const video_t *video);

/* Producer: reserves the next frame slot for `count` frames at `timestamp` and exposes its planes (in the input
 * format when the output was opened with one); false when
 * nobody is connected, or (counted as skipped) when the consumers have not taken the earlier frames yet. */
EXPORT bool video_output_lock_frame(video_t *video, struct video_frame *frame, int count, uint64_t timestamp);
/* Producer: publishes the frame filled since video_output_lock_frame. */
EXPORT void video_output_unlock_frame(video_t *video);
/* Producer: lock, fill from `input` (in the input format when the output was opened with one) and publish in one step.
 * Where the output's conversion keeps the size, it runs here, straight into the frame slot, so the frame is not
 * copied first. False as for video_output_lock_frame. */
EXPORT bool video_output_write_frame(video_t *video, const struct video_frame *input, int count, uint64_t timestamp);

/* Frames offered by the producer since the output opened. */
EXPORT uint32_t video_output_get_total_frames(const video_t *video);
/* Frames the consumers could not take in time. */
EXPORT uint32_t video_output_get_skipped_frames(const video_t *video);

VEVADO_EXTERN_C_END
