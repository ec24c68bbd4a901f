/* The main window around its outputs: tray texts following each output, the output-active state on the profile
 * menu and the taskbar, broadcast bookkeeping on stop, the stream service file's WHIP audio rule, automatic remux
 * targets, and a close that waits for a stream set-up or a blocking task. */

#include "outputs-handler-fixture.hpp"

#include "ui_ZOZBasic.h"
#include "dialogs/ZOZRemux.hpp"
#include "util/blocking-func.hpp"
#include "window/auto-remux-target.hpp"
#include "outputs/MultitrackVideoOutput.hpp"
#include "tavix/state/SignalDispatcher.hpp"

#include <desktop-features.hpp>

#include <QAction>
#include <QSignalSpy>

#include <filesystem>
#include <future>
#include <iterator>

using namespace outhandlertest;

namespace {

class WindowOutputsTest : public OutputsHandlerTest {
protected:
	/* Adds an Opus encoder whose id says nothing of its codec. */
	void RegisterTypes() override
	{
		OutputsHandlerTest::RegisterTypes();
		zoz_encoder_info opus = {};
		opus.id = "fake_named_encoder";
		opus.type = ZOZ_ENCODER_AUDIO;
		opus.codec = "opus";
		opus.get_name = FakeAacName;
		opus.create = FakeAacCreate;
		opus.destroy = FakeAacDestroy;
		opus.encode = FakeAacEncode;
		opus.get_frame_size = FakeAacFrameSize;
		zoz_register_encoder(&opus);
	}

	void SetUp() override
	{
		OutputsHandlerTest::SetUp();
		if (HasFatalFailure())
			return;
		main->SetupTrayMenu();
		SetTaskbarOverlayState(0);
	}

	/* Writes the profile's service.json. */
	void WriteServiceFile(const char *json)
	{
		WriteTextFile(QString::fromStdString(main->GetCurrentProfile().path + "/service.json"), json);
	}

	QMenu *ProfileMenu() { return main->ui->profileMenu; }
};

/* Every text that `action` shows, in order, each with the enabled state it had when the text appeared. */
struct ActionTexts {
	explicit ActionTexts(QAction *action) : lastText(action->text())
	{
		QObject::connect(action, &QAction::changed, action, [this, action]() {
			if (action->text() == lastText)
				return;
			lastText = action->text();
			seen.append(lastText + (action->isEnabled() ? "" : " (disabled)"));
		});
	}
	QString lastText;
	QStringList seen;
};

QString Text(const char *key, bool enabled = true)
{
	return TranslateQStr(key) + (enabled ? "" : " (disabled)");
}

} // namespace

TEST_F(WindowOutputsTest, TrayStreamActionFollowsAStreamFromPreparingToStopped)
{
	main->SetService(MakeFakeService("FAKE", "fake_stream_output"));
	main->ResetOutputs();
	BasicOutputHandler *handler = main->outputHandler.get();
	ASSERT_NE(handler, nullptr);
	QAction *stream = main->sysTrayStream;
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream->text(), TranslateQStr("Basic.Main.StartStreaming"));
	ActionTexts texts(stream);
	QSignalSpy started(main.get(), &ZOZBasic::BroadcastStreamStarted);

	main->StartStreaming();
	ASSERT_TRUE(ProcessUntil([&] { return handler->streamingActive && !ProfileMenu()->isEnabled(); }));
	EXPECT_EQ(texts.seen, QStringList({Text("Basic.Main.PreparingStream", false),
					   Text("Basic.Main.Connecting", false), Text("Basic.Main.StopStreaming")}));
	ASSERT_EQ(started.count(), 1);
	EXPECT_TRUE(started.at(0).at(0).toBool());
	EXPECT_TRUE(main->broadcastActive);
	EXPECT_EQ(GetTaskbarOverlayState(), 1);

	main->StopStreaming();
	ASSERT_TRUE(ProcessUntil([&] { return !handler->Active() && ProfileMenu()->isEnabled(); }));
	ASSERT_TRUE(ProcessUntil([&] { return stream->text() == TranslateQStr("Basic.Main.StartStreaming"); }));
	EXPECT_TRUE(stream->isEnabled());
	EXPECT_FALSE(main->broadcastActive);
	EXPECT_EQ(GetTaskbarOverlayState(), 0);
	EXPECT_EQ(boxes.asked, 0) << boxes.texts.join("\n").toStdString();
}

