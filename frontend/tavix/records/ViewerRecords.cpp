/*
 * Converts the donation history by hand, because the list's JSON key, "vod_bj_star_v1_list",
 * differs from its member name; both directions must use the same key.
 */
#include "tavix/records/ViewerRecords.hpp"

namespace RES::CALCULATE {

QJsonObject VodBjStarV1ListRes::toJson() const
{
	QJsonObject json;
	writeNested(json, "star_count_info", star_count_info);
	writeList(json, "vod_bj_star_v1_list", vozo_vod_star_use_list);
	return json;
}

void VodBjStarV1ListRes::fromJson(const QJsonObject &json)
{
	readNested(json, "star_count_info", star_count_info);
	readList(json, "vod_bj_star_v1_list", vozo_vod_star_use_list);
}

} // namespace RES::CALCULATE
