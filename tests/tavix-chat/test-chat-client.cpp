/* The chat client against the stand-in's socket.io server over verified TLS: the namespace and token, joins and chat
 * lines with their acknowledgements, every scripted event as its signal on the UI thread, the server dropping or
 * closing the connection, refusals and giving up, the host's lines across an outage, and a replaced connection that
 * stays silent; the acknowledgement and address rules on their own. */

#include "chat-live.hpp"
#include "service-signin.hpp"
#include "standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/records/ChatRecords.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QThread>

#include <functional>
#include <memory>

namespace {

// Runs the chat client against a real server process and checks both ends: its signals through
// spies, and the server's record of connections, joins, lines and refusals through chatLog. SetUp
// depends on its order: the process starts, the host signs in, a live is created, an address and
// token for it are requested, and then the client is built. A connection has to be joined with
// joinChannel after connected arrives, also after a reconnection. Scripted events go in through
// emitScripted and come back as signals once this thread runs its event loop. The two plain TESTs
// call static functions and need no server.
class ChatClient : public testing::Test {
protected:
	void SetUp() override
	{
		QString why;
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		// Each test gets its own process, so the log and its counts start empty.
		standin = std::make_unique<StandinProcess>();
		ASSERT_TRUE(standin->start());
		ServiceState *state = ServiceState::instance();
		// ServiceState is one instance shared by the tests, so a sign-in left by an earlier one is
		// dropped before this server's address is set.
		state->clearSignIn();
		state->apiUrl = standin->httpUrl();
		ASSERT_TRUE(SignInForTest());

		// The live comes before the socket request because the address and token are handed out
		// for the current live, which CreateLiveForTest stores in ServiceState. It returns 0 on
		// failure, hence the check for a positive key.
		vodKey = CreateLiveForTest();
		ASSERT_GT(vodKey, 0);
		ASSERT_TRUE(requestSocket());

		client = makeClient();
	}

	// Also runs after a skipped or failed SetUp, when client or standin may still be null; reset
	// accepts that. The client goes first, while its server is still running.
	void TearDown() override
	{
		client.reset();
		ServiceState::instance()->clearSignIn();
		standin.reset();
	}

	// Overwrites host and token, so a test that replaces its connection calls this again to get a
	// new token.
	bool requestSocket() { return RequestChatForTest(host, token); }

	std::unique_ptr<QSocketIoClient> makeClient()
	{
		auto c = std::make_unique<QSocketIoClient>();
		c->setCaCertificates(QSslCertificate::fromPath(standin->caFile()));
		c->setReconnect(3, 200);
		/* Receivers note the thread they ran on. */
		QObject::connect(c.get(), &QSocketIoClient::connected, c.get(),
				 [this]() { receiverThreads << QThread::currentThread(); });
		QObject::connect(c.get(), &QSocketIoClient::talk, c.get(),
				 [this]() { receiverThreads << QThread::currentThread(); });
		return c;
	}

	// Fetched anew on each call. A reply that is not a JSON object gives an empty one, so lookups
	// in it read as empty arrays and a count of 0.
	QJsonObject chatLog()
	{
		return QJsonDocument::fromJson(standin->control("GET", "/_control/chat").body).object();
	}

	// Returns how many sockets the server sent the event to, or -1 when the reply has no such
	// number. Tests expect 1, so an event that went nowhere fails at once instead of as a timeout
	// later. The live's key is added here as text and replaces one already in the body.
	int emitScripted(const QJsonObject &body)
	{
		QJsonObject request = body;
		request.insert("vod_key", QString::number(vodKey));
		const auto reply = standin->control("POST", "/_control/chat/emit", request);
		return QJsonDocument::fromJson(reply.body).object().value("sent").toInt(-1);
	}

	bool connectAndJoin()
	{
		// The spies exist before the call that triggers their signals, so none is missed.
		QSignalSpy connected(client.get(), &QSocketIoClient::connected);
		QSignalSpy acks(client.get(), &QSocketIoClient::acknowledged);
		/* The room's head count follows the join's answer; waiting for it keeps it out of what a test sees
		 * next. */
		QSignalSpy counts(client.get(), &QSocketIoClient::channel_count);
		if (!client->connectServer(token, host) || !connected.wait(10000))
			return false;
		client->joinChannel(vodKey);
		return QTest::qWaitFor([&] { return acks.size() == 1 && counts.size() == 1; }, 10000);
	}

