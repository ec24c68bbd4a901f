/* The main window's tool windows (one of each kind at a time), the settings dialog, restarts, the settings and
 * profile folders, hiding and showing with the child dialogs, and right-clicks on the window's free space. */

#include "ZOZBasic.hpp"
#include "ZOZBasicStats.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "dialogs/ZOZBasicAdvAudio.hpp"
#include "dialogs/ZOZBasicFilters.hpp"
#include "dialogs/ZOZBasicInteraction.hpp"
#include "dialogs/ZOZBasicProperties.hpp"
#include "settings/ZOZBasicSettings.hpp"
#include "dialogs/ZOZBasicTransform.hpp"
#include "components/ZOZMessageBox.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "util/blocking-func.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>

#include <QDesktopServices>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

/* ---- source windows ---- */

/* Asks the open window behind `window` to close; false when it refuses. */
static bool CloseOpenWindow(QPointer<QWidget> &window)
{
	// The pointer clears itself when a window is deleted on closing, so null means nothing is
	// open.
	if (!window)
		return true;
	return window->close();
}

/* Shows a freshly made tool window that deletes itself when closed. */
static void ShowToolWindow(QWidget *window)
{
	window->show();
	window->setAttribute(Qt::WA_DeleteOnClose, true);
}

void ZOZBasic::ShowInteractionWindow(zoz_source_t *source)
{
	// When the open window refuses to close, it stays and no second one is made.
	if (!CloseOpenWindow(interactionWindow))
		return;
	interactionWindow = new ZOZBasicInteraction(this, ZOZSource(source));
	ShowToolWindow(interactionWindow);
}

void ZOZBasic::ShowFiltersWindow(zoz_source_t *source)
{
	if (!CloseOpenWindow(filtersWindow))
		return;
	filtersWindow = new ZOZBasicFilters(*this, this, ZOZSource(source));
	ShowToolWindow(filtersWindow);
}

void ZOZBasic::ShowPropertiesWindow(zoz_source_t *source)
{
	if (!CloseOpenWindow(propertiesWindow))
		return;

	// A null source, or one without an id, is treated as an empty type.
	const char *id = source ? zoz_source_get_id(source) : nullptr;
	QString type = QString::fromUtf8(id ? id : "");
	if (ServiceState::instance()->isOwnSourceType(type)) {
		/* The service frame edits its own source types in a window of its own. */
		emit SignalDispatcher::instance()->visibleTavixSource(type, true);
		return;
	}
	// Listeners hear of ordinary types too, with false, before the properties dialog opens.
	emit SignalDispatcher::instance()->visibleTavixSource(type, false);

	propertiesWindow = new ZOZBasicProperties(*this, this, ZOZSource(source));
	ShowToolWindow(propertiesWindow);
}

void ZOZBasic::ShowEditTransformWindow(zoz_sceneitem_t *item)
{
	/* Unlike the source windows, a transform window that will not close is replaced anyway. */
	if (transformWindow)
		transformWindow->close();

	auto *window = new ZOZBasicTransform(*this, ZOZSceneItem(item), this);
	transformWindow = window;
	// The window is told when another scene is chosen; the connection ends with the window.
	connect(ui->scenes, &QListWidget::currentItemChanged, window, &ZOZBasicTransform::OnSceneChanged);
	ShowToolWindow(window);
}

/* ---- other windows ---- */

void ZOZBasic::on_actionAdvAudioProperties_triggered()
{
	if (advAudioWindow) {
		advAudioWindow->raise();
		return;
	}

	config_t *userConfig = App()->GetUserConfig();
	bool iconsVisible = userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::ShowSourceIcons);

	auto *window = new ZOZBasicAdvAudio(*this, this);
	advAudioWindow = window;
	ShowToolWindow(window);
	window->SetIconsVisible(iconsVisible);
}

void ZOZBasic::on_actionMixerToolbarAdvAudio_triggered()
{
	on_actionAdvAudioProperties_triggered();
}

void ZOZBasic::on_stats_triggered()
{
	if (statsWindow) {
		statsWindow->show();
		statsWindow->raise();
		return;
	}

	// Made without a parent, so ScanChildDialogs, which searches this window's children, does not
	// find it and hiding the main window leaves it alone.
	auto *stats = new ZOZBasicStats(nullptr, true);
	stats->show();
	statsWindow = stats;
}

/* ---- settings and restarts ---- */

void ZOZBasic::SetOutputsAllowed(bool allowed)
{
	// Calls nest: after two calls with false it takes two with true to bring the count back to 0.
	// A surplus true is clamped, so it cannot cancel a later false.
	if (!allowed) {
		outputsDisabledCount++;
		return;
	}
	if (--outputsDisabledCount < 0)
		outputsDisabledCount = 0;
}

