#include "tavix/net/WebSocketManager.hpp"

#include "tavix/net/EventDispatcher.hpp"

#include <QJsonDocument>
#include <QJsonObject>

WebSocketManager::WebSocketManager(QObject *parent)
    : QObject(parent), socket(QString(), QWebSocketProtocol::Version13, nullptr)
{
}

void WebSocketManager::onMessageReceived(QString msg)
{
	QJsonObject object = QJsonDocument::fromJson(msg.toUtf8()).object();
	/* A message without an id is still announced; its object then carries "request_id": null. */
	QJsonValueRef idRef = object[QStringLiteral("request_id")];
	const QString requestId = QJsonValue(idRef).toString();
	EventDispatcher::instance()->dispatch(requestId, object);
}
