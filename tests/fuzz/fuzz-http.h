#pragma once

// A loopback HTTP server for the fuzz targets that drive the studio's downloads: each request is read whole (head
// and a body of its Content-Length), handed to `answer`, and its answer is sent with "Connection: close".

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace fuzz {

class HttpServer : public QObject {
public:
	struct Request {
		QByteArray method;
		QByteArray path;
		QByteArray head;
		QByteArray body;
	};
	struct Response {
		int status = 200;
		QByteArray contentType = "application/octet-stream";
		QByteArray body;
	};

	std::function<Response(const Request &)> answer;
	/* The requests answered so far. */
	QList<Request> seen;

	HttpServer()
	{
		connect(&server, &QTcpServer::newConnection, this, [this] {
			while (QTcpSocket *socket = server.nextPendingConnection())
				take(socket);
		});
	}

	bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
	quint16 port() const { return server.serverPort(); }
	QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(port()); }

private:
	void take(QTcpSocket *socket)
	{
		connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
		connect(socket, &QObject::destroyed, this, [this, socket] { buffers.remove(socket); });
		connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
			if (!buffers.contains(socket))
				return;
			QByteArray &buffer = buffers[socket];
			buffer.append(socket->readAll());
			const qsizetype end = buffer.indexOf("\r\n\r\n");
			if (end < 0)
				return;
			Request request;
			request.head = buffer.left(end);
			const QList<QByteArray> line = request.head.left(request.head.indexOf("\r\n")).split(' ');
			request.method = line.value(0);
			request.path = line.value(1);
			qsizetype length = 0;
			for (const QByteArray &header : request.head.split('\n'))
				if (header.toLower().startsWith("content-length:"))
					length = header.mid(15).trimmed().toLongLong();
			if (buffer.size() < end + 4 + length)
				return;
			request.body = buffer.mid(end + 4, length);
			/* One request per connection: anything after it is not read. */
			buffers.remove(socket);
			seen << request;
			const Response response = answer ? answer(request) : Response{404, "text/plain", {}};
			socket->write("HTTP/1.1 " + QByteArray::number(response.status) +
				      " X\r\nContent-Type: " + response.contentType +
				      "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
				      "\r\nConnection: close\r\n\r\n" + response.body);
			socket->disconnectFromHost();
		});
		buffers.insert(socket, QByteArray());
	}

	QHash<QTcpSocket *, QByteArray> buffers;
	QTcpServer server;
};

} // namespace fuzz
