/* The main window's log uploads against the local fake upload service: the reply dialog shows the returned
 * address, a failed upload or a reply without an address shows the error box, unreadable or empty files are not
 * sent, and the upload and analysis addresses are settings without which nothing is sent or opened. */

#include "test-toolwindows-fixture.hpp"
#include "test-url-recorder.hpp"
#include "window-watcher.hpp"

#include "app/ZOZApp.hpp"
#include "app/logging.hpp"
#include "dialogs/ZOZLogReply.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>

namespace toolwindowslogstest {

/* The fake upload service (tests/fakes/log-upload/server.py) on a free loopback port. */
class FakeUploadServer {
public:
	// Starts the script and learns its port from the first line it prints: "PORT 40123" gives
	// 40123. False when Python does not start, no such line comes or the number is not positive.
	// Url() is of use only after this returned true.
	bool Start(const QString &logPath)
	{
		std::filesystem::path script = std::filesystem::path(TEST_FAKES_DIR) / "log-upload" / "server.py";
		server.setProgram("python3");
		server.setArguments({QString::fromStdString(script.string()), "--log", logPath});
		server.start();
		if (!server.waitForStarted(10000))
			return false;
		// Waits for a complete line, since one read may bring only part of it. That is at most 100
		// waits of 100 ms, about ten seconds; without a line the prefix check below fails.
		for (int i = 0; i < 100 && !server.canReadLine(); i++)
			server.waitForReadyRead(100);
		QByteArray line = server.readLine().trimmed();
		if (!line.startsWith("PORT "))
			return false;
		// toInt gives 0 for text that is not a number, which the check for a positive port then
		// refuses.
		port = line.mid(5).toInt();
		return port > 0;
	}
	~FakeUploadServer()
	{
		if (server.state() == QProcess::NotRunning)
			return;
		// Closing the script's standard input comes first and leaves it five seconds to end by
		// itself. Only then is it killed, and waited for again so that QProcess is not destroyed
		// with a running child.
		server.closeWriteChannel();
		if (!server.waitForFinished(5000)) {
			server.kill();
			server.waitForFinished(5000);
		}
	}
	QString Url(const char *path) const { return QString("http://127.0.0.1:%1%2").arg(port).arg(path); }

private:
	QProcess server;
	int port = 0;
};

/* What the user saw after an upload: the reply dialog's address or the error box. */
struct Outcome {
	// Counts rather than flags, so that a second dialog after the same upload is noticed.
	int replies = 0;
	QString url;
	bool analyzeShown = false;
	int errorBoxes = 0;
	// Filled from a critical box only; any other message box is counted but leaves both texts
	// empty.
	QString errorTitle;
	QString errorText;
};

class LogUploadTest : public testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(ToolWindowsEngine::Start(config));
		/* The fake is on the loopback address: never through a proxy of the environment. */
		qputenv("no_proxy", "127.0.0.1");
		ASSERT_TRUE(server.Start(config.path() + "/uploads.jsonl"));
		// These names are globals that the tests overwrite, so they are kept here and put back in
		// TearDown.
		savedCurrent = currentLogName;
		savedLast = lastLogName;
		savedCrash = lastCrashLogName;
		main = std::make_unique<ZOZBasic>();
		logMenu = main->findChild<QMenu *>("menuLogFiles");
		crashMenu = main->findChild<QMenu *>("menuCrashLogs");
		ASSERT_TRUE(logMenu && crashMenu);
	}

	void TearDown() override
	{
		// The window goes first, while the engine it was built on is still running.
		main.reset();
		// The address is set on the class and not on the window, so it would outlast the window
		// and reach the next test.
		ZOZBasic::SetLogUploadUrl(QString());
		currentLogName = savedCurrent;
		lastLogName = savedLast;
		lastCrashLogName = savedCrash;
		ToolWindowsEngine::Stop();
	}

	/* Writes `text` as `name` in the logs or crashes folder below the scratch configuration root. */
	void WriteLog(const char *folder, const char *name, const QByteArray &text)
	{
		WriteTextFile(config.path() + "/tavixlive/" + folder + "/" + name, text);
	}

	/* Runs the upload slot `slot`, answers the dialog that follows and reports it. */
	Outcome Upload(const char *slot)
	{
		Outcome outcome;
		bool done = false;
		QTimer poll;
		// The timer is set up before the slot runs because it also fires inside the nested event
		// loop of a modal dialog, where the code after the call cannot act. It answers the dialog
		// from there and records what it showed.
		QObject::connect(&poll, &QTimer::timeout, [&]() {
			QWidget *modal = QApplication::activeModalWidget();
			if (!modal)
				return;
			if (auto *reply = qobject_cast<ZOZLogReply *>(modal)) {
				outcome.replies++;
				outcome.url = reply->findChild<QLineEdit *>("urlEdit")->text();
				// isHidden() tells whether the button itself was hidden, whatever the state of the
				// windows around it.
				outcome.analyzeShown = !reply->findChild<QPushButton *>("analyzeURL")->isHidden();
				reply->reject();
				done = true;
			} else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
				outcome.errorBoxes++;
				if (box->icon() == QMessageBox::Critical) {
					outcome.errorTitle = box->windowTitle();
					outcome.errorText = box->text();
				}
				box->reject();
				done = true;
			}
		});
		poll.start(20);

		// The direct call runs the slot before returning, and no event is handled between it and
		// the next two checks. They therefore see the menus as the slot left them, locked for the
		// time of the upload.
		EXPECT_TRUE(QMetaObject::invokeMethod(main.get(), slot, Qt::DirectConnection));
		EXPECT_FALSE(logMenu->isEnabled());
		EXPECT_FALSE(crashMenu->isEnabled());
		// Up to 1000 waits of 20 ms, about 20 seconds, each of which lets the poll timer and the
		// upload's own events run.
		for (int i = 0; i < 1000 && !done; i++)
			QTest::qWait(20);
		EXPECT_TRUE(done);
		/* Let a second dialog show itself, if the code under test wrongly opens one. */
		QTest::qWait(100);
		EXPECT_TRUE(logMenu->isEnabled());
		EXPECT_TRUE(crashMenu->isEnabled());
		return outcome;
	}

	/* The uploads the fake received, oldest first. */
	QList<QJsonObject> Uploads()
	{
		QList<QJsonObject> uploads;
		for (const QByteArray &line : ReadTextFile(config.path() + "/uploads.jsonl").split('\n')) {
			// The fake writes one JSON object per line; the piece after the last line break is
			// empty and is skipped.
			if (!line.trimmed().isEmpty())
				uploads.append(QJsonDocument::fromJson(line).object());
		}
		return uploads;
	}

	// Declared first and so destroyed last: the server, which logs into this folder, is stopped
	// before it.
	ScratchConfig config;
	FakeUploadServer server;
	std::unique_ptr<ZOZBasic> main;
	QMenu *logMenu = nullptr;
	QMenu *crashMenu = nullptr;
	std::string savedCurrent, savedLast, savedCrash;
};