	std::unique_ptr<StandinProcess> standin;
	qint64 vodKey = 0;
	QString host;
	QString token;
	std::unique_ptr<QSocketIoClient> client;
	// Filled by the connected and talk receivers that makeClient attaches; the first test compares
	// the entries with the application's thread.
	QList<QThread *> receiverThreads;
};

TEST_F(ChatClient, ConnectsWithTheTokenJoinsAndTalks)
{
	// The port differs from run to run, so just the scheme and host name are fixed.
	ASSERT_TRUE(host.startsWith("https://localhost:"));
	QSignalSpy connected(client.get(), &QSocketIoClient::connected);
	QSignalSpy acks(client.get(), &QSocketIoClient::acknowledged);
	ASSERT_TRUE(client->connectServer(token, host));
	ASSERT_TRUE(connected.wait(10000));
	EXPECT_TRUE(client->isConnected());
	// The namespace ends in the signed-in host's key, the same one that connected reports as
	// userKey below.
	EXPECT_EQ(client->chatNamespace(), "/vozo-6000000001");
	// value gives a null pointer when the argument is of another type, so the pointer is checked
	// before it is used.
	const UserPtr me = connected[0][1].value<UserPtr>();
	ASSERT_TRUE(me);
	EXPECT_EQ(me->userKey, "6000000001");
	EXPECT_TRUE(connected[0][0].value<ContainerPtr>());
	EXPECT_TRUE(connected[0][2].value<UserSocketPtr>());

	client->joinChannel(vodKey);
	ASSERT_TRUE(QTest::qWaitFor([&] { return acks.size() == 1; }, 10000));
	// An acknowledgement carries the event's name and the server's answer as raw JSON array text,
	// which is why ok appears in brackets and quotes.
	EXPECT_EQ(acks[0][0].toString(), "join");
	EXPECT_EQ(acks[0][1].toString(), "[\"ok\"]");
	// Hangul, markup and a bar in one line: the server must log exactly this text, neither escaped
	// nor split.
	client->talkSend(QStringLiteral("안녕 <b>하세요</b>|둘"));
	ASSERT_TRUE(QTest::qWaitFor([&] { return acks.size() == 2; }, 10000));
	EXPECT_EQ(acks[1][0].toString(), "talk");
	EXPECT_EQ(acks[1][1].toString(), "[\"ok\"]");

	// Read after both acknowledgements, so the join and the line are already in the log.
	const QJsonObject log = chatLog();
	const QJsonObject connection = log.value("connections").toArray().at(0).toObject();
	EXPECT_EQ(connection.value("nsp").toString(), "/vozo-6000000001");
	// Compared as a whole array, so an additional auth field would fail as well.
	EXPECT_EQ(connection.value("auth").toArray(), QJsonArray{"token"});
	const QJsonObject join = log.value("joins").toArray().at(0).toObject();
	EXPECT_EQ(join.value("vod_key").toString(), QString::number(vodKey));
	EXPECT_TRUE(join.value("ok").toBool());
	const QJsonObject talk = log.value("talks").toArray().at(0).toObject();
	EXPECT_EQ(talk.value("text").toString(), QStringLiteral("안녕 <b>하세요</b>|둘"));
	EXPECT_TRUE(talk.value("ok").toBool());
	EXPECT_EQ(log.value("refused").toArray().size(), 0);
	for (QThread *thread : receiverThreads)
		EXPECT_EQ(thread, QCoreApplication::instance()->thread());
}

TEST_F(ChatClient, EveryScriptedEventArrivesAsItsSignalOnTheUiThread)
{
	ASSERT_TRUE(connectAndJoin());
	QList<QString> seen;
	QList<QThread *> threads;
	// seen is cleared for each case, while threads keeps growing, so the check at the end covers
	// the receivers of all the cases.
	auto note = [&](const QString &what) {
		seen << what;
		threads << QThread::currentThread();
	};
	QSocketIoClient *c = client.get();
	QObject::connect(c, &QSocketIoClient::talk, c,
			 [&](const QString &, const QString &text, UserPtr u, UserChannelPtr) {
				 note("talk " + text + " " + u->nick);
			 });
	QObject::connect(c, &QSocketIoClient::channel_enter, c,
			 [&](UserChannelPtr, UserPtr u) { note("enter " + u->userKey); });
	QObject::connect(c, &QSocketIoClient::channel_exit, c,
			 [&](UserChannelPtr, UserPtr u) { note("exit " + u->nick); });
	QObject::connect(c, &QSocketIoClient::channel_kick, c,
			 [&](UserChannelPtr, UserPtr, AlertPtr a) { note("kick " + a->code); });
	QObject::connect(c, &QSocketIoClient::channel_count, c,
			 [&](ChannelCounterPtr counter) { note("count " + QString::number(counter->userCount)); });
	QObject::connect(c, &QSocketIoClient::channel_removed, c,
			 [&](ChannelPtr, AlertPtr a) { note("removed " + a->code); });
	// Booleans print as 1 or 0: the wanted text "mng 1 1 0 공지" reads as this live's key, type 1,
	// status false, then the message.
	QObject::connect(c, &QSocketIoClient::mng, c, [&](qint64 vod, int type, bool status, const QString &msg) {
		note(QStringLiteral("mng %1 %2 %3 %4").arg(vod == vodKey).arg(type).arg(status).arg(msg));
	});
	QObject::connect(c, &QSocketIoClient::cn, c,
			 [&](qint64, int type, bool status, const QString &nick, qint64 key) {
				 note(QStringLiteral("cn %1 %2 %3 %4").arg(type).arg(status).arg(nick).arg(key));
			 });
	// The payload is parsed here as a receiver would do it. A parse that yields nothing prints -1,
	// so it shows up as a mismatch instead of a null access. The case sets just the fan rank; the
	// count 10 and the gift name come from the server's scenario.
	QObject::connect(c, &QSocketIoClient::dn, c, [&](const QString &payload, UserPtr u, UserChannelPtr uc) {
		const auto m = ChatMessage::fromDonation(payload, *u, *uc);
		note(QStringLiteral("dn %1 %2 %3")
			     .arg(m ? m->giftCount : -1)
			     .arg(m ? m->giftName : "")
			     .arg(m ? m->fanRank : -1));
	});
	// Gifts of items and bookmarks are signalled by the shared dispatcher, not by the client. The
	// dispatcher outlives the test, and with the client as context these connections end when the
	// client is destroyed.
	QObject::connect(SignalDispatcher::instance(), &SignalDispatcher::itemGift, c,
			 [&](const QString &payload, UserPtr u, UserChannelPtr uc) {
				 const auto m = ChatMessage::fromItemGift(payload, *u, *uc);
				 note("item " + (m ? m->giftName + " " + m->nick : QString()));
			 });
	QObject::connect(SignalDispatcher::instance(), &SignalDispatcher::changedBookMark, c,
			 [&](int count) { note("bookmark " + QString::number(count)); });

	// body is what the server is told to emit; want is the exact text that the first signal must
	// leave in seen.
	struct Case {
		QJsonObject body;
		QString want;
	};
	const Case cases[] = {
		{{{"scenario", "talk"}, {"text", "<i>hi</i>"}, {"nick", "뷰어"}}, "talk <i>hi</i> 뷰어"},
		{{{"scenario", "entry"}, {"user_key", 5000000001LL}}, "enter 5000000001"},
		{{{"scenario", "exit"}, {"nick", "나감"}}, "exit 나감"},
		{{{"scenario", "kick"}}, "kick kick"},
		{{{"scenario", "viewer_count"}, {"count", 57}}, "count 57"},
		{{{"scenario", "notice"}, {"text", "공지"}}, "mng 1 1 0 공지"},
		{{{"scenario", "manager"}, {"nick", "매니저"}}, "cn 6 1 매니저 -1"},
		{{{"scenario", "donation"}, {"fan_rank", 2}}, "dn 10 별풍선 2"},
		{{{"scenario", "item_gift"}, {"ghost", QJsonObject{{"nick", "유령"}, {"profile", ""}}}},
		 "item 리스트업 유령"},
		{{{"scenario", "bookmark"}, {"count", 3}}, "bookmark 3"},
		{{{"scenario", "kill"}}, "removed kill:a"},
		{{{"scenario", "maintenance"}}, "removed maintenance"},
	};
	for (const Case &k : cases) {
		SCOPED_TRACE(k.want.toStdString());
		// Without this the previous case's entry would end the wait before the new event arrived.
		seen.clear();
		ASSERT_EQ(emitScripted(k.body), 1);
		ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000));
		EXPECT_EQ(seen.value(0), k.want);
	}
	/* The top fans are stored, not signalled. */
	ASSERT_EQ(emitScripted({{"scenario", "top_fans"}, {"keys", QJsonArray{5000000001LL, QJsonValue(), 3}}}), 1);
	// Polled, since no signal announces the change. The null key keeps its place as 0, so 3 stays
	// in third position.
	EXPECT_TRUE(QTest::qWaitFor(
		[] {
			return ServiceState::instance()->topFanKeys == std::array<qint64, 3>{5000000001LL, 0, 3};
		},
		10000));
	for (QThread *thread : threads)
		EXPECT_EQ(thread, QCoreApplication::instance()->thread());
	/* A raw event outside the table changes nothing. */
	seen.clear();
	const auto raw = standin->control(
		"POST", "/_control/chat/emit",
		{{"vod_key", QString::number(vodKey)}, {"event", "Talk"}, {"args", QJsonArray{1, "x", "y"}}});
	// The server did send the event, so the silence that follows comes from the client. Its name
	// differs from talk by the capital letter alone.
	EXPECT_EQ(raw.status, 200);
	// A known event serves as a marker: it is sent after the raw one, so once it has arrived a
	// signal for the raw event would already be in seen.
	ASSERT_EQ(emitScripted({{"scenario", "viewer_count"}, {"count", 1}}), 1);
	ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 10000));
	EXPECT_EQ(seen, QList<QString>{"count 1"});
}

