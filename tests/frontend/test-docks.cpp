/* Dock registries, the Docks menu, locking, corners, the default layout and the dock class itself. */

#include "test-docks-fixture.hpp"

#include "docks/ZOZDock.hpp"
#include "docks/dock-layout.hpp"

#include "ui_ZOZBasic.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>

using namespace dockstest;

namespace {

// Checks how the main window registers, places, locks, resets and removes docks. The helpers
// create the three kinds of added dock: named docks belong to the window and are deleted by
// RemoveDock, while custom and legacy docks are only registered and outlive it. Private slots are
// reached by name through Slot, the way their actions reach them. A dock needs its object name
// before it is registered, because the registries and lookups go by that name. Two further suites
// need no main window: one checks the arithmetic of the default layout, the other the dock class
// in a plain QMainWindow.
class DocksTest : public MainWindowTest {
protected:
	/* A named dock added the way the front-end API adds one (owned by the window). */
	QDockWidget *AddNamedDock(const char *name)
	{
		ZOZDock *dock = new ZOZDock(main.get());
		// Must come before AddDock, which does not register a dock without an object name.
		dock->setObjectName(name);
		dock->SetTitle(name);
		main->AddDock(dock, Qt::RightDockWidgetArea);
		return dock;
	}

	/* A plug-in dock registered as custom (not owned). */
	QDockWidget *AddCustomDock(const char *name)
	{
		QDockWidget *dock = new QDockWidget(main.get());
		dock->setObjectName(name);
		// Connected after the name is set, so this first naming does not set off the repair. The
		// string form finds the slot at run time, whatever its access.
		QObject::connect(dock, SIGNAL(objectNameChanged(QString)), main.get(),
				 SLOT(RepairCustomExtraDockName()));
		main->addDockWidget(Qt::RightDockWidgetArea, dock);
		// The dock and its name go into two lists that have to be kept in step.
		main->customDocks.append(dock);
		main->customDockNames.append(name);
		return dock;
	}

	/* A plug-in's old-style dock (not owned, not placed by the window). */
	QDockWidget *AddLegacyDock(const char *name)
	{
		QDockWidget *dock = new QDockWidget(main.get());
		dock->setObjectName(name);
		dock->setWindowTitle(name);
		// AddLegacyDock does not place the dock, so it is docked here first.
		main->addDockWidget(Qt::LeftDockWidgetArea, dock);
		main->AddLegacyDock(dock);
		return dock;
	}

	Ui_ZOZBasic *ui() { return main->Ui(); }

	/* Calls one of the window's private dock slots the way its action does. */
	void Slot(const char *name, bool value)
	{
		// invokeMethod ignores access and returns false when no slot has this name and a bool
		// parameter, so a renamed slot fails here.
		ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), name, Q_ARG(bool, value))) << name;
	}
};

// The side shares are rounded down and the mixer takes the rest. At 1366 wide, 22.5% gives 307 for
// scenes and sources, 5% gives 68 and 21% gives 286, which leaves 398 for the mixer where 29%
// would be 396. The height is 22.5% too: 768 gives 172, and 1 gives 0.
TEST(DockLayout, DefaultSizesFollowTheWindowSize)
{
	struct Case {
		int cx, cy;
		DockLayoutSizes expected;
	} cases[] = {
		{1000, 800, {225, 225, 290, 50, 210, 180}},
		{1366, 768, {307, 307, 398, 68, 286, 172}},
		{999, 1, {224, 224, 293, 49, 209, 0}},
	};
	for (const Case &c : cases) {
		DockLayoutSizes sizes = DefaultDockLayout(c.cx, c.cy);
		EXPECT_EQ(sizes.scenes, c.expected.scenes) << c.cx;
		EXPECT_EQ(sizes.sources, c.expected.sources) << c.cx;
		EXPECT_EQ(sizes.mixer, c.expected.mixer) << c.cx;
		EXPECT_EQ(sizes.transitions, c.expected.transitions) << c.cx;
		EXPECT_EQ(sizes.controls, c.expected.controls) << c.cx;
		EXPECT_EQ(sizes.height, c.expected.height) << c.cx;
		// Holds because the mixer absorbs the rounding, so no pixel of the width is lost.
		EXPECT_EQ(sizes.scenes + sizes.sources + sizes.mixer + sizes.transitions + sizes.controls, c.cx);
	}
}

