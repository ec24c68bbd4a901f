/*
 * Carries front-end API calls over to the main window by three routes: code run on the UI thread
 * while the caller waits, window slots invoked by name, and direct queries to the host. Getters
 * that touch widgets or scene lists, and setters that lend stack data, take the waiting route
 * through RunOnUIThread. Slot calls that name no connection type follow Qt's automatic choice:
 * direct on the window's own thread, queued from any other, so they may return before the slot has
 * run. CancelBlockingCalls must come before the UI thread starts waiting for calls in flight, or
 * both sides would wait for each other.
 */
#include "api/ZOZStudioAPI.hpp"

#include "app/ZOZApp.hpp"
#include "theme/ThemeManager.hpp"
#include "theme/ZOZTheme.hpp"
#include "undo/undo_stack.hpp"
#include "studio/SavedProjectorInfo.hpp"
#include "util/ZOZRef.hpp"

#include <callback/calldata.h>
#include <callback/proc.h>
#include <util/base.h>
#include <util/bmem.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <QAbstractSlider>
#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QSpinBox>
#include <QThread>

#include <condition_variable>
#include <cstring>
#include <mutex>

/* Blocking calls from other threads wait on this; cancelling wakes them for good, because the UI thread that would
 * run them is about to wait for calls in flight itself. */
struct ZOZStudioAPI::BlockingGate {
	// Guards `cancelled` as well as the `running` and `done` flags of each Call made in
	// RunOnUIThread.
	std::mutex mutex;
	// Shared by all waiting callers, so a notify wakes every one of them and each rechecks its own
	// Call.
	std::condition_variable cond;
	// Goes from false to true once and is never reset, so a cancelled bridge stays cancelled.
	bool cancelled = false;
};

// False as well when no application object exists; RunOnUIThread then finds the same null pointer
// and gives up.
static bool OnUIThread()
{
	QCoreApplication *app = QCoreApplication::instance();
	return app && QThread::currentThread() == app->thread();
}

// The copy comes from the bmem allocator, so whoever receives it frees it with bfree, not free or
// delete.
static char *CopyString(const std::string &text)
{
	return bstrdup_n(text.c_str(), text.size());
}

// Only the pointers are copied: the new references the host handed out pass to the list, and no
// extra one is taken or released here.
static void AppendSources(struct zoz_frontend_source_list *list, const std::vector<zoz_source_t *> &sources)
{
	for (zoz_source_t *source : sources)
		da_push_back(list->sources, &source);
}

// The gate is held by shared pointer because a queued call may still be in the event queue when
// the bridge is gone, and it must be able to lock the mutex and read `cancelled` even then.
ZOZStudioAPI::ZOZStudioAPI(QMainWindow *main_, std::unique_ptr<StudioAPIHost> host_)
    : main(main_), host(std::move(host_)), gate(std::make_shared<BlockingGate>())
{
}

ZOZStudioAPI::~ZOZStudioAPI() = default;

// A caller whose function is still queued returns false, while one whose function is already
// running stays until it ends. Calls made on the UI thread itself go on working, since that path
// does not look at the gate.
void ZOZStudioAPI::CancelBlockingCalls()
{
	{
		std::lock_guard<std::mutex> lock(gate->mutex);
		gate->cancelled = true;
	}
	// The flag was set under the lock, so a waiter cannot miss it between testing its condition
	// and falling asleep; notifying after the unlock lets woken threads take the mutex at once.
	gate->cond.notify_all();
}

