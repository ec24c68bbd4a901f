/* Social sign-in through the loopback redirect server: the test's URL handler plays the browser (it reads the
 * authorization address and sends the provider's redirect to the loopback server itself) and a fake provider
 * answers the token and user-info requests. */

#include "../common/standin.hpp"
#include "fake-provider.hpp"
#include "tavix/login/OAuthReplyHandlers.hpp"
#include "tavix/login/SocialLogin.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QMetaType>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

namespace {

/* Spins the event loop until `done` holds; the deadline only keeps a broken build from hanging. */
bool waitUntil(const std::function<bool()> &done)
{
	QDeadlineTimer deadline(20000);
	while (!done() && !deadline.hasExpired())
		QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
	// Asks once more, so a condition that came true in the last round counts even when the
	// deadline has passed.
	return done();
}

/* Lets queued work run, so that a late second signal would show. */
void settle()
{
	for (int i = 0; i < 20; i++)
		QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

quint16 freePort()
{
	// The probe closes when the function returns, which releases the port for the loopback server
	// to bind.
	QTcpServer probe;
	probe.listen(QHostAddress::LocalHost, 0);
	return probe.serverPort();
}

QStringList itemNames(const QList<QPair<QString, QString>> &items)
{
	QStringList names;
	for (const auto &item : items)
		names << item.first;
	return names;
}

} // namespace

/* Answers QDesktopServices::openUrl for http(s) while it lives. */
class TestBrowser : public QObject {
	Q_OBJECT

public:
	TestBrowser()
	{
		// Qt calls the handler by slot name, which is why openUrl is a slot. Handlers are
		// process-wide, one for each scheme, so the TestBrowser built last receives the addresses.
		QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
		QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
	}
	~TestBrowser() override
	{
		QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
		QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
	}

	/* The request target the provider redirects the browser to, from the authorization query; none = stay. */
	std::function<std::optional<QByteArray>(const QUrlQuery &)> redirect;
	// Must equal the port in the flow's settings, since sendRedirect connects here and does not
	// look at the host or port of the redirect address.
	quint16 loopbackPort = 0;
	/* Opens an idle connection first, as browsers do when they connect ahead of time. */
	bool idleConnectionFirst = false;
	/* Loads the provider's authorization page and follows its redirect instead of calling `redirect`. */
	bool followProvider = false;

	QList<QUrl> opened;
	QByteArray answer;
	// Set when the loopback server closes the connection, so once it is true, answer holds the
	// whole response.
	bool answered = false;

public slots:
	void openUrl(const QUrl &url)
	{
		// Recorded before any branch, so a test can count openings even when this browser then
		// does nothing.
		opened << url;
		if (followProvider) {
			QNetworkRequest request(url);
			// Stops the network manager from following the redirect itself; the Location header is
			// needed here so that the request can go out through sendRedirect.
			request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
					     QNetworkRequest::ManualRedirectPolicy);
			QNetworkReply *reply = network.get(request);
			connect(reply, &QNetworkReply::finished, this, [this, reply] {
				reply->deleteLater();
				/* The redirect's path and query exactly as the provider wrote them. */
				const QByteArray location = reply->rawHeader("Location");
				const qsizetype path = location.indexOf('/', location.indexOf("//") + 2);
				if (path > 0)
					sendRedirect(location.mid(path));
			});
			return;
		}
		if (!redirect)
			return;
		const std::optional<QByteArray> target = redirect(QUrlQuery(url));
		// Sent from a later event-loop round, so openUrl returns to the login code before the
		// redirect can reach its server, as with a separate browser process.
		if (target)
			QTimer::singleShot(0, this, [this, target = *target] { sendRedirect(target); });
	}

private:
	void sendRedirect(const QByteArray &target)
	{
		// This connection sends no bytes, so the server has to answer the second one while the
		// first stays silent.
		if (idleConnectionFirst)
			(new QTcpSocket(this))->connectToHost(QHostAddress::LocalHost, loopbackPort);
		// A raw socket sends the target byte for byte; going through QUrl could change its
		// percent-encoding.
		auto *socket = new QTcpSocket(this);
		connect(socket, &QTcpSocket::connected, socket, [this, socket, target] {
			socket->write("GET " + target + " HTTP/1.1\r\nHost: localhost:" +
				      QByteArray::number(loopbackPort) + "\r\nAccept: text/html\r\n\r\n");
		});
		connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer += socket->readAll(); });
		connect(socket, &QTcpSocket::disconnected, socket, [this] { answered = true; });
		socket->connectToHost(QHostAddress::LocalHost, loopbackPort);
	}

	QNetworkAccessManager network;
};

