/* The wizard's pages against the shipped catalogue: what it reads from the profile, the page flow, what Next on the
 * stream page puts into the record, the hardware paths with a stand-in hardware encoder, and what Finish and Cancel
 * write. */

#include "autoconfig-fixture.hpp"

#include <QScreen>
#include <QTest>

using namespace autoconfigtest;

namespace {

class WizardPages : public WizardTest {};

TEST_F(WizardPages, OpensFromProfileWithoutServiceFile)
{
	Open();
	AutoConfigStreamPage::Form *ui = StreamPage()->ui.get();
	EXPECT_TRUE(wizard->serviceName.empty());
	EXPECT_TRUE(wizard->key.empty());
	EXPECT_FALSE(wizard->customServer);
	/* No hardware encoder on this machine: no hardware choice, no multitrack video. */
	EXPECT_FALSE(wizard->hardwareEncodingAvailable);
	EXPECT_EQ(ui->preferHardware, nullptr);
	EXPECT_EQ(StreamPage()->findChild<QCheckBox *>("preferHardware"), nullptr);
	EXPECT_FALSE(ui->useMultitrackVideo->isChecked());
	EXPECT_EQ(ui->bitrate->value(), 2500);
	EXPECT_TRUE(wizard->twitchAuto);
	EXPECT_TRUE(wizard->amazonIVSAuto);
	EXPECT_EQ(wizard->baseResolutionCX, 1280);
	EXPECT_EQ(ui->service->itemData(0).toInt(), 2);
	EXPECT_EQ(ui->service->itemData(ui->service->count() - 1).toInt(), 1);

	/* Outputs stay off while the wizard is open and come back with Cancel, which writes nothing. */
	EXPECT_GT(main->outputsDisabledCount, 0);
	QByteArray before = ReadTextFile(BasicIni());
	wizard->reject();
	wizard.reset();
	EXPECT_EQ(main->outputsDisabledCount, 0);
	EXPECT_FALSE(QFile::exists(ServiceJson()));
	EXPECT_EQ(ReadTextFile(BasicIni()), before);
}

TEST_F(WizardPages, SavedServicesAreSelected)
{
	WriteTextFile(ServiceJson(), R"({"type": "rtmp_custom", "settings": {"server": "rtmp://127.0.0.1:1935/live",
		"key": "abc"}})");
	Open();
	AutoConfigStreamPage::Form *ui = StreamPage()->ui.get();
	EXPECT_TRUE(wizard->customServer);
	EXPECT_EQ(ui->service->currentData().toInt(), 2);
	EXPECT_EQ(ui->customServer->text(), "rtmp://127.0.0.1:1935/live");
	EXPECT_EQ(ui->key->text(), "abc");
	/* The custom entry marks the key label with the help icon and hides the region box. */
	EXPECT_TRUE(ui->streamKeyLabel->text().contains("<img"));
	EXPECT_FALSE(ui->region->isVisibleTo(StreamPage()));
	wizard.reset();

	/* A saved service the catalogue does not list comes first, without item data, and is selected. */
	WriteTextFile(ServiceJson(), R"({"type": "rtmp_common", "settings": {"service": "Gone <b>TV</b>",
		"server": "rtmp://x", "key": "k"}})");
	Open();
	ui = StreamPage()->ui.get();
	EXPECT_EQ(ui->service->currentIndex(), 0);
	EXPECT_EQ(ui->service->currentText(), "Gone <b>TV</b>");
	EXPECT_FALSE(ui->service->currentData().isValid());
	/* The name reaches the rich-text note only escaped. */
	EXPECT_FALSE(ui->multitrackVideoInfo->text().contains("<b>"));
}

