/* Going live from the frame: the push address split, the service handed to the studio, and the start and stop
 * sequences against the stand-in, with a front-end table standing in for the studio's stream output. */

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
#include "tavix/broadcast/CastSet.hpp"
#include "tavix/broadcast/OpenLives.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/chat/ChatRows.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/widgets/BTMessageBox.hpp"

#include <util/config-file.h>
#include <zoz.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

TEST(PushUrl, SplitsIntoServerAndKey)
{
	struct Case {
		const char *url;
		bool ok;
		const char *server;
		const char *key;
	};
	const Case cases[] = {
		{"rtmp://ingest.example/app/abc?x=1", true, "rtmp://ingest.example/app", "abc?x=1"},
		{"rtmp://ingest.example/app/key", true, "rtmp://ingest.example/app", "key"},
		{"rtmp://ingest.example/app/key?", true, "rtmp://ingest.example/app", "key"},
		{"rtmp://127.0.0.1:1936/live/k1", true, "rtmp://127.0.0.1:1936/live", "k1"},
		{"rtmps://ingest.example:443/a/b/k2?t=z&u=1", true, "rtmps://ingest.example:443/a/b", "k2?t=z&u=1"},
		{"rtmp://ingest.example/k3", true, "rtmp://ingest.example", "k3"},
		{"rtmp://user:pw@ingest.example/app/k4", true, "rtmp://ingest.example/app", "k4"},
		{"rtmp://ingest.example/my%20app/ab%20c", true, "rtmp://ingest.example/my app", "ab c"},
		{"rtmp://ingest.example/app/a%2Fb", true, "rtmp://ingest.example/app", "a/b"},
		{"rtmp://ingest.example", false, "", ""},
		{"rtmp://ingest.example/app/", false, "", ""},
		{"not a url", false, "", ""},
		{"", false, "", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.url);
		ServiceState *state = ServiceState::instance();
		state->streamServer = QStringLiteral("before");
		state->streamKey = QStringLiteral("before");
		EXPECT_EQ(TavixBasic::splitPushUrl(QString::fromUtf8(c.url)), c.ok);
		EXPECT_EQ(state->streamServer, c.ok ? QString::fromUtf8(c.server) : QStringLiteral("before"));
		EXPECT_EQ(state->streamKey, c.ok ? QString::fromUtf8(c.key) : QStringLiteral("before"));
	}
}

TEST(LiveTexts, CodesMapToTheirTextsAndUnknownOnesToNothing)
{
	EXPECT_EQ(TavixBasic::streamErrorText("adults_only"), QString::fromUtf8("성인만 가능합니다."));
	EXPECT_EQ(TavixBasic::streamErrorText("host_not_allowed"), QString());
	EXPECT_EQ(TavixBasic::sanctionTypeText("13"), QString::fromUtf8("블랙"));
	EXPECT_EQ(TavixBasic::sanctionTypeText("99"), QString::fromUtf8("이관유저 제재"));
	EXPECT_EQ(TavixBasic::sanctionTypeText("16"), QString());
}

struct ShownBox {
	BTMessageBox::Kind kind;
	BTMessageBoxInfo info;
	/* What the frame still held when the box came up: a failed start must have let go of its live first. */
	bool startPending = false;
	bool chatClient = false;
};

/* Answers the next modal window (the private-password prompt) with `password`, or cancels it when empty; true once
 * a prompt was answered. */
inline std::shared_ptr<bool> answerPasswordPrompt(const QString &password)
{
	auto answered = std::make_shared<bool>(false);
	auto *poll = new QTimer(qApp);
	QObject::connect(poll, &QTimer::timeout, poll, [poll, password, answered]() {
		QWidget *modal = QApplication::activeModalWidget();
		if (!modal || modal->objectName() != QLatin1String("PrivatePasswordDialog"))
			return;
		for (int i = 0; i < password.size(); i++)
			modal->findChild<QLineEdit *>(QStringLiteral("lePwd_%1").arg(i + 1))
				->setText(password.mid(i, 1));
		modal->findChild<QPushButton *>(password.isEmpty() ? "btnCancel" : "btnOk")->click();
		*answered = true;
		poll->deleteLater();
	});
	poll->start(20);
	return answered;
}

