/* Reference implementations of the CPU renderer's pixel operations: plain C, every case handled. The 8-bit path
 * follows pixman's fixed-point conventions (16.16 positions, 7-bit bilinear weights, rounded /255 products) so the
 * fast variants agree with it to the last bit or within one step where their filters round differently. */

#include "graphics/cpu-ops-internal.h"
#include "graphics/half-internal.h"
#include "util/bmem.h"

#include <math.h>
#include <pixman.h>
#include <string.h>

/* ---- format conversion ---- */

static inline uint32_t pack_argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
	/* Nothing masks the inputs, so each must already be 0..255; a larger value would spill into
	   the channel above it. */
	return (a << 24) | (r << 16) | (g << 8) | b;
}

static inline uint16_t rd16(const uint8_t *p)
{
	/* Copied through memcpy because pixel rows give no alignment promise for 16-bit reads; the
	   value is taken in the host's byte order. */
	uint16_t v;
	memcpy(&v, p, 2);
	return v;
}

static inline void wr16(uint8_t *p, uint16_t v)
{
	memcpy(p, &v, 2);
}

static inline float unorm16(const uint8_t *p)
{
	return (float)rd16(p) / 65535.0f;
}

static inline uint16_t to_unorm16(float f)
{
	/* Written as a negated comparison so that NaN, which fails f > 0, also becomes 0 instead of
	   reaching the integer cast. */
	if (!(f > 0.0f))
		return 0;
	if (f >= 1.0f)
		return 65535;
	/* Adding a half rounds to nearest: 0.5 becomes 32767.5 + 0.5 = 32768. The two tests above keep
	   the cast in range. */
	return (uint16_t)(f * 65535.0f + 0.5f);
}

static inline float half_at(const uint8_t *p)
{
	return gs_half_to_float(rd16(p));
}

static bool ref_convert_in(enum gs_color_format format, const uint8_t *src, void *dst, uint32_t width)
{
	/* The format decides how dst is laid out: formats of up to 8 bits per channel give one packed
	   32-bit word per pixel, the rest give four floats in R, G, B, A order. The caller must
	   therefore provide 4 or 16 bytes per pixel to match. */
	uint32_t *d8 = dst;
	float *df = dst;

	for (uint32_t i = 0; i < width; i++) {
		const uint8_t *p;
		switch (format) {
		case GS_A8:
			d8[i] = pack_argb(src[i], 0, 0, 0);
			break;
		case GS_R8:
			/* Channels the format lacks read as 0 and a missing alpha as 1, a rule the wider
			   formats below follow too. */
			d8[i] = pack_argb(255, src[i], 0, 0);
			break;
		case GS_R8G8:
			p = src + i * 2;
			d8[i] = pack_argb(255, p[0], p[1], 0);
			break;
		case GS_RGBA:
		case GS_RGBA_UNORM:
			p = src + i * 4;
			d8[i] = pack_argb(p[3], p[0], p[1], p[2]);
			break;
		case GS_BGRX:
		case GS_BGRX_UNORM:
			p = src + i * 4;
			/* The fourth source byte is padding and is ignored; alpha comes out as 255 whatever it
			   holds. */
			d8[i] = pack_argb(255, p[2], p[1], p[0]);
			break;
		case GS_BGRA:
		case GS_BGRA_UNORM:
			p = src + i * 4;
			d8[i] = pack_argb(p[3], p[2], p[1], p[0]);
			break;
		case GS_R10G10B10A2: {
			uint32_t v;
			/* Red sits in the lowest ten bits and alpha in the top two, so alpha has four levels:
			   0, 1/3, 2/3 and 1. */
			memcpy(&v, src + i * 4, 4);
			df[i * 4 + 0] = (float)(v & 0x3ff) / 1023.0f;
			df[i * 4 + 1] = (float)((v >> 10) & 0x3ff) / 1023.0f;
			df[i * 4 + 2] = (float)((v >> 20) & 0x3ff) / 1023.0f;
			df[i * 4 + 3] = (float)(v >> 30) / 3.0f;
			break;
		}
		case GS_RGBA16:
			p = src + i * 8;
			for (int c = 0; c < 4; c++)
				df[i * 4 + c] = unorm16(p + c * 2);
			break;
		case GS_R16:
			df[i * 4 + 0] = unorm16(src + i * 2);
			df[i * 4 + 1] = 0.0f;
			df[i * 4 + 2] = 0.0f;
			df[i * 4 + 3] = 1.0f;
			break;
		case GS_RG16:
			p = src + i * 4;
			df[i * 4 + 0] = unorm16(p);
			df[i * 4 + 1] = unorm16(p + 2);
			df[i * 4 + 2] = 0.0f;
			df[i * 4 + 3] = 1.0f;
			break;
		case GS_RGBA16F:
			p = src + i * 8;
			for (int c = 0; c < 4; c++)
				df[i * 4 + c] = half_at(p + c * 2);
			break;
		case GS_RG16F:
			p = src + i * 4;
			df[i * 4 + 0] = half_at(p);
			df[i * 4 + 1] = half_at(p + 2);
			df[i * 4 + 2] = 0.0f;
			df[i * 4 + 3] = 1.0f;
			break;
		case GS_R16F:
			df[i * 4 + 0] = half_at(src + i * 2);
			df[i * 4 + 1] = 0.0f;
			df[i * 4 + 2] = 0.0f;
			df[i * 4 + 3] = 1.0f;
			break;
		case GS_RGBA32F:
			/* Float formats are copied bit for bit, so values outside 0..1 pass through unclamped. */
			memcpy(df + i * 4, src + i * 16, 16);
			break;
		case GS_RG32F:
			memcpy(df + i * 4, src + i * 8, 8);
			df[i * 4 + 2] = 0.0f;
			df[i * 4 + 3] = 1.0f;
			break;
		case GS_R32F:
			memcpy(df + i * 4, src + i * 4, 4);
			df[i * 4 + 1] = 0.0f;
			df[i * 4 + 2] = 0.0f;
			df[i * 4 + 3] = 1.0f;
			break;
		default:
			/* The format is tested per pixel, so an unsupported one fails on the first pixel
			   before anything is written. With a width of 0 the loop never runs and the result is
			   true for any format. */
			return false;
		}
	}
	return true;
}

