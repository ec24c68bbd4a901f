#pragma once

/* What dialogs, settings pages, output handlers and the service's features ask of the studio's main window, as
 * named operations. The window implements it and hands itself to what it makes; tests implement it with a fake. */

#include "util/ZOZRef.hpp"

#include <zoz.h>
#include <util/config-file.h>

#include <QIcon>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>

#include <memory>
#include <string>
#include <vector>

class Auth;
class undo_stack;
class BasicOutputHandler;
class QDockWidget;
class QMainWindow;
class StudioSignals;
class VolControl;
struct VCamConfig;

class StudioContext {
public:
	virtual ~StudioContext() = default;

	/* Why the studio started no stream when asked: the close sequence runs, outputs are locked (settings dialog,
	 * wizard), a set-up is still running, or there is no output handler. */
	enum class StreamRefusal { Closing, OutputsLocked, SetupRunning, NoOutput };

	/* ---- the window ---- */

	/* The main window: the parent of what it opens and the receiver of the output handlers' queued calls. */
	virtual QMainWindow *StudioWindow() = 0;
	/* The studio's stream and recording notices, for those who follow them without the window's class. */
	virtual StudioSignals &Signals() = 0;

	/* ---- profile ---- */

	/* The active profile's basic.ini, borrowed; NULL before a profile is loaded. */
	virtual config_t *ProfileConfig() = 0;
	/* Folder of the active profile (UTF-8); throws when the configuration names none. */
	virtual std::string ProfilePath() = 0;

	/* ---- service and auth ---- */

	/* The streaming service, borrowed. */
	virtual zoz_service_t *StreamService() = 0;
	/* Makes `service` (borrowed, the studio takes its own reference) the streaming service. */
	virtual void SetStreamService(zoz_service_t *service) = 0;
	/* Writes the streaming service to the profile's service.json. */
	virtual void SaveStreamService() = 0;
	/* The signed-in account of the service, or null. */
	virtual std::shared_ptr<Auth> ServiceAuth() = 0;
	/* Replaces the account; builds nothing and tells nobody (see ApplyServiceAuth). */
	virtual void SetServiceAuth(std::shared_ptr<Auth> auth) = 0;
	/* Replaces the account, builds its panels and tells the studio whether its broadcast flow applies. */
	virtual void ApplyServiceAuth(std::shared_ptr<Auth> auth) = 0;
	/* Tells the studio's panels whether the account's broadcast flow applies. */
	virtual void AnnounceBroadcastFlow(bool enabled) = 0;

	/* ---- output control ---- */

	/* Allows or holds back starting any output (a wizard's test holds them back). */
	virtual void AllowOutputs(bool allowed) = 0;
	/* Whether any output (stream, recording, replay buffer, virtual camera) runs. */
	virtual bool OutputsRunning() = 0;
	/* Applies the profile's video settings to the engine; the engine's result code. */
	virtual int ApplyVideoSettings() = 0;
	/* Rebuilds the output handler from the profile. */
	virtual void RebuildOutputs() = 0;
	/* Whether the virtual camera can be offered on this system. */
	virtual bool VirtualCamAvailable() = 0;
	/* The output handler, borrowed; null while there is none. */
	virtual BasicOutputHandler *Outputs() = 0;
	/* What the virtual camera shows. */
	virtual const VCamConfig &VirtualCamSetup() = 0;
	/* Logs what the virtual camera shows, as it starts (`starting`) or changes. */
	virtual void LogVirtualCamSetup(bool starting) = 0;
	/* The scene the program shows, borrowed or NULL; safe to read on any thread. */
	virtual zoz_scene_t *ProgramScene() = 0;

	/* ---- scenes and undo ---- */

	/* The current scene (the preview scene in studio mode), borrowed or NULL. */
	virtual zoz_scene_t *CurrentScene() = 0;
	/* Source of the current scene, borrowed or NULL. */
	virtual zoz_source_t *CurrentSceneSource() = 0;
	/* Makes `scene` (borrowed) current; `force` also when it is current already. */
	virtual void SwitchToScene(zoz_source_t *scene, bool force) = 0;
	/* Sources of the scene list in row order, borrowed. */
	virtual std::vector<zoz_source_t *> SceneListSources() = 0;
	/* The studio's undo stack. */
	virtual undo_stack &UndoStack() = 0;
	/* Duration of a transition (milliseconds) the studio's transition field holds. */
	virtual int TransitionDurationMs() = 0;
	/* The selected item of the current scene (a new reference); empty when none is selected. */
	virtual ZOZSceneItem CurrentSceneItem() = 0;

