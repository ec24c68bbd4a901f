/*
 * Declares the request for one part of the gift catalogue and the reply that holds its gifts. Each
 * field table is expanded by a record macro into members and Qt properties, so a row's name is at
 * once the C++ member and the JSON key. Plain fields travel through the base's property loop,
 * while the reply's list is handled by the list helpers.
 */
#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* One gift of the service's gift catalogue; the studio reads its effect and sound file addresses. */
#define GIFT_INFO_ITEM_FIELDS(F, N, L)        \
	F(int, gift_id)                       \
	F(int, type_cd)                       \
	F(int, event_month)                   \
	F(int, sort)                          \
	F(QString, effect_location)           \
	F(QString, is_donate)                 \
	F(QString, is_preview)                \
	F(QString, is_preview_close)          \
	F(QString, is_event)                  \
	F(int, duration_time)                 \
	F(QString, animation_type)            \
	F(QString, is_overlap)                \
	F(QString, is_another_effect_overlap) \
	F(QString, is_extend)                 \
	F(QString, is_vod_item)               \
	F(int, same_time_display_cnt)         \
	F(QString, is_sequence_play)          \
	F(QString, gift_managed_name)         \
	F(QString, gift_icon_img)             \
	F(int, gift_star_cnt)                 \
	F(QString, content_nm)                \
	F(int, combo_cooltime)                \
	F(int, total_stage)                   \
	F(int, stage_interval)                \
	F(int, stage_star_cnt)                \
	F(QString, width_preview_img)         \
	F(QString, height_preview_img)        \
	F(int, img_play_time)                 \
	F(QString, resource_file)             \
	F(QString, preview_file)              \
	F(QString, sound_file)                \
	F(QString, effect_meta_data)          \
	F(int, gift_state)
// Renaming a row changes the key that is read and written. In a new record, an absent or
// unconvertible value leaves 0 or an empty string.
class GiftInfoItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(GIFT_INFO_ITEM_FIELDS)
};

namespace REQ::CAST {

/* GET sites/<site>/broadcast-setting/bt-gift-info-list-v2: one type (and month, for the monthly type 3). */
#define GIFT_INFO_LIST_REQ_FIELDS(F, N, L) \
	F(int, type_cd)                    \
	F(int, event_month)                \
	F(QString, order, QStringLiteral("sort"))
// Every field is sent, set or not: with only type_cd set to 3, the JSON also holds event_month 0
// and order "sort".
class GiftInfoListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(GIFT_INFO_LIST_REQ_FIELDS)
};

} // namespace REQ::CAST

namespace RES::CAST {

/* The gifts of one catalogue type, in the service's order. */
#define GIFT_INFO_LIST_RES_FIELDS(F, N, L) L(GiftInfoItem, gift_info_list)
// The list's property is a read-only JSON view; change the member instead.
class GiftInfoListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(GIFT_INFO_LIST_RES_FIELDS)
};

} // namespace RES::CAST
