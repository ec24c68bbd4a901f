#include "media/video-420.h"
#include "media/video-convert.h"
#include "util/bmem.h"

#include <libyuv.h>
#include <string.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HAVE_X86_BILINEAR 1
#endif

bool video_420_format(enum video_format format)
{
	return format == VIDEO_FORMAT_I420 || format == VIDEO_FORMAT_NV12;
}

static enum FilterMode filter_mode(enum video_scale_type type)
{
	switch (type) {
	case VIDEO_SCALE_POINT:
		return kFilterNone;
	case VIDEO_SCALE_BILINEAR:
	case VIDEO_SCALE_FAST_BILINEAR:
		return kFilterBilinear;
	default:
		return kFilterBox;
	}
}

/* ---- bilinear sampling ---- */

/* Where each output sample of one axis reads: source sample `at` (a byte offset: doubled for NV12's U V pairs) and
 * the next, the next weighing w / 256. Output sample j sits at (j + 0.5) * source / output - 0.5 of the source,
 * clamped to its first and last samples. Rows keep w; columns keep (256 - w) | w << 16, one 32-bit multiply-add's
 * worth, and for the SIMD path the same as steps of 8 output bytes: each step's two groups of outputs (4 luma
 * samples or 2 U V pairs) read the 16 bytes from their first sample on, picked apart by a byte shuffle. */
struct taps {
	int32_t *at;
	uint32_t *weight;
	uint32_t steps;
	int32_t *window;  /* per group: the first byte of its 16 */
	uint8_t *mask;    /* per group: the shuffle of its 16 bytes into 16-bit sample pairs */
	uint32_t *lane_w; /* per step: the weights of its eight 32-bit sums */
	uint8_t *fits;    /* per step: whether both groups' samples lie within their 16 bytes */
};

static void taps_init(struct taps *t, uint32_t src, uint32_t dst, uint32_t scale, bool columns)
{
	int64_t step = ((int64_t)src << 16) / dst;
	int64_t pos = step / 2 - 32768;
	for (uint32_t j = 0; j < dst; j++, pos += step) {
		/* the position to the nearest 1/256 of a sample */
		int64_t q = pos < 0 ? 0 : (pos + 128) >> 8;
		int64_t i = q >> 8;
		uint32_t w = (uint32_t)q & 255;
		if (i >= (int64_t)src - 1) {
			i = (int64_t)src - 1;
			w = 0;
		}
		t->at[j] = (int32_t)(i * scale);
		t->weight[j] = columns ? (256 - w) | w << 16 : w;
	}
	if (!columns || !t->window)
		return;
	bool pairs = scale == 2;
	uint32_t per_group = pairs ? 2 : 4;
	for (uint32_t g = 0; g < t->steps * 2; g++) {
		uint32_t j0 = g * per_group;
		int32_t base = t->at[j0];
		uint8_t *mask = t->mask + (size_t)g * 16;
		bool fits = true;
		t->window[g] = base;
		for (uint32_t k = 0; k < per_group; k++) {
			int32_t off = t->at[j0 + k] - base;
			/* luma: the sample and the next; pairs: U and the next U, V and the next V */
			int32_t picks[4] = {off, off + (pairs ? 2 : 1), off + 1, off + 3};
			for (uint32_t q = 0; q < (pairs ? 4u : 2u); q++) {
				fits = fits && picks[q] < 16;
				mask[(k * (pairs ? 4 : 2) + q) * 2] = (uint8_t)(picks[q] < 16 ? picks[q] : 0);
				mask[(k * (pairs ? 4 : 2) + q) * 2 + 1] = 0x80;
			}
			t->lane_w[(g / 2) * 8 + (g % 2) * 4 + (pairs ? 2 * k : k)] = t->weight[j0 + k];
			if (pairs)
				t->lane_w[(g / 2) * 8 + (g % 2) * 4 + 2 * k + 1] = t->weight[j0 + k];
		}
		if (g % 2 == 0)
			t->fits[g / 2] = fits;
		else
			t->fits[g / 2] = t->fits[g / 2] && fits;
	}
}

