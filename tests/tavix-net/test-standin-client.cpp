/* The endpoint client against the local stand-in of the service over TLS: trust, sign-in and token renewal. */

#include "fake-http.hpp"
#include "standin.hpp"

#include "tavix/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"

#include <gtest/gtest.h>

#include <QSslConfiguration>

namespace {

struct Result {
	bool done = false;
	bool ok = false;
	QString message;
};

template <class Res> std::pair<ApiClient::Success<Res>, ApiClient::Failure> collect(Result &result, Res *keep = nullptr)
{
	return {[&result, keep](const Res &reply) {
			if (keep)
				keep->fromJson(reply.toJson());
			result = {true, true, {}};
		},
		[&result](const QString &message) {
			result = {true, false, message};
		}};
}

} // namespace

TEST(StandinClient, SignInAndRenewalOverTls)
{
	QString why;
	if (!StandinProcess::available(&why))
		GTEST_SKIP() << why.toStdString();
	StandinProcess standin;
	ASSERT_TRUE(standin.start());
	ServiceState *state = ServiceState::instance();
	state->apiUrl = standin.httpsUrl();
	const QSslConfiguration before = QSslConfiguration::defaultConfiguration();

	REQ::USER::LoginProcReq login;
	login.mode = QStringLiteral("id");
	login.id = QStringLiteral("tavixdemo");
	login.pass = QStringLiteral("Demo1234!");

	/* Without the stand-in's authority the certificate is refused: verification is never switched off. (The
	 * address names the host by its IP, which the certificate also covers, so that this failed connection is not
	 * the one reused below.) */
	QUrl byAddress(standin.httpsUrl());
	byAddress.setHost(QStringLiteral("127.0.0.1"));
	state->apiUrl = byAddress.toString();
	Result untrusted;
	auto [untrustedOk, untrustedFail] = collect<RES::USER::LoginProcRes>(untrusted);
	ApiClient::instance()->login_proc(login, untrustedOk, untrustedFail);
	ASSERT_TRUE(waitUntil([&] { return untrusted.done; }));
	EXPECT_FALSE(untrusted.ok);
	EXPECT_EQ(untrusted.message, QStringLiteral("잠시 후 다시 시도해주세요."));

	ASSERT_TRUE(trustServiceCa(standin.caFile()));
	state->apiUrl = standin.httpsUrl();
	Result signedIn;
	RES::USER::LoginProcRes reply;
	auto [loginOk, loginFail] = collect(signedIn, &reply);
	ApiClient::instance()->login_proc(login, loginOk, loginFail);
	ASSERT_TRUE(waitUntil([&] { return signedIn.done; }));
	ASSERT_TRUE(signedIn.ok) << signedIn.message.toStdString();
	ASSERT_TRUE(reply.jwtToken);
	ASSERT_FALSE(reply.member_group_list.isEmpty());
	EXPECT_NE(reply.member_group_list[0]->bj_type_cd, 0);
	state->accessToken = reply.jwtToken->access_token;
	state->refreshToken = reply.jwtToken->refresh_token;
	const QString firstToken = state->accessToken;

	/* The token expires: one renewal, the request is sent again and succeeds. */
	ASSERT_TRUE(standin.setScenario(QStringLiteral("expired_token")));
	Result socket;
	auto [socketOk, socketFail] = collect<RES::SOCKET::ConnectSocketRes>(socket);
	ApiClient::instance()->sockets(REQ::SOCKET::ConnectSocketReq(), socketOk, socketFail);
	ASSERT_TRUE(waitUntil([&] { return socket.done; }));
	EXPECT_TRUE(socket.ok) << socket.message.toStdString();
	EXPECT_NE(state->accessToken, firstToken);
	EXPECT_FALSE(state->accessToken.isEmpty());

	int refreshes = 0, socketRequests = 0;
	for (const QJsonValue &value : standin.requests()) {
		const QJsonObject request = value.toObject();
		const QString path = request.value("path").toString();
		refreshes += path.endsWith(QStringLiteral("/token/issuetoken"));
		socketRequests += path == QStringLiteral("/v2/sockets");
	}
	EXPECT_EQ(refreshes, 1);
	EXPECT_EQ(socketRequests, 2);

	/* A service that keeps refusing: the caller gets one failure and the chain ends. */
	ASSERT_TRUE(standin.setScenario(QStringLiteral("refresh_fails")));
	Result refused;
	auto [refusedOk, refusedFail] = collect<RES::SOCKET::ConnectSocketRes>(refused);
	ApiClient::instance()->sockets(REQ::SOCKET::ConnectSocketReq(), refusedOk, refusedFail);
	ASSERT_TRUE(waitUntil([&] { return refused.done; }));
	EXPECT_FALSE(refused.ok);

	state->clearSignIn();
	state->apiUrl.clear();
	QSslConfiguration::setDefaultConfiguration(before);
}