// On false the function never ran and the caller's result variables keep their initial values, so
// each caller starts them with what it wants to report in that case, such as 0, false or NULL.
bool ZOZStudioAPI::RunOnUIThread(const std::function<void()> &func)
{
	// Queuing from the UI thread and then waiting would deadlock, because the waiting thread is
	// the one that has to run the queue. An exception thrown here reaches the caller, unlike on
	// the queued path.
	if (OnUIThread()) {
		func();
		return true;
	}

	QCoreApplication *app = QCoreApplication::instance();
	if (!app)
		return false;

	// Progress of one call, shared between the waiting thread and the queued lambda, since the
	// lambda can outlive the wait after a cancellation.
	struct Call {
		bool running = false;
		bool done = false;
	};
	auto call = std::make_shared<Call>();
	// The lambda captures this copy rather than `this`, so it does not depend on the bridge still
	// existing.
	std::shared_ptr<BlockingGate> g = gate;

	{
		// Spares queuing work that would be refused anyway. A cancellation that arrives after this
		// check is caught by the one in the lambda and by the wait condition.
		std::lock_guard<std::mutex> lock(g->mutex);
		if (g->cancelled)
			return false;
	}

	/* `func` lives on the caller's stack: the queued call only touches it after checking, under the gate's lock,
	 * that the caller is still waiting, and the caller stops waiting only when it ran or can never run. */
	QMetaObject::invokeMethod(
		app,
		[g, call, &func] {
			{
				// Once cancelled, the caller may have returned and `func` may dangle, so the
				// lambda leaves without touching it.
				std::lock_guard<std::mutex> lock(g->mutex);
				if (g->cancelled)
					return;
				// Set in the same locked section as the check above: a cancelling thread finds the
				// call either not started, so that its caller may leave, or running, so that its
				// caller must stay.
				call->running = true;
			}
			// Exceptions must not escape into Qt's event loop. They are logged and the call still
			// counts as done, so true means that the function ran, not that it succeeded.
			try {
				func();
			} catch (const std::exception &e) {
				blog(LOG_ERROR, "Front-end call on the UI thread failed: %s", e.what());
			} catch (...) {
				blog(LOG_ERROR, "Front-end call on the UI thread failed");
			}
			{
				// Both flags change under one lock, so the waiter never sees a finished call that
				// is neither running nor done.
				std::lock_guard<std::mutex> lock(g->mutex);
				call->running = false;
				call->done = true;
			}
			g->cond.notify_all();
		},
		Qt::QueuedConnection);

	std::unique_lock<std::mutex> lock(g->mutex);
	// With `cancelled` set and `running` false the wait ends and false is returned; with
	// `cancelled` set and `running` true it goes on until `done`, because the function is still
	// using the caller's stack.
	g->cond.wait(lock, [&] { return call->done || (g->cancelled && !call->running); });
	return call->done;
}

void *ZOZStudioAPI::zoz_frontend_get_main_window(void)
{
	// A void pointer has to be cast back to the type it was made from, so the receiver must treat
	// this as a QWidget pointer first and go on from there.
	return static_cast<QWidget *>(main);
}

void *ZOZStudioAPI::zoz_frontend_get_main_window_handle(void)
{
	// Qt creates the native window on this call if the widget has none yet.
	return (void *)main->winId();
}

void *ZOZStudioAPI::zoz_frontend_get_system_tray(void)
{
	// No tray object is offered through this call, so callers must cope with NULL.
	return nullptr;
}

// The host is asked on the UI thread, but the caller's list is filled on the calling thread
// afterwards. If the call was cancelled, the list is left as it was.
void ZOZStudioAPI::zoz_frontend_get_scenes(struct zoz_frontend_source_list *sources)
{
	std::vector<zoz_source_t *> scenes;
	RunOnUIThread([&] { scenes = host->GetSceneSources(); });
	AppendSources(sources, scenes);
}

zoz_source_t *ZOZStudioAPI::zoz_frontend_get_current_scene(void)
{
	// In studio mode the current scene is the one in program; the one being prepared is returned
	// by zoz_frontend_get_current_preview_scene. The caller owns the reference it gets.
	return host->IsStudioModeActive() ? host->GetProgramSceneSource() : host->GetCurrentSceneSource();
}

void ZOZStudioAPI::zoz_frontend_set_current_scene(zoz_source_t *scene)
{
	/* The wrapper holds the bridge's own reference for the length of the call. */
	ZOZSource ref(scene);
	RunOnUIThread([&] {
		// The mode is read in the same UI-thread call that invokes the slot, so the choice and the
		// action belong together. The direct connection makes the slot finish before the API call
		// returns.
		if (host->IsStudioModeActive())
			QMetaObject::invokeMethod(main, "TransitionToScene", Qt::DirectConnection,
						  Q_ARG(ZOZSource, ref));
		else
			QMetaObject::invokeMethod(main, "SetCurrentScene", Qt::DirectConnection, Q_ARG(ZOZSource, ref),
						  Q_ARG(bool, false));
	});
}

void ZOZStudioAPI::zoz_frontend_get_transitions(struct zoz_frontend_source_list *sources)
{
	std::vector<zoz_source_t *> transitions;
	RunOnUIThread([&] { transitions = host->GetTransitionSources(); });
	AppendSources(sources, transitions);
}

zoz_source_t *ZOZStudioAPI::zoz_frontend_get_current_transition(void)
{
	zoz_source_t *transition = nullptr;
	RunOnUIThread([&] { transition = host->GetCurrentTransitionSource(); });
	return transition;
}

