/*
 * Delivers named signals to callbacks, which may themselves connect, disconnect or give up the
 * handler during delivery. An emission snapshots the signal's and the global connections under the
 * mutex, then unlocks around each call. A disconnect unlinks the connection and waits until other
 * threads have left its callback, so on return its data can be freed unless the caller is itself
 * inside that callback. The handler is reference counted: its creator, each reference-keeping
 * connection and each running emission hold one, and the last release frees it.
 */
#include "callback/signal.h"
#include "callback/decl.h"
#include "util/bmem.h"
#include "util/base.h"
#include "util/darray.h"
#include "util/threading.h"

/* Every field of a connection is guarded by the handler's mutex. A connection is shared by the signal's list
 * and by every emission that took a snapshot of it; `refs` counts those holders. `runners` lists the threads
 * currently inside its callback (a thread appears once per nested call), so a disconnect can wait for the
 * calls on other threads while never waiting for its own. */
struct connection {
	signal_callback_t callback;
	global_signal_callback_t global_callback;
	void *data;
	/* The connection holds a reference to the handler, and to its owner if there is one, until it
	   is disconnected. */
	bool keeps_ref;
	/* Set when unlinked; emissions that still have the connection in their snapshot then skip it. */
	bool removed;
	long refs;
	DARRAY(pthread_t) runners;
};

/* Held by pointer, so its address survives growth of the signals array and an emission can pass on
   decl.name with the mutex released. */
struct signal_info {
	struct decl_info decl;
	DARRAY(struct connection *) connections;
};

struct signal_handler {
	pthread_mutex_t mutex;
	/* Broadcast when a call into a removed connection returns; disconnects wait on it with
	   `mutex`. */
	pthread_cond_t call_ended;
	/* Changed atomically, because it is updated both with and without the mutex held. */
	volatile long refs;

	DARRAY(struct signal_info *) signals;
	DARRAY(struct connection *) global_connections;

	void (*owner_addref)(void *owner);
	void (*owner_release)(void *owner);
	void *owner;
};

/* Needs the mutex, since `refs` is a plain counter. At 0 neither a list nor a snapshot points here
   any more. */
static void connection_release_locked(struct connection *conn)
{
	if (--conn->refs == 0) {
		da_free(conn->runners);
		bfree(conn);
	}
}

static void connection_list_free(struct connection **list, size_t num)
{
	for (size_t i = 0; i < num; i++)
		connection_release_locked(list[i]);
}

/* Runs unlocked: with the last handler reference gone no emission is left, so each remaining
   connection has just its list's reference and is freed here. */
static void handler_free(signal_handler_t *handler)
{
	for (size_t i = 0; i < handler->signals.num; i++) {
		struct signal_info *si = handler->signals.array[i];
		connection_list_free(si->connections.array, si->connections.num);
		da_free(si->connections);
		decl_info_free(&si->decl);
		bfree(si);
	}
	da_free(handler->signals);
	connection_list_free(handler->global_connections.array, handler->global_connections.num);
	da_free(handler->global_connections);
	pthread_cond_destroy(&handler->call_ended);
	pthread_mutex_destroy(&handler->mutex);
	bfree(handler);
}

static void handler_addref(signal_handler_t *handler)
{
	os_atomic_inc_long(&handler->refs);
}

/* Must be called with the mutex released, because the last release destroys it. */
static void handler_release(signal_handler_t *handler)
{
	if (os_atomic_dec_long(&handler->refs) == 0)
		handler_free(handler);
}

signal_handler_t *signal_handler_create(void)
{
	signal_handler_t *handler = (signal_handler_t *)bzalloc(sizeof(*handler));
	handler->refs = 1;
	pthread_mutex_init_value(&handler->mutex);
	pthread_cond_init(&handler->call_ended, NULL);
	return handler;
}

/* Gives up the creator's reference; the handler lives on while an emission runs or a
   reference-keeping connection remains. */
void signal_handler_destroy(signal_handler_t *handler)
{
	if (handler)
		handler_release(handler);
}

void signal_handler_set_owner(signal_handler_t *handler, void (*addref)(void *owner), void (*release)(void *owner),
			      void *owner)
{
	if (!handler)
		return;
	pthread_mutex_lock(&handler->mutex);
	handler->owner_addref = addref;
	handler->owner_release = release;
	handler->owner = owner;
	pthread_mutex_unlock(&handler->mutex);
}

static struct signal_info *find_signal(signal_handler_t *handler, const char *name)
{
	for (size_t i = 0; i < handler->signals.num; i++) {
		if (strcmp(handler->signals.array[i]->decl.name, name) == 0)
			return handler->signals.array[i];
	}
	return NULL;
}

