/*
 * Splits the option text at white space in one pass, checks key and value as unterminated slices
 * of the caller's string, and appends accepted pairs to one growing buffer.
 */
#include "x264-options.h"

#include "util/base.h"
#include "util/bmem.h"
#include "util/dstr.h"

#include <ctype.h>
#include <string.h>

static bool valid_key(const char *key, size_t len)
{
	if (!len)
		return false;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = (unsigned char)key[i];
		if (!isalnum(c) && c != '-' && c != '_')
			return false;
	}
	return true;
}

static bool valid_value(const char *value, size_t len)
{
	if (!len)
		return false;
	for (size_t i = 0; i < len; i++) {
		unsigned char c = (unsigned char)value[i];
		if (c < 0x21 || c > 0x7e || c == ':')
			return false;
	}
	return true;
}

char *x264_build_params(const char *options, const char *encoder_name)
{
	struct dstr out = {0};
	const char *p = options;

	while (p && *p) {
		while (*p && isspace((unsigned char)*p))
			p++;
		if (!*p)
			break;
		const char *start = p;
		while (*p && !isspace((unsigned char)*p))
			p++;
		size_t len = (size_t)(p - start);

		/* The search is bounded by len because the token has no terminator; only the first '='
		   splits, so later ones stay in the value. */
		const char *eq = memchr(start, '=', len);
		size_t key_len = eq ? (size_t)(eq - start) : len;
		const char *value = eq ? eq + 1 : "1";
		/* For "crf=20", len 6 and key_len 3 leave 2; a bare key takes the one-character "1". */
		size_t value_len = eq ? len - key_len - 1 : 1;

		if (!valid_key(start, key_len) || !valid_value(value, value_len)) {
			blog(LOG_WARNING, "[x264 encoder: '%s'] ignoring invalid option '%.*s'", encoder_name, (int)len,
			     start);
			continue;
		}
		if (out.len)
			dstr_cat(&out, ":");
		dstr_ncat(&out, start, key_len);
		dstr_cat(&out, "=");
		dstr_ncat(&out, value, value_len);
	}
	return out.array;
}
