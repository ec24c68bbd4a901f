/* The simple output mode driven from the main window: encoders per recording quality, real streams, recordings and
 * replays read back with ffprobe, the controls dock following each output, and the disk-space stop. */

#include "outputs-handler-fixture.hpp"

#include "outputs/SimpleOutput.hpp"
#include "outputs/audio-encoders.hpp"
#include "outputs/disk-space.hpp"
#include "util/message-boxes.hpp"
#include "window/ZOZBasicControls.hpp"

#include <util/platform.h>

#include <QPushButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

using namespace outhandlertest;

namespace {

// Runs the simple output mode from the main window, after three tests of its plain rules that need
// no window. SetUp() writes a base profile, a test changes the keys it cares about, and Reset()
// then rebuilds the handler so that they take effect. Buttons of the controls dock or calls on the
// window start and stop the outputs, and the resulting files are probed. Waits have to keep events
// running, since the window and the dock follow the outputs through queued signals. Free disk
// space comes from this shared value, which SetUp() restores before each test.
std::atomic<uint64_t> fakeFreeSpace = UINT64_MAX;

// Ignores the path, so every directory appears to have the same space left.
uint64_t FakeFreeSpace(const char *)
{
	return fakeFreeSpace;
}

std::string OutputSetting(zoz_output_t *output, const char *key)
{
	zoz_data_t *settings = zoz_output_get_settings(output);
	const char *value = zoz_data_get_string(settings, key);
	// The text belongs to the settings object, so it is copied before the release below. A null
	// value becomes an empty string.
	std::string text = value ? value : "";
	zoz_data_release(settings);
	return text;
}

bool FileContains(const std::string &path, const std::string &needle)
{
	// Binary mode matters for media files, whose bytes must not be translated. The whole file is
	// read into memory, and one that cannot be opened reads as empty.
	std::ifstream file(path, std::ios::binary);
	std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	return data.find(needle) != std::string::npos;
}

// Gives each test a known starting profile: x264 at a low bitrate, recordings of quality "Stream"
// into mkv, and a replay buffer length of 5 s.
class SimpleOutputTest : public OutputsHandlerTest {
protected:
	void SetUp() override
	{
		OutputsHandlerTest::SetUp();
		// A fatal failure in the base SetUp() only returns from that function, so it has to be
		// checked here before the profile is used.
		if (HasFatalFailure())
			return;
		config_set_string(profile, "Output", "Mode", "Simple");
		config_set_string(profile, "SimpleOutput", "StreamEncoder", "x264");
		config_set_string(profile, "SimpleOutput", "Preset", "ultrafast");
		config_set_uint(profile, "SimpleOutput", "VBitrate", 600);
		config_set_uint(profile, "SimpleOutput", "ABitrate", 160);
		config_set_string(profile, "SimpleOutput", "RecQuality", "Stream");
		config_set_string(profile, "SimpleOutput", "RecFormat2", "mkv");
		config_set_int(profile, "SimpleOutput", "RecTracks", 1);
		config_set_int(profile, "SimpleOutput", "RecRBTime", 5);
		config_set_int(profile, "SimpleOutput", "RecRBSize", 512);
		SetFreeDiskSpaceQuery(FakeFreeSpace);
		// The largest value counts as an unreadable figure, which neither refuses nor stops a
		// recording, so tests that are not about disk space are left alone.
		fakeFreeSpace = UINT64_MAX;
	}

	void TearDown() override
	{
		// The base goes first, so that the fake query stays in place while the fixture shuts down,
		// and the default returns only afterwards.
		OutputsHandlerTest::TearDown();
		SetFreeDiskSpaceQuery(nullptr);
	}

	// Rebuilds the outputs from the profile. The window replaces its handler, so a pointer from an
	// earlier Reset() must not be used after this. The result is null if no handler was built or
	// if it belongs to another mode, hence the null checks in the tests.
	SimpleOutput *Reset()
	{
		main->ResetOutputs();
		return dynamic_cast<SimpleOutput *>(main->outputHandler.get());
	}

	ZOZBasicControls *Controls() { return main->findChild<ZOZBasicControls *>(); }

	/* Clicks `button` of the controls dock, as a user does. */
	static void Click(QPushButton *button) { button->click(); }
};

} // namespace

