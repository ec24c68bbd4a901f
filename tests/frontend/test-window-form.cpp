/*
 * Compares the main window with fixed tables and then exercises its slots. The first tests read
 * the static meta-object for the order, access and default-argument variants of methods and for
 * the icon properties. The form tests find actions, menus, docks and widgets by object name and
 * check the state the constructor leaves them in. The slot tests call methods directly or by name
 * through the meta-object, then look at the window's fields, its widgets and the signals caught by
 * spies. Tests that need a window build their own, so changes to one do not reach the next.
 * Reordering methods or renaming objects in the window means changing the tables here too.
 */
#include "window/ZOZBasic.hpp"

#include <QAction>
#include <QDockWidget>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// One expected method. The signature is normalized before it is looked up, so spacing does not
// matter. When isPublic is false the method must be private: a protected one would match neither
// value.
struct MethodRow {
	const char *signature;
	bool isPublic;
};

/* Every method of the window's meta-object in declaration order: 29 signals, then 296 slots; the rows right after
 * a method with defaults are its shorter variants. */
const MethodRow methodTable[] = {
	{"CanvasResized(uint32_t,uint32_t)", true},
	{"OutputResized(uint32_t,uint32_t)", true},
	{"PreviewXScrollBarMoved(int)", true},
	{"PreviewYScrollBarMoved(int)", true},
	{"RecordingStarted(bool)", true},
	{"RecordingStarted()", true},
	{"RecordingPaused()", true},
	{"RecordingUnpaused()", true},
	{"RecordingStopping()", true},
	{"RecordingStopped()", true},
	{"ReplayBufEnabled(bool)", true},
	{"ReplayBufStarted()", true},
	{"ReplayBufStopping()", true},
	{"ReplayBufStopped()", true},
	{"StreamingPreparing()", true},
	{"StreamingStarting(bool)", true},
	{"StreamingStarted(bool)", true},
	{"StreamingStarted()", true},
	{"StreamingStopping()", true},
	{"StreamingStopped(bool)", true},
	{"StreamingStopped()", true},
	{"PreviewProgramModeChanged(bool)", true},
	{"VirtualCamEnabled()", true},
	{"VirtualCamStarted()", true},
	{"VirtualCamStopped()", true},
	{"BroadcastFlowEnabled(bool)", true},
	{"BroadcastStreamReady(bool)", true},
	{"BroadcastStreamActive()", true},
	{"BroadcastStreamStarted(bool)", true},
	{"ChangeProfile()", false},
	{"UpdatePatronJson(QString,QString)", true},
	{"UpdateEditMenu()", true},
	{"on_actionCopySource_triggered()", false},
	{"on_actionPasteRef_triggered()", false},
	{"on_actionPasteDup_triggered()", false},
	{"on_actionCopyFilters_triggered()", false},
	{"on_actionPasteFilters_triggered()", false},
	{"AudioMixerCopyFilters()", false},
	{"AudioMixerPasteFilters()", false},
	{"SourcePasteFilters(ZOZSource,ZOZSource)", false},
	{"SceneCopyFilters()", false},
	{"ScenePasteFilters()", false},
	{"on_actionCopyTransform_triggered()", false},
	{"on_actionPasteTransform_triggered()", false},
	{"on_toggleContextBar_toggled(bool)", false},
	{"ShowContextBar()", true},
	{"HideContextBar()", true},
	{"ClearContextBar()", true},
	{"UpdateContextBar(bool)", true},
	{"UpdateContextBar()", true},
	{"UpdateContextBarDeferred(bool)", true},
	{"UpdateContextBarDeferred()", true},
	{"UpdateContextBarVisibility()", true},
	{"on_resetDocks_triggered(bool)", false},
	{"on_resetDocks_triggered()", false},
	{"on_lockDocks_toggled(bool)", false},
	{"on_sideDocks_toggled(bool)", false},
	{"RepairOldExtraDockName()", false},
	{"RepairCustomExtraDockName()", false},
	{"ProcessHotkey(zoz_hotkey_id,bool)", false},
	{"ResetStatsHotkey()", false},
	{"SetImageIcon(QIcon)", false},
	{"SetColorIcon(QIcon)", false},
	{"SetSlideshowIcon(QIcon)", false},
	{"SetAudioInputIcon(QIcon)", false},
	{"SetAudioOutputIcon(QIcon)", false},
	{"SetDesktopCapIcon(QIcon)", false},
	{"SetWindowCapIcon(QIcon)", false},
	{"SetGameCapIcon(QIcon)", false},
	{"SetCameraIcon(QIcon)", false},
	{"SetTextIcon(QIcon)", false},
	{"SetMediaIcon(QIcon)", false},
	{"SetBrowserIcon(QIcon)", false},
	{"SetGroupIcon(QIcon)", false},
	{"SetSceneIcon(QIcon)", false},
	{"SetDefaultIcon(QIcon)", false},
	{"SetAudioProcessOutputIcon(QIcon)", false},
	{"on_actionMainUndo_triggered()", false},
	{"on_actionMainRedo_triggered()", false},
	{"ToggleAlwaysOnTop()", false},
	{"SetShowing(bool)", false},
	{"ToggleShowHide()", false},
	{"on_actionShowAbout_triggered()", false},
	{"on_actionFullscreenInterface_triggered()", false},
	{"on_actionRemux_triggered()", false},
	{"on_action_Settings_triggered()", false},
	{"on_actionShowMacPermissions_triggered()", false},
	{"on_actionAdvAudioProperties_triggered()", false},
	{"on_actionShowLogs_triggered()", false},
	{"on_actionUploadCurrentLog_triggered()", false},
	{"on_actionUploadLastLog_triggered()", false},
	{"on_actionViewCurrentLog_triggered()", false},
	{"on_actionCheckForUpdates_triggered()", false},
	{"on_actionRepair_triggered()", false},
	{"on_actionShowWhatsNew_triggered()", false},
	{"on_actionRestartSafe_triggered()", false},
	{"on_actionShowCrashLogs_triggered()", false},
	{"on_actionUploadLastCrashLog_triggered()", false},
	{"on_ZOZBasic_customContextMenuRequested(QPoint)", false},
	{"on_actionHelpPortal_triggered()", false},
	{"on_actionWebsite_triggered()", false},
	{"on_actionDiscord_triggered()", false},
	{"on_actionReleaseNotes_triggered()", false},
	{"on_actionShowSettingsFolder_triggered()", false},
	{"on_actionShowProfileFolder_triggered()", false},
	{"on_actionAlwaysOnTop_triggered()", false},
	{"on_toggleListboxToolbars_toggled(bool)", false},
	{"on_toggleStatusBar_toggled(bool)", false},
	{"on_autoConfigure_triggered()", false},
	{"on_stats_triggered()", false},
	{"on_resetUI_triggered()", false},
	{"logUploadFinished(QString,QString)", false},
	{"crashUploadFinished(QString,QString)", false},
	{"openLogDialog(QString,bool)", false},
	{"updateCheckFinished()", false},
	{"ResizeOutputSizeOfSource()", false},
	{"on_previewXScrollBar_valueChanged(int)", false},
	{"on_previewYScrollBar_valueChanged(int)", false},
	{"PreviewScalingModeChanged(int)", false},
	{"ColorChange()", false},
	{"EnablePreview()", false},
	{"DisablePreview()", false},
	{"on_actionLockPreview_triggered()", false},
	{"on_scalingMenu_aboutToShow()", false},
	{"on_actionScaleWindow_triggered()", false},
	{"on_actionScaleCanvas_triggered()", false},
	{"on_actionScaleOutput_triggered()", false},
	{"on_preview_customContextMenuRequested()", false},
	{"on_previewDisabledWidget_customContextMenuRequested()", false},
	{"EnablePreviewDisplay(bool)", false},
	{"TogglePreview()", false},
	{"on_actionNewProfile_triggered()", false},
	{"on_actionDupProfile_triggered()", false},
	{"on_actionRenameProfile_triggered()", false},
	{"on_actionRemoveProfile_triggered(bool)", false},
	{"on_actionRemoveProfile_triggered()", false},
	{"on_actionImportProfile_triggered()", false},
	{"on_actionExportProfile_triggered()", false},
	{"CreateNewProfile(QString)", true},
	{"CreateDuplicateProfile(QString)", true},
	{"DeleteProfile(QString)", true},
	{"OpenSavedProjector(SavedProjectorInfo*)", false},
	{"on_multiviewProjectorWindowed_triggered()", false},
	{"OpenPreviewProjector()", false},
	{"OpenSourceProjector()", false},
	{"OpenMultiviewProjector()", false},
	{"OpenSceneProjector()", false},
	{"OpenPreviewWindow()", false},
	{"OpenSourceWindow()", false},
	{"OpenSceneWindow()", false},
	{"on_actionShow_Recordings_triggered()", false},
	{"RecordActionTriggered()", false},
	{"RecordPauseToggled()", false},
	{"StartRecording()", true},
	{"StopRecording()", true},
	{"RecordingStart()", true},
	{"RecordStopping()", true},
	{"RecordingStop(int,QString)", true},
	{"RecordingFileChanged(QString)", true},
	{"PauseRecording()", true},
	{"UnpauseRecording()", true},
	{"CheckDiskSpaceRemaining()", true},
	{"RecordingActive()", true},
	{"ShowReplayBufferPauseWarning()", true},
	{"StartReplayBuffer()", true},
	{"StopReplayBuffer()", true},
	{"ReplayBufferStart()", true},
	{"ReplayBufferSave()", true},
	{"ReplayBufferSaved()", true},
	{"ReplayBufferStopping()", true},
	{"ReplayBufferStop(int)", true},
	{"ReplayBufferActive()", true},
	{"ReplayBufferActionTriggered()", false},
	{"DeferSaveBegin()", true},
	{"DeferSaveEnd()", true},
	{"SaveProjectDeferred()", true},
	{"SaveProject()", true},
	{"CreateNewSceneCollection(QString)", true},
	{"on_actionShowMissingFiles_triggered()", false},
	{"on_actionNewSceneCollection_triggered()", false},
	{"on_actionDupSceneCollection_triggered()", false},
	{"on_actionRenameSceneCollection_triggered()", false},
	{"on_actionRemoveSceneCollection_triggered(bool)", false},
	{"on_actionRemoveSceneCollection_triggered()", false},
	{"on_actionImportSceneCollection_triggered()", false},
	{"on_actionExportSceneCollection_triggered()", false},
	{"on_actionRemigrateSceneCollection_triggered()", false},
	{"RenameSources(ZOZSource,QString,QString)", false},
	{"ActivateAudioSource(ZOZSource)", false},
	{"DeactivateAudioSource(ZOZSource)", false},
	{"ReorderSources(ZOZScene)", false},
	{"RefreshSources(ZOZScene)", false},
	{"SetDeinterlacingMode()", false},
	{"SetDeinterlacingOrder()", false},
	{"SetScaleFilter()", false},
	{"SetBlendingMethod()", false},
	{"SetBlendingMode()", false},
	{"MixerRenameSource()", false},
	{"on_actionRotate90CW_triggered()", false},
	{"on_actionRotate90CCW_triggered()", false},
	{"on_actionRotate180_triggered()", false},
	{"on_actionFlipHorizontal_triggered()", false},
	{"on_actionFlipVertical_triggered()", false},
	{"on_actionFitToScreen_triggered()", false},
	{"on_actionStretchToScreen_triggered()", false},
	{"on_actionCenterToScreen_triggered()", false},
	{"on_actionVerticalCenter_triggered()", false},
	{"on_actionHorizontalCenter_triggered()", false},
	{"on_actionEditTransform_triggered()", false},
	{"on_sources_customContextMenuRequested(QPoint)", false},
	{"on_sourcePropertiesButton_clicked()", false},
	{"on_sourceFiltersButton_clicked()", false},
	{"on_sourceInteractButton_clicked()", false},
	{"on_actionAddSource_triggered()", false},
	{"on_actionRemoveSource_triggered()", false},
	{"on_actionInteract_triggered()", false},
	{"on_actionSourceProperties_triggered()", false},
	{"on_actionSourceUp_triggered()", false},
	{"on_actionSourceDown_triggered()", false},
	{"on_actionMoveUp_triggered()", false},
	{"on_actionMoveDown_triggered()", false},
	{"on_actionMoveToTop_triggered()", false},
	{"on_actionMoveToBottom_triggered()", false},
	{"on_toggleSourceIcons_toggled(bool)", false},
	{"OpenFilters(ZOZSource)", false},
	{"OpenFilters()", false},
	{"OpenProperties(ZOZSource)", false},
	{"OpenProperties()", false},
	{"OpenInteraction(ZOZSource)", false},
	{"OpenInteraction()", false},
	{"OpenEditTransform(ZOZSceneItem)", false},
	{"OpenEditTransform()", false},
	{"on_actionResetTransform_triggered()", true},
	{"AddSceneItem(ZOZSceneItem)", false},
	{"AddScene(ZOZSource)", false},
	{"RemoveScene(ZOZSource)", false},
	{"DuplicateSelectedScene()", false},
	{"RemoveSelectedScene()", false},
	{"GetItemWidgetFromSceneItem(zoz_sceneitem_t*)", false},
	{"on_actionSceneFilters_triggered()", false},
	{"on_scenes_currentItemChanged(QListWidgetItem*,QListWidgetItem*)", false},
	{"on_scenes_customContextMenuRequested(QPoint)", false},
	{"GridActionClicked()", false},
	{"on_actionSceneListMode_triggered()", false},
	{"on_actionSceneGridMode_triggered()", false},
	{"on_actionAddScene_triggered()", false},
	{"on_actionRemoveScene_triggered()", false},
	{"on_actionSceneUp_triggered()", false},
	{"on_actionSceneDown_triggered()", false},
	{"on_scenes_itemDoubleClicked(QListWidgetItem*)", false},
	{"MoveSceneToTop()", false},
	{"MoveSceneToBottom()", false},
	{"EditSceneName()", false},
	{"EditSceneItemName()", false},
	{"SceneNameEdited(QWidget*)", false},
	{"OpenSceneFilters()", false},
	{"Screenshot(ZOZSource)", false},
	{"Screenshot()", false},
	{"ScreenshotSelectedSource()", false},
	{"ScreenshotProgram()", false},
	{"ScreenshotScene()", false},
	{"DisplayStreamStartError()", true},
	{"StartStreaming()", true},
	{"StopStreaming()", true},
	{"ForceStopStreaming()", true},
	{"StreamDelayStarting(int)", true},
	{"StreamDelayStopping(int)", true},
	{"StreamingStart()", true},
	{"StreamStopping()", true},
	{"StreamingStop(int,QString)", true},
	{"StreamingActive()", true},
	{"StreamActionTriggered()", false},
	{"EnablePreviewProgram()", false},
	{"DisablePreviewProgram()", false},
	{"ProgramViewContextMenuRequested()", false},
	{"OpenStudioProgramProjector()", false},
	{"OpenStudioProgramWindow()", false},
	{"TogglePreviewProgramMode()", false},
	{"IconActivated(QSystemTrayIcon::ActivationReason)", false},
	{"SetCurrentScene(ZOZSource,bool)", true},
	{"SetCurrentScene(ZOZSource)", true},
	{"SetTransition(ZOZSource)", true},
	{"OverrideTransition(ZOZSource)", true},
	{"TransitionToScene(ZOZScene,bool)", true},
	{"TransitionToScene(ZOZScene)", true},
	{"TransitionToScene(ZOZSource,bool,bool,int,bool,bool)", true},
	{"TransitionToScene(ZOZSource,bool,bool,int,bool)", true},
	{"TransitionToScene(ZOZSource,bool,bool,int)", true},
	{"TransitionToScene(ZOZSource,bool,bool)", true},
	{"TransitionToScene(ZOZSource,bool)", true},
	{"TransitionToScene(ZOZSource)", true},
	{"AddTransition(const char*)", false},
	{"RenameTransition(ZOZSource)", false},
	{"TransitionClicked()", false},
	{"TransitionStopped()", false},
	{"TransitionFullyStopped()", false},
	{"TriggerQuickTransition(int)", false},
	{"TBarChanged(int)", false},
	{"TBarReleased()", false},
	{"on_transitions_currentIndexChanged(int)", false},
	{"on_transitionAdd_clicked()", false},
	{"on_transitionRemove_clicked()", false},
	{"on_transitionProps_clicked()", false},
	{"on_transitionDuration_valueChanged()", false},
	{"ShowTransitionProperties()", false},
	{"HideTransitionProperties()", false},
	{"StartVirtualCam()", true},
	{"StopVirtualCam()", true},
	{"OnVirtualCamStart()", true},
	{"OnVirtualCamStop(int)", true},
	{"VirtualCamActive()", true},
	{"UpdateVirtualCamConfig(VCamConfig)", false},
	{"RestartVirtualCam(VCamConfig)", false},
	{"RestartingVirtualCam()", false},
	{"VirtualCamActionTriggered()", false},
	{"OpenVirtualCamConfig()", false},
	{"HideAudioControl()", false},
	{"UnhideAllAudioControls()", false},
	{"ToggleHideMixer()", false},
	{"on_vMixerScrollArea_customContextMenuRequested()", false},
	{"on_hMixerScrollArea_customContextMenuRequested()", false},
	{"LockVolumeControl(bool)", false},
	{"on_actionMixerToolbarAdvAudio_triggered()", false},
	{"on_actionMixerToolbarMenu_triggered()", false},
	{"StackedMixerAreaContextMenuRequested()", false},
	{"SetupBroadcast()", true},
};

