#pragma once

#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/SignInRecords.hpp"

#include <QList>
#include <QSharedPointer>
#include <QString>

/* One chat manager of the host. */
class ManagerItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 manager_sn MEMBER manager_sn)
	Q_PROPERTY(qint64 bj_user_key MEMBER bj_user_key)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_info MEMBER profile_info)

public:
	qint64 manager_sn = 0;
	qint64 bj_user_key = 0;
	qint64 user_key = 0;
	QString reg_date;
	QString nick;
	QString profile_info;
};

/* One entry of the host's block list. */
class UserBlockInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 block_sn MEMBER block_sn)
	Q_PROPERTY(qint64 site_key MEMBER site_key)
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(qint64 take_user_key MEMBER take_user_key)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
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
	qint64 block_sn = 0;
	qint64 site_key = 0;
	qint64 action_user_key = 0;
	qint64 take_user_key = 0;
	QString reg_date;
	qint64 user_key = 0;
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

/* One viewer of a block-list deletion. */
class BlockingDeleteItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 bj_user_key MEMBER bj_user_key)
	Q_PROPERTY(qint64 idx MEMBER idx)

public:
	qint64 bj_user_key = 0;
	qint64 idx = 0;
};

/* One report type offered by the service. */
class ReportBoardTypeItem : public JsonSerializable {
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

/* One honour grade of the service's table. */
class HonorGradeItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 honor_grade_detail_sn MEMBER honor_grade_detail_sn)
	Q_PROPERTY(qint64 grade_sn MEMBER grade_sn)
	Q_PROPERTY(qint64 start_payment MEMBER start_payment)
	Q_PROPERTY(qint64 end_payment MEMBER end_payment)
	Q_PROPERTY(QString grade MEMBER grade)
	Q_PROPERTY(QString grade_nm MEMBER grade_nm)

public:
	qint64 honor_grade_detail_sn = 0;
	qint64 grade_sn = 0;
	qint64 start_payment = 0;
	qint64 end_payment = 0;
	QString grade;
	QString grade_nm;
};

