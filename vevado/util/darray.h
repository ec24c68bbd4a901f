/*
 * Keeps a growable block of equal-sized items and treats them as raw bytes: they move by memcpy
 * and memmove, and nothing is run when an item is dropped. The inline functions take the element
 * size as an argument, while the da_* macros derive it from the typed `array` pointer. Adding
 * items goes through darray_ensure_capacity, which may replace the block, so item pointers taken
 * earlier can become stale. Removing items lowers `num` and shifts the tail but keeps the storage.
 */
#pragma once

/* Dynamic arrays. DARRAY(type) gives a union whose `da` member is the untyped
 * array and whose `array`/`num`/`capacity` are typed; the da_* macros act on it.
 * Growth doubles the capacity, or takes the needed count when that is larger or
 * the array is empty. Storage is bmalloc'd; da_free releases it. */

#include "c99defs.h"
#include "bmem.h"
#include <assert.h>
#include <string.h>

VEVADO_EXTERN_C_BEGIN

#define DARRAY_INVALID ((size_t)-1)

struct darray {
	void *array;
	size_t num;
	/* Counted in items, not bytes. Slots from `num` up to here are allocated, but their contents
	   are unspecified. */
	size_t capacity;
};

static inline void darray_init(struct darray *dst)
{
	dst->array = NULL;
	dst->num = 0;
	dst->capacity = 0;
}

/* Resetting the fields leaves an empty array that can be filled again at once. */
static inline void darray_free(struct darray *dst)
{
	bfree(dst->array);
	darray_init(dst);
}

static inline void *darray_item(const size_t element_size, const struct darray *da, size_t idx)
{
	return (void *)(((uint8_t *)da->array) + element_size * idx);
}

/* Allocates exactly the requested count, without the doubling of darray_ensure_capacity, and never
   shrinks. `num` stays as it is. */
static inline void darray_reserve(const size_t element_size, struct darray *dst, const size_t capacity)
{
	void *ptr;
	if (capacity == 0 || capacity <= dst->capacity)
		return;
	ptr = bmalloc(element_size * capacity);
	if (dst->array) {
		if (dst->num)
			memcpy(ptr, dst->array, element_size * dst->num);
		bfree(dst->array);
	}
	dst->array = ptr;
	dst->capacity = capacity;
}

static inline void darray_ensure_capacity(const size_t element_size, struct darray *dst, const size_t new_size)
{
	size_t new_cap;
	void *ptr;
	if (new_size <= dst->capacity)
		return;
	/* With capacity 4, a need of 5 gives 8, while a need of 11 gives 11. */
	new_cap = (!dst->capacity) ? new_size : dst->capacity * 2;
	if (new_size > new_cap)
		new_cap = new_size;
	ptr = bmalloc(element_size * new_cap);
	if (dst->array) {
		/* Copies the old capacity rather than `num`, because the push and insert functions raise
		   `num` before calling. At that point `num` may already be one more than the old block
		   holds. */
		if (dst->capacity)
			memcpy(ptr, dst->array, element_size * dst->capacity);
		bfree(dst->array);
	}
	dst->array = ptr;
	dst->capacity = new_cap;
}

/* New items are zero-filled when growing. Shrinking, even to 0, changes only `num`, so a later
   refill can reuse the block. */
static inline void darray_resize(const size_t element_size, struct darray *dst, const size_t size)
{
	int b_clear;
	size_t old_num;
	if (size == dst->num)
		return;
	if (size == 0) {
		dst->num = 0;
		return;
	}
	b_clear = size > dst->num;
	old_num = dst->num;
	darray_ensure_capacity(element_size, dst, size);
	dst->num = size;
	if (b_clear)
		memset(darray_item(element_size, dst, old_num), 0, element_size * (dst->num - old_num));
}

static inline void darray_copy(const size_t element_size, struct darray *dst, const struct darray *da)
{
	/* An empty source releases the destination's storage too, unlike a resize to 0. */
	if (da->num == 0) {
		darray_free(dst);
	} else {
		darray_resize(element_size, dst, da->num);
		memcpy(dst->array, da->array, element_size * da->num);
	}
}

static inline void darray_copy_array(const size_t element_size, struct darray *dst, const void *array, const size_t num)
{
	darray_resize(element_size, dst, num);
	if (num)
		memcpy(dst->array, array, element_size * num);
}

