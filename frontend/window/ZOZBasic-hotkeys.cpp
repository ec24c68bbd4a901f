/* The main window's hotkeys: key-name texts, routing of every hotkey callback to the UI thread, the window's own
 * hotkeys with their bindings in the profile's basic.ini, and their removal. */

#include "window/ZOZBasic.hpp"

#include "util/message-boxes.hpp"

#include <util/base.h>
#include <util/config-file.h>
#include <util/profiler.h>
#include <zoz-frontend-api.h>
#include <zoz-hotkey.h>
#include <zoz.h>

#include <QMetaObject>

// Connects the program's hotkeys to the main window. InitHotkeys supplies translated key names and
// installs the routing function, which passes hotkey events to the window's ProcessHotkey.
// CreateHotkeys registers the window's own hotkeys and, after each registration, loads the saved
// bindings from the profile configuration. The pair callbacks compare the requested action with
// the current state and return whether they used the press, so two opposite actions can share one
// key. Removal unregisters each id and marks it invalid, so it can be repeated.
void ZOZBasic::InitHotkeys()
{
	profile_start("ZOZBasic::InitHotkeys");

	// Zeroed first, so a field that is not filled below is null and not garbage.
	struct zoz_hotkeys_translations t = {};
	t.insert = Str("Hotkeys.Insert");
	t.del = Str("Hotkeys.Delete");
	t.home = Str("Hotkeys.Home");
	t.end = Str("Hotkeys.End");
	t.page_up = Str("Hotkeys.PageUp");
	t.page_down = Str("Hotkeys.PageDown");
	t.num_lock = Str("Hotkeys.NumLock");
	t.scroll_lock = Str("Hotkeys.ScrollLock");
	t.caps_lock = Str("Hotkeys.CapsLock");
	t.backspace = Str("Hotkeys.Backspace");
	t.tab = Str("Hotkeys.Tab");
	t.print = Str("Hotkeys.Print");
	t.pause = Str("Hotkeys.Pause");
	t.left = Str("Hotkeys.Left");
	t.right = Str("Hotkeys.Right");
	t.up = Str("Hotkeys.Up");
	t.down = Str("Hotkeys.Down");
	t.meta = Str("Hotkeys.Windows");
	t.menu = Str("Hotkeys.Menu");
	t.space = Str("Hotkeys.Space");
	t.numpad_num = Str("Hotkeys.NumpadNum");
	t.numpad_divide = Str("Hotkeys.NumpadDivide");
	t.numpad_multiply = Str("Hotkeys.NumpadMultiply");
	t.numpad_subtract = Str("Hotkeys.NumpadSubtract");
	t.numpad_plus = Str("Hotkeys.NumpadAdd");
	t.numpad_decimal = Str("Hotkeys.NumpadDecimal");
	t.apple_keypad_num = Str("Hotkeys.AppleKeypadNum");
	t.apple_keypad_divide = Str("Hotkeys.AppleKeypadDivide");
	t.apple_keypad_multiply = Str("Hotkeys.AppleKeypadMultiply");
	t.apple_keypad_subtract = Str("Hotkeys.AppleKeypadSubtract");
	t.apple_keypad_plus = Str("Hotkeys.AppleKeypadAdd");
	t.apple_keypad_decimal = Str("Hotkeys.AppleKeypadDecimal");
	t.apple_keypad_equal = Str("Hotkeys.AppleKeypadEqual");
	t.mouse_num = Str("Hotkeys.MouseButton");
	t.escape = Str("Hotkeys.Escape");
	zoz_hotkeys_set_translations(&t);

	zoz_hotkeys_set_audio_hotkeys_translations(Str("Mute"), Str("Unmute"), Str("Push-to-mute"),
						   Str("Push-to-talk"));
	zoz_hotkeys_set_sceneitem_hotkeys_translations(Str("SceneItemShow"), Str("SceneItemHide"));

	zoz_hotkey_enable_callback_rerouting(true);
	// The window is handed over as a plain pointer and cast back without a check, so it must stay
	// alive for as long as the routing function can be called.
	zoz_hotkey_set_callback_routing_func(RouteHotkeyToMainWindow, this);

	profile_end("ZOZBasic::InitHotkeys");
}

