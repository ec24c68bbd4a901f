#pragma once

/* Serializer writing into a growable byte array; seeking past the end is refused. */

#include "serializer.h"
#include "darray.h"

VEVADO_EXTERN_C_BEGIN

struct array_output_data {
	DARRAY(uint8_t) bytes;
	size_t cur_pos;
};

/* Binds `s` to `data` (emptied first); free the bytes with array_output_serializer_free. */
EXPORT void array_output_serializer_init(struct serializer *s, struct array_output_data *data);
/* Frees the bytes written so far. */
EXPORT void array_output_serializer_free(struct array_output_data *data);
/* Empties the array and rewinds to position 0, keeping its storage. */
EXPORT void array_output_serializer_reset(struct array_output_data *data);

VEVADO_EXTERN_C_END
