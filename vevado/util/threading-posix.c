/*
 * Implements events and counting semaphores on POSIX primitives, plus helpers that set the calling
 * thread's scheduling policy and name. An event is a flag guarded by a mutex: signalling sets it
 * under the lock and wakes waiters, which recheck it, so a signal sent before the wait is not
 * lost. An auto event's flag is consumed by the call that sees it, while a manual one stays set
 * until reset. The feature macro must precede the includes, since glibc's headers need it to
 * declare pthread_setname_np.
 */
#define _GNU_SOURCE
#include "threading.h"
#include "bmem.h"

#include <errno.h>
#include <sched.h>
#include <semaphore.h>
#include <string.h>
#include <time.h>

struct os_event_data {
	pthread_mutex_t mutex;
	pthread_cond_t cond;
	bool signalled;
	bool manual;
};

struct os_sem_data {
	sem_t sem;
};

/* Returns 0 or an errno-style code; `*event` is written only on success. */
int os_event_init(os_event_t **event, enum os_event_type type)
{
	struct os_event_data *data;
	pthread_condattr_t attr;
	int code;

	if (!event)
		return EINVAL;

	data = bzalloc(sizeof(*data));
	code = pthread_mutex_init(&data->mutex, NULL);
	if (code != 0) {
		bfree(data);
		return code;
	}

	/* Timed waits measure against the monotonic clock so a wall-clock jump
	 * cannot stretch or cut them short. */
	code = pthread_condattr_init(&attr);
	if (code == 0) {
		code = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
		if (code == 0)
			code = pthread_cond_init(&data->cond, &attr);
		pthread_condattr_destroy(&attr);
	}
	/* The condition variable is the last thing that can fail, so only the mutex and the memory
	   need undoing here. */
	if (code != 0) {
		pthread_mutex_destroy(&data->mutex);
		bfree(data);
		return code;
	}

	data->manual = type == OS_EVENT_TYPE_MANUAL;
	data->signalled = false;
	*event = data;
	return 0;
}

void os_event_destroy(os_event_t *event)
{
	if (!event)
		return;
	/* No thread may still be waiting on the event or using it. */
	pthread_cond_destroy(&event->cond);
	pthread_mutex_destroy(&event->mutex);
	bfree(event);
}

int os_event_wait(os_event_t *event)
{
	pthread_mutex_lock(&event->mutex);
	/* The loop covers spurious wakeups and the case where another thread consumed an auto event
	   first. */
	while (!event->signalled)
		pthread_cond_wait(&event->cond, &event->mutex);
	if (!event->manual)
		event->signalled = false;
	pthread_mutex_unlock(&event->mutex);
	return 0;
}

static void deadline_after_ms(struct timespec *ts, unsigned long milliseconds)
{
	clock_gettime(CLOCK_MONOTONIC, ts);
	ts->tv_sec += (time_t)(milliseconds / 1000);
	ts->tv_nsec += (long)(milliseconds % 1000) * 1000000L;
	/* Carries into the seconds to keep tv_nsec below one billion: 1500 ms after 10.7 s gives 11 s
	   + 1200000000 ns, which becomes 12 s + 200000000 ns. */
	if (ts->tv_nsec >= 1000000000L) {
		ts->tv_sec += 1;
		ts->tv_nsec -= 1000000000L;
	}
}

int os_event_timedwait(os_event_t *event, unsigned long milliseconds)
{
	struct timespec deadline;
	int code = 0;

	/* Fixed once up front, so repeated wakeups do not extend the total wait. */
	deadline_after_ms(&deadline, milliseconds);

	pthread_mutex_lock(&event->mutex);
	while (!event->signalled) {
		code = pthread_cond_timedwait(&event->cond, &event->mutex, &deadline);
		if (code == ETIMEDOUT)
			break;
	}
	/* The flag decides, not the wait's result: a signal that lands just as the time runs out still
	   counts as success. */
	if (event->signalled) {
		if (!event->manual)
			event->signalled = false;
		code = 0;
	} else {
		code = ETIMEDOUT;
	}
	pthread_mutex_unlock(&event->mutex);
	return code;
}

int os_event_try(os_event_t *event)
{
	int code = EAGAIN;

	pthread_mutex_lock(&event->mutex);
	if (event->signalled) {
		if (!event->manual)
			event->signalled = false;
		code = 0;
	}
	pthread_mutex_unlock(&event->mutex);
	return code;
}

int os_event_signal(os_event_t *event)
{
	int code;

	pthread_mutex_lock(&event->mutex);
	/* Signals do not add up; several before a wait leave one set flag. */
	event->signalled = true;
	/* An auto event releases one waiter; a manual one releases them all. */
	code = event->manual ? pthread_cond_broadcast(&event->cond) : pthread_cond_signal(&event->cond);
	pthread_mutex_unlock(&event->mutex);
	return code;
}

void os_event_reset(os_event_t *event)
{
	pthread_mutex_lock(&event->mutex);
	event->signalled = false;
	pthread_mutex_unlock(&event->mutex);
}

int os_sem_init(os_sem_t **sem, int value)
{
	struct os_sem_data *data;

	if (!sem || value < 0)
		return -1;

	data = bzalloc(sizeof(*data));
	if (sem_init(&data->sem, 0, (unsigned int)value) != 0) {
		bfree(data);
		return -1;
	}
	*sem = data;
	return 0;
}

void os_sem_destroy(os_sem_t *sem)
{
	if (!sem)
		return;
	sem_destroy(&sem->sem);
	bfree(sem);
}

int os_sem_post(os_sem_t *sem)
{
	if (!sem)
		return -1;
	return sem_post(&sem->sem) == 0 ? 0 : -1;
}

int os_sem_wait(os_sem_t *sem)
{
	int ret;

	if (!sem)
		return -1;
	/* A signal handler can interrupt the wait without a post having happened, so EINTR retries. */
	do {
		ret = sem_wait(&sem->sem);
	} while (ret != 0 && errno == EINTR);
	return ret == 0 ? 0 : -1;
}

/* Returns whether the thread was in batch mode before the call, so the result can be passed back
   later to restore it. Threads under other policies, such as real-time ones, are left untouched. */
bool os_set_thread_batch(bool batch)
{
#ifdef SCHED_BATCH
	int policy = sched_getscheduler(0);
	if (policy != SCHED_OTHER && policy != SCHED_BATCH)
		return false;
	struct sched_param param = {0};
	if ((policy == SCHED_BATCH) != batch)
		sched_setscheduler(0, batch ? SCHED_BATCH : SCHED_OTHER, &param);
	return policy == SCHED_BATCH;
#else
	UNUSED_PARAMETER(batch);
	return false;
#endif
}

void os_set_thread_name(const char *name)
{
	/* The kernel keeps 15 characters plus the terminator; longer names are refused, not cut. */
	char buf[16];

	if (!name)
		return;
	strncpy(buf, name, sizeof(buf) - 1);
	/* strncpy writes no terminator when the name fills all 15 bytes. */
	buf[sizeof(buf) - 1] = 0;
	pthread_setname_np(pthread_self(), buf);
}