TEST_F(LogUploadTest, LogsAndCrashReportsAreUploadedAndTheAddressShown)
{
	ZOZBasic::SetLogUploadUrl(server.Url("/upload"));
	WriteLog("logs", "2026-12-16 10-00-00.txt", "current line 1\ncurrent line 2\n");
	WriteLog("logs", "2026-12-15 09-00-00.txt", "previous run\n");
	WriteLog("crashes", "Crash 2026-12-14 08-00-00.txt", "crash report\n");
	// The globals hold bare file names; the code under test finds the folder, "logs" or "crashes",
	// by itself.
	currentLogName = "2026-12-16 10-00-00.txt";
	lastLogName = "2026-12-15 09-00-00.txt";
	lastCrashLogName = "Crash 2026-12-14 08-00-00.txt";

	Outcome current = Upload("on_actionUploadCurrentLog_triggered");
	EXPECT_EQ(current.replies, 1);
	EXPECT_EQ(current.errorBoxes, 0);
	EXPECT_EQ(current.url, "https://logs.invalid/1");
	EXPECT_TRUE(current.analyzeShown);

	Outcome last = Upload("on_actionUploadLastLog_triggered");
	// The fake numbers its replies, so address 2 here and 3 below also show that each slot sent
	// exactly one request.
	EXPECT_EQ(last.url, "https://logs.invalid/2");

	Outcome crash = Upload("on_actionUploadLastCrashLog_triggered");
	EXPECT_EQ(crash.replies, 1);
	EXPECT_EQ(crash.url, "https://logs.invalid/3");
	EXPECT_FALSE(crash.analyzeShown);

	QList<QJsonObject> uploads = Uploads();
	ASSERT_EQ(uploads.size(), 3);
	const char *bodies[] = {"current line 1\ncurrent line 2\n", "previous run\n", "crash report\n"};
	for (int i = 0; i < 3; i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(uploads[i]["content_type"].toString(), "text/plain");
		QString body = uploads[i]["body"].toString();
		EXPECT_TRUE(body.startsWith("ZOZ ")) << body.toStdString();
		EXPECT_TRUE(body.contains(" log file uploaded at ")) << body.toStdString();
		// The blank line parts the added header from the file's text, and the comparison at the
		// end of the body shows that the text itself arrives unchanged.
		EXPECT_TRUE(body.endsWith(QString("\n\n") + bodies[i])) << body.toStdString();
	}
}

