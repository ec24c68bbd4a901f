/* The studio main window as the front-end bridge's host, and the window's own bridge operations. */

#include "api/ZOZStudioAPI.hpp"

#include "docks/ZOZDock.hpp"
#include "ZOZBasic.hpp"
#include "util/basic-ini-keys.hpp"

#include <strings.h>
#include <util/base.h>
#include <zoz-frontend-api.h>

#include <QLabel>
#include <QListWidget>

#include <cstring>

namespace {

// Takes a further reference, so the caller gets one of its own to release while the window keeps
// its own. Null passes straight through, which lets the getters below wrap a lookup that may find
// nothing.
zoz_source_t *NewRef(zoz_source_t *source)
{
	return source ? zoz_source_get_ref(source) : nullptr;
}

zoz_output_t *NewRef(zoz_output_t *output)
{
	return output ? zoz_output_get_ref(output) : nullptr;
}

// Adapter that answers each bridge call from the window's live state and keeps no copy of it. It
// holds a plain pointer to the window and does not own it, so the window must exist whenever a
// call arrives.
class ZOZBasicAPIHost : public StudioAPIHost {
public:
	explicit ZOZBasicAPIHost(ZOZBasic *main_) : main(main_) {}

	std::vector<zoz_source_t *> GetSceneSources() override
	{
		std::vector<zoz_source_t *> sources;
		// The list is looked up by object name at run time. If no child widget has that name, the
		// loop condition fails at once and the result is an empty vector.
		QListWidget *list = main->findChild<QListWidget *>(QStringLiteral("scenes"));
		for (int i = 0; list && i < list->count(); i++) {
			// Rows without a scene, or whose source yields no reference, are skipped. List order
			// is kept, but an index in the result need not equal the row number.
			ZOZScene scene = main->SceneFromListItem(list->item(i));
			zoz_source_t *source = scene ? NewRef(zoz_scene_get_source(scene)) : nullptr;
			if (source)
				sources.push_back(source);
		}
		return sources;
	}

	zoz_source_t *GetCurrentSceneSource() override { return NewRef(main->GetCurrentSceneSource()); }

	zoz_source_t *GetProgramSceneSource() override
	{
		/* The program is what channel 0 shows: the transition's active scene. */
		zoz_source_t *output = zoz_get_output_source(0);
		// With nothing on the channel, or a source that is not a transition, the result is handed
		// on as it came. It already carries the reference released in the other path, so wrapping
		// it in NewRef would leak one.
		if (!output || zoz_source_get_type(output) != ZOZ_SOURCE_TYPE_TRANSITION)
			return output;
		zoz_source_t *active = zoz_transition_get_active_source(output);
		// Released only after the transition has been asked for its active source, since the call
		// above still needs it.
		zoz_source_release(output);
		return active;
	}

	std::vector<zoz_source_t *> GetTransitionSources() override
	{
		std::vector<zoz_source_t *> sources;
		for (const ZOZSource &transition : main->transitions) {
			if (transition)
				sources.push_back(NewRef(transition.Get()));
		}
		return sources;
	}

	zoz_source_t *GetCurrentTransitionSource() override { return NewRef(main->GetCurrentTransition()); }

	std::vector<std::string> GetSceneCollectionNames() override
	{
		std::vector<std::string> names;
		for (const auto &entry : main->sceneCollections)
			names.push_back(entry.first);
		return names;
	}

	std::string GetCurrentSceneCollectionName() override { return main->GetCurrentSceneCollection().name; }

	std::vector<std::string> GetProfileNames() override
	{
		std::vector<std::string> names;
		for (const auto &entry : main->profiles)
			names.push_back(entry.first);
		return names;
	}

	std::string GetCurrentProfileName() override { return main->GetCurrentProfile().name; }

	std::string GetCurrentProfilePath() override { return main->GetCurrentProfile().path; }

	// Without an output handler these queries report false, and the output getters below return
	// null. The paused flag is the exception: it is kept on the window itself and needs no
	// handler.
	bool StreamingActive() override { return handler() && handler()->StreamingActive(); }
	bool RecordingActive() override { return handler() && handler()->RecordingActive(); }
	bool RecordingPaused() override { return main->recordingPaused; }
	bool ReplayBufferActive() override { return handler() && handler()->ReplayBufferActive(); }
	bool VirtualCamActive() override { return handler() && handler()->VirtualCamActive(); }

	zoz_output_t *GetStreamingOutput() override { return handler() ? NewRef(handler()->StreamOutput()) : nullptr; }
	zoz_output_t *GetRecordingOutput() override { return handler() ? NewRef(handler()->FileOutput()) : nullptr; }
	zoz_output_t *GetReplayBufferOutput() override
	{
		return handler() ? NewRef(handler()->ReplayBufferOutput()) : nullptr;
	}
	zoz_output_t *GetVirtualCamOutput() override
	{
		return handler() ? NewRef(handler()->VirtualCamOutput()) : nullptr;
	}

	bool IsDockNameTaken(const QString &name) override { return main->IsDockNameTaken(name); }
	QAction *AddLegacyDock(QDockWidget *dock) override { return main->AddLegacyDock(dock); }