class GoingLive : public LiveFrameTest {
protected:
	void SetUp() override
	{
		LiveFrameTest::SetUp();
		boxes.clear();
	}

	bool presentBox(BTMessageBox::Kind kind, const BTMessageBoxInfo &info) override
	{
		boxes.push_back({kind, info, frame && frame->StartPending(), frame && frame->ChatClient()});
		return true;
	}

	/* Chat rooms joined on the stand-in's chat server, whatever the live. */
	int allChatJoins() { return chatLog().value("joins").toArray().size(); }

	/* Makes the host's stored settings private with `password` through the broadcast panel, then forgets the
	 * private mode as a new run of the studio would, and signs in again. */
	void storePrivateAndRestart(const QString &password)
	{
		auto *panel = frame->findChild<CastSet *>(QStringLiteral("castset"));
		ASSERT_NE(panel, nullptr);
		panel->findChild<QPushButton *>("btnPrivate")->click();
		for (int i = 0; i < 4; i++)
			panel->findChild<QLineEdit *>(QStringLiteral("lePwd_%1").arg(i + 1))
				->setText(password.mid(i, 1));
		const int saves = requestsTo("PUT", "/user-boilerplate-text-proc");
		panel->findChild<QPushButton *>("btnApply")->click();
		ASSERT_TRUE(QTest::qWaitFor(
			[&] { return requestsTo("PUT", "/user-boilerplate-text-proc") == saves + 1 && !boxes.empty(); },
			10000));
		ServiceState *state = ServiceState::instance();
		state->privateVozo = false;
		state->privatePassword.clear();
		panel->findChild<QPushButton *>("btnPrivate")->click();
		panel->showPrivatePassword(QString());
		boxes.clear();
		frame->on_logined(false, 1);
		ASSERT_TRUE(QTest::qWaitFor([&] { return state->privateVozo; }, 10000));
		QTest::qWait(50);
	}

	QString lastJoinPassword()
	{
		const QList<QJsonObject> joins = standin->requestsTo("/join", "POST");
		return joins.isEmpty() ? QString() : joins.last().value("body").toObject().value("passwd").toString();
	}

	std::vector<ShownBox> boxes;
};

TEST_F(GoingLive, StartsStreamsToThePushAddressAndEndsTheLiveOnStop)
{
	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	EXPECT_FALSE(frame->StartPending());
	QJsonArray live = lives().value("live").toArray();
	ASSERT_EQ(live.size(), 1);
	const qint64 vodKey = live[0].toObject().value("vod_key").toInteger();
	EXPECT_GT(vodKey, qint64(1) << 32) << "the live key keeps its 64 bits";
	EXPECT_EQ(ServiceState::instance()->vodKey, vodKey);
	EXPECT_EQ(requestsTo("POST", "/v2/sockets"), 1);
	EXPECT_EQ(requestsTo("POST", QString("/v2/streams/%1/join").arg(vodKey)), 1);
	ASSERT_NE(frame->ChatClient(), nullptr);
	/* The chat room of the live was joined on the chat server itself. */
	EXPECT_TRUE(QTest::qWaitFor([&] { return chatJoins(vodKey) == 1; }, 10000));
	EXPECT_TRUE(frame->ChatClient()->isConnected());

	/* The studio streams to the stand-in's push address through a custom RTMP service. */
	ASSERT_NE(table.service, nullptr);
	EXPECT_STREQ(zoz_service_get_type(table.service), "rtmp_custom");
	zoz_data_t *settings = zoz_service_get_settings(table.service);
	EXPECT_STREQ(zoz_data_get_string(settings, "server"), "rtmp://127.0.0.1:1936/live");
	EXPECT_EQ(QString::fromUtf8(zoz_data_get_string(settings, "key")),
		  live[0].toObject().value("stream_key").toString());
	zoz_data_release(settings);

	press();
	EXPECT_EQ(table.stops, 1);
	EXPECT_EQ(frame->ChatClient(), nullptr);
	ASSERT_TRUE(QTest::qWaitFor([&] { return lives().value("live").toArray().isEmpty(); }, 10000));
	EXPECT_EQ(lives().value("destroyed").toArray().size(), 1);
	outputStopped();
	EXPECT_EQ(table.starts, 1);
	EXPECT_TRUE(boxes.empty());
}

