/* Next on the stream page for Twitch with multitrack video asks the go-live configuration service (a local fake over
 * HTTPS) which ingest servers and bitrates multitrack streaming would use. */

#include "autoconfig-fixture.hpp"
#include "golive-fixture.hpp"

using namespace autoconfigtest;

namespace {

class WizardProbe : public WizardTest {
protected:
	bool WithHardwareEncoder() const override { return true; }
	QString MultitrackConfigUrl() override { return server.Ready() ? server.Url("file/probe") : QString(); }

	void SetUp() override
	{
		if (!settingstest::HavePython())
			GTEST_SKIP() << "python3 is not installed";
		ASSERT_TRUE(server.Ready());
		WizardTest::SetUp();
	}

	/* Twitch with multitrack video ticked, then Next's checks; false when the page refused. */
	bool Validate()
	{
		AutoConfigStreamPage::Form *ui = StreamPage()->ui.get();
		if (!Choose(ui->service, "Twitch"))
			return false;
		ui->key->setText("live_probe");
		ui->doBandwidthTest->setChecked(true);
		ui->useMultitrackVideo->setChecked(true);
		return StreamPage()->validatePage();
	}

	golivetest::FakeConfigServer server;
};

TEST_F(WizardProbe, ConfigurationGivesServersAndBitrate)
{
	server.Serve("probe", R"({
		"ingest_endpoints": [
			{"protocol": "RTMP", "url_template": "rtmp://127.0.0.1:1935/app/{stream_key}"},
			{"protocol": "RTMPS", "url_template": "rtmps://127.0.0.1:443/app"},
			{"protocol": "SRT", "url_template": "srt://127.0.0.1:9000/{stream_key}"}
		],
		"encoder_configurations": [
			{"type": "obs_x264", "width": 1920, "height": 1080, "settings": {"bitrate": 6000}},
			{"type": "obs_x264", "width": 1280, "height": 720, "settings": {"bitrate": 3000}},
			{"type": "obs_x264", "width": 852, "height": 480, "settings": {"bitrate": 1500}},
			{"type": "obs_x264", "width": 640, "height": 360, "settings": {"bitrate": 2500.0}}
		]})");
	Open();
	ASSERT_TRUE(StreamPage()->ui->useMultitrackVideo->isEnabled());
	ASSERT_TRUE(Validate());
	EXPECT_TRUE(wizard->testMultitrackVideo);
	EXPECT_TRUE(wizard->multitrackVideoActive);
	EXPECT_EQ(wizard->multitrackTargetBitrate.value_or(0), 10500);
	EXPECT_EQ(wizard->startingBitrate, 10500);
	EXPECT_EQ(wizard->idealBitrate, 10500);
	ASSERT_EQ(wizard->serviceConfigServers.size(), 2u);
	EXPECT_EQ(wizard->serviceConfigServers[0].address, "rtmp://127.0.0.1:1935/app");
	EXPECT_EQ(wizard->serviceConfigServers[1].address, "rtmps://127.0.0.1:443/app");
	/* The key went to the configuration service. */
	EXPECT_TRUE(server.Received("file/probe").contains("live_probe"));

	/* Pressing Next again does not test the servers twice. */
	ASSERT_TRUE(Validate());
	EXPECT_EQ(wizard->serviceConfigServers.size(), 2u);

	/* Unticking multitrack video drops what the probe found. */
	StreamPage()->ui->useMultitrackVideo->setChecked(false);
	ASSERT_TRUE(StreamPage()->validatePage());
	EXPECT_FALSE(wizard->multitrackVideoActive);
	EXPECT_FALSE(wizard->multitrackTargetBitrate.has_value());
	EXPECT_TRUE(wizard->serviceConfigServers.empty());
}

TEST_F(WizardProbe, FailingConfigurationStillAdvances)
{
	server.Serve("probe", "this is not json");
	Open();
	EXPECT_TRUE(Validate());
	EXPECT_FALSE(wizard->multitrackVideoActive);
	EXPECT_TRUE(wizard->serviceConfigServers.empty());
	EXPECT_EQ(wizard->startingBitrate, 6000);
}

} // namespace
