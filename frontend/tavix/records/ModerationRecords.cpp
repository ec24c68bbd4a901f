#include "tavix/records/ModerationRecords.hpp"

QJsonObject UserInfo::toJson() const
{
	QJsonObject json = JsonSerializable::toJson();
	writeList(json, "active_items", active_items);
	return json;
}

void UserInfo::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	readList(json, "active_items", active_items);
}

namespace RES::USER {

QJsonObject ManagerListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "manager_list", manager_list);
	return json;
}

void ManagerListRes::fromJson(const QJsonObject &json)
{
	readList(json, "manager_list", manager_list);
}

} // namespace RES::USER

namespace REQ::BLOCK {

QJsonObject BlockingDeleteReq::toJson() const
{
	QJsonObject json;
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

namespace RES::CSSENTER {

QJsonObject ReportTypeSettingRes::toJson() const
{
	QJsonObject json;
	writeList(json, "report_board_list", report_board_list);
	return json;
}

void ReportTypeSettingRes::fromJson(const QJsonObject &json)
{
	readList(json, "report_board_list", report_board_list);
}

} // namespace RES::CSSENTER

namespace RES::ETC {

QJsonObject HonorGradeSettingListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "list", list);
	return json;
}

void HonorGradeSettingListRes::fromJson(const QJsonObject &json)
{
	readList(json, "list", list);
}

} // namespace RES::ETC

namespace RES::POPUP {

QJsonObject BtNamecardRes::toJson() const
{
	QJsonObject json = JsonSerializable::toJson();
	/* Absent nested records are written as null, as the service writes them. */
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
	readNested(json, "user_info", user_info);
	readNested(json, "bj_vod_namecard_info", bj_vod_namecard_info);
	readNested(json, "sanction_info", sanction_info);
}

} // namespace RES::POPUP

namespace RES::STREAM {

QJsonObject StreamFanRankingsRes::toJson() const
{
	QJsonObject json = JsonSerializable::toJson();
	json.remove(QStringLiteral("meta"));
	writeNested(json, "meta", meta);
	writeList(json, "list", list);
	return json;
}

void StreamFanRankingsRes::fromJson(const QJsonObject &json)
{
	readNested(json, "meta", meta);
	readList(json, "list", list);
}

} // namespace RES::STREAM
