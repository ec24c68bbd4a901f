/* Strict UTF-8 for the checks of saved files: no overlong forms, no surrogates, nothing past U+10FFFF. Written
 * apart from the engine's reader so the two can disagree. */

#pragma once

#include <cstddef>
#include <cstdint>

inline bool IsStrictUtf8(const char *data, size_t size)
{
	const auto *p = reinterpret_cast<const unsigned char *>(data);
	const unsigned char *end = p + size;
	while (p < end) {
		unsigned char c = *p;
		size_t n;
		uint32_t cp;
		if (c < 0x80) {
			p++;
			continue;
		} else if ((c & 0xE0) == 0xC0) {
			n = 1;
			cp = c & 0x1F;
		} else if ((c & 0xF0) == 0xE0) {
			n = 2;
			cp = c & 0x0F;
		} else if ((c & 0xF8) == 0xF0) {
			n = 3;
			cp = c & 0x07;
		} else {
			return false;
		}
		if ((size_t)(end - p) <= n)
			return false;
		for (size_t i = 1; i <= n; i++) {
			if ((p[i] & 0xC0) != 0x80)
				return false;
			cp = (cp << 6) | (p[i] & 0x3F);
		}
		static const uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
		if (cp < smallest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
			return false;
		p += n + 1;
	}
	return true;
}
