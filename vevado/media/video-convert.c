#include "media/video-convert.h"
#include "util/bmem.h"

#include <libyuv.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HAVE_AVX2_ROWS 1
#endif

/* RGB -> YUV in 14-bit fixed point, coefficients in the byte order of the source pixels (alpha weighs 0). */
struct rgb_matrix {
	int16_t y[4], u[4], v[4];
	int32_t y_bias;  /* (black level << 14) + rounding */
	int32_t uv_bias; /* (128 << 16) + rounding, for sums of four pixels */
};

enum convert_kind {
	CONVERT_RGB_TO_NV12,
	CONVERT_RGB_TO_I420,
	CONVERT_I420_TO_BGRA,
	CONVERT_I422_TO_BGRA,
	CONVERT_I444_TO_BGRA,
	CONVERT_NV12_TO_BGRA,
	CONVERT_I40A_TO_BGRA,
	CONVERT_YUY2_TO_BGRA,
	CONVERT_UYVY_TO_BGRA,
	CONVERT_YVYU_TO_BGRA,
	CONVERT_RGBA_TO_BGRA,
	CONVERT_NV12_TO_I420,
	CONVERT_I420_TO_NV12,
};

/* YUV -> RGB in 13-bit fixed point (the blue gain of partial-range BT.709 and BT.2020 exceeds 2). */
struct yuv_matrix {
	int16_t y_off; /* black level */
	int16_t ys, rv, gu, gv, bu;
};

struct video_convert {
	enum convert_kind kind;
	int width, height;
	struct rgb_matrix rgb;
	const struct YuvConstants *yuv; /* libyuv's rows, where they are exact enough */
	bool avx2;
	struct yuv_matrix own; /* otherwise this converter's rows */
	/* Packed 4:2:2 sources are split into planes first; NV12 chroma rows are split here for the own rows. */
	uint8_t *planes[3];
	int plane_stride[3];
	uint8_t *split_uv;
};

/* ---- RGB to YUV ---- */

static bool luma_weights(enum video_colorspace cs, double *kr, double *kb)
{
	switch (video_colorspace_resolve(cs)) {
	case VIDEO_CS_601:
		*kr = 0.299;
		*kb = 0.114;
		return true;
	case VIDEO_CS_709:
	case VIDEO_CS_SRGB:
		*kr = 0.2126;
		*kb = 0.0722;
		return true;
	default:
		return false;
	}
}

static int16_t fixed14(double v)
{
	return (int16_t)(v * 16384.0 + (v < 0 ? -0.5 : 0.5));
}

/* Builds the matrix for a full-range RGB source in `rgb_format` and a YUV output of `cs` and `range`. */
static bool rgb_matrix_init(struct rgb_matrix *m, enum video_format rgb_format, enum video_colorspace cs,
			    enum video_range_type range)
{
	double kr, kb;
	if (!luma_weights(cs, &kr, &kb))
		return false;
	bool full = video_range_resolve(range) == VIDEO_RANGE_FULL;
	double ys = full ? 1.0 : 219.0 / 255.0;
	double cs_ = full ? 1.0 : 224.0 / 255.0;

	/* R, G, B weights; each row is rounded so that it sums exactly (grey stays grey, white stays white). */
	int16_t y_rgb[3] = {fixed14(kr * ys), 0, fixed14(kb * ys)};
	y_rgb[1] = (int16_t)(fixed14(ys) - y_rgb[0] - y_rgb[2]);
	int16_t u_rgb[3] = {fixed14(-kr / (2.0 * (1.0 - kb)) * cs_), 0, fixed14(0.5 * cs_)};
	u_rgb[1] = (int16_t)(-u_rgb[0] - u_rgb[2]);
	int16_t v_rgb[3] = {fixed14(0.5 * cs_), 0, fixed14(-kb / (2.0 * (1.0 - kr)) * cs_)};
	v_rgb[1] = (int16_t)(-v_rgb[0] - v_rgb[2]);

	/* Byte positions of R, G, B in a pixel. */
	int pos[3];
	switch (rgb_format) {
	case VIDEO_FORMAT_BGRA:
	case VIDEO_FORMAT_BGRX:
		pos[0] = 2, pos[1] = 1, pos[2] = 0;
		break;
	case VIDEO_FORMAT_RGBA:
		pos[0] = 0, pos[1] = 1, pos[2] = 2;
		break;
	default:
		return false;
	}

	memset(m, 0, sizeof(*m));
	for (int c = 0; c < 3; c++) {
		m->y[pos[c]] = y_rgb[c];
		m->u[pos[c]] = u_rgb[c];
		m->v[pos[c]] = v_rgb[c];
	}
	m->y_bias = ((full ? 0 : 16) << 14) + (1 << 13);
	m->uv_bias = (128 << 16) + (1 << 15);
	return true;
}

static inline uint8_t clamp8(int32_t v)
{
	return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v;
}

static void rgb_to_y_row_c(const uint8_t *src, uint8_t *dst, uint32_t width, const struct rgb_matrix *m)
{
	for (uint32_t x = 0; x < width; x++, src += 4)
		dst[x] = clamp8((m->y[0] * src[0] + m->y[1] * src[1] + m->y[2] * src[2] + m->y_bias) >> 14);
}

/* Chroma of samples [first, last) of two rows; `u` and `v` advance by `step` per sample. An odd last column is
 * counted twice, as an odd last row is by the caller passing the same row for both. */
static void rgb_to_uv_row_c(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint32_t first, uint32_t last,
			    uint8_t *u, uint8_t *v, uint32_t step, const struct rgb_matrix *m)
{
	for (uint32_t cx = first; cx < last; cx++) {
		uint32_t x0 = cx * 2, x1 = x0 + 1 < width ? x0 + 1 : x0;
		int32_t s[3];
		for (int c = 0; c < 3; c++)
			s[c] = row0[x0 * 4 + c] + row0[x1 * 4 + c] + row1[x0 * 4 + c] + row1[x1 * 4 + c];
		u[cx * step] = clamp8((m->u[0] * s[0] + m->u[1] * s[1] + m->u[2] * s[2] + m->uv_bias) >> 16);
		v[cx * step] = clamp8((m->v[0] * s[0] + m->v[1] * s[1] + m->v[2] * s[2] + m->uv_bias) >> 16);
	}
}

#if defined(__SSE2__)
/* [a0+a1, a2+a3, b0+b1, b2+b3] */
static inline __m128i add_pairs(__m128i a, __m128i b)
{
	__m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
	__m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
	__m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
	return _mm_add_epi32(even, odd);
}

