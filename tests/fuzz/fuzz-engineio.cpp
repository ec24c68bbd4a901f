// Chat connection decoding: the input is an Engine.IO payload, its packets separated by the record separator 0x1e
// as the polling transport frames them, and each packet reaches a chat connection as one text frame of its WebSocket
// (open, ping, close, socket.io namespace packets carrying the chat server's events and acknowledgements). A lost
// transport or an ended connection hands the rest of the payload to a fresh connection. Nothing may crash, every
// event must carry the entities its kind promises, acknowledgements name only what was sent, and an ended
// connection reports nothing more. No frame ever leaves the process: the socket's connection attempt goes to a
// closed loopback port, and its outcome is never read as no event loop runs.
// FUZZ_LOG=1 shows the connection's log when replaying an input.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/chat/ChatEvent.hpp"
#include "tavix/chat/SocketIoConnection.hpp"

#include <QCoreApplication>
#include <QNetworkProxy>
#include <QWebSocket>

#include <memory>

namespace {

const QString chatNamespace = QStringLiteral("/vozo-6000000001");

bool carriesItsEntities(const ChatEvent &e)
{
	switch (e.kind) {
	case ChatEvent::Connected:
		return e.container && e.user && e.userSocket;
	case ChatEvent::Error:
		return bool(e.alert);
	case ChatEvent::UserUpdated:
		return bool(e.user);
	case ChatEvent::ChannelRemoved:
		return e.channel && e.alert;
	case ChatEvent::ChannelCount:
		return bool(e.counter);
	case ChatEvent::ChannelEnter:
	case ChatEvent::ChannelExit:
	case ChatEvent::Talk:
	case ChatEvent::Donation:
	case ChatEvent::ItemGift:
		return e.user && e.userChannel;
	case ChatEvent::ChannelKick:
		return e.user && e.userChannel && e.alert;
	case ChatEvent::None:
		return false;
	default:
		return true;
	}
}

// One connection as the chat client makes it, with a join and a chat line waiting for the namespace.
class Connection {
public:
	Connection()
	{
		SocketIoConnection::Options options;
		options.url = QUrl(QStringLiteral("ws://127.0.0.1:9/velrin/"));
		options.nsp = chatNamespace;
		options.token = QStringLiteral("fuzz-token");
		conn = std::make_unique<SocketIoConnection>(options);
		QObject::connect(conn.get(), &SocketIoConnection::chatEvent, [this](const ChatEvent &e) {
			if (ended || !carriesItsEntities(e))
				abort();
		});
		QObject::connect(conn.get(), &SocketIoConnection::acknowledged,
				 [this](const QString &name, quint64, const QString &) {
					 if (ended || (name != QLatin1String("join") && name != QLatin1String("talk")))
						 abort();
				 });
		QObject::connect(conn.get(), &SocketIoConnection::namespaceOpened, [this] {
			if (ended)
				abort();
		});
		QObject::connect(conn.get(), &SocketIoConnection::transportLost, [this] {
			if (ended)
				abort();
			lost = true;
		});
		QObject::connect(conn.get(), &SocketIoConnection::closed, [this](const QString &, bool) {
			if (ended)
				abort();
			ended = true;
		});
		conn->start();
		socket = conn->findChild<QWebSocket *>();
		if (!socket || lost || ended)
			abort();
		// Both wait for the namespace, as the chat client's do.
		conn->sendEvent(QStringLiteral("join"), QStringLiteral("6000000001"), 1, true);
		conn->sendEvent(QStringLiteral("talk"), QStringLiteral("6000000001|안녕하세요"), 2, true);
	}

	// Whether the connection can still take frames on its first transport.
	bool usable() const { return !lost && !ended; }

	void receive(const QString &frame) { emit socket->textMessageReceived(frame); }

	void shutdown()
	{
		conn->shutdown();
		ended = true;
	}

private:
	std::unique_ptr<SocketIoConnection> conn;
	QWebSocket *socket = nullptr;
	bool lost = false;
	bool ended = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	static int argc = 1;
	static char name[] = "fuzz-engineio";
	static char *argv[] = {name, nullptr};
	new QCoreApplication(argc, argv);
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));
	auto connection = std::make_unique<Connection>();
	for (const QByteArray &packet : payload.split('\x1e')) {
		if (!connection->usable())
			connection = std::make_unique<Connection>();
		connection->receive(QString::fromUtf8(packet));
	}
	connection->shutdown();
	return 0;
}
