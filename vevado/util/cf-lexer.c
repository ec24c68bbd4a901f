/*
 * Splits C-like source text into tokens and runs a small preprocessor over them. Lexing copies the
 * text, without comments and line continuations, into one buffer that the tokens point into, and
 * closes the list with a CFTOKEN_NONE token that later loops rely on to stop. Preprocessing walks
 * such a list, handles conditionals, macros without parameters and quoted includes, and appends
 * what survives to its own list. Those output tokens still point into the lexers, so the main
 * lexer and the included ones must outlive them.
 */
#include "cf-lexer.h"
#include "cf-parser.h"
#include "bmem.h"
#include "dstr.h"
#include "utf8.h"

#include <stdio.h>
#include <string.h>

/* strnlen is POSIX, not C11 */
static inline size_t bounded_len(const char *s, size_t max)
{
	size_t n = 0;
	while (n < max && s[n])
		n++;
	return n;
}

/* Bounds for hostile input: include chains (a file including itself) and
 * chains of macros naming each other would otherwise recurse without end. */
#define MAX_INCLUDE_DEPTH 16
/* A file including another twice at each level would still read 2^16 files. */
#define MAX_INCLUDED_FILES 256
/* Also the size of the array of names being expanded, which emit_token indexes by depth. */
#define MAX_EXPANSION_DEPTH 128
/* Macros that each use the previous one twice grow exponentially. */
#define MAX_EXPANDED_TOKENS (1u << 18)

static inline bool is_name_start(char ch)
{
	return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
}

static inline bool is_digit(char ch)
{
	return ch >= '0' && ch <= '9';
}

static inline bool is_name_char(char ch)
{
	return is_name_start(ch) || is_digit(ch);
}

static inline bool is_spacetab(char ch)
{
	return ch == ' ' || ch == '\t' || ch == '\v' || ch == '\f';
}

/* A backslash right before a line break joins the lines; such pairs vanish
 * from token texts wherever they stand. */
static const char *skip_continuations(const char *p)
{
	while (p[0] == '\\') {
		if (p[1] == '\n')
			p += 2;
		else if (p[1] == '\r' && p[2] == '\n')
			p += 3;
		else if (p[1] == '\r')
			p += 2;
		else
			break;
	}
	return p;
}

/* Between calls p does not rest on a continuation, as the helpers that move it skip them, so
   peek_ch can read the character directly. */
struct lex_state {
	struct cf_lexer *lex;
	const char *p;        /* next unread source character */
	const char *last_end; /* end of the last character taken, for unmerged texts */
};

static inline char peek_ch(const struct lex_state *s)
{
	return *s->p;
}

/* Character after the current one, seen through continuations. */
static inline char peek_next_ch(const struct lex_state *s)
{
	if (!*s->p)
		return 0;
	return *skip_continuations(s->p + 1);
}

static inline void take_ch(struct lex_state *s)
{
	*s->lex->write_offset++ = *s->p++;
	/* Recorded before continuations are skipped, so that one after a token's last character stays
	   out of its unmerged text. */
	s->last_end = s->p;
	s->p = skip_continuations(s->p);
}

static inline void drop_ch(struct lex_state *s)
{
	s->p = skip_continuations(s->p + 1);
}

/* The two texts differ where a line was continued: for ab, a backslash, a line break and cd, str
   is "abcd" while unmerged_str keeps the backslash and the break. The second one lies in the
   source and gives error messages their position. */
static void push_token(struct lex_state *s, enum cf_token_type type, const char *start, char *write_start)
{
	struct cf_token *token = da_push_back_new(s->lex->tokens);

	token->lex = s->lex;
	token->type = type;
	strref_set(&token->str, write_start, (size_t)(s->lex->write_offset - write_start));
	strref_set(&token->unmerged_str, start, (size_t)(s->last_end - start));
}

static void lex_literal(struct lex_state *s, char quote)
{
	take_ch(s);
	for (;;) {
		char ch = peek_ch(s);

		if (!ch || ch == '\n' || ch == '\r') {
			/* An open literal ends with its line instead of swallowing the file. */
			s->lex->unexpected_eof = true;
			return;
		}
		take_ch(s);
		if (ch == quote)
			return;
		/* The character after a backslash is taken untested, so an escaped quote does not close
		   the literal, and the second of two backslashes does not escape the quote behind it. */
		if (ch == '\\' && peek_ch(s) && peek_ch(s) != '\n' && peek_ch(s) != '\r')
			take_ch(s);
	}
}

