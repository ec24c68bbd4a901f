#pragma once

/* What the front-end bridge needs of the main window besides its slots (invoked by name) and its named widgets. */

#include <zoz.h>
#include <util/config-file.h>

#include <QString>
#include <Qt>

#include <string>
#include <vector>

class QAction;
class QDockWidget;
class QWidget;
class undo_stack;

class StudioAPIHost {
public:
	virtual ~StudioAPIHost() = default;

	/* Sources of the scene list in row order, each a new reference. */
	virtual std::vector<zoz_source_t *> GetSceneSources() = 0;
	/* Source of the current scene (the preview scene in studio mode), new reference or NULL. */
	virtual zoz_source_t *GetCurrentSceneSource() = 0;
	/* Source of the program scene in studio mode, new reference or NULL when it is gone. */
	virtual zoz_source_t *GetProgramSceneSource() = 0;
	/* Sources of the transition list in list order, each a new reference. */
	virtual std::vector<zoz_source_t *> GetTransitionSources() = 0;
	/* Source of the current transition, new reference or NULL. */
	virtual zoz_source_t *GetCurrentTransitionSource() = 0;

	/* Known scene collection names in byte order. */
	virtual std::vector<std::string> GetSceneCollectionNames() = 0;
	/* Name of the current scene collection; throws when the configuration names none. */
	virtual std::string GetCurrentSceneCollectionName() = 0;
	/* Known profile names in byte order. */
	virtual std::vector<std::string> GetProfileNames() = 0;
	/* Name of the current profile; throws when the configuration names none. */
	virtual std::string GetCurrentProfileName() = 0;
	/* Folder of the current profile (UTF-8); throws when the configuration names none. */
	virtual std::string GetCurrentProfilePath() = 0;

	/* Output activity flags, safe to read from any thread. */
	virtual bool StreamingActive() = 0;
	virtual bool RecordingActive() = 0;
	virtual bool RecordingPaused() = 0;
	virtual bool ReplayBufferActive() = 0;
	virtual bool VirtualCamActive() = 0;

	/* Outputs of the output handler, each a new reference or NULL. */
	virtual zoz_output_t *GetStreamingOutput() = 0;
	virtual zoz_output_t *GetRecordingOutput() = 0;
	virtual zoz_output_t *GetReplayBufferOutput() = 0;
	virtual zoz_output_t *GetVirtualCamOutput() = 0;

	/* Whether `name` is the object name of a dock the main window knows. */
	virtual bool IsDockNameTaken(const QString &name) = 0;
	/* Adds a plug-in dock the old way and returns its toggle action (borrowed). */
	virtual QAction *AddLegacyDock(QDockWidget *dock) = 0;
	/* A new dock child of the main window with `title` and `widget` as content; the window owns it. */
	virtual QDockWidget *CreateDock(const QString &title, QWidget *widget) = 0;
	/* Registers a dock made by CreateDock in `area`. */
	virtual void AddDock(QDockWidget *dock, Qt::DockWidgetArea area, bool extraBrowser) = 0;
	/* Removes the dock named `name`. */
	virtual void RemoveDock(const QString &name) = 0;
	/* Shows or hides the dock named `name`. */
	virtual void SetDockVisible(const QString &name, bool visible) = 0;
	/* Records a plug-in's own dock (already placed, not owned) in the custom dock registry. */
	virtual void AddCustomDock(QDockWidget *dock) = 0;

	/* The active profile's basic.ini, borrowed. */
	virtual config_t *GetProfileConfig() = 0;
	/* Marks the scene collection changed and posts its deferred save. */
	virtual void SaveProject() = 0;
	/* Current save suppression count (events are held back while it is not zero). */
	virtual int GetSaveSuppressionCount() = 0;

	/* Streaming service, borrowed. */
	virtual zoz_service_t *GetService() = 0;
	/* Keeps `service` (takes its own reference) and releases the previous one. */
	virtual void SetService(zoz_service_t *service) = 0;
	/* Saves the streaming service's settings. */
	virtual void SaveService() = 0;

	virtual bool IsStudioModeActive() = 0;
	virtual void SetPreviewProgramMode(bool enable) = 0;
	virtual bool IsPreviewEnabled() = 0;
	virtual void EnablePreviewDisplay(bool enable) = 0;
	/* Re-applies the video settings; the result is dropped. */
	virtual void ResetVideo() = 0;

	/* Folder recordings go to, borrowed; NULL when none. */
	virtual const char *GetRecordingOutputPath() = 0;
	virtual std::string GetLastRecording() = 0;
	virtual std::string GetLastScreenshot() = 0;
	virtual std::string GetLastReplay() = 0;

	/* The main window's edit history. */
	virtual undo_stack &GetUndoStack() = 0;
};
