#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QString>

/* Whether a yes/no setting of the service reads as yes: trimmed and upper-cased, it equals "Y". */
bool isYesFlag(const QString &text);

/* The host's saved live settings; yes/no settings are "Y"/"N" texts (see isYesFlag). */
class UserStreamingInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_streaming_seq MEMBER user_streaming_seq)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString kind MEMBER kind)
	Q_PROPERTY(QString is_display MEMBER is_display)
	Q_PROPERTY(QString is_display_vod MEMBER is_display_vod)
	Q_PROPERTY(QString is_rec MEMBER is_rec)
	Q_PROPERTY(QString is_save MEMBER is_save)
	Q_PROPERTY(QString is_member_only MEMBER is_member_only)
	Q_PROPERTY(QString is_audio_only MEMBER is_audio_only)
	Q_PROPERTY(QString is_allow_video_chat MEMBER is_allow_video_chat)
	Q_PROPERTY(QString is_allow_chatting MEMBER is_allow_chatting)
	Q_PROPERTY(int allow_user_level MEMBER allow_user_level)
	Q_PROPERTY(int allow_fan_level MEMBER allow_fan_level)
	Q_PROPERTY(int allow_vip_level MEMBER allow_vip_level)
	Q_PROPERTY(QString is_donation MEMBER is_donation)
	Q_PROPERTY(qint64 donation_id MEMBER donation_id)
	Q_PROPERTY(QString is_program MEMBER is_program)
	Q_PROPERTY(qint64 program_id MEMBER program_id)
	Q_PROPERTY(int program_episode_no MEMBER program_episode_no)
	Q_PROPERTY(qint64 poster_id MEMBER poster_id)
	Q_PROPERTY(QString is_use_greetings MEMBER is_use_greetings)
	Q_PROPERTY(QString greetings_enter MEMBER greetings_enter)
	Q_PROPERTY(QString is_use_greetings_end MEMBER is_use_greetings_end)
	Q_PROPERTY(QString greetings_closing MEMBER greetings_closing)
	Q_PROPERTY(QString is_boilerplate_text MEMBER is_boilerplate_text)
	Q_PROPERTY(QString is_use_notice MEMBER is_use_notice)
	Q_PROPERTY(QString notice MEMBER notice)
	Q_PROPERTY(QString is_use_mission MEMBER is_use_mission)
	Q_PROPERTY(QString is_display_mission MEMBER is_display_mission)
	Q_PROPERTY(QString mission_sort_order MEMBER mission_sort_order)
	Q_PROPERTY(QString is_use_thumbnail MEMBER is_use_thumbnail)
	Q_PROPERTY(int thumbnail_type MEMBER thumbnail_type)
	Q_PROPERTY(QString thumbnail MEMBER thumbnail)
	Q_PROPERTY(int price MEMBER price)
	Q_PROPERTY(QString is_enter_notice MEMBER is_enter_notice)
	Q_PROPERTY(QString is_sponsor_audio MEMBER is_sponsor_audio)
	Q_PROPERTY(QString is_view_list MEMBER is_view_list)
	Q_PROPERTY(QString is_sponsor_list MEMBER is_sponsor_list)
	Q_PROPERTY(QString is_general_mc MEMBER is_general_mc)
	Q_PROPERTY(QString is_manager_list MEMBER is_manager_list)
	Q_PROPERTY(QString is_fanrank_list MEMBER is_fanrank_list)
	Q_PROPERTY(QString subject MEMBER subject)
	Q_PROPERTY(QString theme_cd MEMBER theme_cd)
	Q_PROPERTY(QString theme_sub_cd MEMBER theme_sub_cd)
	Q_PROPERTY(int max_viewer MEMBER max_viewer)
	Q_PROPERTY(QString is_adult MEMBER is_adult)
	Q_PROPERTY(QString passwd MEMBER passwd)
	Q_PROPERTY(QString stream_key MEMBER stream_key)
	Q_PROPERTY(QString hashtag MEMBER hashtag)
	Q_PROPERTY(int vozo_target_cd MEMBER vozo_target_cd)
	Q_PROPERTY(QString vozo_contest_yn MEMBER vozo_contest_yn)
	Q_PROPERTY(QString vozo_excel_yn MEMBER vozo_excel_yn)
	Q_PROPERTY(QString is_top_viewer MEMBER is_top_viewer)
	Q_PROPERTY(QString is_fanlank MEMBER is_fanlank)
	Q_PROPERTY(QString is_host_visit MEMBER is_host_visit)
	Q_PROPERTY(QString is_sponsor MEMBER is_sponsor)
	Q_PROPERTY(QString is_tts MEMBER is_tts)
	Q_PROPERTY(int allow_fan_chatting_level MEMBER allow_fan_chatting_level)
	Q_PROPERTY(qint64 vozo_broadcast_time MEMBER vozo_broadcast_time)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(QString mod_date MEMBER mod_date)

