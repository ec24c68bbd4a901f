/* The multitrack set-up of the output handler: the pool task, the single UI-thread continuation on every path,
 * the future that follows the guard, the server setting's RTMP/RTMPS choice and the stream-dump settings. */

#include <QMenu>

#include "golive-fixture.hpp"

#include "app-test-util.hpp"
#include "output-test-fixture.hpp"
#include "app/ZOZApp.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "outputs/MultitrackVideoOutput.hpp"
#include "util/message-boxes.hpp"
#include "window/ZOZBasic.hpp"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

using golivetest::BoxRecorder;
using golivetest::FakeConfigServer;
using golivetest::PumpUntil;
using nlohmann::json;

namespace {

/* The main window with a profile configuration of the test's own. */
class ProfileWindow : public ZOZBasic {
public:
	// The pointer is borrowed. The fixture opens the config before it builds the window and closes
	// it only after the window is destroyed, and any other owner has to keep that order.
	explicit ProfileWindow(config_t *profile) : profile(profile) {}
	config_t *Config() const override { return profile; }

private:
	config_t *profile;
};

/* The base handler with inert outputs: only the multitrack set-up is exercised. */
struct TestHandler : BasicOutputHandler {
	using BasicOutputHandler::BasicOutputHandler;
	// Returns a default-constructed future with no shared state, so valid() is false and nothing
	// may wait on it. The tests never call it; they go to SetupMultitrackVideo directly.
	std::shared_future<void> SetupStreaming(zoz_service_t *, std::function<void(bool)>) override { return {}; }
	bool StartStreaming(zoz_service_t *) override { return false; }
	bool StartRecording() override { return false; }
	void Update() override {}
	void SetupOutputs() override {}
};

// The two endpoints differ in protocol and path, so a test can tell which one was picked from the
// resulting server address. The config_id comes back in the stream key as clientConfigId=cfg-9.
const char *const kLayout = R"({
	"meta": {"service": "IVS", "schema_version": "2024-06-04", "config_id": "cfg-9"},
	"ingest_endpoints": [
		{"protocol": "RTMP", "url_template": "rtmp://127.0.0.1:1/plain/{stream_key}"},
		{"protocol": "RTMPS", "url_template": "rtmps://127.0.0.1:1/secure/{stream_key}"}],
	"encoder_configurations": [{"type": "zoz_x264", "width": 320, "height": 240,
		"framerate": {"numerator": 30, "denominator": 1}, "settings": {"bitrate": 300}}],
	"audio_configurations": {"vozo": [{"codec": "aac", "track_id": 1, "channels": 2, "settings": {}}]}})";

class MultitrackSetupTest : public testing::Test {
protected:
	void SetUp() override
	{
		// Has to be on disk before InitGlobalConfig runs on the next line.
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		engine.start();
		ASSERT_TRUE(server.Ready());
		// Published under a bare name here but requested by the tests as "file/layout".
		server.Serve("layout", kLayout);

		profile = config_create(profileDir.file("basic.ini").c_str());
		ASSERT_NE(profile, nullptr);
		config_set_bool(profile, "Stream1", "MultitrackVideoMaximumAggregateBitrateAuto", true);
		config_set_bool(profile, "Stream1", "MultitrackVideoMaximumVideoTracksAuto", true);
		// StreamDumpSettingsFollowTheProfile compares only the literal "dump " prefix, so the part
		// expanded from the pattern may change from run to run.
		config_set_string(profile, "Output", "FilenameFormatting", "dump %CCYY");
		config_set_string(profile, "SimpleOutput", "FilePath", profileDir.path.c_str());

		// The handler is constructed on a reference to this window, so the window comes first here
		// and goes last in TearDown.
		main = std::make_unique<ProfileWindow>(profile);
		handler = std::make_unique<TestHandler>(*main);
		handler->multitrackVideo = std::make_unique<MultitrackVideoOutput>();
	}

	void TearDown() override
	{
		// Teardown runs against the order of SetUp: the handler refers to the window, and the
		// window to the profile. The condition of the pump never holds, so events get their 50 ms
		// to run while the engine and the profile still exist.
		handler.reset();
		main.reset();
		PumpUntil([]() { return false; }, 50);
		config_close(profile);
		engine.stop();
	}