/* A user's profile as the name card receives it. */
class UserInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(qint64 site_key MEMBER site_key)
	Q_PROPERTY(QString country_cd MEMBER country_cd)
	Q_PROPERTY(QString language_cd MEMBER language_cd)
	Q_PROPERTY(int type_cd MEMBER type_cd)
	Q_PROPERTY(int bj_type_cd MEMBER bj_type_cd)
	Q_PROPERTY(QString reg_method_cd MEMBER reg_method_cd)
	Q_PROPERTY(QString member_reg_cd MEMBER member_reg_cd)
	Q_PROPERTY(QString id MEMBER id)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(int user_level MEMBER user_level)
	Q_PROPERTY(int vip_level MEMBER vip_level)
	Q_PROPERTY(int bj_level MEMBER bj_level)
	Q_PROPERTY(int vvip_level MEMBER vvip_level)
	Q_PROPERTY(int bj_level_v2 MEMBER bj_level_v2)
	Q_PROPERTY(int host_level MEMBER host_level)
	Q_PROPERTY(int kob_level MEMBER kob_level)
	Q_PROPERTY(int honor_level MEMBER honor_level)
	Q_PROPERTY(QString phone_country_num MEMBER phone_country_num)
	Q_PROPERTY(QString phone MEMBER phone)
	Q_PROPERTY(QString phone_com MEMBER phone_com)
	Q_PROPERTY(QString sex MEMBER sex)
	Q_PROPERTY(QString birth MEMBER birth)
	Q_PROPERTY(QString reg_date MEMBER reg_date)
	Q_PROPERTY(QString state_memo MEMBER state_memo)
	Q_PROPERTY(QString profile_css MEMBER profile_css)
	Q_PROPERTY(QString inapp_supporters_yn MEMBER inapp_supporters_yn)
	Q_PROPERTY(QString supporters_product_sort MEMBER supporters_product_sort)
	Q_PROPERTY(int star_cnt MEMBER star_cnt)
	Q_PROPERTY(int cubic_cnt MEMBER cubic_cnt)
	Q_PROPERTY(int coin_cnt MEMBER coin_cnt)
	Q_PROPERTY(int exp_cnt MEMBER exp_cnt)
	Q_PROPERTY(int bj_exp_cnt MEMBER bj_exp_cnt)
	Q_PROPERTY(int btuc_cnt MEMBER btuc_cnt)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(QString bj_profile_info MEMBER bj_profile_info)
	Q_PROPERTY(QString profile_id MEMBER profile_id)
	Q_PROPERTY(QString calculate_ask_yn MEMBER calculate_ask_yn)
	Q_PROPERTY(QVariantList active_items READ activeItemsVariant)
	Q_PROPERTY(bool is_exists_profile MEMBER is_exists_profile)
	Q_PROPERTY(bool is_exists_bj_profile MEMBER is_exists_bj_profile)
	Q_PROPERTY(QString intro_image MEMBER intro_image)
	Q_PROPERTY(qint64 enter_fanbook_sn MEMBER enter_fanbook_sn)
	Q_PROPERTY(QString user_verify_yn MEMBER user_verify_yn)
	Q_PROPERTY(QString user_adult_yn MEMBER user_adult_yn)
	Q_PROPERTY(QString is_my_fan MEMBER is_my_fan)
	Q_PROPERTY(QString signature_yn MEMBER signature_yn)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	qint64 user_key = 0;
	qint64 site_key = 0;
	QString country_cd;
	QString language_cd;
	int type_cd = 0;
	int bj_type_cd = 0;
	QString reg_method_cd;
	QString member_reg_cd;
	QString id;
	QString nick;
	int user_level = 0;
	int vip_level = 0;
	int bj_level = 0;
	int vvip_level = 0;
	int bj_level_v2 = 0;
	int host_level = 0;
	int kob_level = 0;
	int honor_level = 0;
	QString phone_country_num;
	QString phone;
	QString phone_com;
	QString sex;
	QString birth;
	QString reg_date;
	QString state_memo;
	QString profile_css;
	QString inapp_supporters_yn;
	QString supporters_product_sort;
	int star_cnt = 0;
	int cubic_cnt = 0;
	int coin_cnt = 0;
	int exp_cnt = 0;
	int bj_exp_cnt = 0;
	int btuc_cnt = 0;
	QString profile_info;
	QString bj_profile_info;
	QString profile_id;
	QString calculate_ask_yn;
	QList<QSharedPointer<UserItemInfo>> active_items;
	bool is_exists_profile = false;
	bool is_exists_bj_profile = false;
	QString intro_image;
	qint64 enter_fanbook_sn = 0;
	QString user_verify_yn;
	QString user_adult_yn;
	QString is_my_fan;
	QString signature_yn;

private:
	QVariantList activeItemsVariant() const { return listVariant(active_items); }
};

/* The broadcast summary on a host's name card. */
class BjVodNameCardInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString v_theme_nm MEMBER v_theme_nm)
	Q_PROPERTY(QString v_subject MEMBER v_subject)
	Q_PROPERTY(int vi_like_cnt MEMBER vi_like_cnt)
	Q_PROPERTY(int total_use_star MEMBER total_use_star)
	Q_PROPERTY(QString greetings_enter MEMBER greetings_enter)
	Q_PROPERTY(int vozo_target_cd MEMBER vozo_target_cd)
	Q_PROPERTY(QString v_adult_state MEMBER v_adult_state)
	Q_PROPERTY(int v_max_viewer MEMBER v_max_viewer)

public:
	QString v_theme_nm;
	QString v_subject;
	int vi_like_cnt = 0;
	int total_use_star = 0;
	QString greetings_enter;
	int vozo_target_cd = 0;
	QString v_adult_state;
	int v_max_viewer = 0;
};

/* One fan of a live's fan ranking. */
class FanUserItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(int fan_grade_rank MEMBER fan_grade_rank)
	Q_PROPERTY(int fan_level_sticker MEMBER fan_level_sticker)
	Q_PROPERTY(bool block MEMBER block)
	Q_PROPERTY(bool chat_block MEMBER chat_block)

public:
	qint64 user_key = 0;
	QString nick;
	QString profile_info;
	int fan_grade_rank = 0;
	int fan_level_sticker = 0;
	bool block = false;
	bool chat_block = false;
};

namespace REQ::USER {

class ManagerListReq : public JsonSerializable {
	Q_OBJECT
};

class ManagerInsertReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)

public:
	qint64 action_user_key = 0;
	qint64 user_key = 0;
	qint64 vod_key = 0;
};

class ManagerDeleteReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(qint64 manager_sn MEMBER manager_sn)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)