/* Runs on whatever thread detected the hotkey: it only posts the call, so every callback runs on the UI thread. */
void ZOZBasic::RouteHotkeyToMainWindow(void *data, zoz_hotkey_id id, bool pressed)
{
	// The method is found by name at run time, so renaming ProcessHotkey or changing its parameter
	// types still compiles but breaks all routing. With Qt's default connection type the call is
	// queued when it comes from another thread and made directly when already on the window's
	// thread.
	QMetaObject::invokeMethod(static_cast<ZOZBasic *>(data), "ProcessHotkey", Q_ARG(zoz_hotkey_id, id),
				  Q_ARG(bool, pressed));
}

/* The "bindings" array stored under basic.ini [Hotkeys] `name`; NULL when absent or not valid JSON (new ref). */
static zoz_data_array_t *LoadBindingArray(config_t *config, const char *name)
{
	const char *text = config ? config_get_string(config, "Hotkeys", name) : nullptr;
	if (!text || !*text)
		return nullptr;
	zoz_data_t *data = zoz_data_create_from_json(text);
	if (!data)
		return nullptr;
	// The array has its own reference, so the object around it can be released before returning.
	// The caller has to release the array.
	zoz_data_array_t *bindings = zoz_data_get_array(data, "bindings");
	zoz_data_release(data);
	return bindings;
}

// Needs the id, so it can only follow registration. Absent or unreadable bindings reach
// zoz_hotkey_load as null.
void ZOZBasic::LoadHotkeyBindings(zoz_hotkey_id id, const char *name)
{
	zoz_data_array_t *bindings = LoadBindingArray(Config(), name);
	zoz_hotkey_load(id, bindings);
	zoz_data_array_release(bindings);
}

// Loads both halves of a pair. When oldName is given and the user has a value under it, that value
// is first copied to both new names, so a single key that used to toggle goes on doing both.
void ZOZBasic::LoadHotkeyPairBindings(zoz_hotkey_pair_id id, const char *name0, const char *name1, const char *oldName)
{
	config_t *config = Config();
	// Only a value set by the user is moved, not a default. Since the old key is removed and the
	// file saved, this happens once; on the next load the test is false.
	if (config && oldName && config_has_user_value(config, "Hotkeys", oldName)) {
		const char *old = config_get_string(config, "Hotkeys", oldName);
		// Copied before the writes, because the returned pointer belongs to the configuration that
		// the next calls change.
		const std::string value = old ? old : "";
		config_set_string(config, "Hotkeys", name0, value.c_str());
		config_set_string(config, "Hotkeys", name1, value.c_str());
		config_remove_value(config, "Hotkeys", oldName);
		config_save_safe(config, "tmp", nullptr);
	}

	zoz_data_array_t *bindings0 = LoadBindingArray(config, name0);
	zoz_data_array_t *bindings1 = LoadBindingArray(config, name1);
	zoz_hotkey_pair_load(id, bindings0, bindings1);
	zoz_data_array_release(bindings0);
	zoz_data_array_release(bindings1);
}

// The void pointer must have been registered as a ZOZBasic pointer, as CreateHotkeys does with
// this; the cast cannot detect anything else.
static ZOZBasic *Window(void *data)
{
	return static_cast<ZOZBasic *>(data);
}

// Returns true only when the press was used. If start and stop share a key while a stream runs,
// this half returns false and the stop half takes the press.
bool ZOZBasic::HotkeyStartStreaming(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	// Key releases are ignored. A missing output handler counts as not streaming, so the start
	// goes ahead, and streamStarting keeps a second press from starting the stream twice.
	if (!pressed || main->streamStarting || (handler && handler->StreamingActive()))
		return false;
	blog(LOG_INFO, "Starting stream due to hotkey");
	main->StartStreaming();
	return true;
}

