/* The menu column's "..." button with the studio's menu bar hidden: one submenu per hidden menu, each the studio's own
 * menu with the same actions, then the docks' entries, checked while their docks are shown; the menu bar itself stays
 * hidden. */

#include "framed-window-fixture.hpp"

#include "tavix/TavixBasic.hpp"
#include "ui_ZOZBasic.h"

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>
#include <QTabBar>

namespace {

class MenuColumn : public windowtest::FramedWindowTest {
protected:
	void BuildWindow() override
	{
		BuildFramed(QRect(0, 0, 1280, 720), [] {});
	}
};

} // namespace

TEST_F(MenuColumn, HoldsEveryHiddenMenuThenTheDocks)
{
	Ui_ZOZBasic *ui = main->Ui();
	QMenu *column = frame->MenuColumnMenu();
	const QList<QMenu *> hidden = {
		ui->menu_File, ui->menuBasic_MainMenu_Edit, ui->viewMenu, ui->profileMenu, ui->sceneCollectionMenu,
		ui->menuTools, ui->menuBasic_MainMenu_Help};
	const QList<QAction *> entries = column->actions();
	ASSERT_GT(entries.size(), hidden.size());
	for (int i = 0; i < hidden.size(); ++i) {
		EXPECT_EQ(entries[i]->menu(), hidden[i]) << "entry " << i << ": " << entries[i]->text().toStdString();
		EXPECT_EQ(entries[i]->text(), hidden[i]->title());
	}
	EXPECT_TRUE(entries[hidden.size()]->isSeparator());
	const QList<QAction *> docks = ui->menuDocks->actions();
	EXPECT_EQ(entries.mid(hidden.size() + 1), docks) << "the docks' entries follow, as before";
	EXPECT_TRUE(ui->menu_File->actions().contains(ui->actionRemux));
	EXPECT_TRUE(ui->menuTools->actions().contains(ui->autoConfigure));

	/* A dock added later is listed at the next opening, once. */
	auto *dock = new QDockWidget(QStringLiteral("Later"), main.get());
	dock->setObjectName(QStringLiteral("laterDock"));
	main->AddDock(dock, Qt::RightDockWidgetArea);
	column = frame->MenuColumnMenu();
	EXPECT_EQ(column->actions().count(dock->toggleViewAction()), 1);
	EXPECT_EQ(column->actions().count(ui->menu_File->menuAction()), 1) << "filled afresh, not added to";
	EXPECT_FALSE(ui->menubar->isVisible()) << "the menu bar stays hidden";
}

/* The docks' entries say whether each dock is shown, whatever the window around it does during a live: minimised,
 * brought back, the studio page put away and back. */
TEST_F(MenuColumn, DockEntriesFollowWhetherTheDocksAreShownThroughALive)
{
	frame->BTInit();
	auto *pages = frame->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
	auto *studioPage = frame->findChild<QWidget *>(QStringLiteral("page_zoz"));
	auto *cast = main->findChild<QDockWidget *>(QStringLiteral("castDock"));
	auto *vede = main->findChild<QDockWidget *>(QStringLiteral("vedeDock"));
	ASSERT_TRUE(pages && studioPage && cast && vede);
	/* Signed in: the live panel shows, then the face-mask panel in front of it, the two as tabs. */
	frame->onVisibleCastSet(true);
	pages->setCurrentWidget(studioPage);
	frame->onVisibleVede(true);
	QList<QAction *> entries = frame->MenuColumnMenu()->actions();
	ASSERT_TRUE(entries.contains(cast->toggleViewAction()));
	ASSERT_TRUE(entries.contains(vede->toggleViewAction()));
	/* The frame's chat dock is listed too, and its entry shows and hides it. */
	auto *chat = frame->findChild<QDockWidget *>(QStringLiteral("chatDock"));
	ASSERT_NE(chat, nullptr);
	ASSERT_TRUE(entries.contains(chat->toggleViewAction()));
	frame->onVisibleChat(true);
	QCoreApplication::processEvents();
	EXPECT_TRUE(chat->toggleViewAction()->isChecked());
	chat->toggleViewAction()->trigger();
	EXPECT_TRUE(chat->isHidden()) << "hidden through its entry";
	chat->toggleViewAction()->trigger();
	EXPECT_FALSE(chat->isHidden()) << "shown through its entry";

	/* Whether the studio has a tab for the live panel. */
	auto castTab = [&] {
		for (QTabBar *bar : main->findChildren<QTabBar *>())
			for (int i = 0; bar->isVisibleTo(main.get()) && i < bar->count(); ++i)
				if (bar->tabText(i) == cast->windowTitle())
					return true;
		return false;
	};
	auto expectEntries = [&](const char *when, bool castShown) {
		QCoreApplication::processEvents();
		EXPECT_EQ(cast->toggleViewAction()->isChecked(), castShown) << when;
		EXPECT_EQ(cast->isHidden(), !castShown) << when;
		EXPECT_EQ(castTab(), castShown) << when;
		EXPECT_TRUE(vede->toggleViewAction()->isChecked()) << when;
	};
	expectEntries("signed in", true);
	QMetaObject::invokeMethod(main.get(), "StreamingStart");
	expectEntries("live", true);
	frame->showMinimized();
	expectEntries("live, the frame minimised", true);
	frame->showNormal();
	QMetaObject::invokeMethod(main.get(), "StreamingStop", Q_ARG(int, 0), Q_ARG(QString, QString()));
	expectEntries("after the live", true);
	pages->setCurrentWidget(frame->findChild<QWidget *>(QStringLiteral("loginPage")));
	expectEntries("on the login page", true);
	pages->setCurrentWidget(studioPage);

	/* The entry, enabled also with the docks locked, still hides and shows its dock at the first click. */
	EXPECT_TRUE(cast->toggleViewAction()->isEnabled());
	cast->toggleViewAction()->trigger();
	expectEntries("hidden through its entry", false);
	cast->toggleViewAction()->trigger();
	expectEntries("shown through its entry", true);
}

/* A floating dock of the studio (the Stats dock, say) goes with the studio's page and comes back with it: after a
 * sign-out it would stay over the sign-in page. One the user hid meanwhile stays hidden. */
TEST_F(MenuColumn, FloatingDocksGoAndComeWithTheStudioPage)
{
	frame->BTInit();
	auto *pages = frame->findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
	auto *studioPage = frame->findChild<QWidget *>(QStringLiteral("page_zoz"));
	auto *stats = main->findChild<QDockWidget *>(QStringLiteral("statsDock"));
	ASSERT_TRUE(pages && studioPage && stats);
	pages->setCurrentWidget(studioPage);
	stats->setFloating(true);
	stats->show();
	QCoreApplication::processEvents();
	ASSERT_TRUE(stats->isVisible());

	frame->showLoginAtStart();
	ASSERT_NE(pages->currentWidget(), studioPage);
	EXPECT_FALSE(stats->isVisible()) << "over the sign-in page";
	pages->setCurrentWidget(studioPage);
	EXPECT_TRUE(stats->isVisible()) << "back with the studio";
	EXPECT_TRUE(stats->isFloating());

	/* Closed while the studio shows, it stays closed through the next sign-out and sign-in. */
	frame->showLoginAtStart();
	pages->setCurrentWidget(studioPage);
	stats->hide();
	frame->showLoginAtStart();
	pages->setCurrentWidget(studioPage);
	EXPECT_FALSE(stats->isVisible());
}
