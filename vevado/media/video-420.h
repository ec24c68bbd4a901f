#pragma once

/* Work on 8-bit 4:2:0 pictures (I420 or NV12) that never leaves YUV: scaling one, placing an opaque one inside a
 * frame, and making a BGRA picture of another size from one (what a display shows of the output). */

#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

/* A 4:2:0 picture: its format (VIDEO_FORMAT_I420 or VIDEO_FORMAT_NV12), size and planes (borrowed). */
struct video_420 {
	enum video_format format;
	uint32_t width, height;
	const uint8_t *data[3];
	uint32_t linesize[3];
};

/* Whether `format` is one of the two 4:2:0 layouts these functions take. */
EXPORT bool video_420_format(enum video_format format);

/* Scales `src` into planes of its own format at `dst_width` x `dst_height` (the caller's): point for
 * VIDEO_SCALE_POINT, bilinear for VIDEO_SCALE_BILINEAR and VIDEO_SCALE_FAST_BILINEAR, an area average otherwise.
 * False for formats not covered. */
EXPORT bool video_420_scale(const struct video_420 *src, uint8_t *const dst_data[], const uint32_t dst_linesize[],
			    uint32_t dst_width, uint32_t dst_height, enum video_scale_type type);

/* Puts opaque `src` into `frame` (a 4:2:0 picture of `format`, even size `width` x `height`) with its top-left
 * pixel at (x, y), clipped to the frame, as drawing it over the frame in RGB and converting back would: luma is
 * copied, and each 2x2 block's chroma averages what its four pixels show, the frame's own where the picture does not
 * reach. False when a format is not covered. */
EXPORT bool video_420_place(struct video_frame *frame, enum video_format format, uint32_t width, uint32_t height,
			    const struct video_420 *src, int x, int y);

/* Turns 4:2:0 frames of one description into BGRA pictures of another size, as a display shows them. */
struct video_420_picture;
/* NULL when the description is not covered; caller destroys. */
EXPORT struct video_420_picture *video_420_picture_create(const struct video_scale_info *src, uint32_t width,
							  uint32_t height);
/* Whether the converter was made for this description and size. */
EXPORT bool video_420_picture_matches(const struct video_420_picture *pic, const struct video_scale_info *src,
				      uint32_t width, uint32_t height);
/* Writes the picture of `frame` (of the description given at creation) as opaque BGRA rows. */
EXPORT void video_420_picture_run(struct video_420_picture *pic, const struct video_frame *frame, uint8_t *bgra,
				  uint32_t linesize);
EXPORT void video_420_picture_destroy(struct video_420_picture *pic);

VEVADO_EXTERN_C_END
