#pragma once

/* Token walker over preprocessed configuration-file tokens. "Next token" moves
 * skip white space and line breaks. */

#include "cf-lexer.h"

VEVADO_EXTERN_C_BEGIN

/* Results of cf_next_token_should_be. */
#define PARSE_SUCCESS 0
#define PARSE_CONTINUE -1
#define PARSE_BREAK -2
#define PARSE_EOF -5

struct cf_parser {
	struct cf_lexer lex;
	struct cf_preprocessor pp;
	struct error_data error_list;
	struct cf_token *cur_token; /* borrowed from pp */
	bool started;               /* false until the first move: cf_next_token then stays on the first token */
};

/* Prepares an empty parser. */
EXPORT void cf_parser_init(struct cf_parser *p);
/* Frees tokens and errors. */
EXPORT void cf_parser_free(struct cf_parser *p);
/* Lexes and preprocesses `str` (`file` names it in messages and anchors #include); the walk starts before the
 * first token; false on any error. */
EXPORT bool cf_parser_parse(struct cf_parser *p, const char *str, const char *file);

/* Records `error` at the current token's row and column, with $1, $2, $3 replaced by `v1`..`v3` (NULL gives ""). */
EXPORT void cf_adderror(struct cf_parser *p, const char *error, int level, const char *v1, const char *v2,
			const char *v3);

static inline void cf_adderror_expecting(struct cf_parser *p, const char *expected)
{
	cf_adderror(p, "Expected '$1'", LEX_ERROR, expected, NULL, NULL);
}

static inline void cf_adderror_unexpected_eof(struct cf_parser *p)
{
	cf_adderror(p, "Unexpected EOF", LEX_ERROR, NULL, NULL, NULL);
}

static inline void cf_adderror_syntax_error(struct cf_parser *p)
{
	cf_adderror(p, "Syntax error", LEX_ERROR, NULL, NULL, NULL);
}

/* Moves to the next token that is not white space or a line break; false at the end. */
EXPORT bool cf_next_token(struct cf_parser *p);
/* As cf_next_token, recording "Unexpected EOF" at the end. */
EXPORT bool cf_next_valid_token(struct cf_parser *p);
/* Copies into `peek` the token cf_next_token would move to, without moving; false at the end. */
EXPORT bool cf_peek_token(struct cf_parser *p, struct cf_token *peek);
/* Moves to the first token at or after the current one equal to `str1` or `str2` (may be NULL), jumping over {...}
 * pairs; false at the end. */
EXPORT bool cf_go_to_token(struct cf_parser *p, const char *str1, const char *str2);
/* As cf_go_to_token, recording "Unexpected EOF" at the end. */
EXPORT bool cf_go_to_valid_token(struct cf_parser *p, const char *str1, const char *str2);
/* True when the current token's text equals `str`. */
EXPORT bool cf_token_is(struct cf_parser *p, const char *str);
/* When the current token is `in`, moves to its matching `out` (nesting counted); true when matched or nothing to
 * pass, false at the end. */
EXPORT bool cf_pass_pair(struct cf_parser *p, char in, char out);
/* Takes the next token and checks it is `str`; when not, records "Expected" and goes to `goto_token` (may be
 * NULL). Returns PARSE_*. */
EXPORT int cf_next_token_should_be(struct cf_parser *p, const char *str, const char *goto_token);

/* Unquoted, unescaped copy of a "..." or '...' literal of `count` bytes (0 = up to the terminator); caller frees;
 * NULL when not a literal. */
EXPORT char *cf_literal_to_str(const char *literal, size_t count);

VEVADO_EXTERN_C_END
