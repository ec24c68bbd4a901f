#include "tavix/records/SignInRecords.hpp"

namespace RES::USER {

QJsonObject LoginCheckProcRes::toJson() const
{
	QJsonObject json;
	json.insert(QStringLiteral("sanction_info"), sanctionInfo.toJson());
	return json;
}

void LoginCheckProcRes::fromJson(const QJsonObject &json)
{
	if (!json.contains(QStringLiteral("sanction_info")))
		return;
	sanctioninfo_raw = json.value(QStringLiteral("sanction_info")).toObject();
	sanctionInfo.JsonSerializable::fromJson(sanctioninfo_raw);
}

QJsonObject LoginProcRes::toJson() const
{
	QJsonObject json;
	writeList(json, "member_group_list", member_group_list);
	writeNested(json, "sanction_info", sanctionInfo);
	writeNested(json, "jwttoken", jwtToken);
	return json;
}

void LoginProcRes::fromJson(const QJsonObject &json)
{
	readList(json, "member_group_list", member_group_list);
	if (json.contains(QStringLiteral("sanction_info"))) {
		sanctioninfo_raw = json.value(QStringLiteral("sanction_info")).toObject();
		sanctionInfo = QSharedPointer<SanctionInfo>::create();
		sanctionInfo->fromJson(sanctioninfo_raw);
	}
	if (json.contains(QStringLiteral("jwttoken"))) {
		jwttoken_raw = json.value(QStringLiteral("jwttoken")).toObject();
		jwtToken = QSharedPointer<JwtToken>::create();
		jwtToken->fromJson(jwttoken_raw);
	}
}

QJsonObject ForgetListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "list", list);
	return json;
}

void ForgetListRes::fromJson(const QJsonObject &json)
{
	readList(json, "list", list);
}

} // namespace RES::USER