public:
	qint64 action_user_key = 0;
	qint64 manager_sn = 0;
	qint64 vod_key = 0;
};

} // namespace REQ::USER

namespace RES::USER {

class ManagerListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList manager_list READ managerListVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ManagerItem>> manager_list;

private:
	QVariantList managerListVariant() const { return listVariant(manager_list); }
};

class ManagerInsertRes : public JsonSerializable {
	Q_OBJECT
};

class ManagerDeleteRes : public JsonSerializable {
	Q_OBJECT
};

} // namespace RES::USER

namespace REQ::BLOCK {

class UserBlockListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 offset MEMBER offset)
	Q_PROPERTY(int limit MEMBER limit)

public:
	qint64 offset = 0;
	int limit = 0;
};

class BlockingInsertReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(qint64 bj_user_key MEMBER bj_user_key)
	Q_PROPERTY(qint64 take_user_key MEMBER take_user_key)

public:
	qint64 action_user_key = 0;
	qint64 bj_user_key = 0;
	qint64 take_user_key = 0;
};

class ChatBlockingInsertReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(qint64 bj_user_key MEMBER bj_user_key)
	Q_PROPERTY(qint64 target_user_key MEMBER target_user_key)

public:
	qint64 action_user_key = 0;
	qint64 bj_user_key = 0;
	qint64 target_user_key = 0;
};

/* Lifts a live block (block list) for the listed viewers. */
class BlockingDeleteReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(QVariantList idxs READ idxsVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	qint64 action_user_key = 0;
	QList<QSharedPointer<BlockingDeleteItem>> idxs;

private:
	QVariantList idxsVariant() const { return listVariant(idxs); }
};

/* Lifts a chat block for the listed viewers. */
class ChatBlockingDeleteReq : public BlockingDeleteReq {
	Q_OBJECT
};

} // namespace REQ::BLOCK

namespace RES::BLOCK {

class UserBlockListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int total_count MEMBER total_count)
	Q_PROPERTY(QVariantList user_block_list READ userBlockListVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	int total_count = 0;
	QList<QSharedPointer<UserBlockInfo>> user_block_list;

private:
	QVariantList userBlockListVariant() const { return listVariant(user_block_list); }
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

class ReportTypeSettingRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList report_board_list READ reportBoardListVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ReportBoardTypeItem>> report_board_list;

private:
	QVariantList reportBoardListVariant() const { return listVariant(report_board_list); }
};

} // namespace RES::CSSENTER

namespace REQ::REPORT {

/* The text fields of a report picture upload. */
class UploadReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString file_id MEMBER file_id)
	Q_PROPERTY(QString file_table MEMBER file_table)
	Q_PROPERTY(QString file_field MEMBER file_field)
	Q_PROPERTY(QString file_sort MEMBER file_sort)
	Q_PROPERTY(QString file_insert_mode MEMBER file_insert_mode)
	Q_PROPERTY(QString file_comm_key MEMBER file_comm_key)
	Q_PROPERTY(QString file_thumb MEMBER file_thumb)
	Q_PROPERTY(QString fileSelect_no MEMBER fileSelect_no)
	Q_PROPERTY(QString file_type MEMBER file_type)

public:
	QString file_id;
	QString file_table;
	QString file_field;
	QString file_sort;
	QString file_insert_mode;
	QString file_comm_key;
	QString file_thumb;
	QString fileSelect_no;
	QString file_type;
};

class ReportProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString report_type_cd MEMBER report_type_cd)
	Q_PROPERTY(qint64 report_user_key MEMBER report_user_key)
	Q_PROPERTY(qint64 target_user_key MEMBER target_user_key)
	Q_PROPERTY(QString type_cd MEMBER type_cd)
	Q_PROPERTY(QString type_sub_cd MEMBER type_sub_cd)
	Q_PROPERTY(QString report_content MEMBER report_content)
	Q_PROPERTY(QString title MEMBER title)
	Q_PROPERTY(qint64 temp_comm_file_sn MEMBER temp_comm_file_sn)
	Q_PROPERTY(QString file_type MEMBER file_type)
	Q_PROPERTY(qint64 comm_key MEMBER comm_key)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)

