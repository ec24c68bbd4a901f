/*
 * Declares the records behind the viewer list, the top list, the donation history and the
 * favourites. Field-list macros name the members through F, N and L, and the classes expand them.
 * The first four classes are the rows; the REQ types ask for a page of rows, and the RES types
 * hold them in a list, in three of the four cases beside a nested record.
 */
#pragma once

#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/records/FieldLists.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/JsonSerializable.hpp"

#include <QSharedPointer>
#include <QString>

/* One viewer now in the live. */
#define USER_LIST_ITEM_FIELDS(F, N, L) \
	TAVIX_VIEWER_ROW(F, N, L)      \
	F(bool, manager)               \
	F(bool, is_hide_user)
// TAVIX_VIEWER_ROW supplies the columns shared with TopUserItem, so a change to that macro reaches
// both rows; manager is added for this one alone.
class UserListItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(USER_LIST_ITEM_FIELDS)
};

/* One viewer of the live's top list by stars given. */
#define TOP_USER_ITEM_FIELDS(F, N, L) \
	TAVIX_VIEWER_ROW(F, N, L)     \
	F(bool, is_hide_user)
class TopUserItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(TOP_USER_ITEM_FIELDS)
};

/* One donation of the live's donation history. */
#define VOD_BJ_STAR_ITEM_FIELDS(F, N, L) \
	F(int, lusu_sn)                  \
	F(qint64, user_key)              \
	F(QString, target_code)          \
	F(int, use_star)                 \
	F(int, gift_type_cd)             \
	F(int, gift_id)                  \
	F(QString, reg_date)             \
	F(QString, nick)                 \
	F(QString, profile_css)          \
	F(QString, profile_info)         \
	F(QString, gift_icon_img)        \
	F(bool, is_hide_user)
class VodBjStarItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(VOD_BJ_STAR_ITEM_FIELDS)
};

/* One favourite of the signed-in host. */
#define FAVORITE_ITEM_FIELDS(F, N, L) \
	F(qint64, favorite_sn)        \
	F(qint64, user_key)           \
	F(qint64, target_user_key)    \
	F(QString, user_push_yn)      \
	F(QString, reg_date)          \
	F(QString, fan_grade_rank)    \
	TAVIX_MEMBER_SUMMARY(F, N, L)
// user_key and target_user_key are both qint64, so swapping them still compiles. fan_grade_rank is
// text here, although FanUserItem has it as an int.
class FavoriteItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(FAVORITE_ITEM_FIELDS)
};

namespace REQ::STREAM {

// Carries last_id where the other paged requests of this header carry offset, so paging code
// written for those cannot be reused unchanged.
#define STREAM_USERS_REQ_FIELDS(F, N, L) \
	F(int, limit)                    \
	F(qint64, last_id)
class StreamUsersReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STREAM_USERS_REQ_FIELDS)
};

#define STREAM_TOP_USERS_REQ_FIELDS(F, N, L) \
	F(int, limit)                        \
	F(qint64, offset)
class StreamTopUsersReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STREAM_TOP_USERS_REQ_FIELDS)
};

} // namespace REQ::STREAM

namespace REQ::CALCULATE {

#define VOD_BJ_STAR_V1_LIST_REQ_FIELDS(F, N, L) \
	F(int, limit)                           \
	F(qint64, offset)
class VodBjStarV1ListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(VOD_BJ_STAR_V1_LIST_REQ_FIELDS)
};

} // namespace REQ::CALCULATE

namespace REQ::USER {

#define FAVORITE_LIST_REQ_FIELDS(F, N, L) \
	F(qint64, offset)                 \
	F(int, limit)
class FavoriteListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(FAVORITE_LIST_REQ_FIELDS)
};

} // namespace REQ::USER

namespace RES::STREAM {

#define STREAM_USERS_RES_FIELDS(F, N, L) \
	N(MetaInfo, meta)                \
	L(UserListItem, users)
class StreamUsersRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(STREAM_USERS_RES_FIELDS)
};

#define STREAM_TOP_USERS_RES_FIELDS(F, N, L) \
	N(MetaInfo, meta)                    \
	L(TopUserItem, users)
class StreamTopUsersRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(STREAM_TOP_USERS_RES_FIELDS)
};

} // namespace RES::STREAM

namespace RES::CALCULATE {

/* The donation history; the list travels under "vod_bj_star_v1_list". */
#define VOD_BJ_STAR_V1_LIST_RES_FIELDS(F, N, L) \
	N(StarCountInfo, star_count_info)       \
	L(VodBjStarItem, vozo_vod_star_use_list)
// Uses the custom macro because the list's member name is not its JSON key; renaming the member
// leaves the key alone, since ViewerRecords.cpp spells it out.
class VodBjStarV1ListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_CUSTOM_RECORD(VOD_BJ_STAR_V1_LIST_RES_FIELDS)
};

} // namespace RES::CALCULATE

namespace RES::USER {

// Holds neither a total nor a meta record, so a caller has only the number of rows to judge
// whether another page may follow.
#define FAVORITE_LIST_RES_FIELDS(F, N, L) L(FavoriteItem, favorite_list)
class FavoriteListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(FAVORITE_LIST_RES_FIELDS)
};

} // namespace RES::USER
