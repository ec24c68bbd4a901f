#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QString>

/* The host's live settings (the service state record only holds it). */
class UserStreamingInfo : public JsonSerializable {
	Q_OBJECT
};

/* How many stars the live received, and from how many uses. */
class StarCountInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int count_su MEMBER count_su)
	Q_PROPERTY(int total_use_star MEMBER total_use_star)

public:
	int count_su = 0;
	int total_use_star = 0;
};

/* One viewer's stars on the live. */
class StarUseItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int sum_star MEMBER sum_star)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(int fan_level MEMBER fan_level)
	Q_PROPERTY(int fan_level_sticker MEMBER fan_level_sticker)
	Q_PROPERTY(QString fan_grade_rank MEMBER fan_grade_rank)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(int type_cd MEMBER type_cd)
	Q_PROPERTY(int bj_type_cd MEMBER bj_type_cd)
	Q_PROPERTY(int user_level MEMBER user_level)
	Q_PROPERTY(int vip_level MEMBER vip_level)
	Q_PROPERTY(int bj_level MEMBER bj_level)
	Q_PROPERTY(int vvip_level MEMBER vvip_level)
	Q_PROPERTY(int bj_level_v2 MEMBER bj_level_v2)
	Q_PROPERTY(int host_level MEMBER host_level)
	Q_PROPERTY(int kob_level MEMBER kob_level)
	Q_PROPERTY(QString sex MEMBER sex)
	Q_PROPERTY(QString phone_country_num MEMBER phone_country_num)
	Q_PROPERTY(QString profile_css MEMBER profile_css)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(QString bj_profile_info MEMBER bj_profile_info)
	Q_PROPERTY(QString profile_id MEMBER profile_id)
	Q_PROPERTY(QString user_nick MEMBER user_nick)

public:
	int sum_star = 0;
	qint64 user_key = 0;
	int fan_level = 0;
	int fan_level_sticker = 0;
	QString fan_grade_rank;
	QString nick;
	int type_cd = 0;
	int bj_type_cd = 0;
	int user_level = 0;
	int vip_level = 0;
	int bj_level = 0;
	int vvip_level = 0;
	int bj_level_v2 = 0;
	int host_level = 0;
	int kob_level = 0;
	QString sex;
	QString phone_country_num;
	QString profile_css;
	QString profile_info;
	QString bj_profile_info;
	QString profile_id;
	QString user_nick;
};

namespace REQ::USER {

/* Asks for the host's favourites count (no fields). */
class FavoriteCountReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::USER

namespace REQ::CALCULATE {

/* Asks for the stars used on a live (no fields). */
class VozoVodStarUseListReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::CALCULATE

namespace RES::USER {

/* The host's favourites count. */
class FavoriteCountRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int total_count MEMBER total_count)

public:
	int total_count = 0;
};

} // namespace RES::USER

namespace RES::CALCULATE {

/* The stars used on a live: a summary and one row per viewer. */
class VozoVodStarUseListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int total_count MEMBER total_count)
	Q_PROPERTY(QVariant star_count_info READ starCountInfoVariant)
	Q_PROPERTY(QVariantList vozo_vod_star_use_list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	int total_count = 0;
	QSharedPointer<StarCountInfo> star_count_info;
	QList<QSharedPointer<StarUseItem>> vozo_vod_star_use_list;

private:
	QVariant starCountInfoVariant() const { return nestedVariant(star_count_info); }
	QVariantList listVariantOf() const { return listVariant(vozo_vod_star_use_list); }
};

} // namespace RES::CALCULATE
