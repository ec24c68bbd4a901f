#pragma once

/* Procedure handlers: named procedures, declared by declaration strings, called with call data. */

#include "util/c99defs.h"
#include "callback/calldata.h"

VEVADO_EXTERN_C_BEGIN

struct proc_handler;
typedef struct proc_handler proc_handler_t;

typedef void (*proc_handler_proc_t)(void *data, calldata_t *cd);

/* New handler with no procedures; caller destroys with proc_handler_destroy. */
EXPORT proc_handler_t *proc_handler_create(void);
/* Frees the handler; NULL is allowed. */
EXPORT void proc_handler_destroy(proc_handler_t *handler);

/* Adds the procedure declared by `decl_string` (e.g. "void split_file(out bool split_file_enabled)"); invalid
 * text or a name already taken is logged and ignored. */
EXPORT void proc_handler_add(proc_handler_t *handler, const char *decl_string, proc_handler_proc_t proc, void *data);
/* Calls the procedure `name` on this thread with `params`; false when there is no such procedure. */
EXPORT bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params);

VEVADO_EXTERN_C_END
