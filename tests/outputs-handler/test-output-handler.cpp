/* The output handler base: stream output type choice, recording file names, the relays and their flags, the
 * virtual camera's view and private scene. */

#include "outputs-handler-fixture.hpp"

#include <zoz-scene.h>
#include <zoz-video.h>

#include <fstream>
#include <optional>
#include <thread>

using namespace outhandlertest;

using HandlerBaseTest = OutputsHandlerTest;

// Checks the output handler shared by the output modes, through an AdvancedOutput that the fixture
// builds. Where a profile value decides what gets built, the test writes it before making the
// handler. The relay tests raise engine signals on the handler's outputs and compare three places
// that hold the same state: the handler's members, the free-standing flags and the main window.
// The first two must be right as soon as the signal returns, while the window follows only once
// events are processed. The virtual camera tests use a derived fixture that turns the camera on.
TEST_F(HandlerBaseTest, StreamOutputTypeFollowsProtocolAndPreferredType)
{
	struct Case {
		const char *protocol;
		const char *preferred;
		std::optional<std::string> expected;
		// A fragment that the log must contain. Null leaves the log unchecked for that row, so it
		// does not claim that nothing was logged.
		const char *warning;
	};
	const Case cases[] = {
		{"RTMPS", "", "rtmp_output", nullptr},
		{"RTMP", "", "rtmp_output", nullptr},
		{"FAKE", "", "fake_stream_output", nullptr},
		{"RTMP", "fake_stream_output", "fake_stream_output", nullptr},
		/* An unregistered preferred type is reported and never returned. */
		{"RTMP", "no_such_output", "rtmp_output", "The output 'no_such_output' is not registered"},
		{"FAKE", "no_such_output", "fake_stream_output", "is not registered, fallback"},
		/* A preferred type without the service flag is no service output. */
		{"RTMP", "fake_plain_output", "rtmp_output", "The output 'fake_plain_output' is not registered"},
		/* The fixed table is case-sensitive: lower case goes through enumeration. */
		{"rtmp", "", "fake_lowercase_rtmp_output", nullptr},
		{"GOPHER", "", std::nullopt, "The protocol 'GOPHER' is not registered"},
		{"", "", std::nullopt, "has no protocol set"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.protocol) + " / " + c.preferred);
		LogCapture log;
		ZOZService service = MakeFakeService(c.protocol, c.preferred);
		ASSERT_TRUE(service);
		EXPECT_EQ(GetStreamOutputType(service), c.expected);
		if (c.warning) {
			EXPECT_TRUE(log.Contains(c.warning)) << c.warning;
		}
	}
}

TEST_F(HandlerBaseTest, RecordingFilenameRemuxesOnlyPlainMp4)
{
	struct Case {
		bool autoRemux;
		const char *container;
		bool isFFmpeg;
		const char *extension;
	};
	const Case cases[] = {
		{true, "mp4", false, ".mkv"},        {false, "mp4", false, ".mp4"},
		{true, "mp4", true, ".mp4"},         {true, "fragmented_mp4", false, ".mp4"},
		{true, "mov", false, ".mov"},        {true, "mkv", false, ".mkv"},
		{true, "hybrid_mp4", false, ".mp4"},
	};
	// One handler serves all the rows although AutoRemux changes between them, so the rows pass
	// only if GetRecordingFilename() reads the setting at each call and not once when the handler
	// is built.
	AdvancedOutput *handler = MakeAdvanced();
	for (const Case &c : cases) {
		SCOPED_TRACE(std::string(c.container) + (c.autoRemux ? " remux" : "") + (c.isFFmpeg ? " ffmpeg" : ""));
		config_set_bool(profile, "Video", "AutoRemux", c.autoRemux);
		std::string path = handler->GetRecordingFilename(recordings.path.c_str(), c.container, false, false,
								 "rec %CCYY", c.isFFmpeg);
		// The substr() below counts back from the end, and a path shorter than the extension would
		// wrap the unsigned start position. Each extension in the table has four characters, so
		// more than four is enough.
		ASSERT_GT(path.size(), 4u);
		EXPECT_EQ(path.substr(path.size() - strlen(c.extension)), c.extension);
		// With 0 as its position rfind() can match only at the very start, so a result of 0 means
		// that the path begins with the recordings directory.
		EXPECT_EQ(path.rfind(recordings.path, 0), 0u);
		// Generating a name also stores it as the last recording path;
		// FileChangedMovesTheCurrentPathOn builds on that side effect.
		EXPECT_EQ(handler->LastRecordingPath(), path);
	}
}

