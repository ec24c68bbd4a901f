/* The gift list window and the gift banner against the local stand-in: the row limit (3, or 1 with text-to-speech)
 * with later gifts waiting, rows merged by gift key, the display-time floor, a failed picture that does not stall
 * the list, a counter that never goes negative, clicks passing through; the banner's boxes for 1, 2 and 3+ donors,
 * compact star counts, hiding on failure or an empty ranking, and an older reply never replacing a newer one; both
 * windows on screen only with something to show and cut to what they paint. */

#include "gifts-fixture.hpp"

#include "standin.hpp"

#include "tavix/records/ChatEntities.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/widgets/ElidedLabel.hpp"

#include <QFrame>
#include <QLabel>
#include <QMediaPlayer>
#include <QTest>

namespace {

// An upper bound, not a delay: qWaitFor runs the event loop and returns as soon as its condition
// holds.
constexpr int kWaitMs = 20000;

/* The chat server's serialized list of the given values (numbers and texts). */
QString serialized(const QVariantList &values)
{
	// Each value is a type digit, its length as three upper-case hex digits, then the text: 10
	// becomes 400210, "x" becomes 5001x and an empty text 5000. Three digits hold lengths up to
	// 4095 UTF-16 units; a longer text would widen the field.
	QString out;
	for (const QVariant &v : values) {
		// Anything that is not an int or a 64-bit integer is written as text, so a number passed
		// as a QString gets the digit 5.
		const bool number = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong;
		const QString text = v.toString();
		out += QLatin1Char(number ? '4' : '5') +
		       QStringLiteral("%1").arg(text.size(), 3, 16, QLatin1Char('0')).toUpper() + text;
	}
	return out;
}

class GiftWindows : public GiftsFixture {
protected:
	static void SetUpTestSuite()
	{
		if (!StandinProcess::available())
			return;
		standin = new StandinProcess;
		// The CA file is asked for after a successful start. If either step fails the pointer goes
		// back to null, which SetUp turns into a failure of each test instead of a crash.
		if (!standin->start() || !trustServiceCa(standin->caFile())) {
			delete standin;
			standin = nullptr;
		}
	}
	static void TearDownTestSuite()
	{
		delete standin;
		standin = nullptr;
	}
	void SetUp() override
	{
		QString why;
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		ASSERT_NE(standin, nullptr) << "the stand-in did not start";
		ASSERT_TRUE(standin->reset());
		GiftsFixture::SetUp();
		// Written after the base SetUp, so nothing done there can overwrite them. The banner tests
		// look for this key in the path of the ranking request.
		ServiceState::instance()->apiUrl = standin->httpUrl();
		ServiceState::instance()->vodKey = 7001;
	}
	/* A stand-in asset address over loopback http; `folder` makes it a cache entry of its own. */
	static QString asset(const QString &folder, const QString &name)
	{
		return standin->httpUrl() + QStringLiteral("/assets/") + folder + QLatin1Char('/') + name;
	}
	/* A donation payload for the list (element 3 = 1) of gift `key`. */
	static QString listGift(const QString &key, const QString &picture, int durationMs = 0, int combo = 1,
				const QString &voice = QString())
	{
		// Counted from 0, element 0 is the count, 4 the gift key, 5 the combo, 7 the voice
		// address, 10 the recipient and 11 the display time in milliseconds. The gift name has
		// seven characters, one more than a row shows.
		return serialized({10, QStringLiteral("별풍선별풍선별"), picture, 1, key, combo, 0, voice, 0, QString(),
				   QStringLiteral("받는사람"), durationMs, 1});
	}
	void give(EffectLWindow &window, const QString &payload, const QString &nick = QStringLiteral("후원자"))
	{
		User user;
		user.nick = nick;
		UserChannel channel;
		window.addDonation(payload, user, channel);
	}
	static inline StandinProcess *standin = nullptr;
};

} // namespace

