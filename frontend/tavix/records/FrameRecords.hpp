#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QString>

/* The latest version entry of the app. */
class AppVersionInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 avi_id MEMBER avi_id)
	Q_PROPERTY(qint64 avi_site_key MEMBER avi_site_key)
	Q_PROPERTY(QString avi_platform MEMBER avi_platform)
	Q_PROPERTY(QString avi_store_type MEMBER avi_store_type)
	Q_PROPERTY(int avi_version_code MEMBER avi_version_code)
	Q_PROPERTY(QString avi_version_name MEMBER avi_version_name)
	Q_PROPERTY(QString avi_package_name MEMBER avi_package_name)
	Q_PROPERTY(int avi_state MEMBER avi_state)
	Q_PROPERTY(QString avi_force_update MEMBER avi_force_update)
	Q_PROPERTY(QString avi_msg_title MEMBER avi_msg_title)
	Q_PROPERTY(QString avi_msg_contents MEMBER avi_msg_contents)
	Q_PROPERTY(QString avi_msg_proc MEMBER avi_msg_proc)
	Q_PROPERTY(QString avi_msg_url MEMBER avi_msg_url)
	Q_PROPERTY(QString avi_down_url MEMBER avi_down_url)
	Q_PROPERTY(QString avi_create_dt MEMBER avi_create_dt)
	Q_PROPERTY(QString avi_update_dt MEMBER avi_update_dt)
	Q_PROPERTY(qint64 au_key MEMBER au_key)

public:
	qint64 avi_id = 0;
	qint64 avi_site_key = 0;
	QString avi_platform;
	QString avi_store_type;
	int avi_version_code = 0;
	QString avi_version_name;
	QString avi_package_name;
	int avi_state = 0;
	QString avi_force_update;
	QString avi_msg_title;
	QString avi_msg_contents;
	QString avi_msg_proc;
	QString avi_msg_url;
	QString avi_down_url;
	QString avi_create_dt;
	QString avi_update_dt;
	qint64 au_key = 0;
};

/* The failure code of a refused live. */
class ErrorInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString code MEMBER code)

public:
	QString code;
};

/* The failure part of a create-live reply. */
class StreamMetaInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant error READ errorVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<ErrorInfo> error;

private:
	QVariant errorVariant() const { return nestedVariant(error); }
};

/* The failure text of a join. */
class MetaInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString error MEMBER error)

public:
	QString error;
};

/* A live refused by sanction. */
class StreamSanctionInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString title MEMBER title)
	Q_PROPERTY(QString content MEMBER content)
	Q_PROPERTY(QString sanction_type_cd MEMBER sanction_type_cd)
	Q_PROPERTY(QString start_at MEMBER start_at)
	Q_PROPERTY(QString end_at MEMBER end_at)

public:
	QString title;
	QString content;
	QString sanction_type_cd;
	QString start_at;
	QString end_at;
};

/* A created live: its key and push address. */
class StreamInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 vod_key MEMBER vod_key)
	Q_PROPERTY(QString rtmp_push_url MEMBER rtmp_push_url)

public:
	qint64 vod_key = 0;
	QString rtmp_push_url;
};

/* The joined live. */
class StreamBaseInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString bj_profile_info MEMBER bj_profile_info)
	Q_PROPERTY(QString title MEMBER title)
	Q_PROPERTY(qint64 start_at MEMBER start_at)
	Q_PROPERTY(qint64 end_at MEMBER end_at)
	Q_PROPERTY(QString pull_url MEMBER pull_url)

public:
	QString nick;
	QString bj_profile_info;
	QString title;
	qint64 start_at = 0;
	qint64 end_at = 0;
	QString pull_url;
};

/* A restriction of the joined live. */
class RestrictInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(bool state MEMBER state)
	Q_PROPERTY(QString msg MEMBER msg)

public:
	bool state = false;
	QString msg;
};

/* When a contest runs. */
class ContestInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 start_at MEMBER start_at)
	Q_PROPERTY(qint64 duration MEMBER duration)

public:
	qint64 start_at = 0;
	qint64 duration = 0;
};

/* One contestant. */
class ContestUserItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(bool is_master MEMBER is_master)
	Q_PROPERTY(int star_cnt MEMBER star_cnt)

public:
	qint64 user_key = 0;
	QString nick;
	QString profile_info;
	bool is_master = false;
	int star_cnt = 0;
};

/* The contest of the joined live. */
class Contest : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant info READ infoVariant)
	Q_PROPERTY(QVariantList list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<ContestInfo> info;
	QList<QSharedPointer<ContestUserItem>> list;

private:
	QVariant infoVariant() const { return nestedVariant(info); }
	QVariantList listVariantOf() const { return listVariant(list); }
};

/* An item the user has active. */
class UserItemInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int item_id MEMBER item_id)
	Q_PROPERTY(QString effect_code MEMBER effect_code)
	Q_PROPERTY(QString effect_meta MEMBER effect_meta)
	Q_PROPERTY(QString limit_date MEMBER limit_date)
	Q_PROPERTY(int decorate_random_id MEMBER decorate_random_id)

