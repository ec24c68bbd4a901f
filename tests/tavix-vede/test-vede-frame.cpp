/* The face-mask panel inside the frame, as the program builds them: showing it for a new face-mask source keeps
 * the studio on a laptop's 1366x768 screen. */

#include "vede-fixture.hpp"

#include "tavix/TavixBasic.hpp"
#include "tavix/vede/VedeWidget.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "ui_TavixBasic.h"
#include "ui_VedeWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

class VedeFrame : public vedetest::StubTest {
protected:
	void BuildWindow() override
	{
		frame = std::make_unique<TavixBasic>();
		main = std::make_unique<ZOZBasic>(frame.get());
		frame->setZOZBasic(main.get());
		scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
	}

	void SetUp() override
	{
		BTMessageBox::setPresenter(
			[](BTMessageBox::Kind, QWidget *, const BTMessageBoxInfo &) { return true; });
		vedetest::StubTest::SetUp();
		if (HasFatalFailure())
			return;
		frame->BTInit();
	}

	void TearDown() override
	{
		if (frame) {
			/* The studio window belongs to the test, not to the frame it was lent to. */
			if (main)
				main->setParent(nullptr);
			frame.reset();
		}
		BTMessageBox::setPresenter({});
		vedetest::StubTest::TearDown();
	}

	std::unique_ptr<TavixBasic> frame;
};

} // namespace

TEST_F(VedeFrame, ShowingThePanelForANewSourceKeepsTheStudioOnALaptopScreen)
{
	const QSize laptop(1366, 768);
	/* As a sign-in leaves the frame: the studio page with the broadcast and chat panels. */
	frame->Form()->stackedWidget->setCurrentWidget(frame->Form()->page_zoz);
	frame->Form()->castDock->show();
	frame->Form()->chatDock->show();
	frame->resize(1280, 720);
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	QApplication::processEvents();

	/* As adding a Face Mask Camera source does: the item goes into the scene and the panel shows, bound to it. */
	AddItem("qlor_vede_source", "Mask", R"({"resource_path":"/res"})");
	frame->onVisibleVede(true);
	QDockWidget *dock = frame->Form()->vedeDock;
	ASSERT_TRUE(dock->isVisible());
	ASSERT_EQ(frame->VedePanel()->Form()->stackedWidget->currentIndex(), 1);
	for (int i = 0; i < 5; i++)
		QApplication::processEvents();

	const QSize shown = frame->size();
	EXPECT_LE(shown.width(), laptop.width()) << shown.width() << "x" << shown.height();
	EXPECT_LE(shown.height(), laptop.height()) << shown.width() << "x" << shown.height();
	const QSize least = frame->minimumSizeHint().expandedTo(frame->minimumSize());
	EXPECT_LE(least.width(), laptop.width()) << least.width() << "x" << least.height();
	EXPECT_LE(least.height(), laptop.height()) << least.width() << "x" << least.height();

	/* The broadcast panel is still there, behind the face-mask panel's tab. */
	EXPECT_TRUE(main->tabifiedDockWidgets(dock).contains(frame->Form()->castDock));

	/* Each tab of the panel fits the dock as it is, and the sticker buttons keep their square. */
	QTabWidget *tabs = frame->VedePanel()->Form()->tabWidget;
	for (int i = 0; i < tabs->count(); i++) {
		tabs->setCurrentIndex(i);
		QApplication::processEvents();
		EXPECT_LE(frame->size().height(), laptop.height()) << "tab " << i;
	}
	/* The themes give every push button a minimum height. */
	qApp->setStyleSheet(QStringLiteral("QPushButton { min-height: 12px; }"));
	QWidget *stickerArea = frame->VedePanel()->Form()->scrollArea_6;
	for (int i = 0; i < tabs->count(); i++)
		if (tabs->widget(i)->isAncestorOf(stickerArea))
			tabs->setCurrentIndex(i);
	QApplication::processEvents();
	const auto stickers = frame->VedePanel()->Form()->scrollAreaWidgetContents_6->findChildren<QPushButton *>();
	ASSERT_FALSE(stickers.isEmpty());
	for (QPushButton *button : stickers)
		EXPECT_EQ(button->size(), QSize(65, 65)) << button->objectName().toStdString();
	qApp->setStyleSheet(QString());
}
