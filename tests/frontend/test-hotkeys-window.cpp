/* The main window's hotkeys against the engine's hotkey registry: names and order, bindings from basic.ini,
 * the old studio-mode name, routing to the UI thread, when each pair acts, and removal. */

#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>
#include <zoz-hotkey.h>
#include <zoz.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs the window's hotkey code against a started engine. The fixture builds the window without
// showing it, UseProfile hands it a basic.ini, and CreateHotkeys then registers the hotkeys and
// loads their bindings, so the profile has to be in place first. Results are read back from the
// engine's registry or the saved file; the pair halves are called directly as static functions,
// with no registration at all.
class WindowHotkeysTest : public testing::Test {
protected:
	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		ASSERT_TRUE(zoz_startup("en-US", config.path().toUtf8().constData(), nullptr));
		main = std::make_unique<ZOZBasic>();
		basicIni = config.file("basic.ini");
	}

	void TearDown() override
	{
		// An ASSERT that fails in SetUp can leave `main` null, and TearDown still runs.
		if (main) {
			main->UnregisterHotkeys();
			// The fixture owns the profile and the window only borrows it. The pointer is cleared
			// so that the window's destructor cannot reach it, and the window goes before the
			// config and the engine it used.
			main->profileConfig = nullptr;
		}
		main.reset();
		config_close(profile);
		zoz_shutdown();
	}

	/* Opens `text` as the window's basic.ini. */
	void UseProfile(const std::string &text)
	{
		// One call per case: a second would overwrite `profile` while the first config is still
		// open.
		WriteTextFile(QString::fromStdString(basicIni), QByteArray::fromStdString(text));
		ASSERT_EQ(config_open(&profile, basicIni.c_str(), CONFIG_OPEN_ALWAYS), CONFIG_SUCCESS);
		main->profileConfig = profile;
	}

	/* Names of the front end's hotkeys in registration order. */
	static std::vector<std::string> FrontendHotkeyNames()
	{
		std::vector<std::string> names;
		zoz_enum_hotkeys(
			[](void *data, zoz_hotkey_id, zoz_hotkey_t *hotkey) {
				if (zoz_hotkey_get_registerer_type(hotkey) == ZOZ_HOTKEY_REGISTERER_FRONTEND)
					static_cast<std::vector<std::string> *>(data)->push_back(
						zoz_hotkey_get_name(hotkey));
				return true;
			},
			&names);
		return names;
	}

	static size_t BindingCount(zoz_hotkey_id id)
	{
		zoz_data_array_t *bindings = zoz_hotkey_save(id);
		const size_t count = zoz_data_array_count(bindings);
		zoz_data_array_release(bindings);
		return count;
	}

	ScratchConfig config;
	std::string basicIni;
	config_t *profile = nullptr;
	std::unique_ptr<ZOZBasic> main;
};

TEST_F(WindowHotkeysTest, RegistersItsHotkeysInOrderWithTheVirtualCameraPairOnlyWhenAvailable)
{
	UseProfile("");
	const std::vector<std::string> head = {
		"ZOZBasic.StartStreaming",    "ZOZBasic.StopStreaming",   "ZOZBasic.ForceStopStreaming",
		"ZOZBasic.StartRecording",    "ZOZBasic.StopRecording",   "ZOZBasic.PauseRecording",
		"ZOZBasic.UnpauseRecording",  "ZOZBasic.SplitFile",       "ZOZBasic.AddChapterMarker",
		"ZOZBasic.StartReplayBuffer", "ZOZBasic.StopReplayBuffer"};
	// Kept apart from the other names because the pair sits in the middle of the order, between
	// the replay buffer and preview hotkeys.
	const std::vector<std::string> vcam = {"ZOZBasic.StartVirtualCam", "ZOZBasic.StopVirtualCam"};
	const std::vector<std::string> tail = {"ZOZBasic.EnablePreview",        "ZOZBasic.DisablePreview",
					       "ZOZBasic.EnablePreviewProgram", "ZOZBasic.DisablePreviewProgram",
					       "ZOZBasic.ShowContextBar",       "ZOZBasic.HideContextBar",
					       "ZOZBasic.Transition",           "ZOZBasic.ResetStats",
					       "ZOZBasic.Screenshot",           "ZOZBasic.SelectedSourceScreenshot"};

	// The same window goes through both rounds, so the second also shows that registering works
	// again after a full removal. The list has 21 names without the pair and 23 with it.
	for (bool available : {false, true}) {
		SCOPED_TRACE(available);
		main->vcamAvailable = available;
		main->InitHotkeys();
		main->CreateHotkeys();
		std::vector<std::string> expected = head;
		if (available)
			expected.insert(expected.end(), vcam.begin(), vcam.end());
		expected.insert(expected.end(), tail.begin(), tail.end());
		EXPECT_EQ(FrontendHotkeyNames(), expected);
		main->UnregisterHotkeys();
		EXPECT_TRUE(FrontendHotkeyNames().empty());
	}
}

