/* The main window's system tray: the icon, its menu of output actions, balloons, and the output activity shown on
 * the icon and the taskbar. */

#include "ZOZBasic.hpp"
#include "app/ZOZApp.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <desktop-features.hpp>
#include <util/config-file.h>

#include <QAction>
#include <QMenu>

namespace {

/* The theme's icon of that name, else the program's own picture. */
QIcon TrayIcon(const char *themeName, const char *resource)
{
	return QIcon::fromTheme(themeName, QIcon(resource));
}

} // namespace

// Builds the menu once; later calls return at the first test, so no action is added or connected
// twice. UpdateSystemTray calls this before it decides on an icon, so the sysTray actions exist
// even when the tray is switched off.
void ZOZBasic::SetupTrayMenu()
{
	if (trayMenu)
		return;
	trayMenu = new QMenu(this);
	QAction *showHide = trayMenu->addAction(TranslateQStr("Basic.SystemTray.Show"));
	connect(showHide, &QAction::triggered, this, &ZOZBasic::ToggleShowHide);
	// The window can be shown or hidden by other routes, so the label is worked out afresh each
	// time the menu opens.
	connect(trayMenu, &QMenu::aboutToShow, this, [this, showHide]() {
		showHide->setText(TranslateQStr(isVisible() ? "Basic.SystemTray.Hide" : "Basic.SystemTray.Show"));
	});
	trayMenu->addSeparator();

	sysTrayStream = trayMenu->addAction(TranslateQStr("Basic.Main.StartStreaming"));
	connect(sysTrayStream, &QAction::triggered, this, &ZOZBasic::StreamActionTriggered);
	sysTrayRecord = trayMenu->addAction(TranslateQStr("Basic.Main.StartRecording"));
	connect(sysTrayRecord, &QAction::triggered, this, &ZOZBasic::RecordActionTriggered);
	sysTrayReplayBuffer = trayMenu->addAction(TranslateQStr("Basic.Main.StartReplayBuffer"));
	// This is only the starting state, and a null outputHandler leaves the action disabled. Later
	// changes arrive through ReplayBufEnabled, connected below.
	sysTrayReplayBuffer->setEnabled(outputHandler && outputHandler->replayBuffer);
	connect(sysTrayReplayBuffer, &QAction::triggered, this, &ZOZBasic::ReplayBufferActionTriggered);
	sysTrayVirtualCam = trayMenu->addAction(TranslateQStr("Basic.Main.StartVirtualCam"));
	sysTrayVirtualCam->setVisible(vcamAvailable);
	connect(sysTrayVirtualCam, &QAction::triggered, this, &ZOZBasic::VirtualCamActionTriggered);
	connect(this, &ZOZBasic::ReplayBufEnabled, sysTrayReplayBuffer, &QAction::setEnabled);

	trayMenu->addSeparator();
	// Exit closes the window, so it passes through the normal close event, which can still be
	// refused.
	connect(trayMenu->addAction(TranslateQStr("Exit")), &QAction::triggered, this, &ZOZBasic::close);
}

void ZOZBasic::UpdateSystemTray()
{
	SetupTrayMenu();
	config_t *userConfig = UserConfig();
	bool wanted = QSystemTrayIcon::isSystemTrayAvailable() && userConfig &&
		      cfg::get_bool(userConfig, user_ini::BasicWindow::SysTrayEnabled);
	if (!wanted) {
		// The icon is hidden, not deleted, so switching the tray on again reuses it with its menu
		// and connection.
		if (trayIcon)
			trayIcon->hide();
		return;
	}
	if (!trayIcon) {
		trayIcon = new QSystemTrayIcon(this);
		trayIcon->setToolTip(QStringLiteral("tavixlive"));
		trayIcon->setContextMenu(trayMenu);
		connect(trayIcon, &QSystemTrayIcon::activated, this, &ZOZBasic::IconActivated);
	}
	trayIcon->show();
	// This must follow show(), because ShowOutputActivity skips a hidden icon. With outputs active
	// and the paused flag set the state is 2; with none active it is 0, whatever the flag says.
	ShowOutputActivity(OutputsActive() ? (recordingPausedFlag ? 2 : 1) : 0);
}

void ZOZBasic::IconActivated(QSystemTrayIcon::ActivationReason reason)
{
	if (reason == QSystemTrayIcon::Trigger)
		ToggleShowHide();
}

void ZOZBasic::ShowTrayMessage(const QString &text, QSystemTrayIcon::MessageIcon icon)
{
	// The balloon timeout is in milliseconds, so 10 seconds. Without a visible icon the message is
	// dropped.
	if (trayIcon && trayIcon->isVisible() && QSystemTrayIcon::supportsMessages())
		trayIcon->showMessage(QStringLiteral("tavixlive"), text, icon, 10000);
}

void ZOZBasic::ShowOutputActivity(int state)
{
	// Set before the icon test, so the taskbar shows activity even without a tray icon.
	SetTaskbarOverlayState(state);
	if (!trayIcon || !trayIcon->isVisible())
		return;
	if (state == 2)
		trayIcon->setIcon(TrayIcon("zoz-tray-paused", ":/res/images/zoz_paused.png"));
	else if (state == 1)
		trayIcon->setIcon(TrayIcon("zoz-tray-active", ":/res/images/tray_active.png"));
	else
		trayIcon->setIcon(TrayIcon("zoz-tray", ":/res/images/zoz.png"));
}