namespace {

// What differs between the providers: how to build the login object and what its requests must
// look like. make returns a new object that the caller owns.
struct Provider {
	const char *name;
	std::function<SocialLogin *(const SocialLoginSettings &)> make;
	const char *redirectPath;
	// Compared as ordered lists with the names in the address, and tokenItems with those in the
	// form, so an added, missing or moved parameter fails the test.
	QStringList authorizationItems;
	QStringList tokenItems;
	// An empty value also matches a request without an Accept header, because looking up a missing
	// header gives an empty array.
	QByteArray tokenAccept;
	QByteArray userInfo;
	QString userId;
};

const Provider google{
	"Google",
	[](const SocialLoginSettings &s) { return new GoogleLogin(s); },
	"/",
	{"response_type", "client_id", "redirect_uri", "scope", "state", "code_challenge", "code_challenge_method"},
	{"code", "client_id", "client_secret", "redirect_uri", "scope", "grant_type", "code_verifier"},
	"text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
	R"({"sub":"google-sub-1001","email_verified":true})",
	"google-sub-1001"};
// The id is 2^53 + 1, which a double cannot hold: a reader that converts the number through double
// would report 9007199254740992 and fail.
const Provider kakao{"Kakao",
		     [](const SocialLoginSettings &s) { return new KakaoLogin(s); },
		     "/social/kakao_login",
		     {"response_type", "client_id", "redirect_uri", "state", "encode_state", "code_challenge",
		      "code_challenge_method"},
		     {"code", "client_id", "client_secret", "redirect_uri", "grant_type", "code_verifier"},
		     "",
		     R"({"id":9007199254740993,"connected_at":"2024-01-01T00:00:00Z"})",
		     "9007199254740993"};
// The authorization address carries neither scope nor code challenge here, yet the token form is
// still expected to have both scope and code_verifier.
const Provider naver{"Naver",
		     [](const SocialLoginSettings &s) { return new NaverLogin(s); },
		     "/",
		     {"response_type", "client_id", "redirect_uri", "state"},
		     {"code", "client_id", "client_secret", "redirect_uri", "scope", "grant_type", "code_verifier"},
		     "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
		     R"({"resultcode":"00","message":"success","response":{"id":"naver-id-3001"}})",
		     "naver-id-3001"};

/* One flow against the fake provider, with the test browser following the redirect. */
struct Flow {
	// Only fills in settings and the fake's replies. The login object is built in start(), so
	// tests can change the settings in between.
	explicit Flow(const Provider &provider)
	{
		settings.authorizeUrl = fake.url("/authorize");
		settings.tokenUrl = fake.url("/token");
		settings.userInfoUrl = fake.url("/userinfo");
		settings.clientId = QStringLiteral("client-id-1");
		settings.clientSecret = QStringLiteral("client-secret-1");
		settings.loopbackPort = freePort();
		settings.webUrl = QStringLiteral("https://web.tavix.test");
		browser.loopbackPort = settings.loopbackPort;
		fake.userInfoBody = provider.userInfo;
		// Only the address is kept, so the provider must outlive the flow; the three constants
		// above do.
		this->provider = &provider;
	}