static void rgb_to_y_row(const uint8_t *src, uint8_t *dst, uint32_t width, const struct rgb_matrix *m)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i coef = _mm_setr_epi16(m->y[0], m->y[1], m->y[2], 0, m->y[0], m->y[1], m->y[2], 0);
	const __m128i bias = _mm_set1_epi32(m->y_bias);
	uint32_t x = 0;

	for (; x + 8 <= width; x += 8) {
		__m128i a = _mm_loadu_si128((const __m128i *)(src + (size_t)x * 4));
		__m128i b = _mm_loadu_si128((const __m128i *)(src + (size_t)x * 4 + 16));
		__m128i ya = add_pairs(_mm_madd_epi16(_mm_unpacklo_epi8(a, zero), coef),
				       _mm_madd_epi16(_mm_unpackhi_epi8(a, zero), coef));
		__m128i yb = add_pairs(_mm_madd_epi16(_mm_unpacklo_epi8(b, zero), coef),
				       _mm_madd_epi16(_mm_unpackhi_epi8(b, zero), coef));
		ya = _mm_srai_epi32(_mm_add_epi32(ya, bias), 14);
		yb = _mm_srai_epi32(_mm_add_epi32(yb, bias), 14);
		__m128i y16 = _mm_packs_epi32(ya, yb);
		_mm_storel_epi64((__m128i *)(dst + x), _mm_packus_epi16(y16, y16));
	}
	rgb_to_y_row_c(src + (size_t)x * 4, dst + x, width - x, m);
}

/* Sums of the two pixels of each 2x2 block of 4 pixels from two rows: [block0 B G R A, block1 B G R A]. */
static inline __m128i block_sums(__m128i r0, __m128i r1)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero));
	__m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero));
	lo = _mm_add_epi16(lo, _mm_srli_si128(lo, 8));
	hi = _mm_add_epi16(hi, _mm_srli_si128(hi, 8));
	return _mm_unpacklo_epi64(lo, hi);
}

static void rgb_to_uv_row(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint8_t *u, uint8_t *v,
			  uint32_t step, const struct rgb_matrix *m)
{
	const __m128i cu = _mm_setr_epi16(m->u[0], m->u[1], m->u[2], 0, m->u[0], m->u[1], m->u[2], 0);
	const __m128i cv = _mm_setr_epi16(m->v[0], m->v[1], m->v[2], 0, m->v[0], m->v[1], m->v[2], 0);
	const __m128i bias = _mm_set1_epi32(m->uv_bias);
	uint32_t chroma = (width + 1) / 2;
	uint32_t cx = 0;

	/* Four chroma samples (eight pixels of each row) per step. */
	for (; cx * 2 + 8 <= width; cx += 4) {
		size_t off = (size_t)cx * 8;
		__m128i qa = block_sums(_mm_loadu_si128((const __m128i *)(row0 + off)),
					_mm_loadu_si128((const __m128i *)(row1 + off)));
		__m128i qb = block_sums(_mm_loadu_si128((const __m128i *)(row0 + off + 16)),
					_mm_loadu_si128((const __m128i *)(row1 + off + 16)));
		__m128i us = add_pairs(_mm_madd_epi16(qa, cu), _mm_madd_epi16(qb, cu));
		__m128i vs = add_pairs(_mm_madd_epi16(qa, cv), _mm_madd_epi16(qb, cv));
		us = _mm_srai_epi32(_mm_add_epi32(us, bias), 16);
		vs = _mm_srai_epi32(_mm_add_epi32(vs, bias), 16);
		__m128i uv16 = _mm_packs_epi32(us, vs); /* U0..U3 V0..V3 */
		if (step == 2) {
			__m128i inter = _mm_unpacklo_epi16(uv16, _mm_srli_si128(uv16, 8));
			_mm_storel_epi64((__m128i *)(u + (size_t)cx * 2), _mm_packus_epi16(inter, inter));
		} else {
			__m128i bytes = _mm_packus_epi16(uv16, uv16);
			uint32_t uw = (uint32_t)_mm_cvtsi128_si32(bytes);
			uint32_t vw = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
			memcpy(u + cx, &uw, 4);
			memcpy(v + cx, &vw, 4);
		}
	}
	rgb_to_uv_row_c(row0, row1, width, cx, chroma, u, v, step, m);
}
#else
static void rgb_to_y_row(const uint8_t *src, uint8_t *dst, uint32_t width, const struct rgb_matrix *m)
{
	rgb_to_y_row_c(src, dst, width, m);
}

static void rgb_to_uv_row(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint8_t *u, uint8_t *v,
			  uint32_t step, const struct rgb_matrix *m)
{
	rgb_to_uv_row_c(row0, row1, width, 0, (width + 1) / 2, u, v, step, m);
}
#endif

#ifdef HAVE_AVX2_ROWS
/* The SSE2 rows twice as wide; lanes are put back in order after the in-lane packs. */
__attribute__((target("avx2"))) static void rgb_to_y_row_avx2(const uint8_t *src, uint8_t *dst, uint32_t width,
							      const struct rgb_matrix *m)
{
	const __m256i zero = _mm256_setzero_si256();
	const __m256i coef = _mm256_setr_epi16(m->y[0], m->y[1], m->y[2], 0, m->y[0], m->y[1], m->y[2], 0, m->y[0],
					       m->y[1], m->y[2], 0, m->y[0], m->y[1], m->y[2], 0);
	const __m256i bias = _mm256_set1_epi32(m->y_bias);
	uint32_t x = 0;

	for (; x + 16 <= width; x += 16) {
		__m256i a = _mm256_loadu_si256((const __m256i *)(src + (size_t)x * 4));
		__m256i b = _mm256_loadu_si256((const __m256i *)(src + (size_t)x * 4 + 32));
		__m256i ma0 = _mm256_madd_epi16(_mm256_unpacklo_epi8(a, zero), coef);
		__m256i ma1 = _mm256_madd_epi16(_mm256_unpackhi_epi8(a, zero), coef);
		__m256i mb0 = _mm256_madd_epi16(_mm256_unpacklo_epi8(b, zero), coef);
		__m256i mb1 = _mm256_madd_epi16(_mm256_unpackhi_epi8(b, zero), coef);
		__m256 fa0 = _mm256_castsi256_ps(ma0), fa1 = _mm256_castsi256_ps(ma1);
		__m256 fb0 = _mm256_castsi256_ps(mb0), fb1 = _mm256_castsi256_ps(mb1);
		__m256i ya =
			_mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(fa0, fa1, _MM_SHUFFLE(2, 0, 2, 0))),
					 _mm256_castps_si256(_mm256_shuffle_ps(fa0, fa1, _MM_SHUFFLE(3, 1, 3, 1))));
		__m256i yb =
			_mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(fb0, fb1, _MM_SHUFFLE(2, 0, 2, 0))),
					 _mm256_castps_si256(_mm256_shuffle_ps(fb0, fb1, _MM_SHUFFLE(3, 1, 3, 1))));
		ya = _mm256_srai_epi32(_mm256_add_epi32(ya, bias), 14);
		yb = _mm256_srai_epi32(_mm256_add_epi32(yb, bias), 14);
		__m256i y16 = _mm256_permute4x64_epi64(_mm256_packs_epi32(ya, yb), _MM_SHUFFLE(3, 1, 2, 0));
		__m128i y8 = _mm_packus_epi16(_mm256_castsi256_si128(y16), _mm256_extracti128_si256(y16, 1));
		_mm_storeu_si128((__m128i *)(dst + x), y8);
	}
	rgb_to_y_row(src + (size_t)x * 4, dst + x, width - x, m);
}

