/*
 * Gives tests of the bridge two objects to point it at: a window whose slots all pass through
 * Record, and a host whose answers are plain public fields that a test sets beforehand and
 * inspects afterwards. Slots are looked up by name at run time, so their names and parameter types
 * have to match what the caller asks for. The window's log is guarded by a mutex and read as a
 * copy. In the host only the atomic fields may change while another thread reads them. Source
 * pointers stored in the host are borrowed, while its getters hand out a new reference for each
 * one.
 */
#pragma once

/* A stand-in main window for the front-end bridge: the slots the bridge invokes by name record their calls and
 * the thread they ran on, the named widgets are those of the real form, and a host answers the rest. */

#include "api/ZOZStudioAPI.hpp"
#include "undo/undo_stack.hpp"
#include "studio/SavedProjectorInfo.hpp"
#include "util/ZOZRef.hpp"

#include <zoz.h>

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QSpinBox>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

/* One slot call seen by the stand-in window. */
struct SlotCall {
	QString slot;
	// The thread that executed the slot, which a test can compare with the window's own thread.
	QThread *thread;
	// The slot's text or number argument, empty for slots that have neither: TBarChanged(512) is
	// stored as "512".
	QString text;
	// Meant for comparing addresses. No reference is held here, so it must not be dereferenced
	// unless the test keeps the source alive itself.
	zoz_source_t *source = nullptr;
};

class FakeMainWindow : public QMainWindow {
	Q_OBJECT

public:
	FakeMainWindow()
	{
		// A queued call looks up its argument types by name, so these are registered before any
		// slot that takes them can be invoked that way.
		qRegisterMetaType<ZOZSource>("ZOZSource");
		qRegisterMetaType<ZOZSceneItem>("ZOZSceneItem");
		qRegisterMetaType<SavedProjectorInfo *>("SavedProjectorInfo *");

		duration = new QSpinBox(this);
		// findChild reaches a widget from the window pointer by this object name, so renaming it
		// hides the widget from such a lookup.
		duration->setObjectName("transitionDuration");
		// The range has to come before the value: a new spin box runs from 0 to 99 and would clamp
		// 300 to 99.
		duration->setRange(50, 20000);
		duration->setSingleStep(50);
		duration->setValue(300);
		tbar = new QSlider(Qt::Horizontal, this);
		tbar->setObjectName("tBar");
		tbar->setRange(0, 1023);

		collections = menuBar()->addMenu("Collections");
		collections->setObjectName("sceneCollectionMenu");
		profiles = menuBar()->addMenu("Profiles");
		profiles->setObjectName("profileMenu");
		tools = menuBar()->addMenu("Tools");
		tools->setObjectName("menuTools");
		// Starts disabled, so finding it enabled later shows that the code under test did it.
		tools->setEnabled(false);
		lockDocks = new QAction("Lock", this);
		lockDocks->setObjectName("lockDocks");
		// An action that is not checkable ignores setChecked, so a test could not see the lock
		// state change.
		lockDocks->setCheckable(true);
	}

	// Returns a copy made under the lock, so a caller can walk it while other threads go on
	// recording. A queued call appears only after the window's event loop has run it.
	std::vector<SlotCall> Calls()
	{
		std::lock_guard<std::mutex> lock(mutex);
		return calls;
	}
	bool Called(const QString &slot)
	{
		// Works on the copy from Calls(), which has released the mutex by then. Taking the mutex
		// around this call would deadlock, since it is not recursive.
		for (const SlotCall &call : Calls())
			if (call.slot == slot)
				return true;
		return false;
	}

