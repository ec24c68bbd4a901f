/*
 * Exercises the engine's core through its C interface: startup and shutdown, version, command
 * line, task queues, private settings, global signals and source lifetime. Engine state is
 * process-wide, so tests that need it stopped rely on earlier ones having shut it down, while the
 * fixture wraps its tests in a startup and a shutdown. Callbacks report through void pointers to
 * locals, and deferred destruction is observed by draining the destroy queue before the counters
 * are read.
 */
#include <gtest/gtest.h>

#include "zoz.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Gives a test a running engine. If the ASSERT in SetUp fails, GoogleTest skips the test body but
// still calls TearDown, so shutdown has to cope with an engine that did not start.
struct CoreEngine : ::testing::Test {
	void SetUp() override { ASSERT_TRUE(zoz_startup("en-US", "/tmp/tavix-core-test", nullptr)); }
	void TearDown() override { zoz_shutdown(); }
};

} // namespace

TEST(Core, StartupOnceShutdownOnlyWhenStarted)
{
	zoz_shutdown(); // not started: nothing happens
	EXPECT_FALSE(zoz_initialized());
	EXPECT_EQ(zoz_get_signal_handler(), nullptr);

	ASSERT_TRUE(zoz_startup("ko-KR", "/tmp/cfg", nullptr));
	EXPECT_TRUE(zoz_initialized());
	EXPECT_FALSE(zoz_startup("en-US", "/tmp/other", nullptr));
	EXPECT_STREQ(zoz_get_locale(), "ko-KR"); // the failed second call changed nothing
	EXPECT_NE(zoz_get_signal_handler(), nullptr);
	EXPECT_NE(zoz_get_proc_handler(), nullptr);

	zoz_shutdown();
	EXPECT_FALSE(zoz_initialized());
	EXPECT_EQ(zoz_get_locale(), nullptr);
	zoz_shutdown();

	// The test created the name store, so it also frees it, and only after the shutdown of the
	// engine that was given it.
	profiler_name_store_t *store = profiler_name_store_create();
	ASSERT_TRUE(zoz_startup("en-US", "/tmp/cfg", store));
	zoz_shutdown();
	profiler_name_store_free(store);
}

TEST(Core, VersionIsPacked)
{
	// The major number sits in the top byte and the patch number at the bottom: 31 * 16777216 + 3
	// = 520093699.
	EXPECT_EQ(zoz_get_version(), 520093699u);
	EXPECT_EQ(zoz_get_version(), LIBVEVADO_API_VER);
	EXPECT_STREQ(zoz_get_version_string(), "31.0.3");
}

TEST(Core, CmdlineArgsAreDeepCopies)
{
	char arg0[] = "tavixlive";
	char arg1[] = "--safe-mode";
	const char *argv[] = {arg0, arg1};
	zoz_set_cmdline_args(2, argv);
	// The new text has 11 characters like the old one, so it fits the 12-byte array. If only the
	// pointer had been stored, the change would show up below.
	std::strcpy(arg1, "--changed!!");

	zoz_cmdline_args args = zoz_get_cmdline_args();
	ASSERT_EQ(args.argc, 2);
	EXPECT_STREQ(args.argv[0], "tavixlive");
	EXPECT_STREQ(args.argv[1], "--safe-mode");
	// As with the argv of main, a null pointer follows the last argument.
	EXPECT_EQ(args.argv[2], nullptr);

	// A shorter list replaces the earlier one instead of merging with it, so the count drops from
	// 2 to 1.
	const char *fewer[] = {"tavixlive"};
	zoz_set_cmdline_args(1, fewer);
	args = zoz_get_cmdline_args();
	ASSERT_EQ(args.argc, 1);
	EXPECT_STREQ(args.argv[0], "tavixlive");

	// Clearing the list makes argv itself null, not a pointer to a lone null entry.
	zoz_set_cmdline_args(0, nullptr);
	EXPECT_EQ(zoz_get_cmdline_args().argc, 0);
	EXPECT_EQ(zoz_get_cmdline_args().argv, nullptr);
}

namespace {

struct PostedTask {
	zoz_task_t task;
	void *param;
	bool wait;
};
// File-wide because the handler signature has no user pointer of its own; param belongs to the
// task. The test clears it before installing the handler.
std::vector<PostedTask> posted;

void post_task(zoz_task_t task, void *param, bool wait)
{
	posted.push_back({task, param, wait});
}

void count_task(void *param)
{
	++*static_cast<int *>(param);
}

} // namespace

TEST_F(CoreEngine, UiTasksRunInlineWithoutHandlerElsePosted)
{
	int runs = 0;
	zoz_queue_task(ZOZ_TASK_UI, count_task, &runs, false);
	EXPECT_EQ(runs, 1);

	posted.clear();
	zoz_set_ui_task_handler(post_task);
	zoz_queue_task(ZOZ_TASK_UI, count_task, &runs, false);
	zoz_queue_task(ZOZ_TASK_UI, count_task, &runs, true);
	EXPECT_EQ(runs, 1); // the handler decides when they run
	ASSERT_EQ(posted.size(), 2u);
	EXPECT_FALSE(posted[0].wait);
	EXPECT_TRUE(posted[1].wait);
	// Plays the part of the UI thread: running the two stored tasks takes the count from 1 to 3.
	for (const PostedTask &p : posted)
		p.task(p.param);
	EXPECT_EQ(runs, 3);

	// Without a handler tasks run inline again, and post_task gets no calls from later tests.
	zoz_set_ui_task_handler(nullptr);
	zoz_queue_task(ZOZ_TASK_UI, count_task, &runs, true);
	EXPECT_EQ(runs, 4);
}