// Names that match no entry do not fail: the upper-case "X264", an empty name and a null one all
// lead to the x264 encoder.
TEST(SimpleOutputRules, EncoderNamesMapToEngineIds)
{
	const struct {
		const char *name;
		const char *id;
	} cases[] = {
		{"x264", "zoz_x264"},
		{"x264_lowcpu", "zoz_x264"},
		{"qsv", "zoz_qsv11_v2"},
		{"qsv_av1", "zoz_qsv11_av1"},
		{"amd", "h264_texture_amf"},
		{"amd_hevc", "h265_texture_amf"},
		{"amd_av1", "av1_texture_amf"},
		/* No texture NVENC here: the FFmpeg ids stand in, AV1 has none. */
		{"nvenc", "ffmpeg_nvenc"},
		{"nvenc_hevc", "ffmpeg_hevc_nvenc"},
		{"nvenc_av1", "zoz_nvenc_av1_tex"},
		{"X264", "zoz_x264"},
		{"", "zoz_x264"},
		{nullptr, "zoz_x264"},
	};
	for (const auto &c : cases) {
		// A null name cannot be turned into trace text, so it is replaced for the message only;
		// the function under test still receives the null.
		SCOPED_TRACE(c.name ? c.name : "(null)");
		EXPECT_STREQ(SimpleEncoderNameToId(c.name), c.id);
	}
}

// A lower factor means better quality and a larger file. Small at 1280x720 gives 21; from there
// low CPU use brings it down to 19 and HQ to 14, while a 1920x1080 picture raises it to 23 and a
// 320x240 one lowers it to 15.
TEST(SimpleOutputRules, RecordingRateFactorFollowsQualityCpuAndSize)
{
	const struct {
		const char *quality;
		bool lowCpu;
		uint32_t cx, cy;
		int crf;
	} cases[] = {
		{"Small", false, 1280, 720, 21},  {"Small", true, 1280, 720, 19}, {"HQ", false, 1280, 720, 14},
		{"Small", false, 1920, 1080, 23}, {"HQ", false, 3840, 2160, 16},  {"Small", false, 320, 240, 15},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.quality) + " " + std::to_string(c.cx) + "x" + std::to_string(c.cy));
		EXPECT_EQ(SimpleRecordingRateFactor(c.quality, c.lowCpu, c.cx, c.cy), c.crf);
	}
}

// Custom settings that carry their own movflags replace the default flags altogether, the two are
// not merged. Other custom settings are appended after the defaults, and a null custom text counts
// as an empty one. With lossless set the custom text is passed on as it is, even for a fragmented
// container.
TEST(SimpleOutputRules, FragmentedContainersGetMovflagsUnlessCustomHasThem)
{
	const char *frag = "movflags=frag_keyframe+empty_moov+delay_moov";
	const struct {
		const char *container;
		const char *custom;
		bool lossless;
		std::string expected;
	} cases[] = {
		{"fragmented_mp4", nullptr, false, frag},
		{"fragmented_mov", "", false, frag},
		{"fragmented_mp4", "brand=mp42", false, std::string(frag) + " brand=mp42"},
		{"fragmented_mp4", "movflags=faststart", false, "movflags=faststart"},
		{"mp4", "brand=mp42", false, "brand=mp42"},
		{"mkv", nullptr, false, ""},
		{"fragmented_mp4", "x=1", true, "x=1"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.container) + " / " + (c.custom ? c.custom : "(none)"));
		EXPECT_EQ(SimpleMuxerSettings(c.container, c.custom, c.lossless), c.expected);
	}
}

TEST_F(SimpleOutputTest, RecordingQualityChoosesEncoders)
{
	/* "Stream" shares the stream encoders. */
	SimpleOutput *handler = Reset();
	ASSERT_NE(handler, nullptr);
	// Compares the encoder pointers themselves: equal settings on two encoders would not count as
	// sharing.
	EXPECT_EQ(handler->videoRecording.Get(), handler->videoStreaming.Get());
	EXPECT_EQ(handler->audioRecording.Get(), handler->audioStreaming.Get());
	EXPECT_STREQ(zoz_encoder_get_name(handler->audioStreaming), "simple_aac");
	// Mixer indexes count from zero, so the archive audio takes the second mix.
	EXPECT_EQ(zoz_encoder_get_mixer_index(handler->audioArchive), 1u);
	// Pausing depends on the recording having encoders of its own: not offered here, where they
	// are shared with the stream, but offered for "Small" below.
	EXPECT_FALSE(main->recordingPausable);

	/* "Small" has its own video, audio and six track encoders. */
	config_set_string(profile, "SimpleOutput", "RecQuality", "Small");
	config_set_string(profile, "SimpleOutput", "RecEncoder", "x264_lowcpu");
	handler = Reset();
	ASSERT_NE(handler, nullptr);
	EXPECT_NE(handler->videoRecording.Get(), handler->videoStreaming.Get());
	EXPECT_STREQ(zoz_encoder_get_name(handler->videoRecording), "simple_video_recording");
	EXPECT_STREQ(zoz_encoder_get_name(handler->audioRecording), "simple_aac_recording");
	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++) {
		ASSERT_TRUE(handler->audioTrack[i]) << i;
		EXPECT_EQ(zoz_encoder_get_name(handler->audioTrack[i]), "simple_aac_recording" + std::to_string(i));
		EXPECT_EQ(zoz_encoder_get_mixer_index(handler->audioTrack[i]), i);
	}
	EXPECT_TRUE(handler->lowCPUx264);
	EXPECT_TRUE(main->recordingPausable);

	/* "Lossless" records through an FFmpeg output and has no replay buffer. */
	config_set_string(profile, "SimpleOutput", "RecQuality", "Lossless");
	// Switched on so that the missing replay buffer below can only come from the "Lossless"
	// quality.
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	handler = Reset();
	ASSERT_NE(handler, nullptr);
	EXPECT_STREQ(zoz_output_get_id(handler->fileOutput), "ffmpeg_output");
	EXPECT_EQ(handler->replayBuffer.Get(), nullptr);
}

