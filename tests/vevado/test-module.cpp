/*
 * Runs the module loader against small test libraries in TEST_MODULE_DIR. The fixture starts the
 * engine, adds the module path and shuts down after each test; a test then loads the modules and
 * looks at names, paths, locale texts, failures and life-cycle calls. Startup has to come before
 * adding paths and loading, and post-load follows loading. Two tests use no fixture, because they
 * check the loader before startup and the allocation count across a full cycle.
 */
#include <gtest/gtest.h>

#include "zoz.h"
#include "util/platform.h"

#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const char *const kModuleDir = TEST_MODULE_DIR;
// The loader puts the module's name in place of %module%, so test-good gets /data/test-good.
const std::string kDataPath = std::string(TEST_MODULE_DIR) + "/data/%module%";

struct ModuleLoader : ::testing::Test {
	// Starts empty, so Failed and TearDown also work in a test that loads nothing.
	zoz_module_failure_info failures = {nullptr, 0};

	// Called by each test rather than from SetUp, so that a test can choose its locale. A failed
	// startup leaves this function before the path is added.
	void Start(const char *locale = "en-US")
	{
		ASSERT_TRUE(zoz_startup(locale, "/tmp/tavix-plugin-config", nullptr));
		zoz_add_module_path(kModuleDir, kDataPath.c_str());
	}

	// Copies the names, so the result does not depend on the C array that TearDown frees.
	std::vector<std::string> Failed() const
	{
		return std::vector<std::string>(failures.failed_modules, failures.failed_modules + failures.count);
	}

	// The callback is a plain function pointer, so the lambda cannot capture anything and gets the
	// list through param.
	static std::vector<std::string> Loaded()
	{
		std::vector<std::string> names;
		zoz_enum_modules(
			[](void *param, zoz_module_t *module) {
				auto *list = static_cast<std::vector<std::string> *>(param);
				list->push_back(zoz_module_get_file_name(module));
			},
			&names);
		return names;
	}

	// Runs after a failed assertion too. In the life-cycle test the engine is already shut down by
	// then, so zoz_shutdown must bear a second call.
	void TearDown() override
	{
		zoz_module_failure_info_free(&failures);
		zoz_shutdown();
	}
};

bool contains(const std::vector<std::string> &list, const std::string &item)
{
	return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

TEST_F(ModuleLoader, LoadsModulesAndListsFailuresByFileName)
{
	Start();
	zoz_load_all_modules2(&failures);

	std::vector<std::string> failed = Failed();
	EXPECT_TRUE(contains(failed, "test-refuse.so")); // zoz_module_load returned false
	EXPECT_TRUE(contains(failed, "test-future.so")); // built for a newer engine
	EXPECT_TRUE(contains(failed, "test-broken.so")); // not a library at all
	EXPECT_FALSE(contains(failed, "libtest-good.so"));
	EXPECT_FALSE(contains(failed, "test-other.so"));

	// Modules are found by file name without the "lib" prefix and ".so". Neither "libtest-good"
	// nor the display name "Test Good" works as a key.
	zoz_module_t *good = zoz_get_module("test-good");
	ASSERT_NE(good, nullptr);
	EXPECT_STREQ(zoz_module_get_file_name(good), "libtest-good.so");
	EXPECT_STREQ(zoz_module_get_name(good), "Test Good");
	EXPECT_EQ(zoz_get_module("libtest-good"), nullptr);
	EXPECT_EQ(zoz_get_module("Test Good"), nullptr);

	zoz_module_t *other = zoz_get_module("test-other");
	ASSERT_NE(other, nullptr);
	EXPECT_STREQ(zoz_module_get_name(other), "test-other"); // no zoz_module_name: named after its file
	EXPECT_EQ(zoz_module_get_description(other), nullptr);

	EXPECT_EQ(zoz_get_module("test-refuse"), nullptr);
	EXPECT_EQ(zoz_get_module("test-future"), nullptr);
	for (const char *file : {"test-refuse.so", "test-future.so"}) {
		std::string path = std::string(kModuleDir) + "/" + file;
		// RTLD_NOLOAD gives a handle only if the library is still in the process and never loads
		// it, so null proves that the refused module was unloaded.
		void *still_open = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
		EXPECT_EQ(still_open, nullptr) << file << " was not unloaded";
		// A handle obtained this way counts as one more reference and has to be closed again.
		if (still_open)
			dlclose(still_open);
	}

	void *lib = zoz_get_module_lib(good);
	ASSERT_NE(lib, nullptr);
	auto name_fn = reinterpret_cast<const char *(*)(void)>(os_dlsym(lib, "zoz_module_name"));
	ASSERT_NE(name_fn, nullptr);
	EXPECT_STREQ(name_fn(), "Test Good");
}

// Start has already added this directory, so each file is found twice. The refused module must
// also be listed only once.
TEST_F(ModuleLoader, ModuleFoundOnTwoPathsLoadsOnce)
{
	Start();
	zoz_add_module_path(kModuleDir, kDataPath.c_str());
	zoz_load_all_modules2(&failures);

	std::vector<std::string> loaded = Loaded();
	EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "libtest-good.so"), 1);
	std::vector<std::string> failed = Failed();
	EXPECT_EQ(std::count(failed.begin(), failed.end(), "test-refuse.so"), 1);
}