__attribute__((target("avx2"))) static inline __m256i block_sums_avx2(__m256i r0, __m256i r1)
{
	const __m256i zero = _mm256_setzero_si256();
	__m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(r0, zero), _mm256_unpacklo_epi8(r1, zero));
	__m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(r0, zero), _mm256_unpackhi_epi8(r1, zero));
	lo = _mm256_add_epi16(lo, _mm256_srli_si256(lo, 8));
	hi = _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8));
	return _mm256_unpacklo_epi64(lo, hi);
}

__attribute__((target("avx2"))) static inline __m256i add_pairs_avx2(__m256i a, __m256i b)
{
	__m256 fa = _mm256_castsi256_ps(a), fb = _mm256_castsi256_ps(b);
	return _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0))),
				_mm256_castps_si256(_mm256_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1))));
}

__attribute__((target("avx2"))) static void rgb_to_uv_row_avx2(const uint8_t *row0, const uint8_t *row1, uint32_t width,
							       uint8_t *u, uint8_t *v, uint32_t step,
							       const struct rgb_matrix *m)
{
	const __m256i cu = _mm256_setr_epi16(m->u[0], m->u[1], m->u[2], 0, m->u[0], m->u[1], m->u[2], 0, m->u[0],
					     m->u[1], m->u[2], 0, m->u[0], m->u[1], m->u[2], 0);
	const __m256i cv = _mm256_setr_epi16(m->v[0], m->v[1], m->v[2], 0, m->v[0], m->v[1], m->v[2], 0, m->v[0],
					     m->v[1], m->v[2], 0, m->v[0], m->v[1], m->v[2], 0);
	const __m256i bias = _mm256_set1_epi32(m->uv_bias);
	const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	uint32_t cx = 0;

	/* Eight chroma samples (sixteen pixels of each row) per step. */
	for (; cx * 2 + 16 <= width; cx += 8) {
		size_t off = (size_t)cx * 8;
		__m256i qa = block_sums_avx2(_mm256_loadu_si256((const __m256i *)(row0 + off)),
					     _mm256_loadu_si256((const __m256i *)(row1 + off)));
		__m256i qb = block_sums_avx2(_mm256_loadu_si256((const __m256i *)(row0 + off + 32)),
					     _mm256_loadu_si256((const __m256i *)(row1 + off + 32)));
		__m256i us = add_pairs_avx2(_mm256_madd_epi16(qa, cu), _mm256_madd_epi16(qb, cu));
		__m256i vs = add_pairs_avx2(_mm256_madd_epi16(qa, cv), _mm256_madd_epi16(qb, cv));
		us = _mm256_srai_epi32(_mm256_add_epi32(us, bias), 16);
		vs = _mm256_srai_epi32(_mm256_add_epi32(vs, bias), 16);
		__m256i uv16 = _mm256_permutevar8x32_epi32(_mm256_packs_epi32(us, vs), order); /* U0..U7 V0..V7 */
		__m128i u16 = _mm256_castsi256_si128(uv16), v16 = _mm256_extracti128_si256(uv16, 1);
		if (step == 2) {
			__m128i inter = _mm_packus_epi16(_mm_unpacklo_epi16(u16, v16), _mm_unpackhi_epi16(u16, v16));
			_mm_storeu_si128((__m128i *)(u + (size_t)cx * 2), inter);
		} else {
			__m128i bytes = _mm_packus_epi16(u16, v16);
			_mm_storel_epi64((__m128i *)(u + cx), bytes);
			_mm_storel_epi64((__m128i *)(v + cx), _mm_srli_si128(bytes, 8));
		}
	}
	rgb_to_uv_row(row0 + (size_t)cx * 8, row1 + (size_t)cx * 8, width - cx * 2, u + (size_t)cx * step,
		      v + (size_t)cx * step, step, m);
}
#endif

static void rgb_to_yuv420(const struct video_convert *conv, uint8_t *const out[], const uint32_t out_ls[],
			  const uint8_t *const in[], const uint32_t in_ls[])
{
	uint32_t width = (uint32_t)conv->width, height = (uint32_t)conv->height;
	bool nv12 = conv->kind == CONVERT_RGB_TO_NV12;
	void (*y_row)(const uint8_t *, uint8_t *, uint32_t, const struct rgb_matrix *) = rgb_to_y_row;
	void (*uv_row)(const uint8_t *, const uint8_t *, uint32_t, uint8_t *, uint8_t *, uint32_t,
		       const struct rgb_matrix *) = rgb_to_uv_row;
#ifdef HAVE_AVX2_ROWS
	if (conv->avx2) {
		y_row = rgb_to_y_row_avx2;
		uv_row = rgb_to_uv_row_avx2;
	}
#endif

	for (uint32_t y = 0; y < height; y += 2) {
		const uint8_t *row0 = in[0] + (size_t)in_ls[0] * y;
		const uint8_t *row1 = y + 1 < height ? row0 + in_ls[0] : row0;
		y_row(row0, out[0] + (size_t)out_ls[0] * y, width, &conv->rgb);
		if (y + 1 < height)
			y_row(row1, out[0] + (size_t)out_ls[0] * (y + 1), width, &conv->rgb);

		uint32_t cy = y / 2;
		if (nv12) {
			uint8_t *uv = out[1] + (size_t)out_ls[1] * cy;
			uv_row(row0, row1, width, uv, uv + 1, 2, &conv->rgb);
		} else {
			uv_row(row0, row1, width, out[1] + (size_t)out_ls[1] * cy, out[2] + (size_t)out_ls[2] * cy, 1,
			       &conv->rgb);
		}
	}
}

/* ---- YUV to BGRA ---- */

static int16_t fixed13(double v)
{
	return (int16_t)(v * 8192.0 + (v < 0 ? -0.5 : 0.5));
}