TEST_F(SimpleOutputTest, OpusRecordingTracksTakeABitrateOpusOffers)
{
	/* A bitrate AAC offers but Opus does not: the tracks must still be created. */
	const auto &opus = GetOpusSimpleEncoderBitrateMap();
	int bitrate = 0;
	for (const auto &[value, id] : GetAACSimpleEncoderBitrateMap())
		if (!opus.count(value)) {
			bitrate = value;
			break;
		}
	if (!bitrate || opus.empty())
		GTEST_SKIP() << "every AAC bitrate is an Opus bitrate here";

	config_set_uint(profile, "SimpleOutput", "ABitrate", bitrate);
	config_set_string(profile, "SimpleOutput", "RecQuality", "Small");
	config_set_string(profile, "SimpleOutput", "RecEncoder", "x264");
	config_set_string(profile, "SimpleOutput", "RecAudioEncoder", "opus");
	SimpleOutput *handler = Reset();
	ASSERT_NE(handler, nullptr);
	for (size_t i = 0; i < MAX_AUDIO_MIXES; i++)
		EXPECT_TRUE(handler->audioTrack[i]) << i;
}

TEST_F(SimpleOutputTest, FailedRebuildAfterStartupKeepsTheWindowWithoutOutputs)
{
	std::vector<QString> errors;
	// The callback writes into the local vector by reference, so it has to be removed before the
	// test returns.
	SetErrorMessageHandler([&](const QString &text) { errors.push_back(text); });
	// Marks the startup as finished. A failed rebuild is then reported through the error handler
	// and leaves the window without a handler, and no exception may escape.
	main->loaded = true;
	config_set_string(profile, "SimpleOutput", "RecQuality", "Small");
	// No encoder stands behind this name here, so creating the recording's video encoder fails. It
	// needs the "Small" quality set above, because "Stream" would not create a recording encoder
	// at all.
	config_set_string(profile, "SimpleOutput", "RecEncoder", "nvenc_av1");

	EXPECT_NO_THROW(main->ResetOutputs());
	EXPECT_EQ(main->outputHandler, nullptr);
	ASSERT_EQ(errors.size(), 1u);
	EXPECT_TRUE(errors[0].contains("video recording encoder")) << errors[0].toStdString();

	/* Starts are refused instead of reaching a missing handler. */
	main->StartRecording();
	// Each of these calls has to cope with the null handler. Reaching the next check without a
	// crash is the main result.
	main->StartStreaming();
	main->StartReplayBuffer();
	EXPECT_FALSE(main->OutputsActive());
	SetErrorMessageHandler(nullptr);

	/* A good profile brings the outputs back. */
	config_set_string(profile, "SimpleOutput", "RecEncoder", "x264");
	main->ResetOutputs();
	EXPECT_NE(main->outputHandler, nullptr);
	// Puts the flag back before the fixture tears the window down.
	main->loaded = false;
}

