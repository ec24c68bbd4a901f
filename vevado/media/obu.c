#include "obu.h"
#include "util/array-serializer.h"
#include "util/bmem.h"

#define OBU_METADATA 5

static size_t leb128_size(uint64_t value)
{
	size_t n = 1;
	while (value >= 0x80) {
		value >>= 7;
		n++;
	}
	return n;
}

static void s_leb128(struct serializer *s, uint64_t value)
{
	do {
		uint8_t byte = value & 0x7F;
		value >>= 7;
		if (value)
			byte |= 0x80;
		s_w8(s, byte);
	} while (value);
}

void metadata_obu(const uint8_t *payload, size_t size, uint8_t **out, size_t *out_size, uint8_t metadata_type)
{
	struct array_output_data output;
	struct serializer s;

	if (!payload)
		size = 0;

	array_output_serializer_init(&s, &output);

	/* Header: forbidden bit 0, obu_type, no extension, has_size_field 1. */
	s_w8(&s, (OBU_METADATA << 3) | 0x02);
	/* Size counts the metadata_type, the payload and the trailing-bits byte. */
	s_leb128(&s, leb128_size(metadata_type) + size + 1);
	s_leb128(&s, metadata_type);
	s_write(&s, payload, size);
	/* The payload ends byte aligned, so trailing_bits is one stop bit and seven zeros. */
	s_w8(&s, 0x80);

	*out = output.bytes.array;
	*out_size = output.bytes.num;
}