TEST_F(WizardPages, PageFlowByPurpose)
{
	Open();
	Shot("start");
	EXPECT_EQ(wizard->currentId(), AutoConfig::StartPage);
	Press(QWizard::NextButton);
	EXPECT_EQ(wizard->currentId(), AutoConfig::VideoPage);
	Shot("video");
	EXPECT_EQ(VideoPage()->nextId(), AutoConfig::StreamPage);
	wizard->back();
	wizard->findChild<QRadioButton *>("prioritizeRecording")->click();
	EXPECT_EQ(wizard->type, AutoConfig::Type::Recording);
	Press(QWizard::NextButton);
	EXPECT_EQ(VideoPage()->nextId(), AutoConfig::TestPage);

	/* The frame-rate choice sets or clears the specific rate. */
	VideoPage()->fps->setCurrentIndex(VideoPage()->fps->findData((int)AutoConfig::FPSType::FPS60));
	VideoPage()->validatePage();
	EXPECT_EQ(wizard->specificFPSNum, 60);
	EXPECT_FALSE(wizard->preferHighFPS);
	VideoPage()->fps->setCurrentIndex(VideoPage()->fps->findData((int)AutoConfig::FPSType::PreferHighFPS));
	VideoPage()->validatePage();
	EXPECT_EQ(wizard->specificFPSNum, 0);
	EXPECT_EQ(wizard->specificFPSDen, 0);
	EXPECT_TRUE(wizard->preferHighFPS);
	/* The current canvas comes first; 1920x1080 and 1280x720 are always offered. */
	EXPECT_EQ(VideoPage()->canvasRes->itemData(0).toInt(), 1280 * 65536 + 720);
	EXPECT_NE(VideoPage()->canvasRes->findText("1920x1080"), -1);
	/* The use-current entry names the rate the studio runs at. */
	EXPECT_EQ(VideoPage()->fps->itemData(2).toInt(), (int)AutoConfig::FPSType::UseCurrent);
	EXPECT_NE(VideoPage()->fps->itemText(2).indexOf("30"), -1) << VideoPage()->fps->itemText(2).toStdString();
}

TEST_F(WizardPages, StreamPageLayoutAndCompleteness)
{
	Open();
	AutoConfigStreamPage *page = StreamPage();
	AutoConfigStreamPage::Form *ui = page->ui.get();
	ASSERT_TRUE(Choose(ui->service, "Tavix"));
	ui->key->clear();
	EXPECT_FALSE(page->isComplete());
	ui->key->setText("live_1");
	EXPECT_TRUE(page->isComplete());
	/* With the bandwidth test the server and bitrate rows are hidden; without it both show. */
	EXPECT_TRUE(ui->doBandwidthTest->isChecked());
	EXPECT_FALSE(ui->serverStackedWidget->isVisibleTo(page));
	EXPECT_FALSE(ui->bitrate->isVisibleTo(page));
	ui->doBandwidthTest->setChecked(false);
	EXPECT_TRUE(ui->serverStackedWidget->isVisibleTo(page));
	EXPECT_TRUE(ui->bitrate->isVisibleTo(page));
	EXPECT_TRUE(ui->moreInfoButton->isVisibleTo(page));
	EXPECT_EQ(ui->moreInfoButton->targetUrl().toString(), "https://www.tavix.invalid/help/broadcast");

	/* A custom server needs an address, not a key. */
	ui->service->setCurrentIndex(0);
	ui->key->clear();
	EXPECT_FALSE(page->isComplete());
	ui->customServer->setText("rtmp://127.0.0.1/live");
	EXPECT_TRUE(page->isComplete());
	/* A server on the configured delivery domain leads to the configured producer page; unset, the link stays the
	 * custom server's. */
	config_t *links = App()->GetAppConfig();
	const QUrl customLink = ui->streamKeyButton->targetUrl();
	ui->customServer->setText("rtmps://live-api-s.fbcdn.net:443/rtmp/");
	EXPECT_EQ(ui->streamKeyButton->targetUrl(), customLink);
	config_set_string(links, "Links", "FacebookCdnDomain", "fbcdn.net");
	config_set_string(links, "Links", "FacebookProducerPage", "https://www.facebook.com/live/producer");
	ui->customServer->setText("rtmps://live-api-s.fbcdn.net:443/rtmp");
	EXPECT_EQ(ui->streamKeyButton->targetUrl().toString(), "https://www.facebook.com/live/producer");
	config_remove_value(links, "Links", "FacebookCdnDomain");
	config_remove_value(links, "Links", "FacebookProducerPage");

	/* Show all lists every service sorted, without the show-all entry, and keeps the service chosen before. */
	ASSERT_TRUE(Choose(ui->service, "Twitch"));
	ui->service->setCurrentIndex(ui->service->count() - 1);
	QCoreApplication::processEvents();
	ui->service->hidePopup();
	EXPECT_EQ(ui->service->findData(1), -1);
	EXPECT_NE(ui->service->findText("Amazon IVS"), -1);
	EXPECT_EQ(ui->service->currentText(), "Twitch");

	/* On its page, the multitrack note is as tall as its wrapped lines at the width it is given. */
	Press(QWizard::NextButton);
	Press(QWizard::NextButton);
	ASSERT_EQ(wizard->currentId(), AutoConfig::StreamPage);
	ui->key->setText("live_1");
	QCoreApplication::processEvents();
	ASSERT_TRUE(ui->multitrackVideoInfo->isVisible());
	EXPECT_GE(ui->multitrackVideoInfo->height(),
		  ui->multitrackVideoInfo->heightForWidth(ui->multitrackVideoInfo->width()));
	EXPECT_GT(ui->multitrackVideoInfo->width(), ui->useMultitrackVideo->width());
	Shot("stream");

	ASSERT_TRUE(Choose(ui->service, "Dacast"));
	EXPECT_EQ(ui->streamKeyLabel->text(), QTStr("Basic.AutoConfig.StreamPage.EncoderKey"));
}