public:
	qint64 user_streaming_seq = 0;
	qint64 user_key = 0;
	QString kind;
	QString is_display;
	QString is_display_vod;
	QString is_rec;
	QString is_save;
	QString is_member_only;
	QString is_audio_only;
	QString is_allow_video_chat;
	QString is_allow_chatting;
	int allow_user_level = 0;
	int allow_fan_level = 0;
	int allow_vip_level = 0;
	QString is_donation;
	qint64 donation_id = 0;
	QString is_program;
	qint64 program_id = 0;
	int program_episode_no = 0;
	qint64 poster_id = 0;
	QString is_use_greetings;
	QString greetings_enter;
	QString is_use_greetings_end;
	QString greetings_closing;
	QString is_boilerplate_text;
	QString is_use_notice;
	QString notice;
	QString is_use_mission;
	QString is_display_mission;
	QString mission_sort_order;
	QString is_use_thumbnail;
	int thumbnail_type = 0;
	QString thumbnail;
	int price = 0;
	QString is_enter_notice;
	QString is_sponsor_audio;
	QString is_view_list;
	QString is_sponsor_list;
	QString is_general_mc;
	QString is_manager_list;
	QString is_fanrank_list;
	QString subject;
	QString theme_cd;
	QString theme_sub_cd;
	int max_viewer = 0;
	QString is_adult;
	QString passwd;
	QString stream_key;
	QString hashtag;
	int vozo_target_cd = 0;
	QString vozo_contest_yn;
	QString vozo_excel_yn;
	QString is_top_viewer;
	QString is_fanlank;
	QString is_host_visit;
	QString is_sponsor;
	QString is_tts;
	int allow_fan_chatting_level = 0;
	qint64 vozo_broadcast_time = 0;
	QString reg_date;
	QString mod_date;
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

/* One live topic. */
class VozoCategoryItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString group_cd MEMBER group_cd)
	Q_PROPERTY(QString group_nm MEMBER group_nm)
	Q_PROPERTY(QString code MEMBER code)
	Q_PROPERTY(QString code_nm MEMBER code_nm)
	Q_PROPERTY(QString code_description MEMBER code_description)

public:
	QString group_cd;
	QString group_nm;
	QString code;
	QString code_nm;
	QString code_description;
};

/* One greeting text of the live (the set-up windows send none). */
class GreetingTextItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int text_seq MEMBER text_seq)
	Q_PROPERTY(QString text MEMBER text)

public:
	int text_seq = 0;
	QString text;
};

/* One host chosen as MC of a contest or excel live. */
class ContestBJItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 bj_user_key MEMBER bj_user_key)

public:
	qint64 bj_user_key = 0;
};

