/*
 * Drives the sign-in pages: typed, automatic and social sign-in, the temporary block after
 * repeated refusals, and password recovery by phone. Page changes of the stacked widget run
 * pageChanged, which prepares the page being entered from the saved state. The sign-in requests
 * end in handleSignInReply or handleSignInFailure, where the SignInKind sent along decides what is
 * remembered, forgotten or counted. initLogin has to load the saved state before SaveLoginInfo
 * writes anything. Replies come later, so their callbacks hold a QPointer and stop when the window
 * is gone.
 */
#include "Login.hpp"
#include "SecretStore.hpp"

#include "ForgetItemWidget.hpp"
#include "ClickOverlayHelper.hpp"
#include "DateTimeCountdown.hpp"
#include "OverlayClickableWidget.hpp"
#include "SocialLogin.hpp"
#include "TextCipher.hpp"
#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "tavix/widgets/QProgressIndicator.hpp"
#include "tavix/widgets/StyledFrame.hpp"
#include "util/message-boxes.hpp"

#include "tavix/widgets/LoginResources.hpp"
#include "ui_ForgetItemWidget.h"
#include "ui_Login.h"
#include "util/tavix-ini-keys.hpp"

#include <util/base.h>
#include <util/config-file.h>

#include <QDesktopServices>
#include <optional>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QUrl>

static const char *const loginSection = "Login";
static const int blockSeconds = 30 * 60;
// The count has to exceed this number, so the eleventh refusal starts the block, not the tenth.
static const int blockAfterRefusals = 10;

/* The sign-in button's two looks: grey until the service has seen the typed credentials, red after. */
static const char *const loginButtonStyle =
	"#pushButtonLogin { color: #E6E6E6; background-color: %1; border: none; border-radius: 4px; padding: 5px; "
	"font-family: Pretendard; font-weight: 500; font-size: 12px; line-height: 13px; text-align: center; "
	"outline: none; }";

static QString Tr(const char *text)
{
	return TranslateQStr(text);
}

/* The look of the password rule under a password field: red while the typed text breaks it. */
static const char *const ruleLabelStyle =
	"#%1 { font-family: Pretendard; font-weight: 500; font-size: 12px; color: %2; padding-top: 4px; }";
static const QString ruleRed = QStringLiteral("#F93B3B");
static const QString ruleBlue = QStringLiteral("rgb(15, 155, 229)");

/* The special characters the password rule counts. */
static const char *const passwordSpecials = "!#$%^&*()_+~-={}[]:;'<>,.?/\\|@\"`";

QString Login::passwordRuleText()
{
	return Tr("비밀번호는 영문, 숫자, 특수문자를 각각 하나 이상 포함한 8~20자입니다.") + QLatin1Char('\n') +
	       Tr("사용할 수 있는 특수문자: %1").arg(QString::fromLatin1(passwordSpecials));
}

/* The secret store's name for the remembered password. */
static const char *const passwordSecretKey = "login-password";

/* The messages the service gives when it refuses the credentials themselves; only these count toward the block. */
static bool IsCredentialRefusal(const QString &message)
{
	// A failure arrives as text only, so a refusal is recognised by rebuilding the possible
	// messages from ApiClient's lookups: the one for invalid_login, or the one for invalid_request
	// followed by the reason in parentheses. A change in how those messages are put together has
	// to be followed here, or refusals stop counting.
	const QString invalidRequest = ApiClient::errorMessage(ApiClient::errorCode(QStringLiteral("invalid_request")));
	auto withRef = [&](const char *ref) {
		return QStringLiteral("%1(%2)").arg(
			invalidRequest, ApiClient::refMessage(ApiClient::refCode(QString::fromLatin1(ref))));
	};
	return message == ApiClient::errorMessage(ApiClient::errorCode(QStringLiteral("invalid_login"))) ||
	       message == withRef("invalid_passwd") || message == withRef("user_not_exists");
}

