/*
 * Backs a serializer with a byte array in memory. The init function wires the write, position and
 * seek callbacks to one array_output_data, whose cur_pos they share and keep at or below the
 * number of bytes stored.
 */
#include "array-serializer.h"

static size_t array_output_write(void *param, const void *data, size_t size)
{
	struct array_output_data *output = param;
	size_t end = output->cur_pos + size;

	/* Writing inside the stored bytes overwrites them: with 10 stored and the position at 4, 3
	   bytes end at 7 and the size stays 10. */
	if (end > output->bytes.num)
		da_resize(output->bytes, end);
	memcpy(output->bytes.array + output->cur_pos, data, size);
	output->cur_pos = end;
	return size;
}

static int64_t array_output_get_pos(void *param)
{
	struct array_output_data *output = param;
	return (int64_t)output->cur_pos;
}

static int64_t array_output_seek(void *param, int64_t offset, enum serialize_seek_type seek_type)
{
	struct array_output_data *output = param;
	int64_t base;

	switch (seek_type) {
	case SERIALIZE_SEEK_START:
		base = 0;
		break;
	case SERIALIZE_SEEK_CURRENT:
		base = (int64_t)output->cur_pos;
		break;
	case SERIALIZE_SEEK_END:
		base = (int64_t)output->bytes.num;
		break;
	default:
		return -1;
	}

	int64_t pos = base + offset;
	/* Seeking to exactly the end is allowed, for appending; a refused seek leaves the position as
	   it was. */
	if (pos < 0 || (uint64_t)pos > output->bytes.num)
		return -1;
	output->cur_pos = (size_t)pos;
	return pos;
}

void array_output_serializer_init(struct serializer *s, struct array_output_data *data)
{
	memset(s, 0, sizeof(*s));
	memset(data, 0, sizeof(*data));
	s->data = data;
	s->write = array_output_write;
	s->get_pos = array_output_get_pos;
	s->seek = array_output_seek;
}

void array_output_serializer_free(struct array_output_data *data)
{
	da_free(data->bytes);
	data->cur_pos = 0;
}

void array_output_serializer_reset(struct array_output_data *data)
{
	da_resize(data->bytes, 0);
	data->cur_pos = 0;
}