// Builds a new window that the calling test owns and destroys when it ends. As with any QWidget, a
// QApplication must already exist.
std::unique_ptr<ZOZBasic> MakeWindow()
{
	return std::make_unique<ZOZBasic>();
}

// Checks each row in both directions: the signature must lead to the expected index, and the
// method at that index must have the expected kind and access. Inserting, removing or moving a
// signal or slot in the class shifts the later rows, so the table has to follow the class
// declaration.
TEST(WindowMetaObject, MethodsInDeclarationOrderWithAccess)
{
	const QMetaObject &meta = ZOZBasic::staticMetaObject;
	// Methods inherited from the base classes come first in a meta-object. Row i therefore belongs
	// to index offset + i, and row 0, CanvasResized, is the first method the window itself
	// declares.
	const int offset = meta.methodOffset();
	// This has to be fatal: the loop below pairs rows with methods by position, which makes sense
	// only when the counts agree.
	ASSERT_EQ(meta.methodCount() - offset, (int)std::size(methodTable));

	for (int i = 0; i < (int)std::size(methodTable); i++) {
		const MethodRow &row = methodTable[i];
		SCOPED_TRACE(row.signature);
		// The meta-object stores signatures in normalized form, without extra spaces or const
		// references, and indexOfMethod compares the text exactly.
		QByteArray normalized = QMetaObject::normalizedSignature(row.signature);
		EXPECT_EQ(meta.indexOfMethod(normalized.constData()), offset + i);
		QMetaMethod method = meta.method(offset + i);
		// Signals are stored ahead of slots. Index 28 is BroadcastStreamStarted(bool), the last
		// signal, and index 29 is ChangeProfile(), the first slot. A new signal needs both a row
		// and a higher limit here.
		EXPECT_EQ(method.methodType(), i < 29 ? QMetaMethod::Signal : QMetaMethod::Slot);
		EXPECT_EQ(method.access(), row.isPublic ? QMetaMethod::Public : QMetaMethod::Private);
	}
}

