#pragma once

#include "tavix/records/ChatEntities.hpp"
#include "tavix/chat/ChatEvent.hpp"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QUrl>

class SocketIoConnection;

/* The live's chat client: one socket.io connection to the service's chat server, run on a network thread of its
 * own. Events are decoded there and re-emitted here as the signals below, on the thread the client belongs to (the UI
 * thread), so receivers connected with automatic connections run on the UI thread. A connection replaced by a later
 * connectServer, or closed, reports nothing any more.
 *
 * The host's lines go out only while the live's channel is joined; lines typed while it is not wait for the next
 * join (for a while), and every line the server refuses or that cannot be delivered is reported (`notice`), as are
 * the chat going down, coming back, and being given up. */
class QSocketIoClient : public QObject {
	Q_OBJECT

public:
	/* What the host is told about the chat. */
	enum class Notice {
		/* The connection was lost; it is being retried. */
		Down,
		/* The channel is joined again after being down. */
		Back,
		/* The chat could not be brought back and is not retried any more (told once per client). */
		Gone,
		/* The server refused a line of the host (`text`; `reason` the server's answer). */
		LineRefused,
		/* A line of the host (`text`) did not go out to the server. */
		LineUnsent,
		/* A line of the host (`text`) went out, but the connection was lost before the server confirmed it: it
		 * may have arrived, so it is not to be sent again blindly. */
		LineUnconfirmed,
	};
	Q_ENUM(Notice)

	QSocketIoClient();
	~QSocketIoClient() override;

	/* Replaces any earlier connection by one to "<socketHost>/velrin/" with `token`; false (and no connection) when
	 * the host is not an https or wss address, or a plain http or ws one of this machine (loopback). A host without
	 * a scheme is taken as https. */
	bool connectServer(const QString &token, const QString &socketHost);
	/* Joins the chat channel of live `vodKey`. */
	void joinChannel(qint64 vodKey);
	/* Sends a chat line of the host to the current live's channel, at once when the channel is joined, else when it
	 * is joined again (a line that waits longer than the hold time is reported unsent). */
	void talkSend(const QString &text);
	/* Leaves the chat and closes the connection; nothing is reported for it. */
	void close();

	/* Trusts exactly `certificates` for the chat server instead of the default authorities (tests). */
	void setCaCertificates(const QList<QSslCertificate> &certificates);
	/* Retries after a dropped connection and the first delay between them (defaults 10 and 3000 ms). */
	void setReconnect(int attempts, int delayMs);
	/* How long a line typed while the channel is not joined waits for it (default 30 s). */
	void setLineHoldTime(int ms);

	/* Whether the server's acknowledgement `reply` (its JSON array) accepts the event: no value, null, true, a
	 * non-zero number, "ok", "success", "true" or "1" (any case), or an object without an error. Otherwise
	 * `reason`, when given, gets the refusal's text. */
	static bool acknowledgementAccepts(const QString &reply, QString *reason = nullptr);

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
	/* Something the host must be told about the chat (see Notice); `text` is the host's line for line notices. */
	void notice(QSocketIoClient::Notice kind, const QString &text, const QString &reason);

private:
	struct HeldLine {
		QString text;
		qint64 since = 0;
	};

	void dispatch(quint64 generation, const ChatEvent &event);
	void dropConnection();
	void onAcknowledged(const QString &event, quint64 tag, const QString &reply);
	void onNotSent(const QString &event, quint64 tag);
	void onUnconfirmed(const QString &event, quint64 tag);
	void onTransportLost();
	void onClosed(const QString &reason, bool byServer);
	void sendLine(const QString &text);
	void sendHeldLines();
	void expireHeldLines();
	/* Every line still waiting for its acknowledgement is reported as `kind`: the acknowledgement will not come. */
	void failSentLines(Notice kind, const QString &reason);
	void failHeldLines(const QString &reason);
	void goDown(const QString &reason);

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
	/* The live's channel is joined on the current connection. */
	bool joined = false;
	/* Some connection of this client opened its namespace. */
	bool everOpened = false;
	/* The chat is down (told), until the channel is joined again. */
	bool down = false;
	/* The chat is given up, until a channel is joined again; the host is told of it once. */
	bool gone = false;
	bool goneTold = false;
	bool customCa = false;
	QList<QSslCertificate> caCertificates;
	int reconnectAttempts = 10;
	int reconnectDelayMs = 3000;
	int lineHoldMs = 30000;
	/* Lines typed while the channel is not joined, oldest first. */
	QList<HeldLine> heldLines;
	QTimer holdTimer;
	/* Lines on the wire by tag, waiting for the server's acknowledgement. */
	QHash<quint64, QString> sentLines;
	quint64 nextTag = 0;
};
