/*
 * Listens on a loopback port and works by signals alone, so a test has to spin the event loop
 * before any request is answered. Bytes of each connection collect in a per-socket buffer until a
 * whole request is there; it is then recorded, answered with a JSON body picked by path prefix,
 * and the connection is closed. The reply bodies are read when a request completes, so a test sets
 * them before its flow gets that far.
 */
#pragma once

/* A minimal identity provider on 127.0.0.1 for the sign-in tests: POST /token and GET /userinfo answer with the
 * bodies the test sets, and every request is recorded. The authorization page is played by the test's browser. */

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

struct RecordedRequest {
	QByteArray method;
	QByteArray target;
	QHash<QByteArray, QByteArray> headers; /* names in lower case */
	QByteArray body;
};

class FakeProvider : public QObject {
public:
	FakeProvider()
	{
		// Port 0 lets the system pick a free port, which url() reads back from the server.
		server.listen(QHostAddress::LocalHost, 0);
		connect(&server, &QTcpServer::newConnection, this, [this] {
			while (QTcpSocket *socket = server.nextPendingConnection()) {
				socket->setParent(this);
				connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
			}
		});
	}

	QUrl url(const char *path) const
	{
		return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(QLatin1String(path)));
	}

	QList<RecordedRequest> requestsTo(const QByteArray &path) const
	{
		QList<RecordedRequest> found;
		for (const RecordedRequest &request : requests)
			if (request.target.startsWith(path))
				found << request;
		return found;
	}

	QByteArray tokenBody = R"({"access_token":"provider-token-1","token_type":"Bearer"})";
	QByteArray userInfoBody;
	QList<RecordedRequest> requests;

private:
	void read(QTcpSocket *socket)
	{
		// A request may arrive in pieces: each piece is appended and parsing starts over until
		// head and body are complete.
		QByteArray &buffer = buffers[socket];
		buffer += socket->readAll();
		const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
		if (headEnd < 0)
			return;
		RecordedRequest request;
		const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
		const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
		request.method = requestLine.value(0);
		request.target = requestLine.value(1);
		for (qsizetype i = 1; i < lines.size(); i++) {
			const qsizetype colon = lines[i].indexOf(':');
			if (colon > 0)
				request.headers.insert(lines[i].left(colon).trimmed().toLower(),
						       lines[i].mid(colon + 1).trimmed());
		}
		const qsizetype length = request.headers.value("content-length", "0").toLongLong();
		// The 4 is the blank line after the head: with headEnd 100 and a length of 20, 124 bytes
		// must be there.
		if (buffer.size() < headEnd + 4 + length)
			return;
		request.body = buffer.mid(headEnd + 4, length);
		// buffer refers to the entry removed here, so it must not be used below this line.
		buffers.remove(socket);
		requests << request;

		const QByteArray body = request.target.startsWith("/token")      ? tokenBody
					: request.target.startsWith("/userinfo") ? userInfoBody
										 : QByteArray();
		socket->write(
			"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
			QByteArray::number(body.size()) + "\r\n\r\n" + body);
		socket->disconnectFromHost();
	}

	QTcpServer server;
	QHash<QTcpSocket *, QByteArray> buffers;
};
