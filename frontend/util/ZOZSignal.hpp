#pragma once

#include <callback/signal.h>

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