TEST_F(WindowOutputsTest, FailedStreamStartGivesTheTrayActionBack)
{
	/* No output speaks this protocol: the set-up fails and an error box answers. */
	main->SetService(MakeFakeService("GOPHER"));
	main->ResetOutputs();
	QAction *stream = main->sysTrayStream;
	ActionTexts texts(stream);

	main->StartStreaming();
	ASSERT_TRUE(ProcessUntil([&] { return boxes.asked > 0; }));
	EXPECT_EQ(texts.seen.front(), Text("Basic.Main.PreparingStream", false));
	EXPECT_EQ(stream->text(), TranslateQStr("Basic.Main.StartStreaming"));
	EXPECT_TRUE(stream->isEnabled());
	EXPECT_TRUE(ProfileMenu()->isEnabled());
}

TEST_F(WindowOutputsTest, TrayActionsFollowTheOutputReports)
{
	config_set_bool(profile, "AdvOut", "RecRB", true);
	main->ResetOutputs();
	ASSERT_NE(main->outputHandler->ReplayBufferOutput(), nullptr);
	EXPECT_TRUE(main->sysTrayReplayBuffer->isEnabled());

	ZOZBasic *w = main.get();
	const struct {
		const char *what;
		std::function<void()> report;
		QAction *action;
		const char *key;
	} steps[] = {
		{"delay starting", [w] { w->StreamDelayStarting(10); }, w->sysTrayStream, "Basic.Main.StopStreaming"},
		{"delay stopping", [w] { w->StreamDelayStopping(10); }, w->sysTrayStream, "Basic.Main.StartStreaming"},
		{"stream stopping", [w] { w->StreamStopping(); }, w->sysTrayStream, "Basic.Main.StoppingStreaming"},
		{"stream stop", [w] { w->StreamingStop(0, QString()); }, w->sysTrayStream, "Basic.Main.StartStreaming"},
		{"record start", [w] { w->RecordingStart(); }, w->sysTrayRecord, "Basic.Main.StopRecording"},
		{"record stopping", [w] { w->RecordStopping(); }, w->sysTrayRecord, "Basic.Main.StoppingRecording"},
		{"record stop", [w] { w->RecordingStop(0, QString()); }, w->sysTrayRecord, "Basic.Main.StartRecording"},
		{"replay start", [w] { w->ReplayBufferStart(); }, w->sysTrayReplayBuffer,
		 "Basic.Main.StopReplayBuffer"},
		{"replay stopping", [w] { w->ReplayBufferStopping(); }, w->sysTrayReplayBuffer,
		 "Basic.Main.StoppingReplayBuffer"},
		{"replay stop", [w] { w->ReplayBufferStop(0); }, w->sysTrayReplayBuffer,
		 "Basic.Main.StartReplayBuffer"},
	};
	for (const auto &step : steps) {
		SCOPED_TRACE(step.what);
		step.report();
		EXPECT_EQ(step.action->text(), TranslateQStr(step.key));
	}
	EXPECT_TRUE(main->sysTrayStream->isEnabled());
	EXPECT_FALSE(main->streamingStopping);

	/* A profile without a replay buffer disables its action. */
	config_set_bool(profile, "AdvOut", "RecRB", false);
	main->ResetOutputs();
	EXPECT_FALSE(main->sysTrayReplayBuffer->isEnabled());
}

