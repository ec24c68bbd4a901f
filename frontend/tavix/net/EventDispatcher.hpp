#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

/* Pending answers to requests sent over a web socket, by request id; every response is also announced. */
class EventDispatcher : public QObject {
	Q_OBJECT

public:
	using Callback = std::function<void(const QJsonObject &response)>;

	explicit EventDispatcher(QObject *parent = nullptr) : QObject(parent) {}

	/* The process-wide dispatcher (borrowed). */
	static EventDispatcher *instance();

	/* Waits for the response of `requestId`: `callback` runs once, when it arrives. */
	void addCallback(const QString &requestId, Callback callback);
	/* Runs and forgets the callback of `requestId`, if any, then emits responseReceived. */
	void dispatch(const QString &requestId, const QJsonObject &response);

signals:
	void responseReceived(QString requestId, QJsonObject json);

private:
	QMap<QString, Callback> callbacks;
};
