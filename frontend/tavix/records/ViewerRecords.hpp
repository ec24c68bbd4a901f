#pragma once

#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/JsonSerializable.hpp"

#include <QSharedPointer>
#include <QString>

/* One viewer now in the live. */
class UserListItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(int use_stars MEMBER use_stars)
	Q_PROPERTY(int fan_grade_rank MEMBER fan_grade_rank)
	Q_PROPERTY(int fan_level_sticker MEMBER fan_level_sticker)
	Q_PROPERTY(bool block MEMBER block)
	Q_PROPERTY(bool chat_block MEMBER chat_block)
	Q_PROPERTY(bool manager MEMBER manager)
	Q_PROPERTY(bool is_hide_user MEMBER is_hide_user)

public:
	qint64 user_key = 0;
	QString nick;
	QString profile_info;
	int use_stars = 0;
	int fan_grade_rank = 0;
	int fan_level_sticker = 0;
	bool block = false;
	bool chat_block = false;
	bool manager = false;
	bool is_hide_user = false;
};

/* One viewer of the live's top list by stars given. */
class TopUserItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(int use_stars MEMBER use_stars)
	Q_PROPERTY(int fan_grade_rank MEMBER fan_grade_rank)
	Q_PROPERTY(int fan_level_sticker MEMBER fan_level_sticker)
	Q_PROPERTY(bool block MEMBER block)
	Q_PROPERTY(bool chat_block MEMBER chat_block)
	Q_PROPERTY(bool is_hide_user MEMBER is_hide_user)

public:
	qint64 user_key = 0;
	QString nick;
	QString profile_info;
	int use_stars = 0;
	int fan_grade_rank = 0;
	int fan_level_sticker = 0;
	bool block = false;
	bool chat_block = false;
	bool is_hide_user = false;
};

/* One donation of the live's donation history. */
class VodBjStarItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int lusu_sn MEMBER lusu_sn)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString target_code MEMBER target_code)
	Q_PROPERTY(int use_star MEMBER use_star)
	Q_PROPERTY(int gift_type_cd MEMBER gift_type_cd)
	Q_PROPERTY(int gift_id MEMBER gift_id)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_css MEMBER profile_css)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(QString gift_icon_img MEMBER gift_icon_img)
	Q_PROPERTY(bool is_hide_user MEMBER is_hide_user)

public:
	int lusu_sn = 0;
	qint64 user_key = 0;
	QString target_code;
	int use_star = 0;
	int gift_type_cd = 0;
	int gift_id = 0;
	QString reg_date;
	QString nick;
	QString profile_css;
	QString profile_info;
	QString gift_icon_img;
	bool is_hide_user = false;
};

/* One favourite of the signed-in host. */
class FavoriteItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 favorite_sn MEMBER favorite_sn)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(qint64 target_user_key MEMBER target_user_key)
	Q_PROPERTY(QString user_push_yn MEMBER user_push_yn)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(QString fan_grade_rank MEMBER fan_grade_rank)
	Q_PROPERTY(int type_cd MEMBER type_cd)
	Q_PROPERTY(int bj_type_cd MEMBER bj_type_cd)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(int user_level MEMBER user_level)
	Q_PROPERTY(int vip_level MEMBER vip_level)
	Q_PROPERTY(int bj_level MEMBER bj_level)
	Q_PROPERTY(int vvip_level MEMBER vvip_level)
	Q_PROPERTY(int bj_level_v2 MEMBER bj_level_v2)
	Q_PROPERTY(int host_level MEMBER host_level)
	Q_PROPERTY(int kob_level MEMBER kob_level)
	Q_PROPERTY(QString sex MEMBER sex)
	Q_PROPERTY(QString phone_country_num MEMBER phone_country_num)
	Q_PROPERTY(QString state_memo MEMBER state_memo)
	Q_PROPERTY(QString bj_state_memo MEMBER bj_state_memo)
	Q_PROPERTY(QString profile_css MEMBER profile_css)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(QString bj_profile_info MEMBER bj_profile_info)
	Q_PROPERTY(QString profile_id MEMBER profile_id)

public:
	qint64 favorite_sn = 0;
	qint64 user_key = 0;
	qint64 target_user_key = 0;
	QString user_push_yn;
	QString reg_date;
	QString fan_grade_rank;
	int type_cd = 0;
	int bj_type_cd = 0;
	QString nick;
	int user_level = 0;
	int vip_level = 0;
	int bj_level = 0;
	int vvip_level = 0;
	int bj_level_v2 = 0;
	int host_level = 0;
	int kob_level = 0;
	QString sex;
	QString phone_country_num;
	QString state_memo;
	QString bj_state_memo;
	QString profile_css;
	QString profile_info;
	QString bj_profile_info;
	QString profile_id;
};

namespace REQ::STREAM {

class StreamUsersReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int limit MEMBER limit)
	Q_PROPERTY(qint64 last_id MEMBER last_id)

public:
	int limit = 0;
	qint64 last_id = 0;
};

class StreamTopUsersReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int limit MEMBER limit)
	Q_PROPERTY(qint64 offset MEMBER offset)

public:
	int limit = 0;
	qint64 offset = 0;
};

} // namespace REQ::STREAM

namespace REQ::CALCULATE {

class VodBjStarV1ListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int limit MEMBER limit)
	Q_PROPERTY(qint64 offset MEMBER offset)

public:
	int limit = 0;
	qint64 offset = 0;
};

} // namespace REQ::CALCULATE

namespace REQ::USER {

class FavoriteListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 offset MEMBER offset)
	Q_PROPERTY(int limit MEMBER limit)

public:
	qint64 offset = 0;
	int limit = 0;
};

} // namespace REQ::USER

namespace RES::STREAM {

class StreamUsersRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant meta READ metaVariant)
	Q_PROPERTY(QVariantList users READ usersVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<MetaInfo> meta;
	QList<QSharedPointer<UserListItem>> users;

private:
	QVariant metaVariant() const { return nestedVariant(meta); }
	QVariantList usersVariant() const { return listVariant(users); }
};

class StreamTopUsersRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant meta READ metaVariant)
	Q_PROPERTY(QVariantList users READ usersVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<MetaInfo> meta;
	QList<QSharedPointer<TopUserItem>> users;

private:
	QVariant metaVariant() const { return nestedVariant(meta); }
	QVariantList usersVariant() const { return listVariant(users); }
};

} // namespace RES::STREAM

namespace RES::CALCULATE {

/* The donation history; the list travels under "vod_bj_star_v1_list". */
class VodBjStarV1ListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant star_count_info READ starCountVariant)
	Q_PROPERTY(QVariantList vozo_vod_star_use_list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<StarCountInfo> star_count_info;
	QList<QSharedPointer<VodBjStarItem>> vozo_vod_star_use_list;

private:
	QVariant starCountVariant() const { return nestedVariant(star_count_info); }
	QVariantList listVariantOf() const { return listVariant(vozo_vod_star_use_list); }
};

} // namespace RES::CALCULATE

namespace RES::USER {

class FavoriteListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList favorite_list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<FavoriteItem>> favorite_list;

private:
	QVariantList listVariantOf() const { return listVariant(favorite_list); }
};

} // namespace RES::USER
