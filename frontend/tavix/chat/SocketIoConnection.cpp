/*
 * Speaks Socket.IO over a single WebSocket and keeps it alive. The transport opens first, the
 * server's open packet triggers the namespace request with the token, and its confirmation
 * releases the events in outbox. Each sent event gets an id in pendingAcks, which matches the
 * later answer to the caller's tag. A lost transport is retried with growing delays, while a
 * refusal, a close by the server or too many losses sets done, after which nothing is sent or
 * retried.
 */
#include "tavix/chat/SocketIoConnection.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcChatSocket, "tavix.chat.socket")

namespace {

/* The Engine.IO default maxPayload: the chat server sends short strings only. */
constexpr quint64 maxMessageBytes = 1000000;
/* Events waiting for the namespace beyond this are dropped (a host cannot type faster). */
constexpr int maxOutbox = 200;
/* Reconnection delays double up to this (or the base delay when it is longer). */
constexpr int maxReconnectDelayMs = 5000;

} // namespace

SocketIoConnection::SocketIoConnection(const Options &opts) : options(opts)
{
	// The timers are children of this object, so they follow when it is moved to another thread.
	reconnectTimer = new QTimer(this);
	pingWatchdog = new QTimer(this);
	reconnectTimer->setSingleShot(true);
	pingWatchdog->setSingleShot(true);
	connect(reconnectTimer, &QTimer::timeout, this, &SocketIoConnection::openTransport);
	connect(pingWatchdog, &QTimer::timeout, this, [this]() { onTransportLost(QStringLiteral("ping timeout")); });
}

SocketIoConnection::~SocketIoConnection()
{
	/* The socket is a child: it goes with this object, closing its connection. */
	if (socket)
		socket->disconnect(this);
}

// An id below zero and the root namespace are left out. Type 2, namespace "/room", id 7 and
// ["talk","42|hi"] give 2/room,7["talk","42|hi"].
QString SocketIoConnection::encodePacket(int type, const QString &nsp, int ackId, const QByteArray &json)
{
	QString text = QString::number(type);
	if (!nsp.isEmpty() && nsp != QLatin1String("/"))
		text += nsp + QLatin1Char(',');
	if (ackId >= 0)
		text += QString::number(ackId);
	text += QString::fromUtf8(json);
	return text;
}

void SocketIoConnection::start()
{
	openTransport();
}

// Serves the first attempt and every retry, each with a fresh socket and both open flags cleared.
void SocketIoConnection::openTransport()
{
	if (done)
		return;
	if (socket) {
		socket->disconnect(this);
		socket->abort();
		socket->deleteLater();
	}
	engineOpen = false;
	namespaceOpen = false;
	socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
	socket->setMaxAllowedIncomingMessageSize(maxMessageBytes);
	socket->setMaxAllowedIncomingFrameSize(maxMessageBytes);
	/* Peer verification stays on: TLS errors end the attempt, they are never ignored. */
	if (options.url.scheme() == QLatin1String("wss"))
		socket->setSslConfiguration(options.ssl);
	QWebSocket *s = socket;
	// Each handler compares its own socket with the current one, so a late signal from a replaced
	// socket cannot affect the new transport.
	connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString &message) {
		if (s == socket)
			onTextMessage(message);
	});
	connect(s, &QWebSocket::disconnected, this, [this, s]() {
		if (s == socket)
			onTransportLost(QStringLiteral("transport closed"));
	});
	connect(s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
		[this, s](QAbstractSocket::SocketError) {
			if (s == socket)
				onTransportLost(s->errorString());
		});
	connect(s, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
		for (const QSslError &e : errors)
			qCWarning(lcChatSocket) << "chat TLS error:" << e.errorString();
	});

	QUrl url = options.url;
	QUrlQuery query(url);
	query.addQueryItem(QStringLiteral("EIO"), QStringLiteral("4"));
	query.addQueryItem(QStringLiteral("transport"), QStringLiteral("websocket"));
	url.setQuery(query);
	/* Until the open packet arrives, the watchdog bounds the handshake. */
	pingWatchdog->start(pingIntervalMs + pingTimeoutMs);
	socket->open(QNetworkRequest(url));
}

bool SocketIoConnection::sendText(const QString &text)
{
	if (!socket || !socket->isValid())
		return false;
	socket->sendTextMessage(text);
	return true;
}

