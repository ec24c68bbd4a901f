#pragma once

#include "outputs/BasicOutputHandler.hpp"
#include "studio/SavedProjectorInfo.hpp"
#include "SourceTree.hpp"
#include "outputs/VCamConfig.hpp"
#include "undo/undo_stack.hpp"
#include "ZOZMainWindow.hpp"
#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"
#include "components/ZOZQTDisplay.hpp"
#include "components/MenuButton.hpp"
#include "components/SliderIgnoreClick.hpp"
#include "studio/StudioContext.hpp"

#include <zoz.h>
#include <zoz-hotkey.h>
#include <zoz-frontend-api.h>
#include <util/platform.h>

#include <QByteArray>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QListWidgetItem>
#include <QMenu>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QDialog;
class QDockWidget;
class QMenu;
class QMessageBox;
class QWidget;
class QWindow;
class QWidgetAction;
class ColorSelect;
class VolControl;
class ZOZProjector;
class ZOZAbout;
class Auth;
class ZOZBasicStats;
class ZOZDock;
class ZOZEventFilter;
class ZOZLogViewer;
class ZOZStudioAPI;
class Ui_ZOZBasic;
struct zoz_frontend_callbacks;

/* A profile folder: its name, folder name and path of its basic.ini. */
struct ZOZProfile {
	std::string name;
	std::string directoryName;
	std::string path;
	std::string profileFile;
};

/* A scene-collection file: its name, file name and path. */
struct ZOZSceneCollection {
	std::string name;
	std::string fileName;
	std::string collectionFile;
};

/* A scene item on the copy clipboard: its source (weakly), visibility, crop, transform and blending. */
struct SourceCopyInfo {
	ZOZWeakSource weak_source;
	bool visible = true;
	zoz_sceneitem_crop crop = {};
	zoz_transform_info transform = {};
	enum zoz_blending_method blend_method = ZOZ_BLEND_METHOD_DEFAULT;
	enum zoz_blending_type blend_mode = ZOZ_BLEND_NORMAL;
};

/* What the name prompt asks: title, text, initial name and an optional check box. */
struct NamePrompt {
	std::string title;
	std::string text;
	std::string initialText;
	bool checkBoxPresent = false;
	std::string checkBoxText;
	bool checkBoxState = false;
};

/* What the name prompt answered. */
struct NamePromptResult {
	bool accepted = false;
	std::string name;
	bool checkBoxState = false;
};

/* The studio main window; dialogs and the parts it makes reach it as their StudioContext. */
class ZOZBasic : public ZOZMainWindow, public StudioContext {
	Q_OBJECT
	Q_PROPERTY(QIcon imageIcon READ GetImageIcon WRITE SetImageIcon DESIGNABLE true)
	Q_PROPERTY(QIcon colorIcon READ GetColorIcon WRITE SetColorIcon DESIGNABLE true)
	Q_PROPERTY(QIcon slideshowIcon READ GetSlideshowIcon WRITE SetSlideshowIcon DESIGNABLE true)
	Q_PROPERTY(QIcon audioInputIcon READ GetAudioInputIcon WRITE SetAudioInputIcon DESIGNABLE true)
	Q_PROPERTY(QIcon audioOutputIcon READ GetAudioOutputIcon WRITE SetAudioOutputIcon DESIGNABLE true)
	Q_PROPERTY(QIcon desktopCapIcon READ GetDesktopCapIcon WRITE SetDesktopCapIcon DESIGNABLE true)
	Q_PROPERTY(QIcon windowCapIcon READ GetWindowCapIcon WRITE SetWindowCapIcon DESIGNABLE true)
	Q_PROPERTY(QIcon gameCapIcon READ GetGameCapIcon WRITE SetGameCapIcon DESIGNABLE true)
	Q_PROPERTY(QIcon cameraIcon READ GetCameraIcon WRITE SetCameraIcon DESIGNABLE true)
	Q_PROPERTY(QIcon textIcon READ GetTextIcon WRITE SetTextIcon DESIGNABLE true)
	Q_PROPERTY(QIcon mediaIcon READ GetMediaIcon WRITE SetMediaIcon DESIGNABLE true)
	Q_PROPERTY(QIcon browserIcon READ GetBrowserIcon WRITE SetBrowserIcon DESIGNABLE true)
	Q_PROPERTY(QIcon groupIcon READ GetGroupIcon WRITE SetGroupIcon DESIGNABLE true)
	Q_PROPERTY(QIcon sceneIcon READ GetSceneIcon WRITE SetSceneIcon DESIGNABLE true)
	Q_PROPERTY(QIcon defaultIcon READ GetDefaultIcon WRITE SetDefaultIcon DESIGNABLE true)
	Q_PROPERTY(QIcon audioProcessOutputIcon READ GetAudioProcessOutputIcon WRITE SetAudioProcessOutputIcon
			   DESIGNABLE true)

	friend class ZOZStudioAPI;

public:
	/* Builds the hidden window (no profile, scene or output yet); `parent` is the service frame. */
	explicit ZOZBasic(QWidget *parent = nullptr);
	~ZOZBasic() override;

	/* The main window, or null when none exists (borrowed). */
	static ZOZBasic *Get();

	config_t *Config() const override;
	void ZOZInit() override;

	/* ---- life cycle (start-up and close) ---- */
	/* Resets the engine's video from the profile; the engine's ZOZ_VIDEO_* result. */
	int ResetVideo();
	/* Resets the engine's audio from the profile; false on failure. */
	bool ResetAudio();
	/* Chooses and opens the active profile's basic.ini and fills in its defaults; false on failure. */
	bool InitBasicConfig();
	bool InitBasicConfigDefaults();
	/* Loads the plug-in modules with the safe-mode and path rules. */
	void LoadModules();
	/* Tears the loaded collection down (every scene and source removed); sets clearingFailed on survivors. */
	void ClearSceneData();
	bool Closing() const { return closing; }
	bool Loaded() const { return loaded; }
	/* False refuses every output start (stream, recording, replay buffer, virtual camera) until as many calls with
	 * true; the settings dialog holds it while open. */
	void SetOutputsAllowed(bool allowed);

	/* ---- scenes and sources (the least of the collection services the window needs) ---- */
	/* Borrowed current scene source; null when there is none. */
	zoz_source_t *GetCurrentSceneSource();
	/* Borrowed current scene, null when there is none. */
	zoz_scene_t *GetCurrentScene();
	/* The current scene item of the sources list (new reference), none without a selection. */
	ZOZSceneItem GetCurrentSceneItem();
	/* The scene of a scenes-list entry (new reference). */
	ZOZScene SceneFromListItem(QListWidgetItem *item) const;
	/* The transition of the transition list's current entry (new reference), empty when the list is empty. */
	ZOZSource GetCurrentTransition();
	/* Loads `file` as the scene collection, or builds the default scene when it is missing or unreadable. */
	void Load(const char *file);
	/* Builds a fresh collection with one scene and the default transitions. */
	void CreateDefaultScene(bool firstStart);
	/* Forgets every scene and source of the collection. */
	void ClearSceneList();
	/* The path of the current collection's file (empty when the collection has none). */
	std::string CurrentCollectionFile() const;
	void RefreshSceneList();
	int GetTopSelectedSourceItem();
	void CreateSourcePopupMenu(int idx, bool preview);
	void SetSelectedItemOrder(enum zoz_order_movement movement, const QString &undoText);
	void ChangeSceneIndex(bool relative, int offset, int invalidIndex);
	void SetPreviewProgramMode(bool enabled);
	void EnableTransitionWidgets(bool enable);
	void UpdatePreviewProgramLabels();
	void AddSourcePopupMenu(const QPoint &pos);
	void ShowMissingFilesDialog(zoz_missing_files_t *files);
	/* Rereads the scenes folder (with `rescan`) and rebuilds the Scene Collection menu. */
	void RefreshSceneCollections(bool rescan = false);
	/* Rereads the profiles folder (with `rescan`) and rebuilds the Profile menu. */
	void RefreshProfiles(bool rescan = false);
	/* Opens the profile's basic.ini as `profileConfig` and fills in its defaults; throws std::logic_error. */
	void ActivateProfile(const ZOZProfile &profile, bool reset = false);
	/* Creates the folder of a new profile and records it; throws std::invalid_argument. */
	const ZOZProfile &SetupNewProfile(const std::string &name);
	/* Saves the current collection, then loads `collection` and makes it current. */
	void ActivateSceneCollection(const ZOZSceneCollection &collection);
	/* Chooses the file of a new collection and records it; throws std::invalid_argument. */
	const ZOZSceneCollection &SetupNewSceneCollection(const std::string &name);
	/* The profile / collection named in user.ini; throws std::invalid_argument when there is none. */
	const ZOZProfile &GetCurrentProfile() const;
	const ZOZSceneCollection &GetCurrentSceneCollection() const;
	/* The name of the active profile and of the active collection (empty before start-up). */
	QString GetCurrentProfileName() const;
	QString GetCurrentSceneCollectionName() const;
	/* Loads the collection data (sources, scenes, transitions, current scene). */
	void LoadData(zoz_data_t *data, const char *file);
	/* Writes the current collection file now (caller checks saving is allowed). */
	void SaveProjectNow();
	/* Appends one private transition of every non-configurable type to the transition list. */
	void InitDefaultTransitions();
	/* Sets the active profile's encoder defaults, then replaces simple-mode encoders this machine lacks. */
	void InitProfileEncoderDefaults();
	/* Whether any output of the output handler runs. */
	bool OutputsActive() const;
	void ResetOutputs();
	void ToggleMixerLayout(bool vertical);
	void ResizeProgram(uint32_t cx, uint32_t cy);
	void InitPrimitives();
	/* Draw callback of the preview display (graphics thread; `data` is the window). */
	static void RenderMain(void *data, uint32_t cx, uint32_t cy);
	/* Runs the recording-format migration of one section; true when it changed the file. */
	bool MigrateRecordingFormat(const char *section);