TEST_F(ChatClient, AnUntrustedCertificateIsRefused)
{
	/* The system's authorities, or a single one that did not sign the stand-in's certificate. */
	const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
	// The empty entry stands for a client left with its default authorities; setCaCertificates is
	// not called for it.
	const QList<QList<QSslCertificate>> wrong = {{}, system.mid(0, 1)};
	for (const QList<QSslCertificate> &authorities : wrong) {
		auto c = std::make_unique<QSocketIoClient>();
		if (!authorities.isEmpty())
			c->setCaCertificates(authorities);
		c->setReconnect(1, 100);
		QSignalSpy connected(c.get(), &QSocketIoClient::connected);
		QSignalSpy disconnected(c.get(), &QSocketIoClient::disconnected);
		QSignalSpy notices(c.get(), &QSocketIoClient::notice);
		// True means just that the attempt began. The failed verification is reported later,
		// through disconnected.
		ASSERT_TRUE(c->connectServer(token, host));
		ASSERT_TRUE(QTest::qWaitFor([&] { return disconnected.size() == 1; }, 15000));
		EXPECT_EQ(connected.size(), 0);
		EXPECT_FALSE(c->isConnected());
		EXPECT_TRUE(notices.isEmpty()) << "a chat that never opened is reported to the start, not as down";
	}
	// The handshake failed before the chat opened, so the token was not presented. The fixture's
	// own client is not connected in this test and adds nothing to the count.
	EXPECT_EQ(chatLog().value("connections").toArray().size(), 0);
}

