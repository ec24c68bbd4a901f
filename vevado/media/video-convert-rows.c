/* The rows of the RGB <-> YUV conversions: the plain C reference, then SSE2/SSSE3, AVX2 and AVX-512 variants that give
 * the very same bytes, in a table. */

#include "media/video-convert-internal.h"
#include "media/video-io-internal.h"
#include "util/threading.h"

#include <stdlib.h>
#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HAVE_X86_ROWS 1
#endif

/* ---- matrices ---- */

static int16_t fixed(double v, double one)
{
	return (int16_t)(v * one + (v < 0 ? -0.5 : 0.5));
}

bool rgb_matrix_init(struct rgb_matrix *m, enum video_format rgb_format, enum video_colorspace cs,
		     enum video_range_type range)
{
	double kr, kb;
	enum video_colorspace resolved = video_colorspace_resolve(cs);
	if (resolved == VIDEO_CS_2100_PQ || resolved == VIDEO_CS_2100_HLG ||
	    !video_colorspace_coefficients(cs, &kr, &kb))
		return false;
	bool full = video_range_resolve(range) == VIDEO_RANGE_FULL;
	double ys = full ? 1.0 : 219.0 / 255.0;
	double cs_ = full ? 1.0 : 224.0 / 255.0;
	const double one = 16384.0;

	/* R, G, B weights; each row is rounded so that it sums exactly (grey stays grey, white stays white). */
	int16_t y_rgb[3] = {fixed(kr * ys, one), 0, fixed(kb * ys, one)};
	y_rgb[1] = (int16_t)(fixed(ys, one) - y_rgb[0] - y_rgb[2]);
	int16_t u_rgb[3] = {fixed(-kr / (2.0 * (1.0 - kb)) * cs_, one), 0, fixed(0.5 * cs_, one)};
	u_rgb[1] = (int16_t)(-u_rgb[0] - u_rgb[2]);
	int16_t v_rgb[3] = {fixed(0.5 * cs_, one), 0, fixed(-kb / (2.0 * (1.0 - kr)) * cs_, one)};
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
	/* Each weight as 128 * hi + lo with lo in [-64, 64); the products of a pair of bytes with either part are
	 * summed in 16 bits, which the weights of these matrices (a luma row sums to at most 16384) never exceed. */
	m->y_bytes = true;
	int hi[4], lo[4];
	for (int i = 0; i < 4; i++) {
		hi[i] = (m->y[i] + 64) >> 7;
		lo[i] = m->y[i] - hi[i] * 128;
		m->y_hi[i] = (int8_t)hi[i];
		m->y_lo[i] = (int8_t)lo[i];
		if (hi[i] < -128 || hi[i] > 127)
			m->y_bytes = false;
	}
	for (int pair = 0; pair < 4; pair += 2)
		if (255 * (abs(hi[pair]) + abs(hi[pair + 1])) > 32767 ||
		    255 * (abs(lo[pair]) + abs(lo[pair + 1])) > 32767)
			m->y_bytes = false;
	m->y_bias = ((full ? 0 : 16) << 14) + (1 << 13);
	m->uv_bias = (128 << 16) + (1 << 15);
	return true;
}

bool yuv_matrix_init(struct yuv_matrix *m, enum video_colorspace cs, enum video_range_type range)
{
	double kr, kb;
	if (!video_colorspace_coefficients(cs, &kr, &kb))
		return false;
	double kg = 1.0 - kr - kb;
	bool full = video_range_resolve(range) == VIDEO_RANGE_FULL;
	double ys = full ? 1.0 : 255.0 / 219.0, c = full ? 1.0 : 255.0 / 224.0;
	const double q15 = 32768.0;

	m->ys = fixed(ys / 2.0, q15);
	m->rv = fixed(2.0 * (1.0 - kr) * c / 4.0, q15);
	m->gu = fixed(-2.0 * kb * (1.0 - kb) / kg * c / 4.0, q15);
	m->gv = fixed(-2.0 * kr * (1.0 - kr) / kg * c / 4.0, q15);
	m->bu = fixed(2.0 * (1.0 - kb) * c / 4.0, q15);
	/* the black level taken off in the same steps as a pixel's luma, and half a level of rounding */
	int y_off = full ? 0 : 16;
	m->k = (int16_t)(16 - (((y_off << 6) * m->ys + 0x4000) >> 15));
	return true;
}

/* ---- the C rows (the reference) ---- */

static void rgb_to_y_row_c(const uint8_t *src, uint8_t *dst, uint32_t width, const struct rgb_matrix *m)
{
	for (uint32_t x = 0; x < width; x++, src += 4)
		dst[x] = clamp8(
			(m->y[0] * src[0] + m->y[1] * src[1] + m->y[2] * src[2] + m->y[3] * src[3] + m->y_bias) >> 14);
}

/* Chroma samples [first, last) of two rows. */
static void rgb_to_uv_row_c_from(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint32_t first,
				 uint32_t last, uint8_t *u, uint8_t *v, uint32_t step, const struct rgb_matrix *m)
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

static void rgb_to_uv_row_c(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint8_t *u, uint8_t *v,
			    uint32_t step, const struct rgb_matrix *m)
{
	rgb_to_uv_row_c_from(row0, row1, width, 0, (width + 1) / 2, u, v, step, m);
}

static inline int32_t mulhrs(int32_t a, int32_t b)
{
	return (a * b + 0x4000) >> 15;
}

