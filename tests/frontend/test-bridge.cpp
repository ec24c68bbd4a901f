/* The front-end bridge reached through the exported library functions, against a stand-in main window. */

#include "bridge-test-util.hpp"

#include "app-test-util.hpp"

#include <util/bmem.h>
#include <zoz-frontend-api.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <thread>

namespace {

// Wires the exported functions to a real ZOZStudioAPI over a fake window and host. A test calls
// the C function and reads what the fakes recorded, or first sets fields on host to choose what
// the bridge will find.
class BridgeTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The engine may already be running in this process. It is shut down again only by the
		// fixture that started it.
		if (!zoz_initialized()) {
			ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
			startedEngine = true;
		}
		window = new FakeMainWindow;
		// The API takes ownership of the host; the raw pointer is kept to steer and inspect it and
		// is valid until api.reset().
		auto hostOwner = std::make_unique<FakeHost>(window);
		host = hostOwner.get();
		api = std::make_unique<ZOZStudioAPI>(window, std::move(hostOwner));
		zoz_frontend_set_callbacks_internal(api.get());
	}

	// Order matters: blocked callers are let go first, then the table is cleared so exported calls
	// no longer reach the API, then the API goes before the window it was given, and the sources
	// are released while the engine is still up.
	void TearDown() override
	{
		api->CancelBlockingCalls();
		zoz_frontend_set_callbacks_internal(nullptr);
		api.reset();
		delete window;
		for (zoz_source_t *source : owned)
			zoz_source_release(source);
		if (startedEngine)
			zoz_shutdown();
	}

	/* A scene source kept alive by the test until TearDown (borrowed by the caller). */
	zoz_source_t *Scene(const char *name)
	{
		// Creating the scene gives one reference, and the source pointer taken from it adds none;
		// owned holds that one reference until TearDown releases it.
		zoz_scene_t *scene = zoz_scene_create_private(name);
		zoz_source_t *source = zoz_scene_get_source(scene);
		owned.push_back(source);
		return source;
	}

	bool startedEngine = false;
	FakeMainWindow *window = nullptr;
	FakeHost *host = nullptr;
	std::unique_ptr<ZOZStudioAPI> api;
	std::vector<zoz_source_t *> owned;
};

/* Listener records: which listener saw which event, in call order. */
std::vector<std::pair<int, int>> seen;
void ListenerA(enum zoz_frontend_event event, void *)
{
	seen.push_back({'A', event});
}
void ListenerB(enum zoz_frontend_event event, void *)
{
	seen.push_back({'B', event});
}
// Removes itself while the bridge is in the middle of calling the listeners, so the bridge must
// cope with its list shrinking during the walk.
void ListenerRemovingItself(enum zoz_frontend_event event, void *data)
{
	seen.push_back({'R', event});
	zoz_frontend_remove_event_callback(ListenerRemovingItself, data);
}

TEST_F(BridgeTest, EntriesReachTheirOperationsInTableOrder)
{
	/* Neighbours around entry 45 take different arguments: a shifted table would call the wrong one. */
	zoz_frontend_visible_dock("scenesDock", false);
	zoz_frontend_remove_dock("customThing");
	EXPECT_EQ(host->visibleDockCalls, QStringList{"scenesDock:0"});
	EXPECT_EQ(host->removedDocks, QStringList{"customThing"});

	EXPECT_EQ(zoz_frontend_get_main_window(), static_cast<QWidget *>(window));
	EXPECT_EQ(zoz_frontend_get_system_tray(), nullptr);
	host->streaming = true;
	EXPECT_TRUE(zoz_frontend_streaming_active());
	EXPECT_FALSE(zoz_frontend_recording_active());
	host->virtualCam = true;
	EXPECT_TRUE(zoz_frontend_virtualcam_active());
	EXPECT_FALSE(zoz_frontend_replay_buffer_active());

	zoz_frontend_streaming_start();
	zoz_frontend_recording_pause(true);
	zoz_frontend_recording_pause(false);
	zoz_frontend_set_tbar_position(700);
	zoz_frontend_delete_profile("Old");
	std::vector<QString> names;
	for (const SlotCall &call : window->Calls())
		names.push_back(call.slot + (call.text.isEmpty() ? "" : "=" + call.text));
	EXPECT_EQ(names, (std::vector<QString>{"StartStreaming", "PauseRecording", "UnpauseRecording",
					       "TBarChanged=700", "DeleteProfile=Old"}));
}