TEST_F(ChatClient, ADroppedTransportReconnectsAndResumes)
{
	ASSERT_TRUE(connectAndJoin());
	// Created after the first connection, so a size of 1 means the reconnection.
	QSignalSpy connected(client.get(), &QSocketIoClient::connected);
	QSignalSpy disconnected(client.get(), &QSocketIoClient::disconnected);
	QSignalSpy notices(client.get(), &QSocketIoClient::notice);
	const auto reply = standin->control("POST", "/_control/chat/close",
					    {{"vod_key", QString::number(vodKey)}, {"mode", "drop"}});
	ASSERT_EQ(QJsonDocument::fromJson(reply.body).object().value("closed").toInt(), 1);
	/* Not connected while the transport is away, and nothing reported for it. */
	ASSERT_TRUE(QTest::qWaitFor([&] { return !client->isConnected() || connected.size() == 1; }, 15000));
	// The wait above also ends on a finished reconnection, because a quick one can pass between
	// two polls without isConnected being seen false. This one requires the reconnection itself.
	ASSERT_TRUE(QTest::qWaitFor([&] { return connected.size() == 1; }, 15000));
	// disconnected calls for a new token from outside; the client recovers from a lost transport
	// by itself and must not emit it.
	EXPECT_EQ(disconnected.size(), 0);
	EXPECT_TRUE(client->isConnected());
	/* Resumed: a join on the new transport is acknowledged and events flow again; the host heard of both. */
	QSignalSpy acks(client.get(), &QSocketIoClient::acknowledged);
	client->joinChannel(vodKey);
	ASSERT_TRUE(acks.wait(10000));
	ASSERT_EQ(notices.size(), 2);
	EXPECT_EQ(notices[0][0].value<QSocketIoClient::Notice>(), QSocketIoClient::Notice::Down);
	EXPECT_EQ(notices[1][0].value<QSocketIoClient::Notice>(), QSocketIoClient::Notice::Back);
	QSignalSpy counts(client.get(), &QSocketIoClient::channel_count);
	ASSERT_EQ(emitScripted({{"scenario", "viewer_count"}, {"count", 2}}), 1);
	EXPECT_TRUE(counts.wait(10000));
	// The log keeps ended connections: the original and its successor.
	EXPECT_EQ(chatLog().value("connections").toArray().size(), 2);
}

