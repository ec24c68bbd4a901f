/* The loopback web server of "http://absolute/": one request per connection, files streamed in chunks, single byte
 * ranges for media. */

#include "kit-local-server.hpp"
#include "kit-local-file.hpp"

#include <util/base.h>

#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <map>
#include <memory>
#include <mutex>

namespace kit {

namespace {

// The unit of file reads: Pump tops the socket up while fewer than four of these (256 KiB) wait
// unsent, so a large video is never held in memory whole.
constexpr qint64 kChunk = 64 * 1024;
constexpr int kMaxHead = 16 * 1024;
// Started on connecting and restarted only by Pump, not by incoming bytes, so a client has 30
// seconds to deliver its whole request head.
constexpr int kIdleMs = 30000;

/* One connection: reads one request head, answers it, closes. */
class LocalConnection : public QObject {
public:
	// The connection is a child of its socket: deleting the socket after it disconnects also frees
	// this object, its timer and its open file, so the server keeps no list.
	explicit LocalConnection(QTcpSocket *socket_) : QObject(socket_), socket(socket_)
	{
		connect(socket, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
		// Drives the transfer: each time the socket has sent something, Pump reads more of the
		// file or closes.
		connect(socket, &QTcpSocket::bytesWritten, this, [this] { Pump(); });
		connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
		idle.setSingleShot(true);
		connect(&idle, &QTimer::timeout, socket, [this] { socket->abort(); });
		idle.start(kIdleMs);
	}

private:
	void OnReadyRead()
	{
		// One answer per connection. Later bytes are read and dropped, so they neither start a
		// second request nor pile up in the socket's buffer.
		if (answered) {
			socket->readAll();
			return;
		}
		head += socket->readAll();
		// The head may arrive in pieces, so the search runs over all that was collected, and a
		// blank line split between two reads is still found.
		const qsizetype end = head.indexOf("\r\n\r\n");
		if (end < 0) {
			if (head.size() > kMaxHead)
				Fail(431, "Request Header Fields Too Large");
			return;
		}
		Answer(head.left(end));
	}

	void Answer(const QByteArray &text)
	{
		answered = true;
		const QList<QByteArray> lines = text.split('\n');
		// Splitting at the line feed leaves a carriage return at each line's end; trimming removes
		// it, or the version would not compare cleanly. "GET /a.html HTTP/1.1" gives the three
		// parts required below.
		const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
		if (request.size() != 3 || !request[2].startsWith("HTTP/1.")) {
			Fail(400, "Bad Request");
			return;
		}
		// Header names are case-insensitive in HTTP, so they are stored in lower case and looked
		// up that way. When a header is repeated, the last one counts.
		std::map<QByteArray, QByteArray> headers;
		for (qsizetype i = 1; i < lines.size(); i++) {
			const QByteArray line = lines[i].trimmed();
			const qsizetype colon = line.indexOf(':');
			if (colon > 0)
				headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
		}
		const QByteArray &method = request[0];
		const bool head_only = method == "HEAD";
		if (method != "GET" && !head_only) {
			Fail(405, "Method Not Allowed");
			return;
		}
		/* Only the mapped host, and only with the token of a page that has a folder. */
		const QByteArray host = headers["host"];
		// Drops a port: "absolute:80" is compared as "absolute".
		const QByteArray host_name = host.left(host.indexOf(':') < 0 ? host.size() : host.indexOf(':'));
		// The token is looked up anew for each request, so once ForgetLocalRoot has run, new
		// requests with that token get 403. A missing header reads as an empty token.
		const std::string root =
			LocalRootOfToken(headers[QByteArray(kLocalTokenHeader).toLower()].toStdString());
		if (host_name.toLower() != "absolute" || root.empty()) {
			Fail(403, "Forbidden");
			return;
		}
		QByteArray target = request[1];
		const qsizetype cut = target.indexOf('?') >= 0 ? target.indexOf('?') : target.indexOf('#');
		if (cut >= 0)
			target.truncate(cut);
		const std::optional<std::string> path = ResolveLocalPath(target.toStdString(), root);
		// A refused path and a file that cannot be opened end in the same 404, so a page cannot
		// tell a file outside its folder from a missing one.
		file = std::make_unique<QFile>(QString::fromStdString(path.value_or(std::string())));
		if (!path || !file->open(QIODevice::ReadOnly)) {
			blog(LOG_DEBUG,
			     "[tavix-kit]: Refused the local file '%s' (missing or outside the page's folder)",
			     target.constData());
			Fail(404, "Not Found");
			return;
		}

		const qint64 size = file->size();
		// Both positions are inclusive. An empty file gives last = -1, which is why the length and
		// the remaining count below test the size separately.
		qint64 first = 0, last = size - 1;
		const Range range = ParseRange(headers["range"], size, first, last);
		if (range == Range::Unsatisfiable) {
			Fail(416, "Range Not Satisfiable",
			     "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
			return;
		}
		const int status = range == Range::Part ? 206 : 200;
		QByteArray out = "HTTP/1.1 " + QByteArray::number(status) +
				 (status == 206 ? " Partial Content" : " OK") +
				 "\r\nContent-Type: " + QByteArray::fromStdString(MimeTypeForPath(*path)) +
				 "\r\nContent-Length: " + QByteArray::number(size ? last - first + 1 : 0) +
				 "\r\nAccept-Ranges: bytes\r\nCache-Control: no-store\r\nConnection: close\r\n";
		if (status == 206)
			out += "Content-Range: bytes " + QByteArray::number(first) + "-" + QByteArray::number(last) +
			       "/" + QByteArray::number(size) + "\r\n";
		socket->write(out + "\r\n");
		// A 1000-byte file asked for "bytes=200-299" has first 200 and last 299, so 100 bytes are
		// sent. HEAD announces the same length but sends no body.
		remaining = head_only || !size ? 0 : last - first + 1;
		if (remaining)
			file->seek(first);
		Pump();
	}

	enum class Range { Whole, Part, Unsatisfiable };

	/* A single "bytes=" range: the part of the file it names, or one that starts past the file's end; anything else
	 * is served whole. */
	static Range ParseRange(const QByteArray &value, qint64 size, qint64 &first, qint64 &last)
	{
		// A list of ranges would need a multipart answer; HTTP lets a server ignore the header and
		// send the whole file.
		if (!value.startsWith("bytes=") || value.contains(','))
			return Range::Whole;
		const QByteArray range = value.mid(6).trimmed();
		const qsizetype dash = range.indexOf('-');
		if (dash < 0)
			return Range::Whole;
		bool ok_from = true, ok_to = true;
		const QByteArray a = range.left(dash).trimmed(), b = range.mid(dash + 1).trimmed();
		// No start means the last bytes of the file: "bytes=-500" of 2000 bytes gives 1500 to
		// 1999. A suffix longer than the file starts at 0.
		if (a.isEmpty()) {
			const qint64 suffix = b.toLongLong(&ok_to);
			if (!ok_to || suffix <= 0 || size <= 0)
				return Range::Whole;
			first = std::max<qint64>(0, size - suffix);
			last = size - 1;
			return Range::Part;
		}
		const qint64 from = a.toLongLong(&ok_from);
		if (!ok_from || from < 0)
			return Range::Whole;
		if (from >= size)
			return Range::Unsatisfiable;
		// An open end runs to the last byte; an end past the file is cut back to it below.
		const qint64 to = b.isEmpty() ? size - 1 : b.toLongLong(&ok_to);
		if (!ok_to || to < from)
			return Range::Whole;
		first = from;
		last = std::min(to, size - 1);
		return Range::Part;
	}

	// The extra headers must each end with a line break, as they stand right before the blank
	// line. Clearing the remaining count keeps Pump from sending a file that is already open, as
	// with a 416.
	void Fail(int status, const char *reason, const QByteArray &extra = {})
	{
		answered = true;
		const QByteArray body = QByteArray(reason) + "\n";
		socket->write("HTTP/1.1 " + QByteArray::number(status) + " " + reason +
			      "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size()) +
			      "\r\nCache-Control: no-store\r\nConnection: close\r\n" + extra + "\r\n" + body);
		remaining = 0;
		Pump();
	}

	/* Keeps a few chunks in flight, then closes once everything is written. */
	void Pump()
	{
		idle.start(kIdleMs);
		while (remaining > 0 && socket->bytesToWrite() < 4 * kChunk) {
			const QByteArray chunk = file->read(std::min(kChunk, remaining));
			// The file shrank or could not be read. The promised length can no longer be met, so
			// the connection is broken off rather than closed as if complete.
			if (chunk.isEmpty()) {
				socket->abort();
				return;
			}
			remaining -= chunk.size();
			socket->write(chunk);
		}
		// The unsent bytes must reach zero first; with a short answer that happens on a later
		// bytesWritten signal. The flag keeps the close from being asked for twice.
		if (answered && remaining == 0 && socket->bytesToWrite() == 0 && !closing) {
			closing = true;
			socket->disconnectFromHost();
		}
	}

	QTcpSocket *socket;
	QByteArray head;
	std::unique_ptr<QFile> file;
	qint64 remaining = 0;
	bool answered = false;
	bool closing = false;
	QTimer idle;
};

class LocalServer : public QObject {
public:
	LocalServer()
	{
		connect(&server, &QTcpServer::newConnection, this, [this] {
			// One signal may stand for several waiting connections, so the queue is emptied.
			while (QTcpSocket *socket = server.nextPendingConnection())
				new LocalConnection(socket);
		});
	}

	uint16_t Listen(uint16_t preferred)
	{
		if (preferred && server.listen(QHostAddress::LocalHost, preferred))
			return server.serverPort();
		return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
	}

	// As a child it moves with this object to the server's thread; sockets must be used on the
	// thread they belong to.
	QTcpServer server{this};
};

// Guards the two variables below and is held through the whole start, so two callers cannot start
// two servers.
std::mutex server_lock;
QThread *server_thread = nullptr;
uint16_t server_port = 0;

} // namespace

uint16_t StartLocalFileServer(uint16_t preferred_port)
{
	std::lock_guard<std::mutex> guard(server_lock);
	if (server_thread)
		return server_port;
	auto *thread = new QThread();
	thread->setObjectName(QStringLiteral("tavix-kit local files"));
	auto *object = new LocalServer();
	object->moveToThread(thread);
	QObject::connect(thread, &QThread::finished, object, &QObject::deleteLater);
	thread->start();
	uint16_t port = 0;
	// Listening has to happen on the server's own thread. The blocking call makes the result ready
	// on return and keeps the captured references valid meanwhile; made from that same thread it
	// would deadlock.
	QMetaObject::invokeMethod(
		object, [&] { port = object->Listen(preferred_port); }, Qt::BlockingQueuedConnection);
	if (!port) {
		blog(LOG_ERROR, "[tavix-kit]: The local file server could not listen on 127.0.0.1");
		thread->quit();
		thread->wait();
		delete thread;
		return 0;
	}
	server_thread = thread;
	server_port = port;
	return port;
}

void StopLocalFileServer()
{
	std::lock_guard<std::mutex> guard(server_lock);
	if (!server_thread)
		return;
	/* The server and its connections go with the thread's last events. */
	server_thread->quit();
	// A QThread must not be destroyed while it still runs.
	server_thread->wait();
	delete server_thread;
	server_thread = nullptr;
	server_port = 0;
}

uint16_t LocalFileServerPort()
{
	std::lock_guard<std::mutex> guard(server_lock);
	return server_port;
}

std::string LocalHostSwitch(uint16_t port)
{
	return "--host-resolver-rules=\"MAP absolute 127.0.0.1:" + std::to_string(port) + "\"";
}

} // namespace kit