static bool ref_convert_out(enum gs_color_format format, const void *src, uint8_t *dst, uint32_t width)
{
	/* Mirrors ref_convert_in: src must hold packed words for the 8-bit formats and four floats per
	   pixel for the others. Channels the target format lacks are dropped. */
	const uint32_t *s8 = src;
	const float *sf = src;

	for (uint32_t i = 0; i < width; i++) {
		/* Starts from zero for each pixel because the 10-bit case builds its word by OR-ing fields
		   in. */
		uint32_t v = 0;
		uint8_t *p;
		const float *f = sf + i * 4;
		switch (format) {
		case GS_A8:
			dst[i] = (uint8_t)(s8[i] >> 24);
			break;
		case GS_R8:
			dst[i] = (uint8_t)(s8[i] >> 16);
			break;
		case GS_R8G8:
			dst[i * 2 + 0] = (uint8_t)(s8[i] >> 16);
			dst[i * 2 + 1] = (uint8_t)(s8[i] >> 8);
			break;
		case GS_RGBA:
		case GS_RGBA_UNORM:
			p = dst + i * 4;
			p[0] = (uint8_t)(s8[i] >> 16);
			p[1] = (uint8_t)(s8[i] >> 8);
			p[2] = (uint8_t)s8[i];
			p[3] = (uint8_t)(s8[i] >> 24);
			break;
		case GS_BGRX:
		case GS_BGRX_UNORM:
			p = dst + i * 4;
			p[0] = (uint8_t)s8[i];
			p[1] = (uint8_t)(s8[i] >> 8);
			p[2] = (uint8_t)(s8[i] >> 16);
			p[3] = 255;
			break;
		case GS_BGRA:
		case GS_BGRA_UNORM:
			p = dst + i * 4;
			p[0] = (uint8_t)s8[i];
			p[1] = (uint8_t)(s8[i] >> 8);
			p[2] = (uint8_t)(s8[i] >> 16);
			p[3] = (uint8_t)(s8[i] >> 24);
			break;
		case GS_R10G10B10A2: {
			for (int c = 0; c < 3; c++) {
				float x = f[c];
				/* NaN and negatives give 0, and 1 or more gives 1023, so a field cannot overflow
				   into its neighbour. In between it rounds: 0.5 becomes 511.5 + 0.5 = 512. */
				uint32_t q = !(x > 0.0f) ? 0 : x >= 1.0f ? 1023 : (uint32_t)(x * 1023.0f + 0.5f);
				v |= q << (10 * c);
			}
			float a = f[3];
			/* The constants are unsigned because 3 shifted left by 30 would not fit a signed int.
			   An alpha of 0.5 gives 1.5 + 0.5 = 2, which reads back as 2/3. */
			v |= (!(a > 0.0f) ? 0u : a >= 1.0f ? 3u : (uint32_t)(a * 3.0f + 0.5f)) << 30;
			memcpy(dst + i * 4, &v, 4);
			break;
		}
		case GS_RGBA16:
			for (int c = 0; c < 4; c++)
				wr16(dst + i * 8 + c * 2, to_unorm16(f[c]));
			break;
		case GS_R16:
			wr16(dst + i * 2, to_unorm16(f[0]));
			break;
		case GS_RG16:
			wr16(dst + i * 4, to_unorm16(f[0]));
			wr16(dst + i * 4 + 2, to_unorm16(f[1]));
			break;
		case GS_RGBA16F:
			for (int c = 0; c < 4; c++)
				wr16(dst + i * 8 + c * 2, gs_float_to_half(f[c]));
			break;
		case GS_RG16F:
			wr16(dst + i * 4, gs_float_to_half(f[0]));
			wr16(dst + i * 4 + 2, gs_float_to_half(f[1]));
			break;
		case GS_R16F:
			wr16(dst + i * 2, gs_float_to_half(f[0]));
			break;
		case GS_RGBA32F:
			memcpy(dst + i * 16, f, 16);
			break;
		case GS_RG32F:
			memcpy(dst + i * 8, f, 8);
			break;
		case GS_R32F:
			memcpy(dst + i * 4, f, 4);
			break;
		default:
			return false;
		}
	}
	return true;
}

/* ---- sampling ---- */

static inline int wrap_coord(int v, int size, enum cpu_repeat repeat, bool *outside)
{
	/* Maps a texel coordinate into 0..size-1 by the repeat rule; size must be at least 1. The flag
	   is set but never cleared here, so one flag can gather the result of both axes. */
	switch (repeat) {
	case CPU_REPEAT_NONE:
		if (v < 0 || v >= size)
			*outside = true;
		/* The coordinate goes back unchanged even when it is out of range, so the caller must test
		   the flag before indexing with it. */
		return v;
	case CPU_REPEAT_PAD:
		return v < 0 ? 0 : v >= size ? size - 1 : v;
	case CPU_REPEAT_NORMAL:
		v %= size;
		/* C's remainder keeps the sign of v, so negatives need one more size added: with size 4,
		   -1 stays -1 and becomes 3. */
		return v < 0 ? v + size : v;
	case CPU_REPEAT_REFLECT: {
		int period = size * 2;
		v %= period;
		if (v < 0)
			v += period;
		/* The second half of the period runs backwards and the edge texel appears twice. With size
		   4 the period is 8: 4 maps to 8 - 4 - 1 = 3, and -1 becomes 7, then 0. */
		return v >= size ? period - v - 1 : v;
	}
	}
	return v;
}

