/* The viewer window against the stand-in: the request of each list mode with its query and token, paging by the key
 * of the last item received, ranks across pages, stale and repeated page requests, failures, and row clicks. */

#include "service-signin.hpp"
#include "standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/chat/ChatUserWindow.hpp"
#include "tavix/chat/UserItemWidgets.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <gtest/gtest.h>

#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <memory>
#include <vector>

namespace {

constexpr qint64 vodKey = 9000000123;
/* The stand-in's hundredth viewer: the first key above 2^31. */
constexpr qint64 hundredthKey = 3000000099;

class ViewerWindow : public ::testing::Test {
protected:
	void SetUp() override
	{
		QString why;
		// GoogleTest runs TearDown even after a skip or a failed assertion here, so TearDown has
		// to cope with a window that was never made.
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		standin = std::make_unique<StandinProcess>();
		ASSERT_TRUE(standin->start());
		ServiceState *state = ServiceState::instance();
		state->apiUrl = standin->httpUrl();
		state->vodKey = vodKey;
		state->setTopFanKeys(0, 0, 0);
		// The presenter collects messages in toasts instead of opening boxes. It captures the
		// fixture, so it must be taken out before the fixture is destroyed.
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			toasts.push_back({kind, info.reason});
			return true;
		});
		ASSERT_TRUE(SignInForTest());
		window = std::make_unique<ChatUserWindow>();
	}

	void TearDown() override
	{
		window.reset();
		BTMessageBox::setPresenter({});
		ServiceState::instance()->clearSignIn();
		ServiceState::instance()->vodKey = 0;
	}

	/* Waits until no page request of the window runs. */
	bool settle()
	{
		// The condition is tested before any waiting, so a request that has not started yet counts
		// as settled. Call this only after a step that starts its request at once.
		return QTest::qWaitFor([&] { return !window->isLoading(); }, 10000);
	}

	/* Shows the window and waits until its list can scroll. */
	bool showScrollable()
	{
		// Rows must be loaded already, since an empty list never gets a scroll range and the wait
		// would run out after 5 seconds.
		window->show();
		QScrollBar *bar = window->scrollArea->verticalScrollBar();
		return QTest::qWaitFor([bar] { return bar->maximum() > 0; }, 5000);
	}

	/* Drags the list to its very bottom (from one step above, so the value changes). */
	void scrollToBottom()
	{
		QScrollBar *bar = window->scrollArea->verticalScrollBar();
		// Pending layout work runs first, because new rows raise the maximum only once they are
		// laid out. Otherwise the bar could stop at the old bottom.
		QTest::qWait(0);
		bar->setValue(bar->maximum() - 1);
		bar->setValue(bar->maximum());
	}

	QList<QJsonObject> requestsTo(const QString &suffix) { return standin->requestsTo(suffix, "GET"); }

	static bool hasBearer(const QJsonObject &request)
	{
		// A missing header turns into an empty string and fails the prefix test. The token behind
		// the prefix is not compared.
		return request.value("headers").toObject().value("authorization").toString().startsWith("Bearer ");
	}

	struct Toast {
		BTMessageBox::Kind kind;
		QString reason;
	};

	std::unique_ptr<StandinProcess> standin;
	std::unique_ptr<ChatUserWindow> window;
	std::vector<Toast> toasts;
};

// What one list mode should ask for and show: the end of its request path, the name of its paging
// parameter, the window title and the row count after the first page.
struct ModeCase {
	int mode;
	QString path;
	const char *cursorKey;
	QString title;
	int firstPageRows;
};

// Mode 0 pages with last_id and the others with offset. Modes 4 and 7 share path and title, and
// neither yields rows here.
std::vector<ModeCase> modeCases()
{
	const QString vod = QString::number(vodKey);
	return {
		{0, "/v2/streams/" + vod + "/users", "last_id", "시청자", 100},
		{1, "/v2/sites/2/calculate/vod-bj-star-v1/" + vod, "offset", "후원내역", 100},
		{2, "/v2/streams/" + vod + "/top-users", "offset", "TOP 시청자", 100},
		{3, "/v2/streams/" + vod + "/fan-rankings", "offset", "FAN 랭킹", 3},
		{4, "/v2/sites/2/user/my-favorite", "offset", "즐겨찾기", 0},
		{7, "/v2/sites/2/user/my-favorite", "offset", "즐겨찾기", 0},
	};
}

