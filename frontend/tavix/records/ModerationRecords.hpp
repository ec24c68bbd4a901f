/*
 * Declares the records exchanged with the service for chat managers, blocks, reports, honour
 * grades, name cards and fan rankings. A field list is a macro over three callbacks, F for plain
 * fields, N for nested records and L for lists of records, and the record macro expands it inside
 * the class. Requests live under REQ and replies under RES, paired by the same name stem. The item
 * types ahead of the namespaces are the rows and nested parts those messages are built from.
 * Macros ignore namespaces, so a field-list name has to stay unique among the headers included
 * together.
 */
#pragma once

#include "tavix/records/FieldLists.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/SignInRecords.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* One chat manager of the host. */
#define MANAGER_ITEM_FIELDS(F, N, L) \
	F(qint64, manager_sn)        \
	F(qint64, bj_user_key)       \
	F(qint64, user_key)          \
	F(QString, reg_date)         \
	F(QString, nick)             \
	F(QString, profile_info)
class ManagerItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(MANAGER_ITEM_FIELDS)
};

/* One entry of the host's block list. */
#define USER_BLOCK_INFO_FIELDS(F, N, L) \
	F(qint64, block_sn)             \
	F(qint64, site_key)             \
	F(qint64, action_user_key)      \
	F(qint64, take_user_key)        \
	F(QString, reg_date)            \
	F(qint64, user_key)             \
	TAVIX_MEMBER_SUMMARY(F, N, L)
// TAVIX_MEMBER_SUMMARY is handed the same three callbacks, so its shared fields become members
// just like those listed by hand. FavoriteItem uses the same macro, so a change to it reaches both
// records.
class UserBlockInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(USER_BLOCK_INFO_FIELDS)
};

/* One viewer of a block-list deletion. */
#define BLOCKING_DELETE_ITEM_FIELDS(F, N, L) \
	F(qint64, bj_user_key)               \
	F(qint64, idx)
// Element type of idxs in BlockingDeleteReq and, by inheritance, in ChatBlockingDeleteReq, so a
// change here touches both requests.
class BlockingDeleteItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(BLOCKING_DELETE_ITEM_FIELDS)
};

/* One report type offered by the service. */
class ReportBoardTypeItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(TAVIX_CODE_ITEM)
};

/* One honour grade of the service's table. */
#define HONOR_GRADE_ITEM_FIELDS(F, N, L) \
	F(qint64, honor_grade_detail_sn) \
	F(qint64, grade_sn)              \
	F(qint64, start_payment)         \
	F(qint64, end_payment)           \
	F(QString, grade)                \
	F(QString, grade_nm)
// Element type of the list in HonorGradeSettingListRes. The payment bounds are 64-bit, so values
// above 2147483647 fit.
class HonorGradeItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(HONOR_GRADE_ITEM_FIELDS)
};

/* A user's profile as the name card receives it: the user details with the honour level after the levels. */
#define USER_INFO_FIELDS(F, N, L)   \
	TAVIX_USER_ACCOUNT(F, N, L) \
	F(int, honor_level)         \
	TAVIX_USER_PROFILE(F, N, L)
class UserInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(USER_INFO_FIELDS)
};

/* The broadcast summary on a host's name card. */
#define BJ_VOD_NAME_CARD_INFO_FIELDS(F, N, L) \
	F(QString, v_theme_nm)                \
	F(QString, v_subject)                 \
	F(int, vi_like_cnt)                   \
	F(int, total_use_star)                \
	F(QString, greetings_enter)           \
	F(int, vozo_target_cd)                \
	F(QString, v_adult_state)             \
	F(int, v_max_viewer)
class BjVodNameCardInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(BJ_VOD_NAME_CARD_INFO_FIELDS)
};

/* One fan of a live's fan ranking. */
#define FAN_USER_ITEM_FIELDS(F, N, L) \
	F(qint64, user_key)           \
	F(QString, nick)              \
	F(QString, profile_info)      \
	F(int, fan_grade_rank)        \
	F(int, fan_level_sticker)     \
	F(bool, block)                \
	F(bool, chat_block)
// Here fan_grade_rank is an int, whereas FavoriteItem declares it as a QString. Both block states
// are bool, whereas the name card carries ck_block_cnt as a number and ck_chat_block_yn as text,
// so code that moves values between these records has to convert them.
class FanUserItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(FAN_USER_ITEM_FIELDS)
};