	// These widgets and actions are owned through Qt parent links, so the pointers die with the
	// window.
	QSpinBox *duration;
	QSlider *tbar;
	QMenu *collections;
	QMenu *profiles;
	QMenu *tools;
	QAction *lockDocks;
	// The answer of CreateNewSceneCollection. Set it to false to exercise a refused creation; the
	// call is recorded either way.
	bool createCollectionResult = true;
	std::vector<SavedProjectorInfo> projectors;

public slots:
	// The force argument is there for the signature only. It is not recorded, so forced and
	// unforced calls look alike in the log.
	void SetCurrentScene(ZOZSource scene, bool force = false) { Record("SetCurrentScene", {}, scene); }
	void TransitionToScene(ZOZSource scene, bool force = false) { Record("TransitionToScene", {}, scene); }
	void SetTransition(ZOZSource transition) { Record("SetTransition", {}, transition); }
	void TBarChanged(int value) { Record("TBarChanged", QString::number(value)); }
	void TBarReleased() { Record("TBarReleased"); }
	// The result reaches an invoker only through a direct or a blocking queued call; a plain
	// queued call cannot return one.
	bool CreateNewSceneCollection(const QString &name)
	{
		Record("CreateNewSceneCollection", name);
		return createCollectionResult;
	}
	bool CreateNewProfile(const QString &name)
	{
		Record("CreateNewProfile", name);
		return true;
	}
	bool CreateDuplicateProfile(const QString &name)
	{
		Record("CreateDuplicateProfile", name);
		return true;
	}
	void DeleteProfile(QString name) { Record("DeleteProfile", name); }
	void StartStreaming() { Record("StartStreaming"); }
	void StopStreaming() { Record("StopStreaming"); }
	void StartRecording() { Record("StartRecording"); }
	void StopRecording() { Record("StopRecording"); }
	void PauseRecording() { Record("PauseRecording"); }
	void UnpauseRecording() { Record("UnpauseRecording"); }
	void StartReplayBuffer() { Record("StartReplayBuffer"); }
	void ReplayBufferSave() { Record("ReplayBufferSave"); }
	void StopReplayBuffer() { Record("StopReplayBuffer"); }
	void StartVirtualCam() { Record("StartVirtualCam"); }
	void StopVirtualCam() { Record("StopVirtualCam"); }
	void TransitionClicked() { Record("TransitionClicked"); }
	void DeferSaveBegin() { Record("DeferSaveBegin"); }
	void DeferSaveEnd() { Record("DeferSaveEnd"); }
	void OpenSavedProjector(SavedProjectorInfo *info)
	{
		Record("OpenSavedProjector");
		// Stores a copy, so the entry stays valid if the caller frees info afterwards. This
		// happens outside the mutex, so read projectors only once the call has finished.
		projectors.push_back(*info);
	}
	void Screenshot(ZOZSource source = nullptr) { Record("Screenshot", {}, source); }
	void OpenProperties(ZOZSource source = nullptr) { Record("OpenProperties", {}, source); }
	void OpenFilters(ZOZSource source = nullptr) { Record("OpenFilters", {}, source); }
	void OpenInteraction(ZOZSource source = nullptr) { Record("OpenInteraction", {}, source); }
	// Only the fact of the call is kept; the item is not in the log.
	void OpenEditTransform(ZOZSceneItem item = nullptr) { Record("OpenEditTransform"); }
	void RepairCustomExtraDockName() { Record("RepairCustomExtraDockName"); }

private:
	void Record(const char *slot, const QString &text = {}, zoz_source_t *source = nullptr)
	{
		std::lock_guard<std::mutex> lock(mutex);
		// currentThread is the thread running the slot, not the one that asked for it: a queued
		// call from a worker shows the window's thread, a direct call shows the worker.
		calls.push_back({slot, QThread::currentThread(), text, source});
	}

	std::mutex mutex;
	std::vector<SlotCall> calls;
};

/* Host answers kept in plain fields; each call is counted by name. */
class FakeHost : public StudioAPIHost {
public:
	// The window is needed only to construct the undo stack.
	explicit FakeHost(QMainWindow *window) : history(window) {}

	std::vector<zoz_source_t *> GetSceneSources() override { return Refs(scenes); }
	zoz_source_t *GetCurrentSceneSource() override { return Ref(currentScene); }
	zoz_source_t *GetProgramSceneSource() override { return Ref(programScene); }
	std::vector<zoz_source_t *> GetTransitionSources() override { return Refs(transitions); }
	zoz_source_t *GetCurrentTransitionSource() override { return Ref(currentTransition); }

	std::vector<std::string> GetSceneCollectionNames() override { return collectionNames; }
	std::string GetCurrentSceneCollectionName() override { return Named(currentCollection); }
	std::vector<std::string> GetProfileNames() override { return profileNames; }
	std::string GetCurrentProfileName() override { return Named(currentProfile); }
	std::string GetCurrentProfilePath() override { return Named(profilePath); }

	bool StreamingActive() override { return streaming; }
	bool RecordingActive() override { return recording; }
	bool RecordingPaused() override { return paused; }
	bool ReplayBufferActive() override { return replayBuffer; }
	bool VirtualCamActive() override { return virtualCam; }

	zoz_output_t *GetStreamingOutput() override { return nullptr; }
	// The answer is always null, but the counter shows whether the output was asked for at all.
	zoz_output_t *GetRecordingOutput() override
	{
		recordingOutputAsked++;
		return nullptr;
	}
	zoz_output_t *GetReplayBufferOutput() override { return nullptr; }
	zoz_output_t *GetVirtualCamOutput() override { return nullptr; }

