/* Whether the engine offers an encoder type. */

#include "outputs/encoder-types.hpp"

#include <zoz-encoder.h>

#include <cstring>

bool EncoderTypeRegistered(const char *id)
{
	if (!id)
		return false;
	const char *registered = nullptr;
	for (size_t i = 0; zoz_enum_encoder_types(i, &registered); i++) {
		if (registered && strcmp(registered, id) == 0)
			return true;
	}
	return false;
}