TEST_F(DocksTest, SetDockVisibleByObjectName)
{
	QDockWidget *cast = AddNamedDock("castDock");
	// Brings the docks into a known state without a question: built-in docks shown, the added one
	// floating and hidden.
	Slot("on_resetDocks_triggered", true);
	QDockWidget *scenes = ui()->scenesDock;
	ASSERT_TRUE(scenes->isVisible());

	main->SetDockVisible("scenesDock", false);
	EXPECT_FALSE(scenes->isVisible());
	// The menu entry must follow a change made by name, too.
	EXPECT_FALSE(scenes->toggleViewAction()->isChecked());

	/* Names are exact: another letter case is no dock. */
	main->SetDockVisible("ScenesDock", true);
	EXPECT_FALSE(scenes->isVisible());
	main->SetDockVisible("scenesDock", true);
	EXPECT_TRUE(scenes->isVisible());

	main->SetDockVisible("castDock", true);
	EXPECT_TRUE(cast->isVisible());
	main->SetDockVisible("castDock", false);
	EXPECT_FALSE(cast->isVisible());

	QDockWidget *custom = AddCustomDock("pluginDock");
	custom->show();
	main->SetDockVisible("pluginDock", false);
	EXPECT_TRUE(custom->isVisible()) << "only built-in and named docks are reachable by name";
}

