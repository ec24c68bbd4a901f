#pragma once

#include "tavix/records/FieldLists.hpp"
#include "tavix/records/JsonSerializable.hpp"

#include <QString>

/* A sign-in refusal by sanction: "sanction_yn" "Y" refuses and "sanction_msg" says why. */
#define SANCTION_INFO_FIELDS(F, N, L)   \
	F(QString, sanction_yn)         \
	F(qint64, user_key)             \
	F(QString, sanction_type_cd)    \
	F(QString, sanction_msg)        \
	F(QString, sanction_start_date) \
	F(QString, sanction_end_date)
class SanctionInfo : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(SANCTION_INFO_FIELDS)
};

/* The token pair of a sign-in. */
#define JWT_TOKEN_FIELDS(F, N, L) \
	F(QString, access_token)  \
	F(QString, refresh_token)
class JwtToken : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(JWT_TOKEN_FIELDS)
};

/* One account of the signed-in person. */
#define MEMBER_GROUP_ITEM_FIELDS(F, N, L) \
	F(qint64, user_key)               \
	F(QString, login_date)            \
	F(QString, reg_method_cd)         \
	F(QString, member_reg_cd)         \
	F(QString, phone_country_num)     \
	F(QString, phone)                 \
	F(QString, id)                    \
	F(QString, nick)                  \
	F(int, type_cd)                   \
	F(int, bj_type_cd)                \
	TAVIX_USER_LEVELS(F, N, L)        \
	F(QString, sex)                   \
	F(QString, profile_css)           \
	TAVIX_USER_PROFILE_LINKS(F, N, L) \
	F(int, rank_no)                   \
	F(QString, gubn)
class MemberGroupItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(MEMBER_GROUP_ITEM_FIELDS)
};

/* One account registered to a phone number. */
#define FORGET_ITEM_FIELDS(F, N, L) \
	F(qint64, user_key)         \
	F(QString, id)              \
	F(QString, nick)            \
	F(QString, reg_method_cd)   \
	F(QString, member_reg_cd)   \
	F(int, vip_level)           \
	F(int, star_cnt)
class ForgetItem : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(FORGET_ITEM_FIELDS)
};

namespace REQ::USER {

/* Typed credentials: identifier ("mode" "id") or phone number ("mode" "mobile") with the password. */
#define LOGIN_PROC_REQ_FIELDS(F, N, L)                         \
	F(QString, mode)                                       \
	F(QString, id)                                         \
	F(QString, pass)                                       \
	F(QString, phone_country_num, QStringLiteral("KR_82")) \
	F(QString, phone)

/* The background check of typed credentials. */
class LoginCheckProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(LOGIN_PROC_REQ_FIELDS)
};

/* Sign-in with typed credentials. */
class LoginProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(LOGIN_PROC_REQ_FIELDS)
};

/* Sign-in after a provider's login: "G", "K" or "N" and the provider's user id. */
#define LOGIN_SOCIAL_PROC_REQ_FIELDS(F, N, L) \
	F(QString, reg_method_cd)             \
	F(QString, id)
class LoginSocialProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(LOGIN_SOCIAL_PROC_REQ_FIELDS)
};

/* Asks for a certification code sent to a phone number. */
#define PHONE_CERTIFICATION_PROC_REQ_FIELDS(F, N, L) F(QString, phone)
class PhoneCertificationProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(PHONE_CERTIFICATION_PROC_REQ_FIELDS)
};

/* Checks the certification code the user typed. */
#define PHONE_CERTIFICATION_CHECK_REQ_FIELDS(F, N, L) \
	F(QString, phone)                             \
	F(QString, auth_no)
class PhoneCertificationCheckReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(PHONE_CERTIFICATION_CHECK_REQ_FIELDS)
};

/* The accounts registered to a phone number. */
#define FORGET_LIST_REQ_FIELDS(F, N, L) \
	F(QString, mode)                \
	F(QString, member_reg_cd)       \
	F(QString, country_num)         \
	F(QString, temp_user_phone)
class ForgetListReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(FORGET_LIST_REQ_FIELDS)
};

/* Sets a new password for the chosen account. */
#define FIND_ID_PW_PROC_REQ_FIELDS(F, N, L) \
	F(qint64, user_key)                 \
	F(QString, country_num)             \
	F(QString, phone_num)               \
	F(QString, pass)
class FindIdPwProcReq : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(FIND_ID_PW_PROC_REQ_FIELDS)
};

} // namespace REQ::USER

namespace RES::USER {

/* Reply of the background login check: only its sanction record is kept. */
#define LOGIN_CHECK_PROC_RES_FIELDS(F, N, L) F(QJsonObject, sanctioninfo_raw)
class LoginCheckProcRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_CUSTOM_RECORD(LOGIN_CHECK_PROC_RES_FIELDS)

public:
	/* Parsed from "sanction_info"; always present. */
	SanctionInfo sanctionInfo;
};

/* Reply of a sign-in: the person's accounts, a sanction and the token pair. */
#define LOGIN_PROC_RES_FIELDS(F, N, L)        \
	L(MemberGroupItem, member_group_list) \
	F(QJsonObject, sanctioninfo_raw)      \
	F(QJsonObject, jwttoken_raw)
class LoginProcRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_CUSTOM_RECORD(LOGIN_PROC_RES_FIELDS)

public:
	/* Parsed from "sanction_info" and "jwttoken"; null when the reply lacked them. */
	QSharedPointer<SanctionInfo> sanctionInfo;
	QSharedPointer<JwtToken> jwtToken;
};

/* Reply of a sign-in after a provider's login (same shape as LoginProcRes). */
class LoginSocialProcRes : public LoginProcRes {
	Q_OBJECT
};

/* When the sent certification code expires ("yyyy-MM-dd HH:mm:ss"). */
#define PHONE_CERTIFICATION_PROC_RES_FIELDS(F, N, L) F(QString, expire_date)
class PhoneCertificationProcRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_RECORD(PHONE_CERTIFICATION_PROC_RES_FIELDS)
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
#define FORGET_LIST_RES_FIELDS(F, N, L) L(ForgetItem, list)
class ForgetListRes : public JsonSerializable {
	Q_OBJECT
	TAVIX_NESTED_RECORD(FORGET_LIST_RES_FIELDS)
};

} // namespace RES::USER
