// StandinProcess, the helper other suites use to run the service stand-in: start-up, addresses, control endpoints,
// TLS with the test CA through Qt's network stack, and shut-down.

#include "standin.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Holds copies, so it outlives the reply. The status stays 0 when no HTTP response arrived, as
// after a failed TLS handshake.
struct Answer {
	QNetworkReply::NetworkError error = QNetworkReply::NoError;
	int status = 0;
	QByteArray body;
};

// Sends the request and blocks in a local event loop until the reply has finished, so tests can
// read as plain sequences.
Answer post(QNetworkAccessManager &nam, QNetworkRequest request, const QByteArray &body)
{
	request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
	request.setRawHeader("x-user-agent", "rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10");
	// Also bounds the wait: a transfer that times out is aborted, which emits finished and ends
	// the loop.
	request.setTransferTimeout(20000);
	QNetworkReply *reply = nam.post(request, body);
	QEventLoop loop;
	QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
	loop.exec();
	Answer a{reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
	reply->deleteLater();
	return a;
}

// The raw string contains a line break. It falls between two members, where JSON allows white
// space.
const QByteArray demoLogin = R"({"mode":"id","id":"tavixdemo","pass":"Demo1234!","phone_country_num":"KR_82",
"phone":""})";

class StandinProcessTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		QString why;
		if (!StandinProcess::available(&why))
			GTEST_SKIP() << why.toStdString();
		ASSERT_TRUE(standin.start());
	}
	StandinProcess standin;
};

TEST_F(StandinProcessTest, ReportsItsAddresses)
{
	EXPECT_TRUE(standin.httpUrl().startsWith("http://127.0.0.1:"));
	EXPECT_TRUE(standin.httpsUrl().startsWith("https://localhost:"));
	EXPECT_TRUE(QFileInfo(standin.caFile()).isReadable());
	for (const char *provider : {"google", "kakao", "naver"})
		EXPECT_TRUE(standin.oauthUrl(provider).startsWith("http://127.0.0.1:")) << provider;
	EXPECT_EQ(standin.phoneCode().size(), 6);
}

TEST_F(StandinProcessTest, QtTrustsTheHttpsListenerOnlyWithTheTestCa)
{
	QNetworkAccessManager nam;
	QNetworkRequest request(QUrl(standin.httpsUrl() + "/v2/sites/2/user/login-proc"));
	Answer untrusted = post(nam, request, demoLogin);
	EXPECT_EQ(untrusted.error, QNetworkReply::SslHandshakeFailedError);

	QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
	// The test CA is added to the default list, not put in its place.
	QList<QSslCertificate> cas = tls.caCertificates();
	cas += QSslCertificate::fromPath(standin.caFile());
	tls.setCaCertificates(cas);
	request.setSslConfiguration(tls);
	// A new manager, so nothing the first one kept from its failed connection plays a part.
	QNetworkAccessManager fresh;
	Answer trusted = post(fresh, request, demoLogin);
	ASSERT_EQ(trusted.error, QNetworkReply::NoError) << trusted.body.toStdString();
	QJsonObject reply = QJsonDocument::fromJson(trusted.body).object();
	// The key does not fit in 32 bits, hence toInteger() and the LL suffix.
	EXPECT_EQ(reply["member_group_list"].toArray().at(0).toObject()["user_key"].toInteger(), 6000000001LL);
	EXPECT_FALSE(reply["jwttoken"].toObject()["access_token"].toString().isEmpty());
}

TEST_F(StandinProcessTest, ScenarioRequestLogAndReset)
{
	QNetworkAccessManager nam;
	QNetworkRequest request(QUrl(standin.httpUrl() + "/v2/sites/2/user/login-proc"));
	EXPECT_FALSE(standin.setScenario("no_such_scenario"));
	// The scenario holds for one request: the first login is refused and the same login sent again
	// succeeds.
	ASSERT_TRUE(standin.setScenario("wrong_password", 1));
	Answer refused = post(nam, request, demoLogin);
	EXPECT_EQ(QJsonDocument::fromJson(refused.body).object()["error"].toString(), "invalid_login");
	Answer accepted = post(nam, request, demoLogin);
	EXPECT_EQ(accepted.status, 200);

	QJsonArray log = standin.requests();
	// Only the two logins are logged; the control calls are not.
	ASSERT_EQ(log.size(), 2);
	QJsonObject first = log.at(0).toObject();
	EXPECT_EQ(first["method"].toString(), "POST");
	EXPECT_EQ(first["path"].toString(), "/v2/sites/2/user/login-proc");
	EXPECT_EQ(first["headers"].toObject()["x-user-agent"].toString(), "rivezuza_vad/DESKTOPAPP//1.0.0/kr/ko/N/10");
	EXPECT_EQ(first["body"].toObject()["id"].toString(), "tavixdemo");

	ASSERT_TRUE(standin.reset());
	EXPECT_TRUE(standin.requests().isEmpty());
}

TEST_F(StandinProcessTest, ControlDoesNotRunTheCallersEventLoop)
{
	bool fired = false;
	// Due at once, but it can only fire when an event loop runs, so it reveals whether the control
	// calls below spin one.
	QTimer::singleShot(0, [&] { fired = true; });
	ASSERT_TRUE(standin.setScenario("normal"));
	standin.requests();
	EXPECT_FALSE(fired);
	// Shows that the timer really was pending, so the check above meant something.
	QCoreApplication::processEvents();
	EXPECT_TRUE(fired);
}

TEST_F(StandinProcessTest, StopEndsTheServer)
{
	// Read before stop(), as the address is needed afterwards.
	QUrl url(standin.httpUrl());
	standin.stop();
	EXPECT_FALSE(standin.running());
	QTcpSocket socket;
	socket.connectToHost(url.host(), quint16(url.port()));
	EXPECT_FALSE(socket.waitForConnected(2000));
	EXPECT_FALSE(standin.reset());
}

} // namespace

int main(int argc, char **argv)
{
	// Has to exist before the tests use event loops, timers and the network classes.
	QCoreApplication app(argc, argv);
	::testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
