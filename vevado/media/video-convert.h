#pragma once

/* Same-size conversions between the common 8-bit formats through SIMD code: the canvas to the encoders' NV12/I420,
 * decoded YUV frames to BGRA, and NV12 <-> I420. The scaler uses them in place of its general path when they cover
 * the pair of formats, colour matrices and ranges. */

#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

struct video_convert;

/* Creates a converter from `src` to `dst` (same size), or NULL when no fast conversion covers the pair; caller
 * destroys. */
struct video_convert *video_convert_create(const struct video_scale_info *dst, const struct video_scale_info *src);
/* Frees a converter; NULL is ignored. */
void video_convert_destroy(struct video_convert *conv);
/* Converts one top-down frame of the size the converter was made for. */
void video_convert_run(struct video_convert *conv, uint8_t *const output[], const uint32_t out_linesize[],
		       const uint8_t *const input[], const uint32_t in_linesize[]);
/* Whether the converter can work a band of rows at a time (the planar and NV12 YUV sources to BGRA). */
bool video_convert_has_rows(const struct video_convert *conv);
/* Converts rows [first, first + rows) of a top-down frame into `output`, which holds the band's first row; `first`
 * on a chroma row (even for 4:2:0). False when the converter works on whole frames only. */
bool video_convert_run_rows(const struct video_convert *conv, uint8_t *const output[], const uint32_t out_linesize[],
			    const uint8_t *const input[], const uint32_t in_linesize[], uint32_t first, uint32_t rows);

/* Blends `w` x `h` premultiplied BGRA pixels (rows `linesize` bytes apart) placed at (x, y) over a 4:2:0 frame
 * (NV12 or I420, even size) of the format, size, colour space and range of `info`, as turning the frame into RGB,
 * compositing and converting back would, without the round trip: luma per pixel, chroma from each 2x2 block's colour
 * and coverage. What falls outside the frame is left out. False when the format or colour space is not covered. */
EXPORT bool video_blend_premultiplied_420(struct video_frame *frame, const struct video_scale_info *info,
					  const uint8_t *pixels, uint32_t linesize, int x, int y, uint32_t w,
					  uint32_t h);

/* The same blend worked out once for a picture that does not change, then applied to frame after frame. */
struct video_blend_plan;
/* NULL when the format or colour space is not covered (as video_blend_premultiplied_420's false). */
EXPORT struct video_blend_plan *video_blend_plan_create(const struct video_scale_info *info, const uint8_t *pixels,
							uint32_t linesize, int x, int y, uint32_t w, uint32_t h);
/* Blends the planned picture over a frame of the plan's format and size. */
EXPORT void video_blend_plan_apply(const struct video_blend_plan *plan, struct video_frame *frame);
/* Whether the plan was made for this frame description and placement. */
EXPORT bool video_blend_plan_matches(const struct video_blend_plan *plan, const struct video_scale_info *info, int x,
				     int y, uint32_t w, uint32_t h);
EXPORT void video_blend_plan_destroy(struct video_blend_plan *plan);

VEVADO_EXTERN_C_END
