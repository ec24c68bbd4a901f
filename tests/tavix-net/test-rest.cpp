/* The REST transport against a scripted local server: what goes on the wire and how every kind of reply is read. */

#include "fake-http.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/net/RestManager.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <optional>

namespace {

// Each test scripts the replies of a local FakeHttp server, sends through the RestManager
// singleton and checks two sides: the Outcome the callback delivered and the requests the server
// captured. The fixture points the shared ServiceState at that server and gives it known tokens,
// and run() turns one asynchronous call into a returned Outcome. Since run() waits before
// returning, consecutive calls reach the server in order and can be checked by index. Time limits
// are read from ServiceState, so a test that needs short ones sets them before it sends.
struct Outcome {
	bool ok = false;
	QJsonObject data;
	QString error;
};

// GoogleTest builds a new fixture object for each test, so captured requests and counters start
// afresh, while ServiceState and RestManager are process-wide and have to be set up and put back
// by hand.
class RestTransport : public testing::Test {
protected:
	void SetUp() override
	{
		// Token renewal is started by RestManager itself and no test passes its address; with
		// apiUrl set here that request lands on the same fake server.
		state->apiUrl = server.base();
		state->accessToken = QStringLiteral("old-access");
		state->refreshToken = QStringLiteral("the-refresh");
		state->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
	}
	void TearDown() override
	{
		// The state singleton outlives the fixture, so tokens or a 200 ms time-out left behind
		// would leak into whichever test runs next.
		state->clearSignIn();
		state->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
		state->requestDeadlineMs = ServiceState::defaultRequestDeadlineMs;
	}

	/* Sends with `send` and waits for the one callback. */
	Outcome run(const std::function<void(RestManager::Callback)> &send)
	{
		// Empty until the callback runs, which lets the wait below tell "no answer yet" from a
		// failed answer, whose ok is false as well.
		std::optional<Outcome> outcome;
		int calls = 0;
		send([&](bool ok, const QJsonObject &data, const QString &error) {
			calls++;
			outcome = Outcome{ok, data, error};
		});
		// The ASSERT macros need a function returning void, so a missing callback is recorded here
		// and the test goes on with the default Outcome: not ok, no data, no error text.
		EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }));
		/* Let any stray second call or request arrive before counting. */
		QCoreApplication::processEvents();
		EXPECT_EQ(calls, 1);
		return outcome.value_or(Outcome{});
	}

	QUrl url(const char *path) const { return QUrl(server.base() + QLatin1String(path)); }

	ServiceState *state = ServiceState::instance();
	RestManager *rest = RestManager::instance();
	FakeHttp server;
};

} // namespace

TEST_F(RestTransport, HeadersAndBodies)
{
	server.handler = [](const CapturedRequest &) { return ScriptedReply{200, "{\"a\":1}"}; };
	const QJsonObject object{{"n", 5}, {"s", "text"}};
	// run() finishes one call before the next begins, so the position in server.requests matches
	// the position in the table of expectations.
	run([&](auto cb) { rest->post(url("/v2/p"), object, cb); });
	run([&](auto cb) { rest->putWithAuth(url("/v2/q"), object, cb); });
	run([&](auto cb) { rest->deleteWithAuth(url("/v2/streams/7"), QJsonObject(), cb); });
	// The address already has a query, yet the expected target is plain /v2/g: the query is built
	// from the object alone, and an empty object removes what the address carried.
	run([&](auto cb) { rest->getWithAuth(url("/v2/g?stale=1"), QJsonObject(), cb); });

	ASSERT_EQ(server.requests.size(), 4);
	// Bodies are compared byte for byte, so the indented layout is part of what is checked, not
	// just the JSON value.
	const QByteArray indented = QJsonDocument(object).toJson(QJsonDocument::Indented);
	struct Expected {
		QByteArray method, target, body, authorization;
	};
	// An empty object still makes a body for DELETE, the indented empty object, whereas GET sends
	// no body at all. An empty authorization stands for "header must be absent".
	const Expected expected[] = {
		{"POST", "/v2/p", indented, ""},
		{"PUT", "/v2/q", indented, "Bearer old-access"},
		{"DELETE", "/v2/streams/7", QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented),
		 "Bearer old-access"},
		{"GET", "/v2/g", "", "Bearer old-access"},
	};
	for (int i = 0; i < 4; i++) {
		const CapturedRequest &r = server.requests[i];
		SCOPED_TRACE(r.method.toStdString());
		EXPECT_EQ(r.method, expected[i].method);
		EXPECT_EQ(r.target, expected[i].target);
		EXPECT_EQ(r.body, expected[i].body);
		EXPECT_EQ(r.headers.value("content-type"), "application/json");
		EXPECT_EQ(r.headers.value("x-user-agent"), "rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10");
		EXPECT_EQ(r.headers.value("authorization"), expected[i].authorization);
		// value() returns an empty array both for a missing header and for an empty one, so the
		// presence of the header is checked separately.
		EXPECT_EQ(r.headers.contains("authorization"), !expected[i].authorization.isEmpty());
	}
}