public:
	QString report_type_cd;
	qint64 report_user_key = 0;
	qint64 target_user_key = 0;
	QString type_cd;
	QString type_sub_cd;
	QString report_content;
	QString title;
	qint64 temp_comm_file_sn = 0;
	QString file_type;
	qint64 comm_key = 0;
	qint64 vod_key = 0;
};

} // namespace REQ::REPORT

namespace RES::REPORT {

class UploadRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 temp_file_sn MEMBER temp_file_sn)
	Q_PROPERTY(QString file_path_nm MEMBER file_path_nm)
	Q_PROPERTY(QString file_nm MEMBER file_nm)
	Q_PROPERTY(QString file_url MEMBER file_url)
	Q_PROPERTY(QString fileSelect_no MEMBER fileSelect_no)
	Q_PROPERTY(QString file_type MEMBER file_type)
	Q_PROPERTY(QString file_insert_mode MEMBER file_insert_mode)
	Q_PROPERTY(QString file_comm_key MEMBER file_comm_key)

public:
	qint64 temp_file_sn = 0;
	QString file_path_nm;
	QString file_nm;
	QString file_url;
	QString fileSelect_no;
	QString file_type;
	QString file_insert_mode;
	QString file_comm_key;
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

class HonorGradeSettingListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<HonorGradeItem>> list;

private:
	QVariantList listVariantOf() const { return listVariant(list); }
};

} // namespace RES::ETC

namespace REQ::POPUP {

class BtNamecardReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 action_user_key MEMBER action_user_key)
	Q_PROPERTY(qint64 target_user_key MEMBER target_user_key)
	Q_PROPERTY(QString fb_mode MEMBER fb_mode)
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)

public:
	qint64 action_user_key = 0;
	qint64 target_user_key = 0;
	QString fb_mode;
	qint64 vod_key = 0;
};

} // namespace REQ::POPUP

namespace RES::POPUP {

class BtNamecardRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant user_info READ userInfoVariant)
	Q_PROPERTY(int ck_block_cnt MEMBER ck_block_cnt)
	Q_PROPERTY(QString ck_chat_block_yn MEMBER ck_chat_block_yn)
	Q_PROPERTY(int comment_cnt MEMBER comment_cnt)
	Q_PROPERTY(int target_follow_cnt MEMBER target_follow_cnt)
	Q_PROPERTY(int login_follow_check_cnt MEMBER login_follow_check_cnt)
	Q_PROPERTY(int target_follower_cnt MEMBER target_follower_cnt)
	Q_PROPERTY(QVariant bj_vod_namecard_info READ vodInfoVariant)
	Q_PROPERTY(int fan_level MEMBER fan_level)
	Q_PROPERTY(int fan_level_sticker MEMBER fan_level_sticker)
	Q_PROPERTY(int fan_grade_rank MEMBER fan_grade_rank)
	Q_PROPERTY(QVariant sanction_info READ sanctionVariant)
	Q_PROPERTY(QString manager_yn MEMBER manager_yn)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<UserInfo> user_info;
	int ck_block_cnt = 0;
	QString ck_chat_block_yn;
	int comment_cnt = 0;
	int target_follow_cnt = 0;
	int login_follow_check_cnt = 0;
	int target_follower_cnt = 0;
	QSharedPointer<BjVodNameCardInfo> bj_vod_namecard_info;
	int fan_level = 0;
	int fan_level_sticker = 0;
	int fan_grade_rank = 0;
	QSharedPointer<SanctionInfo> sanction_info;
	QString manager_yn;

private:
	QVariant userInfoVariant() const { return nestedVariant(user_info); }
	QVariant vodInfoVariant() const { return nestedVariant(bj_vod_namecard_info); }
	QVariant sanctionVariant() const { return nestedVariant(sanction_info); }
};

} // namespace RES::POPUP

namespace REQ::STREAM {

class StreamFanRankingsReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int limit MEMBER limit)
	Q_PROPERTY(qint64 offset MEMBER offset)

public:
	int limit = 0;
	qint64 offset = 0;
};

} // namespace REQ::STREAM

namespace RES::STREAM {

class StreamFanRankingsRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant meta READ metaVariant)
	Q_PROPERTY(QVariantList list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<MetaInfo> meta;
	QList<QSharedPointer<FanUserItem>> list;

private:
	QVariant metaVariant() const { return nestedVariant(meta); }
	QVariantList listVariantOf() const { return listVariant(list); }
};

} // namespace RES::STREAM
