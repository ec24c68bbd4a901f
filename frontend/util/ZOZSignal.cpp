#include "util/ZOZSignal.hpp"

#include <zoz.h>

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

ZOZSourceSignals::ZOZSourceSignals(zoz_source_t *source_)
    : source(zoz_source_get_weak_source(source_)), handler(zoz_source_get_signal_handler(source_))
{
}

ZOZSourceSignals::ZOZSourceSignals(ZOZSourceSignals &&other) noexcept
    : source(std::exchange(other.source, nullptr)), handler(std::exchange(other.handler, nullptr)),
      links(std::move(other.links))
{
}

ZOZSourceSignals &ZOZSourceSignals::operator=(ZOZSourceSignals &&other) noexcept
{
	if (this != &other) {
		Clear();
		source = std::exchange(other.source, nullptr);
		handler = std::exchange(other.handler, nullptr);
		links = std::move(other.links);
	}
	return *this;
}

void ZOZSourceSignals::Connect(const char *signal, signal_callback_t callback, void *param)
{
	if (handler)
		links.emplace_back(handler, signal, callback, param);
}

void ZOZSourceSignals::Clear()
{
	zoz_source_t *held = zoz_weak_source_get_source(source);
	for (ZOZSignal &link : links) {
		if (held)
			link.Disconnect();
		else
			link.handler = nullptr;
	}
	links.clear();
	zoz_source_release(held);
	zoz_weak_source_release(source);
	source = nullptr;
	handler = nullptr;
}
