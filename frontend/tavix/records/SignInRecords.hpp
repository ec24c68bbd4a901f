#pragma once

#include "tavix/records/JsonSerializable.hpp"

#include <QString>

/* A sign-in refusal by sanction: "sanction_yn" "Y" refuses and "sanction_msg" says why. */
class SanctionInfo : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString sanction_yn MEMBER sanction_yn)
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString sanction_type_cd MEMBER sanction_type_cd)
	Q_PROPERTY(QString sanction_msg MEMBER sanction_msg)
	Q_PROPERTY(QString sanction_start_date MEMBER sanction_start_date)
	Q_PROPERTY(QString sanction_end_date MEMBER sanction_end_date)

public:
	QString sanction_yn;
	qint64 user_key = 0;
	QString sanction_type_cd;
	QString sanction_msg;
	QString sanction_start_date;
	QString sanction_end_date;
};

/* The token pair of a sign-in. */
class JwtToken : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString access_token MEMBER access_token)
	Q_PROPERTY(QString refresh_token MEMBER refresh_token)

public:
	QString access_token;
	QString refresh_token;
};

/* One account of the signed-in person. */
class MemberGroupItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString login_date MEMBER login_date)
	Q_PROPERTY(QString reg_method_cd MEMBER reg_method_cd)
	Q_PROPERTY(QString member_reg_cd MEMBER member_reg_cd)
	Q_PROPERTY(QString phone_country_num MEMBER phone_country_num)
	Q_PROPERTY(QString phone MEMBER phone)
	Q_PROPERTY(QString id MEMBER id)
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
	Q_PROPERTY(QString profile_css MEMBER profile_css)
	Q_PROPERTY(QString profile_info MEMBER profile_info)
	Q_PROPERTY(QString bj_profile_info MEMBER bj_profile_info)
	Q_PROPERTY(QString profile_id MEMBER profile_id)
	Q_PROPERTY(int rank_no MEMBER rank_no)
	Q_PROPERTY(QString gubn MEMBER gubn)

public:
	qint64 user_key = 0;
	QString login_date;
	QString reg_method_cd;
	QString member_reg_cd;
	QString phone_country_num;
	QString phone;
	QString id;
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
	QString profile_css;
	QString profile_info;
	QString bj_profile_info;
	QString profile_id;
	int rank_no = 0;
	QString gubn;
};

/* One account registered to a phone number. */
class ForgetItem : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString id MEMBER id)
	Q_PROPERTY(QString nick MEMBER nick)
	Q_PROPERTY(QString reg_method_cd MEMBER reg_method_cd)
	Q_PROPERTY(QString member_reg_cd MEMBER member_reg_cd)
	Q_PROPERTY(int vip_level MEMBER vip_level)
	Q_PROPERTY(int star_cnt MEMBER star_cnt)

public:
	qint64 user_key = 0;
	QString id;
	QString nick;
	QString reg_method_cd;
	QString member_reg_cd;
	int vip_level = 0;
	int star_cnt = 0;
};

namespace REQ::USER {

/* The background check of typed credentials. */
class LoginCheckProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString mode MEMBER mode)
	Q_PROPERTY(QString id MEMBER id)
	Q_PROPERTY(QString pass MEMBER pass)
	Q_PROPERTY(QString phone_country_num MEMBER phone_country_num)
	Q_PROPERTY(QString phone MEMBER phone)

public:
	QString mode;
	QString id;
	QString pass;
	QString phone_country_num = QStringLiteral("KR_82");
	QString phone;
};

/* Sign-in by identifier ("mode" "id") or phone number ("mode" "mobile"). */
class LoginProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString mode MEMBER mode)
	Q_PROPERTY(QString id MEMBER id)
	Q_PROPERTY(QString pass MEMBER pass)
	Q_PROPERTY(QString phone_country_num MEMBER phone_country_num)
	Q_PROPERTY(QString phone MEMBER phone)

