/* Remembered and automatic sign-in: [Login] of a real tavix.ini in a scratch configuration folder with the password
 * in a secret store, across restarts of the frame, sign-out, and the remembered values' own mode. */

#include "login-test-util.hpp"
#include "memory-scan.hpp"

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/login/SecretStore.hpp"
#include "tavix/login/TextCipher.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QLabel>

#include <QMap>

#include <algorithm>
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <memory>
#include <optional>

namespace {

/* A secret store in memory that can also be absent, as on a desktop without one running. */
class MemorySecretStore : public SecretStore {
public:
	bool running = true;
	QMap<QString, QString> secrets;
	bool write(const QString &key, const QString &secret, QString *error) override
	{
		if (!running) {
			if (error)
				*error = QStringLiteral("no secret service");
			return false;
		}
		secrets[key] = secret;
		return true;
	}
	std::optional<QString> read(const QString &key, QString *error) override
	{
		if (!running) {
			if (error)
				*error = QStringLiteral("no secret service");
			return std::nullopt;
		}
		return secrets.value(key);
	}
	bool remove(const QString &key) override
	{
		if (!running)
			return false;
		secrets.remove(key);
		return true;
	}
};

class SavedSignIn : public testing::Test {
protected:
	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_NE(App()->GetAppConfig(), nullptr);
		ServiceState::instance()->clearSignIn();
		key = savedCredentialKey();
		ASSERT_EQ(key.size(), 32);
		SecretStore::setInstance(secrets);
	}
	void TearDown() override
	{
		ServiceState::instance()->clearSignIn();
		SecretStore::setInstance({});
	}

	QString iniPath() const { return config.path() + "/tavixlive/tavix.ini"; }

	/* Closes the frame (which saves tavix.ini) and opens the file again as a new run would. */
	void Restart(std::unique_ptr<TavixBasic> &frame)
	{
		frame.reset();
		/* Opening tavix.ini again reads the service's address from it: the stand-in's is kept. */
		const QString apiUrl = ServiceState::instance()->apiUrl;
		ASSERT_TRUE(App()->InitGlobalConfig());
		ServiceState::instance()->apiUrl = apiUrl;
	}