/* One BGRA pixel from its Y, U, V and alpha bytes. */
static inline void yuv_to_bgra_pixel(uint8_t y, uint8_t u, uint8_t v, uint8_t a, uint8_t *p, const struct yuv_matrix *m)
{
	int32_t ty = mulhrs(y << 6, m->ys) + m->k;
	int32_t uu = (u - 128) * 128, vv = (v - 128) * 128;
	p[0] = clamp8((ty + mulhrs(uu, m->bu)) >> 5);
	p[1] = clamp8((ty + mulhrs(uu, m->gu) + mulhrs(vv, m->gv)) >> 5);
	p[2] = clamp8((ty + mulhrs(vv, m->rv)) >> 5);
	p[3] = a;
}

/* Pixels [first, width) of a row. */
static void yuv_to_bgra_row_c_from(const uint8_t *y, const uint8_t *u, const uint8_t *v, const uint8_t *a, uint8_t *dst,
				   uint32_t first, uint32_t width, int xshift, const struct yuv_matrix *m)
{
	for (uint32_t x = first; x < width; x++)
		yuv_to_bgra_pixel(y[x], u[x >> xshift], v[x >> xshift], a ? a[x] : 255, dst + (size_t)x * 4, m);
}

static void yuv_to_bgra_row_c(const uint8_t *y, const uint8_t *u, const uint8_t *v, const uint8_t *a, uint8_t *dst,
			      uint32_t width, int xshift, const struct yuv_matrix *m)
{
	yuv_to_bgra_row_c_from(y, u, v, a, dst, 0, width, xshift, m);
}

/* NV12: `uv` holds U, V pairs, a pair per two pixels. */
static void nv12_to_bgra_row_c_from(const uint8_t *y, const uint8_t *uv, uint8_t *dst, uint32_t first, uint32_t width,
				    const struct yuv_matrix *m)
{
	for (uint32_t x = first; x < width; x++)
		yuv_to_bgra_pixel(y[x], uv[(x >> 1) * 2], uv[(x >> 1) * 2 + 1], 255, dst + (size_t)x * 4, m);
}

static void nv12_to_bgra_row_c(const uint8_t *y, const uint8_t *uv, uint8_t *dst, uint32_t width,
			       const struct yuv_matrix *m)
{
	nv12_to_bgra_row_c_from(y, uv, dst, 0, width, m);
}

#ifdef HAVE_X86_ROWS
/* ---- SSE2 and SSSE3 rows ---- */

/* [a0+a1, a2+a3, b0+b1, b2+b3] */
static inline __m128i add_pairs(__m128i a, __m128i b)
{
	__m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
	__m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
	__m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
	return _mm_add_epi32(even, odd);
}

static void rgb_to_y_row_sse2(const uint8_t *src, uint8_t *dst, uint32_t width, const struct rgb_matrix *m)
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

static void rgb_to_uv_row_sse2(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint8_t *u, uint8_t *v,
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
	rgb_to_uv_row_c_from(row0, row1, width, cx, chroma, u, v, step, m);
}

/* One channel of eight pixels, as the C row computes it: (ty + terms) >> 5 on 16-bit lanes. */
__attribute__((target("ssse3"))) static inline void yuv_store8_ssse3(__m128i ty, __m128i tb, __m128i tg, __m128i tr,
								     __m128i alpha, uint8_t *dst)
{
	const __m128i interleave = _mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
	__m128i b = _mm_srai_epi16(_mm_add_epi16(ty, tb), 5);
	__m128i g = _mm_srai_epi16(_mm_add_epi16(ty, tg), 5);
	__m128i r = _mm_srai_epi16(_mm_add_epi16(ty, tr), 5);
	__m128i bg = _mm_shuffle_epi8(_mm_packus_epi16(b, g), interleave); /* B0 G0 B1 G1 ... */
	__m128i ra = _mm_shuffle_epi8(_mm_packus_epi16(r, alpha), interleave);
	_mm_storeu_si128((__m128i *)dst, _mm_unpacklo_epi16(bg, ra));
	_mm_storeu_si128((__m128i *)(dst + 16), _mm_unpackhi_epi16(bg, ra));
}

__attribute__((target("ssse3"))) static void yuv_to_bgra_row_ssse3(const uint8_t *y, const uint8_t *u, const uint8_t *v,
								   const uint8_t *a, uint8_t *dst, uint32_t width,
								   int xshift, const struct yuv_matrix *m)
{
	const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
	const __m128i kys = _mm_set1_epi16(m->ys), kbu = _mm_set1_epi16(m->bu), kgu = _mm_set1_epi16(m->gu);
	const __m128i kgv = _mm_set1_epi16(m->gv), krv = _mm_set1_epi16(m->rv), kk = _mm_set1_epi16(m->k);
	const __m128i opaque = _mm_set1_epi16(255);
	uint32_t x = 0;

	/* Eight chroma samples per step: sixteen pixels of 4:2:x, eight of 4:4:4. */
	uint32_t step = xshift ? 16 : 8;
	for (; x + step <= width; x += step) {
		__m128i uu = _mm_slli_epi16(
			_mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(u + (x >> xshift))), zero),
				      c128),
			7);
		__m128i vv = _mm_slli_epi16(
			_mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(v + (x >> xshift))), zero),
				      c128),
			7);
		__m128i tb = _mm_add_epi16(_mm_mulhrs_epi16(uu, kbu), kk);
		__m128i tr = _mm_add_epi16(_mm_mulhrs_epi16(vv, krv), kk);
		__m128i tg = _mm_add_epi16(_mm_add_epi16(_mm_mulhrs_epi16(uu, kgu), _mm_mulhrs_epi16(vv, kgv)), kk);
		for (uint32_t h = 0; h < step / 8; h++) {
			uint32_t px = x + h * 8;
			__m128i t_b = tb, t_g = tg, t_r = tr;
			if (xshift) {
				t_b = h ? _mm_unpackhi_epi16(tb, tb) : _mm_unpacklo_epi16(tb, tb);
				t_g = h ? _mm_unpackhi_epi16(tg, tg) : _mm_unpacklo_epi16(tg, tg);
				t_r = h ? _mm_unpackhi_epi16(tr, tr) : _mm_unpacklo_epi16(tr, tr);
			}
			__m128i yy = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(y + px)), zero);
			__m128i ty = _mm_mulhrs_epi16(_mm_slli_epi16(yy, 6), kys);
			__m128i alpha =
				a ? _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(a + px)), zero) : opaque;
			yuv_store8_ssse3(ty, t_b, t_g, t_r, alpha, dst + (size_t)px * 4);
		}
	}
	yuv_to_bgra_row_c_from(y, u, v, a, dst, x, width, xshift, m);
}

