/* The main window's small slots: edit menu, window and help actions, preview switches, output state and scenes. */

#include "ZOZBasic.hpp"
#include "ZOZBasicStats.hpp"
#include "ZOZBasicStatusBar.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "app/config-paths.hpp"
#include "app/logging.hpp"
#include "dialogs/ZOZAbout.hpp"
#include "util/message-boxes.hpp"
#include "util/window-helpers.hpp"

#include <zoz-missing-files.h>
#include <util/base.h>

#include <QCursor>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

/* Addresses of the help portal, web site, community chat and release notes. */
static const char *const helpPortalUrl = "https://tavixlive.example/help";
static const char *const websiteUrl = "https://tavixlive.example/";
static const char *const communityUrl = "https://tavixlive.example/community";
static const char *const releasesUrl = "https://tavixlive.example/releases";

static void OpenUrl(const QString &url)
{
	QDesktopServices::openUrl(QUrl(url));
}

/* ---- edit menu, clipboard and filters ---- */

void ZOZBasic::on_actionCopyFilters_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
	copyFiltersSource = ZOZGetWeakRef(zoz_sceneitem_get_source(item));
	ui->actionPasteFilters->setEnabled(true);
}

void ZOZBasic::on_actionPasteFilters_triggered()
{
	ZOZSource source = ZOZGetStrongRef(copyFiltersSource);
	ZOZSceneItem item = GetCurrentSceneItem();
	ZOZSource dstSource = item ? ZOZSource(zoz_sceneitem_get_source(item)) : ZOZSource();
	SourcePasteFilters(source, dstSource);
}

void ZOZBasic::on_actionCopyTransform_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (!item)
		return;
	zoz_sceneitem_get_info2(item, &copiedTransformInfo);
	zoz_sceneitem_get_crop(item, &copiedCropInfo);
	ui->actionPasteTransform->setEnabled(true);
	hasCopiedTransform = true;
}

/* ---- hotkeys ---- */

void ZOZBasic::ProcessHotkey(zoz_hotkey_id id, bool pressed)
{
	zoz_hotkey_trigger_routed_callback(id, pressed);
}

void ZOZBasic::ResetStatsHotkey()
{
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
	bool onTop = IsWindowAlwaysOnTop(this);
	ui->actionAlwaysOnTop->setChecked(!onTop);
	SetWindowAlwaysOnTop(this, !onTop);
	show();
}

void ZOZBasic::on_actionShowAbout_triggered()
{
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
	if (isFullScreen())
		showNormal();
	else
		showFullScreen();
}

void ZOZBasic::on_actionShowMacPermissions_triggered() {}

/* Opens a folder under the configuration root in the file manager; nothing when its path cannot be built. */
static void OpenConfigFolder(const char *name)
{
	char path[512];
	int len = GetAppConfigPath(path, sizeof(path), name);
	if (len <= 0 || !*path)
		return;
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
	/* Without the browser panel there is nowhere to show the page. */
	if (whatsNewFetchThread && whatsNewFetchThread->isRunning())
		return;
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
	OpenUrl(QString::fromUtf8(helpPortalUrl));
}

void ZOZBasic::on_actionWebsite_triggered()
{
	OpenUrl(QString::fromUtf8(websiteUrl));
}

void ZOZBasic::on_actionDiscord_triggered()
{
	OpenUrl(QString::fromUtf8(communityUrl));
}

void ZOZBasic::on_actionReleaseNotes_triggered()
{
	OpenUrl(QStringLiteral("%1/%2").arg(QString::fromUtf8(releasesUrl),
					    QString::fromUtf8(zoz_get_version_string())));
}

void ZOZBasic::on_actionAlwaysOnTop_triggered()
{
	QMetaObject::invokeMethod(this, "ToggleAlwaysOnTop", Qt::QueuedConnection);
}

void ZOZBasic::on_toggleListboxToolbars_toggled(bool visible)
{
	ui->sourcesToolbar->setVisible(visible);
	ui->scenesToolbar->setVisible(visible);
	ui->mixerToolbar->setVisible(visible);
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "ShowListboxToolbars", visible);
}

void ZOZBasic::on_toggleStatusBar_toggled(bool visible)
{
	ui->statusbar->setVisible(visible);
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "ShowStatusBar", visible);
}

void ZOZBasic::on_resetUI_triggered()
{
	on_resetDocks_triggered(false);
	ui->toggleListboxToolbars->setChecked(true);
	ui->toggleContextBar->setChecked(true);
	ui->toggleSourceIcons->setChecked(true);
	ui->toggleStatusBar->setChecked(true);
	ui->scenes->SetGridMode(false);
	ui->actionSceneListMode->setChecked(true);
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "gridMode", false);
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
	CreateSourcePopupMenu(GetTopSelectedSourceItem(), true);
}

void ZOZBasic::EnablePreviewDisplay(bool enable)
{
	if (zoz_display_t *display = ui->preview->GetDisplay())
		zoz_display_set_enabled(display, enable);
	ui->previewContainer->setVisible(enable);
	ui->previewDisabledWidget->setVisible(!enable);
}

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

