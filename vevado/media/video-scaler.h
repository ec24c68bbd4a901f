#pragma once

/* Converts raw frames between any two formats and sizes, with the colour matrix and range of each side. */

#include "util/c99defs.h"
#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

struct video_scaler;
typedef struct video_scaler video_scaler_t;

#define VIDEO_SCALER_SUCCESS 0
#define VIDEO_SCALER_BAD_CONVERSION -1
#define VIDEO_SCALER_FAILED -2

/* Creates a scaler from `src` to `dst`; stores it in *scaler (caller destroys) and returns a VIDEO_SCALER_* code. */
EXPORT int video_scaler_create(video_scaler_t **scaler, const struct video_scale_info *dst,
			       const struct video_scale_info *src, enum video_scale_type type);
/* Frees a scaler; NULL is ignored. */
EXPORT void video_scaler_destroy(video_scaler_t *scaler);
/* Converts one frame; `flip` reads the source bottom-up. False when the conversion failed. */
EXPORT bool video_scaler_scale(video_scaler_t *scaler, uint8_t *output[], const uint32_t out_linesize[],
			       const uint8_t *const input[], const uint32_t in_linesize[], bool flip);

/* Whether the scaler's conversion has a SIMD path (taken unless the plain path is forced). */
EXPORT bool video_scaler_fast(const video_scaler_t *scaler);
/* Whether the scaler's same-size conversion can work a band of rows at a time (video_scaler_scale_rows). */
EXPORT bool video_scaler_has_rows(const video_scaler_t *scaler);
/* Converts rows [first, first + rows) of a top-down frame into `output`, which holds the band's first row; `first` on
 * a chroma row. False when the scaler cannot (see video_scaler_has_rows) and on the reference path. */
EXPORT bool video_scaler_scale_rows(video_scaler_t *scaler, uint8_t *output[], const uint32_t out_linesize[],
				    const uint8_t *const input[], const uint32_t in_linesize[], uint32_t first,
				    uint32_t rows);
/* True when conversions take the plain swscale path only (environment VEVADO_CPU_REFERENCE=1 or
 * video_scaler_set_reference). */
EXPORT bool video_scaler_reference_forced(void);
/* Forces (true) or releases (false: back to the environment's choice) the plain path, for tests and benchmarks. */
EXPORT void video_scaler_set_reference(bool force);

VEVADO_EXTERN_C_END