// For a method with default arguments, moc adds one entry for each argument that can be dropped
// and flags it as Cloned. The six-argument TransitionToScene, for example, is followed by five
// such entries, ending with the one that takes only a ZOZSource. A separately written overload
// would have the same signature but not the flag.
TEST(WindowMetaObject, ShorterVariantsAreCloned)
{
	const QMetaObject &meta = ZOZBasic::staticMetaObject;
	for (const char *signature :
	     {"RecordingStarted()", "StreamingStarted()", "StreamingStopped()", "UpdateContextBar()", "OpenFilters()",
	      "TransitionToScene(ZOZSource)", "TransitionToScene(ZOZSource,bool,bool,int,bool)", "Screenshot()",
	      "SetCurrentScene(ZOZSource)"}) {
		int index = meta.indexOfMethod(signature);
		// indexOfMethod returns -1 for an unknown signature, which must not be passed on to
		// method().
		ASSERT_GE(index, 0) << signature;
		EXPECT_TRUE(meta.method(index).attributes() & QMetaMethod::Cloned) << signature;
	}
	// The counter-check: the full form, as declared, must not carry the flag, so the test cannot
	// pass with a flag that is set everywhere.
	EXPECT_FALSE(meta.method(meta.indexOfMethod("RecordingStarted(bool)")).attributes() & QMetaMethod::Cloned);
}

