#pragma once

#include <QNetworkReply>
#include <QOAuthHttpServerReplyHandler>

/* Reply handlers of Qt's authorization framework, registered as meta-types for code that drives a sign-in through
 * that framework; the sign-in flows of the login page do not use them. */
class GoogleOAuthReplyHandler : public QOAuthHttpServerReplyHandler {
	Q_OBJECT

public:
	explicit GoogleOAuthReplyHandler(QObject *parent = nullptr);

	/* The redirect address, as given. */
	QString callback() const override;

	QString callbackText;

signals:
	void errorFromServer(QNetworkReply::NetworkError, QString);

public slots:
	/* A reply with a network error is reported through errorFromServer; others go on to the framework. */
	void networkReplyFinished(QNetworkReply *reply) override;
};

class OAuthHttpServerReplyHandler : public QOAuthHttpServerReplyHandler {
	Q_OBJECT

public:
	explicit OAuthHttpServerReplyHandler(QObject *parent = nullptr);

	/* The redirect address: the callback text when set, else the loopback address on `port`. */
	QString callback() const override;

	QString callbackText;
	quint16 port = 0;

signals:
	void errorFromServer(QNetworkReply::NetworkError, QString);

public slots:
	/* A reply with a network error is reported through errorFromServer; others go on to the framework. */
	void networkReplyFinished(QNetworkReply *reply) override;
};

/* Registers the two handler types with the meta-type system (no handler is created). */
void RegisterOAuthReplyHandlerTypes();