void ZOZBasic::on_action_Settings_triggered()
{
	static bool settingsRunning = false;

	// While the count is not zero the action tries itself again every second, so the dialog opens
	// late, not never.
	if (blocking_func_count.load() != 0) {
		/* A blocking call runs its own event loop: a modal dialog now would nest inside it. */
		QTimer::singleShot(1000, this, &ZOZBasic::on_action_Settings_triggered);
		return;
	}

	// exec runs an event loop in which the action can fire again; the static flag turns such a
	// second call away.
	if (settingsRunning)
		return;
	settingsRunning = true;
	{
		// The block destroys the dialog before the restart question is put.
		ZOZBasicSettings settings(*this, this);
		settings.exec();
	}
	settingsRunning = false;

	// Yes closes the window with the flag still set; No clears it, so that a later close does not
	// ask for a restart.
	if (restartRequested) {
		QMessageBox::StandardButton button =
			ZOZMessageBox::question(this, QTStr("Restart"), QTStr("NeedsRestart"),
						QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		if (button == QMessageBox::Yes)
			close();
		else
			restartRequested = false;
	}
}

void ZOZBasic::on_actionRestartSafe_triggered()
{
	bool safeMode = launchOptions.safeMode;
	QMessageBox::StandardButton button = ZOZMessageBox::question(
		this, QTStr("Restart"), QTStr(safeMode ? "SafeMode.RestartNormal" : "SafeMode.Restart"),
		QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (button != QMessageBox::Yes)
		return;

	// The restart goes to the opposite mode, so exactly one of the two flags is set: from safe
	// mode the plain restart, otherwise the safe one. Both are in place before close is called.
	restartRequested = safeMode;
	restartSafeRequested = !safeMode;
	close();
}

/* ---- folders ---- */

void ZOZBasic::on_actionShowSettingsFolder_triggered()
{
	std::string path = GetAppConfigPathString("tavixlive");
	if (path.empty())
		return;
	QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void ZOZBasic::on_actionShowProfileFolder_triggered()
{
	// Looking up the profile can throw std::invalid_argument; that is logged and no folder is
	// opened.
	try {
		const ZOZProfile &profile = GetCurrentProfile();
		QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(profile.path)));
	} catch (const std::invalid_argument &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

/* ---- hiding and showing ---- */

void ZOZBasic::ScanChildDialogs()
{
	// All three lists are rebuilt from the window's children. A QMessageBox is also a QDialog, so
	// a visible box stands in two of them.
	visibleDialogs.clear();
	modalDialogs.clear();
	visibleMsgBoxes.clear();

	for (QDialog *dialog : findChildren<QDialog *>()) {
		if (dialog->isVisible())
			visibleDialogs.append(dialog);
		// Visibility is not tested here: a modal dialog counts even while hidden.
		if (dialog->windowModality() != Qt::NonModal)
			modalDialogs.append(dialog);
	}
	for (QMessageBox *box : findChildren<QMessageBox *>()) {
		if (box->isVisible())
			visibleMsgBoxes.append(box);
	}
}

void ZOZBasic::ToggleShowHide()
{
	// The scan runs on the way to hiding, and SetShowing then hides the dialogs it listed. On the
	// way back the old lists are kept, since they say what to show again.
	bool showing = isVisible();
	if (showing) {
		/* A modal dialog or a message box keeps the window up. */
		ScanChildDialogs();
		if (!modalDialogs.isEmpty() || !visibleMsgBoxes.isEmpty())
			return;
	}
	SetShowing(!showing);
}

void ZOZBasic::SetShowing(bool showing)
{
	if (!showing && isVisible()) {
		// The geometry is stored before anything is hidden, so the next start finds the window's
		// last visible place.
		if (config_t *userConfig = App()->GetUserConfig())
			cfg::set_string(userConfig, user_ini::BasicWindow::geometry,
					saveGeometry().toBase64().constData());

		hiddenDialogPositions.clear();
		for (const QPointer<QDialog> &dialog : visibleDialogs) {
			/* Keep the positions aligned with the list: a dialog deleted since the scan holds a place. */
			hiddenDialogPositions.append(dialog ? dialog->pos() : QPoint());
			if (dialog)
				dialog->hide();
		}

		// Hiding waits for the event loop, so the dialogs are handled and the preview is stopped
		// first.
		QTimer::singleShot(0, this, &ZOZBasic::hide);

		if (previewDisplayEnabled)
			EnablePreviewDisplay(false);
	} else if (showing && !isVisible()) {
		QTimer::singleShot(0, this, &ZOZBasic::show);

		if (previewDisplayEnabled)
			EnablePreviewDisplay(true);

		raise();
		activateWindow();

		for (qsizetype i = 0; i < visibleDialogs.size(); i++) {
			QDialog *dialog = visibleDialogs[i];
			if (!dialog)
				continue;
			// The lists are paired by index; one scanned afresh without a hide may be longer than
			// the positions, and its extra dialogs are shown without being moved.
			if (i < hiddenDialogPositions.size())
				dialog->move(hiddenDialogPositions[i]);
			dialog->show();
		}

		config_t *userConfig = App()->GetUserConfig();
		// Clears the minimized state, so a window that had been minimized to the tray comes back
		// open.
		if (userConfig && cfg::get_bool(userConfig, user_ini::BasicWindow::SysTrayMinimizeToTray))
			setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
	}
}

/* ---- right-click on the window's free space ---- */

void ZOZBasic::on_ZOZBasic_customContextMenuRequested(const QPoint &pos)
{
	QWidget *child = childAt(pos);
	QPoint globalPos = mapToGlobal(pos);

	// No child under the pointer means free space, where the docks menu opens.
	if (!child) {
		ui->menuDocks->exec(globalPos);
		return;
	}

	QString className = QString::fromUtf8(child->metaObject()->className());
	QString name = child->objectName();
	// Acts on a widget whose class name contains "Dock" and that has an object name; a click on a
	// widget inside a dock finds that widget and is left to it. The scene and source lists are
	// then asked through their own context menu signals.
	if (!className.contains("Dock") || name.isEmpty())
		return;

	if (name == QStringLiteral("scenesDock"))
		emit ui->scenes->customContextMenuRequested(globalPos);
	else if (name == QStringLiteral("sourcesDock"))
		emit ui->sources->customContextMenuRequested(globalPos);
	else if (name == QStringLiteral("mixerDock"))
		StackedMixerAreaContextMenuRequested();
}
