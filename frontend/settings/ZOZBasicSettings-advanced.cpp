/*
 * Moves the advanced page's settings between its widgets and three configurations: the profile,
 * the user and the global one. LoadAdvancedSettings selects most list rows by their item data, so
 * the colour and device lists must be filled before it runs. SaveAdvancedSettings writes most
 * widgets back only if they are marked changed, and passes a few values, such as the process
 * priority and the monitoring device, on to the running program as well. The remaining code reacts
 * to edits: it warns about colour combinations, strips file names and refreshes the stream delay
 * estimate.
 */
#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/advanced-settings-text.hpp"
#include "settings/settings-helpers.hpp"

#include "app/ZOZApp.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "util/message-boxes.hpp"

#include <desktop-features.hpp>
#include <process-priority.hpp>

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"
#include "util/global-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <QAbstractButton>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardItemModel>

// The label is translated, while the item data is the fixed text that the profile stores; loading
// and saving go by the data, so a language change does not affect a stored choice.
void ZOZBasicSettings::LoadColorRanges()
{
	ui->colorRange->addItem(QTStr("Basic.Settings.Advanced.Video.ColorRange.Partial"), "Partial");
	ui->colorRange->addItem(QTStr("Basic.Settings.Advanced.Video.ColorRange.Full"), "Full");
}

// ShowColorFormatWarning passes on the row number of this list, so the order matters as well as
// the data: 2100PQ is row 3 and 2100HLG row 4. Moving a row means changing ColorFormatWarningKey
// with it.
void ZOZBasicSettings::LoadColorSpaces()
{
	ui->colorSpace->addItem(QTStr("Basic.Settings.Advanced.Video.ColorSpace.sRGB"), "sRGB");
	ui->colorSpace->addItem(QTStr("Basic.Settings.Advanced.Video.ColorSpace.709"), "709");
	ui->colorSpace->addItem(QTStr("Basic.Settings.Advanced.Video.ColorSpace.601"), "601");
	ui->colorSpace->addItem(QTStr("Basic.Settings.Advanced.Video.ColorSpace.2100PQ"), "2100PQ");
	ui->colorSpace->addItem(QTStr("Basic.Settings.Advanced.Video.ColorSpace.2100HLG"), "2100HLG");
}

void ZOZBasicSettings::LoadColorFormats()
{
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.NV12"), "NV12");
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.I420"), "I420");
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.I444"), "I444");
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.P010"), "P010");
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.I010"), "I010");
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.P216"), "P216");
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.P416"), "P416");
	// The label key says BGRA, but the stored value is RGB, and a lookup for BGRA would find no
	// row.
	ui->colorFormat->addItem(QTStr("Basic.Settings.Advanced.Video.ColorFormat.BGRA"), "RGB");
}

// Appends without clearing, so a second call on the same combo would list each device twice.
void ZOZBasicSettings::FillAudioMonitoringDevices()
{
	QComboBox *combo = ui->monitoringDevice;
	if (!combo)
		return;

	combo->addItem(QTStr("Basic.Settings.Advanced.Audio.MonitoringDevice.Default"), "default");
	zoz_enum_audio_monitoring_devices(
		[](void *data, const char *name, const char *id) {
			static_cast<QComboBox *>(data)->addItem(QString::fromUtf8(name ? name : ""),
								QString::fromUtf8(id ? id : ""));
			return true;
		},
		combo);
}

void ZOZBasicSettings::FillRendererList()
{
	/* The engine renders on the CPU, which is what the list shows; the row keeps the renderer name that has always
	 * been stored, so global.ini reads the same to every version. */
	const char *saved = cfg::get_string(App()->GetGlobalConfig(), global_ini::Video::Renderer);

	ui->renderer->clear();
	ui->renderer->addItem(QTStr("Basic.Settings.Advanced.Video.Renderer.CPU"), QStringLiteral("OpenGL"));

	// Setting the pointers to null lets a later load run this again, since deleting null does
	// nothing; other code must expect both to be null.
	delete ui->adapterLabel;
	ui->adapterLabel = nullptr;
	delete ui->adapter;
	ui->adapter = nullptr;

	// A saved name other than OpenGL finds no row and shows row 0. The stored name stays as it is
	// unless the widget is marked changed when saving.
	int row = ui->renderer->findData(QString::fromUtf8(saved ? saved : ""), Qt::UserRole,
					 Qt::MatchExactly | Qt::MatchCaseSensitive);
	ui->renderer->setCurrentIndex(row == -1 ? 0 : row);
}

