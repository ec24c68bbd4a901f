/* The endpoint client against the local stand-in of the service over TLS: trust, sign-in and token renewal. */

#include "fake-http.hpp"
#include "standin.hpp"

#include "tavix/state/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"

#include <gtest/gtest.h>

#include <QProcess>
#include <QSslConfiguration>
#include <QTemporaryDir>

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
	/* The failure says that the certificate is not trusted and with which CA file, not that nothing answered. */
	QTemporaryDir otherAuthority;
	const QString otherCa = otherAuthority.filePath(QStringLiteral("other-ca.pem"));
	QProcess openssl;
	openssl.start(QStringLiteral("openssl"),
		      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
		       otherAuthority.filePath(QStringLiteral("other-ca.key")), "-out", otherCa, "-days", "2", "-subj",
		       "/CN=another test CA"});
	ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << openssl.readAllStandardError().data();
	const struct {
		QString caFile;
		QString names;
	} untrustedCases[] = {
		{QString(), QStringLiteral("CA 파일이 설정되지 않아")},
		{otherCa, QStringLiteral("사용한 CA 파일: ") + otherCa},
	};
	for (const auto &c : untrustedCases) {
		SCOPED_TRACE(c.caFile.toStdString());
		trustServiceCa(c.caFile);
		Result untrusted;
		auto [untrustedOk, untrustedFail] = collect<RES::USER::LoginProcRes>(untrusted);
		ApiClient::instance()->login_proc(login, untrustedOk, untrustedFail);
		ASSERT_TRUE(waitUntil([&] { return untrusted.done; }));
		EXPECT_FALSE(untrusted.ok);
		EXPECT_EQ(untrusted.message, RestManager::untrustedCertificateText());
		EXPECT_TRUE(untrusted.message.startsWith(QStringLiteral("서비스의 인증서를 신뢰할 수 없습니다.")))
			<< untrusted.message.toStdString();
		EXPECT_TRUE(untrusted.message.contains(c.names)) << untrusted.message.toStdString();
	}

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
	trustServiceCa(QString());
}