TEST_F(WindowOutputsTest, OutputActiveStateLastsUntilTheLastOutputStops)
{
	main->ResetOutputs();
	BasicOutputHandler *handler = main->outputHandler.get();

	handler->streamingActive = true;
	main->OnOutputActivated(false);
	EXPECT_FALSE(ProfileMenu()->isEnabled());
	EXPECT_FALSE(main->ui->autoConfigure->isEnabled());
	EXPECT_EQ(GetTaskbarOverlayState(), 1);

	/* A second output starting changes nothing; a paused recording shows on the next deactivation. */
	handler->recordingActive = true;
	main->OnOutputActivated(false);
	recordingPausedFlag = true;
	main->OnOutputDeactivated();
	EXPECT_EQ(GetTaskbarOverlayState(), 2);

	/* The recording stops while the stream goes on: still active. */
	handler->recordingActive = false;
	recordingPausedFlag = false;
	main->OnOutputDeactivated();
	EXPECT_FALSE(ProfileMenu()->isEnabled());
	EXPECT_EQ(GetTaskbarOverlayState(), 1);

	handler->streamingActive = false;
	main->OnOutputDeactivated();
	EXPECT_TRUE(ProfileMenu()->isEnabled());
	EXPECT_TRUE(main->ui->autoConfigure->isEnabled());
	EXPECT_EQ(GetTaskbarOverlayState(), 0);
}

TEST_F(WindowOutputsTest, StopRequestEndsAnAutomaticBroadcastOnly)
{
	const struct {
		bool autoStart, autoStop, active, ready;
		bool expectAutoStart, expectActive, expectReady;
	} cases[] = {
		/* The usual case: the broadcast started with the stream and ends with it. */
		{true, true, true, false, true, false, false},
		/* Nothing automatic and nothing active: back to the automatic defaults. */
		{false, false, false, true, true, false, false},
		/* Started by hand and kept by hand: the stop leaves it. */
		{false, false, true, true, false, true, true},
		{true, false, true, true, true, true, true},
	};
	main->ResetOutputs();
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.autoStart) + std::to_string(c.autoStop) + std::to_string(c.active) +
			     std::to_string(c.ready));
		main->autoStartBroadcast = c.autoStart;
		main->autoStopBroadcast = c.autoStop;
		main->broadcastActive = c.active;
		main->broadcastReady = c.ready;
		QSignalSpy ready(main.get(), &ZOZBasic::BroadcastStreamReady);
		main->StopStreaming();
		EXPECT_EQ(main->autoStartBroadcast, c.expectAutoStart);
		EXPECT_EQ(main->broadcastActive, c.expectActive);
		EXPECT_EQ(main->broadcastReady, c.expectReady);
		ASSERT_EQ(ready.count(), 1);
		EXPECT_EQ(ready.at(0).at(0).toBool(), c.expectReady);
	}
}

TEST_F(WindowOutputsTest, StreamStopAfterAnUnbroadcastStreamTurnsTheBroadcastFlowOff)
{
	main->ResetOutputs();
	QSignalSpy flow(main.get(), &ZOZBasic::BroadcastFlowEnabled);
	main->broadcastActive = true;
	main->StreamingStop(0, QString());
	EXPECT_EQ(flow.count(), 0);
	main->broadcastActive = false;
	main->StreamingStop(0, QString());
	ASSERT_EQ(flow.count(), 1);
	EXPECT_FALSE(flow.at(0).at(0).toBool());
}

TEST_F(WindowOutputsTest, WhipServiceSwitchesStreamAudioToOpus)
{
	const struct {
		const char *protocol;
		const char *simpleBefore;
		const char *advancedBefore;
		const char *simpleAfter;
		const char *advancedAfter;
	} cases[] = {
		{"WHIP", "aac", "ffmpeg_aac", "opus", "ffmpeg_opus"},
		/* An advanced encoder already producing Opus is kept, whatever its name. */
		{"WHIP", "opus", "fake_named_encoder", "opus", "fake_named_encoder"},
		{"WHIP", "aac", "no_such_encoder", "opus", "ffmpeg_opus"},
		{"RTMP", "aac", "ffmpeg_aac", "aac", "ffmpeg_aac"},
		/* A protocol that cannot be read is not WHIP. */
		{"", "aac", "ffmpeg_aac", "aac", "ffmpeg_aac"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.protocol) + " " + c.advancedBefore);
		config_set_string(profile, "SimpleOutput", "StreamAudioEncoder", c.simpleBefore);
		config_set_string(profile, "AdvOut", "AudioEncoder", c.advancedBefore);
		WriteServiceFile(
			(std::string(R"({"type":"fake_service","settings":{"protocol":")") + c.protocol + R"("}})")
				.c_str());
		ASSERT_TRUE(main->LoadService());
		EXPECT_STREQ(config_get_string(profile, "SimpleOutput", "StreamAudioEncoder"), c.simpleAfter);
		EXPECT_STREQ(config_get_string(profile, "AdvOut", "AudioEncoder"), c.advancedAfter);
	}
}