	// The returned wrapper owns the service reference through Adopt. An empty url is stored as it
	// is, which is how the "no address" case is made.
	ZOZService Service(const std::string &url, const char *server_setting = "rtmp://127.0.0.1:1/custom",
			   const char *type = "rtmp_custom")
	{
		zoz_data_t *settings = zoz_data_create();
		zoz_data_set_string(settings, "server", server_setting);
		zoz_data_set_string(settings, "key", "user-key");
		zoz_data_set_string(settings, "multitrack_video_configuration_url", url.c_str());
		ZOZService service = ZOZService::Adopt(zoz_service_create(type, "test service", settings, nullptr));
		zoz_data_release(settings);
		return service;
	}

	/* Runs one set-up to its end; every continuation call is recorded. */
	struct Run {
		int calls = 0;
		// Three outcomes are possible: true, false or no value. No value is also the initial
		// state, so it means something only together with calls == 1.
		std::optional<bool> value;
		bool onUiThread = false;
		// Starts as true so that a continuation that never runs fails the check that expects
		// false.
		bool futureReadyInside = true;
		// Sampled straight after the call, before any event is processed; true means the path
		// finished without needing the event loop.
		bool readyAtReturn = false;
		bool finished = false;
	};
	Run Setup(zoz_service_t *service)
	{
		Run run;
		// The continuation has to look at a future that is assigned only when the call returns, so
		// both share one heap cell. If the continuation runs inside the call, the cell is still
		// empty, which is why the lambda asks valid() before wait_for().
		auto future = std::make_shared<std::shared_future<void>>();
		*future = handler->SetupMultitrackVideo(
			service, "ffmpeg_aac", 0, std::nullopt, [&run, future](std::optional<bool> value) {
				run.calls++;
				run.value = value;
				run.onUiThread = QThread::currentThread() == qApp->thread();
				run.futureReadyInside = future->valid() && future->wait_for(std::chrono::seconds(0)) ==
										   std::future_status::ready;
			});
		// There is no valid() check here: every path has to return a future with shared state, the
		// disabled one included.
		run.readyAtReturn = future->wait_for(std::chrono::seconds(0)) == std::future_status::ready;
		// Events are pumped instead of blocking on the future, because the continuation is posted
		// to this very thread and a blocking wait would keep it from ever running.
		run.finished = PumpUntil(
			[&]() { return future->wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
		/* Anything posted late would arrive within these turns. */
		for (int i = 0; i < 10; i++)
			QCoreApplication::processEvents();
		return run;
	}

	ScratchConfig config;
	outtest::OutputEngine engine;
	FakeConfigServer server;
	outtest::TempDir profileDir;
	// A plain pointer, closed by TearDown and not by a destructor.
	config_t *profile = nullptr;
	std::unique_ptr<ProfileWindow> main;
	std::unique_ptr<TestHandler> handler;
};

} // namespace

TEST_F(MultitrackSetupTest, ContinuationRunsOnceOnEveryPath)
{
	struct Case {
		const char *name;
		std::string url;
		const char *answer;
		bool enabled;
		// The value handed to the continuation. With the same server warning, "No" gives false and
		// "Yes" gives no value, the same result as when multitrack video is disabled.
		std::optional<bool> value;
		bool active;
		int boxes;
	};
	const Case cases[] = {
		{"disabled", "", "OK", false, std::nullopt, false, 0},
		{"no address", "", "OK", true, false, false, 1},
		{"warning, retry declined", server.Url("warning-empty").toStdString(), "No", true, false, false, 1},
		{"warning, retry accepted", server.Url("warning-empty").toStdString(), "Yes", true, std::nullopt, false,
		 1},
		{"cancelled in the service dialog", server.Url("unknown").toStdString(), "No", true, false, false, 1},
		{"layout ready", server.Url("file/layout").toStdString(), "OK", true, true, true, 0},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Disabled is expressed by the handler having no multitrackVideo object. Later enabled
		// cases create it again, so the rows do not depend on their order.
		if (!c.enabled)
			handler->multitrackVideo.reset();
		else if (!handler->multitrackVideo)
			handler->multitrackVideo = std::make_unique<MultitrackVideoOutput>();
		/* A previous case's prepared objects would make the output refuse. */
		if (handler->multitrackVideo) {
			ReleaseOutputObjectsLater(handler->multitrackVideo->TakeCurrent());
			ReleaseOutputObjectsLater(handler->multitrackVideo->TakeCurrentStreamDump());
		}

		// Has to exist before the set-up starts, since boxes open during it. A new recorder for
		// each case also starts its count from zero.
		BoxRecorder boxes(QString::fromUtf8(c.answer));
		ZOZService service = Service(c.url);
		Run run = Setup(service);

		EXPECT_TRUE(run.finished);
		// Checked along with the value, because a continuation that was never called would also
		// leave the value empty.
		EXPECT_EQ(run.calls, 1);
		EXPECT_EQ(run.value, c.value);
		EXPECT_TRUE(run.onUiThread);
		EXPECT_EQ(boxes.texts.size(), c.boxes);
		EXPECT_EQ(handler->multitrackVideoActive.load(), c.active);
		if (!c.enabled) {
			EXPECT_TRUE(run.readyAtReturn);
		} else {
			/* The posted continuation still holds the guard while it runs. */
			EXPECT_FALSE(run.futureReadyInside);
		}
		if (c.active) {
			EXPECT_TRUE(handler->startStreaming.Connected());
			EXPECT_TRUE(handler->stopStreaming.Connected());
		}
	}
}

TEST_F(MultitrackSetupTest, ServerSettingChoosesEndpoint)
{
	struct Case {
		const char *server;
		const char *expectedServer;
		const char *expectedKey;
	};
	const Case cases[] = {
		{"auto", "rtmp://127.0.0.1:1/plain", "user-key?clientConfigId=cfg-9"},
		{"auto-rtmps", "rtmps://127.0.0.1:1/secure", "user-key?clientConfigId=cfg-9"},
		{"rtmp://127.0.0.1:1/custom?secret=1", "rtmp://127.0.0.1:1/custom?secret=1",
		 "user-key?secret=1&clientConfigId=cfg-9"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.server);
		handler->multitrackVideo = std::make_unique<MultitrackVideoOutput>();
		ZOZService service = Service(server.Url("file/layout").toStdString(), c.server);
		ASSERT_TRUE(service);
		// Opened before the set-up so that the lines it logs are captured.
		LogCapture log;
		Run run = Setup(service);
		ASSERT_EQ(run.value, std::optional<bool>(true));

		ZOZOutput stream = handler->StreamingOutput();
		ASSERT_TRUE(stream);
		// The settings come with a reference that is released below; the service is only borrowed
		// from the output.
		zoz_data_t *settings = zoz_service_get_settings(zoz_output_get_service(stream));
		EXPECT_STREQ(zoz_data_get_string(settings, "server"), c.expectedServer);
		EXPECT_STREQ(zoz_data_get_string(settings, "key"), c.expectedKey);
		zoz_data_release(settings);
		// The test service has no "service" setting, so the log has no name to show.
		EXPECT_TRUE(log.Contains("service:               <unknown>"));
		/* Addresses are logged without their query. */
		EXPECT_FALSE(log.Contains("secret=1"));
	}
}

TEST_F(MultitrackSetupTest, StreamDumpSettingsFollowTheProfile)
{
	// SetUp leaves the dump switch unset, and null is how a disabled dump is reported.
	EXPECT_EQ(handler->StreamDumpSettings(), nullptr);

	struct Case {
		bool mp4;
		const char *extension;
	};
	for (const Case &c : {Case{false, ".flv"}, Case{true, ".mp4"}}) {
		SCOPED_TRACE(c.extension);
		config_set_bool(profile, "Stream1", "MultitrackVideoStreamDumpEnabled", true);
		config_set_bool(profile, "Stream1", "MultitrackVideoStreamDumpAsMP4", c.mp4);
		zoz_data_t *settings = handler->StreamDumpSettings();
		ASSERT_NE(settings, nullptr);
		std::string path = zoz_data_get_string(settings, "path");
		// Searching backwards from position 0 can match only at the very start, so this is a
		// starts-with test.
		EXPECT_EQ(path.rfind(profileDir.path + "/dump ", 0), 0u) << path;
		// Works for both rows because ".flv" and ".mp4" are each four characters long.
		EXPECT_EQ(path.substr(path.size() - 4), c.extension);
		EXPECT_EQ(zoz_data_get_bool(settings, "use_mp4"), c.mp4);
		EXPECT_STREQ(zoz_data_get_string(settings, "muxer_settings"), c.mp4 ? "write_encoder_info=1" : "");
		zoz_data_release(settings);
	}
}