Login::Login(QWidget *parent) : QWidget(parent), ui(new Ui_Login), parentWindow(parent)
{
	InitLoginResources();
	ui->setupUi(this);

	idRegex.setPattern(QStringLiteral("^[a-zA-Z0-9]{4,40}$"));
	// Three lookaheads ask for a letter, a digit and a special character anywhere, then the length
	// is held to 8 to 20. So abcd123! passes, while abcd1234 lacks a special character. The set
	// has to match passwordSpecials, which the rule text shows to the user.
	pwdRegex.setPattern(QRegularExpression::anchoredPattern(
		QStringLiteral("(?=.*[A-Za-z])(?=.*[0-9])(?=.*[!#$%^&*()_+~\\-={}\\[\\]:;'<>,.?/\\\\|@\"`]).{8,20}")));
	// Not anchored, so it also matches inside a longer text. The validators built from it check
	// the whole field, which holds typed input to at most 12 digits.
	phoneRegex.setPattern(QStringLiteral("[0-9]{9,12}"));
	codeRegex.setPattern(QStringLiteral("[0-9]{5,6}"));
	loginCheckTimer.setInterval(500);
	// One shot per start: each valid edit starts it anew, so the credentials are checked half a
	// second after typing stops.
	loginCheckTimer.setSingleShot(true);
	loginBlockTimer.setInterval(1000);
	findPwdCheckTimer.setInterval(1000);
	cipherKey = savedCredentialKey();

	/* Outside texts never turn into markup. */
	ui->lbMsg->setTextFormat(Qt::PlainText);
	ui->lbChangePwd->setTextFormat(Qt::PlainText);

	/* Two lines, each looked up on its own, then the deployment's support address. */
	config_t *store = config();
	const char *support = store ? cfg::get_string(store, tavix_ini::Service::SupportEmail) : nullptr;
	const QString supportAddress = QString::fromUtf8(support ? support : "").trimmed();
	ui->label_11->setText(Tr("문제를 해결할 수 없는경우 이메일로 문의해 주세요.") + QLatin1Char('\n') +
			      Tr("고객센터 이메일") + QLatin1Char(' ') +
			      (supportAddress.isEmpty() ? Tr("(설정되지 않음)") : supportAddress));

	/* A password that breaks the rule says what the rule is, below the field, as it is typed. */
	passwordRule = new QLabel(ui->pageLogin);
	passwordRule->setObjectName(QStringLiteral("lbPwdRule"));
	passwordRule->setTextFormat(Qt::PlainText);
	passwordRule->setWordWrap(true);
	passwordRule->setText(passwordRuleText());
	passwordRule->setStyleSheet(QString::fromLatin1(ruleLabelStyle).arg(QStringLiteral("lbPwdRule"), ruleRed));
	passwordRule->hide();
	ui->verticalLayout_6->insertWidget(1, passwordRule);
	ui->lbChangePwd->setText(passwordRuleText());

	loading = new QProgressIndicator(this);
	auto *overlays = new ClickOverlayHelper(this);
	// These object names are also what chooseMode receives and compares. The frames are looked up
	// in the finished form, so this has to follow setupUi.
	overlays->attach(this, {QStringLiteral("frameID"), QStringLiteral("framePhone")});

	connect(ui->btnGoogle, &QPushButton::clicked, this, &Login::on_pushButtonClieck_Google);
	connect(ui->btnKakao, &QPushButton::clicked, this, &Login::on_pushButtonClieck_Kakao);
	connect(ui->btnNaver, &QPushButton::clicked, this, &Login::on_pushButtonClieck_Naver);
	connect(ui->btnFasebook, &QPushButton::clicked, this, &Login::on_pushButtonClieck_Facebook);
	connect(ui->btnApple, &QPushButton::clicked, this, &Login::on_pushButtonClieck_Apple);
	connect(overlays, &ClickOverlayHelper::clicked, this, &Login::chooseMode);
	connect(ui->btnBack, &QPushButton::clicked, this, &Login::goBack);
	connect(ui->stackedWidget_2, &QStackedWidget::currentChanged, this, &Login::pageChanged);
	connect(ui->leID, &QLineEdit::textChanged, this, &Login::on_lineeditTextChanged_LoginCheck);
	connect(ui->lePwd, &QLineEdit::textChanged, this, &Login::on_lineeditTextChanged_LoginCheck);
	// The button's checked state arrives as `shown` and switches between readable and hidden
	// characters.
	connect(ui->btnPwdShow, &QPushButton::clicked, this,
		[this](bool shown) { ui->lePwd->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
	connect(&loginCheckTimer, &QTimer::timeout, this, &Login::on_timeout_LoginCheck);
	connect(&loginBlockTimer, &QTimer::timeout, this, &Login::on_timeout_LoginBlock);
	connect(&findPwdCheckTimer, &QTimer::timeout, this, &Login::on_timeout_FindPwdCheck);
	connect(ui->pushButtonLogin, &QPushButton::clicked, this, &Login::on_pushButtonClick_Login);
	connect(ui->btnJoin, &QPushButton::clicked, this, &Login::showJoinQuestion);
	connect(ui->btnFindPwd, &QPushButton::clicked, this,
		[this]() { ui->stackedWidget_2->setCurrentIndex(PageFindPwd); });

	connect(ui->lePhone, &QLineEdit::textChanged, this,
		[this](const QString &text) { ui->btnConfirm->setEnabled(phoneRegex.match(text).hasMatch()); });
	connect(ui->leCode, &QLineEdit::textChanged, this, [this](const QString &text) {
		ui->lbMsg->setText(text.isEmpty() ? Tr("발송된 인증번호를 입력해 주세요.") : QString());
		// Enabled from five characters on, the shorter of the two code lengths that the field's
		// validator accepts.
		ui->btnFind->setEnabled(text.size() > 4);
	});
	connect(ui->leChangePwd, &QLineEdit::textChanged, this, [this](const QString &text) {
		const bool valid = pwdRegex.match(text).hasMatch();
		ui->btnChangePwd->setEnabled(valid);
		/* The rule stays in view (a refusal shown there gives way to it), red while the text breaks it. */
		ui->lbChangePwd->setText(passwordRuleText());
		ui->lbChangePwd->setStyleSheet(
			QString::fromLatin1(ruleLabelStyle)
				.arg(QStringLiteral("lbChangePwd"), text.isEmpty() || valid ? ruleBlue : ruleRed));
	});
	connect(ui->btnChangePwdShow, &QPushButton::clicked, this,
		[this](bool shown) { ui->leChangePwd->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });
	connect(ui->btnComplete1, &QPushButton::clicked, this,
		[this]() { ui->stackedWidget_2->setCurrentIndex(PageMain); });
	connect(ui->btnConfirm, &QPushButton::clicked, this, &Login::on_pushButtonClieck_Confirm);
	connect(ui->btnFind, &QPushButton::clicked, this, &Login::on_pushButtonClieck_Find);
	connect(ui->btnSelectID, &QPushButton::clicked, this, &Login::on_pushButtonClieck_SelectID);
	connect(ui->btnChangePwd, &QPushButton::clicked, this, &Login::on_pushButtonClieck_ChangePwd);

	// Hidden explicitly, because the next line emits no currentChanged if the form already stands
	// on the main page, and pageChanged would then not run.
	ui->frameNavi->hide();
	ui->stackedWidget_2->setCurrentIndex(PageMain);
	showLoading(false);
}

Login::~Login()
{
	delete ui;
}

// An override wins over the application's settings. The result is null when there is neither an
// override nor an application, so callers check it.
config_t *Login::config() const
{
	if (configOverride)
		return configOverride;
	return App() ? App()->GetAppConfig() : nullptr;
}

QDateTime Login::now() const
{
	// The block's start and its countdown both read the time here, so an override moves them
	// together. The countdown of the phone code uses the system clock instead.
	return clockOverride ? clockOverride() : QDateTime::currentDateTime();
}

QString Login::blockTimeFormat() const
{
	// This one format both writes the block times and reads them back, including those kept in the
	// settings file, so the two uses have to stay the same.
	return Tr("yyyy년 MM월 dd일 HH시 mm분 ss초");
}

// Zero without a block or when the end time cannot be read, and negative once the end has passed;
// callers therefore test for zero or less.
int Login::remainingBlockSeconds() const
{
	if (blockEnd.isEmpty())
		return 0;
	return secsToDateTime(blockEnd, blockTimeFormat(), now());
}

bool Login::blocked() const
{
	// Either condition is enough. A count above the limit keeps blocking after the time has run
	// out, until the block page is entered, finds no time left and sets the count back to 0.
	return failCount > blockAfterRefusals || remainingBlockSeconds() > 0;
}

void Login::showLoading(bool on)
{
	if (!loading)
		return;
	if (on) {
		loading->startAnimation();
		/* The indicator is a tool window of its own, placed in screen coordinates. */
		const QPoint centre((width() - loading->width()) / 2, (height() - loading->height()) / 2);
		loading->move(loading->isWindow() ? mapToGlobal(centre) : centre);
		loading->raise();
		loading->show();
	} else {
		loading->stopAnimation();
		loading->hide();
	}
}

/* ---- navigation ---- */

void Login::chooseMode(const QString &objectName)
{
	if (blocked()) {
		ui->stackedWidget_2->setCurrentIndex(PageBlock);
		return;
	}
	if (objectName == QLatin1String("framePhone")) {
		loginMode = 1;
		ui->leID->setValidator(new QRegularExpressionValidator(phoneRegex, ui->leID));
		ui->groupBoxID->setTitle(QStringLiteral("PHONE"));
		ui->btnIDSave->setText(Tr("PHONE저장"));
	} else {
		loginMode = 0;
		ui->leID->setValidator(new QRegularExpressionValidator(idRegex, ui->leID));
		ui->groupBoxID->setTitle(QStringLiteral("ID"));
		ui->btnIDSave->setText(Tr("ID저장"));
	}
	// loginMode has to be set before the page changes, because pageChanged fills in the remembered
	// identifier only if it was saved under the same mode.
	ui->stackedWidget_2->setCurrentIndex(PageLogin);
}

// Recovery steps back one page at a time, from the new password to the account list and from there
// to the sign-in form. The pages not named here lead back to the main page.
void Login::goBack()
{
	switch (pageIndex) {
	case PageFindPwd:
	case PageIDs:
		ui->stackedWidget_2->setCurrentIndex(PageLogin);
		break;
	case PageChangePwd:
		ui->stackedWidget_2->setCurrentIndex(PageIDs);
		break;
	default:
		ui->stackedWidget_2->setCurrentIndex(PageMain);
		break;
	}
}

// Runs on each change of the stacked widget, and directly from initLogin when the wanted page is
// already showing.
void Login::pageChanged(int index)
{
	/* Recorded first: the block page may switch on to the main page from inside this handler. */
	pageIndex = index;
	// The title's key is built from the page index, so index 1 looks up Login.Navi.1.Title; a new
	// page needs a matching key.
	ui->lbPageTitle->setText(TranslateQStr(QStringLiteral("Login.Navi.%1.Title").arg(index).toUtf8().constData()));
	ui->frameNavi->setVisible(index != PageMain);

	if (index == PageLogin) {
		ui->leID->clear();
		ui->lePwd->clear();
		ui->btnIDSave->setChecked(false);
		ui->btnAutoLogin->setChecked(false);
		ui->pushButtonLogin->setEnabled(false);
		setLoginLook(false);
		// A check started on an earlier visit must not fire for the emptied form.
		loginCheckTimer.stop();
		ui->leID->setFocus();
		// A remembered phone number is not offered on the identifier form, or the reverse. Setting
		// the texts runs the same change handler as typing, so a valid remembered pair enables the
		// button and starts a check.
		if (loginMode == savedIdType && idSave && !savedId.isEmpty()) {
			ui->leID->setText(savedId);
			ui->btnIDSave->setChecked(true);
			ui->lePwd->setFocus();
			if (autoLogin && !savedPassword.isEmpty()) {
				ui->lePwd->setText(savedPassword);
				ui->btnAutoLogin->setChecked(true);
			}
		}
	}

	// The countdown runs only while the block page is shown; entering another page stops it.
	if (index == PageBlock)
		showBlockPage();
	else
		loginBlockTimer.stop();

	if (index == PageFindPwd)
		resetFindPwdPage();
	else if (index == PageIDs)
		ui->btnSelectID->setEnabled(false);
}

void Login::setLoginLook(bool red)
{
	ui->pushButtonLogin->setStyleSheet(
		QString::fromLatin1(loginButtonStyle).arg(red ? QStringLiteral("#F93B3B") : QStringLiteral("#3E4355")));
}

/* ---- typed sign-in ---- */

bool Login::idTextValid() const
{
	const QString id = ui->leID->text();
	return loginMode != 0 ? phoneRegex.match(id).hasMatch() : idRegex.match(id).hasMatch();
}

// Shows or hides the password rule, then enables the button only if both fields are well formed.
// An empty password does not show the rule, so a fresh form starts without a red text.
void Login::on_lineeditTextChanged_LoginCheck(QString)
{
	const QString password = ui->lePwd->text();
	passwordRule->setVisible(!password.isEmpty() && !pwdRegex.match(password).hasMatch());
	if (!idTextValid() || !pwdRegex.match(ui->lePwd->text()).hasMatch()) {
		ui->pushButtonLogin->setEnabled(false);
		setLoginLook(false);
		return;
	}
	ui->pushButtonLogin->setEnabled(true);
	// Starting a running timer restarts it, so fast typing leads to one request instead of one per
	// key.
	loginCheckTimer.start();
}

/* Fills a login check or sign-in request: the phone modes send the number as "phone", the identifier mode as "id". */
template <class Request>
static void FillCredentials(Request &request, int mode, const QString &id, const QString &password)
{
	if (mode != 0) {
		request.mode = QStringLiteral("mobile");
		request.phone = id;
		request.phone_country_num = QStringLiteral("KR_82");
	} else {
		request.mode = QStringLiteral("id");
		request.id = id;
	}
	request.pass = password;
}

// Asks the service about the typed credentials ahead of the real sign-in. The answer only colours
// the button: it stays enabled after a failed check, so signing in can still be tried.
void Login::on_timeout_LoginCheck()
{
	// Tested again because an edit that makes the text invalid does not stop a timer already
	// running.
	if (!idTextValid() || !pwdRegex.match(ui->lePwd->text()).hasMatch()) {
		ui->pushButtonLogin->setEnabled(false);
		return;
	}
	REQ::USER::LoginCheckProcReq request;
	FillCredentials(request, loginMode, ui->leID->text(), ui->lePwd->text());
	showLoading(true);
	QPointer<Login> self(this);
	/* Only the outcome is used: whatever the reply carries (tokens included) is dropped with it. */
	ApiClient::instance()->login_check_proc(
		request,
		[self](const RES::USER::LoginCheckProcRes &) {
			if (!self)
				return;
			self->showLoading(false);
			self->setLoginLook(true);
		},
		[self](const QString &) {
			if (!self)
				return;
			self->showLoading(false);
			self->setLoginLook(false);
		});
}

void Login::showInputNotice()
{
	BTMessageBoxInfo info;
	info.title = Tr("Login.Navi.1.Btn.Message.Title");
	info.subTitle = Tr("Login.Navi.1.Btn.Message.SubTitle");
	info.reason = Tr("Login.Navi.1.Btn.Message.Reason");
	info.desc = Tr("Login.Navi.1.Btn.Message.Description");
	BTMessageBox::showInformation(this, info);
	ui->btnIDSave->setChecked(false);
	ui->btnAutoLogin->setChecked(false);
}

// Checks the identifier, then the password, then the block, so the focus goes to the first field
// that is wrong and badly formed input is reported without a request.
void Login::on_pushButtonClick_Login()
{
	if (!idTextValid()) {
		ui->leID->setFocus();
		showInputNotice();
		return;
	}
	if (!pwdRegex.match(ui->lePwd->text()).hasMatch()) {
		ui->lePwd->setFocus();
		showInputNotice();
		return;
	}
	if (blocked()) {
		ui->stackedWidget_2->setCurrentIndex(PageBlock);
		return;
	}
	sendSignIn(loginMode, ui->leID->text(), ui->lePwd->text(), SignInKind::Typed);
}

// The credentials come as arguments and are not read from the form, because an automatic sign-in
// uses the saved values before the form is filled.
void Login::sendSignIn(int mode, const QString &id, const QString &password, SignInKind kind)
{
	/* The sign-in itself answers what a pending check would: it would only post the password once more. */
	loginCheckTimer.stop();
	REQ::USER::LoginProcReq request;
	FillCredentials(request, mode, id, password);
	showLoading(true);
	QPointer<Login> self(this);
	ApiClient::instance()->login_proc(
		request,
		[self, kind](const RES::USER::LoginProcRes &reply) {
			if (self)
				self->handleSignInReply(reply, kind);
		},
		[self, kind](const QString &message) {
			if (self)
				self->handleSignInFailure(message, kind);
		});
}

void Login::forgetRemembered()
{
	// -1 equals neither the identifier mode (0) nor the phone mode (1), so no form is filled in
	// and no automatic sign-in starts. The settings file keeps its old values until SaveLoginInfo
	// runs.
	savedIdType = -1;
	idSave = false;
	savedId.clear();
	autoLogin = false;
	forgetPassword();
}

// Returns whether the secret store took the password. On false the caller has to turn automatic
// sign-in off, as the next start would find no password to use.
bool Login::rememberPassword(const QString &password, bool atStart)
{
	QString error;
	if (SecretStore::instance()->write(QString::fromLatin1(passwordSecretKey), password, &error)) {
		passwordStored = true;
		return true;
	}
	blog(LOG_WARNING, "login: no secret store took the password: %s", error.toUtf8().constData());
	BTMessageBoxInfo info;
	info.title = Tr("자동 로그인");
	info.subTitle = Tr("비밀번호를 안전하게 보관할 보안 저장소(키링)가 실행 중이 아닙니다.");
	info.reason = Tr("비밀번호를 기억하지 않으며 자동 로그인이 꺼집니다. 아이디는 계속 기억합니다.");
	/* At start-up the remembered sign-in goes on meanwhile: a passing notice does not hold it up. */
	if (atStart)
		BTMessageBox::showToast(this, info);
	else
		BTMessageBox::showInformation(this, info);
	return false;
}

void Login::saveRemembered()
{
	config_t *store = config();
	if (!store)
		return;
	// This changes the values held in memory; the call after it writes them to the file.
	SaveLoginInfo();
	config_save_safe(store, "tmp", nullptr);
}

// Drops both copies: the one in memory, which is wiped, and the one in the secret store if there
// is one.
void Login::forgetPassword()
{
	ServiceState::wipe(savedPassword);
	forgetStoredPassword();
}

void Login::forgetStoredPassword()
{
	if (!passwordStored)
		return;
	// The flag falls only after a successful removal, so a failed one is tried again the next time
	// the password is forgotten.
	if (SecretStore::instance()->remove(QString::fromLatin1(passwordSecretKey)))
		passwordStored = false;
}

// Ends automatic sign-in and clears the typed secrets, but keeps the remembered identifier, so the
// sign-in form can still offer it.
void Login::signOut()
{
	autoLogin = false;
	forgetPassword();
	/* setText also drops the field's undo history, which would hold what was typed; the change page's new password
	 * and code go too. */
	ui->lePwd->setText(QString());
	ui->leChangePwd->setText(QString());
	ui->leCode->setText(QString());
	ui->lePwd->setEchoMode(QLineEdit::Password);
	ui->btnPwdShow->setChecked(false);
	ui->btnAutoLogin->setChecked(false);
	/* The connections the session's requests went over keep them, tokens and all, in their buffers. */
	RestManager::instance()->dropConnections();
}

// Takes the reply of all three kinds of sign-in. It tests for a sanction, a missing token, a
// missing member and an unregistered host in that order; the first that applies clears the sign-in
// state, tells the user why and ends here. Only a reply that passes them all sets the tokens and
// the member and leads to the logined signal.
void Login::handleSignInReply(const RES::USER::LoginProcRes &reply, SignInKind kind)
{
	showLoading(false);
	// A reply, even one refused below, ends the run of failures, so the count covers refusals that
	// follow one another without a reply between them.
	failCount = 0;
	blockStart.clear();
	blockEnd.clear();
	// A social sign-in replaces the remembered typed account, so the next start does not sign in
	// as somebody else.
	if (kind == SignInKind::Social)
		forgetRemembered();

	ServiceState *state = ServiceState::instance();
	BTMessageBoxInfo refusal;
	refusal.title = Tr("로그인 불가");

	if (reply.sanctionInfo && reply.sanctionInfo->sanction_yn == QLatin1String("Y")) {
		state->clearSignIn();
		refusal.subTitle = reply.sanctionInfo->sanction_msg;
		if (kind == SignInKind::Social)
			refusal.okText = Tr("닫기");
		BTMessageBox::showInformation(this, refusal);
		return;
	}

	/* An empty access token is no token: the sign-in could not be used for a single request. */
	if (!reply.jwtToken || reply.jwtToken->access_token.isEmpty()) {
		state->clearSignIn();
		refusal.subTitle = Tr("토큰 생성실패.");
		BTMessageBox::showToast(this, refusal);
		return;
	}

	/* The tokens are kept only once the member is accepted: a refused person keeps no usable session. */
	if (reply.member_group_list.isEmpty()) {
		state->clearSignIn();
		refusal.subTitle = Tr("존재하지 않는 회원정보입니다.");
		BTMessageBox::showInformation(this, refusal);
		return;
	}
	// Only the first entry of the list is used, both for the host test and as the signed-in
	// member.
	const QSharedPointer<MemberGroupItem> first = reply.member_group_list.first();
	if (first->bj_type_cd == 0) {
		state->clearSignIn();
		refusal.subTitle = Tr("등록되지 않은 호스트 회원정보입니다.");
		if (kind != SignInKind::Social)
			refusal.okText = Tr("닫기");
		BTMessageBox::showInformation(this, refusal);
		return;
	}

	state->accessToken = reply.jwtToken->access_token;
	state->refreshToken = reply.jwtToken->refresh_token;
	state->setMember(first);

	if (kind == SignInKind::Typed) {
		savedIdType = loginMode;
		idSave = ui->btnIDSave->isChecked();
		savedId = ui->leID->text();
		autoLogin = ui->btnAutoLogin->isChecked();
		savedPassword = ui->lePwd->text();
		/* tavix.ini claims the secret store's password before it is written there, so a run that ends at any
		 * moment leaves no password the file does not know of; without a remembered identifier automatic
		 * sign-in cannot run, so nothing is kept then. The password is remembered only where the desktop keeps
		 * secrets; without such a store it is not. */
		if (autoLogin && idSave) {
			// The order is claim, store, then correct: the file first says that a password exists,
			// the store then receives it, and if that fails the save further down records
			// automatic sign-in as off.
			saveRemembered();
			if (!rememberPassword(savedPassword, false)) {
				autoLogin = false;
				ui->btnAutoLogin->setChecked(false);
			}
		} else {
			autoLogin = false;
			/* An entry the file does not claim (left by a run that ended between writing it and writing the
			 * file) goes too. */
			passwordStored = true;
		}
		// Reached with automatic sign-in unticked, without a remembered identifier, or after the
		// store refused. In each case the copy in memory goes as well.
		if (!autoLogin)
			forgetPassword();
		saveRemembered();
	} else if (kind == SignInKind::Automatic) {
		// The mode comes from the saved state because the user chose none in this run; the form is
		// then filled to match the account that signed in.
		loginMode = savedIdType;
		ui->btnIDSave->setChecked(idSave);
		ui->leID->setText(savedId);
		ui->btnAutoLogin->setChecked(autoLogin);
		ui->lePwd->setText(savedPassword);
		/* Filling the form reads like typing, but these credentials have just signed in: no check follows. */
		loginCheckTimer.stop();
	}

	QPointer<Login> self(this);
	// The signal goes out from a later turn of the event loop, so this handler has returned before
	// its receivers run.
	QTimer::singleShot(100, this, [self]() {
		if (!self)
			return;
		self->showLoading(false);
		emit self->logined(false, 1);
	});
}

// Counts one refused typed sign-in. Refusals 1 to 10 give a notice; the eleventh sets the block's
// times and opens its page. A block started at 12:00:00 ends at 12:30:00.
void Login::countRefusal()
{
	failCount++;
	if (failCount > blockAfterRefusals) {
		const QDateTime start = now();
		blockStart = start.toString(blockTimeFormat());
		blockEnd = start.addSecs(blockSeconds).toString(blockTimeFormat());
		// The times have to be set before this switch: entering the page runs showBlockPage, which
		// reads them, and without an end time it would lift the block at once.
		ui->stackedWidget_2->setCurrentIndex(PageBlock);
		return;
	}
	/* The service's own text stays unshown, but a refusal is never silent: the host learns that it failed and how
	 * many more refusals start the block. */
	BTMessageBoxInfo info;
	info.title = Tr("로그인 불가");
	info.subTitle = Tr("로그인에 실패했습니다. 아이디와 비밀번호를 확인해 주세요.");
	// After the fourth refusal this gives 10 + 1 - 4 = 7, the number of further refusals that
	// starts the block.
	info.reason = Tr("%1번 더 실패하면 30분 동안 로그인이 제한됩니다.").arg(blockAfterRefusals + 1 - failCount);
	BTMessageBox::showInformation(this, info);
}

// Clears the sign-in state for each kind and then treats them apart. A typed refusal counts toward
// the block, an automatic one forgets the saved credentials without counting, and a social failure
// is only shown.
void Login::handleSignInFailure(const QString &message, SignInKind kind)
{
	showLoading(false);
	ServiceState::instance()->clearSignIn();
	const bool refusal = IsCredentialRefusal(message);

	if (kind == SignInKind::Typed) {
		/* Only refused credentials count toward the block; an unreachable or failing service does not. */
		if (refusal) {
			countRefusal();
		} else {
			BTMessageBoxInfo info;
			info.title = Tr("로그인 불가");
			info.subTitle = message;
			BTMessageBox::showInformation(this, info);
		}
		return;
	}
	if (kind == SignInKind::Automatic) {
		/* Remembered credentials are dropped only when the service refused them, not when it was unreachable.
		 */
		if (refusal)
			forgetRemembered();
		/* The host is back on the sign-in page and learns why. */
		BTMessageBoxInfo info;
		info.title = Tr("로그인 불가");
		info.subTitle = Tr("자동 로그인에 실패했습니다.");
		info.reason = refusal ? Tr("저장된 아이디 또는 비밀번호가 맞지 않아 자동 로그인 정보를 지웠습니다.")
				      : message;
		BTMessageBox::showInformation(this, info);
		return;
	}
	BTMessageBoxInfo info;
	info.title = Tr("로그인 불가");
	info.subTitle = message;
	BTMessageBox::showInformation(this, info);
}

/* ---- failure block ---- */

void Login::showBlockTime(int remaining)
{
	// Both parts are padded to two digits: 1800 seconds read 30분 00초 and 65 read 01분 05초.
	ui->lbBlockTime2->setText(QStringLiteral("%1분 %2초")
					  .arg(remaining / 60, 2, 10, QLatin1Char('0'))
					  .arg(remaining % 60, 2, 10, QLatin1Char('0')));
}

void Login::showBlockPage()
{
	const int remaining = remainingBlockSeconds();
	/* One text per line: a looked-up key never holds a line break. */
	ui->teBlockReason->setPlainText(
		Tr("개인정보보호를 위해 비정상적인 로그인 실패가 반복될 경우 로그인을 임시 차단합니다.") +
		QLatin1Char('\n') + Tr("제한 시작 시간: %1").arg(blockStart) + QLatin1Char('\n') +
		Tr("제한 종료 시간: %1").arg(blockEnd));
	// Reached when the block ran out while another page was open. The count has to go back to 0
	// here, or blocked() would keep sending the user to this page.
	if (remaining <= 0) {
		failCount = 0;
		ui->stackedWidget_2->setCurrentIndex(PageMain);
		return;
	}
	showBlockTime(remaining);
	loginBlockTimer.start();
}

void Login::on_timeout_LoginBlock()
{
	// Worked out from the clock on each tick instead of counted down, so late or missed ticks do
	// not lengthen the block.
	const int remaining = remainingBlockSeconds();
	if (remaining <= 0) {
		failCount = 0;
		loginBlockTimer.stop();
		ui->stackedWidget_2->setCurrentIndex(PageMain);
		return;
	}
	showBlockTime(remaining);
}

/* ---- social sign-in ---- */

void Login::raiseParent()
{
	if (!parentWindow)
		return;
	// Removes only the minimized state and adds the active one, so a maximized window stays
	// maximized.
	parentWindow->setWindowState((parentWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
	parentWindow->raise();
	parentWindow->activateWindow();
}

// Runs one provider's flow at a time. `provider` has to be 0, 1 or 2, since it is used as an index
// into `modes` without a check.
void Login::startSocial(int provider)
{
	if (blocked()) {
		ui->stackedWidget_2->setCurrentIndex(PageBlock);
		return;
	}
	// Deleting the object clears the guarded reference, so a flow that has already gone is a
	// harmless delete of null here.
	delete googleLogin.data();
	delete kakaoLogin.data();
	delete naverLogin.data();

	static const char *const modes[] = {"G", "K", "N"};
	const QString mode = QString::fromLatin1(modes[provider]);
	SocialLogin *flow = nullptr;
	/* Each flow is kept in its guarded reference, so the next provider click ends it before starting anew. */
	if (provider == 0)
		flow = googleLogin = new GoogleLogin(this);
	else if (provider == 1)
		flow = kakaoLogin = new KakaoLogin(this);
	else
		flow = naverLogin = new NaverLogin(this);

	connect(flow, &SocialLogin::loginSucceeded, this, [this, flow, mode](QString id) {
		raiseParent();
		on_social_Login(mode, id);
		// Deferred, because this code runs inside a signal of the very object it frees.
		flow->deleteLater();
	});
	connect(flow, &SocialLogin::loginFailed, this, [this, flow](QString error) {
		raiseParent();
		BTMessageBoxInfo info;
		info.title = Tr("로그인 불가");
		info.reason = error;
		BTMessageBox::showInformation(this, info);
		flow->deleteLater();
	});
	// Started after both connections are made, so a flow that fails at once is still heard.
	flow->startLogin();
}

void Login::on_pushButtonClieck_Google()
{
	startSocial(0);
}

void Login::on_pushButtonClieck_Kakao()
{
	startSocial(1);
}

void Login::on_pushButtonClieck_Naver()
{
	startSocial(2);
}

void Login::on_pushButtonClieck_Facebook()
{
	BTMessageBoxInfo info;
	info.reason = Tr("준비중입니다.");
	BTMessageBox::showToast(this, info);
	if (blocked()) {
		ui->stackedWidget_2->setCurrentIndex(PageBlock);
		return;
	}
	delete googleLogin.data();
	delete kakaoLogin.data();
	delete naverLogin.data();
}

void Login::on_pushButtonClieck_Apple()
{
	on_pushButtonClieck_Facebook();
}

// Sends the provider's code and the identifier its flow reported. The answer goes through the same
// handlers as a typed sign-in, marked as social.
void Login::on_social_Login(QString mode, QString id)
{
	REQ::USER::LoginSocialProcReq request;
	request.reg_method_cd = mode;
	request.id = id;
	showLoading(true);
	QPointer<Login> self(this);
	ApiClient::instance()->login_social_proc(
		request,
		[self](const RES::USER::LoginSocialProcRes &reply) {
			if (self)
				self->handleSignInReply(reply, SignInKind::Social);
		},
		[self](const QString &message) {
			if (self)
				self->handleSignInFailure(message, SignInKind::Social);
		});
}

void Login::on_dataGot_SNS(bool result, int)
{
	QPointer<Login> self(this);
	QTimer::singleShot(100, this, [self, result]() {
		// The second value is 1 for success, the same as after a completed sign-in above, and 2
		// for failure.
		if (self)
			emit self->logined(false, result ? 1 : 2);
	});
}

void Login::on_lineeditTextChanged_Phone(QString) {}

void Login::showJoinQuestion()
{
	BTMessageBoxInfo info;
	info.title = Tr("회원가입");
	info.reason = Tr("가입 화면으로 이동하시겠습니까?");
	info.yesText = Tr("이동");
	info.noText = Tr("닫기");
	if (BTMessageBox::showQuestion(this, info, false))
		QDesktopServices::openUrl(QUrl(ServiceState::instance()->webUrl));
}

/* ---- saved and automatic sign-in ---- */

void Login::initLogin()
{
	if (config_t *store = config()) {
		// Defaults are set only for keys without a user value, so stored settings are left as they
		// are.
		if (!config_has_user_value(store, loginSection, "idsave"))
			config_set_default_bool(store, loginSection, "idsave", false);
		if (!config_has_user_value(store, loginSection, "autologin"))
			config_set_default_bool(store, loginSection, "autologin", false);
		if (!config_has_user_value(store, loginSection, "logintype"))
			config_set_default_string(store, loginSection, "logintype", "local");
		// -1 means that nothing is remembered.
		if (!config_has_user_value(store, loginSection, "idtype"))
			config_set_default_int(store, loginSection, "idtype", -1);
		if (!config_has_user_value(store, loginSection, "code"))
			config_set_default_string(store, loginSection, "code", "");
		if (!config_has_user_value(store, loginSection, "password"))
			config_set_default_string(store, loginSection, "password", "");
	}
	// Loading comes before the page is entered, because pageChanged fills the form from the loaded
	// values. It may also start the automatic sign-in.
	UpdateLoginInfo();
	/* Shown again after a sign-out, the page is entered anew, so no password of the last session stays in it. */
	if (ui->stackedWidget_2->currentIndex() == pageIndex)
		pageChanged(pageIndex);
	else
		ui->stackedWidget_2->setCurrentIndex(pageIndex);
}

// Reads the remembered account and the failure block from the settings, fetches the password, and
// starts an automatic sign-in if everything needed is there.
void Login::UpdateLoginInfo()
{
	config_t *store = config();
	if (!store)
		return;
	// SaveLoginInfo does nothing until this is set, so a save that comes too early cannot replace
	// stored values with empty ones.
	loaded = true;
	idSave = config_get_bool(store, loginSection, "idsave");
	autoLogin = config_get_bool(store, loginSection, "autologin");
	savedIdType = int(config_get_int(store, loginSection, "idtype"));
	const char *code = config_get_string(store, loginSection, "code");
	const char *envelope = config_get_string(store, loginSection, "password");
	savedId = decryptString(cipherKey, QString::fromLocal8Bit(code ? code : ""));
	// Wiped before loading, so a password of an earlier session cannot remain when none is found
	// below.
	ServiceState::wipe(savedPassword);
	if (envelope && *envelope) {
		/* An earlier installation kept the password in tavix.ini under a key anyone can read: it moves to the
		 * secret store once and leaves the file, whether a store takes it or not. */
		savedPassword = decryptString(cipherKey, QString::fromLocal8Bit(envelope));
		config_remove_value(store, loginSection, "password");
		config_save_safe(store, "tmp", nullptr);
		if (autoLogin && !savedPassword.isEmpty() && !rememberPassword(savedPassword, true)) {
			autoLogin = false;
			config_set_bool(store, loginSection, "autologin", false);
			config_save_safe(store, "tmp", nullptr);
		}
	} else if (autoLogin) {
		QString error;
		const std::optional<QString> secret =
			SecretStore::instance()->read(QString::fromLatin1(passwordSecretKey), &error);
		// No value means that the store could not be read. An empty text is a successful read
		// without a password, so nothing is marked as stored.
		if (secret) {
			savedPassword = *secret;
			passwordStored = !secret->isEmpty();
		} else {
			blog(LOG_WARNING, "login: the secret store cannot be read: %s", error.toUtf8().constData());
			BTMessageBoxInfo info;
			info.reason = Tr("보안 저장소(키링)를 사용할 수 없어 자동 로그인을 하지 않습니다.");
			BTMessageBox::showToast(this, info);
		}
	}

	// The failure count and the block times are kept as Base64 of a JSON object, so a block that
	// was saved goes on after a restart. Text that does not parse leaves the current values alone.
	if (config_has_user_value(store, loginSection, "login_block_info")) {
		const char *text = config_get_string(store, loginSection, "login_block_info");
		QJsonParseError error;
		const QJsonDocument document =
			QJsonDocument::fromJson(QByteArray::fromBase64(QByteArray(text ? text : "")), &error);
		if (error.error == QJsonParseError::NoError) {
			const QJsonObject block = document.object();
			// A key that is absent gives 0 here and empty times below, which together mean no
			// block.
			failCount = block.value(QStringLiteral("login_fail_count")).toInt(0);
			blockStart = block.value(QStringLiteral("login_block_start")).toString();
			blockEnd = block.value(QStringLiteral("login_block_end")).toString();
		}
	}

	// Each part is needed: a known mode, a kept identifier, automatic sign-in and a password. If
	// one is missing, the user signs in by hand.
	if ((savedIdType == 0 || savedIdType == 1) && idSave && !savedId.isEmpty() && autoLogin &&
	    !savedPassword.isEmpty()) {
		sendSignIn(savedIdType, savedId, savedPassword, SignInKind::Automatic);
	}
}

// Copies the remembered account and the failure block into the settings without writing the file,
// so a caller that needs them on disk has to save it afterwards.
void Login::SaveLoginInfo()
{
	config_t *store = config();
	if (!store || !loaded)
		return;
	/* Remembered values keep the mode they were remembered under; only a sign-in of this run replaces them. */
	if ((savedIdType == 0 || savedIdType == 1) && idSave && !savedId.isEmpty()) {
		config_set_int(store, loginSection, "idtype", savedIdType);
		config_set_bool(store, loginSection, "idsave", true);
		config_set_string(store, loginSection, "code", encryptString(cipherKey, savedId).constData());
		/* The password itself is in the secret store; the file only says whether to use it. */
		config_set_bool(store, loginSection, "autologin", autoLogin && !savedPassword.isEmpty());
	} else {
		// An incomplete set is written as nothing remembered. The secret store's entry goes too,
		// as no setting would refer to it any more.
		config_set_int(store, loginSection, "idtype", -1);
		config_set_bool(store, loginSection, "idsave", false);
		config_set_string(store, loginSection, "code", "");
		config_set_bool(store, loginSection, "autologin", false);
		forgetStoredPassword();
	}
	config_remove_value(store, loginSection, "password");

	QJsonObject block;
	// Written in both cases above, since the block does not depend on what is remembered.
	block.insert(QStringLiteral("login_fail_count"), failCount);
	block.insert(QStringLiteral("login_block_start"), blockStart);
	block.insert(QStringLiteral("login_block_end"), blockEnd);
	config_set_string(store, loginSection, "login_block_info",
			  QJsonDocument(block).toJson(QJsonDocument::Compact).toBase64().constData());
}

/* ---- account recovery ---- */

void Login::showCertTime()
{
	// Minutes and seconds with two digits each, so 125 seconds read 02:05.
	ui->lbTimer->setText(QStringLiteral("%1:%2")
				     .arg(certSeconds / 60, 2, 10, QLatin1Char('0'))
				     .arg(certSeconds % 60, 2, 10, QLatin1Char('0')));
}

void Login::clearForgetRows()
{
	for (OverlayClickableWidget *overlay : itemOverlays) {
		ui->layoutIDs->removeWidget(overlay);
		// Hidden at once, because deleteLater frees the overlay only when control returns to the
		// event loop.
		overlay->hide();
		overlay->deleteLater();
	}
	itemOverlays.clear();
	itemWidgets.clear();
}

void Login::resetFindPwdPage()
{
	ui->lePhone->clear();
	ui->lePhone->setValidator(new QRegularExpressionValidator(phoneRegex, ui->lePhone));
	ui->leCode->clear();
	ui->leCode->setValidator(new QRegularExpressionValidator(codeRegex, ui->leCode));
	ui->leCode->setEnabled(false);
	// A starting value of one minute, which holds unless the service's expiry time gives another.
	certSeconds = 60;
	showCertTime();
	ui->lbTimer->hide();
	// Cleared after the code field, whose change handler puts a prompt here when its text becomes
	// empty.
	ui->lbMsg->clear();
	ui->btnConfirm->setText(Tr("인증요청"));
	ui->btnConfirm->setEnabled(false);
	ui->btnFind->setEnabled(false);
	findPwdCheckTimer.stop();
	ui->lePhone->setFocus();
	clearForgetRows();
}

// Asks for a code to be sent to the typed number. Success opens the code field and starts the
// countdown; failure closes the field again and shows the service's message.
void Login::on_pushButtonClieck_Confirm()
{
	REQ::USER::PhoneCertificationProcReq request;
	request.phone = ui->lePhone->text();
	showLoading(true);
	QPointer<Login> self(this);
	ApiClient::instance()->phone_certification_proc(
		request,
		[self](const RES::USER::PhoneCertificationProcRes &reply) {
			if (!self)
				return;
			self->showLoading(false);
			// The expiry time becomes seconds from now: one three minutes ahead gives 180, shown
			// as 03:00. A time that has passed or cannot be read gives 0 or less, and the value
			// already set is kept.
			const int seconds = secsToDateTime(reply.expire_date, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
			if (seconds > 0)
				self->certSeconds = seconds;
			self->ui->btnConfirm->setText(Tr("재발송"));
			self->ui->leCode->setEnabled(true);
			self->ui->lbTimer->show();
			self->ui->lbMsg->clear();
			self->findPwdCheckTimer.start();
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->showLoading(false);
			self->ui->btnConfirm->setText(Tr("인증요청"));
			self->ui->leCode->setEnabled(false);
			self->ui->lbTimer->hide();
			BTMessageBoxInfo info;
			info.reason = message;
			BTMessageBox::showToast(self, info);
		});
}

void Login::on_timeout_FindPwdCheck()
{
	// Shows the value first and lowers it afterwards. Starting from 2, the ticks show 00:02 and
	// 00:01, and the third one ends the countdown.
	if (certSeconds > 0) {
		showCertTime();
		certSeconds--;
		return;
	}
	findPwdCheckTimer.stop();
	ui->lbTimer->setText(QStringLiteral("00:00"));
	ui->lbTimer->hide();
	ui->btnConfirm->setText(Tr("인증요청"));
	ui->btnFind->setEnabled(false);
	ui->leCode->clear();
	ui->leCode->setEnabled(false);
	// Set after the code field is cleared, since clearing it makes its change handler write the
	// usual prompt into this label.
	ui->lbMsg->setText(Tr("인증시간이 초과되었습니다."));
	certSeconds = 60;
}

void Login::on_pushButtonClieck_Find()
{
	REQ::USER::PhoneCertificationCheckReq request;
	request.phone = ui->lePhone->text();
	request.auth_no = ui->leCode->text();
	showLoading(true);
	QPointer<Login> self(this);
	ApiClient::instance()->phone_certification_check(
		request,
		[self](const RES::USER::PhoneCertificationCheckRes &) {
			if (!self)
				return;
			self->showLoading(false);
			// Stopped so that the countdown cannot run out and empty the form while the account
			// list is being fetched.
			self->findPwdCheckTimer.stop();
			/* A certified phone lifts the sign-in block. */
			self->failCount = 0;
			self->blockStart.clear();
			self->blockEnd.clear();
			self->on_req_forgetList();
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->showLoading(false);
			self->ui->lbMsg->setText(message);
		});
}

void Login::on_req_forgetList()
{
	REQ::USER::ForgetListReq request;
	request.mode = QStringLiteral("forgotid");
	request.member_reg_cd = QString();
	request.country_num = QStringLiteral("KR_82");
	request.temp_user_phone = ui->lePhone->text();
	showLoading(true);
	QPointer<Login> self(this);
	ApiClient::instance()->forget_list(
		request,
		[self](const RES::USER::ForgetListRes &reply) {
			if (!self)
				return;
			self->showLoading(false);
			// Rows from an earlier request go first, so asking again does not list the accounts
			// twice.
			self->clearForgetRows();
			self->ui->frameEmpty->setVisible(reply.list.isEmpty());
			for (const QSharedPointer<ForgetItem> &account : reply.list) {
				auto *row = new ForgetItemWidget(self);
				row->setItem(account);
				self->itemWidgets.append(row);
				auto *overlay = new OverlayClickableWidget(row);
				// A click travels from the overlay to the row's on_Selected, which emits the
				// opposite of its current state, and on to on_forgetitem_Clicked, which decides
				// and sets the flag.
				connect(overlay, &OverlayClickableWidget::clicked, row, &ForgetItemWidget::on_Selected);
				connect(row, &ForgetItemWidget::clicked, self, &Login::on_forgetitem_Clicked);
				self->itemOverlays.append(overlay);
				self->ui->layoutIDs->addWidget(overlay);
			}
			self->ui->stackedWidget_2->setCurrentIndex(PageIDs);
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->showLoading(false);
			self->ui->frameEmpty->show();
			BTMessageBoxInfo info;
			info.reason = message;
			BTMessageBox::showToast(self, info);
		});
}

static bool IsOwnAccount(const ForgetItem &account)
{
	// Only these two codes belong to accounts whose password can be changed here; the rest count
	// as social accounts and get the notice below.
	return account.member_reg_cd == QLatin1String("ID") || account.member_reg_cd == QLatin1String("PHONE");
}

void Login::showSocialAccountNotice()
{
	BTMessageBoxInfo info;
	info.title = Tr("비밀번호 변경 불가");
	info.subTitle = Tr("소셜 계정의 경우 비밀번호 변경이 불가능합니다.");
	info.reason = Tr("비밀번호 변경 불가 사유");
	info.desc = Tr("소셜 가입 계정의 경우 해당 소셜 홈페이지에서 비밀번호 찾기/변경이 가능합니다.");
	BTMessageBox::showInformation(this, info);
}

void Login::on_forgetitem_Clicked(bool selected)
{
	// The row is found through sender(), so this works only as a slot called by a row's signal; a
	// direct call returns without doing anything.
	auto *row = qobject_cast<ForgetItemWidget *>(sender());
	if (!row)
		return;
	if (!selected) {
		row->selected = false;
		row->ui->frame->setState(1);
		ui->btnSelectID->setEnabled(false);
		selectedItem.reset();
		return;
	}
	// A social account cannot be chosen. A row selected earlier stays selected, and so does its
	// account.
	if (!row->item || !IsOwnAccount(*row->item)) {
		showSocialAccountNotice();
		row->selected = false;
		row->ui->frame->setState(1);
		return;
	}
	row->selected = true;
	row->ui->frame->setState(2);
	ui->btnSelectID->setEnabled(true);
	// Only one row may be selected, so the others lose both the flag and the highlighted look.
	for (ForgetItemWidget *other : itemWidgets) {
		if (other == row)
			continue;
		other->selected = false;
		other->ui->frame->setState(1);
	}
	// Shared with the row, so the chosen account stays valid after the rows are removed.
	selectedItem = row->item;
}

void Login::on_pushButtonClieck_SelectID()
{
	if (!selectedItem)
		return;
	if (!IsOwnAccount(*selectedItem)) {
		showSocialAccountNotice();
		return;
	}
	ui->stackedWidget_2->setCurrentIndex(PageChangePwd);
}

void Login::on_pushButtonClieck_ChangePwd()
{
	// The button already follows the password rule, but the chosen account is tested only here.
	if (!pwdRegex.match(ui->leChangePwd->text()).hasMatch() || !selectedItem)
		return;
	REQ::USER::FindIdPwProcReq request;
	request.user_key = selectedItem->user_key;
	request.country_num = QStringLiteral("KR_82");
	// The number is still in its field, because that is cleared only when the phone page is
	// entered again.
	request.phone_num = ui->lePhone->text();
	request.pass = ui->leChangePwd->text();
	showLoading(true);
	QPointer<Login> self(this);
	ApiClient::instance()->find_id_pw_proc(
		request,
		[self](const RES::USER::FindIdPwProcRes &) {
			if (!self)
				return;
			self->showLoading(false);
			self->ui->stackedWidget_2->setCurrentIndex(PageComplete);
		},
		[self](const QString &message) {
			if (!self)
				return;
			self->showLoading(false);
			// The refusal takes the place of the rule text until the next edit of the new password
			// brings the rule back.
			self->ui->lbChangePwd->setText(message);
		});
}
