/* RemoteTextThread against the local TLS fake: GET, POST with a content type, and a failing request. */

#include "test-update-support.hpp"

#include <dialogs/ZOZAbout.hpp>
#include <net/FetchRemoteFile.hpp>
#include <net/SupportersList.hpp>
#include <net/RemoteTextThread.hpp>

#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>

namespace {

// Each test talks to the fake server of the base fixture, with the fetch settings changed for its
// duration.
class RemoteText : public FakeChannelSuite {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(fake);
		RemoteFetchSettings s;
		// The fake's certificate is signed by its own authority, so TLS checks succeed only if
		// that authority's file is given to the fetch code.
		s.caFile = fake->Path("ca.pem").toStdString();
		SetRemoteFetchSettings(s);
	}
	// The settings are shared, so the defaults are put back for tests that do not use the fake.
	void TearDown() override { SetRemoteFetchSettings(RemoteFetchSettings()); }

	/* Runs the thread and returns its one (text, error) result. */
	std::pair<QString, QString> Run(RemoteTextThread &thread)
	{
		// The spy is attached before the start so that a quick result is not missed. It records in
		// the emitting thread, so its count can be read after wait() without running an event
		// loop.
		QSignalSpy spy(&thread, &RemoteTextThread::Result);
		thread.start();
		EXPECT_TRUE(thread.wait(30000));
		EXPECT_EQ(spy.count(), 1);
		// EXPECT_EQ does not stop the function, so this check prevents indexing into an empty spy.
		if (spy.count() != 1)
			return {};
		return {spy[0][0].toString(), spy[0][1].toString()};
	}
};

} // namespace

TEST_F(RemoteText, GetPostAndFailure)
{
	fake->WriteFile("supporters.json", R"([{"name": "A", "link": "", "amount": 1}])");

	RemoteTextThread get(fake->BaseUrl() + "supporters.json", "application/json");
	auto [text, error] = Run(get);
	EXPECT_EQ(text, R"([{"name": "A", "link": "", "amount": 1}])");
	EXPECT_TRUE(error.isEmpty());

	// The third argument supplies a body and makes the request a POST. The fake answers with JSON
	// that repeats the body and its content type.
	RemoteTextThread post(fake->BaseUrl() + "upload", "text/plain", "ZOZ 31.0.3 log file\n\nline");
	auto [reply, postError] = Run(post);
	EXPECT_TRUE(postError.isEmpty());
	QJsonObject echo = QJsonDocument::fromJson(reply.toUtf8()).object();
	EXPECT_EQ(echo["echo"].toString(), "ZOZ 31.0.3 log file\n\nline");
	EXPECT_EQ(echo["content_type"].toString(), "text/plain");

	LogCapture log;
	RemoteTextThread missing(fake->BaseUrl() + "missing.json", "application/json");
	auto [none, failure] = Run(missing);
	EXPECT_TRUE(none.isEmpty());
	EXPECT_FALSE(failure.isEmpty());
	EXPECT_TRUE(log.Contains(LOG_WARNING, "RemoteTextThread: HTTP request failed. "));
}

TEST_F(RemoteText, StatusIsReportedAlsoOnFailureAndCancelEndsAStall)
{
	std::string body, error;
	long status = 0;
	EXPECT_FALSE(FetchRemoteFile((fake->BaseUrl() + "missing.json").c_str(), body, error, &status));
	EXPECT_EQ(status, 404);

	RemoteTextThread stalled(fake->BaseUrl() + "stall/forever");
	QSignalSpy spy(&stalled, &RemoteTextThread::Result);
	stalled.start();
	// Gives the request time to reach the stalling address, so that Cancel() interrupts a transfer
	// under way. The cancelled thread must still deliver exactly one result, with an error text.
	QTest::qWait(200);
	stalled.Cancel();
	ASSERT_TRUE(stalled.wait(10000));
	ASSERT_EQ(spy.count(), 1);
	EXPECT_FALSE(spy[0][1].toString().isEmpty());
}

TEST_F(RemoteText, SupportersAreFetchedOnceAndReachADialogOpenedMeanwhile)
{
	fake->WriteFile("held.json", R"([{"name":"Late","link":"","amount":7000}])");
	// The reply is held back until the release file exists, so one left from before would let it
	// through too early.
	fake->RemoveFile("held.json.release");

	SupportersList supporters;
	AboutSettings settings;
	settings.supportersUrl = QString::fromStdString(fake->BaseUrl() + "hold/held.json");

	auto *first = new ZOZAbout(nullptr, &supporters, settings);
	ASSERT_TRUE(supporters.patronJsonThread);
	// The thread belongs to the list and not to the dialog, so it survives the deletion below and
	// its address can be compared afterwards.
	RemoteTextThread *thread = supporters.patronJsonThread.get();
	delete first;

	ZOZAbout second(nullptr, &supporters, settings);
	EXPECT_EQ(supporters.patronJsonThread.get(), thread); /* no second fetch */
	auto *browser = second.findChild<QTextBrowser *>("textBrowser");
	EXPECT_FALSE(browser->toPlainText().contains("Late"));

	fake->WriteFile("held.json.release", "");
	ASSERT_TRUE(thread->wait(30000));
	// wait() only shows that the worker has ended. The text reaches the dialog through the event
	// loop, which qWaitFor keeps running.
	ASSERT_TRUE(QTest::qWaitFor([&] { return browser->toPlainText().contains("Late"); }, 5000));
	EXPECT_EQ(supporters.patronJson, R"([{"name":"Late","link":"","amount":7000}])");

	// Opened after the fetch, this dialog shows the stored text at once, without waiting.
	ZOZAbout third(nullptr, &supporters, settings);
	EXPECT_TRUE(third.findChild<QTextBrowser *>("textBrowser")->toPlainText().contains("Late"));
}
