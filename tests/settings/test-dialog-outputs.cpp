/* The dialog's stream and output choices as the engine then uses them: a destination chosen on the stream page (a
 * catalogue service and one of its servers, or a custom server) with a typed key is what service.json holds and what
 * Start Streaming on the Controls dock sends to a local RTMP server; the advanced output page's encoder, recording,
 * audio track and replay buffer choices are what the encoders and outputs get and what the next recording holds. */

/* Before the window headers, which use menus without including them. */
#include <QMenu>

#include "output-test-fixture.hpp"
#include "python-files.hpp"
#include "settings-fixture.hpp"
#include "test-docks-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "outputs/AdvancedOutput.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "settings/ZOZBasicSettings.hpp"
#include "window/ZOZBasic.hpp"
#include "window/ZOZBasicControls.hpp"

#include "ui_ZOZBasicSettings.h"

#include <util/config-file.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

/* The catalogue service the tests add: its second server is the local RTMP server. */
constexpr char LocalService[] = "Local ingest";
constexpr char LocalServer[] = "Loopback";

/* Runs the Qt event loop until `cond` holds or `timeoutMs` passed. */
bool ProcessUntil(const std::function<bool()> &cond, int timeoutMs = 15000)
{
	return outtest::wait_until(
		[&] {
			QCoreApplication::processEvents();
			return cond();
		},
		timeoutMs);
}

class DialogOutputsTest : public dockstest::MainWindowTest {
protected:
	/* Whether the test streams to a local RTMP server listed in a catalogue copy. */
	virtual bool WithIngest() const { return true; }

	/* The engine with the shipped catalogue plus a service whose server is the local RTMP server: the catalogue is
	 * read from a folder of its own, found before the build's one the way a user's plug-in folder is. */
	void StartEngine() override
	{
		if (WithIngest()) {
			ASSERT_TRUE(nginx.start()) << nginx.error_log();
		}
		settingstest::StartEngineAt720p(config.path().toUtf8().constData(), engineStarted);
		if (HasFatalFailure())
			return;

		if (WithIngest())
			WriteCatalogueCopy();
		if (HasFatalFailure())
			return;
		settingstest::LoadSettingsModules();
		outtest::register_sine_type();
	}

	void StopEngine() override
	{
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
		std::string missing = WithIngest() ? outtest::nginx_missing_reason() : std::string();
		if (missing.empty() && !outtest::have_program("ffprobe"))
			missing = "ffprobe is not installed";
		if (missing.empty() && !settingstest::HavePython())
			missing = "python3 is not installed";
		if (!missing.empty())
			GTEST_SKIP() << missing;

		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		profile = settingstest::OpenProfile(main.get(), config.path());
		ASSERT_NE(profile, nullptr);
		/* The encoder defaults the studio's start-up gives a profile. */
		main->InitProfileEncoderDefaults();
		/* The canvas of the engine, which no catalogue service asks to change, and a light simple-mode stream.
		 */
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
		config_set_string(profile, "SimpleOutput", "RecQuality", "Stream");
		recordings = config.path() + "/recordings";
		QDir().mkpath(recordings);
		config_set_string(profile, "SimpleOutput", "FilePath", recordings.toUtf8().constData());
		/* The recording is read back at once: no remux behind the test's back. */
		config_set_bool(profile, "Video", "AutoRemux", false);

		/* A tone, so the stream has sound. */
		sine = ZOZSource::Adopt(zoz_source_create(outtest::kSineId, "Tone", nullptr, nullptr));
		ASSERT_NE(sine.Get(), nullptr);
		zoz_scene_add(scene, sine);
		zoz_set_output_source(0, zoz_scene_get_source(scene));
		main->ResetOutputs();
		ASSERT_NE(main->outputHandler, nullptr);
	}

	void TearDown() override
	{
		dialog.reset();
		if (main && main->outputHandler) {
			BasicOutputHandler *handler = main->outputHandler.get();
			if (handler->StreamingActive())
				handler->StopStreaming(true);
			if (handler->RecordingActive())
				handler->StopRecording(true);
			ProcessUntil([&] { return !handler->Active(); });
		}
		if (engineStarted)
			zoz_set_output_source(0, nullptr);
		if (sine)
			zoz_source_remove(sine);
		sine.reset();
		dockstest::MainWindowTest::TearDown();
		nginx.kill_now();
	}

