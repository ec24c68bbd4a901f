#pragma once

#include "c99defs.h"

VEVADO_EXTERN_C_BEGIN

/* Log levels. */
enum {
	LOG_ERROR = 100,
	LOG_WARNING = 200,
	LOG_INFO = 300,
	LOG_DEBUG = 400,
};

/* Log handler: receives the raw format pointer and the argument list, may be
 * called on any thread concurrently; one blog call is one handler call. */
typedef void (*log_handler_t)(int lvl, const char *msg, va_list args, void *p);

EXPORT void base_get_log_handler(log_handler_t *handler, void **param);
/* Sets the log handler; NULL restores the default (stderr). */
EXPORT void base_set_log_handler(log_handler_t handler, void *param);
/* Sets the crash handler: called once on the crashing thread, never returns. */
EXPORT void base_set_crash_handler(void (*handler)(const char *, va_list, void *), void *param);

EXPORT void blogva(int log_level, const char *format, va_list args);
/* Logs a printf-style message at `log_level`; every call site passes a literal format. */
EXPORT void blog(int log_level, const char *format, ...) PRINTFATTR(2, 3);
/* Reports a fatal error through the crash handler; never returns. */
EXPORT void bcrash(const char *format, ...) PRINTFATTR(1, 2) __attribute__((noreturn));

/* Installs POSIX signal handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) that
 * pass a backtrace text to the crash handler. */
EXPORT void base_install_signal_crash_hook(void);

VEVADO_EXTERN_C_END
