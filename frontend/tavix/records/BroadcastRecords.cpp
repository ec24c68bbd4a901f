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

bool isYesFlag(const QString &text)
{
	return text.trimmed().toUpper() == QLatin1String("Y");
}

namespace {

/* `json[key]` as a number, or 0 when it is absent or no number. */
int intOf(const QJsonObject &json, const char *key)
{
	return json.value(QLatin1String(key)).toInt();
}

} // namespace

namespace RES::CAST {

QJsonObject VozoStreamSettingInfoRes::toJson() const
{
	QJsonObject json;
	json.insert(QStringLiteral("vozo_server_address"), vozo_server_address);
	writeNested(json, "user_streaming_info", user_streaming_info);
	return json;
}

void VozoStreamSettingInfoRes::fromJson(const QJsonObject &json)
{
	vozo_server_address = json.value(QStringLiteral("vozo_server_address")).toString();
	readNested(json, "user_streaming_info", user_streaming_info);
}

QJsonObject ContestBjSearchRes::toJson() const
{
	QJsonObject json;
	json.insert(QStringLiteral("total_count"), total_count);
	writeList(json, "bj_list", bj_list);
	return json;
}

void ContestBjSearchRes::fromJson(const QJsonObject &json)
{
	total_count = intOf(json, "total_count");
	readList(json, "bj_list", bj_list);
}

} // namespace RES::CAST

namespace RES::RANK {

QJsonObject HostRankingListRes::toJson() const
{
	QJsonObject json;
	json.insert(QStringLiteral("total_count"), total_count);
	json.insert(QStringLiteral("more_yn"), more_yn);
	writeList(json, "ranking_list", ranking_list);
	return json;
}

void HostRankingListRes::fromJson(const QJsonObject &json)
{
	total_count = intOf(json, "total_count");
	more_yn = json.value(QStringLiteral("more_yn")).toString();
	readList(json, "ranking_list", ranking_list);
}

} // namespace RES::RANK