bool ZOZBasic::HotkeyStopStreaming(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	// Here a missing handler refuses the press, as there is nothing to stop. While the stream is
	// still starting neither half acts, so an impatient second press does not cancel it.
	if (!pressed || main->streamStarting || !handler || !handler->StreamingActive())
		return false;
	blog(LOG_INFO, "Stopping stream due to hotkey");
	main->StopStreaming();
	return true;
}

bool ZOZBasic::HotkeyStartRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	// Either sign of a running recording, the window's flag or the output's own state, is enough
	// to refuse a start.
	if (!pressed || main->recordingActive || (handler && handler->RecordingActive()))
		return false;
	blog(LOG_INFO, "Starting recording due to hotkey");
	main->StartRecording();
	return true;
}

bool ZOZBasic::HotkeyStopRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	// Stopping needs both signs. If the flag is set but the output is not active, both halves
	// return false and the press does nothing.
	if (!pressed || !main->recordingActive || !handler || !handler->RecordingActive())
		return false;
	blog(LOG_INFO, "Stopping recording due to hotkey");
	main->StopRecording();
	return true;
}

bool ZOZBasic::HotkeyPauseRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	// Judged by the window's flags alone, without asking the output handler. When
	// recordingPausable is false, both pause and unpause refuse the press.
	if (!pressed || !main->recordingPausable || main->recordingPaused)
		return false;
	blog(LOG_INFO, "Pausing recording due to hotkey");
	main->PauseRecording();
	return true;
}

bool ZOZBasic::HotkeyUnpauseRecording(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	// Exactly the opposite paused state to HotkeyPauseRecording, so for a pausable recording one
	// of the two accepts each press.
	if (!pressed || !main->recordingPausable || !main->recordingPaused)
		return false;
	blog(LOG_INFO, "Unpausing recording due to hotkey");
	main->UnpauseRecording();
	return true;
}

bool ZOZBasic::HotkeyStartReplayBuffer(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	// The window keeps no flag of its own in this test: only the output's state counts, and no
	// handler means not active.
	if (!pressed || (handler && handler->ReplayBufferActive()))
		return false;
	blog(LOG_INFO, "Starting replay buffer due to hotkey");
	main->StartReplayBuffer();
	return true;
}

bool ZOZBasic::HotkeyStopReplayBuffer(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	// The reverse of the start test, with a missing handler refused because there is no buffer to
	// stop.
	if (!pressed || !handler || !handler->ReplayBufferActive())
		return false;
	blog(LOG_INFO, "Stopping replay buffer due to hotkey");
	main->StopReplayBuffer();
	return true;
}

bool ZOZBasic::HotkeyStartVirtualCam(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	// Same pattern as the replay buffer: the output's own state decides which half of the pair
	// answers.
	if (!pressed || (handler && handler->VirtualCamActive()))
		return false;
	blog(LOG_INFO, "Starting virtual camera due to hotkey");
	main->StartVirtualCam();
	return true;
}

bool ZOZBasic::HotkeyStopVirtualCam(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	BasicOutputHandler *handler = main->outputHandler.get();
	if (!pressed || !handler || !handler->VirtualCamActive())
		return false;
	blog(LOG_INFO, "Stopping virtual camera due to hotkey");
	main->StopVirtualCam();
	return true;
}

bool ZOZBasic::HotkeyEnablePreview(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	if (!pressed || main->previewDisplayEnabled)
		return false;
	blog(LOG_INFO, "Enabling preview due to hotkey");
	/* In studio mode the press still counts, so the pair moves on to its other half. */
	if (!main->studioModeActive) {
		// The flag is set along with the display because both halves of the pair read it to decide
		// whose turn it is.
		main->previewDisplayEnabled = true;
		main->EnablePreviewDisplay(true);
	}
	return true;
}

bool ZOZBasic::HotkeyDisablePreview(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	if (!pressed || !main->previewDisplayEnabled)
		return false;
	blog(LOG_INFO, "Disabling preview due to hotkey");
	// In studio mode the flag and the display stay as they are, yet the press is reported as used,
	// as in HotkeyEnablePreview.
	if (!main->studioModeActive) {
		main->previewDisplayEnabled = false;
		main->EnablePreviewDisplay(false);
	}
	return true;
}