TEST_F(GiftWindows, ThreeRowsAtOnceAndTheFourthWaitsForATimeOut)
{
	EffectLWindow window(nullptr, downloader.get());
	// The gifts below ask for 0 ms, so this floor decides how long their rows stay.
	window.setMinimumDisplayMs(1500);
	for (int i = 0; i < 4; ++i)
		give(window, listGift(QStringLiteral("k%1").arg(i), asset(QStringLiteral("w%1").arg(i), "anim.gif")));
	EXPECT_EQ(window.rowLimit(), 3);
	// Read before the test waits for anything: a gift holds its place from the moment it is taken
	// in, not from when its picture arrives and its row appears.
	EXPECT_EQ(window.giftsInPlay(), 3);
	EXPECT_EQ(window.pendingCount(), 1) << "the fourth waits";
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.rows().size() == 3; }, kWaitMs));
	// Gives a wrongly started fourth gift time to show, yet is far shorter than the 1500 ms a row
	// stays.
	QTest::qWait(100);
	EXPECT_EQ(window.rows().size(), 3) << "the fourth does not start while three are in play";
	// The fourth gift can get its row once one of the first three times out and frees a place.
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.row(QStringLiteral("k3")) != nullptr; }, kWaitMs));
	EXPECT_EQ(window.pendingCount(), 0);
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.rows().isEmpty(); }, kWaitMs));
	EXPECT_GE(window.giftsInPlay(), 0);
}

TEST_F(GiftWindows, TextToSpeechRunsOneGiftAtATimeAndPlaysItsVoice)
{
	// The second setting turns text-to-speech on, which lowers the row limit from 3 to 1.
	setLiveSettings(QStringLiteral("1"), QStringLiteral("Y"));
	EffectLWindow window(nullptr, downloader.get());
	window.setMinimumDisplayMs(1500);
	give(window, listGift(QStringLiteral("a"), asset("t1", "anim.gif"), 0, 1, asset("v1", "chime.wav")));
	give(window, listGift(QStringLiteral("b"), asset("t2", "anim.gif")));
	EXPECT_TRUE(window.textToSpeech());
	EXPECT_EQ(window.rowLimit(), 1);
	EXPECT_EQ(window.pendingCount(), 1);
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.row(QStringLiteral("a")) != nullptr; }, kWaitMs));
	// Gift b carries no voice, so a source set on the player comes from gift a. The check is on
	// the source, not on sound being heard.
	ASSERT_TRUE(QTest::qWaitFor([&] { return !window.voicePlayer()->source().isEmpty(); }, kWaitMs))
		<< "the voice of the gift plays in text-to-speech mode";
	EXPECT_EQ(window.row(QStringLiteral("b")), nullptr);
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.row(QStringLiteral("b")) != nullptr; }, kWaitMs));
}

TEST_F(GiftWindows, FailedPictureDoesNotStallTheList)
{
	// With a limit of one, a failed gift that kept its place would block the list for good; with
	// three, the next gift would start anyway and the test would prove nothing.
	setLiveSettings(QStringLiteral("1"), QStringLiteral("Y"));
	EffectLWindow window(nullptr, downloader.get());
	window.setMinimumDisplayMs(300);
	give(window, listGift(QStringLiteral("bad"), standin->httpUrl() + "/assets/status/404/anim.gif"));
	give(window, listGift(QStringLiteral("good"), asset("f1", "anim.gif")));
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.row(QStringLiteral("good")) != nullptr; }, kWaitMs))
		<< "the gift after a failed download starts without any row timing out";
	EXPECT_EQ(window.row(QStringLiteral("bad")), nullptr);
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.rows().isEmpty(); }, kWaitMs));
	// The failed gift and the shown one must each give back their place exactly once; a second
	// release for either would leave -1 here.
	EXPECT_EQ(window.giftsInPlay(), 0) << "never negative";
	give(window, listGift(QStringLiteral("again"), asset("f1", "anim.gif")));
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.row(QStringLiteral("again")) != nullptr; }, kWaitMs));
}

TEST_F(GiftWindows, SameKeyRefillsOneRowWithTheDisplayFloor)
{
	// No minimum is set here, so the window's own floor of 5000 ms applies: 3000 is raised to it
	// and 8000 stays as asked.
	EffectLWindow window(nullptr, downloader.get());
	give(window, listGift(QStringLiteral("same"), asset("s1", "anim.gif"), 3000, 0), QStringLiteral("첫째"));
	give(window, listGift(QStringLiteral("other"), asset("s2", "anim.gif"), 8000, 3));
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.rows().size() == 2; }, kWaitMs));
	// Kept to compare after the refill: a second gift with this key must reuse the same row
	// object, not build a new one.
	GifEffectItem *first = window.row(QStringLiteral("same"));
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(first->displayMs(), 5000) << "3000 is raised to the floor";
	EXPECT_EQ(window.row(QStringLiteral("other"))->displayMs(), 8000);
	EXPECT_TRUE(first->frameCombo->isHidden()) << "combo 0 hides the badge";
	EXPECT_EQ(window.row(QStringLiteral("other"))->lbCombo->text(), QStringLiteral("3"));
	EXPECT_EQ(first->lbName->text(), QStringLiteral("별풍선별풍선")) << "six characters of the gift name";
	EXPECT_EQ(first->lbPoint->text(), QStringLiteral("10개 후원"));

	// Has to arrive within the 5000 ms of the first gift, while `first` is still the row of this
	// key. The markup in the nick also shows that a refill keeps the text plain.
	give(window, listGift(QStringLiteral("same"), asset("s1", "anim.gif"), 0, 2), QStringLiteral("<b>둘째</b>"));
	ASSERT_TRUE(QTest::qWaitFor([&] { return first->lbNick->text() == QStringLiteral("<b>둘째</b>"); }, kWaitMs));
	EXPECT_EQ(first->lbNick->textFormat(), Qt::PlainText);
	EXPECT_EQ(window.rows().size(), 2) << "one row per gift key";
	EXPECT_EQ(window.rows().last(), first) << "the refilled row moves to the end";
}

