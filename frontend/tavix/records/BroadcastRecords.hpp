#pragma once

#include "tavix/records/FieldLists.hpp"
#include "tavix/records/JsonSerializable.hpp"

#include <QString>

/* Whether a yes/no setting of the service reads as yes: trimmed and upper-cased, it equals "Y". */
bool isYesFlag(const QString &text);

/* The host's saved live settings; yes/no settings are "Y"/"N" texts (see isYesFlag). */
#define USER_STREAMING_INFO_FIELDS(F, N, L) \
	F(qint64, user_streaming_seq)       \
	F(qint64, user_key)                 \
	F(QString, kind)                    \
	F(QString, is_display)              \
	F(QString, is_display_vod)          \
	F(QString, is_rec)                  \
	F(QString, is_save)                 \
	F(QString, is_member_only)          \
	F(QString, is_audio_only)           \
	F(QString, is_allow_video_chat)     \
	F(QString, is_allow_chatting)       \
	F(int, allow_user_level)            \
	F(int, allow_fan_level)             \
	F(int, allow_vip_level)             \
	F(QString, is_donation)             \
	F(qint64, donation_id)              \
	F(QString, is_program)              \
	F(qint64, program_id)               \
	F(int, program_episode_no)          \
	F(qint64, poster_id)                \
	F(QString, is_use_greetings)        \
	F(QString, greetings_enter)         \
	F(QString, is_use_greetings_end)    \
	F(QString, greetings_closing)       \
	F(QString, is_boilerplate_text)     \
	F(QString, is_use_notice)           \
	F(QString, notice)                  \
	F(QString, is_use_mission)          \
	F(QString, is_display_mission)      \
	F(QString, mission_sort_order)      \
	F(QString, is_use_thumbnail)        \
	F(int, thumbnail_type)              \
	F(QString, thumbnail)               \
	F(int, price)                       \
	F(QString, is_enter_notice)         \
	F(QString, is_sponsor_audio)        \
	F(QString, is_view_list)            \
	F(QString, is_sponsor_list)         \
	F(QString, is_general_mc)           \
	F(QString, is_manager_list)         \
	F(QString, is_fanrank_list)         \
	F(QString, subject)                 \
	F(QString, theme_cd)                \
	F(QString, theme_sub_cd)            \
	F(int, max_viewer)                  \
	F(QString, is_adult)                \
	F(QString, passwd)                  \
	F(QString, stream_key)              \
	F(QString, hashtag)                 \
	F(int, vozo_target_cd)              \
	F(QString, vozo_contest_yn)         \
	F(QString, vozo_excel_yn)           \
	F(QString, is_top_viewer)           \
	F(QString, is_fanlank)              \
	F(QString, is_host_visit)           \
	F(QString, is_sponsor)              \
	F(QString, is_tts)                  \
	F(int, allow_fan_chatting_level)    \
	F(qint64, vozo_broadcast_time)      \
	F(QString, reg_date)                \
	F(QString, mod_date)
class UserStreamingInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(USER_STREAMING_INFO_FIELDS)
};

/* How many stars the live received, and from how many uses. */
#define STAR_COUNT_INFO_FIELDS(F, N, L) \
	F(int, count_su)                \
	F(int, total_use_star)
class StarCountInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STAR_COUNT_INFO_FIELDS)
};

/* One viewer's stars on the live. */
#define STAR_USE_ITEM_FIELDS(F, N, L)     \
	F(int, sum_star)                  \
	F(qint64, user_key)               \
	F(int, fan_level)                 \
	F(int, fan_level_sticker)         \
	F(QString, fan_grade_rank)        \
	F(QString, nick)                  \
	F(int, type_cd)                   \
	F(int, bj_type_cd)                \
	TAVIX_USER_LEVELS(F, N, L)        \
	F(QString, sex)                   \
	F(QString, phone_country_num)     \
	F(QString, profile_css)           \
	TAVIX_USER_PROFILE_LINKS(F, N, L) \
	F(QString, user_nick)
class StarUseItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STAR_USE_ITEM_FIELDS)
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
#define FAVORITE_COUNT_RES_FIELDS(F, N, L) F(int, total_count)
class FavoriteCountRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(FAVORITE_COUNT_RES_FIELDS)
};

} // namespace RES::USER

namespace RES::CALCULATE {

/* The stars used on a live: a summary and one row per viewer. */
#define VOZO_VOD_STAR_USE_LIST_RES_FIELDS(F, N, L) \
	F(int, total_count)                        \
	N(StarCountInfo, star_count_info)          \
	L(StarUseItem, vozo_vod_star_use_list)
class VozoVodStarUseListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_TAKEN_RECORD(VOZO_VOD_STAR_USE_LIST_RES_FIELDS)
};

} // namespace RES::CALCULATE

/* One live topic. */
class VozoCategoryItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(TAVIX_CODE_ITEM)
};

/* One greeting text of the live (the set-up windows send none). */
#define GREETING_TEXT_ITEM_FIELDS(F, N, L) \
	F(int, text_seq)                   \
	F(QString, text)
class GreetingTextItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(GREETING_TEXT_ITEM_FIELDS)
};

/* One host chosen as MC of a contest or excel live. */
#define CONTEST_BJ_ITEM_FIELDS(F, N, L) F(qint64, bj_user_key)
class ContestBJItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CONTEST_BJ_ITEM_FIELDS)
};

/* A host as the contest search returns it; also one chosen MC. */
#define BJ_LIST_ITEM_FIELDS(F, N, L)    \
	F(qint64, user_key)             \
	F(QString, nick)                \
	F(int, type_cd)                 \
	F(QString, sex)                 \
	F(int, bj_type_cd)              \
	F(int, user_level)              \
	F(int, vip_level)               \
	F(int, bj_level)                \
	F(int, bj_level_v2)             \
	F(int, host_level)              \
	F(int, kob_level)               \
	F(QString, profile_css)         \
	F(QString, profile_info)        \
	F(QString, phone_country_num)   \
	F(QString, inapp_supporters_yn) \
	F(QString, bj_profile_info)     \
	F(QString, profile_id)          \
	F(int, ck_subscript_cnt)        \
	F(int, vozo_cnt)
class BjListItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(BJ_LIST_ITEM_FIELDS)
};

/* One entry of the host ranking. */
#define RANKING_ITEM_FIELDS(F, N, L)      \
	F(qint64, ranking_sn)             \
	F(qint64, site_key)               \
	F(qint64, user_key)               \
	F(QString, date_type_cd)          \
	F(int, group_no)                  \
	F(int, btuc_su)                   \
	F(int, rank_no)                   \
	F(QString, reg_date)              \
	F(int, user_type_cd)              \
	F(int, bj_type_cd)                \
	F(QString, nick)                  \
	F(QString, profile_css)           \
	TAVIX_USER_LEVELS(F, N, L)        \
	TAVIX_USER_PROFILE_LINKS(F, N, L) \
	F(int, ck_subscript_cnt)          \
	F(int, vozo_cnt)                  \
	F(int, history_rank_no)           \
	F(int, report_cnt)                \
	F(int, follower_cnt)              \
	F(int, fan_cnt)                   \
	F(int, follow_cnt)
class RankingItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(RANKING_ITEM_FIELDS)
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
#define USER_BOILERPLATE_TEXT_REQ_FIELDS(F, N, L)      \
	F(QString, is_boilerplate_text)                \
	L(GreetingTextItem, datastring)                \
	F(QString, vozo_contest_yn)                    \
	F(QString, vozo_excel_yn)                      \
	L(ContestBJItem, contest_bj)                   \
	F(QString, is_adult, QStringLiteral("N"))      \
	F(QString, kind)                               \
	F(int, max_viewer)                             \
	F(QString, subject)                            \
	F(QString, theme_cd)                           \
	F(QString, is_top_viewer, QStringLiteral("Y")) \
	F(QString, is_fanlank, QStringLiteral("Y"))    \
	F(QString, is_host_visit, QStringLiteral("Y")) \
	F(QString, is_sponsor, QStringLiteral("Y"))    \
	F(QString, is_tts, QStringLiteral("N"))        \
	F(int, allow_fan_chatting_level)               \
	F(qint64, vozo_broadcast_time)                 \
	F(QString, passwd)
class UserBoilerplateTextReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(USER_BOILERPLATE_TEXT_REQ_FIELDS)
};

/* Changes the settings a running live carries. */
#define VOZO_SETTING_UPDATE_REQ_FIELDS(F, N, L) \
	F(qint64, bj_user_key)                  \
	F(qint64, vod_key)                      \
	F(int, max_viewer, 100)                 \
	F(QString, theme_cd)                    \
	F(QString, subject)                     \
	F(QString, is_tts)                      \
	F(QString, passwd)
class VozoSettingUpdateReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(VOZO_SETTING_UPDATE_REQ_FIELDS)
};

/* Searches hosts by nickname or ID for a contest. */
#define CONTEST_BJ_SEARCH_REQ_FIELDS(F, N, L) \
	F(QString, keyword)                   \
	F(int, limit)                         \
	F(int, offset)
class ContestBjSearchReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CONTEST_BJ_SEARCH_REQ_FIELDS)
};

} // namespace REQ::CAST

namespace REQ::RANK {

/* Asks for the host ranking of a period. */
#define HOST_RANKING_LIST_REQ_FIELDS(F, N, L) \
	F(QString, date_type_cd)              \
	F(int, limit)                         \
	F(int, offset)
class HostRankingListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(HOST_RANKING_LIST_REQ_FIELDS)
};

} // namespace REQ::RANK

namespace REQ::ITEM {

/* Spends one of the host's items. */
#define ITEM_USE_PROC_REQ_FIELDS(F, N, L)          \
	F(QString, mode)                           \
	F(QString, gift_mode, QStringLiteral("N")) \
	F(qint64, action_user_key)                 \
	F(int, item_sn)                            \
	F(QString, item_group_cd)                  \
	F(qint64, item_product_sn)                 \
	F(int, effect_su)                          \
	F(qint64, vod_key)                         \
	F(qint64, target_user_key)                 \
	TAVIX_ITEM_PUSH(F, N, L)
class ItemUseProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_USE_PROC_REQ_FIELDS)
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
	/* Read through the property system, the settings are a map, or no value when the host has none. */
	QVariant userStreamingInfoVariant() const
	{
		return user_streaming_info ? QVariant(user_streaming_info->toJson().toVariantMap()) : QVariant();
	}
};

/* The host's highest fan grade. */
#define VOZO_FAN_LEVEL_RES_FIELDS(F, N, L) F(int, max_fan_grade_rank)
class VozoFanLevelRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(VOZO_FAN_LEVEL_RES_FIELDS)
};

/* The live topics, in the service's order. */
#define VOZO_CATEGORY_LIST_RES_FIELDS(F, N, L) L(VozoCategoryItem, vozo_category_list)
class VozoCategoryListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(VOZO_CATEGORY_LIST_RES_FIELDS)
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
#define CONTEST_BJ_SEARCH_RES_FIELDS(F, N, L) \
	F(int, total_count)                   \
	L(BjListItem, bj_list)
class ContestBjSearchRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_TAKEN_RECORD(CONTEST_BJ_SEARCH_RES_FIELDS)
};

} // namespace RES::CAST

namespace RES::RANK {

/* One page of the host ranking. */
#define HOST_RANKING_LIST_RES_FIELDS(F, N, L) \
	F(int, total_count)                   \
	F(QString, more_yn)                   \
	L(RankingItem, ranking_list)
class HostRankingListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_TAKEN_RECORD(HOST_RANKING_LIST_RES_FIELDS)
};

} // namespace RES::RANK

namespace RES::ITEM {

/* Reply of an item use. */
#define ITEM_USE_PROC_RES_FIELDS(F, N, L) \
	F(int, item_buy_sn)               \
	F(int, item_use_sn)
class ItemUseProcRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_USE_PROC_RES_FIELDS)
};

} // namespace RES::ITEM
