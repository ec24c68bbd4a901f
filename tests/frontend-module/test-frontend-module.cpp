/* A C plug-in calling the exported front-end functions reaches the bridge of a stand-in main window: table order,
 * ownership of what it is handed, and calls from its own thread. */

#include "bridge-test-util.hpp"

#include "app-test-util.hpp"
#include "../common/test-engine-video.hpp"
#include "app/ZOZApp.hpp"
#include "window/ZOZBasic.hpp"

#include <util/platform.h>
#include <zoz-frontend-api.h>
#include <zoz-video.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

namespace {

// Loads the C plug-in and puts a bridge with a recording host behind the exported front-end
// functions. Tests look up the plug-in's entry points by name, call them and then read what the
// host or the window recorded.
class FrontendModuleTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The engine may already be running; only a start made here is undone in TearDown.
		if (!zoz_initialized()) {
			ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
			startedEngine = true;
		}
		module = os_dlopen(PROBE_MODULE);
		ASSERT_NE(module, nullptr) << PROBE_MODULE;

		auto hostOwner = std::make_unique<FakeHost>(&window);
		// The raw pointer is kept because the bridge takes ownership of the host on the next line.
		// It is valid only until api is reset.
		host = hostOwner.get();
		api = std::make_unique<ZOZStudioAPI>(&window, std::move(hostOwner));
		zoz_frontend_set_callbacks_internal(api.get());
	}

	void TearDown() override
	{
		// TearDown also runs when SetUp stopped at a failed assertion, hence the null checks.
		// Blocking calls are cancelled first, so that no plug-in thread is left waiting on a
		// bridge about to go.
		if (api)
			api->CancelBlockingCalls();
		// The bridge is unregistered before it is destroyed, so the exported functions never hold
		// a dangling pointer.
		zoz_frontend_set_callbacks_internal(nullptr);
		api.reset();
		for (zoz_source_t *source : owned)
			zoz_source_release(source);
		if (module)
			os_dlclose(module);
		if (startedEngine)
			zoz_shutdown();
	}

	// Nothing checks F against the symbol's real type, so it must match the C declaration in the
	// plug-in.
	template <typename F> F Function(const char *name)
	{
		void *symbol = os_dlsym(module, name);
		EXPECT_NE(symbol, nullptr) << name;
		return reinterpret_cast<F>(symbol);
	}

	bool startedEngine = false;
	void *module = nullptr;
	FakeMainWindow window;
	FakeHost *host = nullptr;
	std::unique_ptr<ZOZStudioAPI> api;
	std::vector<zoz_source_t *> owned;
};

TEST_F(FrontendModuleTest, DockCallsLandOnTheirOwnEntries)
{
	auto probeDocks = Function<void (*)(void *, void *)>("probe_docks");
	QWidget *content = new QWidget;
	QDockWidget custom;
	probeDocks(content, &custom);

	ASSERT_EQ(host->addedDocks.size(), 1u);
	// The test takes over the dock the host recorded. Deleting it deletes content too, since a
	// dock widget becomes the parent of the widget set on it.
	std::unique_ptr<QDockWidget> dock(host->addedDocks[0]);
	EXPECT_EQ(dock->objectName(), "probeDock");
	EXPECT_EQ(dock->widget(), content);
	EXPECT_EQ(host->visibleDockCalls, QStringList{"probeDock:1"});
	EXPECT_EQ(custom.objectName(), "probeCustomDock");
	EXPECT_EQ(host->removedDocks, QStringList{"probeCustomDock"});
	// custom lives on the stack, so it is taken out of the window before it goes out of scope.
	window.removeDockWidget(&custom);
}