TEST_F(GiftWindows, ListKeepsOnlyItsGiftsAndLetsClicksThrough)
{
	EffectLWindow window(nullptr, downloader.get());
	EXPECT_TRUE(window.testAttribute(Qt::WA_TransparentForMouseEvents));
	EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowTransparentForInput));
	EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
	// This payload is long enough but has 0 in element 3, while the next has 1 there and stops
	// after five elements. Each can thus be dropped for one reason.
	give(window, serialized({10, "x", asset("o1", "anim.gif"), 0, "overlay", 1, 0, "", 0, ""}));
	give(window, serialized({10, "x", asset("o1", "anim.gif"), 1, "short"}));
	EXPECT_EQ(window.giftsInPlay() + window.pendingCount(), 0) << "overlay gifts and short payloads are dropped";
}

TEST_F(GiftWindows, BannerShowsOneTwoOrThreeBoxes)
{
	EffectBWidget banner(nullptr, downloader.get());
	EXPECT_TRUE(banner.testAttribute(Qt::WA_TransparentForMouseEvents));
	const struct {
		const char *scenario;
		int boxes;
	} cases[] = {{"gift_rank_one", 1}, {"gift_rank_two", 2}, {nullptr, 3}};
	for (const auto &c : cases) {
		if (c.scenario) {
			ASSERT_TRUE(standin->setScenario(QLatin1String(c.scenario), 1));
		}
		// Without this the banner would still be up from the round before, and the wait would pass
		// at once on the old boxes.
		banner.hide();
		banner.Init();
		ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isVisible(); }, kWaitMs)) << c.boxes;
		// Boxes fill from the first: with two donors, boxes 0 and 1 show and box 2 is hidden.
		for (int i = 0; i < 3; ++i)
			EXPECT_EQ(!banner.frames[i]->isHidden(), i < c.boxes) << c.boxes << " box " << i;
		/* Names and counts are shown whole, not cut short. */
		QTest::qWait(50);
		for (int i = 0; i < c.boxes; ++i)
			for (ElidedLabel *label : {banner.nicks[i], banner.points[i]})
				EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
					<< c.boxes << " box " << i << ": " << label->text().toStdString();
	}
	/* The frame shows a new banner as it asks for the ranking: names that arrive while it is on screen are whole
	 * too. */
	EffectBWidget shown(nullptr, downloader.get());
	// The reverse of the loop above: the window is laid out with empty labels first, so the labels
	// must grow when the names come in.
	shown.Init();
	shown.show();
	// The third name is filled by a ranking of three, so waiting for it means the whole reply has
	// been applied.
	ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.nicks[2]->text().isEmpty(); }, kWaitMs));
	QTest::qWait(50);
	for (int i = 0; i < 3; ++i)
		EXPECT_GE(shown.nicks[i]->width(),
			  shown.nicks[i]->fontMetrics().horizontalAdvance(shown.nicks[i]->text()))
			<< "shown first, box " << i;
	// The first banner still holds the three donors of the loop's last round.
	EXPECT_EQ(banner.nicks[0]->text(), QStringLiteral("첫번째후원자"));
	EXPECT_EQ(banner.points[0]->text(), QStringLiteral("1.5K개 후원"));
	EXPECT_EQ(banner.points[1]->text(), QStringLiteral("999개 후원"));
	EXPECT_EQ(banner.points[2]->text(), QStringLiteral("12.3K개 후원"));
	EXPECT_EQ(banner.nicks[2]->text(), QStringLiteral("<b>세번째</b>"));
	EXPECT_EQ(banner.nicks[2]->textFormat(), Qt::PlainText);
	ASSERT_TRUE(QTest::qWaitFor([&] { return !banner.icons[0]->pixmap().isNull(); }, kWaitMs))
		<< "the gift picture comes through the downloader";
	// The ranking is asked for under the key set in SetUp, and the request carries no
	// authorization header.
	const auto asked = standin->requestsTo(QStringLiteral("vozo-gift-sticker-list/7001"), QStringLiteral("GET"));
	ASSERT_FALSE(asked.isEmpty());
	EXPECT_FALSE(
		asked.first().value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")));
}