	/* The usual redirect: the authorization code and the state the flow sent. */
	static std::optional<QByteArray> goodRedirect(const Provider &provider, const QUrlQuery &query)
	{
		// The code is "4/0AbC-x_y" with its slash percent-encoded, which lets the token request
		// show whether it was decoded and encoded exactly once. The state goes in as it is, since
		// its expected alphabet needs no encoding.
		return QByteArray(provider.redirectPath) +
		       "?code=4%2F0AbC-x_y&state=" + query.queryItemValue(QStringLiteral("state")).toLatin1() +
		       "&scope=openid";
	}

	void start()
	{
		// The spies are attached between construction and startLogin, so that no outcome can be
		// missed.
		login.reset(provider->make(settings));
		succeeded = std::make_unique<QSignalSpy>(login.get(), &SocialLogin::loginSucceeded);
		failed = std::make_unique<QSignalSpy>(login.get(), &SocialLogin::loginFailed);
		login->startLogin();
	}

	// Returns false when no outcome came before the deadline. After the first outcome it keeps the
	// event loop running for a while, so the signal counts read afterwards would include a
	// duplicate or a contradicting second signal.
	bool finish()
	{
		const bool ended = waitUntil([this] { return succeeded->count() + failed->count() > 0; });
		settle();
		return ended;
	}

	// The first argument of the first loginFailed; also empty when there was no failure, which
	// makes it usable as an assertion message.
	QString failure() const { return failed->isEmpty() ? QString() : failed->first().first().toString(); }

	const Provider *provider = nullptr;
	// Members are destroyed in reverse order: first the spies, then the login object, and only
	// then the browser and the fake provider it talks to. Keep that order when adding members.
	FakeProvider fake;
	TestBrowser browser;
	SocialLoginSettings settings;
	std::unique_ptr<SocialLogin> login;
	std::unique_ptr<QSignalSpy> succeeded;
	std::unique_ptr<QSignalSpy> failed;
};

} // namespace

