#pragma once

#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/ItemInfo.hpp"
#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>

/* One entry of the item guide: an item's names, purchase guide lines and usage notes. */
class GuideItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString item_group_cd MEMBER item_group_cd)
	Q_PROPERTY(QString item_group_nm MEMBER item_group_nm)
	Q_PROPERTY(QString item_nm MEMBER item_nm)
	Q_PROPERTY(QString item_en_nm MEMBER item_en_nm)
	Q_PROPERTY(QString item_description MEMBER item_description)
	Q_PROPERTY(QString package_yn MEMBER package_yn)
	Q_PROPERTY(QString basic_text MEMBER basic_text)
	Q_PROPERTY(QString buy_use_text MEMBER buy_use_text)
	Q_PROPERTY(QString gift_use_text MEMBER gift_use_text)
	Q_PROPERTY(int buy_guide_type MEMBER buy_guide_type)
	Q_PROPERTY(QString buy_guide1_text MEMBER buy_guide1_text)
	Q_PROPERTY(QString buy_guide2_text MEMBER buy_guide2_text)
	Q_PROPERTY(int gift_guide_type MEMBER gift_guide_type)
	Q_PROPERTY(QString gift_guide1_text MEMBER gift_guide1_text)
	Q_PROPERTY(QString gift_guide2_text MEMBER gift_guide2_text)
	Q_PROPERTY(QString pc_file_url MEMBER pc_file_url)
	Q_PROPERTY(QString mobile_file_url MEMBER mobile_file_url)

public:
	int item_sn = 0;
	QString item_group_cd;
	QString item_group_nm;
	QString item_nm;
	QString item_en_nm;
	QString item_description;
	QString package_yn;
	QString basic_text;
	QString buy_use_text;
	QString gift_use_text;
	int buy_guide_type = 0;
	QString buy_guide1_text;
	QString buy_guide2_text;
	int gift_guide_type = 0;
	QString gift_guide1_text;
	QString gift_guide2_text;
	QString pc_file_url;
	QString mobile_file_url;
};

/* One product of an item: a package that differs in quantity and, for the viewer boost, in size. */
class ItemProduct : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 item_product_sn MEMBER item_product_sn)
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString master_yn MEMBER master_yn)
	Q_PROPERTY(QString hot_pick_yn MEMBER hot_pick_yn)
	Q_PROPERTY(int product_su MEMBER product_su)
	Q_PROPERTY(int effect_type_cd MEMBER effect_type_cd)
	Q_PROPERTY(int effect_su MEMBER effect_su)
	Q_PROPERTY(int unit MEMBER unit)
	Q_PROPERTY(int surtax_su MEMBER surtax_su)
	Q_PROPERTY(int total_amount MEMBER total_amount)
	Q_PROPERTY(int pg_price MEMBER pg_price)
	Q_PROPERTY(int star_price MEMBER star_price)
	Q_PROPERTY(QString aos_product_id MEMBER aos_product_id)
	Q_PROPERTY(int aos_price MEMBER aos_price)
	Q_PROPERTY(QString ios_product_id MEMBER ios_product_id)
	Q_PROPERTY(int ios_price MEMBER ios_price)

public:
	qint64 item_product_sn = 0;
	int item_sn = 0;
	QString master_yn;
	QString hot_pick_yn;
	int product_su = 0;
	int effect_type_cd = 0;
	int effect_su = 0;
	int unit = 0;
	int surtax_su = 0;
	int total_amount = 0;
	int pg_price = 0;
	int star_price = 0;
	QString aos_product_id;
	int aos_price = 0;
	QString ios_product_id;
	int ios_price = 0;
};

/* Validity texts of an item's purchase information. */
class ItemValidText : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_valid_text_sn MEMBER item_valid_text_sn)
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString basic_text MEMBER basic_text)
	Q_PROPERTY(QString host_use_text MEMBER host_use_text)
	Q_PROPERTY(QString guest_use_text MEMBER guest_use_text)
	Q_PROPERTY(QString use_text MEMBER use_text)

public:
	int item_valid_text_sn = 0;
	int item_sn = 0;
	QString basic_text;
	QString host_use_text;
	QString guest_use_text;
	QString use_text;
};

/* The host's unused boosts of one product. */
class ItemBuyHole : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString item_group_cd MEMBER item_group_cd)
	Q_PROPERTY(QString item_nm MEMBER item_nm)
	Q_PROPERTY(QString item_en_nm MEMBER item_en_nm)
	Q_PROPERTY(int effect_su MEMBER effect_su)
	Q_PROPERTY(qint64 item_product_sn MEMBER item_product_sn)
	Q_PROPERTY(int sum_unused_cnt MEMBER sum_unused_cnt)