TEST_F(ChatClient, TheServerEndingTheChatIsReportedAndRefusalsAfterItAreGivenUpOnce)
{
	ASSERT_TRUE(connectAndJoin());
	QSignalSpy disconnected(client.get(), &QSocketIoClient::disconnected);
	QSignalSpy notices(client.get(), &QSocketIoClient::notice);
	// Mode close ends the namespace, where drop cuts the transport. The client answers the first
	// with disconnected and the second with its own reconnection.
	standin->control("POST", "/_control/chat/close", {{"vod_key", QString::number(vodKey)}, {"mode", "close"}});
	ASSERT_TRUE(disconnected.wait(10000));
	EXPECT_FALSE(client->isConnected());
	// Leaves time for an unwanted retry or a second signal to show itself.
	QTest::qWait(500);
	EXPECT_EQ(disconnected.size(), 1) << "a closed namespace is not retried";
	ASSERT_EQ(notices.size(), 1);
	EXPECT_EQ(notices[0][0].value<QSocketIoClient::Notice>(), QSocketIoClient::Notice::Down);

	/* A new token is asked for; the server refuses it, and whatever comes next: the chat is given up, once, and
	 * nothing asks for yet another token. */
	struct Case {
		const char *label;
		std::function<void()> arrange;
		QString token;
	};
	// Three ways to be refused: a good token that the server is told to turn down once, the same
	// token with its last three characters overwritten, and text that was not issued at all.
	const Case cases[] = {
		{"refusing scenario", [&] { ASSERT_TRUE(standin->setScenario("chat_refused", 1)); }, token},
		{"forged token", [] {}, QString(token).replace(token.size() - 3, 3, "AAA")},
		{"token of no issuer", [] {}, QStringLiteral("a.b.c")},
	};
	// The entries are later addressed relative to this count, so refusals already in the log would
	// not shift them.
	const int refusalsBefore = chatLog().value("refused").toArray().size();
	for (const Case &k : cases) {
		SCOPED_TRACE(k.label);
		k.arrange();
		// Taken after arrange and just before connecting, so the wait below looks for this token's
		// refusal and not an earlier one.
		const int refused = chatLog().value("refused").toArray().size();
		QSignalSpy connected(client.get(), &QSocketIoClient::connected);
		ASSERT_TRUE(client->connectServer(k.token, host));
		ASSERT_TRUE(QTest::qWaitFor([&] { return chatLog().value("refused").toArray().size() == refused + 1; },
					    10000));
		// Gives a late connection or a repeated attempt time to appear; a repeat would push the
		// total checked below past three.
		QTest::qWait(300);
		EXPECT_EQ(connected.size(), 0);
	}
	EXPECT_EQ(disconnected.size(), 1) << "no refusal asks for another token";
	// The spy spans all the cases: Down comes from the closed namespace and Gone from the first
	// refusal, and the two later refusals add nothing.
	QList<QSocketIoClient::Notice> kinds;
	for (const QList<QVariant> &n : notices)
		kinds << n[0].value<QSocketIoClient::Notice>();
	EXPECT_EQ(kinds, (QList<QSocketIoClient::Notice>{QSocketIoClient::Notice::Down, QSocketIoClient::Notice::Gone}))
		<< "the host is told once that the chat is gone";
	const QJsonArray refused = chatLog().value("refused").toArray();
	ASSERT_EQ(refused.size(), refusalsBefore + 3);
	EXPECT_EQ(refused[refusalsBefore].toObject().value("reason").toString(), "refused");
	EXPECT_EQ(refused[refusalsBefore + 1].toObject().value("reason").toString(), "invalid_token");
	// This refusal is recorded for the root namespace instead of one with a host's key.
	EXPECT_EQ(refused[refusalsBefore + 2].toObject().value("nsp").toString(), "/");

	/* A client whose chat never opened says so, for whoever is starting the live. */
	auto fresh = makeClient();
	QSignalSpy ended(fresh.get(), &QSocketIoClient::disconnected);
	QSignalSpy told(fresh.get(), &QSocketIoClient::notice);
	// The same token as in the last case, but on a client that has not been open before: the
	// refusal now arrives as disconnected and without a notice.
	ASSERT_TRUE(fresh->connectServer(QStringLiteral("a.b.c"), host));
	ASSERT_TRUE(ended.wait(10000));
	EXPECT_TRUE(told.isEmpty());
}