/* ---- AVX2 rows ---- */

/* Luma of eight pixels as 32-bit lanes: the byte products of the high and low weight parts, summed per pixel as
 * 128 * high + low, which is the weights' dot product exactly. */
__attribute__((target("avx2"))) static inline __m256i luma8_avx2(__m256i px, __m256i hi, __m256i lo, __m256i k128,
								 __m256i ones, __m256i bias)
{
	__m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_maddubs_epi16(px, hi), k128),
				       _mm256_madd_epi16(_mm256_maddubs_epi16(px, lo), ones));
	return _mm256_srai_epi32(_mm256_add_epi32(sum, bias), 14);
}

__attribute__((target("avx2"))) static void rgb_to_y_row_avx2(const uint8_t *src, uint8_t *dst, uint32_t width,
							      const struct rgb_matrix *m)
{
	if (!m->y_bytes) {
		rgb_to_y_row_sse2(src, dst, width, m);
		return;
	}
	int32_t hi4, lo4;
	memcpy(&hi4, m->y_hi, 4);
	memcpy(&lo4, m->y_lo, 4);
	const __m256i hi = _mm256_set1_epi32(hi4), lo = _mm256_set1_epi32(lo4);
	const __m256i k128 = _mm256_set1_epi16(128), ones = _mm256_set1_epi16(1);
	const __m256i bias = _mm256_set1_epi32(m->y_bias);
	const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	uint32_t x = 0;

	for (; x + 32 <= width; x += 32) {
		const uint8_t *p = src + (size_t)x * 4;
		__m256i y0 = luma8_avx2(_mm256_loadu_si256((const __m256i *)p), hi, lo, k128, ones, bias);
		__m256i y1 = luma8_avx2(_mm256_loadu_si256((const __m256i *)(p + 32)), hi, lo, k128, ones, bias);
		__m256i y2 = luma8_avx2(_mm256_loadu_si256((const __m256i *)(p + 64)), hi, lo, k128, ones, bias);
		__m256i y3 = luma8_avx2(_mm256_loadu_si256((const __m256i *)(p + 96)), hi, lo, k128, ones, bias);
		/* the packs work within lanes: pixels come out in groups of four to put back in order */
		__m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(y0, y1), _mm256_packs_epi32(y2, y3));
		_mm256_storeu_si256((__m256i *)(dst + x), _mm256_permutevar8x32_epi32(bytes, order));
	}
	if (x < width) {
		_mm256_zeroupper();
		rgb_to_y_row_sse2(src + (size_t)x * 4, dst + x, width - x, m);
	}
}

/* Channel sums of the 2x2 blocks of four pixels of two rows: [B G R A] of each block as 16-bit lanes. */
__attribute__((target("avx2"))) static inline __m256i block_sums_avx2(const uint8_t *row0, const uint8_t *row1)
{
	/* per lane: the two pixels of each block side by side channel by channel, then summed in pairs */
	const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6,
					       3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
	const __m256i ones = _mm256_set1_epi8(1);
	__m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)row0), pairs);
	__m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i *)row1), pairs);
	return _mm256_add_epi16(_mm256_maddubs_epi16(a, ones), _mm256_maddubs_epi16(b, ones));
}

/* [U V] of each of the four 2x2 blocks of eight pixels of two rows, as 32-bit lanes after the shift: one product
 * pair of a block's channel sums gives U's part of channels 0, 1 and V's of 2, 3, the other the rest; after a swap
 * of the other's halves one add gives U and V side by side, in the order NV12 stores them. */
__attribute__((target("avx2"))) static inline __m256i block_uv_avx2(const uint8_t *row0, const uint8_t *row1,
								    __m256i pw, __m256i qw, __m256i bias)
{
	__m256i s = block_sums_avx2(row0, row1);
	__m256i uv = _mm256_add_epi32(_mm256_madd_epi16(s, pw),
				      _mm256_shuffle_epi32(_mm256_madd_epi16(s, qw), _MM_SHUFFLE(2, 3, 0, 1)));
	return _mm256_srai_epi32(_mm256_add_epi32(uv, bias), 16);
}

