/* SSE2 compositing of 8-bit images: nearest and bilinear sampling through any affine map (a separable pass for
 * scale-only maps), then the common operations row by row. The fixed-point arithmetic is the reference's, so
 * results match it exactly. Masks, solid sources, high-quality filters and the rarer operations are declined. */

#include "graphics/cpu-ops-internal.h"
#include "util/bmem.h"
#include "util/threading.h"

#include <pixman.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>

/* The widest loops run on AVX2 where the processor has it, chosen at run time so one build serves every x86-64
 * machine; they keep the same arithmetic, so results do not depend on which ran. */
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define CPU_AVX2 1
#define AVX2_FN __attribute__((target("avx2")))

/* -1: not asked yet; 0/1: the processor's answer. */
static volatile long avx2_present = -1;
static volatile bool avx2_disallowed;

static bool use_avx2(void)
{
	long v = os_atomic_load_long(&avx2_present);
	if (v < 0) {
		__builtin_cpu_init();
		v = __builtin_cpu_supports("avx2") ? 1 : 0;
		os_atomic_store_long(&avx2_present, v);
	}
	return v && !os_atomic_load_bool(&avx2_disallowed);
}
#else
static bool use_avx2(void)
{
	return false;
}
#endif

void cpu_sse2_allow_avx2(bool allow)
{
#if defined(CPU_AVX2)
	os_atomic_store_bool(&avx2_disallowed, !allow);
#else
	(void)allow;
#endif
}

/* ---- row blending ---- */

/* (a * b + 128) / 255 rounded, on eight 16-bit lanes holding 8-bit values. */
static inline __m128i mul_un8(__m128i a, __m128i b)
{
	__m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(0x80));
	return _mm_mulhi_epu16(t, _mm_set1_epi16(0x0101));
}

/* Alpha of each of two pixels broadcast over its four lanes. */
static inline __m128i expand_alpha(__m128i px16)
{
	__m128i a = _mm_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
	return _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
}

#if defined(CPU_AVX2)
AVX2_FN static inline __m256i mul_un8_avx2(__m256i a, __m256i b)
{
	__m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(0x80));
	return _mm256_mulhi_epu16(t, _mm256_set1_epi16(0x0101));
}

AVX2_FN static inline __m256i expand_alpha_avx2(__m256i px16)
{
	__m256i a = _mm256_shufflelo_epi16(px16, _MM_SHUFFLE(3, 3, 3, 3));
	return _mm256_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
}

/* Eight premultiplied pixels over d[0..7]; opaque and transparent runs skip the arithmetic. */
AVX2_FN static inline void over8_avx2(uint32_t *d, __m256i sv)
{
	const __m256i zero = _mm256_setzero_si256();
	const __m256i ff = _mm256_set1_epi16(0xff);
	unsigned amask = (unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(sv, _mm256_set1_epi8(-1)));
	if ((amask & 0x88888888u) == 0x88888888u) { /* eight opaque pixels */
		_mm256_storeu_si256((__m256i *)d, sv);
		return;
	}
	if (_mm256_testz_si256(sv, sv))
		return; /* eight transparent pixels */
	__m256i dv = _mm256_loadu_si256((const __m256i *)d);
	__m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
	__m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
	dlo = mul_un8_avx2(dlo, _mm256_xor_si256(expand_alpha_avx2(slo), ff));
	dhi = mul_un8_avx2(dhi, _mm256_xor_si256(expand_alpha_avx2(shi), ff));
	__m256i r = _mm256_packus_epi16(dlo, dhi);
	_mm256_storeu_si256((__m256i *)d, _mm256_adds_epu8(r, sv));
}

/* OVER and SCREEN eight pixels at a time; returns how many pixels it did (a multiple of eight). Unpacking and
 * packing both work within 128-bit lanes, so pixels come back in their order. */
AVX2_FN static int blend_row_avx2(enum cpu_op op, uint32_t *d, const uint32_t *s, int w)
{
	const __m256i zero = _mm256_setzero_si256();
	int i = 0;
	if (op == CPU_OP_OVER) {
		for (; i + 8 <= w; i += 8)
			over8_avx2(d + i, _mm256_loadu_si256((const __m256i *)(s + i)));
	} else if (op == CPU_OP_SCREEN) {
		for (; i + 8 <= w; i += 8) {
			__m256i sv = _mm256_loadu_si256((const __m256i *)(s + i));
			__m256i dv = _mm256_loadu_si256((const __m256i *)(d + i));
			__m256i slo = _mm256_unpacklo_epi8(sv, zero), shi = _mm256_unpackhi_epi8(sv, zero);
			__m256i dlo = _mm256_unpacklo_epi8(dv, zero), dhi = _mm256_unpackhi_epi8(dv, zero);
			__m256i rlo = _mm256_sub_epi16(_mm256_add_epi16(slo, dlo), mul_un8_avx2(slo, dlo));
			__m256i rhi = _mm256_sub_epi16(_mm256_add_epi16(shi, dhi), mul_un8_avx2(shi, dhi));
			_mm256_storeu_si256((__m256i *)(d + i), _mm256_packus_epi16(rlo, rhi));
		}
	}
	return i;
}
#endif

static void blend_row(enum cpu_op op, uint32_t *d, const uint32_t *s, int w)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i ff = _mm_set1_epi16(0xff);
	int i = 0;
#if defined(CPU_AVX2)
	if ((op == CPU_OP_OVER || op == CPU_OP_SCREEN) && w >= 8 && use_avx2())
		i = blend_row_avx2(op, d, s, w);
