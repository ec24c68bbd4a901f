/*
 * Converts the star ranking reply to and from JSON; reading replaces the old list, even with an
 * empty one.
 */
#include "tavix/records/GiftRankRecords.hpp"

QJsonObject RES::CALCULATE::VozoGiftStickerListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "vozo_gift_star_rank_list", vozo_gift_star_rank_list);
	return json;
}

void RES::CALCULATE::VozoGiftStickerListRes::fromJson(const QJsonObject &json)
{
	readList(json, "vozo_gift_star_rank_list", vozo_gift_star_rank_list);
}
