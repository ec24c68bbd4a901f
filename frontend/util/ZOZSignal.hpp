#pragma once

#include <callback/signal.h>

#include <vector>

struct zoz_source;
struct zoz_weak_source;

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

/* Connections to the signals of a source that is not kept alive by them. A source that went took its handler and
 * the connections with it, so they are taken off only while the source can still be held. */
class ZOZSourceSignals {
public:
	ZOZSourceSignals() = default;
	explicit ZOZSourceSignals(struct zoz_source *source);
	ZOZSourceSignals(const ZOZSourceSignals &) = delete;
	ZOZSourceSignals &operator=(const ZOZSourceSignals &) = delete;
	ZOZSourceSignals(ZOZSourceSignals &&other) noexcept;
	ZOZSourceSignals &operator=(ZOZSourceSignals &&other) noexcept;
	~ZOZSourceSignals() { Clear(); }

	void Connect(const char *signal, signal_callback_t callback, void *param);
	void Clear();

private:
	struct zoz_weak_source *source = nullptr;
	signal_handler_t *handler = nullptr;
	std::vector<ZOZSignal> links;
};
