#pragma once

/* Translation tables read from locale files: one key="quoted text" per line.
 * A lookup is built once and then only read, from any thread. */

#include "c99defs.h"

VEVADO_EXTERN_C_BEGIN

struct text_lookup;
typedef struct text_lookup lookup_t;

/* New lookup holding the file at `path` (NULL gives an empty lookup); NULL when the file cannot be read; free with
 * text_lookup_destroy. */
EXPORT lookup_t *text_lookup_create(const char *path);
/* Layers the file at `path` over the lookup (its keys win, others fall through); false when the file cannot be read. */
EXPORT bool text_lookup_add(lookup_t *lookup, const char *path);
/* Frees the lookup and every text it handed out; NULL is allowed. */
EXPORT void text_lookup_destroy(lookup_t *lookup);
/* Finds the text for `lookup_val`; `out` is borrowed and stays valid until the lookup is destroyed. */
EXPORT bool text_lookup_getstr(lookup_t *lookup, const char *lookup_val, const char **out);

VEVADO_EXTERN_C_END