TEST_F(WindowOutputsTest, ServiceFileWithoutTypeOrWithAnUnknownOneGivesTheListedService)
{
	WriteServiceFile(R"({"settings":{"service":"Some service"}})");
	ASSERT_TRUE(main->LoadService());
	EXPECT_STREQ(zoz_service_get_type(main->GetService()), "rtmp_common");

	WriteServiceFile(R"({"type":"no_such_service_type","settings":{}})");
	EXPECT_FALSE(main->LoadService());
	ASSERT_TRUE(main->InitService());
	EXPECT_STREQ(zoz_service_get_type(main->GetService()), "rtmp_common");
}

TEST(AutoRemuxTargets, ContainerCodecAndSuffixDecideTheTarget)
{
	const struct {
		const char *path;
		const char *container;
		const char *codec;
		const char *target;
	} cases[] = {
		{"/rec/show.mkv", "mkv", "h264", "/rec/show.mp4"},
		{"/rec/show.mkv", "mkv", "prores", "/rec/show.mov"},
		{"/rec/show.flv", "flv", nullptr, "/rec/show.mp4"},
		{"/rec/a.b.ts", "mpegts", "hevc", "/rec/a.b.mp4"},
		{"/rec/show.mp4", "fragmented_mp4", "h264", "/rec/show.remuxed.mp4"},
		{"/rec/show.mov", "fragmented_mov", "prores", "/rec/show.remuxed.mov"},
		/* Never remuxed: AVI in any case, no path. */
		{"/rec/show.avi", "mkv", "h264", ""},
		{"/rec/show.AVI", "mkv", "h264", ""},
		{"", "mkv", "h264", ""},
		/* The remux would write over the recording itself. */
		{"/rec/show.mp4", "hybrid_mp4", "h264", ""},
		{"/rec/show.mov", "mov", "prores", ""},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(std::string(c.path) + " " + c.container);
		EXPECT_EQ(AutoRemuxTarget(c.path, c.container, c.codec).toStdString(), c.target);
	}
}

/* Closing while `hold` keeps the window busy puts the close off until the function `hold` returned has run. */
static void ExpectCloseWaits(ZOZBasic *main, const std::function<std::function<void()>()> &hold)
{
	/* Only a window that has been shown gets the close event. */
	main->show();
	std::function<void()> release = hold();
	main->close();
	EXPECT_FALSE(main->closing);
	/* Still held after the first retry. */
	ProcessUntil([] { return false; }, 1500);
	EXPECT_FALSE(main->closing);
	release();
	EXPECT_TRUE(ProcessUntil([&] { return main->closing.load(); }, 5000));
}

TEST_F(WindowOutputsTest, CloseWaitsForAStreamSetUp)
{
	ExpectCloseWaits(main.get(), [this]() -> std::function<void()> {
		auto setup = std::make_shared<std::promise<void>>();
		main->setupStreamingGuard = setup->get_future().share();
		return [setup] { setup->set_value(); };
	});
}

TEST_F(WindowOutputsTest, CloseWaitsForABlockingTask)
{
	ExpectCloseWaits(main.get(), []() -> std::function<void()> {
		blocking_func_count++;
		return [] { blocking_func_count--; };
	});
}