static inline uint32_t texel_u8(const struct cpu_image *img, int x, int y, enum cpu_repeat repeat, bool opaque)
{
	bool outside = false;
	x = wrap_coord(x, img->width, repeat, &outside);
	y = wrap_coord(y, img->height, repeat, &outside);
	/* Outside texels stay fully transparent even when opaque is set. Filtering an opaque fetch
	   across an edge therefore yields the edge coverage in alpha, which the straight-alpha
	   compositing relies on. */
	if (outside)
		return 0;
	/* linesize counts bytes, so the row is found on the byte pointer first and x then steps in
	   32-bit texels. */
	uint32_t v = ((const uint32_t *)(img->pixels + (size_t)y * img->linesize))[x];
	return opaque ? v | 0xff000000u : v;
}

static inline void texel_f(const struct cpu_image *img, int x, int y, enum cpu_repeat repeat, bool opaque, float out[4])
{
	bool outside = false;
	x = wrap_coord(x, img->width, repeat, &outside);
	y = wrap_coord(y, img->height, repeat, &outside);
	if (outside) {
		out[0] = out[1] = out[2] = out[3] = 0.0f;
		return;
	}
	/* Any layout other than RGBA32F is read as packed 8-bit words and widened, with red taken from
	   bits 16..23, so the output order is R, G, B, A either way. */
	if (img->layout == GS_LAYOUT_RGBA32F) {
		memcpy(out, (const float *)(img->pixels + (size_t)y * img->linesize) + x * 4, 16);
	} else {
		uint32_t v = ((const uint32_t *)(img->pixels + (size_t)y * img->linesize))[x];
		out[0] = (float)((v >> 16) & 0xff) / 255.0f;
		out[1] = (float)((v >> 8) & 0xff) / 255.0f;
		out[2] = (float)(v & 0xff) / 255.0f;
		out[3] = (float)(v >> 24) / 255.0f;
	}
	if (opaque)
		out[3] = 1.0f;
}

static inline uint32_t bilinear_u8(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br, int distx, int disty)
{
	distx <<= 1;
	disty <<= 1;
	/* The 7-bit distances are doubled to 0..254 out of 256, and the four products sum to exactly
	   65536. With distx 64 and disty 0, both top texels weigh 32768, so 255 beside 0 gives 8355840
	   >> 16 = 127: the result is truncated, not rounded. */
	uint32_t distxy = (uint32_t)(distx * disty);
	uint32_t distxiy = ((uint32_t)distx << 8) - distxy;
	uint32_t distixy = ((uint32_t)disty << 8) - distxy;
	uint32_t distixiy = 256 * 256 - ((uint32_t)disty << 8) - ((uint32_t)distx << 8) + distxy;
	uint32_t r = 0;
	for (int shift = 0; shift < 32; shift += 8) {
		uint64_t c = (uint64_t)((tl >> shift) & 0xff) * distixiy + (uint64_t)((tr >> shift) & 0xff) * distxiy +
			     (uint64_t)((bl >> shift) & 0xff) * distixy + (uint64_t)((br >> shift) & 0xff) * distxy;
		r |= (uint32_t)((c >> 16) & 0xff) << shift;
	}
	return r;
}

/* Where a target row starts in the source and how far one target pixel to the right moves it, in
   16.16 fixed point. The params table is owned by the caller of setup_sampler, which must release
   it with bfree. */
struct sampler_setup {
	pixman_fixed_t vx, vy, ux, uy;
	int32_t *params; /* separable filters */
};

static void setup_sampler(const struct cpu_source *s, int x, int y, struct sampler_setup *ss)
{
	pixman_transform_t t;
	pixman_transform_init_identity(&t);
	/* The map takes target positions to source positions. xform stores it by columns: entries 0
	   and 1 are the step for target x, 2 and 3 the step for target y, 4 and 5 the offset. The
	   bottom row stays that of the identity. */
	t.matrix[0][0] = pixman_double_to_fixed(s->xform[0]);
	t.matrix[0][1] = pixman_double_to_fixed(s->xform[2]);
	t.matrix[0][2] = pixman_double_to_fixed(s->xform[4]);
	t.matrix[1][0] = pixman_double_to_fixed(s->xform[1]);
	t.matrix[1][1] = pixman_double_to_fixed(s->xform[3]);
	t.matrix[1][2] = pixman_double_to_fixed(s->xform[5]);

	pixman_vector_t v;
	/* Sampling happens at pixel centres, hence the added half: target pixel 0 under an identity
	   map reads source position 0.5, the centre of texel 0. */
	v.vector[0] = pixman_int_to_fixed(x) + pixman_fixed_1 / 2;
	v.vector[1] = pixman_int_to_fixed(y) + pixman_fixed_1 / 2;
	v.vector[2] = pixman_fixed_1;
	pixman_transform_point_3d(&t, &v);
	ss->vx = v.vector[0];
	ss->vy = v.vector[1];
	/* Moving one target pixel to the right adds the first matrix column. The start is transformed
	   afresh for each row, so nothing accumulates from row to row. */
	ss->ux = t.matrix[0][0];
	ss->uy = t.matrix[1][0];
	ss->params = NULL;
	/* Depends on the enum order: a filter that works from a table must compare at or above
	   GS_FILTER_BICUBIC, otherwise params stays NULL and the fetchers return transparent pixels. */
	if (s->filter >= GS_FILTER_BICUBIC) {
		/* The column lengths are the source texels crossed per target pixel on each axis, and
		   rotation does not change them. A map that halves the picture gives 2. */
		double sx = hypot(s->xform[0], s->xform[1]);
		double sy = hypot(s->xform[2], s->xform[3]);
		int n;
		ss->params = cpu_filter_params(s->filter, sx, sy, &n);
	}
}

