#include "tavix/chat/QSocketIoClient.hpp"

#include "tavix/ServiceState.hpp"

#include <QMetaType>
#include <QTimer>

QSocketIoClient::QSocketIoClient() : QObject(nullptr)
{
	/* The signals cross threads in the full client, so their pointer arguments travel in queued calls. */
	qRegisterMetaType<Container *>();
	qRegisterMetaType<User *>();
	qRegisterMetaType<UserSocket *>();
	qRegisterMetaType<Channel *>();
	qRegisterMetaType<Alert *>();
	qRegisterMetaType<ChannelCounter *>();
}

QSocketIoClient::~QSocketIoClient() = default;

void QSocketIoClient::connectServer(const QString &token, const QString &host)
{
	socketToken = token;
	socketHost = host;
	open = false;
	/* A greeting of an earlier connection must not count for this one. */
	const int current = ++attempt;
	QTimer::singleShot(0, this, [this, current]() {
		if (current != attempt)
			return;
		open = true;
		emit connected(&container, &user, &userSocket);
	});
}

void QSocketIoClient::joinChannel()
{
	joined.append(ServiceState::instance()->vodKey);
}

void QSocketIoClient::talkSend(const QString &text)
{
	sent.append(text);
}

void QSocketIoClient::disconnectServer()
{
	++attempt;
	if (!open)
		return;
	open = false;
	emit disconnected(socketHost);
}