	/* [Login] of the file on disk, and the password in the secret store. */
	struct Stored {
		int idtype;
		bool idsave;
		QString code;
		bool autologin;
		QString password;
		bool passwordInFile;
	};
	Stored ReadStored()
	{
		config_t *file = nullptr;
		EXPECT_EQ(config_open(&file, iniPath().toUtf8().constData(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
		Stored stored{int(config_get_int(file, "Login", "idtype")),
			      config_get_bool(file, "Login", "idsave"),
			      decryptString(key, QString::fromUtf8(config_get_string(file, "Login", "code"))),
			      config_get_bool(file, "Login", "autologin"),
			      secrets->secrets.value(QStringLiteral("login-password")),
			      config_has_user_value(file, "Login", "password")};
		config_close(file);
		EXPECT_FALSE(stored.passwordInFile) << "the password never stays in tavix.ini";
		return stored;
	}

	/* What an earlier installation left in [Login]: the password enciphered with the shipped key. */
	void Remember(int idtype, const QString &id, bool autologin, const QString &password)
	{
		config_t *store = App()->GetAppConfig();
		config_set_int(store, "Login", "idtype", idtype);
		config_set_bool(store, "Login", "idsave", idtype >= 0);
		config_set_string(store, "Login", "code", id.isEmpty() ? "" : encryptString(key, id).constData());
		config_set_bool(store, "Login", "autologin", autologin);
		config_set_string(store, "Login", "password",
				  password.isEmpty() ? "" : encryptString(key, password).constData());
	}

	/* Types the credentials, asks for the identifier and automatic sign-in to be remembered and presses the
	 * button; the boxes recorded before the press are dropped. */
	void PressRemembered(Login *login, const char *frame = "frameID",
			     const QString &id = QStringLiteral("tavixdemo"),
			     const QString &password = QStringLiteral("Demo1234!"))
	{
		TypeCredentials(login, frame, id, password);
		Child<QPushButton>(login, "btnIDSave")->setChecked(true);
		Child<QPushButton>(login, "btnAutoLogin")->setChecked(true);
		boxes.boxes.clear();
		Child<QPushButton>(login, "pushButtonLogin")->click();
	}

	static std::unique_ptr<TavixBasic> StartFrame()
	{
		auto frame = std::make_unique<TavixBasic>();
		frame->BTInit();
		frame->showLoginAtStart();
		return frame;
	}

	ScratchConfig config;
	QByteArray key;
	BoxCapture boxes;
	std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
};

/* The D-Bus session of this test binary, started on first use and ended when the binary exits: the studio's secret
 * store reaches it as the desktop's. It stays up from test to test because the keychain library's libsecret keeps
 * the session bus it first reached for the life of the process (and GIO ends a process whose session bus closes);
 * each test brings its own keyring onto it. The bus activates nothing by itself, so without a keyring there is no
 * secret service at all. */
class SharedSessionBus {
public:
	static SharedSessionBus &instance()
	{
		static SharedSessionBus bus;
		return bus;
	}
	~SharedSessionBus()
	{
		if (pid > 0) {
			::kill(pid_t(pid), SIGTERM);
			::waitpid(pid_t(pid), nullptr, 0);
		}
	}

	/* The bus address, the bus started when it is not yet; empty with `why` when it cannot run. */
	QString address(QString *why)
	{
		if (!busAddress.isEmpty())
			return busAddress;
		if (!dir.isValid()) {
			*why = QStringLiteral("no folder for the private D-Bus session");
			return QString();
		}
		const QString candidate = "unix:path=" + dir.path() + "/bus";
		WriteTextFile(dir.path() + "/bus.conf",
			      "<busconfig><type>session</type><listen>" + candidate.toUtf8() +
				      "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow "
				      "send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow "
				      "own=\"*\"/></policy></busconfig>");
		qint64 started = 0;
		if (!QProcess::startDetached(QStringLiteral("dbus-daemon"),
					     {"--nofork", "--config-file=" + dir.path() + "/bus.conf"}, QString(),
					     &started) ||
		    !QTest::qWaitFor([&]() { return QFileInfo::exists(dir.path() + "/bus"); }, 10000)) {
			*why = QStringLiteral("the private D-Bus session did not start");
			return QString();
		}
		pid = started;
		busAddress = candidate;
		qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());
		return busAddress;
	}

private:
	QTemporaryDir dir;
	QString busAddress;
	qint64 pid = 0;
};

/* A keyring of the test's own (GNOME Keyring's secret service) on the binary's private D-Bus session, or none: the
 * desktop's secret store as the studio meets it, away from the machine's own session. */
class PrivateSecretService {
public:
	~PrivateSecretService()
	{
		freezeKeyring(false);
		if (keyring.state() != QProcess::NotRunning) {
			keyring.terminate();
			if (!keyring.waitForFinished(5000))
				keyring.kill();
			keyring.waitForFinished(5000);
		}
		forgetSecretService();
	}

	/* Points this process at the private bus and starts a keyring there below `dir` when asked; false with `why`.
	 */
	bool start(const QString &dir, bool withKeyring, QString *why)
	{
		for (const char *tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon"}) {
			if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
				*why = QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool));
				return false;
			}
		}
		const QString address = SharedSessionBus::instance().address(why);
		if (address.isEmpty())
			return false;
		QDir().mkpath(dir + "/runtime");
		QDir().mkpath(dir + "/data");
		QFile::setPermissions(dir + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		environment = QProcessEnvironment::systemEnvironment();
		environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
		environment.insert("XDG_RUNTIME_DIR", dir + "/runtime");
		environment.insert("XDG_DATA_HOME", dir + "/data");
		/* The keyring of an earlier test has left the bus. */
		if (!QTest::qWaitFor([this]() { return !secretServiceRuns(); }, 10000)) {
			*why = QStringLiteral("an earlier keyring is still on the private bus");
			return false;
		}
		if (!withKeyring)
			return true;
		keyring.setProcessEnvironment(environment);
		keyring.start(QStringLiteral("gnome-keyring-daemon"),
			      {"--foreground", "--unlock", "--components=secrets"});
		if (!keyring.waitForStarted(10000)) {
			*why = QStringLiteral("gnome-keyring-daemon did not start");
			return false;
		}
		/* --unlock reads the new keyring's password from standard input. */
		keyring.write("tavix-test");
		keyring.closeWriteChannel();
		if (!QTest::qWaitFor([this]() { return secretServiceRuns(); }, 15000)) {
			*why = QStringLiteral("the keyring's secret service did not come up on the private bus");
			return false;
		}
		return true;
	}

	/* Stops the keyring's process where it is (it then answers nothing), or lets it go on. */
	void freezeKeyring(bool frozen)
	{
		if (keyring.state() == QProcess::Running && keyring.processId() > 0)
			::kill(pid_t(keyring.processId()), frozen ? SIGSTOP : SIGCONT);
	}

	bool secretServiceRuns()
	{
		QProcess ask;
		ask.setProcessEnvironment(environment);
		ask.start(QStringLiteral("dbus-send"),
			  {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/",
			   "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
		return ask.waitForFinished(5000) && ask.readAllStandardOutput().contains("boolean true");
	}

private:
	/* libsecret keeps what it learnt of the secret service (its collections) for the process: the next test's
	 * keyring is met anew. */
	static void forgetSecretService()
	{
		void *secret = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_NOLOAD);
		if (!secret)
			return;
		using Disconnect = void (*)();
		if (auto disconnect = reinterpret_cast<Disconnect>(dlsym(secret, "secret_service_disconnect")))
			disconnect();
		dlclose(secret);
	}

	QProcess keyring;
	QProcessEnvironment environment;
};

/* The remembered sign-in against the desktop's real secret store (GNOME Keyring on a private bus). */
class KeyringSignIn : public SavedSignIn {
protected:
	void SetUp() override
	{
		SavedSignIn::SetUp();
		/* The desktop's own store, not the fake of the other tests. */
		SecretStore::setInstance({});
	}