TEST_F(WindowOutputsTest, FinishedRecordingIsRemuxedBesideItUnlessItIsTheTarget)
{
	if (!outtest::have_program("ffmpeg") || !outtest::have_program("ffprobe"))
		GTEST_SKIP() << "ffmpeg and ffprobe are needed";
	config_set_string(profile, "Output", "Mode", "Simple");
	config_set_bool(profile, "Video", "AutoRemux", true);
	main->ResetOutputs();

	auto record = [&](const std::string &name) {
		std::string path = recordings.path + "/" + name;
		int status = -1;
		outtest::run_capture("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -c:v libx264 "
				     "-preset ultrafast -pix_fmt yuv420p " +
					     outtest::shell_quote(path),
				     &status);
		EXPECT_EQ(status, 0) << "ffmpeg could not make " << name;
		return path;
	};
	auto remux = [&](const std::string &path) {
		main->AutoRemuxRecording(QString::fromStdString(path));
		/* The automatic dialog deletes itself a few seconds after its job. */
		EXPECT_TRUE(ProcessUntil(
			[&] {
				QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
				return main->findChildren<ZOZRemux *>().isEmpty();
			},
			20000));
	};

	const std::string mkv = record("show.mkv");
	config_set_string(profile, "SimpleOutput", "RecFormat2", "mkv");
	remux(mkv);
	outtest::ProbeResult remuxed = outtest::ffprobe(recordings.path + "/show.mp4");
	ASSERT_TRUE(remuxed.ok);
	ASSERT_EQ(remuxed.streams.size(), 1u);
	EXPECT_EQ(remuxed.streams[0].codec_name, "h264");

	/* A recording already in the target container is left alone, not remuxed onto itself. */
	const std::string mp4 = record("hybrid.mp4");
	const auto size = std::filesystem::file_size(mp4);
	config_set_string(profile, "SimpleOutput", "RecFormat2", "hybrid_mp4");
	remux(mp4);
	EXPECT_EQ(std::filesystem::file_size(mp4), size);
	EXPECT_TRUE(outtest::ffprobe(mp4).ok);
	size_t files = std::distance(std::filesystem::directory_iterator(recordings.path),
				     std::filesystem::directory_iterator());
	EXPECT_EQ(files, 3u);

	/* Switched off: nothing is written. */
	config_set_bool(profile, "Video", "AutoRemux", false);
	config_set_string(profile, "SimpleOutput", "RecFormat2", "mkv");
	std::filesystem::remove(recordings.path + "/show.mp4");
	remux(mkv);
	EXPECT_FALSE(std::filesystem::exists(recordings.path + "/show.mp4"));
}