__attribute__((target("avx2"))) static void rgb_to_uv_row_avx2(const uint8_t *row0, const uint8_t *row1, uint32_t width,
							       uint8_t *u, uint8_t *v, uint32_t step,
							       const struct rgb_matrix *m)
{
	const __m256i pw =
		_mm256_set1_epi64x((int64_t)((uint64_t)(uint16_t)m->u[0] | (uint64_t)(uint16_t)m->u[1] << 16 |
					     (uint64_t)(uint16_t)m->v[2] << 32 | (uint64_t)(uint16_t)m->v[3] << 48));
	const __m256i qw =
		_mm256_set1_epi64x((int64_t)((uint64_t)(uint16_t)m->v[0] | (uint64_t)(uint16_t)m->v[1] << 16 |
					     (uint64_t)(uint16_t)m->u[2] << 32 | (uint64_t)(uint16_t)m->u[3] << 48));
	const __m256i bias = _mm256_set1_epi32(m->uv_bias);
	/* after the packs lane 0 holds the U V pairs of blocks 0 1 4 5 8 9 12 13, lane 1 those of 2 3 6 7 10 11 14 15
	 */
	const __m256i pair_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
	/* planar output: per lane the U bytes, then the V bytes; then the lanes' U halves together */
	const __m256i u_first = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8,
						 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
	const __m256i planes = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3,
						10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
	uint32_t cx = 0;

	/* Sixteen chroma samples (thirty-two pixels of each row) per step. */
	for (; cx * 2 + 32 <= width; cx += 16) {
		size_t off = (size_t)cx * 8;
		/* blocks 0 1 | 2 3, 4 5 | 6 7, ... as U V in 32-bit lanes */
		__m256i uv01 = _mm256_packs_epi32(block_uv_avx2(row0 + off, row1 + off, pw, qw, bias),
						  block_uv_avx2(row0 + off + 32, row1 + off + 32, pw, qw, bias));
		__m256i uv23 = _mm256_packs_epi32(block_uv_avx2(row0 + off + 64, row1 + off + 64, pw, qw, bias),
						  block_uv_avx2(row0 + off + 96, row1 + off + 96, pw, qw, bias));
		__m256i bytes = _mm256_packus_epi16(uv01, uv23);
		if (step == 2) {
			_mm256_storeu_si256((__m256i *)(u + (size_t)cx * 2),
					    _mm256_permutevar8x32_epi32(bytes, pair_order));
		} else {
			/* lane 0: U of blocks 0 1 4 5 8 9 12 13, V of the same; lane 1 the others */
			__m256i split =
				_mm256_permute4x64_epi64(_mm256_shuffle_epi8(bytes, u_first), _MM_SHUFFLE(3, 1, 2, 0));
			/* lane 0: U 0 1 4 5 8 9 12 13 2 3 6 7 10 11 14 15, lane 1 the V alike */
			split = _mm256_shuffle_epi8(split, planes);
			_mm_storeu_si128((__m128i *)(u + cx), _mm256_castsi256_si128(split));
			_mm_storeu_si128((__m128i *)(v + cx), _mm256_extracti128_si256(split, 1));
		}
	}
	if (cx * 2 < width) {
		_mm256_zeroupper();
		rgb_to_uv_row_sse2(row0 + (size_t)cx * 8, row1 + (size_t)cx * 8, width - cx * 2, u + (size_t)cx * step,
				   v + (size_t)cx * step, step, m);
	}
}

/* Sixteen pixels from their luma and their chroma terms (16-bit lanes in pixel order). */
__attribute__((target("avx2"))) static inline void yuv_store16_avx2(__m256i ty, __m256i tb, __m256i tg, __m256i tr,
								    __m256i alpha, uint8_t *dst)
{
	const __m256i interleave = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2,
						    10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
	__m256i b = _mm256_srai_epi16(_mm256_add_epi16(ty, tb), 5);
	__m256i g = _mm256_srai_epi16(_mm256_add_epi16(ty, tg), 5);
	__m256i r = _mm256_srai_epi16(_mm256_add_epi16(ty, tr), 5);
	/* within lanes: pixels 0-7 | 8-15 */
	__m256i bg = _mm256_shuffle_epi8(_mm256_packus_epi16(b, g), interleave);
	__m256i ra = _mm256_shuffle_epi8(_mm256_packus_epi16(r, alpha), interleave);
	__m256i lo = _mm256_unpacklo_epi16(bg, ra), hi = _mm256_unpackhi_epi16(bg, ra);
	_mm256_storeu_si256((__m256i *)dst, _mm256_permute2x128_si256(lo, hi, 0x20));
	_mm256_storeu_si256((__m256i *)(dst + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

/* The constants of the YUV -> BGRA rows, loaded once per row. */
struct yuv_consts_avx2 {
	__m256i ys, bu, gu, gv, rv, k, order;
};

__attribute__((target("avx2"))) static inline struct yuv_consts_avx2 yuv_consts_avx2(const struct yuv_matrix *m)
{
	struct yuv_consts_avx2 c = {
		_mm256_set1_epi16(m->ys),
		_mm256_set1_epi16(m->bu),
		_mm256_set1_epi16(m->gu),
		_mm256_set1_epi16(m->gv),
		_mm256_set1_epi16(m->rv),
		_mm256_set1_epi16(m->k),
		/* the 4-byte groups of 32 pixels (or of 16 chroma pairs) as 0 2 4 6 | 1 3 5 7 */
		_mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7),
	};
	return c;
}

/* Thirty-two pixels of 4:2:x. The work runs in an order that lets every step stay within the 128-bit lanes: 16-bit
 * vectors hold pixels 0-3 8-11 | 4-7 12-15 (and 16-31 alike), so that the final unpacks give pixels 0-7, 8-15, ...
 * in order. `uu` and `vv` are the sixteen chroma samples as (sample - 128) << 7 in the order 0 1 4 5 8 9 12 13 |
 * 2 3 6 7 10 11 14 15; `alpha` the 32 alpha bytes in the order of `c->order`. */
__attribute__((target("avx2"))) static inline void yuv_chroma32_avx2(__m256i uu, __m256i vv, const uint8_t *y,
								     __m256i alpha, uint8_t *dst,
								     const struct yuv_consts_avx2 *c)
{
	const __m256i zero = _mm256_setzero_si256();
	__m256i tb = _mm256_mulhrs_epi16(uu, c->bu);
	__m256i tr = _mm256_mulhrs_epi16(vv, c->rv);
	__m256i tg = _mm256_add_epi16(_mm256_mulhrs_epi16(uu, c->gu), _mm256_mulhrs_epi16(vv, c->gv));
	__m256i yb = _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i *)y), c->order);
	__m256i ty0 = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpacklo_epi8(yb, zero), 6), c->ys),
				       c->k);
	__m256i ty1 = _mm256_add_epi16(_mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_unpackhi_epi8(yb, zero), 6), c->ys),
				       c->k);
	/* each sample for two pixels; >> 5 as a multiply by 2^11 keeping the high half */
	const __m256i shift5 = _mm256_set1_epi16(1 << 11);