	void StartSecretService(bool withKeyring)
	{
		QString why;
		if (!service.start(config.path() + "/session", withKeyring, &why))
			GTEST_SKIP() << why.toStdString();
	}

	PrivateSecretService service;
};

} // namespace

TEST_F(KeyringSignIn, RememberedPasswordSurvivesARestartInTheKeyringAndNotInTavixIni)
{
	REQUIRE_STANDIN(standin);
	StartSecretService(true);
	if (IsSkipped())
		return;
	auto frame = StartFrame();
	QSignalSpy typed(frame->LoginPage(), &Login::logined);
	PressRemembered(frame->LoginPage());
	ASSERT_TRUE(typed.wait(20000));
	Restart(frame);
	ServiceState::instance()->clearSignIn();

	/* The keyring holds it, the file does not. */
	QString error;
	EXPECT_EQ(DesktopSecretStore().read(QStringLiteral("login-password"), &error), QString("Demo1234!"))
		<< error.toStdString();
	const QByteArray ini = ReadTextFile(iniPath());
	EXPECT_FALSE(ini.contains("Demo1234!"));
	EXPECT_FALSE(ini.contains("password="));
	EXPECT_TRUE(ini.contains("autologin=true"));

	standin->reset();
	frame = StartFrame();
	QSignalSpy automatic(frame->LoginPage(), &Login::logined);
	ASSERT_TRUE(automatic.wait(20000)) << "the remembered sign-in after the restart";
	EXPECT_EQ(automatic[0][1].toInt(), 1);
	const QJsonArray sent = RequestsTo(standin, "/user/login-proc");
	ASSERT_EQ(sent.size(), 1);
	EXPECT_EQ(BodyOf(sent[0]).value("pass").toString(), "Demo1234!");
	Restart(frame);
	ServiceState::instance()->clearSignIn();
}

TEST_F(KeyringSignIn, AStoreThatDoesNotAnswerHoldsUpNothing)
{
	REQUIRE_STANDIN(standin);
	StartSecretService(true);
	if (IsSkipped())
		return;
	const int timeoutMs = 2000;
	SecretStore::setInstance(std::make_shared<DesktopSecretStore>(QStringLiteral("tavixlive"), timeoutMs));
	service.freezeKeyring(true);
	auto frame = StartFrame();
	QSignalSpy signedIn(frame->LoginPage(), &Login::logined);
	QElapsedTimer clock;
	clock.start();
	PressRemembered(frame->LoginPage());
	ASSERT_TRUE(QTest::qWaitFor([&]() { return signedIn.count() > 0; }, 4 * timeoutMs))
		<< "the sign-in waits for a store that does not answer";
	EXPECT_LT(clock.elapsed(), 4 * timeoutMs);
	EXPECT_TRUE(std::any_of(boxes.boxes.begin(), boxes.boxes.end(), [](const BoxCapture::Box &box) {
		return box.info.subTitle.contains(QStringLiteral("보안 저장소"));
	})) << "the host learns that the password is not remembered";
	EXPECT_FALSE(Child<QPushButton>(frame->LoginPage(), "btnAutoLogin")->isChecked());
	service.freezeKeyring(false);
	Restart(frame);
	ServiceState::instance()->clearSignIn();
}

TEST_F(KeyringSignIn, WithoutASecretServiceTheHostIsToldAndNothingIsRemembered)
{
	REQUIRE_STANDIN(standin);
	StartSecretService(false);
	if (IsSkipped())
		return;
	const auto toldOfTheStore = [this]() {
		return std::count_if(boxes.boxes.begin(), boxes.boxes.end(), [](const BoxCapture::Box &box) {
			return (box.info.subTitle + box.info.reason).contains(QStringLiteral("보안 저장소"));
		});
	};

	/* Signing in with automatic sign-in asked for: the sign-in goes on, the password is not kept. */
	auto frame = StartFrame();
	QSignalSpy typed(frame->LoginPage(), &Login::logined);
	PressRemembered(frame->LoginPage());
	ASSERT_TRUE(typed.wait(20000));
	EXPECT_EQ(toldOfTheStore(), 1);
	Restart(frame);
	ServiceState::instance()->clearSignIn();
	const QByteArray ini = ReadTextFile(iniPath());
	EXPECT_FALSE(ini.contains("Demo1234!"));
	EXPECT_TRUE(ini.contains("autologin=false"));

	/* A start that finds automatic sign-in on but cannot read the store says so and does not sign in. */
	config_set_bool(App()->GetAppConfig(), "Login", "autologin", true);
	standin->reset();
	boxes.boxes.clear();
	frame = StartFrame();
	QSignalSpy automatic(frame->LoginPage(), &Login::logined);
	EXPECT_FALSE(automatic.wait(3000));
	EXPECT_EQ(toldOfTheStore(), 1);
	EXPECT_EQ(RequestsTo(standin, "/user/login-proc").size(), 0);
	Restart(frame);
}

