#pragma once

/* UTF-8 <-> wide text (wchar_t is UTF-32 on Linux). Conversions read exactly
 * `insize` units (0 = the input is zero-terminated, read up to the terminator),
 * never write a terminator and never write past `outsize`. */

#include "c99defs.h"
#include <wchar.h>

VEVADO_EXTERN_C_BEGIN

/* Invalid sequences are skipped instead of failing the conversion. */
#define UTF8_IGNORE_ERRORS 0x01
/* A leading UTF-8 byte-order mark is dropped. */
#define UTF8_SKIP_BOM 0x02

/* Converts UTF-8 to wide text; returns the wide count written, or needed when `out` is NULL; 0 on invalid input or
 * a too small `out`. */
EXPORT size_t utf8_to_wchar(const char *in, size_t insize, wchar_t *out, size_t outsize, int flags);
/* Converts wide text to UTF-8; returns the bytes written, or needed when `out` is NULL; 0 on invalid input or a
 * too small `out`. */
EXPORT size_t wchar_to_utf8(const wchar_t *in, size_t insize, char *out, size_t outsize, int flags);
/* True when the `size` bytes of `in` are well-formed UTF-8 (no overlongs, surrogates or values above U+10FFFF). */
EXPORT bool utf8_is_valid(const char *in, size_t size);
/* Decodes one code point from `in` (at most `size` bytes); returns its byte length, or 0 when malformed. */
EXPORT size_t utf8_decode_char(const char *in, size_t size, uint32_t *code_point);

VEVADO_EXTERN_C_END
