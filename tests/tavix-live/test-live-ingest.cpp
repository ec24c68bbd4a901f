/* Going live end to end: the frame around a studio window, the stand-in as the service and a local RTMP server as
 * its ingest; the studio's own stream output carries the live. */

#include "live-fixture.hpp"
#include "output-test-fixture.hpp"
#include "settings-fixture.hpp"
#include "service-signin.hpp"
#include "standin.hpp"
#include "test-docks-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/net/ApiClient.hpp"
#include "tavix/net/RestManager.hpp"
#include "tavix/widgets/BTMessageBox.hpp"
#include "window/ZOZBasic.hpp"
#include "window/ZOZBasicControls.hpp"

#include <util/config-file.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

class LiveIngest : public dockstest::MainWindowTest {
protected:
	void StartEngine() override
	{
		ASSERT_TRUE(nginx.start()) << nginx.error_log();
		settingstest::StartEngineAt720p(config.path().toUtf8().constData(), engineStarted);
		// A fatal assertion inside a helper returns from that helper only, so the failure has to
		// be checked here before modules are loaded into the engine.
		if (HasFatalFailure())
			return;
		settingstest::LoadSettingsModules();
		outtest::register_sine_type();
	}

	void StopEngine() override
	{
		// TearDown also follows a skipped or failed SetUp, so the engine may never have come up.
		if (engineStarted)
			zoz_shutdown();
	}

	void BuildWindow() override
	{
		main = std::make_unique<ZOZBasic>();
		scene = ZOZScene::Adopt(zoz_scene_create("Scene"));
	}

	void SetUp() override
	{
		std::string missing = outtest::nginx_missing_reason();
		if (missing.empty() && !outtest::have_program("ffprobe"))
			missing = "ffprobe is not installed";
		QString why;
		if (missing.empty() && !StandinProcess::available(&why))
			missing = why.toStdString();
		if (!missing.empty())
			GTEST_SKIP() << missing;

		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		config_t *profile = settingstest::OpenProfile(main.get(), config.path());
		ASSERT_NE(profile, nullptr);
		main->InitProfileEncoderDefaults();
		// Canvas and output have the same size, so the 1280x720 picture is not rescaled; the small
		// picture, the ultrafast preset and the low bitrate keep software encoding light.
		config_set_uint(profile, "Video", "BaseCX", 1280);
		config_set_uint(profile, "Video", "BaseCY", 720);
		config_set_uint(profile, "Video", "OutputCX", 1280);
		config_set_uint(profile, "Video", "OutputCY", 720);
		config_set_uint(profile, "Video", "FPSType", 0);
		config_set_string(profile, "Video", "FPSCommon", "30");
		config_set_string(profile, "Output", "Mode", "Simple");
		config_set_string(profile, "SimpleOutput", "StreamEncoder", "x264");
		config_set_string(profile, "SimpleOutput", "Preset", "ultrafast");
		config_set_uint(profile, "SimpleOutput", "VBitrate", 800);
		config_set_uint(profile, "SimpleOutput", "ABitrate", 128);
		// With these questions on, a press would wait for an answer instead of starting or
		// stopping at once.
		config_set_bool(App()->GetUserConfig(), "BasicWindow", "WarnBeforeStoppingStream", false);
		config_set_bool(App()->GetUserConfig(), "BasicWindow", "WarnBeforeStartingStream", false);

		sine = ZOZSource::Adopt(zoz_source_create(outtest::kSineId, "Tone", nullptr, nullptr));
		ASSERT_NE(sine.Get(), nullptr);
		zoz_scene_add(scene, sine);
		zoz_set_output_source(0, zoz_scene_get_source(scene));
		main->ResetOutputs();
		ASSERT_NE(main->outputHandler, nullptr);
		main->CreateFrontendApi();

		standin = std::make_unique<StandinProcess>();
		ASSERT_TRUE(standin->start({"--rtmp-url", QString::fromStdString(nginx.url())}));
		/* The chat connects to the stand-in's HTTPS listener, whose certificate the test CA signed. */
		ASSERT_TRUE(trustServiceCa(standin->caFile()));
		// ServiceState is one instance for the whole process, so whatever an earlier test left in
		// it is replaced before signing in.
		ServiceState *state = ServiceState::instance();
		state->clearSignIn();
		state->apiUrl = standin->httpUrl();
		state->privatePassword.clear();
		// Boxes are recorded and answered with true instead of being shown, so none blocks the
		// test. The function captures this fixture, so TearDown has to remove it.
		BTMessageBox::setPresenter([this](BTMessageBox::Kind, QWidget *, const BTMessageBoxInfo &info) {
			frameBoxes.append(info.title);
			frameReasons.append(info.reason);
			return true;
		});
		signIn();

		frame = std::make_unique<TavixBasic>();
		frame->setZOZBasic(main.get());
		frame->on_logined(false, 1);
		ASSERT_TRUE(SaveLiveSettingsThroughPanel(frame.get()));
		// Boxes raised while the settings were saved are dropped, so a test counts only those from
		// its own presses.
		frameBoxes.clear();
	}