TEST_F(SavedSignIn, SignOutLeavesNoTokenOrPasswordBehind)
{
	REQUIRE_STANDIN(standin);
	const QString password = QStringLiteral("Demo1234!");
	auto frame = StartFrame();
	Login *login = frame->LoginPage();
	/* A new password typed on the change page earlier in the run. */
	Child<QLineEdit>(login, "leChangePwd")->setText(QStringLiteral("Changed5678!"));
	QSignalSpy signedIn(login, &Login::logined);
	PressRemembered(login, "frameID", "tavixdemo", password);
	ASSERT_TRUE(signedIn.wait(20000));
	/* The sign-in asks for the favourites' count with the session's token; that request is let arrive before the
	 * sign-out, so only the one made after it is looked at below (on a busy machine it came in after the reset). */
	ASSERT_TRUE(QTest::qWaitFor([&]() { return !RequestsTo(standin, "/user/favorite-count").isEmpty(); }, 20000));
	ServiceState *state = ServiceState::instance();
	const QStringList leftovers = {password,
				       QStringLiteral("Changed5678!"),
				       state->accessToken,
				       state->refreshToken,
				       QStringLiteral("live-key-1234"),
				       QStringLiteral("chat-token-5678"),
				       QStringLiteral("4321")};
	ASSERT_FALSE(state->accessToken.isEmpty());
	ASSERT_FALSE(state->refreshToken.isEmpty());
	/* What a live adds to the record. */
	state->streamKey = QStringLiteral("live-key-1234");
	state->socketToken = QStringLiteral("chat-token-5678");
	state->privatePassword = QStringLiteral("4321");

	ASSERT_TRUE(frame->signOut());

	/* The record of the service. */
	EXPECT_TRUE(state->accessToken.isEmpty());
	EXPECT_TRUE(state->refreshToken.isEmpty());
	EXPECT_TRUE(state->streamKey.isEmpty());
	EXPECT_TRUE(state->socketToken.isEmpty());
	EXPECT_TRUE(state->privatePassword.isEmpty());
	EXPECT_FALSE(state->member);
	/* The sign-in page's fields, their undo history included. */
	for (QLineEdit *field : login->findChildren<QLineEdit *>()) {
		SCOPED_TRACE(field->objectName().toStdString());
		EXPECT_FALSE(field->isUndoAvailable());
		for (const QString &secret : leftovers)
			EXPECT_FALSE(field->text().contains(secret)) << secret.toStdString();
	}
	EXPECT_FALSE(Child<QPushButton>(login, "btnAutoLogin")->isChecked());
	/* What is remembered: the identifier, not the password. */
	EXPECT_FALSE(secrets->secrets.contains(QStringLiteral("login-password")));
	EXPECT_FALSE(config_get_bool(App()->GetAppConfig(), "Login", "autologin"));
	/* A request made after the sign-out carries nothing of the session. */
	standin->reset();
	bool answered = false;
	ApiClient::instance()->favorite_count(
		REQ::USER::FavoriteCountReq(), [&](const RES::USER::FavoriteCountRes &) { answered = true; },
		[&](const QString &) { answered = true; });
	ASSERT_TRUE(QTest::qWaitFor([&]() { return answered; }, 20000));
	const QJsonArray sent = RequestsTo(standin, "/user/favorite-count");
	ASSERT_FALSE(sent.isEmpty());
	for (const QJsonValue &request : sent) {
		const QString headers =
			QString::fromUtf8(QJsonDocument(request.toObject().value("headers").toObject()).toJson());
		for (const QString &secret : leftovers)
			EXPECT_FALSE(headers.contains(secret)) << secret.toStdString();
	}
}