TEST_F(WindowHotkeysTest, BindingsComeFromTheProfileAndBadEntriesLoadNothing)
{
	// F5 and Shift+F6 make two bindings for the screenshot. The Transition value is not valid
	// JSON, and the ResetStats one is valid but has no "bindings" list; both must load as no
	// bindings without disturbing the other entries.
	UseProfile("[Hotkeys]\n"
		   "ZOZBasic.Screenshot={\"bindings\":[{\"key\":\"ZOZ_KEY_F5\"},{\"key\":\"ZOZ_KEY_F6\",\"shift\":true}"
		   "]}\n"
		   "ZOZBasic.StartStreaming={\"bindings\":[{\"key\":\"ZOZ_KEY_F7\"}]}\n"
		   "ZOZBasic.Transition={not json\n"
		   "ZOZBasic.ResetStats={\"other\":1}\n");
	main->CreateHotkeys();
	EXPECT_EQ(BindingCount(main->screenshotHotkey), 2u);
	EXPECT_EQ(BindingCount(main->transitionHotkey), 0u);
	EXPECT_EQ(BindingCount(main->statsHotkey), 0u);

	zoz_data_array_t *start = nullptr, *stop = nullptr;
	// Each half of a pair has its own entry in the file: only StartStreaming is given, so the
	// counts are 1 and 0.
	zoz_hotkey_pair_save(main->streamingHotkeys, &start, &stop);
	EXPECT_EQ(zoz_data_array_count(start), 1u);
	EXPECT_EQ(zoz_data_array_count(stop), 0u);
	zoz_data_array_release(start);
	zoz_data_array_release(stop);
}

TEST_F(WindowHotkeysTest, OldStudioModeNameMovesToBothHalvesAndIsSaved)
{
	const std::string value = "{\"bindings\":[{\"key\":\"ZOZ_KEY_F9\"}]}";
	UseProfile("[Hotkeys]\nZOZBasic.TogglePreviewProgram=" + value + "\n");
	main->CreateHotkeys();

	zoz_data_array_t *enable = nullptr, *disable = nullptr;
	zoz_hotkey_pair_save(main->togglePreviewProgramHotkeys, &enable, &disable);
	EXPECT_EQ(zoz_data_array_count(enable), 1u);
	EXPECT_EQ(zoz_data_array_count(disable), 1u);
	zoz_data_array_release(enable);
	zoz_data_array_release(disable);

	// Opened anew from disk, so these checks see what was written to the file and not just the
	// values held in `profile`.
	config_t *saved = nullptr;
	ASSERT_EQ(config_open(&saved, basicIni.c_str(), CONFIG_OPEN_EXISTING), CONFIG_SUCCESS);
	EXPECT_FALSE(config_has_user_value(saved, "Hotkeys", "ZOZBasic.TogglePreviewProgram"));
	EXPECT_STREQ(config_get_string(saved, "Hotkeys", "ZOZBasic.EnablePreviewProgram"), value.c_str());
	EXPECT_STREQ(config_get_string(saved, "Hotkeys", "ZOZBasic.DisablePreviewProgram"), value.c_str());
	config_close(saved);
}

// At namespace scope because the hotkey callback captures nothing, and atomic because a wrong
// route would write it from the detector thread.
std::atomic<QThread *> callbackThread = nullptr;

TEST_F(WindowHotkeysTest, CallbacksDetectedOnAnotherThreadRunOnTheUIThread)
{
	UseProfile("");
	main->InitHotkeys();
	callbackThread = nullptr;
	zoz_hotkey_id id = zoz_hotkey_register_frontend(
		"Test.Routed", "Routed",
		[](void *, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			if (pressed)
				callbackThread = QThread::currentThread();
		},
		nullptr);

	std::thread detector([&] { ZOZBasic::RouteHotkeyToMainWindow(main.get(), id, true); });
	// No events are processed between the call and the check below. A callback run directly on the
	// detector thread would have set the pointer by the time join returns, so null shows that it
	// has not run yet.
	detector.join();
	EXPECT_EQ(callbackThread.load(), nullptr); /* only posted so far */
	EXPECT_TRUE(QTest::qWaitFor([] { return callbackThread.load() != nullptr; }, 10000));
	EXPECT_EQ(callbackThread.load(), QCoreApplication::instance()->thread());

	zoz_hotkey_enable_callback_rerouting(false);
	// This hotkey is not one of the window's own, so UnregisterHotkeys in TearDown would leave it
	// behind.
	zoz_hotkey_unregister(id);
}

