/*
 * Adapts Qt's OAuth reply handlers: each class supplies its own redirect address and checks a
 * finished network reply before the framework parses it for tokens. A failed reply ends in
 * errorFromServer.
 */
#include "tavix/login/OAuthReplyHandlers.hpp"

#include <QHostAddress>
#include <QMetaType>
#include <QUrl>

/* An error text passed through the local 8-bit encoding and back, as the handlers report it. */
static QString LocalText(const QString &text)
{
	// Characters the local encoding cannot represent are lost in this round trip.
	return QString::fromLocal8Bit(text.toLocal8Bit());
}

/* The framework's listener is bound to the loopback address only. */
GoogleOAuthReplyHandler::GoogleOAuthReplyHandler(QObject *parent)
    : QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, parent)
{
}

QString GoogleOAuthReplyHandler::callback() const
{
	return callbackText;
}

void GoogleOAuthReplyHandler::networkReplyFinished(QNetworkReply *reply)
{
	if (reply->error() != QNetworkReply::NoError) {
		emit errorFromServer(reply->error(), LocalText(reply->errorString()));
		return;
	}
	QOAuthOobReplyHandler::networkReplyFinished(reply);
}

OAuthHttpServerReplyHandler::OAuthHttpServerReplyHandler(QObject *parent)
    : QOAuthHttpServerReplyHandler(QHostAddress::LocalHost, 0, parent)
{
}

QString OAuthHttpServerReplyHandler::callback() const
{
	const QString text = callbackText.isEmpty() ? QStringLiteral("http://localhost:%1/").arg(port) : callbackText;
	return QUrl(text).toString(QUrl::FullyEncoded);
}

void OAuthHttpServerReplyHandler::networkReplyFinished(QNetworkReply *reply)
{
	// Returning here keeps an error reply's body away from the token parser.
	if (reply->error() != QNetworkReply::NoError) {
		emit errorFromServer(reply->error(), LocalText(reply->errorString()));
		return;
	}
	QOAuthOobReplyHandler::networkReplyFinished(reply);
}

void RegisterOAuthReplyHandlerTypes()
{
	// Registration covers the pointer types, so handlers can travel in QVariant and queued signal
	// arguments.
	qRegisterMetaType<GoogleOAuthReplyHandler *>();
	qRegisterMetaType<OAuthHttpServerReplyHandler *>();
}