TEST_F(SavedSignIn, RememberedIdentifierSurvivesSignOutAndRestart)
{
	REQUIRE_STANDIN(standin);
	auto frame = StartFrame();
	Login *login = frame->LoginPage();
	QSignalSpy signedIn(login, &Login::logined);
	PressRemembered(login);
	ASSERT_TRUE(signedIn.wait(20000));
	EXPECT_FALSE(login->isVisibleTo(frame.get()));
	ASSERT_FALSE(ServiceState::instance()->accessToken.isEmpty());

	const QString oldToken = ServiceState::instance()->accessToken;
	/* The calls the sign-in starts (the favourites count, the points) go out with the session's token: they are
	 * let arrive before the sign-out, or one still on its way would be counted below as sent after it. */
	int seen = -1;
	for (int steady = 0, polls = 0; steady < 3 && polls < 50; polls++) {
		QTest::qWait(200);
		const int now = standin->requests().size();
		steady = now == seen ? steady + 1 : 0;
		seen = now;
	}

	/* Sign-out forgets the session and the password, and keeps the identifier remembered in this run. */
	ASSERT_TRUE(frame->signOut());
	EXPECT_TRUE(ServiceState::instance()->accessToken.isEmpty());
	EXPECT_TRUE(ServiceState::instance()->refreshToken.isEmpty());
	EXPECT_FALSE(ServiceState::instance()->member);

	/* A window that still calls the service afterwards is refused, and the old token never goes out again. */
	const int requestsBefore = standin->requests().size();
	bool done = false, refused = false;
	ApiClient::instance()->sockets(
		REQ::SOCKET::ConnectSocketReq(), [&](const RES::SOCKET::ConnectSocketRes &) { done = true; },
		[&](const QString &) { done = refused = true; });
	ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
	EXPECT_TRUE(refused);
	const QJsonArray requests = standin->requests();
	ASSERT_GT(requests.size(), requestsBefore);
	for (int i = requestsBefore; i < requests.size(); i++) {
		const QJsonDocument request(requests[i].toObject());
		EXPECT_FALSE(request.toJson().contains(oldToken.toUtf8())) << request.toJson().constData();
	}
	EXPECT_TRUE(login->isVisibleTo(frame.get()));
	EXPECT_EQ(CurrentPage(login), Login::PageLogin);
	Restart(frame);

	const Stored stored = ReadStored();
	EXPECT_EQ(stored.idtype, 0);
	EXPECT_TRUE(stored.idsave);
	EXPECT_EQ(stored.code, "tavixdemo");
	EXPECT_FALSE(stored.autologin);
	EXPECT_TRUE(stored.password.isEmpty());
	EXPECT_EQ(QFile::permissions(iniPath()) &
			  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
		  QFile::Permissions());
	/* Nothing of the password or the tokens reaches the file in clear. */
	EXPECT_FALSE(ReadTextFile(iniPath()).contains("Demo1234!"));
	EXPECT_FALSE(ReadTextFile(iniPath()).contains("tavixdemo"));

	frame = StartFrame();
	login = frame->LoginPage();
	ClickFrame(login, "frameID");
	EXPECT_EQ(Child<QLineEdit>(login, "leID")->text(), "tavixdemo");
	EXPECT_TRUE(Child<QPushButton>(login, "btnIDSave")->isChecked());
	EXPECT_TRUE(Child<QLineEdit>(login, "lePwd")->text().isEmpty());
	EXPECT_FALSE(Child<QPushButton>(login, "btnAutoLogin")->isChecked());
	EXPECT_EQ(RequestsTo(standin, "/user/login-proc").size(), 2);
}

TEST_F(SavedSignIn, AutomaticSignInAfterRestart)
{
	REQUIRE_STANDIN(standin);
	const struct {
		const char *frame;
		QString id;
		QString mode;
	} cases[] = {{"framePhone", "01012345678", "mobile"}, {"frameID", "tavixdemo", "id"}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.frame);
		standin->reset();
		Remember(-1, "", false, "");
		auto frame = StartFrame();
		QSignalSpy first(frame->LoginPage(), &Login::logined);
		PressRemembered(frame->LoginPage(), c.frame, c.id, "Demo1234!");
		ASSERT_TRUE(first.wait(20000));
		Restart(frame);
		ServiceState::instance()->clearSignIn();
		standin->reset();

		frame = StartFrame();
		/* The start-up's version decision arrives at the login page too: the remembered sign-in still goes
		 * once. */
		frame->showLoginAtStart();
		QSignalSpy automatic(frame->LoginPage(), &Login::logined);
		ASSERT_TRUE(automatic.wait(20000));
		EXPECT_EQ(automatic[0][1].toInt(), 1);
		EXPECT_FALSE(ServiceState::instance()->accessToken.isEmpty());
		/* Filling the form with what signed in starts no check after it (a second post of the password and a
		 * second token pair): let one have its time to come. */
		QTest::qWait(1200);
		const QJsonArray sent = RequestsTo(standin, "/user/login-proc");
		ASSERT_EQ(sent.size(), 1);
		const QJsonObject body = BodyOf(sent[0]);
		EXPECT_EQ(body.value("mode").toString(), c.mode);
		EXPECT_EQ(body.value("pass").toString(), "Demo1234!");
		if (c.mode == "mobile") {
			EXPECT_EQ(body.value("phone").toString(), c.id);
			EXPECT_EQ(body.value("phone_country_num").toString(), "KR_82");
			EXPECT_TRUE(body.value("id").toString().isEmpty());
		} else {
			EXPECT_EQ(body.value("id").toString(), c.id);
		}
		/* The form shows what signed in, and a close keeps it all remembered. */
		EXPECT_EQ(Child<QLineEdit>(frame->LoginPage(), "leID")->text(), c.id);
		Restart(frame);
		const Stored stored = ReadStored();
		EXPECT_EQ(stored.code, c.id);
		EXPECT_EQ(stored.password, "Demo1234!");
		EXPECT_TRUE(stored.autologin);
		ServiceState::instance()->clearSignIn();
	}
}