TEST_F(WindowHotkeysTest, PairHalvesActOnlyWhenTheirStateAllows)
{
	using Half = bool (*)(void *, zoz_hotkey_pair_id, zoz_hotkey_t *, bool);
	ZOZBasic *w = main.get();
	const struct {
		const char *what;
		Half half;
		std::function<void()> state;
		bool acts;
		// Looked at right after the call. In the two preview rows with studio mode on, the half
		// returns true while previewDisplayEnabled still has its old value.
		std::function<bool()> unchanged;
	} cases[] = {
		{"start stream while starting", ZOZBasic::HotkeyStartStreaming, [w] { w->streamStarting = true; },
		 false, [] { return true; }},
		{"stop stream when none runs", ZOZBasic::HotkeyStopStreaming, [] {}, false, [] { return true; }},
		{"stop recording when none runs", ZOZBasic::HotkeyStopRecording, [] {}, false, [] { return true; }},
		{"pause when not pausable", ZOZBasic::HotkeyPauseRecording, [w] { w->recordingPausable = false; },
		 false, [] { return true; }},
		{"unpause when not paused", ZOZBasic::HotkeyUnpauseRecording,
		 [w] {
			 // Pausable is set so that the missing pause is the reason to refuse; otherwise the
			 // row could pass for the wrong reason.
			 w->recordingPausable = true;
			 w->recordingPaused = false;
		 },
		 false, [] { return true; }},
		{"stop replay buffer when none runs", ZOZBasic::HotkeyStopReplayBuffer, [] {}, false,
		 [] { return true; }},
		{"stop virtual camera when none runs", ZOZBasic::HotkeyStopVirtualCam, [] {}, false,
		 [] { return true; }},
		{"enable preview in studio mode", ZOZBasic::HotkeyEnablePreview,
		 [w] {
			 w->previewDisplayEnabled = false;
			 w->studioModeActive = true;
		 },
		 true, [w] { return !w->previewDisplayEnabled; }},
		{"disable preview in studio mode", ZOZBasic::HotkeyDisablePreview,
		 [w] {
			 w->previewDisplayEnabled = true;
			 w->studioModeActive = true;
		 },
		 true, [w] { return w->previewDisplayEnabled; }},
		{"enable preview when already on", ZOZBasic::HotkeyEnablePreview,
		 [w] {
			 w->previewDisplayEnabled = true;
			 w->studioModeActive = false;
		 },
		 false, [] { return true; }},
		{"enable studio mode when on", ZOZBasic::HotkeyEnablePreviewProgram,
		 [w] { w->studioModeActive = true; }, false, [] { return true; }},
		{"disable studio mode when off", ZOZBasic::HotkeyDisablePreviewProgram,
		 [w] { w->studioModeActive = false; }, false, [] { return true; }},
	};
	// The rows share one window and nothing is reset between them: streamStarting, set by the
	// first row, is not cleared by the later ones. A row therefore has to set the flags its result
	// depends on.
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		LogCapture log;
		c.state();
		EXPECT_EQ(c.half(w, 0, nullptr, true), c.acts);
		EXPECT_TRUE(c.unchanged());
		if (c.half == ZOZBasic::HotkeyEnablePreview && c.acts) {
			EXPECT_TRUE(log.Contains("Enabling preview due to hotkey"));
		}
	}
}

TEST_F(WindowHotkeysTest, ReleasingAKeyNeverActs)
{
	using Half = bool (*)(void *, zoz_hotkey_pair_id, zoz_hotkey_t *, bool);
	// Off at the start, so a half that turned the preview on despite the release would show in the
	// check at the end.
	main->previewDisplayEnabled = false;
	const Half halves[] = {
		ZOZBasic::HotkeyStartStreaming,       ZOZBasic::HotkeyStopStreaming,
		ZOZBasic::HotkeyStartRecording,       ZOZBasic::HotkeyStopRecording,
		ZOZBasic::HotkeyPauseRecording,       ZOZBasic::HotkeyUnpauseRecording,
		ZOZBasic::HotkeyStartReplayBuffer,    ZOZBasic::HotkeyStopReplayBuffer,
		ZOZBasic::HotkeyStartVirtualCam,      ZOZBasic::HotkeyStopVirtualCam,
		ZOZBasic::HotkeyEnablePreview,        ZOZBasic::HotkeyDisablePreview,
		ZOZBasic::HotkeyEnablePreviewProgram, ZOZBasic::HotkeyDisablePreviewProgram,
		ZOZBasic::HotkeyShowContextBar,       ZOZBasic::HotkeyHideContextBar,
	};
	for (Half half : halves)
		EXPECT_FALSE(half(main.get(), 0, nullptr, false));
	EXPECT_FALSE(main->previewDisplayEnabled);
	EXPECT_FALSE(main->studioModeActive);
}

TEST_F(WindowHotkeysTest, UnregisteringLeavesOtherComponentsHotkeysAlone)
{
	UseProfile("");
	// Also a front end hotkey, so it would be lost if removal went by registerer type instead of
	// by the window's own hotkeys.
	zoz_hotkey_id foreign = zoz_hotkey_register_frontend(
		"Other.Hotkey", "Other", [](void *, zoz_hotkey_id, zoz_hotkey_t *, bool) {}, nullptr);

	main->UnregisterHotkeys(); /* nothing registered yet */
	EXPECT_EQ(FrontendHotkeyNames(), std::vector<std::string>{"Other.Hotkey"});

	main->vcamAvailable = false;
	main->CreateHotkeys();
	main->UnregisterHotkeys();
	// The second call finds the window's hotkeys already gone and must do no harm; TearDown calls
	// it once more.
	main->UnregisterHotkeys();
	EXPECT_EQ(FrontendHotkeyNames(), std::vector<std::string>{"Other.Hotkey"});
	zoz_hotkey_unregister(foreign);
}

} // namespace