#define CHANNEL(t)                                                                                          \
	_mm256_packus_epi16(_mm256_mulhi_epi16(_mm256_add_epi16(ty0, _mm256_unpacklo_epi16(t, t)), shift5), \
			    _mm256_mulhi_epi16(_mm256_add_epi16(ty1, _mm256_unpackhi_epi16(t, t)), shift5))
	__m256i b = CHANNEL(tb), g = CHANNEL(tg), r = CHANNEL(tr);
#undef CHANNEL
	__m256i bg0 = _mm256_unpacklo_epi8(b, g), bg1 = _mm256_unpackhi_epi8(b, g);
	__m256i ra0 = _mm256_unpacklo_epi8(r, alpha), ra1 = _mm256_unpackhi_epi8(r, alpha);
	_mm256_storeu_si256((__m256i *)dst, _mm256_unpacklo_epi16(bg0, ra0));
	_mm256_storeu_si256((__m256i *)(dst + 32), _mm256_unpackhi_epi16(bg0, ra0));
	_mm256_storeu_si256((__m256i *)(dst + 64), _mm256_unpacklo_epi16(bg1, ra1));
	_mm256_storeu_si256((__m256i *)(dst + 96), _mm256_unpackhi_epi16(bg1, ra1));
}

/* Sixteen samples of a chroma plane in the order yuv_chroma32_avx2 takes. */
__attribute__((target("avx2"))) static inline __m256i chroma_plane16_avx2(const uint8_t *p,
									  const struct yuv_consts_avx2 *c)
{
	__m256i w = _mm256_permutevar8x32_epi32(_mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)p)), c->order);
	return _mm256_slli_epi16(_mm256_sub_epi16(w, _mm256_set1_epi16(128)), 7);
}

/* Sixteen chroma bytes as (sample - 128) << 7. */
__attribute__((target("avx2"))) static inline __m256i chroma16_avx2(__m128i bytes)
{
	return _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), _mm256_set1_epi16(128)), 7);
}

__attribute__((target("avx2"))) static void yuv_to_bgra_row_avx2(const uint8_t *y, const uint8_t *u, const uint8_t *v,
								 const uint8_t *a, uint8_t *dst, uint32_t width,
								 int xshift, const struct yuv_matrix *m)
{
	uint32_t x = 0;
	if (xshift) {
		const struct yuv_consts_avx2 c = yuv_consts_avx2(m);
		const __m256i opaque = _mm256_set1_epi8(-1);
		for (; x + 32 <= width; x += 32) {
			__m256i alpha =
				a ? _mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i *)(a + x)), c.order)
				  : opaque;
			yuv_chroma32_avx2(chroma_plane16_avx2(u + x / 2, &c), chroma_plane16_avx2(v + x / 2, &c), y + x,
					  alpha, dst + (size_t)x * 4, &c);
		}
	} else {
		const __m256i kys = _mm256_set1_epi16(m->ys), kk = _mm256_set1_epi16(m->k);
		const __m256i opaque = _mm256_set1_epi16(255);
		for (; x + 16 <= width; x += 16) {
			__m256i uu = chroma16_avx2(_mm_loadu_si128((const __m128i *)(u + x)));
			__m256i vv = chroma16_avx2(_mm_loadu_si128((const __m128i *)(v + x)));
			__m256i tb = _mm256_add_epi16(_mm256_mulhrs_epi16(uu, _mm256_set1_epi16(m->bu)), kk);
			__m256i tr = _mm256_add_epi16(_mm256_mulhrs_epi16(vv, _mm256_set1_epi16(m->rv)), kk);
			__m256i tg =
				_mm256_add_epi16(_mm256_add_epi16(_mm256_mulhrs_epi16(uu, _mm256_set1_epi16(m->gu)),
								  _mm256_mulhrs_epi16(vv, _mm256_set1_epi16(m->gv))),
						 kk);
			__m256i yy = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(y + x)));
			__m256i alpha = a ? _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(a + x))) : opaque;
			yuv_store16_avx2(_mm256_mulhrs_epi16(_mm256_slli_epi16(yy, 6), kys), tb, tg, tr, alpha,
					 dst + (size_t)x * 4);
		}
	}
	if (x < width) {
		_mm256_zeroupper();
		yuv_to_bgra_row_ssse3(y + x, u + (x >> xshift), v + (x >> xshift), a ? a + x : NULL,
				      dst + (size_t)x * 4, width - x, xshift, m);
	}
}

