/*
 * Checks the log from single lines up to whole folders: the filter for repeated lines, dated file
 * names, pruning, forwarding to a viewer and crash reports. Messages enter through LogTo or
 * WriteLogLine, or through blog once CreateLogFile has installed its handler, and the tests read
 * the files back from scratch folders. The log handler, launchOptions and the viewer target are
 * global, so tests that change them must undo it before the objects involved are gone.
 */
#include "app-test-util.hpp"

#include "app/LaunchOptions.hpp"
#include "app/logging.hpp"

#include <util/platform.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// HandleLogMessage has the signature of a log handler and takes a va_list, with the LogFile as its
// last parameter. The format pointer is passed on unchanged, which the repeat tests rely on.
void LogTo(LogFile &file, int level, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	HandleLogMessage(level, format, args, &file);
	va_end(args);
}

/* A log file in a scratch folder whose lines are read back without their time prefix. */
class LogFileTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Starting from default options keeps the switches of the test program itself from
		// changing what is written.
		saved = launchOptions;
		launchOptions = LaunchOptions();
		path = dir.path().toStdString() + "/log.txt";
		log.Adopt(fopen(path.c_str(), "w+"));
	}
	void TearDown() override { launchOptions = saved; }

	// Reads the file while the log is still open, so each line must have reached it by then.
	std::vector<std::string> Lines()
	{
		std::vector<std::string> lines;
		for (const QByteArray &line : ReadTextFile(QString::fromStdString(path)).split('\n')) {
			// The colons inside the time have no blank after them, so the first ": " ends the
			// prefix: "10:00:01.123: a: b" gives "a: b". A line without it is kept whole.
			int colon = line.indexOf(": ");
			lines.push_back(colon < 0 ? line.toStdString() : line.mid(colon + 2).toStdString());
		}
		// The newline at the end of the file leaves one empty piece after the split. Only that one
		// is dropped; a logged empty line stays.
		if (!lines.empty() && lines.back().empty())
			lines.pop_back();
		return lines;
	}

	// Declared before the log, so the log is destroyed first and the folder after it.
	QTemporaryDir dir;
	std::string path;
	LogFile log;
	LaunchOptions saved;
};

} // namespace

TEST_F(LogFileTest, RepeatFilterKeepsThirtyOneLinesAndSummarises)
{
	// 31 of the 40 lines are written and 9 are held back. The different line then brings out the
	// summary before itself: 31 + 1 + 1 = 33.
	for (int i = 0; i < 40; i++)
		LogTo(log, LOG_INFO, "same line %d", 7);
	LogTo(log, LOG_INFO, "different");

	std::vector<std::string> lines = Lines();
	ASSERT_EQ(lines.size(), 33u);
	EXPECT_EQ(lines[30], "same line 7");
	EXPECT_EQ(lines[31], "Last log entry repeated for 9 more lines");
	EXPECT_EQ(lines[32], "different");
}

TEST_F(LogFileTest, ExactlyThirtyOneRepeatsGiveNoSummary)
{
	// All 31 still fit, so nothing was held back and there is nothing to sum up: 31 + 1 = 32.
	for (int i = 0; i < 31; i++)
		LogTo(log, LOG_INFO, "same line");
	LogTo(log, LOG_INFO, "next");

	std::vector<std::string> lines = Lines();
	ASSERT_EQ(lines.size(), 32u);
	EXPECT_EQ(lines.back(), "next");
}

TEST_F(LogFileTest, CharacterSumDecidesWhatRepeats)
{
	/* Same format pointer; 'Z' adds 90 to the sum: eight more (720) still repeat, nine more (810) do not. */
	const char *format = "%s";
	for (int i = 0; i < 40; i++)
		LogTo(log, LOG_INFO, format, i % 2 ? "x" : "xZZZZZZZZ");
	// No different line follows, so the 9 held back leave no summary.
	EXPECT_EQ(Lines().size(), 31u);

	QTemporaryDir other;
	std::string otherPath = other.path().toStdString() + "/log.txt";
	LogFile distinct;
	distinct.Adopt(fopen(otherPath.c_str(), "w+"));
	for (int i = 0; i < 40; i++)
		LogTo(distinct, LOG_INFO, format, i % 2 ? "x" : "xZZZZZZZZZ");
	distinct.Close();
	EXPECT_EQ(ReadTextFile(QString::fromStdString(otherPath)).count('\n'), 40);
}

