/* The main window's small slots: edit menu, window and help actions, preview switches, output state and scenes. */

#include "ZOZBasic.hpp"
#include "ZOZBasicStats.hpp"
#include "ZOZBasicStatusBar.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "app/logging.hpp"
#include "dialogs/ZOZAbout.hpp"
#include "net/WebLinks.hpp"
#include "app/WebLinkSettings.hpp"
#include "util/message-boxes.hpp"
#include "util/window-helpers.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-missing-files.h>
#include <util/base.h>

#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

/* Opens the address of the setting [Links] `name` (followed by `suffix`); says so and opens nothing when it is not
 * set. */
static void OpenConfiguredLink(QWidget *parent, const char *name, const QString &suffix = QString())
{
	QString address = ConfiguredWebLink(name);
	if (address.isEmpty()) {
		ShowWebLinkNotConfigured(parent, name);
		return;
	}
	// A single slash joins the two parts: "base" and "1.2" give "base/1.2", and "base/" gives the
	// same. A suffix that begins with a slash would end up with two.
	if (!suffix.isEmpty())
		address += (address.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/")) + suffix;
	OpenWebLink(QUrl(address));
}

/* ---- edit menu, clipboard and filters ---- */

/* ---- hotkeys ---- */

void ZOZBasic::ProcessHotkey(zoz_hotkey_id id, bool pressed)
{
	zoz_hotkey_trigger_routed_callback(id, pressed);
}

void ZOZBasic::ResetStatsHotkey()
{
	// findChildren searches the whole object tree below this window. The stats dock is searched
	// separately below, which reaches its widgets when the dock is not part of that tree; when it
	// is, they are reset twice.
	for (ZOZBasicStats *stats : findChildren<ZOZBasicStats *>())
		stats->Reset();
	if (statsDock) {
		for (ZOZBasicStats *stats : statsDock->findChildren<ZOZBasicStats *>())
			stats->Reset();
	}
}

/* ---- source-type icons ---- */

void ZOZBasic::SetImageIcon(const QIcon &icon)
{
	imageIcon = icon;
}
void ZOZBasic::SetColorIcon(const QIcon &icon)
{
	colorIcon = icon;
}
void ZOZBasic::SetSlideshowIcon(const QIcon &icon)
{
	slideshowIcon = icon;
}
void ZOZBasic::SetAudioInputIcon(const QIcon &icon)
{
	audioInputIcon = icon;
}
void ZOZBasic::SetAudioOutputIcon(const QIcon &icon)
{
	audioOutputIcon = icon;
}
void ZOZBasic::SetDesktopCapIcon(const QIcon &icon)
{
	desktopCapIcon = icon;
}
void ZOZBasic::SetWindowCapIcon(const QIcon &icon)
{
	windowCapIcon = icon;
}
void ZOZBasic::SetGameCapIcon(const QIcon &icon)
{
	gameCapIcon = icon;
}
void ZOZBasic::SetCameraIcon(const QIcon &icon)
{
	cameraIcon = icon;
}
void ZOZBasic::SetTextIcon(const QIcon &icon)
{
	textIcon = icon;
}
void ZOZBasic::SetMediaIcon(const QIcon &icon)
{
	mediaIcon = icon;
}
void ZOZBasic::SetBrowserIcon(const QIcon &icon)
{
	browserIcon = icon;
}
void ZOZBasic::SetGroupIcon(const QIcon &icon)
{
	groupIcon = icon;
}
void ZOZBasic::SetSceneIcon(const QIcon &icon)
{
	sceneIcon = icon;
}
void ZOZBasic::SetDefaultIcon(const QIcon &icon)
{
	defaultIcon = icon;
}
void ZOZBasic::SetAudioProcessOutputIcon(const QIcon &icon)
{
	audioProcessOutputIcon = icon;
}

/* ---- window, view and help actions ---- */

void ZOZBasic::ToggleAlwaysOnTop()
{
	// The window's real state decides, not the action's check mark, because a click on a checkable
	// action has already flipped the mark before this runs.
	bool onTop = IsWindowAlwaysOnTop(this);
	ui->actionAlwaysOnTop->setChecked(!onTop);
	SetWindowAlwaysOnTop(this, !onTop);
	// Changing the flags of a Qt window hides it, so it has to be shown again after the switch.
	show();
}

// Qt's generated setup code connects slots named on_, object name, signal name by that name alone.
// Renaming such a slot or its object in the form breaks the link without a compile error.
void ZOZBasic::on_actionShowAbout_triggered()
{
	// The dialog deletes itself on close through the attribute set below, so this test needs a
	// member that turns null with it, as a guarded pointer does. Closing the earlier dialog first
	// keeps one about box at a time.
	if (aboutDialog)
		aboutDialog->close();
	/* No supporters address is configured, so the dialog shows no supporters list. */
	AboutSettings settings;
	settings.dataDirs << QStringLiteral(TAVIX_DATA_DIR);
	aboutDialog = new ZOZAbout(this, nullptr, settings);
	aboutDialog->show();
	aboutDialog->setAttribute(Qt::WA_DeleteOnClose, true);
}

void ZOZBasic::on_actionFullscreenInterface_triggered()
{
	/* Inside the service frame this window is a child: the frame is what goes full screen. */
	QWidget *top = window();
	if (top->isFullScreen())
		top->showNormal();
	else
		top->showFullScreen();
}

void ZOZBasic::on_actionShowMacPermissions_triggered() {}

/* Opens a folder under the configuration root in the file manager; nothing when its path cannot be built. */
static void OpenConfigFolder(const char *name)
{
	char path[512];
	int len = GetAppConfigPath(path, sizeof(path), name);
	if (len <= 0 || !*path)
		return;
	// fromLocalFile is needed because the path is no URL yet: parsed directly, a Windows drive
	// letter would be read as the scheme.
	QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

void ZOZBasic::on_actionShowLogs_triggered()
{
	OpenConfigFolder("tavixlive/logs");
}

void ZOZBasic::on_actionUploadCurrentLog_triggered()
{
	UploadLogFile("tavixlive/logs", currentLogName.c_str(), false);
}

void ZOZBasic::on_actionUploadLastLog_triggered()
{
	UploadLogFile("tavixlive/logs", lastLogName.c_str(), false);
}

void ZOZBasic::on_actionCheckForUpdates_triggered()
{
	StartUpdateCheck(true);
}

void ZOZBasic::on_actionRepair_triggered()
{
	RunUpdateThread(false, true);
}

void ZOZBasic::on_actionShowWhatsNew_triggered()
{
	StartWhatsNewCheck(true);
}

void ZOZBasic::on_actionShowCrashLogs_triggered()
{
	OpenConfigFolder("tavixlive/crashes");
}

void ZOZBasic::on_actionUploadLastCrashLog_triggered()
{
	UploadLogFile("tavixlive/crashes", lastCrashLogName.c_str(), true);
}

void ZOZBasic::on_actionHelpPortal_triggered()
{
	OpenConfiguredLink(this, "HelpPortalUrl");
}

void ZOZBasic::on_actionWebsite_triggered()
{
	OpenConfiguredLink(this, "WebsiteUrl");
}

void ZOZBasic::on_actionDiscord_triggered()
{
	OpenConfiguredLink(this, "CommunityUrl");
}

void ZOZBasic::on_actionReleaseNotes_triggered()
{
	OpenConfiguredLink(this, "ReleasesUrl", QString::fromUtf8(zoz_get_version_string()));
}

void ZOZBasic::on_actionAlwaysOnTop_triggered()
{
	// Queued, so the toggle runs from the event loop once this trigger has finished, as it changes
	// the check mark of the same action and shows the window again. The method is looked up by
	// name at run time and must stay invokable.
	QMetaObject::invokeMethod(this, "ToggleAlwaysOnTop", Qt::QueuedConnection);
}

void ZOZBasic::on_toggleListboxToolbars_toggled(bool visible)
{
	ui->sourcesToolbar->setVisible(visible);
	ui->scenesToolbar->setVisible(visible);
	ui->mixerToolbar->setVisible(visible);
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::ShowListboxToolbars, visible);
}

void ZOZBasic::on_toggleStatusBar_toggled(bool visible)
{
	ui->statusbar->setVisible(visible);
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::ShowStatusBar, visible);
}

