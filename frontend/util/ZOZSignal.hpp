#pragma once

#include "util/ZOZRef.hpp"

#include <callback/signal.h>
#include <zoz.h>

#include <utility>
#include <vector>

/* One engine signal connection that disconnects itself when destroyed. */
struct ZOZSignal {
	ZOZSignal() = default;
	ZOZSignal(signal_handler_t *handler, const char *signal, signal_callback_t callback, void *param);
	ZOZSignal(const ZOZSignal &) = delete;
	ZOZSignal &operator=(const ZOZSignal &) = delete;
	ZOZSignal(ZOZSignal &&other) noexcept;
	ZOZSignal &operator=(ZOZSignal &&other) noexcept;
	~ZOZSignal() { Disconnect(); }
	void Disconnect();

	signal_handler_t *handler = nullptr;
	const char *signal = nullptr;
	signal_callback_t callback = nullptr;
	void *param = nullptr;
};

/* Connections to the signals of an engine object (a source, an output) that is not kept alive by them. An object
 * that went took its handler and the connections with it, so they are taken off only while the object can still be
 * held. `Object` is the engine type; ZOZGetWeakRef and ZOZGetStrongRef give its weak and strong handles. */
template <typename Object> class ZOZWeakSignals {
	using Weak = decltype(ZOZGetWeakRef(static_cast<Object *>(nullptr)));

public:
	ZOZWeakSignals() = default;
	explicit ZOZWeakSignals(Object *object) : weak(ZOZGetWeakRef(object)), handler(SignalHandler(object)) {}
	ZOZWeakSignals(const ZOZWeakSignals &) = delete;
	ZOZWeakSignals &operator=(const ZOZWeakSignals &) = delete;
	ZOZWeakSignals(ZOZWeakSignals &&other) noexcept
	    : weak(std::move(other.weak)), handler(std::exchange(other.handler, nullptr)), links(std::move(other.links))
	{
	}
	ZOZWeakSignals &operator=(ZOZWeakSignals &&other) noexcept
	{
		if (this != &other) {
			Clear();
			weak = std::move(other.weak);
			handler = std::exchange(other.handler, nullptr);
			links = std::move(other.links);
		}
		return *this;
	}
	~ZOZWeakSignals() { Clear(); }

	void Connect(const char *signal, signal_callback_t callback, void *param)
	{
		if (handler)
			links.emplace_back(handler, signal, callback, param);
	}

	/* The object while it lives, else an empty handle. */
	auto Get() const { return ZOZGetStrongRef(weak); }

	void Clear()
	{
		const auto held = Get();
		for (ZOZSignal &link : links) {
			if (held)
				link.Disconnect();
			else
				link.handler = nullptr;
		}
		links.clear();
		weak.reset();
		handler = nullptr;
	}

private:
	static signal_handler_t *SignalHandler(zoz_source_t *source) { return zoz_source_get_signal_handler(source); }
	static signal_handler_t *SignalHandler(zoz_output_t *output) { return zoz_output_get_signal_handler(output); }

	Weak weak;
	signal_handler_t *handler = nullptr;
	std::vector<ZOZSignal> links;
};

using ZOZSourceSignals = ZOZWeakSignals<zoz_source_t>;
using ZOZOutputSignals = ZOZWeakSignals<zoz_output_t>;