/* A host as the contest search returns it; also one chosen MC. */
class BjListItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(int type_cd MEMBER type_cd)
	Q_PROPERTY(QString sex MEMBER sex)
	Q_PROPERTY(int bj_type_cd MEMBER bj_type_cd)
	Q_PROPERTY(int user_level MEMBER user_level)
	Q_PROPERTY(int vip_level MEMBER vip_level)
	Q_PROPERTY(int bj_level MEMBER bj_level)
	Q_PROPERTY(int bj_level_v2 MEMBER bj_level_v2)
	Q_PROPERTY(int host_level MEMBER host_level)
	Q_PROPERTY(int kob_level MEMBER kob_level)
	Q_PROPERTY(QString profile_css MEMBER profile_css)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(QString phone_country_num MEMBER phone_country_num)
	Q_PROPERTY(QString inapp_supporters_yn MEMBER inapp_supporters_yn)
	Q_PROPERTY(QString bj_profile_info MEMBER bj_profile_info)
	Q_PROPERTY(QString profile_id MEMBER profile_id)
	Q_PROPERTY(int ck_subscript_cnt MEMBER ck_subscript_cnt)
	Q_PROPERTY(int vozo_cnt MEMBER vozo_cnt)

public:
	qint64 user_key = 0;
	QString nick;
	int type_cd = 0;
	QString sex;
	int bj_type_cd = 0;
	int user_level = 0;
	int vip_level = 0;
	int bj_level = 0;
	int bj_level_v2 = 0;
	int host_level = 0;
	int kob_level = 0;
	QString profile_css;
	QString profile_info;
	QString phone_country_num;
	QString inapp_supporters_yn;
	QString bj_profile_info;
	QString profile_id;
	int ck_subscript_cnt = 0;
	int vozo_cnt = 0;
};

/* One entry of the host ranking. */
class RankingItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 ranking_sn MEMBER ranking_sn)
	Q_PROPERTY(qint64 site_key MEMBER site_key)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString date_type_cd MEMBER date_type_cd)
	Q_PROPERTY(int group_no MEMBER group_no)
	Q_PROPERTY(int btuc_su MEMBER btuc_su)
	Q_PROPERTY(int rank_no MEMBER rank_no)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(int user_type_cd MEMBER user_type_cd)
	Q_PROPERTY(int bj_type_cd MEMBER bj_type_cd)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_css MEMBER profile_css)
	Q_PROPERTY(int user_level MEMBER user_level)
	Q_PROPERTY(int vip_level MEMBER vip_level)
	Q_PROPERTY(int bj_level MEMBER bj_level)
	Q_PROPERTY(int vvip_level MEMBER vvip_level)
	Q_PROPERTY(int bj_level_v2 MEMBER bj_level_v2)
	Q_PROPERTY(int host_level MEMBER host_level)
	Q_PROPERTY(int kob_level MEMBER kob_level)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(QString bj_profile_info MEMBER bj_profile_info)
	Q_PROPERTY(QString profile_id MEMBER profile_id)
	Q_PROPERTY(int ck_subscript_cnt MEMBER ck_subscript_cnt)
	Q_PROPERTY(int vozo_cnt MEMBER vozo_cnt)
	Q_PROPERTY(int history_rank_no MEMBER history_rank_no)
	Q_PROPERTY(int report_cnt MEMBER report_cnt)
	Q_PROPERTY(int follower_cnt MEMBER follower_cnt)
	Q_PROPERTY(int fan_cnt MEMBER fan_cnt)
	Q_PROPERTY(int follow_cnt MEMBER follow_cnt)

public:
	qint64 ranking_sn = 0;
	qint64 site_key = 0;
	qint64 user_key = 0;
	QString date_type_cd;
	int group_no = 0;
	int btuc_su = 0;
	int rank_no = 0;
	QString reg_date;
	int user_type_cd = 0;
	int bj_type_cd = 0;
	QString nick;
	QString profile_css;
	int user_level = 0;
	int vip_level = 0;
	int bj_level = 0;
	int vvip_level = 0;
	int bj_level_v2 = 0;
	int host_level = 0;
	int kob_level = 0;
	QString profile_info;
	QString bj_profile_info;
	QString profile_id;
	int ck_subscript_cnt = 0;
	int vozo_cnt = 0;
	int history_rank_no = 0;
	int report_cnt = 0;
	int follower_cnt = 0;
	int fan_cnt = 0;
	int follow_cnt = 0;
};