// The ZOZSource argument is copied into a queued call, so its reference keeps the source alive
// until the slot has run, even if the caller releases its own at once.
void ZOZStudioAPI::zoz_frontend_set_current_transition(zoz_source_t *transition)
{
	QMetaObject::invokeMethod(main, "SetTransition", Q_ARG(ZOZSource, ZOZSource(transition)));
}

int ZOZStudioAPI::zoz_frontend_get_transition_duration(void)
{
	// 0 is also the answer when the spin box is not found or the call was cancelled.
	int duration = 0;
	RunOnUIThread([&] {
		if (QSpinBox *box = main->findChild<QSpinBox *>(QStringLiteral("transitionDuration")))
			duration = box->value();
	});
	return duration;
}

void ZOZStudioAPI::zoz_frontend_set_transition_duration(int duration)
{
	QSpinBox *box = main->findChild<QSpinBox *>(QStringLiteral("transitionDuration"));
	// Goes through the spin box's own setter, which clamps the value to the range of the box.
	if (box)
		QMetaObject::invokeMethod(box, "setValue", Q_ARG(int, duration));
}

void ZOZStudioAPI::zoz_frontend_release_tbar(void)
{
	QMetaObject::invokeMethod(main, "TBarReleased");
}

int ZOZStudioAPI::zoz_frontend_get_tbar_position(void)
{
	// A missing slider or a cancelled call gives 0, which cannot be told from a slider standing at
	// 0.
	int position = 0;
	RunOnUIThread([&] {
		if (QAbstractSlider *tbar = main->findChild<QAbstractSlider *>(QStringLiteral("tBar")))
			position = tbar->value();
	});
	return position;
}

void ZOZStudioAPI::zoz_frontend_set_tbar_position(int position)
{
	QMetaObject::invokeMethod(main, "TBarChanged", Q_ARG(int, position));
}

void ZOZStudioAPI::zoz_frontend_get_scene_collections(std::vector<std::string> &strings)
{
	// The returned vector is a temporary that lives until the loop ends, so its strings can be
	// moved out. Names are appended and entries already in `strings` stay.
	for (std::string &name : host->GetSceneCollectionNames())
		strings.push_back(std::move(name));
}

/* The current collection or profile name is missing when the configuration names none that exists: the error is
 * turned into NULL instead of escaping into the plug-in that asked. */
template <typename Get> static char *CopyOrNull(Get &&get)
{
	// Covers the copy as well as the query; a result that is not NULL has to be freed with bfree.
	try {
		return CopyString(get());
	} catch (const std::exception &e) {
		blog(LOG_WARNING, "Front-end query failed: %s", e.what());
		return nullptr;
	}
}

char *ZOZStudioAPI::zoz_frontend_get_current_scene_collection(void)
{
	return CopyOrNull([&] { return host->GetCurrentSceneCollectionName(); });
}

/* Triggers the first action of `menu` that carries a "file_name" property and whose text is exactly `name`. */
static void TriggerNamedMenuAction(QMenu *menu, const char *name)
{
	// A menu that findChild did not find arrives here as NULL, and the request is then dropped
	// silently.
	if (!menu || !name)
		return;
	const QString text = QString::fromUtf8(name);
	for (QAction *action : menu->actions()) {
		// Without this test, an action that merely has the same text could be set off by a
		// plug-in's request.
		if (!action->property("file_name").isValid())
			continue;
		// The comparison is case-sensitive: "main" does not match an entry called "Main", and
		// nothing is triggered.
		if (action->text() == text) {
			// Takes the same path as a click on the entry, so whatever is connected to the action
			// does the switching.
			action->trigger();
			return;
		}
	}
}

void ZOZStudioAPI::zoz_frontend_set_current_scene_collection(const char *collection)
{
	RunOnUIThread([&] {
		TriggerNamedMenuAction(main->findChild<QMenu *>(QStringLiteral("sceneCollectionMenu")), collection);
	});
}

// A slot's return value can only be collected from a direct call, hence the blocking route. The
// result stays false when the call is cancelled or the slot cannot be invoked.
bool ZOZStudioAPI::zoz_frontend_add_scene_collection(const char *name)
{
	bool success = false;
	RunOnUIThread([&] {
		QMetaObject::invokeMethod(main, "CreateNewSceneCollection", Qt::DirectConnection,
					  Q_RETURN_ARG(bool, success), Q_ARG(QString, QString::fromUtf8(name)));
	});
	return success;
}

void ZOZStudioAPI::zoz_frontend_get_profiles(std::vector<std::string> &strings)
{
	for (std::string &name : host->GetProfileNames())
		strings.push_back(std::move(name));
}

char *ZOZStudioAPI::zoz_frontend_get_current_profile(void)
{
	return CopyOrNull([&] { return host->GetCurrentProfileName(); });
}

