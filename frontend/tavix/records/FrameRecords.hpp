#pragma once

#include "tavix/records/FieldLists.hpp"
#include "tavix/records/JsonSerializable.hpp"

#include <QString>

/* The latest version entry of the app. */
#define APP_VERSION_INFO_FIELDS(F, N, L) \
	F(qint64, avi_id)                \
	F(qint64, avi_site_key)          \
	F(QString, avi_platform)         \
	F(QString, avi_store_type)       \
	F(int, avi_version_code)         \
	F(QString, avi_version_name)     \
	F(QString, avi_package_name)     \
	F(int, avi_state)                \
	F(QString, avi_force_update)     \
	F(QString, avi_msg_title)        \
	F(QString, avi_msg_contents)     \
	F(QString, avi_msg_proc)         \
	F(QString, avi_msg_url)          \
	F(QString, avi_down_url)         \
	F(QString, avi_create_dt)        \
	F(QString, avi_update_dt)        \
	F(qint64, au_key)
class AppVersionInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(APP_VERSION_INFO_FIELDS)
};

/* The failure code of a refused live. */
#define ERROR_INFO_FIELDS(F, N, L) F(QString, code)
class ErrorInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ERROR_INFO_FIELDS)
};

/* The failure part of a create-live reply. */
#define STREAM_META_INFO_FIELDS(F, N, L) N(ErrorInfo, error)
class StreamMetaInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(STREAM_META_INFO_FIELDS)
};

/* The failure text of a join. */
#define META_INFO_FIELDS(F, N, L) F(QString, error)
class MetaInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(META_INFO_FIELDS)
};

/* A live refused by sanction. */
#define STREAM_SANCTION_INFO_FIELDS(F, N, L) \
	F(QString, title)                    \
	F(QString, content)                  \
	F(QString, sanction_type_cd)         \
	F(QString, start_at)                 \
	F(QString, end_at)
class StreamSanctionInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STREAM_SANCTION_INFO_FIELDS)
};

/* A created live: its key and push address. */
#define STREAM_INFO_FIELDS(F, N, L) \
	F(qint64, vod_key)          \
	F(QString, rtmp_push_url)
class StreamInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STREAM_INFO_FIELDS)
};

/* The joined live. */
#define STREAM_BASE_INFO_FIELDS(F, N, L) \
	F(QString, nick)                 \
	F(QString, bj_profile_info)      \
	F(QString, title)                \
	F(qint64, start_at)              \
	F(qint64, end_at)                \
	F(QString, pull_url)
class StreamBaseInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STREAM_BASE_INFO_FIELDS)
};

/* A restriction of the joined live. */
#define RESTRICT_INFO_FIELDS(F, N, L) \
	F(bool, state)                \
	F(QString, msg)
class RestrictInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(RESTRICT_INFO_FIELDS)
};

/* When a contest runs. */
#define CONTEST_INFO_FIELDS(F, N, L) \
	F(qint64, start_at)          \
	F(qint64, duration)
class ContestInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CONTEST_INFO_FIELDS)
};

/* One contestant. */
#define CONTEST_USER_ITEM_FIELDS(F, N, L) \
	F(qint64, user_key)               \
	F(QString, nick)                  \
	F(QString, profile_info)          \
	F(bool, is_master)                \
	F(int, star_cnt)
class ContestUserItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CONTEST_USER_ITEM_FIELDS)
};

/* The contest of the joined live. */
#define CONTEST_FIELDS(F, N, L) \
	N(ContestInfo, info)    \
	L(ContestUserItem, list)
class Contest : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(CONTEST_FIELDS)
};

/* An item the user has active. */
#define USER_ITEM_INFO_FIELDS(F, N, L) \
	F(int, item_id)                \
	F(QString, effect_code)        \
	F(QString, effect_meta)        \
	F(QString, limit_date)         \
	F(int, decorate_random_id)
class UserItemInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(USER_ITEM_INFO_FIELDS)
};