void ZOZBasicSettings::ShowColorFormatWarning()
{
	// A null key means the combination gets no warning; the format goes in by its stored value,
	// the space by its row.
	const char *key =
		ColorFormatWarningKey(ui->colorSpace->currentIndex(), ui->colorFormat->currentData().toString());
	if (key) {
		ui->advancedMsg2->setText(QTStr(key));
		ui->advancedMsg2->setVisible(true);
	} else {
		ui->advancedMsg2->clear();
		ui->advancedMsg2->setVisible(false);
	}
}

void ZOZBasicSettings::on_colorFormat_currentIndexChanged(int)
{
	ShowColorFormatWarning();
}

void ZOZBasicSettings::on_colorSpace_currentIndexChanged(int)
{
	ShowColorFormatWarning();
}

// Qt sends textEdited for user input only, so the setText below does not call this slot again.
// Setting the text only when it differs keeps the cursor in place during ordinary typing, as
// setText moves it to the end.
void ZOZBasicSettings::on_filenameFormatting_textEdited(const QString &text)
{
	QString stripped = StripForbiddenFilenameCharacters(text);
	if (stripped != text)
		ui->filenameFormatting->setText(stripped);
}

/* Removes the disabled row 0 that an earlier load added for a value the list did not offer. */
static void DropUnavailableRow(QComboBox *combo)
{
	// A combo with another kind of model gives null here and is left untouched. The test is only
	// that row 0 is disabled, so a list must not carry a disabled first row of its own.
	auto *model = qobject_cast<QStandardItemModel *>(combo->model());
	if (model && model->rowCount() > 0 && model->item(0) && !model->item(0)->isEnabled())
		combo->removeItem(0);
}

// The old placeholder is dropped before the search, so repeated loads do not pile up such rows.
// The value serves as both label and data, and null counts as empty.
static void SelectByDataOrShowUnavailable(QComboBox *combo, const char *value)
{
	DropUnavailableRow(combo);
	if (!SelectComboItemByData(combo, value ? value : ""))
		ShowUnavailableComboValue(combo, value ? value : "", value ? value : "");
}

