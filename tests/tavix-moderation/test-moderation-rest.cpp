/* The moderation endpoints of the REST client against the stand-in: verb, path, query or body and the bearer token
 * of each call, the reply records, and the failure texts. */

#include "moderation-fixture.hpp"

#include "tavix/records/ModerationRecords.hpp"

namespace {

using Rest = ModerationFixture;

struct EndpointCase {
	const char *name;
	const char *method;
	// Matched against the end of the path. Calls that share a path, such as appointing and
	// removing a manager, are told apart by the verb.
	QString pathSuffix;
	bool bearer;
	/* The query (GET) or body the stand-in must have received. */
	QJsonObject sent;
	std::function<void(std::function<void(bool)> done)> call;
};

// Builds the success and failure callbacks for one call, both reduced to a single bool. Res
// appears only in the callback's parameter, so it cannot be deduced and each caller has to name
// it. Both lambdas hold their own copy of done, because the reply comes after this function has
// returned.
template <class Res> auto reporter(std::function<void(bool)> done)
{
	return std::make_pair([done](const Res &) { done(true); }, [done](const QString &) { done(false); });
}

TEST_F(Rest, EachEndpointSendsItsVerbPathFieldsAndToken)
{
	ApiClient *api = ApiClient::instance();
	// Above 2^32, like the user keys, so a key cut to 32 bits anywhere on the way would show up as
	// a different number.
	const qint64 vod = 9000000123;
	const QJsonArray idxs{QJsonObject{{"bj_user_key", double(hostKey)}, {"idx", double(viewerKey)}}};
	std::vector<EndpointCase> cases;
	// In a GET row the numbers are expected as strings, because a query carries only text. The
	// rows with a body expect JSON numbers.
	cases.push_back({"name card", "GET", "/v2/sites/2/popup/bt-namecard", true,
			 QJsonObject{{"action_user_key", QString::number(hostKey)},
				     {"target_user_key", QString::number(viewerKey)},
				     {"fb_mode", "action"},
				     {"vod_key", QString::number(vod)}},
			 [&](auto done) {
				 REQ::POPUP::BtNamecardReq r;
				 r.action_user_key = hostKey;
				 r.target_user_key = viewerKey;
				 r.fb_mode = "action";
				 r.vod_key = vod;
				 auto [ok, ko] = reporter<RES::POPUP::BtNamecardRes>(done);
				 api->bt_namecard(r, ok, ko);
			 }});
	// The stream key goes into the path and not the query. The offset is not set here, yet it has
	// to be sent with its default of 0.
	cases.push_back({"fan ranking", "GET", QStringLiteral("/v2/streams/%1/fan-rankings").arg(vod), true,
			 QJsonObject{{"limit", "3"}, {"offset", "0"}}, [&](auto done) {
				 REQ::STREAM::StreamFanRankingsReq r;
				 r.limit = 3;
				 auto [ok, ko] = reporter<RES::STREAM::StreamFanRankingsRes>(done);
				 api->stream_fan_rankings(r, vod, ok, ko);
			 }});
	// The host's key is part of the path, so the query must be empty.
	cases.push_back({"manager list", "GET", QStringLiteral("/v2/sites/2/user/manager/%1").arg(hostKey), true,
			 QJsonObject{}, [&](auto done) {
				 auto [ok, ko] = reporter<RES::USER::ManagerListRes>(done);
				 api->manager_list(hostKey, REQ::USER::ManagerListReq(), ok, ko);
			 }});
	cases.push_back({"appoint", "POST", "/v2/sites/2/user/manager", true,
			 QJsonObject{{"action_user_key", double(hostKey)},
				     {"user_key", double(viewerKey)},
				     {"vod_key", double(vod)}},
			 [&](auto done) {
				 REQ::USER::ManagerInsertReq r;
				 r.action_user_key = hostKey;
				 r.user_key = viewerKey;
				 r.vod_key = vod;
				 auto [ok, ko] = reporter<RES::USER::ManagerInsertRes>(done);
				 api->manager_insert(r, ok, ko);
			 }});
	// An offset of exactly 2^32 would turn into 0 if it were narrowed to 32 bits.
	cases.push_back({"block list", "GET", "/v2/sites/2/block/user-blocks", true,
			 QJsonObject{{"offset", "4294967296"}, {"limit", "100"}}, [&](auto done) {
				 REQ::BLOCK::UserBlockListReq r;
				 r.offset = 4294967296LL;
				 r.limit = 100;
				 auto [ok, ko] = reporter<RES::BLOCK::UserBlockListRes>(done);
				 api->user_blocks(r, ok, ko);
			 }});
	// The live block names its target take_user_key while the chat block below uses
	// target_user_key; the two requests are otherwise alike and easy to mix up.
	cases.push_back({"live block", "POST", "/v2/sites/2/block/blocking", true,
			 QJsonObject{{"action_user_key", double(hostKey)},
				     {"bj_user_key", double(hostKey)},
				     {"take_user_key", double(viewerKey)}},
			 [&](auto done) {
				 REQ::BLOCK::BlockingInsertReq r;
				 r.action_user_key = r.bj_user_key = hostKey;
				 r.take_user_key = viewerKey;
				 auto [ok, ko] = reporter<RES::BLOCK::BlockingInsertRes>(done);
				 api->blocking_insert(r, ok, ko);
			 }});
	cases.push_back({"chat block", "POST", "/v2/sites/2/block/chat-blocking", true,
			 QJsonObject{{"action_user_key", double(hostKey)},
				     {"bj_user_key", double(hostKey)},
				     {"target_user_key", double(viewerKey)}},
			 [&](auto done) {
				 REQ::BLOCK::ChatBlockingInsertReq r;
				 r.action_user_key = r.bj_user_key = hostKey;
				 r.target_user_key = viewerKey;
				 auto [ok, ko] = reporter<RES::BLOCK::ChatBlockingInsertRes>(done);
				 api->chat_blocking_insert(r, ok, ko);
			 }});
	// Fills either kind of deletion, since the chat request is accepted as a BlockingDeleteReq
	// too. The rows below capture this lambda by reference and run later in the loop, so it has to
	// stay in the same scope as the loop.
	auto deletion = [&](REQ::BLOCK::BlockingDeleteReq &r) {
		r.action_user_key = hostKey;
		auto item = QSharedPointer<BlockingDeleteItem>::create();
		item->bj_user_key = hostKey;
		item->idx = viewerKey;
		r.idxs.append(item);
	};
	// The fields of a DELETE go in the body, not the query, with the user to release as an entry
	// of a list.
	cases.push_back({"lift live block", "DELETE", "/v2/sites/2/block/blocking", true,
			 QJsonObject{{"action_user_key", double(hostKey)}, {"idxs", idxs}}, [&](auto done) {
				 REQ::BLOCK::BlockingDeleteReq r;
				 deletion(r);
				 auto [ok, ko] = reporter<RES::BLOCK::BlockingDeleteRes>(done);
				 api->blocking_delete(r, ok, ko);
			 }});
	cases.push_back({"lift chat block", "DELETE", "/v2/sites/2/block/chat-blocking", true,
			 QJsonObject{{"action_user_key", double(hostKey)}, {"idxs", idxs}}, [&](auto done) {
				 REQ::BLOCK::ChatBlockingDeleteReq r;
				 deletion(r);
				 auto [ok, ko] = reporter<RES::BLOCK::ChatBlockingDeleteRes>(done);
				 api->chat_blocking_delete(r, ok, ko);
			 }});
	// The only row that expects no token, although the host is signed in.
	cases.push_back({"report types", "GET", "/v2/sites/2/cscenter/cs-center-report-type-setting", false,
			 QJsonObject{}, [&](auto done) {
				 auto [ok, ko] = reporter<RES::CSSENTER::ReportTypeSettingRes>(done);
				 api->cs_center_report_type_setting(REQ::CSSENTER::ReportTypeSettingReq(), ok, ko);
			 }});
	// The file serial, file type and comm_key are left unset below but still have to be sent, as
	// 0, an empty string and 0.
	cases.push_back({"report", "POST", "/v2/sites/2/report/report-proc", true,
			 QJsonObject{{"report_type_cd", "2"},
				     {"report_user_key", double(hostKey)},
				     {"target_user_key", double(viewerKey)},
				     {"type_cd", "2"},
				     {"type_sub_cd", "11"},
				     {"report_content", "<b>도배</b>"},
				     {"title", "스팸"},
				     {"temp_comm_file_sn", 0},
				     {"file_type", ""},
				     {"comm_key", 0},
				     {"vod_key", double(vod)}},
			 [&](auto done) {
				 REQ::REPORT::ReportProcReq r;
				 r.report_type_cd = r.type_cd = "2";
				 r.report_user_key = hostKey;
				 r.target_user_key = viewerKey;
				 r.type_sub_cd = "11";
				 r.report_content = "<b>도배</b>";
				 r.title = "스팸";
				 r.vod_key = vod;
				 auto [ok, ko] = reporter<RES::REPORT::ReportProcRes>(done);
				 api->report_proc(r, ok, ko);
			 }});
	cases.push_back(
		{"honour grades", "GET", "/v2/sites/2/etc/honor-grade-setting", true, QJsonObject{}, [&](auto done) {
			 auto [ok, ko] = reporter<RES::ETC::HonorGradeSettingListRes>(done);
			 api->honor_grade_setting(REQ::ETC::HonorGradeSettingListReq(), ok, ko);
		 }});
	/* Removal last: it needs the appointment above. */
	cases.push_back({"remove manager", "DELETE", "/v2/sites/2/user/manager", true,
			 QJsonObject{{"action_user_key", double(hostKey)},
				     {"manager_sn", 3000000001.0},
				     {"vod_key", double(vod)}},
			 [&](auto done) {
				 REQ::USER::ManagerDeleteReq r;
				 r.action_user_key = hostKey;
				 r.manager_sn = 3000000001LL;
				 r.vod_key = vod;
				 auto [ok, ko] = reporter<RES::USER::ManagerDeleteRes>(done);
				 api->manager_delete(r, ok, ko);
			 }});

	// The rows run one after another in table order, each finished before the next begins.
	for (const EndpointCase &c : cases) {
		SCOPED_TRACE(c.name);
		bool succeeded = false;
		runCall([&](std::function<void(bool)> done) {
			// runCall ignores the value passed to done, so the outcome is stored here before it is
			// passed on.
			c.call([&succeeded, done](bool ok) {
				succeeded = ok;
				done(ok);
			});
		});
		EXPECT_TRUE(succeeded);
		const QList<QJsonObject> seen = requestsTo(c.pathSuffix, c.method);
		// Exactly one request per verb and path: a repeated call fails here even if its reply was
		// good. The check also guards the first() below.
		ASSERT_EQ(seen.size(), 1);
		const QJsonObject &request = seen.first();
		EXPECT_EQ(hasBearer(request), c.bearer);
		const QJsonValue sent = QLatin1String(c.method) == QLatin1String("GET") ? request.value("query")
											: request.value("body");
		// Whole objects are compared, so a missing field, an additional one or a number sent as a
		// string fails. The message prints what was actually received.
		EXPECT_EQ(sent.toObject(), c.sent) << QJsonDocument(sent.toObject()).toJson().toStdString();
	}
}

TEST_F(Rest, RepliesReadIntoRecordsWithSixtyFourBitKeys)
{
	// The appointment comes first, because the name card's manager flag and the single entry in
	// the manager list below depend on it.
	appoint(viewerKey);
	RES::POPUP::BtNamecardRes card;
	RES::USER::ManagerListRes managers;
	RES::STREAM::StreamFanRankingsRes fans;
	runCall([&](auto done) {
		REQ::POPUP::BtNamecardReq r;
		r.action_user_key = hostKey;
		r.target_user_key = viewerKey;
		r.fb_mode = "action";
		ApiClient::instance()->bt_namecard(
			r,
			[&, done](const RES::POPUP::BtNamecardRes &reply) {
				// The record is filled from the reply's own JSON, so it stays usable after the
				// callback and also tests the round trip: a field dropped by toJson or fromJson
				// would be missing below.
				card.fromJson(reply.toJson());
				done(true);
			},
			[done](const QString &) { done(false); });
	});
	// The nested records are pointers that stay null when the reply lacks them, so they are
	// checked before they are read.
	ASSERT_TRUE(card.user_info);
	EXPECT_EQ(card.user_info->user_key, viewerKey);
	EXPECT_EQ(card.user_info->honor_level, 52);
	EXPECT_EQ(card.user_info->active_items.size(), 2);
	EXPECT_EQ(card.manager_yn, QStringLiteral("Y"));
	ASSERT_TRUE(card.sanction_info);
	ASSERT_TRUE(card.bj_vod_namecard_info);

	runCall([&](auto done) {
		ApiClient::instance()->manager_list(
			hostKey, REQ::USER::ManagerListReq(),
			[&, done](const RES::USER::ManagerListRes &reply) {
				managers.fromJson(reply.toJson());
				done(true);
			},
			[done](const QString &) { done(false); });
	});
	// An ASSERT, because the next line reads the first entry.
	ASSERT_EQ(managers.manager_list.size(), 1);
	EXPECT_EQ(managers.manager_list[0]->manager_sn, 3000000001LL);

	runCall([&](auto done) {
		REQ::STREAM::StreamFanRankingsReq r;
		r.limit = 3;
		ApiClient::instance()->stream_fan_rankings(
			r, 1,
			[&, done](const RES::STREAM::StreamFanRankingsRes &reply) {
				fans.fromJson(reply.toJson());
				done(true);
			},
			[done](const QString &) { done(false); });
	});
	ASSERT_EQ(fans.list.size(), 3);
	// A key above 2^32 again, this time read from inside a list.
	EXPECT_EQ(fans.list[0]->user_key, 8000000004LL);
	EXPECT_TRUE(fans.meta);
}

TEST_F(Rest, FailuresGiveTheServiceMessageAndAnExpiredTokenIsRenewedOnce)
{
	struct FailureCase {
		const char *scenario;
		QString expected;
	};
	// The expected texts come from the client's own tables, so the test fixes which code a failure
	// maps to and not its wording. An error named by the service gets that name's text; the plain
	// server error falls back to the text for code 0.
	const FailureCase failures[] = {
		{"moderation_fails", ApiClient::errorMessage(ApiClient::errorCode("internal_server_error"))},
		{"server_error", ApiClient::errorMessage(0)},
	};
	for (const FailureCase &c : failures) {
		SCOPED_TRACE(c.scenario);
		ASSERT_TRUE(standin->setScenario(c.scenario, 1));
		QString message;
		runCall([&](auto done) {
			ApiClient::instance()->honor_grade_setting(
				REQ::ETC::HonorGradeSettingListReq(),
				[done](const RES::ETC::HonorGradeSettingListRes &) { done(true); },
				[&, done](const QString &text) {
					// The message is captured by reference, which works because runCall does not
					// return until the callback has run or the wait has failed.
					message = text;
					done(false);
				});
		});
		EXPECT_EQ(message, c.expected);
	}

	/* Removing a manager that does not exist: the service's not_found text. */
	QString message;
	runCall([&](auto done) {
		REQ::USER::ManagerDeleteReq r;
		r.action_user_key = hostKey;
		// Nobody has been appointed in this test, so no serial can match.
		r.manager_sn = 42;
		ApiClient::instance()->manager_delete(
			r, [done](const RES::USER::ManagerDeleteRes &) { done(true); },
			[&, done](const QString &text) {
				message = text;
				done(false);
			});
	});
	EXPECT_EQ(message, ApiClient::errorMessage(2));

	// The caller should notice nothing of an expired token: the client renews it and repeats the
	// call, and only the success callback runs.
	ASSERT_TRUE(standin->setScenario("expired_token", 1));
	bool ok = false;
	runCall([&](auto done) {
		ApiClient::instance()->honor_grade_setting(
			REQ::ETC::HonorGradeSettingListReq(),
			[&, done](const RES::ETC::HonorGradeSettingListRes &) {
				ok = true;
				done(true);
			},
			[done](const QString &) { done(false); });
	});
	EXPECT_TRUE(ok);
	// One request from each of the two failure cases, then the refused one and its repeat after
	// the renewal: 1 + 1 + 2 = 4. A fifth would mean that a failure was retried or the token was
	// renewed more than once.
	EXPECT_EQ(requestsTo("/etc/honor-grade-setting").size(), 4);
}

} // namespace
