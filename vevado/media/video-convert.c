/*
 * Converts pictures between RGB and YUV layouts at unchanged size, and blends premultiplied BGRA
 * pictures into NV12 or I420 frames without taking the frame through RGB. Creating a converter
 * settles the format pair into one kind and its coefficients, so a run just dispatches on that
 * kind to a libyuv call or to the row functions from video_convert_rows(). A band run reuses the
 * same dispatch on a shortened copy of the converter. Blending is split in two: a plan holds all
 * the work that depends on the picture alone, and applying it reads the plan and updates the frame
 * in place, so one plan can serve several frames.
 */
#include "media/video-convert.h"
#include "media/video-convert-internal.h"
#include "util/bmem.h"

#include <libyuv.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/* Picked once in video_convert_create. A new kind needs a case in video_convert_run, and one in
   band_yshift if it is to be converted in bands. */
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

struct video_convert {
	enum convert_kind kind;
	int width, height;
	/* Filled for the RGB to YUV kinds alone, from the destination's colorspace and range; the YUV
	   to BGRA kinds use yuv or own instead. */
	struct rgb_matrix rgb;
	const struct YuvConstants *yuv; /* libyuv's rows, where they are exact enough */
	struct yuv_matrix own;          /* otherwise this converter's rows */
	/* Packed 4:2:2 sources are split into planes first. */
	uint8_t *planes[3];
	/* Strides in bytes of the split planes; both chroma planes have the same one. They stay zero,
	   and the planes NULL, for kinds that need no split. */
	int plane_stride[3];
};

/* ---- RGB to YUV ---- */

static void rgb_to_yuv420(const struct video_convert *conv, uint8_t *const out[], const uint32_t out_ls[],
			  const uint8_t *const in[], const uint32_t in_ls[])
{
	uint32_t width = (uint32_t)conv->width, height = (uint32_t)conv->height;
	bool nv12 = conv->kind == CONVERT_RGB_TO_NV12;
	const struct convert_rows *rows = video_convert_rows();

	/* Rows go in pairs because one chroma row is made from two RGB rows. */
	for (uint32_t y = 0; y < height; y += 2) {
		const uint8_t *row0 = in[0] + (size_t)in_ls[0] * y;
		/* With an odd height the last row is paired with itself: at height 5, y = 4 has no row 5,
		   so its chroma comes from row 4 twice. The second luma write is skipped then, as the
		   output has no such row. */
		const uint8_t *row1 = y + 1 < height ? row0 + in_ls[0] : row0;
		rows->rgb_to_y(row0, out[0] + (size_t)out_ls[0] * y, width, &conv->rgb);
		if (y + 1 < height)
			rows->rgb_to_y(row1, out[0] + (size_t)out_ls[0] * (y + 1), width, &conv->rgb);

		uint32_t cy = y / 2;
		if (nv12) {
			uint8_t *uv = out[1] + (size_t)out_ls[1] * cy;
			/* NV12 interleaves chroma, so U and V are written to the same row one byte apart with
			   a step of 2. I420 below uses two planes and a step of 1. */
			rows->rgb_to_uv(row0, row1, width, uv, uv + 1, 2, &conv->rgb);
		} else {
			rows->rgb_to_uv(row0, row1, width, out[1] + (size_t)out_ls[1] * cy,
					out[2] + (size_t)out_ls[2] * cy, 1, &conv->rgb);
		}
	}
}

/* ---- YUV to BGRA ---- */

/* Planar YUV with chroma subsampled by 1 << xshift and 1 << yshift; `a` may be NULL. */
static void yuv_to_bgra(const struct video_convert *conv, const uint8_t *y, int y_ls, const uint8_t *u, int u_ls,
			const uint8_t *v, int v_ls, const uint8_t *a, int a_ls, uint8_t *dst, int dst_ls, int xshift,
			int yshift)
{
	/* The row function is looked up once per picture rather than once per row. */
	void (*row_fn)(const uint8_t *, const uint8_t *, const uint8_t *, const uint8_t *, uint8_t *, uint32_t, int,
		       const struct yuv_matrix *) = video_convert_rows()->yuv_to_bgra;
	for (int row = 0; row < conv->height; row++) {
		/* Neighbouring luma rows share a chroma row when yshift is 1: rows 4 and 5 both read
		   chroma row 2. With yshift 0 each row has its own. */
		size_t c = (size_t)(row >> yshift);
		row_fn(y + (size_t)y_ls * row, u + (size_t)u_ls * c, v + (size_t)v_ls * c,
		       a ? a + (size_t)a_ls * row : NULL, dst + (size_t)dst_ls * row, (uint32_t)conv->width, xshift,
		       &conv->own);
	}
}

