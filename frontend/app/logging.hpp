#pragma once

/* The program's log: one file per run below "tavixlive/logs" with a time prefix on every line and a filter for runs
 * of repeated lines; discovery and pruning of dated files; Qt message forwarding; the profiler dump at exit. */

#include <QtGlobal>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class QObject;
class QString;
class QMessageLogContext;

/* The dashed line that frames a block of the log (a profile, a scene collection, the studio mode). */
inline constexpr char logSeparatorLine[] = "------------------------------------------------";

/* The log file of this run and the state of its repeat filter; handed to the engine's log handler as its context. */
class LogFile {
public:
	LogFile() = default;
	~LogFile();
	LogFile(const LogFile &) = delete;
	LogFile &operator=(const LogFile &) = delete;

	/* Creates `path` exclusively (never truncating another run's file); on a clash tries "<name> (2).<ext>", " (3)"
	 * and so on. Returns the name actually used (file part only), empty on failure. */
	std::string CreateExclusive(const std::string &folder, const std::string &name);

	/* Wraps an already opened stream (tests); the LogFile closes it. */
	void Adopt(FILE *file);

	bool IsOpen() const { return file != nullptr; }
	void Close();

	/* Writes prefix + text and a line break under the file lock, then forwards the line to the log viewer. */
	void WriteLogLine(const std::string &prefix, const char *text, int level);

	/* The repeat filter: true when the line (same format pointer, character sum within 765 of the last distinct
	 * one) is the 32nd or later of a run and must be dropped; writes the "Last log entry repeated" summary when a
	 * new run starts after more than 31 lines. */
	bool IsRepeatedLogLine(const char *format, const char *text);

private:
	FILE *file = nullptr;
	std::mutex fileMutex;
	std::mutex filterMutex;
	const char *lastFormat = nullptr;
	int lastCharSum = 0;
	int repeatCount = 0;
};

/* Name of this run's log file, of the newest log before it and of the newest crash report (UI thread). */
extern std::string currentLogName;
extern std::string lastLogName;
extern std::string lastCrashLogName;

/* "YYYY-MM-DD HH-MM-SS.<extension>" from the local time now. */
std::string GenerateTimeDateFilename(const char *extension);

/* Local time now as "%T.mmm" (13:45:07.042). */
std::string LogTimeString();

/* The date and time of a dated file name as the number whose digits are year, month, day, hour, minute and second
 * as written; with `hasPrefix` a leading word ("Crash") is required; 0 for any other name. */
uint64_t ParseLogFileTimestamp(bool hasPrefix, const char *name);

/* Deletes the oldest dated file of `folder` (below the configuration root) when more than `maxLogs` exist; at most
 * one file per call, and never the file named `keep` (which still counts). */
void PruneOldestFile(bool hasPrefix, const char *folder, uint64_t maxLogs, const char *keep = nullptr);

/* PruneOldestFile with global.ini General/MaxLogs, or 10 when that is not a positive number. */
void PruneOldestFile(bool hasPrefix, const char *folder, const char *keep = nullptr);

/* Sets `out` to the newest dated file name of `folder` (below the configuration root); unchanged when none. */
void FindNewestFile(bool hasPrefix, const char *folder, std::string &out);

/* Opens this run's log file below "tavixlive/logs", prunes the folder and installs the log handler; false when the
 * file could not be created. */
bool CreateLogFile(LogFile &logFile);

/* The engine log handler; `param` is the LogFile. */
void HandleLogMessage(int level, const char *format, va_list args, void *param);

/* Makes `viewer` (an object with the slot "AddLine(int,QString)", or nullptr) receive every written line through a
 * queued call; safe against logging threads. */
void SetLogViewerTarget(QObject *viewer);

/* Resolves the crash folder now and installs the engine's signal hook with WriteCrashReport as crash handler. */
void InstallCrashHandler();

/* The engine crash handler: writes "tavixlive/crashes/Crash <date>.txt" with async-signal-safe calls only, names it
 * on standard error and ends the process with -1; never returns. */
void WriteCrashReport(const char *format, va_list args, void *param);

/* Qt message handler of the running program: warnings at warning level, critical and fatal at error level. */
void ForwardQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

/* Qt message handler until the log is open: "[LEVEL] message (file:line function)". */
void FormatQtMessage(QtMsgType type, const QMessageLogContext &context, const QString &message);

/* Stops the profiler, prints its snapshot and writes it next to the logs as "<log name>.csv.gz". */
void StopProfiler();