#ifdef HAVE_X86_BILINEAR
/* The blend below, 32 bytes a step. */
__attribute__((target("avx2"))) static uint32_t blend_rows_avx2(const uint8_t *a, const uint8_t *b, uint8_t *t,
								uint32_t n, uint32_t w)
{
	const __m256i zero = _mm256_setzero_si256(), wa = _mm256_set1_epi16((int16_t)(256 - w));
	const __m256i wb = _mm256_set1_epi16((int16_t)w), half = _mm256_set1_epi16(128);
	uint32_t i = 0;
	for (; i + 32 <= n; i += 32) {
		__m256i x = _mm256_loadu_si256((const __m256i *)(a + i));
		__m256i y = _mm256_loadu_si256((const __m256i *)(b + i));
		__m256i lo =
			_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), wa),
					 _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(y, zero), wb), half));
		__m256i hi =
			_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), wa),
					 _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(y, zero), wb), half));
		_mm256_storeu_si256((__m256i *)(t + i),
				    _mm256_packus_epi16(_mm256_srli_epi16(lo, 8), _mm256_srli_epi16(hi, 8)));
	}
	_mm256_zeroupper();
	return i;
}

static bool bilinear_avx2(void)
{
	return __builtin_cpu_supports("avx2");
}
#endif

/* t = (a * (256 - w) + b * w + 128) >> 8 over n bytes. */
static void blend_rows(const uint8_t *a, const uint8_t *b, uint8_t *t, uint32_t n, uint32_t w)
{
	uint32_t i = 0;
	if (w == 0) {
		memcpy(t, a, n);
		return;
	}
#ifdef HAVE_X86_BILINEAR
	if (bilinear_avx2())
		i = blend_rows_avx2(a, b, t, n, w);
#endif
#ifdef __SSE2__
	const __m128i zero = _mm_setzero_si128(), wa = _mm_set1_epi16((int16_t)(256 - w));
	const __m128i wb = _mm_set1_epi16((int16_t)w), half = _mm_set1_epi16(128);
	for (; i + 16 <= n; i += 16) {
		__m128i x = _mm_loadu_si128((const __m128i *)(a + i)), y = _mm_loadu_si128((const __m128i *)(b + i));
		/* at most 255 * 256 + 128: the sums stay inside 16 unsigned bits */
		__m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(x, zero), wa),
					   _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(y, zero), wb), half));
		__m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(x, zero), wa),
					   _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(y, zero), wb), half));
		_mm_storeu_si128((__m128i *)(t + i), _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8)));
	}
#endif
	for (; i < n; i++)
		t[i] = (uint8_t)((a[i] * (256 - w) + b[i] * w + 128) >> 8);
}

/* Output samples [first, last) of a row from the blended source row `t` (`pairs`: NV12's U V pairs). */
static void sample_columns_c(const uint8_t *t, uint8_t *d, const struct taps *cols, uint32_t first, uint32_t last,
			     bool pairs)
{
	for (uint32_t j = first; j < last; j++) {
		uint32_t wa = cols->weight[j] & 0xffff, wb = cols->weight[j] >> 16;
		const uint8_t *p = t + cols->at[j];
		if (pairs) {
			d[2 * j] = (uint8_t)((p[0] * wa + p[2] * wb + 128) >> 8);
			d[2 * j + 1] = (uint8_t)((p[1] * wa + p[3] * wb + 128) >> 8);
		} else {
			d[j] = (uint8_t)((p[0] * wa + p[1] * wb + 128) >> 8);
		}
	}
}

#ifdef HAVE_X86_BILINEAR
/* The same, eight output bytes a step where the step's samples lie close enough together (downscales up to about
 * 4.6 times; the others take the C loop). */