/* The offscreen platform opens no browser, as a desktop without one: the link buttons say so. */
TEST_F(WizardPages, LinkButtonsSayWhenNoBrowserOpens)
{
	Open();
	AutoConfigStreamPage::Form *ui = StreamPage()->ui.get();
	ASSERT_TRUE(Choose(ui->service, "Tavix"));
	Press(QWizard::NextButton);
	Press(QWizard::NextButton);
	ASSERT_EQ(wizard->currentId(), AutoConfig::StreamPage);
	ui->doBandwidthTest->setChecked(false);
	for (UrlPushButton *button : {ui->streamKeyButton, ui->moreInfoButton}) {
		SCOPED_TRACE(button->objectName().toStdString());
		ASSERT_TRUE(button->isVisible());
		ASSERT_FALSE(button->targetUrl().isEmpty());
		const int before = boxes.asked;
		QTest::mouseClick(button, Qt::LeftButton);
		ASSERT_TRUE(ProcessUntil([&] { return boxes.asked > before; }, 5000))
			<< "nothing said that no browser opened";
		EXPECT_EQ(boxes.asked, before + 1);
		EXPECT_EQ(boxes.titles.last(), QTStr("WebLink.OpenFailed.Title"));
		EXPECT_EQ(boxes.texts.last(), QTStr("WebLink.OpenFailed.Text").arg(button->targetUrl().toString()));
	}
}

struct ValidationCase {
	const char *name;
	const char *service; /* null: the custom entry */
	bool bandwidthTest;
	int bitrate;
	int wantBitrate;
	bool wantWarning;
	AutoConfig::Service wantKind;
};

