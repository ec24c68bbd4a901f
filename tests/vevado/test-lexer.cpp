/*
 * Checks the text tools from the bottom up: strref comparison, base lexer, error list, cf lexer,
 * preprocessor and the parser's token walk. Most tests hold a table of texts with expected tokens
 * or errors, run each through the layer under test and compare copies made by the helpers here.
 * Token arrays end at a CFTOKEN_NONE entry, on which the helpers rely. The C structs need init
 * before use and free after it; two wrapper structs tie that to scope, while lower-level tests do
 * it by hand. The last test feeds generated text through the parser and compares allocation
 * counts.
 */
#include <gtest/gtest.h>

#include "util/bmem.h"
#include "util/cf-parser.h"
#include "util/lexer.h"

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A strref has a length and no terminator, so the length is passed on. A null array becomes an
// empty string, because std::string must not be built from a null pointer.
std::string str(const strref &ref)
{
	return ref.array ? std::string(ref.array, ref.len) : std::string();
}

using Tok = std::pair<cf_token_type, std::string>;

// The end marker itself is left out, so an empty text compares equal to an empty list. Blanks and
// newlines are kept.
std::vector<Tok> tokens_of(const cf_token *t)
{
	std::vector<Tok> out;
	for (; t->type != CFTOKEN_NONE; t++)
		out.emplace_back(t->type, str(t->str));
	return out;
}

// Drops blanks and newlines, so a case need not spell out the line ends that surround directives.
std::vector<std::string> words_of(const cf_token *t)
{
	std::vector<std::string> out;
	for (; t->type != CFTOKEN_NONE; t++) {
		if (t->type != CFTOKEN_SPACETAB && t->type != CFTOKEN_NEWLINE)
			out.push_back(str(t->str));
	}
	return out;
}

// An empty error list builds a null string, which becomes "" here. The built text belongs to the
// caller, so it is copied first and then freed.
std::string all_errors(const error_data &ed)
{
	char *text = error_data_buildstring(&ed);
	std::string out = text ? text : "";
	bfree(text);
	return out;
}

// Lexes and preprocesses one text; owns everything it made.
struct Preprocessed {
	cf_lexer lex;
	cf_preprocessor pp;
	error_data ed;
	// False when lexing or preprocessing failed; when lexing fails, the preprocessor is not run at
	// all.
	bool ok;

	explicit Preprocessed(const char *text, const char *file = nullptr)
	{
		// All three structs are set up before the first call that can fail, so the destructor can
		// free them whatever the outcome.
		cf_lexer_init(&lex);
		cf_preprocess_init(&pp);
		error_data_init(&ed);
		ok = cf_lexer_lex(&lex, text, file) && cf_preprocess(&pp, &lex, &ed);
	}
	~Preprocessed()
	{
		cf_preprocess_free(&pp);
		cf_lexer_free(&lex);
		error_data_free(&ed);
	}
	// Read the tokens while this object lives; its destructor frees the preprocessor they come
	// from.
	const cf_token *tokens() { return cf_preprocess_get_tokens(&pp); }
};

// Same idea for the parser, which carries its own lexer, preprocessor and error list, so one init
// and one free cover them all.
struct Parser {
	cf_parser p;
	bool ok;

	explicit Parser(const char *text, const char *file = nullptr)
	{
		cf_parser_init(&p);
		ok = cf_parser_parse(&p, text, file);
	}
	~Parser() { cf_parser_free(&p); }
	std::string cur() const { return str(p.cur_token->str); }
};

} // namespace

// The three refs cut one literal into "1920", "x" and "1080" without copying, so no ref ends at a
// terminator. With an equal prefix the longer text is the greater one: "1920" is above "192" and
// below "19200".
TEST(Strref, ComparesByLengthNotTerminator)
{
	const char *text = "1920x1080";
	strref w, h, x;
	strref_set(&w, text, 4);
	strref_set(&x, text + 4, 1);
	strref_set(&h, text + 5, 4);

	EXPECT_EQ(strref_cmp(&w, "1920"), 0);
	EXPECT_GT(strref_cmp(&w, "192"), 0);
	EXPECT_LT(strref_cmp(&w, "19200"), 0);
	EXPECT_EQ(strref_cmpi(&x, "X"), 0);
	EXPECT_NE(strref_cmp(&x, "X"), 0);
	EXPECT_GT(strref_cmp_strref(&w, &h), 0); // "1920" > "1080"

	strref empty;
	strref_clear(&empty);
	EXPECT_TRUE(strref_is_empty(&empty));
	EXPECT_EQ(strref_cmp(&empty, ""), 0);
	EXPECT_LT(strref_cmp(&empty, "a"), 0);

	strref a, b;
	strref_set(&a, "Ab", 2);
	strref_set(&b, "aBc", 3);
	// Without case the first two letters match, so the missing third letter decides and "Ab" sorts
	// below "aBc".
	EXPECT_LT(strref_cmpi_strref(&a, &b), 0);
	strref_set(&b, "aB", 2);
	EXPECT_EQ(strref_cmpi_strref(&a, &b), 0);

	// w starts at offset 0 and h ends at 5 + 4 = 9, so the joined ref also takes in the "x" at
	// offset 4, which was not added itself.
	strref_add(&w, &h); // spans the whole text
	EXPECT_EQ(str(w), "1920x1080");
}