TEST_F(FrontendModuleTest, EverythingHandedOutIsGivenBackBalanced)
{
	for (const char *name : {"One", "Two"}) {
		zoz_scene_t *scene = zoz_scene_create_private(name);
		// zoz_scene_get_source adds no reference, so each entry in owned stands for the one its
		// scene was created with.
		owned.push_back(zoz_scene_get_source(scene));
	}
	host->scenes = owned;
	host->transitions = {owned[0]};
	host->currentScene = owned[1];
	host->currentTransition = owned[0];
	host->studioMode = true;
	host->programScene = owned[0];
	host->recordPath = "/videos";
	host->lastScreenshot = "/pictures/shot.png";
	// A weak reference does not keep the scene alive, so it can show later whether anything else
	// does.
	zoz_weak_source_t *weak = zoz_source_get_weak_source(owned[0]);

	auto probeOwnership = Function<long (*)()>("probe_ownership");
	EXPECT_EQ(probeOwnership(), 0);

	/* Dropping the test's own references must destroy the scenes: no reference was left behind. */
	host->scenes.clear();
	host->transitions.clear();
	host->currentScene = host->currentTransition = host->programScene = nullptr;
	for (zoz_source_t *source : owned)
		zoz_source_release(source);
	owned.clear();
	// This yields null once the source is destroyed and a new reference otherwise, which is why
	// the result is released even though null is expected.
	zoz_source_t *alive = zoz_weak_source_get_source(weak);
	EXPECT_EQ(alive, nullptr);
	zoz_source_release(alive);
	zoz_weak_source_release(weak);
}

TEST_F(FrontendModuleTest, CallsFromThePluginsThreadRunOnTheUIThread)
{
	auto start = Function<void (*)()>("probe_thread_start");
	auto done = Function<bool (*)()>("probe_thread_done");
	auto join = Function<void (*)(int *, bool *)>("probe_thread_join");

	window.duration->setValue(750);
	start();
	// qWaitFor keeps processing events, which the thread's blocking calls need in order to run on
	// this thread. Joining straight away would leave both threads waiting for each other.
	ASSERT_TRUE(QTest::qWaitFor([&] { return done(); }, 30000));
	int duration = 0;
	bool created = false;
	join(&duration, &created);
	QCoreApplication::processEvents();

	EXPECT_EQ(duration, 750);
	EXPECT_TRUE(created);
	QThread *ui = QCoreApplication::instance()->thread();
	int seen = 0;
	for (const SlotCall &call : window.Calls()) {
		EXPECT_EQ(call.thread, ui) << call.slot.toStdString();
		seen++;
	}
	EXPECT_EQ(seen, 2); /* StartStreaming and CreateNewSceneCollection */
}

/* The same plug-in against the studio's real main window, which registers its own bridge when it is built. */
class RealMainWindowModuleTest : public testing::Test {
protected:
	void SetUp() override
	{
		// The file has to be there before InitGlobalConfig, which reads the global settings.
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		ASSERT_EQ(ResetVideo(640, 360), ZOZ_VIDEO_SUCCESS);
		module = os_dlopen(PROBE_MODULE);
		ASSERT_NE(module, nullptr);
		main = std::make_unique<ZOZBasic>();
		ASSERT_NE(main->frontendApi, nullptr);
	}

	void TearDown() override
	{
		// The window gives up its bridge while it is still whole. The module is unloaded after the
		// window is gone, and the engine stops last.
		if (main)
			main->ClearFrontendApi();
		main.reset();
		if (module)
			os_dlclose(module);
		zoz_shutdown();
	}

	ScratchConfig config;
	void *module = nullptr;
	std::unique_ptr<ZOZBasic> main;
};

TEST_F(RealMainWindowModuleTest, PluginCallsReachTheMainWindow)
{
	EXPECT_EQ(zoz_frontend_get_main_window(), static_cast<QWidget *>(main.get()));
	EXPECT_EQ(zoz_frontend_get_system_tray(), nullptr);

	auto probeDocks = reinterpret_cast<void (*)(void *, void *)>(os_dlsym(module, "probe_docks"));
	ASSERT_NE(probeDocks, nullptr);
	QDockWidget *custom = new QDockWidget;
	probeDocks(new QWidget, custom);
	QDockWidget *dock = main->findChild<QDockWidget *>("probeDock");
	ASSERT_NE(dock, nullptr);
	EXPECT_FALSE(dock->isHidden()); /* entry 45 showed it */
	EXPECT_TRUE(main->namedDockNames.contains("probeDock"));
	EXPECT_FALSE(main->customDockNames.contains("probeCustomDock"));
	// Removing the dock by name leaves the object itself to the test, which deletes it here.
	delete custom;

	auto probeOwnership = reinterpret_cast<long (*)()>(os_dlsym(module, "probe_ownership"));
	ASSERT_NE(probeOwnership, nullptr);
	EXPECT_EQ(probeOwnership(), 0);
}

} // namespace
