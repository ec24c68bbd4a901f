/* tavix-pag-render: the studio's animation render helper. It runs the animation library's web build in an off-screen
 * web page of its own process (its own Chromium flags and GL set-up, apart from the studio's browser overlays) and
 * answers the studio's requests on stdin/stdout: load an animation from its bytes, draw a frame at a progress. The
 * protocol is in PagRenderProtocol.hpp. The page loads from the program's resources only; every other request is
 * refused. Drawn frames come back from the page as binary messages on a loopback web socket of this helper that only
 * the page knows the address of (a random token), much cheaper than handing them through the web channel, and go on
 * to the studio through the shared frame memory it gave. The helper ends when the studio closes its stdin or dies. */

#include "tavix/effects/PagRenderProtocol.hpp"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestInfo>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <deque>
#include <vector>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace proto = pag::renderproto;

namespace {

/* The page may read its own resources and reach the helper's frame socket, nothing else: no network, no local
 * files. */
class ResourcesOnly : public QWebEngineUrlRequestInterceptor {
public:
	ResourcesOnly(QUrl frameSocket, QObject *parent)
	    : QWebEngineUrlRequestInterceptor(parent), frameSocket(std::move(frameSocket))
	{
	}
	void interceptRequest(QWebEngineUrlRequestInfo &info) override
	{
		const QUrl url = info.requestUrl();
		const QString scheme = url.scheme();
		if (scheme != QLatin1String("qrc") && scheme != QLatin1String("data") &&
		    scheme != QLatin1String("blob") && url != frameSocket)
			info.block(true);
	}

private:
	const QUrl frameSocket;
};

class RenderPage : public QWebEnginePage {
public:
	using QWebEnginePage::QWebEnginePage;

protected:
	void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
				      const QString &source) override
	{
		if (level == ErrorMessageLevel)
			fprintf(stderr, "tavix-pag-render: page: %s (%s:%d)\n", qPrintable(message), qPrintable(source),
				line);
	}
};

bool writeAll(const QByteArray &bytes)
{
	const char *at = bytes.constData();
	qsizetype left = bytes.size();
	while (left > 0) {
		const ssize_t n = ::write(STDOUT_FILENO, at, size_t(left));
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		at += n;
		left -= n;
	}
	return true;
}

} // namespace

/* The page's answers arrive here through the web channel. */
class Bridge : public QObject {
	Q_OBJECT

public:
	std::function<void(bool, const QString &)> onBooted;
	std::function<void(int, bool, const QString &, int, int, double, double)> onLoaded;
	std::function<void(int, bool, const QString &)> onRendered;
	std::function<void()> onSocketClosed;

public slots:
	void booted(bool ok, const QString &reason) { onBooted(ok, reason); }
	void loaded(int id, bool ok, const QString &reason, int width, int height, double frameRate, double duration)
	{
		onLoaded(id, ok, reason, width, height, frameRate, duration);
	}
	void rendered(int id, bool ok, const QString &reason) { onRendered(id, ok, reason); }
	void socketClosed() { onSocketClosed(); }
};

class Helper : public QObject {
public:
	Helper()
	{
		/* The frame socket: loopback only, and only the one page that knows the token may connect. */
		frames =
			new QWebSocketServer(QStringLiteral("tavix-pag-render"), QWebSocketServer::NonSecureMode, this);
		if (!frames->listen(QHostAddress::LocalHost, 0))
			fail(QStringLiteral("the frame socket could not listen: %1").arg(frames->errorString()));
		quint32 random[4];
		QRandomGenerator::system()->fillRange(random);
		token = QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex();
		const QUrl socketUrl(QStringLiteral("ws://127.0.0.1:%1/%2")
					     .arg(frames->serverPort())
					     .arg(QString::fromLatin1(token)));
		connect(frames, &QWebSocketServer::newConnection, this, &Helper::acceptFrameSocket);

		profile = new QWebEngineProfile(this); /* off the record: nothing is written to disk */
		profile->setUrlRequestInterceptor(new ResourcesOnly(socketUrl, profile));
		profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
		page = new RenderPage(profile, this);
		channel = new QWebChannel(page);
		bridge = new Bridge;
		bridge->setParent(channel);
		channel->registerObject(QStringLiteral("renderer"), bridge);
		page->setWebChannel(channel);

		bridge->onBooted = [this](bool ok, const QString &reason) {
			if (!ok) {
				fail(reason);
				return;
			}
			ready = true;
			send(proto::Ready, 0, {});
			next();
		};
		bridge->onLoaded = [this](int id, bool ok, const QString &reason, int w, int h, double fps,
					  double duration) {
			if (!busy || quint32(id) != current.id)
				return;
			if (ok)
				send(proto::Loaded, quint32(id), proto::packInfo(w, h, fps, qint64(duration)));
			else
				send(proto::LoadFailed, quint32(id), reason.toUtf8());
			done();
		};
		/* A drawn frame comes on the socket; the web channel reports only a frame that could not be drawn. */
		bridge->onRendered = [this](int id, bool, const QString &reason) {
			if (!busy || quint32(id) != current.id)
				return;
			send(proto::RenderFailed, quint32(id), reason.toUtf8());
			done();
		};
		bridge->onSocketClosed = [this] { fail(QStringLiteral("the frame socket closed")); };
		connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
			if (!ok)
				fail(QStringLiteral("the animation page did not load"));
		});
		connect(page, &QWebEnginePage::renderProcessTerminated, this,
			[this](QWebEnginePage::RenderProcessTerminationStatus, int) {
				fail(QStringLiteral("the animation page ended"));
			});

		input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
		connect(input, &QSocketNotifier::activated, this, &Helper::readInput);
		QUrl pageUrl(QStringLiteral("qrc:/tavix-pag/render.html"));
		pageUrl.setFragment(QStringLiteral("%1/%2").arg(frames->serverPort()).arg(QString::fromLatin1(token)));
		page->load(pageUrl);
	}