bool signal_handler_add(signal_handler_t *handler, const char *signal_decl)
{
	struct signal_info *si;
	struct decl_info decl;

	if (!handler)
		return false;
	if (!parse_decl_string(&decl, signal_decl)) {
		blog(LOG_ERROR, "Signal declaration invalid: %s", signal_decl ? signal_decl : "(null)");
		decl_info_free(&decl);
		return false;
	}

	pthread_mutex_lock(&handler->mutex);
	if (find_signal(handler, decl.name)) {
		pthread_mutex_unlock(&handler->mutex);
		blog(LOG_WARNING, "Signal '%s' is already declared", decl.name);
		decl_info_free(&decl);
		return false;
	}
	si = (struct signal_info *)bzalloc(sizeof(*si));
	/* The strings of `decl` now belong to the signal, so this path does not free them. */
	si->decl = decl;
	da_push_back(handler->signals, &si);
	pthread_mutex_unlock(&handler->mutex);
	return true;
}

/* A rejected declaration does not stop the loop: those after it are still added, and the result is
   false. */
bool signal_handler_add_array(signal_handler_t *handler, const char **signal_decls)
{
	bool success = true;

	if (!signal_decls)
		return false;
	for (; *signal_decls; signal_decls++) {
		if (!signal_handler_add(handler, *signal_decls))
			success = false;
	}
	return success;
}

/* Identity is both callback pointers plus `data`, so one callback connected with two different
   data pointers makes two connections. */
static size_t find_connection(struct connection **list, size_t num, signal_callback_t callback,
			      global_signal_callback_t global_callback, void *data)
{
	for (size_t i = 0; i < num; i++) {
		if (list[i]->callback == callback && list[i]->global_callback == global_callback &&
		    list[i]->data == data)
			return i;
	}
	return DARRAY_INVALID;
}

static struct connection *connection_create(signal_callback_t callback, global_signal_callback_t global_callback,
					    void *data, bool keeps_ref)
{
	struct connection *conn = (struct connection *)bzalloc(sizeof(*conn));
	conn->callback = callback;
	conn->global_callback = global_callback;
	conn->data = data;
	conn->keeps_ref = keeps_ref;
	conn->refs = 1;
	return conn;
}

static void connect_internal(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data,
			     bool keeps_ref)
{
	struct signal_info *si;
	struct connection *conn;

	if (!handler || !signal || !callback)
		return;

	pthread_mutex_lock(&handler->mutex);
	si = find_signal(handler, signal);
	if (!si) {
		pthread_mutex_unlock(&handler->mutex);
		blog(LOG_WARNING, "signal_handler_connect: signal '%s' not found", signal);
		return;
	}
	/* Connecting the same pair again does nothing, and the first connection's keeps_ref stands. */
	if (find_connection(si->connections.array, si->connections.num, callback, NULL, data) != DARRAY_INVALID) {
		pthread_mutex_unlock(&handler->mutex);
		return;
	}

	conn = connection_create(callback, NULL, data, keeps_ref);
	da_push_back(si->connections, &conn);

	/* Taken before unlocking so a racing disconnect can never release before this addref happened. */
	if (keeps_ref) {
		/* owner_addref runs with the mutex held, unlike owner_release, which is called after
		   unlocking. */
		handler_addref(handler);
		if (handler->owner_addref)
			handler->owner_addref(handler->owner);
	}
	pthread_mutex_unlock(&handler->mutex);
}

void signal_handler_connect(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
	connect_internal(handler, signal, callback, data, false);
}

void signal_handler_connect_ref(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
	connect_internal(handler, signal, callback, data, true);
}

/* Needs the mutex. Entries of the calling thread are ignored, or a callback disconnecting itself
   would wait for its own return. */
static bool runs_on_other_thread(const struct connection *conn, pthread_t self)
{
	for (size_t i = 0; i < conn->runners.num; i++) {
		if (!pthread_equal(conn->runners.array[i], self))
			return true;
	}
	return false;
}

/* Unlinks the connection at `idx` of `list`, waits for its calls on other threads and returns with the
 * mutex still held. Returns whether it kept references to release. */
static bool detach_connection_locked(signal_handler_t *handler, struct connection **list, size_t *num, size_t idx)
{
	struct connection *conn = list[idx];
	pthread_t self = pthread_self();
	/* Copied now, as the release below may free the connection. */
	bool keeps_ref = conn->keeps_ref;

	/* Marking and unlinking come before the wait, which lets go of the mutex: otherwise emissions
	   could keep starting new calls while we wait. Removing index 1 of 4 moves 4 - 1 - 1 = 2
	   pointers down. */
	conn->removed = true;
	memmove(list + idx, list + idx + 1, (*num - idx - 1) * sizeof(*list));
	(*num)--;

	/* The list's reference is still held here, which keeps `conn` valid through the wait. `list`
	   and `num` must not be used afterwards, since other threads may have changed the array
	   meanwhile. */
	while (runs_on_other_thread(conn, self))
		pthread_cond_wait(&handler->call_ended, &handler->mutex);

	connection_release_locked(conn);
	return keeps_ref;
}

/* The owner goes first, while this connection's own reference still keeps the handler alive. */
static void release_connection_refs(signal_handler_t *handler, void (*owner_release)(void *), void *owner)
{
	if (owner_release)
		owner_release(owner);
	handler_release(handler);
}

