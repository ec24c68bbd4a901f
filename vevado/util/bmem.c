#include "bmem.h"
#include "base.h"
#include "threading.h"

#include <stdlib.h>

/* Blocks carry a 16-byte header in front of the user pointer holding the
 * requested size, so brealloc can copy without asking the C library and the
 * user pointer stays 16-byte aligned. */
#define ALIGNMENT 16
#define HEADER_SIZE 16

static volatile long num_allocs = 0;

static void *alloc_aligned(size_t size)
{
	void *raw = NULL;
	if (posix_memalign(&raw, ALIGNMENT, size + HEADER_SIZE) != 0)
		return NULL;
	*(size_t *)raw = size;
	return (uint8_t *)raw + HEADER_SIZE;
}

void *bmalloc(size_t size)
{
	void *ptr;
	if (!size)
		size = 1;
	ptr = alloc_aligned(size);
	if (!ptr)
		bcrash("Out of memory while trying to allocate %lu bytes", (unsigned long)size);
	os_atomic_inc_long(&num_allocs);
	return ptr;
}

void *brealloc(void *ptr, size_t size)
{
	void *new_ptr;
	size_t old_size;

	if (!ptr)
		return bmalloc(size);
	if (!size)
		size = 1;

	old_size = *(size_t *)((uint8_t *)ptr - HEADER_SIZE);
	new_ptr = alloc_aligned(size);
	if (!new_ptr)
		bcrash("Out of memory while trying to allocate %lu bytes", (unsigned long)size);
	memcpy(new_ptr, ptr, old_size < size ? old_size : size);
	free((uint8_t *)ptr - HEADER_SIZE);
	return new_ptr;
}

void bfree(void *ptr)
{
	if (!ptr)
		return;
	os_atomic_dec_long(&num_allocs);
	free((uint8_t *)ptr - HEADER_SIZE);
}

long bnum_allocs(void)
{
	return os_atomic_load_long(&num_allocs);
}

void *bmemdup(const void *ptr, size_t size)
{
	void *out = bmalloc(size);
	if (size)
		memcpy(out, ptr, size);
	return out;
}