__attribute__((target("avx2"))) static void sample_columns_avx2(const uint8_t *t, uint8_t *d, const struct taps *cols,
								uint32_t n, bool pairs)
{
	const __m256i half = _mm256_set1_epi32(128);
	const __m256i low_bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
						   12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
	const int32_t *window = cols->window;
	const uint8_t *mask = cols->mask, *fits = cols->fits;
	const uint32_t *lane_w = cols->lane_w;
	uint32_t per_step = pairs ? 4 : 8, steps = cols->steps;
	for (uint32_t s = 0; s < steps; s++) {
		if (!fits[s]) {
			_mm256_zeroupper();
			sample_columns_c(t, d, cols, s * per_step, (s + 1) * per_step, pairs);
			continue;
		}
		__m256i v = _mm256_inserti128_si256(
			_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(t + window[2 * s]))),
			_mm_loadu_si128((const __m128i *)(t + window[2 * s + 1])), 1);
		v = _mm256_shuffle_epi8(v, _mm256_loadu_si256((const __m256i *)(mask + (size_t)s * 32)));
		v = _mm256_madd_epi16(v, _mm256_loadu_si256((const __m256i *)(lane_w + (size_t)s * 8)));
		v = _mm256_shuffle_epi8(_mm256_srli_epi32(_mm256_add_epi32(v, half), 8), low_bytes);
		__m128i both = _mm_unpacklo_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
		_mm_storel_epi64((__m128i *)(d + (size_t)s * 8), both);
	}
	_mm256_zeroupper();
	sample_columns_c(t, d, cols, steps * per_step, n, pairs);
}
#endif

/* One plane (of `width` samples, pairs for NV12's chroma) at another size: each output row blends the two source
 * rows it falls between over the columns it reads, then samples the columns. `row` holds a source row and 16
 * bytes. */
static void bilinear_plane(const uint8_t *src, uint32_t src_ls, uint32_t width, uint32_t height, uint8_t *dst,
			   uint32_t dst_ls, const struct taps *cols, uint32_t dst_w, const struct taps *rows,
			   uint32_t dst_h, bool pairs, uint8_t *row)
{
	uint32_t bytes = pairs ? 2 : 1;
	uint32_t first = (uint32_t)cols->at[0], last = (uint32_t)cols->at[dst_w - 1] + 2 * bytes;
	if (last > width * bytes)
		last = width * bytes;
	memset(row + last, 0, 16);
#ifdef HAVE_X86_BILINEAR
	bool simd = bilinear_avx2();
#endif
	for (uint32_t r = 0; r < dst_h; r++) {
		uint32_t y = (uint32_t)rows->at[r];
		const uint8_t *a = src + (size_t)src_ls * y;
		const uint8_t *b = y + 1 < height ? a + src_ls : a;
		blend_rows(a + first, b + first, row + first, last - first, rows->weight[r]);
		uint8_t *d = dst + (size_t)dst_ls * r;
#ifdef HAVE_X86_BILINEAR
		if (simd) {
			sample_columns_avx2(row, d, cols, dst_w, pairs);
			continue;
		}
#endif
		sample_columns_c(row, d, cols, 0, dst_w, pairs);
	}
}

/* Room for one axis's taps in `mem` from `*used` on (16-byte aligned pieces). */
static void *carve(uint8_t *mem, size_t *used, size_t bytes)
{
	void *p = mem + *used;
	*used += (bytes + 15) & ~(size_t)15;
	return p;
}

static void columns_alloc(struct taps *t, uint8_t *mem, size_t *used, uint32_t n, bool pairs)
{
	t->steps = n / (pairs ? 4 : 8);
	t->at = carve(mem, used, (size_t)n * 4);
	t->weight = carve(mem, used, (size_t)n * 4);
	t->window = carve(mem, used, (size_t)t->steps * 8);
	t->mask = carve(mem, used, (size_t)t->steps * 32);
	t->lane_w = carve(mem, used, (size_t)t->steps * 32);
	t->fits = carve(mem, used, t->steps);
}

static size_t columns_size(uint32_t n)
{
	uint32_t steps = n / 4; /* the larger of the two counts */
	return ((size_t)n * 8 + 32) + ((size_t)steps * 73 + 64);
}

