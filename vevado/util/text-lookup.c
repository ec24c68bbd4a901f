#include "text-lookup.h"
#include "bmem.h"
#include "darray.h"

#include <stdio.h>
#include <string.h>

/* Each file is read into one block and parsed in place: keys and unescaped
 * values become terminated strings inside it. Blocks live until destroy, so a
 * text handed out stays valid even when a later layer overrides its key. The
 * table maps every key to the text of the topmost layer that has it. */

struct lookup_entry {
	const char *key;
	const char *value;
	uint64_t hash;
};

struct text_lookup {
	DARRAY(char *) blocks;
	struct lookup_entry *table; /* open addressing, power-of-two size */
	size_t capacity;
	size_t count;
};

#define MIN_CAPACITY 64

static uint64_t hash_key(const char *key)
{
	uint64_t hash = 14695981039346656037ULL;
	for (const unsigned char *p = (const unsigned char *)key; *p; p++) {
		hash ^= *p;
		hash *= 1099511628211ULL;
	}
	return hash;
}

static struct lookup_entry *find_slot(struct lookup_entry *table, size_t capacity, const char *key, uint64_t hash)
{
	size_t mask = capacity - 1;
	size_t idx = (size_t)hash & mask;

	for (;;) {
		struct lookup_entry *e = table + idx;
		if (!e->key || (e->hash == hash && strcmp(e->key, key) == 0))
			return e;
		idx = (idx + 1) & mask;
	}
}

static void grow_table(struct text_lookup *lookup)
{
	size_t new_capacity = lookup->capacity ? lookup->capacity * 2 : MIN_CAPACITY;
	struct lookup_entry *table = (struct lookup_entry *)bzalloc(new_capacity * sizeof(struct lookup_entry));

	for (size_t i = 0; i < lookup->capacity; i++) {
		struct lookup_entry *e = lookup->table + i;
		if (e->key)
			*find_slot(table, new_capacity, e->key, e->hash) = *e;
	}

	bfree(lookup->table);
	lookup->table = table;
	lookup->capacity = new_capacity;
}

static void set_entry(struct text_lookup *lookup, const char *key, const char *value)
{
	uint64_t hash = hash_key(key);
	struct lookup_entry *e;

	/* keep the load at or below one half so probe runs stay short */
	if ((lookup->count + 1) * 2 > lookup->capacity)
		grow_table(lookup);

	e = find_slot(lookup->table, lookup->capacity, key, hash);
	if (!e->key) {
		e->key = key;
		e->hash = hash;
		lookup->count++;
	}
	e->value = value;
}

static inline bool is_blank(char ch)
{
	return ch == ' ' || ch == '\t';
}

/* Parses one line in place; malformed lines are left alone. */
static void parse_line(struct text_lookup *lookup, char *line, char *end)
{
	char *key, *key_end, *eq, *r, *w, *value;

	if (end > line && end[-1] == '\r')
		end--;

	key = line;
	while (key < end && is_blank(*key))
		key++;
	if (key == end || *key == '#' || *key == ';')
		return;

	eq = (char *)memchr(key, '=', (size_t)(end - key));
	if (!eq)
		return;

	key_end = eq;
	while (key_end > key && is_blank(key_end[-1]))
		key_end--;
	if (key_end == key)
		return;

	r = eq + 1;
	while (r < end && is_blank(*r))
		r++;
	if (r == end || *r != '"')
		return;

	/* Unescaped text is never longer than its source, so it is written over
	 * the source starting at the opening quote. */
	value = w = r++;
	for (;;) {
		char ch;

		if (r >= end)
			return; /* no closing quote */
		ch = *r++;
		if (ch == '"')
			break;
		if (ch != '\\' || r >= end) {
			*w++ = ch;
			continue;
		}

		ch = *r++;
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
		case '"':
		case '\\':
			*w++ = ch;
			break;
		default:
			*w++ = '\\';
			*w++ = ch;
			break;
		}
	}

	*w = 0;
	*key_end = 0;
	set_entry(lookup, key, value);
}

static void parse_block(struct text_lookup *lookup, char *text, size_t len)
{
	char *p = text, *end = text + len;

	if (len >= 3 && memcmp(text, "\xEF\xBB\xBF", 3) == 0)
		p += 3;

	while (p < end) {
		char *nl = (char *)memchr(p, '\n', (size_t)(end - p));
		char *line_end = nl ? nl : end;

		parse_line(lookup, p, line_end);
		p = line_end + 1;
	}
}

static char *read_file(const char *path, size_t *size)
{
	FILE *f;
	char *buf = NULL;
	size_t len = 0, capacity = 0;

	if (!path)
		return NULL;
	f = fopen(path, "rb");
	if (!f)
		return NULL;

	for (;;) {
		size_t n;
		if (capacity - len < 4096) {
			size_t new_capacity = capacity ? capacity * 2 : 8192;
			char *grown = (char *)bmalloc(new_capacity + 1);
			if (buf)
				memcpy(grown, buf, len);
			bfree(buf);
			buf = grown;
			capacity = new_capacity;
		}
		n = fread(buf + len, 1, capacity - len, f);
		len += n;
		if (n == 0)
			break;
	}

	if (ferror(f)) {
		fclose(f);
		bfree(buf);
		return NULL;
	}
	fclose(f);

	buf[len] = 0;
	*size = len;
	return buf;
}

lookup_t *text_lookup_create(const char *path)
{
	lookup_t *lookup = (lookup_t *)bzalloc(sizeof(lookup_t));

	if (path && !text_lookup_add(lookup, path)) {
		text_lookup_destroy(lookup);
		return NULL;
	}
	return lookup;
}

bool text_lookup_add(lookup_t *lookup, const char *path)
{
	size_t size = 0;
	char *text;

	if (!lookup)
		return false;

	text = read_file(path, &size);
	if (!text)
		return false;

	da_push_back(lookup->blocks, &text);
	parse_block(lookup, text, size);
	return true;
}

void text_lookup_destroy(lookup_t *lookup)
{
	if (!lookup)
		return;

	for (size_t i = 0; i < lookup->blocks.num; i++)
		bfree(lookup->blocks.array[i]);
	da_free(lookup->blocks);
	bfree(lookup->table);
	bfree(lookup);
}

bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out)
{
	struct lookup_entry *e;

	if (!lookup || !lookup_val || !lookup->count)
		return false;

	e = find_slot(lookup->table, lookup->capacity, lookup_val, hash_key(lookup_val));
	if (!e->key)
		return false;
	if (out)
		*out = e->value;
	return true;
}
