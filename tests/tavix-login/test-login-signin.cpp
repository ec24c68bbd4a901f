/* Sign-in through the login page against the local stand-in of the service: outcomes, the background check, the
 * failure block and which failures count toward it. */

#include "login-test-util.hpp"

#include "tavix/net/RestManager.hpp"

#include <QLabel>
#include <QTextEdit>

namespace {

class SignIn : public testing::Test {
protected:
	void SetUp() override
	{
		state = ServiceState::instance();
		state->clearSignIn();
	}
	void TearDown() override { ServiceState::instance()->clearSignIn(); }

	/* Presses the sign-in button and waits for the reply (and the hand-over when it succeeds). */
	void Press(Login &login, QSignalSpy *signedIn = nullptr)
	{
		Child<QPushButton>(&login, "pushButtonLogin")->click();
		ASSERT_TRUE(WaitIdle(&login));
		if (signedIn)
			signedIn->wait(300);
	}

	ServiceState *state = nullptr;
	BoxCapture boxes;
};

} // namespace

/* What a refused sign-in tells: that it failed, not the service's own text. */
const QString refused = QStringLiteral("로그인에 실패했습니다. 아이디와 비밀번호를 확인해 주세요.");

TEST_F(SignIn, OutcomesOfTheService)
{
	REQUIRE_STANDIN(standin);
	const struct {
		const char *scenario;
		const char *frame;
		QString id;
		bool signedIn;
		BTMessageBox::Kind box;
		QString subTitle;
		QString okText;
	} cases[] = {
		{"normal", "frameID", "tavixdemo", true, BTMessageBox::Information, "", ""},
		{"normal", "framePhone", "01012345678", true, BTMessageBox::Information, "", ""},
		{"sanctioned", "frameID", "tavixdemo", false, BTMessageBox::Information, "*", ""},
		{"non_host", "frameID", "tavixdemo", false, BTMessageBox::Information,
		 "등록되지 않은 호스트 회원정보입니다.", "닫기"},
		{"no_member", "frameID", "tavixdemo", false, BTMessageBox::Information, "존재하지 않는 회원정보입니다.",
		 ""},
		{"no_token", "frameID", "tavixdemo", false, BTMessageBox::Toast, "토큰 생성실패.", ""},
		{"wrong_password", "frameID", "tavixdemo", false, BTMessageBox::Information, refused, ""},
		{"unknown_member", "framePhone", "01012345678", false, BTMessageBox::Information, refused, ""},
		{"server_error", "frameID", "tavixdemo", false, BTMessageBox::Information, "잠시 후 다시 시도해주세요.",
		 ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.scenario) + " " + c.frame);
		Login login;
		QSignalSpy signedIn(&login, &Login::logined);
		TypeCredentials(&login, c.frame, c.id, "Demo1234!");
		/* A stale session must not survive a refused sign-in. */
		state->accessToken = "stale-access";
		state->refreshToken = "stale-refresh";
		ASSERT_TRUE(standin->setScenario(c.scenario, 1));
		boxes.boxes.clear();
		Press(login, &signedIn);

		if (c.signedIn) {
			ASSERT_EQ(signedIn.count(), 1);
			EXPECT_EQ(signedIn[0][0].toBool(), false);
			EXPECT_EQ(signedIn[0][1].toInt(), 1);
			EXPECT_TRUE(boxes.boxes.empty());
			EXPECT_FALSE(state->accessToken.isEmpty());
			EXPECT_NE(state->accessToken, "stale-access");
			EXPECT_FALSE(state->refreshToken.isEmpty());
			ASSERT_TRUE(state->member);
			EXPECT_EQ(state->member->id, "tavixdemo");
			EXPECT_EQ(state->member->user_key, 6000000001LL);
			state->clearSignIn();
			continue;
		}
		EXPECT_EQ(signedIn.count(), 0);
		EXPECT_TRUE(state->accessToken.isEmpty());
		EXPECT_TRUE(state->refreshToken.isEmpty());
		EXPECT_FALSE(state->member);
		ASSERT_EQ(boxes.boxes.size(), 1u);
		const auto &box = boxes.boxes.front();
		EXPECT_EQ(box.kind, c.box);
		EXPECT_EQ(box.info.title, "로그인 불가");
		if (c.subTitle == "*")
			EXPECT_FALSE(box.info.subTitle.isEmpty());
		else
			EXPECT_EQ(box.info.subTitle, c.subTitle);
		EXPECT_EQ(box.info.okText, c.okText);
		if (c.subTitle == refused) {
			EXPECT_EQ(box.info.reason, "10번 더 실패하면 30분 동안 로그인이 제한됩니다.");
		}
	}
}

