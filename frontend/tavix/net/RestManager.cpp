#include "tavix/net/RestManager.hpp"

#include "tavix/state/ServiceState.hpp"
#include "net/FetchRemoteFile.hpp"

#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"
#include "util/tavix-ini-keys.hpp"

#include <util/config-file.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

Q_LOGGING_CATEGORY(lcRest, "tavix.net")

namespace {

const QByteArray userAgentHeader = QByteArrayLiteral("x-user-agent");
const QByteArray authorizationHeader = QByteArrayLiteral("Authorization");
const QByteArray userAgentValue = QByteArrayLiteral("rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10");
const QString insecureAddressText = QStringLiteral("Refused to send to an address that is not https");

/* The largest reply the client reads: the service's largest real reply is a few tens of kB. */
constexpr qint64 maxReplyBytes = 512 * 1024;

/* Why the client itself ended a reply, kept on the reply for the finished handler. */
const char *const cutProperty = "tavixCut";
enum Cut { NotCut = 0, TimedOut, TooLarge };

/* The CA file of [Service] CaFile last given to trustServiceCa (empty: none). */
QString &serviceCaPath()
{
	static QString path;
	return path;
}

void cutReply(QNetworkReply *reply, Cut why)
{
	if (reply->isFinished())
		return;
	reply->setProperty(cutProperty, int(why));
	/* Aborting closes the request's connection: the server learns at once that nobody waits any more. */
	reply->abort();
}

QString numberText(double value)
{
	/* Integral values below 2^63 are written exactly: keys and ids must not lose digits. */
	if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 9.2e18)
		return QString::number(qint64(value));
	return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

const QString RestManager::refreshFailedText = QStringLiteral("토큰 재발급 실패");
const QString RestManager::timedOutText = QStringLiteral("서버가 응답하지 않습니다. 잠시 후 다시 시도해주세요.");
const QString RestManager::replyTooLargeText = QStringLiteral("서버 응답이 너무 커서 읽지 않았습니다.");

QString RestManager::untrustedCertificateText()
{
	const QString path = serviceCaPath();
	return TranslateQStr("서비스의 인증서를 신뢰할 수 없습니다.") + QLatin1Char('\n') +
	       (path.isEmpty() ? TranslateQStr("CA 파일이 설정되지 않아 시스템이 신뢰하는 인증 기관만 사용했습니다.")
			       : TranslateQStr("사용한 CA 파일: %1").arg(path));
}

QString RestManager::unreadableReplyText(const QString &contentType, const QString &parserError)
{
	const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
	const bool json = type == QLatin1String("application/json") || type.endsWith(QLatin1String("+json"));
	return TranslateQStr("서비스의 응답을 읽을 수 없습니다.") + QLatin1Char('\n') +
	       (json || type.isEmpty() ? TranslateQStr("응답의 JSON이 올바르지 않습니다: %1").arg(parserError)
				       : TranslateQStr("JSON이 아닌 응답을 받았습니다(형식: %1).").arg(type));
}

bool RestManager::isClientFailureText(const QString &text)
{
	return text == timedOutText || text == replyTooLargeText || text == untrustedCertificateText() ||
	       text.startsWith(TranslateQStr("서비스의 응답을 읽을 수 없습니다.") + QLatin1Char('\n'));
}

RestManager *RestManager::instance()
{
	static RestManager manager;
	return &manager;
}

RestManager::RestManager()
{
	network.setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
	/* The manager outlives the application object: its open connections must close while the event loop and the
	 * network back end still exist. */
	if (QCoreApplication *app = QCoreApplication::instance())
		QObject::connect(app, &QCoreApplication::aboutToQuit, &network,
				 [this]() { network.clearConnectionCache(); });
}

bool RestManager::busy() const
{
	const QList<QNetworkReply *> replies = network.findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
	return std::any_of(replies.begin(), replies.end(),
			   [](const QNetworkReply *reply) { return !reply->isFinished(); });
}

void RestManager::dropConnections()
{
	dropWhenIdle = true;
	dropConnectionsIfIdle();
}

void RestManager::dropConnectionsIfIdle()
{
	if (!dropWhenIdle || busy())
		return;
	dropWhenIdle = false;
	/* The network thread ends with its connections and their sockets; the next request starts it again. */
	network.clearConnectionCache();
}

QString RestManager::queryText(const QJsonObject &object)
{
	/* Every character outside the unreserved set is escaped, "+" included (servers read a bare "+" as a space). */
	QByteArray query;
	for (auto it = object.begin(); it != object.end(); ++it) {
		const QJsonValue value = it.value();
		QString text;
		if (value.isDouble())
			text = numberText(value.toDouble());
		else if (value.isString())
			text = value.toString();
		if (!query.isEmpty())
			query += '&';
		query += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(text);
	}
	return QString::fromLatin1(query);
}

bool RestManager::isAllowedAddress(const QUrl &url)
{
	if (!url.isValid() || url.host().isEmpty())
		return false;
	const QString scheme = url.scheme().toLower();
	if (scheme == QLatin1String("https"))
		return true;
	if (scheme != QLatin1String("http"))
		return false;
	const QString host = url.host().toLower();
	return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

QNetworkRequest RestManager::makeRequest(const QUrl &url, bool withToken) const
{
	QNetworkRequest request(url);
	request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
	request.setRawHeader(userAgentHeader, userAgentValue);
	if (withToken) {
		QByteArray token = ServiceState::instance()->accessToken.toUtf8();
		request.setRawHeader(authorizationHeader, "Bearer " + token);
		wipeBytes(token);
	}
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
	return request;
}

void RestManager::watch(QNetworkReply *reply, int timeoutMs)
{
	const ServiceState *state = ServiceState::instance();
	auto *timer = new QTimer(reply);
	timer->setSingleShot(true);
	timer->setInterval(timeoutMs > 0 ? timeoutMs : state->requestTimeoutMs);
	connect(timer, &QTimer::timeout, reply, [reply]() { cutReply(reply, TimedOut); });
	/* A reply that keeps trickling in never trips the time-out above: the whole exchange has a deadline of its own,
	 * never shorter than the wait a caller asked for. */
	auto *deadline = new QTimer(reply);
	deadline->setSingleShot(true);
	deadline->setInterval(std::max(timeoutMs, state->requestDeadlineMs));
	connect(deadline, &QTimer::timeout, reply, [reply]() { cutReply(reply, TimedOut); });
	deadline->start();
	/* The time-out counts from the last sign of progress, so a large upload on a slow line is not cut. */
	connect(reply, &QNetworkReply::uploadProgress, timer, [timer](qint64, qint64) { timer->start(); });
	connect(reply, &QNetworkReply::downloadProgress, timer, [reply, timer](qint64 received, qint64) {
		if (received > maxReplyBytes)
			cutReply(reply, TooLarge);
		else
			timer->start();
	});
	connect(reply, &QNetworkReply::metaDataChanged, timer, [reply]() {
		bool known = false;
		const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
		if (known && length > maxReplyBytes)
			cutReply(reply, TooLarge);
	});
	timer->start();
	/* A sign-out that waits for the running requests drops the connections after the last of them, once its
	 * finished handlers have run. */
	connect(reply, &QNetworkReply::finished, this, [this]() {
		if (dropWhenIdle)
			QMetaObject::invokeMethod(this, &RestManager::dropConnectionsIfIdle, Qt::QueuedConnection);
	});
}

QNetworkReply *RestManager::send(Verb verb, const QUrl &url, const QJsonObject &object, bool withToken, int timeoutMs)
{
	QNetworkReply *reply = nullptr;
	if (verb == Verb::Get) {
		QUrl target = url.adjusted(QUrl::RemoveQuery);
		if (!object.isEmpty())
			target.setQuery(queryText(object), QUrl::StrictMode);
		reply = network.get(makeRequest(target, withToken));
	} else {
		QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Indented);
		QNetworkRequest request = makeRequest(url, withToken);
		switch (verb) {
		case Verb::Post:
			reply = network.post(request, body);
			break;
		case Verb::Put:
			reply = network.put(request, body);
			break;
		default:
			reply = network.sendCustomRequest(request, QByteArrayLiteral("DELETE"), body);
			break;
		}
		/* A body may carry a password or a token: once the reply is gone its bytes, shared with the upload
		 * buffer, are overwritten rather than only freed. */
		connect(reply, &QObject::destroyed, [body]() mutable { wipeBytes(body); });
	}
	if (withToken) {
		/* The bearer token in the request the reply keeps goes the same way. */
		connect(reply, &QObject::destroyed,
			[header = reply->request().rawHeader(authorizationHeader)]() mutable { wipeBytes(header); });
	}
	watch(reply, timeoutMs);
	return reply;
}

void RestManager::handleReply(QNetworkReply *reply, const Callback &callback)
{
	/* A reply that came whole before its progress was seen is refused all the same. */
	if (reply->bytesAvailable() > maxReplyBytes)
		reply->setProperty(cutProperty, int(TooLarge));
	switch (reply->property(cutProperty).toInt()) {
	case TimedOut:
		callback(false, QJsonObject(), timedOutText);
		return;
	case TooLarge:
		qCWarning(lcRest) << "refused a reply larger than" << maxReplyBytes << "bytes from"
				  << reply->url().host();
		callback(false, QJsonObject(), replyTooLargeText);
		return;
	default:
		break;
	}
	if (reply->error() == QNetworkReply::SslHandshakeFailedError) {
		qCWarning(lcRest) << "the certificate of" << reply->url().host()
				  << "is not trusted:" << reply->errorString() << "CA file:" << serviceCaPath();
		callback(false, QJsonObject(), RestManager::untrustedCertificateText());
		return;
	}
	/* The body may carry tokens: it is overwritten once it has been read, whatever the outcome. */
	QByteArray body = reply->readAll();
	std::unique_ptr<QByteArray, void (*)(QByteArray *)> wipeLater(&body,
								      [](QByteArray *read) { wipeBytes(*read); });
	if (reply->error() == QNetworkReply::NoError) {
		QJsonParseError parseError;
		const QJsonDocument document =
			QJsonDocument::fromJson(body.isEmpty() ? QByteArrayLiteral("{}") : body, &parseError);
		if (parseError.error != QJsonParseError::NoError)
			callback(false, QJsonObject(),
				 unreadableReplyText(reply->header(QNetworkRequest::ContentTypeHeader).toString(),
						     parseError.errorString()));
		else
			callback(true, document.object(), QString());
		return;
	}
	if (!body.isEmpty()) {
		QJsonParseError parseError;
		const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
		if (parseError.error == QJsonParseError::NoError)
			callback(false, document.object(), QString());
		else
			callback(false, QJsonObject(), QString::fromUtf8(body));
		return;
	}
	callback(false, QJsonObject(), reply->errorString());
}

void RestManager::sendPlain(Verb verb, const QUrl &url, const QJsonObject &object, Callback callback)
{
	if (!isAllowedAddress(url)) {
		qCWarning(lcRest) << "refused request to a non-https address" << url.host();
		callback(false, QJsonObject(), insecureAddressText);
		return;
	}
	QNetworkReply *reply = send(verb, url, object, false, 0);
	connect(reply, &QNetworkReply::finished, this, [reply, callback = std::move(callback)]() {
		handleReply(reply, callback);
		reply->deleteLater();
	});
}

void RestManager::sendWithAuth(Verb verb, const QUrl &url, const QJsonObject &object, Callback callback, bool resent,
			       int timeoutMs)
{
	if (!isAllowedAddress(url)) {
		qCWarning(lcRest) << "refused request to a non-https address" << url.host();
		callback(false, QJsonObject(), insecureAddressText);
		return;
	}
	QNetworkReply *reply = send(verb, url, object, true, timeoutMs);
	connect(reply, &QNetworkReply::finished, this,
		[this, reply, verb, url, object, resent, timeoutMs, callback = std::move(callback)]() mutable {
			const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
			if (status != 401) {
				handleReply(reply, callback);
				reply->deleteLater();
				return;
			}
			QByteArray unread = reply->readAll();
			wipeBytes(unread);
			reply->deleteLater();
			/* One renewal per request: a service that refuses the new token too ends the chain. */
			if (resent) {
				callback(false, QJsonObject(), refreshFailedText);
				return;
			}
			AuthManager::instance()->refreshToken([this, verb, url, object, timeoutMs,
							       callback = std::move(callback)](bool renewed) mutable {
				if (renewed)
					sendWithAuth(verb, url, object, std::move(callback), true, timeoutMs);
				else
					callback(false, QJsonObject(), refreshFailedText);
			});
		});
}

void RestManager::get(const QUrl &url, const QJsonObject &object, Callback callback)
{
	sendPlain(Verb::Get, url, object, std::move(callback));
}

void RestManager::post(const QUrl &url, const QJsonObject &object, Callback callback)
{
	sendPlain(Verb::Post, url, object, std::move(callback));
}

void RestManager::put(const QUrl &url, const QJsonObject &object, Callback callback)
{
	sendPlain(Verb::Put, url, object, std::move(callback));
}

void RestManager::getWithAuth(const QUrl &url, const QJsonObject &object, Callback callback)
{
	sendWithAuth(Verb::Get, url, object, std::move(callback), false, 0);
}

void RestManager::postWithAuth(const QUrl &url, const QJsonObject &object, Callback callback, int timeoutMs)
{
	sendWithAuth(Verb::Post, url, object, std::move(callback), false, timeoutMs);
}

void RestManager::putWithAuth(const QUrl &url, const QJsonObject &object, Callback callback)
{
	sendWithAuth(Verb::Put, url, object, std::move(callback), false, 0);
}

void RestManager::deleteWithAuth(const QUrl &url, const QJsonObject &object, Callback callback)
{
	sendWithAuth(Verb::Delete, url, object, std::move(callback), false, 0);
}

namespace {

/* A file name fit for a part header: the base name without quotes, backslashes or control characters. */
QString partFileName(const QString &filePath)
{
	QString name = QFileInfo(filePath).fileName();
	QString out;
	for (const QChar c : name)
		if (c.unicode() >= 0x20 && c != QLatin1Char('"') && c != QLatin1Char('\\') && c.unicode() != 0x7f)
			out += c;
	return out.isEmpty() ? QStringLiteral("file") : out;
}

/* The multipart body of an upload: one part per member of `object`, then the open `file` as "file". */
QHttpMultiPart *multipartBody(const QJsonObject &object, std::unique_ptr<QFile> file, const QString &fileType)
{
	auto *multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
	for (auto it = object.begin(); it != object.end(); ++it) {
		QHttpPart part;
		part.setHeader(QNetworkRequest::ContentDispositionHeader,
			       QStringLiteral("form-data; name=\"%1\"").arg(it.key()));
		part.setBody(it.value().isString() ? it.value().toString().toUtf8() : QByteArray());
		multiPart->append(part);
	}
	QHttpPart filePart;
	filePart.setHeader(
		QNetworkRequest::ContentDispositionHeader,
		QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(partFileName(file->fileName())));
	filePart.setHeader(QNetworkRequest::ContentTypeHeader, fileType);
	filePart.setBodyDevice(file.get());
	file.release()->setParent(multiPart);
	multiPart->append(filePart);
	return multiPart;
}

} // namespace

void RestManager::postMultipart(const QUrl &url, const QJsonObject &object, const QString &filePath, Callback callback)
{
	if (!isAllowedAddress(url)) {
		callback(false, QJsonObject(), insecureAddressText);
		return;
	}
	auto file = std::make_unique<QFile>(filePath);
	if (!file->open(QIODevice::ReadOnly)) {
		callback(false, QJsonObject(), QStringLiteral("파일 열기 실패: ") + filePath);
		return;
	}
	QHttpMultiPart *multiPart = multipartBody(object, std::move(file), QStringLiteral("multipart/form-data"));

	QNetworkRequest request(url);
	request.setRawHeader(userAgentHeader, userAgentValue);
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
	QNetworkReply *reply = network.post(request, multiPart);
	multiPart->setParent(reply);
	watch(reply, 0);
	connect(reply, &QNetworkReply::finished, this, [reply, callback = std::move(callback)]() {
		handleReply(reply, callback);
		reply->deleteLater();
	});
}

void RestManager::postMultipartWithAuth(const QUrl &url, const QJsonObject &object, const QString &filePath,
					Callback callback)
{
	sendMultipart(url, object, filePath, std::move(callback), false);
}

void RestManager::sendMultipart(const QUrl &url, const QJsonObject &object, const QString &filePath, Callback callback,
				bool resent)
{
	if (!isAllowedAddress(url)) {
		callback(false, QJsonObject(), insecureAddressText);
		return;
	}
	auto file = std::make_unique<QFile>(filePath);
	if (!file->open(QIODevice::ReadOnly)) {
		callback(false, QJsonObject(), QStringLiteral("파일 열기 실패"));
		return;
	}
	const QString fileType = QMimeDatabase().mimeTypeForFile(filePath).name();
	QHttpMultiPart *multiPart = multipartBody(object, std::move(file), fileType);

	QNetworkRequest request = makeRequest(url, true);
	/* The multipart body sets its own type with the boundary. */
	request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
	QNetworkReply *reply = network.post(request, multiPart);
	multiPart->setParent(reply);
	watch(reply, 0);
	connect(reply, &QNetworkReply::finished, this,
		[this, reply, url, object, filePath, resent, callback = std::move(callback)]() mutable {
			const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
			reply->deleteLater();
			if (status != 401) {
				handleReply(reply, callback);
				return;
			}
			if (resent) {
				callback(false, QJsonObject(), refreshFailedText);
				return;
			}
			AuthManager::instance()->refreshToken(
				[this, url, object, filePath, callback = std::move(callback)](bool renewed) mutable {
					if (renewed)
						sendMultipart(url, object, filePath, std::move(callback), true);
					else
						callback(false, QJsonObject(), refreshFailedText);
				});
		});
}

AuthManager *AuthManager::instance()
{
	static AuthManager manager;
	return &manager;
}

void AuthManager::refreshToken(std::function<void(bool)> done)
{
	ServiceState *state = ServiceState::instance();
	if (state->refreshToken.isEmpty()) {
		done(false);
		return;
	}
	const QUrl url(QStringLiteral("%1/v2/sites/%2/token/issuetoken").arg(state->apiUrl).arg(state->siteNo));
	QJsonObject body{{QStringLiteral("refresh_token"), state->refreshToken}};
	RestManager::instance()->post(
		url, body, [done = std::move(done)](bool ok, const QJsonObject &data, const QString &) {
			const QString token = data.value(QStringLiteral("access_token")).toString();
			/* Only a real token counts: an empty one would sign every request out. */
			if (!ok || token.isEmpty()) {
				done(false);
				return;
			}
			ServiceState::instance()->accessToken = token;
			done(true);
		});
}

/* The service's test CA named in tavix.ini is trusted as soon as the application opens the file. */
[[maybe_unused]] static const bool appConfigHandlerAdded = [] {
	ZOZApp::AddAppConfigHandler([](config_t *config) {
		trustServiceCa(QString::fromUtf8(cfg::get_string(config, tavix_ini::Service::CaFile)));
	});
	return true;
}();

bool trustServiceCa(const QString &pemPath)
{
	serviceCaPath() = pemPath;
	if (pemPath.isEmpty())
		return true;
	const QList<QSslCertificate> certificates = QSslCertificate::fromPath(pemPath, QSsl::Pem);
	if (certificates.isEmpty()) {
		qCWarning(lcRest) << "no certificate could be read from the service CA file" << pemPath;
		return false;
	}
	QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
	configuration.addCaCertificates(certificates);
	QSslConfiguration::setDefaultConfiguration(configuration);
	/* The update channel and the what's-new list are fetched with libcurl, which has its own trusted roots. */
	RemoteFetchSettings fetch = GetRemoteFetchSettings();
	fetch.caFile = QFile::encodeName(pemPath).toStdString();
	SetRemoteFetchSettings(fetch);
	return true;
}
