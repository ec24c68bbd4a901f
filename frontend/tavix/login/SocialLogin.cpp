#include "SocialLogin.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/login/OAuthReplyHandlers.hpp"
#include "util/tavix-ini-keys.hpp"

#include <util/config-file.h>

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator64>
#include <QTcpSocket>
#include <QUrlQuery>

#include <array>
#include <limits>

Q_LOGGING_CATEGORY(lcSocialLogin, "tavix.login.social")

namespace {

constexpr int browserWaitMs = 30000;
/* A browser's redirect request is a few kilobytes at most. */
constexpr qsizetype maxRequestBytes = 64 * 1024;

const char *const invalidStateOrCode = "Invalid state or code";
const char *const noAccessToken = "Failed to get access token";
const char *const invalidUserInfo = "Invalid user info JSON";

/* The flow that owns the loopback port in this process. */
QPointer<SocialLogin> activeFlow;

QString toBase64Url(const QByteArray &bytes)
{
	return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

/* 128 bytes of the system's secure generator: 171 characters of A-Z, a-z, 0-9, "-" and "_". */
QString makeRandomUrlToken()
{
	std::array<quint32, 32> words;
	QRandomGenerator64::system()->fillRange(words.data(), words.size());
	return toBase64Url(QByteArray(reinterpret_cast<const char *>(words.data()), int(sizeof(words))));
}

bool isLoopbackHost(const QString &host)
{
	if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
		return true;
	QHostAddress address;
	return address.setAddress(host) && address.isLoopback();
}

/* Tokens and secrets travel only over https (plain http only to this machine, for local providers). */
bool isAcceptableEndpoint(const QUrl &url)
{
	if (!url.isValid() || url.host().isEmpty())
		return false;
	if (url.scheme() == QLatin1String("https"))
		return true;
	return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

QByteArray formBody(const QList<QPair<QString, QString>> &fields)
{
	QByteArray body;
	for (const auto &[name, value] : fields) {
		if (!body.isEmpty())
			body += '&';
		body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
	}
	return body;
}

/* The answer page's target sits in a single-quoted script string: keep it to URL characters that cannot end it. */
QByteArray scriptSafeUrl(const QString &text)
{
	QByteArray url = QUrl(text).toEncoded();
	url.replace('\'', "%27").replace('\\', "%5C").replace('<', "%3C").replace('>', "%3E");
	return url;
}

QString configString(config_t *config, const char *name)
{
	const char *value = config ? config_get_string(config, "OAuth", name) : nullptr;
	return QString::fromUtf8(value ? value : "");
}

} // namespace

SocialLoginSettings SocialLoginSettings::fromConfig(const QString &provider)
{
	return fromConfig(provider, App() ? App()->GetAppConfig() : nullptr);
}

SocialLoginSettings SocialLoginSettings::fromConfig(const QString &provider, config_t *config)
{
	auto key = [&](const char *suffix) { return (provider + QLatin1String(suffix)).toUtf8(); };

	/* The providers' addresses are settings like every other: none set, no flow. */
	SocialLoginSettings settings;
	settings.authorizeUrl = QUrl(configString(config, key("AuthorizeUrl").constData()));
	settings.tokenUrl = QUrl(configString(config, key("TokenUrl").constData()));
	settings.userInfoUrl = QUrl(configString(config, key("UserInfoUrl").constData()));
	settings.clientId = configString(config, key("ClientId").constData());
	settings.clientSecret = configString(config, key("ClientSecret").constData());
	const uint64_t port = config ? cfg::get_uint(config, tavix_ini::OAuth::LoopbackPort) : 0;
	if (port > 0 && port <= 65535)
		settings.loopbackPort = quint16(port);

	const ServiceState *service = ServiceState::instance();
	settings.webUrl = service->webUrl;
	settings.requestTimeoutMs = service->requestTimeoutMs;
	return settings;
}

SocialLogin::SocialLogin(Provider provider, SocialLoginSettings settings, QObject *parent)
    : QObject(parent), provider(std::move(provider)), settings(std::move(settings)), server(new QTcpServer(this)),
      manager(new QNetworkAccessManager(this))
{
	static const bool handlerTypesRegistered = (RegisterOAuthReplyHandlerTypes(), true);
	(void)handlerTypesRegistered;
	readTimer.setSingleShot(true);
	readTimer.setInterval(browserWaitMs);
	connect(&readTimer, &QTimer::timeout, this, &SocialLogin::waitTimedOut);
	connect(server, &QTcpServer::newConnection, this, &SocialLogin::handleIncomingConnection);
}

SocialLogin::~SocialLogin()
{
	stop();
}

QString SocialLogin::redirectUri() const
{
	return QStringLiteral("http://localhost:%1%2").arg(settings.loopbackPort).arg(provider.redirectPath);
}

void SocialLogin::startLogin()
{
	if (activeFlow && activeFlow != this)
		activeFlow->fail(QStringLiteral("Sign-in cancelled"));
	stop();
	generation++;

	if (settings.clientId.isEmpty() || !isAcceptableEndpoint(settings.authorizeUrl) ||
	    !isAcceptableEndpoint(settings.tokenUrl) || !isAcceptableEndpoint(settings.userInfoUrl)) {
		failLater(QStringLiteral("%1 sign-in is not configured").arg(provider.name));
		return;
	}

	stateToken = makeRandomUrlToken();
	verifier = makeRandomUrlToken();
	challenge = toBase64Url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));