static bool yuv_matrix_init(struct yuv_matrix *m, enum video_colorspace cs, enum video_range_type range)
{
	double kr, kb;
	switch (video_colorspace_resolve(cs)) {
	case VIDEO_CS_2100_PQ:
	case VIDEO_CS_2100_HLG:
		kr = 0.2627, kb = 0.0593;
		break;
	default:
		if (!luma_weights(cs, &kr, &kb))
			return false;
	}
	double kg = 1.0 - kr - kb;
	bool full = video_range_resolve(range) == VIDEO_RANGE_FULL;
	double ys = full ? 1.0 : 255.0 / 219.0, c = full ? 1.0 : 255.0 / 224.0;

	m->y_off = full ? 0 : 16;
	m->ys = fixed13(ys);
	m->rv = fixed13(2.0 * (1.0 - kr) * c);
	m->gu = fixed13(-2.0 * kb * (1.0 - kb) / kg * c);
	m->gv = fixed13(-2.0 * kr * (1.0 - kr) / kg * c);
	m->bu = fixed13(2.0 * (1.0 - kb) * c);
	return true;
}

/* One row: `u` and `v` hold a sample per 1 << xshift pixels; `a` may be NULL (opaque). */
static void yuv_to_bgra_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, const uint8_t *a, uint8_t *dst,
			      uint32_t first, uint32_t width, int xshift, const struct yuv_matrix *m)
{
	for (uint32_t x = first; x < width; x++) {
		int32_t yy = (y[x] - m->y_off) * m->ys + 4096;
		int32_t uu = u[x >> xshift] - 128, vv = v[x >> xshift] - 128;
		uint8_t *p = dst + (size_t)x * 4;
		p[0] = clamp8((yy + m->bu * uu) >> 13);
		p[1] = clamp8((yy + m->gu * uu + m->gv * vv) >> 13);
		p[2] = clamp8((yy + m->rv * vv) >> 13);
		p[3] = a ? a[x] : 255;
	}
}

#if defined(__SSE2__)
static void yuv_to_bgra_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, const uint8_t *a, uint8_t *dst,
			    uint32_t width, int xshift, const struct yuv_matrix *m)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i y_off = _mm_set1_epi16(m->y_off), c128 = _mm_set1_epi16(128);
	const __m128i k_b = _mm_setr_epi16(m->ys, m->bu, m->ys, m->bu, m->ys, m->bu, m->ys, m->bu);
	const __m128i k_g = _mm_setr_epi16(m->ys, m->gu, m->ys, m->gu, m->ys, m->gu, m->ys, m->gu);
	const __m128i k_gv = _mm_setr_epi16(m->gv, 0, m->gv, 0, m->gv, 0, m->gv, 0);
	const __m128i k_r = _mm_setr_epi16(m->ys, m->rv, m->ys, m->rv, m->ys, m->rv, m->ys, m->rv);
	const __m128i round = _mm_set1_epi32(4096);
	const __m128i opaque = _mm_set1_epi8((char)0xff);
	uint32_t x = 0;

	for (; x + 8 <= width; x += 8) {
		__m128i yy = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(y + x)), zero), y_off);
		__m128i uu, vv;
		if (xshift) {
			int32_t u4, v4;
			memcpy(&u4, u + x / 2, 4);
			memcpy(&v4, v + x / 2, 4);
			uu = _mm_cvtsi32_si128(u4);
			vv = _mm_cvtsi32_si128(v4);
			uu = _mm_unpacklo_epi8(uu, uu);
			vv = _mm_unpacklo_epi8(vv, vv);
		} else {
			uu = _mm_loadl_epi64((const __m128i *)(u + x));
			vv = _mm_loadl_epi64((const __m128i *)(v + x));
		}
		uu = _mm_sub_epi16(_mm_unpacklo_epi8(uu, zero), c128);
		vv = _mm_sub_epi16(_mm_unpacklo_epi8(vv, zero), c128);

		__m128i yu_lo = _mm_unpacklo_epi16(yy, uu), yu_hi = _mm_unpackhi_epi16(yy, uu);
		__m128i yv_lo = _mm_unpacklo_epi16(yy, vv), yv_hi = _mm_unpackhi_epi16(yy, vv);
		__m128i v0_lo = _mm_unpacklo_epi16(vv, zero), v0_hi = _mm_unpackhi_epi16(vv, zero);

#define CHANNEL(lo, hi) \
	_mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(lo, round), 13), _mm_srai_epi32(_mm_add_epi32(hi, round), 13))
		__m128i b = CHANNEL(_mm_madd_epi16(yu_lo, k_b), _mm_madd_epi16(yu_hi, k_b));
		__m128i g = CHANNEL(_mm_add_epi32(_mm_madd_epi16(yu_lo, k_g), _mm_madd_epi16(v0_lo, k_gv)),
				    _mm_add_epi32(_mm_madd_epi16(yu_hi, k_g), _mm_madd_epi16(v0_hi, k_gv)));
		__m128i r = CHANNEL(_mm_madd_epi16(yv_lo, k_r), _mm_madd_epi16(yv_hi, k_r));
#undef CHANNEL

		__m128i alpha = a ? _mm_loadl_epi64((const __m128i *)(a + x)) : opaque;
		__m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
		__m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), alpha);
		_mm_storeu_si128((__m128i *)(dst + (size_t)x * 4), _mm_unpacklo_epi16(bg, ra));
		_mm_storeu_si128((__m128i *)(dst + (size_t)x * 4 + 16), _mm_unpackhi_epi16(bg, ra));
	}
	yuv_to_bgra_row_c(y, u, v, a, dst, x, width, xshift, m);
}
#else
static void yuv_to_bgra_row(const uint8_t *y, const uint8_t *u, const uint8_t *v, const uint8_t *a, uint8_t *dst,
			    uint32_t width, int xshift, const struct yuv_matrix *m)
{
	yuv_to_bgra_row_c(y, u, v, a, dst, 0, width, xshift, m);
}
#endif

#ifdef HAVE_AVX2_ROWS
__attribute__((target("avx2"))) static void yuv_to_bgra_row_avx2(const uint8_t *y, const uint8_t *u, const uint8_t *v,
								 const uint8_t *a, uint8_t *dst, uint32_t width,
								 int xshift, const struct yuv_matrix *m)
{
	const __m256i y_off = _mm256_set1_epi16(m->y_off), c128 = _mm256_set1_epi16(128);
	const __m256i k_b = _mm256_set1_epi32((int32_t)(uint16_t)m->ys | ((int32_t)m->bu << 16));
	const __m256i k_g = _mm256_set1_epi32((int32_t)(uint16_t)m->ys | ((int32_t)m->gu << 16));
	const __m256i k_gv = _mm256_set1_epi32((int32_t)(uint16_t)m->gv);
	const __m256i k_r = _mm256_set1_epi32((int32_t)(uint16_t)m->ys | ((int32_t)m->rv << 16));
	const __m256i round = _mm256_set1_epi32(4096);
	const __m256i zero = _mm256_setzero_si256();
	uint32_t x = 0;

	for (; x + 16 <= width; x += 16) {
		__m256i yy = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(y + x))), y_off);
		__m128i u8, v8;
		if (xshift) {
			u8 = _mm_loadl_epi64((const __m128i *)(u + x / 2));
			v8 = _mm_loadl_epi64((const __m128i *)(v + x / 2));
			u8 = _mm_unpacklo_epi8(u8, u8);
			v8 = _mm_unpacklo_epi8(v8, v8);
		} else {
			u8 = _mm_loadu_si128((const __m128i *)(u + x));
			v8 = _mm_loadu_si128((const __m128i *)(v + x));
		}
		__m256i uu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(u8), c128);
		__m256i vv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(v8), c128);

		__m256i yu_lo = _mm256_unpacklo_epi16(yy, uu), yu_hi = _mm256_unpackhi_epi16(yy, uu);
		__m256i yv_lo = _mm256_unpacklo_epi16(yy, vv), yv_hi = _mm256_unpackhi_epi16(yy, vv);
		__m256i v0_lo = _mm256_unpacklo_epi16(vv, zero), v0_hi = _mm256_unpackhi_epi16(vv, zero);