/* Chroma rows are shared by two luma rows as in yuv_to_bgra, but U and V arrive interleaved in one
   plane, so this takes a separate row function and no shift arguments. */
static void nv12_to_bgra(const struct video_convert *conv, const uint8_t *y, int y_ls, const uint8_t *uv, int uv_ls,
			 uint8_t *dst, int dst_ls)
{
	const struct convert_rows *rows = video_convert_rows();
	for (int row = 0; row < conv->height; row++)
		rows->nv12_to_bgra(y + (size_t)y_ls * row, uv + (size_t)uv_ls * (row >> 1), dst + (size_t)dst_ls * row,
				   (uint32_t)conv->width, &conv->own);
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
	/* sRGB is handled as BT.709 here, the same pairing that same_matrix makes. */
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

/* Returns false and leaves *kind untouched for a format that has no path to BGRA, so it can be
   used as a condition while the kind is being chosen. */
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

/* Tells whether two pictures encode colour alike, so that going between NV12 and I420 is a mere
   rearrangement of bytes. Values are resolved before comparing, so different settings that resolve
   to the same colorspace and range still match. */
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
	/* No scaling is done, so both sizes must be equal and non-zero. The upper limit also lets the
	   dimensions fit the int fields that libyuv's calls take. */
	if (!dst || !src || dst->width != src->width || dst->height != src->height || !src->width || !src->height ||
	    src->width > 65536 || src->height > 65536)
		return NULL;

	/* Built on the stack first, so that the failure returns below have nothing to free. */
	struct video_convert conv = {.width = (int)src->width, .height = (int)src->height};
	bool rgb_src = src->format == VIDEO_FORMAT_BGRA || src->format == VIDEO_FORMAT_BGRX ||
		       src->format == VIDEO_FORMAT_RGBA;

	/* The YUV side decides the matrix: the destination's colorspace and range for RGB sources, the
	   source's for YUV sources further down. */
	if (rgb_src && (dst->format == VIDEO_FORMAT_NV12 || dst->format == VIDEO_FORMAT_I420)) {
		if (!rgb_matrix_init(&conv.rgb, src->format, dst->colorspace, dst->range))
			return NULL;
		conv.kind = dst->format == VIDEO_FORMAT_NV12 ? CONVERT_RGB_TO_NV12 : CONVERT_RGB_TO_I420;
	} else if (dst->format == VIDEO_FORMAT_BGRA && src->format == VIDEO_FORMAT_RGBA) {
		conv.kind = CONVERT_RGBA_TO_BGRA;
	} else if (dst->format == VIDEO_FORMAT_BGRA && yuv_to_bgra_kind(src->format, &conv.kind)) {
		/* Exactly one of the two is set up. If libyuv's constants are used, conv.own stays zeroed
		   and must not be read. */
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

	struct video_convert *out = bzalloc(sizeof(*out));
	*out = conv;
	if (conv.kind == CONVERT_YUY2_TO_BGRA || conv.kind == CONVERT_UYVY_TO_BGRA ||
	    conv.kind == CONVERT_YVYU_TO_BGRA) {
		/* Chroma width rounds up so that an odd last column still has a sample: width 5 gives 3.
		   The height is not halved, because 4:2:2 keeps chroma on every row. */
		int cw = (conv.width + 1) / 2;
		size_t luma = (size_t)conv.width * (size_t)conv.height;
		size_t chroma = (size_t)cw * (size_t)conv.height;
		/* One allocation holds all three planes, with U and V following the luma. Only planes[0]
		   may be freed. */
		out->planes[0] = bmalloc(luma + 2 * chroma);
		out->planes[1] = out->planes[0] + luma;
		out->planes[2] = out->planes[1] + chroma;
		out->plane_stride[0] = conv.width;
		out->plane_stride[1] = out->plane_stride[2] = cw;
	}
	return out;
}

/* Accepts NULL. Freeing planes[0] releases the U and V planes too, since they point into the same
   block. */
void video_convert_destroy(struct video_convert *conv)
{
	if (!conv)
		return;
	bfree(conv->planes[0]);
	bfree(conv);
}

/* The strides and plane pointers must suit the formats given at creation; nothing is checked here.
   Packed 4:2:2 kinds write to the converter's own planes, so two runs on one such converter must
   not overlap. */
void video_convert_run(struct video_convert *conv, uint8_t *const out[], const uint32_t out_ls[],
		       const uint8_t *const in[], const uint32_t in_ls[])
{
	int w = conv->width, h = conv->height;
	/* NULL selects this converter's own rows in the YUV to BGRA cases below; the other kinds
	   ignore it. */
	const struct YuvConstants *k = conv->yuv;

	switch (conv->kind) {
	case CONVERT_RGB_TO_NV12:
	case CONVERT_RGB_TO_I420:
		rgb_to_yuv420(conv, out, out_ls, in, in_ls);
		break;
	case CONVERT_I420_TO_BGRA:
		if (!k) {
			/* The last two arguments are the chroma shifts: 1, 1 for 4:2:0, then 1, 0 for 4:2:2
			   and 0, 0 for 4:4:4 in the cases below. */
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
		/* The final 0 turns off libyuv's attenuation, so colour is not multiplied by alpha in the
		   output. */
		I420AlphaToARGBMatrix(in[0], (int)in_ls[0], in[1], (int)in_ls[1], in[2], (int)in_ls[2], in[3],
				      (int)in_ls[3], out[0], (int)out_ls[0], k, w, h, 0);
		break;
	case CONVERT_YUY2_TO_BGRA:
	case CONVERT_YVYU_TO_BGRA:
	case CONVERT_UYVY_TO_BGRA: {
		/* YVYU is YUY2 with the chroma samples swapped */
		int u = conv->kind == CONVERT_YVYU_TO_BGRA ? 2 : 1, v = 3 - u;
		/* The splitters write the first chroma sample of each pair to planes[u]. For YVYU that
		   sample is V and u is 2, so planes[1] ends up with U and planes[2] with V for all three
		   formats. */
		if (conv->kind == CONVERT_UYVY_TO_BGRA)
			UYVYToI422(in[0], (int)in_ls[0], conv->planes[0], conv->plane_stride[0], conv->planes[u],
				   conv->plane_stride[u], conv->planes[v], conv->plane_stride[v], w, h);
		else
			YUY2ToI422(in[0], (int)in_ls[0], conv->planes[0], conv->plane_stride[0], conv->planes[u],
				   conv->plane_stride[u], conv->planes[v], conv->plane_stride[v], w, h);
		/* The split planes are now ordinary I422, so from here the choice between libyuv and own
		   rows is the same as for that format. */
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
		/* libyuv names formats by word order, so its ABGR is R, G, B, A in memory and its ARGB is
		   B, G, R, A. */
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

/* The chroma rows' shift of the sources that convert a band at a time (planar and NV12 YUV); -1 for the others. */
static int band_yshift(enum convert_kind kind)
{
	switch (kind) {
	case CONVERT_I420_TO_BGRA:
	case CONVERT_NV12_TO_BGRA:
		return 1;
	case CONVERT_I422_TO_BGRA:
	case CONVERT_I444_TO_BGRA:
		return 0;
	/* Packed kinds would share the converter's split planes between bands. I40A is refused as
	   well, because video_convert_run_rows moves at most three planes and its alpha would get no
	   row pointer. */
	default:
		return -1;
	}
}

/* Lets a caller find out beforehand whether video_convert_run_rows can accept this converter;
   false for NULL. */
bool video_convert_has_rows(const struct video_convert *conv)
{
	return conv && band_yshift(conv->kind) >= 0;
}

/* Converts rows first to first + rows - 1. The input pointers are those of the whole picture and
   are moved here, while out must already point to where the band's first row goes. */
bool video_convert_run_rows(const struct video_convert *conv, uint8_t *const out[], const uint32_t out_ls[],
			    const uint8_t *const in[], const uint32_t in_ls[], uint32_t first, uint32_t rows)
{
	int yshift = conv ? band_yshift(conv->kind) : -1;
	/* A band must start on a chroma row boundary: with 4:2:0, first = 6 is accepted and 5 is
	   refused. A NULL converter has yshift -1 and leaves before it is dereferenced. */
	if (yshift < 0 || first >= (uint32_t)conv->height || (first & ((1u << yshift) - 1)))
		return false;
	/* The last band may ask for too much: at height 1080, first 1072 with 16 rows is cut to 8.
	   Comparing with the difference avoids overflow in first + rows. */
	if (rows > (uint32_t)conv->height - first)
		rows = (uint32_t)conv->height - first;
	/* A shallow copy with a smaller height, so conv itself is unchanged. It borrows the original's
	   pointers and must not be destroyed. */
	struct video_convert band = *conv;
	band.height = (int)rows;
	size_t planes = conv->kind == CONVERT_NV12_TO_BGRA ? 2 : 3;
	const uint8_t *moved[MAX_AV_PLANES] = {0};
	/* Luma moves by first and chroma by first >> yshift: for 4:2:0, first = 6 skips 6 luma rows
	   and 3 chroma rows. */
	for (size_t i = 0; i < planes; i++)
		moved[i] = in[i] + (size_t)in_ls[i] * (i ? first >> yshift : first);
	video_convert_run(&band, out, out_ls, moved, in_ls);
	return true;
}

/* ---- premultiplied BGRA over 4:2:0 ---- */

/* What blending a picture needs, worked out once from its pixels: per pixel of the covered rows, the luma of the
 * premultiplied colour (black level included) and what is left of the frame's (255 - alpha); per 2x2 block, the
 * premultiplied chroma and what is left of the frame's (1020 - the four alphas). Blocks are whole: what the picture
 * leaves uncovered in them is transparent. Chroma sits in the frame's order (U V pairs for NV12, U then V rows for
 * I420) so a blend runs along its rows. */
struct video_blend_plan {
	/* The info, position and size are kept as they were passed in, before clipping, so that
	   video_blend_plan_matches can compare them with a later request. */
	struct video_scale_info info;
	int x, y;
	uint32_t w, h;
	/* The luma value of black: 0 for full range, 16 otherwise. */
	int black;
	uint32_t bx0, span;   /* first column and width of the covered blocks */
	uint32_t y0, rows;    /* covered rows */
	uint32_t by0, brows;  /* first row and count of the covered block rows */
	uint32_t chroma_len;  /* chroma bytes per block row: 2 per block */
	/* yc is the start of the plan's single buffer; keep_y, cc and keep_c point into it and are not
	   freed on their own. */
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

/* Compares format, colour settings and placement, not the pixels. When the picture's contents
   change, the caller has to make a new plan even though this returns true. */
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
	/* Even frame dimensions are required because the covered area is widened to whole 2x2 blocks,
	   which must not reach past the frame's edge. */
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

	/* Clips the picture to the frame. x and y may be negative, and x + w may exceed 32 bits, hence
	   the 64-bit arithmetic. */
	int64_t x0 = x > 0 ? x : 0, y0 = y > 0 ? y : 0;
	int64_t x1 = (int64_t)x + w < (int64_t)info->width ? (int64_t)x + w : (int64_t)info->width;
	int64_t y1 = (int64_t)y + h < (int64_t)info->height ? (int64_t)y + h : (int64_t)info->height;
	/* Such a plan is valid and has rows == 0, which makes applying it do nothing. Callers can thus
	   tell an off-frame picture from a failure, which returns NULL. */
	if (x0 >= x1 || y0 >= y1)
		return plan; /* nothing covered */

	/* Starts round down to even and ends round up: x = 3, w = 5 covers columns 3 to 7 and gives
	   bx0 = 2, bx1 = 8, a span of 6 pixels in 3 blocks. */
	uint32_t bx0 = (uint32_t)x0 & ~1u, bx1 = ((uint32_t)x1 + 1) & ~1u;
	uint32_t by0 = (uint32_t)y0 & ~1u, by1 = ((uint32_t)y1 + 1) & ~1u;
	uint32_t span = bx1 - bx0, blocks = span / 2;
	plan->bx0 = bx0;
	plan->span = span;
	/* Luma rows are not rounded out as columns are: only rows the picture really covers are
	   stored, while chroma is counted in whole block rows from by0. */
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
	/* keep_c holds 16-bit values and so needs an even offset. The scratch rows start after chroma
	   elements, which is twice that many bytes. */
	plan->keep_c = (uint16_t *)(plan->cc + chroma + (chroma & 1));
	uint8_t *rows[2] = {(uint8_t *)(plan->keep_c + chroma), NULL};
	rows[1] = rows[0] + row_bytes;
	uint8_t *yc = rows[1] + row_bytes, *uc = yc + span, *vc = uc + blocks;
	/* Bytes of transparent padding before the picture's first pixel, and bytes of picture per row.
	   In the example of columns 3 to 7, lead is 4 and body is 20. */
	size_t lead = (size_t)(x0 - bx0) * 4, body = (size_t)(x1 - x0) * 4;

	const struct convert_rows *rows_fn = video_convert_rows();

	bool nv12 = info->format == VIDEO_FORMAT_NV12;
	for (uint32_t py = by0, b = 0; py < by1; py += 2, b++) {
		for (int r = 0; r < 2; r++) {
			int64_t row = (int64_t)py + r;
			if (row < y0 || row >= y1) {
				/* The scratch rows are reused for every block row, so a row outside the picture
				   must be cleared or it would add old pixels to the chroma. It has no luma entry,
				   hence the continue. */
				memset(rows[r], 0, row_bytes);
				continue;
			}
			memset(rows[r], 0, lead);
			/* Subtracting x and y turns frame positions into picture positions. With x = -3, x0 is
			   0 and the copy starts 3 pixels, or 12 bytes, into the source row. */
			memcpy(rows[r] + lead, pixels + (size_t)(row - y) * linesize + (size_t)(x0 - x) * 4, body);
			memset(rows[r] + lead + body, 0, row_bytes - lead - body);
			size_t at = (size_t)(row - y0) * span;
			rows_fn->rgb_to_y(rows[r], plan->yc + at, span, &m);
			/* Alpha is the fourth byte of a BGRA pixel. Opaque gives 0, which replaces the frame's
			   luma, and the zeroed padding gives 255, which keeps it. */
			for (uint32_t i = 0; i < span; i++)
				plan->keep_y[at + i] = (uint8_t)(255 - rows[r][(size_t)i * 4 + 3]);
		}
		rows_fn->rgb_to_uv(rows[0], rows[1], span, uc, vc, 1, &m);
		uint8_t *c = plan->cc + (size_t)b * plan->chroma_len;
		uint16_t *k = plan->keep_c + (size_t)b * plan->chroma_len;
		for (uint32_t i = 0; i < blocks; i++) {
			/* Each alpha is at most 255, so four of them sum to at most 1020. Two opaque and two
			   transparent pixels give 1020 - 510 = 510, which keeps half of the frame's chroma. */
			uint16_t keep = (uint16_t)(1020 - (rows[0][i * 8 + 3] + rows[0][i * 8 + 7] +
							   rows[1][i * 8 + 3] + rows[1][i * 8 + 7]));
			/* Stores chroma in the frame's own order. With 3 blocks, block 1 goes to entries 2 and
			   3 for NV12, and to entries 1 and 4 for I420. */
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
	/* Takes 16 pixels at a time, widened to 16 bits in two halves. The loop after it does the
	   remainder, or everything without SSE2, with the same rounding. */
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
		/* With black 16, dst 116 and keep 127, t is 12700 and (12828 * 257) >> 16 is 50, the
		   rounded value of 12700 / 255. */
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
		/* Chroma is centred on 128, so the difference is signed and the multiplications below must
		   be the signed ones. */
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
	/* The right shift has to be arithmetic for negative products. With keep 1020, cc 128 and dst 0
	   the shifted term is -128, so the sample stays 0. */
	for (; i < n; i++)
		dst[i] = clamp8(cc[i] + ((keep[i] * (dst[i] - 128) * 257 + (1 << 17)) >> 18));
}

/* Writes into the frame in place. The frame must have the format and size the plan was made for,
   as the offsets come from the plan alone. */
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
			/* In NV12 two columns share one U V pair of two bytes, so the even column bx0 is also
			   the byte offset. The I420 planes below hold one byte per two columns and use bx0 /
			   2. */
			blend_chroma(frame->data[1] + (size_t)frame->linesize[1] * cy + plan->bx0, cc, keep,
				     plan->chroma_len);
		} else {
			blend_chroma(frame->data[1] + (size_t)frame->linesize[1] * cy + plan->bx0 / 2, cc, keep,
				     blocks);
			/* The second half of each plan row is V, so it starts blocks entries after U. */
			blend_chroma(frame->data[2] + (size_t)frame->linesize[2] * cy + plan->bx0 / 2, cc + blocks,
				     keep + blocks, blocks);
		}
	}
}

/* One-off form that makes, applies and discards a plan. It returns true when the picture lies
   wholly outside the frame, and false when the frame is NULL or no plan can be made; nothing is
   drawn in either case. */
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