	// Compares whole names with letter case, so "statsDock" is taken and "statsdock" is free.
	bool IsDockNameTaken(const QString &name) override { return dockNames.contains(name); }
	QAction *AddLegacyDock(QDockWidget *dock) override
	{
		dockNames.append(dock->objectName());
		// The action belongs to the dock and is deleted with it.
		return dock->toggleViewAction();
	}
	// The dock has no parent, so the receiver has to take ownership. setWidget makes the dock the
	// parent of the widget, which is then deleted along with it.
	QDockWidget *CreateDock(const QString &title, QWidget *widget) override
	{
		QDockWidget *dock = new QDockWidget(title);
		dock->setWidget(widget);
		return dock;
	}
	void AddDock(QDockWidget *dock, Qt::DockWidgetArea, bool) override
	{
		// The object name is read at this moment, so it has to be set before the dock is added.
		dockNames.append(dock->objectName());
		addedDocks.push_back(dock);
	}
	// Only notes the request: dockNames keeps the name, so IsDockNameTaken goes on answering true
	// for it.
	void RemoveDock(const QString &name) override { removedDocks.append(name); }
	void SetDockVisible(const QString &name, bool visible) override
	{
		// Hiding "mixerDock" is stored as "mixerDock:0", showing it as "mixerDock:1".
		visibleDockCalls.append(name + (visible ? ":1" : ":0"));
	}
	void AddCustomDock(QDockWidget *dock) override { dockNames.append(dock->objectName()); }

	config_t *GetProfileConfig() override { return nullptr; }
	void SaveProject() override { saves++; }
	int GetSaveSuppressionCount() override { return suppression; }

	zoz_service_t *GetService() override { return nullptr; }
	void SetService(zoz_service_t *) override { serviceSets++; }
	void SaveService() override {}

	bool IsStudioModeActive() override { return studioMode; }
	void SetPreviewProgramMode(bool enable) override { studioMode = enable; }
	bool IsPreviewEnabled() override { return previewEnabled; }
	void EnablePreviewDisplay(bool enable) override
	{
		previewEnabled = enable;
		// Counts calls, not changes: enabling an enabled preview adds one too.
		previewToggles++;
	}
	void ResetVideo() override {}

	const char *GetRecordingOutputPath() override { return recordPath; }
	std::string GetLastRecording() override { return lastRecording; }
	std::string GetLastScreenshot() override { return lastScreenshot; }
	std::string GetLastReplay() override { return lastReplay; }

	undo_stack &GetUndoStack() override { return history; }

	// Borrowed pointers: the test keeps these sources alive for as long as the host may be asked.
	std::vector<zoz_source_t *> scenes, transitions;
	zoz_source_t *currentScene = nullptr;
	zoz_source_t *programScene = nullptr;
	zoz_source_t *currentTransition = nullptr;
	std::vector<std::string> collectionNames, profileNames;
	const char *currentCollection = "Untitled";
	const char *currentProfile = "Untitled";
	const char *profilePath = "/profiles/Untitled";
	std::atomic<bool> streaming = false, recording = false, paused = false, replayBuffer = false,
			  virtualCam = false;
	std::atomic<int> recordingOutputAsked = 0;
	QStringList dockNames{"scenesDock", "sourcesDock", "mixerDock", "transitionsDock", "controlsDock", "statsDock"};
	std::vector<QDockWidget *> addedDocks;
	QStringList removedDocks, visibleDockCalls;
	int saves = 0;
	std::atomic<int> suppression = 0;
	int serviceSets = 0;
	bool studioMode = false;
	bool previewEnabled = true;
	int previewToggles = 0;
	const char *recordPath = nullptr;
	std::string lastRecording, lastScreenshot, lastReplay;
	undo_stack history;

private:
	// Null stays null, so "no current scene" reaches the caller as such.
	static zoz_source_t *Ref(zoz_source_t *source) { return source ? zoz_source_get_ref(source) : nullptr; }
	static std::vector<zoz_source_t *> Refs(const std::vector<zoz_source_t *> &sources)
	{
		std::vector<zoz_source_t *> refs;
		// A null entry keeps its place, so the result has the same length and order as the input.
		for (zoz_source_t *source : sources)
			refs.push_back(Ref(source));
		return refs;
	}
	/* A null name stands for a configuration that names no existing entry. */
	static std::string Named(const char *name)
	{
		// Building a std::string from a null pointer is undefined, so the throw has to come before
		// the conversion below.
		if (!name)
			throw std::invalid_argument("no such entry");
		return name;
	}
};