namespace REQ::CAST {

/* Asks for the host's saved live settings (no fields). */
class VozoStreamSettingInfoReq : public JsonSerializable {
	Q_OBJECT
};

/* Asks for the host's highest fan grade (no fields). */
class VozoFanLevelReq : public JsonSerializable {
	Q_OBJECT
};

/* Asks for the live topics (no fields). */
class VozoCategoryListReq : public JsonSerializable {
	Q_OBJECT
};

/* Saves the host's live settings while no live runs. */
class UserBoilerplateTextReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString is_boilerplate_text MEMBER is_boilerplate_text)
	Q_PROPERTY(QVariantList datastring READ datastringVariant)
	Q_PROPERTY(QString vozo_contest_yn MEMBER vozo_contest_yn)
	Q_PROPERTY(QString vozo_excel_yn MEMBER vozo_excel_yn)
	Q_PROPERTY(QVariantList contest_bj READ contestBjVariant)
	Q_PROPERTY(QString is_adult MEMBER is_adult)
	Q_PROPERTY(QString kind MEMBER kind)
	Q_PROPERTY(int max_viewer MEMBER max_viewer)
	Q_PROPERTY(QString subject MEMBER subject)
	Q_PROPERTY(QString theme_cd MEMBER theme_cd)
	Q_PROPERTY(QString is_top_viewer MEMBER is_top_viewer)
	Q_PROPERTY(QString is_fanlank MEMBER is_fanlank)
	Q_PROPERTY(QString is_host_visit MEMBER is_host_visit)
	Q_PROPERTY(QString is_sponsor MEMBER is_sponsor)
	Q_PROPERTY(QString is_tts MEMBER is_tts)
	Q_PROPERTY(int allow_fan_chatting_level MEMBER allow_fan_chatting_level)
	Q_PROPERTY(qint64 vozo_broadcast_time MEMBER vozo_broadcast_time)
	Q_PROPERTY(QString passwd MEMBER passwd)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QString is_boilerplate_text;
	QList<QSharedPointer<GreetingTextItem>> datastring;
	QString vozo_contest_yn;
	QString vozo_excel_yn;
	QList<QSharedPointer<ContestBJItem>> contest_bj;
	QString is_adult = QStringLiteral("N");
	QString kind;
	int max_viewer = 0;
	QString subject;
	QString theme_cd;
	QString is_top_viewer = QStringLiteral("Y");
	QString is_fanlank = QStringLiteral("Y");
	QString is_host_visit = QStringLiteral("Y");
	QString is_sponsor = QStringLiteral("Y");
	QString is_tts = QStringLiteral("N");
	int allow_fan_chatting_level = 0;
	qint64 vozo_broadcast_time = 0;
	QString passwd;

private:
	QVariantList datastringVariant() const { return listVariant(datastring); }
	QVariantList contestBjVariant() const { return listVariant(contest_bj); }
};

/* Changes the settings a running live carries. */
class VozoSettingUpdateReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 bj_user_key MEMBER bj_user_key)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)
	Q_PROPERTY(int max_viewer MEMBER max_viewer)
	Q_PROPERTY(QString theme_cd MEMBER theme_cd)
	Q_PROPERTY(QString subject MEMBER subject)
	Q_PROPERTY(QString is_tts MEMBER is_tts)
	Q_PROPERTY(QString passwd MEMBER passwd)

public:
	qint64 bj_user_key = 0;
	qint64 vod_key = 0;
	int max_viewer = 100;
	QString theme_cd;
	QString subject;
	QString is_tts;
	QString passwd;
};

/* Searches hosts by nickname or ID for a contest. */
class ContestBjSearchReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString keyword MEMBER keyword)
	Q_PROPERTY(int limit MEMBER limit)
	Q_PROPERTY(int offset MEMBER offset)

public:
	QString keyword;
	int limit = 0;
	int offset = 0;
};

} // namespace REQ::CAST

