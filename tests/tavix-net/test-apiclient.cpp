/* The typed endpoint client: its user messages and the address, verb, token and record of every endpoint. */

#include "fake-http.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// The text for a failure that gives no usable error name. An error name that is present but not
// recognised gets `unknown` instead.
const QString retry = QStringLiteral("잠시 후 다시 시도해주세요.");
const QString invalidRequest = QStringLiteral("잘못된 요청입니다. 입력값을 다시 확인해주세요.");
const QString unknown = QStringLiteral("알 수 없는 오류가 발생했습니다. 잠시 후 다시 시도해주세요.");
const QString noMember = QStringLiteral("해당 회원 정보를 찾을 수 없습니다.");

// Points the shared ServiceState at a local scripted server for every test. The state is one
// instance for the whole process, so what a test changes in it reaches later tests unless it is
// put back. The server member listens from its construction, so its port is known when SetUp reads
// the address.
class Endpoints : public testing::Test {
protected:
	void SetUp() override
	{
		state->apiUrl = server.base();
		state->accessToken = QStringLiteral("tok");
	}
	void TearDown() override { state->clearSignIn(); }

	ServiceState *state = ServiceState::instance();
	FakeHttp server;
};

} // namespace

TEST(ApiClientMessages, FailureMessageTable)
{
	struct Case {
		const char *body;
		QString message;
	};
	// A ref adds its bracketed reason to invalid_request; with not_found it is ignored. A ref that
	// has no text or is not a string adds nothing. Error names are matched by exact case, so
	// "Not_Found" counts as unknown. An empty, missing or numeric error falls back to the retry
	// text.
	const Case cases[] = {
		{R"({"error":"invalid_request","ref":"invalid_passwd"})",
		 invalidRequest + QStringLiteral("(비번 불일치)")},
		{R"({"error":"invalid_request","ref":"db.read.?"})", invalidRequest + QStringLiteral("(db 읽기 오류)")},
		{R"({"error":"invalid_request","ref":"user_only"})", invalidRequest},
		{R"({"error":"invalid_request","ref":7})", invalidRequest},
		{R"({"error":"invalid_request"})", invalidRequest},
		{R"({"error":"not_found","ref":"invalid_passwd"})",
		 QStringLiteral("요청한 데이터를 찾을 수 없습니다.")},
		{R"({"error":"Not_Found"})", unknown},
		{R"({"error":"something_new"})", unknown},
		{R"({"error":""})", retry},
		{R"({"error":404})", retry},
		{R"({"error":"invalid_login"})", noMember},
		{R"({"error":"not_found_member"})", noMember},
		{R"({"error":"user_only"})",
		 QStringLiteral("처리 권한이 없습니다. 로그인 상태 또는 권한을 확인해주세요.")},
		{R"({"error":"item_downgrade_error"})", QStringLiteral("아이템 다운그레이드 사용을 할 수 없습니다.")},
		{R"({"message":"no error key"})", retry},
		{R"({})", retry},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ApiClient::failureMessage(QJsonDocument::fromJson(c.body).object()).toStdString(),
			  c.message.toStdString())
			<< c.body;
	// refCode turns the server's ref into a number and refMessage turns that number into the
	// bracketed text. The second check uses a ref ending in "x" instead of "?", so the ending need
	// not be the literal question mark.
	EXPECT_EQ(ApiClient::refMessage(ApiClient::refCode(QStringLiteral("db.write.?"))),
		  QStringLiteral("db 쓰기 오류"));
	EXPECT_EQ(ApiClient::refCode(QStringLiteral("db.write.x")), 15);
}

TEST_F(Endpoints, ACutOffRequestSaysWhy)
{
	struct Case {
		const char *name;
		ScriptedReply reply;
		QString message;
	};
	ScriptedReply hang;
	hang.hang = true;
	// The oversized body is 1 MiB of padding plus 10 bytes of JSON around it, 1048586 bytes in
	// all. The first two cases expect the transport's own text, while the refused one was read
	// normally and gets its message from the error name.
	const Case cases[] = {
		{"no answer", hang, RestManager::timedOutText},
		{"far too large",
		 {200, "{\"pad\":\"" + QByteArray(1024 * 1024, 'x') + "\"}"},
		 RestManager::replyTooLargeText},
		{"refused", {400, R"({"error":"invalid_request"})"}, invalidRequest},
	};
	// Keeps the unanswered case short: the scripted server never replies to it, so this limit is
	// what ends the request.
	state->requestTimeoutMs = 300;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		server.handler = [&](const CapturedRequest &) { return c.reply; };
		QString message;
		bool done = false;
		ApiClient::instance()->favorite_count(
			REQ::USER::FavoriteCountReq(), [&](const RES::USER::FavoriteCountRes &) { done = true; },
			[&](const QString &text) {
				message = text;
				done = true;
			});
		ASSERT_TRUE(waitUntil([&] { return done; }));
		EXPECT_EQ(message, c.message);
	}
	// The limit lives in the shared state and would otherwise apply to the tests that follow.
	state->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
}

