#pragma once

#include "tavix/chat/ChatEvent.hpp"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

/* One chat connection: Engine.IO 4 over a WebSocket (text frames only) carrying one socket.io 4 namespace. It lives
 * on the chat client's network thread, decodes the chat server's events there and hands them on as values. It
 * reconnects by itself after a dropped transport (a fixed number of attempts, doubling delays), telling of each loss
 * (`transportLost`), and ends with `closed` once the connection is over for good. After `shutdown` it reports
 * nothing. */
class SocketIoConnection : public QObject {
	Q_OBJECT

public:
	struct Options {
		/* ws:// or wss:// address with the Engine.IO path, e.g. wss://host/velrin/. */
		QUrl url;
		/* The namespace, "/" for the root one. */
		QString nsp = QStringLiteral("/");
		QString token;
		QSslConfiguration ssl;
		int reconnectAttempts = 10;
		int reconnectDelayMs = 3000;
	};

	explicit SocketIoConnection(const Options &options);
	~SocketIoConnection() override;

	/* The socket.io text of a namespace packet: type digit, namespace unless root, ack id, JSON. */
	static QString encodePacket(int type, const QString &nsp, int ackId, const QByteArray &json);

public slots:
	/* Opens the transport (network thread). */
	void start();
	/* Sends event `name` with one string argument; `tag` comes back with its acknowledgement. Before the namespace
	 * is open the event waits for it when `waitForOpen`, else it is handed back at once (`notSent`). */
	void sendEvent(const QString &name, const QString &argument, quint64 tag, bool waitForOpen);
	/* Leaves the namespace, closes the transport and reports nothing any more. */
	void shutdown();

signals:
	/* The namespace is open (after every (re)connection). */
	void namespaceOpened();
	/* The transport was lost; a reconnection follows. */
	void transportLost();
	/* A decoded chat event. */
	void chatEvent(const ChatEvent &event);
	/* The server acknowledged event `name` sent with `tag`; `reply` is the acknowledgement's JSON array. */
	void acknowledged(const QString &name, quint64 tag, const QString &reply);
	/* Event `name` sent with `tag` did not go out: the namespace was not open. */
	void notSent(const QString &name, quint64 tag);
	/* Event `name` sent with `tag` went out, but the connection was lost before its acknowledgement came: the
	 * server may have taken it. Told before the loss itself (`transportLost` or `closed`). */
	void unconfirmed(const QString &name, quint64 tag);
	/* The connection is over and will not be retried; `reason` says why. `byServer`: the server ended a chat that
	 * was open (rather than refusing it or being unreachable). */
	void closed(const QString &reason, bool byServer);

private:
	void openTransport();
	void onTextMessage(const QString &message);
	void onSocketPacket(const QString &packet);
	void onTransportLost(const QString &reason);
	void finish(const QString &reason, bool byServer);
	/* Whether the text was handed to the transport. */
	bool sendText(const QString &text);
	/* Every event waiting for its acknowledgement is told `unconfirmed` and forgotten. */
	void abandonPendingAcks();
	void armPingWatchdog();

	Options options;
	QWebSocket *socket = nullptr;
	/* Children, so they move to the network thread with this object. */
	QTimer *reconnectTimer = nullptr;
	QTimer *pingWatchdog = nullptr;
	int pingIntervalMs = 25000;
	int pingTimeoutMs = 20000;
	int attempts = 0;
	int nextAckId = 0;
	bool engineOpen = false;
	bool namespaceOpen = false;
	bool done = false;
	struct Sent {
		QString name;
		quint64 tag = 0;
	};
	QHash<int, Sent> pendingAcks;
	struct Waiting {
		QString name;
		QString argument;
		quint64 tag = 0;
	};
	/* Events waiting for the namespace. */
	QList<Waiting> outbox;
};
