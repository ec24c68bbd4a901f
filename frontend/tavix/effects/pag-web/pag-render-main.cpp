/* tavix-pag-render: the studio's animation render helper. It runs the animation library's web build in an off-screen
 * web page of its own process (its own Chromium flags and GL set-up, apart from the studio's browser overlays) and
 * answers the studio's requests on stdin/stdout: load an animation from its bytes, draw a frame at a progress. The
 * protocol is in PagRenderProtocol.hpp. The page loads from the program's resources only; every other request is
 * refused. The helper ends when the studio closes its stdin or dies. */

#include "tavix/effects/PagRenderProtocol.hpp"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <sys/prctl.h>
#include <unistd.h>

namespace proto = pag::renderproto;

namespace {

/* The page may read its own resources and nothing else: no network, no local files. */
class ResourcesOnly : public QWebEngineUrlRequestInterceptor {
public:
	using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
	void interceptRequest(QWebEngineUrlRequestInfo &info) override
	{
		const QString scheme = info.requestUrl().scheme();
		if (scheme != QLatin1String("qrc") && scheme != QLatin1String("data") &&
		    scheme != QLatin1String("blob"))
			info.block(true);
	}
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

public slots:
	void booted(bool ok, const QString &reason) { onBooted(ok, reason); }
	void loaded(int id, bool ok, const QString &reason, int width, int height, double frameRate, double duration)
	{
		onLoaded(id, ok, reason, width, height, frameRate, duration);
	}
	void rendered(int id, bool ok, const QString &reason) { onRendered(id, ok, reason); }
};

class Helper : public QObject {
public:
	Helper()
	{
		profile = new QWebEngineProfile(this); /* off the record: nothing is written to disk */
		profile->setUrlRequestInterceptor(new ResourcesOnly(profile));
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
		bridge->onRendered = [this](int id, bool ok, const QString &reason) {
			if (!busy || quint32(id) != current.id)
				return;
			if (!ok) {
				send(proto::RenderFailed, quint32(id), reason.toUtf8());
				done();
				return;
			}
			page->runJavaScript(QStringLiteral("tavixRender.take()"), [this, id](const QVariant &value) {
				const QByteArray pixels = value.toByteArray();
				if (qsizetype(current.width) * current.height * 4 != pixels.size())
					send(proto::RenderFailed, quint32(id), "the frame has the wrong size");
				else
					send(proto::Frame, quint32(id),
					     proto::packFrame(current.width, current.height) + pixels);
				done();
			});
		};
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
		page->load(QUrl(QStringLiteral("qrc:/tavix-pag/render.html")));
	}

private:
	struct Request {
		quint32 type = 0;
		quint32 id = 0;
		QByteArray payload;
		int width = 0;
		int height = 0;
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
				double progress = 0;
				if (!proto::unpackRender(request.payload, progress, request.width, request.height)) {
					send(proto::RenderFailed, request.id, "invalid render request");
					continue;
				}
			} else if (request.type != proto::Load) {
				fail(QStringLiteral("unknown request"));
				return;
			}
			queue.push_back(std::move(request));
		}
		next();
	}

	void next()
	{
		if (!ready || busy || queue.empty())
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
			double progress = 0;
			int w = 0, h = 0;
			proto::unpackRender(current.payload, progress, w, h);
			page->runJavaScript(QStringLiteral("tavixRender.render(%1, %2, %3, %4)")
						    .arg(current.id)
						    .arg(progress, 0, 'g', 17)
						    .arg(w)
						    .arg(h));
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
	 * instance GPU off) do not apply here. Turning the sandbox off stays the user's choice. */
	QByteArray flags = "--use-gl=swiftshader --ignore-gpu-blocklist";
	if (qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox")))
		flags += " --no-sandbox";
	qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
	const bool sandboxOff =
		qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || flags.contains("--no-sandbox");
	if (geteuid() == 0 && !sandboxOff) {
		const QByteArray reason = "animations cannot be drawn when running as root with the page sandbox on";
		writeAll(proto::encode(proto::Broken, 0, reason));
		fprintf(stderr, "tavix-pag-render: %s\n", reason.constData());
		return 3;
	}
	/* The helper never shows a window; GL comes from the X display when there is one. */
	qputenv("QT_QPA_PLATFORM", "offscreen");
	QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
	QGuiApplication app(argc, argv);
	Helper helper;
	return app.exec();
}

#include "pag-render-main.moc"