TEST_F(SignIn, AReplyThatCannotBeUsedSaysWhy)
{
	REQUIRE_STANDIN(standin);
	const struct {
		const char *scenario;
		bool overTls;
		QString says;
		QString alsoSays;
	} cases[] = {
		{"malformed_json", false, "서비스의 응답을 읽을 수 없습니다.", "응답의 JSON이 올바르지 않습니다"},
		{"wrong_content_type", false, "서비스의 응답을 읽을 수 없습니다.", "(형식: text/html)"},
		/* A reply that keeps coming, a byte at a time, is cut at the overall deadline. */
		{"trickle_reply", false, RestManager::timedOutText, ""},
		/* The stand-in's own authority is not trusted here. */
		{"normal", true, "서비스의 인증서를 신뢰할 수 없습니다.", "CA 파일이 설정되지 않아"},
	};
	const QString apiUrl = state->apiUrl;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.scenario);
		Login login;
		QSignalSpy signedIn(&login, &Login::logined);
		TypeCredentials(&login, "frameID", "tavixdemo", "Demo1234!");
		ASSERT_EQ(standin->control("POST", "/_control/scenario",
					   QJsonObject{{"name", c.scenario},
						       {"count", 1},
						       {"only", "login-proc"},
						       {"delay_ms", 20000}})
				  .status,
			  200);
		state->requestDeadlineMs = 1500;
		if (c.overTls)
			state->apiUrl = standin->httpsUrl();
		boxes.boxes.clear();
		Press(login, &signedIn);
		state->apiUrl = apiUrl;
		state->requestDeadlineMs = ServiceState::defaultRequestDeadlineMs;

		EXPECT_EQ(signedIn.count(), 0);
		EXPECT_FALSE(Busy(&login));
		EXPECT_EQ(CurrentPage(&login), Login::PageLogin);
		ASSERT_EQ(boxes.boxes.size(), 1u);
		const BTMessageBoxInfo &box = boxes.boxes.front().info;
		EXPECT_EQ(box.title, "로그인 불가");
		EXPECT_TRUE(box.subTitle.startsWith(c.says)) << box.subTitle.toStdString();
		EXPECT_TRUE(box.subTitle.contains(c.alsoSays)) << box.subTitle.toStdString();
	}
}

TEST_F(SignIn, BackgroundCheckRunsOnceAfterTheLastValidChange)
{
	REQUIRE_STANDIN(standin);
	Login login;
	ClickFrame(&login, "frameID");
	auto *id = Child<QLineEdit>(&login, "leID");
	auto *password = Child<QLineEdit>(&login, "lePwd");
	auto *button = Child<QPushButton>(&login, "pushButtonLogin");
	id->setText("tavixdemo");
	for (const char *typed : {"Demo1234", "Demo1234!!", "Demo1234!"})
		password->setText(typed);
	ASSERT_TRUE(QTest::qWaitFor([&]() { return RequestsTo(standin, "/user/login-proc").size() == 1; }, 10000));
	ASSERT_TRUE(WaitIdle(&login));
	const QJsonObject body = BodyOf(RequestsTo(standin, "/user/login-proc")[0]);
	EXPECT_EQ(body.value("mode").toString(), "id");
	EXPECT_EQ(body.value("id").toString(), "tavixdemo");
	EXPECT_EQ(body.value("pass").toString(), "Demo1234!");
	EXPECT_TRUE(button->styleSheet().contains("#F93B3B"));
	/* The check signs nobody in: its reply's tokens are dropped. */
	EXPECT_TRUE(state->accessToken.isEmpty());
	EXPECT_FALSE(state->member);

	/* A change that breaks a rule before the check fires sends nothing. */
	password->setText("Demo1234?");
	password->setText("Demo");
	EXPECT_FALSE(button->isEnabled());
	EXPECT_TRUE(button->styleSheet().contains("#3E4355"));
	QTest::qWait(1200);
	EXPECT_EQ(RequestsTo(standin, "/user/login-proc").size(), 1);
}