#define CHANNEL(lo, hi)                                                        \
	_mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, round), 13), \
			   _mm256_srai_epi32(_mm256_add_epi32(hi, round), 13))
		__m256i b = CHANNEL(_mm256_madd_epi16(yu_lo, k_b), _mm256_madd_epi16(yu_hi, k_b));
		__m256i g = CHANNEL(_mm256_add_epi32(_mm256_madd_epi16(yu_lo, k_g), _mm256_madd_epi16(v0_lo, k_gv)),
				    _mm256_add_epi32(_mm256_madd_epi16(yu_hi, k_g), _mm256_madd_epi16(v0_hi, k_gv)));
		__m256i r = CHANNEL(_mm256_madd_epi16(yv_lo, k_r), _mm256_madd_epi16(yv_hi, k_r));
#undef CHANNEL

		__m256i alpha =
			a ? _mm256_permute4x64_epi64(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(a + x))),
						     _MM_SHUFFLE(1, 1, 0, 0))
			  : _mm256_set1_epi8((char)0xff);
		__m256i bg = _mm256_unpacklo_epi8(_mm256_packus_epi16(b, b), _mm256_packus_epi16(g, g));
		__m256i ra = _mm256_unpacklo_epi8(_mm256_packus_epi16(r, r), alpha);
		__m256i lo = _mm256_unpacklo_epi16(bg, ra), hi = _mm256_unpackhi_epi16(bg, ra);
		_mm256_storeu_si256((__m256i *)(dst + (size_t)x * 4), _mm256_permute2x128_si256(lo, hi, 0x20));
		_mm256_storeu_si256((__m256i *)(dst + (size_t)x * 4 + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
	}
	yuv_to_bgra_row(y + x, u + (x >> xshift), v + (x >> xshift), a ? a + x : NULL, dst + (size_t)x * 4, width - x,
			xshift, m);
}
#endif

/* Planar YUV with chroma subsampled by 1 << xshift and 1 << yshift; `a` may be NULL. */
static void yuv_to_bgra(const struct video_convert *conv, const uint8_t *y, int y_ls, const uint8_t *u, int u_ls,
			const uint8_t *v, int v_ls, const uint8_t *a, int a_ls, uint8_t *dst, int dst_ls, int xshift,
			int yshift)
{
	void (*row_fn)(const uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, uint32_t, int,
		       const struct yuv_matrix *) = yuv_to_bgra_row;
#ifdef HAVE_AVX2_ROWS
	if (conv->avx2)
		row_fn = yuv_to_bgra_row_avx2;
#endif
	for (int row = 0; row < conv->height; row++) {
		size_t c = (size_t)(row >> yshift);
		row_fn(y + (size_t)y_ls * row, u + (size_t)u_ls * c, v + (size_t)v_ls * c,
		       a ? a + (size_t)a_ls * row : NULL, dst + (size_t)dst_ls * row, (uint32_t)conv->width, xshift,
		       &conv->own);
	}
}

static void nv12_to_bgra(const struct video_convert *conv, const uint8_t *y, int y_ls, const uint8_t *uv, int uv_ls,
			 uint8_t *dst, int dst_ls)
{
	int cw = (conv->width + 1) / 2;
	uint8_t *u = conv->split_uv, *v = conv->split_uv + cw;
	void (*row_fn)(const uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, uint32_t, int,
		       const struct yuv_matrix *) = yuv_to_bgra_row;
#ifdef HAVE_AVX2_ROWS
	if (conv->avx2)
		row_fn = yuv_to_bgra_row_avx2;
#endif
	for (int row = 0; row < conv->height; row++) {
		if (!(row & 1))
			SplitUVPlane(uv + (size_t)uv_ls * (row >> 1), 0, u, 0, v, 0, cw, 1);
		row_fn(y + (size_t)y_ls * row, u, v, NULL, dst + (size_t)dst_ls * row, (uint32_t)conv->width, 1,
		       &conv->own);
	}
}

/* ---- between YUV layouts (libyuv) ---- */

/* libyuv's x86 rows hold the blue-difference gain in a signed byte of 1/64 steps, so gains above 2.0 are cut to 2.0:
 * BT.709 and BT.2020 partial range (2.11 and 2.14) would turn saturated blues up to a dozen levels dark. Those take
 * this converter's own rows; the others are within a level of the equations. */
static const struct YuvConstants *yuv_constants(enum video_colorspace cs, enum video_range_type range)
{
	bool full = video_range_resolve(range) == VIDEO_RANGE_FULL;
	switch (video_colorspace_resolve(cs)) {
	case VIDEO_CS_601:
		return full ? &kYuvJPEGConstants : &kYuvI601Constants;
	case VIDEO_CS_709:
	case VIDEO_CS_SRGB:
		return full ? &kYuvF709Constants : NULL;
	case VIDEO_CS_2100_PQ:
	case VIDEO_CS_2100_HLG:
		return full ? &kYuvV2020Constants : NULL;
	default:
		return NULL;
	}
}

static bool yuv_to_bgra_kind(enum video_format format, enum convert_kind *kind)
{
	switch (format) {
	case VIDEO_FORMAT_I420:
		*kind = CONVERT_I420_TO_BGRA;
		return true;
	case VIDEO_FORMAT_I422:
		*kind = CONVERT_I422_TO_BGRA;
		return true;
	case VIDEO_FORMAT_I444:
		*kind = CONVERT_I444_TO_BGRA;
		return true;
	case VIDEO_FORMAT_NV12:
		*kind = CONVERT_NV12_TO_BGRA;
		return true;
	case VIDEO_FORMAT_I40A:
		*kind = CONVERT_I40A_TO_BGRA;
		return true;
	case VIDEO_FORMAT_YUY2:
		*kind = CONVERT_YUY2_TO_BGRA;
		return true;
	case VIDEO_FORMAT_UYVY:
		*kind = CONVERT_UYVY_TO_BGRA;
		return true;
	case VIDEO_FORMAT_YVYU:
		*kind = CONVERT_YVYU_TO_BGRA;
		return true;
	default:
		return false;
	}
}

