/*
 * Runs the host's chat on the caller's thread while a connection object does the socket work on a
 * separate network thread. Each call to connectServer retires the old connection and tags the new
 * one with a generation number, and queued reports carrying another number are ignored. A typed
 * line waits in heldLines until a join is acknowledged, then moves to sentLines under a tag until
 * the server answers or the connection fails. The flags joined, down and gone decide whether a
 * line is sent, held or reported at once. The order is connectServer, then joinChannel, then
 * talkSend.
 */
#include "tavix/chat/QSocketIoClient.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/chat/SocketIoConnection.hpp"
#include "tavix/net/RestManager.hpp"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcChatClient, "tavix.chat.client")

namespace {

/* Time a replaced connection gets to send its goodbye before it is destroyed. */
constexpr int goodbyeMs = 1000;

} // namespace

QSocketIoClient::QSocketIoClient() : QObject(nullptr)
{
	// Signals from the connection cross threads as queued calls, so their argument types must be
	// registered before the first one is emitted.
	registerChatEntityTypes();
	qRegisterMetaType<ChatEvent>();
	holdTimer.setSingleShot(true);
	connect(&holdTimer, &QTimer::timeout, this, &QSocketIoClient::expireHeldLines);
	network.setObjectName(QStringLiteral("chat network"));
	network.start();
}

QSocketIoClient::~QSocketIoClient()
{
	dropConnection();
	/* The network thread ends below: free the connections still waiting for their goodbye there now. */
	QObject reaper;
	// The connections live on the network thread and must be deleted there. dropConnection has
	// already queued the shutdown, so it runs before this deletion. The blocking call needs the
	// thread's event loop, hence quit comes only afterwards.
	reaper.moveToThread(&network);
	const QList<QPointer<SocketIoConnection>> left = retired;
	QMetaObject::invokeMethod(
		&reaper,
		[left]() {
			for (const QPointer<SocketIoConnection> &conn : left)
				delete conn.data();
		},
		Qt::BlockingQueuedConnection);
	network.quit();
	network.wait();
}

// Takes the second dot-separated part of the token, decodes it as base64url JSON and reads "iss".
// A payload of {"iss":"room"} gives "/room", and "/room" stays as it is. A token without a second
// part, or with a missing, empty or non-string claim, gives "/".
QString QSocketIoClient::namespaceOfToken(const QString &token)
{
	const QStringList parts = token.split(QLatin1Char('.'), Qt::KeepEmptyParts);
	if (parts.size() < 2)
		return QStringLiteral("/");
	const QByteArray payload = QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding |
										       QByteArray::OmitTrailingEquals);
	const QJsonValue iss = QJsonDocument::fromJson(payload).object().value(QStringLiteral("iss"));
	const QString name = iss.isString() ? iss.toString() : QString();
	if (name.isEmpty())
		return QStringLiteral("/");
	return name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
}