// Checks the declared order, type and attributes of the icon properties, then writes a different
// icon to each one and reads it back.
TEST(WindowMetaObject, IconPropertiesReadBackWhatIsWritten)
{
	static const char *const names[] = {
		"imageIcon",       "colorIcon",      "slideshowIcon", "audioInputIcon",
		"audioOutputIcon", "desktopCapIcon", "windowCapIcon", "gameCapIcon",
		"cameraIcon",      "textIcon",       "mediaIcon",     "browserIcon",
		"groupIcon",       "sceneIcon",      "defaultIcon",   "audioProcessOutputIcon"};
	const QMetaObject &meta = ZOZBasic::staticMetaObject;
	// Counts only the properties the window adds to those of its base classes. Any further
	// property has to be added to the list in its declared position.
	ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), (int)std::size(names));

	auto window = MakeWindow();
	for (int i = 0; i < (int)std::size(names); i++) {
		SCOPED_TRACE(names[i]);
		QMetaProperty property = meta.property(meta.propertyOffset() + i);
		EXPECT_STREQ(property.name(), names[i]);
		EXPECT_EQ(property.metaType(), QMetaType::fromType<QIcon>());
		EXPECT_TRUE(property.isWritable() && property.isDesignable() && property.isStored());
		EXPECT_FALSE(property.hasNotifySignal());

		// Each round makes a new icon, 4 pixels wide for the first property and 19 for the last,
		// so a property that returned its neighbour's icon would be noticed.
		QPixmap pixmap(4 + i, 4);
		pixmap.fill(Qt::red);
		QIcon icon(pixmap);
		// setProperty() returns true only when a declared property was written. For an unknown
		// name it would store a dynamic property and return false, and the value would still read
		// back correctly, so the result has to be checked.
		ASSERT_TRUE(window->setProperty(names[i], icon));
		// Copies of a QIcon share their data and cache key, so equal keys mean that the very icon
		// written came back, without comparing pixels.
		EXPECT_EQ(window->property(names[i]).value<QIcon>().cacheKey(), icon.cacheKey());
	}
	/* The setter slot and the property reach the same member. */
	QIcon other(QPixmap(2, 2));
	// The setter is a private slot, so the test reaches it by name through the meta-object. Window
	// and caller are on the same thread, which makes the call run at once.
	QMetaObject::invokeMethod(window.get(), "SetSceneIcon", Q_ARG(QIcon, other));
	EXPECT_EQ(window->GetSceneIcon().cacheKey(), other.cacheKey());
}