// Covers how a JSON object becomes a query string: the order of keys, the text of numbers, values
// that have no query form, and percent-encoding.
TEST_F(RestTransport, QueryFormatting)
{
	struct Case {
		QJsonObject object;
		QByteArray target;
	};
	// QJsonObject keeps its keys sorted, which is why b, n, a come out as a, b, n. Booleans, null
	// and arrays keep their key with an empty value. Large whole numbers are written in full, so
	// 1234567 does not turn into an exponent form. A plus sign has to become %2B, because many
	// servers read a bare one as a space.
	const Case cases[] = {
		{{}, "/v2/q"},
		{{{"platform", "P"}}, "/v2/q?platform=P"},
		{{{"b", true}, {"n", QJsonValue()}, {"a", QJsonArray{1}}}, "/v2/q?a=&b=&n="},
		{{{"big", 1234567}, {"small", 42}, {"half", 0.5}, {"neg", -3}},
		 "/v2/q?big=1234567&half=0.5&neg=-3&small=42"},
		{{{"key", qint64(4398046511104)}, {"frac", 0.1}}, "/v2/q?frac=0.1&key=4398046511104"},
		{{{"phone", "+82 10&x=1"}, {"id", "한"}}, "/v2/q?id=%ED%95%9C&phone=%2B82%2010%26x%3D1"},
	};
	for (const Case &c : cases)
		run([&](auto cb) { rest->get(url("/v2/q"), c.object, cb); });
	// Stops here if a request is missing, since the loop below indexes the list by case.
	ASSERT_EQ(server.requests.size(), int(std::size(cases)));
	for (size_t i = 0; i < std::size(cases); i++)
		EXPECT_EQ(server.requests[int(i)].target.toStdString(), cases[i].target.toStdString());
}