// Goes through a whole recording for each format: click, wait for the window, record in real time,
// click again, then probe the file. The middle row also covers a recording with its own encoders,
// the other two share those of the stream.
TEST_F(SimpleOutputTest, RecordButtonWritesReadableFilesAndFollowsState)
{
	const struct {
		const char *format;
		const char *quality;
		const char *formatName;
		bool fragmented;
	} cases[] = {
		{"mkv", "Stream", "matroska", false},
		{"mp4", "Small", "mp4", false},
		{"fragmented_mp4", "Stream", "mp4", true},
	};
	ZOZBasicControls *controls = Controls();
	ASSERT_NE(controls, nullptr);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.format);
		config_set_string(profile, "SimpleOutput", "RecFormat2", c.format);
		config_set_string(profile, "SimpleOutput", "RecQuality", c.quality);
		config_set_string(profile, "SimpleOutput", "RecEncoder", "x264");
		SimpleOutput *handler = Reset();
		ASSERT_NE(handler, nullptr);

		Click(controls->recordButton);
		ASSERT_TRUE(ProcessUntil([&] { return main->recordingActive; }));
		EXPECT_TRUE(controls->recordButton->isChecked());
		EXPECT_EQ(controls->recordButton->text(), TranslateQStr("Basic.Main.StopRecording"));
		// Both sides are booleans, so the fragment flags must be present for the fragmented row
		// and absent for the other two.
		EXPECT_EQ(OutputSetting(handler->fileOutput, "muxer_settings").find("frag_keyframe") !=
				  std::string::npos,
			  c.fragmented);
		// Recording happens in real time on the engine's threads, so blocking this one is fine.
		// The 2.5 s leave room for a slow start and end, as the file only has to exceed 1.5 s.
		os_sleep_ms(2500);

		Click(controls->recordButton);
		// Waits for the window's flag and the handler together: the file may be probed only when
		// no output is writing any more.
		ASSERT_TRUE(ProcessUntil([&] { return !main->recordingActive && !handler->Active(); }, 20000));
		EXPECT_FALSE(controls->recordButton->isChecked());
		EXPECT_EQ(controls->recordButton->text(), TranslateQStr("Basic.Main.StartRecording"));

		const std::string path = main->lastRecordingPath;
		outtest::ProbeResult probe = outtest::ffprobe(path);
		ASSERT_TRUE(probe.ok) << path;
		EXPECT_NE(probe.format_name.find(c.formatName), std::string::npos) << probe.format_name;
		std::set<std::string> codecs;
		for (const outtest::ProbeStream &stream : probe.streams)
			codecs.insert(stream.codec_name);
		// A set removes repeats, so this demands both codecs and allows no third one, without
		// regard to the order or number of streams.
		EXPECT_EQ(codecs, (std::set<std::string>{"aac", "h264"}));
		EXPECT_GT(probe.duration, 1.5);
		// "moof" is the box that begins each fragment of a fragmented MP4, and neither the plain
		// MP4 nor the mkv file should contain it.
		EXPECT_EQ(FileContains(path, "moof"), c.fragmented);
	}
	EXPECT_EQ(boxes.asked, 0) << boxes.texts.join("\n").toStdString();
}

TEST_F(SimpleOutputTest, StreamButtonReachesRtmpServer)
{
	std::string missing = outtest::nginx_missing_reason();
	if (!missing.empty())
		GTEST_SKIP() << missing;
	outtest::NginxRtmp nginx;
	ASSERT_TRUE(nginx.start()) << nginx.error_log();

	zoz_service_t *service = outtest::create_custom_service(nginx.url(), "simple");
	ASSERT_NE(service, nullptr);
	main->SetService(service);
	// Drops the reference from the creation. The window must hold one of its own by now, since it
	// goes on using the service.
	zoz_service_release(service);
	SimpleOutput *handler = Reset();
	ASSERT_NE(handler, nullptr);
	ZOZBasicControls *controls = Controls();
	ASSERT_NE(controls, nullptr);

	Click(controls->streamButton);
	/* The button waits for the output: a click alone does not check it. */
	EXPECT_FALSE(controls->streamButton->isChecked());
	// The handler's flag is set by the relay as the signal arrives, but the button follows through
	// the window, so the two are awaited one after the other.
	ASSERT_TRUE(ProcessUntil([&] { return handler->streamingActive.load(); }, 15000));
	ASSERT_TRUE(ProcessUntil([&] { return controls->streamButton->isChecked(); }));
	EXPECT_STREQ(zoz_output_get_name(handler->streamOutput), "simple_stream");
	EXPECT_EQ(controls->streamButton->text(), TranslateQStr("Basic.Main.StopStreaming"));
	EXPECT_TRUE(controls->streamButton->isEnabled());
	os_sleep_ms(3000);

	Click(controls->streamButton);
	ASSERT_TRUE(ProcessUntil([&] { return !handler->Active() && !controls->streamButton->isChecked(); }, 20000));
	EXPECT_EQ(controls->streamButton->text(), TranslateQStr("Basic.Main.StartStreaming"));
	EXPECT_EQ(controls->streamButton->menu(), nullptr);
	// The server is stopped before its recording is probed, so that nothing writes to the file any
	// more.
	nginx.stop();

	outtest::ProbeResult received = outtest::ffprobe(nginx.recording("simple"));
	ASSERT_TRUE(received.ok) << nginx.error_log();
	ASSERT_EQ(received.streams.size(), 2u);
	for (const outtest::ProbeStream &stream : received.streams) {
		if (stream.codec_type == "video") {
			EXPECT_EQ(stream.codec_name, "h264");
			EXPECT_EQ(stream.width, (int)outtest::kCanvasCx);
			EXPECT_EQ(stream.height, (int)outtest::kCanvasCy);
			EXPECT_NEAR(stream.fps, outtest::kFps, 0.5);
		} else {
			EXPECT_EQ(stream.codec_name, "aac");
		}
	}
	// The stream ran for about 3 s. The lower bound leaves a second for what is lost while
	// connecting and stopping.
	EXPECT_GT(received.duration, 2.0);
	EXPECT_EQ(boxes.asked, 0) << boxes.texts.join("\n").toStdString();
}