/* Bilinear scaling of a whole 4:2:0 picture; false when out of memory. */
static bool bilinear_420(const struct video_420 *src, uint8_t *const dst_data[], const uint32_t dst_linesize[],
			 uint32_t dst_w, uint32_t dst_h)
{
	uint32_t cw = (src->width + 1) / 2, ch = (src->height + 1) / 2;
	uint32_t dcw = (dst_w + 1) / 2, dch = (dst_h + 1) / 2;
	bool nv12 = src->format == VIDEO_FORMAT_NV12;
	size_t total = columns_size(dst_w) + columns_size(dcw) + ((size_t)dst_h + dch) * 8 + 64 + src->width + 64;
	uint8_t *mem = bmalloc(total);
	if (!mem)
		return false;
	size_t used = 0;
	struct taps cols, ccols, rows = {0}, crows = {0};
	columns_alloc(&cols, mem, &used, dst_w, false);
	columns_alloc(&ccols, mem, &used, dcw, nv12);
	rows.at = carve(mem, &used, (size_t)dst_h * 4);
	rows.weight = carve(mem, &used, (size_t)dst_h * 4);
	crows.at = carve(mem, &used, (size_t)dch * 4);
	crows.weight = carve(mem, &used, (size_t)dch * 4);
	uint8_t *row = mem + used;
	taps_init(&cols, src->width, dst_w, 1, true);
	taps_init(&rows, src->height, dst_h, 1, false);
	taps_init(&ccols, cw, dcw, nv12 ? 2 : 1, true);
	taps_init(&crows, ch, dch, 1, false);

	bilinear_plane(src->data[0], src->linesize[0], src->width, src->height, dst_data[0], dst_linesize[0], &cols,
		       dst_w, &rows, dst_h, false, row);
	for (int p = 1; p < (nv12 ? 2 : 3); p++)
		bilinear_plane(src->data[p], src->linesize[p], cw, ch, dst_data[p], dst_linesize[p], &ccols, dcw,
			       &crows, dch, nv12, row);
	bfree(mem);
	return true;
}

bool video_420_scale(const struct video_420 *src, uint8_t *const dst_data[], const uint32_t dst_linesize[],
		     uint32_t dst_width, uint32_t dst_height, enum video_scale_type type)
{
	if (!src || !video_420_format(src->format) || !src->width || !src->height || !dst_width || !dst_height)
		return false;
	enum FilterMode mode = filter_mode(type);
	/* libyuv's own rows cover exactly half the size (as a 2x2 average), its other bilinear scales run its chroma
	 * columns in plain C */
	if (mode == kFilterBilinear && (src->width != dst_width * 2 || src->height != dst_height * 2))
		return bilinear_420(src, dst_data, dst_linesize, dst_width, dst_height);
	if (src->format == VIDEO_FORMAT_I420)
		return I420Scale(src->data[0], (int)src->linesize[0], src->data[1], (int)src->linesize[1], src->data[2],
				 (int)src->linesize[2], (int)src->width, (int)src->height, dst_data[0],
				 (int)dst_linesize[0], dst_data[1], (int)dst_linesize[1], dst_data[2],
				 (int)dst_linesize[2], (int)dst_width, (int)dst_height, mode) == 0;
	return NV12Scale(src->data[0], (int)src->linesize[0], src->data[1], (int)src->linesize[1], (int)src->width,
			 (int)src->height, dst_data[0], (int)dst_linesize[0], dst_data[1], (int)dst_linesize[1],
			 (int)dst_width, (int)dst_height, mode) == 0;
}

/* ---- placing a picture inside a frame ---- */

/* One chroma component of a 4:2:0 picture: its plane, the distance between samples (2 in NV12) and between rows. */
struct chroma {
	uint8_t *p;
	uint32_t step, linesize;
};

static struct chroma chroma_of(uint8_t *const data[], const uint32_t linesize[], enum video_format format, int k)
{
	if (format == VIDEO_FORMAT_NV12)
		return (struct chroma){data[1] + k, 2, linesize[1]};
	return (struct chroma){data[1 + k], 1, linesize[1 + k]};
}