#endif

	switch (op) {
	case CPU_OP_SRC:
		memmove(d, s, sizeof(uint32_t) * (size_t)w);
		return;
	case CPU_OP_COLOR_ONLY: {
		const __m128i alpha = _mm_set1_epi32((int)0xff000000u);
		for (; i + 4 <= w; i += 4) {
			__m128i sv = _mm_loadu_si128((const __m128i *)(s + i));
			__m128i dv = _mm_loadu_si128((const __m128i *)(d + i));
			_mm_storeu_si128((__m128i *)(d + i),
					 _mm_or_si128(_mm_andnot_si128(alpha, sv), _mm_and_si128(alpha, dv)));
		}
		for (; i < w; i++)
			d[i] = (s[i] & 0x00ffffffu) | (d[i] & 0xff000000u);
		return;
	}
	case CPU_OP_ADD:
		for (; i + 4 <= w; i += 4) {
			__m128i sv = _mm_loadu_si128((const __m128i *)(s + i));
			__m128i dv = _mm_loadu_si128((const __m128i *)(d + i));
			_mm_storeu_si128((__m128i *)(d + i), _mm_adds_epu8(sv, dv));
		}
		break;
	case CPU_OP_SUBTRACT: {
		const __m128i rgb = _mm_set1_epi32(0x00ffffff);
		for (; i + 4 <= w; i += 4) {
			__m128i sv = _mm_and_si128(_mm_loadu_si128((const __m128i *)(s + i)), rgb);
			__m128i dv = _mm_loadu_si128((const __m128i *)(d + i));
			_mm_storeu_si128((__m128i *)(d + i), _mm_subs_epu8(dv, sv));
		}
		break;
	}
	case CPU_OP_OVER:
		for (; i + 4 <= w; i += 4) {
			__m128i sv = _mm_loadu_si128((const __m128i *)(s + i));
			int amask = _mm_movemask_epi8(_mm_cmpeq_epi8(sv, _mm_set1_epi8(-1)));
			if ((amask & 0x8888) == 0x8888) { /* four opaque pixels */
				_mm_storeu_si128((__m128i *)(d + i), sv);
				continue;
			}
			if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xffff)
				continue; /* four transparent pixels */
			__m128i dv = _mm_loadu_si128((const __m128i *)(d + i));
			__m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
			__m128i dlo = _mm_unpacklo_epi8(dv, zero), dhi = _mm_unpackhi_epi8(dv, zero);
			dlo = mul_un8(dlo, _mm_xor_si128(expand_alpha(slo), ff));
			dhi = mul_un8(dhi, _mm_xor_si128(expand_alpha(shi), ff));
			__m128i r = _mm_packus_epi16(dlo, dhi);
			_mm_storeu_si128((__m128i *)(d + i), _mm_adds_epu8(r, sv));
		}
		break;
	case CPU_OP_SCREEN:
		/* Premultiplied screen is s + d - s·d on every channel, alpha included. */
		for (; i + 4 <= w; i += 4) {
			__m128i sv = _mm_loadu_si128((const __m128i *)(s + i));
			__m128i dv = _mm_loadu_si128((const __m128i *)(d + i));
			__m128i slo = _mm_unpacklo_epi8(sv, zero), shi = _mm_unpackhi_epi8(sv, zero);
			__m128i dlo = _mm_unpacklo_epi8(dv, zero), dhi = _mm_unpackhi_epi8(dv, zero);
			__m128i rlo = _mm_sub_epi16(_mm_add_epi16(slo, dlo), mul_un8(slo, dlo));
			__m128i rhi = _mm_sub_epi16(_mm_add_epi16(shi, dhi), mul_un8(shi, dhi));
			_mm_storeu_si128((__m128i *)(d + i), _mm_packus_epi16(rlo, rhi));
		}
		break;
	default:
		return;
	}

	/* The last pixels of the row, one at a time with the same arithmetic. */
	for (; i < w; i++) {
		__m128i sv = _mm_cvtsi32_si128((int)s[i]);
		__m128i dv = _mm_cvtsi32_si128((int)d[i]);
		__m128i r;
		switch (op) {
		case CPU_OP_ADD:
			r = _mm_adds_epu8(sv, dv);
			break;
		case CPU_OP_SUBTRACT:
			r = _mm_subs_epu8(dv, _mm_and_si128(sv, _mm_set1_epi32(0x00ffffff)));
			break;
		case CPU_OP_OVER: {
			__m128i s16 = _mm_unpacklo_epi8(sv, zero), d16 = _mm_unpacklo_epi8(dv, zero);
			d16 = mul_un8(d16, _mm_xor_si128(expand_alpha(s16), ff));
			r = _mm_adds_epu8(_mm_packus_epi16(d16, zero), sv);
			break;
		}
		default: {
			__m128i s16 = _mm_unpacklo_epi8(sv, zero), d16 = _mm_unpacklo_epi8(dv, zero);
			r = _mm_packus_epi16(_mm_sub_epi16(_mm_add_epi16(s16, d16), mul_un8(s16, d16)), zero);
			break;
		}
		}
		d[i] = (uint32_t)_mm_cvtsi128_si32(r);
	}
}

/* Straight colour to premultiplied: colour times the pixel's own alpha. */
static void premultiply_row(uint32_t *p, int w)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i amask = _mm_set_epi16(0xff, 0, 0, 0, 0xff, 0, 0, 0);
	int i = 0;
	for (; i + 2 <= w; i += 2) {
		__m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + i)), zero);
		/* Alpha lanes multiply by 255 so they come back unchanged. */
		__m128i a = _mm_or_si128(expand_alpha(v), amask);
		_mm_storel_epi64((__m128i *)(p + i), _mm_packus_epi16(mul_un8(v, a), zero));
	}
	for (; i < w; i++) {
		__m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)p[i]), zero);
		__m128i a = _mm_or_si128(expand_alpha(v), amask);
		p[i] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(mul_un8(v, a), zero));
	}
}

/* Every channel of p[i] times the alpha of a[i]. */
static void in_alpha_row(uint32_t *p, const uint32_t *a, int w)
{
	const __m128i zero = _mm_setzero_si128();
	int i = 0;
	for (; i + 2 <= w; i += 2) {
		__m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + i)), zero);
		__m128i m = expand_alpha(_mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(a + i)), zero));
		_mm_storel_epi64((__m128i *)(p + i), _mm_packus_epi16(mul_un8(v, m), zero));
	}
	for (; i < w; i++) {
		__m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)p[i]), zero);
		__m128i m = expand_alpha(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)a[i]), zero));
		p[i] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(mul_un8(v, m), zero));
	}
}

/* ---- sampling ---- */

struct sampler {
	const struct cpu_source *src;
	pixman_transform_t t;
	bool opaque;
};

/* Pixels of an image whose alpha is read as 1. */
static void opaque_row(uint32_t *d, const uint32_t *s, int w)
{
	const __m128i alpha = _mm_set1_epi32((int)0xff000000u);
	int i = 0;
	for (; i + 4 <= w; i += 4)
		_mm_storeu_si128((__m128i *)(d + i), _mm_or_si128(_mm_loadu_si128((const __m128i *)(s + i)), alpha));
	for (; i < w; i++)
		d[i] = s[i] | 0xff000000u;
}

static inline uint32_t texel(const struct sampler *sm, int x, int y)
{
	const struct cpu_image *img = &sm->src->image;
	if (sm->src->repeat == CPU_REPEAT_PAD) {
		x = x < 0 ? 0 : x >= img->width ? img->width - 1 : x;
		y = y < 0 ? 0 : y >= img->height ? img->height - 1 : y;
	} else if (x < 0 || y < 0 || x >= img->width || y >= img->height) {
		return 0;
	}
	uint32_t v = ((const uint32_t *)(img->pixels + (size_t)y * img->linesize))[x];
	return sm->opaque ? v | 0xff000000u : v;
}

static void row_start(const struct sampler *sm, int x, int y, pixman_fixed_t *vx, pixman_fixed_t *vy)
{
	pixman_vector_t v;
	v.vector[0] = pixman_int_to_fixed(x) + pixman_fixed_1 / 2;
	v.vector[1] = pixman_int_to_fixed(y) + pixman_fixed_1 / 2;
	v.vector[2] = pixman_fixed_1;
	pixman_transform_point_3d(&sm->t, &v);
	*vx = v.vector[0];
	*vy = v.vector[1];
}

/* Bilinear texel with pixman's 7-bit weights: ((tl·(128-x) + tr·x)·(128-y) + (bl·(128-x) + br·x)·y) >> 14. */
static inline uint32_t bilinear(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, int wx, int wy)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i top = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)tl), zero),
					 _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)tr), zero));
	__m128i bot = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)bl), zero),
					 _mm_unpacklo_epi8(_mm_cvtsi32_si128((int)br), zero));
	__m128i xw = _mm_set1_epi32((wx << 16) | (128 - wx));
	__m128i ht = _mm_madd_epi16(top, xw); /* per channel, <= 32640 */
	__m128i hb = _mm_madd_epi16(bot, xw);
	__m128i v = _mm_unpacklo_epi16(_mm_packs_epi32(ht, zero), _mm_packs_epi32(hb, zero));
	__m128i yw = _mm_set1_epi32((wy << 16) | (128 - wy));
	__m128i r = _mm_srli_epi32(_mm_madd_epi16(v, yw), 14);
	r = _mm_packs_epi32(r, zero);
	return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(r, zero));
}

/* As bilinear() for texel pairs already loaded side by side: (tl, tr) and (bl, br) in the low 8 bytes. */
static inline uint32_t bilinear_pairs(__m128i top, __m128i bot, int wx, int wy)
{
	const __m128i zero = _mm_setzero_si128();
	__m128i t16 = _mm_unpacklo_epi8(top, zero), b16 = _mm_unpacklo_epi8(bot, zero);
	__m128i xw = _mm_set1_epi32((wx << 16) | (128 - wx));
	__m128i ht = _mm_madd_epi16(_mm_unpacklo_epi16(t16, _mm_srli_si128(t16, 8)), xw);
	__m128i hb = _mm_madd_epi16(_mm_unpacklo_epi16(b16, _mm_srli_si128(b16, 8)), xw);
	__m128i v = _mm_packs_epi32(ht, hb);
	v = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
	__m128i r = _mm_srli_epi32(_mm_madd_epi16(v, _mm_set1_epi32((wy << 16) | (128 - wy))), 14);
	r = _mm_packs_epi32(r, zero);
	return (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(r, zero));
}