// Letters and digits are grouped into runs, while each punctuation mark is a token of its own, so
// "2024-01" gives three tokens. The flag decides whether blanks are dropped or come back as
// whitespace tokens.
TEST(BaseLexer, TokenRunsWithAndWithoutWhitespace)
{
	struct Case {
		const char *text;
		bool ignore_ws;
		std::vector<std::pair<base_token_type, std::string>> expect;
	} cases[] = {
		{"Crash 2024-01-02 13-45-07.txt",
		 true,
		 {{BASETOKEN_ALPHA, "Crash"},
		  {BASETOKEN_DIGIT, "2024"},
		  {BASETOKEN_OTHER, "-"},
		  {BASETOKEN_DIGIT, "01"},
		  {BASETOKEN_OTHER, "-"},
		  {BASETOKEN_DIGIT, "02"},
		  {BASETOKEN_DIGIT, "13"},
		  {BASETOKEN_OTHER, "-"},
		  {BASETOKEN_DIGIT, "45"},
		  {BASETOKEN_OTHER, "-"},
		  {BASETOKEN_DIGIT, "07"},
		  {BASETOKEN_OTHER, "."},
		  {BASETOKEN_ALPHA, "txt"}}},
		{" 1920 x 1080 ",
		 false,
		 {{BASETOKEN_WHITESPACE, " "},
		  {BASETOKEN_DIGIT, "1920"},
		  {BASETOKEN_WHITESPACE, " "},
		  {BASETOKEN_ALPHA, "x"},
		  {BASETOKEN_WHITESPACE, " "},
		  {BASETOKEN_DIGIT, "1080"},
		  {BASETOKEN_WHITESPACE, " "}}},
		{"1280X720", true, {{BASETOKEN_DIGIT, "1280"}, {BASETOKEN_ALPHA, "X"}, {BASETOKEN_DIGIT, "720"}}},
		// A UTF-8 character is one token; a broken byte is one token on its own.
		{"a한\xFF", true, {{BASETOKEN_ALPHA, "a"}, {BASETOKEN_OTHER, "한"}, {BASETOKEN_OTHER, "\xFF"}}},
		{"", true, {}},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		lexer lex;
		lexer_init(&lex);
		lexer_start(&lex, c.text);
		// Only read after a successful call, so it needs no initial value.
		base_token t;
		std::vector<std::pair<base_token_type, std::string>> got;
		while (lexer_getbasetoken(&lex, &t, c.ignore_ws))
			got.emplace_back(t.type, str(t.text));
		EXPECT_EQ(got, c.expect);
		EXPECT_FALSE(lexer_getbasetoken(&lex, &t, c.ignore_ws)); // stays at the end
		lexer_free(&lex);
	}
}

// The "cd" sits at offset 6. Its line starts at offset 4 because "\r\n" counts as one line break,
// which gives row 2 and column 6 - 4 + 1 = 3. Rows and columns both start at 1.
TEST(BaseLexer, ReportsSkippedWhitespaceAndPositions)
{
	lexer lex;
	lexer_init(&lex);
	lexer_start(&lex, "ab\r\n  cd\nx");
	base_token t;

	ASSERT_TRUE(lexer_getbasetoken(&lex, &t, IGNORE_WHITESPACE));
	EXPECT_FALSE(t.passed_whitespace);
	ASSERT_TRUE(lexer_getbasetoken(&lex, &t, IGNORE_WHITESPACE));
	EXPECT_EQ(str(t.text), "cd");
	EXPECT_TRUE(t.passed_whitespace);

	uint32_t row, col;
	lexer_getstroffset(&lex, t.text.array, &row, &col);
	EXPECT_EQ(row, 2u);
	EXPECT_EQ(col, 3u);
	// Offset 9 is the final "x", just after the "\n" at offset 8. A position can be looked up for
	// a plain pointer into the text, not only for a token.
	lexer_getstroffset(&lex, lex.text + 9, &row, &col);
	EXPECT_EQ(row, 3u);
	EXPECT_EQ(col, 1u);

	// Goes back to the start of the same text, so "ab" is read again without another lexer_start.
	lexer_reset(&lex);
	ASSERT_TRUE(lexer_getbasetoken(&lex, &t, PARSE_WHITESPACE));
	EXPECT_EQ(str(t.text), "ab");
	lexer_free(&lex);
}