	/* ---- project ---- */

	/* Marks the scene collection changed and posts its deferred save. */
	virtual void SaveProjectChanges() = 0;
	/* Whether a scene collection of this name is known. */
	virtual bool SceneCollectionExists(const std::string &name) = 0;

	/* ---- sources and filters ---- */

	/* The icon of a source type. */
	virtual QIcon SourceTypeIcon(const char *id) = 0;
	/* Whether a filter was put on the copy clipboard (it may have gone since). */
	virtual bool HasCopiedFilter() = 0;
	/* The filter on the copy clipboard, or null when there is none or it is gone. */
	virtual ZOZSource CopiedFilter() = 0;
	/* Puts `filter` (weakly held) on the copy clipboard. */
	virtual void SetCopiedFilter(zoz_source_t *filter) = 0;
	/* Records a paste of filters onto `source` as one undo step from the saved filter lists. */
	virtual void RecordFilterPaste(const QString &text, zoz_source_t *source, zoz_data_array_t *undoArray,
				       zoz_data_array_t *redoArray) = 0;
	/* Resets the transform of the selected scene items. */
	virtual void ResetSelectedTransforms() = 0;

	/* ---- browser docks ---- */

	/* Titles and addresses of the browser docks, in dock order. */
	virtual QStringList BrowserDockTitles() = 0;
	virtual QStringList BrowserDockUrls() = 0;
	/* Renames the browser dock at `index` and points it at `url`. */
	virtual void UpdateBrowserDock(int index, const QString &title, const QString &url) = 0;
	/* Makes a new browser dock. */
	virtual void CreateBrowserDock(const QString &title, const QString &url, const QString &uuid) = 0;
	/* Removes the browser dock at `index`. */
	virtual void RemoveBrowserDock(int index) = 0;

	/* ---- refreshes ---- */

	/* Refreshes the source context bar after the current event. */
	virtual void RefreshContextBar() = 0;
	/* Shows `message` in the status bar for a while. */
	virtual void ShowStatusText(const QString &message) = 0;
	/* Starts a check for updates (`manual` when the user asked for it). */
	virtual void CheckForUpdates(bool manual) = 0;

	/* ---- refreshes a settings page asks for ---- */

	/* The mixer's volume controls, borrowed. */
	virtual std::vector<VolControl *> MixerVolumes() = 0;
	/* Makes the mixer's meters take the profile's decay rate. */
	virtual void RefreshMeterDecayRate() = 0;
	/* Creates, updates or removes the global audio source of `channel`. */
	virtual void ResetGlobalAudioDevice(const char *sourceId, const char *deviceId, const char *deviceDesc,
					    int channel) = 0;
	/* Makes the preview take the overflow settings. */
	virtual void RefreshPreviewOverflow() = 0;
	/* Shows or hides the preview's safe areas. */
	virtual void ShowPreviewSafeAreas(bool show) = 0;
	/* Turns the preview's spacing helpers on or off. */
	virtual void EnablePreviewSpacingHelpers(bool enabled) = 0;
	/* Lays the studio mode out portrait (preview under program) or side by side, and relabels it. */
	virtual void ApplyStudioModeLayout(bool portrait) = 0;
	/* Makes the open projectors take the cursor setting. */
	virtual void RefreshProjectorCursors() = 0;
	/* Keeps the open projectors above other windows, or not. */
	virtual void KeepProjectorsOnTop(bool onTop) = 0;
	/* Makes the open multiview projectors take the multiview settings. */
	virtual void RefreshMultiviews() = 0;
	/* Shows or hides the tray icon as the settings say. */
	virtual void RefreshSystemTray() = 0;
	/* Applies the capture-exclusion setting to every visible window of the program. */
	virtual void RefreshCaptureExclusion() = 0;

	/* ---- the service's frame ---- */

	/* Docks `dock` into the studio at `area`. */
	virtual void AddStudioDock(QDockWidget *dock, Qt::DockWidgetArea area) = 0;
	/* Shows a notice from the tray icon. */
	virtual void ShowTrayNotice(const QString &text, QSystemTrayIcon::MessageIcon icon) = 0;
};