private:
	struct Request {
		quint32 type = 0;
		quint32 id = 0;
		QByteArray payload;
		double progress = 0;
		int width = 0;
		int height = 0;
		/* A render request that cannot be served: it is refused in its turn. */
		bool invalid = false;
	};

	void readInput()
	{
		char chunk[65536];
		const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			return;
		if (n <= 0) {
			/* The studio went away. */
			QCoreApplication::exit(0);
			return;
		}
		reader.append(chunk, n);
		proto::Message message;
		for (;;) {
			const proto::ReadResult result = reader.take(message, proto::maxRequestBytes);
			if (result == proto::ReadResult::NeedMore)
				break;
			if (result == proto::ReadResult::Invalid) {
				fail(QStringLiteral("the request stream is damaged"));
				return;
			}
			Request request{message.type, message.id, message.payload};
			if (request.type == proto::Render) {
				request.invalid = !proto::unpackRender(request.payload, request.progress, request.width,
								       request.height);
			} else if (request.type != proto::Load) {
				fail(QStringLiteral("unknown request"));
				return;
			}
			queue.push_back(std::move(request));
		}
		next();
	}

	void acceptFrameSocket()
	{
		while (QWebSocket *socket = frames->nextPendingConnection()) {
			const bool fromPage = !pageSocket && socket->peerAddress().isLoopback() &&
					      socket->requestUrl().path() == QLatin1Char('/') + QLatin1String(token);
			if (!fromPage) {
				socket->abort();
				socket->deleteLater();
				continue;
			}
			pageSocket = socket;
			pageSocket->setParent(this);
			connect(pageSocket, &QWebSocket::binaryMessageReceived, this, &Helper::frameArrived);
			/* Nobody else is let in once the page is connected. */
			frames->pauseAccepting();
		}
	}

	/* The pixels of the frame asked for, bottom row first as GL reads them: put in the frame memory top row first.
	 */
	void frameArrived(const QByteArray &pixels)
	{
		if (!busy || current.type != proto::Render)
			fail(QStringLiteral("the page sent a frame nobody asked for"));
		const qsizetype rowBytes = qsizetype(current.width) * 4;
		if (rowBytes * current.height != pixels.size()) {
			send(proto::RenderFailed, current.id, "the frame has the wrong size");
			done();
			return;
		}
		if (!mapFrameMemory(pixels.size())) {
			send(proto::RenderFailed, current.id, "the frame memory is too small");
			done();
			return;
		}
		char *out = static_cast<char *>(frameMemory);
		for (int y = current.height - 1; y >= 0; y--, out += rowBytes)
			std::memcpy(out, pixels.constData() + y * rowBytes, size_t(rowBytes));
		send(proto::Frame, current.id, proto::packFrame(current.width, current.height));
		done();
	}

	/* Maps the studio's frame memory anew when it grew; false when it holds fewer than `bytes`. */
	bool mapFrameMemory(qsizetype bytes)
	{
		struct stat st;
		if (fstat(proto::frameMemoryFd, &st) != 0 || st.st_size < bytes)
			return false;
		if (st.st_size != frameMemoryBytes) {
			if (frameMemory)
				munmap(frameMemory, size_t(frameMemoryBytes));
			frameMemoryBytes = 0;
			frameMemory = mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED,
					   proto::frameMemoryFd, 0);
			if (frameMemory == MAP_FAILED) {
				frameMemory = nullptr;
				return false;
			}
			frameMemoryBytes = st.st_size;
		}
		return true;
	}

	void next()
	{
		if (!ready || busy)
			return;
		/* Answers go out in the order of the requests, a refusal too. */
		while (!queue.empty() && queue.front().invalid) {
			send(proto::RenderFailed, queue.front().id, "invalid render request");
			queue.pop_front();
		}
		if (queue.empty())
			return;
		current = std::move(queue.front());
		queue.pop_front();
		busy = true;
		if (current.type == proto::Load) {
			page->runJavaScript(QStringLiteral("tavixRender.load(%1, '%2')")
						    .arg(current.id)
						    .arg(QString::fromLatin1(current.payload.toBase64())));
			current.payload.clear();
		} else {
			page->runJavaScript(QStringLiteral("tavixRender.render(%1, %2, %3, %4)")
						    .arg(current.id)
						    .arg(current.progress, 0, 'g', 17)
						    .arg(current.width)
						    .arg(current.height));
		}
	}

	void done()
	{
		busy = false;
		next();
	}

	void send(quint32 type, quint32 id, const QByteArray &payload)
	{
		if (!writeAll(proto::encode(type, id, payload)))
			QCoreApplication::exit(0);
	}

	[[noreturn]] void fail(const QString &reason)
	{
		send(proto::Broken, 0, reason.toUtf8());
		fprintf(stderr, "tavix-pag-render: %s\n", qPrintable(reason));
		fflush(stderr);
		::_exit(3);
	}

	void *frameMemory = nullptr;
	qint64 frameMemoryBytes = 0;
	QWebSocketServer *frames = nullptr;
	QWebSocket *pageSocket = nullptr;
	QByteArray token;
	QWebEngineProfile *profile = nullptr;
	RenderPage *page = nullptr;
	QWebChannel *channel = nullptr;
	Bridge *bridge = nullptr;
	QSocketNotifier *input = nullptr;
	proto::Reader reader;
	std::deque<Request> queue;
	Request current;
	bool ready = false;
	bool busy = false;
};

