/*
 * Implements C string helpers and a growable string, struct dstr, whose text is kept
 * zero-terminated. `len` excludes the terminator and `capacity` includes it; an empty string may
 * have no array at all. Copying, appending and inserting funnel into dstr_ncopy, dstr_ncat and
 * dstr_ninsert, which grow the block through dstr_ensure_capacity and cope with source text lying
 * inside the string being changed. Growth replaces the block, so pointers into the text do not
 * outlive it.
 */
#include "dstr.h"
#include "bmem.h"

#include <stdio.h>
#include <wctype.h>

/* Locale-free ASCII helpers: ctype functions are undefined for bytes above 127
 * passed as negative chars and would fold letters differently per locale. */
static inline int ascii_lower(int ch)
{
	return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
}

static inline int ascii_upper(int ch)
{
	return (ch >= 'a' && ch <= 'z') ? ch - ('a' - 'A') : ch;
}

static inline bool is_space(char ch)
{
	return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

/* NULL sorts before any string and equals another NULL. Letters are folded to lower case before
   the bytes are subtracted, so "B" against "a" gives 98 - 97 = 1. */
int astrcmpi(const char *str1, const char *str2)
{
	if (!str1)
		return str2 ? -1 : 0;
	if (!str2)
		return 1;

	for (;; str1++, str2++) {
		int c1 = ascii_lower((unsigned char)*str1);
		int c2 = ascii_lower((unsigned char)*str2);
		if (c1 != c2)
			return c1 - c2;
		if (!c1)
			return 0;
	}
}

/* A zero `n` means equal even when a pointer is NULL, because it is tested first. The comparison
   also ends at a shared terminator, so neither string needs `n` bytes. */
int astrcmp_n(const char *str1, const char *str2, size_t n)
{
	if (!n)
		return 0;
	if (!str1)
		return str2 ? -1 : 0;
	if (!str2)
		return 1;

	for (; n; n--, str1++, str2++) {
		int c1 = (unsigned char)*str1;
		int c2 = (unsigned char)*str2;
		if (c1 != c2)
			return c1 - c2;
		if (!c1)
			break;
	}
	return 0;
}

int astrcmpi_n(const char *str1, const char *str2, size_t n)
{
	if (!n)
		return 0;
	if (!str1)
		return str2 ? -1 : 0;
	if (!str2)
		return 1;

	for (; n; n--, str1++, str2++) {
		int c1 = ascii_lower((unsigned char)*str1);
		int c2 = ascii_lower((unsigned char)*str2);
		if (c1 != c2)
			return c1 - c2;
		if (!c1)
			break;
	}
	return 0;
}

/* Folds through towlower, so unlike the byte versions the result can depend on the current locale. */
int wstrcmpi(const wchar_t *str1, const wchar_t *str2)
{
	if (!str1)
		return str2 ? -1 : 0;
	if (!str2)
		return 1;

	for (;; str1++, str2++) {
		wint_t c1 = towlower((wint_t)*str1);
		wint_t c2 = towlower((wint_t)*str2);
		/* wint_t may be unsigned, so the order is found by comparing instead of subtracting. */
		if (c1 != c2)
			return c1 < c2 ? -1 : 1;
		if (!c1)
			return 0;
	}
}

char *astrstri(const char *str, const char *find)
{
	size_t len;

	if (!str || !find)
		return NULL;

	len = strlen(find);
	for (; *str; str++) {
		if (astrcmpi_n(str, find, len) == 0)
			return (char *)str;
	}
	/* Reached when `str` is used up. An empty `find` still matches an empty `str`, giving a
	   pointer to its terminator. */
	return len ? NULL : (char *)str;
}

wchar_t *wstrstri(const wchar_t *str, const wchar_t *find)
{
	size_t len;

	if (!str || !find)
		return NULL;

	len = wcslen(find);
	for (; *str; str++) {
		size_t i;
		for (i = 0; i < len; i++) {
			/* The terminator check comes first, so the scan stops at the end of `str` when less
			   than `len` text remains. */
			if (!str[i] || towlower((wint_t)str[i]) != towlower((wint_t)find[i]))
				break;
		}
		if (i == len)
			return (wchar_t *)str;
	}
	return len ? NULL : (wchar_t *)str;
}

/* Trims in place and returns the same pointer, so the caller can still free the block through it.
   "  ab " has its 2 middle characters moved to the front and cut there; text made of blanks
   becomes empty. */
char *strdepad(char *str)
{
	char *start, *end;
	size_t len;

	if (!str || !*str)
		return str;

	start = str;
	while (is_space(*start))
		start++;

	len = strlen(start);
	end = start + len;
	while (end > start && is_space(end[-1]))
		end--;

	len = (size_t)(end - start);
	if (start != str)
		memmove(str, start, len);
	str[len] = 0;
	return str;
}

/* Returns a NULL-terminated list. Splitting "a,,b" at ',' gives "a", "", "b" with include_empty
   and "a", "b" without; a NULL `str` gives a list with no entries. */
char **strlist_split(const char *str, char split_ch, bool include_empty)
{
	size_t count = 0, text_size = 0;
	const char *cur, *next;
	char **list;
	char *out;
	size_t idx = 0;

	/* First pass sizes the pointer table and the text so both fit one block. */
	if (str) {
		cur = str;
		for (;;) {
			size_t len;
			next = strchr(cur, split_ch);
			len = next ? (size_t)(next - cur) : strlen(cur);
			if (len || include_empty) {
				count++;
				text_size += len + 1;
			}
			/* For a zero `split_ch`, strchr finds the terminator itself, and stepping past it
			   would read beyond the string. The whole text is then one entry. */
			if (!next || !split_ch)
				break;
			cur = next + 1;
		}
	}

	list = (char **)bmalloc((count + 1) * sizeof(char *) + text_size);
	/* The text starts right behind the count + 1 pointers, the extra one being the closing NULL. */
	out = (char *)(list + count + 1);

	if (str) {
		cur = str;
		for (;;) {
			size_t len;
			next = strchr(cur, split_ch);
			len = next ? (size_t)(next - cur) : strlen(cur);
			if (len || include_empty) {
				/* Both passes must apply the same test, or the entries would not fit the block
				   sized above. */
				memcpy(out, cur, len);
				out[len] = 0;
				list[idx++] = out;
				out += len + 1;
			}
			if (!next || !split_ch)
				break;
			cur = next + 1;
		}
	}

	list[idx] = NULL;
	return list;
}

void strlist_free(char **strlist)
{
	/* Table and text share one block, so a single free releases the entries too. */
	bfree(strlist);
}

/* ------------------------------------------------------------------------- */

void dstr_init_copy(struct dstr *dst, const char *src)
{
	dstr_init(dst);
	dstr_copy(dst, src);
}

void dstr_init_copy_dstr(struct dstr *dst, const struct dstr *src)
{
	dstr_init(dst);
	dstr_copy_dstr(dst, src);
}

/* Takes ownership of `str`, which must come from the bmem allocator because dstr_free releases it
   with bfree. The real block size is unknown here, so the capacity is set to what the text is
   known to occupy. */
void dstr_init_move_array(struct dstr *dst, char *str)
{
	dst->array = str;
	dst->len = str ? strlen(str) : 0;
	dst->capacity = str ? dst->len + 1 : 0;
}

void dstr_free(struct dstr *dst)
{
	bfree(dst->array);
	dstr_init(dst);
}

void dstr_move(struct dstr *dst, struct dstr *src)
{
	/* Freeing first would destroy the text when both are the same string. */
	if (dst == src)
		return;
	dstr_free(dst);
	*dst = *src;
	dstr_init(src);
}

void dstr_move_array(struct dstr *dst, char *str)
{
	/* Already owned: going on would free the very block that is to be adopted. */
	if (dst->array == str)
		return;
	dstr_free(dst);
	dstr_init_move_array(dst, str);
}

void dstr_reserve(struct dstr *dst, size_t capacity)
{
	char *array;

	if (capacity == 0 || capacity <= dst->capacity)
		return;

	array = (char *)bmalloc(capacity);
	if (dst->array) {
		/* One byte more than `len` carries the terminator along. */
		memcpy(array, dst->array, dst->len + 1);
		bfree(dst->array);
	} else {
		/* Even a fresh block holds a valid empty string, which lets dstr_ninsert move the
		   terminator without a special case. */
		array[0] = 0;
	}
	dst->array = array;
	dst->capacity = capacity;
}

/* `new_size` must include the terminator. Capacity 4 with a need of 6 gives 8; a need of 20 gives
   20. */
void dstr_ensure_capacity(struct dstr *dst, size_t new_size)
{
	size_t new_cap;

	if (new_size <= dst->capacity)
		return;

	new_cap = dst->capacity ? dst->capacity * 2 : new_size;
	if (new_size > new_cap)
		new_cap = new_size;
	dstr_reserve(dst, new_cap);
}

/* Growing fills the added part with zero bytes that count towards `len`. Size 0 keeps the block
   for reuse. */
void dstr_resize(struct dstr *dst, size_t num)
{
	if (!num) {
		if (dst->array)
			dst->array[0] = 0;
		dst->len = 0;
		return;
	}

	dstr_ensure_capacity(dst, num + 1);
	if (num > dst->len)
		memset(dst->array + dst->len, 0, num - dst->len);
	dst->array[num] = 0;
	dst->len = num;
}

void dstr_ncopy(struct dstr *dst, const char *src, size_t len)
{
	if (!src || !len) {
		dstr_resize(dst, 0);
		return;
	}

	/* `src` may point into our own array, so move rather than copy. */
	if (dst->array && src >= dst->array && src < dst->array + dst->capacity) {
		memmove(dst->array, src, len);
		dst->array[len] = 0;
		dst->len = len;
		return;
	}

	dstr_ensure_capacity(dst, len + 1);
	memcpy(dst->array, src, len);
	dst->array[len] = 0;
	dst->len = len;
}

void dstr_copy(struct dstr *dst, const char *src)
{
	dstr_ncopy(dst, src, src ? strlen(src) : 0);
}

/* Copies by stored length, so zero bytes inside the text are kept. */
void dstr_copy_dstr(struct dstr *dst, const struct dstr *src)
{
	if (dst != src)
		dstr_ncopy(dst, src->array, src->len);
}

void dstr_ncopy_dstr(struct dstr *dst, const struct dstr *src, size_t len)
{
	if (len > src->len)
		len = src->len;
	dstr_ncopy(dst, src->array, len);
}

void dstr_ncat(struct dstr *dst, const char *src, size_t len)
{
	size_t new_len;
	ptrdiff_t self_offset = -1;

	if (!src || !len)
		return;

	/* Appending part of ourselves must survive the reallocation below. */
	if (dst->array && src >= dst->array && src < dst->array + dst->capacity)
		self_offset = src - dst->array;

	/* For "abc" with capacity 4, appending its own "bc" needs 6 bytes. The block is replaced by
	   one of 8, and the source is found again at offset 1, giving "abcbc". */
	new_len = dst->len + len;
	dstr_ensure_capacity(dst, new_len + 1);
	if (self_offset >= 0)
		src = dst->array + self_offset;
	memmove(dst->array + dst->len, src, len);
	dst->len = new_len;
	dst->array[new_len] = 0;
}

void dstr_cat(struct dstr *dst, const char *src)
{
	if (src)
		dstr_ncat(dst, src, strlen(src));
}

void dstr_cat_dstr(struct dstr *dst, const struct dstr *str)
{
	dstr_ncat(dst, str->array, str->len);
}

void dstr_ncat_dstr(struct dstr *dst, const struct dstr *str, size_t len)
{
	if (len > str->len)
		len = str->len;
	dstr_ncat(dst, str->array, len);
}

void dstr_cat_ch(struct dstr *dst, char ch)
{
	/* Room for the new character and the terminator. */
	dstr_ensure_capacity(dst, dst->len + 2);
	dst->array[dst->len++] = ch;
	dst->array[dst->len] = 0;
}

/* Measures the output first, then formats straight into the grown block. Arguments must not point
   into dst's own text, since growth may free it. A formatting error or empty output leaves the
   string unchanged. */
void dstr_vcatf(struct dstr *dst, const char *format, va_list args)
{
	va_list copy;
	int needed;

	if (!format)
		return;

	/* A va_list can be walked just once, so the measuring pass gets its own copy. */
	va_copy(copy, args);
	needed = vsnprintf(NULL, 0, format, copy);
	va_end(copy);
	if (needed <= 0)
		return;

	dstr_ensure_capacity(dst, dst->len + (size_t)needed + 1);
	vsnprintf(dst->array + dst->len, (size_t)needed + 1, format, args);
	dst->len += (size_t)needed;
}

/* Clears the old text before formatting, so it cannot serve as an argument. */
void dstr_vprintf(struct dstr *dst, const char *format, va_list args)
{
	dstr_resize(dst, 0);
	dstr_vcatf(dst, format, args);
}

void dstr_printf(struct dstr *dst, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	dstr_vprintf(dst, format, args);
	va_end(args);
}

void dstr_catf(struct dstr *dst, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	dstr_vcatf(dst, format, args);
	va_end(args);
}

static void dstr_ninsert(struct dstr *dst, size_t idx, const char *array, size_t len)
{
	char *copy = NULL;

	if (!array || !len)
		return;
	/* A position past the end appends. */
	if (idx > dst->len)
		idx = dst->len;

	/* Inserting from our own text: take a copy first, the move below shifts it. */
	if (dst->array && array >= dst->array && array < dst->array + dst->capacity) {
		copy = (char *)bmemdup(array, len);
		array = copy;
	}

	dstr_ensure_capacity(dst, dst->len + len + 1);
	/* The + 1 moves the terminator too. Inserting "XY" at 1 in "abcd" shifts the 4 bytes from
	   index 1 to index 3, giving "aXYbcd". */
	memmove(dst->array + idx + len, dst->array + idx, dst->len - idx + 1);
	memcpy(dst->array + idx, array, len);
	dst->len += len;
	bfree(copy);
}

void dstr_insert(struct dstr *dst, size_t idx, const char *array)
{
	if (array)
		dstr_ninsert(dst, idx, array, strlen(array));
}

void dstr_insert_dstr(struct dstr *dst, size_t idx, const struct dstr *str)
{
	dstr_ninsert(dst, idx, str->array, str->len);
}

void dstr_insert_ch(struct dstr *dst, size_t idx, char ch)
{
	dstr_ninsert(dst, idx, &ch, 1);
}

void dstr_remove(struct dstr *dst, size_t idx, size_t count)
{
	if (idx >= dst->len || !count)
		return;
	/* Comparing with the remaining length avoids the overflow that idx + count could have. */
	if (count > dst->len - idx)
		count = dst->len - idx;

	/* Removing 2 at index 1 from "abcdef" moves 6 - 1 - 2 + 1 = 4 bytes, "def" and the terminator,
	   giving "adef". */
	memmove(dst->array + idx, dst->array + idx + count, dst->len - idx - count + 1);
	dst->len -= count;
}

/* Replaces matches from left to right without overlap: "aaa" with "aa" replaced by "b" becomes
   "ba". A NULL `replace` deletes the matches. */
void dstr_replace(struct dstr *str, const char *find, const char *replace)
{
	size_t find_len, replace_len;
	struct dstr out;
	const char *cur, *hit;

	if (!find || !*find || dstr_is_empty(str))
		return;
	if (!replace)
		replace = "";

	find_len = strlen(find);
	replace_len = strlen(replace);

	/* Building a new string keeps replacements from being searched again. */
	dstr_init(&out);
	cur = str->array;
	while ((hit = strstr(cur, find)) != NULL) {
		dstr_ncat(&out, cur, (size_t)(hit - cur));
		dstr_ncat(&out, replace, replace_len);
		cur = hit + find_len;
	}
	/* `find` is not empty, so any hit would have advanced `cur`. Here nothing matched, and `out`
	   has no storage to free. */
	if (cur == str->array)
		return;

	dstr_cat(&out, cur);
	dstr_move(str, &out);
}

/* `dst` may be `str` itself, as dstr_ncopy moves overlapping text. From "abcdef", start 4 and
   count 9 is cut to 2 and gives "ef". */
void dstr_mid(struct dstr *dst, const struct dstr *str, size_t start, size_t count)
{
	if (start >= str->len) {
		dstr_resize(dst, 0);
		return;
	}
	if (count > str->len - start)
		count = str->len - start;

	dstr_ncopy(dst, str->array + start, count);
}

void dstr_left(struct dstr *dst, const struct dstr *str, size_t pos)
{
	dstr_mid(dst, str, 0, pos);
}

/* `pos` is the index where the kept part starts, not a number of characters: 4 on "abcdef" gives
   "ef". */
void dstr_right(struct dstr *dst, const struct dstr *str, size_t pos)
{
	if (pos >= str->len) {
		dstr_resize(dst, 0);
		return;
	}
	dstr_mid(dst, str, pos, str->len - pos);
}

/* Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact and the
   length is the same. */
void dstr_to_upper(struct dstr *str)
{
	for (size_t i = 0; i < str->len; i++)
		str->array[i] = (char)ascii_upper((unsigned char)str->array[i]);
}

void dstr_to_lower(struct dstr *str)
{
	for (size_t i = 0; i < str->len; i++)
		str->array[i] = (char)ascii_lower((unsigned char)str->array[i]);
}

void dstr_depad(struct dstr *dst)
{
	if (!dst->array)
		return;
	strdepad(dst->array);
	/* strdepad shortens the text without knowing about `len`, so it is measured again. */
	dst->len = strlen(dst->array);
}

/* Lets the comparisons treat a string without an array as empty text. */
static inline const char *dstr_text(const struct dstr *str)
{
	return str->array ? str->array : "";
}

int dstr_cmp(const struct dstr *str1, const char *str2)
{
	if (!str2)
		return 1;
	return strcmp(dstr_text(str1), str2);
}

int dstr_cmpi(const struct dstr *str1, const char *str2)
{
	return astrcmpi(dstr_text(str1), str2);
}

int dstr_ncmp(const struct dstr *str1, const char *str2, size_t n)
{
	return astrcmp_n(dstr_text(str1), str2, n);
}

int dstr_ncmpi(const struct dstr *str1, const char *str2, size_t n)
{
	return astrcmpi_n(dstr_text(str1), str2, n);
}

/* The result points into the string's own block and becomes stale once that is replaced. A string
   without an array yields NULL even for an empty `find`. */
const char *dstr_find(const struct dstr *str, const char *find)
{
	if (!str->array || !find)
		return NULL;
	return strstr(str->array, find);
}

const char *dstr_findi(const struct dstr *str, const char *find)
{
	if (!str->array)
		return NULL;
	return astrstri(str->array, find);
}

/* Last character, or 0 when the string is empty. */
char dstr_end(const struct dstr *str)
{
	return (str->array && str->len) ? str->array[str->len - 1] : 0;
}
