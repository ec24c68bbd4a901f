/*
 * Connects a callback on construction and disconnects it with the same four values. A null handler
 * marks a link without a connection, so moved-from links and repeated disconnects do nothing.
 */
#include "util/ZOZSignal.hpp"

#include <utility>

ZOZSignal::ZOZSignal(signal_handler_t *handler_, const char *signal_, signal_callback_t callback_, void *param_)
    : handler(handler_), signal(signal_), callback(callback_), param(param_)
{
	signal_handler_connect(handler, signal, callback, param);
}

ZOZSignal::ZOZSignal(ZOZSignal &&other) noexcept
    : handler(std::exchange(other.handler, nullptr)), signal(other.signal), callback(other.callback), param(other.param)
{
}

ZOZSignal &ZOZSignal::operator=(ZOZSignal &&other) noexcept
{
	if (this != &other) {
		// The old connection goes first, while its own values can still identify it.
		Disconnect();
		handler = std::exchange(other.handler, nullptr);
		signal = other.signal;
		callback = other.callback;
		param = other.param;
	}
	return *this;
}

void ZOZSignal::Disconnect()
{
	if (handler)
		signal_handler_disconnect(handler, signal, callback, param);
	handler = nullptr;
}