TEST_F(GoingLive, ASecondPressWhileStartingCreatesNoSecondLive)
{
	press();
	press();
	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	EXPECT_EQ(requestsTo("POST", "/v2/streams"), 1);
	EXPECT_EQ(lives().value("live").toArray().size(), 1);
	EXPECT_EQ(table.starts, 1);
}

TEST_F(GoingLive, AFailedStepShowsItsBoxAndLeavesNothingCreated)
{
	struct Case {
		const char *scenario;
		const char *title;
		const char *reason;
		const char *subTitle;
	};
	const Case cases[] = {
		{"stream_refused", "방송시작 실패", nullptr, nullptr},
		{"stream_sanction", "라이브 제재", "방송 제한 <b>안내</b>", "7일 방송정지"},
		{"stream_not_verified", "라이브 불가", "사용자 본인인증 후 가능합니다.", nullptr},
		{"stream_adults_only", "라이브 불가", "성인만 가능합니다.", nullptr},
		{"stream_not_permitted", "라이브 불가", "비밀번호를 입력해주세요.", nullptr},
		{"socket_fails", "채팅연결 실패", nullptr, nullptr},
		{"join_fails", "채팅입장 실패", nullptr, nullptr},
		/* The chat server refuses the chat before the live is on air: the start ends instead of waiting. */
		{"chat_refused", "채팅연결 실패", nullptr, nullptr},
		/* The service refuses this host the live's chat: nothing joins, nothing streams. */
		{"join_restricted", "채팅입장 실패", "운영정책에 따라 이 라이브의 채팅 입장이 제한되었습니다.",
		 nullptr},
		/* The output could not reach the ingest: the studio reports it; the frame ends the live. */
		{"", nullptr, nullptr, nullptr},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(*c.scenario ? c.scenario : "ingest unreachable");
		/* A fresh stand-in state each time (its tokens too). */
		ASSERT_TRUE(standin->reset());
		signIn();
		boxes.clear();
		table.starts = 0;
		if (*c.scenario) {
			ASSERT_TRUE(standin->setScenario(c.scenario, 1));
		}
		press();
		if (!*c.scenario) {
			ASSERT_TRUE(waitLive());
			table.active = false;
			outputStopped();
		}
		ASSERT_TRUE(waitIdle());
		if (c.title) {
			ASSERT_EQ(boxes.size(), 1u);
			EXPECT_EQ(boxes[0].kind, BTMessageBox::Information);
			EXPECT_EQ(boxes[0].info.title, QString::fromUtf8(c.title));
			if (c.reason) {
				EXPECT_EQ(boxes[0].info.reason, QString::fromUtf8(c.reason));
			} else {
				EXPECT_FALSE(boxes[0].info.reason.isEmpty());
			}
			if (c.subTitle) {
				EXPECT_EQ(boxes[0].info.subTitle, QString::fromUtf8(c.subTitle));
			}
			EXPECT_EQ(table.starts, 0);
			EXPECT_FALSE(boxes[0].startPending) << "the box waits for the host; the live must end first";
			EXPECT_FALSE(boxes[0].chatClient);
			EXPECT_EQ(allChatJoins(), 0);
		} else {
			EXPECT_TRUE(boxes.empty());
		}
		EXPECT_FALSE(table.active);
		EXPECT_EQ(frame->ChatClient(), nullptr);
		EXPECT_TRUE(QTest::qWaitFor([&] { return lives().value("live").toArray().isEmpty(); }, 10000))
			<< QJsonDocument(lives()).toJson().toStdString();
	}
}

