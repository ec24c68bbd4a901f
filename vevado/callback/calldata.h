#pragma once

/* Call data: typed, named parameters packed into one byte stack, passed to signal
 * and procedure callbacks. A value set again replaces the earlier one. */

#include "util/c99defs.h"
#include <string.h>

VEVADO_EXTERN_C_BEGIN

struct calldata {
	uint8_t *stack;
	size_t size;     /* bytes in use */
	size_t capacity; /* bytes available */
	bool fixed;      /* caller-owned buffer: never grown or freed */
};
typedef struct calldata calldata_t;

/* Starts empty call data that grows on the heap; release with calldata_free. */
static inline void calldata_init(calldata_t *data)
{
	memset(data, 0, sizeof(*data));
}

/* Starts empty call data on the caller's buffer: no heap; a value that does not fit is dropped and logged. */
EXPORT void calldata_init_fixed(calldata_t *data, uint8_t *stack, size_t size);
/* Frees heap storage (nothing for a fixed buffer) and leaves the call data empty. */
EXPORT void calldata_free(calldata_t *data);
/* Removes every value, keeping the storage. */
EXPORT void calldata_clear(calldata_t *data);

/* Copies `size` bytes stored under `name` into `out`; false when absent or of another size. */
EXPORT bool calldata_get_data(const calldata_t *data, const char *name, void *out, size_t size);
/* Stores a copy of `size` bytes under `name` (size 0 stores an empty entry). */
EXPORT void calldata_set_data(calldata_t *data, const char *name, const void *in, size_t size);

/* Stores a copy of `str` under `name`; NULL stores an empty entry that reads back as NULL. */
EXPORT void calldata_set_string(calldata_t *data, const char *name, const char *str);
/* Borrowed pointer to the string under `name` (NULL for an empty entry); false when absent. */
EXPORT bool calldata_get_string(const calldata_t *data, const char *name, const char **str);

/* Stores a 64-bit integer under `name`. */
static inline void calldata_set_int(calldata_t *data, const char *name, long long val)
{
	calldata_set_data(data, name, &val, sizeof(val));
}

/* Stores a double under `name`. */
static inline void calldata_set_float(calldata_t *data, const char *name, double val)
{
	calldata_set_data(data, name, &val, sizeof(val));
}

/* Stores a bool under `name`. */
static inline void calldata_set_bool(calldata_t *data, const char *name, bool val)
{
	calldata_set_data(data, name, &val, sizeof(val));
}

/* Stores a pointer (not what it points to) under `name`. */
static inline void calldata_set_ptr(calldata_t *data, const char *name, void *ptr)
{
	calldata_set_data(data, name, &ptr, sizeof(ptr));
}

/* Reads an integer into *val; false (and *val 0) when absent. */
static inline bool calldata_get_int(const calldata_t *data, const char *name, long long *val)
{
	*val = 0;
	return calldata_get_data(data, name, val, sizeof(*val));
}

/* Reads a double into *val; false (and *val 0.0) when absent. */
static inline bool calldata_get_float(const calldata_t *data, const char *name, double *val)
{
	*val = 0.0;
	return calldata_get_data(data, name, val, sizeof(*val));
}

/* Reads a bool into *val; false (and *val false) when absent. */
static inline bool calldata_get_bool(const calldata_t *data, const char *name, bool *val)
{
	*val = false;
	return calldata_get_data(data, name, val, sizeof(*val));
}

/* Reads a pointer into *(void **)p_ptr; false (and NULL) when absent. */
static inline bool calldata_get_ptr(const calldata_t *data, const char *name, void *p_ptr)
{
	void *ptr = NULL;
	bool found = calldata_get_data(data, name, &ptr, sizeof(ptr));
	memcpy(p_ptr, &ptr, sizeof(ptr));
	return found;
}

/* Integer under `name`, 0 when absent. */
static inline long long calldata_int(const calldata_t *data, const char *name)
{
	long long val;
	calldata_get_int(data, name, &val);
	return val;
}

/* Double under `name`, 0.0 when absent. */
static inline double calldata_float(const calldata_t *data, const char *name)
{
	double val;
	calldata_get_float(data, name, &val);
	return val;
}

/* Bool under `name`, false when absent. */
static inline bool calldata_bool(const calldata_t *data, const char *name)
{
	bool val;
	calldata_get_bool(data, name, &val);
	return val;
}

/* Pointer under `name`, NULL when absent; borrowed. */
static inline void *calldata_ptr(const calldata_t *data, const char *name)
{
	void *ptr;
	calldata_get_ptr(data, name, &ptr);
	return ptr;
}

/* String under `name`, NULL when absent or empty; borrowed. */
static inline const char *calldata_string(const calldata_t *data, const char *name)
{
	const char *str = NULL;
	calldata_get_string(data, name, &str);
	return str;
}

VEVADO_EXTERN_C_END
