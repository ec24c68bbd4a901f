#pragma once

/* Pixel operations of the CPU renderer. Each operation has a plain C reference implementation; faster variants
 * (pixman, vectorised loops) sit in a table in front of it and may decline a request, which then falls back to the
 * reference. VEVADO_CPU_REFERENCE=1 skips the fast variants altogether. */

#include "graphics/graphics-internal.h"

VEVADO_EXTERN_C_BEGIN

/* What a blend state boils down to. */
enum cpu_op {
	CPU_OP_NOOP,          /* destination untouched */
	CPU_OP_SRC,           /* source replaces destination */
	CPU_OP_COLOR_ONLY,    /* source colour replaces destination colour, destination alpha kept */
	CPU_OP_OVER,          /* premultiplied source over destination */
	CPU_OP_OVER_STRAIGHT, /* straight-alpha source over destination */
	CPU_OP_ADD,
	CPU_OP_SUBTRACT, /* colour dst - src clamped, destination alpha kept */
	CPU_OP_SCREEN,
	CPU_OP_MULTIPLY,
	CPU_OP_LIGHTEN,
	CPU_OP_DARKEN,
	CPU_OP_GENERIC, /* the blend function and equation as given */
};

enum cpu_repeat {
	CPU_REPEAT_NONE,   /* transparent outside the image */
	CPU_REPEAT_PAD,    /* edge texels extend */
	CPU_REPEAT_NORMAL, /* tiles */
	CPU_REPEAT_REFLECT,
};

/* A rectangle of pixels; `pixels` points at its top-left pixel. */
struct cpu_image {
	enum gs_pixel_layout layout;
	uint8_t *pixels;
	uint32_t linesize;
	int width, height;
};

enum cpu_src_kind {
	CPU_SRC_IMAGE,
	CPU_SRC_SOLID,
};

struct cpu_source {
	enum cpu_src_kind kind;
	struct cpu_image image;
	/* Target pixel position (continuous, pixel centres at +0.5) to image texel position, affine {a,b,c,d,e,f}. */
	double xform[6];
	enum gs_sample_filter filter;
	enum cpu_repeat repeat;
	bool opaque;    /* alpha read as 1 */
	float color[4]; /* solid R, G, B, A; quantised to 8 bits for 8-bit targets */
};

struct cpu_composite {
	struct cpu_image dst; /* the whole target */
	int x, y;             /* rectangle to composite, inside dst */
	int width, height;
	const uint8_t *mask; /* 8-bit coverage of the rectangle (row 0 = row y), NULL for full coverage */
	uint32_t mask_stride;
	struct cpu_source src;
	enum cpu_op op;
	struct gs_blend_state blend; /* read by CPU_OP_GENERIC */
};

struct cpu_ops {
	const char *name;
	/* false: declined, try the next variant */
	bool (*composite)(const struct cpu_composite *c);
	/* Converts one row of `width` pixels of `format` into the internal layout; false: declined. */
	bool (*convert_in)(enum gs_color_format format, const uint8_t *src, void *dst, uint32_t width);
	/* Converts one row from the internal layout into `format`; false: declined. */
	bool (*convert_out)(enum gs_color_format format, const void *src, uint8_t *dst, uint32_t width);
};

extern const struct cpu_ops cpu_ops_reference;
extern const struct cpu_ops cpu_ops_sse2;
extern const struct cpu_ops cpu_ops_pixman;
extern const struct cpu_ops cpu_ops_vector;

/* Lets the SSE2 variant use its AVX2 loops where the processor has them (the default); tests turn them off to
 * check the SSE2 loops on such machines too. */
EXPORT void cpu_sse2_allow_avx2(bool allow);

/* Runs `c` through the first variant that accepts it. */
void cpu_composite(const struct cpu_composite *c);
/* Converts a row into the internal layout through the first variant that accepts it. */
void cpu_convert_in(enum gs_color_format format, const uint8_t *src, void *dst, uint32_t width);
/* Converts a row out of the internal layout through the first variant that accepts it. */
void cpu_convert_out(enum gs_color_format format, const void *src, uint8_t *dst, uint32_t width);

/* Separable-convolution filter parameters (pixman layout: widths, phase bits, then x and y taps in 16.16) for a
 * high-quality filter at the given source-texels-per-target-pixel scales; bfree the result. NULL for other filters. */
int32_t *cpu_filter_params(enum gs_sample_filter filter, double scale_x, double scale_y, int *n_values);

/* 8-bit unorm helpers shared by the variants. */
static inline uint32_t cpu_div255(uint32_t v)
{
	v += 0x80;
	return (v + (v >> 8)) >> 8;
}

static inline uint8_t cpu_float_to_u8(float f)
{
	return gs_float_to_unorm8(f);
}

VEVADO_EXTERN_C_END