void ZOZBasic::on_actionShow_Recordings_triggered()
{
	config_t *config = Config();
	if (!config)
		return;
	const char *mode = config_get_string(config, "Output", "Mode");
	const char *path;
	if (mode && strcmp(mode, "Advanced") == 0) {
		const char *type = config_get_string(config, "AdvOut", "RecType");
		path = config_get_string(config, "AdvOut",
					 type && strcmp(type, "Standard") == 0 ? "RecFilePath" : "FFFilePath");
	} else {
		path = config_get_string(config, "SimpleOutput", "FilePath");
	}
	if (path && *path)
		QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path)));
}

void ZOZBasic::RecordStopping()
{
	emit RecordingStopping();
	recordingStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_RECORDING_STOPPING);
}

void ZOZBasic::RecordingFileChanged(QString lastRecordingPath)
{
	QString text = TranslateQStr("Basic.StatusBar.RecordingSavedTo");
	text.replace("%1", lastRecordingPath);
	ShowStatusMessage(text);
	AutoRemuxRecording(lastRecordingPath, true);
}

bool ZOZBasic::RecordingActive()
{
	return outputHandler && outputHandler->RecordingActive();
}

/* ---- replay buffer ---- */

void ZOZBasic::StopReplayBuffer()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	SaveProject();
	if (outputHandler->ReplayBufferActive())
		outputHandler->StopReplayBuffer(replayBufferStopping);
	OnOutputDeactivated();
}

void ZOZBasic::ReplayBufferStart()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	emit ReplayBufStarted();
	replayBufferStopping = false;
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STARTED);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Replay Buffer Start ===========================================");
}

void ZOZBasic::ReplayBufferStopping()
{
	if (!outputHandler || !outputHandler->ReplayBufferOutput())
		return;
	emit ReplayBufStopping();
	replayBufferStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_REPLAY_BUFFER_STOPPING);
}

bool ZOZBasic::ReplayBufferActive()
{
	return outputHandler && outputHandler->ReplayBufferActive();
}

/* ---- saving ---- */

void ZOZBasic::DeferSaveBegin()
{
	saveSuppressionCount.fetch_add(1);
}

void ZOZBasic::DeferSaveEnd()
{
	/* An unbalanced end (a plug-in calling it once too often) must not push the count below zero: that would
	 * stop saving for the rest of the run. */
	int count = saveSuppressionCount.load();
	do {
		if (count <= 0) {
			blog(LOG_WARNING, "DeferSaveEnd called without a matching DeferSaveBegin");
			return;
		}
	} while (!saveSuppressionCount.compare_exchange_weak(count, count - 1));

	if (count == 1)
		SaveProject();
}

static bool CollectMissingFiles(void *param, zoz_source_t *source)
{
	zoz_missing_files_t *sourceFiles = zoz_source_get_missing_files(source);
	if (sourceFiles) {
		zoz_missing_files_append(static_cast<zoz_missing_files_t *>(param), sourceFiles);
		zoz_missing_files_destroy(sourceFiles);
	}
	return true;
}

void ZOZBasic::on_actionShowMissingFiles_triggered()
{
	zoz_missing_files_t *files = zoz_missing_files_create();
	zoz_enum_all_sources(CollectMissingFiles, files);
	ShowMissingFilesDialog(files);
}

/* ---- sources and scene items ---- */

void ZOZBasic::ReorderSources(ZOZScene scene)
{
	if (scene.Get() != GetCurrentScene() || ui->sources->IgnoreReorder())
		return;
	ui->sources->GetStm()->ReorderItems();
	SaveProject();
}

void ZOZBasic::RefreshSources(ZOZScene scene)
{
	if (scene.Get() != GetCurrentScene() || ui->sources->IgnoreReorder())
		return;
	ui->sources->GetStm()->RefreshFromCurrentScene();
	SaveProject();
}

void ZOZBasic::on_actionEditTransform_triggered()
{
	ZOZSceneItem item = GetCurrentSceneItem();
	if (item)
		ShowEditTransformWindow(item);
}

void ZOZBasic::on_sources_customContextMenuRequested(const QPoint &pos)
{
	if (ui->scenes->count() == 0)
		return;
	QModelIndex index = ui->sources->indexAt(pos);
	CreateSourcePopupMenu(index.row(), false);
}

void ZOZBasic::on_actionAddSource_triggered()
{
	AddSourcePopupMenu(QCursor::pos());
}

void ZOZBasic::on_actionSourceUp_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_UP, TranslateQStr("Undo.MoveUp"));
}

void ZOZBasic::on_actionSourceDown_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_DOWN, TranslateQStr("Undo.MoveDown"));
}

void ZOZBasic::on_actionMoveUp_triggered()
{
	on_actionSourceUp_triggered();
}

void ZOZBasic::on_actionMoveDown_triggered()
{
	on_actionSourceDown_triggered();
}

void ZOZBasic::on_actionMoveToTop_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_TOP, TranslateQStr("Undo.MoveToTop"));
}