int main(int argc, char **argv)
{
	/* The helper must not outlive the studio. */
	prctl(PR_SET_PDEATHSIG, SIGTERM);
	if (getppid() == 1)
		return 0;
	std::signal(SIGPIPE, SIG_IGN);

	/* WebGL runs on the machine's software GL only with these flags; flags meant for the studio's own pages (for
	 * instance GPU off) do not apply here. Turning the sandbox off stays the user's choice. The rest keeps the
	 * page's engine small: the page is never shown, so nothing is composited on the GL; V8 compiles lazily, on its
	 * own thread only, keeps a small young generation and runs the library's WebAssembly from its baseline compiler
	 * (no second, optimised copy). */
	QList<QByteArray> flags = {"--use-gl=swiftshader", "--ignore-gpu-blocklist", "--disable-gpu-compositing",
				   "--js-flags=--max-lazy --single-threaded --max-semi-space-size=1 --liftoff "
				   "--no-wasm-tier-up"};
	if (qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox")))
		flags.append("--no-sandbox");
	const bool sandboxOff =
		qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || flags.contains("--no-sandbox");
	if (geteuid() == 0 && !sandboxOff) {
		const QByteArray reason = "animations cannot be drawn when running as root with the page sandbox on";
		writeAll(proto::encode(proto::Broken, 0, reason));
		fprintf(stderr, "tavix-pag-render: %s\n", reason.constData());
		return 3;
	}
	/* Without the sandbox a page process of its own guards nothing the helper's own process does not: the page
	 * runs in the helper, which saves the zygotes and a second copy of the engine's start-up. */
	if (sandboxOff)
		flags.append("--single-process");
	/* The flags go on the command line, where one may hold spaces (the environment's are split at every space);
	 * the engine reads the command line only when the environment has no flags. */
	qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
	std::vector<char *> args(argv, argv + argc);
	static char engineArgs[] = "--webEngineArgs";
	args.push_back(engineArgs);
	for (QByteArray &flag : flags)
		args.push_back(flag.data());
	args.push_back(nullptr);
	int count = int(args.size()) - 1;
	/* The helper never shows a window; GL comes from the X display when there is one. */
	qputenv("QT_QPA_PLATFORM", "offscreen");
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	QGuiApplication app(count, args.data());
	Helper helper;
	return app.exec();
}

#include "pag-render-main.moc"