	void TearDown() override
	{
		if (main && main->outputHandler) {
			BasicOutputHandler *handler = main->outputHandler.get();
			if (handler->StreamingActive())
				handler->StopStreaming(true);
			// Stopping is asynchronous: the event loop has to run until the handler is idle, or
			// the window and sources would be taken away from a working output.
			Wait([&] { return !handler->Active(); }, 20000);
		}
		// Qt deletes children with their parent, and main is also held by a unique_ptr; detaching
		// it first prevents a double delete.
		if (frame) {
			/* The studio window belongs to the test, not to the frame it was lent to. */
			if (main)
				main->setParent(nullptr);
			frame.reset();
		}
		if (main)
			main->ClearFrontendApi();
		BTMessageBox::setPresenter({});
		ServiceState::instance()->clearSignIn();
		if (engineStarted)
			zoz_set_output_source(0, nullptr);
		if (sine)
			zoz_source_remove(sine);
		sine.reset();
		dockstest::MainWindowTest::TearDown();
		nginx.kill_now();
	}

	void signIn() { ASSERT_TRUE(SignInForTest()); }

	// Runs the event loop while it polls, so network replies and queued signals are handled, and
	// returns as soon as the condition holds.
	static bool Wait(const std::function<bool()> &condition, int ms = 15000)
	{
		return QTest::qWaitFor(condition, ms);
	}

	QJsonObject lives() { return standin->lives(); }

	// Paths are matched by their end: "/join" counts a POST to "/v2/streams/7/join", while
	// "/v2/streams" does not.
	int requestsTo(const QString &method, const QString &suffix)
	{
		return standin->requestsTo(suffix, method).size();
	}

	/* The studio's own stream button. */
	void press() { main->findChild<ZOZBasicControls *>()->streamButton->click(); }

	outtest::NginxRtmp nginx;
	bool engineStarted = false;
	ZOZSource sine;
	std::unique_ptr<StandinProcess> standin;
	std::unique_ptr<TavixBasic> frame;
	QStringList frameBoxes;
	QStringList frameReasons;
	// Records the studio's own boxes, apart from the frame's, which go to frameBoxes.
	dockstest::BoxRecorder studioBoxes;
};

