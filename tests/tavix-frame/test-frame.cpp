/* The service frame on its own: the form's widgets, sign-in hand-over and logout, the exit question. */

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/login/Login.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "ui_TavixBasic.h"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <memory>

namespace {

class Frame : public testing::Test {
protected:
	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ServiceState::instance()->clearSignIn();
		/* No service answers here: the broadcast panel's failure notices must not open modal boxes. */
		BTMessageBox::setPresenter(
			[](BTMessageBox::Kind, QWidget *, const BTMessageBoxInfo &) { return false; });
		frame = std::make_unique<TavixBasic>();
	}
	void TearDown() override
	{
		BTMessageBox::setPresenter({});
		frame.reset();
		ServiceState::instance()->clearSignIn();
	}

	template <typename T> T *Child(const char *name) { return frame->findChild<T *>(QString::fromLatin1(name)); }

	ScratchConfig config;
	std::unique_ptr<TavixBasic> frame;
};

TEST_F(Frame, FormHasItsWidgetsUnderTheirNames)
{
	EXPECT_EQ(frame->objectName(), QStringLiteral("TaVixBasic"));
	struct Named {
		const char *name;
		const char *className;
	};
	const Named widgets[] = {
		{"frame_Titlebar", "QFrame"},
		{"label_BI", "QLabel"},
		{"pushButton_2", "QPushButton"},
		{"pushButton", "QPushButton"},
		{"exitButton", "QPushButton"},
		{"stackedWidget", "QStackedWidget"},
		{"page_zoz", "QWidget"},
		{"frame_menu", "QFrame"},
		{"pushButton_Profile", "QPushButton"},
		{"pushButton_Mixer", "QPushButton"},
		{"pushButton_Scene", "QPushButton"},
		{"pushButton_Menu", "QPushButton"},
		{"widget", "QWidget"},
		{"statusTavixWidget", "QWidget"},
		{"message", "QLabel"},
		{"delayInfo", "QLabel"},
		{"droppedFrames", "QLabel"},
		{"statusIcon", "QLabel"},
		{"kbps", "QLabel"},
		{"streamIcon", "QLabel"},
		{"streamTime", "QLabel"},
		{"recordIcon", "QLabel"},
		{"recordTime", "QLabel"},
		{"cpuUsage", "QLabel"},
		{"fpsCurrent", "QLabel"},
		{"chatDock", "ZOZDock"},
		{"castDock", "ZOZDock"},
		{"vedeDock", "ZOZDock"},
		{"chatlistwidget", "QWidget"},
		{"castset", "QWidget"},
		{"maskwidget", "QWidget"},
	};
	for (const Named &w : widgets) {
		QWidget *widget = Child<QWidget>(w.name);
		ASSERT_NE(widget, nullptr) << w.name;
		EXPECT_TRUE(widget->inherits(w.className)) << w.name << " is a " << widget->metaObject()->className();
	}
	EXPECT_TRUE(Child<QPushButton>("pushButton_Mixer")->isCheckable());
	EXPECT_TRUE(Child<QPushButton>("pushButton_Scene")->isCheckable());
	EXPECT_FALSE(Child<QPushButton>("pushButton_Menu")->isCheckable());
	EXPECT_FALSE(Child<QPushButton>("pushButton_Profile")->isCheckable());
	/* The docks wait hidden for a sign-in. */
	for (const char *dock : {"chatDock", "castDock", "vedeDock"})
		EXPECT_FALSE(Child<QDockWidget>(dock)->isVisibleTo(frame.get())) << dock;

	/* The menu column, title bar and status strip keep their sizes whatever the frame's size. */
	for (QSize size : {QSize(800, 600), QSize(1600, 1000)}) {
		frame->resize(size);
		frame->show();
		ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
		EXPECT_EQ(Child<QWidget>("frame_menu")->width(), 54);
		EXPECT_EQ(Child<QWidget>("frame_Titlebar")->height(), 54);
		EXPECT_EQ(Child<QWidget>("statusTavixWidget")->height(), 40);
	}
}