/* One bilinear texel at texel position (vx, vy), with the edge rules of the source. */
static inline uint32_t affine_one(const struct sampler *sm, __m128i forcev, pixman_fixed_t vx, pixman_fixed_t vy)
{
	const struct cpu_image *img = &sm->src->image;
	pixman_fixed_t bx = vx - pixman_fixed_1 / 2, by = vy - pixman_fixed_1 / 2;
	int x1 = pixman_fixed_to_int(bx), y1 = pixman_fixed_to_int(by);
	int wx = (bx >> 9) & 0x7f, wy = (by >> 9) & 0x7f;
	if (x1 >= 0 && y1 >= 0 && x1 + 1 < img->width && y1 + 1 < img->height) {
		const uint32_t *r0 = (const uint32_t *)(img->pixels + (size_t)y1 * img->linesize) + x1;
		const uint32_t *r1 = (const uint32_t *)((const uint8_t *)r0 + img->linesize);
		return bilinear_pairs(_mm_or_si128(_mm_loadl_epi64((const __m128i *)r0), forcev),
				      _mm_or_si128(_mm_loadl_epi64((const __m128i *)r1), forcev), wx, wy);
	}
	if (sm->src->repeat == CPU_REPEAT_NONE && (x1 < -1 || y1 < -1 || x1 >= img->width || y1 >= img->height))
		return 0;
	return bilinear(texel(sm, x1, y1), texel(sm, x1 + 1, y1), texel(sm, x1, y1 + 1), texel(sm, x1 + 1, y1 + 1), wx,
			wy);
}

#if defined(CPU_AVX2)
/* The (left, right) texel pairs at the eight byte offsets `o` from `row`, as the eight left and the eight right
 * texels. */
AVX2_FN static inline void affine_pairs(const uint8_t *row, const int32_t *o, __m256i force, __m256i *l, __m256i *r)
{
#define PAIRS(a, b)                                                                                     \
	_mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64((const __m128i *)(row + o[a]))), \
				      (const double *)(const void *)(row + o[b])))
	/* 0 1 | 4 5 and 2 3 | 6 7, each pixel's pair side by side */
	__m256i p = _mm256_inserti128_si256(_mm256_castsi128_si256(PAIRS(0, 1)), PAIRS(4, 5), 1);
	__m256i q = _mm256_inserti128_si256(_mm256_castsi128_si256(PAIRS(2, 3)), PAIRS(6, 7), 1);
#undef PAIRS
	*l = _mm256_or_si256(_mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(p), _mm256_castsi256_ps(q),
								   _MM_SHUFFLE(2, 0, 2, 0))),
			     force);
	*r = _mm256_or_si256(_mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(p), _mm256_castsi256_ps(q),
								   _MM_SHUFFLE(3, 1, 3, 1))),
			     force);
}

/* For lanes whose texel pair (at c, c + 1 along one axis, `last` the image's last place on it) was loaded at the
 * clamped place 0 or last - 1 instead: the pair the edge rule gives, transparent past the edges without `pad`, the
 * edge texel repeated with it. */
AVX2_FN static inline void affine_edge(__m256i *a, __m256i *b, __m256i c, __m256i last, bool pad)
{
	const __m256i zero = _mm256_setzero_si256();
	__m256i lo = _mm256_cmpgt_epi32(zero, c),
		hi = _mm256_cmpgt_epi32(c, _mm256_sub_epi32(last, _mm256_set1_epi32(1)));
	__m256i first = *a, second = *b;
	if (pad) {
		*a = _mm256_blendv_epi8(first, second, hi);
		*b = _mm256_blendv_epi8(second, first, lo);
		return;
	}
	__m256i at_last = _mm256_cmpeq_epi32(c, last), before = _mm256_cmpeq_epi32(c, _mm256_set1_epi32(-1));
	*a = _mm256_andnot_si256(lo, _mm256_blendv_epi8(first, _mm256_and_si256(second, at_last), hi));
	*b = _mm256_andnot_si256(hi, _mm256_blendv_epi8(second, _mm256_and_si256(first, before), lo));
}

/* The eight-pixel loop of fetch_affine(): the four texels of eight target pixels in four registers, and the bilinear
 * sums run on channel pairs split with masks and shifts (no byte shuffles, which share one port on most processors).
 * The sums are the reference's, in another order: exact. Groups touching an edge load their texels at clamped places
 * and put the edge rule right after. The pixels go into `out` or, given `over`, straight over the target row there
 * (groups wholly outside the picture leave it as it is). Returns how many pixels it did; (*vx, *vy) move on by as
 * many steps. */
AVX2_FN static int affine_avx2(const struct sampler *sm, pixman_fixed_t *pvx, pixman_fixed_t *pvy, pixman_fixed_t ux,
			       pixman_fixed_t uy, int w, uint32_t *out, uint32_t *over)
{
	const struct cpu_image *img = &sm->src->image;
	const __m256i force = _mm256_set1_epi32(sm->opaque ? (int)0xff000000u : 0);
	const __m256i w7f = _mm256_set1_epi32(0x7f), c128 = _mm256_set1_epi32(128);
	const __m256i xlim = _mm256_set1_epi32(img->width - 1), ylim = _mm256_set1_epi32(img->height - 1);
	const __m256i xlim2 = _mm256_set1_epi32(img->width - 2), ylim2 = _mm256_set1_epi32(img->height - 2);
	const __m256i neg1 = _mm256_set1_epi32(-1);
	const __m256i stride = _mm256_set1_epi32((int)img->linesize);
	const __m256i lo16 = _mm256_set1_epi32(0xffff), hi16 = _mm256_set1_epi32((int)0xffff0000u);
	const __m256i even8 = _mm256_set1_epi32(0x00ff00ff);
	const __m256i g_mask = _mm256_set1_epi32(0xff00), r_mask = _mm256_set1_epi32(0xff0000);
	const __m256i a_mask = _mm256_set1_epi32((int)0xff000000u);
	const bool none = sm->src->repeat == CPU_REPEAT_NONE;
	const uint8_t *top = img->pixels, *bot = img->pixels + img->linesize;
	pixman_fixed_t vx = *pvx, vy = *pvy;
	__m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
	/* Positions of the top-left texels' centres: the half texel comes off once here. */
	__m256i bx = _mm256_add_epi32(_mm256_set1_epi32((int)((uint32_t)vx - pixman_fixed_1 / 2)),
				      _mm256_mullo_epi32(step, _mm256_set1_epi32(ux)));
	__m256i by = _mm256_add_epi32(_mm256_set1_epi32((int)((uint32_t)vy - pixman_fixed_1 / 2)),
				      _mm256_mullo_epi32(step, _mm256_set1_epi32(uy)));
	const __m256i ux8 = _mm256_set1_epi32((int)(8u * (uint32_t)ux)),
		      uy8 = _mm256_set1_epi32((int)(8u * (uint32_t)uy));
	int i = 0;
	for (; i + 8 <= w; i += 8, bx = _mm256_add_epi32(bx, ux8), by = _mm256_add_epi32(by, uy8)) {
		__m256i x1 = _mm256_srai_epi32(bx, 16), y1 = _mm256_srai_epi32(by, 16);
		__m256i in =
			_mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi32(x1, neg1), _mm256_cmpgt_epi32(xlim, x1)),
					 _mm256_and_si256(_mm256_cmpgt_epi32(y1, neg1), _mm256_cmpgt_epi32(ylim, y1)));
		const bool edge = _mm256_movemask_epi8(in) != -1;
		__m256i xa = x1, ya = y1;
		if (edge) {
			__m256i away = _mm256_or_si256(
				_mm256_or_si256(_mm256_cmpgt_epi32(neg1, x1), _mm256_cmpgt_epi32(neg1, y1)),
				_mm256_or_si256(_mm256_cmpgt_epi32(x1, xlim), _mm256_cmpgt_epi32(y1, ylim)));
			if (none && _mm256_movemask_epi8(away) == -1) {
				if (!over)
					_mm256_storeu_si256((__m256i *)(out + i), _mm256_setzero_si256());
				continue;
			}
			xa = _mm256_max_epi32(_mm256_min_epi32(x1, xlim2), _mm256_setzero_si256());
			ya = _mm256_max_epi32(_mm256_min_epi32(y1, ylim2), _mm256_setzero_si256());
		}
		{
			/* The texels a few groups on, asked for ahead: a slanted walk defeats the processor's own
			 * prefetching. */
			int px = (int)(((uint32_t)vx + (uint32_t)(i + 32) * (uint32_t)ux) >> 16);
			int py = (int)(((uint32_t)vy + (uint32_t)(i + 32) * (uint32_t)uy) >> 16);
			if (px >= 0 && py >= 0 && px < img->width && py + 1 < img->height) {
				const uint8_t *a = top + (size_t)py * img->linesize + (size_t)px * 4;
				__builtin_prefetch(a);
				__builtin_prefetch(a + img->linesize);
			}
		}
		__m256i wx = _mm256_and_si256(_mm256_srai_epi32(bx, 9), w7f);
		__m256i wy = _mm256_and_si256(_mm256_srai_epi32(by, 9), w7f);
		/* Byte offsets of each pixel's top-left texel (the caller checked that the image fits 31 bits). */
		__m256i off = _mm256_add_epi32(_mm256_mullo_epi32(ya, stride), _mm256_slli_epi32(xa, 2));
		/* Plain loads of each pixel's texel pairs (gathers are much slower on many processors), their offsets
		 * taken through registers (a wide store read back in parts stalls). */
		__m128i olo = _mm256_castsi256_si128(off), ohi = _mm256_extracti128_si256(off, 1);
		uint64_t o01 = (uint64_t)_mm_cvtsi128_si64(olo), o23 = (uint64_t)_mm_extract_epi64(olo, 1);
		uint64_t o45 = (uint64_t)_mm_cvtsi128_si64(ohi), o67 = (uint64_t)_mm_extract_epi64(ohi, 1);
		int32_t o[8] = {(int32_t)o01, (int32_t)(o01 >> 32), (int32_t)o23, (int32_t)(o23 >> 32),
				(int32_t)o45, (int32_t)(o45 >> 32), (int32_t)o67, (int32_t)(o67 >> 32)};
		__m256i tl, tr, bl, br;
		affine_pairs(top, o, force, &tl, &tr);
		affine_pairs(bot, o, force, &bl, &br);
		if (edge) {
			affine_edge(&tl, &tr, x1, xlim, !none);
			affine_edge(&bl, &br, x1, xlim, !none);
			affine_edge(&tl, &bl, y1, ylim, !none);
			affine_edge(&tr, &br, y1, ylim, !none);
		}

		/* Vertical first, on 16-bit lanes holding channels (b, r) and (g, a): t·128 + (b - t)·y stays within
		 * 0..32640, so the lanes may wrap on the way. */
		__m256i wy16 = _mm256_or_si256(wy, _mm256_slli_epi32(wy, 16));