TEST_F(LogFileTest, UnfilteredLogWritesEverything)
{
	// The option is read when a message arrives, so setting it after the log was opened is enough.
	// TearDown puts it back.
	launchOptions.unfilteredLog = true;
	for (int i = 0; i < 40; i++)
		LogTo(log, LOG_INFO, "same line");
	EXPECT_EQ(Lines().size(), 40u);
}

TEST_F(LogFileTest, SplitsLinesAndKeepsDebugForVerbose)
{
	// One message becomes three lines: "a", "b" and an empty one for what follows the last
	// newline.
	LogTo(log, LOG_INFO, "a\r\nb\n");
	LogTo(log, LOG_DEBUG, "hidden debug");
	launchOptions.verboseLog = true;
	LogTo(log, LOG_DEBUG, "shown debug");

	EXPECT_EQ(Lines(), std::vector<std::string>({"a", "b", "", "shown debug"}));

	QByteArray raw = ReadTextFile(QString::fromStdString(path));
	EXPECT_EQ(raw.count('\r'), 0);
	/* Every line carries the "%T.mmm: " prefix. */
	EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}: a\n").match(QString::fromUtf8(raw)).hasMatch());
}

TEST(LogNames, ParseLogFileTimestamp)
{
	struct Case {
		bool prefix;
		const char *name;
		// The digits of the date and time are written one after the other as a number, so padded
		// names sort by age. 0 means that the name does not fit: the "Crash " prefix must be there
		// exactly when asked for, and the 21 digits of the row of nines exceed 64 bits.
		uint64_t value;
	} cases[] = {
		{false, "2024-01-02 13-45-07.txt", 20240102134507ull},
		{false, "2024-01-02 13-45-07 (2).txt", 20240102134507ull},
		{true, "Crash 2024-01-02 13-45-07.txt", 20240102134507ull},
		{false, "Crash 2024-01-02 13-45-07.txt", 0},
		{true, "2024-01-02 13-45-07.txt", 0},
		{false, "2024-1-2 3-4-5.txt", 202412345ull},
		{false, "2024-01-02_13-45-07.txt", 0},
		{false, "notes.txt", 0},
		{false, "99999999999-99-99 99-99-99.txt", 0},
		{false, "", 0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ParseLogFileTimestamp(c.prefix, c.name), c.value) << c.name;
}

TEST(LogNames, TimeDateFilenameParsesBack)
{
	std::string name = GenerateTimeDateFilename("txt");
	EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.txt$")
			    .match(QString::fromStdString(name))
			    .hasMatch())
		<< name;
	EXPECT_NE(ParseLogFileTimestamp(false, name.c_str()), 0u);
	EXPECT_NE(ParseLogFileTimestamp(true, ("Crash " + name).c_str()), 0u);
}

namespace {

// The day is padded to two digits, as in real log names. Days that exist already are overwritten,
// not added.
void MakeLogs(const QString &folder, int count, int firstDay)
{
	for (int i = 0; i < count; i++)
		WriteTextFile(QString("%1/2023-05-%2 10-00-00.txt").arg(folder).arg(firstDay + i, 2, 10, QChar('0')),
			      "x");
}

// Hidden files have to be asked for, or entryList would leave them out.
int CountFiles(const QString &folder)
{
	return (int)QDir(folder).entryList(QDir::Files | QDir::Hidden).size();
}

} // namespace