__attribute__((target("avx2"))) static void nv12_to_bgra_row_avx2(const uint8_t *y, const uint8_t *uv, uint8_t *dst,
								  uint32_t width, const struct yuv_matrix *m)
{
	const struct yuv_consts_avx2 c = yuv_consts_avx2(m);
	/* per lane the U bytes, then the V bytes */
	const __m256i split = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10,
					       12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
	const __m256i zero = _mm256_setzero_si256(), bias = _mm256_set1_epi8(-128), opaque = _mm256_set1_epi8(-1);
	uint32_t x = 0;
	for (; x + 32 <= width; x += 32) {
		/* (sample - 128) as signed bytes, in the high byte of each 16-bit lane: then one shift right */
		__m256i pairs = _mm256_xor_si256(
			_mm256_shuffle_epi8(
				_mm256_permutevar8x32_epi32(_mm256_loadu_si256((const __m256i *)(uv + x)), c.order),
				split),
			bias);
		__m256i uu = _mm256_srai_epi16(_mm256_unpacklo_epi8(zero, pairs), 1);
		__m256i vv = _mm256_srai_epi16(_mm256_unpackhi_epi8(zero, pairs), 1);
		yuv_chroma32_avx2(uu, vv, y + x, opaque, dst + (size_t)x * 4, &c);
	}
	if (x < width)
		_mm256_zeroupper();
	nv12_to_bgra_row_c_from(y, uv, dst, x, width, m);
}

/* ---- AVX-512 rows (BW and VL) ---- */

#define AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))

AVX512 static inline __m512i luma16_avx512(__m512i px, __m512i hi, __m512i lo, __m512i k128, __m512i ones, __m512i bias)
{
	__m512i sum = _mm512_add_epi32(_mm512_madd_epi16(_mm512_maddubs_epi16(px, hi), k128),
				       _mm512_madd_epi16(_mm512_maddubs_epi16(px, lo), ones));
	return _mm512_srai_epi32(_mm512_add_epi32(sum, bias), 14);
}

AVX512 static void rgb_to_y_row_avx512(const uint8_t *src, uint8_t *dst, uint32_t width, const struct rgb_matrix *m)
{
	if (!m->y_bytes) {
		rgb_to_y_row_sse2(src, dst, width, m);
		return;
	}
	int32_t hi4, lo4;
	memcpy(&hi4, m->y_hi, 4);
	memcpy(&lo4, m->y_lo, 4);
	const __m512i hi = _mm512_set1_epi32(hi4), lo = _mm512_set1_epi32(lo4);
	const __m512i k128 = _mm512_set1_epi16(128), ones = _mm512_set1_epi16(1);
	const __m512i bias = _mm512_set1_epi32(m->y_bias);
	/* after the in-lane packs lane L holds pixels 4L.. of each of the four groups of sixteen */
	const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
	uint32_t x = 0;

	for (; x + 64 <= width; x += 64) {
		const uint8_t *p = src + (size_t)x * 4;
		__m512i y0 = luma16_avx512(_mm512_loadu_si512(p), hi, lo, k128, ones, bias);
		__m512i y1 = luma16_avx512(_mm512_loadu_si512(p + 64), hi, lo, k128, ones, bias);
		__m512i y2 = luma16_avx512(_mm512_loadu_si512(p + 128), hi, lo, k128, ones, bias);
		__m512i y3 = luma16_avx512(_mm512_loadu_si512(p + 192), hi, lo, k128, ones, bias);
		__m512i bytes = _mm512_packus_epi16(_mm512_packs_epi32(y0, y1), _mm512_packs_epi32(y2, y3));
		_mm512_storeu_si512(dst + x, _mm512_permutexvar_epi32(order, bytes));
	}
	rgb_to_y_row_avx2(src + (size_t)x * 4, dst + x, width - x, m);
}

/* [U V] of each 2x2 block of the sixteen pixels of two rows, as 32-bit lanes before the shift: the channel sums
 * weighted so that one product pair holds U's first half and V's second, the other the rest. */
AVX512 static inline __m512i block_uv_avx512(const uint8_t *row0, const uint8_t *row1, __m512i p_weights,
					     __m512i q_weights, __m512i bias)
{
	const __m512i pairs =
		_mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
	const __m512i ones = _mm512_set1_epi8(1);
	__m512i a = _mm512_shuffle_epi8(_mm512_loadu_si512(row0), pairs);
	__m512i b = _mm512_shuffle_epi8(_mm512_loadu_si512(row1), pairs);
	__m512i sums = _mm512_add_epi16(_mm512_maddubs_epi16(a, ones), _mm512_maddubs_epi16(b, ones));
	__m512i p = _mm512_madd_epi16(sums, p_weights); /* U of channels 0, 1 | V of 2, 3 */
	__m512i q = _mm512_madd_epi16(sums, q_weights); /* V of channels 0, 1 | U of 2, 3 */
	__m512i uv = _mm512_add_epi32(p, _mm512_shuffle_epi32(q, _MM_PERM_CDAB));
	return _mm512_srai_epi32(_mm512_add_epi32(uv, bias), 16);
}

