#pragma once

/* Configuration-file lexer and preprocessor (theme files and similar C-like
 * text). Token texts are borrowed from the lexer that made them. */

#include "lexer.h"

VEVADO_EXTERN_C_BEGIN

enum cf_token_type {
	CFTOKEN_NONE, /* end of the token list */
	CFTOKEN_NAME, /* identifier: letters, digits, underscores, not starting with a digit */
	CFTOKEN_NUM,  /* starts with a digit, runs on through letters, digits, underscores and dots ("10px", "1.5em") */
	CFTOKEN_SPACETAB, /* run of spaces and tabs */
	CFTOKEN_NEWLINE,  /* one line break (\n, \r\n or \r) */
	CFTOKEN_STRING,   /* "double-quoted" literal, quotes and escapes kept */
	CFTOKEN_CHAR,     /* 'single-quoted' literal, quotes and escapes kept */
	CFTOKEN_OTHER,    /* any other single character (a whole UTF-8 sequence) */
};

struct cf_lexer;

struct cf_token {
	const struct cf_lexer *lex; /* lexer that owns the text (the file's own for included files) */
	struct strref str;          /* text with line continuations removed */
	struct strref unmerged_str; /* the same text as it stands in the source, for positions */
	enum cf_token_type type;
};

struct cf_lexer {
	char *file;              /* owned copy of the file name, may be NULL */
	struct lexer base_lexer; /* holds the source text */
	char *reformatted;       /* owned; token texts without line continuations */
	char *write_offset;
	DARRAY(struct cf_token) tokens; /* ends with a CFTOKEN_NONE token */
	bool unexpected_eof;            /* a literal or block comment was left open */
};

/* Prepares an empty lexer. */
EXPORT void cf_lexer_init(struct cf_lexer *lex);
/* Frees the lexer's text and tokens. */
EXPORT void cf_lexer_free(struct cf_lexer *lex);
/* Tokenises `str` (copied; comments dropped) with `file` as its name for messages; false when `str` is NULL. */
EXPORT bool cf_lexer_lex(struct cf_lexer *lex, const char *str, const char *file);

/* Token list of the last cf_lexer_lex (borrowed, ends with CFTOKEN_NONE). */
static inline struct cf_token *cf_lexer_get_tokens(struct cf_lexer *lex)
{
	return lex->tokens.array;
}

/* ------------------------------------------------------------------------- */
/* Preprocessor: #define/#undef (object-like), #ifdef/#ifndef/#else/#endif and
 * #include "file" (relative to the including file). A '#' that does not start
 * one of these directives is an ordinary token, so style sheet ids pass. */

struct cf_def {
	struct cf_token name;
	DARRAY(struct cf_token) tokens;
};

struct cf_preprocessor {
	struct cf_lexer *lex;  /* borrowed main lexer */
	struct error_data *ed; /* borrowed, may be NULL */
	DARRAY(struct cf_def) defines;
	DARRAY(struct cf_lexer *) dependencies; /* owned lexers of included files */
	DARRAY(struct cf_token) tokens;         /* output, ends with CFTOKEN_NONE */
	size_t error_count;
	size_t expanded_tokens; /* bounds macro expansion */
};

/* Prepares an empty preprocessor. */
EXPORT void cf_preprocess_init(struct cf_preprocessor *pp);
/* Frees definitions, included files and output tokens. */
EXPORT void cf_preprocess_free(struct cf_preprocessor *pp);
/* Runs the directives of `lex`'s tokens (lexer borrowed, must outlive `pp`); errors go to `ed` (may be NULL);
 * false when any error was found. */
EXPORT bool cf_preprocess(struct cf_preprocessor *pp, struct cf_lexer *lex, struct error_data *ed);
/* Output tokens (borrowed, end with CFTOKEN_NONE; never NULL after cf_preprocess). */
EXPORT struct cf_token *cf_preprocess_get_tokens(struct cf_preprocessor *pp);

VEVADO_EXTERN_C_END