char *ZOZStudioAPI::zoz_frontend_get_current_profile_path(void)
{
	return CopyOrNull([&] { return host->GetCurrentProfilePath(); });
}

void ZOZStudioAPI::zoz_frontend_set_current_profile(const char *profile)
{
	RunOnUIThread(
		[&] { TriggerNamedMenuAction(main->findChild<QMenu *>(QStringLiteral("profileMenu")), profile); });
}

// Nothing is returned, so there is no wait for the slot. The name is converted to a QString first,
// which leaves the caller free to drop its buffer as soon as this returns.
void ZOZStudioAPI::zoz_frontend_create_profile(const char *name)
{
	QMetaObject::invokeMethod(main, "CreateNewProfile", Q_ARG(QString, QString::fromUtf8(name)));
}

void ZOZStudioAPI::zoz_frontend_duplicate_profile(const char *name)
{
	QMetaObject::invokeMethod(main, "CreateDuplicateProfile", Q_ARG(QString, QString::fromUtf8(name)));
}

void ZOZStudioAPI::zoz_frontend_delete_profile(const char *profile)
{
	QMetaObject::invokeMethod(main, "DeleteProfile", Q_ARG(QString, QString::fromUtf8(profile)));
}

// Returning says nothing about the outcome; callers learn the state from
// zoz_frontend_streaming_active or from events.
void ZOZStudioAPI::zoz_frontend_streaming_start(void)
{
	QMetaObject::invokeMethod(main, "StartStreaming");
}

void ZOZStudioAPI::zoz_frontend_streaming_stop(void)
{
	QMetaObject::invokeMethod(main, "StopStreaming");
}

bool ZOZStudioAPI::zoz_frontend_streaming_active(void)
{
	return host->StreamingActive();
}

void ZOZStudioAPI::zoz_frontend_recording_start(void)
{
	QMetaObject::invokeMethod(main, "StartRecording");
}

void ZOZStudioAPI::zoz_frontend_recording_stop(void)
{
	QMetaObject::invokeMethod(main, "StopRecording");
}

bool ZOZStudioAPI::zoz_frontend_recording_active(void)
{
	return host->RecordingActive();
}

void ZOZStudioAPI::zoz_frontend_recording_pause(bool pause)
{
	// The slot is chosen by the argument alone; the present recording state is not consulted here.
	QMetaObject::invokeMethod(main, pause ? "PauseRecording" : "UnpauseRecording");
}

bool ZOZStudioAPI::zoz_frontend_recording_paused(void)
{
	return host->RecordingPaused();
}

bool ZOZStudioAPI::zoz_frontend_recording_split_file(void)
{
	// Refused before any output is fetched, so there is no reference to release on this path.
	if (!host->RecordingActive() || host->RecordingPaused())
		return false;

	zoz_output_t *output = host->GetRecordingOutput();
	if (!output)
		return false;

	uint8_t stack[128];
	calldata_t cd;
	// The call data uses the stack buffer instead of the heap, which is why no calldata_free
	// follows; everything the handler stores must fit into these 128 bytes.
	calldata_init_fixed(&cd, stack, sizeof(stack));
	proc_handler_call(zoz_output_get_proc_handler(output), "split_file", &cd);
	// Stays false when the handler is absent or does not store "split_file_enabled".
	bool enabled = false;
	calldata_get_bool(&cd, "split_file_enabled", &enabled);
	zoz_output_release(output);
	return enabled;
}

bool ZOZStudioAPI::zoz_frontend_recording_add_chapter(const char *name)
{
	if (!host->RecordingActive() || host->RecordingPaused())
		return false;

	zoz_output_t *output = host->GetRecordingOutput();
	if (!output)
		return false;

	calldata_t cd;
	// Unlike the fixed buffer used for splitting, this one grows on the heap, because a chapter
	// name can have any length; it therefore needs the calldata_free below.
	calldata_init(&cd);
	calldata_set_string(&cd, "chapter_name", name);
	// True means that the output has an "add_chapter" procedure, which says nothing about whether
	// the chapter was written.
	const bool offered = proc_handler_call(zoz_output_get_proc_handler(output), "add_chapter", &cd);
	calldata_free(&cd);
	zoz_output_release(output);
	return offered;
}

void ZOZStudioAPI::zoz_frontend_replay_buffer_start(void)
{
	QMetaObject::invokeMethod(main, "StartReplayBuffer");
}

void ZOZStudioAPI::zoz_frontend_replay_buffer_save(void)
{
	QMetaObject::invokeMethod(main, "ReplayBufferSave");
}

