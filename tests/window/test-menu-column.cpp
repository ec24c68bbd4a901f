/* The menu column's "..." button with the studio's menu bar hidden: one submenu per hidden menu, each the studio's own
 * menu with the same actions, then the docks' entries; the menu bar itself stays hidden. */

#include "framed-window-fixture.hpp"

#include "ui_ZOZBasic.h"

#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>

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