TEST_F(CoreEngine, DestroyTasksRunOnAnotherThreadInOrder)
{
	EXPECT_FALSE(zoz_wait_for_destroy_queue()); // idle

	// A default-constructed id belongs to no thread, so a different value proves that the task has
	// run. With wait set to true it can be read as soon as the call returns.
	struct Probe {
		std::thread::id ran_on;
	} probe;
	zoz_queue_task(
		ZOZ_TASK_DESTROY, [](void *p) { static_cast<Probe *>(p)->ran_on = std::this_thread::get_id(); }, &probe,
		true);
	EXPECT_NE(probe.ran_on, std::thread::id());
	EXPECT_NE(probe.ran_on, std::this_thread::get_id());

	struct Gate {
		std::atomic<bool> open{false};
		std::vector<int> order;
	} gate;
	zoz_queue_task(
		ZOZ_TASK_DESTROY,
		[](void *p) {
			auto *g = static_cast<Gate *>(p);
			while (!g->open.load())
				std::this_thread::yield();
			g->order.push_back(1);
		},
		&gate, false);
	// Queued while the first task still spins, because the opener thread starts only afterwards. A
	// queue that ran tasks side by side could record 2 before 1.
	zoz_queue_task(
		ZOZ_TASK_DESTROY, [](void *p) { static_cast<Gate *>(p)->order.push_back(2); }, &gate, false);
	std::thread opener([&] { gate.open.store(true); });
	// Drain before reading order, a plain vector written by the tasks, and before gate leaves
	// scope, as both tasks hold its address.
	zoz_wait_for_destroy_queue();
	opener.join();
	EXPECT_EQ(gate.order, (std::vector<int>{1, 2}));
}

TEST_F(CoreEngine, PrivateDataMergesCopies)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_bool(settings, "BrowserHWAccel", false);
	zoz_apply_private_data(settings);
	zoz_data_set_bool(settings, "BrowserHWAccel", true); // the engine kept a copy
	zoz_data_release(settings);

	// This second set lacks BrowserHWAccel. The value from the first must survive, which shows
	// that applying merges rather than replaces.
	settings = zoz_data_create();
	zoz_data_set_bool(settings, "AbsoluteCoordinates", true);
	zoz_apply_private_data(settings);
	zoz_data_release(settings);

	zoz_data_t *priv = zoz_get_private_data();
	ASSERT_NE(priv, nullptr);
	// Tells a stored false apart from a missing value, which would also read as false.
	EXPECT_TRUE(zoz_data_has_user_value(priv, "BrowserHWAccel"));
	EXPECT_FALSE(zoz_data_get_bool(priv, "BrowserHWAccel"));
	EXPECT_TRUE(zoz_data_get_bool(priv, "AbsoluteCoordinates"));
	zoz_data_release(priv);
}

TEST(Core, PrivateDataNeedsStartup)
{
	EXPECT_EQ(zoz_get_private_data(), nullptr);
	zoz_data_t *settings = zoz_data_create();
	zoz_apply_private_data(settings); // ignored, no crash
	zoz_data_release(settings);
}

namespace {

void count_signal(void *data, calldata_t *)
{
	++*static_cast<int *>(data);
}

} // namespace

TEST_F(CoreEngine, GlobalSignalsAreDeclared)
{
	static const char *names[] = {"source_create",           "source_destroy",    "source_remove",
				      "source_activate",         "source_deactivate", "source_audio_activate",
				      "source_audio_deactivate", "source_rename",     "source_filter_add",
				      "source_filter_remove",    "channel_change",    "hotkey_layout_change",
				      "hotkey_register",         "hotkey_unregister", "hotkey_bindings_changed"};
	signal_handler_t *handler = zoz_get_signal_handler();
	for (const char *name : names) {
		int count = 0;
		signal_handler_connect(handler, name, count_signal, &count);
		calldata_t cd;
		calldata_init(&cd);
		signal_handler_signal(handler, name, &cd);
		calldata_free(&cd);
		signal_handler_disconnect(handler, name, count_signal, &count);
		EXPECT_EQ(count, 1) << name;
	}
}