TEST_F(WizardPages, NextOnStreamPageFillsRecord)
{
	const ValidationCase cases[] = {
		{"twitch test", "Twitch", true, 2500, 6000, false, AutoConfig::Service::Twitch},
		{"twitch capped", "Twitch", false, 9000, 6000, false, AutoConfig::Service::Twitch},
		{"ivs test", "Amazon IVS", true, 2500, 8500, false, AutoConfig::Service::AmazonIVS},
		{"listed other", "Tavix", true, 2500, 8000, true, AutoConfig::Service::Other},
		{"listed no test", "Tavix", false, 3000, 3000, false, AutoConfig::Service::Other},
		{"custom test", nullptr, true, 2500, 10000, true, AutoConfig::Service::Other},
	};
	Open();
	AutoConfigStreamPage::Form *ui = StreamPage()->ui.get();
	ShowAllServices();
	for (const ValidationCase &c : cases) {
		SCOPED_TRACE(c.name);
		if (c.service)
			ASSERT_TRUE(Choose(ui->service, c.service));
		else
			ui->service->setCurrentIndex(0);
		ui->customServer->setText(" rtmp://127.0.0.1:1935/live ");
		ui->key->setText("key_1");
		ui->doBandwidthTest->setChecked(c.bandwidthTest);
		ui->bitrate->setValue(c.bitrate);
		/* A multitrack result of an earlier visit does not survive the next press. */
		wizard->multitrackVideoActive = true;
		wizard->multitrackTargetBitrate = 1234;
		wizard->serviceConfigServers.push_back({"old", "rtmp://old"});
		int asked = boxes.asked;
		EXPECT_TRUE(StreamPage()->validatePage());
		EXPECT_EQ(boxes.asked - asked, c.wantWarning ? 1 : 0);
		EXPECT_EQ(wizard->startingBitrate, c.wantBitrate);
		EXPECT_EQ(wizard->idealBitrate, c.wantBitrate);
		EXPECT_EQ(wizard->service, c.wantKind);
		EXPECT_EQ(wizard->bandwidthTest, c.bandwidthTest);
		EXPECT_EQ(wizard->key, "key_1");
		EXPECT_FALSE(wizard->multitrackVideoActive);
		EXPECT_FALSE(wizard->multitrackTargetBitrate.has_value());
		EXPECT_TRUE(wizard->serviceConfigServers.empty());
		if (!c.service) {
			EXPECT_TRUE(wizard->customServer);
			EXPECT_EQ(wizard->server, "rtmp://127.0.0.1:1935/live");
		}
	}

	/* Declining the warning keeps the user on the page. */
	ASSERT_TRUE(Choose(ui->service, "Tavix"));
	ui->doBandwidthTest->setChecked(true);
	boxes.AnswerWith(QTStr("No"));
	EXPECT_FALSE(StreamPage()->validatePage());
}

TEST_F(WizardPages, VirtualCamResultsAndFinishWithoutStream)
{
	Open();
	wizard->type = AutoConfig::Type::VirtualCam;
	wizard->setStartId(AutoConfig::TestPage);
	wizard->restart();
	QCoreApplication::processEvents();
	/* No test runs: the canvas at 30 fps, Finish at once. */
	EXPECT_TRUE(TestPage()->isComplete());
	EXPECT_EQ(wizard->idealResolutionCX, 1280);
	EXPECT_EQ(wizard->idealFPSNum, 30);
	QStringList rows = ResultRows();
	EXPECT_EQ(rows.size(), 4) << rows.join(" | ").toStdString();
	EXPECT_FALSE(rows.join("|").contains(QTStr("Basic.AutoConfig.TestPage.Result.RecordingEncoder")));
	Shot("results-vcam");
	Press(QWizard::FinishButton);
	EXPECT_FALSE(QFile::exists(ServiceJson()));
	QJsonObject ini = settingstest::PythonReadIni(BasicIni());
	EXPECT_EQ(ini["Output"].toObject()["Mode"].toString(), "Simple");
	EXPECT_EQ(ini["Video"].toObject()["FPSCommon"].toString(), "30");
	EXPECT_EQ(ini["SimpleOutput"].toObject()["VBitrate"].toString(), "2500");
}