// Entries use the same short names as zoz_get_module. Once the list has entries, other modules are
// left out, and an entry with no matching file does no harm to the rest.
TEST_F(ModuleLoader, SafeListRefusesUnlistedModules)
{
	Start();
	zoz_add_safe_module("test-good");
	zoz_add_safe_module("not-installed");
	zoz_load_all_modules2(&failures);

	EXPECT_NE(zoz_get_module("test-good"), nullptr);
	EXPECT_EQ(zoz_get_module("test-other"), nullptr);
	std::vector<std::string> failed = Failed();
	// Unlisted modules are skipped, not reported as failures.
	EXPECT_FALSE(contains(failed, "test-other.so"));
	EXPECT_FALSE(contains(failed, "test-refuse.so"));
}

TEST_F(ModuleLoader, PathsOfAModule)
{
	Start();
	zoz_load_all_modules2(&failures);
	zoz_module_t *good = zoz_get_module("test-good");
	ASSERT_NE(good, nullptr);

	EXPECT_EQ(std::string(zoz_get_module_binary_path(good)), std::string(kModuleDir) + "/libtest-good.so");
	EXPECT_EQ(std::string(zoz_get_module_data_path(good)), std::string(kModuleDir) + "/data/test-good");

	// The returned path belongs to the caller and is freed with bfree. Null means that the file is
	// not there, as the two calls further down show.
	char *found = zoz_find_module_file(good, "locale/en-US.ini");
	ASSERT_NE(found, nullptr);
	EXPECT_EQ(std::string(found), std::string(kModuleDir) + "/data/test-good/locale/en-US.ini");
	bfree(found);
	EXPECT_EQ(zoz_find_module_file(good, "locale/missing.ini"), nullptr);
	EXPECT_EQ(zoz_find_module_file(zoz_get_module("test-other"), "locale/en-US.ini"), nullptr);

	// Made of the config directory given to zoz_startup, the module's short name and the file
	// name.
	char *config = zoz_module_get_config_path(good, "state.json");
	ASSERT_NE(config, nullptr);
	EXPECT_STREQ(config, "/tmp/tavix-plugin-config/test-good/state.json");
	bfree(config);
	EXPECT_EQ(zoz_module_get_config_path(nullptr, "state.json"), nullptr);
}

// The texts for ko-KR lie over those for en-US: "Greeting" exists in both and comes out in Korean,
// while "Farewell" is taken from the default.
TEST_F(ModuleLoader, LocaleTextsLayerOverDefaultAndFollowLocaleChanges)
{
	Start("ko-KR");
	zoz_load_all_modules2(&failures);
	zoz_module_t *good = zoz_get_module("test-good");
	ASSERT_NE(good, nullptr);

	EXPECT_STREQ(zoz_module_get_locale_text(good, "Greeting"), "안녕하세요");
	EXPECT_STREQ(zoz_module_get_locale_text(good, "Farewell"), "Goodbye"); // falls through to en-US
	const char *missing = "No.Such.Key";
	// Compares pointers, not text: for an unknown key the caller gets back the very pointer it
	// passed in.
	EXPECT_EQ(zoz_module_get_locale_text(good, missing), missing);
	EXPECT_EQ(zoz_module_get_locale_text(zoz_get_module("test-other"), missing), missing);
	EXPECT_STREQ(zoz_module_get_description(good), "Loads cleanly and has texts");

	// Modules that are already loaded must switch their texts at once, without being loaded again.
	zoz_set_locale("en-US");
	EXPECT_STREQ(zoz_get_locale(), "en-US");
	EXPECT_STREQ(zoz_module_get_locale_text(good, "Greeting"), "Hello");

	struct Case {
		const char *locale;
		const char *greeting;
	} cases[] = {
		{"ko-KR", "안녕하세요"},
		{"de-DE", "Hello"},    // no file: default only
		{"../ko-KR", "Hello"}, // not a locale id: never used as a path
		{"ko-KR/../ko-KR", "Hello"},
	};
	for (const Case &c : cases) {
		// Builds a separate lookup from the default and the given locale. It belongs to the
		// caller, who has to destroy it.
		lookup_t *lookup = zoz_module_load_locale(good, "en-US", c.locale);
		ASSERT_NE(lookup, nullptr) << c.locale;
		const char *text = nullptr;
		EXPECT_TRUE(text_lookup_getstr(lookup, "Greeting", &text)) << c.locale;
		EXPECT_STREQ(text, c.greeting) << c.locale;
		text_lookup_destroy(lookup);
	}
	EXPECT_EQ(zoz_module_load_locale(zoz_get_module("test-other"), "en-US", "en-US"), nullptr);
}