TEST_F(SavedSignIn, FailedAutomaticSignInForgetsOnlyRefusedCredentials)
{
	REQUIRE_STANDIN(standin);
	/* Whatever went wrong, the host, back on the sign-in page, is told that the automatic sign-in failed and why.
	 */
	const QString refused =
		QStringLiteral("저장된 아이디 또는 비밀번호가 맞지 않아 자동 로그인 정보를 지웠습니다.");
	const QString unreadable = QStringLiteral("서비스의 응답을 읽을 수 없습니다.");
	const struct {
		const char *scenario;
		QString apiUrl;
		bool kept;
		QString reason;
	} cases[] = {
		{"wrong_password", "", false, refused},
		{"server_error", "", true, QStringLiteral("잠시 후 다시 시도해주세요.")},
		{"normal", "http://127.0.0.1:9", true, QStringLiteral("잠시 후 다시 시도해주세요.")},
		{"malformed_json", "", true, unreadable},
		{"wrong_content_type", "", true, unreadable},
		{"trickle_reply", "", true, RestManager::timedOutText},
		{"normal", "https", true, QStringLiteral("서비스의 인증서를 신뢰할 수 없습니다.")},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.scenario) + " " + c.apiUrl.toStdString());
		standin->reset();
		Remember(0, "tavixdemo", true, "Demo1234!");
		/* Only the sign-in meets the scenario: the broadcast panel asks for its topics at the same time. */
		ASSERT_EQ(standin->control("POST", "/_control/scenario",
					   QJsonObject{{"name", c.scenario},
						       {"count", 1},
						       {"only", "login-proc"},
						       {"delay_ms", 20000}})
				  .status,
			  200);
		const QString apiUrl = ServiceState::instance()->apiUrl;
		if (c.apiUrl == "https")
			ServiceState::instance()->apiUrl = standin->httpsUrl();
		else if (!c.apiUrl.isEmpty())
			ServiceState::instance()->apiUrl = c.apiUrl;
		ServiceState::instance()->requestDeadlineMs = 1500;
		boxes.boxes.clear();
		auto frame = StartFrame();
		QSignalSpy signedIn(frame->LoginPage(), &Login::logined);
		ASSERT_TRUE(WaitIdle(frame->LoginPage()));
		ServiceState::instance()->apiUrl = apiUrl;
		ServiceState::instance()->requestDeadlineMs = ServiceState::defaultRequestDeadlineMs;
		EXPECT_EQ(signedIn.count(), 0);
		EXPECT_TRUE(ServiceState::instance()->accessToken.isEmpty());
		const auto told = std::find_if(boxes.boxes.begin(), boxes.boxes.end(), [](const BoxCapture::Box &box) {
			return box.info.subTitle == QStringLiteral("자동 로그인에 실패했습니다.");
		});
		ASSERT_NE(told, boxes.boxes.end()) << "a failed automatic sign-in is not silent";
		EXPECT_EQ(told->kind, BTMessageBox::Information);
		EXPECT_EQ(told->info.title, "로그인 불가");
		EXPECT_TRUE(told->info.reason.startsWith(c.reason)) << told->info.reason.toStdString();
		Restart(frame);
		const Stored stored = ReadStored();
		EXPECT_EQ(stored.code, c.kept ? "tavixdemo" : "");
		EXPECT_EQ(stored.password, c.kept ? "Demo1234!" : "");
		EXPECT_EQ(stored.idtype, c.kept ? 0 : -1);
	}
}

TEST_F(SavedSignIn, RememberedValuesKeepTheirOwnMode)
{
	const struct {
		const char *frameChosen;
		bool autologin;
	} cases[] = {{nullptr, false}, {"framePhone", false}, {"frameID", false}, {"framePhone", true}};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.frameChosen ? c.frameChosen : "no frame");
		/* A remembered password without automatic sign-in is not used; with it, the sign-in goes nowhere here.
		 */
		ServiceState::instance()->apiUrl = "http://127.0.0.1:9";
		Remember(0, "tavixdemo", c.autologin, c.autologin ? "Demo1234!" : "");
		auto frame = StartFrame();
		ASSERT_TRUE(WaitIdle(frame->LoginPage()));
		if (c.frameChosen) {
			ClickFrame(frame->LoginPage(), c.frameChosen);
			const bool sameMode = QString(c.frameChosen) == "frameID";
			EXPECT_EQ(Child<QLineEdit>(frame->LoginPage(), "leID")->text(), sameMode ? "tavixdemo" : "");
		}
		Restart(frame);
		const Stored stored = ReadStored();
		EXPECT_EQ(stored.idtype, 0);
		EXPECT_TRUE(stored.idsave);
		EXPECT_EQ(stored.code, "tavixdemo");
		EXPECT_EQ(stored.autologin, c.autologin);
	}
}

