#pragma once

#include "c99defs.h"

VEVADO_EXTERN_C_BEGIN

/* Uniform random float in [0, 1) when `positive` is non-zero, else in [-1, 1); thread-safe, not for cryptography. */
EXPORT float rand_float(int positive);

VEVADO_EXTERN_C_END