#define AFFINE_V(t, b) _mm256_add_epi16(_mm256_slli_epi16(t, 7), _mm256_mullo_epi16(_mm256_sub_epi16(b, t), wy16))
		__m256i l_br = AFFINE_V(_mm256_and_si256(tl, even8), _mm256_and_si256(bl, even8));
		__m256i l_ga = AFFINE_V(_mm256_srli_epi16(tl, 8), _mm256_srli_epi16(bl, 8));
		__m256i r_br = AFFINE_V(_mm256_and_si256(tr, even8), _mm256_and_si256(br, even8));
		__m256i r_ga = AFFINE_V(_mm256_srli_epi16(tr, 8), _mm256_srli_epi16(br, 8));
#undef AFFINE_V
		/* Horizontal: (left, right) of one channel side by side, summed by madd with (128-x, x). */
		__m256i xw = _mm256_or_si256(_mm256_sub_epi32(c128, wx), _mm256_slli_epi32(wx, 16));
		__m256i sb = _mm256_madd_epi16(
			_mm256_or_si256(_mm256_and_si256(l_br, lo16), _mm256_slli_epi32(r_br, 16)), xw);
		__m256i sr = _mm256_madd_epi16(
			_mm256_or_si256(_mm256_srli_epi32(l_br, 16), _mm256_and_si256(r_br, hi16)), xw);
		__m256i sg = _mm256_madd_epi16(
			_mm256_or_si256(_mm256_and_si256(l_ga, lo16), _mm256_slli_epi32(r_ga, 16)), xw);
		__m256i sa = _mm256_madd_epi16(
			_mm256_or_si256(_mm256_srli_epi32(l_ga, 16), _mm256_and_si256(r_ga, hi16)), xw);
		/* Each sum >> 14 lands in its byte: sums are below 2^22. */
		__m256i p = _mm256_or_si256(
			_mm256_or_si256(_mm256_srli_epi32(sb, 14), _mm256_and_si256(_mm256_srli_epi32(sg, 6), g_mask)),
			_mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(sr, 2), r_mask),
					_mm256_and_si256(_mm256_slli_epi32(sa, 10), a_mask)));
		if (over)
			over8_avx2(over + i, p);
		else
			_mm256_storeu_si256((__m256i *)(out + i), p);
	}
	*pvx = (pixman_fixed_t)((uint32_t)vx + (uint32_t)i * (uint32_t)ux);
	*pvy = (pixman_fixed_t)((uint32_t)vy + (uint32_t)i * (uint32_t)uy);
	return i;
}
#endif

/* Samples one target row into `out`; given `over`, a leading part of it may go straight over that target row
 * instead (OVER only). Returns how many leading pixels went over. */