public:
	int item_id = 0;
	QString effect_code;
	QString effect_meta;
	QString limit_date;
	int decorate_random_id = 0;
};

/* One item in use on the live. */
class ItemUseEnd : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 item_user_apply_sn MEMBER item_user_apply_sn)
	Q_PROPERTY(int item_sn MEMBER item_sn)
	Q_PROPERTY(QString apply_start_date MEMBER apply_start_date)
	Q_PROPERTY(QString apply_end_date MEMBER apply_end_date)
	Q_PROPERTY(int effect_type_cd MEMBER effect_type_cd)
	Q_PROPERTY(int effect_su MEMBER effect_su)
	Q_PROPERTY(qint64 target_user_key MEMBER target_user_key)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString use_yn MEMBER use_yn)
	Q_PROPERTY(QString item_group_cd MEMBER item_group_cd)
	Q_PROPERTY(QString item_nm MEMBER item_nm)
	Q_PROPERTY(QString item_en_nm MEMBER item_en_nm)

public:
	qint64 item_user_apply_sn = 0;
	int item_sn = 0;
	QString apply_start_date;
	QString apply_end_date;
	int effect_type_cd = 0;
	int effect_su = 0;
	qint64 target_user_key = 0;
	QString nick;
	QString use_yn;
	QString item_group_cd;
	QString item_nm;
	QString item_en_nm;
};

namespace REQ::INITIALIZE {

/* Asks for the latest app version of a platform. */
class LastAppVersionReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString platform MEMBER platform)

public:
	QString platform = QStringLiteral("P");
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
class CreateStreamReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(int video_width MEMBER video_width)
	Q_PROPERTY(int video_height MEMBER video_height)
	Q_PROPERTY(int device_type MEMBER device_type)

public:
	int video_width = 0;
	int video_height = 0;
	int device_type = 0;
};

/* Ends a live (no fields). */
class DestroyStreamReq : public JsonSerializable {
	Q_OBJECT
};

/* Joins the created live. */
class JoinStreamReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString passwd MEMBER passwd)
	Q_PROPERTY(bool apply_hide_user MEMBER apply_hide_user)

public:
	QString passwd;
	bool apply_hide_user = false;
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
class LastAppVersionRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant latestAppVersionInfo READ infoVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<AppVersionInfo> latestAppVersionInfo;

private:
	QVariant infoVariant() const { return nestedVariant(latestAppVersionInfo); }
};

} // namespace RES::INITIALIZE

namespace RES::SOCKET {

/* The chat server's host and the chat connection's token. */
class ConnectSocketRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString socket_host MEMBER socket_host)
	Q_PROPERTY(QString token MEMBER token)

public:
	QString socket_host;
	QString token;
};

} // namespace RES::SOCKET

namespace RES::STREAM {

/* A create-live reply: "sanction" refuses, "stream" is the created live, otherwise "meta" says why it failed. */
class CreateStreamRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant meta READ metaVariant)
	Q_PROPERTY(QVariant sanction READ sanctionVariant)
	Q_PROPERTY(QVariant stream READ streamVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<StreamMetaInfo> meta;
	QSharedPointer<StreamSanctionInfo> sanction;
	QSharedPointer<StreamInfo> stream;

private:
	QVariant metaVariant() const { return nestedVariant(meta); }
	QVariant sanctionVariant() const { return nestedVariant(sanction); }
	QVariant streamVariant() const { return nestedVariant(stream); }
};

/* Reply of ending a live (no fields). */
class DestroyStreamRes : public JsonSerializable {
	Q_OBJECT
};

/* A join reply: "meta" means the join failed. */
class JoinStreamRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariant meta READ metaVariant)
	Q_PROPERTY(QVariant stream READ streamVariant)
	Q_PROPERTY(QVariant restrict READ restrictVariant)
	Q_PROPERTY(QVariant contest READ contestVariant)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QSharedPointer<MetaInfo> meta;
	QSharedPointer<StreamBaseInfo> stream;
	QSharedPointer<RestrictInfo> restrict;
	QSharedPointer<Contest> contest;

private:
	QVariant metaVariant() const { return nestedVariant(meta); }
	QVariant streamVariant() const { return nestedVariant(stream); }
	QVariant restrictVariant() const { return nestedVariant(restrict); }
	QVariant contestVariant() const { return nestedVariant(contest); }
};

} // namespace RES::STREAM

namespace RES::USER {

/* A user's details and active items. */
class UserSimpleInfoRes : public JsonSerializable {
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

} // namespace RES::USER

namespace RES::ITEM {

/* The items in use. */
class UserItemUseListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList user_item_use_list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ItemUseEnd>> user_item_use_list;

private:
	QVariantList listVariantOf() const { return listVariant(user_item_use_list); }
};

} // namespace RES::ITEM