/* Emits `signal` of `output` with the given code, error and next file from a thread of its own (as the engine does). */
static void EmitFromThread(zoz_output_t *output, const char *signal, long long code = 0, const char *error = nullptr,
			   const char *nextFile = nullptr)
{
	// The lambda copies the pointers, not the strings behind them. The join below keeps the
	// caller's buffers alive for as long as the thread needs them, and it means that directly
	// connected callbacks have finished when this function returns, so callers may check their
	// results at once.
	std::thread([=]() {
		calldata_t cd;
		calldata_init(&cd);
		calldata_set_ptr(&cd, "output", output);
		calldata_set_int(&cd, "code", code);
		// A missing error or file name is left out of the call data instead of being stored as
		// null.
		if (error)
			calldata_set_string(&cd, "last_error", error);
		if (nextFile)
			calldata_set_string(&cd, "next_file", nextFile);
		signal_handler_signal(zoz_output_get_signal_handler(output), signal, &cd);
		calldata_free(&cd);
	}).join();
}

TEST_F(HandlerBaseTest, RelaysSetFlagsBeforeTheWindowSlotsRun)
{
	// The replay buffer output is created together with the handler, so the setting has to be in
	// the profile first.
	config_set_bool(profile, "AdvOut", "RecRB", true);
	AdvancedOutput *handler = MakeAdvanced();
	ASSERT_TRUE(handler->replayBuffer);

	/* Each relay's flags hold as soon as the signal returns, before the queued slot has run. */
	EmitFromThread(handler->fileOutput, "start");
	EXPECT_TRUE(handler->recordingActive);
	EXPECT_TRUE(recordingActiveFlag);
	EXPECT_TRUE(main->OutputsActive());
	// No event has been processed since the signal, so the queued slot cannot have run yet:
	// OutputsActive() already sees the handler's state while the window's own member still lags
	// behind.
	EXPECT_FALSE(main->recordingActive);
	EXPECT_TRUE(ProcessUntil([&] { return main->recordingActive; }));

	EmitFromThread(handler->replayBuffer, "start");
	EXPECT_TRUE(handler->replayBufferActive);
	EXPECT_TRUE(replayBufferActiveFlag);

	// Raised by hand, without a real pause. The stop relay has to drop it all the same, or the
	// pause would outlive the recording it belonged to.
	recordingPausedFlag = true;
	EmitFromThread(handler->fileOutput, "stop", ZOZ_OUTPUT_SUCCESS);
	EXPECT_FALSE(handler->recordingActive);
	EXPECT_FALSE(recordingActiveFlag);
	EXPECT_FALSE(recordingPausedFlag);
	EXPECT_TRUE(ProcessUntil([&] { return !main->recordingActive; }));
	EXPECT_TRUE(main->OutputsActive()) << "the replay buffer still runs";

	EmitFromThread(handler->replayBuffer, "stop", ZOZ_OUTPUT_SUCCESS);
	EXPECT_FALSE(handler->replayBufferActive);
	EXPECT_FALSE(replayBufferActiveFlag);
	EXPECT_FALSE(main->OutputsActive());
	// Runs the slots that the last signals queued while this test's handler is still in place.
	QCoreApplication::processEvents();
}