TEST_F(SimpleOutputTest, ReplayBufferSavesItsLastSecondsFromTheDock)
{
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	SimpleOutput *handler = Reset();
	ASSERT_NE(handler, nullptr);
	ZOZBasicControls *controls = Controls();
	ASSERT_NE(controls, nullptr);
	// isHidden() reports whether the button itself was hidden, whereas isVisible() would also be
	// false whenever the window around it is not shown.
	EXPECT_FALSE(controls->replayBufferButton->isHidden());
	EXPECT_TRUE(controls->saveReplayButton->isHidden());

	/* Saving an idle buffer does nothing. */
	main->ReplayBufferSave();
	QCoreApplication::processEvents();
	EXPECT_TRUE(main->lastReplayPath.empty());

	Click(controls->replayBufferButton);
	ASSERT_TRUE(ProcessUntil([&] { return handler->replayBufferActive.load(); }));
	ASSERT_TRUE(ProcessUntil([&] { return controls->replayBufferButton->isChecked(); }));
	EXPECT_FALSE(controls->saveReplayButton->isHidden());
	EXPECT_EQ(controls->replayBufferButton->text(), TranslateQStr("Basic.Main.StopReplayBuffer"));
	/* The shared stream encoders are bitrate-limited: only the time bounds the buffer. */
	zoz_data_t *settings = zoz_output_get_settings(handler->replayBuffer);
	EXPECT_EQ(zoz_data_get_int(settings, "max_time_sec"), 5);
	// The 512 MB from SetUp() is not passed on, and 0 leaves the size without a limit.
	EXPECT_EQ(zoz_data_get_int(settings, "max_size_mb"), 0);
	zoz_data_release(settings);
	// Runs longer than the 5 s buffer, so that the oldest data has to be dropped before the save.
	os_sleep_ms(7000);

	Click(controls->saveReplayButton);
	ASSERT_TRUE(ProcessUntil([&] { return !main->lastReplayPath.empty(); }, 20000));
	outtest::ProbeResult probe = outtest::ffprobe(main->lastReplayPath);
	ASSERT_TRUE(probe.ok) << main->lastReplayPath;
	EXPECT_EQ(probe.streams.size(), 2u);
	/* About the buffer's length, not everything since the start. */
	EXPECT_GT(probe.duration, 3.0);
	// Just under the 7 s that have passed: a buffer that never dropped anything would be at least
	// that long. The room above 5 s is for a replay that has to begin at an earlier keyframe.
	EXPECT_LT(probe.duration, 6.9);

	Click(controls->replayBufferButton);
	ASSERT_TRUE(
		ProcessUntil([&] { return !handler->Active() && !controls->replayBufferButton->isChecked(); }, 20000));
	EXPECT_TRUE(controls->saveReplayButton->isHidden());
	EXPECT_EQ(controls->replayBufferButton->text(), TranslateQStr("Basic.Main.StartReplayBuffer"));
}

TEST_F(SimpleOutputTest, LowDiskSpaceStopsRecordingAndReplayBuffer)
{
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	SimpleOutput *handler = Reset();
	ASSERT_NE(handler, nullptr);

	/* Refused at the start. */
	fakeFreeSpace = kMinRecordingFreeSpace - 1;
	main->StartRecording();
	main->StartReplayBuffer();
	QCoreApplication::processEvents();
	EXPECT_FALSE(handler->Active());
	// One box for each refused start, the recording's and the replay buffer's.
	EXPECT_EQ(boxes.asked, 2);

	/* An unreadable figure is no reason to refuse or stop. */
	fakeFreeSpace = UINT64_MAX;
	main->StartRecording();
	main->StartReplayBuffer();
	ASSERT_TRUE(ProcessUntil([&] { return main->recordingActive && handler->replayBufferActive; }));
	os_sleep_ms(1500);
	QCoreApplication::processEvents();
	// The condition never holds, so this is a plain wait that still processes events. The
	// disk-space timer needs it to fire, as a blocking sleep alone would never deliver its ticks.
	ProcessUntil([] { return false; }, 1500);
	EXPECT_TRUE(main->recordingActive);
	EXPECT_EQ(boxes.asked, 2);

	/* Space running out while recording stops both within the timer's second, with one box. */
	fakeFreeSpace = kMinRecordingFreeSpace / 2;
	/* The window hears of the stop through a queued slot after the outputs end. */
	ASSERT_TRUE(ProcessUntil([&] { return !handler->Active() && !main->recordingActive; }, 15000));
	// The two refusals from before plus a single new one, although two outputs were stopped.
	EXPECT_EQ(boxes.asked, 3);
	EXPECT_TRUE(boxes.titles.last() == TranslateQStr("Output.RecordNoSpace.Title"));
	// The forced stop must still finish the file properly, so what was recorded up to then stays
	// readable.
	EXPECT_TRUE(outtest::ffprobe(main->lastRecordingPath).ok);
}