namespace REQ::USER {

class ManagerListReq : public JsonSerializable {
	Q_OBJECT
};

// Has the same three types as MANAGER_DELETE_REQ_FIELDS, but one key differs: user_key here,
// manager_sn there. Both are qint64, so the compiler does not catch a mix-up.
#define MANAGER_INSERT_REQ_FIELDS(F, N, L) \
	F(qint64, action_user_key)         \
	F(qint64, user_key)                \
	F(qint64, vod_key)
class ManagerInsertReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(MANAGER_INSERT_REQ_FIELDS)
};

// manager_sn is the entry's number as ManagerItem carries it. ManagerInsertRes has no fields and
// cannot supply it, so a caller needs a row of the manager list before it can ask for a deletion.
#define MANAGER_DELETE_REQ_FIELDS(F, N, L) \
	F(qint64, action_user_key)         \
	F(qint64, manager_sn)              \
	F(qint64, vod_key)
class ManagerDeleteReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(MANAGER_DELETE_REQ_FIELDS)
};

} // namespace REQ::USER

namespace RES::USER {

#define MANAGER_LIST_RES_FIELDS(F, N, L) L(ManagerItem, manager_list)
// Holds the rows without paging: ManagerListReq has neither offset nor limit.
class ManagerListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(MANAGER_LIST_RES_FIELDS)
};

class ManagerInsertRes : public JsonSerializable {
	Q_OBJECT
};

class ManagerDeleteRes : public JsonSerializable {
	Q_OBJECT
};

} // namespace RES::USER

namespace REQ::BLOCK {

// Declares offset before limit, while StreamFanRankingsReq has them the other way round; assign
// them by name, not by position.
#define USER_BLOCK_LIST_REQ_FIELDS(F, N, L) \
	F(qint64, offset)                   \
	F(int, limit)
class UserBlockListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(USER_BLOCK_LIST_REQ_FIELDS)
};

// The third key is take_user_key here but target_user_key in ChatBlockingInsertReq, while the
// first two match. Code shared by the two kinds of block has to pick the field by request type.
#define BLOCKING_INSERT_REQ_FIELDS(F, N, L) \
	F(qint64, action_user_key)          \
	F(qint64, bj_user_key)              \
	F(qint64, take_user_key)
class BlockingInsertReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(BLOCKING_INSERT_REQ_FIELDS)
};

#define CHAT_BLOCKING_INSERT_REQ_FIELDS(F, N, L) \
	F(qint64, action_user_key)               \
	F(qint64, bj_user_key)                   \
	F(qint64, target_user_key)
class ChatBlockingInsertReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(CHAT_BLOCKING_INSERT_REQ_FIELDS)
};

/* Lifts a live block (block list) for the listed viewers; the key travels as a JSON double. */
#define BLOCKING_DELETE_REQ_FIELDS(F, N, L) \
	F(qint64, action_user_key)          \
	L(BlockingDeleteItem, idxs)
// A custom record, because its conversion departs from the plain field-by-field form.
// ChatBlockingDeleteReq inherits both the fields and the conversion, so a change to either applies
// to both kinds of deletion.
class BlockingDeleteReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_CUSTOM_RECORD(BLOCKING_DELETE_REQ_FIELDS)
};

/* Lifts a chat block for the listed viewers. */
class ChatBlockingDeleteReq : public BlockingDeleteReq {
	Q_OBJECT
};

} // namespace REQ::BLOCK

namespace RES::BLOCK {

/* The host's block list; its JSON form holds the list alone. */
#define USER_BLOCK_LIST_RES_FIELDS(F, N, L) \
	F(int, total_count)                 \
	L(UserBlockInfo, user_block_list)
// Needs the custom macro because the members and the JSON form differ: total_count is a member but
// no part of the written object, so it does not survive being written out and read back.
class UserBlockListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_CUSTOM_RECORD(USER_BLOCK_LIST_RES_FIELDS)
};

class BlockingInsertRes : public JsonSerializable {
	Q_OBJECT
};
class BlockingDeleteRes : public JsonSerializable {
	Q_OBJECT
};
class ChatBlockingInsertRes : public JsonSerializable {
	Q_OBJECT
};
class ChatBlockingDeleteRes : public JsonSerializable {
	Q_OBJECT
};

} // namespace RES::BLOCK

namespace REQ::CSSENTER {

class ReportTypeSettingReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::CSSENTER

namespace RES::CSSENTER {

#define REPORT_TYPE_SETTING_RES_FIELDS(F, N, L) L(ReportBoardTypeItem, report_board_list)
// The rows are ReportBoardTypeItem records, whose fields come from the shared TAVIX_CODE_ITEM list
// rather than from this header.
class ReportTypeSettingRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(REPORT_TYPE_SETTING_RES_FIELDS)
};

} // namespace RES::CSSENTER