TEST_F(WindowOutputsTest, RecordingCutShortIsRemuxedTooButAMissingFileIsNot)
{
	if (!outtest::have_program("ffmpeg") || !outtest::have_program("ffprobe"))
		GTEST_SKIP() << "ffmpeg and ffprobe are needed";
	config_set_string(profile, "Output", "Mode", "Simple");
	config_set_string(profile, "SimpleOutput", "RecFormat2", "mkv");
	config_set_bool(profile, "Video", "AutoRemux", true);
	main->ResetOutputs();

	const std::string mkv = recordings.path + "/cut short.mkv";
	int status = -1;
	outtest::run_capture("ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 1 -c:v libx264 "
			     "-preset ultrafast -pix_fmt yuv420p " +
				     outtest::shell_quote(mkv),
			     &status);
	ASSERT_EQ(status, 0);

	const struct {
		const char *what;
		std::string file;
		bool remuxed;
	} cases[] = {
		{"stopped for low disk space", mkv, true},
		{"failed before writing", recordings.path + "/never written.mkv", false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		{
			std::lock_guard<std::mutex> lock(main->outputHandler->lastRecordingPathMutex);
			main->outputHandler->lastRecordingPath = c.file;
		}
		main->RecordingStop(ZOZ_OUTPUT_NO_SPACE, QString());
		EXPECT_EQ(main->findChildren<ZOZRemux *>().size(), c.remuxed ? 1 : 0);
		ASSERT_TRUE(ProcessUntil(
			[&] {
				QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
				return main->findChildren<ZOZRemux *>().isEmpty();
			},
			20000));
	}
	outtest::ProbeResult remuxed = outtest::ffprobe(recordings.path + "/cut short.mp4");
	ASSERT_TRUE(remuxed.ok);
	EXPECT_EQ(remuxed.streams.size(), 1u);
	EXPECT_FALSE(std::filesystem::exists(recordings.path + "/never written.mp4"));
}

TEST_F(WindowOutputsTest, StreamStopCodesGiveTheirBoxOrAQuietRestart)
{
	const QString lastError = QStringLiteral("server said no");
	const struct {
		int code;
		bool restartFlag;
		const char *title; /* nullptr: no box */
		QString text;
	} cases[] = {
		{ZOZ_OUTPUT_CONNECT_FAILED, false, "Output.ConnectFail.Title",
		 TranslateQStr("Output.ConnectFail.ConnectFailed") + "\n\n" + lastError},
		{ZOZ_OUTPUT_BAD_PATH, false, "Output.ConnectFail.Title", TranslateQStr("Output.ConnectFail.BadPath")},
		{ZOZ_OUTPUT_INVALID_STREAM, false, "Output.ConnectFail.Title",
		 TranslateQStr("Output.ConnectFail.InvalidStream")},
		/* The encoder's own box, with its last error. */
		{ZOZ_OUTPUT_ENCODE_ERROR, false, "Output.StreamEncodeError.Title",
		 TranslateQStr("Output.StreamEncodeError.Msg.LastError").arg(lastError)},
		/* A refused multitrack stream with its restart flag comes back without a word. */
		{ZOZ_OUTPUT_INVALID_STREAM, true, nullptr, QString()},
		{ZOZ_OUTPUT_SUCCESS, false, nullptr, QString()},
	};

	main->SetService(MakeFakeService("FAKE", "fake_stream_output"));
	main->ResetOutputs();
	/* Boxes are for a window on screen; a hidden one gets tray notices. */
	main->show();
	for (const auto &c : cases) {
		SCOPED_TRACE(std::to_string(c.code) + (c.restartFlag ? " restart" : ""));
		main->outputHandler->multitrackVideo = std::make_unique<MultitrackVideoOutput>();
		main->outputHandler->multitrackVideo->restartOnError = c.restartFlag;
		boxes.asked = 0;
		boxes.titles.clear();
		boxes.texts.clear();
		boxes.icons.clear();
		QSignalSpy preparing(main.get(), &ZOZBasic::StreamingPreparing);

		main->StreamingStop(c.code, lastError);
		/* The restart is queued: without the multitrack object it becomes a plain stream start. */
		main->outputHandler->multitrackVideo.reset();
		QCoreApplication::processEvents();

		if (c.title) {
			ASSERT_EQ(boxes.asked, 1);
			EXPECT_EQ(boxes.titles[0], TranslateQStr(c.title));
			EXPECT_EQ(boxes.texts[0], c.text);
			EXPECT_EQ(boxes.icons[0], QMessageBox::Information);
		} else {
			EXPECT_EQ(boxes.asked, 0);
		}
		EXPECT_EQ(preparing.count(), c.restartFlag ? 1 : 0);
		if (c.restartFlag) {
			ASSERT_TRUE(ProcessUntil([&] { return main->StreamingActive(); }));
			main->StopStreaming();
			ASSERT_TRUE(ProcessUntil([&] { return !main->StreamingActive(); }));
		}
	}
}

TEST_F(WindowOutputsTest, StreamButtonGoesThroughTheDispatcherAndTheFirstOutputRecordsTheCanvas)
{
	main->SetService(MakeFakeService("FAKE", "fake_stream_output"));
	main->ResetOutputs();
	main->collectionBaseWidth = main->collectionBaseHeight = 0;
	QSignalSpy pressed(SignalDispatcher::instance(), &SignalDispatcher::StreamButtonClicked);
	QSignalSpy preparing(main.get(), &ZOZBasic::StreamingPreparing);

	QMetaObject::invokeMethod(main.get(), "StreamActionTriggered");
	EXPECT_EQ(pressed.count(), 1);
	ASSERT_TRUE(ProcessUntil([&] { return main->StreamingActive(); }));
	EXPECT_EQ(preparing.count(), 1);

	zoz_video_info ovi;
	ASSERT_TRUE(zoz_get_video_info(&ovi));
	ASSERT_TRUE(ProcessUntil([&] { return main->collectionBaseWidth != 0; }));
	EXPECT_EQ(main->collectionBaseWidth, ovi.base_width);
	EXPECT_EQ(main->collectionBaseHeight, ovi.base_height);

	/* The second press stops it. */
	QMetaObject::invokeMethod(main.get(), "StreamActionTriggered");
	ASSERT_TRUE(ProcessUntil([&] { return !main->StreamingActive(); }));
}

namespace {

/* An engine whose programme has no source at all, a virtual camera and a replay buffer, and a window on screen. */
class NoVideoSourcesTest : public WindowOutputsTest {
protected:
	bool WithScene() const override { return false; }
	bool WithVirtualCam() const override { return true; }

	void SetUp() override
	{
		WindowOutputsTest::SetUp();
		if (HasFatalFailure())
			return;
		config_set_bool(profile, "AdvOut", "RecRB", true);
		main->ResetOutputs();
		main->show();
	}
};

} // namespace

TEST_F(NoVideoSourcesTest, RecordingReplayBufferAndVirtualCamAskFirst)
{
	ZOZBasic *w = main.get();
	ASSERT_NE(w->outputHandler->ReplayBufferOutput(), nullptr);
	ASSERT_NE(w->outputHandler->VirtualCamOutput(), nullptr);
	const struct {
		const char *what;
		std::function<void()> start;
		std::function<bool()> active;
		std::function<void()> stop;
	} entries[] = {
		/* Running once it has written a picture: a recording stopped before its first one says that nothing
		 * was recorded, a box the next entry would find. */
		{"record button", [w] { QMetaObject::invokeMethod(w, "RecordActionTriggered"); },
		 [w] {
			 return w->RecordingActive() && zoz_output_get_total_frames(w->outputHandler->FileOutput()) > 0;
		 },
		 [w] { w->StopRecording(); }},
		{"replay buffer button", [w] { QMetaObject::invokeMethod(w, "ReplayBufferActionTriggered"); },
		 [w] { return w->ReplayBufferActive(); }, [w] { w->StopReplayBuffer(); }},
		/* Hotkeys and the front-end API start the replay buffer here, past its button. */
		{"replay buffer start", [w] { w->StartReplayBuffer(); }, [w] { return w->ReplayBufferActive(); },
		 [w] { w->StopReplayBuffer(); }},
		{"virtual camera button", [w] { QMetaObject::invokeMethod(w, "VirtualCamActionTriggered"); },
		 [w] { return w->VirtualCamActive(); }, [w] { w->StopVirtualCam(); }},
	};
	for (const auto &entry : entries) {
		SCOPED_TRACE(entry.what);
		boxes.titles.clear();
		boxes.AnswerWith(QTStr("No"));
		entry.start();
		ASSERT_EQ(boxes.titles, QStringList{QTStr("NoSources.Title")});
		ProcessUntil([] { return false; }, 200);
		EXPECT_FALSE(entry.active());

		boxes.AnswerWith(QTStr("Yes"));
		entry.start();
		EXPECT_EQ(boxes.titles.size(), 2);
		ASSERT_TRUE(ProcessUntil(entry.active));
		entry.stop();
		ASSERT_TRUE(ProcessUntil([&] { return !entry.active() && !main->outputHandler->Active(); }));
	}
}

namespace {

class WindowVirtualCamTest : public WindowOutputsTest {
protected:
	bool WithVirtualCam() const override { return true; }

	void SetUp() override
	{
		WindowOutputsTest::SetUp();
		if (HasFatalFailure())
			return;
		first = ZOZScene::Adopt(zoz_scene_create("vcam first"));
		second = ZOZScene::Adopt(zoz_scene_create("vcam second"));
		main->ResetOutputs();
	}

	void TearDown() override
	{
		StopEverything();
		for (ZOZScene *scene : {&first, &second})
			zoz_source_remove(zoz_scene_get_source(*scene));
		WindowOutputsTest::TearDown();
	}

	zoz_source_t *Shown()
	{
		ZOZSource source = ZOZSourceAdopt(zoz_view_get_source(main->outputHandler->virtualCamView, 0));
		return source.Get();
	}

	static VCamConfig SceneView(const char *name) { return VCamConfig{VCamOutputType::SceneOutput, name, ""}; }

	ZOZScene first, second;
};

} // namespace

TEST_F(WindowVirtualCamTest, NewViewReachesTheRunningCameraWithoutAStop)
{
	BasicOutputHandler *handler = main->outputHandler.get();
	main->vcamConfig = SceneView("vcam first");
	main->StartVirtualCam();
	ASSERT_TRUE(ProcessUntil([&] { return handler->virtualCamActive.load(); }));
	ASSERT_EQ(Shown(), zoz_scene_get_source(first));
	QSignalSpy stopped(main.get(), &ZOZBasic::VirtualCamStopped);

	outtest::LogCapture log;
	QMetaObject::invokeMethod(main.get(), "UpdateVirtualCamConfig", Q_ARG(VCamConfig, SceneView("vcam second")));
	EXPECT_EQ(Shown(), zoz_scene_get_source(second));
	EXPECT_EQ(log.find("Changing Virtual Camera output to Scene : vcam second").size(), 1u);
	ProcessUntil([] { return false; }, 200);
	EXPECT_TRUE(handler->VirtualCamActive());
	EXPECT_EQ(stopped.count(), 0);

	/* An idle camera only keeps the view for its next start. */
	main->StopVirtualCam();
	ASSERT_TRUE(ProcessUntil([&] { return !handler->virtualCamActive && !handler->virtualCamView; }));
	QMetaObject::invokeMethod(main.get(), "UpdateVirtualCamConfig", Q_ARG(VCamConfig, SceneView("vcam first")));
	EXPECT_EQ(main->vcamConfig.scene, "vcam first");
	main->StartVirtualCam();
	ASSERT_TRUE(ProcessUntil([&] { return handler->virtualCamActive.load(); }));
	EXPECT_EQ(Shown(), zoz_scene_get_source(first));
}

TEST_F(WindowVirtualCamTest, RestartBetweenProgramAndAViewStopsStartsAndLeavesNoViewBehind)
{
	BasicOutputHandler *handler = main->outputHandler.get();
	QSignalSpy started(main.get(), &ZOZBasic::VirtualCamStarted);
	QSignalSpy stopped(main.get(), &ZOZBasic::VirtualCamStopped);
	main->vcamConfig = SceneView("vcam first");
	main->StartVirtualCam();
	ASSERT_TRUE(ProcessUntil([&] { return started.count() == 1; }));

	/* The programme needs no view: the scene's view goes with the stop, and the camera comes back on its own. */
	const VCamConfig program{VCamOutputType::ProgramView, "", ""};
	QMetaObject::invokeMethod(main.get(), "RestartVirtualCam", Q_ARG(VCamConfig, program));
	ASSERT_TRUE(ProcessUntil([&] { return stopped.count() == 1 && started.count() == 2; }));
	EXPECT_TRUE(handler->VirtualCamActive());
	EXPECT_FALSE(main->restartingVirtualCam);
	EXPECT_EQ(handler->virtualCamView, nullptr);
	EXPECT_EQ(handler->virtualCamVideo, zoz_get_video());

	/* And back to a scene, which gets a view of its own again. */
	QMetaObject::invokeMethod(main.get(), "RestartVirtualCam", Q_ARG(VCamConfig, SceneView("vcam second")));
	ASSERT_TRUE(ProcessUntil([&] { return stopped.count() == 2 && started.count() == 3; }));
	ASSERT_NE(handler->virtualCamView, nullptr);
	EXPECT_EQ(Shown(), zoz_scene_get_source(second));
}