TEST_F(ChatClient, AChatThatCannotBeReachedAgainIsGivenUpWhenTheAttemptsAreSpent)
{
	ASSERT_TRUE(connectAndJoin());
	QSignalSpy disconnected(client.get(), &QSocketIoClient::disconnected);
	QSignalSpy notices(client.get(), &QSocketIoClient::notice);
	client->talkSend(QStringLiteral("typed as the server went away"));
	/* The chat server goes away: every reconnection is refused by the machine. */
	standin->stop();
	// Searched instead of counted, because the notice about the typed line can come before or
	// after those about the connection.
	ASSERT_TRUE(QTest::qWaitFor(
		[&] {
			for (const QList<QVariant> &n : notices)
				if (n[0].value<QSocketIoClient::Notice>() == QSocketIoClient::Notice::Gone)
					return true;
			return false;
		},
		20000));
	// Time for a late disconnected to arrive before its absence is checked.
	QTest::qWait(1000);
	EXPECT_TRUE(disconnected.isEmpty()) << "a chat the library gave up on asks for no new token";
	QList<QSocketIoClient::Notice> kinds;
	/* The line typed as it went away is told on its own (it may have arrived). */
	for (const QList<QVariant> &n : notices)
		if (n[1].toString().isEmpty())
			kinds << n[0].value<QSocketIoClient::Notice>();
	EXPECT_EQ(kinds,
		  (QList<QSocketIoClient::Notice>{QSocketIoClient::Notice::Down, QSocketIoClient::Notice::Gone}));
	/* A line typed now cannot go anywhere: it is reported at once. */
	QSignalSpy later(client.get(), &QSocketIoClient::notice);
	client->talkSend(QStringLiteral("typed after"));
	// No events run between the call and this check, so the notice has to be emitted within
	// talkSend.
	ASSERT_EQ(later.size(), 1);
	EXPECT_EQ(later[0][0].value<QSocketIoClient::Notice>(), QSocketIoClient::Notice::LineUnsent);
	EXPECT_EQ(later[0][1].toString(), QStringLiteral("typed after"));
}

TEST_F(ChatClient, LinesWaitForTheChannelAndRefusedOrUndeliveredOnesAreReported)
{
	ASSERT_TRUE(connectAndJoin());
	QSignalSpy notices(client.get(), &QSocketIoClient::notice);
	// Finds a line in the server's log by its text, which is why each line in this test is worded
	// differently. An empty object means the server has not logged it.
	auto talk = [&](const QString &text) {
		for (const QJsonValue &t : chatLog().value("talks").toArray())
			if (t.toObject().value("text").toString() == text)
				return t.toObject();
		return QJsonObject();
	};

	/* Typed while the transport is away: sent after the channel is joined again, so the server takes it. */
	QSignalSpy connected(client.get(), &QSocketIoClient::connected);
	standin->control("POST", "/_control/chat/close", {{"vod_key", QString::number(vodKey)}, {"mode", "drop"}});
	// The client must have noticed the outage first, otherwise the line could still go out on the
	// old transport.
	ASSERT_TRUE(QTest::qWaitFor([&] { return !client->isConnected(); }, 10000));
	client->talkSend(QStringLiteral("during the outage"));
	ASSERT_TRUE(connected.wait(15000));
	// Connected but not yet joined: a line sent too early would reach the log within this time.
	QTest::qWait(300);
	EXPECT_TRUE(talk(QStringLiteral("during the outage")).isEmpty()) << "nothing goes out before the join";
	// Joining is what releases the held line.
	client->joinChannel(vodKey);
	ASSERT_TRUE(QTest::qWaitFor([&] { return !talk(QStringLiteral("during the outage")).isEmpty(); }, 10000));
	EXPECT_TRUE(talk(QStringLiteral("during the outage")).value("ok").toBool());

	/* Refused by the server (a line for another live). */
	ServiceState::instance()->vodKey = vodKey + 1;
	client->talkSend(QStringLiteral("for another live"));
	// Restored before any event runs, so the line must have taken its key inside talkSend; read
	// later, it would name the right live and be accepted.
	ServiceState::instance()->vodKey = vodKey;
	// A notice holds its kind, the line's text and the reason, in that order. The return type is
	// spelled out because the empty braces at the end give the compiler nothing to deduce from.
	auto noticeOf = [&](const QString &text) -> QList<QVariant> {
		for (const QList<QVariant> &n : notices)
			if (n[1].toString() == text)
				return n;
		return {};
	};
	ASSERT_TRUE(QTest::qWaitFor([&] { return !noticeOf(QStringLiteral("for another live")).isEmpty(); }, 10000));
	EXPECT_EQ(noticeOf(QStringLiteral("for another live"))[0].value<QSocketIoClient::Notice>(),
		  QSocketIoClient::Notice::LineRefused);
	EXPECT_EQ(noticeOf(QStringLiteral("for another live"))[2].toString(), QStringLiteral("not_joined"));

	/* Connected again but never joined: the line waits its hold time, then is reported unsent. */
	client->setLineHoldTime(300);
	QSignalSpy reconnected(client.get(), &QSocketIoClient::connected);
	// The new connection starts without a channel, and this test does not join it, so the next
	// line stays held until the 300 ms run out.
	ASSERT_TRUE(requestSocket());
	ASSERT_TRUE(client->connectServer(token, host));
	ASSERT_TRUE(reconnected.wait(10000));
	client->talkSend(QStringLiteral("never joined"));
	ASSERT_TRUE(QTest::qWaitFor([&] { return !noticeOf(QStringLiteral("never joined")).isEmpty(); }, 5000));
	EXPECT_EQ(noticeOf(QStringLiteral("never joined"))[0].value<QSocketIoClient::Notice>(),
		  QSocketIoClient::Notice::LineUnsent);
	// Reported unsent and also absent from the server's log, so the notice is true.
	EXPECT_TRUE(talk(QStringLiteral("never joined")).isEmpty());
	// The spy covers the whole test, so a late report about the delivered line would be found here
	// too.
	for (const QList<QVariant> &n : notices)
		EXPECT_NE(n[1].toString(), QStringLiteral("during the outage")) << "a delivered line is not reported";
}