void signal_handler_disconnect(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *data)
{
	struct signal_info *si;
	void (*owner_release)(void *);
	void *owner;
	size_t idx;
	bool keeps_ref;

	if (!handler || !signal || !callback)
		return;

	pthread_mutex_lock(&handler->mutex);
	si = find_signal(handler, signal);
	idx = si ? find_connection(si->connections.array, si->connections.num, callback, NULL, data) : DARRAY_INVALID;
	if (idx == DARRAY_INVALID) {
		pthread_mutex_unlock(&handler->mutex);
		return;
	}
	keeps_ref = detach_connection_locked(handler, si->connections.array, &si->connections.num, idx);
	/* Read under the mutex that guards them in signal_handler_set_owner, then used once it is
	   released. */
	owner_release = handler->owner_release;
	owner = handler->owner;
	pthread_mutex_unlock(&handler->mutex);

	/* Last: releasing the owner may destroy it and with it the handler's creator reference. */
	if (keeps_ref)
		release_connection_refs(handler, owner_release, owner);
}

void signal_handler_connect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
	struct connection *conn;

	if (!handler || !callback)
		return;

	pthread_mutex_lock(&handler->mutex);
	if (find_connection(handler->global_connections.array, handler->global_connections.num, NULL, callback, data) ==
	    DARRAY_INVALID) {
		conn = connection_create(NULL, callback, data, false);
		da_push_back(handler->global_connections, &conn);
	}
	pthread_mutex_unlock(&handler->mutex);
}

void signal_handler_disconnect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data)
{
	size_t idx;

	if (!handler || !callback)
		return;

	pthread_mutex_lock(&handler->mutex);
	idx = find_connection(handler->global_connections.array, handler->global_connections.num, NULL, callback, data);
	/* Global connections are created without keeps_ref, so there is nothing to release and the
	   result is ignored. */
	if (idx != DARRAY_INVALID)
		detach_connection_locked(handler, handler->global_connections.array, &handler->global_connections.num,
					 idx);
	pthread_mutex_unlock(&handler->mutex);
}

static void remove_runner(struct connection *conn, pthread_t self)
{
	/* Erases a single entry: in nested emissions the thread is listed once per level, and the
	   outer calls are still running. */
	for (size_t i = conn->runners.num; i > 0; i--) {
		if (pthread_equal(conn->runners.array[i - 1], self)) {
			da_erase(conn->runners, i - 1);
			return;
		}
	}
}

/* Up to 16 connections, local and global together, fit on the stack; from 17 on the snapshot is
   heap allocated. */
#define SNAPSHOT_STACK_SIZE 16

void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *params)
{
	struct connection *stack_snapshot[SNAPSHOT_STACK_SIZE];
	struct connection **snapshot = stack_snapshot;
	struct signal_info *si;
	pthread_t self = pthread_self();
	const char *name;
	size_t count, num_local;

	if (!handler || !signal)
		return;

	pthread_mutex_lock(&handler->mutex);
	si = find_signal(handler, signal);
	/* An undeclared signal is dropped silently, without reaching the global callbacks either. */
	if (!si) {
		pthread_mutex_unlock(&handler->mutex);
		return;
	}

	/* Callbacks run on a snapshot so that none of them is called with the mutex held; connections made
	 * during this emission take effect from the next one. */
	num_local = si->connections.num;
	count = num_local + handler->global_connections.num;
	if (count > SNAPSHOT_STACK_SIZE)
		snapshot = (struct connection **)bmalloc(count * sizeof(*snapshot));
	for (size_t i = 0; i < num_local; i++)
		snapshot[i] = si->connections.array[i];
	/* Global connections follow the signal's own: with 2 local and 1 global, index 2 takes global
	   entry 0. */
	for (size_t i = num_local; i < count; i++)
		snapshot[i] = handler->global_connections.array[i - num_local];
	/* These references keep the connections readable after a disconnect has dropped the list's
	   one. */
	for (size_t i = 0; i < count; i++)
		snapshot[i]->refs++;
	name = si->decl.name;
	/* A callback may give up the creator's reference; this one keeps the mutex and `name` valid
	   until the end. */
	handler_addref(handler);

	/* The mutex is held between callbacks, so each call costs one lock round trip. */
	for (size_t i = 0; i < count; i++) {
		struct connection *conn = snapshot[i];

		/* Checked before each call, so a connection removed by an earlier callback of this
		   emission is not called. */
		if (conn->removed)
			continue;
		/* Registered before unlocking: a disconnect either finds this thread listed and waits, or
		   has already set `removed` and the call is skipped. */
		da_push_back(conn->runners, &self);
		pthread_mutex_unlock(&handler->mutex);

		if (conn->callback)
			conn->callback(conn->data, params);
		else
			conn->global_callback(conn->data, name, params);

		pthread_mutex_lock(&handler->mutex);
		remove_runner(conn, self);
		/* Waiters for different connections share one condition, so all are woken and each
		   rechecks its own runners. */
		if (conn->removed)
			pthread_cond_broadcast(&handler->call_ended);
	}

	for (size_t i = 0; i < count; i++)
		connection_release_locked(snapshot[i]);
	pthread_mutex_unlock(&handler->mutex);

	if (snapshot != stack_snapshot)
		bfree(snapshot);
	/* Comes last, after the unlock, because it may free the handler. */
	handler_release(handler);
}
