/*
 * Converts the live settings reply to and from JSON and reads its yes/no texts.
 */
#include "tavix/records/BroadcastRecords.hpp"

bool isYesFlag(const QString &text)
{
	// The whole text must match: " y " is yes, "yes" and empty are no.
	return text.trimmed().toUpper() == QLatin1String("Y");
}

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
	// A missing or non-string address replaces the old one with empty text.
	vozo_server_address = json.value(QStringLiteral("vozo_server_address")).toString();
	readNested(json, "user_streaming_info", user_streaming_info);
}

} // namespace RES::CAST