TEST_F(SimpleOutputTest, RecordingToAUrlSkipsTheDiskCheck)
{
	/* An advanced FFmpeg recording to a URL has no directory to measure. */
	config_set_string(profile, "Output", "Mode", "advanced");
	config_set_string(profile, "AdvOut", "RecType", "FFmpeg");
	config_set_bool(profile, "AdvOut", "FFOutputToFile", false);
	config_set_string(profile, "AdvOut", "FFURL", "udp://127.0.0.1:9/");
	config_set_string(profile, "AdvOut", "FFFilePath", "");
	// With no space at all, a recording whose directory was measured would be refused.
	fakeFreeSpace = 0;
	main->ResetOutputs();
	ASSERT_NE(main->outputHandler, nullptr);
	main->StartRecording();
	QCoreApplication::processEvents();
	// Looks for the two particular titles and not for a box count, so a box about some other
	// failure to start does not matter here.
	for (const QString &title : boxes.titles) {
		EXPECT_NE(title, TranslateQStr("Output.RecordNoSpace.Title"));
		EXPECT_NE(title, TranslateQStr("Output.BadPath.Title"));
	}
	// Calls the periodic check directly instead of waiting for its timer. It must skip the URL as
	// well, not just the check made at the start.
	main->CheckDiskSpaceRemaining();
	for (const QString &title : boxes.titles)
		EXPECT_NE(title, TranslateQStr("Output.RecordNoSpace.Title"));
}

TEST_F(SimpleOutputTest, PausingWithReplayBufferWarnsUntilDismissedForGood)
{
	// A recording of quality "Stream" cannot be paused, so one with its own encoders is needed.
	config_set_string(profile, "SimpleOutput", "RecQuality", "Small");
	config_set_string(profile, "SimpleOutput", "RecEncoder", "x264");
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	config_t *user = App()->GetUserConfig();
	// This flag lives in the user's configuration and not in the profile, so the test sets it at
	// the beginning and clears it again at the end.
	config_set_bool(user, "General", "WarnedAboutReplayBufferPausing", false);
	SimpleOutput *handler = Reset();
	ASSERT_NE(handler, nullptr);
	ZOZBasicControls *controls = Controls();

	main->StartReplayBuffer();
	main->StartRecording();
	ASSERT_TRUE(ProcessUntil([&] { return main->recordingActive && handler->replayBufferActive; }));
	ASSERT_TRUE(main->recordingPausable);
	EXPECT_FALSE(controls->pauseRecordButton->isHidden());

	const QString title = TranslateQStr("Output.ReplayBuffer.PauseWarning.Title");
	/* The first warning is closed without ticking "do not show again": the next pause warns again. */
	for (int round = 0; round < 2; round++) {
		// Counts boxes with this title only, so others do not disturb the result. Taking the count
		// anew in each round shows that the second pause warns as well.
		int before = (int)boxes.titles.count(title);
		Click(controls->pauseRecordButton);
		ASSERT_TRUE(ProcessUntil([&] { return (int)boxes.titles.count(title) == before + 1; }));
		EXPECT_TRUE(controls->pauseRecordButton->isChecked());
		// While the recording is paused the replay cannot be saved, and resuming gives the button
		// back.
		EXPECT_FALSE(controls->saveReplayButton->isEnabled());
		Click(controls->pauseRecordButton);
		ASSERT_TRUE(ProcessUntil([&] { return !main->recordingPaused; }));
		EXPECT_FALSE(controls->pauseRecordButton->isChecked());
		EXPECT_TRUE(controls->saveReplayButton->isEnabled());
	}

	/* Once dismissed for good, pausing is silent. */
	config_set_bool(user, "General", "WarnedAboutReplayBufferPausing", true);
	int before = (int)boxes.titles.count(title);
	main->PauseRecording();
	// Lets events run for the full 300 ms, so that an unwanted box would have time to appear
	// before the count is compared.
	ProcessUntil([] { return false; }, 300);
	EXPECT_EQ((int)boxes.titles.count(title), before);
	config_set_bool(user, "General", "WarnedAboutReplayBufferPausing", false);
}

// The simple mode's fixture with the virtual camera output available.
class SimpleVirtualCamTest : public SimpleOutputTest {
protected:
	bool WithVirtualCam() const override { return true; }
};

TEST_F(SimpleOutputTest, VirtualCamButtonsStayHiddenWithoutTheOutputType)
{
	ZOZBasicControls *controls = Controls();
	ASSERT_NE(controls, nullptr);
	EXPECT_TRUE(controls->virtualCamButton->isHidden());
	EXPECT_TRUE(controls->virtualCamConfigButton->isHidden());
}

