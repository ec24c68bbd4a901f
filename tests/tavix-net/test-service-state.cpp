/* The service state record (settings, sign-out, fan keys from another thread), the CA trust and the socket relays. */

#include "fake-http.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/net/EventDispatcher.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/net/WebSocketManager.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QThread>

// These tests work on objects shared by the whole process: the ServiceState and EventDispatcher
// singletons and Qt's default TLS configuration. There is no fixture, so a test that changes
// settings, fan keys or trusted authorities puts them back itself at its end. Settings and socket
// messages are checked directly after the call, while the HTTP request and the keys set from
// another thread need waitUntil to let the event loop deliver them.
TEST(ServiceStateRecord, SettingsFromTheIniFile)
{
	struct Case {
		const char *ini;
		const char *apiUrl;
		const char *webUrl;
		int timeout;
		int deadline;
	};
	// The three cases run in order on the same state, so the last also shows that values from the
	// second do not linger: WebUrl is missing there and returns to empty. A trailing slash is
	// dropped from ApiUrl, and a time limit that is absent, zero or negative falls back to 15000
	// or 60000.
	const Case cases[] = {
		{"", "", "", 15000, 60000},
		{"[Service]\nApiUrl=https://api.example:8443/\nWebUrl=https://www.example\nRequestTimeoutMs=2500\n"
		 "RequestDeadlineMs=9000\n",
		 "https://api.example:8443", "https://www.example", 2500, 9000},
		{"[Service]\nApiUrl=\nRequestTimeoutMs=-4\nRequestDeadlineMs=0\n", "", "", 15000, 60000},
	};
	ServiceState *state = ServiceState::instance();
	const QString apiUrl = state->apiUrl, webUrl = state->webUrl;
	for (const Case &c : cases) {
		config_t *config = nullptr;
		ASSERT_EQ(config_open_string(&config, c.ini), CONFIG_SUCCESS);
		state->loadSettings(config);
		EXPECT_EQ(state->apiUrl.toStdString(), c.apiUrl) << c.ini;
		EXPECT_EQ(state->webUrl.toStdString(), c.webUrl) << c.ini;
		EXPECT_EQ(state->requestTimeoutMs, c.timeout) << c.ini;
		EXPECT_EQ(state->requestDeadlineMs, c.deadline) << c.ini;
		config_close(config);
	}
	state->apiUrl = apiUrl;
	state->webUrl = webUrl;
	state->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
	state->requestDeadlineMs = ServiceState::defaultRequestDeadlineMs;

	EXPECT_EQ(state->siteNo, 2);
	// The size is asserted before entries 0 and 10 are read; the first entry is a pair of empty
	// strings.
	ASSERT_EQ(state->categories.size(), 11);
	EXPECT_EQ(state->categories[0], qMakePair(QString(), QString()));
	EXPECT_EQ(state->categories[10], qMakePair(QStringLiteral("10"), QStringLiteral("엑셀")));
}

TEST(ServiceStateRecord, SignOutForgetsTheHost)
{
	ServiceState *state = ServiceState::instance();
	state->accessToken = QStringLiteral("a");
	state->refreshToken = QStringLiteral("r");
	auto member = QSharedPointer<MemberGroupItem>::create();
	state->setMember(member);
	EXPECT_EQ(state->member, member);
	state->clearSignIn();
	EXPECT_TRUE(state->accessToken.isEmpty());
	EXPECT_TRUE(state->refreshToken.isEmpty());
	// The test still holds its own pointer to the item, so this shows that the state let go of its
	// reference, not that the item was destroyed.
	EXPECT_FALSE(state->member);

	/* After sign-out an authenticated request carries no old token. */
	FakeHttp server;
	server.handler = [](const CapturedRequest &) { return ScriptedReply{200, "{}"}; };
	bool done = false;
	RestManager::instance()->getWithAuth(QUrl(server.base() + "/v2/x"), {},
					     [&](bool, const auto &, const auto &) { done = true; });
	ASSERT_TRUE(waitUntil([&] { return done; }));
	ASSERT_EQ(server.requests.size(), 1);
	// With an empty token the header is still sent, but holds nothing beyond the scheme word.
	EXPECT_EQ(server.requests[0].headers.value("authorization"), "Bearer");
}