TEST_F(GoingLive, ACreateReplyAfterTheTimeOutEndsTheLiveItCreated)
{
	ServiceState::instance()->requestTimeoutMs = 1000;
	/* Held far longer than the start waits; the test lets it go once the host has been told. */
	ASSERT_EQ(standin->control("POST", "/_control/scenario",
				   {{"name", "stream_late_reply"}, {"count", 1}, {"delay_ms", 80000}})
			  .status,
		  200);
	press();
	ASSERT_TRUE(waitIdle());
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].info.title, QStringLiteral("방송시작 실패"));
	EXPECT_EQ(boxes[0].info.reason, RestManager::timedOutText);
	/* The service made the live anyway; the request is still listened to, and its late reply is answered by
	 * ending the live. */
	ASSERT_EQ(lives().value("live").toArray().size(), 1);
	QTest::qWait(300);
	const QJsonArray held = QJsonDocument::fromJson(standin->control("GET", "/_control/held").body).array();
	ASSERT_EQ(held.size(), 1);
	EXPECT_FALSE(held[0].toObject().value("client_gone").toBool());
	ASSERT_EQ(standin->control("POST", "/_control/held/release").status, 200);
	EXPECT_TRUE(QTest::qWaitFor([&] { return lives().value("destroyed").toArray().size() == 1; }, 10000))
		<< QJsonDocument(lives()).toJson().toStdString();
	EXPECT_TRUE(lives().value("live").toArray().isEmpty());
	EXPECT_EQ(table.starts, 0);
	EXPECT_EQ(frame->ChatClient(), nullptr);
	EXPECT_EQ(requestsTo("POST", "/v2/sockets"), 0);

	/* The next press is a new start of its own. */
	boxes.clear();
	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	EXPECT_EQ(lives().value("live").toArray().size(), 1);
	EXPECT_TRUE(boxes.empty());
}

TEST_F(GoingLive, TheCloseSequenceWaitsForACreateUnderWayAndEndsItsLive)
{
	ASSERT_EQ(standin->control("POST", "/_control/scenario",
				   {{"name", "stream_late_reply"}, {"count", 1}, {"delay_ms", 1000}})
			  .status,
		  200);
	press();
	ASSERT_TRUE(QTest::qWaitFor([&] { return lives().value("live").toArray().size() == 1; }, 10000));
	/* The studio closes while the reply is on its way: the close waits for it and ends the live it names. */
	frame->endLivesForExit();
	EXPECT_TRUE(lives().value("live").toArray().isEmpty()) << QJsonDocument(lives()).toJson().toStdString();
	EXPECT_EQ(lives().value("destroyed").toArray().size(), 1);
	EXPECT_EQ(table.starts, 0);
	EXPECT_FALSE(frame->StartPending());
	EXPECT_EQ(requestsTo("POST", "/v2/sockets"), 0);
}

/* Lives recorded in the configuration, each by the studio run that opened it: at sign-in and at exit a studio ends
 * the ones left behind (its own, an ended run's, or of a run that noted no owner) and leaves another running
 * studio's alone. */
