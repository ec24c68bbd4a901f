/*
 * Compares borrowed string references, splits text into base tokens and collects parser messages.
 * A lexer owns one text buffer; lexer_getbasetoken moves its offset along and hands out tokens
 * that point into that buffer, so they are valid only until the text is freed or replaced.
 * lexer_getstroffset turns such a pointer back into a row and column, the form in which
 * error_data_add stores a place. The error list owns copies of its strings until error_data_free.
 */
#include "lexer.h"
#include "bmem.h"
#include "dstr.h"
#include "utf8.h"

#include <string.h>

/* strnlen is POSIX, not C11 */
static inline size_t bounded_len(const char *s, size_t max)
{
	/* The limit is tested before the byte is read, so s[max] is never touched. */
	size_t n = 0;
	while (n < max && s[n])
		n++;
	return n;
}

static inline int ascii_lower(int ch)
{
	return (ch >= 'A' && ch <= 'Z') ? ch + ('a' - 'A') : ch;
}

static int strref_cmp_internal(const struct strref *str1, const char *str2, bool ignore_case)
{
	/* Bytes compare as unsigned, so UTF-8 bytes sort after ASCII as they do with strcmp. */
	const unsigned char *a;
	const unsigned char *b = (const unsigned char *)(str2 ? str2 : "");
	size_t len = 0;

	a = (const unsigned char *)((str1 && str1->array) ? str1->array : "");
	if (str1 && str1->array)
		len = str1->len;

	for (size_t i = 0; i < len; i++) {
		int c1 = a[i];
		int c2 = b[i];
		/* Stops at the end of str2 before the index can pass its terminator. "ab" against "a"
		   returns 1 here at i = 1. */
		if (!c2)
			return 1;
		if (ignore_case) {
			c1 = ascii_lower(c1);
			c2 = ascii_lower(c2);
		}
		if (c1 != c2)
			return c1 - c2;
	}
	/* All of the reference matched: "ab" against "abc" finds 'c' at b[2] and gives -1. */
	return b[len] ? -1 : 0;
}

int strref_cmp(const struct strref *str1, const char *str2)
{
	return strref_cmp_internal(str1, str2, false);
}

int strref_cmpi(const struct strref *str1, const char *str2)
{
	return strref_cmp_internal(str1, str2, true);
}

/* Both lengths are known, so a zero byte is compared like other bytes. When the common part is
   equal the shorter reference sorts first. */
static int strref_cmp_strref_internal(const struct strref *str1, const struct strref *str2, bool ignore_case)
{
	size_t len1 = (str1 && str1->array) ? str1->len : 0;
	size_t len2 = (str2 && str2->array) ? str2->len : 0;
	size_t len = len1 < len2 ? len1 : len2;

	for (size_t i = 0; i < len; i++) {
		int c1 = (unsigned char)str1->array[i];
		int c2 = (unsigned char)str2->array[i];
		if (ignore_case) {
			c1 = ascii_lower(c1);
			c2 = ascii_lower(c2);
		}
		if (c1 != c2)
			return c1 - c2;
	}
	return len1 == len2 ? 0 : (len1 < len2 ? -1 : 1);
}

int strref_cmp_strref(const struct strref *str1, const struct strref *str2)
{
	return strref_cmp_strref_internal(str1, str2, false);
}

int strref_cmpi_strref(const struct strref *str1, const struct strref *str2)
{
	return strref_cmp_strref_internal(str1, str2, true);
}

/* ------------------------------------------------------------------------- */