public:
	int item_sn = 0;
	QString item_group_cd;
	QString item_nm;
	QString item_en_nm;
	int effect_su = 0;
	qint64 item_product_sn = 0;
	int sum_unused_cnt = 0;
};

namespace REQ::ITEM {

/* Asks for the item guide. */
class GuideItemListReq : public JsonSerializable {
	Q_OBJECT

public:
};

/* Asks for the host's items for a live. */
class HostVozoItemListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString vozo_mode MEMBER vozo_mode)

public:
	QString vozo_mode;
};

/* Asks for an item's use log. */
class ItemLogUseDetailListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_sn MEMBER item_sn)

public:
	int item_sn = 0;
};

/* Asks for an item's applications on the host's live. */
class ItemUserApplyReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString use_yn MEMBER use_yn)

public:
	int item_sn = 0;
	QString use_yn;
};

/* Asks for an item group's purchase information (the group travels in the path). */
class BuyItemInfoReq : public JsonSerializable {
	Q_OBJECT

public:
};

/* Asks for the host's unused holdings of an item. */
class ItemBuyHoleListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_sn MEMBER item_sn)

public:
	int item_sn = 0;
};

/* Ends an applied item (the application travels in the path). */
class ItemReleaseProcReq : public JsonSerializable {
	Q_OBJECT

public:
};

} // namespace REQ::ITEM

namespace RES::ITEM {

/* The item guide; the list may come under "guide_item_list" or "guide_item_iist". */
class GuideItemListRes : public JsonSerializable {
	Q_OBJECT

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<GuideItem>> guide_item_list;
};

/* The host's items for a live, in display order. */
class HostVozoItemListRes : public JsonSerializable {
	Q_OBJECT

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ItemInfo>> host_vozo_item_list;
};

/* An item's use log. */
class ItemLogUseDetailListRes : public JsonSerializable {
	Q_OBJECT

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ItemInfo>> item_log_use_detail_list;
};

/* An item's applications. */
class ItemUserApplyRes : public JsonSerializable {
	Q_OBJECT

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ItemUseEnd>> item_user_apply;
};

/* The host's unused holdings (the key is spelled with a capital L). */
class ItemBuyHoleListRes : public JsonSerializable {
	Q_OBJECT

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ItemBuyHole>> item_buy_hole_List;
};

/* An item group's purchase information: the item, its products and validity texts. */
class BuyItemInfoRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int star_cnt MEMBER star_cnt)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	int star_cnt = 0;
	QSharedPointer<ItemInfo> item_info;
	QList<QSharedPointer<ItemProduct>> item_product_list;
	QSharedPointer<ItemValidText> item_valid_text;
};

/* Reply of an item's release. */
class ItemReleaseProcRes : public JsonSerializable {
	Q_OBJECT

public:
};

} // namespace RES::ITEM

namespace REQ::PAYMENT {

/* A star payment for one item product; every key is always sent. */
class ItemStarUseProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString mode MEMBER mode)
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(QString target_code MEMBER target_code)
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString item_group_cd MEMBER item_group_cd)
	Q_PROPERTY(qint64 item_product_sn MEMBER item_product_sn)
	Q_PROPERTY(int use_star MEMBER use_star)
	Q_PROPERTY(qint64 bj_user_key MEMBER bj_user_key)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)
	Q_PROPERTY(int push_type_cd MEMBER push_type_cd)
	Q_PROPERTY(int push_send_type_cd MEMBER push_send_type_cd)
	Q_PROPERTY(QString push_title MEMBER push_title)
	Q_PROPERTY(QString push_content MEMBER push_content)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(int private_cd MEMBER private_cd)

public:
	QString mode;
	qint64 action_user_key = 0;
	QString target_code;
	int item_sn = 0;
	QString item_group_cd;
	qint64 item_product_sn = 0;
	int use_star = 0;
	qint64 bj_user_key = 0;
	qint64 vod_key = 0;
	int push_type_cd = 0;
	int push_send_type_cd = 0;
	QString push_title;
	QString push_content;
	QString nick;
	int private_cd = 0;
};

} // namespace REQ::PAYMENT

namespace RES::PAYMENT {

/* Reply of a star payment: the host's balance after it. */
class ItemStarUseProcRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int user_star_cnt MEMBER user_star_cnt)

public:
	int user_star_cnt = 0;
};

} // namespace RES::PAYMENT
