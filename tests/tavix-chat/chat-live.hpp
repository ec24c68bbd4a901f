/* A live of the signed-in host on the service stand-in, and the chat address and token the service hands out for
 * it, as the frame asks for them. */
#pragma once

#include "tavix/state/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"

#include <QTest>

/* Creates a 1280x720 live and makes it the current one; its key, or 0 when the service made none. */
inline qint64 CreateLiveForTest()
{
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
	if (!QTest::qWaitFor([&] { return done; }, 10000))
		return 0;
	if (vodKey > 0)
		ServiceState::instance()->vodKey = vodKey;
	return vodKey;
}

/* Asks for a chat address and token of the current live; false when no token came. */
inline bool RequestChatForTest(QString &host, QString &token)
{
	bool done = false;
	ApiClient::instance()->sockets(
		REQ::SOCKET::ConnectSocketReq(),
		[&](const RES::SOCKET::ConnectSocketRes &reply) {
			host = reply.socket_host;
			token = reply.token;
			done = true;
		},
		[&](const QString &) { done = true; });
	return QTest::qWaitFor([&] { return done; }, 10000) && !token.isEmpty();
}