static int fetch_affine(const struct sampler *sm, int x, int y, int w, uint32_t *out, uint32_t *over)
{
	pixman_fixed_t vx, vy;
	row_start(sm, x, y, &vx, &vy);
	pixman_fixed_t ux = sm->t.matrix[0][0], uy = sm->t.matrix[1][0];
	if (sm->src->filter == GS_FILTER_POINT) {
		for (int i = 0; i < w; i++, vx += ux, vy += uy)
			out[i] = texel(sm, pixman_fixed_to_int(vx - pixman_fixed_e),
				       pixman_fixed_to_int(vy - pixman_fixed_e));
		return 0;
	}
	const struct cpu_image *img = &sm->src->image;
	const __m128i forcev = _mm_set1_epi32(sm->opaque ? (int)0xff000000u : 0);
	int i = 0;
#if defined(CPU_AVX2)
	/* The eight-pixel loop takes 32-bit byte offsets into the image. */
	if (img->width >= 2 && img->height >= 2 && w >= 8 &&
	    (uint64_t)img->linesize * (uint64_t)img->height < 0x7fffffffu && use_avx2()) {
		int done = i = affine_avx2(sm, &vx, &vy, ux, uy, w, out, over);
		for (; i < w; i++, vx += ux, vy += uy)
			out[i] = affine_one(sm, forcev, vx, vy);
		return over ? done : 0;
	}
#else
	(void)over;
#endif
	if (img->width >= 2 && img->height >= 2 && w >= 4) {
		/* Four target pixels at a time: positions and weights side by side, and when all four sample inside
		 * the image, the results packed together. */
		const __m128i zero = _mm_setzero_si128();
		const __m128i half = _mm_set1_epi32(pixman_fixed_1 / 2);
		const __m128i w7f = _mm_set1_epi32(0x7f), c128 = _mm_set1_epi32(128);
		const __m128i xlim = _mm_set1_epi32(img->width - 1), ylim = _mm_set1_epi32(img->height - 1);
		const __m128i neg1 = _mm_set1_epi32(-1);
		const bool none = sm->src->repeat == CPU_REPEAT_NONE;
		const uint8_t *pix = img->pixels;
		const size_t ls = img->linesize;
		__m128i vx4 =
			_mm_set_epi32((int)((uint32_t)vx + 3u * (uint32_t)ux), (int)((uint32_t)vx + 2u * (uint32_t)ux),
				      (int)((uint32_t)vx + (uint32_t)ux), vx);
		__m128i vy4 =
			_mm_set_epi32((int)((uint32_t)vy + 3u * (uint32_t)uy), (int)((uint32_t)vy + 2u * (uint32_t)uy),
				      (int)((uint32_t)vy + (uint32_t)uy), vy);
		const __m128i ux4 = _mm_set1_epi32((int)(4u * (uint32_t)ux)),
			      uy4 = _mm_set1_epi32((int)(4u * (uint32_t)uy));
		for (; i + 4 <= w; i += 4) {
			__m128i bx = _mm_sub_epi32(vx4, half), by = _mm_sub_epi32(vy4, half);
			__m128i x1 = _mm_srai_epi32(bx, 16), y1 = _mm_srai_epi32(by, 16);
			__m128i in = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(x1, neg1), _mm_cmplt_epi32(x1, xlim)),
						   _mm_and_si128(_mm_cmpgt_epi32(y1, neg1), _mm_cmplt_epi32(y1, ylim)));
			if (_mm_movemask_epi8(in) != 0xffff) {
				/* Without repeat, a group wholly clear of the image (no tap inside) reads transparent.
				 */
				__m128i away = _mm_or_si128(
					_mm_or_si128(_mm_cmplt_epi32(x1, neg1), _mm_cmplt_epi32(y1, neg1)),
					_mm_or_si128(_mm_cmpgt_epi32(x1, xlim), _mm_cmpgt_epi32(y1, ylim)));
				if (none && _mm_movemask_epi8(away) == 0xffff) {
					_mm_storeu_si128((__m128i *)(out + i), zero);
					vx4 = _mm_add_epi32(vx4, ux4);
					vy4 = _mm_add_epi32(vy4, uy4);
					continue;
				}
				/* A group touching an edge goes pixel by pixel. */
				int32_t px4[4], py4[4];
				_mm_storeu_si128((__m128i *)px4, vx4);
				_mm_storeu_si128((__m128i *)py4, vy4);
				for (int k = 0; k < 4; k++)
					out[i + k] = affine_one(sm, forcev, px4[k], py4[k]);
				vx4 = _mm_add_epi32(vx4, ux4);
				vy4 = _mm_add_epi32(vy4, uy4);
				continue;
			}
			__m128i wx = _mm_and_si128(_mm_srai_epi32(bx, 9), w7f);
			__m128i wy = _mm_and_si128(_mm_srai_epi32(by, 9), w7f);
			/* (128-w) in the low half of each lane, w in the high half, as madd pairs. */
			__m128i xw = _mm_or_si128(_mm_slli_epi32(wx, 16), _mm_sub_epi32(c128, wx));
			__m128i yw = _mm_or_si128(_mm_slli_epi32(wy, 16), _mm_sub_epi32(c128, wy));
			int32_t xs[4], ys[4];
			_mm_storeu_si128((__m128i *)xs, x1);
			_mm_storeu_si128((__m128i *)ys, y1);
			__m128i res[4];
#define AFFINE_LANE(k)                                                                                          \
	do {                                                                                                    \
		const uint32_t *r0 = (const uint32_t *)(pix + (size_t)ys[k] * ls) + xs[k];                      \
		const uint32_t *r1 = (const uint32_t *)((const uint8_t *)r0 + ls);                              \
		__m128i tb = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)r0),                           \
						_mm_loadl_epi64((const __m128i *)r1));                          \
		tb = _mm_or_si128(tb, forcev);                                                                  \
		__m128i lo = _mm_unpacklo_epi8(tb, zero), hi = _mm_unpackhi_epi8(tb, zero);                     \
		__m128i xwk = _mm_shuffle_epi32(xw, _MM_SHUFFLE(k, k, k, k));                                   \
		__m128i ht = _mm_madd_epi16(_mm_unpacklo_epi16(lo, _mm_srli_si128(lo, 8)), xwk);                \
		__m128i hb = _mm_madd_epi16(_mm_unpacklo_epi16(hi, _mm_srli_si128(hi, 8)), xwk);                \
		__m128i v = _mm_packs_epi32(ht, hb);                                                            \
		v = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));                                                \
		res[k] = _mm_srli_epi32(_mm_madd_epi16(v, _mm_shuffle_epi32(yw, _MM_SHUFFLE(k, k, k, k))), 14); \
	} while (0)
			AFFINE_LANE(0);
			AFFINE_LANE(1);
			AFFINE_LANE(2);
			AFFINE_LANE(3);
#undef AFFINE_LANE
			_mm_storeu_si128((__m128i *)(out + i), _mm_packus_epi16(_mm_packs_epi32(res[0], res[1]),
										_mm_packs_epi32(res[2], res[3])));
			vx4 = _mm_add_epi32(vx4, ux4);
			vy4 = _mm_add_epi32(vy4, uy4);
		}
		/* The scalar walk resumes at pixel i. */
		vx = (pixman_fixed_t)((uint32_t)vx + (uint32_t)i * (uint32_t)ux);
		vy = (pixman_fixed_t)((uint32_t)vy + (uint32_t)i * (uint32_t)uy);
	}
	for (; i < w; i++, vx += ux, vy += uy)
		out[i] = affine_one(sm, forcev, vx, vy);
	return 0;
}

/* Scale-only bilinear: the horizontal taps are the same on every row, so they are computed once; each source row
 * is then blended horizontally once and kept (two at a time) while target rows step through it, and a target row
 * only blends its two cached rows vertically. The unrounded 16-bit horizontal sums keep the result exact. */
struct scaled {
	int w;
	int col0, ncols;    /* source columns covered (may extend past the image) */
	int32_t *col_index; /* per target pixel: first column, relative to col0 */
	int32_t *col_weight;
	uint32_t *tex;    /* ncols texels of one source row after the edge rules */
	__m128i *weights; /* per target pixel: (128-x, x) pairs for madd */
	__m128i *xpairs;  /* per pair of target pixels: x of the first on four lanes, of the second on four */
	int16_t *hrow[2]; /* horizontally blended source rows, four channels per target pixel */
	long hkey[2];     /* which source row each holds */
	/* The AVX2 layout: target pixels in groups of eight (the last one padded), a group's horizontal sums as
	 * channels (b, r) then (g, a) on 16-bit lanes, so neither pass shuffles bytes. Per group the weights on both
	 * halves of each pixel's lane, and, when every group's taps lie within eight texels (`window`, upscales),
	 * their places in the eight texels from the group's first. */
	bool wide, window;
	int groups;
	__m256i *wx, *perm;
};

/* Cache key of a source row that is not there. */
#define SCALED_NO_ROW (-1L)
#define SCALED_EMPTY (-2L)