TEST_F(Endpoints, RepliesReachExactlyOneCallback)
{
	// The parser's wording is taken from Qt at run time, so the expected messages do not depend on
	// its version. The web page expects the same wording, since it too fails at its first
	// character.
	QJsonParseError parsed;
	QJsonDocument::fromJson("garbage", &parsed);
	const QString garbage = parsed.errorString();
	struct Case {
		const char *name;
		ScriptedReply reply;
		bool success;
		QString message;
	};
	// The HTTP status decides between the callbacks, not the body: a 200 with an error key
	// succeeds, and an empty 200 gives a record with default fields. A 200 whose body is not JSON
	// fails, and its message names the content type without the charset.
	const Case cases[] = {
		{"200 empty", {200, ""}, true, ""},
		{"200 with an error key still succeeds", {200, R"({"error":"not_found","expire_date":"d"})"}, true, ""},
		{"400 with ref",
		 {400, R"({"error":"invalid_request","ref":"host_not_allowed"})"},
		 false,
		 invalidRequest + QStringLiteral("(다른 호스트 사용자 시청 불가)")},
		{"500 HTML", {500, "<h1>x</h1>", "text/html"}, false, retry},
		/* A reply that cannot be read says so, and how it was wrong. */
		{"200 not JSON",
		 {200, "garbage"},
		 false,
		 RestManager::unreadableReplyText("application/json", garbage)},
		{"200 web page",
		 {200, "<html>portal</html>", "text/html; charset=utf-8"},
		 false,
		 RestManager::unreadableReplyText("text/html", garbage)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		server.handler = [&](const CapturedRequest &) { return c.reply; };
		int successes = 0, failures = 0;
		// "unset" tells a callback that delivered an empty date from one that never ran.
		QString message, expireDate = QStringLiteral("unset");
		REQ::USER::PhoneCertificationProcReq request;
		request.phone = QStringLiteral("01012345678");
		ApiClient::instance()->phone_certification_proc(
			request,
			[&](const RES::USER::PhoneCertificationProcRes &reply) {
				successes++;
				expireDate = reply.expire_date;
			},
			[&](const QString &text) {
				failures++;
				message = text;
			});
		ASSERT_TRUE(waitUntil([&] { return successes + failures > 0; }));
		// One more turn of the event loop gives a wrong second callback the chance to run before
		// the count is checked.
		QCoreApplication::processEvents();
		EXPECT_EQ(successes + failures, 1);
		EXPECT_EQ(successes == 1, c.success);
		EXPECT_EQ(message, c.message);
		if (c.success)
			EXPECT_EQ(expireDate, c.reply.body.contains("expire_date") ? QStringLiteral("d") : QString());
	}

	/* A failed token renewal is shown as the common text, never as the transport's. */
	state->refreshToken.clear();
	// The request needs an endpoint that sends the token, which is why sockets is used here and
	// not the phone call from above. With the refresh token cleared, the 401 cannot be cured by a
	// renewal.
	server.handler = [](const CapturedRequest &) { return ScriptedReply{401, ""}; };
	QString message;
	ApiClient::instance()->sockets(
		REQ::SOCKET::ConnectSocketReq(), [](const RES::SOCKET::ConnectSocketRes &) { FAIL(); },
		[&](const QString &text) { message = text; });
	ASSERT_TRUE(waitUntil([&] { return !message.isEmpty(); }));
	EXPECT_EQ(message, retry);
}

TEST_F(Endpoints, AddressesVerbsAndTokens)
{
	server.handler = [](const CapturedRequest &) { return ScriptedReply{200, "{}"}; };
	ApiClient *api = ApiClient::instance();
	int done = 0;
	auto fail = [&](const QString &) { done++; };
	auto ok = [&](const auto &) { done++; };
	// 2^33 + 1 is 8589934593. Cut to 32 bits it would become 1, so a key that is narrowed on its
	// way into an address or a body shows up at once.
	const qint64 bigKey = (qint64(1) << 33) + 1;

	REQ::USER::LoginProcReq login;
	login.mode = QStringLiteral("id");
	REQ::USER::LoginSocialProcReq social;
	social.reg_method_cd = QStringLiteral("K");
	social.id = QStringLiteral("20250001");
	REQ::USER::PhoneCertificationCheckReq check;
	check.phone = QStringLiteral("010");
	check.auth_no = QStringLiteral("123456");
	REQ::USER::FindIdPwProcReq change;
	change.user_key = bigKey;
	REQ::STREAM::CreateStreamReq create;
	create.video_width = 1920;

	api->check_latest_app_versions(REQ::INITIALIZE::LastAppVersionReq(), ok, fail);
	api->sockets(REQ::SOCKET::ConnectSocketReq(), ok, fail);
	api->streams(create, ok, fail);
	api->streams_delete(bigKey, REQ::STREAM::DestroyStreamReq(), ok, fail);
	api->streams_join(bigKey, REQ::STREAM::JoinStreamReq(), ok, fail);
	api->users_simple(bigKey, REQ::USER::UserSimpleInfoReq(), ok, fail);
	api->user_item_use_list(REQ::ITEM::UserItemUseListReq(), ok, fail);
	api->login_check_proc(REQ::USER::LoginCheckProcReq(), ok, fail);
	api->login_social_proc(social, ok, fail);
	api->login_proc(login, ok, fail);
	api->phone_certification_proc(REQ::USER::PhoneCertificationProcReq(), ok, fail);
	api->phone_certification_check(check, ok, fail);
	api->forget_list(REQ::USER::ForgetListReq(), ok, fail);
	api->find_id_pw_proc(change, ok, fail);
	// Both callbacks count, so a failing endpoint cannot stall the wait. What was sent is judged
	// below from the captured requests.
	ASSERT_TRUE(waitUntil([&] { return done == 14; }));

	// `bodyKey` is a key the JSON body must contain, or null for no check. It also separates the
	// two calls that share POST login-proc: the check sends phone_country_num, the login sends
	// mode.
	struct Expected {
		const char *method;
		const char *target;
		bool bearer;
		const char *bodyKey;
	};
	// Query parameters are expected in alphabetical order, whatever the order they were set in,
	// and empty ones are sent too, as forget-list shows. The fixture has set a token, so an entry
	// without bearer proves that the client leaves it out on purpose.
	const Expected expected[] = {
		{"GET", "/v2/sites/2/initialize/check-latest-app-versions?platform=P", false, nullptr},
		{"POST", "/v2/sockets", true, nullptr},
		{"POST", "/v2/streams", true, "video_width"},
		{"DELETE", "/v2/streams/8589934593", true, nullptr},
		{"POST", "/v2/streams/8589934593/join", true, "passwd"},
		{"GET", "/v2/sites/2/users/simple/8589934593", true, nullptr},
		{"GET", "/v2/sites/2/items/user-item-use-list", true, nullptr},
		{"POST", "/v2/sites/2/user/login-proc", false, "phone_country_num"},
		{"GET", "/v2/sites/2/user/login-social-proc?id=20250001&reg_method_cd=K", false, nullptr},
		{"POST", "/v2/sites/2/user/login-proc", false, "mode"},
		{"POST", "/v2/sites/2/user/phone-certification-proc", false, "phone"},
		{"GET", "/v2/sites/2/user/phone-certification-check?auth_no=123456&phone=010", false, nullptr},
		{"GET", "/v2/sites/2/user/forget-list?country_num=&member_reg_cd=&mode=&temp_user_phone=", false,
		 nullptr},
		{"PUT", "/v2/sites/2/user/find-id-pw-proc", false, "user_key"},
	};
	ASSERT_EQ(server.requests.size(), 14);
	/* Replies may finish in any order, but requests were sent in call order over separate connections. */
	for (const Expected &e : expected) {
		bool found = false;
		// The search goes on after a match, so the token rule is checked on all requests that fit
		// the entry.
		for (const CapturedRequest &r : server.requests) {
			if (r.method != e.method || r.target != e.target)
				continue;
			if (e.bodyKey && !QJsonDocument::fromJson(r.body).object().contains(QLatin1String(e.bodyKey)))
				continue;
			found = true;
			EXPECT_EQ(r.headers.contains("authorization"), e.bearer) << e.target;
		}
		EXPECT_TRUE(found) << e.method << " " << e.target;
	}
	// The table checks that the key is present in the body; this checks its value, which must
	// arrive as a whole JSON number.
	for (const CapturedRequest &r : server.requests)
		if (r.method == "PUT")
			EXPECT_EQ(QJsonDocument::fromJson(r.body).object().value("user_key").toInteger(), bigKey);
}