TEST_F(ViewerWindow, EachModeAsksItsListWithLimitCursorAndToken)
{
	for (const ModeCase &c : modeCases()) {
		SCOPED_TRACE(c.mode);
		// The reset clears the recorded requests. Without it mode 7 would also count the request
		// of mode 4, which has the same path, and the size check would see 2. Signing in again has
		// to follow the reset.
		ASSERT_TRUE(standin->reset());
		ASSERT_TRUE(SignInForTest());
		window->Init(c.mode);
		ASSERT_TRUE(settle());
		const QList<QJsonObject> seen = requestsTo(c.path);
		ASSERT_EQ(seen.size(), 1);
		EXPECT_TRUE(hasBearer(seen.first()));
		// The query is compared as a whole object, so an additional parameter fails the test just
		// as a missing one does.
		EXPECT_EQ(seen.first().value("query").toObject(),
			  (QJsonObject{{"limit", "100"}, {QLatin1String(c.cursorKey), "0"}}));
		EXPECT_EQ(window->label_2->text(), c.title);
		EXPECT_EQ(window->rows().size(), c.firstPageRows);
		// This comes out as hidden for all six modes: the first four have rows, and modes 4 and 7
		// keep the notice hidden even without any. The visible notice is checked in the tests for
		// empty and failed lists.
		EXPECT_EQ(window->frameEmpty->isHidden(), c.firstPageRows > 0 || c.mode >= 4);
	}
}

TEST_F(ViewerWindow, PagesFollowTheKeyOfTheLastItemUntilAShortPage)
{
	struct PagingCase {
		int mode;
		QString path;
		const char *cursorKey;
		/* Rows after each page; the last page is short. */
		std::vector<int> rowsAfterPage;
	};
	const QString vod = QString::number(vodKey);
	// The limit is 100, so mode 0 ends on a page of 50 and mode 2 on one of 50 too. Mode 1 ends on
	// a page of 99, just one item below the limit, which must already count as short.
	const std::vector<PagingCase> cases{
		{0, "/v2/streams/" + vod + "/users", "last_id", {100, 200, 250}},
		{1, "/v2/sites/2/calculate/vod-bj-star-v1/" + vod, "offset", {100, 199}},
		{2, "/v2/streams/" + vod + "/top-users", "offset", {100, 150}},
	};
	for (const PagingCase &c : cases) {
		SCOPED_TRACE(c.mode);
		ASSERT_TRUE(standin->reset());
		ASSERT_TRUE(SignInForTest());
		window->Init(c.mode);
		ASSERT_TRUE(settle());
		ASSERT_EQ(window->rows().size(), c.rowsAfterPage[0]);
		ASSERT_TRUE(showScrollable());
		for (size_t page = 1; page < c.rowsAfterPage.size(); ++page) {
			// The key is read before scrolling, since the new page replaces the last row. In mode
			// 0 the first scroll must send last_id=3000000099 and bring the list from 100 to 200
			// rows.
			const qint64 lastKey = window->rows().last()->userKey();
			EXPECT_EQ(window->cursor(), lastKey);
			EXPECT_TRUE(window->hasMore());
			scrollToBottom();
			ASSERT_TRUE(settle());
			const QList<QJsonObject> seen = requestsTo(c.path);
			// The first page was asked by Init, so after scroll number n there are n + 1 requests.
			ASSERT_EQ(seen.size(), int(page) + 1);
			EXPECT_EQ(seen.last().value("query").toObject().value(QLatin1String(c.cursorKey)).toString(),
				  QString::number(lastKey));
			EXPECT_EQ(window->rows().size(), c.rowsAfterPage[page]);
		}
		/* The hundredth key lies above 2^31 and travels whole. */
		EXPECT_EQ(window->rows().at(99)->userKey(), hundredthKey);
		EXPECT_FALSE(window->hasMore());
		scrollToBottom();
		// A request that must not happen can't be waited for, so the test gives a wrong one 200 ms
		// to show up.
		QTest::qWait(200);
		EXPECT_EQ(requestsTo(c.path).size(), int(c.rowsAfterPage.size())) << "a short page ends the paging";
	}
}

TEST_F(ViewerWindow, RanksGoOnCountingAcrossPagesWithMedalsForTheFirstThree)
{
	window->Init(ChatUserWindow::TopViewers);
	ASSERT_TRUE(settle());
	ASSERT_TRUE(showScrollable());
	scrollToBottom();
	ASSERT_TRUE(settle());
	const QList<UserItemWidget *> rows = window->rows();
	ASSERT_EQ(rows.size(), 150);
	// Indexes 2 and 3 sit on both sides of the change from medal to number. Index 100 is the first
	// row of the second page and must read "101", not "1".
	for (int index : {0, 1, 2, 3, 100}) {
		SCOPED_TRACE(index);
		auto *row = qobject_cast<TopUserItemWidget *>(rows.at(index)->row());
		ASSERT_NE(row, nullptr);
		if (index < 3) {
			EXPECT_FALSE(row->lbRank->pixmap().isNull());
			EXPECT_TRUE(row->lbRank->text().isEmpty());
		} else {
			EXPECT_TRUE(row->lbRank->pixmap().isNull());
			EXPECT_EQ(row->lbRank->text(), QString::number(index + 1));
		}
	}
}

