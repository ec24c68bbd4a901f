/* Dispatch of the CPU renderer's pixel operations: fast variants first, the reference when they decline or when
 * VEVADO_CPU_REFERENCE=1 asks for it. */

#include "graphics/cpu-ops-internal.h"
#include "util/bmem.h"
#include "util/threading.h"

#include <math.h>
#include <pixman.h>
#include <stdlib.h>
#include <string.h>

static const struct cpu_ops *const fast_variants[] = {
	&cpu_ops_sse2,
	&cpu_ops_pixman,
	&cpu_ops_vector,
};

/* -1: not read yet; 0/1: the environment's answer. */
static volatile long env_reference = -1;
static volatile bool reference_override;

static bool env_wants_reference(void)
{
	long v = os_atomic_load_long(&env_reference);
	if (v < 0) {
		const char *e = getenv("VEVADO_CPU_REFERENCE");
		v = e && *e && strcmp(e, "0") != 0;
		os_atomic_store_long(&env_reference, v);
	}
	return v != 0;
}

bool gs_cpu_reference_forced(void)
{
	return os_atomic_load_bool(&reference_override) || env_wants_reference();
}

void gs_cpu_set_reference(bool force)
{
	os_atomic_store_bool(&reference_override, force);
}

static bool is_integer(double v)
{
	return v == floor(v) && fabs(v) < 1e9;
}

void cpu_composite(const struct cpu_composite *in)
{
	struct cpu_composite c = *in;
	if (c.op == CPU_OP_NOOP || c.width <= 0 || c.height <= 0)
		return;
	/* Sampling runs in 16.16 fixed point: maps beyond its range (a near-degenerate transform) draw nothing
	 * rather than wrap around. */
	if (c.src.kind == CPU_SRC_IMAGE)
		for (int i = 0; i < 6; i++)
			if (!(fabs(c.src.xform[i]) < 30000.0))
				return;

	/* One canonical request for every variant: opaque or solid straight-alpha sources are plain OVER, and an
	 * integer translation samples texels exactly whatever the filter. */
	if (c.op == CPU_OP_OVER_STRAIGHT) {
		if (c.src.kind == CPU_SRC_SOLID) {
			for (int k = 0; k < 3; k++)
				c.src.color[k] *= c.src.color[3];
			c.op = CPU_OP_OVER;
		} else if (c.src.opaque) {
			c.op = CPU_OP_OVER;
		}
	}
	if (c.src.kind == CPU_SRC_IMAGE && c.src.xform[0] == 1.0 && c.src.xform[1] == 0.0 && c.src.xform[2] == 0.0 &&
	    c.src.xform[3] == 1.0 && is_integer(c.src.xform[4]) && is_integer(c.src.xform[5]))
		c.src.filter = GS_FILTER_POINT;
	if (c.src.kind == CPU_SRC_SOLID && c.dst.layout == GS_LAYOUT_BGRA8)
		for (int k = 0; k < 4; k++)
			c.src.color[k] = (float)cpu_float_to_u8(c.src.color[k]) / 255.0f;

	if (!gs_cpu_reference_forced()) {
		for (size_t i = 0; i < sizeof(fast_variants) / sizeof(fast_variants[0]); i++)
			if (fast_variants[i]->composite && fast_variants[i]->composite(&c))
				return;
	}
	cpu_ops_reference.composite(&c);
}

void cpu_convert_in(enum gs_color_format format, const uint8_t *src, void *dst, uint32_t width)
{
	if (!gs_cpu_reference_forced()) {
		for (size_t i = 0; i < sizeof(fast_variants) / sizeof(fast_variants[0]); i++)
			if (fast_variants[i]->convert_in && fast_variants[i]->convert_in(format, src, dst, width))
				return;
	}
	cpu_ops_reference.convert_in(format, src, dst, width);
}

void cpu_convert_out(enum gs_color_format format, const void *src, uint8_t *dst, uint32_t width)
{
	if (!gs_cpu_reference_forced()) {
		for (size_t i = 0; i < sizeof(fast_variants) / sizeof(fast_variants[0]); i++)
			if (fast_variants[i]->convert_out && fast_variants[i]->convert_out(format, src, dst, width))
				return;
	}
	cpu_ops_reference.convert_out(format, src, dst, width);
}

int32_t *cpu_filter_params(enum gs_sample_filter filter, double scale_x, double scale_y, int *n_values)
{
	pixman_kernel_t reconstruct;
	switch (filter) {
	case GS_FILTER_BICUBIC:
		reconstruct = PIXMAN_KERNEL_CUBIC;
		break;
	case GS_FILTER_LANCZOS:
		reconstruct = PIXMAN_KERNEL_LANCZOS3;
		break;
	case GS_FILTER_AREA:
		reconstruct = PIXMAN_KERNEL_BOX;
		break;
	default:
		*n_values = 0;
		return NULL;
	}

	/* Downscales average over the footprint of a target pixel; upscales only reconstruct, except the area filter,
	 * which always weighs texels by the area they cover. */
	if (!(scale_x > 1e-6) || !isfinite(scale_x))
		scale_x = 1.0;
	if (!(scale_y > 1e-6) || !isfinite(scale_y))
		scale_y = 1.0;
	if (scale_x > 64.0)
		scale_x = 64.0;
	if (scale_y > 64.0)
		scale_y = 64.0;
	pixman_kernel_t sample_x =
		filter == GS_FILTER_AREA || scale_x > 1.0 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE;
	pixman_kernel_t sample_y =
		filter == GS_FILTER_AREA || scale_y > 1.0 ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE;

	int n = 0;
	pixman_fixed_t *p = pixman_filter_create_separable_convolution(&n, pixman_double_to_fixed(scale_x),
								       pixman_double_to_fixed(scale_y), reconstruct,
								       reconstruct, sample_x, sample_y, 4, 4);
	if (!p) {
		*n_values = 0;
		return NULL;
	}
	int32_t *out = bmemdup(p, sizeof(int32_t) * (size_t)n);
	free(p);
	*n_values = n;
	return out;
}
