#pragma once

#include "tavix/chat/ChatEntities.hpp"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

/* The live's chat client. This form keeps what the frame's hand-over needs: it remembers the server and token it was
 * given and reports the connection from the event loop, records the channel joins and chat lines it is asked to
 * send, and carries the signals the frame handles. The full client speaks the chat server's socket protocol on a
 * network thread of its own and emits these signals from there (receivers connect with automatic connections). */
class QSocketIoClient : public QObject {
	Q_OBJECT

public:
	QSocketIoClient();
	~QSocketIoClient() override;

	/* Replaces any earlier connection by one to `socketHost` with `token`; `connected` follows from the event
	 * loop. */
	void connectServer(const QString &token, const QString &socketHost);
	/* Joins the channel of the service state's current live. */
	void joinChannel();
	/* Sends a chat line to the current live's channel. */
	void talkSend(const QString &text);
	/* Closes the connection; `disconnected` follows only for a connection that was open. */
	void disconnectServer();

	QString host() const { return socketHost; }
	QString token() const { return socketToken; }
	bool isConnected() const { return open; }
	/* The live keys of the channels joined, in order. */
	QList<qint64> joins() const { return joined; }
	QStringList talks() const { return sent; }

signals:
	void connected(Container *container, User *user, UserSocket *userSocket);
	void disconnected(const QString &endpoint);
	void error(Alert *alert);
	void channel_count(ChannelCounter *counter);
	void channel_removed(Channel *channel, Alert *alert);

private:
	QString socketHost;
	QString socketToken;
	bool open = false;
	int attempt = 0;
	QList<qint64> joined;
	QStringList sent;
	Container container;
	User user;
	UserSocket userSocket;
};