TEST_F(SavedSignIn, EarlierEnvelopeMovesToTheSecretStoreOnceOrIsForgotten)
{
	for (const bool running : {true, false}) {
		SCOPED_TRACE(running ? "with a secret store" : "without a secret store");
		secrets->running = running;
		secrets->secrets.clear();
		boxes.boxes.clear();
		/* The remembered sign-in goes nowhere here; only where the password ends up counts. */
		ServiceState::instance()->apiUrl = "http://127.0.0.1:9";
		Remember(0, "tavixdemo", true, "Demo1234!");
		auto frame = StartFrame();
		ASSERT_TRUE(WaitIdle(frame->LoginPage()));
		/* The envelope leaves the file at once, not only at the next save. */
		EXPECT_FALSE(config_has_user_value(App()->GetAppConfig(), "Login", "password"));
		EXPECT_FALSE(ReadTextFile(iniPath()).contains("password="));
		Restart(frame);
		const Stored stored = ReadStored();
		EXPECT_EQ(stored.code, "tavixdemo") << "the identifier is still remembered";
		EXPECT_EQ(stored.password, running ? "Demo1234!" : "");
		EXPECT_EQ(stored.autologin, running);
		const bool told = std::any_of(boxes.boxes.begin(), boxes.boxes.end(), [](const auto &box) {
			return box.info.subTitle.contains(QStringLiteral("보안 저장소"));
		});
		EXPECT_EQ(told, !running) << "a missing secret store is said";
	}
}

TEST_F(SavedSignIn, WithoutASecretStoreTheTypedPasswordIsNotRemembered)
{
	REQUIRE_STANDIN(standin);
	secrets->running = false;
	auto frame = StartFrame();
	Login *login = frame->LoginPage();
	QSignalSpy signedIn(login, &Login::logined);
	PressRemembered(login);
	ASSERT_TRUE(signedIn.wait(20000)) << "the sign-in itself goes on";
	ASSERT_FALSE(boxes.boxes.empty());
	EXPECT_TRUE(boxes.boxes.front().info.subTitle.contains(QStringLiteral("보안 저장소")));
	Restart(frame);
	const Stored stored = ReadStored();
	EXPECT_EQ(stored.code, "tavixdemo");
	EXPECT_FALSE(stored.autologin);
	EXPECT_FALSE(ReadTextFile(iniPath()).contains("Demo1234!"));
}

TEST_F(SavedSignIn, StoredBlockRecord)
{
	/* Whole seconds, as the stored texts hold them. */
	const QDateTime now = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch());
	const QString format = QStringLiteral("yyyy년 MM월 dd일 HH시 mm분 ss초");
	auto record = [&](int count, int endInSeconds) {
		QJsonObject block{{"login_fail_count", count},
				  {"login_block_start", now.addSecs(endInSeconds - 1800).toString(format)},
				  {"login_block_end", now.addSecs(endInSeconds).toString(format)}};
		return QJsonDocument(block).toJson(QJsonDocument::Compact).toBase64();
	};
	const struct {
		QByteArray stored;
		int firstPage;
		int secondPage;
		QString remaining;
	} cases[] = {
		{record(11, -60), Login::PageMain, Login::PageLogin, ""},
		{record(11, 600), Login::PageBlock, Login::PageBlock, "10분 00초"},
		{record(3, -60), Login::PageLogin, Login::PageLogin, ""},
		{"not base64 of json", Login::PageLogin, Login::PageLogin, ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.stored.toStdString());
		config_set_string(App()->GetAppConfig(), "Login", "login_block_info", c.stored.constData());
		auto frame = StartFrame();
		Login *login = frame->LoginPage();
		login->setClock([now]() { return now; });
		ClickFrame(login, "frameID");
		EXPECT_EQ(CurrentPage(login), c.firstPage);
		if (!c.remaining.isEmpty()) {
			EXPECT_EQ(Child<QLabel>(login, "lbBlockTime2")->text(), c.remaining);
		}
		Child<QPushButton>(login, "btnBack")->click();
		ClickFrame(login, "frameID");
		EXPECT_EQ(CurrentPage(login), c.secondPage);
	}
}