	/* Writes the shipped catalogue with the local service added in front into a folder of its own, beside a link to
	 * the catalogue module, and lets the engine look there first. */
	void WriteCatalogueCopy()
	{
		const QString shipped = QStringLiteral(PLUGIN_DATA_DIR "/rtmp-services");
		QFile source(shipped + "/services.json");
		ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << shipped.toStdString();
		QJsonObject catalogue = QJsonDocument::fromJson(source.readAll()).object();
		QJsonArray services = catalogue.value("services").toArray();
		ASSERT_FALSE(services.isEmpty());
		services.prepend(QJsonObject{
			{"name", LocalService},
			{"common", true},
			{"protocol", "RTMP"},
			{"servers",
			 QJsonArray{QJsonObject{{"name", "Unreachable"}, {"url", "rtmp://127.0.0.1:1/live"}},
				    QJsonObject{{"name", LocalServer}, {"url", QString::fromStdString(nginx.url())}}}},
		});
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

	Ui_ZOZBasicSettings *Ui() { return dialog->ui.get(); }

	/* Selects the entry of `combo` showing `text`, as a user picking it from the list. */
	static bool Choose(QComboBox *combo, const QString &text)
	{
		int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
		if (index == -1)
			return false;
		combo->setCurrentIndex(index);
		QCoreApplication::processEvents();
		return true;
	}

	/* With TAVIX_SETTINGS_SHOTS set, saves the stream page as it looks now into that folder as
	 * settings-stream-<name>.png (the page has no row in the page list, so the test shows it itself). */
	void SaveShot(const char *name)
	{
		QString folder = qEnvironmentVariable("TAVIX_SETTINGS_SHOTS");
		if (folder.isEmpty())
			return;
		QWidget *shown = Ui()->settingsPages->currentWidget();
		Ui()->settingsPages->setCurrentWidget(Ui()->streamPage);
		dialog->resize(1100, 700);
		QCoreApplication::processEvents();
		QDir().mkpath(folder);
		EXPECT_TRUE(dialog->grab().save(folder + "/settings-stream-" + name + ".png"));
		Ui()->settingsPages->setCurrentWidget(shown);
		QCoreApplication::processEvents();
	}

	/* Opens the settings dialog on the main window. */
	void Open()
	{
		dialog = std::make_unique<ZOZBasicSettings>(*main, main.get());
		dialog->show();
		QCoreApplication::processEvents();
	}

	outtest::NginxRtmp nginx;
	QString recordings;
	bool engineStarted = false;
	config_t *profile = nullptr;
	ZOZSource sine;
	/* Answers every question Yes; a box without that button is closed. */
	dockstest::BoxAnswerer boxes{QTStr("Yes"), true};
	std::unique_ptr<ZOZBasicSettings> dialog;
};

struct Destination {
	const char *name;
	bool custom; /* a custom server typed in, else the local catalogue service and its server */
	const char *key;
};

} // namespace

class StreamIngestTest : public DialogOutputsTest {};

