#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* One donor of the live's gift star ranking. */
#define GIFT_STAR_RANK_ITEM_FIELDS(F, N, L) \
	F(qint64, log_sn)                   \
	F(qint64, vod_key)                  \
	F(qint64, user_key)                 \
	F(int, type_cd)                     \
	F(int, gift_id)                     \
	F(QString, gift_icon_img)           \
	F(int, gift_star_cnt)               \
	F(QString, reg_date)                \
	F(QString, nick)                    \
	F(QString, profile_info)
class GiftStarRankItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(GIFT_STAR_RANK_ITEM_FIELDS)
};

namespace REQ::CALCULATE {
/* GET sites/<site>/calculate/vozo-gift-sticker-list/<vodKey>: no fields. */
class VozoGiftStickerListReq : public JsonSerializable {
	Q_OBJECT
};
} // namespace REQ::CALCULATE

namespace RES::CALCULATE {
/* The live's donors by stars, best first. */
#define VOZO_GIFT_STICKER_LIST_RES_FIELDS(F, N, L) L(GiftStarRankItem, vozo_gift_star_rank_list)
class VozoGiftStickerListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(VOZO_GIFT_STICKER_LIST_RES_FIELDS)
};
} // namespace RES::CALCULATE