static inline uint8_t *sample(const struct chroma *c, int64_t cx, int64_t cy)
{
	return c->p + (size_t)cy * c->linesize + (size_t)cx * c->step;
}

/* Blocks [bx0, bx1) x [by0, by1) of one component: each gets the rounded mean of its four pixels, a pixel inside the
 * picture's rectangle [x, x + w) x [y, y + h) reading the picture's sample, any other the frame's own. */
static void average_blocks(const struct chroma *dst, const struct chroma *src, int64_t x, int64_t y, int64_t w,
			   int64_t h, int64_t bx0, int64_t bx1, int64_t by0, int64_t by1)
{
	for (int64_t by = by0; by < by1; by++) {
		for (int64_t bx = bx0; bx < bx1; bx++) {
			uint8_t *d = sample(dst, bx, by);
			uint32_t sum = 0;
			for (int j = 0; j < 2; j++) {
				int64_t py = by * 2 + j - y;
				for (int i = 0; i < 2; i++) {
					int64_t px = bx * 2 + i - x;
					bool inside = px >= 0 && px < w && py >= 0 && py < h;
					sum += inside ? *sample(src, px >> 1, py >> 1) : *d;
				}
			}
			*d = (uint8_t)((sum + 2) >> 2);
		}
	}
}

/* Chroma rows of a picture whose blocks line up with the frame's: samples copied across, split or merged between
 * the layouts. */
static void copy_chroma_rows(uint8_t *const dst_data[], const uint32_t dst_ls[], enum video_format dst_format,
			     const struct video_420 *src, int64_t dcx, int64_t dcy, int64_t scx, int64_t scy,
			     int64_t count, int64_t rows)
{
	if (count <= 0)
		return;
	for (int64_t r = 0; r < rows; r++) {
		int64_t dy = dcy + r, sy = scy + r;
		if (dst_format == VIDEO_FORMAT_NV12) {
			uint8_t *d = dst_data[1] + (size_t)dy * dst_ls[1] + (size_t)dcx * 2;
			if (src->format == VIDEO_FORMAT_NV12)
				memcpy(d, src->data[1] + (size_t)sy * src->linesize[1] + (size_t)scx * 2,
				       (size_t)count * 2);
			else
				MergeUVPlane(src->data[1] + (size_t)sy * src->linesize[1] + scx, 0,
					     src->data[2] + (size_t)sy * src->linesize[2] + scx, 0, d, 0, (int)count,
					     1);
		} else {
			uint8_t *du = dst_data[1] + (size_t)dy * dst_ls[1] + dcx;
			uint8_t *dv = dst_data[2] + (size_t)dy * dst_ls[2] + dcx;
			if (src->format == VIDEO_FORMAT_NV12) {
				SplitUVPlane(src->data[1] + (size_t)sy * src->linesize[1] + (size_t)scx * 2, 0, du, 0,
					     dv, 0, (int)count, 1);
			} else {
				memcpy(du, src->data[1] + (size_t)sy * src->linesize[1] + scx, (size_t)count);
				memcpy(dv, src->data[2] + (size_t)sy * src->linesize[2] + scx, (size_t)count);
			}
		}
	}
}