static uint32_t sample_separable_u8(const struct cpu_source *s, const int32_t *params, pixman_fixed_t vx,
				    pixman_fixed_t vy, bool opaque)
{
	/* The table starts with four 16.16 numbers: taps across, taps down, and the phase bits for x
	   and y. Then come cwidth weights for each x phase, followed by cheight weights for each y
	   phase. */
	int cwidth = params[0] >> 16, cheight = params[1] >> 16;
	int x_phase_bits = params[2] >> 16, y_phase_bits = params[3] >> 16;
	int x_phase_shift = 16 - x_phase_bits, y_phase_shift = 16 - y_phase_bits;
	/* Half the span between the first and last tap: 4 taps give (4 - 1) / 2 = 1.5 texels. */
	int x_off = ((cwidth << 16) - pixman_fixed_1) >> 1;
	int y_off = ((cheight << 16) - pixman_fixed_1) >> 1;

	/* Snap to the middle of the nearest phase so the taps line up with the table. */
	pixman_fixed_t x = ((vx >> x_phase_shift) << x_phase_shift) + ((1 << x_phase_shift) >> 1);
	pixman_fixed_t y = ((vy >> y_phase_shift) << y_phase_shift) + ((1 << y_phase_shift) >> 1);
	/* With 2 phase bits the shift is 14, so a fraction of 0.3 (19660) falls in phase 1 and was
	   snapped to 0.375 (24576), and 24576 >> 14 gives 1 again. */
	int px = (x & 0xffff) >> x_phase_shift;
	int py = (y & 0xffff) >> y_phase_shift;
	/* Subtracting the smallest fixed-point step sends exact ties to the left. With 4 taps and no
	   phase bits, a snapped x of 10.5 minus 1.5 lands just under 9, so the taps are texels 8 to
	   11. */
	int x1 = pixman_fixed_to_int(x - pixman_fixed_e - x_off);
	int y1 = pixman_fixed_to_int(y - pixman_fixed_e - y_off);

	int64_t tot[4] = {0, 0, 0, 0};
	const int32_t *y_params = params + 4 + (1 << x_phase_bits) * cwidth + py * cheight;
	for (int i = y1; i < y1 + cheight; i++) {
		int32_t fy = *y_params++;
		/* Zero weights skip the texel reads. The weight pointer has already moved on at this
		   point, here and in the inner loop, so the weights stay paired with their taps. */
		if (!fy)
			continue;
		const int32_t *x_params = params + 4 + px * cwidth;
		for (int j = x1; j < x1 + cwidth; j++) {
			int32_t fx = *x_params++;
			if (!fx)
				continue;
			uint32_t p = texel_u8(&s->image, j, i, s->repeat, opaque);
			/* The product of two 16.16 weights has 32 fraction bits; it is formed in 64 bits and
			   rounded back to 16. */
			int32_t f = (int32_t)(((int64_t)fx * fy + 0x8000) >> 16);
			for (int c = 0; c < 4; c++)
				tot[c] += (int64_t)((p >> (c * 8)) & 0xff) * f;
		}
	}
	uint32_t r = 0;
	for (int c = 0; c < 4; c++) {
		int64_t v = (tot[c] + 0x8000) >> 16;
		/* Weights are signed, so a sum near a sharp edge can fall below 0 or rise above 255.
		   Without the clamp it would corrupt the neighbouring channels when packed. */
		v = v < 0 ? 0 : v > 255 ? 255 : v;
		r |= (uint32_t)v << (c * 8);
	}
	return r;
}

/* Fetches `w` filtered 8-bit texels for target pixels (x..x+w-1, y). */
static void fetch_row_u8(const struct cpu_source *s, int x, int y, int w, uint32_t *out, bool opaque)
{
	/* A solid source never touches the image or the transform, and the opaque flag does not affect
	   it. */
	if (s->kind == CPU_SRC_SOLID) {
		uint32_t v = pack_argb(cpu_float_to_u8(s->color[3]), cpu_float_to_u8(s->color[0]),
				       cpu_float_to_u8(s->color[1]), cpu_float_to_u8(s->color[2]));
		for (int i = 0; i < w; i++)
			out[i] = v;
		return;
	}

	struct sampler_setup ss;
	setup_sampler(s, x, y, &ss);
	pixman_fixed_t vx = ss.vx, vy = ss.vy;
	for (int i = 0; i < w; i++, vx += ss.ux, vy += ss.uy) {
		switch (s->filter) {
		case GS_FILTER_POINT:
			/* A position exactly on a texel boundary belongs to the texel before it: 3.0 less the
			   smallest step picks texel 2. */
			out[i] = texel_u8(&s->image, pixman_fixed_to_int(vx - pixman_fixed_e),
					  pixman_fixed_to_int(vy - pixman_fixed_e), s->repeat, opaque);
			break;
		case GS_FILTER_LINEAR:
		case GS_FILTER_ANISOTROPIC: {
			/* Taking off half a texel makes the whole part name the left or upper texel and the
			   fraction its distance. For vx = 10.75, bx is 10.25, so x1 is 10 and distx is 16384
			   >> 9 = 32, a quarter of 128. */
			pixman_fixed_t bx = vx - pixman_fixed_1 / 2, by = vy - pixman_fixed_1 / 2;
			int x1 = pixman_fixed_to_int(bx), y1 = pixman_fixed_to_int(by);
			int distx = (bx >> 9) & 0x7f, disty = (by >> 9) & 0x7f;
			uint32_t tl = texel_u8(&s->image, x1, y1, s->repeat, opaque);
			uint32_t tr = texel_u8(&s->image, x1 + 1, y1, s->repeat, opaque);
			uint32_t bl = texel_u8(&s->image, x1, y1 + 1, s->repeat, opaque);
			uint32_t br = texel_u8(&s->image, x1 + 1, y1 + 1, s->repeat, opaque);
			out[i] = bilinear_u8(tl, tr, bl, br, distx, disty);
			break;
		}
		default:
			out[i] = ss.params ? sample_separable_u8(s, ss.params, vx, vy, opaque) : 0;
			break;
		}
	}
	bfree(ss.params);
}