TEST_F(SignIn, ASignInPressedBeforeTheCheckPostsOnce)
{
	/* Pressed within the check's 500 ms, the sign-in is the only post of the password: no check follows it. */
	REQUIRE_STANDIN(standin);
	Login login;
	QSignalSpy signedIn(&login, &Login::logined);
	ClickFrame(&login, "frameID");
	Child<QLineEdit>(&login, "leID")->setText("tavixdemo");
	Child<QLineEdit>(&login, "lePwd")->setText("Demo1234!");
	Child<QPushButton>(&login, "pushButtonLogin")->click();
	ASSERT_TRUE(signedIn.wait(20000));
	QTest::qWait(1200);
	EXPECT_EQ(RequestsTo(standin, "/user/login-proc").size(), 1);
	int accessTokens = 0;
	for (const QJsonValue &token :
	     QJsonDocument::fromJson(standin->control("GET", "/_control/tokens").body).array())
		accessTokens += token.toObject().value("kind").toString() == "access";
	EXPECT_EQ(accessTokens, 1) << "one token pair minted";
}

TEST_F(SignIn, EleventhRefusalBlocksForThirtyMinutes)
{
	REQUIRE_STANDIN(standin);
	QDateTime clock(QDate(2026, 5, 4), QTime(21, 10, 0));
	Login login;
	login.setClock([&clock]() { return clock; });
	TypeCredentials(&login, "frameID", "tavixdemo", "Demo1234!");
	ASSERT_TRUE(standin->setScenario("wrong_password"));

	for (int attempt = 1; attempt <= 10; attempt++) {
		boxes.boxes.clear();
		Press(login);
		ASSERT_EQ(CurrentPage(&login), Login::PageLogin) << attempt;
		/* Each refusal says so, with the tries left before the block. */
		ASSERT_EQ(boxes.boxes.size(), 1u) << attempt;
		EXPECT_EQ(boxes.boxes.front().info.subTitle, refused);
		EXPECT_EQ(boxes.boxes.front().info.reason,
			  QStringLiteral("%1번 더 실패하면 30분 동안 로그인이 제한됩니다.").arg(11 - attempt));
	}
	/* Failures of the service itself in between neither count nor reset the count. */
	const struct {
		const char *scenario;
		QString apiUrl;
	} notCounted[] = {
		{"server_error", ""},
		{"malformed_json", ""},
		{"slow", ""},
		{"normal", "http://127.0.0.1:9"},
	};
	const QString apiUrl = state->apiUrl;
	for (const auto &c : notCounted) {
		SCOPED_TRACE(c.scenario);
		ASSERT_TRUE(standin->setScenario(c.scenario, 1));
		state->requestTimeoutMs = 500;
		if (!c.apiUrl.isEmpty())
			state->apiUrl = c.apiUrl;
		boxes.boxes.clear();
		Press(login);
		state->apiUrl = apiUrl;
		state->requestTimeoutMs = ServiceState::defaultRequestTimeoutMs;
		EXPECT_EQ(CurrentPage(&login), Login::PageLogin);
		ASSERT_EQ(boxes.boxes.size(), 1u);
		EXPECT_FALSE(boxes.boxes.front().info.subTitle.isEmpty());
	}
	ASSERT_TRUE(standin->setScenario("wrong_password"));
	boxes.boxes.clear();
	Press(login);
	ASSERT_EQ(CurrentPage(&login), Login::PageBlock);
	EXPECT_TRUE(boxes.boxes.empty()) << "the block page itself says it";
	EXPECT_EQ(Child<QLabel>(&login, "lbBlockTime2")->text(), "30분 00초");
	auto *reason = Child<QTextEdit>(&login, "teBlockReason");
	EXPECT_TRUE(reason->toPlainText().contains("제한 시작 시간: 2026년 05월 04일 21시 10분 00초"));
	EXPECT_TRUE(reason->toPlainText().contains("제한 종료 시간: 2026년 05월 04일 21시 40분 00초"));

	/* Every way in leads to the block page while it lasts. */
	const int requestsBefore = RequestsTo(standin, "/user/login-proc").size();
	clock = clock.addSecs(600);
	Child<QPushButton>(&login, "btnBack")->click();
	ASSERT_EQ(CurrentPage(&login), Login::PageMain);
	ClickFrame(&login, "frameID");
	EXPECT_EQ(CurrentPage(&login), Login::PageBlock);
	EXPECT_EQ(Child<QLabel>(&login, "lbBlockTime2")->text(), "20분 00초");
	for (const char *provider : {"btnGoogle", "btnKakao", "btnNaver"}) {
		Child<QPushButton>(&login, "btnBack")->click();
		Child<QPushButton>(&login, provider)->click();
		EXPECT_EQ(CurrentPage(&login), Login::PageBlock) << provider;
	}
	EXPECT_EQ(RequestsTo(standin, "/user/login-proc").size(), requestsBefore);

	/* Once the end has passed the block page lets go at once and the count starts again. */
	clock = clock.addSecs(1201);
	Child<QPushButton>(&login, "btnBack")->click();
	ClickFrame(&login, "frameID");
	EXPECT_EQ(CurrentPage(&login), Login::PageMain);
	ClickFrame(&login, "frameID");
	EXPECT_EQ(CurrentPage(&login), Login::PageLogin);
}

