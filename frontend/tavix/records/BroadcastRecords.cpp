#include "tavix/records/BroadcastRecords.hpp"

namespace RES::CALCULATE {

QJsonObject VozoVodStarUseListRes::toJson() const
{
	QJsonObject json;
	json.insert(QStringLiteral("total_count"), total_count);
	writeNested(json, "star_count_info", star_count_info);
	writeList(json, "vozo_vod_star_use_list", vozo_vod_star_use_list);
	return json;
}

void VozoVodStarUseListRes::fromJson(const QJsonObject &json)
{
	total_count = json.value(QStringLiteral("total_count")).toInt();
	readNested(json, "star_count_info", star_count_info);
	readList(json, "vozo_vod_star_use_list", vozo_vod_star_use_list);
}

} // namespace RES::CALCULATE
