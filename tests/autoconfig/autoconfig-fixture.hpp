#pragma once

/* A main window on a scratch profile over the engine with its stream modules, a catalogue copy whose "Twitch" entry
 * sends its automatic server to a local address (an nginx RTMP server, or a slow relay in front of it), and helpers to
 * walk the wizard page by page as a user would. */

#include <QMenu>

#include "output-test-fixture.hpp"
#include "python-files.hpp"
#include "settings-fixture.hpp"
#include "slow-link.hpp"
#include "test-docks-fixture.hpp"

#include "components/UrlPushButton.hpp"
#include "dialogs/AutoConfig.hpp"
#include "util/message-boxes.hpp"
#include "window/ZOZBasic.hpp"

#include <util/config-file.h>
#include <zoz-encoder.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>

#include <functional>
#include <memory>

namespace autoconfigtest {

/* Runs the Qt event loop until `cond` holds or `timeoutMs` passed. */
inline bool ProcessUntil(const std::function<bool()> &cond, int timeoutMs = 60000)
{
	return outtest::wait_until(
		[&] {
			QCoreApplication::processEvents();
			return cond();
		},
		timeoutMs);
}

/* A stand-in hardware encoder: registered under the NVENC id so the wizard's hardware paths run; it never encodes. */
inline void RegisterFakeHardwareEncoder()
{
	zoz_encoder_info info = {};
	info.id = "ffmpeg_nvenc";
	info.type = ZOZ_ENCODER_VIDEO;
	info.codec = "h264";
	info.get_name = [](void *) { return "Fake hardware encoder"; };
	info.create = [](zoz_data_t *, zoz_encoder_t *) -> void * { return new int(0); };
	info.destroy = [](void *data) { delete static_cast<int *>(data); };
	info.encode = [](void *, encoder_frame *, encoder_packet *, bool *) { return false; };
	zoz_register_encoder(&info);
}

class WizardTest : public dockstest::MainWindowTest {
protected:
	/* Where the catalogue's "Twitch" automatic server points; empty keeps the shipped catalogue. */
	virtual std::string IngestUrl() { return {}; }
	/* The go-live configuration address of the catalogue's "Twitch"; empty for none. */
	virtual QString MultitrackConfigUrl() { return {}; }
	virtual bool WithHardwareEncoder() const { return false; }

	void StartEngine() override
	{
		settingstest::StartEngineAt720p(config.path().toUtf8().constData(), engineStarted);
		if (HasFatalFailure())
			return;
		std::string url = IngestUrl();
		if (!url.empty() || !MultitrackConfigUrl().isEmpty())
			WriteCatalogueCopy(QString::fromStdString(url.empty() ? "rtmp://127.0.0.1:1/live" : url));
		if (HasFatalFailure())
			return;
		settingstest::LoadSettingsModules();
		if (WithHardwareEncoder())
			RegisterFakeHardwareEncoder();
	}

	void StopEngine() override
	{
		if (engineStarted)
			zoz_shutdown();
	}

	void BuildWindow() override { main = std::make_unique<ZOZBasic>(); }

	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		profile = settingstest::OpenProfile(main.get(), config.path());
		ASSERT_NE(profile, nullptr);
		/* The pages show the en-US texts, as in the studio: texts that carry values are read as the user reads
		 * them. */
		if (QTStr("Basic.AutoConfig") == "Basic.AutoConfig") {
			ASSERT_TRUE(App()->InitLocale());
		}
		main->InitProfileEncoderDefaults();
		config_set_uint(profile, "Video", "BaseCX", 1280);
		config_set_uint(profile, "Video", "BaseCY", 720);
		config_set_uint(profile, "Video", "OutputCX", 1280);
		config_set_uint(profile, "Video", "OutputCY", 720);
		config_set_uint(profile, "Video", "FPSType", 0);
		config_set_string(profile, "Video", "FPSCommon", "30");
		config_set_uint(profile, "SimpleOutput", "VBitrate", 2500);
		/* Short measurements: the runs only have to show that each stage measures and chooses. */
		AutoConfigTestPage::TestDurations() = {1500, 3000, 1000};
	}

	void TearDown() override
	{
		wizard.reset();
		dockstest::MainWindowTest::TearDown();
	}

