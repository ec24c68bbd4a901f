/* Main-window operations whose real bodies live elsewhere or come later; each stays a no-op until its owner
 * moves it into its own file. */

#include "ZOZBasic.hpp"

#include <QCloseEvent>
#include <QDragEnterEvent>

// clang-format off

/* front-end bridge, undo, hotkeys, virtual camera dialog */
void ZOZBasic::UpdateVirtualCamConfig(const VCamConfig &config) { vcamConfig = config; }

/* docks, browser docks */

/* context bar */

/* drag and drop */

/* edit menu and filters (scenes and sources) */
void ZOZBasic::on_actionCopySource_triggered() {}
void ZOZBasic::on_actionPasteRef_triggered() {}
void ZOZBasic::on_actionPasteDup_triggered() {}
void ZOZBasic::AudioMixerCopyFilters() {}
void ZOZBasic::AudioMixerPasteFilters() {}
void ZOZBasic::SourcePasteFilters(ZOZSource, ZOZSource) {}
void ZOZBasic::SceneCopyFilters() {}
void ZOZBasic::ScenePasteFilters() {}
void ZOZBasic::on_actionPasteTransform_triggered() {}

/* tool windows, logs and updates */
void ZOZBasic::ReceiveWhatsNewJson() {}
void ZOZBasic::on_actionRemux_triggered() {}
void ZOZBasic::on_autoConfigure_triggered() {}

/* preview, projectors and mixer */
void ZOZBasic::ResizeOutputSizeOfSource() {}
void ZOZBasic::ColorChange() {}
void ZOZBasic::on_scalingMenu_aboutToShow() {}
void ZOZBasic::on_actionScaleWindow_triggered() {}
void ZOZBasic::on_actionScaleCanvas_triggered() {}
void ZOZBasic::on_actionScaleOutput_triggered() {}
void ZOZBasic::on_previewDisabledWidget_customContextMenuRequested() {}
void ZOZBasic::UpdatePreviewOverflowSettings() {}
void ZOZBasic::Nudge(int, int) {}
void ZOZBasic::OpenProjector(zoz_source_t *, int, ProjectorType) {}
void ZOZBasic::OpenSavedProjector(SavedProjectorInfo *) {}
void ZOZBasic::OpenPreviewProjector() {}
void ZOZBasic::OpenSourceProjector() {}
void ZOZBasic::OpenMultiviewProjector() {}
void ZOZBasic::OpenSceneProjector() {}
void ZOZBasic::OpenSourceWindow() {}
void ZOZBasic::OpenSceneWindow() {}
void ZOZBasic::HideAudioControl() {}
void ZOZBasic::ToggleHideMixer() {}
void ZOZBasic::on_vMixerScrollArea_customContextMenuRequested() {}
void ZOZBasic::on_hMixerScrollArea_customContextMenuRequested() {}
void ZOZBasic::StackedMixerAreaContextMenuRequested() {}
void ZOZBasic::LockVolumeControl(bool) {}
void ZOZBasic::on_actionMixerToolbarMenu_triggered() {}
void ZOZBasic::UnhideAllAudioControlsCallback(zoz_source_t *) {}

/* profiles and scene collections */
void ZOZBasic::on_actionNewProfile_triggered() {}
void ZOZBasic::on_actionDupProfile_triggered() {}
void ZOZBasic::on_actionRenameProfile_triggered() {}
void ZOZBasic::on_actionRemoveProfile_triggered(bool) {}
void ZOZBasic::on_actionImportProfile_triggered() {}
void ZOZBasic::on_actionExportProfile_triggered() {}
bool ZOZBasic::CreateNewProfile(const QString &) { return false; }
bool ZOZBasic::CreateDuplicateProfile(const QString &) { return false; }
void ZOZBasic::DeleteProfile(const QString &) {}
bool ZOZBasic::CreateNewSceneCollection(const QString &) { return false; }
void ZOZBasic::on_actionNewSceneCollection_triggered() {}
void ZOZBasic::on_actionDupSceneCollection_triggered() {}
void ZOZBasic::on_actionRenameSceneCollection_triggered() {}
void ZOZBasic::on_actionRemoveSceneCollection_triggered(bool) {}
void ZOZBasic::on_actionImportSceneCollection_triggered() {}
void ZOZBasic::on_actionExportSceneCollection_triggered() {}
void ZOZBasic::on_actionRemigrateSceneCollection_triggered() {}
void ZOZBasic::ShowMissingFilesDialog(zoz_missing_files_t *files) { zoz_missing_files_destroy(files); }