void ZOZBasic::on_actionMoveToBottom_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_BOTTOM, TranslateQStr("Undo.MoveToBottom"));
}

void ZOZBasic::on_toggleSourceIcons_toggled(bool visible)
{
	ui->sources->iconsVisible = visible;
	ui->sources->GetStm()->RefreshFromCurrentScene();
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "ShowSourceIcons", visible);
}

/* ---- scenes list ---- */

void ZOZBasic::on_actionSceneFilters_triggered()
{
	zoz_source_t *scene = GetCurrentSceneSource();
	if (scene)
		OpenFilters(ZOZSource(scene));
}

void ZOZBasic::on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *)
{
	ZOZScene scene = current ? SceneFromListItem(current) : ZOZScene();
	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(scene ? zoz_scene_get_ref(scene) : nullptr));
	(void)previous;

	SetCurrentScene(scene ? ZOZSource(zoz_scene_get_source(scene)) : ZOZSource(), false);

	if (vcamAvailable && vcamConfig.type == VCamOutputType::PreviewOutput && outputHandler)
		outputHandler->UpdateVirtualCamOutputSource();

	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	UpdateContextBar(false);
}

void ZOZBasic::on_actionSceneListMode_triggered()
{
	ui->scenes->SetGridMode(false);
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "gridMode", false);
}

void ZOZBasic::on_actionSceneGridMode_triggered()
{
	ui->scenes->SetGridMode(true);
	if (config_t *userConfig = App()->GetUserConfig())
		config_set_bool(userConfig, "BasicWindow", "gridMode", true);
}

void ZOZBasic::on_actionSceneUp_triggered()
{
	ChangeSceneIndex(true, -1, 0);
}

void ZOZBasic::on_scenes_itemDoubleClicked(QListWidgetItem *item)
{
	if (!item || !studioModeActive)
		return;
	config_t *userConfig = App()->GetUserConfig();
	if (userConfig && config_get_bool(userConfig, "BasicWindow", "TransitionOnDoubleClick"))
		TransitionClicked();
}

void ZOZBasic::MoveSceneToTop()
{
	ChangeSceneIndex(false, 0, 0);
}

/* ---- streaming ---- */

void ZOZBasic::StreamStopping()
{
	emit StreamingStopping();
	streamingStopping = true;
	OnEvent(ZOZ_FRONTEND_EVENT_STREAMING_STOPPING);
}

bool ZOZBasic::StreamingActive()
{
	return outputHandler && outputHandler->StreamingActive();
}

/* ---- studio mode and tray ---- */

void ZOZBasic::EnablePreviewProgram()
{
	SetPreviewProgramMode(true);
}

void ZOZBasic::DisablePreviewProgram()
{
	SetPreviewProgramMode(false);
}

void ZOZBasic::TogglePreviewProgramMode()
{
	SetPreviewProgramMode(!studioModeActive);
}

void ZOZBasic::IconActivated(QSystemTrayIcon::ActivationReason) {}

void ZOZBasic::ShowTrayMessage(const QString &, QSystemTrayIcon::MessageIcon) {}

void ZOZBasic::UpdateSystemTray() {}

/* ---- transitions ---- */

void ZOZBasic::TransitionStopped()
{
	if (swapScenesMode) {
		ZOZSource scene = ZOZGetStrongRef(swapScene);
		if (scene)
			SetCurrentScene(scene, false);
	}
	EnableTransitionWidgets(true);
	UpdatePreviewProgramLabels();
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_STOPPED);
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	swapScene.reset();
}

void ZOZBasic::on_transitions_currentIndexChanged(int)
{
	ZOZSource transition(GetCurrentTransition());
	SetTransition(transition);
}

void ZOZBasic::on_transitionAdd_clicked()
{
	QMenu menu(this);
	const char *id;
	for (size_t idx = 0; zoz_enum_transition_types(idx, &id); idx++) {
		if (!zoz_is_source_configurable(id))
			continue;
		QString type = QString::fromUtf8(id);
		QAction *action = menu.addAction(QString::fromUtf8(zoz_source_get_display_name(id)));
		connect(action, &QAction::triggered, this,
			[this, type]() { AddTransition(type.toUtf8().constData()); });
	}
	if (!menu.actions().isEmpty())
		menu.exec(QCursor::pos());
}

void ZOZBasic::on_transitionDuration_valueChanged()
{
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_DURATION_CHANGED);
}

/* ---- virtual camera ---- */

void ZOZBasic::OnVirtualCamStart()
{
	if (!outputHandler || !outputHandler->VirtualCamOutput())
		return;
	emit VirtualCamStarted();
	OnEvent(ZOZ_FRONTEND_EVENT_VIRTUALCAM_STARTED);
	OnOutputActivated(false);
	blog(LOG_INFO, "==== Virtual Camera Start ==========================================");
}

bool ZOZBasic::VirtualCamActive()
{
	return outputHandler && outputHandler->VirtualCamActive();
}

/* ---- audio mixer and broadcast ---- */

static bool UnhideAudioControl(void *param, zoz_source_t *source)
{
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
	ui->statusbar->ShowMessage(message);
}
