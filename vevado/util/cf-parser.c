/*
 * Walks the preprocessed tokens of a configuration file and decodes its quoted literals.
 * cf_parser_parse runs the lexer and preprocessor and leaves cur_token on the first token that is
 * not blank; the other moves push cur_token forward through that list, whose CFTOKEN_NONE entry
 * stops them. The started flag makes the first cf_next_token yield the first token instead of the
 * second. Messages go to error_list with the position of cur_token, so a caller reports an error
 * before moving on.
 */
#include "cf-parser.h"
#include "bmem.h"
#include "dstr.h"

#include <string.h>

static inline bool is_blank_token(const struct cf_token *t)
{
	return t->type == CFTOKEN_SPACETAB || t->type == CFTOKEN_NEWLINE;
}

static inline bool is_char_token(const struct cf_token *t, char ch)
{
	return t->type == CFTOKEN_OTHER && t->str.len == 1 && t->str.array[0] == ch;
}

void cf_parser_init(struct cf_parser *p)
{
	cf_lexer_init(&p->lex);
	cf_preprocess_init(&p->pp);
	error_data_init(&p->error_list);
	p->cur_token = NULL;
	p->started = false;
}

void cf_parser_free(struct cf_parser *p)
{
	/* Output tokens borrow text from the lexer, so the preprocessor that holds them is released
	   first. */
	cf_preprocess_free(&p->pp);
	cf_lexer_free(&p->lex);
	error_data_free(&p->error_list);
	p->cur_token = NULL;
	p->started = false;
}

bool cf_parser_parse(struct cf_parser *p, const char *str, const char *file)
{
	bool success;

	/* Drops the tokens and errors of an earlier parse; this needs a parser that cf_parser_init has
	   prepared. */
	cf_parser_free(p);

	success = cf_lexer_lex(&p->lex, str, file);
	/* Preprocess even after a failed lex so the token list is always terminated. */
	success = cf_preprocess(&p->pp, &p->lex, &p->error_list) && success;

	p->cur_token = cf_preprocess_get_tokens(&p->pp);
	while (is_blank_token(p->cur_token))
		p->cur_token++;
	p->started = false;
	return success;
}

void cf_adderror(struct cf_parser *p, const char *error, int level, const char *v1, const char *v2, const char *v3)
{
	const struct cf_token *t = p->cur_token;
	const char *file = NULL;
	uint32_t row = 0, col = 0;
	struct dstr msg;

	if (!error)
		return;

	dstr_init_copy(&msg, error);
	dstr_replace(&msg, "$1", v1 ? v1 : "");
	dstr_replace(&msg, "$2", v2 ? v2 : "");
	dstr_replace(&msg, "$3", v3 ? v3 : "");

	if (t && t->lex) {
		file = t->lex->file;
		/* unmerged_str points into the source text, which str may not do when a line continuation
		   was removed, so the offset is looked up from it. */
		lexer_getstroffset(&t->lex->base_lexer, t->unmerged_str.array, &row, &col);
	}

	error_data_add(&p->error_list, file, row, col, msg.array ? msg.array : "", level);
	dstr_free(&msg);
}

/* Where cf_next_token would land: before the first move the current token
 * itself is the answer, so the first call yields the first token. */
static struct cf_token *next_position(const struct cf_parser *p)
{
	struct cf_token *t = p->cur_token;

	/* The end token is not stepped over, so repeated calls at the end keep returning it. */
	if (p->started && t->type != CFTOKEN_NONE)
		t++;
	while (is_blank_token(t))
		t++;
	return t;
}

bool cf_next_token(struct cf_parser *p)
{
	if (!p->cur_token)
		return false;

	p->cur_token = next_position(p);
	p->started = true;
	return p->cur_token->type != CFTOKEN_NONE;
}

bool cf_next_valid_token(struct cf_parser *p)
{
	if (cf_next_token(p))
		return true;
	cf_adderror_unexpected_eof(p);
	return false;
}

bool cf_peek_token(struct cf_parser *p, struct cf_token *peek)
{
	struct cf_token *t;

	if (!p->cur_token)
		return false;

	t = next_position(p);
	if (peek)
		*peek = *t;
	return t->type != CFTOKEN_NONE;
}

