#include "tavix/chat/QSocketIoClient.hpp"

#include "tavix/ServiceState.hpp"
#include "tavix/SignalDispatcher.hpp"
#include "tavix/chat/SocketIoConnection.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChatClient, "tavix.chat.client")

namespace {

/* Time a replaced connection gets to send its goodbye before it is destroyed. */
constexpr int goodbyeMs = 1000;

} // namespace

QSocketIoClient::QSocketIoClient() : QObject(nullptr)
{
	registerChatEntityTypes();
	qRegisterMetaType<ChatEvent>();
	network.setObjectName(QStringLiteral("chat network"));
	network.start();
}

QSocketIoClient::~QSocketIoClient()
{
	dropConnection();
	/* The network thread ends below: free the connections still waiting for their goodbye there now. */
	QObject reaper;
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
	while (host.endsWith(QLatin1Char('/')))
		host.chop(1);
	QUrl url(QStringLiteral("%1/velrin/").arg(host), QUrl::StrictMode);
	const QString scheme = url.scheme().toLower();
	if (scheme == QLatin1String("https"))
		url.setScheme(QStringLiteral("wss"));
	else if (scheme == QLatin1String("http"))
		url.setScheme(QStringLiteral("ws"));
	else if (scheme != QLatin1String("wss") && scheme != QLatin1String("ws"))
		return QUrl();
	if (!url.isValid() || url.host().isEmpty())
		return QUrl();
	return url;
}

void QSocketIoClient::setCaCertificates(const QList<QSslCertificate> &certificates)
{
	customCa = true;
	caCertificates = certificates;
}

void QSocketIoClient::setReconnect(int attempts, int delayMs)
{
	reconnectAttempts = std::max(0, attempts);
	reconnectDelayMs = std::max(1, delayMs);
}

void QSocketIoClient::dropConnection()
{
	++generation;
	open = false;
	SocketIoConnection *conn = connection.data();
	if (!conn)
		return;
	connection = nullptr;
	retired.removeIf([](const QPointer<SocketIoConnection> &p) { return p.isNull(); });
	retired.append(conn);
	QMetaObject::invokeMethod(
		conn,
		[conn]() {
			conn->shutdown();
			QTimer::singleShot(goodbyeMs, conn, &QObject::deleteLater);
		},
		Qt::QueuedConnection);
}

bool QSocketIoClient::connectServer(const QString &token, const QString &hostText)
{
	const QUrl url = chatUrl(hostText);
	dropConnection();
	socketToken = token;
	socketHost = hostText;
	nsp = namespaceOfToken(token);
	if (!url.isValid()) {
		qCWarning(lcChatClient) << "unusable chat host:" << hostText;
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
	conn->moveToThread(&network);
	connection = conn;
	const quint64 current = generation;
	connect(conn, &SocketIoConnection::chatEvent, this,
		[this, current](const ChatEvent &event) { dispatch(current, event); });
	connect(conn, &SocketIoConnection::namespaceOpened, this, [this, current]() {
		if (current == generation)
			open = true;
	});
	connect(conn, &SocketIoConnection::transportLost, this, [this, current]() {
		if (current == generation)
			open = false;
	});
	connect(conn, &SocketIoConnection::acknowledged, this,
		[this, current](const QString &event, const QString &reply) {
			if (current == generation)
				emit acknowledged(event, reply);
		});
	connect(conn, &SocketIoConnection::closed, this, [this, current](const QString &) {
		if (current != generation)
			return;
		open = false;
		emit disconnected(QString());
	});
	qCInfo(lcChatClient).noquote() << "chat connecting to" << url.toString(QUrl::RemoveQuery) << "namespace" << nsp;
	QMetaObject::invokeMethod(conn, &SocketIoConnection::start, Qt::QueuedConnection);
	return true;
}

void QSocketIoClient::joinChannel(qint64 vodKey)
{
	SocketIoConnection *conn = connection.data();
	if (!conn)
		return;
	const QString argument = QString::number(vodKey);
	QMetaObject::invokeMethod(
		conn, [conn, argument]() { conn->sendEvent(QStringLiteral("join"), argument); }, Qt::QueuedConnection);
}

void QSocketIoClient::talkSend(const QString &text)
{
	SocketIoConnection *conn = connection.data();
	if (!conn)
		return;
	const QString argument = QStringLiteral("%1|%2").arg(ServiceState::instance()->vodKey).arg(text);
	QMetaObject::invokeMethod(
		conn, [conn, argument]() { conn->sendEvent(QStringLiteral("talk"), argument); }, Qt::QueuedConnection);
}

void QSocketIoClient::close()
{
	dropConnection();
}

void QSocketIoClient::dispatch(quint64 current, const ChatEvent &e)
{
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