/* Hands the block over without copying items. The two arrays must be different, since the
   destination is freed before the source is read. */
static inline void darray_move(struct darray *dst, struct darray *src)
{
	darray_free(dst);
	memcpy(dst, src, sizeof(struct darray));
	src->array = NULL;
	src->capacity = 0;
	src->num = 0;
}

/* Compares whole items bytewise from `idx` on, so padding inside a struct counts as well. An `idx`
   equal to `num` is allowed and finds nothing. */
static inline size_t darray_find(const size_t element_size, const struct darray *da, const void *item, const size_t idx)
{
	size_t i;
	assert(idx <= da->num);
	for (i = idx; i < da->num; i++) {
		void *compare = darray_item(element_size, da, i);
		if (memcmp(compare, item, element_size) == 0)
			return i;
	}
	return DARRAY_INVALID;
}

/* Returns the index of the new item. `item` must lie outside this array's storage, since growth
   frees the old block before the item is read. */
static inline size_t darray_push_back(const size_t element_size, struct darray *dst, const void *item)
{
	darray_ensure_capacity(element_size, dst, ++dst->num);
	memcpy(darray_item(element_size, dst, dst->num - 1), item, element_size);
	return dst->num - 1;
}

/* Returns the new zeroed item for the caller to fill in; the pointer holds until the array next
   grows or is freed. */
static inline void *darray_push_back_new(const size_t element_size, struct darray *dst)
{
	void *last;
	darray_ensure_capacity(element_size, dst, ++dst->num);
	last = darray_item(element_size, dst, dst->num - 1);
	memset(last, 0, element_size);
	return last;
}

/* Returns the index of the first appended item, or the unchanged count when there is nothing to
   append. */
static inline size_t darray_push_back_array(const size_t element_size, struct darray *dst, const void *array,
					    const size_t num)
{
	size_t old_num;
	if (!dst || !array || !num)
		return dst ? dst->num : 0;
	old_num = dst->num;
	darray_resize(element_size, dst, dst->num + num);
	memcpy(darray_item(element_size, dst, old_num), array, element_size * num);
	return old_num;
}

static inline void darray_insert(const size_t element_size, struct darray *dst, const size_t idx, const void *item)
{
	void *new_item;
	size_t move_count;
	assert(idx <= dst->num);
	if (idx == dst->num) {
		darray_push_back(element_size, dst, item);
		return;
	}
	/* Taken before `num` is raised, so it counts just the items that shift. With 4 items and idx
	   1, the 3 items at 1 to 3 move to 2 to 4. */
	move_count = dst->num - idx;
	darray_ensure_capacity(element_size, dst, ++dst->num);
	new_item = darray_item(element_size, dst, idx);
	memmove(darray_item(element_size, dst, idx + 1), new_item, move_count * element_size);
	memcpy(new_item, item, element_size);
}

static inline void darray_erase(const size_t element_size, struct darray *dst, const size_t idx)
{
	assert(idx < dst->num);
	/* Lowers `num` first; removing the sole item then needs no move. With 5 items and idx 1, `num`
	   becomes 4 and 4 - 1 = 3 items slide down. */
	if (idx >= dst->num || !--dst->num)
		return;
	memmove(darray_item(element_size, dst, idx), darray_item(element_size, dst, idx + 1),
		element_size * (dst->num - idx));
}

static inline void darray_erase_item(const size_t element_size, struct darray *dst, const void *item)
{
	size_t idx = darray_find(element_size, dst, item, 0);
	if (idx != DARRAY_INVALID)
		darray_erase(element_size, dst, idx);
}

/* `end` is exclusive. With 6 items, start 1 and end 3, the 3 items from index 3 on move to index 1
   and `num` becomes 4. */
static inline void darray_erase_range(const size_t element_size, struct darray *dst, const size_t start,
				      const size_t end)
{
	size_t count, move_count;
	assert(start <= dst->num && end <= dst->num && end > start);
	count = end - start;
	if (count == 1) {
		darray_erase(element_size, dst, start);
		return;
	} else if (count == dst->num) {
		dst->num = 0;
		return;
	}
	move_count = dst->num - end;
	if (move_count)
		memmove(darray_item(element_size, dst, start), darray_item(element_size, dst, end),
			move_count * element_size);
	dst->num -= count;
}