TEST_F(BridgeTest, EventListenersAreUniqueAndCalledNewestFirst)
{
	seen.clear();
	zoz_frontend_add_event_callback(ListenerA, nullptr);
	zoz_frontend_add_event_callback(ListenerB, nullptr);
	zoz_frontend_add_event_callback(ListenerA, nullptr); /* already there */
	// The second add of ListenerA is ignored and does not move it, so B, added last, is called
	// first and A second, once each.
	api->on_event(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{'B', 8}, {'A', 8}}));

	seen.clear();
	zoz_frontend_remove_event_callback(ListenerA, nullptr);
	zoz_frontend_remove_event_callback(ListenerA, nullptr); /* unknown now: nothing changes */
	zoz_frontend_add_event_callback(ListenerRemovingItself, nullptr);
	// R is newest and runs first, then drops out; B must still get this event. The next event, 16,
	// finds only B.
	api->on_event(ZOZ_FRONTEND_EVENT_PROFILE_CHANGED);
	api->on_event(ZOZ_FRONTEND_EVENT_PROFILE_LIST_CHANGED);
	EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{'R', 15}, {'B', 15}, {'B', 16}}));
}

TEST_F(BridgeTest, SuppressedSavingHoldsBackAllEventsButExitAndCleanup)
{
	seen.clear();
	zoz_frontend_add_event_callback(ListenerA, nullptr);
	// While the host reports suppression, the loop sends each event in the range and just 17 and
	// 25 reach the listener.
	host->suppression = 1;
	for (int event = ZOZ_FRONTEND_EVENT_STREAMING_STARTING; event <= ZOZ_FRONTEND_EVENT_SCREENSHOT_TAKEN; event++)
		api->on_event(event);
	EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{'A', 17}, {'A', 25}}));

	seen.clear();
	host->suppression = 0;
	api->on_event(ZOZ_FRONTEND_EVENT_FINISHED_LOADING);
	EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{'A', 26}}));
}

std::vector<std::string> saveCalls;
void SaveListener(zoz_data_t *data, bool saving, void *tag)
{
	// Builds tag:direction:name, for example second:save:Show, so one string shows who was called,
	// which way, and with whose data.
	saveCalls.push_back(std::string((const char *)tag) + (saving ? ":save:" : ":load:") +
			    zoz_data_get_string(data, "name"));
}

TEST_F(BridgeTest, SaveLoadAndPreloadListenersGetTheCollectionData)
{
	saveCalls.clear();
	char first[] = "first", second[] = "second", pre[] = "pre";
	zoz_frontend_add_save_callback(SaveListener, first);
	zoz_frontend_add_save_callback(SaveListener, second);
	zoz_frontend_add_save_callback(SaveListener, second);
	// Preload listeners are kept apart from save listeners: pre is absent from on_save and
	// on_load, and it is called with saving false, so its record reads load.
	zoz_frontend_add_preload_callback(SaveListener, pre);

	zoz_data_t *data = zoz_data_create();
	zoz_data_set_string(data, "name", "Show");
	api->on_save(data);
	api->on_load(data);
	api->on_preload(data);
	zoz_frontend_remove_save_callback(SaveListener, second);
	api->on_save(data);
	zoz_data_release(data);

	// Newest first again: second comes before first for both save and load, its repeated add
	// leaves a single entry, and after its removal the last save reaches first alone.
	EXPECT_EQ(saveCalls, (std::vector<std::string>{"second:save:Show", "first:save:Show", "second:load:Show",
						       "first:load:Show", "pre:load:Show", "first:save:Show"}));
}