TEST_F(WizardPages, SavedMultitrackLimits)
{
	struct Case {
		std::optional<int> target, maximum;
		const char *wantAuto;
		const char *wantMaximum;
	} cases[] = {
		{10000, 9000, "true", ""}, /* exactly 0.9 of the target */
		{10000, 8999, "false", "8999"},
		{std::nullopt, 5000, "false", "5000"},
		{std::nullopt, std::nullopt, "", ""},
	};
	Open();
	for (const Case &c : cases) {
		config_remove_value(profile, "Stream1", "MultitrackVideoMaximumAggregateBitrateAuto");
		config_remove_value(profile, "Stream1", "MultitrackVideoMaximumAggregateBitrate");
		wizard->multitrackTargetBitrate = c.target;
		wizard->multitrackVideoBitrate = c.maximum;
		wizard->serviceName = "Tavix";
		wizard->idealBitrate = 4000;
		wizard->SaveStreamSettings();
		ASSERT_EQ(config_save(profile), 0);
		QJsonObject stream = settingstest::PythonReadIni(BasicIni())["Stream1"].toObject();
		EXPECT_EQ(stream["MultitrackVideoMaximumAggregateBitrateAuto"].toString(), c.wantAuto);
		EXPECT_EQ(stream["MultitrackVideoMaximumAggregateBitrate"].toString(), c.wantMaximum);
		EXPECT_EQ(stream["MultitrackVideoTargetBitrate"].toString(),
			  c.target ? QString::number(*c.target) : QString());
	}
	/* The service file holds the key: only its owner reads it. */
	QFile::Permissions permissions = QFile::permissions(ServiceJson());
	EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::ReadOther));
	QJsonObject saved = settingstest::PythonReadJson(ServiceJson());
	EXPECT_EQ(saved["settings"].toObject()["service"].toString(), "Tavix");
	EXPECT_EQ(QString::fromUtf8(config_get_string(profile, "SimpleOutput", "VBitrate")), "4000");
}

class HardwarePages : public WizardTest {
protected:
	bool WithHardwareEncoder() const override { return true; }
};

TEST_F(HardwarePages, HardwareChoiceWithoutEncoding)
{
	Open();
	AutoConfigStreamPage::Form *ui = StreamPage()->ui.get();
	EXPECT_TRUE(wizard->nvencAvailable);
	ASSERT_NE(ui->preferHardware, nullptr);
	EXPECT_TRUE(ui->preferHardware->isChecked());

	Press(QWizard::NextButton);
	ChooseSmallVideo();
	Press(QWizard::NextButton);
	ASSERT_TRUE(Choose(ui->service, "Tavix"));
	ui->key->setText("key_hw");
	ui->doBandwidthTest->setChecked(false);
	ui->bitrate->setValue(6000);
	Press(QWizard::NextButton);
	QString failure;
	ASSERT_TRUE(WaitForResults(&failure)) << failure.toStdString();
	/* The hardware estimate chose the size: no software test ran. */
	EXPECT_EQ(wizard->streamingEncoder, AutoConfig::Encoder::NVENC);
	EXPECT_EQ(wizard->recordingEncoder, AutoConfig::Encoder::NVENC);
	EXPECT_EQ(wizard->recordingQuality, AutoConfig::Quality::High);
	EXPECT_EQ(wizard->idealResolutionCY, 720);
	EXPECT_EQ(wizard->idealFPSNum, 30);
	EXPECT_EQ(wizard->idealBitrate, 6000);
	Press(QWizard::FinishButton);
	QJsonObject ini = settingstest::PythonReadIni(BasicIni());
	EXPECT_EQ(ini["SimpleOutput"].toObject()["StreamEncoder"].toString(), "nvenc");
	EXPECT_EQ(ini["SimpleOutput"].toObject()["RecEncoder"].toString(), "nvenc");
	EXPECT_EQ(ini["SimpleOutput"].toObject()["RecQuality"].toString(), "Small");
}

} // namespace

/* What of the page shown lacks room: each text that does not get the height it needs at its width, each of the
 * wizard's buttons squeezed or over the page, and the wizard reaching past the screen (fresh fonts wrap where the
 * developer's did not). Empty when everything has its room. */