TEST(LogFolders, PruneDeletesAtMostTheOldestOne)
{
	ScratchConfig config;
	QString logs = config.path() + "/tavixlive/logs";

	MakeLogs(logs, 11, 1);
	WriteTextFile(logs + "/readme.txt", "not dated");
	// It carries the oldest date of all and still must not be chosen.
	WriteTextFile(logs + "/.hidden 2000-01-01 00-00-00.txt", "hidden");
	PruneOldestFile(false, "tavixlive/logs", 10);
	EXPECT_FALSE(QFile::exists(logs + "/2023-05-01 10-00-00.txt"));
	EXPECT_EQ(CountFiles(logs), 10 + 2) << "the undated and hidden files stay";

	// Now there are 10 + 4 = 14 dated logs, four too many, yet one call removes just one and
	// leaves 13.
	MakeLogs(logs, 4, 20);
	PruneOldestFile(false, "tavixlive/logs", 10);
	EXPECT_FALSE(QFile::exists(logs + "/2023-05-02 10-00-00.txt"));
	EXPECT_EQ(CountFiles(logs), 13 + 2);

	std::string newest = "unchanged";
	FindNewestFile(false, "tavixlive/logs", newest);
	EXPECT_EQ(newest, "2023-05-23 10-00-00.txt");

	// When no name fits, or the folder does not exist, the output string must keep its old value.
	std::string none = "unchanged";
	FindNewestFile(true, "tavixlive/logs", none);
	EXPECT_EQ(none, "unchanged");
	FindNewestFile(false, "tavixlive/missing", none);
	EXPECT_EQ(none, "unchanged");
}

TEST(LogFolders, LogFileNamesNeverClash)
{
	QTemporaryDir dir;
	std::string folder = dir.path().toStdString();

	LogFile first, second, third;
	// The returned name is the one really used; a taken name gets a counter that starts at 2.
	EXPECT_EQ(first.CreateExclusive(folder, "2024-01-02 13-45-07.txt"), "2024-01-02 13-45-07.txt");
	EXPECT_EQ(second.CreateExclusive(folder, "2024-01-02 13-45-07.txt"), "2024-01-02 13-45-07 (2).txt");
	EXPECT_EQ(third.CreateExclusive(folder, "2024-01-02 13-45-07.txt"), "2024-01-02 13-45-07 (3).txt");

	first.WriteLogLine("p: ", "first run", LOG_INFO);
	second.WriteLogLine("p: ", "second run", LOG_INFO);
	EXPECT_EQ(ReadTextFile(dir.path() + "/2024-01-02 13-45-07.txt"), "p: first run\n");
}

TEST(LogFolders, CreateLogFileOpensPrunesAndInstallsTheHandler)
{
	ScratchConfig config;
	QString logs = config.path() + "/tavixlive/logs";
	MakeLogs(logs, 10, 1);
	WriteTextFile(config.path() + "/tavixlive/crashes/Crash 2023-04-01 10-00-00.txt", "crash");

	log_handler_t oldHandler;
	void *oldParam;
	// CreateLogFile installs a handler that writes to logFile. The old one is put back before
	// logFile goes out of scope, or later messages would go to a destroyed object.
	base_get_log_handler(&oldHandler, &oldParam);
	{
		LogFile logFile;
		ASSERT_TRUE(CreateLogFile(logFile));
		blog(LOG_INFO, "hello from the test");
		base_set_log_handler(oldHandler, oldParam);

		// The newest log of an earlier run, not the one just created.
		EXPECT_EQ(lastLogName, "2023-05-10 10-00-00.txt");
		EXPECT_EQ(lastCrashLogName, "Crash 2023-04-01 10-00-00.txt");
		// Ten old logs, plus this run's, minus the oldest one pruned.
		EXPECT_EQ(CountFiles(logs), 10);
		EXPECT_FALSE(QFile::exists(logs + "/2023-05-01 10-00-00.txt"));
		EXPECT_TRUE(ReadTextFile(logs + "/" + QString::fromStdString(currentLogName))
				    .contains("hello from the test"));
	}
}

namespace {

// Offers the slot AddLine(int,QString) that SetLogViewerTarget looks for. Q_OBJECT in a source
// file needs the moc include at the end.
class ViewerStub : public QObject {
	Q_OBJECT
public:
	QStringList lines;
public slots:
	void AddLine(int, const QString &line) { lines.append(line); }
};

} // namespace