TEST_F(RestTransport, ReplyHandling)
{
	struct Case {
		const char *name;
		ScriptedReply reply;
		bool ok;
		QJsonObject data;
		QString error;
	};
	// A 2xx reply that parses but is not an object, such as [1,2], counts as success with empty
	// data. For an error status a JSON body goes into data and leaves the error text empty, while
	// a body that is not JSON becomes the error text itself. A 401 on a verb without authorization
	// is reported like any other error and starts no renewal.
	const Case cases[] = {
		{"200 empty body", {200, ""}, true, {}, ""},
		{"200 object", {200, R"({"x":"y"})"}, true, {{"x", "y"}}, ""},
		{"200 JSON that is no object", {200, "[1,2]"}, true, {}, ""},
		{"400 JSON error",
		 {400, R"({"error":"invalid_request","ref":"r"})"},
		 false,
		 {{"error", "invalid_request"}, {"ref", "r"}},
		 ""},
		{"500 HTML", {500, "<html>down</html>", "text/html"}, false, {}, "<html>down</html>"},
		{"401 on a plain verb", {401, R"({"error":"user_only"})"}, false, {{"error", "user_only"}}, ""},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// The handler only borrows the case; it is replaced on the next pass, after run() has seen
		// the reply.
		server.handler = [&](const CapturedRequest &) { return c.reply; };
		const Outcome outcome = run([&](auto cb) { rest->post(url("/v2/r"), {}, cb); });
		EXPECT_EQ(outcome.ok, c.ok);
		EXPECT_EQ(outcome.data, c.data);
		EXPECT_EQ(outcome.error, c.error);
	}

	/* A success whose body cannot be read says why: the parser's error, or the type it came as. */
	const struct {
		QByteArray body, type;
		QString says;
	} unreadable[] = {
		{"{not json", "application/json", QStringLiteral("응답의 JSON이 올바르지 않습니다: ")},
		{"{not json", "", QStringLiteral("응답의 JSON이 올바르지 않습니다: ")},
		{"<html>Sign in to the network</html>", "text/html; charset=utf-8",
		 QStringLiteral("JSON이 아닌 응답을 받았습니다(형식: text/html).")},
	};
	for (const auto &c : unreadable) {
		SCOPED_TRACE(c.type.toStdString());
		server.handler = [&](const CapturedRequest &) { return ScriptedReply{200, c.body, c.type}; };
		Outcome bad = run([&](auto cb) { rest->get(url("/v2/r"), {}, cb); });
		EXPECT_FALSE(bad.ok);
		EXPECT_TRUE(bad.error.startsWith(QStringLiteral("서비스의 응답을 읽을 수 없습니다.\n")))
			<< bad.error.toStdString();
		EXPECT_TRUE(bad.error.contains(c.says)) << bad.error.toStdString();
		EXPECT_TRUE(RestManager::isClientFailureText(bad.error));
	}
	/* A web page that happens to hold JSON is read as the JSON it is. */
	server.handler = [](const CapturedRequest &) { return ScriptedReply{200, R"({"x":1})", "text/plain"}; };
	EXPECT_TRUE(run([&](auto cb) { rest->get(url("/v2/r"), {}, cb); }).ok);
}