static void scaled_init(struct scaled *sc, const struct sampler *sm, int x, int y, int w)
{
	pixman_fixed_t vx, vy;
	row_start(sm, x, y, &vx, &vy);
	pixman_fixed_t ux = sm->t.matrix[0][0];
	sc->w = w;
#if defined(CPU_AVX2)
	sc->wide = w >= 8 && use_avx2();
#else
	sc->wide = false;
#endif
	sc->groups = (w + 7) / 8;
	/* Room for the padded last group: its missing pixels repeat the last one. */
	const int cols = sc->groups * 8;
	sc->col_index = bmalloc(sizeof(int32_t) * (size_t)cols * 2);
	sc->col_weight = sc->col_index + cols;
	int lo = 0x7fffffff, hi = -0x7fffffff;
	for (int i = 0; i < w; i++, vx += ux) {
		pixman_fixed_t bx = vx - pixman_fixed_1 / 2;
		int x1 = pixman_fixed_to_int(bx);
		sc->col_index[i] = x1;
		sc->col_weight[i] = (bx >> 9) & 0x7f;
		if (x1 < lo)
			lo = x1;
		if (x1 > hi)
			hi = x1;
	}
	sc->col0 = lo;
	sc->ncols = hi - lo + 2;
	sc->weights = bmalloc(sizeof(__m128i) * (size_t)w);
	for (int i = 0; i < w; i++) {
		sc->col_index[i] -= lo;
		sc->weights[i] = _mm_set1_epi32((sc->col_weight[i] << 16) | (128 - sc->col_weight[i]));
	}
	for (int i = w; i < cols; i++) {
		sc->col_index[i] = sc->col_index[w - 1];
		sc->col_weight[i] = sc->col_weight[w - 1];
	}
	sc->wx = sc->perm = NULL;
	sc->window = false;
	if (sc->wide) {
		sc->wx = bmalloc(sizeof(__m256i) * (size_t)sc->groups * 2);
		sc->perm = sc->wx + sc->groups;
		sc->window = true;
		for (int g = 0; g < sc->groups; g++) {
			const int32_t *ci = sc->col_index + g * 8, *cw = sc->col_weight + g * 8;
			int32_t x[8], at[8];
			for (int k = 0; k < 8; k++) {
				x[k] = cw[k] | (cw[k] << 16);
				at[k] = ci[k] - ci[0];
			}
			if (ci[7] + 1 - ci[0] > 7)
				sc->window = false;
			memcpy(&sc->wx[g], x, sizeof(x));
			memcpy(&sc->perm[g], at, sizeof(at));
		}
	}
	sc->xpairs = bmalloc(sizeof(__m128i) * ((size_t)w / 2 + 1));
	for (int i = 0; i + 2 <= w; i += 2) {
		short a = (short)sc->col_weight[i], b = (short)sc->col_weight[i + 1];
		sc->xpairs[i / 2] = _mm_set_epi16(b, b, b, b, a, a, a, a);
	}
	/* Eight texels are read from any column in the edge buffer. */
	sc->tex = bzalloc(sizeof(uint32_t) * ((size_t)sc->ncols + 8));
	for (int k = 0; k < 2; k++) {
		sc->hrow[k] = bmalloc(sizeof(int16_t) * 4 * ((size_t)cols + 2));
		sc->hkey[k] = SCALED_EMPTY;
	}
}

static void scaled_free(struct scaled *sc)
{
	bfree(sc->col_index);
	bfree(sc->tex);
	bfree(sc->weights);
	bfree(sc->xpairs);
	bfree(sc->wx);
	bfree(sc->hrow[0]);
	bfree(sc->hrow[1]);
}

static void scaled_edge_cols(const struct sampler *sm, struct scaled *sc, const uint32_t *row, int c0, int c1);

#if defined(CPU_AVX2)
/* Horizontal pass of groups [g0, g1) in the AVX2 layout, from texels at base + col_index, of which `limit` may be
 * read from `base` on: l·128 + (r - l)·x per channel. */
AVX2_FN static void scaled_hrow_wide(const struct scaled *sc, const uint32_t *base, int limit, uint32_t force, int g0,
				     int g1, int16_t *out)
{
	const __m256i opaque = _mm256_set1_epi32((int)force);
	const __m256i even8 = _mm256_set1_epi32(0x00ff00ff), one = _mm256_set1_epi32(1);
	for (int g = g0; g < g1; g++) {
		const int32_t *ci = sc->col_index + g * 8;
		__m256i l, r;
		if (sc->window && ci[0] + 8 <= limit) {
			/* One load of the eight texels from the group's first, and each pixel's pair picked out. */
			__m256i win = _mm256_or_si256(_mm256_loadu_si256((const __m256i *)(base + ci[0])), opaque);
			/* (The tables are 16-byte aligned only.) */
			__m256i at = _mm256_loadu_si256(&sc->perm[g]);
			l = _mm256_permutevar8x32_epi32(win, at);
			r = _mm256_permutevar8x32_epi32(win, _mm256_add_epi32(at, one));
		} else {
			int32_t o[8];
			for (int k = 0; k < 8; k++)
				o[k] = ci[k] * 4;
			affine_pairs((const uint8_t *)base, o, opaque, &l, &r);
		}
		__m256i l_br = _mm256_and_si256(l, even8), r_br = _mm256_and_si256(r, even8);
		__m256i l_ga = _mm256_srli_epi16(l, 8), r_ga = _mm256_srli_epi16(r, 8);
		__m256i x = _mm256_loadu_si256(&sc->wx[g]);
		_mm256_storeu_si256((__m256i *)(out + g * 32),
				    _mm256_add_epi16(_mm256_slli_epi16(l_br, 7),
						     _mm256_mullo_epi16(_mm256_sub_epi16(r_br, l_br), x)));
		_mm256_storeu_si256((__m256i *)(out + g * 32 + 16),
				    _mm256_add_epi16(_mm256_slli_epi16(l_ga, 7),
						     _mm256_mullo_epi16(_mm256_sub_epi16(r_ga, l_ga), x)));
	}
}

/* (n·128 + (f - n)·m) >> 14 on 16-bit lanes of horizontal sums n, f (0..32640) for a weight m <= 64, exactly:
 * with (f - n)·m = 128·q + rest, 0 <= rest < 128, it is (n + q) >> 7, and q is mulhi of (f - n) by m·512, which
 * fits its 16-bit factor below 64 (at 64, q is a halving). */
AVX2_FN static inline __m256i scaled_vlerp(__m256i n, __m256i f, __m256i m512, bool half)
{
	__m256i d = _mm256_sub_epi16(f, n);
	__m256i q = half ? _mm256_srai_epi16(d, 1) : _mm256_mulhi_epi16(d, m512);
	return _mm256_srli_epi16(_mm256_add_epi16(n, q), 7);
}

/* The vertical pass of fetch_scaled() in the AVX2 layout, into `out` or, given `over`, straight over the target
 * row there for whole groups (an opaque source with padded edges simply replaces it); returns how many pixels
 * went over. */
AVX2_FN static int scaled_vpass_wide(const struct scaled *sc, const int16_t *top, const int16_t *bot, int wy,
				     bool opaque, uint32_t *out, uint32_t *over)
{
	/* (t·(128-y) + b·y) >> 14 taken from the nearer row, whose far row's weight is then at most 64. */
	const int16_t *nrow = wy < 64 ? top : bot, *frow = wy < 64 ? bot : top;
	const int m = wy < 64 ? wy : 128 - wy;
	const __m256i m512 = _mm256_set1_epi16((short)(m < 64 ? m << 9 : 0));
	const bool half = m == 64;
	const int full = sc->w / 8;
	for (int g = 0; g < sc->groups; g++) {
		const int16_t *n = nrow + g * 32, *f = frow + g * 32;
		__m256i br = scaled_vlerp(_mm256_loadu_si256((const __m256i *)n),
					  _mm256_loadu_si256((const __m256i *)f), m512, half);
		__m256i ga = scaled_vlerp(_mm256_loadu_si256((const __m256i *)(n + 16)),
					  _mm256_loadu_si256((const __m256i *)(f + 16)), m512, half);
		__m256i p = _mm256_or_si256(br, _mm256_slli_epi16(ga, 8));
		if (g == full) {
			uint32_t last[8];
			_mm256_storeu_si256((__m256i *)last, p);
			memcpy(out + g * 8, last, sizeof(uint32_t) * (size_t)(sc->w - g * 8));
		} else if (over && !opaque) {
			over8_avx2(over + g * 8, p);
		} else {
			_mm256_storeu_si256((__m256i *)((over ? over : out) + g * 8), p);
		}
	}
	return over ? full * 8 : 0;
}

/* Horizontal pass of source row `row` in the AVX2 layout; as scaled_hrow() does, only the groups reading past the
 * image's edges go through the edge buffer. */
