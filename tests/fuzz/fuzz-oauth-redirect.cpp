// Social sign-in's loopback server: the input is what a browser sends to the redirect address, with "{state}" standing
// for the flow's state token (so that well-formed redirects get past the state check). A sign-in flow is started (the
// browser is a handler that only takes the authorization address), the input is sent to its loopback port over a
// real connection, and the flow runs until it has an outcome or waits for more. The provider is the one the
// redirect's path names. The token endpoint is a closed loopback port, so no request leaves the machine. Nothing may
// crash or hang, a flow ends at most once, and the only success is one that never comes: there is no provider.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/login/SocialLogin.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>

namespace {

// Stands in for the system browser: keeps the state token of the authorization address it is asked to open.
class Browser : public QObject {
	Q_OBJECT

public:
	QString state;
	bool opened = false;

public slots:
	void open(const QUrl &url)
	{
		state = QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
		opened = true;
	}
};

Browser *browser = nullptr;
quint16 loopbackPort = 0;

quint16 freeLoopbackPort()
{
	QTcpServer probe;
	if (!probe.listen(QHostAddress::LocalHost, 0))
		abort();
	return probe.serverPort();
}

SocialLoginSettings settings()
{
	SocialLoginSettings s;
	s.authorizeUrl = QUrl(QStringLiteral("https://accounts.example/o/oauth2/auth"));
	s.tokenUrl = QUrl(QStringLiteral("http://127.0.0.1:9/token"));
	s.userInfoUrl = QUrl(QStringLiteral("http://127.0.0.1:9/userinfo"));
	s.clientId = QStringLiteral("fuzz-client");
	s.clientSecret = QStringLiteral("fuzz-secret");
	s.loopbackPort = loopbackPort;
	s.webUrl = QStringLiteral("https://www.tavix.example");
	s.requestTimeoutMs = 2000;
	return s;
}

// Starts the flow the redirect is meant for, counting its outcomes; null when it could not open its port.
std::unique_ptr<SocialLogin> startFlow(const QByteArray &request, int *outcomes)
{
	const qsizetype space = request.indexOf(' ');
	std::unique_ptr<SocialLogin> flow;
	if (request.mid(space + 1).startsWith("/social/kakao_login"))
		flow = std::make_unique<KakaoLogin>(settings());
	else
		flow = std::make_unique<GoogleLogin>(settings());
	QObject::connect(flow.get(), &SocialLogin::loginFailed, [outcomes](const QString &) { ++*outcomes; });
	QObject::connect(flow.get(), &SocialLogin::loginSucceeded, [](const QString &) { abort(); });
	browser->opened = false;
	flow->startLogin();
	if (!browser->opened)
		return nullptr;
	return flow;
}

// Whether the flow can make no more progress without more input: every connection and request of it is gone.
bool idle(SocialLogin &flow)
{
	return flow.findChildren<QTcpSocket *>().isEmpty() && flow.findChildren<QNetworkReply *>().isEmpty();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	/* Qt's own event dispatcher turns the many short loops of a run faster than the GLib one. */
	qputenv("QT_NO_GLIB", "1");
	static int argc = 1;
	static char name[] = "fuzz-oauth-redirect";
	static char *argv[] = {name, nullptr};
	new QCoreApplication(argc, argv);
	QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
	browser = new Browser;
	QDesktopServices::setUrlHandler(QStringLiteral("https"), browser, "open");
	loopbackPort = freeLoopbackPort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	QByteArray request(reinterpret_cast<const char *>(data), qsizetype(size));
	int outcomes = 0;
	std::unique_ptr<SocialLogin> flow = startFlow(request, &outcomes);
	if (!flow) {
		/* Someone else took the port since it was chosen: choose another one. */
		loopbackPort = freeLoopbackPort();
		flow = startFlow(request, &outcomes);
		if (!flow)
			abort();
	}
	request.replace("{state}", QUrl::toPercentEncoding(browser->state));
	bool accepted = false;
	QObject::connect(flow->findChild<QTcpServer *>(), &QTcpServer::newConnection, [&accepted] { accepted = true; });

	QTcpSocket socket;
	socket.connectToHost(QHostAddress::LocalHost, loopbackPort);
	if (!socket.waitForConnected(5000))
		abort();
	socket.write(request);
	socket.flush();
	socket.disconnectFromHost();

	while (flow->isRunning() && !(accepted && idle(*flow) && socket.state() == QAbstractSocket::UnconnectedState))
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
	if (outcomes > 1 || (outcomes == 1 && flow->isRunning()))
		abort();
	return 0;
}

#include "fuzz-oauth-redirect.moc"
