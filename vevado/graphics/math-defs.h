#pragma once

/* Constants and float comparison shared by the vector and matrix headers. */

#include "util/c99defs.h"
#include <math.h>

VEVADO_EXTERN_C_BEGIN

#ifndef M_PI
#define M_PI 3.1415926535897932384626433832795
#endif

#define RAD(val) ((val)*0.0174532925199432957692369076848f)
#define DEG(val) ((val)*57.295779513082320876798154814105f)
#define LARGE_EPSILON 1e-2f
#define EPSILON 1e-4f
#define TINY_EPSILON 1e-5f
#define M_INFINITE 3.4e38f

#if defined(__GNUC__)
#define VEVADO_ALIGN16 __attribute__((aligned(16)))
#else
#define VEVADO_ALIGN16 alignas(16)
#endif

/* True when `f1` and `f2` differ by less than `epsilon`. */
static inline bool close_float(float f1, float f2, float epsilon)
{
	return fabsf(f1 - f2) <= epsilon;
}

VEVADO_EXTERN_C_END