namespace {

// Collects what on_destroy sees. Set weak before the source can be destroyed, since the callback
// tries to upgrade it.
struct DestroyProbe {
	zoz_weak_source_t *weak = nullptr;
	int calls = 0;
	bool upgraded = false;
	bool got_ref = false;
	std::string name;
};

// Runs while the source is being destroyed: the name must still be readable, but neither the weak
// handle nor get_ref may bring the source back. The name is copied because the probe outlives the
// source.
void on_destroy(void *data, calldata_t *cd)
{
	auto *probe = static_cast<DestroyProbe *>(data);
	auto *source = static_cast<zoz_source_t *>(calldata_ptr(cd, "source"));
	probe->calls++;
	probe->name = zoz_source_get_name(source);

	zoz_source_t *strong = zoz_weak_source_get_source(probe->weak);
	probe->upgraded = strong != nullptr;
	zoz_source_release(strong);
	strong = zoz_source_get_ref(source);
	probe->got_ref = strong != nullptr;
	zoz_source_release(strong);
}

} // namespace

TEST_F(CoreEngine, PrivateSourceHandlesAndDestroyOrder)
{
	int created = 0, destroyed = 0;
	signal_handler_t *global = zoz_get_signal_handler();
	signal_handler_connect(global, "source_create", count_signal, &created);
	signal_handler_connect(global, "source_destroy", count_signal, &destroyed);

	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_string(settings, "text", "hello");
	zoz_source_t *source = zoz_source_create_private("color_source", "Label", settings);
	zoz_data_release(settings);
	ASSERT_NE(source, nullptr);

	EXPECT_STREQ(zoz_source_get_name(source), "Label");
	EXPECT_STREQ(zoz_source_get_id(source), "color_source");
	const std::string uuid = zoz_source_get_uuid(source);
	EXPECT_EQ(uuid.size(), 36u);
	EXPECT_EQ(uuid.find_first_not_of("0123456789abcdef-"), std::string::npos);
	EXPECT_NE(zoz_source_get_signal_handler(source), nullptr);
	EXPECT_NE(zoz_source_get_proc_handler(source), nullptr);

	DestroyProbe probe;
	probe.weak = zoz_source_get_weak_source(source);
	EXPECT_TRUE(zoz_weak_source_references(probe.weak, source));
	signal_handler_connect(zoz_source_get_signal_handler(source), "destroy", on_destroy, &probe);

	// At the peak there are three strong references: source, second and from_weak. Releasing two
	// leaves the original, so no destroy signal may arrive yet.
	zoz_source_t *second = zoz_source_get_ref(source);
	ASSERT_EQ(second, source);
	zoz_source_t *from_weak = zoz_weak_source_get_source(probe.weak);
	ASSERT_EQ(from_weak, source);
	zoz_source_release(from_weak);
	zoz_source_release(second);
	zoz_wait_for_destroy_queue();
	EXPECT_EQ(probe.calls, 0); // one reference is still held

	zoz_source_release(source);
	zoz_wait_for_destroy_queue();
	EXPECT_EQ(probe.calls, 1);
	EXPECT_EQ(probe.name, "Label");
	EXPECT_FALSE(probe.upgraded);
	EXPECT_FALSE(probe.got_ref);

	// The weak handle outlives its source and now yields null, yet it still needs its own release.
	EXPECT_EQ(zoz_weak_source_get_source(probe.weak), nullptr);
	zoz_weak_source_release(probe.weak);

	EXPECT_EQ(created, 0); // private sources are never announced
	EXPECT_EQ(destroyed, 0);
	signal_handler_disconnect(global, "source_create", count_signal, &created);
	signal_handler_disconnect(global, "source_destroy", count_signal, &destroyed);
}

TEST_F(CoreEngine, ReferenceConnectionKeepsSourceAlive)
{
	zoz_source_t *source = zoz_source_create_private("color_source", "Kept", nullptr);
	DestroyProbe probe;
	probe.weak = zoz_source_get_weak_source(source);
	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	signal_handler_connect(handler, "destroy", on_destroy, &probe);
	// Aimed at the same counter as on_destroy. It is disconnected before the destruction, so the
	// final count of 1 comes from on_destroy alone.
	signal_handler_connect_ref(handler, "destroy", count_signal, &probe.calls);

	zoz_source_release(source);
	zoz_wait_for_destroy_queue();
	zoz_source_t *alive = zoz_weak_source_get_source(probe.weak);
	EXPECT_EQ(alive, source);
	zoz_source_release(alive);

	// This drops the last strong reference, so handler must not be used after this line.
	signal_handler_disconnect(handler, "destroy", count_signal, &probe.calls);
	zoz_wait_for_destroy_queue();
	EXPECT_EQ(probe.calls, 1);
	EXPECT_EQ(zoz_weak_source_get_source(probe.weak), nullptr);
	zoz_weak_source_release(probe.weak);
}

TEST(Core, SourceWithoutEngineIsDestroyedInline)
{
	zoz_source_t *source = zoz_source_create_private("color_source", "Early", nullptr);
	ASSERT_NE(source, nullptr);
	DestroyProbe probe;
	probe.weak = zoz_source_get_weak_source(source);
	signal_handler_connect(zoz_source_get_signal_handler(source), "destroy", on_destroy, &probe);
	zoz_source_release(source);
	// No queue is drained first: without an engine, the release call itself has to carry out the
	// destruction.
	EXPECT_EQ(probe.calls, 1);
	EXPECT_FALSE(probe.upgraded);
	zoz_weak_source_release(probe.weak);
}
