/*
 * Converts the stored-live records that contain other records to and from JSON. Each outer record
 * handles its own level and passes nested records and lists to the shared helpers, from
 * StreamRecordRes down to the single recordings. The base class conversion covers the plain
 * fields.
 */
#include "tavix/records/StoredLiveRecords.hpp"

QJsonObject ReservedUsage::toJson() const
{
	QJsonObject json = JsonSerializable::toJson();
	writeList(json, "items", items);
	return json;
}

void ReservedUsage::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	readList(json, "items", items);
}

QJsonObject UsageInfo::toJson() const
{
	// Starts empty because the record has no plain fields; adding one would require the base
	// conversion here and in fromJson.
	QJsonObject json;
	writeNested(json, "current", current);
	writeNested(json, "reserved", reserved);
	return json;
}

void UsageInfo::fromJson(const QJsonObject &json)
{
	readNested(json, "current", current);
	readNested(json, "reserved", reserved);
}

QJsonObject RecordGroup::toJson() const
{
	QJsonObject json = JsonSerializable::toJson();
	writeList(json, "records", records);
	return json;
}

void RecordGroup::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	readList(json, "records", records);
}

namespace RES::STREAM {

QJsonObject StreamRecordRes::toJson() const
{
	QJsonObject json;
	writeNested(json, "usage_info", usage_info);
	writeList(json, "groups", groups);
	return json;
}

void StreamRecordRes::fromJson(const QJsonObject &json)
{
	readNested(json, "usage_info", usage_info);
	readList(json, "groups", groups);
}

} // namespace RES::STREAM