TEST(ErrorData, CountsLevelsAndBuildsText)
{
	error_data ed;
	error_data_init(&ed);
	// An empty list gives null rather than an empty string, which all_errors has to allow for.
	EXPECT_EQ(error_data_buildstring(&ed), nullptr);

	error_data_add(&ed, "theme.ovt", 3, 7, "Unknown key", LEX_WARNING);
	// A warning alone does not count as an error; the flag turns true only after the LEX_ERROR
	// entries below.
	EXPECT_FALSE(error_data_has_errors(&ed));
	std::string file = "other.obt";
	error_data_add(&ed, file.c_str(), 10, 1, "Expected ';'", LEX_ERROR);
	file.assign("overwritten"); // the list keeps its own copy
	error_data_add(&ed, nullptr, 1, 2, "no file", LEX_ERROR);

	EXPECT_TRUE(error_data_has_errors(&ed));
	ASSERT_EQ(error_data_count(&ed), 3u);
	EXPECT_EQ(error_data_item(&ed, 1)->row, 10u);
	// Three items have indexes 0 to 2, so 3 is the first one out of range and gives null.
	EXPECT_EQ(error_data_item(&ed, 3), nullptr);
	// Each item becomes one line of file, row, column, level and message. Without a file name the
	// line starts at the row, with no leading colon.
	EXPECT_EQ(all_errors(ed), "theme.ovt:3:7: warning: Unknown key\n"
				  "other.obt:10:1: error: Expected ';'\n"
				  "1:2: error: no file\n");
	error_data_free(&ed);
}

// The first character decides the token type: "ff0000" is a name but "000" is a number, and a
// number keeps its unit, as in "10px". A hyphen is never part of a name here, so "--font_size"
// gives three tokens. A line comment leaves its newline behind, while a block comment vanishes
// together with the newline inside it.
TEST(CfLexer, TokenTable)
{
	struct Case {
		// The case with the byte order mark is written as two adjacent literals, because an "a"
		// straight after \xBF would be read as one more hex digit.
		const char *text;
		std::vector<Tok> expect;
	} cases[] = {
		{"10px", {{CFTOKEN_NUM, "10px"}}},
		{"1.5em", {{CFTOKEN_NUM, "1.5em"}}},
		{"0x1F 2.0.1", {{CFTOKEN_NUM, "0x1F"}, {CFTOKEN_SPACETAB, " "}, {CFTOKEN_NUM, "2.0.1"}}},
		{"--font_size: 10px;",
		 {{CFTOKEN_OTHER, "-"},
		  {CFTOKEN_OTHER, "-"},
		  {CFTOKEN_NAME, "font_size"},
		  {CFTOKEN_OTHER, ":"},
		  {CFTOKEN_SPACETAB, " "},
		  {CFTOKEN_NUM, "10px"},
		  {CFTOKEN_OTHER, ";"}}},
		{"#ff0000 #000",
		 {{CFTOKEN_OTHER, "#"},
		  {CFTOKEN_NAME, "ff0000"},
		  {CFTOKEN_SPACETAB, " "},
		  {CFTOKEN_OTHER, "#"},
		  {CFTOKEN_NUM, "000"}}},
		{"rgb(0,128)",
		 {{CFTOKEN_NAME, "rgb"},
		  {CFTOKEN_OTHER, "("},
		  {CFTOKEN_NUM, "0"},
		  {CFTOKEN_OTHER, ","},
		  {CFTOKEN_NUM, "128"},
		  {CFTOKEN_OTHER, ")"}}},
		{"id: \"a \\\"q\\\" b\";",
		 {{CFTOKEN_NAME, "id"},
		  {CFTOKEN_OTHER, ":"},
		  {CFTOKEN_SPACETAB, " "},
		  {CFTOKEN_STRING, "\"a \\\"q\\\" b\""},
		  {CFTOKEN_OTHER, ";"}}},
		{"'it\\'s' \"x\"", {{CFTOKEN_CHAR, "'it\\'s'"}, {CFTOKEN_SPACETAB, " "}, {CFTOKEN_STRING, "\"x\""}}},
		{"a // note \"x\nb",
		 {{CFTOKEN_NAME, "a"}, {CFTOKEN_SPACETAB, " "}, {CFTOKEN_NEWLINE, "\n"}, {CFTOKEN_NAME, "b"}}},
		{"a/* one\n two */b", {{CFTOKEN_NAME, "a"}, {CFTOKEN_NAME, "b"}}},
		{"x\r\ny\rz",
		 {{CFTOKEN_NAME, "x"},
		  {CFTOKEN_NEWLINE, "\r\n"},
		  {CFTOKEN_NAME, "y"},
		  {CFTOKEN_NEWLINE, "\r"},
		  {CFTOKEN_NAME, "z"}}},
		{"@ZOZThemeMeta{}",
		 {{CFTOKEN_OTHER, "@"}, {CFTOKEN_NAME, "ZOZThemeMeta"}, {CFTOKEN_OTHER, "{"}, {CFTOKEN_OTHER, "}"}}},
		{"a/b", {{CFTOKEN_NAME, "a"}, {CFTOKEN_OTHER, "/"}, {CFTOKEN_NAME, "b"}}},
		{"\"방송\" 한", {{CFTOKEN_STRING, "\"방송\""}, {CFTOKEN_SPACETAB, " "}, {CFTOKEN_OTHER, "한"}}},
		{"\xEF\xBB\xBF"
		 "a",
		 {{CFTOKEN_NAME, "a"}}},
		{"", {}},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		cf_lexer lex;
		cf_lexer_init(&lex);
		ASSERT_TRUE(cf_lexer_lex(&lex, c.text, "t.txt"));
		EXPECT_EQ(tokens_of(cf_lexer_get_tokens(&lex)), c.expect);
		// Every quote and comment in the table is closed, so the flag must stay off.
		EXPECT_FALSE(lex.unexpected_eof);
		cf_lexer_free(&lex);
	}
}

