#include "tavix/records/SignInRecords.hpp"

namespace {

/* When `json` has `key`, keeps its value as the raw object (empty when it is no object) and parses a new record
 * from it. */
template <class R>
void readRawNested(const QJsonObject &json, const char *key, QJsonObject &raw, QSharedPointer<R> &parsed)
{
	if (!json.contains(QLatin1String(key)))
		return;
	raw = json.value(QLatin1String(key)).toObject();
	parsed = QSharedPointer<R>::create();
	parsed->fromJson(raw);
}

} // namespace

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
	readRawNested(json, "sanction_info", sanctioninfo_raw, sanctionInfo);
	readRawNested(json, "jwttoken", jwttoken_raw, jwtToken);
}

} // namespace RES::USER