static void lex_block_comment(struct lex_state *s)
{
	drop_ch(s);
	drop_ch(s);
	for (;;) {
		char ch = peek_ch(s);
		if (!ch) {
			s->lex->unexpected_eof = true;
			return;
		}
		drop_ch(s);
		if (ch == '*' && peek_ch(s) == '/') {
			drop_ch(s);
			return;
		}
	}
}

static void lex_text(struct cf_lexer *lex)
{
	struct lex_state s;
	struct cf_token *end;

	s.lex = lex;
	s.p = lex->base_lexer.text;
	/* A leading UTF-8 byte order mark would otherwise become a token, and a directive on the first
	   line would no longer stand at the line's start. */
	if (strncmp(s.p, "\xEF\xBB\xBF", 3) == 0)
		s.p += 3;
	s.p = skip_continuations(s.p);
	s.last_end = s.p;

	while (peek_ch(&s)) {
		const char *start = s.p;
		char *write_start = lex->write_offset;
		char ch = peek_ch(&s);
		enum cf_token_type type;

		if (ch == '\n' || ch == '\r') {
			type = CFTOKEN_NEWLINE;
			take_ch(&s);
			if (ch == '\r' && peek_ch(&s) == '\n')
				take_ch(&s);
		} else if (is_spacetab(ch)) {
			type = CFTOKEN_SPACETAB;
			while (is_spacetab(peek_ch(&s)))
				take_ch(&s);
		} else if (ch == '/' && peek_next_ch(&s) == '/') {
			/* The line break stays for the next token; a continued comment runs on over the next
			   line because drop_ch skips the continuation. */
			while (peek_ch(&s) && peek_ch(&s) != '\n' && peek_ch(&s) != '\r')
				drop_ch(&s);
			continue;
		} else if (ch == '/' && peek_next_ch(&s) == '*') {
			lex_block_comment(&s);
			continue;
		} else if (is_digit(ch)) {
			type = CFTOKEN_NUM;
			while (is_name_char(peek_ch(&s)) || peek_ch(&s) == '.')
				take_ch(&s);
		} else if (is_name_start(ch)) {
			type = CFTOKEN_NAME;
			while (is_name_char(peek_ch(&s)))
				take_ch(&s);
		} else if (ch == '"' || ch == '\'') {
			type = ch == '"' ? CFTOKEN_STRING : CFTOKEN_CHAR;
			lex_literal(&s, ch);
		} else {
			size_t n = 1;
			type = CFTOKEN_OTHER;
			if ((unsigned char)ch >= 0x80) {
				/* The length is cut at the terminator, so a sequence broken off at the end of the
				   text is not read past it. A byte that does not decode passes through alone. */
				n = utf8_decode_char(s.p, bounded_len(s.p, 4), NULL);
				if (!n)
					n = 1;
			}
			while (n--)
				take_ch(&s);
		}

		push_token(&s, type, start, write_start);
	}

	end = da_push_back_new(lex->tokens);
	end->lex = lex;
	end->type = CFTOKEN_NONE;
	strref_set(&end->str, lex->write_offset, 0);
	strref_set(&end->unmerged_str, s.p, 0);
}

void cf_lexer_init(struct cf_lexer *lex)
{
	lex->file = NULL;
	lexer_init(&lex->base_lexer);
	lex->reformatted = NULL;
	lex->write_offset = NULL;
	da_init(lex->tokens);
	lex->unexpected_eof = false;
}

void cf_lexer_free(struct cf_lexer *lex)
{
	bfree(lex->file);
	bfree(lex->reformatted);
	lexer_free(&lex->base_lexer);
	da_free(lex->tokens);
	cf_lexer_init(lex);
}

bool cf_lexer_lex(struct cf_lexer *lex, const char *str, const char *file)
{
	size_t len;

	/* Frees the previous run first: the lexer must have been initialised, and str and file must
	   not point into it. */
	cf_lexer_free(lex);
	if (!str)
		return false;

	len = strlen(str);
	lex->file = bstrdup(file);
	lexer_start(&lex->base_lexer, str);
	/* A source character is written at most once, so this size is enough. The buffer must not
	   move, since tokens point into it. */
	lex->reformatted = (char *)bmalloc(len + 1);
	lex->write_offset = lex->reformatted;

	lex_text(lex);
	*lex->write_offset = 0;
	return true;
}

/* ------------------------------------------------------------------------- */

struct cond_state {
	const struct cf_token *where; /* the #ifdef/#ifndef, for messages */
	bool parent_active;
	bool taken; /* the condition held */
	bool in_else;
};

