#pragma once

/* Parser of declaration strings such as "void source_create(ptr source)" or
 * "void split_file(out bool split_file_enabled)". */

#include "util/c99defs.h"
#include "util/darray.h"

VEVADO_EXTERN_C_BEGIN

enum call_param_type {
	CALL_PARAM_TYPE_VOID,
	CALL_PARAM_TYPE_INT,
	CALL_PARAM_TYPE_FLOAT,
	CALL_PARAM_TYPE_BOOL,
	CALL_PARAM_TYPE_PTR,
	CALL_PARAM_TYPE_STRING,
};

#define CALL_PARAM_IN (1 << 0)
#define CALL_PARAM_OUT (1 << 1)

struct decl_param {
	char *name; /* bmalloc'd */
	enum call_param_type type;
	uint32_t flags; /* CALL_PARAM_IN and/or CALL_PARAM_OUT; IN when neither keyword is given */
};

struct decl_info {
	char *name; /* bmalloc'd */
	enum call_param_type return_type;
	DARRAY(struct decl_param) params;
};

/* Parses `decl_string` into `decl` (caller frees with decl_info_free, even on failure); false when invalid. */
EXPORT bool parse_decl_string(struct decl_info *decl, const char *decl_string);
/* Frees the name and parameters of `decl` and leaves it empty. */
EXPORT void decl_info_free(struct decl_info *decl);

VEVADO_EXTERN_C_END
