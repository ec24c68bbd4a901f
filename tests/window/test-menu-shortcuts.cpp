/* The shortcuts of the studio's actions with the menu bar hidden, as the service frame runs it, pressed on a real X
 * server with xdotool. Runs under Xvfb through menu-shortcuts-x11.sh; skipped on any other platform. */

#include "framed-window-fixture.hpp"

#include "ui_ZOZBasic.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QStandardPaths>
#include <QSet>
#include <QTest>

#include <functional>

namespace {

class MenuShortcutsX11 : public windowtest::FramedWindowTest {
protected:
	void SetUp() override
	{
		if (QGuiApplication::platformName() != QStringLiteral("xcb"))
			GTEST_SKIP() << "needs an X server (menu-shortcuts-x11.sh)";
		if (QStandardPaths::findExecutable("xdotool").isEmpty())
			GTEST_SKIP() << "xdotool is not installed";
		dockstest::MainWindowTest::SetUp();
	}

	/* The docks shown, as at the end of the start-up. */
	void BuildWindow() override
	{
		BuildFramed(QRect(40, 40, 1200, 700), [this] {
			for (QDockWidget *dock :
			     {(QDockWidget *)main->Ui()->scenesDock, (QDockWidget *)main->Ui()->sourcesDock})
				dock->show();
		});
	}

	/* Clicks the X server's pointer at `widget`'s centre and waits until the click has reached the widget (with a
	 * compositing manager it can come well after the frame became active) and the frame is the active window. The
	 * place is given in the window's own X window, which the X server knows better than Qt does once a window
	 * manager has placed the window. */
	void ClickOn(QWidget *widget)
	{
		struct ReleaseSpy : QObject {
			QWidget *target = nullptr;
			bool seen = false;
			bool eventFilter(QObject *receiver, QEvent *event) override
			{
				auto *w = qobject_cast<QWidget *>(receiver);
				if (event->type() == QEvent::MouseButtonRelease && w &&
				    (w == target || target->isAncestorOf(w)))
					seen = true;
				return false;
			}
		} spy;
		spy.target = widget;
		ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->window()));
		qApp->installEventFilter(&spy);
		const QPoint at = widget->mapTo(widget->window(), widget->rect().center());
		/* A window just mapped may still be on its way to the screen through the window manager: a click that
		 * went nowhere is given again, as a user would. */
		bool reached = false;
		for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
			QProcess::execute("xdotool",
					  {"mousemove", "--window", QString::number(widget->window()->winId()),
					   QString::number(at.x()), QString::number(at.y()), "click", "1"});
			reached = QTest::qWaitFor([&spy]() { return spy.seen; }, 3000);
		}
		qApp->removeEventFilter(&spy);
		ASSERT_TRUE(reached) << "the click did not reach " << widget->objectName().toStdString();
		ASSERT_TRUE(QTest::qWaitFor([this]() { return QApplication::activeWindow() == frame.get(); }));
	}

	/* Presses `keys` (xdotool's names) and counts the triggers of `action` while it runs with no handler. */
	int Triggers(QAction *action, const char *keys)
	{
		QObject::disconnect(action, &QAction::triggered, main.get(), nullptr);
		action->setEnabled(true);
		int count = 0;
		auto counter = QObject::connect(action, &QAction::triggered, [&count]() { count++; });
		QProcess::execute("xdotool", {"key", QString::fromLatin1(keys)});
		/* The key reaches the window through the X server: give it time, then a little more for a second
		 * trigger. */
		(void)QTest::qWaitFor([&count]() { return count > 0; }, 3000);
		QTest::qWait(100);
		QObject::disconnect(counter);
		return count;
	}
};

TEST_F(MenuShortcutsX11, EveryMenuShortcutFiresOnceWithTheMenuBarHidden)
{
	Ui_ZOZBasic *ui = main->Ui();
	ASSERT_FALSE(ui->menubar->isVisible());
	ClickOn(ui->preview);

	struct Case {
		QAction *action;
		const char *keys;
	};
	const Case cases[] = {
		{ui->actionEditTransform, "ctrl+e"},
		{ui->actionCopyTransform, "ctrl+shift+c"},
		{ui->actionPasteTransform, "ctrl+shift+v"},
		{ui->actionFitToScreen, "ctrl+f"},
		{ui->actionStretchToScreen, "ctrl+s"},
		{ui->actionResetTransform, "ctrl+r"},
		{ui->actionCenterToScreen, "ctrl+d"},
		{ui->actionMoveUp, "ctrl+Up"},
		{ui->actionMoveDown, "ctrl+Down"},
		{ui->actionMoveToTop, "ctrl+Home"},
		{ui->actionMoveToBottom, "ctrl+End"},
		{ui->actionCopySource, "ctrl+c"},
		{ui->actionPasteRef, "ctrl+v"},
		{ui->actionMainUndo, "ctrl+z"},
		{ui->actionMainRedo, "ctrl+y"},
		{ui->actionMainRedo, "ctrl+shift+z"},
		{ui->actionFullscreenInterface, "F11"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(Triggers(c.action, c.keys), 1) << c.action->objectName().toStdString() << " " << c.keys;

	/* Every action of the menus that has a shortcut is in the table. */
	QSet<QAction *> tabled;
	for (const Case &c : cases)
		tabled.insert(c.action);
	std::function<void(const QList<QAction *> &)> check = [&](const QList<QAction *> &actions) {
		for (QAction *action : actions) {
			if (action->menu()) {
				check(action->menu()->actions());
			} else if (!action->shortcuts().isEmpty()) {
				EXPECT_TRUE(tabled.contains(action)) << action->objectName().toStdString();
			}
		}
	};
	check(ui->menubar->actions());
}

TEST_F(MenuShortcutsX11, RenameAndRemoveFollowTheClickedList)
{
	Ui_ZOZBasic *ui = main->Ui();

	ClickOn(ui->scenes);
	EXPECT_EQ(Triggers(main->renameSceneAction, "F2"), 1);
	EXPECT_EQ(Triggers(ui->actionRemoveScene, "Delete"), 1);
	EXPECT_EQ(Triggers(ui->actionRemoveSource, "Delete"), 0);

	ClickOn(ui->sources);
	EXPECT_EQ(Triggers(main->renameSourceAction, "F2"), 1);
	EXPECT_EQ(Triggers(ui->actionRemoveSource, "Delete"), 1);
	EXPECT_EQ(Triggers(ui->actionRemoveScene, "Delete"), 0);

	/* In the preview Del removes sources, F2 renames nothing. */
	ClickOn(ui->preview);
	EXPECT_EQ(Triggers(ui->actionRemoveSource, "Delete"), 1);
	EXPECT_EQ(Triggers(main->renameSourceAction, "F2"), 0);
}

TEST_F(MenuShortcutsX11, AShownMenuBarDoesNotFireTwice)
{
	Ui_ZOZBasic *ui = main->Ui();
	ui->menubar->show();
	ClickOn(ui->preview);
	EXPECT_EQ(Triggers(ui->actionEditTransform, "ctrl+e"), 1);
	EXPECT_EQ(Triggers(ui->actionMainUndo, "ctrl+z"), 1);
}

} // namespace