AVX512 static void rgb_to_uv_row_avx512(const uint8_t *row0, const uint8_t *row1, uint32_t width, uint8_t *u,
					uint8_t *v, uint32_t step, const struct rgb_matrix *m)
{
	const __m512i pw =
		_mm512_set1_epi64((int64_t)((uint64_t)(uint16_t)m->u[0] | (uint64_t)(uint16_t)m->u[1] << 16 |
					    (uint64_t)(uint16_t)m->v[2] << 32 | (uint64_t)(uint16_t)m->v[3] << 48));
	const __m512i qw =
		_mm512_set1_epi64((int64_t)((uint64_t)(uint16_t)m->v[0] | (uint64_t)(uint16_t)m->v[1] << 16 |
					    (uint64_t)(uint16_t)m->u[2] << 32 | (uint64_t)(uint16_t)m->u[3] << 48));
	const __m512i bias = _mm512_set1_epi32(m->uv_bias);
	/* lane L holds blocks 2L, 2L + 1 and 8 + 2L, 9 + 2L; put them in order */
	const __m512i pair_order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
	const __m512i u_first =
		_mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15));
	static const uint16_t plane_index[32] = {0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27};
	const __m512i planes = _mm512_loadu_si512(plane_index);
	uint32_t cx = 0;

	/* Sixteen chroma samples (thirty-two pixels of each row) per step. */
	for (; cx * 2 + 32 <= width; cx += 16) {
		size_t off = (size_t)cx * 8;
		__m512i a = block_uv_avx512(row0 + off, row1 + off, pw, qw, bias);           /* blocks 0-7 */
		__m512i b = block_uv_avx512(row0 + off + 64, row1 + off + 64, pw, qw, bias); /* blocks 8-15 */
		__m512i uv16 = _mm512_packs_epi32(a, b); /* lane L: U V of blocks 2L, 2L+1, 8+2L, 9+2L */
		if (step == 2) {
			__m512i bytes = _mm512_permutexvar_epi32(pair_order, _mm512_packus_epi16(uv16, uv16));
			_mm256_storeu_si256((__m256i *)(u + (size_t)cx * 2), _mm512_castsi512_si256(bytes));
		} else {
			__m512i bytes = _mm512_packus_epi16(_mm512_shuffle_epi8(uv16, u_first), uv16);
			__m256i both = _mm512_castsi512_si256(_mm512_permutexvar_epi16(planes, bytes));
			_mm_storeu_si128((__m128i *)(u + cx), _mm256_castsi256_si128(both));
			_mm_storeu_si128((__m128i *)(v + cx), _mm256_extracti128_si256(both, 1));
		}
	}
	rgb_to_uv_row_avx2(row0 + (size_t)cx * 8, row1 + (size_t)cx * 8, width - cx * 2, u + (size_t)cx * step,
			   v + (size_t)cx * step, step, m);
}

/* Thirty-two pixels from their luma and chroma terms (16-bit lanes in pixel order). */
AVX512 static inline void yuv_store32_avx512(__m512i ty, __m512i tb, __m512i tg, __m512i tr, __m512i alpha,
					     uint8_t *dst)
{
	const __m512i interleave =
		_mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
	__m512i b = _mm512_srai_epi16(_mm512_add_epi16(ty, tb), 5);
	__m512i g = _mm512_srai_epi16(_mm512_add_epi16(ty, tg), 5);
	__m512i r = _mm512_srai_epi16(_mm512_add_epi16(ty, tr), 5);
	__m512i bg = _mm512_shuffle_epi8(_mm512_packus_epi16(b, g), interleave);
	__m512i ra = _mm512_shuffle_epi8(_mm512_packus_epi16(r, alpha), interleave);
	/* lane L: pixels 8L..8L+3 | 8L+4..8L+7 */
	__m512i lo = _mm512_unpacklo_epi16(bg, ra), hi = _mm512_unpackhi_epi16(bg, ra);
	_mm512_storeu_si512(dst, _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), hi));
	_mm512_storeu_si512(dst + 64, _mm512_permutex2var_epi64(lo, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), hi));
}

/* Sixty-four pixels of 4:2:x from thirty-two chroma samples. */
AVX512 static inline void yuv_chroma64_avx512(__m512i uu, __m512i vv, const uint8_t *y, const uint8_t *a, uint8_t *dst,
					      const struct yuv_matrix *m)
{
	const __m512i kys = _mm512_set1_epi16(m->ys), kk = _mm512_set1_epi16(m->k);
	static const uint16_t doubled[32] = {0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,
					     8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15};
	const __m512i first = _mm512_loadu_si512(doubled);
	const __m512i second = _mm512_add_epi16(first, _mm512_set1_epi16(16));
	const __m512i opaque = _mm512_set1_epi16(255);
	__m512i tb = _mm512_add_epi16(_mm512_mulhrs_epi16(uu, _mm512_set1_epi16(m->bu)), kk);
	__m512i tr = _mm512_add_epi16(_mm512_mulhrs_epi16(vv, _mm512_set1_epi16(m->rv)), kk);
	__m512i tg = _mm512_add_epi16(_mm512_add_epi16(_mm512_mulhrs_epi16(uu, _mm512_set1_epi16(m->gu)),
						       _mm512_mulhrs_epi16(vv, _mm512_set1_epi16(m->gv))),
				      kk);
	for (int h = 0; h < 2; h++) {
		const __m512i idx = h ? second : first;
		__m512i yy = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i *)(y + h * 32)));
		__m512i alpha = a ? _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i *)(a + h * 32))) : opaque;
		yuv_store32_avx512(_mm512_mulhrs_epi16(_mm512_slli_epi16(yy, 6), kys),
				   _mm512_permutexvar_epi16(idx, tb), _mm512_permutexvar_epi16(idx, tg),
				   _mm512_permutexvar_epi16(idx, tr), alpha, dst + h * 128);
	}
}

AVX512 static inline __m512i chroma32_avx512(__m256i bytes)
{
	return _mm512_slli_epi16(_mm512_sub_epi16(_mm512_cvtepu8_epi16(bytes), _mm512_set1_epi16(128)), 7);
}