	/* The shipped catalogue with "Twitch" listing the automatic entry and `url` as its only server. */
	void WriteCatalogueCopy(const QString &url)
	{
		const QString shipped = QStringLiteral(PLUGIN_DATA_DIR "/rtmp-services");
		QFile source(shipped + "/services.json");
		ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << shipped.toStdString();
		QJsonObject catalogue = QJsonDocument::fromJson(source.readAll()).object();
		QJsonArray services = catalogue.value("services").toArray();
		for (int i = 0; i < services.size(); i++) {
			QJsonObject service = services[i].toObject();
			if (service.value("name").toString() != "Twitch")
				continue;
			service["servers"] = QJsonArray{QJsonObject{{"name", "Auto (recommended)"}, {"url", "auto"}},
							QJsonObject{{"name", "Local ingest"}, {"url", url}}};
			if (!MultitrackConfigUrl().isEmpty())
				service["multitrack_video_configuration_url"] = MultitrackConfigUrl();
			services[i] = service;
		}
		catalogue["services"] = services;

		const QString bin = config.path() + "/catalogue/bin";
		const QString data = config.path() + "/catalogue/data/rtmp-services";
		ASSERT_TRUE(QDir().mkpath(bin));
		ASSERT_TRUE(QDir().mkpath(data));
		ASSERT_TRUE(
			QFile::link(QStringLiteral(PLUGIN_MODULE_DIR "/rtmp-services.so"), bin + "/rtmp-services.so"));
		ASSERT_TRUE(QFile::link(shipped + "/locale", data + "/locale"));
		WriteTextFile(data + "/services.json", QJsonDocument(catalogue).toJson());
		std::string dataPattern = (config.path() + "/catalogue/data/%module%").toStdString();
		zoz_add_module_path(bin.toUtf8().constData(), dataPattern.c_str());
	}

	void Open()
	{
		wizard = std::make_unique<AutoConfig>(*main, main.get());
		wizard->resize(760, 560);
		wizard->show();
		QCoreApplication::processEvents();
	}

	AutoConfigStreamPage *StreamPage() { return wizard->streamPage; }
	AutoConfigVideoPage *VideoPage()
	{
		return static_cast<AutoConfigVideoPage *>(wizard->page(AutoConfig::VideoPage));
	}
	AutoConfigTestPage *TestPage() { return static_cast<AutoConfigTestPage *>(wizard->page(AutoConfig::TestPage)); }

	/* Picks an entry of `combo` by its text; false when there is none. */
	static bool Choose(QComboBox *combo, const QString &text)
	{
		int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (index == -1)
			return false;
		combo->setCurrentIndex(index);
		QCoreApplication::processEvents();
		return true;
	}

	/* Chooses the service list's show-all entry, which lists every catalogue service. */
	void ShowAllServices()
	{
		QComboBox *services = StreamPage()->ui->service;
		int index = services->findData(1);
		if (index == -1)
			return;
		services->setCurrentIndex(index);
		QCoreApplication::processEvents();
		services->hidePopup();
	}

	/* The video page set to a 1280 x 720 canvas at 30 fps. */
	void ChooseSmallVideo()
	{
		AutoConfigVideoPage *page = VideoPage();
		page->canvasRes->setCurrentIndex(page->canvasRes->findData(1280 * 65536 + 720));
		page->fps->setCurrentIndex(page->fps->findData((int)AutoConfig::FPSType::FPS30));
	}

	/* Presses Next (or Finish) as the user would. */
	void Press(QWizard::WizardButton which)
	{
		QAbstractButton *button = wizard->button(which);
		ASSERT_TRUE(button->isVisible() && button->isEnabled()) << "button " << which << " is not usable";
		button->click();
		QCoreApplication::processEvents();
	}

	/* Waits for the test page to end: true with the summary shown, false (with the failure text) otherwise. */
	bool WaitForResults(QString *failure = nullptr, int timeoutMs = 90000)
	{
		AutoConfigTestPage *page = TestPage();
		ProcessUntil(
			[&] {
				return page->Stage() == AutoConfigTestPage::TestStage::Done ||
				       page->ui->stackedWidget->currentIndex() == 2;
			},
			timeoutMs);
		if (failure)
			*failure = page->ui->errorLabel->text();
		return page->Stage() == AutoConfigTestPage::TestStage::Done;
	}

	/* The summary rows of the test page as "label=value" texts. */
	QStringList ResultRows()
	{
		QStringList rows;
		QFormLayout *form = TestPage()->findChild<QWidget *>("finishPage")->findChild<QFormLayout *>();
		for (QFormLayout *layout : TestPage()->findChildren<QFormLayout *>()) {
			if (layout->rowCount() > 0)
				form = layout;
		}
		for (int row = 0; form && row < form->rowCount(); row++) {
			auto *label = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::LabelRole)->widget());
			auto *value = qobject_cast<QLabel *>(form->itemAt(row, QFormLayout::FieldRole)->widget());
			rows << (label ? label->text() : QString()) + "=" + (value ? value->text() : QString());
		}
		return rows;
	}

	/* With TAVIX_AUTOCONFIG_SHOTS set, saves the wizard as it looks now as wizard-<name>.png in that folder. */
	void Shot(const char *name)
	{
		QString folder = qEnvironmentVariable("TAVIX_AUTOCONFIG_SHOTS");
		if (folder.isEmpty())
			return;
		QCoreApplication::processEvents();
		QDir().mkpath(folder);
		EXPECT_TRUE(wizard->grab().save(folder + "/wizard-" + name + ".png"));
	}

	QString BasicIni() const { return QString::fromStdString(main->GetCurrentProfile().path + "/basic.ini"); }
	QString ServiceJson() const { return QString::fromStdString(main->GetCurrentProfile().path + "/service.json"); }

	bool engineStarted = false;
	config_t *profile = nullptr;
	std::unique_ptr<AutoConfig> wizard;
	dockstest::BoxAnswerer boxes{QTStr("Yes"), true};
};

} // namespace autoconfigtest