TEST_F(GoingLive, OnlyLivesWhoseStudioIsGoneAreEndedAsLeftOver)
{
	/* Another studio still running, and one that has ended. */
	QProcess running, ended;
	running.start(QStringLiteral("sleep"), {QStringLiteral("60")});
	ASSERT_TRUE(running.waitForStarted());
	ended.start(QStringLiteral("sleep"), {QStringLiteral("0")});
	ASSERT_TRUE(ended.waitForStarted());
	const qint64 endedPid = ended.processId();
	const quint64 endedStart = OpenLives::processStartTime(endedPid);
	ASSERT_TRUE(ended.waitForFinished());
	const quint64 runningStart = OpenLives::processStartTime(running.processId());
	ASSERT_NE(runningStart, 0u);
	const quint64 ownStart = OpenLives::processStartTime(QCoreApplication::applicationPid());

	struct Case {
		const char *owner;
		qint64 pid;
		quint64 started;
		bool leftOver;
	};
	const Case cases[] = {
		{"another studio that runs", running.processId(), runningStart, false},
		{"a studio that ended", endedPid, endedStart ? endedStart : 1, true},
		{"the same process id, started at another time", running.processId(), runningStart + 1, true},
		{"no owner noted", -1, 0, true},
		{"this studio", QCoreApplication::applicationPid(), ownStart, true},
	};
	const qint64 userKey = ServiceState::instance()->member->user_key;
	QStringList entries;
	QList<qint64> keys;
	for (const Case &c : cases) {
		bool created = false;
		REQ::STREAM::CreateStreamReq request;
		request.video_width = 1280;
		request.video_height = 720;
		ApiClient::instance()->streams(
			request,
			[&](const RES::STREAM::CreateStreamRes &reply) {
				keys << (reply.stream ? reply.stream->vod_key : 0);
				created = true;
			},
			[&](const QString &) { created = true; });
		ASSERT_TRUE(QTest::qWaitFor([&] { return created; }, 10000));
		ASSERT_GT(keys.last(), 0);
		entries << (c.pid < 0 ? QStringLiteral("%1:%2").arg(keys.last()).arg(userKey)
				      : QStringLiteral("%1:%2:%3:%4")
						.arg(keys.last())
						.arg(userKey)
						.arg(c.pid)
						.arg(c.started));
	}
	config_t *tavix = App()->GetAppConfig();
	config_set_string(tavix, "Live", "Open", entries.join(QLatin1Char(',')).toUtf8().constData());

	auto liveKeys = [&] {
		QList<qint64> out;
		for (const QJsonValue &live : lives().value("live").toArray())
			out << live.toObject().value("vod_key").toInteger();
		return out;
	};
	const qint64 othersLive = keys[0];
	frame->endLeftoverLives();
	ASSERT_TRUE(QTest::qWaitFor([&] { return liveKeys().size() == 1; }, 10000))
		<< QJsonDocument(lives()).toJson().toStdString();
	for (qsizetype i = 0; i < keys.size(); i++) {
		SCOPED_TRACE(cases[i].owner);
		EXPECT_EQ(liveKeys().contains(keys[i]), !cases[i].leftOver);
	}
	/* Only what was ended is forgotten (once the service confirmed it); the running studio's note stays for it. */
	const auto noted = [&] {
		const char *open = config_get_string(tavix, "Live", "Open");
		return std::string(open ? open : "");
	};
	EXPECT_TRUE(QTest::qWaitFor([&] { return noted() == entries[0].toStdString(); }, 10000)) << noted();

	/* Nor does this studio's close end it. */
	frame->endLivesForExit();
	EXPECT_EQ(liveKeys(), QList<qint64>{othersLive});
	config_remove_value(tavix, "Live", "Open");
	running.kill();
	running.waitForFinished();
}

TEST_F(GoingLive, AChatServerThatNeverAnswersEndsTheLiveSoon)
{
	/* Accepts the chat's connection and never says a word. */
	QTcpServer silent;
	ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
	QList<QTcpSocket *> held;
	QObject::connect(&silent, &QTcpServer::newConnection, [&] {
		while (QTcpSocket *socket = silent.nextPendingConnection())
			held << socket;
	});
	ASSERT_TRUE(standin->start({"--rtmp-url", "rtmp://127.0.0.1:1936/live", "--socket-host",
				    QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort())}));
	ServiceState::instance()->apiUrl = standin->httpUrl();
	signIn();
	frame->setChatJoinTimeout(1500);
	press();
	ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->StartPending(); }, 10000));
	EXPECT_FALSE(held.isEmpty()) << "the chat did try the silent server";
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].info.title, QStringLiteral("채팅연결 실패"));
	EXPECT_FALSE(boxes[0].startPending);
	EXPECT_FALSE(boxes[0].chatClient);
	EXPECT_EQ(frame->ChatClient(), nullptr);
	EXPECT_EQ(table.starts, 0);
	EXPECT_TRUE(QTest::qWaitFor([&] { return lives().value("live").toArray().isEmpty(); }, 10000));
	EXPECT_EQ(lives().value("destroyed").toArray().size(), 1);
}

TEST_F(GoingLive, APrivateLiveGoesLiveAfterARestart)
{
	storePrivateAndRestart(QStringLiteral("4821"));
	press();
	ASSERT_TRUE(waitLive()) << (boxes.empty() ? std::string() : boxes[0].info.reason.toStdString());
	outputStarted();
	EXPECT_EQ(lastJoinPassword(), QStringLiteral("4821"));
	EXPECT_TRUE(boxes.empty());
}

