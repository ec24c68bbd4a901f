#pragma once

#include "util/secret-wipe.hpp"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkReply;
class QNetworkRequest;

/* The one HTTP client of the service's REST API; used on the user-interface thread only. */
class RestManager : public QObject {
	Q_OBJECT

public:
	/* Outcome of one request: ok, the reply's JSON object, and a transport text on failure. */
	using Callback = std::function<void(bool ok, const QJsonObject &data, const QString &error)>;

	/* Text of the failure after a refused token refresh or a second 401. */
	static const QString refreshFailedText;
	/* Text of the failure of a request that got no reply in time (the request is aborted, its connection closed).
	 */
	static const QString timedOutText;
	/* Text of the failure of a reply too large to be one of the service's (it is not read). */
	static const QString replyTooLargeText;
	/* Text of the failure of a connection whose certificate no trusted authority signed; it names the CA file of
	 * [Service] CaFile in use, or says that none is set. */
	static QString untrustedCertificateText();
	/* Text of the failure of a successful reply that is no JSON: its content type, or the parser's error when it
	 * claims to be JSON. */
	static QString unreadableReplyText(const QString &contentType, const QString &parserError);
	/* Whether `text` is one of the failures above that the client itself found (not a text of the service). */
	static bool isClientFailureText(const QString &text);

	/* The process-wide client (borrowed). */
	static RestManager *instance();

	/* GET with the object's members as the query, without a token. */
	void get(const QUrl &url, const QJsonObject &object, Callback callback);
	/* POST with the object as the JSON body, without a token. */
	void post(const QUrl &url, const QJsonObject &object, Callback callback);
	/* PUT with the object as the JSON body, without a token. */
	void put(const QUrl &url, const QJsonObject &object, Callback callback);
	/* GET with the bearer token; a 401 renews the token and sends once more. */
	void getWithAuth(const QUrl &url, const QJsonObject &object, Callback callback);
	/* POST with the bearer token; a 401 renews the token and sends once more. `timeoutMs` (0: the service
	 * setting) bounds the wait for the reply. */
	void postWithAuth(const QUrl &url, const QJsonObject &object, Callback callback, int timeoutMs = 0);
	/* PUT with the bearer token; a 401 renews the token and sends once more. */
	void putWithAuth(const QUrl &url, const QJsonObject &object, Callback callback);
	/* DELETE with the object as the JSON body and the bearer token; a 401 renews the token and sends once more. */
	void deleteWithAuth(const QUrl &url, const QJsonObject &object, Callback callback);
	/* Multipart form upload: one part per member of `object`, then the file at `filePath` as part "file". */
	void postMultipart(const QUrl &url, const QJsonObject &object, const QString &filePath, Callback callback);
	/* The same upload with the bearer token and the file's own type; a 401 renews the token and sends once more. */
	void postMultipartWithAuth(const QUrl &url, const QJsonObject &object, const QString &filePath,
				   Callback callback);

	/* Closes the connections kept open for the next request, at once or, while a request runs, once the last one
	 * has finished: their buffers still hold requests and replies that went over them, tokens and passwords
	 * among them. For a sign-out; the next request opens a connection of its own. */
	void dropConnections();

	/* The query text a GET sends for `object` (integers exact, other numbers in round-trip form). */
	static QString queryText(const QJsonObject &object);
	/* Whether requests may go to `url`: https, or http to a loopback host. */
	static bool isAllowedAddress(const QUrl &url);

private:
	enum class Verb { Get, Post, Put, Delete };

	RestManager();

	QNetworkRequest makeRequest(const QUrl &url, bool withToken) const;
	QNetworkReply *send(Verb verb, const QUrl &url, const QJsonObject &object, bool withToken, int timeoutMs);
	/* Aborts `reply` after `timeoutMs` (0: the service setting) without progress, once the overall deadline of the
	 * service setting (never shorter than `timeoutMs`) has passed, or once it is larger than any reply of the
	 * service. */
	void watch(QNetworkReply *reply, int timeoutMs);
	void sendPlain(Verb verb, const QUrl &url, const QJsonObject &object, Callback callback);
	void sendWithAuth(Verb verb, const QUrl &url, const QJsonObject &object, Callback callback, bool resent,
			  int timeoutMs);
	static void handleReply(QNetworkReply *reply, const Callback &callback);
	void sendMultipart(const QUrl &url, const QJsonObject &object, const QString &filePath, Callback callback,
			   bool resent);

	/* Whether a request still runs (its reply has not finished). */
	bool busy() const;
	/* Drops the connections if dropConnections asked for it and no request runs any more. */
	void dropConnectionsIfIdle();

	QNetworkAccessManager network;
	/* dropConnections waits for the running requests. */
	bool dropWhenIdle = false;
};

/* Renews the access token with the stored refresh token. */
class AuthManager : public QObject {
	Q_OBJECT

public:
	/* The process-wide refresher (borrowed). */
	static AuthManager *instance();

	/* Asks the service for a new access token; `done(true)` once a non-empty one is stored. */
	void refreshToken(std::function<void(bool)> done);

private:
	AuthManager() = default;
};

/* Adds the PEM certificates of [Service] CaFile to the trusted authorities of every TLS connection. */
bool trustServiceCa(const QString &pemPath);