TEST_F(ChatClient, ALineTheServerTookIsUnconfirmedWhenItsAcknowledgementIsLostWithTheConnection)
{
	ASSERT_TRUE(connectAndJoin());
	QSignalSpy notices(client.get(), &QSocketIoClient::notice);
	QSignalSpy connected(client.get(), &QSocketIoClient::connected);
	const QString line = QStringLiteral("taken, never acknowledged");
	// Counts accepted copies of the line, so that a second sending shows as 2 and not merely as
	// present.
	auto taken = [&] {
		int count = 0;
		for (const QJsonValue &t : chatLog().value("talks").toArray())
			count += t.toObject().value("text").toString() == line && t.toObject().value("ok").toBool();
		return count;
	};
	/* The server takes the line and holds its acknowledgement until the transport is gone. */
	ASSERT_TRUE(standin->setScenario("chat_ack_lost", 1));
	client->talkSend(line);
	// Picks the notices about this line by its text; Down and Back for the connection itself are
	// left out.
	auto lineNotices = [&] {
		QList<QSocketIoClient::Notice> kinds;
		for (const QList<QVariant> &n : notices)
			if (n[1].toString() == line)
				kinds << n[0].value<QSocketIoClient::Notice>();
		return kinds;
	};
	ASSERT_TRUE(QTest::qWaitFor([&] { return !lineNotices().isEmpty(); }, 15000));
	EXPECT_EQ(lineNotices(), QList<QSocketIoClient::Notice>{QSocketIoClient::Notice::LineUnconfirmed})
		<< "the server has the line: it is not reported as unsent";
	// The server has exactly one copy, so unsent would be false; the client knows just that no
	// answer came.
	EXPECT_EQ(taken(), 1);

	/* The chat comes back; the line is not sent a second time by the client. */
	ASSERT_TRUE(QTest::qWaitFor([&] { return connected.size() == 1; }, 15000));
	QSignalSpy acks(client.get(), &QSocketIoClient::acknowledged);
	// Joining releases held lines, so a client that had kept this one would send it again now.
	client->joinChannel(vodKey);
	ASSERT_TRUE(acks.wait(10000));
	// A later line as a marker: its acknowledgement is the second after the join's, and by then a
	// repeat of the first line would be in the log.
	client->talkSend(QStringLiteral("after the outage"));
	ASSERT_TRUE(QTest::qWaitFor([&] { return acks.size() == 2; }, 10000));
	EXPECT_EQ(taken(), 1);
	EXPECT_EQ(lineNotices().size(), 1);
}

