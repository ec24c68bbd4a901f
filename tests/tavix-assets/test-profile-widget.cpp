/* The profile picture: radii, the circle clip of a downloaded picture, the ring of each initialiser (also when the
 * picture is already cached), the overlays, and pictures that arrive late. */

#include "assets-fixture.hpp"

#include "tavix/broadcast/MCSettingWindow.hpp"
#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/widgets/PixmapFrame.hpp"
#include "tavix/widgets/ProfileWidget.hpp"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

class ProfileWidgetTest : public AssetsFixture {
protected:
	/* Waits until the widget shows a picture path. */
	static bool waitForPicture(ProfileWidget &widget)
	{
		// The path stays empty after a failed download, so failure shows as a timeout. A widget
		// that already has a picture ends the wait at once, so this cannot tell a new picture from
		// an old one.
		return QTest::qWaitFor([&] { return !widget.imagePath().isEmpty(); }, 15000);
	}
	static QString ringSheet(ProfileWidget &widget) { return widget.ring()->labelLine->styleSheet(); }
	// Objects given to deleteLater() stay in the child list until the event loop handles them.
	// Sending those events now makes the findChildren() counts exact.
	static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

TEST_F(ProfileWidgetTest, RadiiFollowSizeAndMargin)
{
	ProfileLineWidget ring;
	// The margin comes off both sides before halving: (60 - 2 * 5) / 2 = 25. In the same way, the
	// 80-pixel widget below gets 35.
	ring.setMargin(5);
	ring.resize(60, 60);
	EXPECT_EQ(ring.radius(), 25);
	ProfileImageWidget picture;
	// The shorter side decides: 40 / 2 = 20, with no margin set.
	picture.resize(60, 40);
	EXPECT_EQ(picture.radius(), 20);
	EXPECT_TRUE(picture.hasHeightForWidth());
	EXPECT_EQ(picture.heightForWidth(37), 37);

	/* Resizing the composite recomputes the ring's radius. */
	ProfileWidget widget;
	widget.Init_NameCard(QString(), 0);
	widget.resize(60, 60);
	// Qt holds back the resize event of a hidden widget until it is shown, so the ring's radius
	// needs this call.
	widget.show();
	EXPECT_TRUE(ringSheet(widget).contains("border-radius: 25px;"));
	widget.resize(80, 80);
	EXPECT_TRUE(ringSheet(widget).contains("border-radius: 35px;"));
}

TEST_F(ProfileWidgetTest, WidePictureShowsItsCentredSquareInACircle)
{
	ProfileWidget widget;
	widget.resize(100, 100);
	widget.Init(asset("/assets/profiles/1/wide.png"));
	ASSERT_TRUE(waitForPicture(widget));
	// ARGB32 has an alpha channel, which the corner checks below read.
	const QImage shown = widget.picture()->frameProfile->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
	ASSERT_EQ(shown.size(), QSize(100, 100));
	/* The 200 x 100 picture is blue with a green centre square: only green is left, outside the circle nothing. */
	EXPECT_EQ(shown.pixelColor(50, 50), QColor(0, 255, 0));
	// Two pixels from the edge is still inside, so the circle reaches across the full 100 pixels.
	EXPECT_EQ(shown.pixelColor(50, 2), QColor(0, 255, 0));
	EXPECT_EQ(shown.pixelColor(2, 50), QColor(0, 255, 0));
	// The point (10, 10) is 40 pixels from the centre on each axis, about 56.6 in all and so
	// beyond the radius of 50; a square with lightly rounded corners would fail here.
	for (QPoint corner : {QPoint(1, 1), QPoint(98, 1), QPoint(1, 98), QPoint(98, 98), QPoint(10, 10)})
		EXPECT_EQ(shown.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
	// ASSERT ends the test at the first bad pixel instead of reporting up to 10,000 of them.
	for (int y = 0; y < shown.height(); ++y)
		for (int x = 0; x < shown.width(); ++x)
			ASSERT_LT(shown.pixelColor(x, y).blue(), 40) << "blue of the sides shows at " << x << "," << y;
	EXPECT_TRUE(widget.picture()->frameProfile->hasScaledContents());
}

TEST_F(ProfileWidgetTest, RingStyleIsRightAlsoWhenThePictureIsCached)
{
	const QString url = asset("/assets/profiles/2/photo.jpg");
	ProfileWidget widget;
	widget.resize(60, 60);
	widget.Init_Manager(url, true);
	ASSERT_TRUE(waitForPicture(widget));
	EXPECT_TRUE(ringSheet(widget).contains("#F93B3B"));

	/* The picture is cached now: the next initialiser's ring is drawn at once, not left red until a resize. */
	widget.Init_MC(url, 1);
	EXPECT_TRUE(ringSheet(widget).contains("#F66233")) << ringSheet(widget).toStdString();
	widget.Init_MC(url, 0);
	EXPECT_TRUE(ringSheet(widget).contains("#444444"));
	widget.Init_ChatItem(url, 2);
	EXPECT_TRUE(ringSheet(widget).contains("#F66233"));
	// Of the roles tried only 2 has a coloured ring. Comparing the whole sheet shows that nothing
	// of the previous ring is left.
	for (int role : {0, 1, 3}) {
		widget.Init_ChatItem(url, role);
		EXPECT_EQ(ringSheet(widget), "#labelLine{\nborder: none;\nbackground: transparent;\n}\n") << role;
	}
	widget.Init(url);
	EXPECT_EQ(ringSheet(widget), "#labelLine{\nborder: none;\nbackground: transparent;\n}\n");
	EXPECT_EQ(widget.picture()->margin(), 5) << "the chat-row margin stays";
	// All eight initialiser calls above were served by a single download.
	EXPECT_EQ(served("/assets/profiles/2/photo.jpg"), 1);
}

TEST_F(ProfileWidgetTest, ManagerForms)
{
	const QString url = asset("/assets/managers/photo.jpg");
	ProfileWidget widget;
	widget.resize(60, 60);

	/* An empty row: dotted grey ring, no button, an empty picture, nothing fetched. */
	const int before = standin->requests().size();
	widget.Init_Manager(QString(), false);
	EXPECT_TRUE(ringSheet(widget).contains("2px dotted #595959"));
	EXPECT_EQ(widget.deleteOverlay(), nullptr);
	EXPECT_TRUE(widget.imagePath().isEmpty());
	EXPECT_TRUE(widget.picture()->frameProfile->pixmap().isNull());
	// A fetch started by mistake would go out only once the event loop runs, so the count is
	// compared after a short wait.
	QTest::qWait(100);
	EXPECT_EQ(standin->requests().size(), before);

	/* Twice with an address: exactly one delete button, and a click emits once. */
	widget.Init_Manager(url, false);
	widget.Init_Manager(url, false);
	// If the second call replaced the first button, the old one could still be waiting for its
	// deferred deletion and be counted.
	flushDeletes();
	EXPECT_EQ(widget.findChildren<ProfileDelWidget *>().size(), 1);
	ASSERT_NE(widget.deleteOverlay(), nullptr);
	QSignalSpy deleted(&widget, &ProfileWidget::deleted);
	widget.deleteOverlay()->btnClose->click();
	// One signal for one click shows that filling the row twice did not connect the button twice.
	EXPECT_EQ(deleted.count(), 1);
	ASSERT_TRUE(waitForPicture(widget));
	// A filled row that is not highlighted has no ring at all, unlike the dotted one of the empty
	// row.
	EXPECT_EQ(ringSheet(widget), "#labelLine{\nborder: none;\nbackground: transparent;\n}\n");

	/* Highlighted: red ring and no button. */
	widget.Init_Manager(url, true);
	flushDeletes();
	EXPECT_TRUE(ringSheet(widget).contains("2px solid #F93B3B"));
	EXPECT_EQ(widget.deleteOverlay(), nullptr);
	EXPECT_TRUE(widget.findChildren<ProfileDelWidget *>().isEmpty());
}

TEST_F(ProfileWidgetTest, NameCardStickersPerPlace)
{
	ProfileWidget widget;
	widget.resize(60, 60);
	// Type 1 shows everything, types 2 and 3 lack only the first label, and 7 behaves like 0 and
	// shows nothing. The single widget goes through all rows, so each call must also undo what the
	// previous one showed.
	const struct {
		int type;
		bool header;
		bool text;
		bool ringPicture;
	} cases[] = {{1, true, true, true},
		     {2, false, true, true},
		     {3, false, true, true},
		     {0, false, false, false},
		     {7, false, false, false}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.type);
		widget.Init_NameCard(QString(), c.type);
		ProfileFanStickerWidget *stickers = widget.fanStickerOverlay();
		ASSERT_NE(stickers, nullptr);
		// The widget is never shown here, so isVisible() would be false for every label;
		// isHidden() reports the label's own state.
		EXPECT_EQ(!stickers->label->isHidden(), c.header);
		EXPECT_EQ(!stickers->label_2->isHidden(), c.text);
		EXPECT_EQ(!widget.ring()->labelLine->pixmap().isNull(), c.ringPicture);
		EXPECT_TRUE(ringSheet(widget).contains("border: none;"));
		EXPECT_EQ(widget.picture()->margin(), 5);
		EXPECT_EQ(widget.ring()->margin(), 5);
	}
	EXPECT_EQ(widget.findChildren<ProfileFanStickerWidget *>().size(), 1) << "the overlay is made once";
}

TEST_F(ProfileWidgetTest, LatePicturesDoNotReplaceANewerOneOrReachAGoneWidget)
{
	/* A picture still downloading when the row is filled for someone else is not shown. */
	ProfileWidget widget;
	widget.resize(60, 60);
	widget.Init(asset("/assets/late/1/wide.png"));
	widget.Init_Manager(QString(), false);
	// Waiting for the request to be served, and then a little longer, makes sure the late picture
	// really had its chance to appear.
	ASSERT_TRUE(QTest::qWaitFor([] { return served("/assets/late/1/wide.png") == 1; }, 10000));
	QTest::qWait(300);
	EXPECT_TRUE(widget.imagePath().isEmpty());

	/* A widget destroyed while its picture downloads is left alone. */
	auto gone = std::make_unique<ProfileWidget>();
	gone->Init(asset("/assets/late/2/wide.png"));
	// The event loop has not run since Init(), so the widget goes before its picture can be
	// delivered.
	gone.reset();
	ProfileWidget after;
	// Each address is different, so this picture needs its own download. Waiting for it runs the
	// event loop, in which the reply for the destroyed widget can arrive.
	after.Init(asset("/assets/late/3/photo.jpg"));
	EXPECT_TRUE(waitForPicture(after));

	/* A failed download shows the empty picture. */
	ProfileWidget failed;
	failed.resize(60, 60);
	failed.Init(asset("/assets/status/404/none.png"));
	// The path is empty before the download as well as after a failed one, so the test waits for
	// the request instead.
	ASSERT_TRUE(QTest::qWaitFor([] { return served("/assets/status/404/none.png") == 1; }, 10000));
	QTest::qWait(200);
	EXPECT_TRUE(failed.imagePath().isEmpty());
	EXPECT_TRUE(failed.picture()->frameProfile->pixmap().isNull());
}

TEST_F(ProfileWidgetTest, PictureFrameFetchesThroughTheDownloader)
{
	// With no fetcher set, the frame turns to DownloadAssetManager::instance(), as the path
	// compared below shows.
	PixmapFrame::setFetcher(nullptr);
	PixmapFrame frame;
	const QString url = asset("/assets/frames/photo.jpg");
	frame.setImage("border-image: url(%1);", url, 1);
	// The slash after the bracket marks an absolute local path; the remote address would start
	// with its scheme.
	ASSERT_TRUE(QTest::qWaitFor([&] { return frame.styleSheet().startsWith("border-image: url(/"); }, 15000));
	// The prefix up to and including the bracket is 18 characters, and chopped(2) drops the
	// closing bracket and semicolon, leaving the bare path.
	const QString path = frame.styleSheet().mid(18).chopped(2);
	EXPECT_EQ(path, DownloadAssetManager::instance()->plainCopyPath(url));
	EXPECT_EQ(readAll(path), fixtureBytes("photo.jpg"));
}

TEST_F(ProfileWidgetTest, McRowsShowTheHostsPictureWithTheirRing)
{
	auto record = QSharedPointer<BjListItem>::create();
	record->nick = QStringLiteral("호스트");
	record->profile_info = asset("/assets/mc/photo.jpg");
	MCSettingItem host;
	host.setItem(record, true, false);
	EXPECT_TRUE(host.picture->ringStyle().contains("#F66233"));
	ASSERT_TRUE(waitForPicture(*host.picture));
	EXPECT_EQ(readAll(host.picture->imagePath()), fixtureBytes("photo.jpg"));
	MCSettingItem other;
	// The same record with the flags swapped gives the grey ring, so the colour follows the flags
	// and not the record.
	other.setItem(record, false, true);
	EXPECT_TRUE(other.picture->ringStyle().contains("#444444"));
}
