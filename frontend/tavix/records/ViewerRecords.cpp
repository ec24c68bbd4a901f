#include "tavix/records/ViewerRecords.hpp"

namespace RES::STREAM {

QJsonObject StreamUsersRes::toJson() const
{
	QJsonObject json;
	writeNested(json, "meta", meta);
	writeList(json, "users", users);
	return json;
}

void StreamUsersRes::fromJson(const QJsonObject &json)
{
	readNested(json, "meta", meta);
	readList(json, "users", users);
}

QJsonObject StreamTopUsersRes::toJson() const
{
	QJsonObject json;
	writeNested(json, "meta", meta);
	writeList(json, "users", users);
	return json;
}

void StreamTopUsersRes::fromJson(const QJsonObject &json)
{
	readNested(json, "meta", meta);
	readList(json, "users", users);
}

} // namespace RES::STREAM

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

namespace RES::USER {

QJsonObject FavoriteListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "favorite_list", favorite_list);
	return json;
}

void FavoriteListRes::fromJson(const QJsonObject &json)
{
	readList(json, "favorite_list", favorite_list);
}

} // namespace RES::USER
