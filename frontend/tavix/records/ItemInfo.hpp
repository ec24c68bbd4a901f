#pragma once

#include "tavix/records/JsonSerializable.hpp"

/* One item of the host's item catalogue (the service state record only holds it). */
class ItemInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString item_nm MEMBER item_nm)

public:
	int item_sn = 0;
	QString item_nm;
};