TEST(ServiceStateRecord, TopFanKeysFromAnotherThreadLandOnTheUiThread)
{
	ServiceState *state = ServiceState::instance();
	// Starting from zero lets the wait below recognise the new keys by the first one becoming
	// non-zero.
	state->setTopFanKeys(0, 0, 0);
	// 2^35 + 3 does not fit in 32 bits; cut down to them it would be 3, so a narrowing on the way
	// would show.
	const qint64 big = (qint64(1) << 35) + 3;
	QThread *thread = QThread::create([state, big]() { state->setTopFanKeys(big, 2, 0); });
	thread->start();
	// This blocks the UI thread until the worker ends, so a change queued for the UI thread can
	// only land afterwards, when waitUntil runs the event loop. The thread must also have finished
	// before it is deleted.
	thread->wait();
	delete thread;
	ASSERT_TRUE(waitUntil([&] { return state->topFanKeys[0] != 0; }));
	EXPECT_EQ(state->topFanKeys, (std::array<qint64, 3>{big, 2, 0}));
	state->setTopFanKeys(0, 0, 0);
}

TEST(ServiceCa, PemFileJoinsTheTrustedAuthorities)
{
	QTemporaryDir dir;
	const QString path = dir.filePath(QStringLiteral("ca.pem"));
	QProcess openssl;
	openssl.start(QStringLiteral("openssl"),
		      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", dir.filePath("key.pem"), "-out",
		       path, "-days", "2", "-subj", "/CN=tavix test authority"});
	// Also covers a machine without the openssl program, where the process never starts.
	if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
		GTEST_SKIP() << "openssl could not make a certificate";

	const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
	// No path means that no extra authority is configured and counts as success; a path that
	// cannot be read is a failure.
	EXPECT_TRUE(trustServiceCa(QString()));
	EXPECT_FALSE(trustServiceCa(dir.filePath(QStringLiteral("missing.pem"))));
	ASSERT_TRUE(trustServiceCa(path));
	bool found = false;
	for (const QSslCertificate &certificate : QSslConfiguration::defaultConfiguration().caCertificates())
		found |= certificate.subjectInfo(QSslCertificate::CommonName).contains("tavix test authority");
	EXPECT_TRUE(found);
	// Adding an authority must not loosen how peers are verified.
	EXPECT_EQ(QSslConfiguration::defaultConfiguration().peerVerifyMode(), before.peerVerifyMode());
	QSslConfiguration::setDefaultConfiguration(before);
}

TEST(SocketRelays, MessagesReachTheirCallbackOnce)
{
	WebSocketManager manager;
	EventDispatcher *dispatcher = EventDispatcher::instance();
	QSignalSpy spy(dispatcher, &EventDispatcher::responseReceived);
	int calls = 0;
	QJsonObject received;
	dispatcher->addCallback(QStringLiteral("r1"), [&](const QJsonObject &json) {
		calls++;
		received = json;
	});

	auto deliver = [&](const char *message) {
		// Invoked by name through the meta-object. Manager and test share a thread, so the slot
		// runs at once and its effects are visible when deliver returns.
		QMetaObject::invokeMethod(&manager, "onMessageReceived", Q_ARG(QString, QString::fromUtf8(message)));
	};
	// The first message uses up the callback for r1; the second has the same id but reaches only
	// the signal, so v stays 1. The third has no id and the fourth is no JSON, yet both are still
	// signalled, giving four signals in all.
	deliver(R"({"request_id":"r1","v":1})");
	deliver(R"({"request_id":"r1","v":2})");
	deliver(R"({"v":3})");
	deliver("not json");

	EXPECT_EQ(calls, 1);
	EXPECT_EQ(received.value("v").toInt(), 1);
	ASSERT_EQ(spy.size(), 4);
	EXPECT_EQ(spy[1][0].toString(), QStringLiteral("r1"));
	EXPECT_EQ(spy[2][0].toString(), QString());
	// A message without an id is passed on with request_id added as null, so the key is always
	// there in these relayed objects; text that is not JSON becomes an object holding only that
	// null.
	const QJsonObject noId = spy[2][1].value<QJsonObject>();
	EXPECT_TRUE(noId.contains("request_id"));
	EXPECT_TRUE(noId.value("request_id").isNull());
	EXPECT_EQ(spy[3][1].value<QJsonObject>(), QJsonObject({{"request_id", QJsonValue()}}));
}