bool ZOZBasic::HotkeyEnablePreviewProgram(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	// studioModeActive is the only state tested by this pair, so the two halves can never both
	// accept the same press.
	if (!pressed || main->studioModeActive)
		return false;
	blog(LOG_INFO, "Enabling preview program due to hotkey");
	main->SetPreviewProgramMode(true);
	return true;
}

bool ZOZBasic::HotkeyDisablePreviewProgram(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	if (!pressed || !main->studioModeActive)
		return false;
	blog(LOG_INFO, "Disabling preview program due to hotkey");
	main->SetPreviewProgramMode(false);
	return true;
}

// The bar is looked up by object name, so renaming the widget makes it count as not visible.
// isHidden() is used because it reports only an explicit hide; isVisible() would also be false
// while a parent window is hidden.
static bool ContextBarVisible(ZOZBasic *main)
{
	QWidget *container = main->findChild<QWidget *>(QStringLiteral("contextContainer"));
	return container && !container->isHidden();
}

bool ZOZBasic::HotkeyShowContextBar(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	// The widget itself is asked, not a stored flag, so the pair stays right when the bar is shown
	// or hidden by other means.
	if (!pressed || ContextBarVisible(main))
		return false;
	blog(LOG_INFO, "Showing Context Bar due to hotkey");
	main->ShowContextBar();
	return true;
}

bool ZOZBasic::HotkeyHideContextBar(void *data, zoz_hotkey_pair_id, zoz_hotkey_t *, bool pressed)
{
	ZOZBasic *main = Window(data);
	if (!pressed || !ContextBarVisible(main))
		return false;
	blog(LOG_INFO, "Hiding Context Bar due to hotkey");
	main->HideContextBar();
	return true;
}