// The expected state of an action right after the window is built, before any project or selection
// could change it.
struct ActionRow {
	const char *name;
	const char *text;
	const char *shortcut;
	bool checkable, checked, enabled, visible;
};

TEST(WindowForm, ActionsHaveTheirTextsShortcutsAndStates)
{
	// A sample, not the full set of actions. It mixes plain and checkable actions with ones that
	// start disabled, such as undo, redo and the paste actions, which have nothing to work on yet.
	const ActionRow rows[] = {
		{"actionRemoveScene", "Remove", "Del", false, false, true, true},
		{"actionUndo", "Basic.MainMenu.Edit.Undo", "", false, false, false, true},
		{"actionEditTransform", "Basic.MainMenu.Edit.Transform.EditTransform", "Ctrl+E", false, false, true,
		 true},
		{"actionCopyTransform", "Basic.MainMenu.Edit.Transform.CopyTransform", "Ctrl+Shift+C", false, false,
		 true, true},
		{"actionPasteTransform", "Basic.MainMenu.Edit.Transform.PasteTransform", "Ctrl+Shift+V", false, false,
		 false, true},
		{"actionFitToScreen", "Basic.MainMenu.Edit.Transform.FitToScreen", "Ctrl+F", false, false, true, true},
		{"actionMoveToBottom", "Basic.MainMenu.Edit.Order.MoveToBottom", "Ctrl+End", false, false, true, true},
		{"actionReleaseNotes", "Basic.MainMenu.Help.ReleaseNotes", "", false, false, true, true},
		{"actionAlwaysOnTop", "Basic.MainMenu.View.AlwaysOnTop", "", true, false, true, true},
		{"toggleListboxToolbars", "Basic.MainMenu.View.ListboxToolbars", "", true, true, true, true},
		{"toggleStatusBar", "Basic.MainMenu.View.StatusBar", "", true, true, true, true},
		{"lockDocks", "Basic.MainMenu.Docks.LockDocks", "", true, true, true, true},
		{"sideDocks", "Basic.MainMenu.Docks.SideDocks", "", true, false, true, true},
		{"toggleContextToolbars", "Basic.MainMenu.View.Toolbars.Context", "", true, false, true, true},
		{"actionMainUndo", "Undo.Undo", "Ctrl+Z", false, false, false, true},
		{"actionMainRedo", "Undo.Redo", "Ctrl+Shift+Z", false, false, false, true},
		{"actionCopySource", "Copy", "Ctrl+C", false, false, true, true},
		{"actionPasteRef", "PasteReference", "Ctrl+V", false, false, false, true},
		{"actionPasteFilters", "Paste.Filters", "", false, false, false, true},
		{"actionFullscreenInterface", "Basic.MainMenu.View.Fullscreen.Interface", "F11", false, false, true,
		 true},
	};

	auto window = MakeWindow();
	// Counts only actions that are direct children of the window. It is a lower bound, so adding
	// actions does not break the test.
	EXPECT_EQ(window->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly).size() >= 90, true);
	for (const ActionRow &row : rows) {
		SCOPED_TRACE(row.name);
		auto *action = window->findChild<QAction *>(row.name);
		ASSERT_NE(action, nullptr);
		/* The test binary loads no locale, so texts read as their keys. */
		EXPECT_EQ(action->text(), QString::fromUtf8(row.text));
		// shortcut() returns only the primary key sequence. Further ones, such as the second one
		// for redo, need shortcuts().
		EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromUtf8(row.shortcut)));
		EXPECT_EQ(action->isCheckable(), row.checkable);
		EXPECT_EQ(action->isChecked(), row.checked);
		EXPECT_EQ(action->isEnabled(), row.enabled);
		// An action's visible flag is its own property, so it can be true although the window is
		// not on screen.
		EXPECT_EQ(action->isVisible(), row.visible);
	}

	/* Redo also answers Ctrl+Y; both undo shortcuts work anywhere in the program. */
	auto *redo = window->findChild<QAction *>("actionMainRedo");
	EXPECT_TRUE(redo->shortcuts().contains(QKeySequence("Ctrl+Y")));
	EXPECT_EQ(redo->shortcutContext(), Qt::ApplicationShortcut);
	// This context limits the shortcut to the time when the widget the action belongs to, or one
	// of its children, has the focus, unlike the program-wide redo above.
	EXPECT_EQ(window->findChild<QAction *>("actionRemoveSource")->shortcutContext(),
		  Qt::WidgetWithChildrenShortcut);
	/* Exactly one scene-list layout is checked at a time. */
	auto *list = window->findChild<QAction *>("actionSceneListMode");
	auto *grid = window->findChild<QAction *>("actionSceneGridMode");
	// Compares the two states with each other, so the test does not depend on which layout the
	// window starts with.
	EXPECT_NE(list->isChecked(), grid->isChecked());
	// trigger() acts like a click. Whichever layout was active before, the grid must be checked
	// afterwards and the list unchecked.
	grid->trigger();
	EXPECT_TRUE(grid->isChecked());
	EXPECT_FALSE(list->isChecked());
}

