/*
 * Keeps a mutex-guarded table of callbacks keyed by the name in their declaration. Adding parses
 * outside the lock, then checks for a duplicate and appends under it; calling searches the table
 * and invokes what it found after unlocking. Entries stay until the handler is destroyed, which
 * must not overlap with other use of it.
 */
#include "callback/proc.h"
#include "callback/decl.h"
#include "util/bmem.h"
#include "util/base.h"
#include "util/darray.h"
#include "util/threading.h"

struct proc_info {
	struct decl_info decl;
	proc_handler_proc_t proc;
	void *data;
};

struct proc_handler {
	pthread_mutex_t mutex;
	DARRAY(struct proc_info) procs;
};

proc_handler_t *proc_handler_create(void)
{
	proc_handler_t *handler = (proc_handler_t *)bzalloc(sizeof(*handler));
	pthread_mutex_init_value(&handler->mutex);
	return handler;
}

void proc_handler_destroy(proc_handler_t *handler)
{
	if (!handler)
		return;
	for (size_t i = 0; i < handler->procs.num; i++)
		decl_info_free(&handler->procs.array[i].decl);
	da_free(handler->procs);
	pthread_mutex_destroy(&handler->mutex);
	bfree(handler);
}

/* The caller holds the mutex. The result points into the array, which a later push may move, so it
   must not be used after unlocking. */
static struct proc_info *find_proc(proc_handler_t *handler, const char *name)
{
	for (size_t i = 0; i < handler->procs.num; i++) {
		if (strcmp(handler->procs.array[i].decl.name, name) == 0)
			return &handler->procs.array[i];
	}
	return NULL;
}

void proc_handler_add(proc_handler_t *handler, const char *decl_string, proc_handler_proc_t proc, void *data)
{
	struct proc_info pi = {.proc = proc, .data = data};

	if (!handler || !proc)
		return;
	if (!parse_decl_string(&pi.decl, decl_string)) {
		blog(LOG_ERROR, "Procedure declaration invalid: %s", decl_string ? decl_string : "(null)");
		decl_info_free(&pi.decl);
		return;
	}

	pthread_mutex_lock(&handler->mutex);
	if (find_proc(handler, pi.decl.name)) {
		pthread_mutex_unlock(&handler->mutex);
		blog(LOG_WARNING, "Procedure '%s' already exists", pi.decl.name);
		decl_info_free(&pi.decl);
		return;
	}
	/* The copy in the array takes over the strings of pi.decl, which is why this path does not
	   free them. */
	da_push_back(handler->procs, &pi);
	pthread_mutex_unlock(&handler->mutex);
}

bool proc_handler_call(proc_handler_t *handler, const char *name, calldata_t *params)
{
	struct proc_info *pi;
	proc_handler_proc_t proc = NULL;
	void *data = NULL;

	if (!handler || !name)
		return false;

	pthread_mutex_lock(&handler->mutex);
	pi = find_proc(handler, name);
	if (pi) {
		/* Copied out because `pi` may dangle as soon as another thread adds a procedure. */
		proc = pi->proc;
		data = pi->data;
	}
	pthread_mutex_unlock(&handler->mutex);

	/* Called without the lock so a procedure may add or call procedures itself. */
	if (proc)
		proc(data, params);
	return proc != NULL;
}