QUrl QSocketIoClient::chatUrl(const QString &socketHost)
{
	QString host = socketHost.trimmed();
	if (host.isEmpty())
		return QUrl();
	/* The service hands out bare host names too; the chat then speaks TLS. */
	if (!host.contains(QStringLiteral("://")))
		host.prepend(QStringLiteral("https://"));
	// Trailing slashes are removed so that the path appended next does not start with a double
	// slash.
	while (host.endsWith(QLatin1Char('/')))
		host.chop(1);
	QUrl url(QStringLiteral("%1/velrin/").arg(host), QUrl::StrictMode);
	const QString scheme = url.scheme().toLower();
	/* The REST client's rule: TLS, or plain only to this machine, so the chat token never travels in the clear. */
	if (scheme == QLatin1String("wss"))
		url.setScheme(QStringLiteral("https"));
	else if (scheme == QLatin1String("ws"))
		url.setScheme(QStringLiteral("http"));
	if (!RestManager::isAllowedAddress(url))
		return QUrl();
	// The check above works on http and https forms, so the scheme is turned back into its
	// WebSocket form only after it passed: https becomes wss, http becomes ws.
	url.setScheme(url.scheme().toLower() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
	return url;
}

void QSocketIoClient::setCaCertificates(const QList<QSslCertificate> &certificates)
{
	customCa = true;
	caCertificates = certificates;
}

// The values are copied into the options of the next connection, so a running one keeps its own.
// Zero attempts means that the first lost transport ends the connection. The delay is at least 1
// ms.
void QSocketIoClient::setReconnect(int attempts, int delayMs)
{
	reconnectAttempts = std::max(0, attempts);
	reconnectDelayMs = std::max(1, delayMs);
}

void QSocketIoClient::setLineHoldTime(int ms)
{
	lineHoldMs = std::max(1, ms);
}

// Judges only the first value of the array. An empty array, which is also what unparsable text
// yields, counts as accepted. So ["OK"] and [5] accept, while [0], [false] and ["banned"] refuse,
// the last with "banned" as the reason.
bool QSocketIoClient::acknowledgementAccepts(const QString &reply, QString *reason)
{
	const QJsonArray values = QJsonDocument::fromJson(reply.toUtf8()).array();
	const QJsonValue first = values.isEmpty() ? QJsonValue() : values.at(0);
	QString refusal;
	switch (first.type()) {
	case QJsonValue::Null:
	case QJsonValue::Undefined:
		return true;
	case QJsonValue::Bool:
		if (first.toBool())
			return true;
		refusal = QStringLiteral("false");
		break;
	case QJsonValue::Double:
		if (first.toDouble() != 0)
			return true;
		refusal = QStringLiteral("0");
		break;
	case QJsonValue::String: {
		const QString text = first.toString().trimmed().toLower();
		for (const char *word : {"ok", "success", "true", "1"})
			if (text == QLatin1String(word))
				return true;
		refusal = first.toString();
		break;
	}
	case QJsonValue::Object: {
		// An object is refused only when "error" holds something other than null or false. A
		// string there becomes the reason, otherwise the whole object does.
		const QJsonObject object = first.toObject();
		const QJsonValue error = object.value(QStringLiteral("error"));
		if (error.isUndefined() || error.isNull() || error == QJsonValue(false))
			return true;
		refusal = error.isString() ? error.toString()
					   : QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
		break;
	}
	case QJsonValue::Array:
		refusal = reply;
		break;
	}
	if (reason)
		*reason = refusal;
	return false;
}

void QSocketIoClient::dropConnection()
{
	// Raising the generation first silences the old connection, including signals it has already
	// queued to this thread. It runs even when there is no connection.
	++generation;
	open = false;
	joined = false;
	SocketIoConnection *conn = connection.data();
	if (!conn)
		return;
	connection = nullptr;
	retired.removeIf([](const QPointer<SocketIoConnection> &p) { return p.isNull(); });
	retired.append(conn);
	QMetaObject::invokeMethod(
		conn,
		[conn]() {
			// The shutdown must run on the connection's own thread. Deletion is delayed so that
			// the closing packets can still leave, and the pointer stays in retired so that the
			// destructor can free it earlier.
			conn->shutdown();
			QTimer::singleShot(goodbyeMs, conn, &QObject::deleteLater);
		},
		Qt::QueuedConnection);
}

// Held lines and the down and gone state survive the replacement, so lines typed during an outage
// go out once the new connection has joined. Lines awaiting an answer are reported before the
// generation changes, because their acknowledgements would be ignored afterwards.
bool QSocketIoClient::connectServer(const QString &token, const QString &hostText)
{
	const QUrl url = chatUrl(hostText);
	/* The old connection sends what it was handed before it closes: those lines went out. */
	failSentLines(Notice::LineUnconfirmed, QStringLiteral("the chat connection was replaced before the server "
							      "confirmed the line"));
	dropConnection();
	socketToken = token;
	socketHost = hostText;
	nsp = namespaceOfToken(token);
	if (!url.isValid()) {
		qCWarning(lcChatClient) << "unusable chat host (neither TLS nor this machine):" << hostText;
		return false;
	}

	SocketIoConnection::Options options;
	options.url = url;
	options.nsp = nsp;
	options.token = token;
	options.ssl = QSslConfiguration::defaultConfiguration();
	options.ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
	if (customCa)
		options.ssl.setCaCertificates(caCertificates);
	options.reconnectAttempts = reconnectAttempts;
	options.reconnectDelayMs = reconnectDelayMs;

	auto *conn = new SocketIoConnection(options);
	// The object has no parent, which moving it to another thread requires. Everything after this
	// reaches it through queued calls.
	conn->moveToThread(&network);
	connection = conn;
	// Read after dropConnection raised the counter, so each handler below recognises this
	// connection alone. All handlers are attached before start is queued, so no early signal is
	// missed.
	const quint64 current = generation;
	connect(conn, &SocketIoConnection::chatEvent, this,
		[this, current](const ChatEvent &event) { dispatch(current, event); });
	connect(conn, &SocketIoConnection::namespaceOpened, this, [this, current]() {
		if (current != generation)
			return;
		open = true;
		everOpened = true;
	});
	connect(conn, &SocketIoConnection::transportLost, this, [this, current]() {
		if (current == generation)
			onTransportLost();
	});
	connect(conn, &SocketIoConnection::acknowledged, this,
		[this, current](const QString &event, quint64 tag, const QString &reply) {
			if (current == generation)
				onAcknowledged(event, tag, reply);
		});
	connect(conn, &SocketIoConnection::notSent, this, [this, current](const QString &event, quint64 tag) {
		if (current == generation)
			onNotSent(event, tag);
	});
	connect(conn, &SocketIoConnection::unconfirmed, this, [this, current](const QString &event, quint64 tag) {
		if (current == generation)
			onUnconfirmed(event, tag);
	});
	connect(conn, &SocketIoConnection::closed, this, [this, current](const QString &reason, bool byServer) {
		if (current == generation)
			onClosed(reason, byServer);
	});
	qCInfo(lcChatClient).noquote() << "chat connecting to" << url.toString(QUrl::RemoveQuery) << "namespace" << nsp;
	QMetaObject::invokeMethod(conn, &SocketIoConnection::start, Qt::QueuedConnection);
	return true;
}

// May be called right after connectServer: the event is allowed to wait in the connection until
// the namespace opens. The channel counts as joined only when the acknowledgement arrives. Nothing
// here repeats the join, so after a lost transport it has to be called again.
void QSocketIoClient::joinChannel(qint64 vodKey)
{
	SocketIoConnection *conn = connection.data();
	if (!conn)
		return;
	const QString argument = QString::number(vodKey);
	const quint64 tag = ++nextTag;
	QMetaObject::invokeMethod(
		conn, [conn, argument, tag]() { conn->sendEvent(QStringLiteral("join"), argument, tag, true); },
		Qt::QueuedConnection);
}

void QSocketIoClient::talkSend(const QString &text)
{
	if (!connection || gone) {
		emit notice(Notice::LineUnsent, text, QStringLiteral("there is no chat connection"));
		return;
	}
	if (joined) {
		sendLine(text);
		return;
	}
	// The timer follows the line already waiting, so a running timer is not restarted; otherwise
	// steady typing would keep postponing the expiry.
	heldLines.append({text, QDateTime::currentMSecsSinceEpoch()});
	if (!holdTimer.isActive())
		holdTimer.start(lineHoldMs);
}

void QSocketIoClient::sendLine(const QString &text)
{
	SocketIoConnection *conn = connection.data();
	// The live's key is read when the line is sent, not when it was typed. With key 42 and text
	// "hi" the argument is "42|hi". The text is substituted last, so a "%1" typed by the host
	// stays as written.
	const QString argument = QStringLiteral("%1|%2").arg(ServiceState::instance()->vodKey).arg(text);
	const quint64 tag = ++nextTag;
	// Recorded before the event is handed over, so that whatever the connection reports about this
	// tag finds its line.
	sentLines.insert(tag, text);
	/* A line is never kept by the connection for a later namespace: it would go out before the channel's join. */
	QMetaObject::invokeMethod(
		conn, [conn, argument, tag]() { conn->sendEvent(QStringLiteral("talk"), argument, tag, false); },
		Qt::QueuedConnection);
}

void QSocketIoClient::sendHeldLines()
{
	holdTimer.stop();
	for (const HeldLine &line : std::exchange(heldLines, {}))
		sendLine(line.text);
}

// Reports the lines at the front that have waited the full time, then sets the timer for the rest
// of the next one's wait. With a hold of 30000 ms and lines typed at 0 and 10000, the run at 30000
// reports the first and starts the timer for another 10000.
void QSocketIoClient::expireHeldLines()
{
	const qint64 now = QDateTime::currentMSecsSinceEpoch();
	while (!heldLines.isEmpty() && now - heldLines.first().since >= lineHoldMs)
		emit notice(Notice::LineUnsent, heldLines.takeFirst().text,
			    QStringLiteral("the chat was not joined within %1 ms").arg(lineHoldMs));
	if (!heldLines.isEmpty())
		holdTimer.start(int(std::max<qint64>(1, heldLines.first().since + lineHoldMs - now)));
}

void QSocketIoClient::failSentLines(Notice kind, const QString &reason)
{
	// The table is emptied before any notice is emitted, so a receiver that sends a new line
	// meanwhile does not disturb the loop. A hash has no order; sorting the rising tags reports
	// the lines in the order they were sent.
	const QHash<quint64, QString> lost = std::exchange(sentLines, {});
	QList<quint64> tags = lost.keys();
	std::sort(tags.begin(), tags.end());
	for (quint64 tag : tags)
		emit notice(kind, lost.value(tag), reason);
}

void QSocketIoClient::failHeldLines(const QString &reason)
{
	holdTimer.stop();
	for (const HeldLine &line : std::exchange(heldLines, {}))
		emit notice(Notice::LineUnsent, line.text, reason);
}

void QSocketIoClient::goDown(const QString &reason)
{
	/* A chat that never opened is not down: whoever starts the live hears of it through `disconnected`. */
	if (down || gone || !everOpened)
		return;
	down = true;
	qCInfo(lcChatClient).noquote() << "chat down:" << reason;
	emit notice(Notice::Down, QString(), reason);
}

void QSocketIoClient::onAcknowledged(const QString &event, quint64 tag, const QString &reply)
{
	QString refusal;
	const bool accepted = acknowledgementAccepts(reply, &refusal);
	if (event == QLatin1String("talk")) {
		const auto line = sentLines.constFind(tag);
		if (line != sentLines.cend()) {
			const QString text = *line;
			sentLines.erase(line);
			if (!accepted)
				emit notice(Notice::LineRefused, text, refusal);
		}
	} else if (event == QLatin1String("join")) {
		if (!accepted) {
			qCWarning(lcChatClient).noquote() << "the chat server refused the join:" << refusal;
		} else {
			// The flag and the held lines come before the notice of recovery, so those lines are
			// sent ahead of any line a receiver types in response. A refused join leaves them
			// waiting until they expire.
			joined = true;
			sendHeldLines();
			if (down || gone) {
				down = false;
				gone = false;
				emit notice(Notice::Back, QString(), QString());
			}
		}
	}
	emit acknowledged(event, reply);
}

void QSocketIoClient::onNotSent(const QString &event, quint64 tag)
{
	if (event != QLatin1String("talk"))
		return;
	/* The transport went away before the line could go out: it waits for the next join instead. */
	const QString text = sentLines.take(tag);
	// A null text means that the line is no longer tracked, for example because onTransportLost
	// has already reported it. This keeps one line from being both reported and sent later.
	if (text.isNull())
		return;
	heldLines.prepend({text, QDateTime::currentMSecsSinceEpoch()});
	if (!holdTimer.isActive())
		holdTimer.start(lineHoldMs);
}

void QSocketIoClient::onUnconfirmed(const QString &event, quint64 tag)
{
	if (event != QLatin1String("talk"))
		return;
	const QString text = sentLines.take(tag);
	if (!text.isNull())
		emit notice(Notice::LineUnconfirmed, text,
			    QStringLiteral("the chat connection was lost before the server confirmed the line"));
}

void QSocketIoClient::onTransportLost()
{
	open = false;
	joined = false;
	/* The lines that went out were told `unconfirmed` before this; the rest never left. */
	failSentLines(Notice::LineUnsent, QStringLiteral("the chat connection was lost before the line went out"));
	goDown(QStringLiteral("the chat connection was lost"));
}

// Ends in one of three ways. A close by the server keeps held lines and asks for a new connection
// through disconnected. A failure before any connection ever opened drops them and emits the same
// signal. A failure after that marks the chat as gone, with a notice instead of the signal.
void QSocketIoClient::onClosed(const QString &reason, bool byServer)
{
	open = false;
	joined = false;
	failSentLines(Notice::LineUnsent, reason);
	if (byServer) {
		/* The server ended a chat that was open: a new connection may be asked for; typed lines wait for it. */
		goDown(reason);
		emit disconnected(QString());
		return;
	}
	failHeldLines(reason);
	if (!everOpened) {
		/* The chat never opened: whoever is starting the live learns that it cannot. */
		emit disconnected(QString());
		return;
	}
	/* Refused or unreachable after it ran: the chat is given up, and the host is told once. */
	gone = true;
	down = false;
	qCInfo(lcChatClient).noquote() << "chat given up:" << reason;
	if (!goneTold) {
		goneTold = true;
		emit notice(Notice::Gone, QString(), reason);
	}
}

// The lines are discarded before the connection is dropped, so no notice is emitted for them.
void QSocketIoClient::close()
{
	sentLines.clear();
	heldLines.clear();
	holdTimer.stop();
	dropConnection();
}

void QSocketIoClient::dispatch(quint64 current, const ChatEvent &e)
{
	// An event queued by a replaced connection can still arrive here and is ignored. Most kinds
	// become signals of this class, but top fans go into the shared state, and bookmarks and gifts
	// go out through the shared dispatcher.
	if (current != generation)
		return;
	switch (e.kind) {
	case ChatEvent::Connected:
		emit connected(e.container, e.user, e.userSocket);
		break;
	case ChatEvent::Error:
		emit error(e.alert);
		break;
	case ChatEvent::UserUpdated:
		emit user_updated(e.user);
		break;
	case ChatEvent::ChannelRemoved:
		emit channel_removed(e.channel, e.alert);
		break;
	case ChatEvent::ChannelCount:
		emit channel_count(e.counter);
		break;
	case ChatEvent::ChannelEnter:
		emit channel_enter(e.userChannel, e.user);
		break;
	case ChatEvent::ChannelExit:
		emit channel_exit(e.userChannel, e.user);
		break;
	case ChatEvent::ChannelKick:
		emit channel_kick(e.userChannel, e.user, e.alert);
		break;
	case ChatEvent::Talk:
		emit talk(e.channelId, e.text, e.user, e.userChannel);
		break;
	case ChatEvent::Donation:
		emit dn(e.text, e.user, e.userChannel);
		break;
	case ChatEvent::Trigger:
		emit cn(e.vodKey, e.type, e.status, e.text, e.userKey);
		break;
	case ChatEvent::TopFans:
		ServiceState::instance()->setTopFanKeys(e.topFanKeys[0], e.topFanKeys[1], e.topFanKeys[2]);
		break;
	case ChatEvent::Str:
		emit str(e.vodKey, e.status);
		break;
	case ChatEvent::Mng:
		emit mng(e.vodKey, e.type, e.status, e.text);
		break;
	case ChatEvent::BookMark:
		emit SignalDispatcher::instance()->changedBookMark(e.count);
		break;
	case ChatEvent::ItemGift:
		emit SignalDispatcher::instance()->itemGift(e.text, e.user, e.userChannel);
		break;
	case ChatEvent::None:
		break;
	}
}
