/*
 * Packs named byte blobs one after another into a single buffer and finds them by scanning from
 * the start. Getters and setter share find_entry, which yields an entry's offset, and entry_data,
 * which yields its value. A value set again with a new size loses its old entry and is appended at
 * the end, so entry order can change. Emptying just resets `size`, leaving the old bytes behind.
 * Strings are handed out as pointers into the buffer, so they must not be relied on once the call
 * data has been changed or freed.
 */
#include "callback/calldata.h"
#include "util/bmem.h"
#include "util/base.h"

/* Each entry is laid out as [size_t name size][name + NUL][size_t data size][data]; sizes are read with memcpy
 * because entries are packed without alignment. */

static inline size_t read_size(const uint8_t *pos)
{
	size_t val;
	memcpy(&val, pos, sizeof(val));
	return val;
}

static inline void write_size(uint8_t *pos, size_t val)
{
	memcpy(pos, &val, sizeof(val));
}

/* name_size counts the NUL. With an 8-byte size_t, the name "id" (3) holding a long long (8) takes
   16 + 3 + 8 = 27 bytes. */
static size_t entry_size(size_t name_size, size_t data_size)
{
	return sizeof(size_t) * 2 + name_size + data_size;
}

/* Finds `name`; returns the offset of its entry or (size_t)-1. */
static size_t find_entry(const calldata_t *data, const char *name)
{
	/* The NUL is counted as in the stored size; comparing sizes first keeps memcmp inside the
	   stored name. */
	size_t name_len = strlen(name) + 1;
	size_t pos = 0;

	while (data->stack && pos + sizeof(size_t) <= data->size) {
		size_t cur_name = read_size(data->stack + pos);
		size_t cur_data = read_size(data->stack + pos + sizeof(size_t) + cur_name);
		if (cur_name == name_len && memcmp(data->stack + pos + sizeof(size_t), name, name_len) == 0)
			return pos;
		pos += entry_size(cur_name, cur_data);
	}
	return (size_t)-1;
}

static const uint8_t *entry_data(const calldata_t *data, size_t pos, size_t *data_size)
{
	size_t name_size = read_size(data->stack + pos);
	const uint8_t *size_pos = data->stack + pos + sizeof(size_t) + name_size;
	*data_size = read_size(size_pos);
	return size_pos + sizeof(size_t);
}

void calldata_init_fixed(calldata_t *data, uint8_t *stack, size_t size)
{
	data->stack = stack;
	data->size = 0;
	data->capacity = size;
	data->fixed = true;
}

void calldata_free(calldata_t *data)
{
	/* A fixed buffer stays attached with its capacity and can be filled again; a heap one returns
	   to the zeroed state of calldata_init. */
	if (!data->fixed) {
		bfree(data->stack);
		data->stack = NULL;
		data->capacity = 0;
	}
	data->size = 0;
}

void calldata_clear(calldata_t *data)
{
	data->size = 0;
}

bool calldata_get_data(const calldata_t *data, const char *name, void *out, size_t size)
{
	size_t pos, data_size;
	const uint8_t *bytes;

	if (!data || !name)
		return false;
	pos = find_entry(data, name);
	if (pos == (size_t)-1)
		return false;
	bytes = entry_data(data, pos, &data_size);
	/* Nothing is converted: a 4-byte value is refused when 8 bytes are asked for, and `out` stays
	   untouched. */
	if (data_size != size)
		return false;
	if (size)
		memcpy(out, bytes, size);
	return true;
}

static void remove_entry(calldata_t *data, size_t pos)
{
	size_t data_size;
	const uint8_t *bytes = entry_data(data, pos, &data_size);
	size_t end = (size_t)(bytes - data->stack) + data_size;

	/* Source and target can overlap, hence memmove. Later entries shift down, so offsets and
	   pointers past `pos` go stale. */
	memmove(data->stack + pos, data->stack + end, data->size - end);
	data->size -= end - pos;
}

void calldata_set_data(calldata_t *data, const char *name, const void *in, size_t size)
{
	size_t name_size, needed, pos, old_size = 0;
	uint8_t *dst;

	if (!data || !name || !*name)
		return;

	/* A value read from this same call data would move under us while the stack is rearranged. */
	if (size && data->stack && (const uint8_t *)in >= data->stack &&
	    (const uint8_t *)in < data->stack + data->capacity) {
		void *copy = bmemdup(in, size);
		calldata_set_data(data, name, copy, size);
		bfree(copy);
		return;
	}

	name_size = strlen(name) + 1;
	pos = find_entry(data, name);
	if (pos != (size_t)-1) {
		size_t cur_size;
		uint8_t *bytes = (uint8_t *)entry_data(data, pos, &cur_size);
		if (cur_size == size) {
			if (size)
				memcpy(bytes, in, size);
			return;
		}
		old_size = entry_size(name_size, cur_size);
	}

	/* The old entry's bytes count as free: size 100, old entry 27 and new entry 40 need 113, not
	   140. Testing this before removal lets a value that does not fit leave the earlier one in
	   place. */
	needed = data->size - old_size + entry_size(name_size, size);
	if (needed > data->capacity) {
		if (data->fixed) {
			blog(LOG_ERROR, "calldata_set_data: value '%s' does not fit into the fixed call data", name);
			return;
		}
		size_t new_cap = data->capacity ? data->capacity * 2 : 128;
		while (new_cap < needed)
			new_cap *= 2;
		data->stack = (uint8_t *)brealloc(data->stack, new_cap);
		data->capacity = new_cap;
	}

	if (pos != (size_t)-1)
		remove_entry(data, pos);

	dst = data->stack + data->size;
	write_size(dst, name_size);
	memcpy(dst + sizeof(size_t), name, name_size);
	dst += sizeof(size_t) + name_size;
	write_size(dst, size);
	if (size)
		memcpy(dst + sizeof(size_t), in, size);
	data->size += entry_size(name_size, size);
}

void calldata_set_string(calldata_t *data, const char *name, const char *str)
{
	/* NULL becomes size 0 while "" stores its NUL as one byte, so calldata_get_string can tell
	   them apart. */
	calldata_set_data(data, name, str, str ? strlen(str) + 1 : 0);
}

bool calldata_get_string(const calldata_t *data, const char *name, const char **str)
{
	size_t pos, data_size;
	const uint8_t *bytes;

	*str = NULL;
	if (!data || !name)
		return false;
	pos = find_entry(data, name);
	if (pos == (size_t)-1)
		return false;
	bytes = entry_data(data, pos, &data_size);
	if (data_size == 0)
		return true;
	/* Entries carry no type; a last byte of NUL is the one sign of a string, and without it *str
	   stays NULL. */
	if (bytes[data_size - 1] != 0)
		return false;
	*str = (const char *)bytes;
	return true;
}