TEST_F(LiveIngest, TheButtonCreatesTheLiveStreamsToItsIngestAndEndsIt)
{
	BasicOutputHandler *handler = main->outputHandler.get();
	press();
	/* Pressed again while the start runs: still one live. */
	press();
	ASSERT_TRUE(Wait([&] { return handler->streamingActive.load(); })) << nginx.error_log();
	EXPECT_FALSE(frame->StartPending());
	const QJsonArray live = lives().value("live").toArray();
	ASSERT_EQ(live.size(), 1);
	// Live keys can exceed 32 bits; toInt would return its default for such a value.
	const qint64 vodKey = live[0].toObject().value("vod_key").toInteger();
	const std::string key = live[0].toObject().value("stream_key").toString().toStdString();
	EXPECT_EQ(requestsTo("POST", "/v2/streams"), 1);
	EXPECT_EQ(requestsTo("POST", "/v2/sockets"), 1);
	EXPECT_EQ(requestsTo("POST", QString("/v2/streams/%1/join").arg(vodKey)), 1);

	/* A few seconds of live with the event loop running. */
	QTest::qWait(3000);
	press();
	ASSERT_TRUE(Wait([&] { return !handler->Active(); }, 20000));
	EXPECT_EQ(requestsTo("DELETE", QString("/v2/streams/%1").arg(vodKey)), 1);
	EXPECT_TRUE(lives().value("live").toArray().isEmpty());

	// The server is stopped before ffprobe reads the recording, so the file is no longer being
	// written.
	nginx.stop();
	outtest::ProbeResult received = outtest::ffprobe(nginx.recording(key));
	ASSERT_TRUE(received.ok) << nginx.error_log();
	const bool hasVideo = std::any_of(received.streams.begin(), received.streams.end(), [](const auto &stream) {
		return stream.codec_type == "video" && stream.codec_name == "h264";
	});
	EXPECT_TRUE(hasVideo);
	EXPECT_TRUE(frameBoxes.isEmpty()) << frameBoxes.join("\n").toStdString();
	EXPECT_EQ(studioBoxes.asked, 0) << studioBoxes.texts.join("\n").toStdString();
}

TEST_F(LiveIngest, AStartTheStudioRefusesEndsTheLiveAndSaysWhy)
{
	BasicOutputHandler *handler = main->outputHandler.get();
	/* What the settings dialog and the set-up wizard do while they are open. */
	main->SetOutputsAllowed(false);
	press();
	// The join comes after the live was created, so waiting for it proves that the refusal met a
	// start with a live to clean up.
	ASSERT_TRUE(Wait([&] { return requestsTo("POST", "/join") == 1; }));
	ASSERT_TRUE(Wait([&] { return !frame->StartPending(); }));
	EXPECT_FALSE(handler->streamingActive.load());
	EXPECT_EQ(frame->ChatClient(), nullptr);
	// The request that ends the live may still be under way when the start is no longer pending,
	// hence a wait and not a single look.
	EXPECT_TRUE(Wait([&] { return lives().value("live").toArray().isEmpty(); }))
		<< QJsonDocument(lives()).toJson().toStdString();
	ASSERT_EQ(frameBoxes.size(), 1) << frameBoxes.join("\n").toStdString();
	EXPECT_EQ(frameBoxes[0], QStringLiteral("방송시작 실패"));
	EXPECT_TRUE(frameReasons[0].contains(QStringLiteral("설정 창"))) << frameReasons[0].toStdString();

	/* Nothing is left stuck: with the window closed the next press goes live. */
	main->SetOutputsAllowed(true);
	frameBoxes.clear();
	press();
	ASSERT_TRUE(Wait([&] { return handler->streamingActive.load(); })) << nginx.error_log();
	EXPECT_EQ(lives().value("live").toArray().size(), 1);
	EXPECT_TRUE(frameBoxes.isEmpty()) << frameBoxes.join("\n").toStdString();
}

TEST_F(LiveIngest, AnUnreachableIngestLeavesNoLiveBehind)
{
	nginx.kill_now();
	BasicOutputHandler *handler = main->outputHandler.get();
	press();
	ASSERT_TRUE(Wait([&] { return requestsTo("POST", "/join") == 1; }));
	ASSERT_TRUE(Wait([&] { return !frame->StartPending(); }, 30000));
	EXPECT_FALSE(handler->streamingActive.load());
	EXPECT_TRUE(Wait([&] { return lives().value("live").toArray().isEmpty(); }))
		<< QJsonDocument(lives()).toJson().toStdString();
	// An empty live list would also fit a live that was never created; one destroyed entry shows
	// it was created and then ended.
	EXPECT_EQ(lives().value("destroyed").toArray().size(), 1);
	EXPECT_EQ(frame->ChatClient(), nullptr);
	/* The studio tells the host why its output stopped; the frame adds no box of its own. */
	EXPECT_TRUE(frameBoxes.isEmpty()) << frameBoxes.join("\n").toStdString();
}

} // namespace
