#pragma once

#include "tavix/chat/ChatEntities.hpp"
#include "tavix/chat/ChatEvent.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <QUrl>

class SocketIoConnection;

/* The live's chat client: one socket.io connection to the service's chat server, run on a network thread of its
 * own. Events are decoded there and re-emitted here as the signals below, on the thread the client belongs to (the UI
 * thread), so receivers connected with automatic connections run on the UI thread. A connection replaced by a later
 * connectServer, or closed, reports nothing any more. */
class QSocketIoClient : public QObject {
	Q_OBJECT

public:
	QSocketIoClient();
	~QSocketIoClient() override;

	/* Replaces any earlier connection by one to "<socketHost>/velrin/" with `token`; false (and no connection) when
	 * the host is not an http(s) or ws(s) address. A host without a scheme is taken as https. */
	bool connectServer(const QString &token, const QString &socketHost);
	/* Joins the chat channel of live `vodKey`. */
	void joinChannel(qint64 vodKey);
	/* Sends a chat line of the host to the current live's channel. */
	void talkSend(const QString &text);
	/* Leaves the chat and closes the connection; nothing is reported for it. */
	void close();

	/* Trusts exactly `certificates` for the chat server instead of the default authorities (tests). */
	void setCaCertificates(const QList<QSslCertificate> &certificates);
	/* Retries after a dropped connection and the first delay between them (defaults 10 and 3000 ms). */
	void setReconnect(int attempts, int delayMs);

	/* The socket.io namespace a token routes to: "/" + the "iss" claim of its payload, read without verifying it
	 * (routing only: the chat server checks the token); "/" when there is none. */
	static QString namespaceOfToken(const QString &token);
	/* The chat connection address for `socketHost`, or an invalid URL when the host is unusable. */
	static QUrl chatUrl(const QString &socketHost);

	QString host() const { return socketHost; }
	QString token() const { return socketToken; }
	QString chatNamespace() const { return nsp; }
	/* Whether the chat namespace is open now. */
	bool isConnected() const { return open; }

signals:
	void messageReceived(const QString &textMessage);
	void errorReceived(const QString &reason, const QString &advice);
	void connected(ContainerPtr container, UserPtr user, UserSocketPtr userSocket);
	/* The connection ended and is not retried. */
	void disconnected(const QString &endpoint);
	void heartbeatReceived();
	void inited(const QString &message);
	void error(AlertPtr alert);
	void channel_count(ChannelCounterPtr counter);
	void channel_enter(UserChannelPtr userChannel, UserPtr user);
	void channel_exit(UserChannelPtr userChannel, UserPtr user);
	void channel_kick(UserChannelPtr userChannel, UserPtr user, AlertPtr alert);
	void channel_removed(ChannelPtr channel, AlertPtr alert);
	void user_updated(UserPtr user);
	void talk(const QString &channelId, const QString &msg, UserPtr user, UserChannelPtr userChannel);
	void dn(const QString &serialized, UserPtr user, UserChannelPtr userChannel);
	void cn(qint64 vodKey, int type, bool status, const QString &nick, qint64 userKey);
	void str(qint64 vodKey, bool status);
	void mng(qint64 vodKey, int type, bool status, const QString &msg);
	/* The server acknowledged a "join" or "talk"; `reply` is its JSON array. */
	void acknowledged(const QString &event, const QString &reply);

private:
	void dispatch(quint64 generation, const ChatEvent &event);
	void dropConnection();

	QThread network;
	QPointer<SocketIoConnection> connection;
	/* Replaced connections saying goodbye on the network thread. */
	QList<QPointer<SocketIoConnection>> retired;
	/* Tags the current connection; reports of earlier ones are dropped. */
	quint64 generation = 0;
	QString socketHost;
	QString socketToken;
	QString nsp;
	bool open = false;
	bool customCa = false;
	QList<QSslCertificate> caCertificates;
	int reconnectAttempts = 10;
	int reconnectDelayMs = 3000;
};
