/*
 * Maps the gift catalogue reply to and from JSON through the base's list helpers, one record per
 * array element.
 */
#include "tavix/records/GiftRecords.hpp"

QJsonObject RES::CAST::GiftInfoListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "gift_info_list", gift_info_list);
	return json;
}

void RES::CAST::GiftInfoListRes::fromJson(const QJsonObject &json)
{
	readList(json, "gift_info_list", gift_info_list);
}