void ZOZStudioAPI::zoz_frontend_replay_buffer_stop(void)
{
	QMetaObject::invokeMethod(main, "StopReplayBuffer");
}

bool ZOZStudioAPI::zoz_frontend_replay_buffer_active(void)
{
	return host->ReplayBufferActive();
}

void *ZOZStudioAPI::zoz_frontend_add_tools_menu_qaction(const char *name)
{
	QAction *action = nullptr;
	RunOnUIThread([&] {
		QMenu *tools = main->findChild<QMenu *>(QStringLiteral("menuTools"));
		if (!tools)
			return;
		// A disabled menu cannot be opened, so it is enabled with each entry added.
		tools->setEnabled(true);
		action = tools->addAction(QString::fromUtf8(name));
	});
	// The menu owns the action; the caller only borrows it and gets NULL when there is no menu or
	// the call was cancelled.
	return action;
}

void ZOZStudioAPI::zoz_frontend_add_tools_menu_item(const char *name, zoz_frontend_cb callback, void *private_data)
{
	RunOnUIThread([&] {
		QMenu *tools = main->findChild<QMenu *>(QStringLiteral("menuTools"));
		if (!tools)
			return;
		tools->setEnabled(true);
		QAction *action = tools->addAction(QString::fromUtf8(name));
		// With the action as context the connection ends when the action is destroyed. Until then
		// `callback` and `private_data` must stay valid, as neither is copied beyond the pointer.
		QObject::connect(
			action, &QAction::triggered, action, [callback, private_data]() { callback(private_data); },
			Qt::DirectConnection);
	});
}

void *ZOZStudioAPI::zoz_frontend_add_dock(void *dock_)
{
	QDockWidget *dock = static_cast<QDockWidget *>(dock_);
	QAction *action = nullptr;
	if (!dock)
		return nullptr;

	RunOnUIThread([&] {
		const QString name = dock->objectName();
		// Docks are looked up by object name, so an empty or repeated one would make them
		// impossible to tell apart. The dock is renamed rather than refused, to a UUID followed by
		// "_oldExtraDock".
		if (name.isEmpty() || host->IsDockNameTaken(name)) {
			blog(LOG_WARNING, "The object name of the added dock is empty or already used,"
					  " a temporary one will be set to avoid conflicts");
			char *uuid = os_generate_uuid();
			dock->setObjectName(QString::fromUtf8(uuid) + QStringLiteral("_oldExtraDock"));
			bfree(uuid);
		}
		action = host->AddLegacyDock(dock);
	});
	return action;
}

// A taken id is refused here, not replaced as in zoz_frontend_add_dock, because the caller uses
// the same id later to show or remove the dock. On refusal no dock is created and `widget` is left
// untouched.
bool ZOZStudioAPI::zoz_frontend_add_dock_by_id(const char *id, const char *title, void *widget)
{
	bool added = false;
	if (!id)
		return false;

	RunOnUIThread([&] {
		const QString name = QString::fromUtf8(id);
		if (host->IsDockNameTaken(name)) {
			blog(LOG_WARNING, "Dock id '%s' already used!  Duplicate library?", id);
			return;
		}
		QDockWidget *dock = host->CreateDock(QString::fromUtf8(title), static_cast<QWidget *>(widget));
		// Named before it is registered, so the dock already carries its id when the host's
		// AddDock sees it.
		dock->setObjectName(name);
		host->AddDock(dock, Qt::RightDockWidgetArea, false);
		// Hidden before it is made floating, so it does not flash up as a separate window;
		// zoz_frontend_visible_dock can show it later.
		dock->setVisible(false);
		dock->setFloating(true);
		added = true;
	});
	return added;
}

void ZOZStudioAPI::zoz_frontend_remove_dock(const char *id)
{
	RunOnUIThread([&] { host->RemoveDock(QString::fromUtf8(id)); });
}

void ZOZStudioAPI::zoz_frontend_visible_dock(const char *id, bool visible)
{
	RunOnUIThread([&] { host->SetDockVisible(QString::fromUtf8(id), visible); });
}

