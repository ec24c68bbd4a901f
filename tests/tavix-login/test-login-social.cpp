/* Social sign-in through the login page: the provider's browser flow against the stand-in's fake provider, then the
 * service step, which forgets what the page remembered. */

#include "login-test-util.hpp"

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/login/TextCipher.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

#include <memory>

/* Plays the system browser: loads the authorization page and follows the provider's redirect to the loopback. */
class RedirectingBrowser : public QObject {
	Q_OBJECT

public:
	RedirectingBrowser()
	{
		QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
		QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
	}
	~RedirectingBrowser() override
	{
		QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
		QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
	}

	QList<QUrl> opened;

public slots:
	void openUrl(const QUrl &url)
	{
		opened << url;
		QNetworkReply *reply = network.get(QNetworkRequest(url));
		connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
	}

private:
	QNetworkAccessManager network;
};

TEST(SocialSignIn, GoogleSignsInAndForgetsRememberedCredentials)
{
	ScratchConfig config;
	WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
	ASSERT_TRUE(App()->InitGlobalConfig());
	REQUIRE_STANDIN(standin);
	BoxCapture boxes;
	ServiceState::instance()->clearSignIn();

	config_t *store = App()->GetAppConfig();
	const QByteArray provider = standin->oauthUrl("google").toUtf8();
	config_set_string(store, "OAuth", "GoogleAuthorizeUrl", provider + "/o/oauth2/v2/auth");
	config_set_string(store, "OAuth", "GoogleTokenUrl", provider + "/token");
	config_set_string(store, "OAuth", "GoogleUserInfoUrl", provider + "/oauth2/v3/userinfo");
	config_set_string(store, "OAuth", "GoogleClientId", "studio-test");
	const QByteArray key = savedCredentialKey();
	config_set_int(store, "Login", "idtype", 0);
	config_set_bool(store, "Login", "idsave", true);
	config_set_string(store, "Login", "code", encryptString(key, "tavixdemo").constData());

	RedirectingBrowser browser;
	auto frame = std::make_unique<TavixBasic>();
	frame->BTInit();
	frame->showLoginAtStart();
	Login *login = frame->LoginPage();
	QSignalSpy signedIn(login, &Login::logined);
	/* The loopback port is found free just before the click; when another process takes it first, the flow says so
	 * and the click is tried again on another. */
	for (int attempt = 0; attempt < 3; attempt++) {
		QTcpServer probe;
		ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
		config_set_uint(store, "OAuth", "LoopbackPort", probe.serverPort());
		probe.close();
		boxes.boxes.clear();
		browser.opened.clear();
		Child<QPushButton>(login, "btnGoogle")->click();
		if (!QTest::qWaitFor([&] { return !signedIn.isEmpty() || !boxes.boxes.empty(); }, 20000) ||
		    boxes.boxes.empty() || !boxes.boxes[0].info.reason.contains("is in use"))
			break;
	}
	ASSERT_EQ(signedIn.size(), 1) << (boxes.boxes.empty() ? "" : boxes.boxes[0].info.reason.toStdString());
	EXPECT_EQ(signedIn[0][1].toInt(), 1);
	ASSERT_EQ(browser.opened.size(), 1);
	ASSERT_TRUE(ServiceState::instance()->member);
	EXPECT_EQ(ServiceState::instance()->member->id, "google-sub-1001");
	EXPECT_FALSE(ServiceState::instance()->accessToken.isEmpty());

	const QJsonArray social = RequestsTo(standin, "/user/login-social-proc");
	ASSERT_EQ(social.size(), 1);
	const QJsonObject query = social[0].toObject().value("query").toObject();
	EXPECT_EQ(query.value("reg_method_cd").toString(), "G");
	EXPECT_EQ(query.value("id").toString(), "google-sub-1001");

	/* A social sign-in leaves nothing remembered for the next run. */
	frame.reset();
	config_t *file = nullptr;
	ASSERT_EQ(
		config_open(&file, (config.path() + "/tavixlive/tavix.ini").toUtf8().constData(), CONFIG_OPEN_EXISTING),
		CONFIG_SUCCESS);
	EXPECT_EQ(config_get_int(file, "Login", "idtype"), -1);
	EXPECT_FALSE(config_get_bool(file, "Login", "idsave"));
	EXPECT_STREQ(config_get_string(file, "Login", "code"), "");
	config_close(file);
	ServiceState::instance()->clearSignIn();
}

#include "test-login-social.moc"