static bool same_matrix(const struct video_scale_info *a, const struct video_scale_info *b)
{
	enum video_colorspace ca = video_colorspace_resolve(a->colorspace);
	enum video_colorspace cb = video_colorspace_resolve(b->colorspace);
	/* sRGB outputs carry the BT.709 matrix */
	if (ca == VIDEO_CS_SRGB)
		ca = VIDEO_CS_709;
	if (cb == VIDEO_CS_SRGB)
		cb = VIDEO_CS_709;
	return ca == cb && video_range_resolve(a->range) == video_range_resolve(b->range);
}

struct video_convert *video_convert_create(const struct video_scale_info *dst, const struct video_scale_info *src)
{
	if (!dst || !src || dst->width != src->width || dst->height != src->height || !src->width || !src->height ||
	    src->width > 65536 || src->height > 65536)
		return NULL;

	struct video_convert conv = {.width = (int)src->width, .height = (int)src->height};
	bool rgb_src = src->format == VIDEO_FORMAT_BGRA || src->format == VIDEO_FORMAT_BGRX ||
		       src->format == VIDEO_FORMAT_RGBA;

	if (rgb_src && (dst->format == VIDEO_FORMAT_NV12 || dst->format == VIDEO_FORMAT_I420)) {
		if (!rgb_matrix_init(&conv.rgb, src->format, dst->colorspace, dst->range))
			return NULL;
		conv.kind = dst->format == VIDEO_FORMAT_NV12 ? CONVERT_RGB_TO_NV12 : CONVERT_RGB_TO_I420;
	} else if (dst->format == VIDEO_FORMAT_BGRA && src->format == VIDEO_FORMAT_RGBA) {
		conv.kind = CONVERT_RGBA_TO_BGRA;
	} else if (dst->format == VIDEO_FORMAT_BGRA && yuv_to_bgra_kind(src->format, &conv.kind)) {
		conv.yuv = yuv_constants(src->colorspace, src->range);
		if (!conv.yuv && !yuv_matrix_init(&conv.own, src->colorspace, src->range))
			return NULL;
	} else if (src->format == VIDEO_FORMAT_NV12 && dst->format == VIDEO_FORMAT_I420 && same_matrix(src, dst)) {
		conv.kind = CONVERT_NV12_TO_I420;
	} else if (src->format == VIDEO_FORMAT_I420 && dst->format == VIDEO_FORMAT_NV12 && same_matrix(src, dst)) {
		conv.kind = CONVERT_I420_TO_NV12;
	} else {
		return NULL;
	}

#ifdef HAVE_AVX2_ROWS
	conv.avx2 = __builtin_cpu_supports("avx2");
#endif
	struct video_convert *out = bzalloc(sizeof(*out));
	*out = conv;
	if (conv.kind == CONVERT_YUY2_TO_BGRA || conv.kind == CONVERT_UYVY_TO_BGRA ||
	    conv.kind == CONVERT_YVYU_TO_BGRA) {
		int cw = (conv.width + 1) / 2;
		size_t luma = (size_t)conv.width * (size_t)conv.height;
		size_t chroma = (size_t)cw * (size_t)conv.height;
		out->planes[0] = bmalloc(luma + 2 * chroma);
		out->planes[1] = out->planes[0] + luma;
		out->planes[2] = out->planes[1] + chroma;
		out->plane_stride[0] = conv.width;
		out->plane_stride[1] = out->plane_stride[2] = cw;
	}
	if (conv.kind == CONVERT_NV12_TO_BGRA && !conv.yuv)
		out->split_uv = bmalloc((size_t)(conv.width + 1) / 2 * 2);
	return out;
}

void video_convert_destroy(struct video_convert *conv)
{
	if (!conv)
		return;
	bfree(conv->planes[0]);
	bfree(conv->split_uv);
	bfree(conv);
}

void video_convert_run(struct video_convert *conv, uint8_t *const out[], const uint32_t out_ls[],
		       const uint8_t *const in[], const uint32_t in_ls[])
{
	int w = conv->width, h = conv->height;
	const struct YuvConstants *k = conv->yuv;

	switch (conv->kind) {
	case CONVERT_RGB_TO_NV12:
	case CONVERT_RGB_TO_I420:
		rgb_to_yuv420(conv, out, out_ls, in, in_ls);
		break;
	case CONVERT_I420_TO_BGRA:
		if (!k) {
			yuv_to_bgra(conv, in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], NULL, 0,
				    out[0], (int)out_ls[0], 1, 1);
			break;
		}
		I420ToARGBMatrix(in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], out[0],
				 (int)out_ls[0], k, w, h);
		break;
	case CONVERT_I422_TO_BGRA:
		if (!k) {
			yuv_to_bgra(conv, in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], NULL, 0,
				    out[0], (int)out_ls[0], 1, 0);
			break;
		}
		I422ToARGBMatrix(in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], out[0],
				 (int)out_ls[0], k, w, h);
		break;
	case CONVERT_I444_TO_BGRA:
		if (!k) {
			yuv_to_bgra(conv, in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], NULL, 0,
				    out[0], (int)out_ls[0], 0, 0);
			break;
		}
		I444ToARGBMatrix(in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], out[0],
				 (int)out_ls[0], k, w, h);
		break;
	case CONVERT_NV12_TO_BGRA:
		if (!k) {
			nv12_to_bgra(conv, in[0], (int)in_ls[0], in[1], (int)in_ls[1], out[0], (int)out_ls[0]);
			break;
		}
		NV12ToARGBMatrix(in[0], (int)in_ls[0], in[1], (int)in_ls[1], out[0], (int)out_ls[0], k, w, h);
		break;
	case CONVERT_I40A_TO_BGRA:
		if (!k) {
			yuv_to_bgra(conv, in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], in[3],
				    (int)in_ls[3], out[0], (int)out_ls[0], 1, 1);
			break;
		}
		I420AlphaToARGBMatrix(in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], in[3],
				      (int)in_ls[3], out[0], (int)out_ls[0], k, w, h, 0);
		break;
	case CONVERT_YUY2_TO_BGRA:
	case CONVERT_YVYU_TO_BGRA:
	case CONVERT_UYVY_TO_BGRA: {
		/* YVYU is YUY2 with the chroma samples swapped */
		int u = conv->kind == CONVERT_YVYU_TO_BGRA ? 2 : 1, v = 3 - u;
		if (conv->kind == CONVERT_UYVY_TO_BGRA)
			UYVYToI422(in[0], (int)in_ls[0], conv->planes[0], conv->plane_stride[0], conv->planes[u],
				   conv->plane_stride[u], conv->planes[v], conv->plane_stride[v], w, h);
		else
			YUY2ToI422(in[0], (int)in_ls[0], conv->planes[0], conv->plane_stride[0], conv->planes[u],
				   conv->plane_stride[u], conv->planes[v], conv->plane_stride[v], w, h);
		if (k)
			I422ToARGBMatrix(conv->planes[0], conv->plane_stride[0], conv->planes[1], conv->plane_stride[1],
					 conv->planes[2], conv->plane_stride[2], out[0], (int)out_ls[0], k, w, h);
		else
			yuv_to_bgra(conv, conv->planes[0], conv->plane_stride[0], conv->planes[1],
				    conv->plane_stride[1], conv->planes[2], conv->plane_stride[2], NULL, 0, out[0],
				    (int)out_ls[0], 1, 0);
		break;
	}
	case CONVERT_RGBA_TO_BGRA:
		ABGRToARGB(in[0], (int)in_ls[0], out[0], (int)out_ls[0], w, h);
		break;
	case CONVERT_NV12_TO_I420:
		NV12ToI420(in[0], (int)in_ls[0], in[1], (int)in_ls[1], out[0], (int)out_ls[0], out[1], (int)out_ls[1],
			   out[2], (int)out_ls[2], w, h);
		break;
	case CONVERT_I420_TO_NV12:
		I420ToNV12(in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], out[0], (int)out_ls[0],
			   out[1], (int)out_ls[1], w, h);
		break;
	}
}