bool video_420_place(struct video_frame *frame, enum video_format format, uint32_t width, uint32_t height,
		     const struct video_420 *src, int x, int y)
{
	if (!frame || !src || !video_420_format(format) || !video_420_format(src->format) || (width & 1) ||
	    (height & 1))
		return false;
	int64_t w = src->width, h = src->height;
	int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
	int64_t x1 = (int64_t)x + w < (int64_t)width ? (int64_t)x + w : (int64_t)width;
	int64_t y1 = (int64_t)y + h < (int64_t)height ? (int64_t)y + h : (int64_t)height;
	if (x0 >= x1 || y0 >= y1)
		return true;

	for (int64_t r = y0; r < y1; r++)
		memcpy(frame->data[0] + (size_t)r * frame->linesize[0] + x0,
		       src->data[0] + (size_t)(r - y) * src->linesize[0] + (x0 - x), (size_t)(x1 - x0));

	/* Blocks the picture touches, and within them those it covers whole when its blocks line up with the
	 * frame's (even offset): those take its samples as they are. */
	int64_t bx0 = x0 >> 1, bx1 = (x1 + 1) >> 1, by0 = y0 >> 1, by1 = (y1 + 1) >> 1;
	int64_t fx1 = bx0, fy1 = by0;
	if (!(x & 1) && !(y & 1)) {
		fx1 = x1 >> 1;
		fy1 = y1 >> 1;
		copy_chroma_rows(frame->data, frame->linesize, format, src, bx0, by0, bx0 - x / 2, by0 - y / 2,
				 fx1 - bx0, fy1 - by0);
	}
	uint8_t *const *src_data = (uint8_t *const *)src->data;
	for (int k = 0; k < 2; k++) {
		struct chroma d = chroma_of(frame->data, frame->linesize, format, k);
		struct chroma s = chroma_of(src_data, src->linesize, src->format, k);
		/* the right column beside the copied blocks, then the rows under them */
		average_blocks(&d, &s, x, y, w, h, fx1, bx1, by0, fy1);
		average_blocks(&d, &s, x, y, w, h, bx0, bx1, fy1, by1);
	}
	return true;
}

/* ---- BGRA pictures of another size ---- */

struct video_420_picture {
	struct video_scale_info src;
	uint32_t width, height;
	struct video_frame scaled; /* the frame at the picture's size, when the sizes differ */
	struct video_convert *convert;
};

struct video_420_picture *video_420_picture_create(const struct video_scale_info *src, uint32_t width, uint32_t height)
{
	if (!src || !video_420_format(src->format) || !width || !height || width > 16384 || height > 16384)
		return NULL;
	struct video_scale_info at = *src;
	at.width = width;
	at.height = height;
	struct video_scale_info out = {VIDEO_FORMAT_BGRA, width, height, VIDEO_RANGE_FULL, VIDEO_CS_SRGB};
	struct video_convert *convert = video_convert_create(&out, &at);
	if (!convert)
		return NULL;

	struct video_420_picture *pic = bzalloc(sizeof(*pic));
	pic->src = *src;
	pic->width = width;
	pic->height = height;
	pic->convert = convert;
	if ((width != src->width || height != src->height) &&
	    !video_frame_init(&pic->scaled, src->format, width, height)) {
		video_420_picture_destroy(pic);
		return NULL;
	}
	return pic;
}

bool video_420_picture_matches(const struct video_420_picture *pic, const struct video_scale_info *src, uint32_t width,
			       uint32_t height)
{
	return pic && src && memcmp(&pic->src, src, sizeof(*src)) == 0 && pic->width == width && pic->height == height;
}

void video_420_picture_run(struct video_420_picture *pic, const struct video_frame *frame, uint8_t *bgra,
			   uint32_t linesize)
{
	if (!pic || !frame || !bgra)
		return;
	const uint8_t *const *in = (const uint8_t *const *)frame->data;
	const uint32_t *in_ls = frame->linesize;
	if (pic->scaled.data[0]) {
		struct video_420 whole = {pic->src.format,
					  pic->src.width,
					  pic->src.height,
					  {frame->data[0], frame->data[1], frame->data[2]},
					  {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
		video_420_scale(&whole, pic->scaled.data, pic->scaled.linesize, pic->width, pic->height,
				VIDEO_SCALE_BILINEAR);
		in = (const uint8_t *const *)pic->scaled.data;
		in_ls = pic->scaled.linesize;
	}
	uint8_t *out[MAX_AV_PLANES] = {bgra};
	uint32_t out_ls[MAX_AV_PLANES] = {linesize};
	video_convert_run(pic->convert, out, out_ls, in, in_ls);
}

void video_420_picture_destroy(struct video_420_picture *pic)
{
	if (!pic)
		return;
	video_frame_free(&pic->scaled);
	video_convert_destroy(pic->convert);
	bfree(pic);
}