namespace REQ::REPORT {

/* The text fields of a report picture upload. */
#define UPLOAD_REQ_FIELDS(F, N, L)   \
	F(QString, file_id)          \
	F(QString, file_table)       \
	F(QString, file_field)       \
	F(QString, file_sort)        \
	F(QString, file_insert_mode) \
	F(QString, file_comm_key)    \
	F(QString, file_thumb)       \
	F(QString, fileSelect_no)    \
	F(QString, file_type)
// The fields are QString throughout, so a caller has to format numbers itself before filling them
// in.
class UploadReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(UPLOAD_REQ_FIELDS)
};

// The keys are qint64, while type_cd and type_sub_cd stay text, so a code such as "01" would keep
// its leading zero. comm_key is a number here, although the upload records carry file_comm_key as
// text.
#define REPORT_PROC_REQ_FIELDS(F, N, L) \
	F(QString, report_type_cd)      \
	F(qint64, report_user_key)      \
	F(qint64, target_user_key)      \
	F(QString, type_cd)             \
	F(QString, type_sub_cd)         \
	F(QString, report_content)      \
	F(QString, title)               \
	F(qint64, temp_comm_file_sn)    \
	F(QString, file_type)           \
	F(qint64, comm_key)             \
	F(qint64, vod_key)
class ReportProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(REPORT_PROC_REQ_FIELDS)
};

} // namespace REQ::REPORT

namespace RES::REPORT {

// The last four fields share name and type with UploadReq. temp_file_sn is the one number, of the
// same type as temp_comm_file_sn in ReportProcReq.
#define UPLOAD_RES_FIELDS(F, N, L)   \
	F(qint64, temp_file_sn)      \
	F(QString, file_path_nm)     \
	F(QString, file_nm)          \
	F(QString, file_url)         \
	F(QString, fileSelect_no)    \
	F(QString, file_type)        \
	F(QString, file_insert_mode) \
	F(QString, file_comm_key)
class UploadRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(UPLOAD_RES_FIELDS)
};

class ReportProcRes : public JsonSerializable {
	Q_OBJECT
};

} // namespace RES::REPORT

namespace REQ::ETC {

class HonorGradeSettingListReq : public JsonSerializable {
	Q_OBJECT
};

} // namespace REQ::ETC

namespace RES::ETC {

#define HONOR_GRADE_SETTING_LIST_RES_FIELDS(F, N, L) L(HonorGradeItem, list)
class HonorGradeSettingListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(HONOR_GRADE_SETTING_LIST_RES_FIELDS)
};

} // namespace RES::ETC

namespace REQ::POPUP {

#define BT_NAMECARD_REQ_FIELDS(F, N, L) \
	F(qint64, action_user_key)      \
	F(qint64, target_user_key)      \
	F(QString, fb_mode)             \
	F(qint64, vod_key)
class BtNamecardReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(BT_NAMECARD_REQ_FIELDS)
};

} // namespace REQ::POPUP

namespace RES::POPUP {

/* A name card; its absent nested records are written as null, as the service writes them. */
#define BT_NAMECARD_RES_FIELDS(F, N, L)            \
	N(UserInfo, user_info)                     \
	F(int, ck_block_cnt)                       \
	F(QString, ck_chat_block_yn)               \
	F(int, comment_cnt)                        \
	F(int, target_follow_cnt)                  \
	F(int, login_follow_check_cnt)             \
	F(int, target_follower_cnt)                \
	N(BjVodNameCardInfo, bj_vod_namecard_info) \
	F(int, fan_level)                          \
	F(int, fan_level_sticker)                  \
	F(int, fan_grade_rank)                     \
	N(SanctionInfo, sanction_info)             \
	F(QString, manager_yn)
// The three nested records can be absent, so check user_info, bj_vod_namecard_info and
// sanction_info before use. SanctionInfo is the type that sign-in replies carry too, so changing
// its fields affects both.
class BtNamecardRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_CUSTOM_RECORD(BT_NAMECARD_RES_FIELDS)
};

} // namespace RES::POPUP

namespace REQ::STREAM {

#define STREAM_FAN_RANKINGS_REQ_FIELDS(F, N, L) \
	F(int, limit)                           \
	F(qint64, offset)
class StreamFanRankingsReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(STREAM_FAN_RANKINGS_REQ_FIELDS)
};

} // namespace REQ::STREAM

namespace RES::STREAM {

#define STREAM_FAN_RANKINGS_RES_FIELDS(F, N, L) \
	N(MetaInfo, meta)                       \
	L(FanUserItem, list)
// Has the same shape as StreamUsersRes: one nested meta record beside the list of rows.
class StreamFanRankingsRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(STREAM_FAN_RANKINGS_RES_FIELDS)
};

} // namespace RES::STREAM
