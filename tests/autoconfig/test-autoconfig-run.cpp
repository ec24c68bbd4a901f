/* The wizard end to end against a local nginx RTMP server: the bandwidth test publishes with the "?bandwidthtest" key,
 * measures and picks a bitrate the uplink carries (a lower one behind a slow relay), the encoder test finds a size and
 * rate this machine encodes in real time, and Finish writes them into basic.ini. */

#include "autoconfig-fixture.hpp"

#include <fstream>
#include <sstream>

using namespace autoconfigtest;

namespace {

class WizardRun : public WizardTest {
protected:
	/* The uplink's rate in bytes per second; 0 streams to nginx directly. */
	virtual size_t RelayRate() const { return 0; }

	std::string IngestUrl() override
	{
		if (!nginx.start()) {
			ADD_FAILURE() << nginx.error_log();
			return {};
		}
		if (RelayRate()) {
			relay = std::make_unique<outtest::SlowRelay>(nginx.port(), RelayRate());
			return relay->url();
		}
		return nginx.url();
	}

	void SetUp() override
	{
		std::string missing = outtest::nginx_missing_reason();
		if (missing.empty() && !settingstest::HavePython())
			missing = "python3 is not installed";
		if (!missing.empty())
			GTEST_SKIP() << missing;
		WizardTest::SetUp();
	}

	void TearDown() override
	{
		WizardTest::TearDown();
		relay.reset();
		nginx.kill_now();
	}

	/* Walks the wizard for streaming on Twitch (whose automatic server is the local address) with the bandwidth
	 * test, a 1280 x 720 canvas at 30 fps, until the tests end. */
	void RunStreamingWizard()
	{
		Open();
		Press(QWizard::NextButton);
		ChooseSmallVideo();
		Press(QWizard::NextButton);
		AutoConfigStreamPage::Form *ui = StreamPage()->ui.get();
		ASSERT_TRUE(Choose(ui->service, "Twitch"));
		ui->key->setText("live_wizard  ");
		ui->doBandwidthTest->setChecked(true);
		Shot("stream-twitch");
		Press(QWizard::NextButton);
		ASSERT_EQ(wizard->currentId(), AutoConfig::TestPage);
		/* Twitch allows 6000 kbit/s: the test starts there. */
		EXPECT_EQ(wizard->startingBitrate, 6000);
		ProcessUntil([&] { return !TestPage()->ui->subProgressLabel->text().isEmpty(); }, 20000);
		Shot("testing");
		/* The bandwidth stage's choice, before the encoder test caps it for the size it finds. */
		ProcessUntil([&] { return TestPage()->Stage() != AutoConfigTestPage::TestStage::Bandwidth; }, 60000);
		measuredBitrate = wizard->idealBitrate;
		QString failure;
		ASSERT_TRUE(WaitForResults(&failure)) << failure.toStdString() << "\n" << nginx.error_log();
		Shot("results");
	}

