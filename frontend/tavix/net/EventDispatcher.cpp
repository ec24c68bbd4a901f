/*
 * Hands each web socket response to the callback waiting under its request id, then signals it to
 * all listeners.
 */
#include "tavix/net/EventDispatcher.hpp"

EventDispatcher *EventDispatcher::instance()
{
	static EventDispatcher dispatcher;
	return &dispatcher;
}

void EventDispatcher::addCallback(const QString &requestId, Callback callback)
{
	callbacks.insert(requestId, std::move(callback));
}

void EventDispatcher::dispatch(const QString &requestId, const QJsonObject &response)
{
	auto it = callbacks.find(requestId);
	if (it != callbacks.end()) {
		Callback callback = std::move(it.value());
		// Removed before the call, so the callback may register the same id again.
		callbacks.erase(it);
		callback(response);
	}
	emit responseReceived(requestId, response);
}