	QUrl url = settings.authorizeUrl;
	url.setQuery(QString::fromLatin1(formBody(authorizationQuery())));

	if (!server->listen(QHostAddress::LocalHost, settings.loopbackPort)) {
		failLater(QStringLiteral("Cannot receive the sign-in: port %1 is in use").arg(settings.loopbackPort));
		return;
	}
	running = true;
	activeFlow = this;

	if (!QDesktopServices::openUrl(url))
		failLater(QStringLiteral("Cannot open the web browser"));
}

void SocialLogin::stop()
{
	running = false;
	redirectTaken = false;
	if (activeFlow == this)
		activeFlow = nullptr;
	server->close();
	readTimer.stop();
	for (QTcpSocket *socket : pending.keys()) {
		socket->disconnect(this);
		socket->abort();
		socket->deleteLater();
	}
	pending.clear();
	if (outstanding) {
		QNetworkReply *reply = outstanding;
		outstanding = nullptr;
		reply->disconnect(this);
		reply->abort();
		reply->deleteLater();
	}
	stateToken.clear();
	verifier.clear();
	challenge.clear();
}

void SocialLogin::fail(const QString &error)
{
	if (!running)
		return;
	stop();
	qCInfo(lcSocialLogin) << provider.name << "sign-in failed:" << error;
	emit loginFailed(error);
}

void SocialLogin::failLater(const QString &error)
{
	/* startLogin reports nothing itself: the caller connects its signals first and hears the outcome later. */
	running = true;
	const quint64 flow = generation;
	QTimer::singleShot(0, this, [this, flow, error] {
		if (flow == generation)
			fail(error);
	});
}

void SocialLogin::handleIncomingConnection()
{
	while (QTcpSocket *socket = server->nextPendingConnection()) {
		if (!running || redirectTaken) {
			socket->abort();
			socket->deleteLater();
			continue;
		}
		pending.insert(socket, {});
		connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
		connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
			if (pending.remove(socket))
				socket->deleteLater();
		});
		if (!readTimer.isActive())
			readTimer.start();
		if (socket->bytesAvailable() > 0)
			readRequest(socket);
	}
}

void SocialLogin::readRequest(QTcpSocket *socket)
{
	auto it = pending.find(socket);
	if (it == pending.end())
		return;
	it->append(socket->readAll());
	const bool complete = it->contains("\r\n\r\n") || it->contains("\n\n");
	if (!complete && it->size() < maxRequestBytes)
		return;

	const QByteArray request = complete ? *it : QByteArray();
	pending.erase(it);
	socket->disconnect(this);
	/* One redirect per flow: connections opened beside it are dropped. */
	for (QTcpSocket *other : pending.keys()) {
		other->disconnect(this);
		other->abort();
		other->deleteLater();
	}
	pending.clear();
	redirectTaken = true;
	readTimer.stop();
	server->close();
	answerBrowser(socket);
	handleRedirect(request);
}

