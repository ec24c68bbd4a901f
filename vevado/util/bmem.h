#pragma once

#include "c99defs.h"
#include <string.h>
#include <wchar.h>

VEVADO_EXTERN_C_BEGIN

/* Engine allocator. Every block is 16-byte aligned and counted; allocation never
 * returns NULL (exhaustion goes to the crash handler). */

/* New block of `size` bytes, uninitialised; caller frees with bfree. */
EXPORT void *bmalloc(size_t size);
/* Grows or shrinks `ptr` (may be NULL); keeps alignment; caller frees. */
EXPORT void *brealloc(void *ptr, size_t size);
/* Frees a block from any b*alloc call; NULL is allowed. */
EXPORT void bfree(void *ptr);
/* Number of live engine allocations (logged at exit as the leak count). */
EXPORT long bnum_allocs(void);
/* Copy of `size` bytes; caller frees. */
EXPORT void *bmemdup(const void *ptr, size_t size);

static inline void *bzalloc(size_t size)
{
	void *mem = bmalloc(size);
	memset(mem, 0, size);
	return mem;
}

/* Copy of the first `n` bytes of `str` plus a terminator; NULL stays NULL. */
static inline char *bstrdup_n(const char *str, size_t n)
{
	char *dup;
	if (!str)
		return NULL;
	dup = (char *)bmalloc(n + 1);
	memcpy(dup, str, n);
	dup[n] = 0;
	return dup;
}

/* Copy of `str`; bstrdup(NULL) is NULL. */
static inline char *bstrdup(const char *str)
{
	return str ? bstrdup_n(str, strlen(str)) : NULL;
}

static inline wchar_t *bwstrdup_n(const wchar_t *str, size_t n)
{
	wchar_t *dup;
	if (!str)
		return NULL;
	dup = (wchar_t *)bmalloc((n + 1) * sizeof(wchar_t));
	memcpy(dup, str, n * sizeof(wchar_t));
	dup[n] = 0;
	return dup;
}

static inline wchar_t *bwstrdup(const wchar_t *str)
{
	return str ? bwstrdup_n(str, wcslen(str)) : NULL;
}

VEVADO_EXTERN_C_END