TEST_F(StreamIngestTest, ChosenDestinationIsSavedAndStreamedTo)
{
	const Destination destinations[] = {
		{"catalogue", false, "catalogue-key"},
		{"custom", true, "custom-key"},
	};
	const QString url = QString::fromStdString(nginx.url());
	const QString serviceFile = QString::fromStdString(main->GetCurrentProfile().path + "/service.json");
	ZOZBasicControls *controls = main->findChild<ZOZBasicControls *>();
	ASSERT_NE(controls, nullptr);
	/* Pictures of the page show the texts the studio shows. */
	if (qEnvironmentVariableIsSet("TAVIX_SETTINGS_SHOTS"))
		EXPECT_TRUE(App()->InitLocale());

	for (const Destination &destination : destinations) {
		SCOPED_TRACE(destination.name);
		Open();

		if (destination.custom) {
			ASSERT_TRUE(Choose(Ui()->service, QTStr("Basic.AutoConfig.StreamPage.Service.Custom")));
			ASSERT_EQ(Ui()->serverStackedWidget->currentWidget(), Ui()->customPage);
			Ui()->customServer->clear();
			QTest::keyClicks(Ui()->customServer, url);
			/* The key label's help icon is one the program has. */
			QRegularExpressionMatch icon =
				QRegularExpression("src='([^']+)'").match(Ui()->streamKeyLabel->text());
			ASSERT_TRUE(icon.hasMatch()) << Ui()->streamKeyLabel->text().toStdString();
			EXPECT_TRUE(QFile::exists(icon.captured(1))) << icon.captured(1).toStdString();
		} else {
			ASSERT_TRUE(Choose(Ui()->service, LocalService)) << "the catalogue copy was not read";
			ASSERT_EQ(Ui()->serverStackedWidget->currentWidget(), Ui()->servicePage);
			ASSERT_TRUE(Choose(Ui()->server, LocalServer));
		}
		Ui()->key->clear();
		QTest::keyClicks(Ui()->key, destination.key);
		EXPECT_TRUE(dialog->stream1Changed);
		SaveShot(destination.name);
		Ui()->buttonBox->button(QDialogButtonBox::Ok)->click();
		QCoreApplication::processEvents();
		EXPECT_FALSE(dialog->isVisible());
		dialog.reset();

		QString error;
		QJsonObject saved = settingstest::PythonReadJson(serviceFile, &error);
		ASSERT_FALSE(saved.isEmpty()) << error.toStdString();
		QJsonObject settings = saved.value("settings").toObject();
		EXPECT_EQ(saved.value("type").toString(), destination.custom ? "rtmp_custom" : "rtmp_common");
		EXPECT_EQ(settings.value("server").toString(), url);
		EXPECT_EQ(settings.value("key").toString(), destination.key);
		if (!destination.custom) {
			EXPECT_EQ(settings.value("service").toString(), LocalService);
			EXPECT_EQ(settings.value("protocol").toString(), "RTMP");
		}

		BasicOutputHandler *handler = main->outputHandler.get();
		ASSERT_NE(handler, nullptr);
		controls->streamButton->click();
		ASSERT_TRUE(ProcessUntil([&] { return handler->streamingActive.load(); })) << nginx.error_log();
		/* A few seconds of stream, with the event loop running as in the studio. */
		ProcessUntil([] { return false; }, 3000);
		controls->streamButton->click();
		ASSERT_TRUE(ProcessUntil([&] { return !handler->Active(); }, 20000));
	}

	/* Stopping the server finishes its recordings, one per stream key. */
	nginx.stop();
	for (const Destination &destination : destinations) {
		SCOPED_TRACE(destination.name);
		outtest::ProbeResult received = outtest::ffprobe(nginx.recording(destination.key));
		ASSERT_TRUE(received.ok) << nginx.error_log();
		std::vector<std::string> codecs;
		for (const outtest::ProbeStream &stream : received.streams)
			codecs.push_back(stream.codec_type + ":" + stream.codec_name);
		EXPECT_EQ(codecs.size(), 2u);
		EXPECT_NE(std::find(codecs.begin(), codecs.end(), "video:h264"), codecs.end());
		EXPECT_NE(std::find(codecs.begin(), codecs.end(), "audio:aac"), codecs.end());
		EXPECT_GT(received.duration, 1.0);
	}
	EXPECT_EQ(boxes.asked, 0) << boxes.texts.join("\n").toStdString();
}

namespace {

class AdvancedRecordingTest : public DialogOutputsTest {
protected:
	bool WithIngest() const override { return false; }

	/* The field of the encoder view's row whose label starts with `label` (the first T inside it when the field is
	 * a container or a layout), null when there is none. */
	template <typename T> T *Field(ZOZPropertiesView *view, const QString &label)
	{
		for (QFormLayout *form : view->findChildren<QFormLayout *>()) {
			for (int row = 0; row < form->rowCount(); row++) {
				QLayoutItem *labelItem = form->itemAt(row, QFormLayout::LabelRole);
				QLayoutItem *fieldItem = form->itemAt(row, QFormLayout::FieldRole);
				auto *text = labelItem ? qobject_cast<QLabel *>(labelItem->widget()) : nullptr;
				if (!text || !fieldItem || !text->text().startsWith(label))
					continue;
				return FirstOf<T>(fieldItem);
			}
		}
		return nullptr;
	}

	/* The first widget of type T in `item`, a widget or a layout of widgets, looking inside them. */
	template <typename T> static T *FirstOf(QLayoutItem *item)
	{
		if (QWidget *widget = item->widget()) {
			if (auto *found = qobject_cast<T *>(widget))
				return found;
			return widget->findChild<T *>();
		}
		if (QLayout *layout = item->layout())
			for (int i = 0; i < layout->count(); i++)
				if (T *found = FirstOf<T>(layout->itemAt(i)))
					return found;
		return nullptr;
	}

	/* Sets the stream encoder view's combo row labelled `label` to the entry whose data is `data`. */
	void ChooseInView(const QString &label, const QString &data)
	{
		auto *combo = Field<QComboBox>(dialog->streamEncoderView, label);
		ASSERT_NE(combo, nullptr) << label.toStdString();
		int row = -1;
		for (int i = 0; i < combo->count() && row == -1; i++)
			if (combo->itemData(i).toString() == data)
				row = i;
		ASSERT_NE(row, -1) << data.toStdString();
		combo->setCurrentIndex(row);
		QCoreApplication::processEvents();
	}

