/* The login page without the service: its form, the input rules that enable the sign-in button, and navigation. */

#include "login-test-util.hpp"

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"

#include <util/config-file.h>

#include <QGroupBox>
#include <QLabel>

// Each test drives a Login that is never shown, through widgets looked up by object name, and
// reads page index, enabled state, text or style straight after the change, without waiting. A
// page is entered by ClickFrame, by a button or by setting the stacked widget's index, and left
// with btnBack. Where a table runs over one Login, its state carries over from row to row, so the
// loops also show that nothing stale survives. The last test prepares the configuration first and
// then builds a new Login for each row.
TEST(LoginForm, StartsOnTheChoiceOfSignIn)
{
	Login login;
	EXPECT_EQ(login.objectName(), "Login");
	EXPECT_EQ(CurrentPage(&login), Login::PageMain);
	// The login is not shown, so isVisible() would be false for any child; isHidden() tells
	// whether this frame itself is hidden.
	EXPECT_TRUE(Child(&login, "frameNavi")->isHidden());
	EXPECT_EQ(Child<QPushButton>(&login, "pushButtonLogin")->text(), "Login.Navi.1.Btn.Login");
	EXPECT_NE(Child(&login, "btnFasebook"), nullptr);

	auto *password = Child<QLineEdit>(&login, "lePwd");
	EXPECT_EQ(password->maxLength(), 20);
	EXPECT_EQ(password->echoMode(), QLineEdit::Password);
	/* The new password starts masked, matching its unchecked eye button. */
	auto *newPassword = Child<QLineEdit>(&login, "leChangePwd");
	EXPECT_EQ(newPassword->maxLength(), 20);
	EXPECT_EQ(newPassword->echoMode(), QLineEdit::Password);
	EXPECT_FALSE(Child<QPushButton>(&login, "btnChangePwdShow")->isChecked());
	// Each eye button switches its own field: one click goes from Password to Normal, and the
	// second click on btnPwdShow below goes back to Password.
	Child<QPushButton>(&login, "btnChangePwdShow")->click();
	EXPECT_EQ(newPassword->echoMode(), QLineEdit::Normal);
	Child<QPushButton>(&login, "btnPwdShow")->click();
	EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
	Child<QPushButton>(&login, "btnPwdShow")->click();
	EXPECT_EQ(password->echoMode(), QLineEdit::Password);
}

TEST(LoginForm, InputRulesEnableTheSignInButton)
{
	// The rows sit on both sides of each limit. An ID has 4 to 40 letters or digits: "abc" fails,
	// "abcd" passes, 40 characters pass, 41 fail. A phone number has 9 to 12 digits. A password
	// needs 8 characters with a letter, a digit and a special character: "Dem123!" has 7 and
	// fails, "Demo123!" has 8 and passes. A space does not count as a special character, and
	// Hangul beside the required kinds does no harm.
	const struct {
		const char *frame;
		QString id;
		QString password;
		bool enabled;
	} cases[] = {
		{"frameID", "tavixdemo", "Demo1234!", true},      {"frameID", "abcd", "Demo1234!", true},
		{"frameID", "abc", "Demo1234!", false},           {"frameID", QString(41, 'a'), "Demo1234!", false},
		{"frameID", QString(40, 'a'), "Demo1234!", true}, {"frameID", "tavix_demo", "Demo1234!", false},
		{"frameID", "tavixdemo", "Demo123!", true},       {"frameID", "tavixdemo", "Dem123!", false},
		{"frameID", "tavixdemo", "Demo12345", false},     {"frameID", "tavixdemo", "Demoabcd!", false},
		{"frameID", "tavixdemo", "12345678!", false},     {"frameID", "tavixdemo", "Demo 1234", false},
		{"frameID", "tavixdemo", "Demo1234@", true},      {"frameID", "tavixdemo", "Demo1234\"", true},
		{"frameID", "tavixdemo", "Demo1234`", true},      {"frameID", "tavixdemo", "Demo1234\\", true},
		{"frameID", "tavixdemo", "비밀번호Demo1!", true}, {"framePhone", "01012345", "Demo1234!", false},
		{"framePhone", "010123456", "Demo1234!", true},   {"framePhone", "010123456789", "Demo1234!", true},
		{"framePhone", "01012345678", "Demo1234", false},
	};
	Login login;
	for (const auto &c : cases) {
		SCOPED_TRACE(c.frame + (" " + c.id + " " + c.password).toStdString());
		// Back to the choice of sign-in before each row, since the previous row left the login
		// page open; in the first row the page is already there.
		Child<QPushButton>(&login, "btnBack")->click();
		ClickFrame(&login, c.frame);
		ASSERT_EQ(CurrentPage(&login), Login::PageLogin);
		// The first row leaves the button enabled, so this fails if entering a mode keeps the
		// earlier result.
		EXPECT_FALSE(Child<QPushButton>(&login, "pushButtonLogin")->isEnabled());
		// setText() is not held back by a validator, so a text like "tavix_demo" reaches the input
		// rule whole.
		Child<QLineEdit>(&login, "leID")->setText(c.id);
		Child<QLineEdit>(&login, "lePwd")->setText(c.password);
		EXPECT_EQ(Child<QPushButton>(&login, "pushButtonLogin")->isEnabled(), c.enabled);
	}
}

