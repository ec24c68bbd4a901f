#pragma once

/* Threads, events, semaphores and atomics. Atomics are compiler builtins so the
 * header serves C and C++ callers alike. */

#include "c99defs.h"
#include <pthread.h>

VEVADO_EXTERN_C_BEGIN

/* ---- atomics (sequentially consistent) ---- */

#define VEVADO_ATOMIC_OPS(suffix, type)                                                                                \
	static inline type os_atomic_load_##suffix(const volatile type *ptr)                                           \
	{                                                                                                              \
		return __atomic_load_n(ptr, __ATOMIC_SEQ_CST);                                                         \
	}                                                                                                              \
	static inline void os_atomic_store_##suffix(volatile type *ptr, type val)                                      \
	{                                                                                                              \
		__atomic_store_n(ptr, val, __ATOMIC_SEQ_CST);                                                          \
	}                                                                                                              \
	static inline type os_atomic_set_##suffix(volatile type *ptr, type val)                                        \
	{                                                                                                              \
		return __atomic_exchange_n(ptr, val, __ATOMIC_SEQ_CST);                                                \
	}                                                                                                              \
	static inline bool os_atomic_compare_swap_##suffix(volatile type *ptr, type old_val, type new_val)             \
	{                                                                                                              \
		return __atomic_compare_exchange_n(ptr, &old_val, new_val, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST); \
	}                                                                                                              \
	static inline bool os_atomic_compare_exchange_##suffix(volatile type *ptr, type *old_val, type new_val)        \
	{                                                                                                              \
		return __atomic_compare_exchange_n(ptr, old_val, new_val, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);  \
	}

VEVADO_ATOMIC_OPS(long, long)
VEVADO_ATOMIC_OPS(bool, bool)
typedef void *os_atomic_ptr_t;
VEVADO_ATOMIC_OPS(ptr, os_atomic_ptr_t)

static inline long os_atomic_inc_long(volatile long *val)
{
	return __atomic_add_fetch(val, 1, __ATOMIC_SEQ_CST);
}
static inline long os_atomic_dec_long(volatile long *val)
{
	return __atomic_sub_fetch(val, 1, __ATOMIC_SEQ_CST);
}

/* ---- mutexes ---- */

static inline int pthread_mutex_init_value(pthread_mutex_t *mutex)
{
	pthread_mutex_t init_val = PTHREAD_MUTEX_INITIALIZER;
	*mutex = init_val;
	return pthread_mutex_init(mutex, NULL);
}

static inline int pthread_mutex_init_recursive(pthread_mutex_t *mutex)
{
	pthread_mutexattr_t attr;
	int ret = pthread_mutexattr_init(&attr);
	if (ret == 0) {
		ret = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
		if (ret == 0)
			ret = pthread_mutex_init(mutex, &attr);
		pthread_mutexattr_destroy(&attr);
	}
	return ret;
}

/* ---- events ---- */

enum os_event_type {
	OS_EVENT_TYPE_AUTO,
	OS_EVENT_TYPE_MANUAL,
};

typedef struct os_event_data os_event_t;
typedef struct os_sem_data os_sem_t;

/* Creates an event into *event; returns 0 on success. Caller destroys. */
EXPORT int os_event_init(os_event_t **event, enum os_event_type type);
EXPORT void os_event_destroy(os_event_t *event);
/* Blocks until signalled; returns 0. */
EXPORT int os_event_wait(os_event_t *event);
/* Returns 0 when signalled within `milliseconds`, ETIMEDOUT otherwise. */
EXPORT int os_event_timedwait(os_event_t *event, unsigned long milliseconds);
/* Returns 0 when signalled, EAGAIN otherwise; never blocks. */
EXPORT int os_event_try(os_event_t *event);
EXPORT int os_event_signal(os_event_t *event);
EXPORT void os_event_reset(os_event_t *event);

/* Counting semaphore; returns 0 on success. */
EXPORT int os_sem_init(os_sem_t **sem, int value);
EXPORT void os_sem_destroy(os_sem_t *sem);
EXPORT int os_sem_post(os_sem_t *sem);
EXPORT int os_sem_wait(os_sem_t *sem);

/* Names the calling thread (truncated to the system limit). */
EXPORT void os_set_thread_name(const char *name);

/* Marks the calling thread as a long computation that needs no quick wake-up (encoding, decoding), or unmarks it,
 * without changing its share of the CPU: threads that must run on time (the render loop) then get the processor
 * first when they wake. Threads it starts from then on are marked alike. Threads under a real-time or idle policy
 * are left as they are. Returns whether the thread was marked before. */
EXPORT bool os_set_thread_batch(bool batch);

VEVADO_EXTERN_C_END