public:
	QString mode;
	QString id;
	QString pass;
	QString phone_country_num = QStringLiteral("KR_82");
	QString phone;
};

/* Sign-in after a provider's login: "G", "K" or "N" and the provider's user id. */
class LoginSocialProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString reg_method_cd MEMBER reg_method_cd)
	Q_PROPERTY(QString id MEMBER id)

public:
	QString reg_method_cd;
	QString id;
};

/* Asks for a certification code sent to a phone number. */
class PhoneCertificationProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString phone MEMBER phone)

public:
	QString phone;
};

/* Checks the certification code the user typed. */
class PhoneCertificationCheckReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString phone MEMBER phone)
	Q_PROPERTY(QString auth_no MEMBER auth_no)

public:
	QString phone;
	QString auth_no;
};

/* The accounts registered to a phone number. */
class ForgetListReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString mode MEMBER mode)
	Q_PROPERTY(QString member_reg_cd MEMBER member_reg_cd)
	Q_PROPERTY(QString country_num MEMBER country_num)
	Q_PROPERTY(QString temp_user_phone MEMBER temp_user_phone)

public:
	QString mode;
	QString member_reg_cd;
	QString country_num;
	QString temp_user_phone;
};

/* Sets a new password for the chosen account. */
class FindIdPwProcReq : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(qint64 user_key MEMBER user_key)
	Q_PROPERTY(QString country_num MEMBER country_num)
	Q_PROPERTY(QString phone_num MEMBER phone_num)
	Q_PROPERTY(QString pass MEMBER pass)

public:
	qint64 user_key = 0;
	QString country_num;
	QString phone_num;
	QString pass;
};

} // namespace REQ::USER

namespace RES::USER {

/* Reply of the background login check: only its sanction record is kept. */
class LoginCheckProcRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QJsonObject sanctioninfo_raw MEMBER sanctioninfo_raw)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QJsonObject sanctioninfo_raw;
	/* Parsed from "sanction_info"; always present. */
	SanctionInfo sanctionInfo;
};

/* Reply of a sign-in: the person's accounts, a sanction and the token pair. */
class LoginProcRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList member_group_list READ memberGroupListVariant)
	Q_PROPERTY(QJsonObject sanctioninfo_raw MEMBER sanctioninfo_raw)
	Q_PROPERTY(QJsonObject jwttoken_raw MEMBER jwttoken_raw)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<MemberGroupItem>> member_group_list;
	QJsonObject sanctioninfo_raw;
	QJsonObject jwttoken_raw;
	/* Parsed from "sanction_info" and "jwttoken"; null when the reply lacked them. */
	QSharedPointer<SanctionInfo> sanctionInfo;
	QSharedPointer<JwtToken> jwtToken;

private:
	QVariantList memberGroupListVariant() const { return listVariant(member_group_list); }
};

/* Reply of a sign-in after a provider's login (same shape as LoginProcRes). */
class LoginSocialProcRes : public LoginProcRes {
	Q_OBJECT
};

/* When the sent certification code expires ("yyyy-MM-dd HH:mm:ss"). */
class PhoneCertificationProcRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QString expire_date MEMBER expire_date)

public:
	QString expire_date;
};

/* Reply of a successful code check (no fields). */
class PhoneCertificationCheckRes : public JsonSerializable {
	Q_OBJECT
};

/* Reply of a password change (no fields). */
class FindIdPwProcRes : public JsonSerializable {
	Q_OBJECT
};

/* The accounts registered to a phone number. */
class ForgetListRes : public JsonSerializable {
	Q_OBJECT
	Q_PROPERTY(QVariantList list READ listVariantOf)

public:
	QJsonObject toJson() const override;
	void fromJson(const QJsonObject &json) override;

	QList<QSharedPointer<ForgetItem>> list;

private:
	QVariantList listVariantOf() const { return listVariant(list); }
};

} // namespace RES::USER