// Flattens one menu level into strings that can be compared: a separator becomes "-", a submenu
// its object name after ">", and any other entry its object name. The Edit menu therefore contains
// ">orderMenu", while the entries of that submenu need a call of their own. An action without an
// object name still takes up a place, as an empty string, so positions stay comparable. The menu
// must not be null.
std::vector<std::string> MenuEntries(QMenu *menu)
{
	std::vector<std::string> entries;
	for (QAction *action : menu->actions()) {
		if (action->isSeparator())
			entries.push_back("-");
		else if (action->menu())
			entries.push_back(">" + action->menu()->objectName().toStdString());
		else
			entries.push_back(action->objectName().toStdString());
	}
	return entries;
}

// Checks the order of the menu bar first, then the exact entries of selected menus, and at the end
// that the remaining menus exist.
TEST(WindowForm, MenusInBarOrderWithTheirEntries)
{
	auto window = MakeWindow();
	std::vector<std::string> bar;
	// Actions in the bar are identified by the menu they open, so each one is expected to have a
	// menu.
	for (QAction *action : window->menuBar()->actions())
		bar.push_back(action->menu()->objectName().toStdString());
	EXPECT_EQ(bar, (std::vector<std::string>{"menu_File", "menuBasic_MainMenu_Edit", "viewMenu", "menuDocks",
						 "profileMenu", "sceneCollectionMenu", "menuTools",
						 "menuBasic_MainMenu_Help"}));

	// The lists are exact, including separators at the end: menuTools is expected to hold
	// autoConfigure and one separator, and multiviewProjectorMenu to be empty. An entry added by
	// the constructor therefore has to be added here as well.
	struct {
		const char *menu;
		std::vector<std::string> entries;
	} menus[] = {
		{"menu_File",
		 {"actionShow_Recordings", "actionRemux", "-", "action_Settings", "actionShowSettingsFolder",
		  "actionShowProfileFolder", "-", "actionE_xit"}},
		{"menuBasic_MainMenu_Edit",
		 {"actionMainUndo", "actionMainRedo", "-", "actionCopySource", "actionPasteRef", "actionPasteDup", "-",
		  "actionCopyFilters", "actionPasteFilters", "-", ">transformMenu", ">orderMenu", ">scalingMenu",
		  "actionLockPreview", "-", "actionAdvAudioProperties", "-"}},
		{"orderMenu", {"actionMoveUp", "actionMoveDown", "-", "actionMoveToTop", "actionMoveToBottom"}},
		{"scalingMenu", {"actionScaleWindow", "actionScaleCanvas", "actionScaleOutput"}},
		{"sceneListModeMenu", {"actionSceneListMode", "actionSceneGridMode"}},
		{"menuTools", {"autoConfigure", "-"}},
		{"menuLogFiles",
		 {"actionShowLogs", "actionUploadCurrentLog", "actionUploadLastLog", "actionViewCurrentLog"}},
		{"menuCrashLogs", {"actionShowCrashLogs", "actionUploadLastCrashLog"}},
		{"multiviewProjectorMenu", {}},
		{"profileMenu",
		 {"actionNewProfile", "actionDupProfile", "actionRenameProfile", "actionRemoveProfile",
		  "actionImportProfile", "actionExportProfile", "-"}},
	};
	for (const auto &m : menus) {
		SCOPED_TRACE(m.menu);
		// findChild() searches the whole object tree, so submenus are found by name just like the
		// menus in the bar.
		auto *menu = window->findChild<QMenu *>(m.menu);
		ASSERT_NE(menu, nullptr);
		EXPECT_EQ(MenuEntries(menu), m.entries);
	}

	// actions() also returns entries whose action is hidden. The list therefore fixes the order of
	// the Help menu, not what a user sees on a given platform.
	std::vector<std::string> help = MenuEntries(window->findChild<QMenu *>("menuBasic_MainMenu_Help"));
	EXPECT_EQ(help,
		  (std::vector<std::string>{"actionHelpPortal", "actionWebsite", "actionDiscord", "-", ">menuLogFiles",
					    ">menuCrashLogs", "-", "actionRepair", "actionCheckForUpdates",
					    "actionRestartSafe", "actionShowMacPermissions", "-", "actionShowWhatsNew",
					    "actionReleaseNotes", "actionShowAbout", "-"}));
	// This also covers viewMenu, sceneCollectionMenu and transformMenu, whose entries are not
	// compared anywhere in these tests.
	for (const char *name :
	     {"menu_File", "menuBasic_MainMenu_Edit", "viewMenu", "menuDocks", "profileMenu", "sceneCollectionMenu",
	      "menuTools", "menuBasic_MainMenu_Help", "menuLogFiles", "menuCrashLogs", "transformMenu", "orderMenu",
	      "scalingMenu", "sceneListModeMenu", "multiviewProjectorMenu"})
		EXPECT_NE(window->findChild<QMenu *>(name), nullptr) << name;
}

