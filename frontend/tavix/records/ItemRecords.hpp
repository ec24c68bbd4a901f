#pragma once

#include "tavix/records/FieldLists.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/ItemInfo.hpp"
#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>

/* One entry of the item guide: an item's names, purchase guide lines and usage notes. */
#define GUIDE_ITEM_FIELDS(F, N, L)   \
	TAVIX_ITEM_NAMES(F, N, L)    \
	F(QString, package_yn)       \
	F(QString, basic_text)       \
	F(QString, buy_use_text)     \
	F(QString, gift_use_text)    \
	F(int, buy_guide_type)       \
	F(QString, buy_guide1_text)  \
	F(QString, buy_guide2_text)  \
	F(int, gift_guide_type)      \
	F(QString, gift_guide1_text) \
	F(QString, gift_guide2_text) \
	F(QString, pc_file_url)      \
	F(QString, mobile_file_url)
class GuideItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(GUIDE_ITEM_FIELDS)
};

/* One product of an item: a package that differs in quantity and, for the viewer boost, in size. */
#define ITEM_PRODUCT_FIELDS(F, N, L) \
	F(qint64, item_product_sn)   \
	F(int, item_sn)              \
	F(QString, master_yn)        \
	TAVIX_ITEM_PRODUCT_TERMS(F, N, L)
class ItemProduct : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_PRODUCT_FIELDS)
};

/* Validity texts of an item's purchase information. */
#define ITEM_VALID_TEXT_FIELDS(F, N, L) \
	F(int, item_valid_text_sn)      \
	F(int, item_sn)                 \
	F(QString, basic_text)          \
	F(QString, host_use_text)       \
	F(QString, guest_use_text)      \
	F(QString, use_text)
class ItemValidText : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_VALID_TEXT_FIELDS)
};

/* The host's unused boosts of one product. */
#define ITEM_BUY_HOLE_FIELDS(F, N, L) \
	F(int, item_sn)               \
	F(QString, item_group_cd)     \
	F(QString, item_nm)           \
	F(QString, item_en_nm)        \
	F(int, effect_su)             \
	F(qint64, item_product_sn)    \
	F(int, sum_unused_cnt)
class ItemBuyHole : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_BUY_HOLE_FIELDS)
};

namespace REQ::ITEM {

/* Asks for the item guide. */
class GuideItemListReq : public JsonSerializable {
	Q_OBJECT

public:
};

/* Asks for the host's items for a live. */
#define HOST_VOZO_ITEM_LIST_REQ_FIELDS(F, N, L) F(QString, vozo_mode)
class HostVozoItemListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(HOST_VOZO_ITEM_LIST_REQ_FIELDS)
};

/* Asks for an item's use log. */
#define ITEM_LOG_USE_DETAIL_LIST_REQ_FIELDS(F, N, L) F(int, item_sn)
class ItemLogUseDetailListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_LOG_USE_DETAIL_LIST_REQ_FIELDS)
};

/* Asks for an item's applications on the host's live. */
#define ITEM_USER_APPLY_REQ_FIELDS(F, N, L) \
	F(int, item_sn)                     \
	F(QString, use_yn)
class ItemUserApplyReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_USER_APPLY_REQ_FIELDS)
};

/* Asks for an item group's purchase information (the group travels in the path). */
class BuyItemInfoReq : public JsonSerializable {
	Q_OBJECT

public:
};

/* Asks for the host's unused holdings of an item. */
#define ITEM_BUY_HOLE_LIST_REQ_FIELDS(F, N, L) F(int, item_sn)
class ItemBuyHoleListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_BUY_HOLE_LIST_REQ_FIELDS)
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
#define HOST_VOZO_ITEM_LIST_RES_FIELDS(F, N, L) L(ItemInfo, host_vozo_item_list)
class HostVozoItemListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_MEMBER_NESTED_RECORD(HOST_VOZO_ITEM_LIST_RES_FIELDS)
};

/* An item's use log. */
#define ITEM_LOG_USE_DETAIL_LIST_RES_FIELDS(F, N, L) L(ItemInfo, item_log_use_detail_list)
class ItemLogUseDetailListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_MEMBER_NESTED_RECORD(ITEM_LOG_USE_DETAIL_LIST_RES_FIELDS)
};

/* An item's applications. */
#define ITEM_USER_APPLY_RES_FIELDS(F, N, L) L(ItemUseEnd, item_user_apply)
class ItemUserApplyRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_MEMBER_NESTED_RECORD(ITEM_USER_APPLY_RES_FIELDS)
};

/* The host's unused holdings (the key is spelled with a capital L). */
#define ITEM_BUY_HOLE_LIST_RES_FIELDS(F, N, L) L(ItemBuyHole, item_buy_hole_List)
class ItemBuyHoleListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_MEMBER_NESTED_RECORD(ITEM_BUY_HOLE_LIST_RES_FIELDS)
};

/* An item group's purchase information: the item, its products and validity texts. */
#define BUY_ITEM_INFO_RES_FIELDS(F, N, L) \
	F(int, star_cnt)                  \
	N(ItemInfo, item_info)            \
	L(ItemProduct, item_product_list) \
	N(ItemValidText, item_valid_text)
class BuyItemInfoRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_MEMBER_NESTED_RECORD(BUY_ITEM_INFO_RES_FIELDS)
};

/* Reply of an item's release. */
class ItemReleaseProcRes : public JsonSerializable {
	Q_OBJECT

public:
};

} // namespace RES::ITEM

namespace REQ::PAYMENT {

/* A star payment for one item product; every key is always sent. */
#define ITEM_STAR_USE_PROC_REQ_FIELDS(F, N, L) \
	F(QString, mode)                       \
	F(qint64, action_user_key)             \
	F(QString, target_code)                \
	F(int, item_sn)                        \
	F(QString, item_group_cd)              \
	F(qint64, item_product_sn)             \
	F(int, use_star)                       \
	F(qint64, bj_user_key)                 \
	F(qint64, vod_key)                     \
	TAVIX_ITEM_PUSH(F, N, L)
class ItemStarUseProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_STAR_USE_PROC_REQ_FIELDS)
};

} // namespace REQ::PAYMENT

namespace RES::PAYMENT {

/* Reply of a star payment: the host's balance after it. */
#define ITEM_STAR_USE_PROC_RES_FIELDS(F, N, L) F(int, user_star_cnt)
class ItemStarUseProcRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_STAR_USE_PROC_RES_FIELDS)
};

} // namespace RES::PAYMENT