// The first string of each hotkey is also its key in the configuration, so changing one loses the
// user's saved binding unless it is passed on as an old name. Running this twice without
// UnregisterHotkeys in between overwrites the ids, and the first set could no longer be removed.
void ZOZBasic::CreateHotkeys()
{
	profile_start("ZOZBasic::CreateHotkeys");

	// The last two arguments are the data pointers of the two halves; both callbacks cast theirs
	// back to this window.
	streamingHotkeys = zoz_hotkey_pair_register_frontend(
		"ZOZBasic.StartStreaming", Str("Basic.Main.StartStreaming"), "ZOZBasic.StopStreaming",
		Str("Basic.Main.StopStreaming"), HotkeyStartStreaming, HotkeyStopStreaming, this, this);
	LoadHotkeyPairBindings(streamingHotkeys, "ZOZBasic.StartStreaming", "ZOZBasic.StopStreaming");

	// A single hotkey without an opposite action, so its callback returns nothing. The lambda
	// captures nothing, which lets it serve as a plain function pointer, and it reaches the window
	// through data.
	forceStreamingStopHotkey = zoz_hotkey_register_frontend(
		"ZOZBasic.ForceStopStreaming", Str("Basic.Main.ForceStopStreaming"),
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			ZOZBasic *main = Window(data);
			BasicOutputHandler *handler = main->outputHandler.get();
			if (pressed && handler && handler->StreamingActive())
				main->ForceStopStreaming();
		},
		this);
	LoadHotkeyBindings(forceStreamingStopHotkey, "ZOZBasic.ForceStopStreaming");

	recordingHotkeys = zoz_hotkey_pair_register_frontend(
		"ZOZBasic.StartRecording", Str("Basic.Main.StartRecording"), "ZOZBasic.StopRecording",
		Str("Basic.Main.StopRecording"), HotkeyStartRecording, HotkeyStopRecording, this, this);
	LoadHotkeyPairBindings(recordingHotkeys, "ZOZBasic.StartRecording", "ZOZBasic.StopRecording");

	pauseHotkeys = zoz_hotkey_pair_register_frontend(
		"ZOZBasic.PauseRecording", Str("Basic.Main.PauseRecording"), "ZOZBasic.UnpauseRecording",
		Str("Basic.Main.UnpauseRecording"), HotkeyPauseRecording, HotkeyUnpauseRecording, this, this);
	LoadHotkeyPairBindings(pauseHotkeys, "ZOZBasic.PauseRecording", "ZOZBasic.UnpauseRecording");

	// The callback goes through the frontend API and does not need the window; the result of the
	// split is not looked at.
	splitFileHotkey = zoz_hotkey_register_frontend(
		"ZOZBasic.SplitFile", Str("Basic.Main.SplitFile"),
		[](void *, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			if (pressed)
				zoz_frontend_recording_split_file();
		},
		this);
	LoadHotkeyBindings(splitFileHotkey, "ZOZBasic.SplitFile");

	addChapterHotkey = zoz_hotkey_register_frontend(
		"ZOZBasic.AddChapterMarker", Str("Basic.Main.AddChapterMarker"),
		[](void *, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			// Null because a key press has no chapter name to offer.
			if (pressed)
				zoz_frontend_recording_add_chapter(nullptr);
		},
		this);
	LoadHotkeyBindings(addChapterHotkey, "ZOZBasic.AddChapterMarker");

	replayBufHotkeys = zoz_hotkey_pair_register_frontend(
		"ZOZBasic.StartReplayBuffer", Str("Basic.Main.StartReplayBuffer"), "ZOZBasic.StopReplayBuffer",
		Str("Basic.Main.StopReplayBuffer"), HotkeyStartReplayBuffer, HotkeyStopReplayBuffer, this, this);
	LoadHotkeyPairBindings(replayBufHotkeys, "ZOZBasic.StartReplayBuffer", "ZOZBasic.StopReplayBuffer");

	// vcamAvailable is read only at this point, so it has to be settled before the hotkeys are
	// created.
	if (vcamAvailable) {
		vcamHotkeys = zoz_hotkey_pair_register_frontend(
			"ZOZBasic.StartVirtualCam", Str("Basic.Main.StartVirtualCam"), "ZOZBasic.StopVirtualCam",
			Str("Basic.Main.StopVirtualCam"), HotkeyStartVirtualCam, HotkeyStopVirtualCam, this, this);
		LoadHotkeyPairBindings(vcamHotkeys, "ZOZBasic.StartVirtualCam", "ZOZBasic.StopVirtualCam");
	}

	togglePreviewHotkeys = zoz_hotkey_pair_register_frontend(
		"ZOZBasic.EnablePreview", Str("Basic.Main.PreviewConextMenu.Enable"), "ZOZBasic.DisablePreview",
		Str("Basic.Main.Preview.Disable"), HotkeyEnablePreview, HotkeyDisablePreview, this, this);
	LoadHotkeyPairBindings(togglePreviewHotkeys, "ZOZBasic.EnablePreview", "ZOZBasic.DisablePreview");

	togglePreviewProgramHotkeys = zoz_hotkey_pair_register_frontend(
		"ZOZBasic.EnablePreviewProgram", Str("Basic.EnablePreviewProgramMode"),
		"ZOZBasic.DisablePreviewProgram", Str("Basic.DisablePreviewProgramMode"), HotkeyEnablePreviewProgram,
		HotkeyDisablePreviewProgram, this, this);
	// The only pair with an old name: a key saved for the former toggle is copied to both halves
	// on the first load.
	LoadHotkeyPairBindings(togglePreviewProgramHotkeys, "ZOZBasic.EnablePreviewProgram",
			       "ZOZBasic.DisablePreviewProgram", "ZOZBasic.TogglePreviewProgram");

	contextBarHotkeys = zoz_hotkey_pair_register_frontend(
		"ZOZBasic.ShowContextBar", Str("Basic.Main.ShowContextBar"), "ZOZBasic.HideContextBar",
		Str("Basic.Main.HideContextBar"), HotkeyShowContextBar, HotkeyHideContextBar, this, this);
	LoadHotkeyPairBindings(contextBarHotkeys, "ZOZBasic.ShowContextBar", "ZOZBasic.HideContextBar");

	transitionHotkey = zoz_hotkey_register_frontend(
		"ZOZBasic.Transition", Str("Transition"),
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			// Queued, so the transition starts from the event loop after this callback has
			// returned, even when already on the window's thread. The slot is named in a string,
			// so a rename shows up only at run time.
			if (pressed)
				QMetaObject::invokeMethod(Window(data), "TransitionClicked", Qt::QueuedConnection);
		},
		this);
	LoadHotkeyBindings(transitionHotkey, "ZOZBasic.Transition");

	statsHotkey = zoz_hotkey_register_frontend(
		"ZOZBasic.ResetStats", Str("Basic.Stats.ResetStats"),
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			if (pressed)
				QMetaObject::invokeMethod(Window(data), "ResetStatsHotkey", Qt::QueuedConnection);
		},
		this);
	LoadHotkeyBindings(statsHotkey, "ZOZBasic.ResetStats");

	// Like the transition, the screenshot is queued by name; it is called without arguments, so
	// the method must be callable that way.
	screenshotHotkey = zoz_hotkey_register_frontend(
		"ZOZBasic.Screenshot", Str("Screenshot"),
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			if (pressed)
				QMetaObject::invokeMethod(Window(data), "Screenshot", Qt::QueuedConnection);
		},
		this);
	LoadHotkeyBindings(screenshotHotkey, "ZOZBasic.Screenshot");

	// Separate from the hotkey above: this one captures the selected source, and which source that
	// is gets settled when the queued call runs, not when the key is pressed.
	sourceScreenshotHotkey = zoz_hotkey_register_frontend(
		"ZOZBasic.SelectedSourceScreenshot", Str("Screenshot.SourceHotkey"),
		[](void *data, zoz_hotkey_id, zoz_hotkey_t *, bool pressed) {
			if (pressed)
				QMetaObject::invokeMethod(Window(data), "ScreenshotSelectedSource",
							  Qt::QueuedConnection);
		},
		this);
	LoadHotkeyBindings(sourceScreenshotHotkey, "ZOZBasic.SelectedSourceScreenshot");

	profile_end("ZOZBasic::CreateHotkeys");
}