static void sample_f(const struct cpu_source *s, const int32_t *params, pixman_fixed_t vx, pixman_fixed_t vy,
		     float out[4])
{
	const struct cpu_image *img = &s->image;
	switch (s->filter) {
	case GS_FILTER_POINT:
		texel_f(img, pixman_fixed_to_int(vx - pixman_fixed_e), pixman_fixed_to_int(vy - pixman_fixed_e),
			s->repeat, s->opaque, out);
		return;
	case GS_FILTER_LINEAR:
	case GS_FILTER_ANISOTROPIC: {
		/* Keeps all 16 fraction bits, where the 8-bit path cuts its weights to 7, so the two paths
		   can differ slightly on the same positions. */
		double bx = vx / 65536.0 - 0.5, by = vy / 65536.0 - 0.5;
		/* floor is needed because a plain cast rounds towards zero: -0.25 must give texel -1 with
		   a fraction of 0.75, not texel 0. */
		int x1 = (int)floor(bx), y1 = (int)floor(by);
		float fx = (float)(bx - x1), fy = (float)(by - y1);
		float tl[4], tr[4], bl[4], br[4];
		texel_f(img, x1, y1, s->repeat, s->opaque, tl);
		texel_f(img, x1 + 1, y1, s->repeat, s->opaque, tr);
		texel_f(img, x1, y1 + 1, s->repeat, s->opaque, bl);
		texel_f(img, x1 + 1, y1 + 1, s->repeat, s->opaque, br);
		for (int c = 0; c < 4; c++) {
			float top = tl[c] + (tr[c] - tl[c]) * fx;
			float bot = bl[c] + (br[c] - bl[c]) * fx;
			out[c] = top + (bot - top) * fy;
		}
		return;
	}
	default:
		break;
	}

	/* Clears the accumulator for the taps below, and doubles as the transparent result when there
	   is no table. */
	out[0] = out[1] = out[2] = out[3] = 0.0f;
	if (!params)
		return;
	int cwidth = params[0] >> 16, cheight = params[1] >> 16;
	int x_phase_bits = params[2] >> 16, y_phase_bits = params[3] >> 16;
	int x_phase_shift = 16 - x_phase_bits, y_phase_shift = 16 - y_phase_bits;
	int x_off = ((cwidth << 16) - pixman_fixed_1) >> 1;
	int y_off = ((cheight << 16) - pixman_fixed_1) >> 1;
	pixman_fixed_t x = ((vx >> x_phase_shift) << x_phase_shift) + ((1 << x_phase_shift) >> 1);
	pixman_fixed_t y = ((vy >> y_phase_shift) << y_phase_shift) + ((1 << y_phase_shift) >> 1);
	int px = (x & 0xffff) >> x_phase_shift;
	int py = (y & 0xffff) >> y_phase_shift;
	int x1 = pixman_fixed_to_int(x - pixman_fixed_e - x_off);
	int y1 = pixman_fixed_to_int(y - pixman_fixed_e - y_off);
	const int32_t *y_params = params + 4 + (1 << x_phase_bits) * cwidth + py * cheight;
	for (int i = y1; i < y1 + cheight; i++) {
		float fy = (float)(*y_params++) / 65536.0f;
		const int32_t *x_params = params + 4 + px * cwidth;
		for (int j = x1; j < x1 + cwidth; j++) {
			/* Same table walk as sample_separable_u8, but the sum is neither rounded nor clamped,
			   so overshoot and values above 1 survive into the blend. */
			float f = fy * (float)(*x_params++) / 65536.0f;
			if (f == 0.0f)
				continue;
			float t[4];
			texel_f(img, j, i, s->repeat, s->opaque, t);
			for (int c = 0; c < 4; c++)
				out[c] += t[c] * f;
		}
	}
}

/* Fetches `w` filtered texels as R, G, B, A floats. */
static void fetch_row_f(const struct cpu_source *s, int x, int y, int w, float *out)
{
	if (s->kind == CPU_SRC_SOLID) {
		for (int i = 0; i < w; i++)
			memcpy(out + i * 4, s->color, 16);
		return;
	}
	if (s->image.layout == GS_LAYOUT_BGRA8) {
		/* 8-bit textures filter in 8 bits as on the 8-bit path, then widen. */
		uint32_t *tmp = bmalloc(sizeof(uint32_t) * (size_t)w);
		fetch_row_u8(s, x, y, w, tmp, s->opaque);
		for (int i = 0; i < w; i++) {
			out[i * 4 + 0] = (float)((tmp[i] >> 16) & 0xff) / 255.0f;
			out[i * 4 + 1] = (float)((tmp[i] >> 8) & 0xff) / 255.0f;
			out[i * 4 + 2] = (float)(tmp[i] & 0xff) / 255.0f;
			out[i * 4 + 3] = (float)(tmp[i] >> 24) / 255.0f;
		}
		bfree(tmp);
		return;
	}

	struct sampler_setup ss;
	setup_sampler(s, x, y, &ss);
	pixman_fixed_t vx = ss.vx, vy = ss.vy;
	for (int i = 0; i < w; i++, vx += ss.ux, vy += ss.uy)
		sample_f(s, ss.params, vx, vy, out + i * 4);
	bfree(ss.params);
}

/* ---- 8-bit blending ---- */

static inline uint32_t ch(uint32_t v, int c)
{
	return (v >> (c * 8)) & 0xff;
}

static inline uint32_t in_u8(uint32_t s, uint32_t m)
{
	/* Full coverage returns the pixel untouched. Otherwise all four channels, alpha included, are
	   scaled, which keeps a premultiplied pixel premultiplied. */
	if (m == 255)
		return s;
	uint32_t r = 0;
	for (int c = 0; c < 4; c++)
		r |= cpu_div255(ch(s, c) * m) << (c * 8);
	return r;
}