/* Counts the error even without an error list, as cf_preprocess takes its result from the count. A
   token without a lexer is reported at row 0, column 0. */
static void pp_error(struct cf_preprocessor *pp, const struct cf_token *token, const char *msg)
{
	uint32_t row = 0, col = 0;

	pp->error_count++;
	if (!pp->ed)
		return;
	if (token && token->lex)
		lexer_getstroffset(&token->lex->base_lexer, token->unmerged_str.array, &row, &col);
	error_data_add(pp->ed, token && token->lex ? token->lex->file : NULL, row, col, msg, LEX_ERROR);
}

static inline bool is_space_token(const struct cf_token *t)
{
	return t->type == CFTOKEN_SPACETAB;
}

static inline bool is_line_end(const struct cf_token *t)
{
	return t->type == CFTOKEN_NEWLINE || t->type == CFTOKEN_NONE;
}

static inline const struct cf_token *skip_spaces(const struct cf_token *t)
{
	while (is_space_token(t))
		t++;
	return t;
}

static size_t find_def(const struct cf_preprocessor *pp, const struct strref *name)
{
	for (size_t i = pp->defines.num; i > 0; i--) {
		if (strref_cmp_strref(&pp->defines.array[i - 1].name.str, name) == 0)
			return i - 1;
	}
	return DARRAY_INVALID;
}

static void free_def(struct cf_def *def)
{
	da_free(def->tokens);
}

static void remove_def(struct cf_preprocessor *pp, const struct strref *name)
{
	size_t idx = find_def(pp, name);
	if (idx != DARRAY_INVALID) {
		free_def(pp->defines.array + idx);
		da_erase(pp->defines, idx);
	}
}

/* Appends `token`, replacing a defined name by its body; names already being
 * expanded stay as they are, as in C. */
static void emit_token(struct cf_preprocessor *pp, const struct cf_token *token, size_t *active, size_t depth)
{
	size_t idx;

	if (token->type != CFTOKEN_NAME || !pp->defines.num) {
		da_push_back(pp->tokens, token);
		return;
	}

	idx = find_def(pp, &token->str);
	/* active holds the indexes of the macros being expanded, outermost first; they stay valid
	   because no directive is handled while a macro expands. With A defined as B and B as A,
	   expanding A meets A again at depth 2 and puts out the name. */
	for (size_t i = 0; idx != DARRAY_INVALID && i < depth; i++) {
		if (active[i] == idx)
			idx = DARRAY_INVALID;
	}
	if (idx == DARRAY_INVALID) {
		da_push_back(pp->tokens, token);
		return;
	}
	if (depth >= MAX_EXPANSION_DEPTH) {
		pp_error(pp, token, "Macro expansion nested too deeply");
		da_push_back(pp->tokens, token);
		return;
	}
	/* SIZE_MAX marks a run already cut off and reported. */
	if (pp->expanded_tokens == SIZE_MAX)
		return;
	/* The subtraction cannot wrap, since the total stays at or below the limit until it is set to
	   SIZE_MAX, which returned above. The total runs over the whole cf_preprocess call, included
	   files and all. */
	if (pp->defines.array[idx].tokens.num > MAX_EXPANDED_TOKENS - pp->expanded_tokens) {
		pp_error(pp, token, "Macro expansion too large");
		pp->expanded_tokens = SIZE_MAX;
		return;
	}
	pp->expanded_tokens += pp->defines.array[idx].tokens.num;

	active[depth] = idx;
	for (size_t i = 0; i < pp->defines.array[idx].tokens.num; i++) {
		struct cf_token copy = pp->defines.array[idx].tokens.array[i];
		emit_token(pp, &copy, active, depth + 1);
	}
}

static char *read_text_file(const char *path)
{
	FILE *f = fopen(path, "rb");
	struct dstr text;
	char buf[4096];
	size_t n;

	if (!f)
		return NULL;

	dstr_init(&text);
	while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
		dstr_ncat(&text, buf, n);
	if (ferror(f)) {
		fclose(f);
		dstr_free(&text);
		return NULL;
	}
	fclose(f);

	/* An empty file yields an empty string, because NULL tells the caller the file could not be
	   read. */
	if (!text.array)
		dstr_copy(&text, "");
	return text.array;
}

static void process_tokens(struct cf_preprocessor *pp, struct cf_lexer *lex, int include_depth);