TEST_F(GoingLive, APrivateLiveWithoutAKnownPasswordAsksForItFirst)
{
	storePrivateAndRestart(QStringLiteral("4821"));
	/* As if the service had returned the private mode without a usable password. */
	ServiceState::instance()->privatePassword.clear();
	auto *panel = frame->findChild<CastSet *>(QStringLiteral("castset"));
	panel->showPrivatePassword(QString());

	auto cancelled = answerPasswordPrompt(QString());
	press();
	EXPECT_TRUE(*cancelled);
	EXPECT_FALSE(frame->StartPending());
	QTest::qWait(200);
	EXPECT_EQ(requestsTo("POST", "/v2/streams"), 0) << "nothing is created before the host gave the password";

	auto answered = answerPasswordPrompt(QStringLiteral("4821"));
	press();
	EXPECT_TRUE(*answered);
	ASSERT_TRUE(waitLive()) << (boxes.empty() ? std::string() : boxes[0].info.reason.toStdString());
	outputStarted();
	EXPECT_EQ(lastJoinPassword(), QStringLiteral("4821"));
	/* The panel holds what was typed, so it still counts as saved. */
	press();
	outputStopped();
	EXPECT_TRUE(panel->checkStreamStart());
}

TEST_F(GoingLive, SigningOutDuringAStartEndsIt)
{
	/* The join is held back, so the start is still under way when the host signs out. */
	ASSERT_TRUE(standin->setScenario("slow", 1, "/join"));
	press();
	ASSERT_TRUE(QTest::qWaitFor([&] { return requestsTo("POST", "/join") == 1; }, 10000));
	ASSERT_TRUE(frame->StartPending());
	EXPECT_TRUE(frame->signOut());
	EXPECT_FALSE(frame->StartPending());
	EXPECT_EQ(frame->ChatClient(), nullptr);
	EXPECT_TRUE(QTest::qWaitFor([&] { return lives().value("live").toArray().isEmpty(); }, 10000));
	EXPECT_EQ(lives().value("destroyed").toArray().size(), 1);
	EXPECT_EQ(table.starts, 0);
}

TEST_F(GoingLive, ALiftedBlockLeavesTheNoticeRow)
{
	auto *chat = frame->findChild<ChatListWidget *>(QStringLiteral("chatlistwidget"));
	ASSERT_NE(chat, nullptr);
	ChatTriggerItem *row = chat->triggerItem();
	ASSERT_NE(row, nullptr);
	auto *title = row->findChild<QLabel *>(QStringLiteral("lbTgTitle"));
	struct Step {
		int type;
		bool status;
		const char *nick;
		const char *shown;
	};
	const Step steps[] = {
		{40, true, "a", "a님을 라이브 차단."}, {40, false, "a", "a님을 라이브 차단."},
		{6, false, "b", "b님을 매니저 해제."}, {45, true, "c", "c님을 채팅 차단."},
		{45, false, "c", "c님을 채팅 차단."},  {6, true, "d", "d님을 매니저 등록."},
	};
	for (const Step &s : steps) {
		SCOPED_TRACE(testing::Message() << s.type << " " << s.status);
		frame->on_socket_Cn(1, s.type, s.status, QString::fromUtf8(s.nick), 2);
		EXPECT_FALSE(row->isHidden());
		EXPECT_EQ(title->text(), QString::fromUtf8(s.shown));
	}
}

TEST_F(GoingLive, AChatEndedByTheServerDuringALiveRejoinsWithoutASecondStart)
{
	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	const qint64 vodKey = ServiceState::instance()->vodKey;
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatJoins(vodKey) == 1; }, 10000));
	QSocketIoClient *client = frame->ChatClient();
	ASSERT_NE(client, nullptr);
	standin->control("POST", "/_control/chat/close", {{"vod_key", QString::number(vodKey)}, {"mode", "close"}});
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatJoins(vodKey) == 2; }, 15000));
	EXPECT_EQ(requestsTo("POST", "/v2/sockets"), 2);
	EXPECT_EQ(requestsTo("POST", QString("/v2/streams/%1/join").arg(vodKey)), 2);
	EXPECT_EQ(table.starts, 1);
	EXPECT_EQ(requestsTo("POST", "/v2/streams"), 1);
	EXPECT_EQ(frame->ChatClient(), client);
	EXPECT_TRUE(boxes.empty());
}