TEST_F(LogUploadTest, FailedUploadsAndRepliesWithoutAnAddressShowTheError)
{
	struct Case {
		const char *path;
		const char *errorText; /* the reply shown in the box; null: the transfer's error text */
	};
	// In order: a transfer that fails, a JSON reply with no address in it, and a reply that is not
	// JSON. The last two are shown to the user as received.
	const Case cases[] = {{"/error", nullptr}, {"/nourl", R"({"status": "stored"})"}, {"/notjson", "stored"}};

	WriteLog("logs", "run.txt", "some lines\n");
	currentLogName = "run.txt";

	for (const Case &c : cases) {
		SCOPED_TRACE(c.path);
		ZOZBasic::SetLogUploadUrl(server.Url(c.path));
		Outcome outcome = Upload("on_actionUploadCurrentLog_triggered");
		EXPECT_EQ(outcome.replies, 0);
		EXPECT_EQ(outcome.errorBoxes, 1);
		EXPECT_EQ(outcome.errorTitle, QTStr("LogReturnDialog.ErrorUploadingLog"));
		if (c.errorText)
			EXPECT_EQ(outcome.errorText, c.errorText);
		else
			EXPECT_FALSE(outcome.errorText.isEmpty());
	}
	// One request for each of the three cases: a failure is not tried again.
	EXPECT_EQ(Uploads().size(), 3);
}

TEST_F(LogUploadTest, TheAddressIsASettingAndWithoutItNothingIsSent)
{
	config_t *ini = App()->GetAppConfig();
	ASSERT_TRUE(ini);
	WriteLog("logs", "run.txt", "some lines\n");
	currentLogName = "run.txt";

	// An ASSERT inside the helper only returns from the helper; this wrapper makes the test stop
	// as well.
	ASSERT_NO_FATAL_FAILURE(ExpectLinkNotConfigured(main.get(), "LogUploadUrl", [this]() {
		QMetaObject::invokeMethod(main.get(), "on_actionUploadCurrentLog_triggered", Qt::DirectConnection);
	}));
	// No thread exists, so the request was refused before any upload was begun.
	EXPECT_FALSE(main->logUploadThread);
	EXPECT_TRUE(logMenu->isEnabled());
	EXPECT_TRUE(crashMenu->isEnabled());
	EXPECT_TRUE(Uploads().isEmpty());

	// The same window is used again: the setting is read at each upload, not once when the window
	// is made.
	config_set_string(ini, "Links", "LogUploadUrl", server.Url("/upload").toUtf8().constData());
	Outcome outcome = Upload("on_actionUploadCurrentLog_triggered");
	config_remove_value(ini, "Links", "LogUploadUrl");
	EXPECT_EQ(outcome.replies, 1);
	// Just the second request arrived, which also confirms that the refused one sent nothing
	// later.
	EXPECT_EQ(Uploads().size(), 1);
}

TEST_F(LogUploadTest, TheReplyAnalysisPageIsASettingAndWithoutItNothingOpens)
{
	config_t *ini = App()->GetAppConfig();
	ASSERT_TRUE(ini);
	UrlRecorder urls;
	ZOZLogReply reply(nullptr, "https://logs.invalid/abc", false);

	ASSERT_NO_FATAL_FAILURE(
		ExpectLinkNotConfigured(&reply, "LogAnalysisUrl", [&reply]() { reply.on_analyzeURL_clicked(); }));
	EXPECT_TRUE(urls.opened.isEmpty());

	// The blanks around the address are deliberate: the address opened below must come without
	// them.
	config_set_string(ini, "Links", "LogAnalysisUrl", " https://analyze.invalid/from-settings ");
	reply.on_analyzeURL_clicked();
	ASSERT_EQ(urls.opened.size(), 1);
	// Only the part before the query is compared.
	EXPECT_EQ(urls.opened[0].toString(QUrl::RemoveQuery), "https://analyze.invalid/from-settings");
	config_remove_value(ini, "Links", "LogAnalysisUrl");
}

TEST_F(LogUploadTest, UnreadableOrEmptyFilesAreNotSent)
{
	ZOZBasic::SetLogUploadUrl(server.Url("/upload"));
	WriteLog("logs", "empty.txt", "");
	LogCapture log;

	// The first file exists but is empty, the second was never written.
	for (const char *name : {"empty.txt", "missing.txt"}) {
		SCOPED_TRACE(name);
		currentLogName = name;
		ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), "on_actionUploadCurrentLog_triggered",
						      Qt::DirectConnection));
		// Checked without waiting, so the refusal has to happen within the slot itself.
		EXPECT_TRUE(logMenu->isEnabled());
		EXPECT_FALSE(main->logUploadThread);
	}
	EXPECT_TRUE(log.Contains("Failed to read log file "));
	EXPECT_TRUE(log.Contains("missing.txt"));
	// An empty file is passed over silently; only the one that cannot be read is logged.
	EXPECT_FALSE(log.Contains("empty.txt"));
	EXPECT_TRUE(Uploads().isEmpty());
}

} // namespace toolwindowslogstest