TEST_F(RestTransport, ATricklingReplyMeetsTheOverallDeadline)
{
	/* About 1.5 s of reply, a byte every 30 ms: never idle long enough for the inactivity time-out. */
	const QByteArray body = "{\"pad\":\"" + QByteArray(40, 'x') + "\"}";
	server.handler = [&](const CapturedRequest &) {
		ScriptedReply reply{200, body};
		reply.trickleMs = 30;
		return reply;
	};
	// Far above the 30 ms gap between bytes, so the inactivity limit cannot be what ends a
	// trickling reply.
	state->requestTimeoutMs = 1000;
	const struct {
		const char *name;
		int deadlineMs;
		// 0 means that the caller asks for no wait of its own and the limits from ServiceState
		// apply.
		int requestTimeoutMs;
		bool ok;
	} cases[] = {
		{"deadline before the end", 400, 0, false},
		{"deadline after the end", 20000, 0, true},
		/* A caller that asked for a longer wait gets it as the deadline too. */
		{"longer wait asked for", 400, 20000, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		state->requestDeadlineMs = c.deadlineMs;
		// The counter runs on over all cases, so a new disconnect is recognised by comparing with
		// the value before the call.
		const int disconnectsBefore = server.disconnects;
		const Outcome outcome =
			run([&](auto cb) { rest->postWithAuth(url("/v2/streams"), {}, cb, c.requestTimeoutMs); });
		EXPECT_EQ(outcome.ok, c.ok) << outcome.error.toStdString();
		if (!c.ok) {
			EXPECT_EQ(outcome.error, RestManager::timedOutText);
			/* Cut off, not left trickling. */
			EXPECT_TRUE(waitUntil([&] { return server.disconnects > disconnectsBefore; }));
		}
	}
	state->requestDeadlineMs = ServiceState::defaultRequestDeadlineMs;
}

TEST_F(RestTransport, NetworkDownAndTimeOut)
{
	// The inner server exists just long enough to hand out a port; once it is destroyed nothing
	// listens there and the connection attempt fails.
	QUrl closed;
	{
		FakeHttp gone;
		closed = QUrl(gone.base() + QStringLiteral("/v2/x"));
	}
	Outcome down = run([&](auto cb) { rest->get(closed, {}, cb); });
	EXPECT_FALSE(down.ok);
	EXPECT_TRUE(down.data.isEmpty());
	// The wording of a connection failure comes from the platform or Qt, so the test asks only
	// that there is some.
	EXPECT_FALSE(down.error.isEmpty());

	state->requestTimeoutMs = 200;
	server.handler = [](const CapturedRequest &) {
		ScriptedReply reply;
		// The server accepts the request and never answers, leaving the 200 ms time-out as the
		// thing that ends the call.
		reply.hang = true;
		return reply;
	};
	Outcome late = run([&](auto cb) { rest->postWithAuth(url("/v2/slow"), {}, cb); });
	EXPECT_FALSE(late.ok);
	EXPECT_EQ(late.error, RestManager::timedOutText);
	/* Given up means cut off: the server sees the connection close, not a client that waits on. */
	EXPECT_TRUE(waitUntil([&] { return server.disconnects == 1; }));
}

// The same 600 ms reply is requested twice: with a wait of 3000 ms given to the call it arrives,
// and with only the 200 ms setting it times out.
TEST_F(RestTransport, ARequestMayWaitLongerThanTheSetting)
{
	state->requestTimeoutMs = 200;
	server.handler = [](const CapturedRequest &) {
		ScriptedReply reply{200, R"({"late":true})"};
		reply.delayMs = 600;
		return reply;
	};
	Outcome patient = run([&](auto cb) { rest->postWithAuth(url("/v2/streams"), {}, cb, 3000); });
	EXPECT_TRUE(patient.ok) << patient.error.toStdString();
	EXPECT_EQ(patient.data.value("late").toBool(), true);
	Outcome hasty = run([&](auto cb) { rest->postWithAuth(url("/v2/streams"), {}, cb); });
	EXPECT_EQ(hasty.error, RestManager::timedOutText);
}

TEST_F(RestTransport, RepliesLargerThanAnyOfTheServiceFailClearly)
{
	/* A JSON object of about `bytes` bytes. */
	auto body = [](int bytes) { return "{\"pad\":\"" + QByteArray(bytes, 'x') + "\"}"; };
	struct Case {
		const char *name;
		int bytes;
		bool noLength;
		bool ok;
	};
	// The size limit lies somewhere between 307200 and 2097152 bytes. Without an announced length
	// the excess shows only as the bytes come in, so that path needs its own case.
	const Case cases[] = {
		{"300 kB", 300 * 1024, false, true},
		{"2 MB announced", 2 * 1024 * 1024, false, false},
		{"2 MB without a length", 2 * 1024 * 1024, true, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		const QByteArray payload = body(c.bytes);
		server.handler = [&](const CapturedRequest &) {
			ScriptedReply reply{200, payload};
			reply.noLength = c.noLength;
			return reply;
		};
		const Outcome outcome = run([&](auto cb) { rest->getWithAuth(url("/v2/list"), {}, cb); });
		EXPECT_EQ(outcome.ok, c.ok);
		if (c.ok)
			EXPECT_EQ(outcome.data.value("pad").toString().size(), c.bytes);
		else
			EXPECT_EQ(outcome.error, RestManager::replyTooLargeText);
	}
}

TEST_F(RestTransport, RefusesUnsafeAddressesAndForeignRedirects)
{
	// Three reasons to refuse: plain http to a host that is not this machine, a scheme other than
	// http or https even on loopback, and an address without scheme or host. run() also checks
	// that a refusal still reaches the callback exactly once.
	for (const char *address : {"http://example.com/v2/x", "ftp://127.0.0.1/v2/x", "/v2/relative"}) {
		Outcome refused = run([&](auto cb) { rest->getWithAuth(QUrl(QString::fromLatin1(address)), {}, cb); });
		EXPECT_FALSE(refused.ok) << address;
	}
	// https is accepted for an ordinary host, and plain http for loopback, by name as well as in
	// IPv6 form.
	EXPECT_TRUE(RestManager::isAllowedAddress(QUrl(QStringLiteral("https://service.example/v2/"))));
	EXPECT_TRUE(RestManager::isAllowedAddress(QUrl(QStringLiteral("http://localhost:1/v2/"))));
	EXPECT_TRUE(RestManager::isAllowedAddress(QUrl(QStringLiteral("http://[::1]:1/v2/"))));

	/* A redirect to another origin must not carry the bearer token there. */
	FakeHttp other;
	server.handler = [&](const CapturedRequest &) {
		ScriptedReply reply{302, ""};
		reply.extraHeaders.append({"Location", (other.base() + "/v2/stolen").toUtf8()});
		return reply;
	};
	Outcome redirected = run([&](auto cb) { rest->getWithAuth(url("/v2/moved"), {}, cb); });
	EXPECT_FALSE(redirected.ok);
	EXPECT_TRUE(other.requests.isEmpty());
}

TEST_F(RestTransport, ExpiredTokenIsRenewedOnce)
{
	/* The first call gets 401, the refresh hands out a new token, the re-sent call succeeds with it. */
	server.handler = [](const CapturedRequest &r) {
		// The renewal has to be matched first: it carries no authorization header and would
		// otherwise fall through to the 401 at the end.
		if (r.target.startsWith("/v2/sites/2/token/issuetoken"))
			return ScriptedReply{200, R"({"access_token":"new-access","refresh_token":"ignored"})"};
		if (r.headers.value("authorization") == "Bearer new-access")
			return ScriptedReply{200, R"({"done":true})"};
		return ScriptedReply{401, R"({"error":"token_expired"})"};
	};
	// The argument k=1 is there to show that the re-sent request keeps its query.
	Outcome renewed = run([&](auto cb) { rest->getWithAuth(url("/v2/me"), {{"k", 1}}, cb); });
	EXPECT_TRUE(renewed.ok);
	EXPECT_EQ(renewed.data.value("done").toBool(), true);
	EXPECT_EQ(state->accessToken, QStringLiteral("new-access"));
	// The reply also offered a refresh token, but only the access token is taken over from it.
	EXPECT_EQ(state->refreshToken, QStringLiteral("the-refresh"));
	// The refused call, the renewal and the re-sent call, in that order.
	ASSERT_EQ(server.requests.size(), 3);
	EXPECT_EQ(server.requests[1].method, "POST");
	EXPECT_EQ(server.requests[1].target, "/v2/sites/2/token/issuetoken");
	EXPECT_EQ(QJsonDocument::fromJson(server.requests[1].body).object(),
		  QJsonObject({{"refresh_token", "the-refresh"}}));
	EXPECT_FALSE(server.requests[1].headers.contains("authorization"));
	EXPECT_EQ(server.requests[2].target, "/v2/me?k=1");
	EXPECT_EQ(server.requests[2].headers.value("authorization"), "Bearer new-access");
}

TEST_F(RestTransport, RefreshFailures)
{
	struct Case {
		const char *name;
		QString refreshToken;
		ScriptedReply refreshReply;
		// 1 is the refused call alone, 2 adds the renewal attempt, and 3 adds the re-send with the
		// renewed token.
		int expectedRequests;
	};
	// Only a non-empty string counts as a new access token; null, an empty string and the number 5
	// are all handled as a failed renewal, without a re-send.
	const Case cases[] = {
		{"no refresh token", QString(), {}, 1},
		{"refresh refused", QStringLiteral("r"), {401, R"({"error":"invalid"})"}, 2},
		{"reply without access_token", QStringLiteral("r"), {200, R"({"x":1})"}, 2},
		{"null access_token", QStringLiteral("r"), {200, R"({"access_token":null})"}, 2},
		{"empty access_token", QStringLiteral("r"), {200, R"({"access_token":""})"}, 2},
		{"numeric access_token", QStringLiteral("r"), {200, R"({"access_token":5})"}, 2},
		/* A service that refuses the renewed token too: one re-send, then failure (no endless loop). */
		{"second 401", QStringLiteral("r"), {200, R"({"access_token":"fresh"})"}, 3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// One server serves all cases, so earlier requests must go before they are counted, and
		// the tokens are set anew because a renewal may have replaced them.
		server.requests.clear();
		state->accessToken = QStringLiteral("old-access");
		state->refreshToken = c.refreshToken;
		server.handler = [&](const CapturedRequest &r) {
			if (r.target.startsWith("/v2/sites/2/token/issuetoken"))
				return c.refreshReply;
			return ScriptedReply{401, ""};
		};
		Outcome failed = run([&](auto cb) { rest->postWithAuth(url("/v2/streams"), {}, cb); });
		EXPECT_FALSE(failed.ok);
		// Whichever step failed, the caller sees this one text and no data; the body of the
		// refused renewal is not passed on.
		EXPECT_EQ(failed.error, QStringLiteral("토큰 재발급 실패"));
		EXPECT_TRUE(failed.data.isEmpty());
		EXPECT_EQ(server.requests.size(), c.expectedRequests);
		// With fewer than three requests no usable token arrived, so the old one must still be in
		// place. In the three-request case the renewal itself worked, and the token is left
		// unchecked.
		if (c.expectedRequests < 3)
			EXPECT_EQ(state->accessToken, QStringLiteral("old-access"));
	}
}

TEST_F(RestTransport, MultipartUpload)
{
	// A file that cannot be opened is reported through the callback, and nothing is sent.
	Outcome missing = run([&](auto cb) {
		rest->postMultipart(url("/v2/up"), {{"a", "b"}}, QStringLiteral("/nonexistent/file.png"), cb);
	});
	EXPECT_FALSE(missing.ok);
	EXPECT_EQ(missing.error, QStringLiteral("파일 열기 실패: /nonexistent/file.png"));
	EXPECT_TRUE(server.requests.isEmpty());

	QTemporaryDir dir;
	QFile file(dir.filePath(QStringLiteral("pic.png")));
	ASSERT_TRUE(file.open(QIODevice::WriteOnly));
	file.write("PNGDATA");
	// Closing flushes the bytes to disk, so the upload that opens the file by name finds them.
	file.close();
	server.handler = [](const CapturedRequest &) { return ScriptedReply{200, R"({"url":"u"})"}; };
	Outcome sent = run([&](auto cb) {
		rest->postMultipart(url("/v2/up"), {{"a", "b"}, {"n", 3}}, file.fileName(), cb);
	});
	EXPECT_TRUE(sent.ok);
	ASSERT_EQ(server.requests.size(), 1);
	const CapturedRequest &r = server.requests[0];
	EXPECT_FALSE(r.headers.contains("authorization"));
	EXPECT_EQ(r.headers.value("x-user-agent"), "rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10");
	// Only the beginning is compared, because the boundary after it is not fixed by the test.
	EXPECT_TRUE(r.headers.value("content-type").startsWith("multipart/form-data; boundary="));
	EXPECT_TRUE(r.body.contains("Content-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n"));
	// The number 3 is sent as an empty field: unlike the query strings above, form fields carry
	// only string values over.
	EXPECT_TRUE(r.body.contains("Content-Disposition: form-data; name=\"n\"\r\n\r\n\r\n"));
	// Just the file name is sent, not the temporary directory it lies in.
	EXPECT_TRUE(r.body.contains("form-data; name=\"file\"; filename=\"pic.png\""));
	EXPECT_TRUE(r.body.contains("PNGDATA"));
}