static inline bool is_alpha(char ch)
{
	return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

static inline bool is_digit(char ch)
{
	return ch >= '0' && ch <= '9';
}

static inline bool is_whitespace(char ch)
{
	return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n' || ch == '\v' || ch == '\f';
}

void lexer_free(struct lexer *lex)
{
	bfree(lex->text);
	lexer_init(lex);
}

void lexer_start(struct lexer *lex, const char *text)
{
	/* The copy is made before the old text is freed, so `text` may point into the lexer's current
	   buffer. */
	lexer_start_move(lex, bstrdup(text ? text : ""));
}

void lexer_start_move(struct lexer *lex, char *text)
{
	/* Passing the lexer's own buffer must not free it; the call then only rewinds. */
	if (lex->text != text)
		bfree(lex->text);
	lex->text = text ? text : bstrdup("");
	lex->offset = lex->text;
}

void lexer_reset(struct lexer *lex)
{
	lex->offset = lex->text;
}

bool lexer_getbasetoken(struct lexer *lex, struct base_token *t, bool ignore_ws)
{
	const char *p = lex->offset;
	bool passed_ws = false;

	base_token_clear(t);
	if (!p)
		return false;

	/* Only skipped white space goes round again. With ignore_ws, "ab 12" gives "ab", then "12"
	   with passed_whitespace set, then false. */
	for (;;) {
		const char *start = p;
		enum base_token_type type;

		if (!*p) {
			/* Skipped trailing white space is consumed here as well, and `t` stays cleared. */
			lex->offset = p;
			return false;
		}

		if (is_alpha(*p)) {
			type = BASETOKEN_ALPHA;
			while (is_alpha(*p))
				p++;
		} else if (is_digit(*p)) {
			type = BASETOKEN_DIGIT;
			while (is_digit(*p))
				p++;
		} else if (is_whitespace(*p)) {
			type = BASETOKEN_WHITESPACE;
			while (is_whitespace(*p))
				p++;
			if (ignore_ws) {
				passed_ws = true;
				continue;
			}
		} else {
			size_t n = 1;
			type = BASETOKEN_OTHER;
			if ((unsigned char)*p >= 0x80) {
				/* The decoder sees at most four bytes and none beyond the terminator. If it
				   returns 0, one byte is taken so that the offset still advances. */
				n = utf8_decode_char(p, bounded_len(p, 4), NULL);
				if (!n)
					n = 1;
			}
			p += n;
		}

		strref_set(&t->text, start, (size_t)(p - start));
		t->type = type;
		t->passed_whitespace = passed_ws;
		lex->offset = p;
		return true;
	}
}

void lexer_getstroffset(const struct lexer *lex, const char *str, uint32_t *row, uint32_t *col)
{
	uint32_t cur_row = 1, cur_col = 1;
	const char *p = lex->text;

	/* Compared as integers because C defines no order for pointers into different objects. */
	if (!p || !str || (uintptr_t)str < (uintptr_t)p) {
		*row = 0;
		*col = 0;
		return;
	}

	/* A pointer to the terminator itself is accepted, since the loop ends before testing that
	   byte. */
	for (; p != str; p++) {
		if (!*p) {
			/* not inside this text */
			*row = 0;
			*col = 0;
			return;
		}
		/* "\r\n" counts as one line break, taken at the '\n', and a lone '\r' counts too. In
		   "ab\r\ncd" the 'd' is at row 2, column 2. */
		if (*p == '\n' || (*p == '\r' && p[1] != '\n')) {
			cur_row++;
			cur_col = 1;
		} else if (*p != '\r') {
			cur_col++;
		}
	}

	*row = cur_row;
	*col = cur_col;
}

/* ------------------------------------------------------------------------- */

void error_data_free(struct error_data *data)
{
	/* The strings go first, while the array still holds the pointers to them. */
	for (size_t i = 0; i < data->errors.num; i++) {
		bfree(data->errors.array[i].error);
		bfree(data->errors.array[i].file);
	}
	da_free(data->errors);
}

void error_data_add(struct error_data *ed, const char *file, uint32_t row, uint32_t column, const char *msg, int level)
{
	struct error_item item;

	if (!ed)
		return;

	item.error = bstrdup(msg ? msg : "");
	item.file = bstrdup(file);
	item.row = row;
	item.column = column;
	item.level = level;
	/* The list now owns both copies. */
	da_push_back(ed->errors, &item);
}

size_t error_data_count(const struct error_data *ed)
{
	return ed ? ed->errors.num : 0;
}

const struct error_item *error_data_item(const struct error_data *ed, size_t idx)
{
	if (!ed || idx >= ed->errors.num)
		return NULL;
	return ed->errors.array + idx;
}

bool error_data_has_errors(const struct error_data *ed)
{
	for (size_t i = 0; ed && i < ed->errors.num; i++) {
		if (ed->errors.array[i].level == LEX_ERROR)
			return true;
	}
	return false;
}

char *error_data_buildstring(const struct error_data *ed)
{
	struct dstr str;

	dstr_init(&str);
	for (size_t i = 0; ed && i < ed->errors.num; i++) {
		const struct error_item *item = ed->errors.array + i;
		const char *kind = item->level == LEX_ERROR ? "error" : "warning";

		if (item->file && *item->file)
			dstr_catf(&str, "%s:%u:%u: %s: %s\n", item->file, item->row, item->column, kind, item->error);
		else
			dstr_catf(&str, "%u:%u: %s: %s\n", item->row, item->column, kind, item->error);
	}
	/* The array becomes the caller's, so the dstr is not freed. Without messages it is still the
	   NULL from dstr_init. */
	return str.array;
}