/* Ids start invalid and go back to invalid once removed, so a hotkey never registered (the virtual camera pair
 * without a virtual camera) never takes another component's hotkey with it. */
static void UnregisterPair(zoz_hotkey_pair_id &id)
{
	if (id != ZOZ_INVALID_HOTKEY_PAIR_ID)
		zoz_hotkey_pair_unregister(id);
	// The id is taken by reference, so the window's own member is reset and a second removal finds
	// nothing to do.
	id = ZOZ_INVALID_HOTKEY_PAIR_ID;
}

static void UnregisterSingle(zoz_hotkey_id &id)
{
	if (id != ZOZ_INVALID_HOTKEY_ID)
		zoz_hotkey_unregister(id);
	id = ZOZ_INVALID_HOTKEY_ID;
}

// Covers every id that CreateHotkeys sets. A newly added hotkey needs a line here too, or its
// callback would keep pointing at this window after it is gone.
void ZOZBasic::UnregisterHotkeys()
{
	UnregisterPair(streamingHotkeys);
	UnregisterPair(recordingHotkeys);
	UnregisterPair(pauseHotkeys);
	UnregisterSingle(splitFileHotkey);
	UnregisterSingle(addChapterHotkey);
	UnregisterPair(replayBufHotkeys);
	UnregisterPair(vcamHotkeys);
	UnregisterPair(togglePreviewHotkeys);
	UnregisterPair(contextBarHotkeys);
	UnregisterPair(togglePreviewProgramHotkeys);
	UnregisterSingle(forceStreamingStopHotkey);
	UnregisterSingle(transitionHotkey);
	UnregisterSingle(statsHotkey);
	UnregisterSingle(screenshotHotkey);
	UnregisterSingle(sourceScreenshotHotkey);
}

// Removes the registrations only; the bindings saved in the profile are left alone, so a later
// CreateHotkeys loads them again.
void ZOZBasic::ClearHotkeys()
{
	UnregisterHotkeys();
}