static inline void darray_pop_back(const size_t element_size, struct darray *dst)
{
	assert(dst->num != 0);
	if (dst->num)
		darray_erase(element_size, dst, dst->num - 1);
}

static inline void darray_swap(const size_t element_size, struct darray *dst, const size_t a, const size_t b)
{
	/* Bounds the element size at 256 bytes; larger items do not fit this swap buffer. */
	uint8_t tmp[256];
	void *a_ptr, *b_ptr;
	assert(element_size <= sizeof(tmp) && a < dst->num && b < dst->num);
	if (a == b)
		return;
	a_ptr = darray_item(element_size, dst, a);
	b_ptr = darray_item(element_size, dst, b);
	memcpy(tmp, a_ptr, element_size);
	memcpy(a_ptr, b_ptr, element_size);
	memcpy(b_ptr, tmp, element_size);
}

static inline void darray_move_item(const size_t element_size, struct darray *dst, const size_t from, const size_t to)
{
	uint8_t tmp[256];
	void *p_from, *p_to;
	assert(element_size <= sizeof(tmp) && from < dst->num && to < dst->num);
	if (from == to)
		return;
	p_from = darray_item(element_size, dst, from);
	p_to = darray_item(element_size, dst, to);
	memcpy(tmp, p_from, element_size);
	/* The items between the two positions shift by one towards the gap left by `from`. Moving 1 to
	   3 shifts items 2 and 3 down to 1 and 2, then puts the saved item at 3. */
	if (to < from)
		memmove(darray_item(element_size, dst, to + 1), p_to, element_size * (from - to));
	else
		memmove(p_from, darray_item(element_size, dst, from + 1), element_size * (to - from));
	memcpy(p_to, tmp, element_size);
}

/* The typed members must keep the order and types of struct darray, because both views share the
   same memory and the functions work through `da`. */
#define DARRAY(type)                     \
	union {                          \
		struct darray da;        \
		struct {                 \
			type *array;     \
			size_t num;      \
			size_t capacity; \
		};                       \
	}

#define da_init(v) darray_init(&(v).da)
#define da_free(v) darray_free(&(v).da)
/* Bytes used by the current items, not by the whole capacity. */
#define da_alloc_size(v) (sizeof(*(v).array) * (v).num)
/* Points at the last item itself, not one past it, and is NULL when the array is empty. */
#define da_end(v) ((v).num ? (v).array + ((v).num - 1) : NULL)
#define da_reserve(v, capacity) darray_reserve(sizeof(*(v).array), &(v).da, capacity)
#define da_resize(v, size) darray_resize(sizeof(*(v).array), &(v).da, size)
#define da_copy(dst, src) darray_copy(sizeof(*(dst).array), &(dst).da, &(src).da)
#define da_copy_array(dst, src_array, n) darray_copy_array(sizeof(*(dst).array), &(dst).da, src_array, n)
#define da_move(dst, src) darray_move(&(dst).da, &(src).da)
#define da_find(v, item, idx) darray_find(sizeof(*(v).array), &(v).da, item, idx)
#define da_push_back(v, item) darray_push_back(sizeof(*(v).array), &(v).da, item)
#define da_push_back_new(v) darray_push_back_new(sizeof(*(v).array), &(v).da)
#define da_push_back_array(dst, src_array, n) darray_push_back_array(sizeof(*(dst).array), &(dst).da, src_array, n)
#define da_insert(v, idx, item) darray_insert(sizeof(*(v).array), &(v).da, idx, item)
#define da_erase(dst, idx) darray_erase(sizeof(*(dst).array), &(dst).da, idx)
#define da_erase_item(dst, item) darray_erase_item(sizeof(*(dst).array), &(dst).da, item)
#define da_erase_range(dst, from, to) darray_erase_range(sizeof(*(dst).array), &(dst).da, from, to)
#define da_pop_back(dst) darray_pop_back(sizeof(*(dst).array), &(dst).da)
#define da_swap(v, idx1, idx2) darray_swap(sizeof(*(v).array), &(v).da, idx1, idx2)
#define da_move_item(v, from, to) darray_move_item(sizeof(*(v).array), &(v).da, from, to)

VEVADO_EXTERN_C_END