/* One item in use on the live. */
#define ITEM_USE_END_FIELDS(F, N, L)  \
	F(qint64, item_user_apply_sn) \
	F(int, item_sn)               \
	F(QString, apply_start_date)  \
	F(QString, apply_end_date)    \
	F(int, effect_type_cd)        \
	F(int, effect_su)             \
	F(qint64, target_user_key)    \
	F(QString, nick)              \
	F(QString, use_yn)            \
	F(QString, item_group_cd)     \
	F(QString, item_nm)           \
	F(QString, item_en_nm)
class ItemUseEnd : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(ITEM_USE_END_FIELDS)
};

namespace REQ::INITIALIZE {

/* Asks for the latest app version of a platform. */
#define LAST_APP_VERSION_REQ_FIELDS(F, N, L) F(QString, platform, QStringLiteral("P"))
class LastAppVersionReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(LAST_APP_VERSION_REQ_FIELDS)
};

} // namespace REQ::INITIALIZE

namespace REQ::SOCKET {

/* Asks for the chat connection (no fields). */
class ConnectSocketReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::SOCKET

namespace REQ::STREAM {

/* Creates a live with the output size. */
#define CREATE_STREAM_REQ_FIELDS(F, N, L) \
	F(int, video_width)               \
	F(int, video_height)              \
	F(int, device_type)
class CreateStreamReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CREATE_STREAM_REQ_FIELDS)
};

/* Ends a live (no fields). */
class DestroyStreamReq : public JsonSerializable {
	Q_OBJECT
};

/* Joins the created live. */
#define JOIN_STREAM_REQ_FIELDS(F, N, L) \
	F(QString, passwd)              \
	F(bool, apply_hide_user)
class JoinStreamReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(JOIN_STREAM_REQ_FIELDS)
};

} // namespace REQ::STREAM

namespace REQ::USER {

/* Asks for a user's details (no fields). */
class UserSimpleInfoReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::USER

namespace REQ::ITEM {

/* Asks for the items in use (no fields). */
class UserItemUseListReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::ITEM

namespace RES::INITIALIZE {

/* The latest app version. */
#define LAST_APP_VERSION_RES_FIELDS(F, N, L) N(AppVersionInfo, latestAppVersionInfo)
class LastAppVersionRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(LAST_APP_VERSION_RES_FIELDS)
};

} // namespace RES::INITIALIZE

namespace RES::SOCKET {

/* The chat server's host and the chat connection's token. */
#define CONNECT_SOCKET_RES_FIELDS(F, N, L) \
	F(QString, socket_host)            \
	F(QString, token)
class ConnectSocketRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CONNECT_SOCKET_RES_FIELDS)
};

} // namespace RES::SOCKET

namespace RES::STREAM {

/* A create-live reply: "sanction" refuses, "stream" is the created live, otherwise "meta" says why it failed. */
#define CREATE_STREAM_RES_FIELDS(F, N, L) \
	N(StreamMetaInfo, meta)           \
	N(StreamSanctionInfo, sanction)   \
	N(StreamInfo, stream)
class CreateStreamRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(CREATE_STREAM_RES_FIELDS)
};

/* Reply of ending a live (no fields). */
class DestroyStreamRes : public JsonSerializable {
	Q_OBJECT
};

/* A join reply: "meta" means the join failed. */
#define JOIN_STREAM_RES_FIELDS(F, N, L) \
	N(MetaInfo, meta)               \
	N(StreamBaseInfo, stream)       \
	N(RestrictInfo, restrict)       \
	N(Contest, contest)
class JoinStreamRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(JOIN_STREAM_RES_FIELDS)
};

} // namespace RES::STREAM

namespace RES::USER {

/* A user's details and active items. */
#define USER_SIMPLE_INFO_RES_FIELDS(F, N, L) \
	TAVIX_USER_ACCOUNT(F, N, L)          \
	TAVIX_USER_PROFILE(F, N, L)
class UserSimpleInfoRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(USER_SIMPLE_INFO_RES_FIELDS)
};

} // namespace RES::USER

namespace RES::ITEM {

/* The items in use. */
#define USER_ITEM_USE_LIST_RES_FIELDS(F, N, L) L(ItemUseEnd, user_item_use_list)
class UserItemUseListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(USER_ITEM_USE_LIST_RES_FIELDS)
};

} // namespace RES::ITEM