TEST_F(SignIn, TenWrongTriesByHandLeaveTheRightPasswordWorking)
{
	/* Each try by hand sends the check while typing and then the sign-in: neither the page nor the service may
	 * count the check as a failure. */
	REQUIRE_STANDIN(standin);
	Login login;
	QSignalSpy signedIn(&login, &Login::logined);
	for (int attempt = 1; attempt <= 10; attempt++) {
		TypeCredentials(&login, "frameID", "tavixdemo", QStringLiteral("Wrong%1234!").arg(attempt));
		Press(login);
		ASSERT_EQ(CurrentPage(&login), Login::PageLogin) << attempt;
		Child<QPushButton>(&login, "btnBack")->click();
	}
	EXPECT_EQ(RequestsTo(standin, "/user/login-proc").size(), 20);
	TypeCredentials(&login, "frameID", "tavixdemo", "Demo1234!");
	Press(login, &signedIn);
	ASSERT_EQ(signedIn.count(), 1);
	EXPECT_EQ(signedIn[0][1].toInt(), 1);
	EXPECT_FALSE(state->accessToken.isEmpty());
}

TEST_F(SignIn, InputNoticeForBadInput)
{
	Login login;
	ClickFrame(&login, "frameID");
	Child<QPushButton>(&login, "btnIDSave")->setChecked(true);
	Child<QPushButton>(&login, "btnAutoLogin")->setChecked(true);
	Child<QLineEdit>(&login, "leID")->setText("ab");
	/* Enabled by an earlier valid text, the button can still be pressed with a bad one. */
	Child<QPushButton>(&login, "pushButtonLogin")->setEnabled(true);
	Child<QPushButton>(&login, "pushButtonLogin")->click();
	ASSERT_EQ(boxes.boxes.size(), 1u);
	EXPECT_EQ(boxes.boxes.front().info.title, "Login.Navi.1.Btn.Message.Title");
	EXPECT_EQ(boxes.boxes.front().info.desc, "Login.Navi.1.Btn.Message.Description");
	EXPECT_FALSE(Child<QPushButton>(&login, "btnIDSave")->isChecked());
	EXPECT_FALSE(Child<QPushButton>(&login, "btnAutoLogin")->isChecked());
}