// One lexer takes several texts in turn, and each call replaces the tokens of the one before. Open
// literals do not make the call fail; they only set unexpected_eof. The one call here that returns
// false is the one with a null text.
TEST(CfLexer, OpenLiteralsAndContinuations)
{
	cf_lexer lex;
	cf_lexer_init(&lex);

	// An open string stops at its line end; the next line lexes normally.
	ASSERT_TRUE(cf_lexer_lex(&lex, "\"open\nnext", nullptr));
	EXPECT_EQ(tokens_of(cf_lexer_get_tokens(&lex)),
		  (std::vector<Tok>{{CFTOKEN_STRING, "\"open"}, {CFTOKEN_NEWLINE, "\n"}, {CFTOKEN_NAME, "next"}}));
	EXPECT_TRUE(lex.unexpected_eof);

	// An open block comment swallows the rest of the text, so "a" is the only word left.
	ASSERT_TRUE(cf_lexer_lex(&lex, "a /* never closed", nullptr));
	EXPECT_EQ(words_of(cf_lexer_get_tokens(&lex)), std::vector<std::string>{"a"});
	EXPECT_TRUE(lex.unexpected_eof);

	// A backslash-newline joins the halves in str; unmerged_str shows the source.
	ASSERT_TRUE(cf_lexer_lex(&lex, "ab\\\ncd ef", nullptr));
	cf_token *t = cf_lexer_get_tokens(&lex);
	EXPECT_EQ(t[0].type, CFTOKEN_NAME);
	// The joined "abcd" does not occur in the source in one piece, so str cannot be used to find a
	// position. The lookups in this file use unmerged_str for that reason; here it spans all six
	// source characters.
	EXPECT_EQ(str(t[0].str), "abcd");
	EXPECT_EQ(str(t[0].unmerged_str), "ab\\\ncd");

	EXPECT_FALSE(cf_lexer_lex(&lex, nullptr, nullptr));
	cf_lexer_free(&lex);
}

