#pragma once

/* IEEE 754 half-precision conversion (round to nearest even), used by the 16-bit float texture formats. */

#include "util/c99defs.h"
#include <string.h>

VEVADO_EXTERN_C_BEGIN

static inline float gs_half_to_float(uint16_t h)
{
	uint32_t sign = (uint32_t)(h & 0x8000) << 16;
	uint32_t exp = (h >> 10) & 0x1f;
	uint32_t mant = h & 0x3ff;
	uint32_t bits;

	if (exp == 0x1f) {
		bits = sign | 0x7f800000u | (mant << 13);
	} else if (exp != 0) {
		bits = sign | ((exp + 112) << 23) | (mant << 13);
	} else if (mant == 0) {
		bits = sign;
	} else {
		/* Subnormal: shift the mantissa up until its leading one is implicit. */
		int e = -1;
		do {
			e++;
			mant <<= 1;
		} while (!(mant & 0x400));
		bits = sign | ((uint32_t)(112 - e) << 23) | ((mant & 0x3ff) << 13);
	}
	float f;
	memcpy(&f, &bits, 4);
	return f;
}

static inline uint16_t gs_float_to_half(float f)
{
	uint32_t bits;
	memcpy(&bits, &f, 4);
	uint16_t sign = (uint16_t)((bits >> 16) & 0x8000);
	uint32_t exp = (bits >> 23) & 0xff;
	uint32_t mant = bits & 0x7fffff;

	if (exp == 0xff)
		return (uint16_t)(sign | 0x7c00 | (mant ? 0x200 : 0));
	int e = (int)exp - 127 + 15;
	if (e >= 0x1f)
		return (uint16_t)(sign | 0x7c00);
	if (e <= 0) {
		if (e < -10)
			return sign;
		mant |= 0x800000;
		int shift = 14 - e;
		uint32_t half = mant >> shift;
		uint32_t rem = mant & ((1u << shift) - 1);
		uint32_t mid = 1u << (shift - 1);
		if (rem > mid || (rem == mid && (half & 1)))
			half++;
		return (uint16_t)(sign | half);
	}
	uint32_t half = ((uint32_t)e << 10) | (mant >> 13);
	uint32_t rem = mant & 0x1fff;
	if (rem > 0x1000 || (rem == 0x1000 && (half & 1)))
		half++; /* may carry into the exponent, which rounds up to infinity correctly */
	return (uint16_t)(sign | half);
}

VEVADO_EXTERN_C_END