void ZOZBasicSettings::LoadAdvancedSettings()
{
	config_t *profile = studio.ProfileConfig();
	config_t *user = App()->GetUserConfig();
	config_t *global = App()->GetGlobalConfig();
	bool monitoring = ui->monitoringDevice != nullptr;

	// Filling the widgets sends change signals; the flag is held until the last one is set so that
	// these do not count as user edits.
	loading = true;

	FillRendererList();

	if (monitoring) {
		const char *name = cfg::get_string(profile, basic_ini::Audio::MonitoringDeviceName);
		const char *id = cfg::get_string(profile, basic_ini::Audio::MonitoringDeviceId);
		DropUnavailableRow(ui->monitoringDevice);
		// Label and data differ for a device: the search goes by the id, and the stored name is
		// what an unlisted device shows.
		if (!SelectComboItemByData(ui->monitoringDevice, id ? id : ""))
			ShowUnavailableComboValue(ui->monitoringDevice, name ? name : "", id ? id : "");
	}

	ui->confirmOnExit->setChecked(cfg::get_bool(user, user_ini::General::ConfirmOnExit));
	const char *filename = cfg::get_string(profile, basic_ini::Output::FilenameFormatting);
	ui->filenameFormatting->setText(QString::fromUtf8(filename ? filename : ""));
	ui->overwriteIfExists->setChecked(cfg::get_bool(profile, basic_ini::Output::OverwriteIfExists));
	const char *prefix = cfg::get_string(profile, basic_ini::SimpleOutput::RecRBPrefix);
	const char *suffix = cfg::get_string(profile, basic_ini::SimpleOutput::RecRBSuffix);
	ui->simpleRBPrefix->setText(QString::fromUtf8(prefix ? prefix : ""));
	ui->simpleRBSuffix->setText(QString::fromUtf8(suffix ? suffix : ""));

	// These three widgets may be absent, hence the null checks.
	if (auto *replay = ui->advReplayBuf)
		replay->setChecked(cfg::get_bool(profile, basic_ini::AdvOut::RecRB));
	if (auto *seconds = ui->advRBSecMax)
		seconds->setValue((int)cfg::get_int(profile, basic_ini::AdvOut::RecRBTime));
	if (auto *megabytes = ui->advRBMegsMax)
		megabytes->setValue((int)cfg::get_int(profile, basic_ini::AdvOut::RecRBSize));

	ui->reconnectEnable->setChecked(cfg::get_bool(profile, basic_ini::Output::Reconnect));
	ui->reconnectRetryDelay->setValue((int)cfg::get_int(profile, basic_ini::Output::RetryDelay));
	ui->reconnectMaxRetries->setValue((int)cfg::get_int(profile, basic_ini::Output::MaxRetries));
	ui->streamDelaySec->setValue((int)cfg::get_int(profile, basic_ini::Output::DelaySec));
	ui->streamDelayPreserve->setChecked(cfg::get_bool(profile, basic_ini::Output::DelayPreserve));
	ui->streamDelayEnable->setChecked(cfg::get_bool(profile, basic_ini::Output::DelayEnable));
	ui->autoRemux->setChecked(cfg::get_bool(profile, basic_ini::Video::AutoRemux));
	ui->dynBitrate->setChecked(cfg::get_bool(profile, basic_ini::Output::DynamicBitrate));

	const char *format = cfg::get_string(profile, basic_ini::Video::ColorFormat);
	const char *space = cfg::get_string(profile, basic_ini::Video::ColorSpace);
	const char *range = cfg::get_string(profile, basic_ini::Video::ColorRange);
	SelectComboItemByData(ui->colorFormat, format ? format : "");
	SelectComboItemByData(ui->colorSpace, space ? space : "");
	SelectComboItemByData(ui->colorRange, range ? range : "");
	ui->sdrWhiteLevel->setValue((int)cfg::get_uint(profile, basic_ini::Video::SdrWhiteLevel));
	ui->hdrNominalPeakLevel->setValue((int)cfg::get_uint(profile, basic_ini::Video::HdrNominalPeakLevel));

	const char *family = cfg::get_string(profile, basic_ini::Output::IPFamily);
	SelectComboItemByData(ui->ipFamily, family ? family : "");
	SelectByDataOrShowUnavailable(ui->bindToIP, cfg::get_string(profile, basic_ini::Output::BindIP));

	if (zoz_video_active())
		ui->advancedVideoContainer->setEnabled(false);

	if (ui->disableAudioDucking)
		ui->disableAudioDucking->setChecked(cfg::get_bool(global, global_ini::Audio::DisableAudioDucking));

	const char *priority = cfg::get_string(global, global_ini::General::ProcessPriority);
	// A missing or unlisted priority shows as Normal, and the next save stores that, since the
	// priority is written without a changed check.
	if (!SelectComboItemByData(ui->processPriority, priority ? priority : ""))
		SelectComboItemByData(ui->processPriority, "Normal");

	ui->enableNewSocketLoop->setChecked(cfg::get_bool(profile, basic_ini::Output::NewSocketLoopEnable));
	ui->enableLowLatencyMode->setChecked(cfg::get_bool(profile, basic_ini::Output::LowLatencyEnable));
	/* This build's stream output reads neither switch: the boxes show what is stored, greyed out, and say why. */
	const QString notUsed = QTStr("Basic.Settings.Advanced.Network.NotUsedByStreamOutput");
	ui->enableNewSocketLoop->setEnabled(false);
	ui->enableNewSocketLoop->setToolTip(notUsed);
	ui->enableLowLatencyMode->setEnabled(false);
	ui->enableLowLatencyMode->setToolTip(QTStr("Basic.Settings.Advanced.Network.TCPPacing.Tooltip") + "\n" +
					     notUsed);

	ui->browserHWAccel->setChecked(cfg::get_bool(global, global_ini::General::BrowserHWAccel));
	loadedBrowserHWAccel = ui->browserHWAccel->isChecked();

	const char *focus = cfg::get_string(user, user_ini::General::HotkeyFocusType);
	SelectComboItemByData(ui->hotkeyFocusType, focus ? focus : "");

	loading = false;
}