static inline uint32_t sat_add(uint32_t a, uint32_t b)
{
	uint32_t r = 0;
	for (int c = 0; c < 4; c++) {
		/* Channels are summed apart and capped, so 200 + 100 gives 255 instead of carrying into
		   the next channel. */
		uint32_t v = ch(a, c) + ch(b, c);
		r |= (v > 255 ? 255 : v) << (c * 8);
	}
	return r;
}

static uint32_t factor_u8(enum gs_blend_type f, uint32_t s, uint32_t d, int c)
{
	/* Here s and d are whole pixels and c picks the channel by byte: 0 blue, 1 green, 2 red, 3
	   alpha. A returned 255 stands for a factor of 1. */
	uint32_t sa = s >> 24, da = d >> 24;
	switch (f) {
	case GS_BLEND_ZERO:
		return 0;
	case GS_BLEND_ONE:
		return 255;
	case GS_BLEND_SRCCOLOR:
		return ch(s, c);
	case GS_BLEND_INVSRCCOLOR:
		return 255 - ch(s, c);
	case GS_BLEND_SRCALPHA:
		return sa;
	case GS_BLEND_INVSRCALPHA:
		return 255 - sa;
	case GS_BLEND_DSTCOLOR:
		return ch(d, c);
	case GS_BLEND_INVDSTCOLOR:
		return 255 - ch(d, c);
	case GS_BLEND_DSTALPHA:
		return da;
	case GS_BLEND_INVDSTALPHA:
		return 255 - da;
	case GS_BLEND_SRCALPHASAT:
		return c == 3 ? 255 : (sa < 255 - da ? sa : 255 - da);
	}
	return 0;
}

static uint32_t generic_u8(const struct gs_blend_state *b, uint32_t s, uint32_t d)
{
	uint32_t r = 0;
	for (int c = 0; c < 4; c++) {
		bool alpha = c == 3;
		uint32_t fs = factor_u8(alpha ? b->src_a : b->src_c, s, d, c);
		uint32_t fd = factor_u8(alpha ? b->dest_a : b->dest_c, s, d, c);
		/* Each product is at most 255 * 255 = 65025, so sums and differences fit easily in 32
		   signed bits. */
		int32_t sv = (int32_t)(ch(s, c) * fs), dv = (int32_t)(ch(d, c) * fd), v;
		switch (b->op) {
		case GS_BLEND_OP_SUBTRACT:
			v = sv - dv;
			break;
		case GS_BLEND_OP_REVERSE_SUBTRACT:
			v = dv - sv;
			break;
		case GS_BLEND_OP_MIN:
			/* Minimum and maximum ignore the factors. Multiplying by 255 puts them on the same
			   scale as the products, so the shared division below returns the channel unchanged. */
			v = (int32_t)(ch(s, c) < ch(d, c) ? ch(s, c) : ch(d, c)) * 255;
			break;
		case GS_BLEND_OP_MAX:
			v = (int32_t)(ch(s, c) > ch(d, c) ? ch(s, c) : ch(d, c)) * 255;
			break;
		default:
			v = sv + dv;
			break;
		}
		/* Must come before the cast to unsigned, where a negative difference would turn into a
		   huge value and end up as 255. */
		if (v < 0)
			v = 0;
		uint32_t q = cpu_div255((uint32_t)v);
		r |= (q > 255 ? 255 : q) << (c * 8);
	}
	return r;
}

static uint32_t pdf_u8(enum cpu_op op, uint32_t s, uint32_t d)
{
	uint32_t sa = s >> 24, da = d >> 24;
	/* Combined coverage of both layers: two alphas of 128 give 256 - 64 = 192. */
	uint32_t r = (sa + da - cpu_div255(sa * da)) << 24;
	for (int c = 0; c < 3; c++) {
		uint32_t sc = ch(s, c), dc = ch(d, c);
		/* The share of each colour where the other layer is absent. The switch adds the part where
		   they overlap, and the total is divided by 255 once, so it is rounded once. */
		int64_t base = (int64_t)sc * (255 - da) + (int64_t)dc * (255 - sa);
		int64_t b;
		switch (op) {
		case CPU_OP_MULTIPLY:
			b = (int64_t)sc * dc;
			break;
		case CPU_OP_SCREEN:
			/* Added to base, the alpha terms cancel and leave 255 * (sc + dc) - sc * dc, the same
			   formula the alpha channel follows. */
			b = (int64_t)sc * da + (int64_t)dc * sa - (int64_t)sc * dc;
			break;
		case CPU_OP_LIGHTEN:
			/* Each colour is scaled by the other layer's alpha, which compares the unpremultiplied
			   colours without dividing by an alpha that may be 0. */
			b = (int64_t)sc * da > (int64_t)dc * sa ? (int64_t)sc * da : (int64_t)dc * sa;
			break;
		default:
			b = (int64_t)sc * da < (int64_t)dc * sa ? (int64_t)sc * da : (int64_t)dc * sa;
			break;
		}
		int64_t v = base + b;
		uint32_t q = v <= 0 ? 0 : cpu_div255((uint32_t)v);
		r |= (q > 255 ? 255 : q) << (c * 8);
	}
	return r;
}