/* ---- premultiplied BGRA over 4:2:0 ---- */

/* What blending a picture needs, worked out once from its pixels: per pixel of the covered rows, the luma of the
 * premultiplied colour (black level included) and what is left of the frame's (255 - alpha); per 2x2 block, the
 * premultiplied chroma and what is left of the frame's (1020 - the four alphas). Blocks are whole: what the picture
 * leaves uncovered in them is transparent. Chroma sits in the frame's order (U V pairs for NV12, U then V rows for
 * I420) so a blend runs along its rows. */
struct video_blend_plan {
	struct video_scale_info info;
	int x, y;
	uint32_t w, h;
	int black;
	uint32_t bx0, span;   /* first column and width of the covered blocks */
	uint32_t y0, rows;    /* covered rows */
	uint32_t by0, brows;  /* first row and count of the covered block rows */
	uint32_t chroma_len;  /* chroma bytes per block row: 2 per block */
	uint8_t *yc, *keep_y; /* rows x span */
	uint8_t *cc;          /* brows x chroma_len */
	uint16_t *keep_c;     /* brows x chroma_len */
};

void video_blend_plan_destroy(struct video_blend_plan *plan)
{
	if (!plan)
		return;
	bfree(plan->yc);
	bfree(plan);
}

bool video_blend_plan_matches(const struct video_blend_plan *plan, const struct video_scale_info *info, int x, int y,
			      uint32_t w, uint32_t h)
{
	return plan && info && plan->info.format == info->format && plan->info.width == info->width &&
	       plan->info.height == info->height && plan->info.colorspace == info->colorspace &&
	       plan->info.range == info->range && plan->x == x && plan->y == y && plan->w == w && plan->h == h;
}

struct video_blend_plan *video_blend_plan_create(const struct video_scale_info *info, const uint8_t *pixels,
						 uint32_t linesize, int x, int y, uint32_t w, uint32_t h)
{
	if (!info || !pixels || (info->format != VIDEO_FORMAT_NV12 && info->format != VIDEO_FORMAT_I420) ||
	    (info->width & 1) || (info->height & 1))
		return NULL;
	struct rgb_matrix m;
	if (!rgb_matrix_init(&m, VIDEO_FORMAT_BGRA, info->colorspace, info->range))
		return NULL;

	struct video_blend_plan *plan = bzalloc(sizeof(*plan));
	plan->info = *info;
	plan->x = x;
	plan->y = y;
	plan->w = w;
	plan->h = h;
	plan->black = video_range_resolve(info->range) == VIDEO_RANGE_FULL ? 0 : 16;

	int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
	int64_t x1 = (int64_t)x + w < (int64_t)info->width ? (int64_t)x + w : (int64_t)info->width;
	int64_t y1 = (int64_t)y + h < (int64_t)info->height ? (int64_t)y + h : (int64_t)info->height;
	if (x0 >= x1 || y0 >= y1)
		return plan; /* nothing covered */

	uint32_t bx0 = (uint32_t)x0 & ~1u, bx1 = ((uint32_t)x1 + 1) & ~1u;
	uint32_t by0 = (uint32_t)y0 & ~1u, by1 = ((uint32_t)y1 + 1) & ~1u;
	uint32_t span = bx1 - bx0, blocks = span / 2;
	plan->bx0 = bx0;
	plan->span = span;
	plan->y0 = (uint32_t)y0;
	plan->rows = (uint32_t)(y1 - y0);
	plan->by0 = by0;
	plan->brows = (by1 - by0) / 2;
	plan->chroma_len = blocks * 2;

	size_t luma = (size_t)plan->rows * span, chroma = (size_t)plan->brows * plan->chroma_len;
	size_t row_bytes = (size_t)span * 4;
	/* One block: luma and what is kept of it, chroma, kept chroma (16-bit), then scratch rows. */
	plan->yc = bmalloc(luma * 2 + chroma + chroma * 2 + row_bytes * 2 + span + blocks * 2 + 64);
	plan->keep_y = plan->yc + luma;
	plan->cc = plan->keep_y + luma;
	plan->keep_c = (uint16_t *)(plan->cc + chroma + (chroma & 1));
	uint8_t *rows[2] = {(uint8_t *)(plan->keep_c + chroma), NULL};
	rows[1] = rows[0] + row_bytes;
	uint8_t *yc = rows[1] + row_bytes, *uc = yc + span, *vc = uc + blocks;
	size_t lead = (size_t)(x0 - bx0) * 4, body = (size_t)(x1 - x0) * 4;

	void (*y_row)(const uint8_t *, uint8_t *, uint32_t, const struct rgb_matrix *) = rgb_to_y_row;
	void (*uv_row)(const uint8_t *, const uint8_t *, uint32_t, uint8_t *, uint8_t *, uint32_t,
		       const struct rgb_matrix *) = rgb_to_uv_row;
#ifdef HAVE_AVX2_ROWS
	if (__builtin_cpu_supports("avx2")) {
		y_row = rgb_to_y_row_avx2;
		uv_row = rgb_to_uv_row_avx2;
	}
#endif

	bool nv12 = info->format == VIDEO_FORMAT_NV12;
	for (uint32_t py = by0, b = 0; py < by1; py += 2, b++) {
		for (int r = 0; r < 2; r++) {
			int64_t row = (int64_t)py + r;
			if (row < y0 || row >= y1) {
				memset(rows[r], 0, row_bytes);
				continue;
			}
			memset(rows[r], 0, lead);
			memcpy(rows[r] + lead, pixels + (size_t)(row - y) * linesize + (size_t)(x0 - x) * 4, body);
			memset(rows[r] + lead + body, 0, row_bytes - lead - body);
			size_t at = (size_t)(row - y0) * span;
			y_row(rows[r], plan->yc + at, span, &m);
			for (uint32_t i = 0; i < span; i++)
				plan->keep_y[at + i] = (uint8_t)(255 - rows[r][(size_t)i * 4 + 3]);
		}
		uv_row(rows[0], rows[1], span, uc, vc, 1, &m);
		uint8_t *c = plan->cc + (size_t)b * plan->chroma_len;
		uint16_t *k = plan->keep_c + (size_t)b * plan->chroma_len;
		for (uint32_t i = 0; i < blocks; i++) {
			uint16_t keep = (uint16_t)(1020 - (rows[0][i * 8 + 3] + rows[0][i * 8 + 7] +
							   rows[1][i * 8 + 3] + rows[1][i * 8 + 7]));
			uint32_t iu = nv12 ? i * 2 : i, iv = nv12 ? i * 2 + 1 : blocks + i;
			c[iu] = uc[i];
			c[iv] = vc[i];
			k[iu] = k[iv] = keep;
		}
	}
	return plan;
}