TEST(LoginForm, ModeFrameSetsTheFieldsAndValidator)
{
	Login login;
	ClickFrame(&login, "framePhone");
	EXPECT_EQ(Child<QGroupBox>(&login, "groupBoxID")->title(), "PHONE");
	EXPECT_EQ(Child<QPushButton>(&login, "btnIDSave")->text(), "PHONE저장");
	EXPECT_FALSE(Child(&login, "frameNavi")->isHidden());
	EXPECT_EQ(Child<QLabel>(&login, "lbPageTitle")->text(), "Login.Navi.2.Title");
	auto *id = Child<QLineEdit>(&login, "leID");
	// Typed keys do pass the validator, unlike setText(). Of the 13 digits and the x, the first 12
	// digits stay and the rest is refused.
	QTest::keyClicks(id, "0101234567890x");
	EXPECT_EQ(id->text(), "010123456789");

	Child<QPushButton>(&login, "btnBack")->click();
	ClickFrame(&login, "frameID");
	EXPECT_EQ(Child<QGroupBox>(&login, "groupBoxID")->title(), "ID");
	EXPECT_EQ(Child<QPushButton>(&login, "btnIDSave")->text(), "ID저장");
	// Both modes share this one field, so the phone number must be gone once the ID mode is
	// chosen.
	EXPECT_TRUE(id->text().isEmpty());
	QTest::keyClicks(id, "ab_c1");
	// Only the underscore is dropped; the keys after it are still accepted.
	EXPECT_EQ(id->text(), "abc1");
}

TEST(LoginForm, BackLeadsToTheParentPage)
{
	const struct {
		int from;
		int to;
	} cases[] = {
		{Login::PageBlock, Login::PageMain},    {Login::PageLogin, Login::PageMain},
		{Login::PageFindPwd, Login::PageLogin}, {Login::PageIDs, Login::PageLogin},
		{Login::PageChangePwd, Login::PageIDs}, {Login::PageComplete, Login::PageMain},
	};
	Login login;
	auto *pages = Child<QStackedWidget>(&login, "stackedWidget_2");
	for (const auto &c : cases) {
		// Setting the index a stacked widget already has changes nothing and emits no signal.
		// Stepping to a different page first makes the next line a real page change, as for
		// PageLogin, which is reached by way of PageFindPwd.
		pages->setCurrentIndex(Login::PageLogin == c.from ? Login::PageFindPwd : Login::PageLogin);
		pages->setCurrentIndex(c.from);
		/* The block page with no block left goes straight back to the main page. */
		if (c.from == Login::PageBlock) {
			EXPECT_EQ(pages->currentIndex(), Login::PageMain);
			continue;
		}
		// The target depends on the page, not on the way there: PageChangePwd is entered from
		// PageLogin here, yet back leads to PageIDs.
		Child<QPushButton>(&login, "btnBack")->click();
		EXPECT_EQ(pages->currentIndex(), c.to) << c.from;
	}
}

