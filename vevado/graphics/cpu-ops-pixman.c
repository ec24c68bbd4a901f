/* Fast compositing through pixman for 8-bit targets and sources. Subtract, which pixman lacks, is done by hand on
 * top of a pixman-sampled row; float layouts and arbitrary blend functions are declined. */

#include "graphics/cpu-ops-internal.h"
#include "util/bmem.h"

#include <pixman.h>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static pixman_image_t *wrap_image(const struct cpu_image *img, pixman_format_code_t format)
{
	return pixman_image_create_bits_no_clear(format, img->width, img->height, (uint32_t *)img->pixels,
						 (int)img->linesize);
}

static pixman_repeat_t to_pixman_repeat(enum cpu_repeat r)
{
	switch (r) {
	case CPU_REPEAT_PAD:
		return PIXMAN_REPEAT_PAD;
	case CPU_REPEAT_NORMAL:
		return PIXMAN_REPEAT_NORMAL;
	case CPU_REPEAT_REFLECT:
		return PIXMAN_REPEAT_REFLECT;
	default:
		return PIXMAN_REPEAT_NONE;
	}
}

/* Applies the source's sampling to `img`; stores the integer source offset when no transform is needed. */
static bool setup_sampling(pixman_image_t *img, const struct cpu_source *s, int *off_x, int *off_y)
{
	const double *m = s->xform;
	pixman_image_set_repeat(img, to_pixman_repeat(s->repeat));
	*off_x = 0;
	*off_y = 0;
	if (m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0 && s->filter == GS_FILTER_POINT &&
	    m[4] == (double)(int)m[4] && m[5] == (double)(int)m[5]) {
		*off_x = (int)m[4];
		*off_y = (int)m[5];
		return true;
	}

	pixman_transform_t t;
	pixman_transform_init_identity(&t);
	t.matrix[0][0] = pixman_double_to_fixed(m[0]);
	t.matrix[0][1] = pixman_double_to_fixed(m[2]);
	t.matrix[0][2] = pixman_double_to_fixed(m[4]);
	t.matrix[1][0] = pixman_double_to_fixed(m[1]);
	t.matrix[1][1] = pixman_double_to_fixed(m[3]);
	t.matrix[1][2] = pixman_double_to_fixed(m[5]);
	if (!pixman_image_set_transform(img, &t))
		return false;

	switch (s->filter) {
	case GS_FILTER_POINT:
		return pixman_image_set_filter(img, PIXMAN_FILTER_NEAREST, NULL, 0);
	case GS_FILTER_LINEAR:
	case GS_FILTER_ANISOTROPIC:
		return pixman_image_set_filter(img, PIXMAN_FILTER_BILINEAR, NULL, 0);
	default: {
		double sx = hypot(m[0], m[1]), sy = hypot(m[2], m[3]);
		int n;
		int32_t *params = cpu_filter_params(s->filter, sx, sy, &n);
		if (!params)
			return false;
		bool ok = pixman_image_set_filter(img, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
		bfree(params);
		return ok;
	}
	}
}

static pixman_image_t *make_source(const struct cpu_source *s, bool force_opaque, int *off_x, int *off_y)
{
	if (s->kind == CPU_SRC_SOLID) {
		pixman_color_t col;
		col.red = (uint16_t)(cpu_float_to_u8(s->color[0]) * 257);
		col.green = (uint16_t)(cpu_float_to_u8(s->color[1]) * 257);
		col.blue = (uint16_t)(cpu_float_to_u8(s->color[2]) * 257);
		col.alpha = (uint16_t)(cpu_float_to_u8(s->color[3]) * 257);
		*off_x = *off_y = 0;
		return pixman_image_create_solid_fill(&col);
	}
	pixman_image_t *img = wrap_image(&s->image, s->opaque || force_opaque ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8);
	if (img && !setup_sampling(img, s, off_x, off_y)) {
		pixman_image_unref(img);
		return NULL;
	}
	return img;
}

#if defined(__SSE2__)
static void subtract_row(uint32_t *d, const uint32_t *s, int w)
{
	const __m128i rgb = _mm_set1_epi32(0x00ffffff);
	int i = 0;
	for (; i + 4 <= w; i += 4) {
		__m128i dv = _mm_loadu_si128((const __m128i *)(d + i));
		__m128i sv = _mm_and_si128(_mm_loadu_si128((const __m128i *)(s + i)), rgb);
		_mm_storeu_si128((__m128i *)(d + i), _mm_subs_epu8(dv, sv));
	}
	for (; i < w; i++) {
		uint32_t r = d[i] & 0xff000000u;
		for (int k = 0; k < 24; k += 8) {
			uint32_t dc = (d[i] >> k) & 0xff, sc = (s[i] >> k) & 0xff;
			r |= (dc > sc ? dc - sc : 0) << k;
		}
		d[i] = r;
	}
}
#else
static void subtract_row(uint32_t *d, const uint32_t *s, int w)
{
	for (int i = 0; i < w; i++) {
		uint32_t r = d[i] & 0xff000000u;
		for (int k = 0; k < 24; k += 8) {
			uint32_t dc = (d[i] >> k) & 0xff, sc = (s[i] >> k) & 0xff;
			r |= (dc > sc ? dc - sc : 0) << k;
		}
		d[i] = r;
	}
}
#endif

static bool pixman_composite(const struct cpu_composite *c)
{
	if (c->dst.layout != GS_LAYOUT_BGRA8)
		return false;
	if (c->src.kind == CPU_SRC_IMAGE && c->src.image.layout != GS_LAYOUT_BGRA8)
		return false;
	if (c->op == CPU_OP_GENERIC || c->op == CPU_OP_COLOR_ONLY)
		return false;
	/* Straight alpha needs the texture as its own mask, which leaves no room for a coverage mask. */
	if (c->op == CPU_OP_OVER_STRAIGHT && c->mask)
		return false;
	if (c->op == CPU_OP_NOOP)
		return true;

	int sx, sy;
	pixman_image_t *src = make_source(&c->src, c->op == CPU_OP_OVER_STRAIGHT, &sx, &sy);
	if (!src)
		return false;
	pixman_image_t *dst = wrap_image(&c->dst, PIXMAN_a8r8g8b8);
	pixman_image_t *mask = NULL;
	int mx = 0, my = 0;
	if (c->mask) {
		mask = pixman_image_create_bits_no_clear(PIXMAN_a8, c->width, c->height, (uint32_t *)c->mask,
							 (int)c->mask_stride);
		mx = -c->x;
		my = -c->y;
	} else if (c->op == CPU_OP_OVER_STRAIGHT) {
		struct cpu_source alpha_src = c->src;
		int ax, ay;
		mask = make_source(&alpha_src, false, &ax, &ay);
		mx = ax;
		my = ay;
	}

	bool ok = dst != NULL && (mask != NULL || (!c->mask && c->op != CPU_OP_OVER_STRAIGHT));
	if (ok) {
		/* Source and mask positions are given in target pixels plus their integer offsets. */
		int src_x = c->x + sx, src_y = c->y + sy;
		int mask_x = c->x + mx, mask_y = c->y + my;
		switch (c->op) {
		case CPU_OP_SRC:
			if (mask) {
				/* Coverage-weighted replace: dst·(1 - m) + src·m. */
				pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, mask, NULL, dst, mask_x, mask_y, 0, 0,
							 c->x, c->y, c->width, c->height);
				pixman_image_composite32(PIXMAN_OP_ADD, src, mask, dst, src_x, src_y, mask_x, mask_y,
							 c->x, c->y, c->width, c->height);
			} else {
				pixman_image_composite32(PIXMAN_OP_SRC, src, NULL, dst, src_x, src_y, 0, 0, c->x, c->y,
							 c->width, c->height);
			}
			break;
		case CPU_OP_SUBTRACT: {
			uint32_t *tmp = bmalloc(sizeof(uint32_t) * (size_t)c->width * (size_t)c->height);
			pixman_image_t *t = pixman_image_create_bits_no_clear(PIXMAN_a8r8g8b8, c->width, c->height, tmp,
									      c->width * 4);
			pixman_image_composite32(PIXMAN_OP_SRC, src, mask, t, src_x, src_y, mask_x, mask_y, 0, 0,
						 c->width, c->height);
			pixman_image_unref(t);
			for (int j = 0; j < c->height; j++) {
				uint32_t *d = (uint32_t *)(c->dst.pixels + (size_t)(c->y + j) * c->dst.linesize) + c->x;
				subtract_row(d, tmp + (size_t)j * c->width, c->width);
			}
			bfree(tmp);
			break;
		}
		default: {
			pixman_op_t op = PIXMAN_OP_OVER;
			if (c->op == CPU_OP_ADD)
				op = PIXMAN_OP_ADD;
			else if (c->op == CPU_OP_SCREEN)
				op = PIXMAN_OP_SCREEN;
			else if (c->op == CPU_OP_MULTIPLY)
				op = PIXMAN_OP_MULTIPLY;
			else if (c->op == CPU_OP_LIGHTEN)
				op = PIXMAN_OP_LIGHTEN;
			else if (c->op == CPU_OP_DARKEN)
				op = PIXMAN_OP_DARKEN;
			pixman_image_composite32(op, src, mask, dst, src_x, src_y, mask_x, mask_y, c->x, c->y, c->width,
						 c->height);
			break;
		}
		}
	}

	if (mask)
		pixman_image_unref(mask);
	if (dst)
		pixman_image_unref(dst);
	pixman_image_unref(src);
	return ok;
}

const struct cpu_ops cpu_ops_pixman = {
	.name = "pixman",
	.composite = pixman_composite,
};
