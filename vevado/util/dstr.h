#pragma once

/* Growable strings (dstr) and plain string helpers. A dstr owns its bmalloc'd
 * array; an empty dstr may have a NULL array. */

#include "c99defs.h"
#include <string.h>
#include <wchar.h>

VEVADO_EXTERN_C_BEGIN

struct dstr {
	char *array;
	size_t len; /* bytes, without the terminator */
	size_t capacity;
};

/* ASCII case-insensitive compare; NULL sorts before any string. */
EXPORT int astrcmpi(const char *str1, const char *str2);
/* Compares at most `n` bytes; NULL sorts before any string. */
EXPORT int astrcmp_n(const char *str1, const char *str2, size_t n);
/* ASCII case-insensitive compare of at most `n` bytes; NULL sorts before any string. */
EXPORT int astrcmpi_n(const char *str1, const char *str2, size_t n);
/* Wide case-insensitive compare; NULL sorts before any string. */
EXPORT int wstrcmpi(const wchar_t *str1, const wchar_t *str2);
/* First ASCII case-insensitive occurrence of `find` in `str` (borrowed pointer into `str`), or NULL. */
EXPORT char *astrstri(const char *str, const char *find);
/* First case-insensitive occurrence of `find` in `str` (borrowed pointer into `str`), or NULL. */
EXPORT wchar_t *wstrstri(const wchar_t *str, const wchar_t *find);
/* Trims white space at both ends of `str` in place and returns `str`. */
EXPORT char *strdepad(char *str);

/* Splits `str` at `split_ch` into a NULL-terminated list held in ONE block; caller frees with strlist_free. */
EXPORT char **strlist_split(const char *str, char split_ch, bool include_empty);
/* Frees a list from strlist_split (same as bfree); NULL is allowed. */
EXPORT void strlist_free(char **strlist);

static inline void dstr_init(struct dstr *dst)
{
	dst->array = NULL;
	dst->len = 0;
	dst->capacity = 0;
}

static inline bool dstr_is_empty(const struct dstr *str)
{
	return !str->array || !str->len || !*str->array;
}

/* Initialises `dst` with a copy of `src` (NULL gives an empty string). */
EXPORT void dstr_init_copy(struct dstr *dst, const char *src);
/* Initialises `dst` with a copy of `src`. */
EXPORT void dstr_init_copy_dstr(struct dstr *dst, const struct dstr *src);
/* Initialises `dst` taking ownership of the bmalloc'd string `str`. */
EXPORT void dstr_init_move_array(struct dstr *dst, char *str);
/* Frees the string's array and leaves it empty. */
EXPORT void dstr_free(struct dstr *dst);
/* Frees `dst`, then moves `src`'s array into it, leaving `src` empty. */
EXPORT void dstr_move(struct dstr *dst, struct dstr *src);
/* Frees `dst`, then takes ownership of the bmalloc'd string `str`. */
EXPORT void dstr_move_array(struct dstr *dst, char *str);

/* Replaces the content with a copy of `src` (NULL or "" empties it). */
EXPORT void dstr_copy(struct dstr *dst, const char *src);
/* Replaces the content with a copy of `src`. */
EXPORT void dstr_copy_dstr(struct dstr *dst, const struct dstr *src);
/* Replaces the content with the first `len` bytes of `src`. */
EXPORT void dstr_ncopy(struct dstr *dst, const char *src, size_t len);
/* Replaces the content with the first `len` bytes of `src`. */
EXPORT void dstr_ncopy_dstr(struct dstr *dst, const struct dstr *src, size_t len);

/* Makes room for at least `capacity` bytes including the terminator. */
EXPORT void dstr_reserve(struct dstr *dst, size_t capacity);
/* Grows the array (doubling) to hold at least `new_size` bytes including the terminator. */
EXPORT void dstr_ensure_capacity(struct dstr *dst, size_t new_size);
/* Sets the length to `num` bytes (new bytes are zero) and terminates. */
EXPORT void dstr_resize(struct dstr *dst, size_t num);