	/* Sets the stream encoder view's number row labelled `label`. */
	void SetInView(const QString &label, int value)
	{
		auto *spin = Field<QSpinBox>(dialog->streamEncoderView, label);
		ASSERT_NE(spin, nullptr) << label.toStdString();
		spin->setValue(value);
		QCoreApplication::processEvents();
	}

	static std::string Setting(zoz_encoder_t *encoder, const char *name)
	{
		zoz_data_t *settings = zoz_encoder_get_settings(encoder);
		zoz_data_item_t *item = zoz_data_item_byname(settings, name);
		std::string text;
		if (item && zoz_data_item_gettype(item) == ZOZ_DATA_STRING)
			text = zoz_data_item_get_string(item);
		else if (item)
			text = std::to_string(zoz_data_item_get_int(item));
		zoz_data_item_release(&item);
		zoz_data_release(settings);
		return text;
	}
};

/* Presentation times in seconds of the key frames of the first video stream of `path`. */
std::vector<double> KeyFrameTimes(const std::string &path)
{
	std::string out =
		outtest::run_capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags "
				     "-of csv=p=0 " +
				     outtest::shell_quote(path) + " 2>/dev/null");
	std::vector<double> times;
	std::stringstream lines(out);
	for (std::string line; std::getline(lines, line);) {
		size_t comma = line.find(',');
		if (comma != std::string::npos && line.find('K', comma) != std::string::npos)
			times.push_back(std::atof(line.substr(0, comma).c_str()));
	}
	return times;
}

} // namespace