TEST(ChatAcknowledgement, AcceptanceIsReadFromTheServersAnswer)
{
	// reply is the whole acknowledgement as JSON text; reason is compared for refusals alone.
	struct Case {
		const char *reply;
		bool accepted;
		const char *reason;
	};
	// Case and surrounding blanks do not matter, so "OK " is accepted, and an empty, null or true
	// answer counts as consent. Other words refuse and are their own reason. An object is judged
	// by its error: null or absent accepts, text becomes the reason, and for anything else the
	// whole object is the reason, as with code 7.
	const Case cases[] = {
		{"[\"ok\"]", true, ""},
		{"[\"OK \"]", true, ""},
		{"[\"success\"]", true, ""},
		{"[]", true, ""},
		{"[null]", true, ""},
		{"[true]", true, ""},
		{"[1]", true, ""},
		{"[{\"ok\":true}]", true, ""},
		{"[{\"error\":null}]", true, ""},
		{"[\"not_joined\"]", false, "not_joined"},
		{"[false]", false, "false"},
		{"[0]", false, "0"},
		{"[{\"error\":\"muted\"}]", false, "muted"},
		{"[{\"error\":{\"code\":7}}]", false, "{\"error\":{\"code\":7}}"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.reply);
		QString reason;
		EXPECT_EQ(QSocketIoClient::acknowledgementAccepts(QString::fromLatin1(c.reply), &reason), c.accepted);
		if (!c.accepted)
			EXPECT_EQ(reason, QString::fromLatin1(c.reason));
	}
}

TEST(ChatAddress, TheChatSpeaksTlsExceptToThisMachine)
{
	struct Case {
		const char *host;
		const char *url;
	};
	const Case cases[] = {
		{"https://chat.example:8443", "wss://chat.example:8443/velrin/"},
		{"chat.example", "wss://chat.example/velrin/"},
		{"wss://chat.example/", "wss://chat.example/velrin/"},
		{"http://127.0.0.1:3000", "ws://127.0.0.1:3000/velrin/"},
		{"http://localhost:3000", "ws://localhost:3000/velrin/"},
		{"ws://[::1]:3000", "ws://[::1]:3000/velrin/"},
		/* Plain to anywhere else would carry the chat token in the clear. */
		{"http://10.1.2.3:80", ""},
		{"ws://10.1.2.3", ""},
		{"http://chat.example", ""},
		{"http://127.0.0.1.chat.example", ""},
		{"ftp://localhost", ""},
		{"", ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.host);
		const QUrl url = QSocketIoClient::chatUrl(QString::fromLatin1(c.host));
		// An invalid address is turned into an empty string so that it matches the refused entries
		// of the table.
		EXPECT_EQ(url.isValid() ? url.toString() : QString(), QString::fromLatin1(c.url));
	}
}

TEST_F(ChatClient, AReplacedConnectionReportsNothing)
{
	ASSERT_TRUE(connectAndJoin());
	QSignalSpy talks(client.get(), &QSocketIoClient::talk);
	QSignalSpy connected(client.get(), &QSocketIoClient::connected);
	QSignalSpy disconnected(client.get(), &QSocketIoClient::disconnected);
	// Asked for before the event is emitted, because waiting for the reply runs this thread's
	// event loop, which would deliver the queued talk too early.
	ASSERT_TRUE(requestSocket());
	ASSERT_EQ(emitScripted({{"scenario", "talk"}}), 1);
	/* The event reaches the network thread and waits in this thread's queue; the replacement comes first. */
	QThread::msleep(500);
	// The sleep above runs no events, so the talk is still queued when the connection is replaced.
	// Delivered after this call, it belongs to the old connection and must be dropped.
	ASSERT_TRUE(client->connectServer(token, host));
	ASSERT_TRUE(connected.wait(10000));
	QTest::qWait(300);
	EXPECT_EQ(talks.size(), 0);
	// Replacing a connection is the caller's own doing and is not reported as a loss.
	EXPECT_EQ(disconnected.size(), 0);
	EXPECT_EQ(connected.size(), 1);
	/* The old connection left the server; the new one is the only socket. */
	EXPECT_TRUE(QTest::qWaitFor([&] { return chatLog().value("sockets").toArray().size() == 1; }, 10000));
}

TEST_F(ChatClient, AnUnusableHostConnectsNothingAndCallsBeforeConnectingSendNothing)
{
	QSocketIoClient idle;
	// Neither call has a connection to use; both must return without opening one.
	idle.joinChannel(vodKey);
	idle.talkSend("x");
	// The scheme is one that chatUrl rejects, so the call fails at once and returns false, unlike
	// a refused token, where it returns true and the failure follows as a signal.
	EXPECT_FALSE(idle.connectServer(token, "ftp://localhost"));
	EXPECT_FALSE(idle.isConnected());
	QTest::qWait(200);
	const QJsonObject log = chatLog();
	// The fixture's client is not connected here either, so an entry could come only from idle.
	EXPECT_EQ(log.value("connections").toArray().size(), 0);
	EXPECT_EQ(log.value("joins").toArray().size(), 0);
}

} // namespace