/* The amounts end the rows; their last glyph keeps clear of the scroll bar beside the list. */
TEST_F(ViewerWindow, AmountsStayClearOfTheScrollBar)
{
	for (int mode : {ChatUserWindow::Donations, ChatUserWindow::TopViewers}) {
		SCOPED_TRACE(mode);
		window->Init(mode);
		ASSERT_TRUE(settle());
		// The scroll bar has to be there before measuring, as it can take width away from the
		// viewport.
		ASSERT_TRUE(showScrollable());
		QWidget *viewport = window->scrollArea->viewport();
		const QList<UserItemWidget *> rows = window->rows();
		ASSERT_FALSE(rows.isEmpty());
		for (int index : {0, int(rows.size()) - 1}) {
			auto *point = rows.at(index)->row()->findChild<QLabel *>(QStringLiteral("lbPoint"));
			ASSERT_NE(point, nullptr);
			// A label narrower than its text would cut the amount, and its right edge would then
			// say nothing about the last glyph.
			EXPECT_GE(point->width(), point->fontMetrics().horizontalAdvance(point->text()))
				<< point->text().toStdString();
			// Rows and viewport have different origins, so the label's right edge is mapped into
			// the viewport first. In a viewport 300 pixels wide it may reach 296 at most.
			const int right = point->mapTo(viewport, QPoint(point->width(), 0)).x();
			EXPECT_LE(right, viewport->width() - 4) << point->text().toStdString();
		}
	}
}

TEST_F(ViewerWindow, APageAskedBeforeTheLastInitIsDropped)
{
	// The second Init follows without waiting for the first reply, so two pages are asked and the
	// mode changes between them.
	window->Init(ChatUserWindow::Viewers);
	window->Init(ChatUserWindow::TopViewers);
	ASSERT_TRUE(settle());
	/* Both replies arrive; only the top viewers' page may fill the list. */
	ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("/users").size() == 1; }, 5000));
	// The late viewers' page gets time to arrive. If it were accepted, the list would grow past
	// 100 rows or hold rows of another type.
	QTest::qWait(300);
	const QList<UserItemWidget *> rows = window->rows();
	ASSERT_EQ(rows.size(), 100);
	for (UserItemWidget *row : rows)
		ASSERT_NE(qobject_cast<TopUserItemWidget *>(row->row()), nullptr);
	EXPECT_EQ(window->cursor(), hundredthKey);
}

TEST_F(ViewerWindow, RepeatedScrollWhileAPageRunsSendsItOnce)
{
	window->Init(ChatUserWindow::Viewers);
	ASSERT_TRUE(settle());
	ASSERT_TRUE(showScrollable());
	// scrollToBottom runs the event loop briefly, so a reply may arrive between these calls and
	// allow another page. That is why the checks below accept more than two requests.
	scrollToBottom();
	scrollToBottom();
	scrollToBottom();
	ASSERT_TRUE(settle());
	QTest::qWait(200);
	const QList<QJsonObject> seen = requestsTo(QStringLiteral("/streams/%1/users").arg(vodKey));
	ASSERT_GE(seen.size(), 2);
	EXPECT_EQ(seen.at(1).value("query").toObject().value("last_id").toString(), QString::number(hundredthKey));
	QSet<QString> cursors;
	for (const QJsonObject &request : seen)
		cursors.insert(request.value("query").toObject().value("last_id").toString());
	EXPECT_EQ(cursors.size(), seen.size()) << "no cursor is sent twice";
	// The row count follows from the number of requests, up to the 250 viewers there are: two give
	// 200 rows, three give 250.
	EXPECT_EQ(window->rows().size(), qMin(250, 100 * int(seen.size())));
}

