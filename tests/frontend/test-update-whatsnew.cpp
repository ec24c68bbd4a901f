/* What's new: the signed list from the local fake channel, the once-per-increment rule and the browser wait. */

#include "test-update-support.hpp"

#include <net/FetchRemoteFile.hpp>
#include <update/UpdateChannel.hpp>
#include <update/WhatsNew.hpp>

#include <QSignalSpy>
#include <QTest>

#include <thread>

namespace {

// Gives each test a fresh config and config folder, a three-entry list on the shared channel, and
// fetch and update settings that point at that channel. The settings are set through free
// functions rather than on a checker, so TearDown puts the defaults back.
class WhatsNew : public FakeChannelSuite {
protected:
	void SetUp() override
	{
		// The suite leaves this null when the channel could not start, so the test stops here
		// before using it.
		ASSERT_TRUE(fake);
		ASSERT_EQ(config_open_string(&cfg, ""), CONFIG_SUCCESS);
		// The channel serves the whole suite, so a marker written by one test would still be there
		// for the next.
		fake->RemoveFile("whatsnew.json.tamper");
		QDir(fake->ConfigRoot()).removeRecursively();
		QDir().mkpath(fake->ConfigRoot() + "/tavixlive/updates");
		// Increment 9 is the highest but is marked for windows, and the first test expects
		// increment 2. Choosing by number alone would therefore fail.
		fake->WriteFile("whatsnew.json", R"([{"version": "31.0", "increment": 1, "url": "https://a.invalid/1"},
			{"version": "31.0", "increment": 2, "url": "https://a.invalid/2"},
			{"version": "31.0", "os": {"windows": true}, "increment": 9, "url": "https://a.invalid/win"}])");

		RemoteFetchSettings fetch;
		fetch.caFile = fake->Path("ca.pem").toStdString();
		SetRemoteFetchSettings(fetch);
		UpdateChannelSettings s;
		s.baseUrl = fake->BaseUrl();
		s.publicKeyPath = fake->Path("ZOZPublicRSAKey.pem").toStdString();
		s.configRoot = fake->ConfigRoot().toStdString();
		s.globalConfig = cfg;
		SetUpdateChannelSettings(s);

		browser.ensureStarted = [this]() { ensured++; };
		// Polls every 2 ms until released is true. It starts out true, so the wait ends at once
		// unless a test clears it first.
		browser.waitForStart = [this]() {
			while (!released.load())
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
		};
	}

	void TearDown() override
	{
		released = true;
		SetUpdateChannelSettings(UpdateChannelSettings());
		SetRemoteFetchSettings(RemoteFetchSettings());
		config_close(cfg);
	}

	config_t *cfg = nullptr;
	WhatsNewBrowser browser;
	std::atomic<bool> released{true};
	int ensured = 0;
};

} // namespace

TEST_F(WhatsNew, PageOfTheNewestIncrementIsShownOnce)
{
	WhatsNewChecker checker;
	QSignalSpy shown(&checker, &WhatsNewChecker::ShowWhatsNewDialog);
	EXPECT_FALSE(checker.Start(false)); /* no browser module: nothing starts */

	checker.SetBrowser(browser);
	ASSERT_TRUE(checker.Start(false));
	ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 20000))
		<< "shown.count() stayed " << shown.count();
	EXPECT_EQ(shown[0][0].toString(), "https://a.invalid/2");
	EXPECT_EQ(config_get_int(cfg, "General", "InfoIncrement"), 2);
	EXPECT_EQ(ensured, 1);

	/* Same increment again: nothing; from the Help menu: shown again. */
	ASSERT_TRUE(checker.WaitForThreads(20000));
	ASSERT_TRUE(checker.Start(false));
	ASSERT_TRUE(checker.WaitForThreads(20000));
	// Runs the event loop for a moment, so that a signal still queued from the finished thread
	// would be counted.
	QTest::qWait(50);
	EXPECT_EQ(shown.count(), 1);
	ASSERT_TRUE(checker.Start(true));
	ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 2; }, 20000))
		<< "shown.count() stayed " << shown.count();
}

TEST_F(WhatsNew, TamperedListShowsNothing)
{
	fake->WriteFile("whatsnew.json.tamper", "");
	LogCapture log;
	WhatsNewChecker checker;
	checker.SetBrowser(browser);
	QSignalSpy shown(&checker, &WhatsNewChecker::ShowWhatsNewDialog);
	// Starts as from the Help menu, so the once-per-increment rule cannot be what keeps the page
	// away.
	ASSERT_TRUE(checker.Start(true));
	ASSERT_TRUE(checker.WaitForThreads(20000));
	QTest::qWait(50);
	EXPECT_EQ(shown.count(), 0);
	EXPECT_TRUE(log.Contains(LOG_WARNING, "WhatsNewInfoThread::run: Invalid whatsnew signature"));
}

TEST_F(WhatsNew, NewerResultWhileTheBrowserWaitRunsReplacesItSafely)
{
	const QString list1 = R"([{"version": "31.0", "increment": 1, "url": "https://a.invalid/old"}])";
	const QString list2 = R"([{"version": "31.0", "increment": 2, "url": "https://a.invalid/new"}])";

	released = false;
	auto checker = std::make_unique<WhatsNewChecker>();
	checker->SetBrowser(browser);
	QSignalSpy shown(checker.get(), &WhatsNewChecker::ShowWhatsNewDialog);

	checker->ReceiveWhatsNewJson(list1);
	checker->ReceiveWhatsNewJson(list2); /* the first wait is still blocked on the browser */
	EXPECT_EQ(ensured, 2);

	released = true;
	ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() == 1; }, 20000))
		<< "shown.count() stayed " << shown.count();
	QTest::qWait(50);
	EXPECT_EQ(shown.count(), 1);
	EXPECT_EQ(shown[0][0].toString(), "https://a.invalid/new");

	/* Closing: results that arrive afterwards show nothing. */
	config_set_int(cfg, "General", "InfoIncrement", -1);
	// With the stored increment back at -1, list2 counts as new again, which leaves the closing
	// flag as the reason nothing shows.
	checker->SetClosing(true);
	checker->ReceiveWhatsNewJson(list2);
	QTest::qWait(50);
	EXPECT_EQ(shown.count(), 1);
	checker.reset();
	// Carries out pending deleteLater() calls now instead of leaving them to a later event loop.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