TEST(LoginForm, RecoveryInputsEnableTheirButtons)
{
	Login login;
	ClickFrame(&login, "frameID");
	Child<QPushButton>(&login, "btnFindPwd")->click();
	ASSERT_EQ(CurrentPage(&login), Login::PageFindPwd);
	auto *phone = Child<QLineEdit>(&login, "lePhone");
	auto *confirm = Child<QPushButton>(&login, "btnConfirm");
	EXPECT_FALSE(confirm->isEnabled());
	EXPECT_TRUE(Child(&login, "lbTimer")->isHidden());
	EXPECT_EQ(Child<QLabel>(&login, "lbTimer")->text(), "01:00");
	// Eight digits are one short of the minimum; the ninth, typed below, enables the button.
	QTest::keyClicks(phone, "01055550");
	EXPECT_FALSE(confirm->isEnabled());
	QTest::keyClicks(phone, "0");
	EXPECT_TRUE(confirm->isEnabled());
	QTest::keyClicks(phone, "0000a");
	// Nine digits were in the field, so three of the four zeros fit up to the limit of 12; the
	// last zero and the letter are refused.
	EXPECT_EQ(phone->text(), "010555500000");

	auto *code = Child<QLineEdit>(&login, "leCode");
	auto *find = Child<QPushButton>(&login, "btnFind");
	EXPECT_FALSE(code->isEnabled());
	// No code has been requested, so the field is still disabled and would take no keys; the test
	// enables it by hand to reach the rule of five digits.
	code->setEnabled(true);
	QTest::keyClicks(code, "1234");
	EXPECT_FALSE(find->isEnabled());
	QTest::keyClicks(code, "5");
	EXPECT_TRUE(find->isEnabled());
	code->clear();
	EXPECT_EQ(Child<QLabel>(&login, "lbMsg")->text(), "발송된 인증번호를 입력해 주세요.");

	auto *newPassword = Child<QLineEdit>(&login, "leChangePwd");
	// The fields of the new password are used without opening their page, as the button follows
	// the text alone. "Demo12!" is one character short and "Demo1234" lacks a special character.
	// The first entry names the pair type that the braces after it take on.
	for (const auto &[text, enabled] : {std::pair{"Demo12!", false}, {"Demo1234", false}, {"Demo1234!", true}}) {
		newPassword->setText(text);
		EXPECT_EQ(Child<QPushButton>(&login, "btnChangePwd")->isEnabled(), enabled) << text;
	}
}

TEST(LoginForm, APasswordThatBreaksTheRuleShowsTheRule)
{
	// An empty text is not reported as breaking the rule, although it cannot be used to sign in.
	const struct {
		QString password;
		bool breaks;
	} cases[] = {
		{"", false},         {"Demo1234!", false}, {"Demo1234\\", false}, {"Dem123!", true},
		{"Demo12345", true}, {"Demoabcd!", true},  {"12345678!", true},   {"Demo 1234", true},
	};
	Login login;
	ClickFrame(&login, "frameID");
	auto *rule = Child<QLabel>(&login, "lbPwdRule");
	auto *changeRule = Child<QLabel>(&login, "lbChangePwd");
	for (const auto &c : cases) {
		SCOPED_TRACE(c.password.toStdString());
		/* The sign-in page: the rule appears under the field while the text breaks it. */
		Child<QLineEdit>(&login, "lePwd")->setText(c.password);
		EXPECT_EQ(!rule->isHidden(), c.breaks);
		/* The new password of the recovery: the rule stays shown, red while the text breaks it. */
		Child<QLineEdit>(&login, "leChangePwd")->setText(c.password);
		// The texts must match even while the sign-in page hides its label, since hiding leaves
		// the text in place.
		EXPECT_EQ(changeRule->text(), rule->text());
		EXPECT_EQ(changeRule->styleSheet().contains("#F93B3B"), c.breaks);
	}
	/* What the rule says: length, the kinds of character, and which special characters count. */
	EXPECT_TRUE(rule->text().contains("8~20")) << rule->text().toStdString();
	for (const char *special : {"!", "#", "@", "\"", "`", "\\", "|", "~"})
		EXPECT_TRUE(rule->text().contains(QLatin1String(special))) << special;
	/* Entering the page again starts without it. */
	Child<QPushButton>(&login, "btnBack")->click();
	// The last row broke the rule and left the label showing, so the check below proves that
	// entering the page hides it.
	ClickFrame(&login, "frameID");
	EXPECT_TRUE(rule->isHidden());
}

TEST(LoginForm, TheSupportAddressOrThatItIsNotSet)
{
	ScratchConfig scratch;
	WriteTextFile(scratch.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
	ASSERT_TRUE(App()->InitGlobalConfig());
	config_t *config = App()->GetAppConfig();
	ASSERT_NE(config, nullptr);
	const struct {
		const char *address;
		QString shown;
	} cases[] = {
		{"help@service.example", "help@service.example"},
		{"", "(설정되지 않음)"},
		{"  ", "(설정되지 않음)"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.address);
		// The address is set before the Login is built, because the label is read right after
		// construction. Blanks alone count as not set.
		config_set_string(config, "Service", "SupportEmail", c.address);
		Login login;
		const QString text = Child<QLabel>(&login, "label_11")->text();
		EXPECT_TRUE(text.endsWith(QStringLiteral("고객센터 이메일 ") + c.shown)) << text.toStdString();
	}
	// Takes the last row's value out of the configuration again.
	config_remove_value(config, "Service", "SupportEmail");
}
