// Social sign-in's loopback server: the input is what a browser sends to the redirect address, with "{state}" standing
// for the flow's state token (so that well-formed redirects get past the state check). A sign-in flow is started (the
// browser is a handler that only takes the authorization address), the input is sent to its loopback port over a
// real connection, and the flow runs until it has an outcome or waits for more. The provider is the one the
// redirect's path names. The token endpoint is a closed loopback port, so no request leaves the machine. Nothing may
// crash or hang, a flow ends at most once, and the only success is one that never comes: there is no provider.

#include "fuzz-social.h"
#include "fuzz-support.h"

#include <QNetworkReply>
#include <QTcpSocket>

#include <memory>

namespace {

fuzz::SocialBrowser *browser = nullptr;
quint16 loopbackPort = 0;

// Starts the flow the redirect is meant for, counting its outcomes; null when it could not open its port.
std::unique_ptr<SocialLogin> startFlow(const QByteArray &request, int *outcomes)
{
	const qsizetype space = request.indexOf(' ');
	/* The token endpoint is a closed loopback port. */
	const SocialLoginSettings settings = fuzz::social_settings(loopbackPort, "http://127.0.0.1:9", 2000);
	std::unique_ptr<SocialLogin> flow;
	if (request.mid(space + 1).startsWith("/social/kakao_login"))
		flow = std::make_unique<KakaoLogin>(settings);
	else
		flow = std::make_unique<GoogleLogin>(settings);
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
	browser = fuzz::start_social_fuzz("fuzz-oauth-redirect");
	loopbackPort = fuzz::free_loopback_port();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	QByteArray request(reinterpret_cast<const char *>(data), qsizetype(size));
	int outcomes = 0;
	std::unique_ptr<SocialLogin> flow = startFlow(request, &outcomes);
	if (!flow) {
		/* Someone else took the port since it was chosen: choose another one. */
		loopbackPort = fuzz::free_loopback_port();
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