TEST_F(SavedSignIn, TheSecretStoreAndTavixIniStayInStep)
{
	/* tavix.ini on disk claims the stored password as soon as it is stored (a run killed then finds both), and a
	 * sign-in without automatic sign-in removes a stored password the file does not claim. */
	REQUIRE_STANDIN(standin);
	const struct {
		const char *name;
		bool remember;
		bool orphanBefore;
		bool storedAfter;
		bool claimedAfter;
	} cases[] = {
		{"remembered sign-in, run killed after it", true, false, true, true},
		{"sign-in without remembering, an earlier run's orphan", false, true, false, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		standin->reset();
		Remember(-1, "", false, "");
		config_save_safe(App()->GetAppConfig(), "tmp", nullptr);
		secrets->secrets.clear();
		if (c.orphanBefore)
			secrets->secrets[QStringLiteral("login-password")] = QStringLiteral("Demo1234!");
		auto frame = StartFrame();
		Login *login = frame->LoginPage();
		QSignalSpy signedIn(login, &Login::logined);
		TypeCredentials(login, "frameID", "tavixdemo", "Demo1234!");
		Child<QPushButton>(login, "btnIDSave")->setChecked(true);
		Child<QPushButton>(login, "btnAutoLogin")->setChecked(c.remember);
		Child<QPushButton>(login, "pushButtonLogin")->click();
		ASSERT_TRUE(signedIn.wait(20000));

		/* What a run killed now leaves: the file on disk as it is, with the frame still open. */
		config_t *file = nullptr;
		ASSERT_EQ(config_open(&file, iniPath().toUtf8().constData(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
		const bool claimed = config_get_bool(file, "Login", "autologin");
		const bool idSaved = config_get_bool(file, "Login", "idsave");
		config_close(file);
		EXPECT_EQ(claimed, c.claimedAfter);
		EXPECT_TRUE(idSaved);
		EXPECT_EQ(secrets->secrets.contains(QStringLiteral("login-password")), c.storedAfter);
		EXPECT_FALSE(ReadTextFile(iniPath()).contains("Demo1234!"));
		Restart(frame);
		ServiceState::instance()->clearSignIn();
	}
}

TEST_F(SavedSignIn, SignOutLeavesNoSecretInMemory)
{
	/* Sign in, sign out, then look through the process's memory for the password and the session's tokens. It runs
	 * in a process of its own (the binary started again for this test alone), so that no other test's copy of the
	 * stand-in's password (in the request logs they read, say) is in its memory. */
	REQUIRE_STANDIN(standin);
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const auto signInOutAndLook = [this]() {
		auto frame = StartFrame();
		Login *login = frame->LoginPage();
		QSignalSpy signedIn(login, &Login::logined);
		ClickFrame(login, "frameID");
		Child<QLineEdit>(login, "leID")->setText(QStringLiteral("tavixdemo"));
		Child<QLineEdit>(login, "lePwd")->setText(QStringLiteral("Demo1234!"));
		Child<QPushButton>(login, "pushButtonLogin")->click();
		if (!signedIn.wait(20000)) {
			std::fprintf(stderr, "no sign-in\n");
			std::_Exit(2);
		}
		/* The requests the sign-in sets off (with the token) come and go. */
		QTest::qWait(2000);
		ServiceState *state = ServiceState::instance();
		const QList<QByteArray> masked = {MaskSecret(QStringLiteral("Demo1234!")),
						  MaskSecret(state->accessToken), MaskSecret(state->refreshToken)};
		const char *const names[] = {"password", "access token", "refresh token"};
		/* One more request with the token just before the sign-out: the connection it went over is still open
		 * when the memory is read. */
		bool answered = false;
		RestManager::instance()->getWithAuth(
			QUrl(state->apiUrl + QStringLiteral("/v2/probe")), QJsonObject(),
			[&answered](bool, const QJsonObject &, const QString &) { answered = true; });
		if (!QTest::qWaitFor([&answered]() { return answered; }, 10000)) {
			std::fprintf(stderr, "no reply to the last request\n");
			std::_Exit(2);
		}
		if (!frame->signOut()) {
			std::fprintf(stderr, "no sign-out\n");
			std::_Exit(2);
		}
		/* Replies let go at the next turn of the event loop. */
		QTest::qWait(500);
		const QList<QList<SecretHit>> hits = FindSecrets(masked);
		/* Every copy counts, wherever it lies: the main heap, a thread's arena (the network thread's, which
		 * read the raw replies and wrote the request heads), a stack or any other writable mapping. */
		int found = 0;
		for (const QList<SecretHit> &secretHits : hits)
			found += int(secretHits.size());
		for (qsizetype s = 0; s < hits.size(); s++) {
			for (const SecretHit &hit : hits[s]) {
				QByteArray shown = hit.before;
				for (char &c : shown)
					if (c < 0x20 || c > 0x7e)
						c = '.';
				std::fprintf(stderr, "%s (%s) at +0x%llx of %s after \"%s\"\n", names[s],
					     hit.utf16 ? "UTF-16" : "UTF-8", (unsigned long long)hit.offset,
					     hit.mapping.simplified().constData(), shown.constData());
			}
		}
		std::fprintf(stderr, "%d copies left\n", found);
		std::fflush(stderr);
		std::_Exit(found == 0 ? 0 : 1);
	};
	EXPECT_EXIT(signInOutAndLook(), testing::ExitedWithCode(0), "");
}