TEST_F(GoingLive, AChatRefusedAfterItEndedIsGivenUpAndTheHostToldOnce)
{
	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	const qint64 vodKey = ServiceState::instance()->vodKey;
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatJoins(vodKey) == 1; }, 10000));
	/* The server ends the chat, and refuses every new chat connection from now on. */
	ASSERT_TRUE(standin->setScenario("chat_refused"));
	standin->control("POST", "/_control/chat/close", {{"vod_key", QString::number(vodKey)}, {"mode", "close"}});
	ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.empty(); }, 15000));
	/* Long enough for the re-requests of a frame that kept asking (after 1 s, 2 s, 4 s). */
	QTest::qWait(5000);
	EXPECT_EQ(requestsTo("POST", "/v2/sockets"), 2) << "one new token after the server ended the chat, no more";
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].kind, BTMessageBox::Toast);
	EXPECT_FALSE(boxes[0].info.reason.isEmpty());
	EXPECT_EQ(table.starts, 1);
	EXPECT_TRUE(table.active) << "the live goes on without its chat";
}

TEST_F(GoingLive, AForcedStopFromTheChatServerEndsTheLive)
{
	press();
	ASSERT_TRUE(waitLive());
	outputStarted();
	const qint64 vodKey = ServiceState::instance()->vodKey;
	ASSERT_TRUE(QTest::qWaitFor([&] { return chatJoins(vodKey) == 1; }, 10000));
	const auto reply = standin->control("POST", "/_control/chat/emit",
					    {{"vod_key", QString::number(vodKey)}, {"scenario", "maintenance"}});
	ASSERT_EQ(QJsonDocument::fromJson(reply.body).object().value("sent").toInt(), 1);
	ASSERT_TRUE(QTest::qWaitFor([&] { return table.stops == 1; }, 10000));
	EXPECT_FALSE(table.active);
	ASSERT_EQ(boxes.size(), 1u);
	EXPECT_EQ(boxes[0].kind, BTMessageBox::Toast);
	EXPECT_EQ(frame->ChatClient(), nullptr);
	EXPECT_TRUE(QTest::qWaitFor([&] { return lives().value("live").toArray().isEmpty(); }, 10000));
	outputStopped();
	EXPECT_TRUE(frame->SignedIn());
}

TEST_F(GoingLive, TheServerEndsTheLive)
{
	struct Case {
		const char *reason;
		bool stops;
		bool signedOutAfter;
	};
	const Case cases[] = {{"kill:a", true, true}, {"maintenance", true, false}, {"other", false, false}};
	/* The stop question is on: a server-ended live still stops without it. */
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "WarnBeforeStoppingStream", true);
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "WarnBeforeStartingStream", false);
	frame->show();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.reason);
		if (!frame->SignedIn()) {
			signIn();
			frame->on_logined(false, 1);
		}
		table.stops = 0;
		press();
		ASSERT_TRUE(waitLive());
		outputStarted();
		boxes.clear();
		auto alert = QSharedPointer<Alert>::create();
		alert->code = QString::fromLatin1(c.reason);
		emit frame->ChatClient()->channel_removed(ChannelPtr(new Channel), alert);
		QCoreApplication::processEvents();
		EXPECT_EQ(table.stops, c.stops ? 1 : 0);
		for (const ShownBox &box : boxes)
			EXPECT_NE(box.kind, BTMessageBox::Question);
		if (!c.stops) {
			EXPECT_TRUE(frame->SignedIn());
			press();
			ASSERT_EQ(boxes.size(), 1u);
			EXPECT_EQ(boxes[0].kind, BTMessageBox::Question);
		} else {
			ASSERT_EQ(boxes.size(), 1u);
			EXPECT_EQ(boxes[0].kind, BTMessageBox::Toast);
			EXPECT_TRUE(frame->SignedIn()) << "signed out only after the output has stopped";
		}
		outputStopped();
		EXPECT_EQ(frame->SignedIn(), !c.signedOutAfter);
		EXPECT_TRUE(QTest::qWaitFor([&] { return lives().value("live").toArray().isEmpty(); }, 10000));
	}
	frame->hide();
}

} // namespace
