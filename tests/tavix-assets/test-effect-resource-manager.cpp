/* The gift catalogue walk against the stand-in: its 17 requests in order, what it prefetches, failures, and the
 * frame starting it once per process. */

#include "app-test-util.hpp"
#include "assets-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/effects/EffectResourceManager.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <QJsonArray>
#include <QUrlQuery>

#include <memory>

namespace {

const QString catalogPath = QStringLiteral("/v2/sites/2/broadcast-setting/bt-gift-info-list-v2");

/* The 17 (type, month) pairs of one walk. */
QList<QPair<int, int>> expectedWalk()
{
	// Types 1 and 2 are asked for month 1 only, type 3 for each of the 12 months and types 4 to 6
	// for month 13, so 2 + 12 + 3 = 17 requests. The tests compare the whole list, so order and
	// repeats count as well as content.
	QList<QPair<int, int>> walk{{1, 1}, {2, 1}};
	for (int month = 1; month <= 12; ++month)
		walk.append({3, month});
	walk << QPair<int, int>{4, 13} << QPair<int, int>{5, 13} << QPair<int, int>{6, 13};
	return walk;
}

class EffectResourceManagerTest : public AssetsFixture {
protected:
	void SetUp() override
	{
		AssetsFixture::SetUp();
		// A skip or fatal failure in the base SetUp only returns from that function, so it has to
		// be checked here before standin is used.
		if (IsSkipped() || HasFatalFailure())
			return;
		ServiceState::instance()->apiUrl = standin->httpUrl();
	}

	/* The catalogue requests the stand-in saw, as (type, month); every one with order=sort and no token. */
	static QList<QPair<int, int>> catalogRequests()
	{
		QList<QPair<int, int>> seen;
		for (const QJsonObject &r : standin->requestsTo(catalogPath, QStringLiteral("GET"))) {
			const QJsonObject query = r.value(QStringLiteral("query")).toObject();
			// These checks are non-fatal: a wrong request is reported and the rest of the list is
			// still collected for the caller to compare.
			EXPECT_EQ(query.value(QStringLiteral("order")).toString(), QStringLiteral("sort"));
			EXPECT_FALSE(r.value(QStringLiteral("headers"))
					     .toObject()
					     .contains(QStringLiteral("authorization")));
			seen.append({query.value(QStringLiteral("type_cd")).toString().toInt(),
				     query.value(QStringLiteral("event_month")).toString().toInt()});
		}
		return seen;
	}
};

} // namespace

TEST_F(EffectResourceManagerTest, WalksTheCatalogueOnceAndPrefetchesEffectAndSoundFiles)
{
	QStringList prefetched;
	// The callback only notes each address and downloads nothing. The list is declared before the
	// walker that writes to it, so it outlives it.
	EffectResourceManager walker([&](const QString &address) { prefetched << address; });
	walker.loadNext();
	walker.loadNext(); /* a second call while a request runs starts no second walk */
	ASSERT_TRUE(QTest::qWaitFor([&] { return walker.finished(); }, 20000));
	EXPECT_EQ(catalogRequests(), expectedWalk());
	// After the last request (6, 13) the type has stepped on to 7 while the month stays at 13.
	EXPECT_EQ(walker.typeCode(), 7);
	EXPECT_EQ(walker.eventMonth(), 13);

	/* Non-empty files only, in catalogue order: resource then sound of each gift. */
	const QString base = standin->httpsUrl() + "/assets/gifts/";
	EXPECT_EQ(prefetched, (QStringList{base + "1/gift.mp4", base + "1/chime.wav", base + "1/sticker.webp",
					   base + "2/chime.wav", base + "3/anim.gif"}));

	walker.loadNext();
	QTest::qWait(200);
	EXPECT_EQ(catalogRequests().size(), 17) << "a finished walk sends nothing more";
}

TEST_F(EffectResourceManagerTest, FailedRequestsAreSkippedAndTheWalkEnds)
{
	ASSERT_TRUE(standin->setScenario(QStringLiteral("server_error"), -1, QStringLiteral("bt-gift-info-list")));
	int prefetches = 0;
	EffectResourceManager walker([&](const QString &) { ++prefetches; });
	walker.loadNext();
	ASSERT_TRUE(QTest::qWaitFor([&] { return walker.finished(); }, 20000));
	// The same 17 pairs, each once: a failed request still moves the walk on, and a retry would
	// show up here as a repeated pair.
	EXPECT_EQ(catalogRequests(), expectedWalk());
	EXPECT_EQ(prefetches, 0);
}

TEST_F(EffectResourceManagerTest, PrefetchedFilesLandInTheCache)
{
	// The walker's callback refers to the downloader, so the downloader is declared first and
	// destroyed last.
	DownloadAssetManager downloader(options());
	EffectResourceManager walker([&](const QString &address) { downloader.prefetch(address); });
	walker.loadNext();
	ASSERT_TRUE(QTest::qWaitFor([&] { return walker.finished(); }, 20000));
	const QString base = standin->httpsUrl() + "/assets/gifts/";
	for (const char *file : {"1/gift.mp4", "1/chime.wav", "1/sticker.webp", "2/chime.wav", "3/anim.gif"}) {
		const QString address = base + file;
		// The end of the walk covers the catalogue requests, not the downloads it set off, so each
		// file is waited for separately.
		EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(downloader.encipheredCopyPath(address)); },
					    10000))
			<< file;
		bool immediate = false;
		EXPECT_FALSE(fetch(downloader, address, EffectAsset, &immediate).isEmpty()) << file;
		EXPECT_TRUE(immediate) << file;
	}
	// The prefetch made this one request; the fetch in the loop was answered without a second.
	EXPECT_EQ(standin->requestsTo(QStringLiteral("/assets/gifts/1/gift.mp4")).size(), 1);
}

namespace {

class FrameCatalogueTest : public EffectResourceManagerTest {
protected:
	void SetUp() override
	{
		EffectResourceManagerTest::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		// The file has to be in place before InitGlobalConfig() reads it.
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ServiceState::instance()->clearSignIn();
		/* The configuration just read points the service elsewhere. */
		ServiceState::instance()->apiUrl = standin->httpUrl();
		BTMessageBox::setPresenter(
			[](BTMessageBox::Kind, QWidget *, const BTMessageBoxInfo &) { return false; });
	}
	void TearDown() override
	{
		BTMessageBox::setPresenter({});
		ServiceState::instance()->clearSignIn();
	}

	// As a member it exists before SetUp writes into its folder and lasts until after TearDown.
	ScratchConfig config;
};

} // namespace

TEST_F(FrameCatalogueTest, FirstSignInOfTheProcessStartsTheWalkOnce)
{
	auto frame = std::make_unique<TavixBasic>();
	frame->on_logined(false, 1);
	// instance() is shared by the whole process. Had its walk already finished, this wait would
	// end at once without showing that the sign-in started it.
	ASSERT_TRUE(QTest::qWaitFor([] { return EffectResourceManager::instance()->finished(); }, 20000));
	EXPECT_EQ(catalogRequests(), expectedWalk());

	/* Signing out and in again, even in a new frame, asks for nothing more. */
	frame->signOut();
	frame->on_logined(false, 1);
	// The new frame is built before the assignment destroys the old one, so both exist for a
	// moment.
	frame = std::make_unique<TavixBasic>();
	frame->on_logined(false, 1);
	QTest::qWait(500);
	EXPECT_EQ(catalogRequests().size(), 17);
}
