/* The stored lives: the play-address request, recordings saved into the download folder as they arrive, failures
 * told apart from success, the progress ring, and the stored-lives records. */

#include "assets-fixture.hpp"

#include "service-signin.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/items/CircularProgressFrame.hpp"
#include "tavix/items/DownloadRecordManager.hpp"
#include "tavix/items/RecordWidget.hpp"
#include "tavix/items/VozoRecordWindow.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

using StoredLivesTest = AssetsFixture;

// Holds what the manager's finished signal reported. The default, an empty path with ok false,
// also stands for a download that never finished.
struct Outcome {
	QString path;
	bool ok = false;
};

Outcome downloadAndWait(DownloadRecordManager &manager, const QString &address, const QString &name)
{
	// The spy must exist before download() is called, or a signal sent within that call would be
	// missed.
	QSignalSpy finished(&manager, &DownloadRecordManager::finished);
	manager.download(address, name);
	// wait() sees signals that come after it starts, so one that has already arrived is counted
	// first. Without that check a download finished within the call would wait 20 seconds and then
	// fail.
	EXPECT_TRUE(finished.count() > 0 || finished.wait(20000));
	// EXPECT_TRUE does not leave the function, so an empty spy has to be caught before first()
	// reads from it.
	if (finished.isEmpty())
		return {};
	return {finished.first().at(0).toString(), finished.first().at(1).toBool()};
}

} // namespace

TEST_F(StoredLivesTest, PlayAddressIsAskedWithTheTokenForSixtyFourBitKeys)
{
	ServiceState::instance()->apiUrl = standin->httpUrl();
	ASSERT_TRUE(SignInForTest());
	QString url;
	bool done = false;
	// The key is too large for 32 bits: cut down it would be 705032705, and neither the address
	// nor the request path below would match.
	const qint64 vodKey = 5000000001LL;
	ApiClient::instance()->vod_play_url(
		REQ::STREAM::VodPlayUrlReq(), vodKey, 7,
		[&](const RES::STREAM::VodPlayUrlRes &reply) {
			url = reply.url;
			// Both callbacks set done, so a failure ends the wait at once and then shows up as an
			// empty url.
			done = true;
		},
		[&](const QString &) { done = true; });
	ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
	EXPECT_EQ(url, standin->httpsUrl() + "/assets/records/5000000001/7/gift.mp4");
	const auto asked = standin->requestsTo(QStringLiteral("/v2/streams/5000000001/records/7/play-url"), "GET");
	ASSERT_EQ(asked.size(), 1);
	EXPECT_TRUE(asked.first()
			    .value(QStringLiteral("headers"))
			    .toObject()
			    .value(QStringLiteral("authorization"))
			    .toString()
			    .startsWith("Bearer "));
	// The service state is shared by the whole process, so the sign-in is taken out again for
	// later tests.
	ServiceState::instance()->clearSignIn();
}

TEST_F(StoredLivesTest, RecordingsAreSavedWithTheirSuffixAndFailuresKeepEarlierFiles)
{
	DownloadRecordManager manager(scratch.path());
	QSignalSpy states(SignalDispatcher::instance(), &SignalDispatcher::downloadStateChanged);
	QSignalSpy progress(SignalDispatcher::instance(), &SignalDispatcher::downloadProgress);

	// The query is not part of the suffix: "gift.mp4?sig=abc" has to end up as "1_2.mp4".
	Outcome saved = downloadAndWait(manager, asset("/assets/records/1/2/gift.mp4?sig=abc"), "1_2");
	EXPECT_TRUE(saved.ok);
	EXPECT_EQ(saved.path, QDir(scratch.path()).filePath("1_2.mp4"));
	EXPECT_EQ(readAll(saved.path), fixtureBytes("gift.mp4"));
	ASSERT_GE(states.count(), 2);
	// The state starts at 0 and ends at 1. The failed download further down ends at 1 too, so 1
	// means ended, not succeeded.
	EXPECT_EQ(states.at(0).at(0).toInt(), 0);
	EXPECT_EQ(states.last().at(0).toInt(), 1);
	EXPECT_FALSE(progress.isEmpty());

	/* Suffixes: kept when plain, "mp4" when absent or odd. */
	EXPECT_TRUE(downloadAndWait(manager, asset("/assets/records/photo.JPG"), "3_4").ok);
	EXPECT_TRUE(QFileInfo::exists(QDir(scratch.path()).filePath("3_4.JPG")));
	EXPECT_EQ(manager.targetPath(asset("/assets/records/noext"), "5_6"), QDir(scratch.path()).filePath("5_6.mp4"));
	// %2F decodes to a slash, so the text after the dot would become "m/../p4" and change the
	// folder. Such a suffix is replaced as a whole by "mp4".
	EXPECT_EQ(manager.targetPath(asset("/assets/records/x.m%2F..%2Fp4"), "5_6"),
		  QDir(scratch.path()).filePath("5_6.mp4"));
	EXPECT_EQ(manager.targetPath(asset("/assets/records/..%2F..%2Fevil.sh%2Fx"), "5_6"),
		  QDir(scratch.path()).filePath("5_6.mp4"));
	// A name that would lead out of the download folder gives an empty path instead of a corrected
	// one.
	EXPECT_TRUE(manager.targetPath(asset("/assets/gift.mp4"), "../up").isEmpty());

	/* A failure says so and leaves the earlier file of the same name as it was. */
	states.clear();
	Outcome failed = downloadAndWait(manager, asset("/assets/status/500/gift.mp4"), "1_2");
	EXPECT_FALSE(failed.ok);
	// The finished signal carries the target path on failure as well, so ok alone tells the two
	// results apart.
	EXPECT_EQ(failed.path, saved.path);
	EXPECT_EQ(readAll(saved.path), fixtureBytes("gift.mp4"));
	ASSERT_FALSE(states.isEmpty());
	EXPECT_EQ(states.last().at(0).toInt(), 1);

	/* A second download of the same recording replaces the file. */
	{
		// Other bytes are put in the file first. Otherwise the old content would equal the new,
		// and the comparison would pass even if the second download wrote nothing.
		QFile older(saved.path);
		ASSERT_TRUE(older.open(QIODevice::WriteOnly));
		older.write("an older file");
	}
	EXPECT_TRUE(downloadAndWait(manager, asset("/assets/records/1/2/gift.mp4"), "1_2").ok);
	EXPECT_EQ(readAll(saved.path), fixtureBytes("gift.mp4"));

	/* Local and remote-http addresses are refused. */
	EXPECT_FALSE(downloadAndWait(manager, "file:///etc/hostname", "7_8").ok);
	EXPECT_FALSE(downloadAndWait(manager, "http://example.invalid/a.mp4", "7_8").ok);
	EXPECT_FALSE(QFileInfo::exists(QDir(scratch.path()).filePath("7_8.mp4")));
	// Hidden files are listed too, so a partial file left by the failed or refused downloads would
	// break the comparison.
	QStringList leftovers = QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden);
	leftovers.sort();
	EXPECT_EQ(leftovers, (QStringList{"1_2.mp4", "3_4.JPG"}));
}

