#pragma once

/* String references, the base lexer and the error list of the text parsers. */

#include "c99defs.h"
#include "darray.h"

VEVADO_EXTERN_C_BEGIN

/* A borrowed, not terminated view of `len` bytes at `array`. */
struct strref {
	const char *array;
	size_t len;
};

static inline void strref_clear(struct strref *dst)
{
	dst->array = NULL;
	dst->len = 0;
}

static inline void strref_set(struct strref *dst, const char *array, size_t len)
{
	dst->array = array;
	dst->len = len;
}

static inline void strref_copy(struct strref *dst, const struct strref *src)
{
	dst->array = src->array;
	dst->len = src->len;
}

/* Widens `dst` to end where `t` ends; `t` must lie after `dst` in the same text. */
static inline void strref_add(struct strref *dst, const struct strref *t)
{
	if (!dst->array)
		strref_copy(dst, t);
	else if (t->array)
		dst->len = (size_t)(t->array + t->len - dst->array);
}

static inline bool strref_is_empty(const struct strref *str)
{
	return !str || !str->array || !str->len;
}

/* Compares the reference with the whole of `str` like strcmp (an empty reference equals ""). */
EXPORT int strref_cmp(const struct strref *str1, const char *str2);
/* As strref_cmp, ignoring ASCII case. */
EXPORT int strref_cmpi(const struct strref *str1, const char *str2);
/* Compares two references like strcmp. */
EXPORT int strref_cmp_strref(const struct strref *str1, const struct strref *str2);
/* Compares two references like strcmp, ignoring ASCII case. */
EXPORT int strref_cmpi_strref(const struct strref *str1, const struct strref *str2);

/* ------------------------------------------------------------------------- */
/* Base lexer: splits text into runs of ASCII letters, digits, white space, and
 * single other characters (a whole UTF-8 sequence counts as one character). */

enum base_token_type {
	BASETOKEN_NONE,
	BASETOKEN_ALPHA,
	BASETOKEN_DIGIT,
	BASETOKEN_WHITESPACE,
	BASETOKEN_OTHER,
};

struct base_token {
	struct strref text; /* borrowed from the lexer's text */
	enum base_token_type type;
	bool passed_whitespace; /* white space was skipped before this token */
};

static inline void base_token_clear(struct base_token *t)
{
	strref_clear(&t->text);
	t->type = BASETOKEN_NONE;
	t->passed_whitespace = false;
}

static inline void base_token_copy(struct base_token *dst, const struct base_token *src)
{
	*dst = *src;
}

/* Values for the `ignore_ws` argument of lexer_getbasetoken. */
enum ignore_whitespace {
	PARSE_WHITESPACE,
	IGNORE_WHITESPACE,
};

struct lexer {
	char *text; /* owned copy of the text */
	const char *offset;
};

static inline void lexer_init(struct lexer *lex)
{
	lex->text = NULL;
	lex->offset = NULL;
}

/* Frees the lexer's text. */
EXPORT void lexer_free(struct lexer *lex);
/* Starts over on a copy of `text` (NULL gives an empty text). */
EXPORT void lexer_start(struct lexer *lex, const char *text);
/* Starts over on `text`, taking ownership of the bmalloc'd string. */
EXPORT void lexer_start_move(struct lexer *lex, char *text);
/* Moves back to the start of the text. */
EXPORT void lexer_reset(struct lexer *lex);
/* Reads the next token into `t` (text borrowed from the lexer); white space is skipped when `ignore_ws`; false at
 * the end. */
EXPORT bool lexer_getbasetoken(struct lexer *lex, struct base_token *t, bool ignore_ws);
/* Gives the 1-based row and column (in bytes) of `str`, a pointer into the lexer's text. */
EXPORT void lexer_getstroffset(const struct lexer *lex, const char *str, uint32_t *row, uint32_t *col);

/* ------------------------------------------------------------------------- */
/* Error list shared by the parsers. */

#define LEX_ERROR 0
#define LEX_WARNING 1

struct error_item {
	char *error; /* owned */
	char *file;  /* owned copy, may be NULL */
	uint32_t row, column;
	int level; /* LEX_ERROR or LEX_WARNING */
};

struct error_data {
	DARRAY(struct error_item) errors;
};

static inline void error_data_init(struct error_data *data)
{
	da_init(data->errors);
}

/* Frees every message and the list. */
EXPORT void error_data_free(struct error_data *data);
/* Appends copies of `msg` and `file` (may be NULL) with the place and level. */
EXPORT void error_data_add(struct error_data *ed, const char *file, uint32_t row, uint32_t column, const char *msg,
			   int level);
/* Number of messages. */
EXPORT size_t error_data_count(const struct error_data *ed);
/* Message `idx` (borrowed), or NULL when out of range. */
EXPORT const struct error_item *error_data_item(const struct error_data *ed, size_t idx);
/* True when any message has level LEX_ERROR. */
EXPORT bool error_data_has_errors(const struct error_data *ed);
/* All messages as "file:row:column: error|warning: text" lines; caller frees with bfree (NULL when empty). */
EXPORT char *error_data_buildstring(const struct error_data *ed);

VEVADO_EXTERN_C_END
