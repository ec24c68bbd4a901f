#pragma once

#include "tavix/records/JsonSerializable.hpp"

/* One item of the host's item catalogue (the service state record only holds it). */
class ItemInfo : public JsonSerializable {
	Q_OBJECT
};