static inline uint32_t blend_u8(const struct cpu_composite *c, uint32_t s, uint32_t d, uint32_t m)
{
	switch (c->op) {
	case CPU_OP_NOOP:
		return d;
	case CPU_OP_SRC:
		if (m == 255)
			return s;
		/* Partial coverage mixes old and new in proportion; scaling the source alone would let the
		   target fade out under a soft mask. */
		return sat_add(in_u8(d, 255 - m), in_u8(s, m));
	case CPU_OP_COLOR_ONLY: {
		uint32_t r = (s & 0x00ffffffu) | (d & 0xff000000u);
		if (m == 255)
			return r;
		return sat_add(in_u8(d, 255 - m), in_u8(r, m));
	}
	case CPU_OP_OVER:
	case CPU_OP_OVER_STRAIGHT:
		/* Coverage is folded into the source first, so its reduced alpha also decides how much
		   target remains: opaque source at coverage 128 leaves 127/255 of the target. */
		s = in_u8(s, m);
		return sat_add(s, in_u8(d, 255 - (s >> 24)));
	case CPU_OP_ADD:
		return sat_add(in_u8(s, m), d);
	case CPU_OP_SUBTRACT: {
		s = in_u8(s, m);
		/* Target alpha is kept and the colours stop at 0. */
		uint32_t r = d & 0xff000000u;
		for (int k = 0; k < 3; k++) {
			uint32_t sc = ch(s, k), dc = ch(d, k);
			r |= (dc > sc ? dc - sc : 0) << (k * 8);
		}
		return r;
	}
	case CPU_OP_SCREEN:
	case CPU_OP_MULTIPLY:
	case CPU_OP_LIGHTEN:
	case CPU_OP_DARKEN:
		return pdf_u8(c->op, in_u8(s, m), d);
	case CPU_OP_GENERIC: {
		/* The blend runs at full coverage and its result is then mixed in, because the configured
		   factors may depend on the source and would change if it were scaled first. */
		uint32_t r = generic_u8(&c->blend, s, d);
		if (m == 255)
			return r;
		return sat_add(in_u8(d, 255 - m), in_u8(r, m));
	}
	}
	return d;
}

static void composite_u8(const struct cpu_composite *c)
{
	int w = c->width;
	/* One allocation holds two rows; arow is its second half and goes away with srow. */
	uint32_t *srow = bmalloc(sizeof(uint32_t) * (size_t)w * 2);
	uint32_t *arow = srow + w;
	/* Only image sources are multiplied by their alpha here; a solid colour with this operation
	   goes to the blend as it is. */
	bool straight = c->op == CPU_OP_OVER_STRAIGHT && c->src.kind == CPU_SRC_IMAGE;

	for (int j = 0; j < c->height; j++) {
		int y = c->y + j;
		fetch_row_u8(&c->src, c->x, y, w, srow, c->src.opaque || straight);
		if (straight) {
			/* Colour filtered with alpha forced to 1, then multiplied by the separately filtered alpha. */
			fetch_row_u8(&c->src, c->x, y, w, arow, c->src.opaque);
			for (int i = 0; i < w; i++)
				srow[i] = in_u8(srow[i], arow[i] >> 24);
		}
		/* The target is addressed by absolute x and y without clipping, so the caller must keep
		   the rectangle inside it. The mask is addressed from the rectangle's own corner, hence j
		   and i there. */
		uint32_t *d = (uint32_t *)(c->dst.pixels + (size_t)y * c->dst.linesize) + c->x;
		const uint8_t *m = c->mask ? c->mask + (size_t)j * c->mask_stride : NULL;
		for (int i = 0; i < w; i++) {
			uint32_t cov = m ? m[i] : 255;
			if (!cov)
				continue;
			d[i] = blend_u8(c, srow[i], d[i], cov);
		}
	}
	bfree(srow);
}

/* ---- float blending ---- */

static float factor_f(enum gs_blend_type f, const float *s, const float *d, int c)
{
	switch (f) {
	case GS_BLEND_ZERO:
		return 0.0f;
	case GS_BLEND_ONE:
		return 1.0f;
	case GS_BLEND_SRCCOLOR:
		return s[c];
	case GS_BLEND_INVSRCCOLOR:
		return 1.0f - s[c];
	case GS_BLEND_SRCALPHA:
		return s[3];
	case GS_BLEND_INVSRCALPHA:
		return 1.0f - s[3];
	case GS_BLEND_DSTCOLOR:
		return d[c];
	case GS_BLEND_INVDSTCOLOR:
		return 1.0f - d[c];
	case GS_BLEND_DSTALPHA:
		return d[3];
	case GS_BLEND_INVDSTALPHA:
		return 1.0f - d[3];
	case GS_BLEND_SRCALPHASAT:
		/* The source's alpha is limited to the room left in the target, so with s[3] = 0.7 and
		   d[3] = 0.5 the colour factor is 0.5, while alpha takes 1. */
		return c == 3 ? 1.0f : fminf(s[3], 1.0f - d[3]);
	}
	return 0.0f;
}

