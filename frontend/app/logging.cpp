/*
 * Writes the program's log, crash reports and profiler dumps as dated files, and keeps their
 * number down through names that parse back into sortable numbers. A message passes from the
 * engine's handler through the repeat filter to the file and then, by a queued call, to the log
 * viewer. The crash path shares only the name parser with the rest and otherwise works from static
 * buffers filled in beforehand, so InstallCrashHandler must run again whenever the configuration
 * folder or MaxLogs changes. CreateLogFile has to come before StopProfiler's dump, which borrows
 * the log's name.
 */
#include "logging.hpp"

#include "LaunchOptions.hpp"
#include "ZOZApp.hpp"
#include "config-paths.hpp"
#include "util/global-ini-keys.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/platform.h>
#include <util/profiler.h>

#include <QFileInfo>
#include <QMetaMethod>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <cerrno>
#include <dirent.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

std::string currentLogName;
std::string lastLogName;
std::string lastCrashLogName;

/* ---------------------------------------------------------------------- */
/* Dated file names                                                       */

std::string GenerateTimeDateFilename(const char *extension)
{
	time_t now = time(nullptr);
	struct tm cur;
	char file[256];

	localtime_r(&now, &cur);
	// Zero padding keeps the digit count fixed, which ParseLogFileTimestamp needs for its numbers
	// to sort by time.
	snprintf(file, sizeof(file), "%d-%02d-%02d%c%02d-%02d-%02d.%s", cur.tm_year + 1900, cur.tm_mon + 1, cur.tm_mday,
		 ' ', cur.tm_hour, cur.tm_min, cur.tm_sec, extension);
	return file;
}

std::string LogTimeString()
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	time_t now = ts.tv_sec;
	struct tm cur;
	localtime_r(&now, &cur);

	char buf[80];
	size_t len = strftime(buf, sizeof(buf), "%T", &cur);
	// ".042" and its terminator take five bytes. Milliseconds are cut, not rounded: 42,999,999 ns
	// gives .042, so the fraction can never reach 1000.
	if (len > 0 && sizeof(buf) - len > 5)
		snprintf(buf + len, sizeof(buf) - len, ".%03u", (unsigned)(ts.tv_nsec / 1000000));
	return buf;
}

/* Tokens as the engine's base lexer splits them (letter runs, digit runs, single other characters, white space
 * skipped), read without allocating so the crash handler can use the same rule. */
enum TimestampToken { TokenEnd, TokenAlpha, TokenDigit, TokenOther };