void ZOZBasic::on_resetUI_triggered()
{
	on_resetDocks_triggered(false);
	// setChecked emits toggled when the state changes, so slots such as on_toggleStatusBar_toggled
	// apply and store the value. An entry that is already checked runs nothing.
	ui->toggleListboxToolbars->setChecked(true);
	ui->toggleContextBar->setChecked(true);
	ui->toggleSourceIcons->setChecked(true);
	ui->toggleStatusBar->setChecked(true);
	// setChecked does not emit triggered, so grid mode is switched off and stored by hand here
	// instead of relying on a slot of the list mode action.
	ui->scenes->SetGridMode(false);
	ui->actionSceneListMode->setChecked(true);
	if (config_t *userConfig = App()->GetUserConfig())
		cfg::set_bool(userConfig, user_ini::BasicWindow::gridMode, false);
}

void ZOZBasic::updateCheckFinished()
{
	ui->actionCheckForUpdates->setEnabled(true);
	ui->actionRepair->setEnabled(true);
}

/* ---- preview ---- */

void ZOZBasic::on_previewXScrollBar_valueChanged(int value)
{
	emit PreviewXScrollBarMoved(value);
}

void ZOZBasic::on_previewYScrollBar_valueChanged(int value)
{
	emit PreviewYScrollBarMoved(value);
}

