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

QJsonObject HostVozoItemListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "host_vozo_item_list", host_vozo_item_list);
	return json;
}

void HostVozoItemListRes::fromJson(const QJsonObject &json)
{
	readList(json, "host_vozo_item_list", host_vozo_item_list);
}

QJsonObject ItemLogUseDetailListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "item_log_use_detail_list", item_log_use_detail_list);
	return json;
}

void ItemLogUseDetailListRes::fromJson(const QJsonObject &json)
{
	readList(json, "item_log_use_detail_list", item_log_use_detail_list);
}

QJsonObject ItemUserApplyRes::toJson() const
{
	QJsonObject json;
	writeList(json, "item_user_apply", item_user_apply);
	return json;
}

void ItemUserApplyRes::fromJson(const QJsonObject &json)
{
	readList(json, "item_user_apply", item_user_apply);
}

QJsonObject ItemBuyHoleListRes::toJson() const
{
	QJsonObject json;
	writeList(json, "item_buy_hole_List", item_buy_hole_List);
	return json;
}

void ItemBuyHoleListRes::fromJson(const QJsonObject &json)
{
	readList(json, "item_buy_hole_List", item_buy_hole_List);
}

QJsonObject BuyItemInfoRes::toJson() const
{
	QJsonObject json = JsonSerializable::toJson();
	writeNested(json, "item_info", item_info);
	writeList(json, "item_product_list", item_product_list);
	writeNested(json, "item_valid_text", item_valid_text);
	return json;
}

void BuyItemInfoRes::fromJson(const QJsonObject &json)
{
	JsonSerializable::fromJson(json);
	readNested(json, "item_info", item_info);
	readList(json, "item_product_list", item_product_list);
	readNested(json, "item_valid_text", item_valid_text);
}

} // namespace RES::ITEM