TEST_F(ViewerWindow, AFailedFirstPageShowsTheNoticeAndTheEmptyTextAndRefreshStartsOver)
{
	// The failure is set for one request, so the refresh further down gets a normal page.
	ASSERT_TRUE(standin->setScenario("viewers_fail", 1));
	window->Init(ChatUserWindow::Viewers);
	ASSERT_TRUE(settle());
	ASSERT_EQ(toasts.size(), 1u);
	EXPECT_EQ(toasts.front().kind, BTMessageBox::Kind::Toast);
	// The expected text comes from the same function that words failures for the client, so the
	// test holds when the wording changes.
	EXPECT_EQ(toasts.front().reason,
		  ApiClient::failureMessage(QJsonObject{{"error", "internal_server_error"}, {"ref", ""}}));
	EXPECT_FALSE(window->frameEmpty->isHidden());
	EXPECT_EQ(window->label->text(), QString("시청자 정보가 없습니다."));
	// With hasMore() false, scrolling can't ask for a page after the failure; the refresh button
	// is the way to try again.
	EXPECT_FALSE(window->hasMore());
	EXPECT_TRUE(window->rows().isEmpty());

	window->btnRefresh->click();
	ASSERT_TRUE(settle());
	const QList<QJsonObject> seen = requestsTo(QStringLiteral("/streams/%1/users").arg(vodKey));
	ASSERT_EQ(seen.size(), 2);
	// The refresh must start from cursor 0 again, not from a key left over from earlier.
	EXPECT_EQ(seen.last().value("query").toObject().value("last_id").toString(), QString("0"));
	EXPECT_EQ(window->rows().size(), 100);
	EXPECT_TRUE(window->frameEmpty->isHidden());
}

TEST_F(ViewerWindow, AnEmptyListShowsTheModesEmptyText)
{
	// No count is given, and all three modes below rely on the scenario staying active.
	ASSERT_TRUE(standin->setScenario("viewers_empty"));
	const std::vector<std::pair<int, QString>> cases{
		{0, "시청자 정보가 없습니다."}, {1, "후원내역 정보가 없습니다."}, {2, "시청자 정보가 없습니다."}};
	for (const auto &[mode, text] : cases) {
		SCOPED_TRACE(mode);
		window->Init(mode);
		ASSERT_TRUE(settle());
		EXPECT_FALSE(window->frameEmpty->isHidden());
		EXPECT_EQ(window->label->text(), text);
		EXPECT_TRUE(window->rows().isEmpty());
		EXPECT_FALSE(window->hasMore());
	}
	// An empty list is a valid answer, so it shows its text in the window but raises no message.
	EXPECT_TRUE(toasts.empty());
}

TEST_F(ViewerWindow, ARowClickCarriesTheWholeKeyTheFlagTheNickAndThePicture)
{
	window->Init(ChatUserWindow::Viewers);
	ASSERT_TRUE(settle());
	window->show();
	QSignalSpy spy(window.get(), &ChatUserWindow::clicked);
	const QList<UserItemWidget *> rows = window->rows();
	ASSERT_EQ(rows.size(), 100);
	/* The stand-in's fourth viewer is hidden; the hundredth has a key above 2^31; the second a marked-up nick. */
	for (int index : {3, 99}) {
		UserItemWidget *row = rows.at(index);
		// The overlay must have its final size before the click, which lands 2 pixels from the
		// row's right edge and would miss an overlay still laid out narrower.
		EXPECT_TRUE(QTest::qWaitFor([row] { return row->overlay()->geometry() == row->rect(); }, 2000));
		QTest::mouseClick(row->overlay(), Qt::LeftButton, {}, QPoint(row->width() - 2, row->height() / 2));
	}
	ASSERT_EQ(spy.size(), 2);
	// Index 3 is the fourth viewer, with key 5003 and the hidden flag. Index 99 has the large key
	// and no flag, so both values of the flag are seen.
	EXPECT_EQ(spy.at(0).at(0).toLongLong(), 5003);
	EXPECT_TRUE(spy.at(0).at(1).toBool());
	EXPECT_EQ(spy.at(0).at(2).toString(), QString("시청자4"));
	EXPECT_EQ(spy.at(1).at(0).toLongLong(), hundredthKey);
	EXPECT_FALSE(spy.at(1).at(1).toBool());

	auto *marked = qobject_cast<ViewerUserItemWidget *>(rows.at(1)->row());
	ASSERT_NE(marked, nullptr);
	EXPECT_EQ(marked->lbNick->textFormat(), Qt::PlainText);
	EXPECT_EQ(marked->lbNick->text(), QString("<b>굵은닉</b>"));

	/* Only a row's wrapper may raise the window's click. */
	window->on_useritem_Clicked(1, false, "x", "");
	EXPECT_EQ(spy.size(), 2);
}

TEST_F(ViewerWindow, TheOpacitySliderStopsAtHalf)
{
	EXPECT_EQ(window->horizontalSlider->minimum(), 50);
	EXPECT_EQ(window->horizontalSlider->maximum(), 100);
	EXPECT_EQ(window->horizontalSlider->value(), 100);
	window->horizontalSlider->setValue(10);
	EXPECT_EQ(window->horizontalSlider->value(), 50);
	// The slider counts in percent and clamps 10 to its minimum of 50. Qt keeps the opacity in
	// steps of 1/255, so one half may read back as 127/255, about 0.498, hence the tolerance.
	EXPECT_NEAR(window->windowOpacity(), 0.5, 0.01);
}

} // namespace