// The table is emptied before the signals go out, and sorting by tag restores the sending order
// that the hash does not keep.
void SocketIoConnection::abandonPendingAcks()
{
	const QHash<int, Sent> lost = std::exchange(pendingAcks, {});
	QList<Sent> events = lost.values();
	std::sort(events.begin(), events.end(), [](const Sent &a, const Sent &b) { return a.tag < b.tag; });
	for (const Sent &event : events)
		emit unconfirmed(event.name, event.tag);
}

void SocketIoConnection::armPingWatchdog()
{
	pingWatchdog->start(pingIntervalMs + pingTimeoutMs);
}

void SocketIoConnection::onTextMessage(const QString &message)
{
	if (done || message.isEmpty())
		return;
	// Every non-empty message proves that the server is alive and restarts the watchdog. With the
	// fallback values used below, 25000 and 20000 ms, a silence of 45 seconds counts as a lost
	// transport.
	armPingWatchdog();
	switch (message.at(0).unicode()) {
	case '0': {
		const QJsonObject open = QJsonDocument::fromJson(message.mid(1).toUtf8()).object();
		// The server's timings are limited to between 100 ms and ten minutes, so an extreme value
		// can neither trip the watchdog at once nor disable it. It is then armed again because the
		// restart above still used the old values.
		pingIntervalMs = std::clamp(open.value(QStringLiteral("pingInterval")).toInt(25000), 100, 600000);
		pingTimeoutMs = std::clamp(open.value(QStringLiteral("pingTimeout")).toInt(20000), 100, 600000);
		engineOpen = true;
		armPingWatchdog();
		QJsonObject auth;
		auth.insert(QStringLiteral("token"), options.token);
		sendText(QLatin1Char('4') +
			 encodePacket(0, options.nsp, -1, QJsonDocument(auth).toJson(QJsonDocument::Compact)));
		break;
	}
	case '1':
		onTransportLost(QStringLiteral("server closed the transport"));
		break;
	case '2':
		// The answer repeats whatever followed the ping digit, so "2abc" is answered with "3abc".
		sendText(QLatin1Char('3') + message.mid(1));
		break;
	case '4':
		onSocketPacket(message.mid(1));
		break;
	default:
		break;
	}
}

// Splits a packet into type, namespace, id and JSON. From 3/room,7["ok"] it takes type 3, "/room",
// id 7 and ["ok"]. A packet without a namespace belongs to "/", and one for a namespace other than
// ours is ignored.
void SocketIoConnection::onSocketPacket(const QString &packet)
{
	if (packet.isEmpty())
		return;
	const QChar typeChar = packet.at(0);
	if (typeChar < QLatin1Char('0') || typeChar > QLatin1Char('4'))
		return; /* binary packets are not part of the chat protocol */
	const int type = typeChar.unicode() - '0';
	qsizetype pos = 1;
	QString nsp = QStringLiteral("/");
	if (pos < packet.size() && packet.at(pos) == QLatin1Char('/')) {
		const qsizetype comma = packet.indexOf(QLatin1Char(','), pos);
		nsp = comma < 0 ? packet.mid(pos) : packet.mid(pos, comma - pos);
		pos = comma < 0 ? packet.size() : comma + 1;
	}
	const QString wanted = options.nsp.isEmpty() ? QStringLiteral("/") : options.nsp;
	if (nsp != wanted)
		return;
	qsizetype digits = pos;
	// At most nine digits are read, which always fits an int and matches the ids that sendEvent
	// hands out, the largest being 999999999.
	while (digits < packet.size() && digits - pos < 9 && packet.at(digits).isDigit())
		++digits;
	const int ackId = digits > pos ? packet.mid(pos, digits - pos).toInt() : -1;
	const QByteArray json = packet.mid(digits).toUtf8();

	switch (type) {
	case 0:
		namespaceOpen = true;
		// The count restarts only here, not when the transport opens, so a server that accepts
		// sockets but never opens the namespace still uses up the attempts.
		attempts = 0;
		qCInfo(lcChatSocket) << "chat namespace open:" << wanted;
		emit namespaceOpened();
		for (const Waiting &event : std::exchange(outbox, {}))
			sendEvent(event.name, event.argument, event.tag, true);
		break;
	case 1:
		if (namespaceOpen)
			finish(QStringLiteral("the server closed the chat"), true);
		else
			finish(QStringLiteral("the server closed the chat before it opened"), false);
		break;
	case 4: {
		const QString reason =
			QJsonDocument::fromJson(json).object().value(QStringLiteral("message")).toString();
		finish(QStringLiteral("the chat server refused the connection: ") + reason, false);
		break;
	}
	case 2: {
		const QJsonArray array = QJsonDocument::fromJson(json).array();
		if (array.isEmpty() || !array.at(0).isString())
			return;
		QJsonArray args = array;
		args.removeFirst();
		const ChatEvent event = ChatEvent::decode(array.at(0).toString(), args);
		if (event.kind != ChatEvent::None)
			emit chatEvent(event);
		break;
	}
	case 3: {
		// Removing the entry makes each answer count once. A repeated or unknown id, or a packet
		// without one, is ignored.
		const auto sent = pendingAcks.constFind(ackId);
		if (sent == pendingAcks.cend())
			return;
		const Sent event = *sent;
		pendingAcks.erase(sent);
		const QString reply = QString::fromUtf8(json);
		qCInfo(lcChatSocket).noquote() << event.name + QStringLiteral(" ack : ") << reply;
		emit acknowledged(event.name, event.tag, reply);
		break;
	}
	default:
		break;
	}
}

