#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>

namespace {

TEST(FrameFit, GeometryIsBroughtOntoTheScreens)
{
	const QRect laptop(0, 0, 1366, 728); /* 1366 x 768 less a 40-pixel panel */
	const QRect right(1366, 0, 1920, 1080);
	struct Case {
		const char *what;
		QRect wanted;
		QList<QRect> screens;
		QSize minimum;
		QRect fitted;
	};
	const Case cases[] = {
		{"fits already", {100, 50, 800, 600}, {laptop}, {0, 0}, {100, 50, 800, 600}},
		{"taller than the screen", {43, -16, 1280, 800}, {laptop}, {0, 0}, {43, 0, 1280, 728}},
		{"hangs off the bottom right", {900, 500, 800, 600}, {laptop}, {0, 0}, {566, 128, 800, 600}},
		{"on no screen: centred on the first",
		 {5000, 5000, 800, 600},
		 {laptop, right},
		 {0, 0},
		 {283, 64, 800, 600}},
		{"mostly on the second screen", {1300, 100, 800, 600}, {laptop, right}, {0, 0}, {1366, 100, 800, 600}},
		{"never below the minimum", {0, 0, 1280, 700}, {laptop}, {1300, 720}, {0, 0, 1300, 720}},
		{"a minimum past the area: the area", {0, 0, 1280, 800}, {laptop}, {1300, 760}, {0, 0, 1300, 728}},
		{"no screens: unchanged", {5000, 5000, 800, 600}, {}, {0, 0}, {5000, 5000, 800, 600}},
	};
	for (const Case &c : cases)
		EXPECT_EQ(TavixBasic::FitToScreens(c.wanted, c.screens, c.minimum), c.fitted) << c.what;
}

/* A frame with a user configuration of its own. */
class Frame : public testing::Test {
protected:
	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_NE(App()->GetUserConfig(), nullptr);
		/* No service answers here: the broadcast panel's notices about it would wait for a click. */
		BTMessageBox::setPresenter(
			[](BTMessageBox::Kind, QWidget *, const BTMessageBoxInfo &) { return true; });
		frame = std::make_unique<TavixBasic>();
	}

	void TearDown() override
	{
		frame.reset();
		BTMessageBox::setPresenter({});
	}

	/* Sends a mouse event to `widget` at its point `local`; unhandled, it travels up to the frame. */
	static void Mouse(QWidget *widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons)
	{
		QMouseEvent event(type, local, widget->mapToGlobal(local),
				  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
		QApplication::sendEvent(widget, &event);
	}

	ScratchConfig config;
	std::unique_ptr<TavixBasic> frame;
};

TEST_F(Frame, OpensWithinTheAvailableScreenArea)
{
	frame->BTInit();
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
	EXPECT_TRUE(available.contains(frame->frameGeometry()))
		<< frame->frameGeometry().x() << "," << frame->frameGeometry().y() << " "
		<< frame->frameGeometry().width() << "x" << frame->frameGeometry().height();
}

TEST_F(Frame, KeepsItsGeometryAndBringsAnOffScreenOneBack)
{
	frame->BTInit();
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	frame->setGeometry(20, 30, 720, 400);
	frame->hide();

	auto next = std::make_unique<TavixBasic>();
	next->BTInit();
	EXPECT_EQ(next->geometry(), QRect(20, 30, 720, 400));

	/* A geometry saved on a screen that is gone comes back onto the one there is; an unreadable one is ignored. */
	const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
	for (const char *saved : {"20000 20000 720 400", "20 30 -5 400", "left top", ""}) {
		config_set_string(App()->GetUserConfig(), "BasicWindow", "FrameGeometry", saved);
		auto restored = std::make_unique<TavixBasic>();
		restored->BTInit();
		EXPECT_TRUE(available.contains(restored->geometry())) << saved;
		if (saved == std::string("20000 20000 720 400"))
			EXPECT_EQ(restored->geometry().size(), QSize(720, 400));
	}

	/* A frame closed maximised opens maximised, and goes back to its normal geometry. */
	next->show();
	next->showMaximized();
	ASSERT_TRUE(QTest::qWaitFor([&next]() { return next->isMaximized(); }));
	next->hide();
	auto maximized = std::make_unique<TavixBasic>();
	maximized->BTInit();
	maximized->show();
	EXPECT_TRUE(QTest::qWaitFor([&maximized]() { return maximized->isMaximized(); }));
	maximized->showNormal();
	EXPECT_TRUE(QTest::qWaitFor([&maximized]() { return maximized->geometry() == QRect(20, 30, 720, 400); }));
}

TEST_F(Frame, MaximisesFromItsButtonAndByDoubleClickingTheTitle)
{
	frame->BTInit();
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	/* The title bar's own: the broadcast panel has a button of the same name. */
	auto *titleBar = frame->findChild<QWidget *>("frame_Titlebar");
	ASSERT_NE(titleBar, nullptr);
	auto *maximize = titleBar->findChild<QPushButton *>("pushButton");
	auto *title = frame->findChild<QLabel *>("label_BI");
	ASSERT_TRUE(maximize && title);

	maximize->click();
	EXPECT_TRUE(QTest::qWaitFor([this]() { return frame->isMaximized(); }));
	maximize->click();
	EXPECT_TRUE(QTest::qWaitFor([this]() { return !frame->isMaximized(); }));

	QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
	EXPECT_TRUE(QTest::qWaitFor([this]() { return frame->isMaximized(); }));
	QTest::mouseDClick(title, Qt::LeftButton, Qt::NoModifier, title->rect().center());
	EXPECT_TRUE(QTest::qWaitFor([this]() { return !frame->isMaximized(); }));
}

TEST_F(Frame, MovesByItsTitleAndResizesByItsBorder)
{
	frame->BTInit();
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	/* Wider than the status strip's own minimum. */
	frame->setGeometry(50, 40, 720, 450);
	ASSERT_EQ(frame->frameGeometry(), QRect(50, 40, 720, 450));

	auto *title = frame->findChild<QLabel *>("label_BI");
	ASSERT_NE(title, nullptr);
	const QPoint grab = title->rect().center();
	Mouse(title, QEvent::MouseButtonPress, grab, Qt::LeftButton);
	Mouse(title, QEvent::MouseMove, grab + QPoint(25, 15), Qt::LeftButton);
	Mouse(title, QEvent::MouseButtonRelease, grab + QPoint(25, 15), Qt::NoButton);
	EXPECT_EQ(frame->frameGeometry(), QRect(75, 55, 720, 450));

	/* The border is the frame's own: a press two pixels inside the bottom-right corner resizes, and the corner
	 * follows the cursor. */
	const QPoint corner(frame->width() - 2, frame->height() - 2);
	ASSERT_EQ(frame->childAt(corner), nullptr);
	Mouse(frame.get(), QEvent::MouseButtonPress, corner, Qt::LeftButton);
	Mouse(frame.get(), QEvent::MouseMove, corner + QPoint(40, 30), Qt::LeftButton);
	Mouse(frame.get(), QEvent::MouseButtonRelease, corner + QPoint(40, 30), Qt::NoButton);
	EXPECT_EQ(frame->frameGeometry(), QRect(QPoint(75, 55), corner + QPoint(40, 30) + QPoint(75, 55)));
}

} // namespace