bool ZOZStudioAPI::zoz_frontend_add_custom_qdock(const char *id, void *dock_)
{
	QDockWidget *dock = static_cast<QDockWidget *>(dock_);
	bool added = false;
	if (!id || !dock)
		return false;

	RunOnUIThread([&] {
		const QString name = QString::fromUtf8(id);
		if (host->IsDockNameTaken(name)) {
			blog(LOG_WARNING, "Dock id '%s' already used!  Duplicate library?", id);
			return;
		}
		dock->setObjectName(name);
		// Connected after the name is set, so this first naming does not set off the repair slot
		// and only later renames do. The string form is needed because QMainWindow, the static
		// type of `main`, does not declare that slot.
		QObject::connect(dock, SIGNAL(objectNameChanged(QString)), main, SLOT(RepairCustomExtraDockName()));

		// A dock added while docks are locked has to be locked as well; if the action is missing,
		// docks count as unlocked.
		QAction *lock = main->findChild<QAction *>(QStringLiteral("lockDocks"));
		if (lock && lock->isChecked())
			dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
		else
			dock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
					  QDockWidget::DockWidgetFloatable);

		// The host's AddCustomDock expects a dock that is already placed, so this comes first.
		main->addDockWidget(Qt::RightDockWidgetArea, dock);
		host->AddCustomDock(dock);
		added = true;
	});
	return added;
}

void ZOZStudioAPI::zoz_frontend_add_event_callback(zoz_frontend_event_cb callback, void *private_data)
{
	eventCallbacks.add(callback, private_data);
}

// The same callback and `private_data` pair as at registration has to be passed.
void ZOZStudioAPI::zoz_frontend_remove_event_callback(zoz_frontend_event_cb callback, void *private_data)
{
	eventCallbacks.remove(callback, private_data);
}

zoz_output_t *ZOZStudioAPI::zoz_frontend_get_streaming_output(void)
{
	return host->GetStreamingOutput();
}

zoz_output_t *ZOZStudioAPI::zoz_frontend_get_recording_output(void)
{
	return host->GetRecordingOutput();
}

zoz_output_t *ZOZStudioAPI::zoz_frontend_get_replay_buffer_output(void)
{
	return host->GetReplayBufferOutput();
}

config_t *ZOZStudioAPI::zoz_frontend_get_profile_config(void)
{
	return host->GetProfileConfig();
}

config_t *ZOZStudioAPI::zoz_frontend_get_global_config(void)
{
	// Logged on each call; the result is the same configuration that zoz_frontend_get_app_config
	// returns without a warning.
	blog(LOG_WARNING, "DEPRECATION: zoz_frontend_get_global_config is deprecated. Read from global or user "
			  "configuration explicitly instead.");
	return App()->GetGlobalConfig();
}

config_t *ZOZStudioAPI::zoz_frontend_get_app_config(void)
{
	return App()->GetGlobalConfig();
}

config_t *ZOZStudioAPI::zoz_frontend_get_user_config(void)
{
	return App()->GetUserConfig();
}

/* Projector kind of a front-end type name; unknown names (and NULL) open a preview projector. */
static ProjectorType ProjectorTypeFromName(const char *type)
{
	// Tested first so that the comparisons below get a real string. They ignore case: "multiview"
	// gives Multiview, while an unknown "Foo" falls through to Preview.
	if (!type)
		return ProjectorType::Preview;
	if (astrcmpi(type, "Source") == 0)
		return ProjectorType::Source;
	if (astrcmpi(type, "Scene") == 0)
		return ProjectorType::Scene;
	if (astrcmpi(type, "StudioProgram") == 0)
		return ProjectorType::StudioProgram;
	if (astrcmpi(type, "Multiview") == 0)
		return ProjectorType::Multiview;
	return ProjectorType::Preview;
}

void ZOZStudioAPI::zoz_frontend_open_projector(const char *type, int monitor, const char *geometry, const char *name)
{
	SavedProjectorInfo info;
	info.type = ProjectorTypeFromName(type);
	info.monitor = monitor;
	// A std::string cannot be built from NULL, so missing texts become empty ones.
	info.geometry = geometry ? geometry : "";
	info.name = name ? name : "";
	info.alwaysOnTop = false;
	info.alwaysOnTopOverridden = false;

	/* The record lives on this stack, so the slot must have run before returning. */
	SavedProjectorInfo *record = &info;
	RunOnUIThread([&] {
		QMetaObject::invokeMethod(main, "OpenSavedProjector", Qt::DirectConnection,
					  Q_ARG(SavedProjectorInfo *, record));
	});
}

void ZOZStudioAPI::zoz_frontend_save(void)
{
	// Returns once the save has been posted, not once it has been written.
	RunOnUIThread([&] { host->SaveProject(); });
}

// Begin and end take the same route, so a pair sent from one thread reaches the window in the
// order it was sent.
void ZOZStudioAPI::zoz_frontend_defer_save_begin(void)
{
	QMetaObject::invokeMethod(main, "DeferSaveBegin");
}

void ZOZStudioAPI::zoz_frontend_defer_save_end(void)
{
	QMetaObject::invokeMethod(main, "DeferSaveEnd");
}

