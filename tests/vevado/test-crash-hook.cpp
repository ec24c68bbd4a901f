/*
 * Checks that fatal signals and explicit crashes reach the installed crash handler once, by
 * letting a forked child die on purpose. The child installs the hook and runs one crash function,
 * and its handler writes a report into a pipe. The parent reads the pipe to its end and then
 * collects the exit status, so both the report and the way the process ended can be checked.
 */
#include <gtest/gtest.h>

#include "util/base.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int marker_fd = -1;
// Both volatile qualifiers matter: the compiler can neither assume that the pointer is null nor
// drop the write, so a real fault occurs.
volatile int *volatile null_ptr = nullptr;

enum class after_report { exit_cleanly, fault_again, abort_again };
after_report handler_mode = after_report::exit_cleanly;

/* Writes one marker line with the first part of the report, using write() only. */
void crash_handler(const char *format, va_list args, void *param)
{
	/* No allocation here: this runs inside a signal handler. */
	static char line[8192];
	int len = snprintf(line, sizeof(line), "REPORT %s\n", (const char *)param);
	len += vsnprintf(line + len, sizeof(line) - (size_t)len - 8, format, args);
	// vsnprintf returns the untruncated length, so a long report is cut back to 8184. With the
	// 5-byte end marker that makes 8189 of the 8192 bytes.
	if (len > (int)sizeof(line) - 8)
		len = (int)sizeof(line) - 8;
	memcpy(line + len, "\nEND\n", 5);
	ssize_t ignored = write(marker_fd, line, (size_t)len + 5);
	(void)ignored;

	switch (handler_mode) {
	case after_report::exit_cleanly:
		_exit(42);
	case after_report::fault_again:
		*null_ptr = 1;
		break;
	case after_report::abort_again:
		abort();
	}
	// Reached only if the second fault did not end the process; no case expects 43, so the test
	// then fails.
	_exit(43);
}

// Reading the volatile frame after the call rules out a tail call, so the stack really grows. At 4
// KB a level, 8 MB lasts about 2000 calls.
int recurse_forever(int depth)
{
	volatile char frame[4096];
	frame[0] = (char)depth;
	if (depth < 0)
		return 0;
	return recurse_forever(depth + 1) + frame[0];
}

struct crash_case {
	const char *name;
	void (*crash)();
	after_report mode;
	const char *signal_text;
	int exit_code;   /* expected exit status, or -1 */
	int kill_signal; /* expected terminating signal, or 0 */
};

struct child_result {
	std::string output;
	int status = 0;
};

child_result run_child(const crash_case &c)
{
	int fds[2];
	EXPECT_EQ(pipe(fds), 0);
	child_result result;

	pid_t pid = fork();
	if (pid == 0) {
		close(fds[0]);
		alarm(20); /* a hang becomes SIGALRM, never a stuck test */
		marker_fd = fds[1];
		handler_mode = c.mode;
		base_set_crash_handler(crash_handler, (void *)"param-ok");
		base_install_signal_crash_hook();
		c.crash();
		_exit(99);
	}

	// The parent's copy of the write end must be closed, or read would never see end of file.
	close(fds[1]);
	char buf[4096];
	ssize_t n;
	// Read before waiting, as a child blocked on a full pipe could not exit.
	while ((n = read(fds[0], buf, sizeof(buf))) > 0)
		result.output.append(buf, (size_t)n);
	close(fds[0]);
	waitpid(pid, &result.status, 0);
	return result;
}

size_t count(const std::string &hay, const std::string &needle)
{
	size_t n = 0;
	for (size_t pos = hay.find(needle); pos != std::string::npos; pos = hay.find(needle, pos + 1))
		n++;
	return n;
}

} // namespace

TEST(CrashHook, FatalSignalsReachTheCrashHandlerExactlyOnce)
{
	const crash_case cases[] = {
		{"raised SIGSEGV", [] { raise(SIGSEGV); }, after_report::exit_cleanly, "SIGSEGV", 42, 0},
		{"null pointer write", [] { *null_ptr = 7; }, after_report::exit_cleanly, "SIGSEGV", 42, 0},
		{"stack overflow (alternate stack)", [] { recurse_forever(1); }, after_report::exit_cleanly, "SIGSEGV",
		 42, 0},
		{"abort", [] { abort(); }, after_report::exit_cleanly, "SIGABRT", 42, 0},
		{"SIGFPE", [] { raise(SIGFPE); }, after_report::exit_cleanly, "SIGFPE", 42, 0},
		{"bcrash", [] { bcrash("allocation of %d bytes failed", 64); }, after_report::exit_cleanly,
		 "allocation of 64 bytes failed", 42, 0},
		{"handler faults again", [] { raise(SIGBUS); }, after_report::fault_again, "SIGBUS", -1, SIGSEGV},
		{"handler aborts", [] { *null_ptr = 7; }, after_report::abort_again, "SIGSEGV", -1, SIGABRT},
		{"bcrash handler aborts", [] { bcrash("fatal"); }, after_report::abort_again, "fatal", -1, SIGABRT},
	};

	for (const crash_case &c : cases) {
		SCOPED_TRACE(c.name);
		child_result r = run_child(c);

		EXPECT_EQ(count(r.output, "REPORT param-ok\n"), 1u) << r.output;
		EXPECT_NE(r.output.find(c.signal_text), std::string::npos) << r.output;
		// When the handler itself fails, the terminating signal is the second one: SIGBUS is
		// raised and reported, then the null write ends the child with SIGSEGV.
		if (c.exit_code >= 0) {
			ASSERT_TRUE(WIFEXITED(r.status)) << "status " << r.status;
			EXPECT_EQ(WEXITSTATUS(r.status), c.exit_code);
		} else {
			ASSERT_TRUE(WIFSIGNALED(r.status)) << "status " << r.status;
			EXPECT_EQ(WTERMSIG(r.status), c.kill_signal);
		}
	}
}

TEST(CrashHook, ReportCarriesABacktrace)
{
	crash_case c = {"segv", [] { *null_ptr = 1; }, after_report::exit_cleanly, "SIGSEGV", 42, 0};
	child_result r = run_child(c);
	EXPECT_NE(r.output.find("Stack trace:\n"), std::string::npos) << r.output;
	/* backtrace_symbols_fd writes one "[0x...]" line per frame. */
	EXPECT_GE(count(r.output, "[0x"), 3u) << r.output;
}
