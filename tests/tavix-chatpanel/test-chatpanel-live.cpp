/* The chat panel against the stand-in: the name-card and fan-ranking requests, and the frame's chat end to end (a
 * live started, chat server events shown as rows and notices, a typed line reaching the chat server). */

#include "app-test-util.hpp"
#include "fake-table.hpp"
#include "frame-studio-table.hpp"
#include "live-frame-fixture.hpp"
#include "service-signin.hpp"
#include "standin.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/chat/ChatRows.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/login/OverlayClickableWidget.hpp"
#include "tavix/widgets/LevelLabel.hpp"
#include "tavix/moderation/NameCardWindow.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <util/config-file.h>
#include <zoz.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// The key is above 4294967295, so a key narrowed to 32 bits on its way into the request or the
// card would no longer compare equal.
constexpr qint64 viewerKey = 8000000001;

// Holds copies of what the presenter was handed, so a test can check a box after the callback has
// returned.
struct ShownBox {
	BTMessageBox::Kind kind;
	BTMessageBoxInfo info;
};

class ChatPanelService : public testing::Test {
protected:
	void SetUp() override
	{
		QString why;
		// Skipping returns from SetUp at once with standin and panel still null. TearDown runs all
		// the same, and resetting a null panel does nothing.
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		standin = std::make_unique<StandinProcess>();
		ASSERT_TRUE(standin->start());
		ServiceState *state = ServiceState::instance();
		state->apiUrl = standin->httpUrl();
		// The result is 8589934599, which needs more than 32 bits. The cast comes before the shift
		// because shifting a plain int by 33 is undefined.
		state->vodKey = (qint64(1) << 33) + 7;
		// The starting keys are not zero, so the zeros expected after a failed ranking request
		// cannot be left over from the start.
		state->setTopFanKeys(1, 2, 3);
		// Returning true answers each box without opening one. The lambda holds the fixture's
		// pointer, so TearDown has to remove it before the fixture is destroyed.
		BTMessageBox::setPresenter([this](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
			boxes.push_back({kind, info});
			return true;
		});
		ASSERT_TRUE(SignInForTest());
		panel = std::make_unique<ChatListWidget>();
		panel->resize(400, 600);
		panel->show();
		panel->resetChat();
	}

	void TearDown() override
	{
		// The panel goes first, while the recorder and the sign-in it may still use are in place.
		// The deferred deletes are then flushed by hand, since no event loop runs between tests to
		// do it.
		panel.reset();
		QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
		BTMessageBox::setPresenter({});
		ServiceState::instance()->clearSignIn();
	}

	// Members are destroyed in reverse order and TearDown has emptied panel by then, so the
	// process object outlives the panel that talks to it.
	std::unique_ptr<StandinProcess> standin;
	std::unique_ptr<ChatListWidget> panel;
	std::vector<ShownBox> boxes;
};

TEST_F(ChatPanelService, AClickedViewerAsksForTheNameCardWithTheBearerToken)
{
	const qint64 host = ServiceState::instance()->member->user_key;
	panel->on_useritem_Clicked(viewerKey, false, QString(), QString());
	// The wait keeps the event loop running so the reply can arrive. The pointer is tested first
	// because the window need not exist until then.
	ASSERT_TRUE(QTest::qWaitFor([&] { return panel->nameCardWindow() && panel->nameCardWindow()->isVisible(); },
				    10000));
	EXPECT_EQ(panel->nameCardWindow()->userKey(), viewerKey);
	EXPECT_FALSE(panel->nameCardWindow()->isGhost());
	// Counted before the second click below, which may add a request of its own.
	const QList<QJsonObject> requests = standin->requestsTo("/popup/bt-namecard", "GET");
	ASSERT_EQ(requests.size(), 1);
	const QJsonObject &request = requests[0];
	EXPECT_TRUE(request.value("headers").toObject().value("authorization").toString().startsWith("Bearer "));
	// URL, path and query are joined into one text, so the check holds whichever of these fields
	// carries the parameters. It proves that the values are present, not which parameter each
	// belongs to.
	const QString query = request.value("url").toString() + request.value("path").toString() +
			      QJsonDocument(request.value("query").toObject()).toJson(QJsonDocument::Compact);
	for (const QString &part : {QString::number(host), QString::number(viewerKey), QStringLiteral("action"),
				    QString::number(ServiceState::instance()->vodKey)})
		EXPECT_TRUE(query.contains(part)) << query.toStdString() << " lacks " << part.toStdString();

	/* An unknown user: a self-closing notice and no card change. */
	panel->on_useritem_Clicked(8999999999, false, QString(), QString());
	// The list has been empty since SetUp, so a box raised by the first click would be boxes[0]
	// and be checked here instead.
	ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 10000));
	EXPECT_EQ(boxes[0].kind, BTMessageBox::Toast);
	EXPECT_EQ(panel->nameCardWindow()->userKey(), viewerKey);
}

