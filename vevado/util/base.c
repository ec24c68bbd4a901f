/*
 * Routes log and crash messages through handlers the program can replace. blog gathers its
 * arguments for blogva, which copies the current handler and its parameter under the mutex and
 * calls the handler after unlocking; bcrash hands its message to the crash handler and then
 * aborts. Both defaults write to stderr.
 */
#include "base.h"
#include "threading.h"

#include <stdio.h>
#include <stdlib.h>

static void def_log_handler(int log_level, const char *format, va_list args, void *param)
{
	char out[8192];
	const char *prefix = "info";

	UNUSED_PARAMETER(param);
	/* Text beyond 8191 characters is cut off; vsnprintf terminates what fits. */
	vsnprintf(out, sizeof(out), format, args);

	switch (log_level) {
	case LOG_DEBUG:
		prefix = "debug";
		break;
	case LOG_WARNING:
		prefix = "warning";
		break;
	case LOG_ERROR:
		prefix = "error";
		break;
	}
	fprintf(stderr, "%s: %s\n", prefix, out);
}

static void def_crash_handler(const char *format, va_list args, void *param)
{
	UNUSED_PARAMETER(param);
	vfprintf(stderr, format, args);
	fputc('\n', stderr);
	abort();
}

/* Handler and its parameter are swapped as a pair under a lock; the call itself
 * is made without it so handlers run concurrently. */
static pthread_mutex_t handler_mutex = PTHREAD_MUTEX_INITIALIZER;
static log_handler_t log_handler = def_log_handler;
static void *log_param = NULL;
static void (*crash_handler)(const char *, va_list, void *) = def_crash_handler;
static void *crash_param = NULL;

void base_get_log_handler(log_handler_t *handler, void **param)
{
	pthread_mutex_lock(&handler_mutex);
	if (handler)
		*handler = log_handler;
	if (param)
		*param = log_param;
	pthread_mutex_unlock(&handler_mutex);
}

void base_set_log_handler(log_handler_t handler, void *param)
{
	pthread_mutex_lock(&handler_mutex);
	log_handler = handler ? handler : def_log_handler;
	/* The parameter belongs to the given handler, so it is dropped when the default comes back. */
	log_param = handler ? param : NULL;
	pthread_mutex_unlock(&handler_mutex);
}

void base_set_crash_handler(void (*handler)(const char *, va_list, void *), void *param)
{
	pthread_mutex_lock(&handler_mutex);
	crash_handler = handler ? handler : def_crash_handler;
	crash_param = handler ? param : NULL;
	pthread_mutex_unlock(&handler_mutex);
}

void blogva(int log_level, const char *format, va_list args)
{
	log_handler_t handler;
	void *param;

	base_get_log_handler(&handler, &param);
	/* A thread that got this far may still run the old handler after base_set_log_handler has
	   returned, so the old parameter must stay valid until such calls end. */
	handler(log_level, format, args, param);
}

void blog(int log_level, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	blogva(log_level, format, args);
	va_end(args);
}

static volatile bool crashing = false;

void bcrash(const char *format, ...)
{
	va_list args;
	void (*handler)(const char *, va_list, void *);
	void *param;

	/* A second crash while reporting the first goes straight out. */
	if (os_atomic_set_bool(&crashing, true))
		abort();

	handler = crash_handler;
	param = crash_param;

	va_start(args, format);
	handler(format, args, param);
	va_end(args);
	/* Reached when the handler returns; the process ends here all the same. */
	abort();
}
