// What an identity provider answers a social sign-in: the input's first byte picks the provider (Google, Kakao or
// Naver), the rest is the token reply's body, then a line "----", then the user-info reply's body. A sign-in flow
// runs against a loopback provider that serves them: the browser's redirect comes with the right state, the flow
// posts for the token and, with one, asks for the user. The same token body is then handed to the reply handlers of
// Qt's authorization framework, once as JSON and once as a form. Nothing may crash or hang, a flow ends exactly
// once, the user is asked for only with the token the provider gave, and a success names a user.

#include "fuzz-http.h"
#include "fuzz-social.h"

#include "tavix/login/OAuthReplyHandlers.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>

#include <memory>

namespace {

// A finished reply of a fixed body, as the framework's handlers receive one.
class CannedReply : public QNetworkReply {
public:
	CannedReply(const QByteArray &body, const QByteArray &contentType, NetworkError error) : body(body)
	{
		setHeader(QNetworkRequest::ContentTypeHeader, contentType);
		setAttribute(QNetworkRequest::HttpStatusCodeAttribute, error == NoError ? 200 : 400);
		if (error != NoError)
			setError(error, QStringLiteral("refused"));
		open(ReadOnly | Unbuffered);
		setFinished(true);
	}
	void abort() override {}
	qint64 bytesAvailable() const override { return body.size() - offset + QNetworkReply::bytesAvailable(); }
	bool isSequential() const override { return true; }

protected:
	qint64 readData(char *data, qint64 maxSize) override
	{
		const qint64 n = std::min<qint64>(maxSize, body.size() - offset);
		memcpy(data, body.constData() + offset, size_t(n));
		offset += n;
		return n;
	}

private:
	QByteArray body;
	qint64 offset = 0;
};

fuzz::SocialBrowser *browser = nullptr;
fuzz::HttpServer *provider = nullptr;
OAuthHttpServerReplyHandler *handler = nullptr;
quint16 loopbackPort = 0;
QByteArray tokenBody, userBody;

std::unique_ptr<SocialLogin> makeFlow(uint8_t pick)
{
	const SocialLoginSettings settings = fuzz::social_settings(loopbackPort, provider->base(), 5000);
	switch (pick % 3) {
	case 0:
		return std::make_unique<GoogleLogin>(settings);
	case 1:
		return std::make_unique<KakaoLogin>(settings);
	default:
		return std::make_unique<NaverLogin>(settings);
	}
}

QByteArray redirectPath(uint8_t pick)
{
	return pick % 3 == 1 ? "/social/kakao_login" : "/";
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	browser = fuzz::start_social_fuzz("fuzz-oauth-replies");
	provider = new fuzz::HttpServer;
	if (!provider->listen())
		abort();
	provider->answer = [](const fuzz::HttpServer::Request &request) {
		if (request.path.startsWith("/token"))
			return fuzz::HttpServer::Response{200, "application/json", tokenBody};
		return fuzz::HttpServer::Response{200, "application/json", userBody};
	};
	handler = new OAuthHttpServerReplyHandler;
	loopbackPort = fuzz::free_loopback_port();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1)
		return 0;
	const uint8_t pick = data[0];
	const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
	const qsizetype cut = rest.indexOf("\n----\n");
	tokenBody = cut < 0 ? rest : rest.left(cut);
	userBody = cut < 0 ? QByteArray() : rest.mid(cut + 6);
	provider->seen.clear();

	int failures = 0, successes = 0;
	QString user;
	std::unique_ptr<SocialLogin> flow;
	for (int attempt = 0; attempt < 2 && !flow; attempt++) {
		flow = makeFlow(pick);
		QObject::connect(flow.get(), &SocialLogin::loginFailed, [&failures](const QString &) { ++failures; });
		QObject::connect(flow.get(), &SocialLogin::loginSucceeded, [&](const QString &id) {
			++successes;
			user = id;
		});
		browser->opened = false;
		flow->startLogin();
		if (!browser->opened) {
			/* Someone else took the port since it was chosen: choose another one. */
			flow.reset();
			failures = 0;
			loopbackPort = fuzz::free_loopback_port();
		}
	}
	if (!flow)
		abort();

	QTcpSocket socket;
	socket.connectToHost(QHostAddress::LocalHost, loopbackPort);
	if (!socket.waitForConnected(5000))
		abort();
	socket.write("GET " + redirectPath(pick) + "?code=fuzz-code&state=" + QUrl::toPercentEncoding(browser->state) +
		     " HTTP/1.1\r\nHost: localhost\r\n\r\n");
	socket.flush();
	while (flow->isRunning())
		QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
	if (failures + successes != 1)
		abort();

	/* The user is asked for only with the provider's token, and a success names somebody. */
	const QString token =
		QJsonDocument::fromJson(tokenBody).object().value(QStringLiteral("access_token")).toString();
	bool askedForUser = false;
	for (const fuzz::HttpServer::Request &request : provider->seen) {
		if (!request.path.startsWith("/userinfo"))
			continue;
		askedForUser = true;
		if (token.isEmpty() || !request.head.contains("Authorization: Bearer " + token.toUtf8() + "\r\n"))
			abort();
	}
	if (askedForUser == token.isEmpty())
		abort();
	if (successes && (user.isEmpty() || !askedForUser))
		abort();

	/* The framework's handlers read the same body, as JSON and as a form, and report an error reply as one. */
	int errors = 0;
	const auto counter = QObject::connect(handler, &OAuthHttpServerReplyHandler::errorFromServer,
					      [&errors](QNetworkReply::NetworkError, const QString &) { ++errors; });
	const std::pair<QByteArray, QNetworkReply::NetworkError> replies[] = {
		{"application/json", QNetworkReply::NoError},
		{"application/x-www-form-urlencoded", QNetworkReply::NoError},
		{"application/json", QNetworkReply::ContentAccessDenied},
	};
	for (const auto &[type, error] : replies) {
		/* On the heap, as the network manager's: a handler may schedule it for deletion. */
		auto *reply = new CannedReply(tokenBody, type, error);
		handler->networkReplyFinished(reply);
		reply->deleteLater();
	}
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	QObject::disconnect(counter);
	if (errors != 1)
		abort();
	return 0;
}