// One list serves both directions: on_save and on_load dispatch to it and differ in the flag they
// pass.
void ZOZStudioAPI::zoz_frontend_add_save_callback(zoz_frontend_save_cb callback, void *private_data)
{
	saveCallbacks.add(callback, private_data);
}

void ZOZStudioAPI::zoz_frontend_remove_save_callback(zoz_frontend_save_cb callback, void *private_data)
{
	saveCallbacks.remove(callback, private_data);
}

void ZOZStudioAPI::zoz_frontend_add_preload_callback(zoz_frontend_save_cb callback, void *private_data)
{
	preloadCallbacks.add(callback, private_data);
}

void ZOZStudioAPI::zoz_frontend_remove_preload_callback(zoz_frontend_save_cb callback, void *private_data)
{
	preloadCallbacks.remove(callback, private_data);
}

void ZOZStudioAPI::zoz_frontend_push_ui_translation(zoz_frontend_translate_ui_cb translate)
{
	App()->PushUITranslation(translate);
}

void ZOZStudioAPI::zoz_frontend_pop_ui_translation(void)
{
	// No argument tells which translation to drop, so pushes and pops have to be nested.
	App()->PopUITranslation();
}

zoz_service_t *ZOZStudioAPI::zoz_frontend_get_streaming_service(void)
{
	// Borrowed, unlike the outputs returned elsewhere in this class: the caller must not release
	// it.
	return host->GetService();
}

void ZOZStudioAPI::zoz_frontend_set_streaming_service(zoz_service_t *service)
{
	// NULL is ignored, so the service can be replaced through this call but not cleared.
	if (!service)
		return;
	RunOnUIThread([&] { host->SetService(service); });
}

void ZOZStudioAPI::zoz_frontend_save_streaming_service(void)
{
	RunOnUIThread([&] { host->SaveService(); });
}

bool ZOZStudioAPI::zoz_frontend_preview_program_mode_active(void)
{
	return host->IsStudioModeActive();
}

void ZOZStudioAPI::zoz_frontend_set_preview_program_mode(bool enable)
{
	RunOnUIThread([&] { host->SetPreviewProgramMode(enable); });
}

void ZOZStudioAPI::zoz_frontend_preview_program_trigger_transition(void)
{
	QMetaObject::invokeMethod(main, "TransitionClicked");
}

bool ZOZStudioAPI::zoz_frontend_preview_enabled(void)
{
	return host->IsPreviewEnabled();
}

void ZOZStudioAPI::zoz_frontend_set_preview_enabled(bool enable)
{
	RunOnUIThread([&] {
		// Comparing first avoids switching a display that is already in the wanted state.
		if (host->IsPreviewEnabled() != enable)
			host->EnablePreviewDisplay(enable);
	});
}

zoz_source_t *ZOZStudioAPI::zoz_frontend_get_current_preview_scene(void)
{
	// The host's current scene is the preview scene only in studio mode; otherwise it is the live
	// one, so NULL is returned instead.
	return host->IsStudioModeActive() ? host->GetCurrentSceneSource() : nullptr;
}

void ZOZStudioAPI::zoz_frontend_set_current_preview_scene(zoz_source_t *scene)
{
	// Outside studio mode the request is dropped, since this slot would change the live scene
	// there.
	if (host->IsStudioModeActive())
		QMetaObject::invokeMethod(main, "SetCurrentScene", Q_ARG(ZOZSource, ZOZSource(scene)),
					  Q_ARG(bool, false));
}

void ZOZStudioAPI::on_load(zoz_data_t *settings)
{
	// The flag tells the callbacks that settings are being read, not written.
	saveCallbacks.dispatch(settings, false);
}

void ZOZStudioAPI::on_preload(zoz_data_t *settings)
{
	preloadCallbacks.dispatch(settings, false);
}

void ZOZStudioAPI::on_save(zoz_data_t *settings)
{
	saveCallbacks.dispatch(settings, true);
}

void ZOZStudioAPI::on_event(int event)
{
	// Held-back events are dropped, not sent later: with a count of 2 a scene change reaches
	// nobody, while exit and scene collection cleanup still get through.
	if (host->GetSaveSuppressionCount() != 0 && event != ZOZ_FRONTEND_EVENT_EXIT &&
	    event != ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP)
		return;

	eventCallbacks.dispatch((enum zoz_frontend_event)event);
}

void ZOZStudioAPI::zoz_frontend_take_screenshot(void)
{
	QMetaObject::invokeMethod(main, "Screenshot");
}

