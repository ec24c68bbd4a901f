/*
 * Converts between UTF-8 and wide text one code point at a time, holding no state between calls.
 * Validation and UTF-8 to wide conversion both step through the input by the length the
 * single-character decoder returns, so they accept the same sequences. Wide to UTF-8 does its own
 * range check and encoding.
 */
#include "utf8.h"

#include <string.h>

static inline bool in_range(unsigned char ch, unsigned char lo, unsigned char hi)
{
	return ch >= lo && ch <= hi;
}

/* Second-byte ranges are narrowed per lead byte so overlong forms, surrogates
 * and values past U+10FFFF are rejected without decoding them first. */
size_t utf8_decode_char(const char *in, size_t size, uint32_t *code_point)
{
	const unsigned char *s = (const unsigned char *)in;
	unsigned char lo = 0x80, hi = 0xBF;
	size_t len;
	uint32_t cp;

	if (!in || !size)
		return 0;

	if (s[0] < 0x80) {
		if (code_point)
			*code_point = s[0];
		return 1;
	} else if (in_range(s[0], 0xC2, 0xDF)) {
		len = 2;
		cp = s[0] & 0x1F;
	} else if (in_range(s[0], 0xE0, 0xEF)) {
		len = 3;
		cp = s[0] & 0x0F;
		if (s[0] == 0xE0)
			lo = 0xA0;
		else if (s[0] == 0xED)
			hi = 0x9F;
	} else if (in_range(s[0], 0xF0, 0xF4)) {
		len = 4;
		cp = s[0] & 0x07;
		if (s[0] == 0xF0)
			lo = 0x90;
		else if (s[0] == 0xF4)
			hi = 0x8F;
	} else {
		return 0;
	}

	/* The size test must come first, since it keeps s[1] from being read past a truncated
	   sequence. */
	if (size < len || !in_range(s[1], lo, hi))
		return 0;
	for (size_t i = 1; i < len; i++) {
		if (i > 1 && !in_range(s[i], 0x80, 0xBF))
			return 0;
		/* Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. */
		cp = (cp << 6) | (s[i] & 0x3F);
	}

	if (code_point)
		*code_point = cp;
	return len;
}

bool utf8_is_valid(const char *in, size_t size)
{
	size_t i = 0;

	if (!in)
		return size == 0;

	while (i < size) {
		size_t n = utf8_decode_char(in + i, size - i, NULL);
		if (!n)
			return false;
		i += n;
	}
	return true;
}

size_t utf8_to_wchar(const char *in, size_t insize, wchar_t *out, size_t outsize, int flags)
{
	size_t i = 0, count = 0;

	if (!in)
		return 0;
	if (!insize)
		insize = strlen(in);

	if ((flags & UTF8_SKIP_BOM) != 0 && insize >= 3 && memcmp(in, "\xEF\xBB\xBF", 3) == 0)
		i = 3;

	while (i < insize) {
		uint32_t cp;
		size_t n = utf8_decode_char(in + i, insize - i, &cp);

		if (!n) {
			if ((flags & UTF8_IGNORE_ERRORS) == 0)
				return 0;
			/* Skips one byte, not a whole sequence, so E2 82 41 still yields 0x41. */
			i++;
			continue;
		}

		if (out) {
			if (count >= outsize)
				return 0;
			out[count] = (wchar_t)cp;
		}
		count++;
		i += n;
	}

	return count;
}

size_t wchar_to_utf8(const wchar_t *in, size_t insize, char *out, size_t outsize, int flags)
{
	size_t i = 0, count = 0;

	if (!in)
		return 0;
	if (!insize)
		insize = wcslen(in);

	if ((flags & UTF8_SKIP_BOM) != 0 && in[0] == 0xFEFF)
		i = 1;

	for (; i < insize; i++) {
		/* The unsigned cast turns a negative wchar_t into a huge value, which the range check
		   below rejects. */
		uint32_t cp = (uint32_t)in[i];
		unsigned char buf[4];
		size_t len;

		if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
			if ((flags & UTF8_IGNORE_ERRORS) == 0)
				return 0;
			continue;
		}

		if (cp < 0x80) {
			buf[0] = (unsigned char)cp;
			len = 1;
		} else if (cp < 0x800) {
			buf[0] = (unsigned char)(0xC0 | (cp >> 6));
			buf[1] = (unsigned char)(0x80 | (cp & 0x3F));
			len = 2;
		} else if (cp < 0x10000) {
			buf[0] = (unsigned char)(0xE0 | (cp >> 12));
			buf[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
			buf[2] = (unsigned char)(0x80 | (cp & 0x3F));
			len = 3;
		} else {
			buf[0] = (unsigned char)(0xF0 | (cp >> 18));
			buf[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
			buf[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
			buf[3] = (unsigned char)(0x80 | (cp & 0x3F));
			len = 4;
		}

		if (out) {
			/* count never exceeds outsize here, so the subtraction cannot wrap, and a character is
			   written whole or not at all. */
			if (len > outsize - count)
				return 0;
			memcpy(out + count, buf, len);
		}
		count += len;
	}

	return count;
}
