#pragma once

#include <QObject>
#include <QString>
#include <QWebSocket>

/* Owns a web socket and routes each text message, by its "request_id", to the event dispatcher. */
class WebSocketManager : public QObject {
	Q_OBJECT

public:
	explicit WebSocketManager(QObject *parent = nullptr);

private slots:
	void onMessageReceived(QString msg);

private:
	QWebSocket socket;
};