TEST_F(SimpleVirtualCamTest, VirtualCamButtonFollowsTheOutput)
{
	ASSERT_TRUE(main->vcamAvailable);
	emit main->VirtualCamEnabled();
	SimpleOutput *handler = Reset();
	ASSERT_NE(handler, nullptr);
	ZOZBasicControls *controls = Controls();
	EXPECT_FALSE(controls->virtualCamButton->isHidden());

	Click(controls->virtualCamButton);
	// The button follows the output's signals and not the click, so its state has to be waited for
	// in both directions.
	ASSERT_TRUE(ProcessUntil([&] { return controls->virtualCamButton->isChecked(); }));
	EXPECT_EQ(controls->virtualCamButton->text(), TranslateQStr("Basic.Main.StopVirtualCam"));
	Click(controls->virtualCamButton);
	ASSERT_TRUE(ProcessUntil([&] { return !controls->virtualCamButton->isChecked(); }));
	EXPECT_FALSE(handler->VirtualCamActive());
	EXPECT_EQ(controls->virtualCamButton->text(), TranslateQStr("Basic.Main.StartVirtualCam"));
}

TEST_F(SimpleOutputTest, StreamMenuExistsOnlyAroundDelayedStreams)
{
	ZOZBasicControls *controls = Controls();
	ASSERT_NE(controls, nullptr);
	QPushButton *stream = controls->streamButton;
	const QList<QAction *> actions = controls->streamMenu->actions();
	// The actions are used by position below: 0 starts, 1 stops and 2 forces the stop. The count
	// is asserted first so that no index can run past the end.
	ASSERT_EQ(actions.size(), 3);

	/* A click alone never checks the button; only the started signal does. */
	stream->blockSignals(true);
	// Blocked signals keep the click from reaching the window, so no stream starts. A checkable
	// button would normally toggle even so, and staying unchecked shows that this one does not
	// change by itself.
	stream->click();
	stream->blockSignals(false);
	EXPECT_FALSE(stream->isChecked());

	// The argument tells whether a delay applies. Emitting the window's signals by hand takes the
	// dock through its states without a real stream.
	emit main->StreamingStarted(false);
	EXPECT_EQ(stream->menu(), nullptr);
	emit main->StreamingStopped(false);
	EXPECT_EQ(stream->menu(), nullptr);

	/* Delayed start: stop and force stop offered. */
	emit main->StreamingStarted(true);
	EXPECT_EQ(stream->menu(), controls->streamMenu);
	EXPECT_FALSE(actions[0]->isVisible());
	EXPECT_TRUE(actions[1]->isVisible());
	EXPECT_TRUE(stream->isChecked());

	/* Delayed stop while the delay runs: start and force stop offered. */
	emit main->StreamingStopped(true);
	EXPECT_EQ(stream->menu(), controls->streamMenu);
	EXPECT_TRUE(actions[0]->isVisible());
	EXPECT_FALSE(actions[1]->isVisible());
	EXPECT_TRUE(actions[2]->isVisible());
	EXPECT_FALSE(stream->isChecked());

	/* The undelayed stop that follows removes the menu. */
	emit main->StreamingStopped(false);
	EXPECT_EQ(stream->menu(), nullptr);

	/* Preparing disables the button until the stream starts or fails. */
	emit main->StreamingPreparing();
	EXPECT_FALSE(stream->isEnabled());
	EXPECT_EQ(stream->text(), TranslateQStr("Basic.Main.PreparingStream"));
	// A stop without a preceding start stands for a stream that failed while it was being
	// prepared.
	emit main->StreamingStopped(false);
	EXPECT_TRUE(stream->isEnabled());
}

TEST_F(SimpleOutputTest, ServiceFileIsOwnerOnlyAndFallsBackToItsBackup)
{
	const std::string path = main->GetCurrentProfile().path + "/service.json";
	// Two saves are needed: the second one moves the first key into the backup, so that the two
	// files can be told apart later.
	for (const char *key : {"first", "second"}) {
		zoz_service_t *service = outtest::create_custom_service("rtmp://127.0.0.1:1935/live", key);
		ASSERT_NE(service, nullptr);
		main->SetService(service);
		zoz_service_release(service);
		main->SaveService();
	}
	/* The file holds the stream key: nobody else may read it or its backup. */
	for (const std::string &file : {path, path + ".bak"}) {
		SCOPED_TRACE(file);
		ASSERT_TRUE(std::filesystem::exists(file));
		auto others = std::filesystem::perms::group_all | std::filesystem::perms::others_all;
		// Masks out the owner's bits, so whatever the owner may do is ignored and a single group
		// or other permission fails the check.
		EXPECT_EQ(std::filesystem::status(file).permissions() & others, std::filesystem::perms::none);
	}
	ASSERT_FALSE(FileContains(path, "\"hotkeys\""));

	// Loads the service again and returns its key. The key is copied into a string before the
	// settings that own the text are released.
	auto loadedKey = [&]() {
		EXPECT_TRUE(main->LoadService());
		zoz_data_t *settings = zoz_service_get_settings(main->GetService());
		std::string key = zoz_data_get_string(settings, "key");
		zoz_data_release(settings);
		return key;
	};
	EXPECT_EQ(loadedKey(), "second");
	// The type has to survive the way through the file too, not only the settings.
	EXPECT_STREQ(zoz_service_get_type(main->GetService()), outtest::custom_service_id());

	/* A damaged file gives way to the backup of the save before. */
	std::ofstream(path, std::ios::trunc) << "{ not json";
	EXPECT_EQ(loadedKey(), "first");
}

