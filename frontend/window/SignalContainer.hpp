#pragma once

#include "util/ZOZRef.hpp"

#include <QMetaType>

#include <memory>
#include <vector>

struct ZOZSignal;

/* An engine object with the signal connections made for it; copies share the connections, which are
 * disconnected when the last copy goes. */
template <typename T> struct SignalContainer {
	T ref;
	std::vector<std::shared_ptr<ZOZSignal>> handlers;
};

Q_DECLARE_METATYPE(SignalContainer<ZOZScene>)