// Before the namespace opens, an event either waits in outbox or is returned through notSent, as
// the caller chose. A full outbox also returns it. After done is set the event is dropped without
// a signal, and the closed signal tells the caller instead.
void SocketIoConnection::sendEvent(const QString &name, const QString &argument, quint64 tag, bool waitForOpen)
{
	if (done)
		return;
	if (!namespaceOpen) {
		if (waitForOpen && outbox.size() < maxOutbox)
			outbox.append({name, argument, tag});
		else
			emit notSent(name, tag);
		return;
	}
	const int id = nextAckId;
	nextAckId = (nextAckId + 1) % 1000000000;
	const QJsonArray array{name, argument};
	if (!sendText(QLatin1Char('4') +
		      encodePacket(2, options.nsp, id, QJsonDocument(array).toJson(QJsonDocument::Compact)))) {
		emit notSent(name, tag);
		return;
	}
	// Stored only after the text was handed to the socket, so an event reported as notSent is
	// never reported as unconfirmed too.
	pendingAcks.insert(id, {name, tag});
}

void SocketIoConnection::onTransportLost(const QString &reason)
{
	if (done)
		return;
	pingWatchdog->stop();
	if (socket) {
		// Detaching first means that one failure, which can raise both an error and a disconnect,
		// is counted once. The socket is deleted later because this may be running inside one of
		// its own signals.
		socket->disconnect(this);
		socket->abort();
		socket->deleteLater();
		socket = nullptr;
	}
	engineOpen = false;
	namespaceOpen = false;
	/* Acknowledgements of the lost transport never come, though the server may have taken what they answer. */
	abandonPendingAcks();
	// With 10 attempts allowed, the eleventh loss in a row without an open namespace gives up.
	// That last loss emits closed and not transportLost.
	if (attempts >= options.reconnectAttempts) {
		finish(QStringLiteral("no chat connection after %1 attempts: %2").arg(attempts).arg(reason), false);
		return;
	}
	++attempts;
	emit transportLost();
	const int cap = std::max(options.reconnectDelayMs, maxReconnectDelayMs);
	// The delay doubles with each attempt up to the cap. A base of 3000 gives 3000, then 5000
	// instead of 6000. Limiting the shift to 16 keeps the product within 64 bits.
	const qint64 delay = std::min<qint64>(qint64(options.reconnectDelayMs) << std::min(attempts - 1, 16), cap);
	qCInfo(lcChatSocket).noquote() << QStringLiteral("chat connection lost (%1); attempt %2 in %3 ms")
						  .arg(reason)
						  .arg(attempts)
						  .arg(delay);
	reconnectTimer->start(int(delay));
}

void SocketIoConnection::finish(const QString &reason, bool byServer)
{
	if (done)
		return;
	// Must come before shutdown, which clears the table without telling anyone.
	abandonPendingAcks();
	shutdown();
	qCInfo(lcChatSocket).noquote() << "chat connection closed:" << reason;
	emit closed(reason, byServer);
}

// Ends the connection without emitting any signal, and is also called directly when a connection
// is replaced. Setting done and detaching from the socket first keeps the close from being taken
// for a loss and retried.
void SocketIoConnection::shutdown()
{
	done = true;
	reconnectTimer->stop();
	pingWatchdog->stop();
	outbox.clear();
	pendingAcks.clear();
	if (!socket)
		return;
	socket->disconnect(this);
	// The namespace is left before the transport is closed, and each goodbye is sent only if that
	// layer was open, so the flags are cleared last.
	if (namespaceOpen)
		sendText(QLatin1Char('4') + encodePacket(1, options.nsp, -1, QByteArray()));
	if (engineOpen)
		sendText(QStringLiteral("1"));
	socket->close();
	namespaceOpen = false;
	engineOpen = false;
}