TEST(StoredLivesRing, ProgressDrawsClockwiseFromTwelve)
{
	CircularProgressFrame ring;
	ring.resize(40, 40);
	auto colourAt = [&ring](int x, int y) { return ring.grab().toImage().pixelColor(x, y); };
	// Limits instead of one exact colour leave room for the blending at the edge of the ring.
	auto isBlue = [&](QColor c) { return c.blue() > 200 && c.red() < 120; };
	/* Sample points on the ring: right (3 o'clock) and left (9 o'clock). */
	ring.setProgress(0);
	EXPECT_FALSE(isBlue(colourAt(39, 20)));
	EXPECT_FALSE(isBlue(colourAt(1, 20)));
	// Half of a clockwise ring from the top covers the right side and leaves the left one free.
	// Drawn the other way round, the two results would be swapped.
	ring.setProgress(50);
	EXPECT_TRUE(isBlue(colourAt(39, 20)));
	EXPECT_FALSE(isBlue(colourAt(1, 20)));
	ring.setProgress(100);
	EXPECT_TRUE(isBlue(colourAt(39, 20)));
	EXPECT_TRUE(isBlue(colourAt(1, 20)));
}

TEST(StoredLivesRecords, NestedRecordsReadAndWriteBack)
{
	const QByteArray json = R"({"usage_info":{"current":{"item_use_sn":9,"start_at":1700000000000,
		"end_at":1700600000000,"remain":600000000},"reserved":{"total":2,"items":[{"item_use_sn":10,"start_at":1,
		"end_at":2}]}},"groups":[{"vod_key":5000000001,"v_subject":"제목","snapshot_url":"https://x/s.jpg",
		"reg_at":3,"records":[{"record_key":4000000002,"snapshot_url":"","start_at":4,"duration":60,
		"expire_at":5}]},"not an object"]})";
	RES::STREAM::StreamRecordRes reply;
	reply.fromJson(QJsonDocument::fromJson(json).object());
	ASSERT_TRUE(reply.usage_info && reply.usage_info->current && reply.usage_info->reserved);
	EXPECT_EQ(reply.usage_info->current->end_at, 1700600000000LL);
	// The text says a total of 2 but lists one item: the list follows the array, not the total.
	ASSERT_EQ(reply.usage_info->reserved->items.size(), 1);
	// The plain string among the groups still takes a place in the list, so entries keep their
	// positions.
	ASSERT_EQ(reply.groups.size(), 2);
	EXPECT_EQ(reply.groups[0]->vod_key, 5000000001LL);
	ASSERT_EQ(reply.groups[0]->records.size(), 1);
	EXPECT_EQ(reply.groups[0]->records[0]->record_key, 4000000002LL);
	RES::STREAM::StreamRecordRes back;
	back.fromJson(reply.toJson());
	// Two written forms are compared, not the output with the input text, because one group there
	// is a string and not a record.
	EXPECT_EQ(back.toJson(), reply.toJson());
}

TEST(StoredLivesWindow, FormAndCloseHides)
{
	VozoRecordWindow window;
	EXPECT_EQ(window.size(), QSize(447, 665));
	EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
	EXPECT_EQ(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);
	// isHidden() is asked because isVisible() would be false for any child while the window has
	// not been shown.
	EXPECT_TRUE(window.lbNoitem->isHidden());
	window.show();
	window.btnClose->click();
	EXPECT_FALSE(window.isVisible());

	RecordWidget row;
	for (const char *name : {"btnDown", "btnStop", "btnComplete", "btnSub"})
		EXPECT_EQ(row.findChild<QPushButton *>(name)->size(), QSize(24, 24)) << name;
	row.btnDown->click(); /* without a recording: nothing happens */
}