void ZOZBasic::PreviewScalingModeChanged(int value)
{
	// The value is a position: 0 window, 1 canvas, 2 output. The list that sends it must keep this
	// order; other values, such as -1, leave the scaling as it is.
	switch (value) {
	case 0:
		on_actionScaleWindow_triggered();
		break;
	case 1:
		on_actionScaleCanvas_triggered();
		break;
	case 2:
		on_actionScaleOutput_triggered();
		break;
	default:
		break;
	}
}

void ZOZBasic::EnablePreview()
{
	// While studio mode is active the call is ignored, so neither the flag nor the display
	// changes. DisablePreview follows the same rule.
	if (studioModeActive)
		return;
	previewDisplayEnabled = true;
	EnablePreviewDisplay(true);
}

void ZOZBasic::DisablePreview()
{
	if (studioModeActive)
		return;
	previewDisplayEnabled = false;
	EnablePreviewDisplay(false);
}

void ZOZBasic::on_actionLockPreview_triggered()
{
	ui->preview->SetLocked(!ui->preview->Locked());
	ui->actionLockPreview->setChecked(ui->preview->Locked());
}

void ZOZBasic::on_preview_customContextMenuRequested()
{
	// A row of -1, meaning no item, still gives a menu, with the preview section but without the
	// item entries.
	CreateSourcePopupMenu(GetTopSelectedSourceItem(), true);
}

void ZOZBasic::EnablePreviewDisplay(bool enable)
{
	// The display can be missing; then just the widgets are switched. The container and the
	// placeholder are shown in opposite states. This method leaves previewDisplayEnabled alone, so
	// its callers set the flag first.
	if (zoz_display_t *display = ui->preview->GetDisplay())
		zoz_display_set_enabled(display, enable);
	ui->previewContainer->setVisible(enable);
	ui->previewDisabledWidget->setVisible(!enable);
}

// Studio mode is not tested here; the preview's context menu greys out the entry that calls this
// while preview-program mode is on.
void ZOZBasic::TogglePreview()
{
	previewDisplayEnabled = !previewDisplayEnabled;
	EnablePreviewDisplay(previewDisplayEnabled);
}

/* ---- projectors ---- */

void ZOZBasic::on_multiviewProjectorWindowed_triggered()
{
	OpenProjector(nullptr, -1, ProjectorType::Multiview);
}

void ZOZBasic::OpenPreviewWindow()
{
	OpenProjector(nullptr, -1, ProjectorType::Preview);
}

void ZOZBasic::OpenStudioProgramWindow()
{
	OpenProjector(nullptr, -1, ProjectorType::StudioProgram);
}

/* ---- recording ---- */

/* ---- replay buffer ---- */

/* ---- saving ---- */

/* ---- sources and scene items ---- */

/* ---- scenes list ---- */

/* ---- streaming ---- */

/* ---- studio mode and tray ---- */

/* ---- transitions ---- */

/* ---- virtual camera ---- */

/* ---- audio mixer and broadcast ---- */

static bool UnhideAudioControl(void *param, zoz_source_t *source)
{
	// The enumeration takes a plain function, so the window arrives through param. Returning true
	// asks it to go on to the next source.
	static_cast<ZOZBasic *>(param)->UnhideAllAudioControlsCallback(source);
	return true;
}

void ZOZBasic::UnhideAllAudioControls()
{
	zoz_enum_sources(UnhideAudioControl, this);
}

void ZOZBasic::SetupBroadcast() {}

void ZOZBasic::ShowStatusMessage(const QString &message)
{
	ui->statusbar->clearMessage();
	ui->statusbar->showMessage(message, 10000);
}
