#pragma once

/* Signal handlers: named signals, declared up front, delivered synchronously to the
 * connected callbacks in connection order. Emission holds no lock while a callback
 * runs; disconnecting is safe from inside the callback and from any thread. */

#include "util/c99defs.h"
#include "callback/calldata.h"

VEVADO_EXTERN_C_BEGIN

struct signal_handler;
typedef struct signal_handler signal_handler_t;

typedef void (*signal_callback_t)(void *data, calldata_t *cd);
typedef void (*global_signal_callback_t)(void *data, const char *signal, calldata_t *cd);

/* New handler with no signals; caller destroys with signal_handler_destroy. */
EXPORT signal_handler_t *signal_handler_create(void);
/* Drops the creator's hold; memory lives on while reference connections or emissions still use it. NULL is allowed. */
EXPORT void signal_handler_destroy(signal_handler_t *handler);

/* Names the object that emits through `handler`: reference connections call `addref(owner)` on connect and
 * `release(owner)` on disconnect, keeping it alive meanwhile. */
EXPORT void signal_handler_set_owner(signal_handler_t *handler, void (*addref)(void *owner),
				     void (*release)(void *owner), void *owner);

/* Declares a signal from text like "void source_create(ptr source)"; false when invalid or already declared. */
EXPORT bool signal_handler_add(signal_handler_t *handler, const char *signal_decl);
/* Declares every signal of a NULL-terminated array; false when any of them failed. */
EXPORT bool signal_handler_add_array(signal_handler_t *handler, const char **signal_decls);

/* Connects (callback, data) to `signal`; a pair already connected there is not added again. */
EXPORT void signal_handler_connect(signal_handler_t *handler, const char *signal, signal_callback_t callback,
				   void *data);
/* Like signal_handler_connect, and also keeps the handler and its owner alive until disconnected. */
EXPORT void signal_handler_connect_ref(signal_handler_t *handler, const char *signal, signal_callback_t callback,
				       void *data);
/* Disconnects (callback, data); once it returns the callback is never called again, and a call running on
 * another thread has ended (a call running on this thread is not waited for). */
EXPORT void signal_handler_disconnect(signal_handler_t *handler, const char *signal, signal_callback_t callback,
				      void *data);

/* Connects (callback, data) to every signal of the handler; a pair is added once. */
EXPORT void signal_handler_connect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data);
/* Disconnects a global callback with the same guarantees as signal_handler_disconnect. */
EXPORT void signal_handler_disconnect_global(signal_handler_t *handler, global_signal_callback_t callback, void *data);

/* Calls every callback connected to `signal` on this thread, then the global ones; undeclared signals do nothing. */
EXPORT void signal_handler_signal(signal_handler_t *handler, const char *signal, calldata_t *params);

VEVADO_EXTERN_C_END