static void do_include(struct cf_preprocessor *pp, const struct cf_token *directive, const struct cf_token *arg,
		       const struct cf_lexer *from, int include_depth)
{
	struct cf_lexer *inc;
	struct dstr path;
	char *name, *text;
	const char *slash;

	if (arg->type != CFTOKEN_STRING) {
		pp_error(pp, directive, "Expected \"file\" after #include");
		return;
	}
	if (include_depth + 1 > MAX_INCLUDE_DEPTH) {
		pp_error(pp, directive, "#include nested too deeply");
		return;
	}
	if (pp->dependencies.num >= MAX_INCLUDED_FILES) {
		pp_error(pp, directive, "Too many #include files");
		return;
	}

	name = cf_literal_to_str(arg->str.array, arg->str.len);
	if (!name || !*name) {
		bfree(name);
		pp_error(pp, directive, "Expected \"file\" after #include");
		return;
	}

	dstr_init(&path);
	slash = from->file ? strrchr(from->file, '/') : NULL;
	/* A relative name is taken from the including file's folder: for fx/main.fx and b.inc the
	   slash is at 2, 3 characters are copied and the path is fx/b.inc. */
	if (name[0] != '/' && slash)
		dstr_ncopy(&path, from->file, (size_t)(slash - from->file) + 1);
	dstr_cat(&path, name);
	bfree(name);

	text = read_text_file(path.array);
	if (!text) {
		struct dstr msg;
		dstr_init(&msg);
		dstr_printf(&msg, "Could not open included file '%s'", path.array);
		pp_error(pp, directive, msg.array);
		dstr_free(&msg);
		dstr_free(&path);
		return;
	}

	/* Allocated on its own, not inside the dependencies array, so the lex pointers in its tokens
	   hold when that array grows. The dependency entry owns it until cf_preprocess_free. */
	inc = (struct cf_lexer *)bmalloc(sizeof(struct cf_lexer));
	cf_lexer_init(inc);
	cf_lexer_lex(inc, text, path.array);
	da_push_back(pp->dependencies, &inc);
	bfree(text);
	dstr_free(&path);

	/* The included tokens land in pp->tokens right where the directive stood; definitions made
	   there stay in force afterwards. */
	process_tokens(pp, inc, include_depth + 1);
}

static inline bool cond_active(const struct cond_state *c)
{
	/* Inside a live parent, the first branch is live when the condition held and the #else branch
	   when it did not. */
	return c->parent_active && (c->in_else ? !c->taken : c->taken);
}