TEST_F(ChatPanelService, AGhostCardOpensWithoutARequest)
{
	panel->on_useritem_Clicked(viewerKey, true, QStringLiteral("ghost"), QString());
	ASSERT_TRUE(panel->nameCardWindow());
	EXPECT_TRUE(panel->nameCardWindow()->isGhost());
	EXPECT_TRUE(panel->nameCardWindow()->isVisible());
	// A request would leave asynchronously. Without this pause the log would be read too early and
	// the check would pass whatever the panel did.
	QTest::qWait(100);
	EXPECT_TRUE(standin->requestsTo("/popup/bt-namecard").isEmpty());
}

TEST_F(ChatPanelService, StreamStartLoadsTheTopFanKeysAndAFailureClearsThem)
{
	// The expected keys are fetched straight from the API with the same live key, so the test
	// depends on no fixed ranking.
	REQ::STREAM::StreamFanRankingsReq request;
	request.limit = 3;
	QList<qint64> expected;
	bool done = false;
	ApiClient::instance()->stream_fan_rankings(
		request, ServiceState::instance()->vodKey,
		[&](const RES::STREAM::StreamFanRankingsRes &reply) {
			for (const auto &item : reply.list)
				expected.append(item->user_key);
			done = true;
		},
		[&](const QString &) { done = true; });
	// Both callbacks set done, so a failed request ends the wait early and is then reported by the
	// empty list.
	ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
	ASSERT_FALSE(expected.isEmpty());
	// The state has three places. A ranking of two fans, a and b, is therefore expected as a, b,
	// 0.
	while (expected.size() < 3)
		expected.append(0);

	panel->StreamingStart();
	auto keys = [] {
		const auto &k = ServiceState::instance()->topFanKeys;
		return QList<qint64>{k[0], k[1], k[2]};
	};
	EXPECT_TRUE(QTest::qWaitFor([&] { return keys() == expected; }, 10000));
	const QList<QJsonObject> requests =
		standin->requestsTo(QStringLiteral("/streams/%1/fan-rankings").arg(ServiceState::instance()->vodKey));
	// One request is the direct one above and one comes from StreamingStart(); the resetChat() in
	// SetUp must not add a third.
	EXPECT_EQ(requests.size(), 2);

	// The state holds the loaded keys at this point, so zeros afterwards show that a failure
	// overwrites them instead of leaving the old ranking.
	ASSERT_TRUE(standin->setScenario("moderation_fails", 1));
	panel->StreamingStart();
	EXPECT_TRUE(QTest::qWaitFor([&] { return keys() == QList<qint64>{0, 0, 0}; }, 10000));
}

class FrameChat : public LiveFrameTest {
protected:
	bool emitChat(QJsonObject body)
	{
		body["vod_key"] = QString::number(ServiceState::instance()->vodKey);
		return standin->control("POST", "/_control/chat/emit", body).status == 200;
	}
};