AVX512 static void yuv_to_bgra_row_avx512(const uint8_t *y, const uint8_t *u, const uint8_t *v, const uint8_t *a,
					  uint8_t *dst, uint32_t width, int xshift, const struct yuv_matrix *m)
{
	uint32_t x = 0;
	if (xshift) {
		for (; x + 64 <= width; x += 64)
			yuv_chroma64_avx512(chroma32_avx512(_mm256_loadu_si256((const __m256i *)(u + x / 2))),
					    chroma32_avx512(_mm256_loadu_si256((const __m256i *)(v + x / 2))), y + x,
					    a ? a + x : NULL, dst + (size_t)x * 4, m);
	}
	yuv_to_bgra_row_avx2(y + x, u + (x >> xshift), v + (x >> xshift), a ? a + x : NULL, dst + (size_t)x * 4,
			     width - x, xshift, m);
}

AVX512 static void nv12_to_bgra_row_avx512(const uint8_t *y, const uint8_t *uv, uint8_t *dst, uint32_t width,
					   const struct yuv_matrix *m)
{
	const __m512i split =
		_mm512_broadcast_i32x4(_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15));
	const __m512i halves = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
	uint32_t x = 0;
	for (; x + 64 <= width; x += 64) {
		__m512i pairs =
			_mm512_permutexvar_epi64(halves, _mm512_shuffle_epi8(_mm512_loadu_si512(uv + x), split));
		yuv_chroma64_avx512(chroma32_avx512(_mm512_castsi512_si256(pairs)),
				    chroma32_avx512(_mm512_extracti64x4_epi64(pairs, 1)), y + x, NULL,
				    dst + (size_t)x * 4, m);
	}
	nv12_to_bgra_row_avx2(y + x, uv + x, dst + (size_t)x * 4, width - x, m);
}
#endif

/* ---- the table ---- */

static bool always(void)
{
	return true;
}

static const struct convert_rows rows_c = {
	.name = "c",
	.usable = always,
	.rgb_to_y = rgb_to_y_row_c,
	.rgb_to_uv = rgb_to_uv_row_c,
	.yuv_to_bgra = yuv_to_bgra_row_c,
	.nv12_to_bgra = nv12_to_bgra_row_c,
};

#ifdef HAVE_X86_ROWS
static bool has_ssse3(void)
{
	return __builtin_cpu_supports("ssse3");
}

static bool has_avx2(void)
{
	return __builtin_cpu_supports("avx2");
}

static bool has_avx512(void)
{
	return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
	       __builtin_cpu_supports("avx512vl");
}

/* The SSSE3 rows read NV12 through the planar ones, a row's chroma split first. */
__attribute__((target("ssse3"))) static void nv12_to_bgra_row_ssse3(const uint8_t *y, const uint8_t *uv, uint8_t *dst,
								    uint32_t width, const struct yuv_matrix *m)
{
	uint8_t u[256], v[256];
	for (uint32_t x = 0; x < width; x += 512) {
		uint32_t n = width - x < 512 ? width - x : 512, cn = (n + 1) / 2;
		for (uint32_t i = 0; i < cn; i++) {
			u[i] = uv[x + i * 2];
			v[i] = uv[x + i * 2 + 1];
		}
		yuv_to_bgra_row_ssse3(y + x, u, v, NULL, dst + (size_t)x * 4, n, 1, m);
	}
}

static const struct convert_rows rows_ssse3 = {
	.name = "ssse3",
	.usable = has_ssse3,
	.rgb_to_y = rgb_to_y_row_sse2,
	.rgb_to_uv = rgb_to_uv_row_sse2,
	.yuv_to_bgra = yuv_to_bgra_row_ssse3,
	.nv12_to_bgra = nv12_to_bgra_row_ssse3,
};

static const struct convert_rows rows_avx2 = {
	.name = "avx2",
	.usable = has_avx2,
	.rgb_to_y = rgb_to_y_row_avx2,
	.rgb_to_uv = rgb_to_uv_row_avx2,
	.yuv_to_bgra = yuv_to_bgra_row_avx2,
	.nv12_to_bgra = nv12_to_bgra_row_avx2,
};

static const struct convert_rows rows_avx512 = {
	.name = "avx512",
	.usable = has_avx512,
	.rgb_to_y = rgb_to_y_row_avx512,
	.rgb_to_uv = rgb_to_uv_row_avx512,
	.yuv_to_bgra = yuv_to_bgra_row_avx512,
	.nv12_to_bgra = nv12_to_bgra_row_avx512,
};
#endif

static const struct convert_rows *const variants[] = {
#ifdef HAVE_X86_ROWS
	&rows_avx512,
	&rows_avx2,
	&rows_ssse3,
#endif
	&rows_c,
};

#define NUM_VARIANTS (sizeof(variants) / sizeof(variants[0]))

static const struct convert_rows *chosen;
static const struct convert_rows *forced;
static pthread_once_t choose_once = PTHREAD_ONCE_INIT;

static void choose(void)
{
	for (size_t i = 0; i < NUM_VARIANTS; i++) {
		if (variants[i]->usable()) {
			chosen = variants[i];
			return;
		}
	}
}

const struct convert_rows *video_convert_rows(void)
{
	const struct convert_rows *f = __atomic_load_n(&forced, __ATOMIC_ACQUIRE);
	if (f)
		return f;
	pthread_once(&choose_once, choose);
	return chosen;
}

const char *video_convert_rows_name(size_t i)
{
	return i < NUM_VARIANTS ? variants[i]->name : NULL;
}

bool video_convert_force_rows(const char *name)
{
	const struct convert_rows *f = NULL;
	if (name) {
		for (size_t i = 0; i < NUM_VARIANTS && !f; i++)
			if (strcmp(variants[i]->name, name) == 0 && variants[i]->usable())
				f = variants[i];
		if (!f)
			return false;
	}
	__atomic_store_n(&forced, f, __ATOMIC_RELEASE);
	return true;
}