TEST_F(HandlerBaseTest, StreamStopRelayClearsEveryStreamFlag)
{
	AdvancedOutput *handler = MakeAdvanced();
	ZOZService service = MakeFakeService("FAKE");
	bool ready = false;
	// The result is read straight after the call, so the callback has to run before
	// SetupStreaming() returns; it writes to a local variable by reference.
	handler->SetupStreaming(service, [&](bool ok) { ready = ok; });
	ASSERT_TRUE(ready);
	ASSERT_TRUE(handler->streamOutput);

	EmitFromThread(handler->streamOutput, "start");
	EXPECT_TRUE(handler->streamingActive);
	EXPECT_TRUE(streamingActiveFlag);
	// Neither a delay nor multitrack video is in use here. Setting both members by hand shows that
	// the stop relay clears them without regard to what raised them.
	handler->delayActive = true;
	handler->multitrackVideoActive = true;

	EmitFromThread(handler->streamOutput, "stop", ZOZ_OUTPUT_DISCONNECTED, "peer went away");
	EXPECT_FALSE(handler->streamingActive);
	EXPECT_FALSE(handler->delayActive);
	EXPECT_FALSE(handler->multitrackVideoActive);
	EXPECT_FALSE(streamingActiveFlag);
	EXPECT_FALSE(main->OutputsActive());
	QCoreApplication::processEvents();
}

TEST_F(HandlerBaseTest, FileChangedMovesTheCurrentPathOn)
{
	AdvancedOutput *handler = MakeAdvanced();
	// Gives the handler a current path, so that the first split has a finished file to report.
	std::string first = handler->GetRecordingFilename(recordings.path.c_str(), "mkv", false, false, "first", false);
	ASSERT_EQ(handler->LastRecordingPath(), first);

	/* Each split names the next file; the one it finished is what the window is told about. */
	for (const char *next : {"second.mkv", "third.mkv"}) {
		std::string path = recordings.file(next);
		EmitFromThread(handler->fileOutput, "file_changed", 0, nullptr, path.c_str());
		EXPECT_EQ(handler->LastRecordingPath(), path);
	}
	QCoreApplication::processEvents();
}

/* A recording stopped before its first keyframe ends with success from the muxer but leaves no file: the host is
 * told that nothing was recorded instead of where it was saved. */
TEST_F(HandlerBaseTest, RecordingThatLeftNoFileSaysNothingWasRecorded)
{
	AdvancedOutput *handler = MakeAdvanced();
	main->show();
	const std::string written = recordings.file("written.mkv");
	std::ofstream(written) << "data";
	const struct {
		const char *what;
		std::string file;
		int code;
		bool told;
	} cases[] = {
		{"a file was written", written, ZOZ_OUTPUT_SUCCESS, false},
		{"stopped before the first picture", recordings.file("never opened.mkv"), ZOZ_OUTPUT_SUCCESS, true},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		const int before = boxes.asked;
		{
			// The "stop" emitted below carries no file name, so the outcome hangs on this stored
			// path. The rows differ only in whether that file exists: both stop with the success
			// code. The field is shared between threads and is written under its mutex.
			std::lock_guard<std::mutex> lock(handler->lastRecordingPathMutex);
			handler->lastRecordingPath = c.file;
		}
		EmitFromThread(handler->fileOutput, "stop", c.code);
		// The wait serves two purposes: up to 5 s for a box that must come, or a full 300 ms in
		// which an unwanted one could show up. Its result is not needed, as the count below
		// decides.
		ProcessUntil([&] { return boxes.asked > before; }, c.told ? 5000 : 300);
		ASSERT_EQ(boxes.asked - before, c.told ? 1 : 0);
		if (c.told) {
			EXPECT_EQ(boxes.titles.last(), TranslateQStr("Output.RecordError.Title"));
			EXPECT_TRUE(boxes.texts.last().contains(TranslateQStr("Output.RecordError.NothingRecorded")))
				<< boxes.texts.last().toStdString();
		}
	}
	main->hide();
}