// The stages build on one another: the row count goes from 2 to 4 to 5, so a line added early
// shifts the later numbers and indexes.
TEST_F(FrameChat, ChatEventsBecomeRowsAndNoticesAndTypedLinesReachTheChatServer)
{
	auto *panel = frame->findChild<ChatListWidget *>(QStringLiteral("chatlistwidget"));
	ASSERT_TRUE(panel);
	emit SignalDispatcher::instance()->StreamButtonClicked();
	ASSERT_TRUE(QTest::qWaitFor([&] { return table.active; }, 10000));
	// The slot is found by its name at run time. Renaming it still compiles and shows up only as a
	// failed wait below.
	QMetaObject::invokeMethod(frame.get(), "liveOutputStarted");
	ASSERT_TRUE(QTest::qWaitFor([&] { return frame->ChatClient() && frame->ChatClient()->isConnected(); }, 10000));
	// Being connected is not enough: the server must also have logged the join before events are
	// sent for this live.
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatLog().value("joins").toArray().size() >= 1; }, 10000));
	EXPECT_TRUE(panel->isLiveShown());
	EXPECT_EQ(panel->broadcastKey(), ServiceState::instance()->vodKey);

	ASSERT_TRUE(emitChat({{"scenario", "talk"},
			      {"text", "<b>x</b>"},
			      {"user_key", qint64(8000000001)},
			      {"nick", "kim"},
			      {"honor", 52}}));
	ASSERT_TRUE(emitChat({{"scenario", "talk"},
			      {"text", "<img src=file:///etc/passwd>"},
			      {"user_key", qint64(8000000002)},
			      {"nick", "lee"},
			      {"role", 1},
			      {"fan_level", 7}}));
	ASSERT_TRUE(QTest::qWaitFor([&] { return panel->rowCount() == 2; }, 10000));
	EXPECT_EQ(panel->rowMessage(0)->text, QStringLiteral("<b>x</b>"));
	EXPECT_EQ(panel->rowMessage(0)->userKey, QStringLiteral("8000000001"));
	EXPECT_EQ(panel->rowMessage(0)->honorScore, 52);
	EXPECT_EQ(panel->rowMessage(1)->chatRole, 1);

	/* Entry notices follow the live's setting as the chat was joined. */
	ASSERT_TRUE(emitChat({{"scenario", "entry"}, {"nick", "quiet"}}));
	// There is no condition to wait for when a notice must stay away, so a fixed time is given for
	// it to turn up.
	QTest::qWait(300);
	ServiceState::instance()->streamingInfo->is_enter_notice = QStringLiteral("N");
	EXPECT_FALSE(panel->triggerItem()->titleLabel()->text().contains(QStringLiteral("quiet")));
	ServiceState::instance()->streamingInfo->is_enter_notice = QStringLiteral("Y");
	/* Joined again (as after a reconnect): the setting is read again, the lines so far stay. */
	QMetaObject::invokeMethod(panel, "resetChat");
	ASSERT_TRUE(emitChat({{"scenario", "talk"},
			      {"text", "<b>x</b>"},
			      {"user_key", qint64(8000000001)},
			      {"nick", "kim"},
			      {"honor", 52}}));
	ASSERT_TRUE(emitChat({{"scenario", "talk"},
			      {"text", "<img src=file:///etc/passwd>"},
			      {"user_key", qint64(8000000002)},
			      {"nick", "lee"},
			      {"role", 1},
			      {"fan_level", 7}}));
	// Two kept rows and two new ones make 4. If joining again emptied the list, the count would
	// stop at 2 and the wait would run out.
	ASSERT_TRUE(QTest::qWaitFor([&] { return panel->rowCount() == 4; }, 10000));
	ASSERT_TRUE(emitChat({{"scenario", "entry"}, {"nick", "park"}}));
	ASSERT_TRUE(QTest::qWaitFor(
		[&] {
			// isHidden() reads the row's own state, whether or not the window around it is on
			// screen.
			return !panel->triggerItem()->isHidden() &&
			       panel->triggerItem()->titleLabel()->text() == QStringLiteral("park님 라이브 참여.");
		},
		10000));
	ASSERT_TRUE(emitChat({{"scenario", "manager"}, {"status", true}}));
	ASSERT_TRUE(QTest::qWaitFor(
		[&] { return panel->triggerItem()->titleLabel()->text().endsWith(QStringLiteral("매니저 등록.")); },
		10000));

	// The notice has to outlast the wait of up to 10000 ms below, or it could be hidden again
	// before the last check on it.
	panel->setNoticeInterval(60000);
	ASSERT_TRUE(emitChat({{"scenario", "notice"}, {"text", "<b>rules</b>"}}));
	ASSERT_TRUE(QTest::qWaitFor(
		[&] {
			return panel->manageItem()->noticeView()->toPlainText().endsWith(
				QStringLiteral("<b>rules</b>"));
		},
		10000));
	EXPECT_FALSE(panel->manageItem()->isHidden());

	/* Donations and item gifts add no line (they feed the effect overlay). */
	ASSERT_TRUE(emitChat({{"scenario", "donation"}}));
	ASSERT_TRUE(emitChat({{"scenario", "item_gift"}}));
	// This line acts as a marker behind the gifts. If a gift had added a row, row 4 would hold
	// that row instead of this text.
	ASSERT_TRUE(emitChat({{"scenario", "talk"}, {"text", "after gifts"}}));
	ASSERT_TRUE(QTest::qWaitFor([&] { return panel->rowCount() == 5; }, 10000));
	EXPECT_EQ(panel->rowMessage(4)->text, QStringLiteral("after gifts"));

	QTest::keyClicks(panel->input(), QStringLiteral("hello from the host"));
	QTest::keyClick(panel->input(), Qt::Key_Return);
	ASSERT_TRUE(QTest::qWaitFor(
		[&] {
			// Each logged entry is searched as a whole, so the check does not depend on the field
			// that holds the text.
			for (const QJsonValue &t : chatLog().value("talks").toArray())
				if (QJsonDocument(t.toObject()).toJson().contains("hello from the host"))
					return true;
			return false;
		},
		10000));
	EXPECT_TRUE(panel->input()->toPlainText().isEmpty());

	const QString shot = qEnvironmentVariable("TAVIX_CHAT_SHOT");
	if (!shot.isEmpty()) {
		frame->show();
		QTest::qWait(500);
		panel->grab().save(shot);
	}

	QMetaObject::invokeMethod(frame.get(), "liveOutputStopped");
	EXPECT_EQ(panel->rowCount(), 0);
	EXPECT_FALSE(panel->isLiveShown());
}