/* Luma of `n` pixels: d = yc + keep * (d - black) / 255; luma under the black level counts as black, as it would
 * after a trip through RGB. */
static void blend_luma(uint8_t *dst, const uint8_t *yc, const uint8_t *keep, uint32_t n, int black)
{
	uint32_t i = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	const __m128i k128 = _mm_set1_epi16(128), k257 = _mm_set1_epi16(257);
	const __m128i kblack = _mm_set1_epi16((short)black);
	for (; i + 16 <= n; i += 16) {
		__m128i d8 = _mm_loadu_si128((const __m128i *)(dst + i));
		__m128i c8 = _mm_loadu_si128((const __m128i *)(yc + i));
		__m128i k8 = _mm_loadu_si128((const __m128i *)(keep + i));
		__m128i out[2];
		for (int half = 0; half < 2; half++) {
			__m128i d = half ? _mm_unpackhi_epi8(d8, zero) : _mm_unpacklo_epi8(d8, zero);
			__m128i c = half ? _mm_unpackhi_epi8(c8, zero) : _mm_unpacklo_epi8(c8, zero);
			__m128i k = half ? _mm_unpackhi_epi8(k8, zero) : _mm_unpacklo_epi8(k8, zero);
			/* keep * (d - black) stays under 2^16; (t + 128) * 257 >> 16 is t / 255 rounded */
			__m128i t = _mm_mullo_epi16(k, _mm_subs_epu16(d, kblack));
			t = _mm_mulhi_epu16(_mm_adds_epu16(t, k128), k257);
			out[half] = _mm_add_epi16(c, t);
		}
		_mm_storeu_si128((__m128i *)(dst + i), _mm_packus_epi16(out[0], out[1]));
	}
#endif
	for (; i < n; i++) {
		int d = dst[i] > black ? dst[i] - black : 0;
		uint32_t t = (uint32_t)keep[i] * (uint32_t)d;
		dst[i] = clamp8(yc[i] + (int32_t)(((t + 128) * 257) >> 16));
	}
}

/* Chroma of `n` samples: c = cc + keep * (c - 128) / 1020. */
static void blend_chroma(uint8_t *dst, const uint8_t *cc, const uint16_t *keep, uint32_t n)
{
	uint32_t i = 0;
#if defined(__SSE2__)
	const __m128i zero = _mm_setzero_si128();
	const __m128i k128 = _mm_set1_epi16(128), round = _mm_set1_epi32(1 << 17);
	for (; i + 8 <= n; i += 8) {
		__m128i d = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(dst + i)), zero), k128);
		__m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(cc + i)), zero);
		__m128i k = _mm_loadu_si128((const __m128i *)(keep + i));
		/* keep * (c - 128) as 32-bit lanes from the low and high halves of the 16-bit products */
		__m128i lo = _mm_mullo_epi16(k, d), hi = _mm_mulhi_epi16(k, d);
		__m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
		/* * 257 / 2^18 is / 1020 */
		p0 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(p0, 8), p0), round), 18);
		p1 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(p1, 8), p1), round), 18);
		__m128i v = _mm_add_epi16(c, _mm_packs_epi32(p0, p1));
		_mm_storel_epi64((__m128i *)(dst + i), _mm_packus_epi16(v, zero));
	}
#endif
	for (; i < n; i++)
		dst[i] = clamp8(cc[i] + ((keep[i] * (dst[i] - 128) * 257 + (1 << 17)) >> 18));
}

void video_blend_plan_apply(const struct video_blend_plan *plan, struct video_frame *frame)
{
	if (!plan || !frame || !plan->rows)
		return;
	for (uint32_t r = 0; r < plan->rows; r++) {
		size_t at = (size_t)r * plan->span;
		blend_luma(frame->data[0] + (size_t)frame->linesize[0] * (plan->y0 + r) + plan->bx0, plan->yc + at,
			   plan->keep_y + at, plan->span, plan->black);
	}
	bool nv12 = plan->info.format == VIDEO_FORMAT_NV12;
	uint32_t blocks = plan->chroma_len / 2;
	for (uint32_t b = 0; b < plan->brows; b++) {
		size_t cy = plan->by0 / 2 + b, at = (size_t)b * plan->chroma_len;
		const uint8_t *cc = plan->cc + at;
		const uint16_t *keep = plan->keep_c + at;
		if (nv12) {
			blend_chroma(frame->data[1] + (size_t)frame->linesize[1] * cy + plan->bx0, cc, keep,
				     plan->chroma_len);
		} else {
			blend_chroma(frame->data[1] + (size_t)frame->linesize[1] * cy + plan->bx0 / 2, cc, keep,
				     blocks);
			blend_chroma(frame->data[2] + (size_t)frame->linesize[2] * cy + plan->bx0 / 2, cc + blocks,
				     keep + blocks, blocks);
		}
	}
}

bool video_blend_premultiplied_420(struct video_frame *frame, const struct video_scale_info *info,
				   const uint8_t *pixels, uint32_t linesize, int x, int y, uint32_t w, uint32_t h)
{
	if (!frame)
		return false;
	struct video_blend_plan *plan = video_blend_plan_create(info, pixels, linesize, x, y, w, h);
	if (!plan)
		return false;
	video_blend_plan_apply(plan, frame);
	video_blend_plan_destroy(plan);
	return true;
}
