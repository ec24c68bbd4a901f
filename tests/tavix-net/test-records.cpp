/* The JSON records of the service: conversion rules of the base, nested records, lists and the sign-in replies. */

#include "tavix/records/BroadcastRecords.hpp"
#include "tavix/records/FrameRecords.hpp"
#include "tavix/records/SignInRecords.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <functional>
#include <memory>

namespace {

// Text that is not valid JSON, or whose top level is not an object, gives an empty object. A
// typing error in a literal thus looks like an empty reply, not like a parse error.
QJsonObject parse(const char *text)
{
	return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Keys come out in alphabetical order, so the expected texts below have to be written that way and
// not in the order of the fields.
QString compact(const QJsonObject &object)
{
	return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Starts from a new record, so the result also shows which defaults are written for fields the
// input lacks. Each instance has the same signature, which lets one table hold conversions for
// different classes.
template <class R> QString roundTrip(const char *text)
{
	R record;
	record.fromJson(parse(text));
	return compact(record.toJson());
}

} // namespace

TEST(Records, ReplyRoundTrips)
{
	struct Case {
		const char *name;
		std::function<QString(const char *)> convert;
		const char *input;
		const char *output;
	};
	// The first case carries 1099511627781, which is 2^40 + 5 and does not fit 32 bits. In the
	// contest list the stray 7 becomes a record of defaults instead of vanishing, so three
	// elements stay three and keep their places. In the version reply "42" turns into the number
	// 42 and the number 7 into the text "7", each following the type of its field.
	const Case cases[] = {
		{"create-live with only stream", roundTrip<RES::STREAM::CreateStreamRes>,
		 R"({"stream":{"vod_key":1099511627781,"rtmp_push_url":"rtmp://a/b"}})",
		 R"({"stream":{"rtmp_push_url":"rtmp://a/b","vod_key":1099511627781}})"},
		{"create-live meta error", roundTrip<RES::STREAM::CreateStreamRes>,
		 R"({"meta":{"error":{"code":"E1"}}})", R"({"meta":{"error":{"code":"E1"}}})"},
		{"create-live nested null, string and array stay absent", roundTrip<RES::STREAM::CreateStreamRes>,
		 R"({"meta":null,"sanction":"x","stream":[1]})", R"({})"},
		{"join with meta text and contest list", roundTrip<RES::STREAM::JoinStreamRes>,
		 R"({"meta":{"error":"full"},"contest":{"list":[{"user_key":5,"nick":"a"},7,{"nick":"c"}]}})",
		 R"({"contest":{"list":[{"is_master":false,"nick":"a","profile_info":"","star_cnt":0,"user_key":5},)"
		 R"({"is_master":false,"nick":"","profile_info":"","star_cnt":0,"user_key":0},)"
		 R"({"is_master":false,"nick":"c","profile_info":"","star_cnt":0,"user_key":0}]},"meta":{"error":"full"}})"},
		{"item list from an object is empty", roundTrip<RES::ITEM::UserItemUseListRes>,
		 R"({"user_item_use_list":{"a":1}})", R"({"user_item_use_list":[]})"},
		{"version reply", roundTrip<RES::INITIALIZE::LastAppVersionRes>,
		 R"({"latestAppVersionInfo":{"avi_version_code":"42","avi_version_name":7}})",
		 R"({"latestAppVersionInfo":{"au_key":0,"avi_create_dt":"","avi_down_url":"","avi_force_update":"",)"
		 R"("avi_id":0,"avi_msg_contents":"","avi_msg_proc":"","avi_msg_title":"","avi_msg_url":"",)"
		 R"("avi_package_name":"","avi_platform":"","avi_site_key":0,"avi_state":0,"avi_store_type":"",)"
		 R"("avi_update_dt":"","avi_version_code":42,"avi_version_name":"7"}})"},
		{"sign-in without sanction and token", roundTrip<RES::USER::LoginProcRes>,
		 R"({"member_group_list":[]})", R"({"member_group_list":[]})"},
		{"sign-in token pair", roundTrip<RES::USER::LoginProcRes>,
		 R"({"jwttoken":{"access_token":"A","refresh_token":"R"},"member_group_list":{}})",
		 R"({"jwttoken":{"access_token":"A","refresh_token":"R"},"member_group_list":[]})"},
		{"login check always writes its sanction", roundTrip<RES::USER::LoginCheckProcRes>, R"({})",
		 R"({"sanction_info":{"sanction_end_date":"","sanction_msg":"","sanction_start_date":"",)"
		 R"("sanction_type_cd":"","sanction_yn":"","user_key":0}})"},
		{"forget list", roundTrip<RES::USER::ForgetListRes>,
		 R"({"list":[{"user_key":4398046511104,"id":"x"}]})",
		 R"({"list":[{"id":"x","member_reg_cd":"","nick":"","reg_method_cd":"","star_cnt":0,)"
		 R"("user_key":4398046511104,"vip_level":0}]})"},
		{"star-use list", roundTrip<RES::CALCULATE::VozoVodStarUseListRes>,
		 R"({"total_count":3,"star_count_info":{"count_su":2,"total_use_star":9}})",
		 R"({"star_count_info":{"count_su":2,"total_use_star":9},"total_count":3,"vozo_vod_star_use_list":[]})"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.convert(c.input).toStdString(), std::string(c.output)) << c.name;
}

TEST(Records, BaseConversionRules)
{
	RES::USER::UserSimpleInfoRes record;
	// Set so that toJson has a name it could write; an empty one would prove less.
	record.setObjectName(QStringLiteral("kept out"));
	// star_cnt and nick hold values beforehand, so that a field that was kept can be told from one
	// that was overwritten.
	record.star_cnt = 11;
	record.nick = QStringLiteral("before");
	record.fromJson(parse(R"({"user_key":"123","nick":45,"star_cnt":"lots","unknown":1,"type_cd":2,)"
			      R"("active_items":[{"item_id":1},{"item_id":2}]})"));
	// Text and numbers convert both ways: "123" becomes 123 here, and 45 becomes "45" for nick.
	// The member "unknown" matches no field and disturbs nothing.
	EXPECT_EQ(record.user_key, 123);
	EXPECT_EQ(record.nick, QStringLiteral("45"));
	EXPECT_EQ(record.star_cnt, 11) << "a string that is no number keeps the field";
	EXPECT_EQ(record.type_cd, 2);
	// An ASSERT, because the next line would index past the end of a shorter list.
	ASSERT_EQ(record.active_items.size(), 2);
	EXPECT_EQ(record.active_items[1]->item_id, 2);

	const QJsonObject json = record.toJson();
	EXPECT_FALSE(json.contains(QStringLiteral("objectName")));
	EXPECT_EQ(json.value(QStringLiteral("active_items")).toArray().size(), 2);
	EXPECT_EQ(json.value(QStringLiteral("nick")).toString(), QStringLiteral("45"));

	/* A second fill keeps absent plain fields and rebuilds the list from the new object. */
	record.fromJson(parse(R"({"active_items":[{"item_id":9}],"objectName":"named"})"));
	EXPECT_EQ(record.nick, QStringLiteral("45"));
	ASSERT_EQ(record.active_items.size(), 1);
	EXPECT_EQ(record.active_items[0]->item_id, 9);
	// Reading and writing differ here: a name in the JSON is taken, though toJson leaves the
	// object name out.
	EXPECT_EQ(record.objectName(), QStringLiteral("named"));
	record.fromJson(QJsonObject());
	// Lists and plain fields follow opposite rules when absent: the list is emptied, while type_cd
	// keeps the 2 from the first fill.
	EXPECT_TRUE(record.active_items.isEmpty());
	EXPECT_EQ(record.type_cd, 2);
}

TEST(Records, LargeKeysStayExact)
{
	/* Keys above 32 bits must survive both directions unchanged. */
	const qint64 key = (qint64(1) << 40) + 5;
	// The number is put in as digits, so it reaches the parser as it would in a real reply,
	// without passing through a JSON value first.
	const QByteArray text = "{\"member_group_list\":[{\"user_key\":" + QByteArray::number(key) +
				",\"bj_type_cd\":1}],\"sanction_info\":{\"user_key\":" + QByteArray::number(key) + "}}";
	RES::USER::LoginProcRes reply;
	reply.fromJson(QJsonDocument::fromJson(text).object());
	ASSERT_EQ(reply.member_group_list.size(), 1);
	EXPECT_EQ(reply.member_group_list[0]->user_key, key);
	ASSERT_TRUE(reply.sanctionInfo);
	EXPECT_EQ(reply.sanctionInfo->user_key, key);
	// The reply has no token, so the typed pointer stays null and its raw counterpart empty.
	// Callers have to test the pointer before using it.
	EXPECT_FALSE(reply.jwtToken);
	EXPECT_TRUE(reply.jwttoken_raw.isEmpty());

	REQ::USER::FindIdPwProcReq request;
	request.user_key = key;
	// toInteger returns the full 64 bits, where toInt would give its default of 0 for a key this
	// large.
	EXPECT_EQ(request.toJson().value(QStringLiteral("user_key")).toInteger(), key);

	ItemUseEnd item;
	item.fromJson(QJsonDocument::fromJson("{\"target_user_key\":" + QByteArray::number(key) + "}").object());
	// The record is copied as well, since a narrowing there would cut the key just as one in the
	// parser would.
	EXPECT_EQ(copyRecord(item)->target_user_key, key);
}

TEST(Records, SignInReplyOddShapes)
{
	RES::USER::LoginProcRes reply;
	reply.fromJson(parse(R"({"sanction_info":"text","member_group_list":[{"id":"a"},{"id":"b"}]})"));
	// A text in place of the object still creates a record, with empty fields. This differs from
	// the create-live reply, where a nested part of the wrong type stays absent, so a set pointer
	// alone does not mean a sanction was sent.
	ASSERT_TRUE(reply.sanctionInfo);
	EXPECT_TRUE(reply.sanctioninfo_raw.isEmpty());
	EXPECT_TRUE(reply.sanctionInfo->sanction_yn.isEmpty());
	ASSERT_EQ(reply.member_group_list.size(), 2);
	EXPECT_EQ(reply.member_group_list[1]->id, QStringLiteral("b"));

	RES::USER::LoginSocialProcRes social;
	social.fromJson(parse(R"({"jwttoken":{"access_token":"T"},"sanction_info":{"sanction_yn":"Y"}})"));
	ASSERT_TRUE(social.jwtToken);
	EXPECT_EQ(social.jwtToken->access_token, QStringLiteral("T"));
	// The raw object is kept beside the typed record for reading only; toJson leaves it out, as
	// the next check shows.
	EXPECT_EQ(social.sanctioninfo_raw.value(QStringLiteral("sanction_yn")).toString(), QStringLiteral("Y"));
	EXPECT_FALSE(social.toJson().contains(QStringLiteral("sanctioninfo_raw")));
}

TEST(Records, RequestBodies)
{
	REQ::USER::LoginProcReq login;
	login.mode = QStringLiteral("id");
	login.id = QStringLiteral("tavixdemo");
	login.pass = QStringLiteral("pw");
	// Fields that were not set are sent too: phone as an empty text, the country with its default
	// "KR_82". A changed default would change what the service receives.
	EXPECT_EQ(compact(login.toJson()).toStdString(),
		  R"({"id":"tavixdemo","mode":"id","pass":"pw","phone":"","phone_country_num":"KR_82"})");
	EXPECT_EQ(compact(REQ::INITIALIZE::LastAppVersionReq().toJson()).toStdString(), R"({"platform":"P"})");
	// A request without fields gives an empty object.
	EXPECT_TRUE(REQ::SOCKET::ConnectSocketReq().toJson().isEmpty());
	EXPECT_EQ(compact(REQ::STREAM::JoinStreamReq().toJson()).toStdString(),
		  R"({"apply_hide_user":false,"passwd":""})");
}