TEST_F(BridgeTest, ProjectorTypeNamesMapCaseInsensitivelyAndDefaultToPreview)
{
	// Matching ignores case but needs the whole name: "Program" is not "StudioProgram" and falls
	// back to Preview, as a null type does.
	const struct {
		const char *type;
		ProjectorType expected;
	} cases[] = {
		{"Source", ProjectorType::Source},
		{"scene", ProjectorType::Scene},
		{"STUDIOPROGRAM", ProjectorType::StudioProgram},
		{"Multiview", ProjectorType::Multiview},
		{"Program", ProjectorType::Preview},
		{nullptr, ProjectorType::Preview},
	};
	for (const auto &c : cases)
		zoz_frontend_open_projector(c.type, 1, nullptr, nullptr);
	zoz_frontend_open_projector("Scene", -1, "AAAA", "My Scene");

	ASSERT_EQ(window->projectors.size(), std::size(cases) + 1);
	// The null geometry and name passed above arrive at the window as empty strings.
	for (size_t i = 0; i < std::size(cases); i++) {
		SCOPED_TRACE(cases[i].type ? cases[i].type : "(null)");
		EXPECT_EQ(window->projectors[i].type, cases[i].expected);
		EXPECT_EQ(window->projectors[i].monitor, 1);
		EXPECT_EQ(window->projectors[i].geometry, "");
		EXPECT_EQ(window->projectors[i].name, "");
		EXPECT_FALSE(window->projectors[i].alwaysOnTop);
	}
	EXPECT_EQ(window->projectors.back().geometry, "AAAA");
	EXPECT_EQ(window->projectors.back().name, "My Scene");
}

TEST_F(BridgeTest, SplitAndChapterNeedAnActiveUnpausedRecording)
{
	const struct {
		bool recording, paused;
	} cases[] = {{false, false}, {false, true}, {true, true}};
	// These three states must be refused before the recording output is looked up, which the zero
	// counter below proves. A paused recording is refused like a stopped one.
	for (const auto &c : cases) {
		host->recording = c.recording;
		host->paused = c.paused;
		EXPECT_FALSE(zoz_frontend_recording_split_file());
		EXPECT_FALSE(zoz_frontend_recording_add_chapter("Intro"));
	}
	EXPECT_EQ(host->recordingOutputAsked, 0);

	/* Active and unpaused but without an output: still false, and no crash. */
	host->recording = true;
	host->paused = false;
	EXPECT_FALSE(zoz_frontend_recording_split_file());
	EXPECT_FALSE(zoz_frontend_recording_add_chapter(nullptr));
}

TEST_F(BridgeTest, TransitionDurationIsClampedByTheSpinBox)
{
	// The spin box raises 10 to its minimum of 50, while 1250 is within range and kept as it is.
	zoz_frontend_set_transition_duration(10);
	EXPECT_EQ(zoz_frontend_get_transition_duration(), 50);
	zoz_frontend_set_transition_duration(1250);
	EXPECT_EQ(zoz_frontend_get_transition_duration(), 1250);
	window->tbar->setValue(300);
	EXPECT_EQ(zoz_frontend_get_tbar_position(), 300);
}

TEST_F(BridgeTest, CollectionAndProfileMenusMatchNamesExactly)
{
	QStringList triggered;
	auto addEntry = [&](QMenu *menu, const QString &text, bool withFile) {
		QAction *action = menu->addAction(text);
		if (withFile)
			action->setProperty("file_name", text + ".json");
		QObject::connect(action, &QAction::triggered, [&triggered, text] { triggered.append(text); });
	};
	addEntry(window->collections, "Show", false); /* no file name: never chosen */
	addEntry(window->collections, "Show", true);
	addEntry(window->collections, "show", true);
	addEntry(window->profiles, "Main", true);

	// Of the five requests two match: "SHOW" fits neither "Show" nor "show", "Missing" is nowhere,
	// and "Show" is a collection but not a profile.
	zoz_frontend_set_current_scene_collection("Show");
	zoz_frontend_set_current_scene_collection("SHOW");
	zoz_frontend_set_current_scene_collection("Missing");
	zoz_frontend_set_current_profile("Main");
	zoz_frontend_set_current_profile("Show");
	EXPECT_EQ(triggered, (QStringList{"Show", "Main"}));
	EXPECT_EQ(window->collections->actions()[1]->text(), "Show");
}