// "#define_like_id" lexes as "#" and one longer name, so it is not taken for a define. The
// expected tokens come from a bare lexer run over the same text, which spares the table a token
// list.
TEST(CfPreprocessor, TextWithoutDirectivesPassesUnchanged)
{
	// Style sheets use '#' for ids and colours; only known directives act.
	const char *texts[] = {
		"@ZOZThemeVars {\n  --bg: #202020; /* c */ --w: 1.5em !editable;\n}\n",
		"#contextContainer {\n  border: 1px solid \"#fff\";\n}\n#define_like_id { }\n",
		"  # lone hash\n\t#1e1e1e\n",
	};
	for (const char *text : texts) {
		SCOPED_TRACE(text);
		cf_lexer lex;
		cf_lexer_init(&lex);
		ASSERT_TRUE(cf_lexer_lex(&lex, text, nullptr));
		Preprocessed pp(text);
		EXPECT_TRUE(pp.ok) << all_errors(pp.ed);
		// Compared with blanks and newlines included, so the preprocessor may not drop or merge
		// whitespace either.
		EXPECT_EQ(tokens_of(pp.tokens()), tokens_of(cf_lexer_get_tokens(&lex)));
		// Also rules out warnings, which pp.ok would not show.
		EXPECT_EQ(error_data_count(&pp.ed), 0u);
		cf_lexer_free(&lex);
	}
}

// In the first case A turns into 1 while defined and stays a plain word after #undef. A define
// inside a skipped block has no effect, so HIDDEN comes out as written. In the nested case the
// inner #else lies in a skipped block and must not switch output on; only "c" is left.
TEST(CfPreprocessor, ConditionsAndDefines)
{
	struct Case {
		const char *text;
		std::vector<std::string> words;
	} cases[] = {
		{"#define A 1\n#ifdef A\nx A\n#else\ny\n#endif\n#undef A\n#ifndef A\nz A\n#endif\n",
		 {"x", "1", "z", "A"}},
		{"#ifdef NOPE\n#define HIDDEN 1\nno\n#endif\nHIDDEN\n", {"HIDDEN"}},
		{"#ifdef X\n#ifdef Y\na\n#else\nb\n#endif\n#else\nc\n#endif\n", {"c"}},
		{"#define SZ 10px\n--w: SZ;\n", {"-", "-", "w", ":", "10px", ";"}},
		{"#define EMPTY\n[EMPTY]\n", {"[", "]"}},
		{"  #  define  B two words  \nB.\n", {"two", "words", "."}},
		// Macros naming each other expand once and stop, as in C.
		{"#define A B\n#define B A\nA B\n", {"A", "B"}},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		Preprocessed pp(c.text, "defs.txt");
		EXPECT_TRUE(pp.ok) << all_errors(pp.ed);
		EXPECT_EQ(words_of(pp.tokens()), c.words);
	}
}

TEST(CfPreprocessor, BrokenDirectivesAreErrorsNotCrashes)
{
	struct Case {
		const char *text;
		const char *error_part;
		std::vector<std::string> words;
	} cases[] = {
		{"a\n#ifdef X\nb\n", "2:1: error: Unterminated #ifdef", {"a"}},
		{"#ifndef X\na\n#ifdef Y\n", "3:1: error: Unterminated", {"a"}},
		{"x\n#endif\ny\n", "2:1: error: #endif without #ifdef", {"x", "y"}},
		{"#else\n", "#else without #ifdef", {}},
		{"#ifdef A\n#else\n#else\n#endif\n", "#else after #else", {}},
		{"#define\nz\n", "Expected a name after #define", {"z"}},
		{"#define F(x) x\n", "not supported", {}},
		{"#include <sys.h>\n", "Expected \"file\"", {}},
	};

	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		Preprocessed pp(c.text, "broken.txt");
		EXPECT_FALSE(pp.ok);
		// Only a part of the message is searched, so a case can pin the position and level or
		// leave them open.
		EXPECT_NE(all_errors(pp.ed).find(c.error_part), std::string::npos) << all_errors(pp.ed);
		EXPECT_EQ(words_of(pp.tokens()), c.words);
	}
}

// M0 stands for 2 words and each later macro doubles the one before, so M39 would give 2^40 words.
// No macro reaches itself, so the rule that stops macros naming each other does not help; only a
// limit on size ends this.
TEST(CfPreprocessor, ExponentialMacrosAreCutOff)
{
	std::string text = "#define M0 x x\n";
	for (int i = 1; i < 40; i++)
		text += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) +
			"\n";
	text += "M39\n";

	Preprocessed pp(text.c_str());
	EXPECT_FALSE(pp.ok);
	EXPECT_NE(all_errors(pp.ed).find("Macro expansion too large"), std::string::npos);
}

