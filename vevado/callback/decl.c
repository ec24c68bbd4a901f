/*
 * Parses declarations with a cursor that moves forward through the caller's string.
 * parse_decl_string reads a return type, a name and a parenthesised list, handing each parameter
 * to parse_param; the token readers skip leading whitespace themselves. Names are duplicated into
 * the decl_info as they are accepted, so a failed parse can leave a partly filled struct for
 * decl_info_free.
 */
#include "callback/decl.h"
#include "util/bmem.h"

#include <ctype.h>
#include <string.h>

struct decl_lexer {
	/* `word` points into the parsed string and has no NUL of its own, so it must be used together
	   with word_len. */
	const char *pos;
	const char *word;
	size_t word_len;
};

static void skip_space(struct decl_lexer *lex)
{
	while (*lex->pos && isspace((unsigned char)*lex->pos))
		lex->pos++;
}

/* Reads an identifier into lex->word; false when none starts here. */
static bool next_word(struct decl_lexer *lex)
{
	const char *start;

	skip_space(lex);
	start = lex->pos;
	if (!(isalpha((unsigned char)*start) || *start == '_'))
		return false;
	while (isalnum((unsigned char)*lex->pos) || *lex->pos == '_')
		lex->pos++;
	lex->word = start;
	lex->word_len = (size_t)(lex->pos - start);
	return true;
}

/* Consumes the character only on a match, so after a miss the caller can test for another one. */
static bool next_char_is(struct decl_lexer *lex, char ch)
{
	skip_space(lex);
	if (*lex->pos != ch)
		return false;
	lex->pos++;
	return true;
}

static bool word_is(const struct decl_lexer *lex, const char *str)
{
	return lex->word_len == strlen(str) && strncmp(lex->word, str, lex->word_len) == 0;
}

static bool word_to_type(const struct decl_lexer *lex, enum call_param_type *type)
{
	static const struct {
		const char *name;
		enum call_param_type type;
	} types[] = {
		{"void", CALL_PARAM_TYPE_VOID}, {"int", CALL_PARAM_TYPE_INT}, {"float", CALL_PARAM_TYPE_FLOAT},
		{"bool", CALL_PARAM_TYPE_BOOL}, {"ptr", CALL_PARAM_TYPE_PTR}, {"string", CALL_PARAM_TYPE_STRING},
	};

	for (size_t i = 0; i < sizeof(types) / sizeof(types[0]); i++) {
		if (word_is(lex, types[i].name)) {
			*type = types[i].type;
			return true;
		}
	}
	return false;
}

static bool parse_param(struct decl_lexer *lex, struct decl_info *decl)
{
	struct decl_param param = {0};

	if (!next_word(lex))
		return false;
	/* Qualifiers combine: "in out int x" sets both flags. */
	while (word_is(lex, "in") || word_is(lex, "out")) {
		param.flags |= word_is(lex, "in") ? CALL_PARAM_IN : CALL_PARAM_OUT;
		if (!next_word(lex))
			return false;
	}
	if (!word_to_type(lex, &param.type) || param.type == CALL_PARAM_TYPE_VOID)
		return false;
	if (!next_word(lex))
		return false;
	if (!param.flags)
		param.flags = CALL_PARAM_IN;
	/* Duplicated once the whole parameter is valid, so the failure returns above have nothing to
	   free. */
	param.name = bstrdup_n(lex->word, lex->word_len);
	da_push_back(decl->params, &param);
	return true;
}

bool parse_decl_string(struct decl_info *decl, const char *decl_string)
{
	struct decl_lexer lex = {decl_string, NULL, 0};

	/* Zeroed before the first check so that decl_info_free works after any failure, a NULL string
	   included. */
	memset(decl, 0, sizeof(*decl));
	if (!decl_string)
		return false;

	if (!next_word(&lex) || !word_to_type(&lex, &decl->return_type))
		goto fail;
	if (!next_word(&lex))
		goto fail;
	decl->name = bstrdup_n(lex.word, lex.word_len);
	if (!next_char_is(&lex, '('))
		goto fail;

	/* An immediate ')' is an empty list. Otherwise each comma demands another parameter, so "(int
	   a,)" fails. */
	if (!next_char_is(&lex, ')')) {
		do {
			if (!parse_param(&lex, decl))
				goto fail;
		} while (next_char_is(&lex, ','));
		if (!next_char_is(&lex, ')'))
			goto fail;
	}

	skip_space(&lex);
	if (*lex.pos)
		goto fail;
	return true;

fail:
	return false;
}

void decl_info_free(struct decl_info *decl)
{
	if (!decl)
		return;
	for (size_t i = 0; i < decl->params.num; i++)
		bfree(decl->params.array[i].name);
	da_free(decl->params);
	bfree(decl->name);
	memset(decl, 0, sizeof(*decl));
}