	outtest::NginxRtmp nginx;
	std::unique_ptr<outtest::SlowRelay> relay;
	int measuredBitrate = 0;
};

TEST_F(WizardRun, StreamingRunLandsInProfile)
{
	RunStreamingWizard();
	if (HasFatalFailure())
		return;

	/* The ingest saw the test key, trimmed and marked. */
	std::string log = nginx.error_log();
	EXPECT_NE(log.find("name='live_wizard' args='bandwidthtest'"), std::string::npos) << log;

	/* The loopback carries most of what Twitch allows; the encoder test then keeps at most what its size needs. */
	EXPECT_GE(measuredBitrate, 2500);
	EXPECT_LE(measuredBitrate, 6000);
	EXPECT_LE(wizard->idealBitrate, measuredBitrate);
	EXPECT_GT(wizard->idealBitrate, 0);
	EXPECT_EQ(wizard->server, "auto");
	/* A size and rate this machine encodes in real time at 30 fps. */
	EXPECT_EQ(wizard->idealFPSNum, 30);
	EXPECT_EQ(wizard->idealFPSDen, 1);
	EXPECT_GE(wizard->idealResolutionCY, 240);
	EXPECT_LE(wizard->idealResolutionCY, 720);
	EXPECT_EQ(wizard->streamingEncoder, AutoConfig::Encoder::x264);
	EXPECT_EQ(wizard->recordingEncoder, AutoConfig::Encoder::Stream);

	QStringList rows = ResultRows();
	EXPECT_TRUE(rows.contains(QTStr("Basic.Settings.Output.VideoBitrate") + "=" +
				  QString::number(wizard->idealBitrate)))
		<< rows.join(" | ").toStdString();
	EXPECT_TRUE(rows.contains(QTStr("Basic.Settings.Video.FPS") + "=30")) << rows.join(" | ").toStdString();

	int bitrate = wizard->idealBitrate;
	int cx = wizard->idealResolutionCX, cy = wizard->idealResolutionCY;
	Press(QWizard::FinishButton);
	wizard.reset();

	QJsonObject ini = settingstest::PythonReadIni(BasicIni());
	QJsonObject simple = ini["SimpleOutput"].toObject();
	QJsonObject video = ini["Video"].toObject();
	EXPECT_EQ(ini["Output"].toObject()["Mode"].toString(), "Simple");
	EXPECT_EQ(simple["VBitrate"].toString(), QString::number(bitrate));
	EXPECT_EQ(simple["StreamEncoder"].toString(), "x264");
	EXPECT_EQ(simple["RecQuality"].toString(), "Stream");
	EXPECT_EQ(video["BaseCX"].toString(), "1280");
	EXPECT_EQ(video["BaseCY"].toString(), "720");
	EXPECT_EQ(video["OutputCX"].toString(), QString::number(cx));
	EXPECT_EQ(video["OutputCY"].toString(), QString::number(cy));
	EXPECT_EQ(video["FPSType"].toString(), "0");
	EXPECT_EQ(video["FPSCommon"].toString(), "30");
	EXPECT_EQ(ini["Stream1"].toObject()["EnableMultitrackVideo"].toString(), "false");

	QJsonObject service = settingstest::PythonReadJson(ServiceJson());
	EXPECT_EQ(service["type"].toString(), "rtmp_common");
	EXPECT_EQ(service["settings"].toObject()["service"].toString(), "Twitch");
	EXPECT_EQ(service["settings"].toObject()["key"].toString(), "live_wizard  ");

	/* The engine runs with what was applied. */
	zoz_video_info ovi = {};
	ASSERT_TRUE(zoz_get_video_info(&ovi));
	EXPECT_EQ((int)ovi.output_width, cx);
	EXPECT_EQ((int)ovi.output_height, cy);
	EXPECT_EQ(ovi.fps_num, 30u);
}

class WizardRunSlowUplink : public WizardRun {
protected:
	/* 1000 kbit/s. */
	size_t RelayRate() const override { return 125000; }
};

TEST_F(WizardRunSlowUplink, PicksBitrateTheUplinkCarries)
{
	RunStreamingWizard();
	if (HasFatalFailure())
		return;
	EXPECT_GT(relay->forwarded(), 0u);
	/* Below the 1000 kbit/s of the link (70 % of what got through), far below the 6000 it started from. The relay
	 * carries less than its rate when a busy machine leaves its thread waiting (a two-core CI run got 266 kbit/s
	 * through), so the floor only says that something was measured. */
	EXPECT_GT(measuredBitrate, 100);
	EXPECT_LT(measuredBitrate, 1100);
	EXPECT_LE(wizard->idealBitrate, measuredBitrate);
	Press(QWizard::FinishButton);
	QJsonObject ini = settingstest::PythonReadIni(BasicIni());
	int saved = ini["SimpleOutput"].toObject()["VBitrate"].toString().toInt();
	EXPECT_GT(saved, 0);
	EXPECT_LE(saved, measuredBitrate);
}

TEST_F(WizardRun, NoReachableServerFails)
{
	Open();
	wizard->type = AutoConfig::Type::Streaming;
	wizard->customServer = true;
	wizard->server = "rtmp://127.0.0.1:1/live";
	wizard->serverName = wizard->server;
	wizard->key = "k";
	wizard->bandwidthTest = true;
	wizard->setStartId(AutoConfig::TestPage);
	wizard->restart();
	QString failure;
	EXPECT_FALSE(WaitForResults(&failure));
	EXPECT_EQ(failure, QTStr("Basic.AutoConfig.TestPage.TestingBandwidth.ConnectFailed"));
	EXPECT_FALSE(wizard->button(QWizard::FinishButton)->isEnabled());
	Shot("failure");
	/* The video the test took over is back. */
	zoz_video_info ovi = {};
	ASSERT_TRUE(zoz_get_video_info(&ovi));
	EXPECT_EQ(ovi.output_width, 1280u);
}

TEST_F(WizardRun, RecordingRunKeepsStreamSettings)
{
	Open();
	wizard->findChild<QRadioButton *>("prioritizeRecording")->click();
	Press(QWizard::NextButton);
	ChooseSmallVideo();
	Press(QWizard::NextButton);
	ASSERT_EQ(wizard->currentId(), AutoConfig::TestPage);
	QString failure;
	ASSERT_TRUE(WaitForResults(&failure)) << failure.toStdString();
	EXPECT_EQ(wizard->recordingEncoder, AutoConfig::Encoder::x264);
	EXPECT_EQ(wizard->recordingQuality, AutoConfig::Quality::High);
	EXPECT_GE(wizard->idealResolutionCY, 240);
	EXPECT_LE(wizard->idealResolutionCY, 720);
	Press(QWizard::FinishButton);
	EXPECT_FALSE(QFile::exists(ServiceJson()));
	QJsonObject ini = settingstest::PythonReadIni(BasicIni());
	EXPECT_EQ(ini["SimpleOutput"].toObject()["RecEncoder"].toString(), "x264");
	EXPECT_EQ(ini["SimpleOutput"].toObject()["RecQuality"].toString(), "Small");
	EXPECT_EQ(ini["SimpleOutput"].toObject()["VBitrate"].toString(), "2500");
}

} // namespace