TEST(SocialLogin, SignsInWithEachProvider)
{
	// 171 is the length of 128 bytes in unpadded base64url: 42 groups of three give 168 characters
	// and the two bytes left over give 3.
	const QRegularExpression urlToken(QStringLiteral("^[A-Za-z0-9_-]{171}$"));
	for (const Provider *provider : {&google, &kakao, &naver}) {
		SCOPED_TRACE(provider->name);
		Flow flow(*provider);
		// Here the loopback server must not take the first connection for the redirect, or the
		// flow would wait on a socket that stays silent.
		flow.browser.idleConnectionFirst = true;
		flow.browser.redirect = [provider](const QUrlQuery &query) {
			return Flow::goodRedirect(*provider, query);
		};
		flow.start();
		ASSERT_TRUE(flow.finish());
		// finish() has already let late signals arrive, so a count of 1 also rules out a repeated
		// success.
		ASSERT_EQ(flow.succeeded->count(), 1) << flow.failure().toStdString();
		EXPECT_EQ(flow.failed->count(), 0);
		EXPECT_EQ(flow.succeeded->first().first().toString(), provider->userId);

		ASSERT_EQ(flow.browser.opened.size(), 1);
		const QUrl authorize = flow.browser.opened.first();
		EXPECT_EQ(authorize.path(), QStringLiteral("/authorize"));
		const QUrlQuery query(authorize);
		EXPECT_EQ(itemNames(query.queryItems()), provider->authorizationItems);
		const QString redirectUri = QStringLiteral("http://localhost:%1%2")
						    .arg(flow.settings.loopbackPort)
						    .arg(QLatin1String(provider->redirectPath));
		// The address is percent-encoded inside the query, so it is decoded fully before
		// comparing. The token request must repeat the same address, as OAuth requires.
		EXPECT_EQ(query.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri);
		EXPECT_EQ(query.queryItemValue("client_id"), QStringLiteral("client-id-1"));
		const QString state = query.queryItemValue("state");
		EXPECT_TRUE(urlToken.match(state).hasMatch()) << state.toStdString();

		const QList<RecordedRequest> tokenRequests = flow.fake.requestsTo("/token");
		// A second exchange would be an error of its own, as an authorization code is meant to be
		// used once.
		ASSERT_EQ(tokenRequests.size(), 1);
		const RecordedRequest &token = tokenRequests.first();
		EXPECT_EQ(token.method, "POST");
		EXPECT_EQ(token.headers.value("content-type"), "application/x-www-form-urlencoded");
		EXPECT_EQ(token.headers.value("accept"), provider->tokenAccept);
		/* The code arrives percent-decoded and leaves encoded once: the same text as in the redirect. */
		EXPECT_TRUE(token.body.startsWith("code=4%2F0AbC-x_y&")) << token.body.toStdString();
		// The body is parsed as a query string because form encoding has the same
		// name=value&name=value shape.
		const QUrlQuery form(QString::fromLatin1(token.body));
		EXPECT_EQ(itemNames(form.queryItems()), provider->tokenItems);
		EXPECT_EQ(form.queryItemValue("client_secret"), QStringLiteral("client-secret-1"));
		EXPECT_EQ(form.queryItemValue("redirect_uri", QUrl::FullyDecoded), redirectUri);
		EXPECT_EQ(form.queryItemValue("grant_type"), QStringLiteral("authorization_code"));
		const QString verifier = form.queryItemValue("code_verifier");
		EXPECT_TRUE(urlToken.match(verifier).hasMatch());
		// Both have the same length and alphabet; this catches one random value being used for the
		// two, which would put the verifier in the browser's address.
		EXPECT_NE(verifier, state);
		// Skipped for Naver, whose address has no challenge; the item lists above already settle
		// which providers must send one.
		if (query.hasQueryItem("code_challenge")) {
			// The S256 method of PKCE: the challenge is the unpadded base64url form of the SHA-256
			// of the verifier's text, not of the bytes the text might decode to.
			const QByteArray digest =
				QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
			EXPECT_EQ(query.queryItemValue("code_challenge").toLatin1(),
				  digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
			EXPECT_EQ(query.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
		}
		if (query.hasQueryItem("encode_state")) {
			EXPECT_EQ(query.queryItemValue("encode_state"), QStringLiteral("y"));
		}

		const QList<RecordedRequest> userInfo = flow.fake.requestsTo("/userinfo");
		ASSERT_EQ(userInfo.size(), 1);
		EXPECT_EQ(userInfo.first().method, "GET");
		EXPECT_EQ(userInfo.first().headers.value("authorization"), "Bearer provider-token-1");

		// The page reaches the browser on its own connection, so the sign-in can end before the
		// browser has read it all.
		ASSERT_TRUE(waitUntil([&] { return flow.browser.answered; }));
		EXPECT_TRUE(flow.browser.answer.startsWith("HTTP/1.1 200 OK\r\n"));
		// The page sends the browser on to webUrl; the setting has no trailing slash, while the
		// address in the page does.
		EXPECT_TRUE(flow.browser.answer.contains("window.location.replace('https://web.tavix.test/');"));
	}
}

TEST(SocialLogin, ReportsRedirectTokenAndUserInfoFailures)
{
	using Redirect = std::function<std::optional<QByteArray>(const Provider &, const QUrlQuery &)>;
	// Changes one character deep inside the state, so a comparison that stops after a prefix or
	// checks only the length would let it through. 'A' becomes 'B' and any other character becomes
	// 'A', so the result differs every time. The state must be longer than 100 characters.
	const Redirect wrongState = [](const Provider &provider, const QUrlQuery &query) {
		QByteArray state = query.queryItemValue(QStringLiteral("state")).toLatin1();
		state[100] = state[100] == 'A' ? 'B' : 'A';
		return std::optional<QByteArray>(QByteArray(provider.redirectPath) + "?code=abc&state=" + state);
	};
	// The state is right and there is no code, so the outcome depends on whether the provider's
	// handler looks at the error parameter at all.
	const Redirect providerError = [](const Provider &provider, const QUrlQuery &query) {
		return std::optional<QByteArray>(QByteArray(provider.redirectPath) + "?error=access_denied&state=" +
						 query.queryItemValue(QStringLiteral("state")).toLatin1());
	};
	// Neither code nor error: a matching state alone must not lead to a token request.
	const Redirect noCode = [](const Provider &provider, const QUrlQuery &query) {
		return std::optional<QByteArray>(QByteArray(provider.redirectPath) +
						 "?state=" + query.queryItemValue(QStringLiteral("state")).toLatin1());
	};
	const Redirect good = &Flow::goodRedirect;
	const QByteArray failedToken = R"({"error":"invalid_grant","error_description":"Bad Request"})";

	struct Case {
		const char *what;
		// A reference is enough because the providers are constants that outlive the table. The
		// flow's redirect lambda relies on this too.
		const Provider &provider;
		Redirect redirect;
		QByteArray tokenBody; /* empty: the fake's usual token */
		QByteArray userInfo;  /* empty: the provider's usual user info */
		const char *error;
		// The two counts show where the flow stopped: 0 and 0 at the redirect, 1 and 0 at the
		// token reply, 1 and 1 at the user info.
		int tokenRequests;
		int userInfoRequests;
	};
	// The same provider error gives "error" for Google and Naver but "Invalid state or code" for
	// Kakao. Error texts are compared whole, so changing a message in the login code means
	// changing it here.
	const Case cases[] = {
		{"google: state differs in one character", google, wrongState, {}, {}, "Invalid state or code", 0, 0},
		{"kakao: state differs in one character", kakao, wrongState, {}, {}, "Invalid state or code", 0, 0},
		{"google: provider error", google, providerError, {}, {}, "error", 0, 0},
		{"naver: provider error", naver, providerError, {}, {}, "error", 0, 0},
		{"kakao: provider error and no code", kakao, providerError, {}, {}, "Invalid state or code", 0, 0},
		{"naver: no code", naver, noCode, {}, {}, "Invalid state or code", 0, 0},
		{"google: token refused", google, good, failedToken, {}, "Failed to get access token", 1, 0},
		{"kakao: token reply not JSON",
		 kakao,
		 good,
		 "<html>502</html>",
		 {},
		 "Failed to get access token",
		 1,
		 0},
		{"naver: empty access token",
		 naver,
		 good,
		 R"({"access_token":""})",
		 {},
		 "Failed to get access token",
		 1,
		 0},
		{"google: no sub", google, good, {}, R"({"email":"a@b.c"})", "Invalid user info JSON", 1, 1},
		{"google: empty sub", google, good, {}, R"({"sub":""})", "Invalid user info JSON", 1, 1},
		{"kakao: no id", kakao, good, {}, R"({"properties":{}})", "Invalid user info JSON", 1, 1},
		{"kakao: id not a number", kakao, good, {}, R"({"id":"12ab"})", "Invalid user info JSON", 1, 1},
		{"naver: message not exactly success",
		 naver,
		 good,
		 {},
		 R"({"message":"Success","response":{"id":"n"}})",
		 "Invalid user info JSON",
		 1,
		 1},
		{"naver: no id",
		 naver,
		 good,
		 {},
		 R"({"message":"success","response":{}})",
		 "Invalid user info JSON",
		 1,
		 1},
		{"naver: user info not JSON", naver, good, {}, "not json", "Invalid user info JSON", 1, 1},
	};
	for (const Case &test : cases) {
		SCOPED_TRACE(test.what);
		Flow flow(test.provider);
		if (!test.tokenBody.isEmpty())
			flow.fake.tokenBody = test.tokenBody;
		if (!test.userInfo.isEmpty())
			flow.fake.userInfoBody = test.userInfo;
		const Provider &provider = test.provider;
		// The lambda below keeps its own copy of the function, while the provider is captured by
		// reference to the constant.
		const Redirect redirect = test.redirect;
		flow.browser.redirect = [&provider, redirect](const QUrlQuery &query) {
			return redirect(provider, query);
		};
		flow.start();
		ASSERT_TRUE(flow.finish());
		EXPECT_EQ(flow.succeeded->count(), 0);
		// Exactly one failure: a step that fails must end the flow without a later step reporting
		// again.
		ASSERT_EQ(flow.failed->count(), 1);
		EXPECT_EQ(flow.failure(), QString::fromLatin1(test.error));
		EXPECT_EQ(flow.fake.requestsTo("/token").size(), test.tokenRequests);
		EXPECT_EQ(flow.fake.requestsTo("/userinfo").size(), test.userInfoRequests);
		/* The browser gets its page whatever follows. */
		ASSERT_TRUE(waitUntil([&] { return flow.browser.answered; }));
		EXPECT_TRUE(flow.browser.answer.contains("window.location.replace("));
		// A failed flow must also count as ended, not just as reported.
		EXPECT_FALSE(flow.login->isRunning());
	}
}

TEST(SocialLogin, ANewFlowCancelsTheRunningOne)
{
	// No redirect function is set, so this browser records the address and then does nothing,
	// which leaves the flow running.
	Flow first(google);
	first.start(); /* the user leaves this browser page alone */
	// Waits until the address has been opened, so the second flow meets one that is really under
	// way and not one still starting.
	ASSERT_TRUE(waitUntil([&] { return first.browser.opened.size() == 1; }));

	// Building this flow also moves the URL handlers to its own browser, so it must come after the
	// first address has been opened.
	Flow second(kakao);
	// The second flow can only listen if the first one has let go of the port; otherwise it would
	// fail instead of signing in.
	second.settings.loopbackPort = first.settings.loopbackPort; /* both use the one configured port */
	second.browser.loopbackPort = first.settings.loopbackPort;
	second.browser.redirect = [](const QUrlQuery &query) { return Flow::goodRedirect(kakao, query); };
	second.start();
	ASSERT_TRUE(second.finish());

	EXPECT_EQ(first.succeeded->count(), 0);
	ASSERT_EQ(first.failed->count(), 1);
	EXPECT_EQ(first.failure(), QStringLiteral("Sign-in cancelled"));
	EXPECT_FALSE(first.login->isRunning());
	ASSERT_EQ(second.succeeded->count(), 1) << second.failure().toStdString();
	EXPECT_EQ(second.succeeded->first().first().toString(), kakao.userId);
	// The cancelled flow never received a redirect, so it must not have contacted its provider.
	EXPECT_TRUE(first.fake.requests.isEmpty());
}

TEST(SocialLogin, ReportsAnUnusablePortOrConfigurationWithoutOpeningTheBrowser)
{
	struct Case {
		const char *what;
		std::function<void(SocialLoginSettings &)> change;
		// Only a part of the message is looked for, so the rest of the wording may change.
		const char *errorPart;
	};
	// Keeps listening until the test ends, so its port stays taken while the first case runs.
	QTcpServer holder;
	ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
	const Case cases[] = {
		{"port held by another program", [&](SocialLoginSettings &s) { s.loopbackPort = holder.serverPort(); },
		 "in use"},
		{"no client id", [](SocialLoginSettings &s) { s.clientId.clear(); }, "not configured"},
		{"token endpoint over plain http to another host",
		 [](SocialLoginSettings &s) { s.tokenUrl = QUrl(QStringLiteral("http://provider.example/token")); },
		 "not configured"},
	};
	for (const Case &test : cases) {
		SCOPED_TRACE(test.what);
		Flow flow(naver);
		test.change(flow.settings);
		flow.start();
		// Checked before the event loop runs again: a caller may connect or finish its own setup
		// after startLogin without the failure arriving in the middle of it.
		EXPECT_EQ(flow.failed->count(), 0) << "the outcome arrives after startLogin returns";
		ASSERT_TRUE(flow.finish());
		ASSERT_EQ(flow.failed->count(), 1);
		EXPECT_TRUE(flow.failure().contains(QLatin1String(test.errorPart))) << flow.failure().toStdString();
		EXPECT_EQ(flow.succeeded->count(), 0);
		// These problems must be found before the browser is involved, or the user would see a
		// page whose redirect cannot arrive.
		EXPECT_TRUE(flow.browser.opened.isEmpty());
	}
}

TEST(SocialLogin, SignsInAgainstTheStandinProviders)
{
	QString why;
	if (!StandinProcess::available(&why))
		GTEST_SKIP() << why.toStdString();
	StandinProcess standin;
	ASSERT_TRUE(standin.start());

	struct Endpoints {
		const Provider &provider;
		const char *name;
		const char *authorize;
		const char *token;
		const char *userInfo;
	};
	const Endpoints providers[] = {
		{google, "google", "/o/oauth2/v2/auth", "/token", "/oauth2/v3/userinfo"},
		{kakao, "kakao", "/oauth/authorize", "/oauth/token", "/v2/user/me"},
		{naver, "naver", "/oauth2.0/authorize", "/oauth2.0/token", "/v1/nid/me"},
	};
	// In the same order as providers above, since both are read with the same index; a new
	// provider needs an entry in each.
	const QString standinIds[] = {QStringLiteral("google-sub-1001"), QStringLiteral("20250001"),
				      QStringLiteral("naver-id-3001")};
	struct Scenario {
		const char *name;
		const char *error; /* empty: success */
	};
	const Scenario scenarios[] = {
		{"normal", ""},
		{"oauth_error", "error"},
		{"oauth_token_fails", "Failed to get access token"},
		{"oauth_no_user_id", "Invalid user info JSON"},
	};
	// Three providers with four scenarios each: twelve independent flows, each with a new login
	// object.
	for (size_t i = 0; i < std::size(providers); i++) {
		const Endpoints &endpoints = providers[i];
		for (const Scenario &scenario : scenarios) {
			SCOPED_TRACE(std::string(endpoints.name) + " " + scenario.name);
			// Clears what the previous round left in the shared process, so that a scenario cannot
			// leak into the next flow.
			ASSERT_TRUE(standin.reset());
			ASSERT_TRUE(standin.setScenario(QString::fromLatin1(scenario.name), 1));
			Flow flow(endpoints.provider);
			const QString base = standin.oauthUrl(QString::fromLatin1(endpoints.name));
			flow.settings.authorizeUrl = QUrl(base + QLatin1String(endpoints.authorize));
			flow.settings.tokenUrl = QUrl(base + QLatin1String(endpoints.token));
			flow.settings.userInfoUrl = QUrl(base + QLatin1String(endpoints.userInfo));
			flow.browser.followProvider = true;
			flow.start();
			ASSERT_TRUE(flow.finish());

			QString error = QString::fromLatin1(scenario.error);
			/* Kakao's redirect errors are not read: without a code the redirect is simply unusable. */
			if (&endpoints.provider == &kakao && error == QLatin1String("error"))
				error = QStringLiteral("Invalid state or code");
			if (error.isEmpty()) {
				ASSERT_EQ(flow.succeeded->count(), 1) << flow.failure().toStdString();
				EXPECT_EQ(flow.succeeded->first().first().toString(), standinIds[i]);
				EXPECT_EQ(flow.failed->count(), 0);
			} else {
				EXPECT_EQ(flow.succeeded->count(), 0);
				EXPECT_EQ(flow.failure(), error);
			}
		}
	}
}

TEST(SocialLogin, ReadsProviderSettingsFromTheIniAndNoAddressFromElsewhere)
{
	config_t *config = nullptr;
	// Only the authorization address is given for Kakao, so the missing token and user-info
	// addresses can be checked against the same configuration.
	ASSERT_EQ(config_open_string(&config, "[OAuth]\n"
					      "KakaoAuthorizeUrl=http://127.0.0.1:9/oauth/authorize\n"
					      "KakaoClientId=0123456789abcdef0123456789abcdef\n"
					      "KakaoClientSecret=kakao-secret\n"
					      "LoopbackPort=61999\n"),
		  CONFIG_SUCCESS);

	const SocialLoginSettings kakaoSettings = SocialLoginSettings::fromConfig(QStringLiteral("Kakao"), config);
	EXPECT_EQ(kakaoSettings.authorizeUrl, QUrl(QStringLiteral("http://127.0.0.1:9/oauth/authorize")));
	// A missing key gives an empty address and not a built-in default, so a build without settings
	// contacts no provider.
	EXPECT_TRUE(kakaoSettings.tokenUrl.isEmpty());
	EXPECT_TRUE(kakaoSettings.userInfoUrl.isEmpty());
	EXPECT_EQ(kakaoSettings.clientId, QStringLiteral("0123456789abcdef0123456789abcdef"));
	EXPECT_EQ(kakaoSettings.clientSecret, QStringLiteral("kakao-secret"));
	EXPECT_EQ(kakaoSettings.loopbackPort, 61999);

	/* Another provider's keys are not borrowed; nothing configured means no address and no client. */
	const SocialLoginSettings naverSettings = SocialLoginSettings::fromConfig(QStringLiteral("Naver"), config);
	EXPECT_TRUE(naverSettings.authorizeUrl.isEmpty());
	EXPECT_TRUE(naverSettings.clientId.isEmpty());
	config_close(config);

	// A null configuration is accepted and gives the defaults: empty addresses and credentials,
	// and port 61204.
	const SocialLoginSettings defaults = SocialLoginSettings::fromConfig(QStringLiteral("Google"), nullptr);
	EXPECT_TRUE(defaults.authorizeUrl.isEmpty());
	EXPECT_EQ(defaults.loopbackPort, 61204);
	EXPECT_TRUE(defaults.clientSecret.isEmpty());
}

TEST(OAuthReplyHandlers, CallbackAddressesAndReplyErrors)
{
	// Has to come first: looking up a pointer type by name works only once the type is registered.
	RegisterOAuthReplyHandlerTypes();
	EXPECT_TRUE(QMetaType::fromName("GoogleOAuthReplyHandler*").isValid());
	EXPECT_TRUE(QMetaType::fromName("OAuthHttpServerReplyHandler*").isValid());

	GoogleOAuthReplyHandler google;
	// This handler returns its text unchanged, with the space kept, while the server handler below
	// percent-encodes it to %20.
	google.callbackText = "http://localhost:61204/a b";
	EXPECT_EQ(google.callback(), "http://localhost:61204/a b");

	OAuthHttpServerReplyHandler server;
	// With no callback text set, the address is built from the port.
	server.port = 61204;
	EXPECT_EQ(server.callback(), "http://localhost:61204/");
	// The text takes precedence over the port, which is still 61204 here.
	server.callbackText = "http://localhost:7/a b";
	EXPECT_EQ(server.callback(), "http://localhost:7/a%20b");

	/* A reply that failed on the network is reported, not handed on. */
	QNetworkAccessManager manager;
	// Nothing is expected to listen on loopback port 1, so the connection is refused at once
	// without leaving the machine.
	QNetworkReply *reply = manager.get(QNetworkRequest(QUrl("http://127.0.0.1:1/")));
	QSignalSpy finished(reply, &QNetworkReply::finished);
	ASSERT_TRUE(finished.wait(10000));
	// The reply has already finished and is passed in by hand, so the single signal counted comes
	// from this direct call.
	QSignalSpy errors(&server, &OAuthHttpServerReplyHandler::errorFromServer);
	server.networkReplyFinished(reply);
	ASSERT_EQ(errors.size(), 1);
	EXPECT_EQ(errors[0][0].value<QNetworkReply::NetworkError>(), QNetworkReply::ConnectionRefusedError);
	EXPECT_FALSE(errors[0][1].toString().isEmpty());
	reply->deleteLater();
}

#include "test-social-login.moc"
