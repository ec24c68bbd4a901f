/*
 * Answers page loads from the Qt event loop of the thread that owns the server: a new connection
 * is hooked to a handler that notes the requested path, picks a body by it, replies and closes.
 * Tests build addresses with Url and then wait on the recorded paths, page titles or console
 * lines, so a wait must keep the event loop turning or no request is served.
 */
#pragma once

/* A local web server for the panel tests. */

#include <QTcpServer>
#include <QTcpSocket>

/* A tiny HTTP server on 127.0.0.1 with fixed pages; it records the paths asked for, with their queries. */
class PageServer : public QObject {
public:
	PageServer()
	{
		// Port 0 lets the system pick a free port, which Url reads back.
		server.listen(QHostAddress::LocalHost, 0);
		connect(&server, &QTcpServer::newConnection, this, [this]() {
			while (QTcpSocket *socket = server.nextPendingConnection())
				connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { Answer(socket); });
		});
	}
	QString Url(const QString &path) const
	{
		return QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path);
	}
	QStringList asked;

private:
	void Answer(QTcpSocket *socket)
	{
		QByteArray request = socket->readAll();
		// "GET /page HTTP/1.1" yields "/page"; value(1) gives an empty array if there is no second
		// word.
		QByteArray path = request.split(' ').value(1);
		asked << QString::fromLatin1(path);
		// Cut only after recording: "/heard-exit?detail=null" stays whole in the list but is
		// matched as "/heard-exit".
		path = path.left(path.indexOf('?') < 0 ? path.size() : path.indexOf('?'));
		QByteArray body, extra;
		if (path == "/page") {
			body = "<html><head><title>Panel One</title></head><body style='background:#2d7d46;color:white;"
			       "font:32px sans-serif'><h1>Local panel page</h1></body></html>";
			// Max-Age makes the cookie persistent, so it can outlive the browser session.
			extra = "Set-Cookie: panelcookie=yes; Max-Age=86400; Path=/\r\n";
		} else if (path == "/exit") {
			/* Says when it has loaded and when it hears the studio's exit; a beacon outlives its page. */
			body = "<html><body><script>navigator.sendBeacon('/loaded');"
			       "window.addEventListener('zozExit', e => { console.error('heard exit');"
			       "navigator.sendBeacon('/heard-exit?detail=' + JSON.stringify(e.detail)); });"
			       "</script></body></html>";
		} else if (path == "/console") {
			body = "<html><body><script>console.info('dock info line'); console.warn('dock warning line');"
			       "console.error('dock error line');</script></body></html>";
		} else if (path == "/keys") {
			// Keys pile up and are never cleared, so each Escape logs the earlier ones too.
			body = "<html><body style='background:#0000ff'><script>const seen = [];"
			       "document.addEventListener('keydown', e => { seen.push(e.key + ':' + e.keyCode);"
			       "if (e.key === 'Escape') console.error('KEYS ' + seen.join(' ')); "
			       "});</script></body></html>";
		} else if (path == "/cookies") {
			body = "<html><head><title>cookies</title></head><body><script>"
			       "document.title = 'cookies:' + document.cookie;</script></body></html>";
		} else {
			body = "<html><head><title>Other</title></head><body>other</body></html>";
		}
		QByteArray response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n" + extra +
				      "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
		socket->write(response);
		// Pending data is still written before the socket closes.
		socket->disconnectFromHost();
		connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
	}
	QTcpServer server;
};