static void blend_f(const struct cpu_composite *c, const float *sin, float *d, float m)
{
	float s[4], r[4];
	for (int k = 0; k < 4; k++)
		s[k] = sin[k];
	/* Coverage is applied once per operation: most scale the source here, while the three excluded
	   ones use m in the final mix. Doing both would count it twice. */
	if (c->op != CPU_OP_SRC && c->op != CPU_OP_COLOR_ONLY && c->op != CPU_OP_GENERIC)
		for (int k = 0; k < 4; k++)
			s[k] *= m;

	switch (c->op) {
	case CPU_OP_NOOP:
		return;
	case CPU_OP_SRC:
		memcpy(r, s, sizeof(r));
		break;
	case CPU_OP_COLOR_ONLY:
		memcpy(r, s, sizeof(r));
		r[3] = d[3];
		break;
	case CPU_OP_OVER:
	case CPU_OP_OVER_STRAIGHT:
		for (int k = 0; k < 4; k++)
			d[k] = s[k] + d[k] * (1.0f - s[3]);
		return;
	case CPU_OP_ADD:
		for (int k = 0; k < 4; k++)
			d[k] = s[k] + d[k];
		return;
	case CPU_OP_SUBTRACT:
		/* Alpha is left out of the loop, as in the 8-bit version. Of the operations here, this one
		   bounds its result itself, at 0. */
		for (int k = 0; k < 3; k++)
			d[k] = fmaxf(d[k] - s[k], 0.0f);
		return;
	case CPU_OP_SCREEN:
	case CPU_OP_MULTIPLY:
	case CPU_OP_LIGHTEN:
	case CPU_OP_DARKEN: {
		float sa = s[3], da = d[3];
		for (int k = 0; k < 3; k++) {
			float b;
			if (c->op == CPU_OP_MULTIPLY)
				b = s[k] * d[k];
			else if (c->op == CPU_OP_SCREEN)
				b = s[k] * da + d[k] * sa - s[k] * d[k];
			else if (c->op == CPU_OP_LIGHTEN)
				b = fmaxf(s[k] * da, d[k] * sa);
			else
				b = fminf(s[k] * da, d[k] * sa);
			d[k] = s[k] * (1.0f - da) + d[k] * (1.0f - sa) + b;
		}
		d[3] = sa + da - sa * da;
		return;
	}
	case CPU_OP_GENERIC:
		/* Results go to r instead of d because the factors for later channels still read the
		   target's original values. */
		for (int k = 0; k < 4; k++) {
			bool alpha = k == 3;
			float fs = factor_f(alpha ? c->blend.src_a : c->blend.src_c, s, d, k);
			float fd = factor_f(alpha ? c->blend.dest_a : c->blend.dest_c, s, d, k);
			switch (c->blend.op) {
			case GS_BLEND_OP_SUBTRACT:
				r[k] = s[k] * fs - d[k] * fd;
				break;
			case GS_BLEND_OP_REVERSE_SUBTRACT:
				r[k] = d[k] * fd - s[k] * fs;
				break;
			case GS_BLEND_OP_MIN:
				r[k] = fminf(s[k], d[k]);
				break;
			case GS_BLEND_OP_MAX:
				r[k] = fmaxf(s[k], d[k]);
				break;
			default:
				r[k] = s[k] * fs + d[k] * fd;
				break;
			}
		}
		break;
	}
	/* SRC, colour-only and the generic function: coverage blends the result with what was there. */
	for (int k = 0; k < 4; k++)
		d[k] = d[k] + (r[k] - d[k]) * m;
}

static void composite_f(const struct cpu_composite *c)
{
	int w = c->width;
	float *srow = bmalloc(sizeof(float) * 4 * (size_t)w * 2);
	float *arow = srow + 4 * w;
	bool straight = c->op == CPU_OP_OVER_STRAIGHT && c->src.kind == CPU_SRC_IMAGE;
	/* fetch_row_f takes the opaque flag from the source itself, so forcing alpha to 1 needs a
	   copy. It is shallow and shares the original's pixels. */
	struct cpu_source opaque_src = c->src;
	opaque_src.opaque = true;

	for (int j = 0; j < c->height; j++) {
		int y = c->y + j;
		fetch_row_f(straight ? &opaque_src : &c->src, c->x, y, w, srow);
		if (straight) {
			fetch_row_f(&c->src, c->x, y, w, arow);
			for (int i = 0; i < w; i++) {
				/* After the opaque fetch, srow's alpha is the edge coverage, so this multiplies
				   colour and coverage alike by the filtered alpha. */
				float a = arow[i * 4 + 3];
				for (int k = 0; k < 4; k++)
					srow[i * 4 + k] *= a;
			}
		}
		uint8_t *row = c->dst.pixels + (size_t)y * c->dst.linesize;
		const uint8_t *m = c->mask ? c->mask + (size_t)j * c->mask_stride : NULL;
		for (int i = 0; i < w; i++) {
			uint32_t cov = m ? m[i] : 255;
			if (!cov)
				continue;
			float mf = (float)cov / 255.0f;
			if (c->dst.layout == GS_LAYOUT_RGBA32F) {
				blend_f(c, srow + i * 4, (float *)row + (c->x + i) * 4, mf);
			} else {
				uint32_t *p = (uint32_t *)row + c->x + i;
				/* An 8-bit target is widened for the blend and rounded back afterwards. Byte
				   channels run blue to alpha while the floats run red first, hence the 2, 1, 0, 3
				   order. */
				float d[4] = {(float)ch(*p, 2) / 255.0f, (float)ch(*p, 1) / 255.0f,
					      (float)ch(*p, 0) / 255.0f, (float)ch(*p, 3) / 255.0f};
				blend_f(c, srow + i * 4, d, mf);
				*p = pack_argb(cpu_float_to_u8(d[3]), cpu_float_to_u8(d[0]), cpu_float_to_u8(d[1]),
					       cpu_float_to_u8(d[2]));
			}
		}
	}
	bfree(srow);
}

static bool ref_composite(const struct cpu_composite *c)
{
	/* Nothing to draw counts as done, not as a refusal. Later code can then rely on a positive
	   width and height for its row buffers. */
	if (c->op == CPU_OP_NOOP || c->width <= 0 || c->height <= 0)
		return true;
	/* A float image on either side moves the whole operation to floats. A solid source does not by
	   itself: onto an 8-bit target it is converted to bytes first. */
	bool wide = c->dst.layout == GS_LAYOUT_RGBA32F ||
		    (c->src.kind == CPU_SRC_IMAGE && c->src.image.layout == GS_LAYOUT_RGBA32F);
	if (wide)
		composite_f(c);
	else
		composite_u8(c);
	/* No combination is declined, unlike in sse2_composite, which returns false for cases it does
	   not handle. */
	return true;
}

/* Fills in both conversions as well as compositing, whereas cpu_ops_sse2 sets no converters and
   leaves those entries NULL. */
const struct cpu_ops cpu_ops_reference = {
	.name = "reference",
	.composite = ref_composite,
	.convert_in = ref_convert_in,
	.convert_out = ref_convert_out,
};
