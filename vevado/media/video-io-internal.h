#pragma once

/* Plane geometry of raw video formats, shared by the frame allocator and the scaler. */

#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

/* Number of planes of `format` and, for a width × height frame, each plane's minimal row length in bytes and its
 * row count; 0 for formats without a known layout. */
size_t video_format_plane_layout(enum video_format format, uint32_t width, uint32_t height,
				 uint32_t linesize[MAX_AV_PLANES], uint32_t rows[MAX_AV_PLANES]);

/* Counts a frame of `video` that a consumer (a lagging encoder) had to leave out among its skipped frames. */
void video_output_count_skipped_frame(video_t *video);

/* Reserves the output's next frame in its own format (`info` of the output, no conversion) for the producer to fill,
 * for outputs fed in their own format or converting straight from the input; false (counted as skipped) when there
 * is no free frame or the output converts through a copy of the input. video_output_unlock_native_frame publishes it.
 */
bool video_output_lock_native_frame(video_t *video, struct video_frame *frame, uint64_t timestamp);
void video_output_unlock_native_frame(video_t *video);
/* Kr and Kb of the luma equation Y = Kr R + Kg G + Kb B of `cs`; false for colour spaces without one. */
bool video_colorspace_coefficients(enum video_colorspace cs, double *kr, double *kb);

/* Whether the output takes frames in its own format through video_output_lock_native_frame. */
EXPORT bool video_output_takes_native_frames(const video_t *video);

/* From a consumer's callback, during delivery: takes the delivered frame itself in exchange for `frame` (made with
 * video_frame_init in the output's own format and size), so the consumer keeps the pixels without copying them; the
 * ring slot gets `frame`'s buffer and `frame` the delivered one. Refused (false, nothing changed; the consumer
 * copies) unless `data` is the ring frame as delivered (no HDR encoding, conversion or per-connection scaling), this
 * is the frame's last repetition, no later consumer is still to get it, and `frame` has the ring frame's layout. */
EXPORT bool video_output_exchange_frame(video_t *video, const struct video_data *data, struct video_frame *frame);

/* Maps 8-bit sRGB canvases to BT.2020 PQ or HLG signals: linear light, BT.709 -> BT.2020 primaries, SDR white at
 * the given level, then the transfer curve, written as 10-bit X2RGB10 pixels. */
struct video_hdr_encoder;

/* Creates an encoder for VIDEO_CS_2100_PQ or VIDEO_CS_2100_HLG (NULL for any other space); caller destroys. */
struct video_hdr_encoder *video_hdr_encoder_create(enum video_colorspace colorspace, float sdr_white_nits,
						   float peak_nits);
void video_hdr_encoder_destroy(struct video_hdr_encoder *enc);
/* Changes the SDR white level and the HLG nominal peak. */
void video_hdr_encoder_set_levels(struct video_hdr_encoder *enc, float sdr_white_nits, float peak_nits);
/* Encodes width × height BGRA pixels into X2RGB10 rows of `out`. */
void video_hdr_encode(const struct video_hdr_encoder *enc, const uint8_t *bgra, uint32_t bgra_linesize, uint8_t *out,
		      uint32_t out_linesize, uint32_t width, uint32_t height);

VEVADO_EXTERN_C_END