TEST_F(FrameChat, AChatThatReconnectsKeepsItsLinesAndItsPlaceInTheDock)
{
	auto *panel = frame->findChild<ChatListWidget *>(QStringLiteral("chatlistwidget"));
	ASSERT_TRUE(panel);
	frame->resize(1366, 768);
	frame->show();
	emit SignalDispatcher::instance()->StreamButtonClicked();
	ASSERT_TRUE(QTest::qWaitFor([&] { return table.active; }, 10000));
	QMetaObject::invokeMethod(frame.get(), "liveOutputStarted");
	// Exactly one join is required here because the reconnect is later recognised by the count
	// reaching 2.
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatLog().value("joins").toArray().size() == 1; }, 10000));
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(emitChat(
			{{"scenario", "talk"}, {"text", QStringLiteral("before %1").arg(i)}, {"nick", "kim"}}));
	ASSERT_TRUE(QTest::qWaitFor([&] { return panel->rowCount() == 3; }, 10000));
	QTest::qWait(200);
	const QSize panelSize = panel->size();
	// Guards the size comparison at the end, which would mean little for a panel that was already
	// collapsed.
	ASSERT_GT(panelSize.height(), 250);

	/* The transport drops; the client reconnects by itself and the frame joins the live again. */
	const auto reply =
		standin->control("POST", "/_control/chat/close",
				 {{"vod_key", QString::number(ServiceState::instance()->vodKey)}, {"mode", "drop"}});
	ASSERT_EQ(QJsonDocument::fromJson(reply.body).object().value("closed").toInt(), 1);
	/* The host is told, and what the host types meanwhile waits for the chat to be joined again. */
	ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->chatStateText().isEmpty(); }, 10000));
	const QString down = panel->chatStateText();
	QTest::keyClicks(panel->input(), QStringLiteral("typed while away"));
	QTest::keyClick(panel->input(), Qt::Key_Return);
	// The limit is doubled because the wait includes the client's own delay before it reconnects.
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatLog().value("joins").toArray().size() == 2; }, 20000));
	// Returns an empty object until the line is logged, which the wait below uses as its
	// condition.
	auto talked = [&] {
		for (const QJsonValue &t : chatLog().value("talks").toArray())
			if (t.toObject().value("text").toString() == QStringLiteral("typed while away"))
				return t.toObject();
		return QJsonObject();
	};
	ASSERT_TRUE(QTest::qWaitFor([&] { return !talked().isEmpty(); }, 10000));
	EXPECT_TRUE(talked().value("ok").toBool()) << "the line went out after the join, not before";
	EXPECT_TRUE(QTest::qWaitFor([&] { return panel->chatStateText() != down; }, 10000));
	EXPECT_FALSE(panel->chatStateText().isEmpty()) << "the host is told the chat is back";
	ASSERT_TRUE(emitChat({{"scenario", "talk"}, {"text", "after"}, {"nick", "lee"}}));
	ASSERT_TRUE(QTest::qWaitFor(
		[&] { return panel->rowCount() > 0 && panel->rowMessage(panel->rowCount() - 1)->text == "after"; },
		10000));
	QTest::qWait(200);
	// Three lines before the drop and "after" make 4, so the line the host typed adds no row of
	// its own.
	EXPECT_EQ(panel->rowCount(), 4) << "the lines before the reconnect stay, and no line of the host is marked";
	EXPECT_EQ(panel->size(), panelSize) << "the panel keeps the size its dock gives it";
	auto *newest = qobject_cast<ChatMsgItem *>(panel->rowWidget(panel->rowCount() - 1)->contentWidget());
	ASSERT_TRUE(newest);
	// The visible region is clipped by the scroll area, so equal heights mean that no part of the
	// label is scrolled out of view.
	EXPECT_EQ(newest->levelLabel()->visibleRegion().boundingRect().height(), newest->levelLabel()->height())
		<< "the newest line is shown whole, its name included";
	const QString shot = qEnvironmentVariable("TAVIX_CHAT_SHOT");
	if (!shot.isEmpty())
		frame->grab().save(shot);
}

} // namespace
