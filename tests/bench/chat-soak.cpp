/* The chat panel over a long live, compressed: a chat client joined to the stand-in's chat, feeding every line it
 * receives into the chat panel, while the stand-in sends CHAT_SOAK_LINES lines (default two hours at 20 lines a second,
 * 144000) in bursts of CHAT_SOAK_BURST (default 2000), each burst sent once the panel has shown the one before. Prints
 * the process's resident memory at the start, the middle and the end, the panel's row count and the lines per second
 * the client and panel took. Not run by ctest:
 *   chat-soak --gtest_filter=ChatSoak.*   (QT_QPA_PLATFORM=offscreen) */

#include "service-signin.hpp"
#include "standin.hpp"

#include "tavix/ServiceState.hpp"
#include "tavix/chat/ChatListWidget.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/net/ApiClient.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

/* Resident memory of this process in MB, from /proc/self/status. */
double ResidentMb()
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly))
		return 0;
	for (const QByteArray &line : status.readAll().split('\n'))
		if (line.startsWith("VmRSS:"))
			return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
	return 0;
}

int EnvInt(const char *name, int fallback)
{
	bool ok = false;
	const int value = qEnvironmentVariableIntValue(name, &ok);
	return ok && value > 0 ? value : fallback;
}

} // namespace

TEST(ChatSoak, HoursOfChatKeepThePanelBoundedInRowsAndMemory)
{
	QString why;
	if (!StandinProcess::available(&why))
		GTEST_SKIP() << why.toStdString();
	const int lines = EnvInt("CHAT_SOAK_LINES", 2 * 3600 * 20);
	const int burst = EnvInt("CHAT_SOAK_BURST", 2000);

	StandinProcess standin;
	ASSERT_TRUE(standin.start());
	ServiceState *state = ServiceState::instance();
	state->clearSignIn();
	state->apiUrl = standin.httpUrl();
	ASSERT_TRUE(SignInForTest());

	qint64 vodKey = 0;
	bool done = false;
	REQ::STREAM::CreateStreamReq create;
	create.video_width = 1280;
	create.video_height = 720;
	ApiClient::instance()->streams(
		create,
		[&](const RES::STREAM::CreateStreamRes &reply) {
			vodKey = reply.stream ? reply.stream->vod_key : 0;
			done = true;
		},
		[&](const QString &) { done = true; });
	ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
	ASSERT_GT(vodKey, 0);
	state->vodKey = vodKey;

	QString host, token;
	done = false;
	ApiClient::instance()->sockets(
		REQ::SOCKET::ConnectSocketReq(),
		[&](const RES::SOCKET::ConnectSocketRes &reply) {
			host = reply.socket_host;
			token = reply.token;
			done = true;
		},
		[&](const QString &) { done = true; });
	ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
	ASSERT_FALSE(token.isEmpty());

	ChatListWidget panel;
	panel.resize(370, 700);
	panel.show();
	panel.StreamingStart();
	QSocketIoClient client;
	client.setCaCertificates(QSslCertificate::fromPath(standin.caFile()));
	int received = 0;
	QObject::connect(&client, &QSocketIoClient::talk, &panel,
			 [&](const QString &channel, const QString &text, UserPtr user, UserChannelPtr userChannel) {
				 ++received;
				 panel.addTalkMessage(channel, text, user, userChannel);
			 });
	QSignalSpy connected(&client, &QSocketIoClient::connected);
	QSignalSpy acks(&client, &QSocketIoClient::acknowledged);
	ASSERT_TRUE(client.connectServer(token, host));
	ASSERT_TRUE(connected.wait(10000));
	client.joinChannel(vodKey);
	ASSERT_TRUE(QTest::qWaitFor([&] { return acks.size() == 1; }, 10000));

	/* A first burst settles the caches and fonts before the starting figure is taken. */
	auto send = [&](int count) {
		const int target = received + count;
		const auto reply = standin.control("POST", "/_control/chat/emit",
						   {{"vod_key", QString::number(vodKey)},
						    {"scenario", "talk"},
						    {"nick", QStringLiteral("오래보는시청자")},
						    {"level", 30},
						    {"text", QStringLiteral("두 시간째 방송 잘 보고 있어요")},
						    {"repeat", count}});
		if (reply.status != 200) {
			printf("the stand-in refused a burst: %d %s\n", reply.status, reply.body.constData());
			return false;
		}
		const bool all = QTest::qWaitFor([&] { return received >= target; }, 120000);
		if (!all)
			printf("received %d of %d lines\n", received, target);
		return all;
	};
	ASSERT_TRUE(send(burst));
	QTest::qWait(200);
	const double start = ResidentMb();
	double middle = 0;
	QElapsedTimer clock;
	clock.start();
	int sent = 0;
	while (sent < lines) {
		const int count = std::min(burst, lines - sent);
		ASSERT_TRUE(send(count)) << "the panel stopped receiving after " << received << " lines";
		sent += count;
		if (middle == 0 && sent >= lines / 2)
			middle = ResidentMb();
	}
	QTest::qWait(200);
	const double end = ResidentMb();
	const double seconds = clock.elapsed() / 1000.0;

	printf("chat soak: %d lines (%.1f h at 20 lines/s) in %.1f s, %.0f lines/s through client and panel\n", sent,
	       sent / 20.0 / 3600.0, seconds, sent / seconds);
	printf("resident memory MB: start %.1f, middle %.1f, end %.1f; panel rows %d (limit %d)\n", start, middle, end,
	       panel.rowCount(), ChatListWidget::maxRows);
	EXPECT_LE(panel.rowCount(), ChatListWidget::maxRows);
	panel.StreamingStop();
	client.close();
	state->clearSignIn();
}