void ZOZStudioAPI::zoz_frontend_take_source_screenshot(zoz_source_t *source)
{
	// Picks the slot overload by its argument; the reference in the wrapper covers the time until
	// a queued call runs.
	QMetaObject::invokeMethod(main, "Screenshot", Q_ARG(ZOZSource, ZOZSource(source)));
}

zoz_output_t *ZOZStudioAPI::zoz_frontend_get_virtualcam_output(void)
{
	return host->GetVirtualCamOutput();
}

void ZOZStudioAPI::zoz_frontend_start_virtualcam(void)
{
	QMetaObject::invokeMethod(main, "StartVirtualCam");
}

void ZOZStudioAPI::zoz_frontend_stop_virtualcam(void)
{
	QMetaObject::invokeMethod(main, "StopVirtualCam");
}

bool ZOZStudioAPI::zoz_frontend_virtualcam_active(void)
{
	return host->VirtualCamActive();
}

void ZOZStudioAPI::zoz_frontend_reset_video(void)
{
	RunOnUIThread([&] { host->ResetVideo(); });
}

void ZOZStudioAPI::zoz_frontend_open_source_properties(zoz_source_t *source)
{
	QMetaObject::invokeMethod(main, "OpenProperties", Q_ARG(ZOZSource, ZOZSource(source)));
}

void ZOZStudioAPI::zoz_frontend_open_source_filters(zoz_source_t *source)
{
	QMetaObject::invokeMethod(main, "OpenFilters", Q_ARG(ZOZSource, ZOZSource(source)));
}

void ZOZStudioAPI::zoz_frontend_open_source_interaction(zoz_source_t *source)
{
	QMetaObject::invokeMethod(main, "OpenInteraction", Q_ARG(ZOZSource, ZOZSource(source)));
}

void ZOZStudioAPI::zoz_frontend_open_sceneitem_edit_transform(zoz_sceneitem_t *item)
{
	// The ZOZSceneItem wrapper does for scene items what ZOZSource does for sources: it keeps the
	// item alive until the slot has run.
	QMetaObject::invokeMethod(main, "OpenEditTransform", Q_ARG(ZOZSceneItem, ZOZSceneItem(item)));
}

char *ZOZStudioAPI::zoz_frontend_get_current_record_output_path(void)
{
	const char *path = host->GetRecordingOutputPath();
	// The host only lends its path, so the plug-in gets a copy to free with bfree, or NULL when
	// there is no path.
	return path ? bstrdup(path) : nullptr;
}

const char *ZOZStudioAPI::zoz_frontend_get_locale_string(const char *string)
{
	// Passed on without a copy, unlike the char * results around it, so it must not be freed.
	return App()->GetString(string);
}

bool ZOZStudioAPI::zoz_frontend_is_theme_dark(void)
{
	ThemeManager *themes = App()->GetThemeManager();
	// Either the manager or the theme may be missing; the answer is then false, meaning not dark.
	const ZOZTheme *theme = themes ? themes->GetTheme() : nullptr;
	return theme ? theme->isDark : false;
}

char *ZOZStudioAPI::zoz_frontend_get_last_recording(void)
{
	// When the host has no recording to name and returns an empty string, the caller gets an
	// allocated empty string, not NULL.
	return CopyString(host->GetLastRecording());
}

char *ZOZStudioAPI::zoz_frontend_get_last_screenshot(void)
{
	return CopyString(host->GetLastScreenshot());
}

char *ZOZStudioAPI::zoz_frontend_get_last_replay(void)
{
	return CopyString(host->GetLastReplay());
}

void ZOZStudioAPI::zoz_frontend_add_undo_redo_action(const char *name, const zoz_frontend_undo_redo_cb undo,
						     const zoz_frontend_undo_redo_cb redo, const char *undo_data,
						     const char *redo_data, bool repeatable)
{
	// An entry needs both directions; with either one missing nothing is added to the history.
	if (!undo || !redo)
		return;

	const QString title = QString::fromUtf8(name);
	// Copied because the entry outlives this call while the caller's buffers may not. The wrappers
	// below hold only the function pointers, so these must stay callable as long as the entry
	// exists.
	const std::string undoText = undo_data ? undo_data : "";
	const std::string redoText = redo_data ? redo_data : "";
	undo_callback undoWrapper = [undo](const std::string &data) { undo(data.c_str()); };
	undo_callback redoWrapper = [redo](const std::string &data) { redo(data.c_str()); };

	/* The history drives menu actions and a timer, which only the UI thread may touch. */
	RunOnUIThread([&] {
		host->GetUndoStack().add_action(title, undoWrapper, redoWrapper, undoText, redoText, repeatable);
	});
}
