#pragma once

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
 * held. `Kind` names the object's weak-reference calls. */
template <typename Kind> class ZOZWeakSignals {
	using Object = typename Kind::Object;
	using Weak = typename Kind::Weak;

public:
	ZOZWeakSignals() = default;
	explicit ZOZWeakSignals(Object *object) : weak(Kind::GetWeak(object)), handler(Kind::Handler(object)) {}
	ZOZWeakSignals(const ZOZWeakSignals &) = delete;
	ZOZWeakSignals &operator=(const ZOZWeakSignals &) = delete;
	ZOZWeakSignals(ZOZWeakSignals &&other) noexcept
	    : weak(std::exchange(other.weak, nullptr)), handler(std::exchange(other.handler, nullptr)),
	      links(std::move(other.links))
	{
	}
	ZOZWeakSignals &operator=(ZOZWeakSignals &&other) noexcept
	{
		if (this != &other) {
			Clear();
			weak = std::exchange(other.weak, nullptr);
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

	/* A new reference to the object while it lives (the caller releases it), else null. */
	Object *Get() const { return Kind::Get(weak); }

	void Clear()
	{
		Object *held = Kind::Get(weak);
		for (ZOZSignal &link : links) {
			if (held)
				link.Disconnect();
			else
				link.handler = nullptr;
		}
		links.clear();
		Kind::Release(held);
		Kind::ReleaseWeak(weak);
		weak = nullptr;
		handler = nullptr;
	}

private:
	Weak *weak = nullptr;
	signal_handler_t *handler = nullptr;
	std::vector<ZOZSignal> links;
};

struct ZOZSourceKind {
	using Object = zoz_source_t;
	using Weak = zoz_weak_source_t;
	static Weak *GetWeak(Object *object) { return zoz_source_get_weak_source(object); }
	static Object *Get(Weak *weak) { return zoz_weak_source_get_source(weak); }
	static void Release(Object *object) { zoz_source_release(object); }
	static void ReleaseWeak(Weak *weak) { zoz_weak_source_release(weak); }
	static signal_handler_t *Handler(Object *object) { return zoz_source_get_signal_handler(object); }
};

struct ZOZOutputKind {
	using Object = zoz_output_t;
	using Weak = zoz_weak_output_t;
	static Weak *GetWeak(Object *object) { return zoz_output_get_weak_output(object); }
	static Object *Get(Weak *weak) { return zoz_weak_output_get_output(weak); }
	static void Release(Object *object) { zoz_output_release(object); }
	static void ReleaseWeak(Weak *weak) { zoz_weak_output_release(weak); }
	static signal_handler_t *Handler(Object *object) { return zoz_output_get_signal_handler(object); }
};

using ZOZSourceSignals = ZOZWeakSignals<ZOZSourceKind>;
using ZOZOutputSignals = ZOZWeakSignals<ZOZOutputKind>;