TEST_F(GiftWindows, BannerHidesOnFailureOrEmptyRanking)
{
	EffectBWidget banner(nullptr, downloader.get());
	for (const char *scenario : {"gift_rank_fails", "gift_rank_empty", "gift_rank_bad"}) {
		// Each round starts from a good ranking on screen; a banner that was hidden already would
		// pass the check below without doing anything. The scenario is set after that reply, so it
		// falls on the second request.
		banner.Init();
		ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isVisible(); }, kWaitMs));
		ASSERT_TRUE(standin->setScenario(QLatin1String(scenario), 1));
		banner.Init();
		ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isHidden(); }, kWaitMs)) << scenario;
	}
}

TEST_F(GiftWindows, BannerIgnoresAnOlderReply)
{
	EffectBWidget banner(nullptr, downloader.get());
	// Builds ranking entries by hand, so that replies can be applied in a chosen order without
	// waiting for the network.
	auto entry = [](const char *nick, int stars) {
		auto item = QSharedPointer<GiftStarRankItem>::create();
		item->nick = QString::fromUtf8(nick);
		item->gift_star_cnt = stars;
		return item;
	};
	// Each Init takes a higher request number. The event loop does not run until the wait at the
	// end, so the real replies cannot mix with those applied by hand.
	banner.Init();
	const quint64 older = banner.lastRequest();
	banner.Init();
	const quint64 newer = banner.lastRequest();
	ASSERT_GT(newer, older);
	banner.applyRanking(newer, {entry("new", 5)});
	// The older ranking has two donors: if it were applied, the first name would change and the
	// second box would appear.
	banner.applyRanking(older, {entry("old", 1), entry("old2", 2)});
	banner.applyFailure(older);
	EXPECT_EQ(banner.nicks[0]->text(), QStringLiteral("new"));
	EXPECT_TRUE(banner.frames[1]->isHidden());
	EXPECT_FALSE(banner.isHidden()) << "an older failure does not hide a newer ranking";
	/* The real replies of both requests arrive too; only the newer one may change the boxes. */
	ASSERT_TRUE(
		QTest::qWaitFor([&] { return banner.nicks[0]->text() == QStringLiteral("첫번째후원자"); }, kWaitMs));
}

TEST_F(GiftWindows, ListIsOnScreenOnlyOnAirWithARowAndIsCutToItsRows)
{
	EffectLWindow window(nullptr, downloader.get());
	window.setMinimumDisplayMs(1500);
	window.placeOver(QRect(0, 0, 800, 600));
	give(window, listGift(QStringLiteral("early"), asset("p1", "anim.gif")));
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.row(QStringLiteral("early")) != nullptr; }, kWaitMs));
	// The gift is downloaded and gets its row off air too; being on air decides whether the window
	// is shown, not whether gifts are taken in.
	EXPECT_FALSE(window.isVisible()) << "off air a row does not bring the window up";

	window.setOnAir(true);
	EXPECT_TRUE(window.isVisible());
	ASSERT_TRUE(QTest::qWaitFor([&] { return !window.paintedArea().isEmpty(); }, kWaitMs));
	GifEffectItem *row = window.row(QStringLiteral("early"));
	// Moved into window coordinates, the ones paintedArea() uses.
	const QRect rowRect(row->mapTo(&window, QPoint(0, 0)), row->size());
	const QRegion painted = window.paintedArea();
	EXPECT_TRUE(painted.contains(rowRect.center()));
	// What is left after taking the row away must be empty, so the painted area lies within the
	// row; the centre check above rules out an area that misses it.
	EXPECT_TRUE(painted.subtracted(QRegion(rowRect)).isEmpty()) << "nothing beyond the row is painted";
	EXPECT_FALSE(painted.contains(rowRect.topLeft())) << "the row's rounded corner is not";
	EXPECT_EQ(window.mask(), painted) << "the window's shape is what its rows paint";

	ASSERT_TRUE(QTest::qWaitFor([&] { return window.rows().isEmpty(); }, kWaitMs));
	EXPECT_FALSE(window.isVisible()) << "with its last row gone, the window goes";
	// A gift given on air brings the window back without another setOnAir call.
	give(window, listGift(QStringLiteral("late"), asset("p1", "anim.gif")));
	ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, kWaitMs));
	window.setOnAir(false);
	EXPECT_FALSE(window.isVisible());
	EXPECT_EQ(window.rows().size(), 1) << "off air the rows stay";
}