/* sources and scene items */
void ZOZBasic::RenameSources(ZOZSource, QString, QString) {}
void ZOZBasic::ActivateAudioSource(ZOZSource) {}
void ZOZBasic::DeactivateAudioSource(ZOZSource) {}
void ZOZBasic::SetDeinterlacingMode() {}
void ZOZBasic::SetDeinterlacingOrder() {}
void ZOZBasic::SetScaleFilter() {}
void ZOZBasic::SetBlendingMethod() {}
void ZOZBasic::SetBlendingMode() {}
void ZOZBasic::MixerRenameSource() {}
void ZOZBasic::on_actionRotate90CW_triggered() {}
void ZOZBasic::on_actionRotate90CCW_triggered() {}
void ZOZBasic::on_actionRotate180_triggered() {}
void ZOZBasic::on_actionFlipHorizontal_triggered() {}
void ZOZBasic::on_actionFlipVertical_triggered() {}
void ZOZBasic::on_actionFitToScreen_triggered() {}
void ZOZBasic::on_actionStretchToScreen_triggered() {}
void ZOZBasic::on_actionCenterToScreen_triggered() {}
void ZOZBasic::on_actionVerticalCenter_triggered() {}
void ZOZBasic::on_actionHorizontalCenter_triggered() {}
void ZOZBasic::on_sourcePropertiesButton_clicked() {}
void ZOZBasic::on_sourceFiltersButton_clicked() {}
void ZOZBasic::on_sourceInteractButton_clicked() {}
void ZOZBasic::on_actionRemoveSource_triggered() {}
void ZOZBasic::on_actionInteract_triggered() {}
void ZOZBasic::on_actionSourceProperties_triggered() {}
void ZOZBasic::OpenFilters(ZOZSource) {}
void ZOZBasic::OpenProperties(ZOZSource) {}
void ZOZBasic::OpenInteraction(ZOZSource) {}
void ZOZBasic::OpenEditTransform(ZOZSceneItem) {}
void ZOZBasic::on_actionResetTransform_triggered() {}
void ZOZBasic::AddSceneItem(ZOZSceneItem) {}
void ZOZBasic::DuplicateSelectedScene() {}
void ZOZBasic::RemoveSelectedScene() {}
void ZOZBasic::on_actionRemoveScene_triggered() {}
SourceTreeItem *ZOZBasic::GetItemWidgetFromSceneItem(zoz_sceneitem_t *) { return nullptr; }
void ZOZBasic::CreateSourcePopupMenu(int, bool) {}
void ZOZBasic::AddSourcePopupMenu(const QPoint &) {}
void ZOZBasic::on_scenes_customContextMenuRequested(const QPoint &) {}
void ZOZBasic::GridActionClicked() {}
void ZOZBasic::on_actionAddScene_triggered() {}
void ZOZBasic::on_actionSceneDown_triggered() {}
void ZOZBasic::MoveSceneToBottom() {}
void ZOZBasic::EditSceneName() {}
void ZOZBasic::EditSceneItemName() {}
void ZOZBasic::SceneNameEdited(QWidget *) {}
void ZOZBasic::OpenSceneFilters() {}
void ZOZBasic::Screenshot(ZOZSource) {}
void ZOZBasic::ScreenshotSelectedSource() {}
void ZOZBasic::ScreenshotProgram() {}
void ZOZBasic::ScreenshotScene() {}

/* outputs */
void ZOZBasic::RecordActionTriggered() {}
void ZOZBasic::RecordPauseToggled() {}
void ZOZBasic::StartRecording() {}
void ZOZBasic::StopRecording() {}
void ZOZBasic::RecordingStart() {}
void ZOZBasic::RecordingStop(int, QString) {}
void ZOZBasic::PauseRecording() {}
void ZOZBasic::UnpauseRecording() {}
void ZOZBasic::CheckDiskSpaceRemaining() {}
void ZOZBasic::ShowReplayBufferPauseWarning() {}
void ZOZBasic::StartReplayBuffer() {}
void ZOZBasic::ReplayBufferSave() {}
void ZOZBasic::ReplayBufferSaved() {}
void ZOZBasic::ReplayBufferStop(int) {}
void ZOZBasic::ReplayBufferActionTriggered() {}
void ZOZBasic::DisplayStreamStartError() {}
void ZOZBasic::StartStreaming() {}
void ZOZBasic::StopStreaming() {}
void ZOZBasic::ForceStopStreaming() {}
void ZOZBasic::StreamDelayStarting(int) {}
void ZOZBasic::StreamDelayStopping(int) {}
void ZOZBasic::StreamingStart() {}
void ZOZBasic::StreamingStop(int, QString) {}
void ZOZBasic::StreamActionTriggered() {}
void ZOZBasic::StartVirtualCam() {}
void ZOZBasic::StopVirtualCam() {}
void ZOZBasic::OnVirtualCamStop(int) {}
void ZOZBasic::RestartVirtualCam(const VCamConfig &) {}
void ZOZBasic::RestartingVirtualCam() {}
void ZOZBasic::VirtualCamActionTriggered() {}
void ZOZBasic::BroadcastButtonClicked() {}
void ZOZBasic::AutoRemuxRecording(const QString &, bool) {}
void ZOZBasic::OnOutputActivated(bool) {}
void ZOZBasic::OnOutputDeactivated() {}

/* studio mode and transitions */
void ZOZBasic::ProgramViewContextMenuRequested() {}
void ZOZBasic::OpenStudioProgramProjector() {}
void ZOZBasic::OverrideTransition(ZOZSource) {}
void ZOZBasic::AddTransition(const char *) {}
void ZOZBasic::RenameTransition(ZOZSource) {}
void ZOZBasic::TransitionFullyStopped() {}
void ZOZBasic::TriggerQuickTransition(int) {}
void ZOZBasic::TBarChanged(int) {}
void ZOZBasic::TBarReleased() {}
void ZOZBasic::on_transitionRemove_clicked() {}
void ZOZBasic::on_transitionProps_clicked() {}
void ZOZBasic::ShowTransitionProperties() {}
void ZOZBasic::HideTransitionProperties() {}
void ZOZBasic::SetSelectedItemOrder(enum zoz_order_movement, const QString &) {}
void ZOZBasic::ChangeSceneIndex(bool, int, int) {}
void ZOZBasic::EnableTransitionWidgets(bool) {}

// clang-format on