AVX2_FN static void scaled_hrow_wide_row(const struct sampler *sm, struct scaled *sc, const uint32_t *row, int16_t *out)
{
	const struct cpu_image *img = &sm->src->image;
	const uint32_t force = sm->opaque ? 0xff000000u : 0;
	const int32_t *ci = sc->col_index;
	const int groups = sc->groups, in_row = img->width - sc->col0;
	if (sc->col0 >= 0 && sc->col0 + sc->ncols <= img->width) {
		scaled_hrow_wide(sc, row + sc->col0, in_row, force, 0, groups, out);
		return;
	}
	int in_lo = -sc->col0 > 0 ? -sc->col0 : 0;
	int in_hi = in_row < sc->ncols ? in_row : sc->ncols;
	int a = 0;
	while (a < groups && ci[a * 8] < in_lo)
		a++;
	int b = groups;
	while (b > a && ci[b * 8 - 1] + 1 >= in_hi)
		b--;
	if (a > 0) {
		scaled_edge_cols(sm, sc, row, 0, ci[a * 8 - 1] + 2);
		scaled_hrow_wide(sc, sc->tex, sc->ncols + 8, 0, 0, a, out);
	}
	if (b > a)
		scaled_hrow_wide(sc, row + sc->col0, in_row, force, a, b, out);
	if (b < groups) {
		scaled_edge_cols(sm, sc, row, ci[b * 8], sc->ncols);
		scaled_hrow_wide(sc, sc->tex, sc->ncols + 8, 0, b, groups, out);
	}
}
#endif

/* Horizontal pass of source row `r` (-1: no row) into `out`: tl·(128-x) + tr·x per channel, at most 32640. */
/* Horizontal pass of target pixels [a, b) (a even) whose taps are read at base + col_index. */
static void scaled_hrow_span(const struct scaled *sc, const uint32_t *base, uint32_t force, int a, int b, int16_t *out)
{
	const __m128i zero = _mm_setzero_si128();
	const __m128i opaque = _mm_set1_epi32((int)force);
	const int32_t *ci = sc->col_index;
	int i = a;
	/* Two target pixels at a time as tl·128 + (tr - tl)·x, the same sum in 16-bit lanes. */
	for (; i + 2 <= b; i += 2) {
		__m128i p0 = _mm_loadl_epi64((const __m128i *)(base + ci[i]));
		__m128i p1 = _mm_loadl_epi64((const __m128i *)(base + ci[i + 1]));
		__m128i lr = _mm_or_si128(_mm_unpacklo_epi32(p0, p1), opaque); /* tl0 tl1 tr0 tr1 */
		__m128i l = _mm_unpacklo_epi8(lr, zero), r = _mm_unpackhi_epi8(lr, zero);
		__m128i h =
			_mm_add_epi16(_mm_slli_epi16(l, 7), _mm_mullo_epi16(_mm_sub_epi16(r, l), sc->xpairs[i / 2]));
		_mm_storeu_si128((__m128i *)(out + i * 4), h);
	}
	for (; i < b; i++) {
		__m128i p0 = _mm_or_si128(_mm_loadl_epi64((const __m128i *)(base + ci[i])), opaque);
		__m128i t0 = _mm_unpacklo_epi8(p0, zero);
		__m128i r0 = _mm_madd_epi16(_mm_unpacklo_epi16(t0, _mm_srli_si128(t0, 8)), sc->weights[i]);
		_mm_storel_epi64((__m128i *)(out + i * 4), _mm_packs_epi32(r0, zero));
	}
}

/* Columns [c0, c1) of source row `row` into the edge buffer, past the image's edges by the repeat rule. */
static void scaled_edge_cols(const struct sampler *sm, struct scaled *sc, const uint32_t *row, int c0, int c1)
{
	const struct cpu_image *img = &sm->src->image;
	bool pad = sm->src->repeat == CPU_REPEAT_PAD;
	const uint32_t force = sm->opaque ? 0xff000000u : 0;
	for (int c = c0; c < c1; c++) {
		int col = sc->col0 + c;
		if (pad)
			col = col < 0 ? 0 : col >= img->width ? img->width - 1 : col;
		sc->tex[c] = col >= 0 && col < img->width ? row[col] | force : 0;
	}
}

/* Horizontal pass of source row `r` (-1: no row) into `out`: tl·(128-x) + tr·x per channel, at most 32640. */
static void scaled_hrow(const struct sampler *sm, struct scaled *sc, int r, int16_t *out)
{
	const struct cpu_image *img = &sm->src->image;
	const int w = sc->w;
	if (r < 0) {
		memset(out, 0, sizeof(int16_t) * 4 * (size_t)(sc->wide ? sc->groups * 8 : w));
		return;
	}
	const uint32_t *row = (const uint32_t *)(img->pixels + (size_t)r * img->linesize);
#if defined(CPU_AVX2)
	if (sc->wide) {
		scaled_hrow_wide_row(sm, sc, row, out);
		return;
	}
#endif
	const uint32_t force = sm->opaque ? 0xff000000u : 0;
	if (sc->col0 >= 0 && sc->col0 + sc->ncols <= img->width) {
		scaled_hrow_span(sc, row + sc->col0, force, 0, w, out);
		return;
	}

	/* Some taps fall past the image's edges. Columns only go up along the row (the scale is positive), so the
	 * target pixels reading past the left edge come first and those past the right edge last: only their
	 * columns go through the edge buffer (which already holds opaque texels forced, and transparent ones past the
	 * edges left so), the pixels between read the row in place. */
	const int32_t *ci = sc->col_index;
	int in_lo = -sc->col0 > 0 ? -sc->col0 : 0;
	int in_hi = img->width - sc->col0 < sc->ncols ? img->width - sc->col0 : sc->ncols;
	int a = 0;
	while (a < w && ci[a] < in_lo)
		a++;
	a += a & 1;
	int b = w;
	while (b > a && ci[b - 1] + 1 >= in_hi)
		b--;
	b = b < a ? a : a + ((b - a) & ~1);
	if (a > 0) {
		scaled_edge_cols(sm, sc, row, 0, ci[a - 1] + 2);
		scaled_hrow_span(sc, sc->tex, 0, 0, a, out);
	}
	if (b > a)
		scaled_hrow_span(sc, row + sc->col0, force, a, b, out);
	if (b < w) {
		scaled_edge_cols(sm, sc, row, ci[b], sc->ncols);
		scaled_hrow_span(sc, sc->tex, 0, b, w, out);
	}
}

/* The cached horizontal pass of source row `r`, computed unless one of the two slots holds it. */
static const int16_t *scaled_row(const struct sampler *sm, struct scaled *sc, int r, int keep)
{
	long key = r < 0 ? SCALED_NO_ROW : (long)r;
	for (int k = 0; k < 2; k++)
		if (sc->hkey[k] == key)
			return sc->hrow[k];
	int slot = keep == 0 ? 1 : 0;
	scaled_hrow(sm, sc, r, sc->hrow[slot]);
	sc->hkey[slot] = key;
	return sc->hrow[slot];
}

/* Samples one target row into `out`; given `over`, a leading part of it may go straight over that target row
 * instead. Returns how many leading pixels went over (0 without `over`). */