TEST_F(GiftWindows, BannerKeepsToItsRoomAndDropsRepliesOnceDismissed)
{
	EffectBWidget banner(nullptr, downloader.get());
	const QRect studio(100, 50, 420, 300);
	// Less the 10-pixel margin checked below, this studio leaves the banner 400 by 280 pixels.
	banner.fitInto(studio);
	banner.Init();
	ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isVisible(); }, kWaitMs));
	/* Every donor's box is laid out and painted: the ranking's pictures may come in one by one. */
	auto everyBoxPainted = [&] {
		// Polled, because the area is complete only after layout. A box counts as painted once its
		// centre, in banner coordinates, lies inside the region.
		const QRegion painted = banner.paintedArea();
		for (QFrame *box : banner.frames)
			if (!painted.contains(QRect(box->mapTo(&banner, QPoint(0, 0)), box->size()).center()))
				return false;
		return !painted.isEmpty();
	};
	ASSERT_TRUE(QTest::qWaitFor(everyBoxPainted, kWaitMs));
	EXPECT_TRUE(studio.adjusted(10, 10, -10, -10).contains(banner.geometry()))
		<< banner.geometry().x() << "," << banner.geometry().y() << " " << banner.width() << "x"
		<< banner.height() << " for three donors in a 420-pixel studio";
	EXPECT_FALSE(banner.paintedArea().contains(QPoint(2, 2))) << "the banner's margin is not painted";
	/* Too narrow a room for the three boxes side by side: they stand one under the other, names and counts whole.
	 */
	QTest::qWait(50);
	for (int i = 0; i < 3; ++i)
		for (ElidedLabel *label : {banner.nicks[i], banner.points[i]})
			EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
				<< "in a 420-pixel studio, box " << i << ": " << label->text().toStdString();

	/* The live ends while a ranking is on its way: it must not bring the banner back. */
	const int asked = standin->requestsTo(QStringLiteral("vozo-gift-sticker-list/7001")).size();
	// The count above was taken before this call, so a request beyond it is the one made here.
	banner.Init();
	banner.dismiss();
	EXPECT_FALSE(banner.isVisible());
	ASSERT_TRUE(QTest::qWaitFor(
		[&] { return standin->requestsTo(QStringLiteral("vozo-gift-sticker-list/7001")).size() > asked; },
		kWaitMs));
	QTest::qWait(300);
	EXPECT_FALSE(banner.isVisible()) << "a reply to a request sent before the dismissal shows nothing";
}

TEST_F(GiftWindows, BannerInAShortProgramViewShowsEveryBoxWhole)
{
	/* Studio mode beside a 1280x720 screen's docks: the program view is 436x127, too short for the column. */
	EffectBWidget banner(nullptr, downloader.get());
	const QRect program(63, 79, 436, 127);
	// Less the margin, 416 by 107 pixels remain.
	banner.fitInto(program);
	banner.Init();
	ASSERT_TRUE(QTest::qWaitFor([&] { return banner.isVisible(); }, kWaitMs));
	QTest::qWait(50);
	EXPECT_TRUE(program.adjusted(10, 10, -10, -10).contains(banner.geometry()))
		<< banner.geometry().x() << "," << banner.geometry().y() << " " << banner.width() << "x"
		<< banner.height();
	for (int i = 0; i < 3; ++i) {
		QFrame *box = banner.frames[i];
		// The geometry check above is not enough: a child may reach past its parent and be
		// clipped, so each box is also held against the banner's own rectangle.
		EXPECT_TRUE(banner.rect().contains(QRect(box->mapTo(&banner, QPoint(0, 0)), box->size())))
			<< "box " << i << " is cut by the banner's edge";
		for (ElidedLabel *label : {banner.nicks[i], banner.points[i]})
			EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
				<< "box " << i << ": " << label->text().toStdString();
	}
}