void SocialLogin::answerBrowser(QTcpSocket *socket)
{
	const QByteArray page = "<html><head><script>window.location.replace('" + scriptSafeUrl(settings.webUrl + '/') +
				"');history.pushState(null, null, location.href);"
				"window.onpopstate = function(){history.go(1);}</script></head><body></body></html>";
	socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
		      QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n" + page);
	socket->flush();
	connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
	socket->disconnectFromHost();
	if (socket->state() == QAbstractSocket::UnconnectedState)
		socket->deleteLater();
}

void SocialLogin::waitTimedOut()
{
	/* Every browser connection still waiting gets the page, so no tab is left hanging. */
	const QList<QTcpSocket *> sockets = pending.keys();
	pending.clear();
	for (QTcpSocket *socket : sockets) {
		socket->disconnect(this);
		answerBrowser(socket);
	}
	fail(QString::fromLatin1(invalidStateOrCode));
}

void SocialLogin::handleRedirect(const QByteArray &request)
{
	const QList<QByteArray> requestLine = request.left(request.indexOf('\n')).trimmed().split(' ');
	if (requestLine.size() < 2) {
		fail(QString::fromLatin1(invalidStateOrCode));
		return;
	}
	const QUrlQuery query(QUrl::fromEncoded(requestLine[1]));
	const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
	const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);

	if (provider.redirectErrors && !query.queryItemValue(QStringLiteral("error")).isEmpty()) {
		fail(QStringLiteral("error"));
		return;
	}
	if (code.isEmpty() || state != stateToken) {
		fail(QString::fromLatin1(invalidStateOrCode));
		return;
	}
	requestToken(code);
}

void SocialLogin::requestToken(const QString &code)
{
	QNetworkRequest request(settings.tokenUrl);
	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
	request.setRawHeader("Accept", provider.tokenAccept);
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
	request.setTransferTimeout(settings.requestTimeoutMs);
	QNetworkReply *reply = manager->post(request, formBody(tokenForm(code)));
	outstanding = reply;
	connect(reply, &QNetworkReply::finished, this, [this, reply] { handleTokenReply(reply); });
}

void SocialLogin::handleTokenReply(QNetworkReply *reply)
{
	reply->deleteLater();
	outstanding = nullptr;
	const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
	const QString accessToken = body.value(QStringLiteral("access_token")).toString();
	if (accessToken.isEmpty()) {
		fail(QString::fromLatin1(noAccessToken));
		return;
	}

	QNetworkRequest request(settings.userInfoUrl);
	request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
	request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
	request.setTransferTimeout(settings.requestTimeoutMs);
	QNetworkReply *next = manager->get(request);
	outstanding = next;
	connect(next, &QNetworkReply::finished, this, [this, next] { handleUserInfoReply(next); });
}

void SocialLogin::handleUserInfoReply(QNetworkReply *reply)
{
	reply->deleteLater();
	outstanding = nullptr;
	const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
	const std::optional<QString> id = document.isObject() ? userId(document.object()) : std::nullopt;
	if (!id || id->isEmpty()) {
		fail(QString::fromLatin1(invalidUserInfo));
		return;
	}
	stop();
	emit loginSucceeded(*id);
}

GoogleLogin::GoogleLogin(QObject *parent)
    : GoogleLogin(SocialLoginSettings::fromConfig(QStringLiteral("Google")), parent)
{
}

