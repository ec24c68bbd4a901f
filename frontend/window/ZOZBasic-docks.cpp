/* The main window's dock registries, Docks menu, locking, corners and default layout. */

#include "ZOZBasic.hpp"
#include "docks/ZOZDock.hpp"
#include "docks/dock-layout.hpp"
#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasic.h"
#include "util/user-ini-keys.hpp"
#include "util/window-helpers.hpp"

#include <util/base.h>
#include <util/config-file.h>

#include <QAction>
#include <QDockWidget>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>

#include <algorithm>

static constexpr QDockWidget::DockWidgetFeatures allFeatures =
	QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
static constexpr QDockWidget::DockWidgetFeatures mainFeatures =
	QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable;
static constexpr QDockWidget::DockWidgetFeatures noFeatures = QDockWidget::NoDockWidgetFeatures;

static void PruneLegacyDocks(QList<QPointer<QDockWidget>> &docks, QStringList &names)
{
	for (qsizetype i = docks.size() - 1; i >= 0; i--) {
		if (!docks[i]) {
			docks.removeAt(i);
			names.removeAt(i);
		}
	}
}

void ZOZBasic::PrepareDockToggleAction(QDockWidget *dock)
{
	::PrepareDockToggleAction(dock);
}

void ZOZBasic::AddDock(QDockWidget *dock, Qt::DockWidgetArea area, bool extraBrowser)
{
	if (dock->objectName().isEmpty())
		return;

	::PrepareDockToggleAction(dock);
	dock->setFeatures(ui->lockDocks->isChecked() ? noFeatures : allFeatures);
	addDockWidget(area, dock);

	if (extraBrowser) {
		if (!browserDockSeparator)
			browserDockSeparator = ui->menuDocks->addSeparator();
		ui->menuDocks->addAction(dock->toggleViewAction());
		return;
	}

	if (browserDockSeparator)
		ui->menuDocks->insertAction(browserDockSeparator, dock->toggleViewAction());
	else
		ui->menuDocks->addAction(dock->toggleViewAction());

	namedDockNames.append(dock->objectName());
	namedDocks.append(std::shared_ptr<QDockWidget>(dock));
}

QAction *ZOZBasic::AddLegacyDock(QDockWidget *dock)
{
	connect(dock, &QObject::objectNameChanged, this, &ZOZBasic::RepairOldExtraDockName);

	QAction *action = new QAction(dock->windowTitle(), ui->menuDocks);
	if (browserDockSeparator)
		ui->menuDocks->insertAction(browserDockSeparator, action);
	else
		ui->menuDocks->addAction(action);
	action->setCheckable(true);

	connect(dock->toggleViewAction(), &QAction::toggled, action, [action](bool visible) {
		bool blocked = action->blockSignals(true);
		action->setChecked(visible);
		action->blockSignals(blocked);
	});
	connect(action, &QAction::toggled, dock, [dock](bool visible) {
		bool blocked = dock->blockSignals(true);
		dock->setVisible(visible);
		dock->blockSignals(blocked);
	});

	legacyDocks.append(dock);
	legacyDockNames.append(dock->objectName());

	dock->setFeatures(ui->lockDocks->isChecked() ? noFeatures : allFeatures);

	PruneLegacyDocks(legacyDocks, legacyDockNames);
	return action;
}

void ZOZBasic::RemoveDock(const QString &name)
{
	qsizetype i = namedDockNames.indexOf(name);
	if (i >= 0) {
		namedDockNames.removeAt(i);
		std::shared_ptr<QDockWidget> dock = namedDocks.takeAt(i);
		dock.reset();
		return;
	}

	i = customDockNames.indexOf(name);
	if (i >= 0) {
		customDockNames.removeAt(i);
		if (customDocks[i])
			removeDockWidget(customDocks[i]);
		customDocks.removeAt(i);
	}
}

bool ZOZBasic::IsDockNameTaken(const QString &name)
{
	QStringList names = {"scenesDock", "sourcesDock", "mixerDock", "transitionsDock", "controlsDock", "statsDock"};
	names += legacyDockNames;
	names += namedDockNames;
	names += customDockNames;
	/* Browser docks restore their place from the saved layout by object name, so a plug-in dock must not take
	 * one of theirs. */
	for (const auto &dock : browserDocks) {
		if (dock)
			names += dock->objectName();
	}
	return names.contains(name);
}