TEST(CfPreprocessor, IncludesResolveBesideTheIncludingFile)
{
	std::string dir = std::string(TEST_DATA_DIR) + "/text/";

	std::string path = dir + "include-main.txt";
	FILE *f = fopen(path.c_str(), "rb");
	ASSERT_NE(f, nullptr);
	// One byte is held back in the read below, so n is at most 4095 and the terminator always
	// fits.
	char buf[4096] = {};
	size_t n = fread(buf, 1, sizeof(buf) - 1, f);
	fclose(f);
	buf[n] = 0;

	// The text comes from the buffer; the path is passed so that the #include inside it is looked
	// up beside that file.
	Parser main(buf, path.c_str());
	ASSERT_TRUE(main.ok) << all_errors(main.p.error_list);
	// No move has been made yet, so cur_token is still at the start and the whole token list is
	// compared.
	EXPECT_EQ(words_of(main.p.cur_token),
		  (std::vector<std::string>{"@", "ZOZThemeVars", "{", "-", "-", "red", ":", "#", "ff0000", ";", "-",
					    "-", "size", ":", "10px", ";", "}"}));

	// Tokens from the included file carry that file's name and rows.
	const cf_token *t = main.p.cur_token;
	while (strref_cmp(&t->str, "red") != 0)
		t++;
	// Each token points to the lexer of the file it came from. Its position must be worked out
	// with that lexer, since the parser's own one holds the text of the main file.
	ASSERT_NE(t->lex->file, nullptr);
	EXPECT_NE(std::string(t->lex->file).find("parts/colors.inc"), std::string::npos);
	uint32_t row, col;
	lexer_getstroffset(&t->lex->base_lexer, t->unmerged_str.array, &row, &col);
	EXPECT_EQ(row, 2u);
	EXPECT_EQ(col, 7u);
}

// The first text comes from memory, but its path lies in the test data directory, so the includes
// inside it find real files there.
TEST(CfPreprocessor, IncludeCyclesAndMissingFilesFail)
{
	std::string dir = std::string(TEST_DATA_DIR) + "/text/";
	struct Case {
		const char *file;
		const char *text;
		const char *error_part;
		// Only the tail is compared, because the words before it depend on how often the file was
		// included before the limit. An empty list checks the error alone.
		std::vector<std::string> last_words;
	} cases[] = {
		{"include-self.txt", "before\n#include \"include-self.txt\"\nafter\n", "nested too deeply", {"after"}},
		// Two includes per level would read 2^16 files without a total bound.
		{"include-twice.txt",
		 "#include \"include-twice.txt\"\n#include \"include-twice.txt\"\n",
		 "Too many #include files",
		 {}},
		{"include-missing.txt",
		 "#include \"does-not-exist.inc\"\nkept\n",
		 "Could not open included file",
		 {"kept"}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.file);
		std::string path = dir + c.file;
		Preprocessed pp(c.text, path.c_str());
		EXPECT_FALSE(pp.ok);
		EXPECT_NE(all_errors(pp.ed).find(c.error_part), std::string::npos) << all_errors(pp.ed);
		std::vector<std::string> words = words_of(pp.tokens());
		// Must stop the test when there are too few words; otherwise the next line would step back
		// past the start of the vector.
		ASSERT_GE(words.size(), c.last_words.size());
		EXPECT_EQ(std::vector<std::string>(words.end() - c.last_words.size(), words.end()), c.last_words);
	}
}

TEST(CfParser, WalksTokensSkippingBlanks)
{
	Parser p("\n  @ZOZThemeMeta {\n  id: \"x\";\n}\nrest");
	ASSERT_TRUE(p.ok);

	// Before any move the walk sits on the first token; the first move stays there.
	EXPECT_TRUE(cf_token_is(&p.p, "@"));
	cf_token peek;
	ASSERT_TRUE(cf_peek_token(&p.p, &peek));
	EXPECT_EQ(str(peek.str), "@");
	ASSERT_TRUE(cf_next_token(&p.p));
	EXPECT_EQ(p.cur(), "@");

	ASSERT_TRUE(cf_peek_token(&p.p, &peek));
	EXPECT_EQ(str(peek.str), "ZOZThemeMeta");
	EXPECT_EQ(p.cur(), "@"); // peeking does not move

	EXPECT_EQ(cf_next_token_should_be(&p.p, "ZOZThemeMeta", nullptr), PARSE_SUCCESS);
	EXPECT_EQ(cf_next_token_should_be(&p.p, "{", nullptr), PARSE_SUCCESS);
	// Wrong token: recorded, then moved on to the goto token.
	EXPECT_EQ(cf_next_token_should_be(&p.p, "name", ";"), PARSE_CONTINUE);
	EXPECT_EQ(p.cur(), ";");
	ASSERT_EQ(error_data_count(&p.p.error_list), 1u);
	EXPECT_STREQ(error_data_item(&p.p.error_list, 0)->error, "Expected 'name'");
	EXPECT_EQ(error_data_item(&p.p.error_list, 0)->row, 3u);
	EXPECT_EQ(error_data_item(&p.p.error_list, 0)->column, 3u);

	ASSERT_TRUE(cf_next_token(&p.p));
	EXPECT_EQ(p.cur(), "}");
	ASSERT_TRUE(cf_next_token(&p.p));
	EXPECT_EQ(p.cur(), "rest");
	EXPECT_FALSE(cf_next_token(&p.p));
	EXPECT_FALSE(cf_next_token(&p.p)); // stays at the end
	// Both calls at the end are made before the list is searched, so the last check does not tell
	// which of them recorded the EOF error.
	EXPECT_EQ(cf_next_token_should_be(&p.p, ";", nullptr), PARSE_EOF);
	EXPECT_FALSE(cf_next_valid_token(&p.p));
	EXPECT_NE(all_errors(p.p.error_list).find("Unexpected EOF"), std::string::npos);
}