static void process_tokens(struct cf_preprocessor *pp, struct cf_lexer *lex, int include_depth)
{
	/* Local to one file, so an include cannot close a conditional opened by the file that includes
	   it. */
	DARRAY(struct cond_state) conds;
	const struct cf_token *t = lex->tokens.array;
	bool line_start = true;
	size_t active_defs[MAX_EXPANSION_DEPTH];

	da_init(conds);

	while (t->type != CFTOKEN_NONE) {
		bool active = conds.num ? cond_active(da_end(conds)) : true;
		const struct cf_token *name;
		const struct cf_token *rest;

		if (!line_start || t->type != CFTOKEN_OTHER || strref_cmp(&t->str, "#") != 0) {
			if (t->type == CFTOKEN_NEWLINE)
				line_start = true;
			else if (!is_space_token(t))
				line_start = false;
			if (active)
				emit_token(pp, t, active_defs, 0);
			t++;
			continue;
		}

		name = skip_spaces(t + 1);
		if (name->type != CFTOKEN_NAME) {
			/* "#" followed by anything else is ordinary text */
			line_start = false;
			if (active)
				emit_token(pp, t, active_defs, 0);
			t++;
			continue;
		}

		rest = skip_spaces(name + 1);

		if (strref_cmp(&name->str, "ifdef") == 0 || strref_cmp(&name->str, "ifndef") == 0) {
			/* Pushed inside skipped text too, so that a nested #endif pops its own entry. Without
			   a name, taken stays false and the text up to #else is skipped. */
			struct cond_state c = {t, active, false, false};
			if (rest->type != CFTOKEN_NAME) {
				if (active)
					pp_error(pp, t, "Expected a name after #ifdef/#ifndef");
			} else {
				bool defined = find_def(pp, &rest->str) != DARRAY_INVALID;
				c.taken = (name->str.len == 5) ? defined : !defined;
			}
			da_push_back(conds, &c);

		} else if (strref_cmp(&name->str, "else") == 0) {
			if (!conds.num)
				pp_error(pp, t, "#else without #ifdef");
			else if (da_end(conds)->in_else)
				pp_error(pp, t, "#else after #else");
			else
				da_end(conds)->in_else = true;

		} else if (strref_cmp(&name->str, "endif") == 0) {
			if (!conds.num)
				pp_error(pp, t, "#endif without #ifdef");
			else
				da_pop_back(conds);

		} else if (strref_cmp(&name->str, "define") == 0) {
			if (!active) {
				/* skipped */
			} else if (rest->type != CFTOKEN_NAME) {
				pp_error(pp, t, "Expected a name after #define");
			} else if (rest[1].type == CFTOKEN_OTHER && strref_cmp(&rest[1].str, "(") == 0) {
				pp_error(pp, t, "Macros with parameters are not supported");
			} else {
				/* The body is stored unexpanded and looked up at use, so A defined as B gives 2
				   once B is defined as 2, even if that line comes later. Spaces at both ends are
				   cut, and an empty body makes the name vanish from the output. */
				struct cf_def def;
				const struct cf_token *body = skip_spaces(rest + 1);
				const struct cf_token *end = body;

				while (!is_line_end(end))
					end++;
				while (end > body && is_space_token(end - 1))
					end--;

				remove_def(pp, &rest->str);
				def.name = *rest;
				da_init(def.tokens);
				if (end > body)
					da_push_back_array(def.tokens, body, (size_t)(end - body));
				da_push_back(pp->defines, &def);
			}

		} else if (strref_cmp(&name->str, "undef") == 0) {
			if (active && rest->type != CFTOKEN_NAME)
				pp_error(pp, t, "Expected a name after #undef");
			else if (active)
				remove_def(pp, &rest->str);

		} else if (strref_cmp(&name->str, "include") == 0) {
			if (active)
				do_include(pp, t, rest, lex, include_depth);

		} else {
			/* Not a directive of ours (a style sheet "#id" selector, say):
			 * the '#' and what follows pass as ordinary tokens. */
			line_start = false;
			if (active)
				emit_token(pp, t, active_defs, 0);
			t++;
			continue;
		}

		/* The directive's line is consumed; its line break stays. */
		while (!is_line_end(t))
			t++;
	}

	for (size_t i = conds.num; i > 0; i--)
		pp_error(pp, conds.array[i - 1].where, "Unterminated #ifdef/#ifndef (missing #endif)");
	da_free(conds);
}

void cf_preprocess_init(struct cf_preprocessor *pp)
{
	pp->lex = NULL;
	pp->ed = NULL;
	da_init(pp->defines);
	da_init(pp->dependencies);
	da_init(pp->tokens);
	pp->error_count = 0;
	pp->expanded_tokens = 0;
}

/* The included lexers hold the text that output tokens and macro bodies point into, so they go
   together with both. */
void cf_preprocess_free(struct cf_preprocessor *pp)
{
	for (size_t i = 0; i < pp->defines.num; i++)
		free_def(pp->defines.array + i);
	for (size_t i = 0; i < pp->dependencies.num; i++) {
		cf_lexer_free(pp->dependencies.array[i]);
		bfree(pp->dependencies.array[i]);
	}
	da_free(pp->defines);
	da_free(pp->dependencies);
	da_free(pp->tokens);
	cf_preprocess_init(pp);
}

bool cf_preprocess(struct cf_preprocessor *pp, struct cf_lexer *lex, struct error_data *ed)
{
	struct cf_token *end;

	/* pp must have been initialised, since the previous run's results are freed first. */
	cf_preprocess_free(pp);
	pp->lex = lex;
	pp->ed = ed;

	if (lex && lex->tokens.num) {
		da_reserve(pp->tokens, lex->tokens.num);
		process_tokens(pp, lex, 0);
		/* process_tokens stops before a lexer's terminator, so the main one is added here once;
		   those of included files are not copied. */
		end = da_push_back_new(pp->tokens);
		*end = *da_end(lex->tokens);
	} else {
		/* Nothing lexed: still hand out a terminated, empty list. */
		end = da_push_back_new(pp->tokens);
		end->lex = lex;
		end->type = CFTOKEN_NONE;
		strref_set(&end->str, "", 0);
		strref_set(&end->unmerged_str, "", 0);
	}

	return pp->error_count == 0;
}

/* The list belongs to pp and lasts until the next cf_preprocess or cf_preprocess_free on it. */
struct cf_token *cf_preprocess_get_tokens(struct cf_preprocessor *pp)
{
	return pp->tokens.array;
}