/* A recording of quality "Stream" shares the stream's encoder: the live's push address (the service's own ingest)
 * gives it the service's keyframe interval, so a recording made while live has a picture every 2 s, not every 250
 * frames, whatever server was typed in before. */
TEST_F(SimpleOutputTest, StreamToTheServicesIngestTakesItsKeyframeInterval)
{
	// Server and key are the same in both rows, and only the "service" entry sets them apart. It
	// yields an interval of 2 s, while without it the setting stays at 0 and the service asks for
	// nothing.
	const struct {
		const char *what;
		const char *settings;
		long long keyint;
	} cases[] = {
		{"the live's push address", R"({"server":"rtmp://127.0.0.1:1935/live","key":"k","service":""})", 2},
		{"a server typed in", R"({"server":"rtmp://127.0.0.1:1935/live","key":"k"})", 0},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		zoz_data_t *settings = zoz_data_create_from_json(c.settings);
		zoz_service_t *service = zoz_service_create("rtmp_custom", "default_service", settings, nullptr);
		zoz_data_release(settings);
		ASSERT_NE(service, nullptr);
		main->SetService(service);
		zoz_service_release(service);
		SimpleOutput *handler = Reset();
		ASSERT_NE(handler, nullptr);
		// Applies the settings to the encoders, so the values read below are those a start would
		// use.
		handler->Update();
		// Makes sure that the encoder inspected below is also the recording's, as its keyframes
		// are what matters.
		ASSERT_EQ(handler->videoRecording.Get(), handler->videoStreaming.Get());
		zoz_data_t *applied = zoz_encoder_get_settings(handler->videoStreaming);
		EXPECT_EQ(zoz_data_get_int(applied, "keyint_sec"), c.keyint);
		zoz_data_release(applied);
	}
}

TEST_F(SimpleOutputTest, SavedReplayIsAsLongAsItsSettingUnderAServiceWithoutKeyframeRule)
{
	/* A server typed in is a custom service that asks nothing of the encoders. */
	zoz_service_t *service = outtest::create_custom_service("rtmp://127.0.0.1:1935/live", "key");
	main->SetService(service);
	zoz_service_release(service);
	const int seconds = 3;
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	config_set_int(profile, "SimpleOutput", "RecRBTime", seconds);

	/* The stream's encoders, then a recording preset's own. */
	for (const char *quality : {"Stream", "Small"}) {
		SCOPED_TRACE(quality);
		config_set_string(profile, "SimpleOutput", "RecQuality", quality);
		// The wait after the save looks for a path that is not empty, so one left by the previous
		// round would end it too early and the old file would be probed.
		main->lastReplayPath.clear();
		SimpleOutput *handler = Reset();
		ASSERT_NE(handler, nullptr);
		main->StartReplayBuffer();
		ASSERT_TRUE(ProcessUntil([&] { return handler->replayBufferActive.load(); }));
		/* Long enough to fill the buffer twice over. */
		ProcessUntil([] { return false; }, 2 * seconds * 1000 + 1000);
		main->ReplayBufferSave();
		ASSERT_TRUE(ProcessUntil([&] { return !main->lastReplayPath.empty(); }, 20000));
		outtest::ProbeResult probe = outtest::ffprobe(main->lastReplayPath);
		ASSERT_TRUE(probe.ok) << main->lastReplayPath;
		/* A replay starts at a keyframe: at least the setting, at most one keyframe interval (2 s) more. */
		EXPECT_GE(probe.duration, seconds - 0.1);
		// For the 3 s setting this allows up to 5.2 s. The buffer ran for about 7 s, so a replay
		// that kept everything would fail.
		EXPECT_LE(probe.duration, seconds + 2.2);
		main->StopReplayBuffer();
		// The next round's Reset() replaces the handler, so its output has to be finished by then.
		ASSERT_TRUE(ProcessUntil([&] { return !handler->Active(); }, 20000));
	}
}