void ZOZBasicSettings::SaveAdvancedSettings()
{
	config_t *profile = studio.ProfileConfig();
	config_t *user = App()->GetUserConfig();
	config_t *global = App()->GetGlobalConfig();
	bool monitoring = ui->monitoringDevice != nullptr;

	// The id is copied now because StoreChangedComboData may replace the stored one further down,
	// and the comparison at the end needs the earlier value.
	std::string previousMonitoringId;
	if (monitoring) {
		const char *id = cfg::get_string(profile, basic_ini::Audio::MonitoringDeviceId);
		previousMonitoringId = id ? id : "";
	}

	if (IsWidgetMarkedChanged(ui->renderer))
		cfg::set_string(global, global_ini::Video::Renderer,
				ui->renderer->currentData().toString().toUtf8().constData());

	std::string priority = ui->processPriority->currentData().toString().toStdString();
	cfg::set_string(global, global_ini::General::ProcessPriority, priority.c_str());
	// The new priority takes effect at once only while outputs run; otherwise it is just stored
	// here.
	if (studio.OutputsRunning())
		ApplyProcessPriority(priority.c_str());

	StoreChangedCheckBox(profile, ui->enableNewSocketLoop, basic_ini::Output::NewSocketLoopEnable);
	StoreChangedCheckBox(profile, ui->enableLowLatencyMode, basic_ini::Output::LowLatencyEnable);

	cfg::set_bool(global, global_ini::General::BrowserHWAccel, ui->browserHWAccel->isChecked());

	if (IsWidgetMarkedChanged(ui->hotkeyFocusType)) {
		QString focus = ui->hotkeyFocusType->currentIndex() >= 0 ? ui->hotkeyFocusType->currentData().toString()
									 : QString();
		cfg::set_string(user, user_ini::General::HotkeyFocusType, focus.toUtf8().constData());
	}

	StoreChangedComboData(profile, ui->colorFormat, basic_ini::Video::ColorFormat);
	StoreChangedComboData(profile, ui->colorSpace, basic_ini::Video::ColorSpace);
	StoreChangedComboData(profile, ui->colorRange, basic_ini::Video::ColorRange);
	if (IsWidgetMarkedChanged(ui->sdrWhiteLevel))
		cfg::set_int(profile, basic_ini::Video::SdrWhiteLevel, ui->sdrWhiteLevel->value());
	if (IsWidgetMarkedChanged(ui->hdrNominalPeakLevel))
		cfg::set_int(profile, basic_ini::Video::HdrNominalPeakLevel, ui->hdrNominalPeakLevel->value());

	if (monitoring) {
		// Name and id are stored as a pair: the id finds the row on load, the name labels a device
		// that is no longer listed.
		StoreChangedComboText(profile, ui->monitoringDevice, basic_ini::Audio::MonitoringDeviceName);
		StoreChangedComboData(profile, ui->monitoringDevice, basic_ini::Audio::MonitoringDeviceId);
	}

	if (ui->disableAudioDucking && IsWidgetMarkedChanged(ui->disableAudioDucking)) {
		bool disable = ui->disableAudioDucking->isChecked();
		cfg::set_bool(global, global_ini::Audio::DisableAudioDucking, disable);
		SetAudioDuckingOptOut(disable);
	}

	if (IsWidgetMarkedChanged(ui->confirmOnExit))
		cfg::set_bool(user, user_ini::General::ConfirmOnExit, ui->confirmOnExit->isChecked());

	StoreChangedLineEdit(profile, ui->filenameFormatting, basic_ini::Output::FilenameFormatting);
	StoreChangedLineEdit(profile, ui->simpleRBPrefix, basic_ini::SimpleOutput::RecRBPrefix);
	StoreChangedLineEdit(profile, ui->simpleRBSuffix, basic_ini::SimpleOutput::RecRBSuffix);
	StoreChangedCheckBox(profile, ui->overwriteIfExists, basic_ini::Output::OverwriteIfExists);

	StoreChangedCheckBox(profile, ui->streamDelayEnable, basic_ini::Output::DelayEnable);
	if (IsWidgetMarkedChanged(ui->streamDelaySec))
		cfg::set_int(profile, basic_ini::Output::DelaySec, ui->streamDelaySec->value());
	StoreChangedCheckBox(profile, ui->streamDelayPreserve, basic_ini::Output::DelayPreserve);
	StoreChangedCheckBox(profile, ui->reconnectEnable, basic_ini::Output::Reconnect);
	if (IsWidgetMarkedChanged(ui->reconnectRetryDelay))
		cfg::set_int(profile, basic_ini::Output::RetryDelay, ui->reconnectRetryDelay->value());
	if (IsWidgetMarkedChanged(ui->reconnectMaxRetries))
		cfg::set_int(profile, basic_ini::Output::MaxRetries, ui->reconnectMaxRetries->value());
	StoreChangedComboData(profile, ui->bindToIP, basic_ini::Output::BindIP);
	StoreChangedComboData(profile, ui->ipFamily, basic_ini::Output::IPFamily);
	StoreChangedCheckBox(profile, ui->autoRemux, basic_ini::Video::AutoRemux);
	StoreChangedCheckBox(profile, ui->dynBitrate, basic_ini::Output::DynamicBitrate);

	if (monitoring) {
		QString id = ui->monitoringDevice->currentData().toString();
		// This compares ids and ignores the changed mark: going from default to another device and
		// back before saving leaves the id equal, and the engine is not called.
		if (id.toStdString() != previousMonitoringId) {
			QByteArray name = ui->monitoringDevice->currentText().toUtf8();
			QByteArray idText = id.toUtf8();
			zoz_set_audio_monitoring_device(name.constData(), idText.constData());
			blog(LOG_INFO, "Audio monitoring device:\n\tname: %s\n\tid: %s", name.constData(),
			     idText.constData());
		}
	}
}