TEST_F(HandlerBaseTest, StreamStopMessages)
{
	struct Case {
		int code;
		bool multitrackStarted;
		// Null stands for a stop that yields an empty message.
		const char *key;
		bool withError;
	};
	const Case cases[] = {
		{ZOZ_OUTPUT_SUCCESS, false, nullptr, false},
		{ZOZ_OUTPUT_BAD_PATH, false, "Output.ConnectFail.BadPath", false},
		{ZOZ_OUTPUT_HDR_DISABLED, false, "Output.ConnectFail.HdrDisabled", false},
		{ZOZ_OUTPUT_CONNECT_FAILED, false, "Output.ConnectFail.ConnectFailed", true},
		{ZOZ_OUTPUT_INVALID_STREAM, false, "Output.ConnectFail.InvalidStream", false},
		/* A refused key after a multitrack stream had started is reported as a connection error. */
		{ZOZ_OUTPUT_INVALID_STREAM, true, "Output.ConnectFail.Error", true},
		{ZOZ_OUTPUT_DISCONNECTED, false, "Output.ConnectFail.Disconnected", true},
		{ZOZ_OUTPUT_ERROR, false, "Output.ConnectFail.Error", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.code);
		QString text = ZOZBasic::StreamStopMessage(c.code, "the server said no", c.multitrackStarted);
		if (!c.key) {
			EXPECT_TRUE(text.isEmpty());
			continue;
		}
		EXPECT_TRUE(text.startsWith(TranslateQStr(c.key))) << text.toStdString();
		// Compared in both directions: rows without withError also prove that the output's own
		// error text is left out.
		EXPECT_EQ(text.endsWith("\n\nthe server said no"), c.withError) << text.toStdString();
	}
}