/* Appends `src` (NULL appends nothing). */
EXPORT void dstr_cat(struct dstr *dst, const char *src);
/* Appends `str`. */
EXPORT void dstr_cat_dstr(struct dstr *dst, const struct dstr *str);
/* Appends the first `len` bytes of `src`. */
EXPORT void dstr_ncat(struct dstr *dst, const char *src, size_t len);
/* Appends the first `len` bytes of `str`. */
EXPORT void dstr_ncat_dstr(struct dstr *dst, const struct dstr *str, size_t len);
/* Appends one byte. */
EXPORT void dstr_cat_ch(struct dstr *dst, char ch);

/* Replaces the content with printf-style formatted text. */
EXPORT void dstr_printf(struct dstr *dst, const char *format, ...) PRINTFATTR(2, 3);
/* Appends printf-style formatted text. */
EXPORT void dstr_catf(struct dstr *dst, const char *format, ...) PRINTFATTR(2, 3);
/* Replaces the content with formatted text from an argument list. */
EXPORT void dstr_vprintf(struct dstr *dst, const char *format, va_list args);
/* Appends formatted text from an argument list. */
EXPORT void dstr_vcatf(struct dstr *dst, const char *format, va_list args);

/* Inserts `array` at byte `idx` (clamped to the length). */
EXPORT void dstr_insert(struct dstr *dst, size_t idx, const char *array);
/* Inserts `str` at byte `idx` (clamped to the length). */
EXPORT void dstr_insert_dstr(struct dstr *dst, size_t idx, const struct dstr *str);
/* Inserts one byte at `idx` (clamped to the length). */
EXPORT void dstr_insert_ch(struct dstr *dst, size_t idx, char ch);
/* Removes `count` bytes from `idx` (clamped to the string). */
EXPORT void dstr_remove(struct dstr *dst, size_t idx, size_t count);
/* Replaces every occurrence of `find` by `replace` (NULL counts as ""). */
EXPORT void dstr_replace(struct dstr *str, const char *find, const char *replace);

/* Sets `dst` to the first `pos` bytes of `str`; `dst` may be `str`. */
EXPORT void dstr_left(struct dstr *dst, const struct dstr *str, size_t pos);
/* Sets `dst` to `count` bytes of `str` from `start`, clamped; `dst` may be `str`. */
EXPORT void dstr_mid(struct dstr *dst, const struct dstr *str, size_t start, size_t count);
/* Sets `dst` to the bytes of `str` from `pos` to the end; `dst` may be `str`. */
EXPORT void dstr_right(struct dstr *dst, const struct dstr *str, size_t pos);

/* Upper-cases ASCII letters in place (other bytes, UTF-8 included, stay). */
EXPORT void dstr_to_upper(struct dstr *str);
/* Lower-cases ASCII letters in place (other bytes, UTF-8 included, stay). */
EXPORT void dstr_to_lower(struct dstr *str);
/* Trims white space at both ends in place. */
EXPORT void dstr_depad(struct dstr *dst);

/* strcmp against `str`; an empty dstr compares as "" and NULL sorts first. */
EXPORT int dstr_cmp(const struct dstr *str1, const char *str2);
/* ASCII case-insensitive compare against `str`; an empty dstr compares as "". */
EXPORT int dstr_cmpi(const struct dstr *str1, const char *str2);
/* Compares at most `n` bytes against `str`. */
EXPORT int dstr_ncmp(const struct dstr *str1, const char *str2, size_t n);
/* ASCII case-insensitive compare of at most `n` bytes against `str`. */
EXPORT int dstr_ncmpi(const struct dstr *str1, const char *str2, size_t n);
/* First occurrence of `find` (borrowed pointer into the dstr), or NULL. */
EXPORT const char *dstr_find(const struct dstr *str, const char *find);
/* First ASCII case-insensitive occurrence of `find` (borrowed pointer into the dstr), or NULL. */
EXPORT const char *dstr_findi(const struct dstr *str, const char *find);
/* Last byte of the string, 0 when empty. */
EXPORT char dstr_end(const struct dstr *str);

VEVADO_EXTERN_C_END
