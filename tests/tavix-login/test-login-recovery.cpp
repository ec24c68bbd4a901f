/* Finding an account by phone and setting a new password, against the stand-in of the service. */

#include "login-test-util.hpp"

#include "tavix/login/ForgetItemWidget.hpp"
#include "tavix/widgets/StyledFrame.hpp"

#include "ui_ForgetItemWidget.h"

#include <QLabel>

namespace {

ForgetItemWidget *RowOf(Login *login, const QString &id)
{
	for (ForgetItemWidget *row : login->findChildren<ForgetItemWidget *>()) {
		if (row->item && row->item->id == id)
			return row;
	}
	return nullptr;
}

void ClickRow(ForgetItemWidget *row)
{
	auto *overlay = qobject_cast<OverlayClickableWidget *>(row->parentWidget());
	ASSERT_NE(overlay, nullptr);
	overlay->findChild<QPushButton *>(QString(), Qt::FindDirectChildrenOnly)->click();
}

} // namespace

TEST(Recovery, FindAccountAndChangePassword)
{
	REQUIRE_STANDIN(standin);
	BoxCapture boxes;
	Login login;
	ClickFrame(&login, "frameID");
	Child<QPushButton>(&login, "btnFindPwd")->click();
	ASSERT_EQ(CurrentPage(&login), Login::PageFindPwd);

	Child<QLineEdit>(&login, "lePhone")->setText("01055550000");
	Child<QPushButton>(&login, "btnConfirm")->click();
	ASSERT_TRUE(WaitIdle(&login));
	EXPECT_EQ(Child<QPushButton>(&login, "btnConfirm")->text(), "재발송");
	EXPECT_TRUE(Child<QLineEdit>(&login, "leCode")->isEnabled());
	EXPECT_FALSE(Child(&login, "lbTimer")->isHidden());

	/* The countdown starts from the reply's expiry (180 s ahead at the stand-in), not from the default minute. */
	auto *timer = Child<QLabel>(&login, "lbTimer");
	ASSERT_TRUE(QTest::qWaitFor([timer]() { return timer->text() != "01:00"; }, 5000));
	const QStringList mmss = timer->text().split(':');
	ASSERT_EQ(mmss.size(), 2) << timer->text().toStdString();
	const int left = mmss[0].toInt() * 60 + mmss[1].toInt();
	/* A loaded machine may take a few seconds between the reply and this look. */
	EXPECT_TRUE(left > 150 && left <= 180) << timer->text().toStdString();

	/* A wrong code shows the service's message and keeps the countdown going. */
	Child<QLineEdit>(&login, "leCode")->setText("00000");
	Child<QPushButton>(&login, "btnFind")->click();
	ASSERT_TRUE(WaitIdle(&login));
	EXPECT_EQ(Child<QLabel>(&login, "lbMsg")->text(), "인증번호가 일치하지 않습니다.");
	EXPECT_EQ(CurrentPage(&login), Login::PageFindPwd);

	Child<QLineEdit>(&login, "leCode")->setText(standin->phoneCode());
	Child<QPushButton>(&login, "btnFind")->click();
	ASSERT_TRUE(QTest::qWaitFor([&]() { return CurrentPage(&login) == Login::PageIDs; }, 20000));
	ASSERT_TRUE(WaitIdle(&login));
	EXPECT_TRUE(Child(&login, "frameEmpty")->isHidden());
	ForgetItemWidget *own = RowOf(&login, "tavixrecover");
	ForgetItemWidget *social = RowOf(&login, "20250002");
	ASSERT_NE(own, nullptr);
	ASSERT_NE(social, nullptr);
	auto *select = Child<QPushButton>(&login, "btnSelectID");
	EXPECT_FALSE(select->isEnabled());

	/* A social account cannot get a password here; an own one is chosen, and chosen again it lets go. */
	ClickRow(social);
	ASSERT_EQ(boxes.boxes.size(), 1u);
	EXPECT_EQ(boxes.boxes[0].info.title, "비밀번호 변경 불가");
	EXPECT_FALSE(social->selected);
	EXPECT_FALSE(select->isEnabled());
	ClickRow(own);
	EXPECT_TRUE(own->selected);
	EXPECT_EQ(own->ui->frame->state(), 2);
	EXPECT_TRUE(select->isEnabled());
	ClickRow(own);
	EXPECT_FALSE(own->selected);
	EXPECT_EQ(own->ui->frame->state(), 1);
	EXPECT_FALSE(select->isEnabled());
	ClickRow(own);
	ClickRow(social);
	EXPECT_TRUE(own->selected);
	EXPECT_TRUE(select->isEnabled());

	select->click();
	ASSERT_EQ(CurrentPage(&login), Login::PageChangePwd);
	Child<QLineEdit>(&login, "leChangePwd")->setText("Renewed12!");
	Child<QPushButton>(&login, "btnChangePwd")->click();
	ASSERT_TRUE(WaitIdle(&login));
	ASSERT_EQ(CurrentPage(&login), Login::PageComplete);

	/* The account is addressed by its whole 64-bit key. */
	const QJsonArray changes = RequestsTo(standin, "/user/find-id-pw-proc");
	ASSERT_EQ(changes.size(), 1);
	const QJsonObject body = BodyOf(changes[0]);
	EXPECT_EQ(body.value("user_key").toVariant().toLongLong(), 7000000001LL);
	EXPECT_EQ(body.value("phone_num").toString(), "01055550000");
	EXPECT_EQ(body.value("country_num").toString(), "KR_82");
	const QJsonObject list = RequestsTo(standin, "/user/forget-list")[0].toObject().value("query").toObject();
	EXPECT_EQ(list.value("mode").toString(), "forgotid");
	EXPECT_EQ(list.value("temp_user_phone").toString(), "01055550000");

	/* The new password signs in. */
	Child<QPushButton>(&login, "btnComplete1")->click();
	ASSERT_EQ(CurrentPage(&login), Login::PageMain);
	QSignalSpy signedIn(&login, &Login::logined);
	TypeCredentials(&login, "frameID", "tavixrecover", "Renewed12!");
	Child<QPushButton>(&login, "pushButtonLogin")->click();
	EXPECT_TRUE(signedIn.wait(20000));
	ServiceState::instance()->clearSignIn();

	/* Coming back to the recovery page starts afresh. */
	Child<QPushButton>(&login, "btnFindPwd")->click();
	QApplication::processEvents();
	QTest::qWait(0);
	EXPECT_TRUE(login.findChildren<ForgetItemWidget *>().isEmpty());
}

TEST(Recovery, CodeSendFailureShowsTheMessage)
{
	REQUIRE_STANDIN(standin);
	BoxCapture boxes;
	Login login;
	ClickFrame(&login, "frameID");
	Child<QPushButton>(&login, "btnFindPwd")->click();
	Child<QLineEdit>(&login, "lePhone")->setText("01055550000");
	ASSERT_TRUE(standin->setScenario("server_error", 1));
	Child<QPushButton>(&login, "btnConfirm")->click();
	ASSERT_TRUE(WaitIdle(&login));
	ASSERT_EQ(boxes.boxes.size(), 1u);
	EXPECT_EQ(boxes.boxes[0].kind, BTMessageBox::Toast);
	EXPECT_EQ(boxes.boxes[0].info.reason, "잠시 후 다시 시도해주세요.");
	EXPECT_EQ(Child<QPushButton>(&login, "btnConfirm")->text(), "인증요청");
	EXPECT_FALSE(Child<QLineEdit>(&login, "leCode")->isEnabled());
	EXPECT_TRUE(Child(&login, "lbTimer")->isHidden());
}