// Ties each dock to its place in the Docks menu and checks that the docks start out hidden, then
// looks at the floating statistics dock and the named widgets of the central area.
TEST(WindowForm, DocksAndTheirToggles)
{
	auto window = MakeWindow();
	const char *const docks[] = {"scenesDock",      "sourcesDock",  "mixerDock",
				     "transitionsDock", "controlsDock", "statsDock"};

	auto *docksMenu = window->findChild<QMenu *>("menuDocks");
	ASSERT_NE(docksMenu, nullptr);
	std::vector<std::string> entries = MenuEntries(docksMenu);
	// Four fixed entries and one toggle for each of the six docks make at least 10. Being fatal,
	// the check also protects the range begin() + 4 and the index 4 + i used below. Further
	// entries may follow.
	ASSERT_GE(entries.size(), 4u + std::size(docks));
	EXPECT_EQ(std::vector<std::string>(entries.begin(), entries.begin() + 4),
		  (std::vector<std::string>{"lockDocks", "sideDocks", "resetDocks", "-"}));

	// Keeps the menu's actions in order, so the toggle for dock i is expected at 4 + i: scenesDock
	// at index 4 and statsDock at index 9.
	std::vector<QAction *> toggles;
	for (QAction *action : docksMenu->actions())
		toggles.push_back(action);
	for (size_t i = 0; i < std::size(docks); i++) {
		SCOPED_TRACE(docks[i]);
		QDockWidget *dock = nullptr;
		for (QDockWidget *candidate : window->findChildren<QDockWidget *>())
			if (candidate->objectName() == docks[i])
				dock = candidate;
		ASSERT_NE(dock, nullptr);
		// isHidden() is the dock's own flag. isVisible() would be false for a docked one anyway,
		// since its window has not been shown.
		EXPECT_TRUE(dock->isHidden());
		// Compares pointers: the menu must hold the dock's own toggle action, which Qt keeps in
		// step with the dock, and not a separate action with the same text.
		EXPECT_EQ(toggles[4 + i], dock->toggleViewAction());
	}

	QDockWidget *stats = nullptr;
	for (QDockWidget *candidate : window->findChildren<QDockWidget *>())
		if (candidate->objectName() == "statsDock")
			stats = candidate;
	// The statistics dock opens as a window of its own, so its starting size is fixed here rather
	// than left to the dock layout.
	EXPECT_TRUE(stats->isFloating());
	EXPECT_EQ(stats->size(), QSize(700, 200));

	// Some of these names also form part of slot names in methodTable, following Qt's pattern of
	// object name and signal name, as in on_previewXScrollBar_valueChanged. Renaming such a widget
	// therefore concerns its slot as well.
	for (const char *name : {"preview", "previewDisabledWidget", "contextContainer", "scenes", "sources",
				 "transitions", "transitionDuration", "previewScalingMode", "previewXScrollBar",
				 "previewYScrollBar", "stackedMixerArea", "emptySpace"})
		EXPECT_NE(window->findChild<QWidget *>(name), nullptr) << name;
	EXPECT_TRUE(window->findChild<QWidget *>("previewDisabledWidget")->isHidden());
	// statusBar() creates a new bar when the window has none. The comparison shows that the bar
	// from the form is the one installed.
	EXPECT_EQ(window->findChild<QStatusBar *>("statusbar"), window->statusBar());
}

// Follows the counter that holds back saving: two begins raise it to 2, the first end lowers it to
// 1 and must not mark the project as changed, and the second end brings it to 0 and does.
TEST(WindowSlots, DeferredSavesBalanceAndNeverGoNegative)
{
	auto window = MakeWindow();
	// Both fields are set by hand, so the numbers below do not depend on what construction did to
	// them.
	window->saveSuppressionCount = 0;
	window->projectChanged = false;

	window->DeferSaveBegin();
	window->DeferSaveBegin();
	window->DeferSaveEnd();
	EXPECT_FALSE(window->projectChanged);
	EXPECT_EQ(window->saveSuppressionCount.load(), 1);
	window->DeferSaveEnd();
	EXPECT_TRUE(window->projectChanged);
	EXPECT_EQ(window->saveSuppressionCount.load(), 0);

	/* An unbalanced end from a plug-in leaves saving possible. */
	window->projectChanged = false;
	window->DeferSaveEnd();
	// With no begin before it, the end must leave the counter at 0 instead of taking it to -1.
	EXPECT_EQ(window->saveSuppressionCount.load(), 0);
	window->SaveProject();
	EXPECT_TRUE(window->projectChanged);
}