TEST(LogViewerForwarding, LinesArriveQueuedAndStopAfterClearing)
{
	QTemporaryDir dir;
	LogFile log;
	log.Adopt(fopen((dir.path() + "/log.txt").toUtf8().constData(), "w+"));

	auto viewer = std::make_unique<ViewerStub>();
	SetLogViewerTarget(viewer.get());

	std::atomic<bool> stop = false;
	std::thread writer([&] {
		for (int i = 0; i < 200 && !stop; i++)
			log.WriteLogLine("t: ", "from a thread", LOG_WARNING);
	});
	// Joined before the next line is written, so that one is sure to come last: 200 + 1 = 201.
	writer.join();
	log.WriteLogLine("t: ", "from the UI thread", LOG_INFO);
	EXPECT_TRUE(viewer->lines.isEmpty()) << "lines must arrive through the event loop";

	QCoreApplication::processEvents();
	ASSERT_EQ(viewer->lines.size(), 201);
	EXPECT_EQ(viewer->lines.back(), "t: from the UI thread");

	/* The viewer goes away while another thread keeps logging. */
	std::thread busy([&] {
		while (!stop)
			log.WriteLogLine("t: ", "busy", LOG_INFO);
	});
	// The target is cleared before the viewer is destroyed; the other way round, the busy thread
	// could still post to a dead object. The thread is stopped only afterwards, so both steps
	// happen while it logs.
	SetLogViewerTarget(nullptr);
	viewer.reset();
	// Qt discards calls still queued for a destroyed receiver, so this must not reach the old
	// viewer.
	QCoreApplication::processEvents();
	stop = true;
	busy.join();
	QCoreApplication::processEvents();

	/* An object without the slot is refused instead of failing on every line. */
	QObject plain;
	LogCapture capture;
	SetLogViewerTarget(&plain);
	EXPECT_TRUE(capture.Contains("no AddLine(int,QString) slot"));
	log.WriteLogLine("t: ", "still written", LOG_INFO);
	QCoreApplication::processEvents();
}

TEST(CrashReport, ChildTakingSegvWritesAReport)
{
	ScratchConfig config;
	QString crashes = config.path() + "/tavixlive/crashes";
	QDir().mkpath(crashes);
	WriteTextFile(crashes + "/Crash 2001-01-01 00-00-00.txt", "old");
	for (int i = 0; i < 10; i++)
		WriteTextFile(QString("%1/Crash 2002-01-%2 00-00-00.txt").arg(crashes).arg(i + 1, 2, 10, QChar('0')),
			      "x");

	/* The child must see this test's folder: fork it here instead of re-running the test from the top. */
	std::string style = GTEST_FLAG_GET(death_test_style);
	// The other style would start the test again in the child, with a different scratch folder.
	GTEST_FLAG_SET(death_test_style, "fast");
	EXPECT_EXIT(
		{
			InstallCrashHandler();
			raise(SIGSEGV);
		},
		testing::ExitedWithCode(255), "The crash log was saved to:");
	GTEST_FLAG_SET(death_test_style, style);

	QStringList reports = QDir(crashes).entryList({"Crash *.txt"}, QDir::Files, QDir::Name);
	/* The oldest of the eleven was pruned before the new one was written (MaxLogs 10). */
	EXPECT_FALSE(reports.contains("Crash 2001-01-01 00-00-00.txt"));
	// Eleven old reports, minus one pruned, plus the new one. Sorted by name, the new one is last
	// because its date is the latest.
	ASSERT_EQ(reports.size(), 11);
	QString newest = reports.last();
	EXPECT_NE(ParseLogFileTimestamp(true, newest.toUtf8().constData()), 0u);
	QByteArray text = ReadTextFile(crashes + "/" + newest);
	EXPECT_TRUE(text.contains("SIGSEGV")) << text.constData();
	// A report may be readable by neither the group nor others.
	EXPECT_EQ(QFile(crashes + "/" + newest).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

#include "test-log-file.moc"