// Passing a pair counts depth: in the first case it rises to 3 and falls back to 0 at the last
// "}", where the walk stops, so the next move gives "d". With "{ a { b }" the depth is still 1
// when the text ends, which is a failure.
TEST(CfParser, PassPairAndGoToJumpNestedBraces)
{
	struct Case {
		const char *text;
		bool pass_ok;
		const char *after_pass; // next token after the pair, "" at the end
	} cases[] = {
		{"{ a { b { } } c } d", true, "d"},
		{"{ \"}\" '{' } d", true, "d"}, // braces inside literals do not count
		{"{}x", true, "x"},
		{"{ a { b }", false, ""},
		{"{", false, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.text);
		Parser p(c.text);
		ASSERT_TRUE(cf_next_token(&p.p));
		EXPECT_EQ(cf_pass_pair(&p.p, '{', '}'), c.pass_ok);
		if (c.pass_ok) {
			EXPECT_EQ(p.cur(), "}");
			ASSERT_TRUE(cf_next_token(&p.p));
			EXPECT_EQ(p.cur(), c.after_pass);
		} else {
			// A pair left open uses up all tokens and leaves the walk on the end marker.
			EXPECT_EQ(p.p.cur_token->type, CFTOKEN_NONE);
		}
	}

	// Not on the opening character: nothing to pass, no move.
	Parser q("x {");
	ASSERT_TRUE(cf_next_token(&q.p));
	EXPECT_TRUE(cf_pass_pair(&q.p, '{', '}'));
	EXPECT_EQ(q.cur(), "x");

	// go_to looks at the current token first and jumps over whole blocks.
	Parser g("a @ { @ ; { @ } } ; @ b");
	ASSERT_TRUE(cf_next_token(&g.p));
	ASSERT_TRUE(cf_go_to_token(&g.p, "@", nullptr));
	uint32_t row, col;
	lexer_getstroffset(&g.p.lex.base_lexer, g.p.cur_token->unmerged_str.array, &row, &col);
	EXPECT_EQ(col, 3u);
	ASSERT_TRUE(cf_next_token(&g.p));
	// Either target will do. The walk stands on the "{" at column 5 and jumps to its match at
	// column 17, so the ";" at 9 and the "@" at 7 and 13 are passed over and the ";" at 19 is
	// found.
	ASSERT_TRUE(cf_go_to_token(&g.p, ";", "@"));
	lexer_getstroffset(&g.p.lex.base_lexer, g.p.cur_token->unmerged_str.array, &row, &col);
	EXPECT_EQ(col, 19u);
	// Both calls fail, but only the valid variant records an error, hence the count of 1 below.
	EXPECT_FALSE(cf_go_to_token(&g.p, "missing", nullptr));
	EXPECT_FALSE(cf_go_to_valid_token(&g.p, "missing", nullptr));
	EXPECT_EQ(error_data_count(&g.p.error_list), 1u);
}

