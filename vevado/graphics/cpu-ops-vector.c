/* Fast format conversions for the common 8-bit upload and read-back formats, written as word operations the
 * compiler vectorises; other formats are declined to the reference. */

#include "graphics/cpu-ops-internal.h"

#include <string.h>

/* R, G, B, A bytes (little-endian word 0xAABBGGRR) <-> B, G, R, A bytes (0xAARRGGBB): swap bytes 0 and 2. */
static inline uint32_t swap_rb(uint32_t v)
{
	return (v & 0xff00ff00u) | ((v & 0xffu) << 16) | ((v >> 16) & 0xffu);
}

static bool vector_convert_in(enum gs_color_format format, const uint8_t *src, void *dst, uint32_t width)
{
	uint32_t *d = dst;
	switch (format) {
	case GS_BGRA:
	case GS_BGRA_UNORM:
		memcpy(dst, src, (size_t)width * 4);
		return true;
	case GS_BGRX:
	case GS_BGRX_UNORM:
		memcpy(dst, src, (size_t)width * 4);
		for (uint32_t i = 0; i < width; i++)
			d[i] |= 0xff000000u;
		return true;
	case GS_RGBA:
	case GS_RGBA_UNORM:
		memcpy(dst, src, (size_t)width * 4);
		for (uint32_t i = 0; i < width; i++)
			d[i] = swap_rb(d[i]);
		return true;
	default:
		return false;
	}
}

static bool vector_convert_out(enum gs_color_format format, const void *src, uint8_t *dst, uint32_t width)
{
	uint32_t *d = (uint32_t *)(void *)dst;
	switch (format) {
	case GS_BGRA:
	case GS_BGRA_UNORM:
		memcpy(dst, src, (size_t)width * 4);
		return true;
	case GS_BGRX:
	case GS_BGRX_UNORM:
		memcpy(dst, src, (size_t)width * 4);
		for (uint32_t i = 0; i < width; i++)
			d[i] |= 0xff000000u;
		return true;
	case GS_RGBA:
	case GS_RGBA_UNORM:
		memcpy(dst, src, (size_t)width * 4);
		for (uint32_t i = 0; i < width; i++)
			d[i] = swap_rb(d[i]);
		return true;
	default:
		return false;
	}
}

const struct cpu_ops cpu_ops_vector = {
	.name = "vector",
	.convert_in = vector_convert_in,
	.convert_out = vector_convert_out,
};
