#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>

#include <optional>

class QJsonObject;
class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;

struct config_data;
typedef struct config_data config_t;

/* Where one identity provider lives and how the studio is registered with it (tavix.ini [OAuth]). */
struct SocialLoginSettings {
	QUrl authorizeUrl;
	QUrl tokenUrl;
	QUrl userInfoUrl;
	QString clientId;
	QString clientSecret;
	/* Port of the loopback server on 127.0.0.1 that receives the browser's redirect. */
	quint16 loopbackPort = 61204;
	/* The service's web site (scheme and host, no trailing slash): the browser is sent there after the redirect. */
	QString webUrl;
	int requestTimeoutMs = 15000;

	/* The settings of `provider` ("Google", "Kakao" or "Naver"): tavix.ini [OAuth] with the providers' published
	 * addresses as defaults, the web site and request time-out of the service state record. */
	static SocialLoginSettings fromConfig(const QString &provider);
	/* The same from `config` (borrowed; null gives the defaults). */
	static SocialLoginSettings fromConfig(const QString &provider, config_t *config);
};

/* One OAuth 2.0 authorization-code sign-in through the system browser and a loopback redirect server; reports the
 * provider's user id. One flow runs at a time in the process: starting another one cancels the earlier one. */
class SocialLogin : public QObject {
	Q_OBJECT

public:
	~SocialLogin() override;

	/* Opens the provider's authorization page in the browser; the outcome arrives as one of the two signals. */
	void startLogin();

	/* The flow has not finished yet (listening, or waiting for the provider). */
	bool isRunning() const { return running; }

signals:
	/* The sign-in succeeded: `id` is the provider's user id. */
	void loginSucceeded(QString id);
	/* The sign-in failed; `error` says why. */
	void loginFailed(QString error);

protected:
	struct Provider {
		QString name;
		QString redirectPath;
		/* An "error" item in the redirect fails the flow with "error". */
		bool redirectErrors = false;
		QByteArray tokenAccept;
	};

	SocialLogin(Provider provider, SocialLoginSettings settings, QObject *parent);

	QString redirectUri() const;
	const QString &state() const { return stateToken; }
	const QString &codeChallenge() const { return challenge; }
	const QString &codeVerifier() const { return verifier; }
	const SocialLoginSettings &config() const { return settings; }

	/* The query items of the authorization request, in order. */
	virtual QList<QPair<QString, QString>> authorizationQuery() const = 0;
	/* The form fields of the token request for `code`, in order. */
	virtual QList<QPair<QString, QString>> tokenForm(const QString &code) const = 0;
	/* The user id of a user-info reply, or nothing when the reply holds none. */
	virtual std::optional<QString> userId(const QJsonObject &userInfo) const = 0;

private slots:
	void handleIncomingConnection();

private:
	void stop();
	void fail(const QString &error);
	void failLater(const QString &error);
	void readRequest(QTcpSocket *socket);
	void answerBrowser(QTcpSocket *socket);
	void handleRedirect(const QByteArray &request);
	void requestToken(const QString &code);
	void handleTokenReply(QNetworkReply *reply);
	void handleUserInfoReply(QNetworkReply *reply);
	void waitTimedOut();

	const Provider provider;
	const SocialLoginSettings settings;
	QString stateToken;
	QString verifier;
	QString challenge;
	QTcpServer *server;
	QNetworkAccessManager *manager;
	QTimer readTimer;
	QHash<QTcpSocket *, QByteArray> pending;
	QPointer<QNetworkReply> outstanding;
	bool running = false;
	bool redirectTaken = false;
	quint64 generation = 0;
};

/* Sign-in with a Google account. */
class GoogleLogin final : public SocialLogin {
	Q_OBJECT

public:
	/* A flow with the tavix.ini settings of Google. */
	explicit GoogleLogin(QObject *parent = nullptr);
	GoogleLogin(const SocialLoginSettings &settings, QObject *parent = nullptr);

protected:
	QList<QPair<QString, QString>> authorizationQuery() const override;
	QList<QPair<QString, QString>> tokenForm(const QString &code) const override;
	std::optional<QString> userId(const QJsonObject &userInfo) const override;
};

/* Sign-in with a Kakao account. */
class KakaoLogin final : public SocialLogin {
	Q_OBJECT

public:
	/* A flow with the tavix.ini settings of Kakao. */
	explicit KakaoLogin(QObject *parent = nullptr);
	KakaoLogin(const SocialLoginSettings &settings, QObject *parent = nullptr);

protected:
	QList<QPair<QString, QString>> authorizationQuery() const override;
	QList<QPair<QString, QString>> tokenForm(const QString &code) const override;
	std::optional<QString> userId(const QJsonObject &userInfo) const override;
};

/* Sign-in with a Naver account. */
class NaverLogin final : public SocialLogin {
	Q_OBJECT

public:
	/* A flow with the tavix.ini settings of Naver. */
	explicit NaverLogin(QObject *parent = nullptr);
	NaverLogin(const SocialLoginSettings &settings, QObject *parent = nullptr);

protected:
	QList<QPair<QString, QString>> authorizationQuery() const override;
	QList<QPair<QString, QString>> tokenForm(const QString &code) const override;
	std::optional<QString> userId(const QJsonObject &userInfo) const override;
};
