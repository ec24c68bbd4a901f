/*
 * Answers the studio interface with fixed or field-backed values, so a dialog can run without the
 * real program behind it. A test sets fields such as the profile or the dock lists, lets the
 * dialog work, and then checks the fields and the call log. Apart from the dock operations and
 * AllowOutputs, requests to change something do nothing. It holds a QWidget, so it can be built
 * only after the application object exists, on the GUI thread.
 */
#pragma once

// A studio for the suites that open a dialog without a main window: each operation answers from a plain field and
// the browser-dock operations are kept as a list of what was asked, in order.

#include "outputs/VCamConfig.hpp"
#include "studio/StudioContext.hpp"
#include "studio/StudioSignals.hpp"
#include "undo/undo_stack.hpp"

#include <QWidget>

#include <string>
#include <vector>

struct FakeStudio : StudioContext {
	// Handed out as it stands: this struct neither opens nor closes it, so it must outlive the
	// dialog under test.
	config_t *profile = nullptr;
	std::string profilePath;
	bool outputsAllowed = true;
	bool outputsRunning = false;
	bool vcamAvailable = false;
	// Parallel to dockUrls: the same index describes one dock in both. A test that fills one has
	// to fill the other to the same length.
	QStringList dockTitles;
	QStringList dockUrls;
	/* "update 1 title url", "create title url", "remove 2", in the order asked. */
	QStringList dockCalls;
	QWidget undoOwner;
	// Members are built in declaration order and destroyed in reverse, so undoOwner has to stay
	// declared above the stack that is given its address.
	undo_stack undo{&undoOwner};
	StudioSignals notices{nullptr};
	VCamConfig vcam;

	config_t *ProfileConfig() override { return profile; }
	std::string ProfilePath() override { return profilePath; }
	zoz_service_t *StreamService() override { return nullptr; }
	void SetStreamService(zoz_service_t *) override {}
	void SaveStreamService() override {}
	std::shared_ptr<Auth> ServiceAuth() override { return nullptr; }
	void SetServiceAuth(std::shared_ptr<Auth>) override {}
	void ApplyServiceAuth(std::shared_ptr<Auth>) override {}
	// Only stores the flag. OutputsRunning answers from its own field, so forbidding outputs does
	// not stop running ones here.
	void AllowOutputs(bool allowed) override { outputsAllowed = allowed; }
	bool OutputsRunning() override { return outputsRunning; }
	int ApplyVideoSettings() override { return 0; }
	void RebuildOutputs() override {}
	bool VirtualCamAvailable() override { return vcamAvailable; }
	zoz_scene_t *CurrentScene() override { return nullptr; }
	zoz_source_t *CurrentSceneSource() override { return nullptr; }
	void SwitchToScene(zoz_source_t *, bool) override {}
	std::vector<zoz_source_t *> SceneListSources() override { return {}; }
	undo_stack &UndoStack() override { return undo; }
	int TransitionDurationMs() override { return 300; }
	void SaveProjectChanges() override {}
	bool SceneCollectionExists(const std::string &) override { return false; }
	QIcon SourceTypeIcon(const char *) override { return QIcon(); }
	bool HasCopiedFilter() override { return false; }
	ZOZSource CopiedFilter() override { return nullptr; }
	void SetCopiedFilter(zoz_source_t *) override {}
	void RecordFilterPaste(const QString &, zoz_source_t *, zoz_data_array_t *, zoz_data_array_t *) override {}
	void ResetSelectedTransforms() override {}
	QStringList BrowserDockTitles() override { return dockTitles; }
	QStringList BrowserDockUrls() override { return dockUrls; }
	void UpdateBrowserDock(int index, const QString &title, const QString &url) override
	{
		// The two-argument arg() fills %2 and %3 in one pass, so a title that itself contains "%3"
		// is not replaced by the url.
		dockCalls << QString("update %1 %2 %3").arg(index).arg(title, url);
		// The index must name an existing dock, as these lists do not grow on assignment.
		dockTitles[index] = title;
		dockUrls[index] = url;
	}
	// The third string is dropped. A new dock goes to the end of both lists, so its index is the
	// old length.
	void CreateBrowserDock(const QString &title, const QString &url, const QString &) override
	{
		dockCalls << QString("create %1 %2").arg(title, url);
		dockTitles << title;
		dockUrls << url;
	}
	void RemoveBrowserDock(int index) override
	{
		dockCalls << QString("remove %1").arg(index);
		// Later docks move down by one: with three docks, removing index 0 turns index 2 into 1,
		// and the next logged index refers to the shortened list.
		dockTitles.removeAt(index);
		dockUrls.removeAt(index);
	}
	void RefreshContextBar() override {}
	void ShowStatusText(const QString &) override {}

	/* What settings pages, output handlers and the service's frame ask; none of the suites here needs more. */
	QMainWindow *StudioWindow() override { return nullptr; }
	StudioSignals &Signals() override { return notices; }
	void AnnounceBroadcastFlow(bool) override {}
	BasicOutputHandler *Outputs() override { return nullptr; }
	const VCamConfig &VirtualCamSetup() override { return vcam; }
	void LogVirtualCamSetup(bool) override {}
	zoz_scene_t *ProgramScene() override { return nullptr; }
	ZOZSceneItem CurrentSceneItem() override { return nullptr; }
	void CheckForUpdates(bool) override {}
	std::vector<VolControl *> MixerVolumes() override { return {}; }
	void RefreshMeterDecayRate() override {}
	void ResetGlobalAudioDevice(const char *, const char *, const char *, int) override {}
	void RefreshPreviewOverflow() override {}
	void ShowPreviewSafeAreas(bool) override {}
	void EnablePreviewSpacingHelpers(bool) override {}
	void ApplyStudioModeLayout(bool) override {}
	void RefreshProjectorCursors() override {}
	void KeepProjectorsOnTop(bool) override {}
	void RefreshMultiviews() override {}
	void RefreshSystemTray() override {}
	void RefreshCaptureExclusion() override {}
	void AddStudioDock(QDockWidget *, Qt::DockWidgetArea) override {}
	void ShowTrayNotice(const QString &, QSystemTrayIcon::MessageIcon) override {}
};