TEST_F(Frame, SignInShowsTheStudioPageAndLogoutGoesBackForgettingThePassword)
{
	frame->BTInit();
	frame->showLoginAtStart();
	auto *pages = Child<QStackedWidget>("stackedWidget");
	auto *studioPage = Child<QWidget>("page_zoz");
	ASSERT_NE(pages->currentWidget(), studioPage);

	/* A result that is neither 1 nor 2 changes neither the page nor the signed-in state. */
	frame->on_logined(false, 3);
	EXPECT_NE(pages->currentWidget(), studioPage);
	EXPECT_FALSE(frame->SignedIn());

	ServiceState::instance()->accessToken = QStringLiteral("access");
	ServiceState::instance()->refreshToken = QStringLiteral("refresh");
	frame->on_logined(false, 1);
	EXPECT_TRUE(frame->SignedIn());
	EXPECT_EQ(pages->currentWidget(), studioPage);
	EXPECT_TRUE(Child<QDockWidget>("castDock")->isVisibleTo(frame.get()));
	EXPECT_TRUE(Child<QDockWidget>("chatDock")->isVisibleTo(frame.get()));
	EXPECT_FALSE(Child<QDockWidget>("vedeDock")->isVisibleTo(frame.get()));
	EXPECT_TRUE(ServiceState::instance()->isOwnSourceType(QStringLiteral("tavix_kit_goal")));

	config_t *store = App()->GetAppConfig();
	config_set_bool(store, "Login", "autologin", true);
	config_set_string(store, "Login", "password", "sealed");
	Child<QDockWidget>("vedeDock")->show();
	frame->onMyWindowLogout();
	EXPECT_FALSE(frame->SignedIn());
	EXPECT_EQ(pages->currentWidget(), Child<QWidget>("loginPage"));
	EXPECT_FALSE(config_get_bool(store, "Login", "autologin"));
	EXPECT_STREQ(config_get_string(store, "Login", "password"), "");
	EXPECT_TRUE(ServiceState::instance()->accessToken.isEmpty());
	EXPECT_TRUE(ServiceState::instance()->refreshToken.isEmpty());
	/* The face-mask and chat docks go; the broadcast dock stays as it was. */
	EXPECT_FALSE(Child<QDockWidget>("vedeDock")->isVisibleTo(frame.get()));
	EXPECT_FALSE(Child<QDockWidget>("chatDock")->isVisibleTo(frame.get()));
	EXPECT_TRUE(Child<QDockWidget>("castDock")->isVisibleTo(frame.get()));

	/* A second logout does nothing; signing in again comes back to the studio. */
	EXPECT_FALSE(frame->signOut());
	frame->on_logined(false, 1);
	EXPECT_EQ(pages->currentWidget(), studioPage);
	EXPECT_TRUE(frame->signOut());
	EXPECT_EQ(pages->currentWidget(), Child<QWidget>("loginPage"));
}

TEST_F(Frame, ExitAsksFirstAndAFailedRemoteSignInCloses)
{
	frame->BTInit();
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));

	int asked = 0;
	bool answer = false;
	BTMessageBoxInfo seen;
	BTMessageBox::setPresenter([&](BTMessageBox::Kind kind, QWidget *, const BTMessageBoxInfo &info) {
		/* The broadcast panel's notices about the unreachable service are not the frame's concern here. */
		if (kind != BTMessageBox::Question)
			return false;
		asked++;
		seen = info;
		return answer;
	});
	Child<QPushButton>("exitButton")->click();
	EXPECT_EQ(asked, 1);
	EXPECT_FALSE(seen.title.isEmpty());
	EXPECT_FALSE(seen.yesText.isEmpty());
	EXPECT_TRUE(frame->isVisible()) << "No keeps the frame";

	answer = true;
	Child<QPushButton>("exitButton")->click();
	EXPECT_EQ(asked, 2);
	EXPECT_FALSE(frame->isVisible()) << "Yes closes it";

	/* A failed sign-in handed over from outside closes the frame without asking; from the page itself it does
	 * nothing. */
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	frame->on_logined(true, 2);
	EXPECT_TRUE(frame->isVisible());
	frame->on_logined(false, 2);
	EXPECT_FALSE(frame->isVisible());
	EXPECT_EQ(asked, 2);
}

} // namespace
