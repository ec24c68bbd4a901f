/* What the chat benches share: a live on the service stand-in with a chat token, a chat client joined to its chat,
 * scripted chat lines sent by the stand-in, and the process's resident memory. */
#pragma once

#include "chat-live.hpp"
#include "service-signin.hpp"
#include "standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/chat/QSocketIoClient.hpp"
#include "tavix/net/ApiClient.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>

/* Resident memory of this process in MB, from /proc/self/status. */
inline double ResidentMb()
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly))
		return 0;
	for (const QByteArray &line : status.readAll().split('\n'))
		if (line.startsWith("VmRSS:"))
			return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
	return 0;
}

/* A positive integer from the environment, or `fallback`. */
inline int EnvInt(const char *name, int fallback)
{
	bool ok = false;
	const int value = qEnvironmentVariableIntValue(name, &ok);
	return ok && value > 0 ? value : fallback;
}

/* A live of the demo host on a stand-in of its own, with the chat address and token of that live. */
struct ChatBenchLive {
	StandinProcess standin;
	qint64 vodKey = 0;
	QString host;
	QString token;

	/* Starts the stand-in, signs in, creates the live and asks for its chat token. */
	testing::AssertionResult open()
	{
		if (!standin.start())
			return testing::AssertionFailure() << "the stand-in did not start";
		ServiceState *state = ServiceState::instance();
		state->clearSignIn();
		state->apiUrl = standin.httpUrl();
		if (testing::AssertionResult signedIn = SignInForTest(); !signedIn)
			return signedIn;

		vodKey = CreateLiveForTest();
		if (vodKey <= 0)
			return testing::AssertionFailure() << "no live was created";
		if (!RequestChatForTest(host, token))
			return testing::AssertionFailure() << "no chat token";
		return testing::AssertionSuccess();
	}

	/* Connects `client` to the live's chat (trusting the stand-in's CA) and joins the live's channel. */
	testing::AssertionResult join(QSocketIoClient &client)
	{
		client.setCaCertificates(QSslCertificate::fromPath(standin.caFile()));
		QSignalSpy connected(&client, &QSocketIoClient::connected);
		QSignalSpy acks(&client, &QSocketIoClient::acknowledged);
		if (!client.connectServer(token, host) || !connected.wait(10000))
			return testing::AssertionFailure() << "the chat did not connect";
		client.joinChannel(vodKey);
		if (!QTest::qWaitFor([&] { return acks.size() == 1; }, 10000))
			return testing::AssertionFailure() << "the chat join was not acknowledged";
		return testing::AssertionSuccess();
	}

	/* Has the stand-in send `count` numbered viewer lines into the live's chat, all at once or at `rate` a second.
	 */
	bool sendLines(int count, int rate = 0)
	{
		QJsonObject body{{"vod_key", QString::number(vodKey)},
				 {"scenario", "talk"},
				 {"nick", QStringLiteral("오래보는시청자")},
				 {"level", 30},
				 {"honor", 35},
				 {"fan_level", 12},
				 {"text", QStringLiteral("두 시간째 방송 잘 보고 있어요")},
				 {"repeat", count}};
		if (rate > 0)
			body.insert("rate", rate);
		const auto reply = standin.control("POST", "/_control/chat/emit", body);
		if (reply.status != 200)
			printf("the stand-in refused the lines: %d %s\n", reply.status, reply.body.constData());
		return reply.status == 200;
	}

	~ChatBenchLive() { ServiceState::instance()->clearSignIn(); }
};