void ZOZBasic::SetDockVisible(const QString &name, bool visible)
{
	QDockWidget *dock = nullptr;
	qsizetype i = namedDockNames.indexOf(name);
	if (i >= 0) {
		dock = namedDocks[i].get();
	} else if (name == "scenesDock") {
		dock = ui->scenesDock;
	} else if (name == "sourcesDock") {
		dock = ui->sourcesDock;
	} else if (name == "mixerDock") {
		dock = ui->mixerDock;
	} else if (name == "transitionsDock") {
		dock = ui->transitionsDock;
	} else if (name == "controlsDock") {
		dock = controlsDock;
	} else if (name == "statsDock") {
		dock = statsDock;
	}

	if (dock)
		dock->setVisible(visible);
}

void ZOZBasic::on_lockDocks_toggled(bool lock)
{
	QDockWidget::DockWidgetFeatures main = lock ? noFeatures : mainFeatures;
	QDockWidget::DockWidgetFeatures all = lock ? noFeatures : allFeatures;

	ui->scenesDock->setFeatures(main);
	ui->sourcesDock->setFeatures(main);
	ui->mixerDock->setFeatures(main);
	ui->transitionsDock->setFeatures(main);
	if (controlsDock)
		controlsDock->setFeatures(main);
	if (statsDock)
		statsDock->setFeatures(all);

	for (const auto &dock : namedDocks)
		dock->setFeatures(all);
	for (const auto &dock : customDocks) {
		if (dock)
			dock->setFeatures(all);
	}
	for (const auto &dock : browserDocks)
		dock->setFeatures(all);

	for (qsizetype i = legacyDocks.size() - 1; i >= 0; i--) {
		if (legacyDocks[i]) {
			legacyDocks[i]->setFeatures(all);
		} else {
			legacyDocks.removeAt(i);
			legacyDockNames.removeAt(i);
		}
	}
}

void ZOZBasic::on_sideDocks_toggled(bool side)
{
	if (side) {
		setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
		setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
		setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
		setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
	} else {
		setCorner(Qt::TopLeftCorner, Qt::TopDockWidgetArea);
		setCorner(Qt::TopRightCorner, Qt::TopDockWidgetArea);
		setCorner(Qt::BottomLeftCorner, Qt::BottomDockWidgetArea);
		setCorner(Qt::BottomRightCorner, Qt::BottomDockWidgetArea);
	}
}

/* Asks whether the added docks may be moved away; true for Yes. */
static bool ConfirmDockReset(QWidget *parent)
{
	QMessageBox box(QMessageBox::Question, TranslateQStr("ResetUIWarning.Title"),
			TranslateQStr("ResetUIWarning.Text"), QMessageBox::NoButton, parent);
	QPushButton *yes = box.addButton(QTStr("Yes"), QMessageBox::YesRole);
	box.addButton(QTStr("No"), QMessageBox::NoRole);
	box.exec();
	return box.clickedButton() == yes;
}

void ZOZBasic::on_resetDocks_triggered(bool force)
{
	PruneLegacyDocks(legacyDocks, legacyDockNames);

	if (!force &&
	    (!legacyDocks.isEmpty() || !namedDocks.isEmpty() || !customDocks.isEmpty() || !browserDocks.isEmpty())) {
		if (!ConfirmDockReset(this))
			return;
	}

	auto centre = [this](QDockWidget *dock) {
		dock->setVisible(true);
		dock->setFloating(true);
		dock->move(frameGeometry().topLeft() + rect().center() - dock->rect().center());
		dock->setVisible(false);
	};
	for (qsizetype i = legacyDocks.size() - 1; i >= 0; i--) {
		if (legacyDocks[i])
			centre(legacyDocks[i]);
	}
	for (qsizetype i = namedDocks.size() - 1; i >= 0; i--)
		centre(namedDocks[i].get());
	for (qsizetype i = customDocks.size() - 1; i >= 0; i--) {
		if (customDocks[i])
			centre(customDocks[i]);
	}
	for (qsizetype i = browserDocks.size() - 1; i >= 0; i--)
		centre(browserDocks[i].get());

	restoreState(initialDockLayout, 0);

	DockLayoutSizes sizes = DefaultDockLayout(width(), height());

	ui->scenesDock->setVisible(true);
	ui->sourcesDock->setVisible(true);
	ui->mixerDock->setVisible(true);
	ui->transitionsDock->setVisible(true);
	if (controlsDock)
		controlsDock->setVisible(true);
	if (statsDock) {
		statsDock->setVisible(false);
		statsDock->setFloating(true);
	}

	QList<QDockWidget *> docks = {ui->scenesDock, ui->sourcesDock, ui->mixerDock, ui->transitionsDock};
	QList<int> widths = {sizes.scenes, sizes.sources, sizes.mixer, sizes.transitions};
	QList<int> heights = {sizes.height, sizes.height, sizes.height, sizes.height};
	if (controlsDock) {
		docks.append(controlsDock);
		widths.append(sizes.controls);
		heights.append(sizes.height);
	}
	resizeDocks(docks, heights, Qt::Vertical);
	resizeDocks(docks, widths, Qt::Horizontal);

	activateWindow();
}