static bool IsAlpha(char c)
{
	return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

static bool IsDigit(char c)
{
	return c >= '0' && c <= '9';
}

static bool IsBlank(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Moves `p` past one token and leaves `start` at its first character. `len` is not set on
// TokenEnd, so callers must test the kind before they read it.
static TimestampToken NextToken(const char *&p, const char *&start, size_t &len)
{
	while (IsBlank(*p))
		p++;
	start = p;
	if (!*p)
		return TokenEnd;
	if (IsAlpha(*p)) {
		while (IsAlpha(*p))
			p++;
	} else if (IsDigit(*p)) {
		while (IsDigit(*p))
			p++;
	} else {
		p++;
		/* One multi-byte character is one token. */
		while (((unsigned char)*start & 0x80) && ((unsigned char)*p & 0xC0) == 0x80)
			p++;
	}
	len = (size_t)(p - start);
	return IsAlpha(*start) ? TokenAlpha : IsDigit(*start) ? TokenDigit : TokenOther;
}

// Appends decimal digits to `value` and returns false before the step that would overflow. The
// test is the rearranged form of value * 10 + d <= UINT64_MAX, so it cannot wrap itself.
static bool AppendDigits(uint64_t &value, const char *digits, size_t len)
{
	for (size_t i = 0; i < len; i++) {
		uint64_t d = (uint64_t)(digits[i] - '0');
		if (value > (UINT64_MAX - d) / 10)
			return false;
		value = value * 10 + d;
	}
	return true;
}

// "2024-03-05 14-07-09.txt" gives 20240305140709. Day and hour are two number tokens in a row
// because the blank between them is skipped. Whatever follows the seconds is ignored, so
// "2024-03-05 14-07-09 (2).txt" gets the same value as the name without a counter.
uint64_t ParseLogFileTimestamp(bool hasPrefix, const char *name)
{
	if (!name)
		return 0;

	const char *p = name;
	const char *start;
	size_t len;

	// Without the prefix flag a name such as "Crash 2024-..." fails at the first number, so the
	// two kinds of file are never mixed up.
	if (hasPrefix && NextToken(p, start, len) != TokenAlpha)
		return 0;

	/* year - month - day hour - minute - second */
	static const bool isNumber[] = {true, false, true, false, true, true, false, true, false, true};
	uint64_t value = 0;
	for (bool number : isNumber) {
		TimestampToken t = NextToken(p, start, len);
		if (number) {
			if (t != TokenDigit || !AppendDigits(value, start, len))
				return 0;
		} else if (t != TokenOther || len != 1 || *start != '-') {
			return 0;
		}
	}
	return value;
}

void PruneOldestFile(bool hasPrefix, const char *folder, uint64_t maxLogs, const char *keep)
{
	std::string path = GetAppConfigPathString(folder);
	os_dir_t *dir = path.empty() ? nullptr : os_opendir(path.c_str());
	if (!dir)
		return;

	uint64_t oldestTs = 0;
	std::string oldest;
	uint64_t count = 0;
	while (struct os_dirent *ent = os_readdir(dir)) {
		if (ent->directory || ent->d_name[0] == '.')
			continue;
		uint64_t ts = ParseLogFileTimestamp(hasPrefix, ent->d_name);
		// Zero means "not a dated name", so foreign files are neither counted nor deleted. It also
		// lets `oldestTs` use 0 for "none found yet".
		if (!ts)
			continue;
		count++;
		/* Counted but never deleted: a clock set back can make this run's own file look the oldest. */
		if (keep && strcmp(ent->d_name, keep) == 0)
			continue;
		if (!oldestTs || ts < oldestTs) {
			oldestTs = ts;
			oldest = ent->d_name;
		}
	}
	os_closedir(dir);

	// The unlink waits until the folder has been read and closed. With a limit of 10, 11 dated
	// files lose one and 10 lose none.
	if (count > maxLogs && !oldest.empty()) {
		std::string victim = path + "/" + oldest;
		os_unlink(victim.c_str());
	}
}

// Falls back to 10 while there is no application object or global configuration, which lets
// InstallCrashHandler call it early in the start.
static uint64_t MaxLogsSetting()
{
	static const uint64_t defaultMaxLogs = 10;
	ZOZApp *app = App();
	config_t *global = app ? app->GetGlobalConfig() : nullptr;
	/* Text, negative and out-of-range values read as 0, which would prune every log. */
	uint64_t maxLogs = global ? cfg::get_uint(global, global_ini::General::MaxLogs) : 0;
	return maxLogs ? maxLogs : defaultMaxLogs;
}

void PruneOldestFile(bool hasPrefix, const char *folder, const char *keep)
{
	PruneOldestFile(hasPrefix, folder, MaxLogsSetting(), keep);
}

void FindNewestFile(bool hasPrefix, const char *folder, std::string &out)
{
	std::string path = GetAppConfigPathString(folder);
	os_dir_t *dir = path.empty() ? nullptr : os_opendir(path.c_str());
	if (!dir)
		return;

	uint64_t newestTs = 0;
	while (struct os_dirent *ent = os_readdir(dir)) {
		if (ent->directory || ent->d_name[0] == '.')
			continue;
		uint64_t ts = ParseLogFileTimestamp(hasPrefix, ent->d_name);
		// Undated names parse as 0 and can never pass this test. Of two files with the same time,
		// the one listed first stays.
		if (ts > newestTs) {
			newestTs = ts;
			out = ent->d_name;
		}
	}
	os_closedir(dir);
}

/* ---------------------------------------------------------------------- */
/* Log file and handler                                                   */

static std::mutex viewerMutex;
static QObject *logViewer = nullptr;
static QMetaMethod logViewerAddLine;

// A viewer without the slot is treated as nullptr and so also clears the former target. The lookup
// and its warning come before the lock, because the warning may itself be forwarded and would then
// wait for viewerMutex on the same thread.
void SetLogViewerTarget(QObject *viewer)
{
	QMetaMethod addLine;
	if (viewer) {
		int index = viewer->metaObject()->indexOfMethod("AddLine(int,QString)");
		if (index < 0) {
			blog(LOG_WARNING, "Log viewer target has no AddLine(int,QString) slot");
			viewer = nullptr;
		} else {
			addLine = viewer->metaObject()->method(index);
		}
	}

	std::lock_guard<std::mutex> lock(viewerMutex);
	logViewer = viewer;
	logViewerAddLine = addLine;
}

static void ForwardToViewer(int level, const std::string &line)
{
	/* Anything logged while posting (a Qt warning) must not come back here and take the lock again. */
	static thread_local bool forwarding = false;
	if (forwarding)
		return;
	forwarding = true;

	/* The viewer clears itself on the UI thread before it dies, and that waits for this lock, so the object is
	 * alive while the call is posted; the call itself runs on the viewer's thread. */
	{
		std::lock_guard<std::mutex> lock(viewerMutex);
		if (logViewer)
			logViewerAddLine.invoke(logViewer, Qt::QueuedConnection, Q_ARG(int, level),
						Q_ARG(QString, QString::fromUtf8(line.c_str())));
	}
	forwarding = false;
}

// The log handler holds a plain pointer to this object, so it must be detached before the object
// goes, as TavixMain does.
LogFile::~LogFile()
{
	Close();
}

void LogFile::Close()
{
	std::lock_guard<std::mutex> lock(fileMutex);
	if (file)
		fclose(file);
	file = nullptr;
}

void LogFile::Adopt(FILE *f)
{
	// Close takes fileMutex itself and the mutex is not recursive, so it has to finish before the
	// lock below.
	Close();
	std::lock_guard<std::mutex> lock(fileMutex);
	file = f;
}

// Puts the counter before the extension: "a.txt" with 2 becomes "a (2).txt", and 1 leaves the name
// as it is. The date stays in front, where the parser expects it.
static std::string NameWithCounter(const std::string &name, int n)
{
	if (n < 2)
		return name;
	size_t dot = name.rfind('.');
	std::string counter = " (" + std::to_string(n) + ")";
	return dot == std::string::npos ? name + counter : name.substr(0, dot) + counter + name.substr(dot);
}

std::string LogFile::CreateExclusive(const std::string &folder, const std::string &name)
{
	Close();

	/* Names have one-second resolution: another instance started in the same second must not lose its log. */
	for (int n = 1; n < 1000; n++) {
		std::string candidate = NameWithCounter(name, n);
		std::string path = folder + "/" + candidate;
		int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
		if (fd < 0) {
			// Only a name clash is worth another try. Any other error, such as a missing folder,
			// would meet the next name too.
			if (errno == EEXIST)
				continue;
			return std::string();
		}
		FILE *f = fdopen(fd, "w+");
		if (!f) {
			// The stream did not take over the descriptor, so it must be closed here.
			close(fd);
			return std::string();
		}
		Adopt(f);
		return candidate;
	}
	return std::string();
}

void LogFile::WriteLogLine(const std::string &prefix, const char *text, int level)
{
	std::string line = prefix + text;
	{
		std::lock_guard<std::mutex> lock(fileMutex);
		if (!file)
			return;
		fputs(line.c_str(), file);
		fputc('\n', file);
		// Flushing after each line keeps the log complete up to a crash, since WriteCrashReport
		// leaves through _exit, which does not flush streams.
		fflush(file);
	}
	// Called after the file lock is released: a message logged while posting comes back through
	// this method and would block on fileMutex.
	ForwardToViewer(level, line);
}

// The sum is compared with the first line of the run, not the previous one, so slow drift does
// ends a run in time. Formats are compared by pointer, which in effect means the same call site.
// "fps 30" and "fps 31" from one call differ by 1 and count as repeats.
bool LogFile::IsRepeatedLogLine(const char *format, const char *text)
{
	int sum = 0;
	for (const char *p = text; *p; p++)
		sum += (signed char)*p;

	std::lock_guard<std::mutex> lock(filterMutex);
	if (launchOptions.unfilteredLog)
		return false;

	if (format == lastFormat && abs(sum - lastCharSum) < 765) {
		// The first line of a run resets the count, so its second line takes 0 and its 32nd takes
		// 30, the first to be dropped.
		int taken = repeatCount++;
		return taken >= 30;
	}

	// A run of 40 lines leaves repeatCount at 39, so the summary reports the 9 that were dropped.
	// It goes straight to the file, and fileMutex is taken inside filterMutex; code holding
	// fileMutex must therefore never ask for filterMutex.
	if (repeatCount > 30) {
		std::string summary = LogTimeString() + ": Last log entry repeated for " +
				      std::to_string(repeatCount - 30) + " more lines";
		std::lock_guard<std::mutex> fileLock(fileMutex);
		if (file) {
			fputs(summary.c_str(), file);
			fputc('\n', file);
			fflush(file);
		}
	}
	lastFormat = format;
	lastCharSum = sum;
	repeatCount = 0;
	return false;
}

// Reads the kernel's tracer process id once and keeps the answer, so a debugger attached after the
// first message is not noticed.
static bool DebuggerAttached()
{
	static int traced = -1;
	static std::once_flag once;
	std::call_once(once, [] {
		traced = 0;
		FILE *f = fopen("/proc/self/status", "r");
		if (!f)
			return;
		char line[256];
		while (fgets(line, sizeof(line), f)) {
			if (strncmp(line, "TracerPid:", 10) == 0) {
				traced = atoi(line + 10) != 0;
				break;
			}
		}
		fclose(f);
	});
	return traced == 1;
}

void HandleLogMessage(int level, const char *format, va_list args, void *param)
{
	LogFile *logFile = static_cast<LogFile *>(param);
	char text[8192];
	// Longer messages are cut to 8191 characters.
	vsnprintf(text, sizeof(text), format, args);

	if (DebuggerAttached()) {
		static std::mutex debuggerMutex;
		std::lock_guard<std::mutex> lock(debuggerMutex);
		fprintf(stderr, "%s\n", text);
	}

	// Higher levels mean more detail, so this drops debug messages unless verbose logging is on.
	// The debugger output above has already received them.
	if (level > LOG_INFO && !launchOptions.verboseLog)
		return;
	if (!logFile || logFile->IsRepeatedLogLine(format, text))
		return;

	// One prefix serves the whole message: "a\r\nb" becomes two lines with the same time. The
	// repeat filter has likewise judged the message as a whole.
	std::string prefix = LogTimeString() + ": ";
	char *line = text;
	for (;;) {
		char *nl = strchr(line, '\n');
		if (!nl)
			break;
		*nl = 0;
		if (nl > line && nl[-1] == '\r')
			nl[-1] = 0;
		logFile->WriteLogLine(prefix, line, level);
		line = nl + 1;
	}
	logFile->WriteLogLine(prefix, line, level);
}

bool CreateLogFile(LogFile &logFile)
{
	// Both searches must precede the creation of the new file, or this run's own log would be
	// found as the last one.
	FindNewestFile(false, "tavixlive/logs", lastLogName);
	FindNewestFile(true, "tavixlive/crashes", lastCrashLogName);

	currentLogName = GenerateTimeDateFilename("txt");
	std::string folder = GetAppConfigPathString("tavixlive/logs");
	std::string name = folder.empty() ? std::string() : logFile.CreateExclusive(folder, currentLogName);
	if (name.empty()) {
		blog(LOG_ERROR, "Failed to open log file");
		return false;
	}
	// The name may have gained a counter, and both the pruning below and the profiler dump need
	// the real one.
	currentLogName = name;

	PruneOldestFile(false, "tavixlive/logs", currentLogName.c_str());
	base_set_log_handler(HandleLogMessage, &logFile);
	return true;
}

/* ---------------------------------------------------------------------- */
/* Crash reports                                                          */

/* Everything the crash handler needs is resolved beforehand: it runs in a signal handler and may only use
 * async-signal-safe calls (no allocation, no locale, no stdio). */
static char crashFolder[4096];
static uint64_t crashMaxLogs = 10;
static long crashUtcOffset = 0;
static char crashText[153600];

void InstallCrashHandler()
{
	std::string folder = GetAppConfigPathString("tavixlive/crashes");
	char absPath[4096];
	// An absolute path keeps the report in place if the working directory changes later. When it
	// cannot be resolved, the path stays as given.
	if (!folder.empty() && os_get_abs_path(folder.c_str(), absPath, sizeof(absPath)))
		folder = absPath;
	snprintf(crashFolder, sizeof(crashFolder), "%s", folder.c_str());

	crashMaxLogs = MaxLogsSetting();

	time_t now = time(nullptr);
	struct tm local;
	localtime_r(&now, &local);
	// The handler cannot call localtime_r, so it adds this offset to UTC. A later clock change for
	// summer time shows only after another install.
	crashUtcOffset = local.tm_gmtoff;

	base_set_crash_handler(WriteCrashReport, nullptr);
	base_install_signal_crash_hook();
}

// Bounded text writer for the crash handler. `p` stands on the terminator and `left` counts the
// bytes from there, terminator included, so it must start at 1 or more. Text that does not fit is
// cut.
struct SafeText {
	char *p;
	size_t left;

	void Put(const char *s)
	{
		while (*s && left > 1) {
			*p++ = *s++;
			left--;
		}
		*p = 0;
	}

	// Digits are collected from the lowest up, padded with zeros and then reversed: 5 with width 2
	// gives "05". Negative values print as 0, and `width` must stay below 24 to leave room for the
	// terminator.
	void PutNumber(long value, int width)
	{
		char digits[24];
		int n = 0;
		unsigned long v = value < 0 ? 0 : (unsigned long)value;
		do {
			digits[n++] = (char)('0' + v % 10);
			v /= 10;
		} while (v && n < (int)sizeof(digits));
		while (n < width && n < (int)sizeof(digits))
			digits[n++] = '0';
		char out[24];
		int o = 0;
		while (n)
			out[o++] = digits[--n];
		out[o] = 0;
		Put(out);
	}
};

/* Civil date from days since 1970-01-01 (proleptic Gregorian). */
static void CivilFromDays(long z, long &y, unsigned &m, unsigned &d)
{
	// Moves day 0 to 0000-03-01, so that years start in March and a leap day comes last. Day 0 of
	// 1970 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year,
	// which gives 1 January and, after the last line's correction, 1970.
	z += 719468;
	long era = (z >= 0 ? z : z - 146096) / 146097;
	unsigned doe = (unsigned)(z - era * 146097);
	unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
	y = (long)yoe + era * 400;
	unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
	unsigned mp = (5 * doy + 2) / 153;
	d = doy - (153 * mp + 2) / 5 + 1;
	m = mp < 10 ? mp + 3 : mp - 9;
	y += m <= 2;
}

static void SafeCrashName(char *buf, size_t size, int counter)
{
	struct timespec ts;
	clock_gettime(CLOCK_REALTIME, &ts);
	long secs = (long)ts.tv_sec + crashUtcOffset;
	// Rounds down for times before 1970 as well: -1 second is day -1 with 86399 seconds left, or
	// 23:59:59.
	long days = secs >= 0 ? secs / 86400 : (secs - 86399) / 86400;
	long rem = secs - days * 86400;
	long year;
	unsigned month, day;
	CivilFromDays(days, year, month, day);

	SafeText t{buf, size};
	t.Put("Crash ");
	t.PutNumber(year, 4);
	t.Put("-");
	t.PutNumber(month, 2);
	t.Put("-");
	t.PutNumber(day, 2);
	t.Put(" ");
	t.PutNumber(rem / 3600, 2);
	t.Put("-");
	t.PutNumber(rem / 60 % 60, 2);
	t.Put("-");
	t.PutNumber(rem % 60, 2);
	if (counter > 1) {
		t.Put(" (");
		t.PutNumber(counter, 1);
		t.Put(")");
	}
	t.Put(".txt");
}

// Matches the record layout the kernel fills in for getdents64; `d_reclen` leads to the next
// record. The system call is used directly because opendir may allocate memory.
struct LinuxDirent64 {
	uint64_t d_ino;
	int64_t d_off;
	unsigned short d_reclen;
	unsigned char d_type;
	char d_name[];
};

static void SafePruneCrashes()
{
	int dirFd = open(crashFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dirFd < 0)
		return;

	char buf[4096] __attribute__((aligned(8)));
	char oldest[256] = "";
	uint64_t oldestTs = 0;
	uint64_t count = 0;
	for (;;) {
		long n = syscall(SYS_getdents64, dirFd, buf, sizeof(buf));
		if (n <= 0)
			break;
		for (long off = 0; off < n;) {
			LinuxDirent64 *ent = (LinuxDirent64 *)(buf + off);
			off += ent->d_reclen;
			if (ent->d_name[0] == '.' || ent->d_type == DT_DIR)
				continue;
			uint64_t ts = ParseLogFileTimestamp(true, ent->d_name);
			if (!ts)
				continue;
			count++;
			if (!oldestTs || ts < oldestTs) {
				oldestTs = ts;
				// The name must be copied out, since the next system call overwrites `buf`.
				size_t len = strnlen(ent->d_name, sizeof(oldest) - 1);
				memcpy(oldest, ent->d_name, len);
				oldest[len] = 0;
			}
		}
	}
	if (count > crashMaxLogs && oldest[0])
		unlinkat(dirFd, oldest, 0);
	close(dirFd);
}

static void WriteAll(int fd, const char *text, size_t len)
{
	// A write may take only part of the text, so the rest is sent again. Errors other than an
	// interruption end it silently, as there is nowhere left to report them.
	while (len) {
		ssize_t n = write(fd, text, len);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return;
		text += n;
		len -= (size_t)n;
	}
}

void WriteCrashReport(const char *format, va_list args, void *)
{
	// The plain "%s" form is copied by hand because vsnprintf is not async-signal-safe.
	if (format && strcmp(format, "%s") == 0) {
		const char *text = va_arg(args, const char *);
		SafeText t{crashText, sizeof(crashText)};
		t.Put(text ? text : "");
	} else {
		/* Fatal errors reported outside a signal handler (allocation failure) come with other formats. */
		vsnprintf(crashText, sizeof(crashText), format ? format : "", args);
	}
	crashText[sizeof(crashText) - 1] = 0;

	SafePruneCrashes();

	char path[sizeof(crashFolder) + 64];
	int fd = -1;
	for (int counter = 1; counter < 100 && fd < 0; counter++) {
		SafeText p{path, sizeof(path)};
		p.Put(crashFolder);
		p.Put("/");
		SafeCrashName(p.p, p.left, counter);
		fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
		// Only an existing name moves on to the next counter. On any other failure the report goes
		// to standard error instead.
		if (fd < 0 && errno != EEXIST)
			break;
	}

	static const char header[] = "ZOZ has crashed!\n";
	WriteAll(STDERR_FILENO, header, sizeof(header) - 1);
	if (fd >= 0) {
		WriteAll(fd, crashText, strlen(crashText));
		close(fd);
		static const char saved[] = "The crash log was saved to:\n";
		WriteAll(STDERR_FILENO, saved, sizeof(saved) - 1);
		WriteAll(STDERR_FILENO, path, strlen(path));
		WriteAll(STDERR_FILENO, "\n", 1);
	} else {
		WriteAll(STDERR_FILENO, crashText, strlen(crashText));
	}
	// Skips destructors and exit handlers, which could hang or fail in a broken process. A status
	// of -1 reaches the parent as 255.
	_exit(ExitStartupFailure & 0xff);
}

/* ---------------------------------------------------------------------- */
/* Qt messages                                                            */

void ForwardQtMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
	QByteArray text = message.toUtf8();
	switch (type) {
	case QtWarningMsg:
		// The text is passed as an argument, never as the format, because it may contain percent
		// signs.
		blog(LOG_WARNING, "%s", text.constData());
		break;
	case QtCriticalMsg:
	case QtFatalMsg:
		blog(LOG_ERROR, "%s", text.constData());
		break;
	default:
		break;
	}
}

void FormatQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
	const char *word = "INFO";
	int level = LOG_INFO;
	switch (type) {
	case QtDebugMsg:
		word = "DEBUG";
		level = LOG_DEBUG;
		break;
	case QtWarningMsg:
		word = "WARNING";
		level = LOG_WARNING;
		break;
	case QtCriticalMsg:
		word = "CRITICAL";
		level = LOG_ERROR;
		break;
	case QtFatalMsg:
		word = "FATAL";
		level = LOG_ERROR;
		break;
	case QtInfoMsg:
		break;
	}

	QString file = context.file ? QFileInfo(QString::fromUtf8(context.file)).fileName() : QString();
	QString function = context.function ? QString::fromUtf8(context.function) : QString();
	// All five values are filled in by one call, so a "%1" inside the message is not replaced in
	// turn.
	QString text = QStringLiteral("[%1] %2 (%3:%4 %5)")
			       .arg(QLatin1String(word), message, file, QString::number(context.line), function);
	blog(level, "%s", text.toUtf8().constData());

	if (type == QtFatalMsg)
		abort();
}

/* ---------------------------------------------------------------------- */
/* Profiler                                                               */

static void WriteProfilerSnapshot(profiler_snapshot_t *snap)
{
	// "2024-03-05 14-07-09.txt" gives "2024-03-05 14-07-09.csv.gz", a name PruneOldestFile can
	// date. When the start ended before a log was named, nothing is saved.
	size_t dot = currentLogName.rfind('.');
	if (currentLogName.empty() || dot == std::string::npos)
		return;

	std::string name = "tavixlive/profiler_data/" + currentLogName.substr(0, dot) + ".csv.gz";
	std::string path = GetAppConfigPathString(name.c_str());
	if (path.empty() || !profiler_snapshot_dump_csv_gz(snap, path.c_str()))
		blog(LOG_WARNING, "Could not save profiler data to '%s'", path.c_str());
}

void StopProfiler()
{
	profiler_stop();
	// The snapshot has to be taken before profiler_free discards the collected data, and it is
	// released separately at the end.
	profiler_snapshot_t *snap = profile_snapshot_create();
	profiler_print(snap);
	profiler_print_time_between_calls(snap);
	WriteProfilerSnapshot(snap);
	profiler_free();
	profile_snapshot_free(snap);
}