bool cf_token_is(struct cf_parser *p, const char *str)
{
	if (!p->cur_token || !str)
		return false;
	return strref_cmp(&p->cur_token->str, str) == 0 && p->cur_token->type != CFTOKEN_NONE;
}

bool cf_pass_pair(struct cf_parser *p, char in, char out)
{
	struct cf_token *t = p->cur_token;
	size_t depth = 0;

	if (!t)
		return false;
	p->started = true;
	if (t->type == CFTOKEN_NONE)
		return false;
	if (!is_char_token(t, in))
		return true;

	/* Counted rather than recursive: deep nesting in hostile input must not
	 * exhaust the stack. */
	for (; t->type != CFTOKEN_NONE; t++) {
		/* For "{ a { b } }" depth runs 1, 2, 1, 0 and the walk stops on the last brace. It begins
		   on `in`, so depth is at least 1 whenever `out` is met. */
		if (is_char_token(t, in)) {
			depth++;
		} else if (is_char_token(t, out) && --depth == 0) {
			p->cur_token = t;
			return true;
		}
	}

	p->cur_token = t;
	return false;
}

bool cf_go_to_token(struct cf_parser *p, const char *str1, const char *str2)
{
	if (!p->cur_token)
		return false;
	p->started = true;

	while (p->cur_token->type != CFTOKEN_NONE) {
		struct cf_token *t = p->cur_token;

		/* Tested before the brace skip, so a search for "{" stops on it instead of jumping over
		   the block. */
		if ((str1 && strref_cmp(&t->str, str1) == 0) || (str2 && strref_cmp(&t->str, str2) == 0))
			return true;
		if (is_char_token(t, '{') && !cf_pass_pair(p, '{', '}'))
			return false;

		p->cur_token++;
	}
	return false;
}

bool cf_go_to_valid_token(struct cf_parser *p, const char *str1, const char *str2)
{
	if (cf_go_to_token(p, str1, str2))
		return true;
	cf_adderror_unexpected_eof(p);
	return false;
}

int cf_next_token_should_be(struct cf_parser *p, const char *str, const char *goto_token)
{
	if (!cf_next_token(p)) {
		cf_adderror_unexpected_eof(p);
		return PARSE_EOF;
	}
	if (cf_token_is(p, str))
		return PARSE_SUCCESS;

	cf_adderror_expecting(p, str);
	/* The search starts at the offending token itself: with ":" expected and ";" found, a
	   goto_token of ";" stays there and gives PARSE_CONTINUE. */
	if (goto_token && !cf_go_to_valid_token(p, goto_token, NULL))
		return PARSE_EOF;
	return PARSE_CONTINUE;
}

char *cf_literal_to_str(const char *literal, size_t count)
{
	char quote;
	char *out, *w;

	if (!literal)
		return NULL;
	if (!count)
		count = strlen(literal);
	if (count < 1 || (literal[0] != '"' && literal[0] != '\''))
		return NULL;

	quote = literal[0];
	/* No escape grows and the opening quote is not copied, which leaves room for the terminator:
	   "ab" with its quotes has 4 bytes and needs 3. */
	out = w = (char *)bmalloc(count);

	/* A literal cut short at its line end has no closing quote; the text up
	 * to there is still its value. */
	for (size_t i = 1; i < count; i++) {
		char ch = literal[i];

		if (ch == quote)
			break;
		/* A backslash as the last byte has nothing to escape and is kept as text. */
		if (ch != '\\' || i + 1 >= count) {
			*w++ = ch;
			continue;
		}

		ch = literal[++i];
		switch (ch) {
		case 'n':
			*w++ = '\n';
			break;
		case 't':
			*w++ = '\t';
			break;
		case 'r':
			*w++ = '\r';
			break;
		case '\\':
		case '"':
		case '\'':
			*w++ = ch;
			break;
		default:
			/* Unknown escapes (style sheet "\e000", paths) keep their backslash. */
			*w++ = '\\';
			*w++ = ch;
			break;
		}
	}

	*w = 0;
	return out;
}
