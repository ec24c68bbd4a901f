#pragma once

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QSharedPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

struct config_data;
typedef struct config_data config_t;

class ForgetItem;
class ForgetItemWidget;
class GoogleLogin;
class KakaoLogin;
class NaverLogin;
class OverlayClickableWidget;
class QLabel;
class QProgressIndicator;
class Ui_Login;
namespace RES::USER {
class LoginProcRes;
}

/* The sign-in page of the service: identifier or phone with password, social providers, automatic sign-in with
 * remembered credentials, a 30-minute block after more than ten refused sign-ins in a row, and account recovery by
 * phone. Everything runs on the user-interface thread. */
class Login : public QWidget {
	Q_OBJECT

public:
	explicit Login(QWidget *parent = nullptr);
	~Login() override;

	/* Registers the [Login] defaults, loads the remembered sign-in (signing in by itself when it may) and shows the
	 * page shown last. */
	void initLogin();
	/* Writes the remembered sign-in and the failure block into [Login] of the product's ini (not to disk); nothing
	 * before they were loaded, so a run that never showed the page keeps what was remembered. */
	void SaveLoginInfo();
	/* Shows and spins the busy indicator, or stops and hides it. */
	void showLoading(bool on);
	/* Forgets the signed-in session's secrets: the password in memory, in the page's fields and in the secret
	 * store, and automatic sign-in; the remembered identifier stays. */
	void signOut();

	/* The store of [Login]; null (the default) means the application's tavix.ini. */
	void setConfig(config_t *config) { configOverride = config; }
	/* The clock of the failure block; an empty function means the system clock. */
	void setClock(std::function<QDateTime()> clock) { clockOverride = std::move(clock); }

	/* Page indexes of the page stack. */
	enum Page { PageMain, PageBlock, PageLogin, PageFindPwd, PageIDs, PageChangePwd, PageComplete };

signals:
	/* (false, 1) after a successful sign-in; (false, 2) for a social hand-off that failed. */
	void logined(bool local, int result);
	void setId(QString id);
	void setPwd(QString pwd);
	void setCountry(QString country);
	void setCelNumber(QString cel_number);
	void tryLogin(QString callback);

private:
	/* Reactions to the page's widgets, timers and replies; plain members wired by the constructor (the form's
	 * automatic wiring by name must not see them). */
	void on_pushButtonClick_Login();
	void on_social_Login(QString mode, QString id);
	void on_pushButtonClieck_Facebook();
	void on_pushButtonClieck_Google();
	void on_pushButtonClieck_Kakao();
	void on_pushButtonClieck_Naver();
	void on_pushButtonClieck_Apple();
	void on_dataGot_SNS(bool result, int sns);
	void on_lineeditTextChanged_Phone(QString text);
	void on_lineeditTextChanged_LoginCheck(QString text);
	void on_timeout_LoginCheck();
	void on_timeout_LoginBlock();
	void on_pushButtonClieck_Confirm();
	void on_timeout_FindPwdCheck();
	void on_pushButtonClieck_Find();
	void on_forgetitem_Clicked(bool selected);
	void on_pushButtonClieck_SelectID();
	void on_pushButtonClieck_ChangePwd();

	enum class SignInKind { Typed, Automatic, Social };

	void UpdateLoginInfo();
	void on_req_forgetList();

	config_t *config() const;
	QDateTime now() const;
	QString blockTimeFormat() const;
	int remainingBlockSeconds() const;
	bool blocked() const;
	bool idTextValid() const;
	void setLoginLook(bool red);
	void chooseMode(const QString &objectName);
	void goBack();
	void pageChanged(int index);
	void showBlockPage();
	void showBlockTime(int remaining);
	void resetFindPwdPage();
	void showCertTime();
	void showInputNotice();
	void showJoinQuestion();
	void startSocial(int provider);
	void raiseParent();
	void forgetRemembered();
	void handleSignInReply(const RES::USER::LoginProcRes &reply, SignInKind kind);
	/* Sends a sign-in with these credentials; its outcome goes to the handlers above as `kind`. */
	void sendSignIn(int mode, const QString &id, const QString &password, SignInKind kind);
	void handleSignInFailure(const QString &message, SignInKind kind);
	void countRefusal();
	/* Keeps `password` in the desktop's secret store for automatic sign-in; false (the host told why, in a passing
	 * notice `atStart`) when no store takes it. */
	bool rememberPassword(const QString &password, bool atStart);
	void forgetStoredPassword();
	/* Writes the remembered sign-in into [Login] and tavix.ini to disk at once. */
	void saveRemembered();
	/* The remembered password leaves memory (overwritten) and the secret store. */
	void forgetPassword();
	void clearForgetRows();
	void showSocialAccountNotice();
	/* The password rule in words, with the special characters it counts. */
	static QString passwordRuleText();

	Ui_Login *ui;
	QWidget *parentWindow;
	QRegularExpression idRegex;
	QRegularExpression pwdRegex;
	QRegularExpression phoneRegex;
	QRegularExpression codeRegex;
	QTimer loginCheckTimer;
	QTimer loginBlockTimer;
	QTimer findPwdCheckTimer;
	QPointer<GoogleLogin> googleLogin;
	QPointer<KakaoLogin> kakaoLogin;
	QPointer<NaverLogin> naverLogin;
	QList<OverlayClickableWidget *> itemOverlays;
	QList<ForgetItemWidget *> itemWidgets;
	QSharedPointer<ForgetItem> selectedItem;
	int savedIdType = -1;
	bool idSave = false;
	QString savedId;
	bool autoLogin = false;
	QString savedPassword;
	int failCount = 0;
	QString blockStart;
	QString blockEnd;
	int pageIndex = 0;
	int loginMode = -1;
	int certSeconds = 60;
	QByteArray cipherKey;
	bool loaded = false;
	/* Whether the secret store may hold this page's password (written or read in this run). */
	bool passwordStored = false;
	QPointer<QProgressIndicator> loading;
	QLabel *passwordRule = nullptr;

	config_t *configOverride = nullptr;
	std::function<QDateTime()> clockOverride;
};
