#pragma once

/* Plane geometry of raw video formats, shared by the frame allocator and the scaler. */

#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

/* Number of planes of `format` and, for a width × height frame, each plane's minimal row length in bytes and its
 * row count; 0 for formats without a known layout. */
size_t video_format_plane_layout(enum video_format format, uint32_t width, uint32_t height,
				 uint32_t linesize[MAX_AV_PLANES], uint32_t rows[MAX_AV_PLANES]);

VEVADO_EXTERN_C_END