TEST_F(HandlerBaseTest, MultitrackFollowsProfileOrServiceUrl)
{
	struct Case {
		// No value means that the key is absent from the profile, which leaves the choice to the
		// service. A stored value wins over the URL: with a URL present, an absent key gives
		// multitrack video but a stored false does not.
		std::optional<bool> profileValue;
		bool serviceHasUrl;
		bool expected;
	};
	const Case cases[] = {
		{std::nullopt, false, false},
		{std::nullopt, true, true},
		{false, true, false},
		{true, false, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.profileValue.value_or(-1)) + (c.serviceHasUrl ? " url" : ""));
		// The profile outlives the row, so a value left by the row before would count as an
		// explicit choice.
		config_remove_value(profile, "Stream1", "EnableMultitrackVideo");
		if (c.profileValue)
			config_set_bool(profile, "Stream1", "EnableMultitrackVideo", *c.profileValue);
		main->SetService(MakeFakeService(
			"RTMP", "",
			c.serviceHasUrl ? R"({"multitrack_video_configuration_url":"https://x.invalid"})" : "{}"));
		// Made last, because the handler decides on multitrackVideo from the profile and the
		// service that are in place when it is built.
		AdvancedOutput *handler = MakeAdvanced();
		EXPECT_EQ(handler->multitrackVideo != nullptr, c.expected);
	}
}

TEST_F(HandlerBaseTest, VirtualCamUnavailableDoesNothing)
{
	ASSERT_FALSE(main->vcamAvailable);
	AdvancedOutput *handler = MakeAdvanced();
	EXPECT_FALSE(handler->virtualCam);
	EXPECT_FALSE(handler->StartVirtualCam());
	// Stopping a camera that was never started must be harmless and must not create a view.
	handler->StopVirtualCam();
	EXPECT_FALSE(handler->VirtualCamActive());
	EXPECT_EQ(handler->virtualCamView, nullptr);
}

// Turns the virtual camera on in the fixture and reaches into the handler's view and its private
// scene.
class VirtualCamTest : public OutputsHandlerTest {
protected:
	bool WithVirtualCam() const override { return true; }

	ZOZSource ViewSource(BasicOutputHandler *handler)
	{
		// Adopted, so the reference handed out by the view is released together with the returned
		// wrapper.
		return ZOZSourceAdopt(zoz_view_get_source(handler->virtualCamView, 0));
	}

	zoz_sceneitem_t *OnlyItem(BasicOutputHandler *handler)
	{
		// A lambda without captures is needed for the C callback, so the vector travels through
		// the `param` pointer. Returning true keeps the enumeration going, which lets a second
		// item be noticed.
		std::vector<zoz_sceneitem_t *> items;
		zoz_scene_enum_items(
			handler->vCamSourceScene,
			[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
				static_cast<std::vector<zoz_sceneitem_t *> *>(param)->push_back(item);
				return true;
			},
			&items);
		// ASSERT_EQ cannot be used in a function that returns a value. The test goes on after a
		// wrong count, and an empty scene gives null, which callers check.
		EXPECT_EQ(items.size(), 1u);
		return items.empty() ? nullptr : items[0];
	}
};

TEST_F(VirtualCamTest, ProgramBindsMainVideoWithoutView)
{
	ASSERT_TRUE(main->vcamAvailable);
	main->vcamConfig.type = VCamOutputType::ProgramView;
	AdvancedOutput *handler = MakeAdvanced();
	ASSERT_TRUE(handler->virtualCam);
	ASSERT_TRUE(handler->StartVirtualCam());
	// The program output takes the main video as it is, so there is no view to create or to tear
	// down.
	EXPECT_EQ(handler->virtualCamView, nullptr);
	EXPECT_EQ(handler->virtualCamVideo, zoz_get_video());
	EXPECT_TRUE(ProcessUntil([&] { return handler->virtualCamActive.load() && virtualCamActiveFlag.load(); }));

	handler->StopVirtualCam();
	EXPECT_TRUE(ProcessUntil([&] { return !handler->virtualCamActive && handler->virtualCamVideo == nullptr; }));
	EXPECT_FALSE(virtualCamActiveFlag);
}

TEST_F(VirtualCamTest, SourceTypeKeepsOneItemAndTearsDownOnTheUiThread)
{
	ZOZSource first = ZOZSourceAdopt(zoz_get_source_by_name("output test colour"));
	ZOZSource second = ZOZSourceAdopt(zoz_get_source_by_name("output test sine"));
	ASSERT_TRUE(first && second);

	main->vcamConfig.type = VCamOutputType::SourceOutput;
	main->vcamConfig.source = "output test colour";
	AdvancedOutput *handler = MakeAdvanced();
	ASSERT_TRUE(handler->StartVirtualCam());
	ASSERT_NE(handler->virtualCamView, nullptr);
	ASSERT_TRUE(handler->vCamSourceScene);
	EXPECT_STREQ(zoz_source_get_name(zoz_scene_get_source(handler->vCamSourceScene)), "vcam_source");
	EXPECT_EQ(ViewSource(handler).Get(), zoz_scene_get_source(handler->vCamSourceScene));
	zoz_sceneitem_t *item = OnlyItem(handler);
	ASSERT_NE(item, nullptr);
	EXPECT_EQ(zoz_sceneitem_get_source(item), first.Get());
	EXPECT_EQ(zoz_sceneitem_get_bounds_type(item), ZOZ_BOUNDS_SCALE_INNER);

	/* The same source again keeps the item; another one replaces it. */
	handler->UpdateVirtualCamOutputSource();
	// The same pointer shows that the item was kept, not removed and added again.
	EXPECT_EQ(OnlyItem(handler), item);
	main->vcamConfig.source = "output test sine";
	handler->UpdateVirtualCamOutputSource();
	zoz_sceneitem_t *replaced = OnlyItem(handler);
	ASSERT_NE(replaced, nullptr);
	// Compares sources and not item pointers, because a new item could be given the address of the
	// one just freed.
	EXPECT_EQ(zoz_sceneitem_get_source(replaced), second.Get());

	/* Preview drops the private scene and shows the current scene. */
	main->vcamConfig.type = VCamOutputType::PreviewOutput;
	handler->UpdateVirtualCamOutputSource();
	EXPECT_FALSE(handler->vCamSourceScene);

	// Waits for the start to be reported, so that the stop below ends a running output.
	ASSERT_TRUE(ProcessUntil([&] { return handler->virtualCamActive.load(); }));
	handler->StopVirtualCam();
	/* "deactivate" arrives on an engine thread; the view goes only once the UI thread runs the teardown. */
	EXPECT_TRUE(ProcessUntil([&] { return handler->virtualCamView == nullptr; }));
	EXPECT_EQ(handler->virtualCamVideo, nullptr);
}
