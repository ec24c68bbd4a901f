#pragma once

/* AV1 open bitstream unit helpers. */

#include "util/c99defs.h"

VEVADO_EXTERN_C_BEGIN

/* Wraps `payload` as one AV1 metadata OBU (with size field, metadata_type `metadata_type`, trailing bits) into *out
 * (bmalloc'd, caller frees). */
EXPORT void metadata_obu(const uint8_t *payload, size_t size, uint8_t **out, size_t *out_size, uint8_t metadata_type);

VEVADO_EXTERN_C_END