TEST_F(AdvancedRecordingTest, EncoderRecordingAndTrackChoicesShapeTheNextRecording)
{
	Open();
	ASSERT_TRUE(Choose(Ui()->outputMode, Ui()->outputMode->itemText(1)));
	int x264 = Ui()->advOutEncoder->findData("zoz_x264");
	ASSERT_NE(x264, -1);
	Ui()->advOutEncoder->setCurrentIndex(x264);
	QCoreApplication::processEvents();
	ASSERT_NE(dialog->streamEncoderView, nullptr);
	ChooseInView("Rate Control", "ABR");
	SetInView("Bitrate", 700);
	SetInView("Keyframe Interval", 1);
	ChooseInView("CPU Usage Preset", "ultrafast");
	if (HasFatalFailure())
		return;

	/* Recording: the stream encoder, MPEG-4, tracks 1 and 2, into a folder of its own. */
	const QString folder = recordings + "/advanced";
	QDir().mkpath(folder);
	Ui()->advOutRecPath->setText(folder);
	ASSERT_NE(Ui()->advOutRecEncoder->findData("none"), -1);
	Ui()->advOutRecEncoder->setCurrentIndex(Ui()->advOutRecEncoder->findData("none"));
	Ui()->advOutRecFormat->setCurrentIndex(Ui()->advOutRecFormat->findData("mp4"));
	Ui()->advOutRecTrack1->setChecked(true);
	Ui()->advOutRecTrack2->setChecked(true);
	Ui()->advOutTrack1Bitrate->setCurrentIndex(Ui()->advOutTrack1Bitrate->findText("128"));
	Ui()->advOutTrack2Bitrate->setCurrentIndex(Ui()->advOutTrack2Bitrate->findText("96"));
	/* A replay buffer of the last 7 seconds. */
	Ui()->advReplayBuf->setChecked(true);
	Ui()->advRBSecMax->setValue(7);
	Ui()->buttonBox->button(QDialogButtonBox::Ok)->click();
	QCoreApplication::processEvents();
	ASSERT_FALSE(dialog->isVisible()) << boxes.texts.join("\n").toStdString();
	dialog.reset();

	/* On disk, as another program reads it. */
	const QString profileDir = QString::fromStdString(main->GetCurrentProfile().path);
	QJsonObject ini = settingstest::PythonReadIni(profileDir + "/basic.ini");
	QJsonObject adv = ini.value("AdvOut").toObject();
	EXPECT_EQ(ini.value("Output").toObject().value("Mode").toString(), "Advanced");
	/* Values equal to the defaults (x264, the stream encoder for the recording) are not written. */
	EXPECT_EQ(adv.value("RecFormat2").toString(), "mp4");
	EXPECT_EQ(adv.value("RecTracks").toString(), "3");
	EXPECT_EQ(adv.value("Track1Bitrate").toString(), "128");
	EXPECT_EQ(adv.value("Track2Bitrate").toString(), "96");
	EXPECT_EQ(adv.value("RecRB").toString(), "true");
	EXPECT_EQ(adv.value("RecRBTime").toString(), "7");
	QJsonObject encoder = settingstest::PythonReadJson(profileDir + "/streamEncoder.json");
	EXPECT_EQ(encoder.value("rate_control").toString(), "ABR");
	EXPECT_EQ(encoder.value("bitrate").toInt(), 700);
	EXPECT_EQ(encoder.value("keyint_sec").toInt(), 1);
	EXPECT_EQ(encoder.value("preset").toString(), "ultrafast");

	ZOZBasicControls *controls = main->findChild<ZOZBasicControls *>();
	ASSERT_NE(controls, nullptr);
	controls->recordButton->click();
	auto *handler = dynamic_cast<AdvancedOutput *>(main->outputHandler.get());
	ASSERT_NE(handler, nullptr) << "the handler did not follow the mode";
	ASSERT_TRUE(ProcessUntil([&] { return handler->RecordingActive(); }));

	/* What the engine's encoders and the file output were given. */
	EXPECT_STREQ(zoz_encoder_get_id(handler->videoStreaming), "zoz_x264");
	EXPECT_TRUE(handler->useStreamEncoder);
	EXPECT_EQ(Setting(handler->videoStreaming, "rate_control"), "ABR");
	EXPECT_EQ(Setting(handler->videoStreaming, "bitrate"), "700");
	EXPECT_EQ(Setting(handler->videoStreaming, "keyint_sec"), "1");
	EXPECT_EQ(Setting(handler->videoStreaming, "preset"), "ultrafast");
	EXPECT_EQ(Setting(handler->recordTrack[0], "bitrate"), "128");
	EXPECT_EQ(Setting(handler->recordTrack[1], "bitrate"), "96");
	zoz_data_t *fileSettings = zoz_output_get_settings(handler->FileOutput());
	const QString path = QString::fromUtf8(zoz_data_get_string(fileSettings, "path"));
	zoz_data_release(fileSettings);
	EXPECT_TRUE(path.startsWith(folder + "/")) << path.toStdString();
	EXPECT_TRUE(path.endsWith(".mp4")) << path.toStdString();

	ProcessUntil([] { return false; }, 4000);
	controls->recordButton->click();
	ASSERT_TRUE(ProcessUntil([&] { return !handler->Active(); }, 20000));

	/* The replay buffer keeps the chosen length in the recording's folder and format. */
	ASSERT_FALSE(controls->replayBufferButton->isHidden());
	controls->replayBufferButton->click();
	ASSERT_TRUE(ProcessUntil([&] { return handler->ReplayBufferActive(); }));
	zoz_data_t *replaySettings = zoz_output_get_settings(handler->ReplayBufferOutput());
	EXPECT_EQ(zoz_data_get_int(replaySettings, "max_time_sec"), 7);
	EXPECT_EQ(QString::fromUtf8(zoz_data_get_string(replaySettings, "directory")), folder);
	EXPECT_STREQ(zoz_data_get_string(replaySettings, "extension"), "mp4");
	zoz_data_release(replaySettings);
	controls->replayBufferButton->click();
	ASSERT_TRUE(ProcessUntil([&] { return !handler->ReplayBufferActive(); }));

	const QStringList files = QDir(folder).entryList(QDir::Files);
	ASSERT_EQ(files.size(), 1) << files.join(", ").toStdString();
	const std::string recording = (folder + "/" + files[0]).toStdString();
	outtest::ProbeResult probe = outtest::ffprobe(recording);
	ASSERT_TRUE(probe.ok);
	EXPECT_NE(probe.format_name.find("mp4"), std::string::npos) << probe.format_name;
	std::vector<std::string> streams;
	for (const outtest::ProbeStream &stream : probe.streams)
		streams.push_back(stream.codec_type + ":" + stream.codec_name);
	EXPECT_EQ(streams, (std::vector<std::string>{"video:h264", "audio:aac", "audio:aac"}));
	const outtest::ProbeStream *video = probe.first("video");
	ASSERT_NE(video, nullptr);
	EXPECT_EQ(video->width, 1280);
	EXPECT_EQ(video->height, 720);

	/* One-second key frames: the default would leave a four-second recording with a single one. */
	std::vector<double> keys = KeyFrameTimes(recording);
	ASSERT_GE(keys.size(), 3u);
	for (size_t i = 1; i < keys.size(); i++)
		EXPECT_NEAR(keys[i] - keys[i - 1], 1.0, 0.1) << "key frame " << i;
	EXPECT_EQ(boxes.asked, 0) << boxes.texts.join("\n").toStdString();
}