	/* ---- preview and video ---- */
	void ResizePreview(uint32_t cx, uint32_t cy);
	void UpdatePreviewOverflowSettings();
	void Nudge(int dist, int direction);
	/* Opens a projector (null when the monitor does not exist or is above 9); the window owns it. */
	ZOZProjector *OpenProjector(zoz_source_t *source, int monitor, ProjectorType type);
	/* Takes `projector` out of the list and deletes it later; nothing for a projector not in the list. */
	void DeleteProjector(ZOZProjector *projector);
	/* The open projectors, in opening order. */
	const QList<ZOZProjector *> &Projectors() const { return projectors; }
	bool IsPreviewProgramMode() const { return studioModeActive; }

	/* ---- outputs and status ---- */
	void ShowStatusMessage(const QString &message);
	void AutoRemuxRecording(const QString &path, bool no_show = false);
	void OnOutputActivated(bool force);
	void OnOutputDeactivated();
	BasicOutputHandler *GetOutputHandler() const { return outputHandler.get(); }
	zoz_service_t *GetService();
	void SetService(zoz_service_t *service);
	bool LoadService();
	bool InitService();
	void SaveService();

	/* ---- helpers ---- */
	/* The title bar text: program, version, profile and collection. */
	void UpdateTitleBar();
	/* The application's main window, or null when it is gone (borrowed). */
	static ZOZBasic *Instance();
	/* Applies BasicWindow/HideZOZWindowsFromCapture to a window where the system supports it. */
	static void ApplyCaptureExclusion(QWindow *window);
	/* Asks for a name until it is not empty and `accept` takes it; the result is not accepted when cancelled. */
	static NamePromptResult PromptForName(QWidget *parent, const NamePrompt &prompt,
					      const std::function<bool(const NamePromptResult &)> &accept);
	/* Adds one action per screen to `menu`, each calling `member` of `target` (a SLOT() text) with the
	 * action's "monitor" property set to the screen's index. */
	static void AddMonitorActions(QMenu *menu, QObject *target, const char *member);
	void UploadLogFile(const char *subdir, const char *file, bool crash);
	void ShowEditTransformWindow(zoz_sceneitem_t *item);
	void ShowPropertiesWindow(zoz_source_t *source);
	void ShowFiltersWindow(zoz_source_t *source);
	void ShowInteractionWindow(zoz_source_t *source);
	void StartUpdateCheck(bool manual);
	/* Decides on a downloaded what's-new list and prepares the browser for the chosen page. */
	void ReceiveWhatsNewJson(const QString &json);
	/* Opens the what's-new window on `url`, closing one that is open. */
	void ShowWhatsNewDialog(const QString &url);
	/* Fetches the what's-new list (from the Help menu: the current page is shown again); nothing without the
	 * browser panels or while a fetch runs. */
	void StartWhatsNewCheck(bool fromMenu);
	/* Points the update channel at this run's settings; false when no channel address is set (nothing is then
	 * fetched from it). */
	static bool ConfigureUpdateChannel();
	void ScanChildDialogs();
	void UnhideAllAudioControlsCallback(zoz_source_t *source);
	void BroadcastButtonClicked();

	/* ---- tray ---- */
	void ShowTrayMessage(const QString &text, QSystemTrayIcon::MessageIcon icon);
	void UpdateSystemTray();

	/* ---- icons ---- */
	QIcon GetImageIcon() const { return imageIcon; }
	QIcon GetColorIcon() const { return colorIcon; }
	QIcon GetSlideshowIcon() const { return slideshowIcon; }
	QIcon GetAudioInputIcon() const { return audioInputIcon; }
	QIcon GetAudioOutputIcon() const { return audioOutputIcon; }
	QIcon GetDesktopCapIcon() const { return desktopCapIcon; }
	QIcon GetWindowCapIcon() const { return windowCapIcon; }
	QIcon GetGameCapIcon() const { return gameCapIcon; }
	QIcon GetCameraIcon() const { return cameraIcon; }
	QIcon GetTextIcon() const { return textIcon; }
	QIcon GetMediaIcon() const { return mediaIcon; }
	QIcon GetBrowserIcon() const { return browserIcon; }
	QIcon GetGroupIcon() const { return groupIcon; }
	QIcon GetSceneIcon() const { return sceneIcon; }
	QIcon GetDefaultIcon() const { return defaultIcon; }
	QIcon GetAudioProcessOutputIcon() const { return audioProcessOutputIcon; }

	/* The form (every widget and action by object name; borrowed). */
	Ui_ZOZBasic *Ui() const { return ui.get(); }
	/* Hides the menu bar (the service frame carries the controls) and keeps its actions' shortcuts working. */
	void HideMenuBar();

	/* ======== front-end API for plug-ins: its events, save/load callbacks, last written files ======== */
	/* Creates `frontendApi` for this window and registers it with the front-end library. */
	void CreateFrontendApi();
	/* Unregisters and forgets `frontendApi` (the close sequence). */
	void ClearFrontendApi();
	/* Raises front-end event `event` through `frontendApi`; nothing without it. */
	void OnEvent(enum zoz_frontend_event event);
	/* Calls the front-end save/load callbacks with the collection's data (borrowed). */
	void OnSave(zoz_data_t *data);
	void OnLoad(zoz_data_t *data);
	void OnPreload(zoz_data_t *data);
	/* The recording folder of the current profile (owned by its configuration); NULL without a profile. */
	const char *GetRecordingOutputPath();
	/* Paths of the last recording, screenshot and saved replay ("" when none); set by the code that writes them. */
	std::string lastRecordingPath;
	std::string lastScreenshotPath;
	std::string lastReplayPath;
	/* ======== end of front-end bridge ======== */

	/* ======== undo: the edit history of the window's actions ======== */
	/* Builds the undo history bound to the form (construction step 2). */
	void InitUndo();
	/* The edit history behind actionMainUndo and actionMainRedo (finds them by name once the form exists). */
	undo_stack undo_s{this};
	/* ======== end of undo ======== */

