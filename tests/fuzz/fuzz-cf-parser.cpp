// Theme-file text: base lexer, cf lexer, preprocessor, then a parser walk that passes {...} pairs and unquotes
// literals. The input is also on disk under the name it is parsed as, so #include of itself is reachable.

#include "fuzz-support.h"
#include "util/bmem.h"
#include "util/cf-parser.h"

namespace {

void walk_base_tokens(const char *text)
{
	struct lexer lex;
	struct base_token token;
	lexer_init(&lex);
	lexer_start(&lex, text);
	while (lexer_getbasetoken(&lex, &token, false)) {
		uint32_t row, col;
		// The token's text points into the lexed text, so its address can be turned back into a
		// row and column. Both results are dropped; only the lookup is exercised.
		lexer_getstroffset(&lex, token.text.array, &row, &col);
	}
	lexer_free(&lex);
}

void lex_and_preprocess(const char *text, const char *file)
{
	struct cf_lexer lex;
	struct cf_preprocessor pp;
	struct error_data errors;

	cf_lexer_init(&lex);
	cf_preprocess_init(&pp);
	error_data_init(&errors);
	// Only a lexer that succeeded is preprocessed. All three objects are initialised beforehand,
	// so the frees at the end hold on either path.
	if (cf_lexer_lex(&lex, text, file)) {
		cf_preprocess(&pp, &lex, &errors);
		// No count is used: the walk relies on the CFTOKEN_NONE entry that ends the token array.
		for (struct cf_token *t = cf_preprocess_get_tokens(&pp); t->type != CFTOKEN_NONE; t++)
			(void)strref_cmp(&t->str, "{");
		bfree(error_data_buildstring(&errors));
	}
	error_data_free(&errors);
	cf_preprocess_free(&pp);
	cf_lexer_free(&lex);
}

void walk_parser(const char *text, const char *file)
{
	struct cf_parser p;
	cf_parser_init(&p);
	cf_parser_parse(&p, text, file);

	struct cf_token peek;
	(void)cf_peek_token(&p, &peek);
	while (cf_next_token(&p)) {
		if (cf_token_is(&p, "{")) {
			// Without a closing partner there is nothing left to walk, so a failed pass ends the
			// loop.
			if (!cf_pass_pair(&p, '{', '}'))
				break;
		} else if (cf_token_is(&p, "(")) {
			if (!cf_pass_pair(&p, '(', ')'))
				break;
		} else if (p.cur_token->type == CFTOKEN_STRING || p.cur_token->type == CFTOKEN_CHAR) {
			bfree(cf_literal_to_str(p.cur_token->str.array, p.cur_token->str.len));
		} else if (cf_token_is(&p, "@")) {
			// The strings after the level fill $1 and $2 up to the null, giving "Unexpected '@'
			// after token".
			cf_adderror(&p, "Unexpected '$1' after $2", LEX_WARNING, "@", "token", nullptr);
			if (!cf_go_to_token(&p, ";", "}"))
				break;
		}
	}
	bfree(error_data_buildstring(&p.error_list));
	cf_parser_free(&p);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_engine_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The copy adds the closing zero that the C-string parsers need. An input of 'a', 0, 'b' is
	// parsed as just "a", while the file holds all three bytes.
	std::string text(reinterpret_cast<const char *>(data), size);
	std::string file = fuzz::scratch().write("fuzz.effect", data, size);

	walk_base_tokens(text.c_str());
	lex_and_preprocess(text.c_str(), file.c_str());
	walk_parser(text.c_str(), file.c_str());
	return 0;
}