namespace {

// Records what the test module signals, for the checks in the life-cycle test.
struct LifeCycle {
	int loads = 0, post_loads = 0, unloads = 0;
	std::string greeting_at_load;
	bool unload_task_ran = false;
	int handler_calls = 0;
};
// The callbacks reach the record through this pointer, so it must be set before modules load and
// stay valid until shutdown has run the unload signal.
LifeCycle *life = nullptr;

void on_load(void *, calldata_t *cd)
{
	life->loads++;
	life->greeting_at_load = calldata_string(cd, "greeting");
}

void on_post_load(void *, calldata_t *)
{
	life->post_loads++;
}

// Runs the task as well as counting it. A task sent through here would therefore also set
// unload_task_ran, and only the count tells the two ways apart.
void count_handler_call(zoz_task_t task, void *param, bool)
{
	life->handler_calls++;
	task(param);
}

void on_unload(void *, calldata_t *)
{
	life->unloads++;
	// Runs inside zoz_shutdown on the thread that called it: a blocking UI task must not go
	// through the handler (which would block on this very thread) but run right here.
	zoz_queue_task(
		ZOZ_TASK_UI, [](void *) { life->unload_task_ran = true; }, nullptr, true);
}

} // namespace

// The signals are declared and connected after startup but before loading, because the first one
// is sent while the module loads. Each stage is checked before the next begins, which shows that
// post-load does not happen early.
TEST_F(ModuleLoader, LifeCycleExportsAreCalledInOrder)
{
	LifeCycle state;
	life = &state;
	Start("ko-KR");
	signal_handler_t *global = zoz_get_signal_handler();
	signal_handler_add(global, "void test_good_load(ptr module, string greeting)");
	signal_handler_add(global, "void test_good_post_load(ptr module, string greeting)");
	signal_handler_add(global, "void test_good_unload(ptr module, string greeting)");
	signal_handler_connect(global, "test_good_load", on_load, nullptr);
	signal_handler_connect(global, "test_good_post_load", on_post_load, nullptr);
	signal_handler_connect(global, "test_good_unload", on_unload, nullptr);

	zoz_load_all_modules2(&failures);
	EXPECT_EQ(state.loads, 1);
	EXPECT_EQ(state.greeting_at_load, "안녕하세요"); // texts are there before zoz_module_load
	EXPECT_EQ(state.post_loads, 0);

	zoz_post_load_modules();
	EXPECT_EQ(state.post_loads, 1);
	zoz_log_loaded_modules();

	// Set before shutdown, so it is in place when on_unload queues its blocking task.
	zoz_set_ui_task_handler(count_handler_call);
	// Called here rather than left to TearDown, so that the unload results can be checked while
	// state still exists.
	zoz_shutdown();
	EXPECT_EQ(state.unloads, 1);
	EXPECT_TRUE(state.unload_task_ran);
	EXPECT_EQ(state.handler_calls, 0);
	EXPECT_EQ(zoz_get_module("test-good"), nullptr);
	life = nullptr;
}

// Uses no fixture, since that would start the engine.
TEST(ModuleLoaderWithoutEngine, CallsBeforeStartupDoNothing)
{
	zoz_add_module_path(TEST_MODULE_DIR, "");
	zoz_add_safe_module("test-good");
	// The count starts at 7 so that the 0 checked below proves the call wrote it, even without an
	// engine.
	zoz_module_failure_info failures = {nullptr, 7};
	zoz_load_all_modules2(&failures);
	EXPECT_EQ(failures.count, 0u);
	EXPECT_EQ(zoz_get_module("test-good"), nullptr);
	zoz_module_failure_info_free(&failures);
}

// Counts allocations before startup and after shutdown, with one use of each feature in between:
// arguments, modules, a locale change, private data and a source.
TEST(ModuleLoaderWithoutEngine, FullCycleLeavesNothingAllocated)
{
	const long before = bnum_allocs();
	{
		ASSERT_TRUE(zoz_startup("ko-KR", "/tmp/tavix-plugin-config", nullptr));
		const char *argv[] = {"tavixlive", "--portable"};
		zoz_set_cmdline_args(2, argv);
		zoz_add_module_path(TEST_MODULE_DIR, (std::string(TEST_MODULE_DIR) + "/data/%module%").c_str());
		// Left unset on purpose of the call below, which fills it in; it is freed straight after.
		zoz_module_failure_info failures;
		zoz_load_all_modules2(&failures);
		zoz_module_failure_info_free(&failures);
		zoz_post_load_modules();
		zoz_set_locale("en-US");

		zoz_data_t *settings = zoz_data_create();
		zoz_data_set_bool(settings, "BrowserHWAccel", true);
		zoz_apply_private_data(settings);
		zoz_data_release(settings);

		zoz_source_t *source = zoz_source_create_private("color_source", "Leak check", nullptr);
		zoz_weak_source_t *weak = zoz_source_get_weak_source(source);
		// The strong reference goes first, so the weak one outlives it for a moment; both must be
		// released before the count can match.
		zoz_source_release(source);
		zoz_weak_source_release(weak);
		zoz_shutdown();
	}
	EXPECT_EQ(bnum_allocs(), before);
}
