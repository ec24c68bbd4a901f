#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* One donor of the live's gift star ranking. */
class GiftStarRankItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 log_sn MEMBER log_sn)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(int type_cd MEMBER type_cd)
	Q_PROPERTY(int gift_id MEMBER gift_id)
	Q_PROPERTY(QString gift_icon_img MEMBER gift_icon_img)
	Q_PROPERTY(int gift_star_cnt MEMBER gift_star_cnt)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_info MEMBER profile_info)

public:
	qint64 log_sn = 0;
	qint64 vod_key = 0;
	qint64 user_key = 0;
	int type_cd = 0;
	int gift_id = 0;
	QString gift_icon_img;
	int gift_star_cnt = 0;
	QString reg_date;
	QString nick;
	QString profile_info;
};

namespace REQ::CALCULATE {
/* GET sites/<site>/calculate/vozo-gift-sticker-list/<vodKey>: no fields. */
class VozoGiftStickerListReq : public JsonSerializable {
	Q_OBJECT
};
} // namespace REQ::CALCULATE

namespace RES::CALCULATE {
/* The live's donors by stars, best first. */
class VozoGiftStickerListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList vozo_gift_star_rank_list READ rankListVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<GiftStarRankItem>> vozo_gift_star_rank_list;

private:
	QVariantList rankListVariant() const { return listVariant(vozo_gift_star_rank_list); }
};
} // namespace RES::CALCULATE
