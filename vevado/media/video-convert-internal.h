#pragma once

/* The rows behind the 8-bit conversions between RGB and YUV: their fixed-point matrices and a table of variants. The
 * plain C rows define the results; the SIMD variants give the very same bytes faster and are used when the processor
 * has them (a seeded test holds them to the C rows). */

#include "media/video-io.h"

VEVADO_EXTERN_C_BEGIN

/* RGB -> YUV in 14-bit fixed point, weights in the byte order of the source pixels (alpha weighs 0): luma is
 * (y . pixel + y_bias) >> 14, chroma (u . sum of a 2x2 block + uv_bias) >> 16. */
struct rgb_matrix {
	int16_t y[4], u[4], v[4];
	int32_t y_bias;  /* (black level << 14) + rounding */
	int32_t uv_bias; /* (128 << 16) + rounding, for sums of four pixels */
	/* The luma weights as 128 * y_hi + y_lo in signed bytes, for byte multiplies that sum to the same numbers;
	 * y_bytes tells whether every pair of such products stays inside 16 bits. */
	int8_t y_hi[4], y_lo[4];
	bool y_bytes;
};

/* YUV -> RGB in 16-bit steps: with mulhrs(a, b) = (a * b + 2^14) >> 15, each channel is
 * (mulhrs(Y << 6, ys) + mulhrs((U - 128) << 7, u weight) + mulhrs((V - 128) << 7, v weight) + k) >> 5, the gains in
 * Q15 as ys / 2 and the chroma gains / 4 (the blue gain of partial-range BT.709 and BT.2020 exceeds 2), `k` the black
 * level and the rounding. Every step stays within 16 bits and off the equations by under 0.06 of a level before the
 * final rounding. */
struct yuv_matrix {
	int16_t ys, bu, gu, gv, rv;
	int16_t k;
};

/* The byte nearest `v` (clamped to 0..255). */
static inline uint8_t clamp8(int32_t v)
{
	return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v;
}

/* Builds the matrix for a full-range RGB source in `rgb_format` (BGRA, BGRX or RGBA) and a YUV output of `cs` and
 * `range`; false for colour spaces without one. */
EXPORT bool rgb_matrix_init(struct rgb_matrix *m, enum video_format rgb_format, enum video_colorspace cs,
			    enum video_range_type range);
/* Builds the matrix for YUV of `cs` and `range` to full-range RGB; false for colour spaces without one. */
EXPORT bool yuv_matrix_init(struct yuv_matrix *m, enum video_colorspace cs, enum video_range_type range);

struct convert_rows {
	const char *name;
	bool (*usable)(void);
	/* Luma of `width` pixels. */
	void (*rgb_to_y)(const uint8_t *src, uint8_t *dst, uint32_t width, const struct rgb_matrix *m);
	/* Chroma of two rows: (width + 1) / 2 samples into `u` and `v`, each advancing by `step` (2 for interleaved
	 * NV12); an odd last column counts twice, as an odd last row does when the caller passes one row twice. */
	void (*rgb_to_uv)(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint8_t *u, uint8_t *v,
			  uint32_t step, const struct rgb_matrix *m);
	/* BGRA of `width` pixels; `u` and `v` hold a sample per 1 << xshift pixels, `a` may be NULL (opaque). */
	void (*yuv_to_bgra)(const uint8_t *y, const uint8_t *u, const uint8_t *v, const uint8_t *a, uint8_t *dst,
			    uint32_t width, int xshift, const struct yuv_matrix *m);
	/* BGRA of `width` pixels of NV12: `uv` holds U, V pairs, one per two pixels. */
	void (*nv12_to_bgra)(const uint8_t *y, const uint8_t *uv, uint8_t *dst, uint32_t width,
			     const struct yuv_matrix *m);
};

/* The rows to convert with: the first variant the processor runs, or the one a test forced. */
EXPORT const struct convert_rows *video_convert_rows(void);
/* Name of variant `i` in order of preference (the C rows last); NULL past the end. */
EXPORT const char *video_convert_rows_name(size_t i);
/* Forces the variant named, for tests and benches (NULL: back to the first the processor runs); false when there is
 * none of that name or the processor cannot run it. */
EXPORT bool video_convert_force_rows(const char *name);

VEVADO_EXTERN_C_END