static int ComboTextNumber(QComboBox *combo)
{
	// toInt gives 0 for text that is not a number, so an empty or missing combo adds nothing to
	// the sum.
	return combo ? combo->currentText().toInt() : 0;
}

void ZOZBasicSettings::UpdateStreamDelayEstimate()
{
	auto *mode = ui->outputMode;
	// Row 0, or a missing mode combo, means simple output, where the bitrates come from plain
	// widgets: 2500 video plus 160 audio gives 2660. A missing bitrate widget counts as 0.
	if (!mode || mode->currentIndex() == 0) {
		auto *videoBitrate = ui->simpleOutputVBitrate;
		int total = (videoBitrate ? videoBitrate->value() : 0) + ComboTextNumber(ui->simpleOutputABitrate);
		ui->streamDelayInfo->setText(StreamDelayMemoryText(total, ui->streamDelaySec->value()));
	} else {
		EstimateAdvancedStreamDelay();
	}

	// Runs in both modes, even when the advanced estimate returned early.
	UpdateAutomaticReplayBufferCheckboxes();
}

void ZOZBasicSettings::EstimateAdvancedStreamDelay()
{
	// Without an encoder view there is no video bitrate to read, and the text stays as it was.
	if (!streamEncoderView)
		return;

	int track = 0;
	/* The track chosen on the page counts, not the one stored before this dialog opened. */
	QRadioButton *radios[6] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
				   ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
	for (int i = 1; i <= 6; i++) {
		if (radios[i - 1]->isChecked()) {
			track = i;
			break;
		}
	}
	// Tracks count from 1, so 0 means that no button was checked and the stored index is used.
	if (track == 0)
		track = (int)cfg::get_int(studio.ProfileConfig(), basic_ini::AdvOut::TrackIndex);

	int audioBitrate = 0;
	// A stored index outside 1 to 6 adds 0 instead of reading past the six combos. Track 2 reads
	// entry 1.
	if (track >= 1 && track <= 6)
		audioBitrate = ComboTextNumber(TrackBitrateCombos()[track - 1]);

	// The view writes each edit into this object at once, so the estimate follows a bitrate not
	// yet saved. The pointer is borrowed and must not be released here.
	zoz_data_t *settings = streamEncoderView->CurrentSettings();
	int videoBitrate = settings ? (int)zoz_data_get_int(settings, "bitrate") : 0;
	ui->streamDelayInfo->setText(StreamDelayMemoryText(videoBitrate + audioBitrate, ui->streamDelaySec->value()));
}