	/* ======== hotkeys: registration, bindings in basic.ini, routing to the UI thread ======== */
	/* Reroutes the engine's hotkey callbacks to ProcessHotkey on the UI thread. */
	void InitHotkeys();
	/* Registers the main window's hotkeys and loads their bindings from basic.ini. */
	void CreateHotkeys();
	/* Unregisters the main window's hotkeys (close sequence). */
	void ClearHotkeys();
	/* Unregisters the 15 hotkeys of CreateHotkeys; ids never registered are skipped. */
	void UnregisterHotkeys();
	/* The routing function given to the engine: posts ProcessHotkey to the window `data`. */
	static void RouteHotkeyToMainWindow(void *data, zoz_hotkey_id id, bool pressed);
	/* Loads basic.ini [Hotkeys] bindings of one hotkey, or of a pair (moving an old key's value first). */
	void LoadHotkeyBindings(zoz_hotkey_id id, const char *name);
	void LoadHotkeyPairBindings(zoz_hotkey_pair_id id, const char *name0, const char *name1,
				    const char *oldName = nullptr);
	static bool HotkeyStartStreaming(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyStopStreaming(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyStartRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyStopRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyPauseRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyUnpauseRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyStartReplayBuffer(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyStopReplayBuffer(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyStartVirtualCam(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyStopVirtualCam(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyEnablePreview(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyDisablePreview(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyEnablePreviewProgram(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyDisablePreviewProgram(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyShowContextBar(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);
	static bool HotkeyHideContextBar(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed);

	zoz_hotkey_pair_id streamingHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_pair_id recordingHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_pair_id pauseHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_pair_id replayBufHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_pair_id vcamHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_pair_id togglePreviewHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_pair_id togglePreviewProgramHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_pair_id contextBarHotkeys = ZOZ_INVALID_HOTKEY_PAIR_ID;
	zoz_hotkey_id forceStreamingStopHotkey = ZOZ_INVALID_HOTKEY_ID;
	zoz_hotkey_id splitFileHotkey = ZOZ_INVALID_HOTKEY_ID;
	zoz_hotkey_id addChapterHotkey = ZOZ_INVALID_HOTKEY_ID;
	zoz_hotkey_id transitionHotkey = ZOZ_INVALID_HOTKEY_ID;
	zoz_hotkey_id statsHotkey = ZOZ_INVALID_HOTKEY_ID;
	zoz_hotkey_id screenshotHotkey = ZOZ_INVALID_HOTKEY_ID;
	zoz_hotkey_id sourceScreenshotHotkey = ZOZ_INVALID_HOTKEY_ID;
	/* Whether the recording can pause; set by the output reset from the profile's recording settings. */
	bool recordingPausable = false;
	/* ======== end of hotkeys ======== */

	/* ======== docks: placement, the Docks menu, browser docks, the saved layout ======== */
	/* Prepares the dock's toggle-view action for the Docks menu (construction step 24). */
	void PrepareDockToggleAction(QDockWidget *dock);
	/* Starts the bound browser engine (waiting with the UI live) and creates the profile's cookie store. */
	void InitBrowserPanelSafeBlock();
	/* Binds the browser panel if needed, adds the custom-browser-docks menu entry and the saved browser docks. */
	void LoadBrowserDocks();
	/* Saves and removes the browser docks (close sequence). */
	void SaveBrowserDocks();
	void ClearExtraBrowserDocks();
	/* Restores the dock layout from user.ini BasicWindow/DockState (start-up). */
	void RestoreDockState();
	/* Places `dock` (named by the caller) in `area`; browser docks are registered by AddBrowserDock. */
	void AddDock(QDockWidget *dock, Qt::DockWidgetArea area, bool extraBrowser = false);
	/* Registers a plug-in's old-style dock (not owned) and returns its new Docks-menu action (borrowed). */
	QAction *AddLegacyDock(QDockWidget *dock);
	/* Deletes a named dock or takes a custom dock out of the window; other names are ignored. */
	void RemoveDock(const QString &name);
	/* Whether a built-in or registered dock has the object name `name` (browser docks included). */
	bool IsDockNameTaken(const QString &name);
	/* Shows or hides a built-in or named dock by object name. */
	void SetDockVisible(const QString &name, bool visible);
	/* Adds a browser dock showing `url`; an empty `uuid` gets a new identifier. */
	void AddBrowserDock(const QString &title, const QString &url, const QString &uuid, bool firstCreate);
	/* Binds the browser-panel interface of a loaded "zoz-browser" module, once (right after loading modules). */
	void InitBrowserPanel();
	/* Opens (or raises) the custom browser docks dialog. */
	void ManageBrowserDocks();

	QList<QPointer<QDockWidget>> legacyDocks;
	QStringList legacyDockNames;
	QList<std::shared_ptr<QDockWidget>> namedDocks;
	QStringList namedDockNames;
	QList<QPointer<QDockWidget>> customDocks;
	QStringList customDockNames;
	QList<std::shared_ptr<QDockWidget>> browserDocks;
	QStringList browserDockTitles;
	QStringList browserDockUrls;
	QPointer<QAction> browserDockSeparator;
	QPointer<QWidget> browserDocksDialog;
	/* ======== end of docks ======== */

	/* ======== context bar: source toolbar actions and buttons, source type icons ======== */
	/* Copies each toolbar action's dynamic properties onto the button that shows it. */
	void CopyToolbarButtonProperties();
	/* Enables the source actions for the selected item and re-polishes the sources toolbar. */
	void UpdateSourceActions();
	/* The theme's icon for the source type `id` (a copy). */
	QIcon GetSourceTypeIcon(const char *id) const;

	/* 0 below 600 pixels of central width, 1 up to 739, 2 from 740. */
	int contextBarWidthClass = 2;
	/* ======== end of context bar ======== */

	/* ======== drag and drop: sources made from dropped or pasted data ======== */
	/* Offers a pasted web address as a new source. */
	void AddUrlSource(const QString &url);
	/* Creates a source in the current scene from dropped data (UTF-8) of `kind`, as one undoable step. */
	void CreateDroppedSource(const QString &data, int kind);
	/* ======== end of drag and drop ======== */

	/* ======== tool windows: log and crash reports and their upload, hidden child dialogs ======== */
	/* Reads a log or crash report below the configuration root; caller frees with bfree; NULL when unreadable. */
	char *ReadLogFile(const char *subdir, const char *file);
	/* Sets the address log and crash uploads are posted to in place of the setting (empty: the setting again). */
	static void SetLogUploadUrl(const QString &url);
	/* The address log and crash uploads are posted to: the one set, else [Links] LogUploadUrl; empty when none. */
	static QString LogUploadUrl();

	/* Child dialogs found by the last ScanChildDialogs; guarded, so a dialog deleted since then is skipped. */
	QList<QPointer<QDialog>> visibleDialogs;
	QList<QPointer<QDialog>> modalDialogs;
	QList<QPointer<QMessageBox>> visibleMsgBoxes;
	/* Where each entry of visibleDialogs stood when the window hid it, same order. */
	QList<QPoint> hiddenDialogPositions;
	/* ======== end of tool windows ======== */

	/* ======== scene collections: the file, loading, teardown, the catalogue ======== */
	/* Writes the current composition to `file` (pretty JSON through the safe writer, ".bak" kept). */
	void Save(const char *file);
	/* The collection object of the given parts and every saved engine source (new reference). */
	zoz_data_t *GenerateSaveData(zoz_data_array_t *sceneOrder, zoz_data_array_t *quickTransitionData, int duration,
				     zoz_data_array_t *transitionData, ZOZScene &scene, ZOZSource &programSceneSource,
				     zoz_data_array_t *savedProjectors);
	/* Loads the global audio source saved under `name` in `parent` onto output `channel`. */
	void LoadAudioDevice(const char *name, int channel, zoz_data_t *parent);
	/* Sets the coordinate mode of the loaded collection (engine private data and the migrate action). */
	void SetAbsoluteCoordinates(bool absolute);
	/* Rescans the collection folder and replaces the catalogue; throws std::filesystem::filesystem_error. */
	void RefreshSceneCollectionCache();
	/* Deletes a leftover ".json.bak" beside the collection's file; throws std::logic_error. */
	void RemoveSceneCollectionBackup(const ZOZSceneCollection &collection);
	/* Creates, activates and saves a new empty collection; throws std::logic_error or std::invalid_argument. */
	void CreateSceneCollection(const std::string &name);
	/* Copies the current collection under `name` (fresh source ids) and activates the copy; throws. */
	void DuplicateCurrentSceneCollection(const std::string &name);
	/* Moves the current collection to a new name and file; throws. */
	void RenameCurrentSceneCollection(const std::string &newName);
	/* Deletes the collection's file; throws std::logic_error. */
	void RemoveSceneCollection(ZOZSceneCollection collection);
	/* Load callback: appends the missing files of `source` to the collector `data` (a zoz_missing_files_t). */
	static void AddMissingFiles(void *data, zoz_source_t *source);
	/* The catalogue's names in menu order (locale-aware, case-insensitive). */
	static std::vector<std::string>
	SceneCollectionMenuOrder(const std::map<std::string, ZOZSceneCollection> &cache);
	/* The JSON keys the global audio devices are read under for locale key `key`: the current text first. */
	static std::vector<std::string> AudioDeviceKeys(const char *key);

	/* Coordinate mode of the loaded collection (true = absolute). */
	bool absoluteCoordinates = false;
	/* Base size recorded in the file ("resolution") and the migration base size; 0 x 0 when unknown. */
	uint32_t collectionBaseWidth = 0, collectionBaseHeight = 0;
	uint32_t migrationBaseWidth = 0, migrationBaseHeight = 0;
	/* The "modules" object of the loaded collection (own reference, may be null). */
	zoz_data_t *collectionModulesData = nullptr;
	/* Collection files that were corrupt and could neither be renamed nor copied aside: never saved over in this
	 * run. */
	std::vector<std::string> unsafeCollectionFiles;
	QPointer<QWidget> missingFilesWindow;
	/* ======== end of collections ======== */

	/* ======== projectors ======== */
	/* The open projectors in their saved form (new reference). */
	zoz_data_array_t *SaveProjectors();
	/* Reopens the projectors of a collection's saved form (borrowed). */
	void LoadSavedProjectors(zoz_data_array_t *projectors);
	/* Deletes every projector at once. */
	void DeleteProjectors();
	QList<ZOZProjector *> projectors;
	/* ======== end of projectors ======== */

	/* ======== profiles: create, copy, rename, remove, import/export, encoder defaults ======== */
	/* Creates a profile from defaults and activates it with reset, then runs the wizard when asked; throws. */
	void CreateProfile(const std::string &name, bool useWizard);
	/* Copies the active profile under a new name and activates the copy; throws. */
	void DuplicateCurrentProfile(const std::string &name);
	/* Moves the active profile to a new name and folder; throws. */
	void RenameCurrentProfile(const std::string &newName);
	/* Deletes the profile's folder and everything in it; throws std::logic_error. */
	void RemoveProfile(const ZOZProfile &profile);
	/* Rebuilds the catalogue from the profile folders on disk. */
	void RefreshProfileCache();
	/* Texts of the audio settings that differ between the active profile and `newConfig` (a restart applies
	 * them). */
	std::vector<std::string> GetRestartRequirements(config_t *newConfig) const;
	/* Replaces simple-mode encoder names whose encoder type is missing by "x264" and saves the profile. */
	void ReplaceUnavailableSimpleEncoders();
	/* Imports the profile folder `folder` as a new profile; false (after telling the user or logging) when it
	 * does not. */
	bool ImportProfile(const QString &folder);
	/* Exports the active profile's files into a new subfolder of `folder`; false when a file fails. */
	bool ExportProfile(const QString &folder);

	/* The stream-service sign-in of the active profile (none exists in this program). */
	std::shared_ptr<Auth> auth;

private slots:
	/* Switches to the profile of the sending Profile-menu entry. */
	void ChangeProfile();

public:
	/* ======== end of profiles ======== */

	/* ======== scenes: the scenes list, scene undo data, item order ======== */
	/* Full scene undo data of `scene`: its item sources (a group after its members), then the scene itself;
	 * its JSON is generated (new reference; empty without a scene). */
	static ZOZData BackupScene(zoz_scene_t *scene);
	/* Scene undo data of `sources` in order (each name once), then `scene`'s own source when given; its JSON is
	 * generated (new reference). */
	static ZOZData BackupSceneSources(const std::vector<zoz_source_t *> &sources, zoz_scene_t *scene);
	/* Records a non-repeatable entry whose undo and redo restore the JSON last generated for `undo` and `redo`. */
	void CreateSceneUndoRedoAction(const QString &text, ZOZData undo, ZOZData redo);
	/* Restores every source of scene undo data (JSON text), then rebuilds the sources list. */
	void RestoreSceneUndoData(const std::string &json);
	/* Remove-scene undo data of `scene` shown at list row `index`; its JSON is generated (new reference). */
	static ZOZData BackupRemovedScene(zoz_scene_t *scene, int index);
	/* Brings a removed scene back from remove-scene undo data (JSON text) at its old list row. */
	void RestoreRemovedScene(const std::string &json);
	/* Renames `source`, shown as the current entry of `list`, to `name`; refuses empty and taken names. */
	friend void RenameListItem(ZOZBasic *parent, class QListWidget *list, zoz_source_t *source,
				   const std::string &name);
	/* Callback of a scene's "ZOZBasic.SelectScene" hotkey; `data` is the scene source (borrowed). */
	static void SceneHotkey(void *data, zoz_hotkey_id id, zoz_hotkey_t *key, bool pressed);
	/* The scene projector and transition override submenus of the latest scenes-list context menu. */
	QPointer<QMenu> sceneProjectorMenu;
	QPointer<QMenu> perSceneTransitionMenu;
	/* The items of `scene`, bottom first, each holding a reference. */
	static std::vector<ZOZSceneItem> SceneItems(zoz_scene_t *scene);
	/* Every scene of the engine in its order, each holding a reference. */
	static std::vector<ZOZSource> AllScenes();
	/* Asks with the name dialog, proposing `proposal()` each time, until the name is neither empty nor `taken`
	 * (warning after each refusal); false when cancelled. */
	static bool RequestUnusedName(QWidget *parent, const QString &title, const QString &text,
				      const std::function<QString()> &proposal,
				      const std::function<bool(const char *)> &taken, std::string &name);
	/* ======== end of scenes ======== */

	/* ======== sources: engine events, mixer strips, source menus, copy and paste ======== */
	/* Sets the global audio source of output channel `channel` to the device `deviceId` ("disabled" clears it). */
	void ResetAudioDevice(const char *sourceId, const char *deviceId, const char *deviceDesc, int channel);
	/* Deletes every mixer strip and empties the list. */
	void ClearVolumeControls();
	/* Asks whether `source` (borrowed) may be removed; false for the last scene or when the user declines. */
	bool QueryRemoveSource(zoz_source_t *source);
	/* Records one undo entry for a filter change of `source` (borrowed arrays, not taken). */
	void CreateFilterPasteUndoRedoAction(const QString &text, zoz_source_t *source, zoz_data_array_t *undoArray,
					     zoz_data_array_t *redoArray);
	/* Creates a source of `typeId` in the current scene, or hands the service's own types to the frame. */
	void AddSource(const char *typeId);
	/* The source context menu for `row` (-1: none) without running it (new, the caller deletes it). */
	QMenu *BuildSourcePopupMenu(int row, bool preview);
	/* The add-source menu (new, parented to the window; the caller deletes it). */
	QMenu *CreateAddSourcePopupMenu();
	/* Inserts an entry for `typeId` into `menu` in case-insensitive order of display names. */
	void AddSourceTypeAction(QMenu *menu, const char *typeId, const char *displayName);
	/* The submenu builders of the source context menu; each fills and returns `menu` (borrowed). */
	QMenu *AddDeinterlacingMenu(QMenu *menu, zoz_source_t *source);
	QMenu *AddScaleFilteringMenu(QMenu *menu, zoz_sceneitem_t *item);
	QMenu *AddBlendingMethodMenu(QMenu *menu, zoz_sceneitem_t *item);
	QMenu *AddBlendingModeMenu(QMenu *menu, zoz_sceneitem_t *item);
	QMenu *AddBackgroundColorMenu(QMenu *menu, QWidgetAction *widgetAction, ColorSelect *select,
				      zoz_sceneitem_t *item);
	/* Whether the source's private "mixer_hidden" is set. */
	static bool SourceMixerHidden(zoz_source_t *source);
	/* Sets the source's private "mixer_hidden". */
	static void SetSourceMixerHidden(zoz_source_t *source, bool hidden);
	/* Opens the filters / properties window of the mixer strip named by the sender's "volControl". */
	void MixerOpenFilters();
	void MixerOpenProperties();
	/* The context menu of the mixer strip that sent the request. */
	void ShowVolControlMenu(const QPoint &pos);
	/* The context menu of `vol` (borrowed), its actions carrying it in the property "volControl". */
	void ShowVolControlMenuFor(VolControl *vol);
	/* Engine global source-signal handlers; `data` is the main window. */
	static void SourceCreated(void *data, calldata_t *params);
	static void SourceRemoved(void *data, calldata_t *params);
	static void SourceActivated(void *data, calldata_t *params);
	static void SourceDeactivated(void *data, calldata_t *params);
	static void SourceAudioActivated(void *data, calldata_t *params);
	static void SourceAudioDeactivated(void *data, calldata_t *params);
	static void SourceRenamed(void *data, calldata_t *params);
	/* The mixer strips, in locale-aware order of their source names (owned by their layouts' widget). */
	std::vector<VolControl *> volumes;
	/* The submenus and colour widget of the last source context menu; deleted at the next build. */
	QPointer<QMenu> previewProjectorSource;
	QPointer<QMenu> sourceProjector;
	QPointer<QMenu> scaleFilteringMenu;
	QPointer<QMenu> blendingModeMenu;
	QPointer<QMenu> blendingMethodMenu;
	QPointer<QMenu> deinterlaceMenu;
	QPointer<QMenu> colorMenu;
	QPointer<QWidgetAction> colorWidgetAction;
	QPointer<ColorSelect> colorSelect;

public:
	/* ======== end of sources ======== */

	/* ======== scene items: transforms, centring, screenshots ======== */
	/* Which axes CenterSelectedSceneItems moves along. */
	enum class CenterType { Scene = 0, Vertical = 1, Horizontal = 2 };
	/* JSON text of the transform states of the current scene's selected items ("" without a scene). */
	std::string SaveTransformStates();
	/* Makes the snapshot's scene current and restores its transform states; nothing when the scene is gone. */
	void RestoreTransformStates(const std::string &data);
	/* Moves `item` so that the top-left corner of its box lands on `target`. */
	static void SetItemTopLeft(zoz_sceneitem_t *item, const struct vec2 &target);
	/* Moves the selected rows' items as one block to the canvas centre along the axes of `type`. */
	void CenterSelectedSceneItems(CenterType type);
	/* The screenshot in progress (null when none). */
	QPointer<class ScreenshotObj> screenshotData;
	/* ======== end of sourcetree ======== */

	/* ======== transitions, quick transitions, studio mode, item show/hide transitions ("transitions" adds its
	 * declarations here) ======== */
	/* One quick transition: a listed transition with its own duration, or a fade to black and back. */
	struct QuickTransition {
		/* Takes its own reference of `transition` and follows its "rename" signal. */
		QuickTransition(zoz_source_t *transition, int duration, int id, bool fadeToBlack = false);
		QuickTransition(const QuickTransition &) = delete;
		QuickTransition &operator=(const QuickTransition &) = delete;
		/* The button text: "FadeToBlack" or the transition's name, with " (%1ms)" unless it is fixed. */
		QString DisplayName() const;

		QPointer<MenuButton> button;
		ZOZSource source;
		zoz_hotkey_id hotkey = ZOZ_INVALID_HOTKEY_ID;
		int duration = 0;
		int id = 0;
		bool fadeToBlack = false;
		std::shared_ptr<ZOZSignal> renamedSignal;
	};

	/* The first listed transition named `name` byte for byte (borrowed), or null. */
	zoz_source_t *FindTransition(const char *name);
	/* The scene's usable override transition, empty when it has none. */
	ZOZSource GetOverrideTransition(ZOZSource scene);
	/* Queues TransitionStopped / TransitionFullyStopped on this window when `transition` stops. */
	void ConnectTransitionStopSignals(zoz_source_t *transition);
	/* The configurable transitions of the list and the kept unloadable ones; new array, caller releases. */
	zoz_data_array_t *SaveTransitions();
	/* Appends the saved transitions to the list; missing files go to `missingFiles` (may be null). */
	void LoadTransitions(zoz_data_array_t *transitions, zoz_missing_files_t *missingFiles);
	/* The per-scene override submenu for the current scene; new menu, caller deletes. */
	QMenu *CreateSceneTransitionOverrideMenu();
	/* Appends `transition` to the transition list (combo box entry and `transitions`), which hold references. */
	void AddTransitionToList(zoz_source_t *transition);
	/* A new transition-duration box owned by `parent`: 50 to 20000 ms in steps of 50, showing `duration`. */
	static class QSpinBox *CreateTransitionDurationBox(QWidget *parent, int duration);

	/* The three quick transitions of a new collection (cut, fade, fade to black; 300 ms) with their hotkeys. */
	void AddDefaultQuickTransitions();
	/* Replaces the quick transitions by those of a saved array (borrowed). */
	void LoadQuickTransitions(zoz_data_array_t *array);
	/* The quick transitions in their saved form; new array, caller releases. */
	zoz_data_array_t *SaveQuickTransitions();
	/* Unregisters every quick transition's hotkey, drops the records and their buttons. */
	void RemoveAllQuickTransitions();
	/* Builds the buttons of every quick transition (studio mode only). */
	void RebuildQuickTransitionButtons();
	/* Deletes the quick-transition buttons (studio mode only). */
	void RemoveQuickTransitionButtons();
	/* Adds the button of quick transition `id` after the existing ones. */
	void AddQuickTransitionButton(int id);
	/* The menu of quick transition `qt`, or of the add button when `qt` is null; new menu owned by `parent`. */
	QMenu *CreateQuickTransitionMenu(QWidget *parent, QuickTransition *qt);
	/* Registers the front-end hotkey "ZOZBasic.QuickTransition.<id>" of `qt`. */
	void RegisterQuickTransitionHotkey(QuickTransition *qt);
	/* Hotkey callback: a press queues TriggerQuickTransition with the id in `data`. */
	static void QuickTransitionHotkeyPressed(void *data, zoz_hotkey_id id, zoz_hotkey_t *hotkey, bool pressed);
	/* The record with `id` (borrowed), or null. */
	QuickTransition *GetQuickTransition(int id);
	/* The index of the record with `id` in quickTransitions, or -1. */
	int GetQuickTransitionIdx(int id);

	/* Builds the program display of studio mode. */
	void CreateProgramView();
	/* Builds the transition controls column of studio mode. */
	void CreateProgramOptions();
	/* Shows the studio-mode options menu at the cursor. */
	void ShowStudioModeOptionsMenu();
	/* Draw callback of the program display (graphics thread; `data` is the window). */
	static void RenderProgramView(void *data, uint32_t cx, uint32_t cy);
	/* Draws the preview scene of studio mode on an opaque black canvas of cx x cy (graphics thread). */
	static void RenderPreviewScene(ZOZBasic *window, uint32_t cx, uint32_t cy);
	/* Whether the T-bar may drive `transition` (exists and is neither a cut nor a stinger). */
	static bool IsTBarTransitionUsable(zoz_source_t *transition);
	/* Puts the T-bar back to 0 without signals and re-enables the transition widgets. */
	void ResetTBar();
	/* The program display's geometry for a base canvas of cx x cy in a view of viewCX x viewCY physical pixels;
	 * false (nothing written) when the view leaves no room to draw. */
	static bool ComputeProgramGeometry(int viewCX, int viewCY, uint32_t cx, uint32_t cy, int &x, int &y,
					   float &scale);
	/* Whether studio mode shows a canvas of `canvas` larger with the preview and program views one above the other
	 * than side by side, in `area` with the transition controls of size `controls` between them; each view loses
	 * `labelHeight` to its label and `previewBarHeight` to the preview's scaling row. */
	static bool StudioViewsStacked(QSize area, QSize controls, QSize canvas, int labelHeight, int previewBarHeight);
	/* Lays the studio mode views side by side or one above the other (always so with the portrait layout). */
	void UpdateStudioViewsDirection();
	/* Lays the transition controls (`controls`, made by CreateProgramOptions) out in one column, or `wide`: the
	 * quick transitions in a second column beside the buttons and the T-bar, so that views stacked above and below
	 * them keep their height. `insert`, when given, goes in at layout index `index` first. */
	static void ArrangeTransitionControls(QWidget *controls, bool wide, QWidget *insert = nullptr, int index = -1);

	/* The show (visible) or hide transition submenu of the selected item; new menu, caller deletes; null
	 * without a selected item. */
	QMenu *CreateVisibilityTransitionMenu(bool visible);
	/* Gives `item` a private copy of `transition` with `duration` as its show or hide transition, with undo. */
	void PasteShowHideTransition(zoz_sceneitem_t *item, bool show, zoz_source_t *transition, int duration);
	/* Gives the selected item a transition of type `id` ("" removes it) in direction `show`, with undo. */
	void SetVisibilityTransition(const QString &id, bool show);
	/* Adds the undo entry of a show/hide transition change of `item` when `before` and `after` differ. */
	void AddVisibilityTransitionUndo(zoz_sceneitem_t *item, bool show, const std::string &before,
					 const std::string &after);

	/* Menu and button handlers, connected by member pointer; each reads the sender's dynamic properties. */
	void AddQuickTransitionFromMenu();
	void ChangeQuickTransitionFromMenu();
	void ChangeQuickTransitionDuration(int value);
	void RemoveQuickTransitionFromMenu();
	void QuickTransitionButtonClicked();

	/* Delivers the transition stop signals to the window while it lives (engine threads). */
	struct TransitionStopRelay {
		explicit TransitionStopRelay(ZOZBasic *main);
		~TransitionStopRelay();
		ZOZBasic *main;
	};

	zoz_source_t *fadeTransition = nullptr;
	zoz_source_t *cutTransition = nullptr;
	bool overridingTransition = false;
	ZOZSource fadeToBlackScene;
	std::vector<ZOZData> safeModeTransitionData;
	std::vector<std::unique_ptr<QuickTransition>> quickTransitions;
	int nextQuickTransitionId = 1;
	ZOZWeakSource copiedVisibilityTransition;
	int copiedVisibilityTransitionDuration = 0;
	TransitionStopRelay transitionStopRelay{this};
	/* ======== end of transitions ======== */

	/* ======== outputs: the output handler, the service, stream, recording, replay, virtual camera ======== */
	/* Logs where the virtual camera sends its picture, with "Starting" or "Changing". */
	void LogVirtualCamConfig(bool starting);
	/* A new output handler for the profile's "Output"/"Mode"; throws C strings naming what failed. */
	std::unique_ptr<BasicOutputHandler> CreateOutputHandler();
	/* Ready when no stream set-up is in progress. */
	std::shared_future<void> setupStreamingGuard;
	/* The user's message for a stream stop code (empty for success); `multitrackStarted` turns a refused key
	 * after a started multitrack stream into a connection error carrying `lastError`. */
	static QString StreamStopMessage(int code, const QString &lastError, bool multitrackStarted);
	/* The box for a stream ended by its encoder. */
	void ShowStreamEncodeError(const QString &lastError);
	/* Sends stream-button presses to the start or stop the service frame would make. */
	void RouteStreamButton();
	/* The user's message for a recording or replay-buffer stop code (empty for success). */
	static QString RecordStopMessage(int code, const QString &lastError);
	/* Set while the virtual camera is stopped only to start again with a new configuration. */
	bool restartingVirtualCam = false;
	/* The tray icon (null while the tray is off or unavailable) and its menu's output actions. */
	QPointer<QSystemTrayIcon> trayIcon;
	QPointer<QMenu> trayMenu;
	QPointer<QAction> sysTrayStream;
	QPointer<QAction> sysTrayRecord;
	QPointer<QAction> sysTrayReplayBuffer;
	QPointer<QAction> sysTrayVirtualCam;
	/* Builds the tray menu and its output actions once. */
	void SetupTrayMenu();
	/* Shows the output activity (0 idle, 1 active, 2 recording paused) on the tray icon and the taskbar. */
	void ShowOutputActivity(int state);
	/* Broadcast bookkeeping of the stream slots; nothing in this window sets broadcastReady. */
	bool autoStartBroadcast = true;
	bool autoStopBroadcast = true;
	bool broadcastActive = false;
	bool broadcastReady = false;
	/* ======== end of outputs ======== */

signals:
	void CanvasResized(uint32_t width, uint32_t height);
	void OutputResized(uint32_t width, uint32_t height);
	void PreviewXScrollBarMoved(int value);
	void PreviewYScrollBarMoved(int value);
	void RecordingStarted(bool pausable = false);
	void RecordingPaused();
	void RecordingUnpaused();
	void RecordingStopping();
	void RecordingStopped();
	void ReplayBufEnabled(bool enabled);
	void ReplayBufStarted();
	void ReplayBufStopping();
	void ReplayBufStopped();
	void StreamingPreparing();
	void StreamingStarting(bool broadcastAutoStart);
	void StreamingStarted(bool withDelay = false);
	void StreamingStopping();
	void StreamingStopped(bool withDelay = false);
	void PreviewProgramModeChanged(bool enabled);
	void VirtualCamEnabled();
	void VirtualCamStarted();
	void VirtualCamStopped();
	void BroadcastFlowEnabled(bool enabled);
	void BroadcastStreamReady(bool ready);
	void BroadcastStreamActive();
	void BroadcastStreamStarted(bool autoStop);

	/* Edit menu, clipboard and filters */
public slots:
	void UpdatePatronJson(const QString &text, const QString &error);
	void UpdateEditMenu();
private slots:
	void on_actionCopySource_triggered();
	void on_actionPasteRef_triggered();
	void on_actionPasteDup_triggered();
	void on_actionCopyFilters_triggered();
	void on_actionPasteFilters_triggered();
	void AudioMixerCopyFilters();
	void AudioMixerPasteFilters();
	void SourcePasteFilters(ZOZSource source, ZOZSource dstSource);
	void SceneCopyFilters();
	void ScenePasteFilters();
	void on_actionCopyTransform_triggered();
	void on_actionPasteTransform_triggered();

	/* Source context bar */
	void on_toggleContextBar_toggled(bool visible);
public slots:
	void ShowContextBar();
	void HideContextBar();
	void ClearContextBar();
	void UpdateContextBar(bool force = false);
	void UpdateContextBarDeferred(bool force = false);
	void UpdateContextBarVisibility();

	/* Docks */
private slots:
	void on_resetDocks_triggered(bool force = false);
	void on_lockDocks_toggled(bool lock);
	void on_sideDocks_toggled(bool side);
	void RepairOldExtraDockName();
	void RepairCustomExtraDockName();

	/* Hotkeys */
	void ProcessHotkey(zoz_hotkey_id id, bool pressed);
	void ResetStatsHotkey();

	/* Source-type icons */
	void SetImageIcon(const QIcon &icon);
	void SetColorIcon(const QIcon &icon);
	void SetSlideshowIcon(const QIcon &icon);
	void SetAudioInputIcon(const QIcon &icon);
	void SetAudioOutputIcon(const QIcon &icon);
	void SetDesktopCapIcon(const QIcon &icon);
	void SetWindowCapIcon(const QIcon &icon);
	void SetGameCapIcon(const QIcon &icon);
	void SetCameraIcon(const QIcon &icon);
	void SetTextIcon(const QIcon &icon);
	void SetMediaIcon(const QIcon &icon);
	void SetBrowserIcon(const QIcon &icon);
	void SetGroupIcon(const QIcon &icon);
	void SetSceneIcon(const QIcon &icon);
	void SetDefaultIcon(const QIcon &icon);
	void SetAudioProcessOutputIcon(const QIcon &icon);

	/* Undo and redo */
	void on_actionMainUndo_triggered();
	void on_actionMainRedo_triggered();

	/* Window, View and Help actions */
	void ToggleAlwaysOnTop();
	void SetShowing(bool showing);
	void ToggleShowHide();
	void on_actionShowAbout_triggered();
	void on_actionFullscreenInterface_triggered();
	void on_actionRemux_triggered();
	void on_action_Settings_triggered();
	void on_actionShowMacPermissions_triggered();
	void on_actionAdvAudioProperties_triggered();
	void on_actionShowLogs_triggered();
	void on_actionUploadCurrentLog_triggered();
	void on_actionUploadLastLog_triggered();
	void on_actionViewCurrentLog_triggered();
	void on_actionCheckForUpdates_triggered();
	void on_actionRepair_triggered();
	void on_actionShowWhatsNew_triggered();
	void on_actionRestartSafe_triggered();
	void on_actionShowCrashLogs_triggered();
	void on_actionUploadLastCrashLog_triggered();
	void on_ZOZBasic_customContextMenuRequested(const QPoint &pos);
	void on_actionHelpPortal_triggered();
	void on_actionWebsite_triggered();
	void on_actionDiscord_triggered();
	void on_actionReleaseNotes_triggered();
	void on_actionShowSettingsFolder_triggered();
	void on_actionShowProfileFolder_triggered();
	void on_actionAlwaysOnTop_triggered();
	void on_toggleListboxToolbars_toggled(bool visible);
	void on_toggleStatusBar_toggled(bool visible);
	void on_autoConfigure_triggered();
	void on_stats_triggered();
	void on_resetUI_triggered();
	void logUploadFinished(const QString &text, const QString &error);
	void crashUploadFinished(const QString &text, const QString &error);
	void openLogDialog(const QString &text, const bool crash);
	void updateCheckFinished();

	/* Preview */
	void ResizeOutputSizeOfSource();
	void on_previewXScrollBar_valueChanged(int value);
	void on_previewYScrollBar_valueChanged(int value);
	void PreviewScalingModeChanged(int value);
	void ColorChange();
	void EnablePreview();
	void DisablePreview();
	void on_actionLockPreview_triggered();
	void on_scalingMenu_aboutToShow();
	void on_actionScaleWindow_triggered();
	void on_actionScaleCanvas_triggered();
	void on_actionScaleOutput_triggered();
	void on_preview_customContextMenuRequested();
	void on_previewDisabledWidget_customContextMenuRequested();
	void EnablePreviewDisplay(bool enable);
	void TogglePreview();

	/* Profiles */
	void on_actionNewProfile_triggered();
	void on_actionDupProfile_triggered();
	void on_actionRenameProfile_triggered();
	void on_actionRemoveProfile_triggered(bool skipConfirmation = false);
	void on_actionImportProfile_triggered();
	void on_actionExportProfile_triggered();
public slots:
	bool CreateNewProfile(const QString &name);
	bool CreateDuplicateProfile(const QString &name);
	void DeleteProfile(const QString &profileName);

	/* Projectors */
private slots:
	void OpenSavedProjector(SavedProjectorInfo *info);
	void on_multiviewProjectorWindowed_triggered();
	void OpenPreviewProjector();
	void OpenSourceProjector();
	void OpenMultiviewProjector();
	void OpenSceneProjector();
	void OpenPreviewWindow();
	void OpenSourceWindow();
	void OpenSceneWindow();

	/* Recording */
	void on_actionShow_Recordings_triggered();
	void RecordActionTriggered();
	void RecordPauseToggled();
public slots:
	void StartRecording();
	void StopRecording();
	void RecordingStart();
	void RecordStopping();
	void RecordingStop(int code, QString last_error);
	void RecordingFileChanged(QString lastRecordingPath);
	void PauseRecording();
	void UnpauseRecording();
	void CheckDiskSpaceRemaining();
	bool RecordingActive();
	void ShowReplayBufferPauseWarning();

	/* Replay buffer */
	void StartReplayBuffer();
	void StopReplayBuffer();
	void ReplayBufferStart();
	void ReplayBufferSave();
	void ReplayBufferSaved();
	void ReplayBufferStopping();
	void ReplayBufferStop(int code);
	bool ReplayBufferActive();
private slots:
	void ReplayBufferActionTriggered();

	/* Saving and scene collections */
public slots:
	void DeferSaveBegin();
	void DeferSaveEnd();
	void SaveProjectDeferred();
	void SaveProject();
	bool CreateNewSceneCollection(const QString &name);
private slots:
	void on_actionShowMissingFiles_triggered();
	void on_actionNewSceneCollection_triggered();
	void on_actionDupSceneCollection_triggered();
	void on_actionRenameSceneCollection_triggered();
	void on_actionRemoveSceneCollection_triggered(bool skipConfirmation = false);
	void on_actionImportSceneCollection_triggered();
	void on_actionExportSceneCollection_triggered();
	void on_actionRemigrateSceneCollection_triggered();

	/* Sources and scene items */
	void RenameSources(ZOZSource source, QString newName, QString prevName);
	void ActivateAudioSource(ZOZSource source);
	void DeactivateAudioSource(ZOZSource source);
	void ReorderSources(ZOZScene scene);
	void RefreshSources(ZOZScene scene);
	void SetDeinterlacingMode();
	void SetDeinterlacingOrder();
	void SetScaleFilter();
	void SetBlendingMethod();
	void SetBlendingMode();
	void MixerRenameSource();
	void on_actionRotate90CW_triggered();
	void on_actionRotate90CCW_triggered();
	void on_actionRotate180_triggered();
	void on_actionFlipHorizontal_triggered();
	void on_actionFlipVertical_triggered();
	void on_actionFitToScreen_triggered();
	void on_actionStretchToScreen_triggered();
	void on_actionCenterToScreen_triggered();
	void on_actionVerticalCenter_triggered();
	void on_actionHorizontalCenter_triggered();
	void on_actionEditTransform_triggered();
	void on_sources_customContextMenuRequested(const QPoint &pos);
	void on_sourcePropertiesButton_clicked();
	void on_sourceFiltersButton_clicked();
	void on_sourceInteractButton_clicked();
	void on_actionAddSource_triggered();
	void on_actionRemoveSource_triggered();
	void on_actionInteract_triggered();
	void on_actionSourceProperties_triggered();
	void on_actionSourceUp_triggered();
	void on_actionSourceDown_triggered();
	void on_actionMoveUp_triggered();
	void on_actionMoveDown_triggered();
	void on_actionMoveToTop_triggered();
	void on_actionMoveToBottom_triggered();
	void on_toggleSourceIcons_toggled(bool visible);
	void OpenFilters(ZOZSource source = nullptr);
	void OpenProperties(ZOZSource source = nullptr);
	void OpenInteraction(ZOZSource source = nullptr);
	void OpenEditTransform(ZOZSceneItem item = nullptr);
public slots:
	void on_actionResetTransform_triggered();
private slots:
	void AddSceneItem(ZOZSceneItem item);
	void AddScene(ZOZSource source);
	void RemoveScene(ZOZSource source);
	void DuplicateSelectedScene();
	void RemoveSelectedScene();
	SourceTreeItem *GetItemWidgetFromSceneItem(zoz_sceneitem_t *sceneItem);

	/* Scenes list */
	void on_actionSceneFilters_triggered();
	void on_scenes_currentItemChanged(QListWidgetItem *current, QListWidgetItem *prev);
	void on_scenes_customContextMenuRequested(const QPoint &pos);
	void GridActionClicked();
	void on_actionSceneListMode_triggered();
	void on_actionSceneGridMode_triggered();
	void on_actionAddScene_triggered();
	void on_actionRemoveScene_triggered();
	void on_actionSceneUp_triggered();
	void on_actionSceneDown_triggered();
	void on_scenes_itemDoubleClicked(QListWidgetItem *item);
	void MoveSceneToTop();
	void MoveSceneToBottom();
	void EditSceneName();
	void EditSceneItemName();
	void SceneNameEdited(QWidget *editor);
	void OpenSceneFilters();
	void Screenshot(ZOZSource source_ = nullptr);
	void ScreenshotSelectedSource();
	void ScreenshotProgram();
	void ScreenshotScene();

	/* Streaming */
public:
	/* Why StartStreaming started nothing: StudioContext::StreamRefusal. */
	using StreamRefusal = StudioContext::StreamRefusal;
public slots:
	void DisplayStreamStartError();
	void StartStreaming();
	void StopStreaming();
	void ForceStopStreaming();
	void StreamDelayStarting(int sec);
	void StreamDelayStopping(int sec);
	void StreamingStart();
	void StreamStopping();
	void StreamingStop(int errorcode, QString last_error);
	bool StreamingActive();
private slots:
	void StreamActionTriggered();

	/* Studio mode and tray */
	void EnablePreviewProgram();
	void DisablePreviewProgram();
	void ProgramViewContextMenuRequested();
	void OpenStudioProgramProjector();
	void OpenStudioProgramWindow();
	void TogglePreviewProgramMode();
	void IconActivated(QSystemTrayIcon::ActivationReason reason);

	/* Scenes and transitions */
public slots:
	void SetCurrentScene(ZOZSource scene, bool force = false);
	void SetTransition(ZOZSource transition);
	void OverrideTransition(ZOZSource transition);
	void TransitionToScene(ZOZScene scene, bool force = false);
	void TransitionToScene(ZOZSource scene, bool force = false, bool quickTransition = false, int quickDuration = 0,
			       bool black = false, bool manual = false);
private slots:
	void AddTransition(const char *id);
	void RenameTransition(ZOZSource transition);
	void TransitionClicked();
	void TransitionStopped();
	void TransitionFullyStopped();
	void TriggerQuickTransition(int id);
	void TBarChanged(int value);
	void TBarReleased();
	void on_transitions_currentIndexChanged(int index);
	void on_transitionAdd_clicked();
	void on_transitionRemove_clicked();
	void on_transitionProps_clicked();
	void on_transitionDuration_valueChanged();
	void ShowTransitionProperties();
	void HideTransitionProperties();

	/* Virtual camera */
public slots:
	void StartVirtualCam();
	void StopVirtualCam();
	void OnVirtualCamStart();
	void OnVirtualCamStop(int code);
	bool VirtualCamActive();
private slots:
	void UpdateVirtualCamConfig(const VCamConfig &config);
	void RestartVirtualCam(const VCamConfig &config);
	void RestartingVirtualCam();
	void VirtualCamActionTriggered();
	void OpenVirtualCamConfig();

	/* Audio mixer */
	void HideAudioControl();
	void UnhideAllAudioControls();
	void ToggleHideMixer();
	void on_vMixerScrollArea_customContextMenuRequested();
	void on_hMixerScrollArea_customContextMenuRequested();
	void LockVolumeControl(bool lock);
	void on_actionMixerToolbarAdvAudio_triggered();
	void on_actionMixerToolbarMenu_triggered();
	void StackedMixerAreaContextMenuRequested();

public:
	/* Applies the profile's meter decay rate to every mixer strip. */
	void UpdateVolumeControlsDecayRate();
	/* Flips the strips between horizontal and vertical and rebuilds them all. */
	void ToggleVolControlLayout();

private slots:

	/* Broadcast */
public slots:
	void SetupBroadcast();

protected:
	void closeEvent(QCloseEvent *event) override;
	void changeEvent(QEvent *event) override;
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dragMoveEvent(QDragMoveEvent *event) override;
	void dragLeaveEvent(QDragLeaveEvent *event) override;
	void dropEvent(QDropEvent *event) override;

public:
	/* ---- members, by concern ---- */

	/* front-end bridge */
	ZOZStudioAPI *frontendApi = nullptr;

	/* engine signals */
	std::vector<ZOZSignal> signalHandlers;

	/* life cycle */
	bool loaded = false;
	std::atomic<bool> closing = false;
	int outputsDisabledCount = 0;

	/* profile */
	config_t *profileConfig = nullptr;
	std::map<std::string, ZOZProfile> profiles;
	std::string currentProfileName;

	/* about box */
	std::unique_ptr<QThread> patronJsonThread;
	std::string patronJson;

	/* worker threads */
	std::unique_ptr<QThread> logUploadThread;
	std::unique_ptr<QThread> updateThread;
	/* Starts an update (or repair) check unless one runs; the actions come back with updateCheckFinished. */
	void RunUpdateThread(bool manualUpdate, bool repairMode);
	std::unique_ptr<QThread> whatsNewBrowserThread;
	std::unique_ptr<QThread> whatsNewFetchThread;
	std::unique_ptr<QThread> devicePropertiesThread;

	/* form */
	std::unique_ptr<Ui_ZOZBasic> ui;

	/* docks (the registries are declared by "docks" in its block above) */
	QPointer<QDockWidget> controlsDock;
	QPointer<QDockWidget> statsDock;
	QByteArray initialDockLayout;

	/* icons */
	QIcon imageIcon, colorIcon, slideshowIcon, audioInputIcon, audioOutputIcon, desktopCapIcon, windowCapIcon,
		gameCapIcon, cameraIcon, textIcon, mediaIcon, browserIcon, groupIcon, sceneIcon, defaultIcon,
		audioProcessOutputIcon;

	/* edit state */
	std::deque<SourceCopyInfo> sourceClipboard;
	ZOZWeakSource copyFiltersSource;
	/* The single filter the filters window copied last (weak: a deleted filter pastes nothing). */
	ZOZWeakSource copiedFilter;
	bool hasCopiedTransform = false;
	zoz_transform_info copiedTransformInfo = {};
	zoz_sceneitem_crop copiedCropInfo = {};

	/* preview */
	bool previewDisplayEnabled = true;
	float previewPixelRatio = 1.0f;
	bool showSafeAreas = false;
	bool spacingHelpersEnabled = true;
	bool previewLocked = false;
	/* Shared preview primitives (built by InitPrimitives, destroyed inside the graphics context at shutdown). */
	gs_vertbuffer_t *box = nullptr;
	gs_vertbuffer_t *actionSafeMargin = nullptr;
	gs_vertbuffer_t *graphicsSafeMargin = nullptr;
	gs_vertbuffer_t *fourByThreeSafeMargin = nullptr;
	gs_vertbuffer_t *leftLine = nullptr;
	gs_vertbuffer_t *topLine = nullptr;
	gs_vertbuffer_t *rightLine = nullptr;
	/* A burst of arrow-key nudges in progress, and its single-shot timer that records the undo step. */
	bool recentNudge = false;
	QPointer<QTimer> nudgeTimer;
	/* The projector submenu of the disabled-preview menu; rebuilt each time that menu opens. */
	QPointer<QMenu> previewProjectorDisabled;
	/* Draws the six safe-area guides scaled to cx x cy (graphics thread). */
	void DrawSafeAreas(int cx, int cy);
	/* Destroys the shared preview primitives (inside the graphics context). */
	void DestroyPrimitives();

	/* studio mode */
	std::atomic<bool> previewProgramMode = false;
	/* The older name of previewProgramMode. */
	std::atomic<bool> &studioModeActive = previewProgramMode;
	bool sceneDuplicationMode = true;
	bool swapScenesMode = true;
	bool editPropertiesMode = false;
	bool tBarActive = false;
	QPointer<ZOZQTDisplay> programView;
	QPointer<QWidget> programWidget;
	QPointer<QLayout> programLayout;
	QPointer<QLabel> programLabel;
	QPointer<QWidget> transitionControls;
	QPointer<QPushButton> transitionButton;
	QPointer<SliderIgnoreClick> tBar;
	/* written by ResizeProgram on the UI thread, read by RenderProgramView on the graphics thread */
	std::atomic<int> programX = 0, programY = 0;
	std::atomic<float> programScale = 1.0f;
	int programCX = 0, programCY = 0;
	ZOZWeakSource programScene;
	ZOZWeakSource lastProgramScene;
	ZOZWeakSource swapScene;
	ZOZWeakSource shownPreviewScene;

	/* outputs */
	std::unique_ptr<BasicOutputHandler> outputHandler;
	ZOZService streamService;
	bool streamStarting = false;
	bool recordingActive = false;
	bool recordingPaused = false;
	bool recordingStopping = false;
	bool streamingStopping = false;
	bool replayBufferStopping = false;
	bool vcamAvailable = false;
	VCamConfig vcamConfig;

	/* collections */
	std::map<std::string, ZOZSceneCollection> sceneCollections;
	std::atomic<int> saveSuppressionCount = 1;
	bool projectChanged = false;
	/* A default collection replaced a missing or corrupt file while start-up still held saving back. */
	bool saveWhenStartupEnds = false;
	/* Sources of the loaded collection that no scene shows (the later of two sharing a name among them): held, so
	 * that saving the collection keeps them. */
	std::vector<ZOZSource> unshownSources;
	bool clearingFailed = false;
	std::atomic<zoz_scene_t *> currentScene = nullptr;
	std::string currentCollectionName;
	std::string currentCollectionFile;
	ZOZSource currentTransition;
	std::vector<ZOZSource> transitions;
	int transitionDuration = 300;

	/* timers */
	QPointer<QTimer> cpuUsageRefreshTimer;
	QPointer<QTimer> diskSpaceTimer;
	os_cpu_usage_info_t *cpuUsageHandle = nullptr;

	/* actions */
	QPointer<QAction> renameSceneAction;
	QPointer<QAction> renameSourceAction;

	/* windows */
	QPointer<QWidget> interactionWindow;
	QPointer<QWidget> propertiesWindow;
	QPointer<QWidget> filtersWindow;
	QPointer<QWidget> transformWindow;
	QPointer<QWidget> advAudioWindow;
	QPointer<ZOZAbout> aboutDialog;
	QPointer<QWidget> statsWindow;
	QPointer<ZOZLogViewer> logViewer;
	QPointer<QWidget> remuxDialog;
	QPointer<QMenu> sourceContextMenu;
	QPointer<QMenu> sceneContextMenu;

	/* input */
	QPointer<ZOZEventFilter> shortcutFilter;

	/* preview layout (written on the UI thread, read by the draw callback) */
	std::atomic<int> previewX = 0, previewY = 0, previewCX = 0, previewCY = 0;
	std::atomic<float> previewScale = 1.0f;

	/* ---- StudioContext: what the dialogs (window/ZOZBasic-context.cpp), settings pages, output handlers and the
	 * service's frame (window/ZOZBasic-context-settings.cpp) ask ---- */
public:
	QMainWindow *StudioWindow() override;
	StudioSignals &Signals() override;
	config_t *ProfileConfig() override;
	std::string ProfilePath() override;
	zoz_service_t *StreamService() override;
	void SetStreamService(zoz_service_t *service) override;
	void SaveStreamService() override;
	std::shared_ptr<Auth> ServiceAuth() override;
	void SetServiceAuth(std::shared_ptr<Auth> account) override;
	void ApplyServiceAuth(std::shared_ptr<Auth> account) override;
	void AnnounceBroadcastFlow(bool enabled) override;
	void AllowOutputs(bool allowed) override;
	bool OutputsRunning() override;
	int ApplyVideoSettings() override;
	void RebuildOutputs() override;
	bool VirtualCamAvailable() override;
	zoz_scene_t *CurrentScene() override;
	zoz_source_t *CurrentSceneSource() override;
	void SwitchToScene(zoz_source_t *scene, bool force) override;
	std::vector<zoz_source_t *> SceneListSources() override;
	undo_stack &UndoStack() override;
	int TransitionDurationMs() override;
	void SaveProjectChanges() override;
	bool SceneCollectionExists(const std::string &name) override;
	QIcon SourceTypeIcon(const char *id) override;
	bool HasCopiedFilter() override;
	ZOZSource CopiedFilter() override;
	void SetCopiedFilter(zoz_source_t *filter) override;
	void RecordFilterPaste(const QString &text, zoz_source_t *source, zoz_data_array_t *undoArray,
			       zoz_data_array_t *redoArray) override;
	void ResetSelectedTransforms() override;
	QStringList BrowserDockTitles() override;
	QStringList BrowserDockUrls() override;
	void UpdateBrowserDock(int index, const QString &title, const QString &url) override;
	void CreateBrowserDock(const QString &title, const QString &url, const QString &uuid) override;
	void RemoveBrowserDock(int index) override;
	void RefreshContextBar() override;
	void ShowStatusText(const QString &message) override;
	BasicOutputHandler *Outputs() override;
	const VCamConfig &VirtualCamSetup() override;
	void LogVirtualCamSetup(bool starting) override;
	zoz_scene_t *ProgramScene() override;
	ZOZSceneItem CurrentSceneItem() override;
	void CheckForUpdates(bool manual) override;
	std::vector<VolControl *> MixerVolumes() override;
	void RefreshMeterDecayRate() override;
	void ResetGlobalAudioDevice(const char *sourceId, const char *deviceId, const char *deviceDesc,
				    int channel) override;
	void RefreshPreviewOverflow() override;
	void ShowPreviewSafeAreas(bool show) override;
	void EnablePreviewSpacingHelpers(bool enabled) override;
	void ApplyStudioModeLayout(bool portrait) override;
	void RefreshProjectorCursors() override;
	void KeepProjectorsOnTop(bool onTop) override;
	void RefreshMultiviews() override;
	void RefreshSystemTray() override;
	void RefreshCaptureExclusion() override;
	void AddStudioDock(QDockWidget *dock, Qt::DockWidgetArea area) override;
	void ShowTrayNotice(const QString &text, QSystemTrayIcon::MessageIcon icon) override;

private:
	/* Made on the first Signals() call; follows the window's own notices from then on. */
	StudioSignals *studioSignals = nullptr;

private:
	void ConnectEngineSignals();
	void DisconnectEngineSignals();
	void RestoreGeometry();
	void ShowStartupWindow();

	bool closeSequenceDone = false;
	/* The destructor has begun: a close it delivers must not run an event loop inside the frame's teardown. */
	bool destroying = false;
};
