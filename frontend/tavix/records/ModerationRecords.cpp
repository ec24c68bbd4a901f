/*
 * Holds the hand-written conversions for block lists, unblocking and name cards. Lists go through
 * the shared helpers, and the name card writes its missing parts as null.
 */
#include "tavix/records/ModerationRecords.hpp"

namespace REQ::BLOCK {

QJsonObject BlockingDeleteReq::toJson() const
{
	QJsonObject json;
	// A double holds whole numbers exactly up to 2^53; larger keys would be rounded.
	json.insert(QStringLiteral("action_user_key"), double(action_user_key));
	writeList(json, "idxs", idxs);
	return json;
}

void BlockingDeleteReq::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	readList(json, "idxs", idxs);
}

} // namespace REQ::BLOCK

namespace RES::BLOCK {

QJsonObject UserBlockListRes::toJson() const
{
	// Starts from an empty object, not the base's, so the list is the only key written.
	QJsonObject json;
	writeList(json, "user_block_list", user_block_list);
	return json;
}

void UserBlockListRes::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	readList(json, "user_block_list", user_block_list);
}

} // namespace RES::BLOCK

namespace RES::POPUP {

QJsonObject BtNamecardRes::toJson() const
{
	QJsonObject json = JsonSerializable::toJson();
	// Unlike writeNested, which removes the key, an empty pointer here keeps the key with a null
	// value.
	json.insert(QStringLiteral("user_info"), user_info ? QJsonValue(user_info->toJson()) : QJsonValue());
	json.insert(QStringLiteral("bj_vod_namecard_info"),
		    bj_vod_namecard_info ? QJsonValue(bj_vod_namecard_info->toJson()) : QJsonValue());
	json.insert(QStringLiteral("sanction_info"),
		    sanction_info ? QJsonValue(sanction_info->toJson()) : QJsonValue());
	return json;
}

void BtNamecardRes::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	// A null or absent part leaves the earlier record in place, so reuse of this object can keep
	// old data.
	readNested(json, "user_info", user_info);
	readNested(json, "bj_vod_namecard_info", bj_vod_namecard_info);
	readNested(json, "sanction_info", sanction_info);
}

} // namespace RES::POPUP
