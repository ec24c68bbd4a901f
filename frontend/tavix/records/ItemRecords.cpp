#include "tavix/records/ItemRecords.hpp"

namespace RES::ITEM {

QJsonObject GuideItemListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "guide_item_list", guide_item_list);
	return json;
}

void GuideItemListRes::fromJson(const QJsonObject &json)
{
	/* Some replies carry the list under a misspelt key. */
	readList(json, json.contains(QLatin1String("guide_item_list")) ? "guide_item_list" : "guide_item_iist",
		 guide_item_list);
}

} // namespace RES::ITEM