TEST_F(DocksTest, IsDockNameTaken)
{
	AddNamedDock("castDock");
	AddCustomDock("customDock");
	AddLegacyDock("legacyDock");
	// The list shares ownership, so this dock needs no parent.
	main->browserDocks.append(std::make_shared<ZOZDock>());
	main->browserDocks.last()->setObjectName("Chat_extraBrowser");

	// One name or more from each registry, plus names that must stay free; ScenesDock is free
	// because letter case counts.
	struct Case {
		const char *name;
		bool taken;
	} cases[] = {
		{"statsDock", true},         {"controlsDock", true}, {"scenesDock", true}, {"transitionsDock", true},
		{"ScenesDock", false},       {"castDock", true},     {"customDock", true}, {"legacyDock", true},
		{"Chat_extraBrowser", true}, {"otherDock", false},   {"", false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(main->IsDockNameTaken(c.name), c.taken) << c.name;

	// The list holds the last reference, so the dock is destroyed here, while the window still
	// exists.
	main->browserDocks.clear();
}

TEST_F(DocksTest, RemoveDockByKind)
{
	QPointer<QDockWidget> named = AddNamedDock("castDock");
	QPointer<QDockWidget> custom = AddCustomDock("customDock");
	QPointer<QDockWidget> legacy = AddLegacyDock("legacyDock");

	// Differs in case only, so it matches nothing and the dock stays.
	main->RemoveDock("CastDock");
	EXPECT_TRUE(named);
	main->RemoveDock("castDock");
	// No events run in between, so the deletion has to happen inside RemoveDock itself.
	EXPECT_FALSE(named) << "a named dock belongs to the window";
	EXPECT_FALSE(main->namedDockNames.contains("castDock"));

	main->RemoveDock("customDock");
	ASSERT_TRUE(custom) << "a custom dock belongs to its plug-in";
	// Taken out of the layout and the registry, but left alive for its owner.
	EXPECT_EQ(main->dockWidgetArea(custom), Qt::NoDockWidgetArea);
	EXPECT_TRUE(main->customDocks.isEmpty());
	EXPECT_TRUE(main->customDockNames.isEmpty());

	main->RemoveDock("legacyDock");
	// RemoveDock does not handle legacy docks: this one is neither deleted nor taken off the list.
	EXPECT_TRUE(legacy);
	EXPECT_EQ(main->legacyDockNames, QStringList{"legacyDock"});
	// Nothing refers to it any more; the test deletes it in the plug-in's place.
	delete custom;
}

TEST_F(DocksTest, AddDockPlacesAndRegisters)
{
	ZOZDock *unnamed = new ZOZDock(main.get());
	main->AddDock(unnamed, Qt::RightDockWidgetArea);
	// Without an object name the dock gets no registry entry and no menu entry.
	EXPECT_TRUE(main->namedDocks.isEmpty());
	EXPECT_FALSE(ui()->menuDocks->actions().contains(unnamed->toggleViewAction()));
	delete unnamed;

	// AddDock gives a new dock its features by the lock state at that moment: all three here, none
	// for the dock added under the lock below.
	ui()->lockDocks->setChecked(false);
	QDockWidget *cast = AddNamedDock("castDock");
	EXPECT_EQ(cast->features(),
		  QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
	EXPECT_EQ(main->dockWidgetArea(cast), Qt::RightDockWidgetArea);
	EXPECT_EQ(ui()->menuDocks->actions().last(), cast->toggleViewAction());

	/* A browser dock's entry goes after the browser separator; later named docks go in front of it. */
	ZOZDock *browser = new ZOZDock(main.get());
	browser->setObjectName("Web_extraBrowser");
	main->AddDock(browser, Qt::RightDockWidgetArea, true);
	ASSERT_TRUE(main->browserDockSeparator);
	QList<QAction *> actions = ui()->menuDocks->actions();
	EXPECT_EQ(actions.indexOf(main->browserDockSeparator) + 1, actions.indexOf(browser->toggleViewAction()));
	// Browser docks are kept out of the named registry.
	EXPECT_FALSE(main->namedDockNames.contains("Web_extraBrowser"));

	ui()->lockDocks->setChecked(true);
	QDockWidget *vede = AddNamedDock("vedeDock");
	EXPECT_EQ(vede->features(), QDockWidget::NoDockWidgetFeatures);
	actions = ui()->menuDocks->actions();
	// The menu now ends with castDock, vedeDock, the separator and the browser dock.
	EXPECT_EQ(actions.indexOf(vede->toggleViewAction()) + 1, actions.indexOf(main->browserDockSeparator));
	delete browser;
}

TEST_F(DocksTest, LegacyDockMenuActionFollowsTheDock)
{
	QDockWidget *dock = new QDockWidget(main.get());
	dock->setObjectName("legacyDock");
	dock->setWindowTitle("Legacy");
	main->addDockWidget(Qt::LeftDockWidgetArea, dock);
	QAction *action = main->AddLegacyDock(dock);
	ASSERT_NE(action, nullptr);
	// The text comes from the window title, not from the object name.
	EXPECT_EQ(action->text(), "Legacy");
	EXPECT_TRUE(action->isCheckable());

	dock->show();
	EXPECT_TRUE(action->isChecked());
	dock->hide();
	EXPECT_FALSE(action->isChecked());
	// The other direction: checking the entry shows the dock.
	action->setChecked(true);
	EXPECT_TRUE(dock->isVisible());

	/* A dead legacy dock is pruned at the next registration. */
	delete dock;
	AddLegacyDock("second");
	EXPECT_EQ(main->legacyDockNames, QStringList{"second"});
}

TEST_F(DocksTest, LockAndUnlockFeatures)
{
	const auto all =
		QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
	// Built-in form docks can be moved and floated when unlocked, but get no close button.
	const auto movable = QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;

	QDockWidget *named = AddNamedDock("castDock");
	QDockWidget *custom = AddCustomDock("customDock");
	QDockWidget *legacy = AddLegacyDock("legacyDock");
	QPointer<QDockWidget> dead = AddLegacyDock("deadDock");
	// Leaves a stale registry entry behind for the next lock change to find.
	delete dead;

	QList<QDockWidget *> formDocks = {ui()->scenesDock, ui()->sourcesDock, ui()->mixerDock, ui()->transitionsDock,
					  main->controlsDock};
	// The stats dock is built in, yet follows the rules of the added docks.
	QList<QDockWidget *> addedDocks = {main->statsDock, named, custom, legacy};

	ui()->lockDocks->setChecked(false);
	// setChecked emits only when the state changes, so the slot is called directly to make sure it
	// runs.
	Slot("on_lockDocks_toggled", false);
	for (QDockWidget *dock : formDocks)
		EXPECT_EQ(dock->features(), movable) << dock->objectName().toStdString();
	for (QDockWidget *dock : addedDocks)
		EXPECT_EQ(dock->features(), all) << dock->objectName().toStdString();
	EXPECT_EQ(main->legacyDockNames, QStringList{"legacyDock"}) << "dead legacy entries are pruned";

	Slot("on_lockDocks_toggled", true);
	for (QDockWidget *dock : formDocks + addedDocks)
		EXPECT_EQ(dock->features(), QDockWidget::NoDockWidgetFeatures) << dock->objectName().toStdString();
	delete custom;
}

TEST_F(DocksTest, SideDocksOwnTheCorners)
{
	// With the corners theirs, side docks take the full height; otherwise the top and bottom areas
	// take the full width.
	Slot("on_sideDocks_toggled", true);
	EXPECT_EQ(main->corner(Qt::TopLeftCorner), Qt::LeftDockWidgetArea);
	EXPECT_EQ(main->corner(Qt::BottomLeftCorner), Qt::LeftDockWidgetArea);
	EXPECT_EQ(main->corner(Qt::TopRightCorner), Qt::RightDockWidgetArea);
	EXPECT_EQ(main->corner(Qt::BottomRightCorner), Qt::RightDockWidgetArea);

	Slot("on_sideDocks_toggled", false);
	EXPECT_EQ(main->corner(Qt::TopLeftCorner), Qt::TopDockWidgetArea);
	EXPECT_EQ(main->corner(Qt::TopRightCorner), Qt::TopDockWidgetArea);
	EXPECT_EQ(main->corner(Qt::BottomLeftCorner), Qt::BottomDockWidgetArea);
	EXPECT_EQ(main->corner(Qt::BottomRightCorner), Qt::BottomDockWidgetArea);
}

TEST_F(DocksTest, ResetLaysOutTheDefaultDocks)
{
	// Disturbs the layout first, so that the reset has something to undo: a hidden default dock
	// and a docked, visible stats dock.
	ui()->scenesDock->hide();
	main->statsDock->setFloating(false);
	main->statsDock->show();

	Slot("on_resetDocks_triggered", true);

	for (QDockWidget *dock :
	     {(QDockWidget *)ui()->scenesDock, (QDockWidget *)ui()->sourcesDock, (QDockWidget *)ui()->mixerDock,
	      (QDockWidget *)ui()->transitionsDock, main->controlsDock.data()}) {
		EXPECT_TRUE(dock->isVisible()) << dock->objectName().toStdString();
		EXPECT_EQ(main->dockWidgetArea(dock), Qt::BottomDockWidgetArea) << dock->objectName().toStdString();
	}
	// Reset returns the stats dock to its floating, hidden state.
	EXPECT_FALSE(main->statsDock->isVisible());
	EXPECT_TRUE(main->statsDock->isFloating());
	/* Left to right in the bottom area: scenes, sources, mixer, transitions, controls. */
	EXPECT_LT(ui()->scenesDock->x(), ui()->sourcesDock->x());
	EXPECT_LT(ui()->sourcesDock->x(), ui()->mixerDock->x());
	EXPECT_LT(ui()->mixerDock->x(), ui()->transitionsDock->x());
	EXPECT_LT(ui()->transitionsDock->x(), main->controlsDock->x());
}

TEST_F(DocksTest, ResetAsksOnlyWithAddedDocks)
{
	{
		// The answerer works from a timer that the message box's own event loop runs, and stops at
		// the end of the block, so each block counts only its own questions.
		BoxAnswerer no(QTStr("No"));
		// False means the user has not confirmed yet, so the slot asks if there is something to
		// lose.
		Slot("on_resetDocks_triggered", false);
		EXPECT_EQ(no.asked, 0) << "nothing added: no question";
	}

	QDockWidget *cast = AddNamedDock("castDock");
	// Docked and visible, so that a reset would change both; the checks after No and after Yes
	// rely on it.
	cast->setFloating(false);
	cast->show();
	{
		BoxAnswerer no(QTStr("No"));
		Slot("on_resetDocks_triggered", false);
		EXPECT_EQ(no.asked, 1);
	}
	EXPECT_TRUE(cast->isVisible()) << "No leaves the layout alone";
	EXPECT_FALSE(cast->isFloating());

	{
		BoxAnswerer yes(QTStr("Yes"));
		Slot("on_resetDocks_triggered", false);
		EXPECT_EQ(yes.asked, 1);
	}
	EXPECT_FALSE(cast->isVisible()) << "added docks float hidden over the window";
	EXPECT_TRUE(cast->isFloating());
}

TEST_F(DocksTest, RenamedRegisteredDocksGetTheirNamesBack)
{
	LogCapture log;
	QDockWidget *legacy = AddLegacyDock("legacyDock");
	// The signal is delivered directly, so the name is already back when setObjectName returns.
	legacy->setObjectName("hijacked");
	EXPECT_EQ(legacy->objectName(), "legacyDock");
	EXPECT_TRUE(log.Contains("The dock 'legacyDock' got its object name restored"));

	QDockWidget *custom = AddCustomDock("customDock");
	// This repair comes through the connection made in AddCustomDock; a legacy dock is connected
	// by its registration.
	custom->setObjectName("hijacked");
	EXPECT_EQ(custom->objectName(), "customDock");
	EXPECT_TRUE(log.Contains("The custom dock 'customDock' got its object name restored"));

	/* A dock that is no longer registered keeps its new name. */
	main->legacyDocks.clear();
	// Both lists are emptied together, so that the handler finds no name to restore for the dock.
	main->legacyDockNames.clear();
	legacy->setObjectName("renamed");
	EXPECT_EQ(legacy->objectName(), "renamed");
	EXPECT_TRUE(log.Contains("A dock got its object name changed"));
	delete custom;
}

TEST(ZOZDock, TitleBarAndFloatingStyles)
{
	QMainWindow window;
	ZOZDock *dock = new ZOZDock("Chat", &window);
	window.addDockWidget(Qt::RightDockWidgetArea, dock);
	// Qt disables the toggle action of a dock that can't be closed, as a locked one can't; this
	// call keeps the entry usable, which the end of the test checks.
	PrepareDockToggleAction(dock);
	window.show();
	dock->show();

	EXPECT_EQ(dock->windowTitle(), "Chat");
	ASSERT_TRUE(dock->titleLabel);
	EXPECT_EQ(dock->titleLabel->text(), "Chat");
	EXPECT_EQ(dock->titleBarWidget(), dock->titleBar);
	EXPECT_EQ(dock->titleBar->objectName(), "CustomTitleBar");
	EXPECT_EQ(dock->closeButton->property("button_style").toString(), "transparent_theme");

	dock->SetTitle("Chat 2");
	EXPECT_EQ(dock->titleLabel->text(), "Chat 2");

	dock->setFloating(true);
	EXPECT_TRUE(dock->property("isFloating").toBool());
	// A floating dock has square corners, a docked one a radius of 8.
	EXPECT_TRUE(dock->styleSheet().contains("border-bottom-left-radius: 0;"));
	EXPECT_TRUE(dock->titleBar->styleSheet().contains("border-top-left-radius: 0;"));
	dock->setFloating(false);
	EXPECT_FALSE(dock->property("isFloating").toBool());
	EXPECT_TRUE(dock->styleSheet().contains("border-bottom-left-radius: 8;"));
	EXPECT_TRUE(dock->titleBar->styleSheet().contains("border-top-left-radius: 8;"));
	// The lower corners of the title bar stay square even when docked, as they meet the dock's
	// body.
	EXPECT_TRUE(dock->titleBar->styleSheet().contains("border-bottom-left-radius: 0;"));

	/* The close button hides; the menu entry follows; the entry can never be disabled. */
	QAction *toggle = dock->toggleViewAction();
	EXPECT_TRUE(toggle->isChecked());
	dock->closeButton->click();
	EXPECT_FALSE(dock->isVisible());
	EXPECT_FALSE(toggle->isChecked());
	// Has to be undone at once, before the call returns.
	toggle->setEnabled(false);
	EXPECT_TRUE(toggle->isEnabled());
	// Shows that the entry brings back a dock hidden by its close button.
	toggle->trigger();
	EXPECT_TRUE(dock->isVisible());
}

} // namespace