/* Puts a renamed registered dock's object name back; the sender is the dock. */
static void RepairDockName(QObject *sender, const QList<QPointer<QDockWidget>> &docks, const QStringList &names,
			   bool custom)
{
	if (!sender)
		return;
	bool blocked = sender->blockSignals(true);

	qsizetype found = -1;
	for (qsizetype i = 0; i < docks.size(); i++) {
		if (docks[i].data() == sender) {
			found = i;
			break;
		}
	}

	if (found >= 0) {
		QByteArray name = names[found].toUtf8();
		if (custom)
			blog(LOG_WARNING, "The custom dock '%s' got its object name restored", name.constData());
		else
			blog(LOG_WARNING, "The dock '%s' got its object name restored", name.constData());
		sender->setObjectName(names[found]);
	} else if (custom) {
		blog(LOG_WARNING, "A custom dock got its object name changed");
	} else {
		blog(LOG_WARNING, "A dock got its object name changed");
	}

	sender->blockSignals(blocked);
}

void ZOZBasic::RepairOldExtraDockName()
{
	RepairDockName(sender(), legacyDocks, legacyDockNames, false);
}

void ZOZBasic::RepairCustomExtraDockName()
{
	RepairDockName(sender(), customDocks, customDockNames, true);
}

namespace {

/* Places a floating dock over the studio when it shows where it would cover the title bar of the window around the
 * studio, or reach past its screen: its first place was worked out from the studio's own position, which inside the
 * frame is near the top of the screen. */
class FloatingDockPlacer : public QObject {
public:
	FloatingDockPlacer(QDockWidget *dock, QWidget *studio) : QObject(dock), dock(dock), studio(studio)
	{
		dock->installEventFilter(this);
	}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		if (watched == dock && event->type() == QEvent::Show && dock->isFloating() && studio) {
			/* Placed before the window system shows it (a window manager may keep the first place), and
			 * again once it is on screen. A busy window system may still leave it where it put it itself:
			 * told again a moment later, its move comes back here and is placed. */
			place();
			QMetaObject::invokeMethod(
				this, [this]() { place(); }, Qt::QueuedConnection);
			ReassertWindowPlace(dock, 1000);
		} else if (watched == dock && event->type() == QEvent::Move && dock->isFloating() &&
			   QGuiApplication::mouseButtons() == Qt::NoButton) {
			/* The window system may still move it after it showed (to where a floating dock was left, at
			 * another scale); a move of the user's, dragging it with a button held, goes where it goes. */
			QMetaObject::invokeMethod(
				this, [this]() { place(); }, Qt::QueuedConnection);
		}
		return QObject::eventFilter(watched, event);
	}

private:
	void place()
	{
		if (!dock || !studio || !dock->isFloating() || !dock->isVisible())
			return;
		QScreen *screen = studio->screen();
		const QRect area = screen ? screen->availableGeometry() : QRect();
		const QRect studioRect = ScreenRectHeldBy(studio);
		const QRect outer = studio->window()->frameGeometry();
		const QRect titleStrip(outer.left(), outer.top(), outer.width(), studioRect.top() - outer.top());
		QRect placed = dock->frameGeometry();
		const bool overTitle = !titleStrip.isEmpty() && placed.intersects(titleStrip);
		const bool offScreen = !area.isEmpty() && !area.contains(placed);
		if (!overTitle && !offScreen)
			return;
		placed.moveCenter(studioRect.center());
		if (!area.isEmpty()) {
			placed.setSize(placed.size().boundedTo(area.size()));
			placed.moveLeft(
				std::max(area.left(), std::min(placed.left(), area.right() - placed.width() + 1)));
			placed.moveTop(
				std::max(area.top(), std::min(placed.top(), area.bottom() - placed.height() + 1)));
		}
		dock->move(placed.topLeft());
	}

	QPointer<QDockWidget> dock;
	QPointer<QWidget> studio;
};

} // namespace

void ZOZBasic::RestoreDockState()
{
	/* Once per dock (the dock state is restored again on a profile change); the placer has no meta-object of its
	 * own, so a search for it by type would find any child. */
	if (statsDock && !statsDock->property("floatingPlacer").toBool()) {
		statsDock->setProperty("floatingPlacer", true);
		new FloatingDockPlacer(statsDock, this);
	}
	config_t *userConfig = App()->GetUserConfig();
	const char *state = userConfig ? cfg::get_string(userConfig, user_ini::BasicWindow::DockState) : nullptr;
	if (!state || !*state || !restoreState(QByteArray::fromBase64(QByteArray(state)), 0))
		on_resetDocks_triggered(true);
}