// The first move stays on "first" and the second reaches "second". A tab counts as one column, so
// a tab and two spaces put it at column 4. Each "$1" is replaced, and a null argument becomes
// empty text.
TEST(CfParser, AddErrorSubstitutesAndLocates)
{
	Parser p("first\n\t  second third", "my.ovt");
	ASSERT_TRUE(cf_next_token(&p.p));
	ASSERT_TRUE(cf_next_token(&p.p));
	cf_adderror(&p.p, "Unknown '$1' in $2 ($3) $1", LEX_WARNING, "second", "block", nullptr);

	ASSERT_EQ(error_data_count(&p.p.error_list), 1u);
	const error_item *e = error_data_item(&p.p.error_list, 0);
	EXPECT_STREQ(e->error, "Unknown 'second' in block () second");
	EXPECT_STREQ(e->file, "my.ovt");
	EXPECT_EQ(e->row, 2u);
	EXPECT_EQ(e->column, 4u);
	EXPECT_EQ(e->level, LEX_WARNING);
	EXPECT_FALSE(error_data_has_errors(&p.p.error_list));
}

// A literal must start with a quote, otherwise the result is null; an empty literal gives an empty
// string instead. Unknown escapes such as "\e" or "\d" keep their backslash, and a missing closing
// quote is accepted.
TEST(CfParser, LiteralToStr)
{
	struct Case {
		const char *literal;
		// Number of characters to read, opening quote included; 0 reads up to the terminator. With
		// 4, "\"cut here" is read as far as "cut".
		size_t count;
		const char *expect; // nullptr = not a literal
	} cases[] = {
		{"\"Dark Theme\"", 0, "Dark Theme"},
		{"\"a\\nb\\t\\\"c\\\"\\\\\"", 0, "a\nb\t\"c\"\\"},
		{"'it\\'s'", 0, "it's"},
		{"\"\\e000 C:\\dir\"", 0, "\\e000 C:\\dir"},
		{"\"\"", 0, ""},
		{"\"open", 0, "open"},
		{"\"trailing backslash\\", 0, "trailing backslash\\"},
		{"\"abc\" tail", 5, "abc"},
		{"\"cut here", 4, "cut"},
		{"name", 0, nullptr},
		{"", 0, nullptr},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.literal);
		char *out = cf_literal_to_str(c.literal, c.count);
		if (!c.expect) {
			EXPECT_EQ(out, nullptr);
		} else {
			ASSERT_NE(out, nullptr);
			EXPECT_STREQ(out, c.expect);
		}
		// Also reached with null, in the cases that are not literals.
		bfree(out);
	}
	EXPECT_EQ(cf_literal_to_str(nullptr, 0), nullptr);
}

TEST(CfParser, ArbitraryBytesKeepTokensInsideTheText)
{
	// Compared again at the end: each round must free all it allocated, even after a failed parse.
	long before = bnum_allocs();
	// A fixed seed gives the same texts on each run, so a failing round can be repeated.
	std::mt19937 rng(12345);
	// The last bytes are pieces of UTF-8 characters and are picked one at a time, so broken
	// sequences turn up often.
	const char alphabet[] = "ab1.#{}()\"'\\/*\n\r \t-@;:<>\xC3\xA9\xED\x95\x9C\xFF";
	// Leaves out the terminator; a zero byte in the middle would cut the text short at c_str().
	const size_t alpha_len = sizeof(alphabet) - 1;
	const char *directives[] = {"#ifdef A\n", "#define A A A\n", "#endif\n", "#else\n", "#include \"x\"\n"};

	for (int round = 0; round < 400; round++) {
		std::string text;
		size_t len = rng() % 80;
		for (size_t i = 0; i < len; i++) {
			if (rng() % 16 == 0)
				text += directives[rng() % 5];
			else
				text += alphabet[rng() % alpha_len];
		}

		cf_parser p;
		cf_parser_init(&p);
		// The result is ignored, as most of these texts may well be faulty. The directory does not
		// exist, so an #include fails to open and no token can come from another file.
		cf_parser_parse(&p, text.c_str(), "/nonexistent/fuzz.txt");

		const char *src = p.lex.base_lexer.text;
		const char *src_end = src + strlen(src);
		const cf_token *t = cf_preprocess_get_tokens(&p.pp);
		for (; t->type != CFTOKEN_NONE; t++) {
			// With no included file, even tokens from macros must point into this one text.
			// unmerged_str is checked because str may be a joined copy elsewhere.
			ASSERT_GE(t->unmerged_str.array, src);
			ASSERT_LE(t->unmerged_str.array + t->unmerged_str.len, src_end);
			ASSERT_GT(t->str.len, 0u);
		}

		// Ends on each input: every round moves on by at least one token, and a block that never
		// closes leaves the loop.
		while (cf_next_token(&p)) {
			if (cf_token_is(&p, "{") && !cf_pass_pair(&p, '{', '}'))
				break;
		}
		cf_parser_free(&p);
	}
	EXPECT_EQ(bnum_allocs(), before);
}
