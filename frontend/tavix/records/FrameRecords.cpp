/*
 * Converts the frame records that hold other records or lists to and from JSON. Each toJson and
 * fromJson pair names the same keys, and these must stay equal for a record to survive a round
 * trip. Most pairs handle only the members they name, so a new nested member needs a line in both.
 */
#include "tavix/records/FrameRecords.hpp"

QJsonObject StreamMetaInfo::toJson() const
{
	QJsonObject json;
	writeNested(json, "error", error);
	return json;
}

void StreamMetaInfo::fromJson(const QJsonObject &json)
{
	readNested(json, "error", error);
}

QJsonObject Contest::toJson() const
{
	QJsonObject json;
	writeNested(json, "info", info);
	writeList(json, "list", list);
	return json;
}

void Contest::fromJson(const QJsonObject &json)
{
	readNested(json, "info", info);
	readList(json, "list", list);
}

namespace RES::INITIALIZE {

QJsonObject LastAppVersionRes::toJson() const
{
	QJsonObject json;
	writeNested(json, "latestAppVersionInfo", latestAppVersionInfo);
	return json;
}

void LastAppVersionRes::fromJson(const QJsonObject &json)
{
	readNested(json, "latestAppVersionInfo", latestAppVersionInfo);
}

} // namespace RES::INITIALIZE

namespace RES::STREAM {

// The three parts are written without choosing between them; the reader of the reply decides which
// one counts.
QJsonObject CreateStreamRes::toJson() const
{
	QJsonObject json;
	writeNested(json, "meta", meta);
	writeNested(json, "sanction", sanction);
	writeNested(json, "stream", stream);
	return json;
}

void CreateStreamRes::fromJson(const QJsonObject &json)
{
	readNested(json, "meta", meta);
	readNested(json, "sanction", sanction);
	readNested(json, "stream", stream);
}

QJsonObject JoinStreamRes::toJson() const
{
	QJsonObject json;
	writeNested(json, "meta", meta);
	writeNested(json, "stream", stream);
	writeNested(json, "restrict", restrict);
	writeNested(json, "contest", contest);
	return json;
}

// Here "meta" is a MetaInfo with a plain error text, whereas in CreateStreamRes its error is a
// nested object.
void JoinStreamRes::fromJson(const QJsonObject &json)
{
	readNested(json, "meta", meta);
	readNested(json, "stream", stream);
	readNested(json, "restrict", restrict);
	readNested(json, "contest", contest);
}

} // namespace RES::STREAM

namespace RES::USER {

QJsonObject UserSimpleInfoRes::toJson() const
{
	// The base call comes first because it creates the object that the list is added to; starting
	// from an empty one would lose the plain fields.
	QJsonObject json = JsonSerializable::toJson();
	writeList(json, "active_items", active_items);
	return json;
}

void UserSimpleInfoRes::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	readList(json, "active_items", active_items);
}

} // namespace RES::USER

namespace RES::ITEM {

QJsonObject UserItemUseListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "user_item_use_list", user_item_use_list);
	return json;
}

void UserItemUseListRes::fromJson(const QJsonObject &json)
{
	// The list is this reply's only member, so no base call is made.
	readList(json, "user_item_use_list", user_item_use_list);
}

} // namespace RES::ITEM