TEST_F(BridgeTest, DockEntriesGuardTheirNames)
{
	LogCapture log;
	QWidget *content = new QWidget;
	EXPECT_TRUE(zoz_frontend_add_dock_by_id("pluginDock", "Plug-in", content));
	ASSERT_EQ(host->addedDocks.size(), 1u);
	QDockWidget *dock = host->addedDocks[0];
	// The test takes ownership of the dock the fake host recorded; content is the dock's widget
	// and is deleted with it.
	std::unique_ptr<QDockWidget> ownDock(dock);
	EXPECT_EQ(dock->objectName(), "pluginDock");
	EXPECT_EQ(dock->windowTitle(), "Plug-in");
	EXPECT_EQ(dock->widget(), content);
	EXPECT_TRUE(dock->isFloating());
	EXPECT_TRUE(dock->isHidden());

	QWidget *second = new QWidget;
	// A refused call does not take the widget, so the caller still owns second and deletes it.
	EXPECT_FALSE(zoz_frontend_add_dock_by_id("pluginDock", "Again", second));
	delete second;
	EXPECT_TRUE(log.Contains("Dock id 'pluginDock' already used!  Duplicate library?"));
	EXPECT_EQ(host->addedDocks.size(), 1u);

	/* The old way renames an empty or taken name and still adds the dock. */
	QDockWidget legacy;
	legacy.setObjectName("scenesDock");
	EXPECT_EQ(zoz_frontend_add_dock(&legacy), legacy.toggleViewAction());
	EXPECT_TRUE(legacy.objectName().endsWith("_oldExtraDock"));
	// The suffix _oldExtraDock has 13 characters, so 36 are generated in front of it.
	EXPECT_EQ(legacy.objectName().size(), 36 + 13);
	EXPECT_TRUE(log.Contains("The object name of the added dock is empty or already used"));

	/* Custom docks stay the plug-in's; their features follow the dock lock. */
	QDockWidget custom, locked;
	EXPECT_TRUE(zoz_frontend_add_custom_qdock("customDock", &custom));
	EXPECT_EQ(custom.objectName(), "customDock");
	EXPECT_EQ(custom.features(),
		  QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
	// The lock is read when a dock is added: custom got its full set of features before this line,
	// locked gets none after it.
	window->lockDocks->setChecked(true);
	EXPECT_TRUE(zoz_frontend_add_custom_qdock("lockedDock", &locked));
	EXPECT_EQ(locked.features(), QDockWidget::NoDockWidgetFeatures);
	EXPECT_FALSE(zoz_frontend_add_custom_qdock("customDock", &locked));
	// The name of an added custom dock is watched, so a rename by its owner reaches the window's
	// repair slot.
	custom.setObjectName("renamed");
	EXPECT_TRUE(window->Called("RepairCustomExtraDockName"));
	window->removeDockWidget(&custom);
	window->removeDockWidget(&locked);
}

TEST_F(BridgeTest, ToolsMenuEntriesAreAddedAndCallBack)
{
	int calls = 0;
	QAction *action = static_cast<QAction *>(zoz_frontend_add_tools_menu_qaction("Plain"));
	ASSERT_NE(action, nullptr);
	EXPECT_EQ(action->text(), "Plain");
	EXPECT_TRUE(window->tools->isEnabled());

	// The lambda captures nothing, so it converts to a C callback; the counter reaches it through
	// the data pointer.
	zoz_frontend_add_tools_menu_item(
		"Counter", [](void *data) { ++*static_cast<int *>(data); }, &calls);
	window->tools->actions().last()->trigger();
	EXPECT_EQ(calls, 1);
}

TEST_F(BridgeTest, ReturnedStringsAreTheCallersCopies)
{
	// Taken before the first call and compared at the end: each returned string is freed with
	// bfree here, so an equal count means the bridge left no allocation behind.
	const long before = bnum_allocs();
	char *screenshot = zoz_frontend_get_last_screenshot();
	ASSERT_NE(screenshot, nullptr);
	EXPECT_STREQ(screenshot, "");
	bfree(screenshot);

	host->lastRecording = "/videos/a.mkv";
	char *recording = zoz_frontend_get_last_recording();
	EXPECT_STREQ(recording, "/videos/a.mkv");
	bfree(recording);

	// Absence is reported in two ways: a missing screenshot gives an empty string that must be
	// freed, a missing record path gives NULL.
	EXPECT_EQ(zoz_frontend_get_current_record_output_path(), nullptr);
	host->recordPath = "/videos";
	char *path = zoz_frontend_get_current_record_output_path();
	EXPECT_STREQ(path, "/videos");
	bfree(path);

	char *profile = zoz_frontend_get_current_profile_path();
	EXPECT_STREQ(profile, "/profiles/Untitled");
	bfree(profile);

	/* A configuration naming no existing collection or profile gives NULL instead of an escaping error. */
	host->currentCollection = nullptr;
	host->currentProfile = nullptr;
	host->profilePath = nullptr;
	EXPECT_EQ(zoz_frontend_get_current_scene_collection(), nullptr);
	EXPECT_EQ(zoz_frontend_get_current_profile(), nullptr);
	EXPECT_EQ(zoz_frontend_get_current_profile_path(), nullptr);
	EXPECT_EQ(bnum_allocs(), before);
}

TEST_F(BridgeTest, SceneAndTransitionListsHandOutBalancedReferences)
{
	zoz_source_t *a = Scene("A");
	zoz_source_t *b = Scene("B");
	host->scenes = {a, b};
	host->transitions = {b};
	// A weak reference does not keep the scene alive; it serves below to ask whether the scene is
	// gone.
	zoz_weak_source_t *weakA = zoz_source_get_weak_source(a);

	char **names = zoz_frontend_get_scene_names();
	ASSERT_NE(names, nullptr);
	EXPECT_STREQ(names[0], "A");
	EXPECT_STREQ(names[1], "B");
	EXPECT_EQ(names[2], nullptr);
	// One bfree releases the array together with the names in it.
	bfree(names);

	struct zoz_frontend_source_list list = {};
	zoz_frontend_get_scenes(&list);
	// Appends to the same list: two scenes plus one transition make 3 entries, with b at index 2.
	zoz_frontend_get_transitions(&list);
	ASSERT_EQ(list.sources.num, 3u);
	EXPECT_EQ(list.sources.array[2], b);
	zoz_frontend_source_list_free(&list);

	/* Once the test's own reference goes, nothing the bridge handed out may keep the scene alive. */
	host->scenes.clear();
	// Taken out of owned first, or TearDown would release it a second time.
	owned.erase(std::find(owned.begin(), owned.end(), a));
	zoz_source_release(a);
	zoz_source_t *still = zoz_weak_source_get_source(weakA);
	EXPECT_EQ(still, nullptr);
	zoz_source_release(still);
	zoz_weak_source_release(weakA);
}

TEST_F(BridgeTest, StudioModeDecidesProgramAndPreviewScenes)
{
	zoz_source_t *program = Scene("Program");
	zoz_source_t *preview = Scene("Preview");
	host->programScene = program;
	host->currentScene = preview;

	// Outside studio mode the current scene is the host's currentScene and there is no preview. In
	// studio mode the current scene is programScene, and currentScene becomes the preview.
	const struct {
		bool studio;
		zoz_source_t *current, *previewScene;
		const char *setSlot;
	} cases[] = {{false, preview, nullptr, "SetCurrentScene"}, {true, program, preview, "TransitionToScene"}};
	for (const auto &c : cases) {
		host->studioMode = c.studio;
		zoz_source_t *current = zoz_frontend_get_current_scene();
		zoz_source_t *previewScene = zoz_frontend_get_current_preview_scene();
		EXPECT_EQ(current, c.current);
		EXPECT_EQ(previewScene, c.previewScene);
		// Both getters hand the caller a reference of its own, which has to be released on each
		// pass.
		zoz_source_release(current);
		zoz_source_release(previewScene);

		// The same request takes a different slot by mode: a direct switch outside studio mode, a
		// transition inside it.
		zoz_frontend_set_current_scene(program);
		EXPECT_EQ(window->Calls().back().slot, c.setSlot);
		EXPECT_EQ(window->Calls().back().source, program);
	}

	/* Outside studio mode a preview scene request does nothing. */
	host->studioMode = false;
	const size_t before = window->Calls().size();
	zoz_frontend_set_current_preview_scene(preview);
	EXPECT_EQ(window->Calls().size(), before);
}

TEST_F(BridgeTest, PreviewServiceAndSaveRequests)
{
	zoz_frontend_set_preview_enabled(true); /* already on: nothing to do */
	EXPECT_EQ(host->previewToggles, 0);
	zoz_frontend_set_preview_enabled(false);
	EXPECT_EQ(host->previewToggles, 1);
	EXPECT_FALSE(zoz_frontend_preview_enabled());

	// A null service is ignored before the host is reached.
	zoz_frontend_set_streaming_service(nullptr);
	EXPECT_EQ(host->serviceSets, 0);

	zoz_frontend_save();
	EXPECT_EQ(host->saves, 1);

	EXPECT_TRUE(zoz_frontend_add_scene_collection("New"));
	// The window's createCollectionResult must come back through the bridge as the return value.
	window->createCollectionResult = false;
	EXPECT_FALSE(zoz_frontend_add_scene_collection("Bad"));
}

std::vector<std::string> undoCalls;
void UndoCallback(const char *data)
{
	undoCalls.push_back(std::string("undo:") + data);
}
void RedoCallback(const char *data)
{
	undoCalls.push_back(std::string("redo:") + data);
}

TEST_F(BridgeTest, PluginUndoStepsReplayTheirCopiedTexts)
{
	undoCalls.clear();
	std::string undoText = "{\"v\":1}", redoText = "{\"v\":2}";
	zoz_frontend_add_undo_redo_action("Plug-in edit", UndoCallback, RedoCallback, undoText.c_str(),
					  redoText.c_str(), false);
	// Overwrites the buffers after registration; the original texts still come out below, so the
	// bridge must hold copies and not the pointers.
	undoText.assign("garbage");
	redoText.assign("garbage");
	host->history.undo();
	host->history.redo();
	EXPECT_EQ(undoCalls, (std::vector<std::string>{"undo:{\"v\":1}", "redo:{\"v\":2}"}));
}

TEST_F(BridgeTest, CallsFromAnotherThreadRunOnTheUIThread)
{
	QThread *ui = QCoreApplication::instance()->thread();
	int duration = 0;
	bool created = false;
	std::atomic<bool> done = false;
	std::thread caller([&] {
		zoz_frontend_streaming_start();                    /* queued, caller goes on */
		duration = zoz_frontend_get_transition_duration(); /* blocking widget read */
		created = zoz_frontend_add_scene_collection("Threaded");
		zoz_frontend_open_projector("Scene", 0, "", "S");
		done = true;
	});
	// qWaitFor handles events while it waits, which is what answers the blocking calls; a join at
	// this point would leave both threads stuck.
	EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
	caller.join();
	// Delivers calls that were queued without waiting and may still be pending after the caller
	// has ended.
	QCoreApplication::processEvents();

	EXPECT_EQ(duration, 300);
	EXPECT_TRUE(created);
	for (const char *slot : {"StartStreaming", "CreateNewSceneCollection", "OpenSavedProjector"}) {
		SCOPED_TRACE(slot);
		bool found = false;
		for (const SlotCall &call : window->Calls()) {
			if (call.slot == slot) {
				found = true;
				EXPECT_EQ(call.thread, ui);
			}
		}
		EXPECT_TRUE(found);
	}
	ASSERT_EQ(window->projectors.size(), 1u);
	EXPECT_EQ(window->projectors[0].name, "S");
}

TEST_F(BridgeTest, CancelledBlockingCallsLetTheTableBeCleared)
{
	/* The UI thread does not run events here, as when it is busy clearing the table: a blocking call from
	 * another thread must give up once cancelled instead of holding the clearing thread forever. */
	std::atomic<bool> done = false;
	// Starts as true, so a false at the end must have been returned by the call.
	bool created = true;
	std::thread caller([&] {
		created = zoz_frontend_add_scene_collection("Never");
		done = true;
	});
	// The caller may not have reached its call yet or may already be blocked in it; both cases
	// must end in false.
	api->CancelBlockingCalls();
	zoz_frontend_set_callbacks_internal(nullptr);
	caller.join();
	EXPECT_TRUE(done);
	EXPECT_FALSE(created);

	// Handling events now would run a request left in the queue, so the missing slot call shows
	// that the cancelled one was dropped.
	QCoreApplication::processEvents();
	EXPECT_FALSE(window->Called("CreateNewSceneCollection"));
}

} // namespace

#include "moc_bridge-test-util.cpp"