GoogleLogin::GoogleLogin(const SocialLoginSettings &settings, QObject *parent)
    : SocialLogin({QStringLiteral("Google"), QStringLiteral("/"), true,
		   "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
		  settings, parent)
{
}

QList<QPair<QString, QString>> GoogleLogin::authorizationQuery() const
{
	return {{"response_type", "code"},
		{"client_id", config().clientId},
		{"redirect_uri", redirectUri()},
		{"scope", "openid"},
		{"state", state()},
		{"code_challenge", codeChallenge()},
		{"code_challenge_method", "S256"}};
}

QList<QPair<QString, QString>> GoogleLogin::tokenForm(const QString &code) const
{
	return {{"code", code},
		{"client_id", config().clientId},
		{"client_secret", config().clientSecret},
		{"redirect_uri", redirectUri()},
		{"scope", ""},
		{"grant_type", "authorization_code"},
		{"code_verifier", codeVerifier()}};
}

std::optional<QString> GoogleLogin::userId(const QJsonObject &userInfo) const
{
	const QJsonValue sub = userInfo.value(QStringLiteral("sub"));
	return sub.isString() ? std::optional<QString>(sub.toString()) : std::nullopt;
}

KakaoLogin::KakaoLogin(QObject *parent) : KakaoLogin(SocialLoginSettings::fromConfig(QStringLiteral("Kakao")), parent)
{
}

KakaoLogin::KakaoLogin(const SocialLoginSettings &settings, QObject *parent)
    : SocialLogin({QStringLiteral("Kakao"), QStringLiteral("/social/kakao_login"), false, QByteArray("")}, settings,
		  parent)
{
}

QList<QPair<QString, QString>> KakaoLogin::authorizationQuery() const
{
	return {{"response_type", "code"},
		{"client_id", config().clientId},
		{"redirect_uri", redirectUri()},
		{"state", state()},
		{"encode_state", "y"},
		{"code_challenge", codeChallenge()},
		{"code_challenge_method", "S256"}};
}

QList<QPair<QString, QString>> KakaoLogin::tokenForm(const QString &code) const
{
	return {{"code", code},
		{"client_id", config().clientId},
		{"client_secret", config().clientSecret},
		{"redirect_uri", redirectUri()},
		{"grant_type", "authorization_code"},
		{"code_verifier", codeVerifier()}};
}

std::optional<QString> KakaoLogin::userId(const QJsonObject &userInfo) const
{
	const QJsonValue id = userInfo.value(QStringLiteral("id"));
	/* The id is a JSON number; a fractional or out-of-range one names nobody. */
	constexpr qint64 notIntegral = std::numeric_limits<qint64>::min();
	const qint64 value = id.isDouble() ? id.toInteger(notIntegral) : notIntegral;
	if (value == notIntegral)
		return std::nullopt;
	return QString::number(value);
}

NaverLogin::NaverLogin(QObject *parent) : NaverLogin(SocialLoginSettings::fromConfig(QStringLiteral("Naver")), parent)
{
}

NaverLogin::NaverLogin(const SocialLoginSettings &settings, QObject *parent)
    : SocialLogin({QStringLiteral("Naver"), QStringLiteral("/"), true,
		   "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
		  settings, parent)
{
}

QList<QPair<QString, QString>> NaverLogin::authorizationQuery() const
{
	return {{"response_type", "code"},
		{"client_id", config().clientId},
		{"redirect_uri", redirectUri()},
		{"state", state()}};
}

QList<QPair<QString, QString>> NaverLogin::tokenForm(const QString &code) const
{
	return {{"code", code},
		{"client_id", config().clientId},
		{"client_secret", config().clientSecret},
		{"redirect_uri", redirectUri()},
		{"scope", ""},
		{"grant_type", "authorization_code"},
		{"code_verifier", codeVerifier()}};
}

std::optional<QString> NaverLogin::userId(const QJsonObject &userInfo) const
{
	if (userInfo.value(QStringLiteral("message")).toString() != QLatin1String("success"))
		return std::nullopt;
	const QJsonValue id = userInfo.value(QStringLiteral("response")).toObject().value(QStringLiteral("id"));
	return id.isString() ? std::optional<QString>(id.toString()) : std::nullopt;
}