static int fetch_scaled(const struct sampler *sm, struct scaled *sc, int x, int y, uint32_t *out, uint32_t *over)
{
	pixman_fixed_t vx, vy;
	row_start(sm, x, y, &vx, &vy);
	pixman_fixed_t by = vy - pixman_fixed_1 / 2;
	int y1 = pixman_fixed_to_int(by), wy = (by >> 9) & 0x7f;
	const struct cpu_image *img = &sm->src->image;
	bool pad = sm->src->repeat == CPU_REPEAT_PAD;
	const __m128i zero = _mm_setzero_si128();

	/* Source rows, or -1 where the image has no row (transparent without padding). */
	int rows[2];
	for (int k = 0; k < 2; k++) {
		int r = y1 + k;
		if (pad)
			r = r < 0 ? 0 : r >= img->height ? img->height - 1 : r;
		rows[k] = r >= 0 && r < img->height ? r : -1;
	}
	/* The slot already holding the bottom row survives the top row's fetch. */
	long bot_key = rows[1] < 0 ? SCALED_NO_ROW : (long)rows[1];
	int bot_slot = sc->hkey[0] == bot_key ? 0 : sc->hkey[1] == bot_key ? 1 : -1;
	const int16_t *top = scaled_row(sm, sc, rows[0], bot_slot);
	int top_slot = top == sc->hrow[0] ? 0 : 1;
	const int16_t *bot = scaled_row(sm, sc, rows[1], top_slot);

	/* Vertical pass: (top·(128-y) + bottom·y) >> 14, four target pixels at a time. */
	const __m128i yw = _mm_set1_epi32((wy << 16) | (128 - wy));
	const int w = sc->w;
	int i = 0, blended = 0;
#if defined(CPU_AVX2)
	if (sc->wide)
		return scaled_vpass_wide(sc, top, bot, wy, sm->opaque && pad, out, over);
#else
	(void)over;
#endif
	for (; i + 4 <= w; i += 4) {
		__m128i t0 = _mm_loadu_si128((const __m128i *)(top + i * 4));
		__m128i b0 = _mm_loadu_si128((const __m128i *)(bot + i * 4));
		__m128i t1 = _mm_loadu_si128((const __m128i *)(top + i * 4 + 8));
		__m128i b1 = _mm_loadu_si128((const __m128i *)(bot + i * 4 + 8));
		__m128i r0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t0, b0), yw), 14);
		__m128i r1 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t0, b0), yw), 14);
		__m128i r2 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t1, b1), yw), 14);
		__m128i r3 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t1, b1), yw), 14);
		_mm_storeu_si128((__m128i *)(out + i),
				 _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3)));
	}
	for (; i < w; i++) {
		__m128i t0 = _mm_loadl_epi64((const __m128i *)(top + i * 4));
		__m128i b0 = _mm_loadl_epi64((const __m128i *)(bot + i * 4));
		__m128i r0 = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t0, b0), yw), 14);
		out[i] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(r0, zero), zero));
	}
	return blended;
}

static bool sse2_composite(const struct cpu_composite *c)
{
	const struct cpu_source *s = &c->src;
	if (c->dst.layout != GS_LAYOUT_BGRA8 || s->kind != CPU_SRC_IMAGE || s->image.layout != GS_LAYOUT_BGRA8 ||
	    c->mask)
		return false;
	if (s->filter != GS_FILTER_POINT && s->filter != GS_FILTER_LINEAR && s->filter != GS_FILTER_ANISOTROPIC)
		return false;
	if (s->repeat != CPU_REPEAT_NONE && s->repeat != CPU_REPEAT_PAD)
		return false;
	switch (c->op) {
	case CPU_OP_SRC:
	case CPU_OP_COLOR_ONLY:
	case CPU_OP_OVER:
	case CPU_OP_OVER_STRAIGHT:
	case CPU_OP_ADD:
	case CPU_OP_SUBTRACT:
	case CPU_OP_SCREEN:
		break;
	default:
		return false;
	}

	struct sampler sm;
	sm.src = s;
	sm.opaque = s->opaque;
	pixman_transform_init_identity(&sm.t);
	sm.t.matrix[0][0] = pixman_double_to_fixed(s->xform[0]);
	sm.t.matrix[0][1] = pixman_double_to_fixed(s->xform[2]);
	sm.t.matrix[0][2] = pixman_double_to_fixed(s->xform[4]);
	sm.t.matrix[1][0] = pixman_double_to_fixed(s->xform[1]);
	sm.t.matrix[1][1] = pixman_double_to_fixed(s->xform[3]);
	sm.t.matrix[1][2] = pixman_double_to_fixed(s->xform[5]);

	bool straight = c->op == CPU_OP_OVER_STRAIGHT;
	enum cpu_op op = straight ? CPU_OP_OVER : c->op;
	/* The separable pass keeps one row of every source column in reach; strong downscales skip it. */
	bool scale_only = sm.t.matrix[0][1] == 0 && sm.t.matrix[1][0] == 0 && s->filter != GS_FILTER_POINT &&
			  sm.t.matrix[0][0] > 0 && sm.t.matrix[0][0] <= 8 * pixman_fixed_1;
	bool translate_only = s->filter == GS_FILTER_POINT && sm.t.matrix[0][0] == pixman_fixed_1 &&
			      sm.t.matrix[1][1] == pixman_fixed_1 && sm.t.matrix[0][1] == 0 && sm.t.matrix[1][0] == 0 &&
			      !(sm.t.matrix[0][2] & 0xffff) && !(sm.t.matrix[1][2] & 0xffff);

	/* Straight alpha with filtered, transparent-edged sampling needs the edge coverage of the colour as well:
	 * a second fetch with alpha forced to 1 gives it, as in the reference. */
	bool coverage = straight && !translate_only && s->filter != GS_FILTER_POINT && s->repeat == CPU_REPEAT_NONE;
	struct sampler sm_cov = sm;
	sm_cov.opaque = true;
	uint32_t *row = bmalloc(sizeof(uint32_t) * (size_t)c->width * 2);
	uint32_t *cov = row + c->width;
	struct scaled sc, sc_cov;
	if (scale_only) {
		scaled_init(&sc, &sm, c->x, c->y, c->width);
		if (coverage)
			scaled_init(&sc_cov, &sm_cov, c->x, c->y, c->width);
	}
	int tx = pixman_fixed_to_int(sm.t.matrix[0][2]), ty = pixman_fixed_to_int(sm.t.matrix[1][2]);

	for (int j = 0; j < c->height; j++) {
		int y = c->y + j;
		uint32_t *d = (uint32_t *)(c->dst.pixels + (size_t)y * c->dst.linesize) + c->x;
		const uint32_t *src_row = row;
		if (translate_only) {
			/* Whole-texel offsets: rows of the image, read in place when they lie inside it. */
			int sx = c->x + tx, sy = y + ty;
			bool inside = sx >= 0 && sy >= 0 && sx + c->width <= s->image.width && sy < s->image.height;
			const uint32_t *in =
				inside ? (const uint32_t *)(s->image.pixels + (size_t)sy * s->image.linesize) + sx
				       : NULL;
			if (in && !sm.opaque) {
				src_row = in;
			} else if (in && (op == CPU_OP_SRC || op == CPU_OP_OVER) && !straight) {
				/* An opaque picture replaces what is under it: a copy. */
				opaque_row(d, in, c->width);
				continue;
			} else if (in) {
				opaque_row(row, in, c->width);
			} else {
				for (int i = 0; i < c->width; i++)
					row[i] = texel(&sm, sx + i, sy);
			}
		} else if (scale_only) {
			if (op == CPU_OP_OVER && !straight) {
				int done = fetch_scaled(&sm, &sc, c->x, y, row, d);
				blend_row(op, d + done, row + done, c->width - done);
				continue;
			}
			fetch_scaled(&sm, &sc, c->x, y, row, NULL);
			if (coverage)
				fetch_scaled(&sm_cov, &sc_cov, c->x, y, cov, NULL);
		} else {
			if (op == CPU_OP_OVER && !straight) {
				int done = fetch_affine(&sm, c->x, y, c->width, row, d);
				blend_row(op, d + done, row + done, c->width - done);
				continue;
			}
			fetch_affine(&sm, c->x, y, c->width, row, NULL);
			if (coverage)
				fetch_affine(&sm_cov, c->x, y, c->width, cov, NULL);
		}
		if (straight) {
			if (src_row != row)
				memcpy(row, src_row, sizeof(uint32_t) * (size_t)c->width);
			if (coverage) {
				/* Colour and coverage from the opaque fetch, times the filtered alpha. */
				in_alpha_row(cov, row, c->width);
				src_row = cov;
			} else {
				premultiply_row(row, c->width);
				src_row = row;
			}
		}
		blend_row(op, d, src_row, c->width);
	}

	if (scale_only) {
		scaled_free(&sc);
		if (coverage)
			scaled_free(&sc_cov);
	}
	bfree(row);
	return true;
}

const struct cpu_ops cpu_ops_sse2 = {
	.name = "sse2",
	.composite = sse2_composite,
};

#else

void cpu_sse2_allow_avx2(bool allow)
{
	(void)allow;
}

const struct cpu_ops cpu_ops_sse2 = {
	.name = "sse2",
};

#endif