static QStringList WhatLacksRoom(AutoConfig *wizard)
{
	QStringList lacking;
	QWizardPage *page = wizard->currentPage();
	if (!page)
		return {QStringLiteral("no page shown")};
	for (QLabel *label : page->findChildren<QLabel *>()) {
		if (!label->isVisible() || label->text().isEmpty())
			continue;
		const int needed =
			label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
		if (label->height() < needed)
			lacking << QStringLiteral("\"%1\" is cut (%2 of %3 pixels high)")
					   .arg(label->text())
					   .arg(label->height())
					   .arg(needed);
	}
	/* A check box or radio button narrower than its text cuts the text off at its edge. */
	for (QAbstractButton *button : page->findChildren<QAbstractButton *>()) {
		if (!button->isVisible() ||
		    !(qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)))
			continue;
		if (button->width() < button->sizeHint().width())
			lacking << QStringLiteral("\"%1\" is cut (%2 of %3 pixels wide)")
					   .arg(button->text())
					   .arg(button->width())
					   .arg(button->sizeHint().width());
	}
	const int pageBottom = page->mapTo(wizard, QPoint(0, page->height())).y();
	for (QWizard::WizardButton which :
	     {QWizard::BackButton, QWizard::NextButton, QWizard::FinishButton, QWizard::CancelButton}) {
		QAbstractButton *button = wizard->button(which);
		if (!button->isVisible())
			continue;
		if (button->height() < button->sizeHint().height())
			lacking << QStringLiteral("\"%1\" is squeezed").arg(button->text());
		if (button->mapTo(wizard, QPoint(0, 0)).y() < pageBottom)
			lacking << QStringLiteral("\"%1\" lies over the page").arg(button->text());
	}
	const QRect frame = wizard->frameGeometry();
	if (!wizard->screen()->availableGeometry().contains(frame))
		lacking << QStringLiteral("the wizard at %1,%2 %3x%4 reaches past the screen")
				   .arg(frame.x())
				   .arg(frame.y())
				   .arg(frame.width())
				   .arg(frame.height());
	return lacking;
}

/* Gives the wizard time to fit itself (a window manager applies its resizing when it can), then expects everything
 * on the page shown to have its room. */
static void ExpectRoomForEverything(AutoConfig *wizard, const char *what)
{
	ProcessUntil([wizard] { return WhatLacksRoom(wizard).isEmpty(); }, 10000);
	const QStringList lacking = WhatLacksRoom(wizard);
	EXPECT_TRUE(lacking.isEmpty()) << what << ": " << lacking.join(QStringLiteral("; ")).toStdString();
}

TEST_F(WizardPages, EveryPageGivesItsTextsAndButtonsTheirRoom)
{
	wizard = std::make_unique<AutoConfig>(*main, main.get());
	/* Narrower and lower than the pages need: the texts wrap onto more lines than the window has room for. */
	wizard->resize(420, 300);
	wizard->show();
	ExpectRoomForEverything(wizard.get(), "start page");

	/* A custom server chosen on the stream page: the key's label gains a help icon, the field column narrows. */
	Press(QWizard::NextButton);
	Press(QWizard::NextButton);
	ASSERT_EQ(wizard->currentId(), AutoConfig::StreamPage);
	ExpectRoomForEverything(wizard.get(), "stream page");
	StreamPage()->ui->service->setCurrentIndex(0);
	ExpectRoomForEverything(wizard.get(), "custom server");

	/* The recording run's results: five rows between two paragraphs. */
	wizard->type = AutoConfig::Type::Recording;
	wizard->setStartId(AutoConfig::TestPage);
	wizard->restart();
	QString failure;
	ASSERT_TRUE(WaitForResults(&failure)) << failure.toStdString();
	ExpectRoomForEverything(wizard.get(), "results");
	Shot("results-narrow");
}
