#pragma once

/* A scripted HTTP/1.1 server on 127.0.0.1 for exact checks of what the REST client sends and how it reads replies. */

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

struct CapturedRequest {
	QByteArray method;
	QByteArray target;
	/* Header names in lower case. */
	QMap<QByteArray, QByteArray> headers;
	QByteArray body;
};

struct ScriptedReply {
	int status = 200;
	QByteArray body;
	QByteArray contentType = "application/json";
	QList<QPair<QByteArray, QByteArray>> extraHeaders;
	/* Never answer (for time-outs). */
	bool hang = false;
	/* Answer only after this many milliseconds. */
	int delayMs = 0;
	/* Send no Content-Length: the body ends when the connection closes. */
	bool noLength = false;
	/* Send the head at once and the body one byte every this many milliseconds. */
	int trickleMs = 0;
};

class FakeHttp : public QObject {
public:
	using Handler = std::function<ScriptedReply(const CapturedRequest &)>;

	FakeHttp()
	{
		server.listen(QHostAddress::LocalHost, 0);
		connect(&server, &QTcpServer::newConnection, this, [this]() {
			while (QTcpSocket *socket = server.nextPendingConnection()) {
				socket->setParent(this);
				connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onData(socket); });
				connect(socket, &QTcpSocket::disconnected, this, [this]() { disconnects++; });
			}
		});
	}

	QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
	quint16 port() const { return server.serverPort(); }

	Handler handler = [](const CapturedRequest &) { return ScriptedReply{}; };
	QList<CapturedRequest> requests;
	/* Connections the client closed or that were closed after a reply. */
	int disconnects = 0;

private:
	void onData(QTcpSocket *socket)
	{
		QByteArray &buffer = buffers[socket];
		buffer += socket->readAll();
		const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
		if (headerEnd < 0)
			return;
		CapturedRequest request;
		const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
		const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
		request.method = first.value(0);
		request.target = first.value(1);
		qsizetype length = 0;
		for (qsizetype i = 1; i < lines.size(); i++) {
			const QByteArray line = lines[i].trimmed();
			const qsizetype colon = line.indexOf(':');
			if (colon <= 0)
				continue;
			const QByteArray name = line.left(colon).trimmed().toLower();
			request.headers.insert(name, line.mid(colon + 1).trimmed());
			if (name == "content-length")
				length = line.mid(colon + 1).trimmed().toLongLong();
		}
		if (buffer.size() < headerEnd + 4 + length)
			return;
		request.body = buffer.mid(headerEnd + 4, length);
		buffer.remove(0, headerEnd + 4 + length);
		requests.append(request);
		const ScriptedReply reply = handler(request);
		if (reply.hang)
			return;
		if (reply.delayMs > 0) {
			QPointer<QTcpSocket> guard(socket);
			QTimer::singleShot(reply.delayMs, this, [guard, reply]() {
				if (guard && guard->state() == QAbstractSocket::ConnectedState)
					answer(guard, reply);
			});
			return;
		}
		answer(socket, reply);
	}

	static void answer(QTcpSocket *socket, const ScriptedReply &reply)
	{
		QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Status\r\n";
		if (!reply.contentType.isEmpty())
			out += "Content-Type: " + reply.contentType + "\r\n";
		for (const auto &header : reply.extraHeaders)
			out += header.first + ": " + header.second + "\r\n";
		if (!reply.noLength)
			out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
		out += "Connection: close\r\n\r\n";
		if (reply.trickleMs > 0) {
			socket->write(out);
			trickle(socket, reply.body, reply.trickleMs);
			return;
		}
		out += reply.body;
		socket->write(out);
		socket->disconnectFromHost();
	}

	static void trickle(QTcpSocket *socket, QByteArray rest, int stepMs)
	{
		QPointer<QTcpSocket> guard(socket);
		QTimer::singleShot(stepMs, socket, [guard, rest, stepMs]() {
			if (!guard || guard->state() != QAbstractSocket::ConnectedState)
				return;
			if (rest.isEmpty()) {
				guard->disconnectFromHost();
				return;
			}
			guard->write(rest.left(1));
			trickle(guard, rest.mid(1), stepMs);
		});
	}

	QTcpServer server;
	QMap<QTcpSocket *, QByteArray> buffers;
};

/* Runs the event loop until `done` is true or 20 s have passed (a dead end, not a speed check). */
inline bool waitUntil(const std::function<bool()> &done)
{
	QDeadlineTimer deadline(20000);
	while (!done() && !deadline.hasExpired())
		QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
	return done();
}
