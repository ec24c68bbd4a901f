/* POSIX signal hook that turns fatal signals into one call of the crash handler. */

#define _GNU_SOURCE

#include "base.h"

#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define MAX_FRAMES 128
#define TEXT_SIZE 65536
#define ALT_STACK_SIZE (256 * 1024)

static const int hooked_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

/* Everything the handler touches is prepared at install time: it must not
 * allocate, and the first backtrace() call may load libgcc. */
static char crash_text[TEXT_SIZE];
static char alt_stack[ALT_STACK_SIZE];
static int trace_pipe[2] = {-1, -1};
static volatile long handling_tid = 0;
static pthread_once_t install_once = PTHREAD_ONCE_INIT;

struct text_buf {
	char *p;
	size_t left;
};

static void put_str(struct text_buf *b, const char *s)
{
	while (*s && b->left > 1) {
		*b->p++ = *s++;
		b->left--;
	}
	*b->p = 0;
}

static void put_uint(struct text_buf *b, unsigned long long v, unsigned base)
{
	char digits[32];
	int n = 0;
	do {
		digits[n++] = "0123456789abcdef"[v % base];
		v /= base;
	} while (v && n < (int)sizeof(digits));

	char out[40];
	int o = 0;
	if (base == 16) {
		out[o++] = '0';
		out[o++] = 'x';
	}
	while (n)
		out[o++] = digits[--n];
	out[o] = 0;
	put_str(b, out);
}

static const char *signal_name(int sig)
{
	switch (sig) {
	case SIGSEGV:
		return "SIGSEGV";
	case SIGBUS:
		return "SIGBUS";
	case SIGILL:
		return "SIGILL";
	case SIGFPE:
		return "SIGFPE";
	case SIGABRT:
		return "SIGABRT";
	}
	return "signal";
}

/* Reads what backtrace_symbols_fd wrote into the pipe; both ends are
 * non-blocking, so a full pipe loses frames instead of hanging. */
static void put_backtrace(struct text_buf *b)
{
	void *frames[MAX_FRAMES];
	int count = backtrace(frames, MAX_FRAMES);

	if (trace_pipe[1] < 0) {
		put_str(b, "(no backtrace available)\n");
		return;
	}

	backtrace_symbols_fd(frames, count, trace_pipe[1]);
	for (;;) {
		if (b->left <= 1)
			break;
		ssize_t n = read(trace_pipe[0], b->p, b->left - 1);
		if (n <= 0)
			break;
		b->p += n;
		b->left -= (size_t)n;
	}
	*b->p = 0;
}

static void die_with_default(int sig)
{
	sigset_t set;
	signal(sig, SIG_DFL);
	sigemptyset(&set);
	sigaddset(&set, sig);
	sigprocmask(SIG_UNBLOCK, &set, NULL);
	raise(sig);
	_exit(128 + sig);
}

static void crash_signal_handler(int sig, siginfo_t *info, void *context)
{
	long tid = (long)syscall(SYS_gettid);
	long expected = 0;
	(void)context;

	if (!__atomic_compare_exchange_n(&handling_tid, &expected, tid, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
		/* A fault inside the crash handling itself ends the process; a
		 * fault on another thread waits for the first report to end it. */
		if (expected == tid)
			die_with_default(sig);
		for (;;) {
			struct timespec ts = {1, 0};
			nanosleep(&ts, NULL);
		}
	}

	struct text_buf b = {crash_text, sizeof(crash_text)};
	put_str(&b, "Unhandled ");
	put_str(&b, signal_name(sig));
	put_str(&b, " (signal ");
	put_uint(&b, (unsigned)sig, 10);
	put_str(&b, ")");
	if (info && sig != SIGABRT) {
		put_str(&b, " at address ");
		put_uint(&b, (unsigned long long)(uintptr_t)info->si_addr, 16);
	}
	put_str(&b, " in thread ");
	put_uint(&b, (unsigned long long)tid, 10);
	put_str(&b, "\n\nStack trace:\n");
	put_backtrace(&b);

	/* bcrash calls the handler only for the first crash of the process (a
	 * handler that aborts comes back here and ends in die_with_default). */
	bcrash("%s", crash_text);
}

static void install_hook(void)
{
	void *warmup[2];
	backtrace(warmup, 2);

	if (pipe2(trace_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
		trace_pipe[0] = trace_pipe[1] = -1;
		blog(LOG_WARNING, "crash hook: no pipe for backtraces, reports will lack them");
	}

	stack_t ss;
	memset(&ss, 0, sizeof(ss));
	ss.ss_sp = alt_stack;
	ss.ss_size = sizeof(alt_stack);
	if (sigaltstack(&ss, NULL) != 0)
		blog(LOG_WARNING, "crash hook: sigaltstack failed, stack overflows will not be reported");

	struct sigaction sa;
	memset(&sa, 0, sizeof(sa));
	sa.sa_sigaction = crash_signal_handler;
	sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
	sigemptyset(&sa.sa_mask);
	for (size_t i = 0; i < sizeof(hooked_signals) / sizeof(hooked_signals[0]); i++)
		sigaddset(&sa.sa_mask, hooked_signals[i]);

	for (size_t i = 0; i < sizeof(hooked_signals) / sizeof(hooked_signals[0]); i++) {
		if (sigaction(hooked_signals[i], &sa, NULL) != 0)
			blog(LOG_WARNING, "crash hook: could not hook signal %d", hooked_signals[i]);
	}
}

void base_install_signal_crash_hook(void)
{
	pthread_once(&install_once, install_hook);
}