// Goes through the preview switches first with studio mode on and then with it off. The checks
// pair previewDisplayEnabled with the placeholder widget: the placeholder is hidden while the
// preview is on and not hidden while it is off.
TEST(WindowSlots, PreviewSwitchesAndScalingChoices)
{
	auto window = MakeWindow();
	auto *disabled = window->findChild<QWidget *>("previewDisabledWidget");

	// Nothing is compared after these two calls; the step only requires that they return. The
	// value -1 is what a combo box reports when no entry is current.
	QMetaObject::invokeMethod(window.get(), "PreviewScalingModeChanged", Q_ARG(int, 3));
	QMetaObject::invokeMethod(window.get(), "PreviewScalingModeChanged", Q_ARG(int, -1));

	// Set directly, so the switches can be tested without entering studio mode through its own
	// slots.
	window->studioModeActive = true;
	// With studio mode on, this request has to be ignored: the preview stays enabled and the
	// placeholder hidden.
	QMetaObject::invokeMethod(window.get(), "DisablePreview");
	EXPECT_TRUE(window->previewDisplayEnabled);
	EXPECT_TRUE(disabled->isHidden());
	// Unlike DisablePreview, the toggle is expected to take effect in studio mode too, so the
	// preview goes from on to off.
	QMetaObject::invokeMethod(window.get(), "TogglePreview");
	EXPECT_FALSE(window->previewDisplayEnabled);
	EXPECT_FALSE(disabled->isHidden());

	// With studio mode off, the enable and disable slots are expected to work. The preview is off
	// at this point, so enabling it is a real change.
	window->studioModeActive = false;
	QMetaObject::invokeMethod(window.get(), "EnablePreview");
	EXPECT_TRUE(window->previewDisplayEnabled);
	EXPECT_TRUE(disabled->isHidden());
	QMetaObject::invokeMethod(window.get(), "DisablePreview");
	EXPECT_FALSE(window->previewDisplayEnabled);
}

// Calls the output slots on a window that has no output handler, which must neither report an
// active output nor send a started or stopping signal. The second half checks the short signal
// variants and the flags the window sets from its recording signals.
TEST(WindowSlots, OutputQueriesAndNotificationsWithoutAHandler)
{
	auto window = MakeWindow();
	QSignalSpy replayStarted(window.get(), &ZOZBasic::ReplayBufStarted);
	QSignalSpy replayStopping(window.get(), &ZOZBasic::ReplayBufStopping);
	QSignalSpy vcamStarted(window.get(), &ZOZBasic::VirtualCamStarted);

	for (const char *query : {"StreamingActive", "RecordingActive", "ReplayBufferActive", "VirtualCamActive"}) {
		// Starts as true, so a call that left the variable untouched would fail the check instead
		// of looking like a correct answer.
		bool active = true;
		// invokeMethod() returns false when the name or the return type does not match. In that
		// case the value would mean nothing, so the test stops.
		ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), query, Q_RETURN_ARG(bool, active)));
		EXPECT_FALSE(active) << query;
	}
	for (const char *slot : {"ReplayBufferStart", "ReplayBufferStopping", "OnVirtualCamStart", "StopReplayBuffer",
				 "SetupBroadcast", "on_actionShowMacPermissions_triggered"})
		EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), slot)) << slot;
	// The three spies were set up before the slots were called. Counts cannot be negative, so a
	// sum of 0 means that none of the signals fired.
	EXPECT_EQ(replayStarted.count() + replayStopping.count() + vcamStarted.count(), 0);

	/* Emitting a signal's shorter variant through the meta-object passes false. */
	QSignalSpy recording(window.get(), &ZOZBasic::RecordingStarted);
	QSignalSpy streaming(window.get(), &ZOZBasic::StreamingStopped);
	// Fetches the variant without arguments by its own index. The spies are attached to the full
	// signals, so they record the one argument that the short form fills in.
	QMetaMethod shortRecording =
		window->metaObject()->method(window->metaObject()->indexOfSignal("RecordingStarted()"));
	QMetaMethod shortStreaming =
		window->metaObject()->method(window->metaObject()->indexOfSignal("StreamingStopped()"));
	// A direct connection emits the signal before invoke() returns, so the counts can be read
	// without running the event loop.
	ASSERT_TRUE(shortRecording.invoke(window.get(), Qt::DirectConnection));
	ASSERT_TRUE(shortStreaming.invoke(window.get(), Qt::DirectConnection));
	ASSERT_EQ(recording.count(), 1);
	EXPECT_FALSE(recording.first().at(0).toBool());
	ASSERT_EQ(streaming.count(), 1);
	EXPECT_FALSE(streaming.first().at(0).toBool());

	/* The window keeps its own output flags from its signals. */
	emit window->RecordingStarted(true);
	// Can be read right after the emit because sender and receiver are the same object on the same
	// thread, so its connected slots have already run.
	EXPECT_TRUE(window->recordingActive);
	emit window->RecordingPaused();
	EXPECT_TRUE(window->recordingPaused);
	// Sent while still paused, with no RecordingUnpaused in between: stopping has to clear both
	// flags, or the next recording would start out as paused.
	emit window->RecordingStopped();
	EXPECT_FALSE(window->recordingActive);
	EXPECT_FALSE(window->recordingPaused);
}

TEST(WindowSlots, ScrollBarsForwardAndUpdateActionsEnableAgain)
{
	auto window = MakeWindow();
	QSignalSpy moved(window.get(), &ZOZBasic::PreviewXScrollBarMoved);
	auto *bar = window->findChild<QScrollBar *>("previewXScrollBar");
	// A scroll bar limits the value to its range and emits valueChanged only on a real change. The
	// form must therefore allow 120 and start at another value for the single signal expected
	// below.
	bar->setValue(120);
	ASSERT_EQ(moved.count(), 1);
	EXPECT_EQ(moved.first().at(0).toInt(), 120);

	auto *check = window->findChild<QAction *>("actionCheckForUpdates");
	auto *repair = window->findChild<QAction *>("actionRepair");
	// Disables both actions by hand, as their starting state alone could make the checks below
	// pass without the slot doing anything.
	check->setEnabled(false);
	repair->setEnabled(false);
	// A private slot, so it is called by name. It has to enable both actions again, whichever of
	// them started the check.
	QMetaObject::invokeMethod(window.get(), "updateCheckFinished");
	EXPECT_TRUE(check->isEnabled());
	EXPECT_TRUE(repair->isEnabled());
}

} // namespace