	QDockWidget *CreateDock(const QString &title, QWidget *widget) override
	{
		ZOZDock *dock = new ZOZDock(main);
		dock->setWidget(widget);
		dock->setWindowTitle(title);
		// The title is stored twice, as the window title and in the dock's own label, which may be
		// absent.
		if (dock->titleLabel)
			dock->titleLabel->setText(title);
		return dock;
	}

	void AddDock(QDockWidget *dock, Qt::DockWidgetArea area, bool extraBrowser) override
	{
		main->AddDock(dock, area, extraBrowser);
	}
	void RemoveDock(const QString &name) override { main->RemoveDock(name); }
	void SetDockVisible(const QString &name, bool visible) override { main->SetDockVisible(name, visible); }
	void AddCustomDock(QDockWidget *dock) override
	{
		// Both lists grow together, so equal indexes mean the same dock. The name is copied now,
		// so the dock needs its object name beforehand. The QPointer turns null if the dock is
		// deleted, while the name stays in its list.
		main->customDockNames.append(dock->objectName());
		main->customDocks.append(QPointer<QDockWidget>(dock));
	}

	config_t *GetProfileConfig() override { return main->Config(); }
	void SaveProject() override { main->SaveProject(); }
	int GetSaveSuppressionCount() override { return main->saveSuppressionCount; }

	zoz_service_t *GetService() override { return main->GetService(); }
	void SetService(zoz_service_t *service) override { main->SetService(service); }
	void SaveService() override { main->SaveService(); }

	bool IsStudioModeActive() override { return main->studioModeActive; }
	void SetPreviewProgramMode(bool enable) override { main->SetPreviewProgramMode(enable); }
	bool IsPreviewEnabled() override { return main->previewDisplayEnabled; }
	void EnablePreviewDisplay(bool enable) override
	{
		// Called by name through Qt's meta-object system, so a changed method name or argument
		// type still compiles and fails only at run time. The direct connection runs it in the
		// calling thread before this returns.
		QMetaObject::invokeMethod(main, "EnablePreviewDisplay", Qt::DirectConnection, Q_ARG(bool, enable));
	}
	void ResetVideo() override { main->ResetVideo(); }

	const char *GetRecordingOutputPath() override { return main->GetRecordingOutputPath(); }
	std::string GetLastRecording() override { return main->lastRecordingPath; }
	std::string GetLastScreenshot() override { return main->lastScreenshotPath; }
	std::string GetLastReplay() override { return main->lastReplayPath; }

	undo_stack &GetUndoStack() override { return main->undo_s; }

private:
	// Fetched afresh on each use, so a replaced handler is picked up at once. The window keeps
	// ownership, and the result may be null.
	BasicOutputHandler *handler() const { return main->outputHandler.get(); }

	ZOZBasic *main;
};

} // namespace

void ZOZBasic::CreateFrontendApi()
{
	// The API object takes ownership of the host. It is fully built before the next line registers
	// it, so no callback can reach a half-made object.
	frontendApi = new ZOZStudioAPI(this, std::make_unique<ZOZBasicAPIHost>(this));
	zoz_frontend_set_callbacks_internal(frontendApi);
}

void ZOZBasic::ClearFrontendApi()
{
	// Makes a repeated call, or one made before creation, do nothing.
	if (!frontendApi)
		return;
	/* Unregistering waits for calls in flight; one of them may be waiting for this (the UI) thread. */
	frontendApi->CancelBlockingCalls();
	zoz_frontend_set_callbacks_internal(nullptr);
	/* Not deleted: plug-ins may still hold pointers they got through it until the process ends. */
	frontendApi = nullptr;
}

// Events raised before CreateFrontendApi or after ClearFrontendApi are dropped silently. The save,
// load and preload forwarders below follow the same rule.
void ZOZBasic::OnEvent(enum zoz_frontend_event event)
{
	if (frontendApi)
		frontendApi->on_event(event);
}

void ZOZBasic::OnSave(zoz_data_t *data)
{
	if (frontendApi)
		frontendApi->on_save(data);
}

void ZOZBasic::OnLoad(zoz_data_t *data)
{
	if (frontendApi)
		frontendApi->on_load(data);
}

void ZOZBasic::OnPreload(zoz_data_t *data)
{
	if (frontendApi)
		frontendApi->on_preload(data);
}

// Picks the setting that matches the output mode and recording type, or returns null when there is
// no profile config. For example, mode "advanced" with type "FFmpeg" gives FFFilePath, and with
// another type RecFilePath.
const char *ZOZBasic::GetRecordingOutputPath()
{
	config_t *config = Config();
	if (!config)
		return nullptr;
	const char *mode = cfg::get_string(config, basic_ini::Output::Mode);
	/* The handler is chosen without regard to case, so the path must be too. */
	if (mode && strcasecmp(mode, "Advanced") == 0) {
		const char *type = cfg::get_string(config, basic_ini::AdvOut::RecType);
		// Unlike the mode, the type is compared with regard to case: "ffmpeg" or a missing type
		// falls through to RecFilePath.
		if (type && strcmp(type, "FFmpeg") == 0)
			return cfg::get_string(config, basic_ini::AdvOut::FFFilePath);
		return cfg::get_string(config, basic_ini::AdvOut::RecFilePath);
	}
	// Reached for a missing mode as well as for any value other than "Advanced", so simple output
	// is the default.
	return cfg::get_string(config, basic_ini::SimpleOutput::FilePath);
}