namespace REQ::RANK {

/* Asks for the host ranking of a period. */
class HostRankingListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString date_type_cd MEMBER date_type_cd)
	Q_PROPERTY(int limit MEMBER limit)
	Q_PROPERTY(int offset MEMBER offset)

public:
	QString date_type_cd;
	int limit = 0;
	int offset = 0;
};

} // namespace REQ::RANK

namespace REQ::ITEM {

/* Spends one of the host's items. */
class ItemUseProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString mode MEMBER mode)
	Q_PROPERTY(QString gift_mode MEMBER gift_mode)
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString item_group_cd MEMBER item_group_cd)
	Q_PROPERTY(qint64 item_product_sn MEMBER item_product_sn)
	Q_PROPERTY(int effect_su MEMBER effect_su)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)
	Q_PROPERTY(qint64 target_user_key MEMBER target_user_key)
	Q_PROPERTY(int push_type_cd MEMBER push_type_cd)
	Q_PROPERTY(int push_send_type_cd MEMBER push_send_type_cd)
	Q_PROPERTY(QString push_title MEMBER push_title)
	Q_PROPERTY(QString push_content MEMBER push_content)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(int private_cd MEMBER private_cd)

public:
	QString mode;
	QString gift_mode = QStringLiteral("N");
	qint64 action_user_key = 0;
	int item_sn = 0;
	QString item_group_cd;
	qint64 item_product_sn = 0;
	int effect_su = 0;
	qint64 vod_key = 0;
	qint64 target_user_key = 0;
	int push_type_cd = 0;
	int push_send_type_cd = 0;
	QString push_title;
	QString push_content;
	QString nick;
	int private_cd = 0;
};

} // namespace REQ::ITEM

namespace RES::CAST {

/* The host's saved live settings; user_streaming_info stays null when the host has none. */
class VozoStreamSettingInfoRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant user_streaming_info READ userStreamingInfoVariant)
	Q_PROPERTY(QString vozo_server_address MEMBER vozo_server_address)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<UserStreamingInfo> user_streaming_info;
	QString vozo_server_address;

private:
	QVariant userStreamingInfoVariant() const
	{
		return user_streaming_info ? QVariant(user_streaming_info->toJson().toVariantMap()) : QVariant();
	}
};

/* The host's highest fan grade. */
class VozoFanLevelRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int max_fan_grade_rank MEMBER max_fan_grade_rank)

public:
	int max_fan_grade_rank = 0;
};

/* The live topics, in the service's order. */
class VozoCategoryListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList vozo_category_list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<VozoCategoryItem>> vozo_category_list;

private:
	QVariantList listVariantOf() const { return listVariant(vozo_category_list); }
};

/* Reply of the full save (no fields). */
class UserBoilerplateTextRes : public JsonSerializable {
	Q_OBJECT
};

/* Reply of the live update (no fields). */
class VozoSettingUpdateRes : public JsonSerializable {
	Q_OBJECT
};

/* Hosts matching a contest search. */
class ContestBjSearchRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int total_count MEMBER total_count)
	Q_PROPERTY(QVariantList bj_list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	int total_count = 0;
	QList<QSharedPointer<BjListItem>> bj_list;

private:
	QVariantList listVariantOf() const { return listVariant(bj_list); }
};

} // namespace RES::CAST

namespace RES::RANK {

/* One page of the host ranking. */
class HostRankingListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int total_count MEMBER total_count)
	Q_PROPERTY(QString more_yn MEMBER more_yn)
	Q_PROPERTY(QVariantList ranking_list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	int total_count = 0;
	QString more_yn;
	QList<QSharedPointer<RankingItem>> ranking_list;

private:
	QVariantList listVariantOf() const { return listVariant(ranking_list); }
};

} // namespace RES::RANK

namespace RES::ITEM {

/* Reply of an item use. */
class ItemUseProcRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_buy_sn MEMBER item_buy_sn)
	Q_PROPERTY(int item_use_sn MEMBER item_use_sn)

public:
	int item_buy_sn = 0;
	int item_use_sn = 0;
};

} // namespace RES::ITEM
