/*
 * Fills, watches and saves the audio settings page, and prepares some widgets of the output and
 * advanced pages. Loading copies profile, user configuration and engine state into the widgets;
 * saving writes marked changes back, then applies push-to-talk settings and devices to the live
 * sources. The `loading` flag keeps programmatic layout changes from raising the surround
 * question, and `lastChannelSetupIndex` holds the layout to return to when the user declines it.
 * Per-source rows are kept in `audioSourceRows`, whose signal links feed engine changes back into
 * the widgets, so the links must be dropped before those widgets are deleted.
 */
#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/SilentUpdateWidgets.hpp"
#include "settings/audio-bitrates.hpp"
#include "settings/settings-helpers.hpp"

#include "app/ZOZApp.hpp"
#include "components/VolControl.hpp"
#include "components/ZOZSourceLabel.hpp"
#include "components/ZOZMessageBox.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <desktop-features.hpp>

#include <QFormLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QMetaObject>
#include <QStyle>

/* The speaker layouts in the order of the "channelSetup" rows. */
static const char *const ChannelSetups[] = {"Mono", "Stereo", "2.1", "4.0", "4.1", "5.1", "7.1"};
// Derived from the array, so a layout added there widens both lookups below; the combo needs a
// matching row at the same position.
static constexpr int ChannelSetupCount = (int)(sizeof(ChannelSetups) / sizeof(ChannelSetups[0]));

static const char *InputCaptureType = "wasapi_input_capture";
static const char *OutputCaptureType = "wasapi_output_capture";

// Out-of-range rows, including the -1 of a combo without a selection, give "Stereo". Row 5 gives
// "5.1", and row 7 is already past the end.
static const char *ChannelSetupName(int row)
{
	return row >= 0 && row < ChannelSetupCount ? ChannelSetups[row] : "Stereo";
}

// Inverse of ChannelSetupName. The match is exact and case-sensitive: "4.0" gives row 3, while a
// null or unlisted name falls through to row 1, which is "Stereo".
static int ChannelSetupRow(const char *name)
{
	for (int row = 0; name && row < ChannelSetupCount; row++) {
		if (strcmp(name, ChannelSetups[row]) == 0)
			return row;
	}
	return 1;
}

/* The output pages' audio bitrate combos: the simple mode's, then the six tracks'. */
static std::vector<QComboBox *> AudioBitrateCombos(Ui_ZOZBasicSettings *ui)
{
	return {ui->simpleOutputABitrate, ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
		ui->advOutTrack4Bitrate,  ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
}

// Shows the stored settings without asking the user anything. `loading` has to be set before the
// first widget is touched, because setting the channel row emits the same signal as a user's pick,
// and it is cleared only after the source rows are built.
void ZOZBasicSettings::LoadAudioSettings()
{
	config_t *profile = studio.ProfileConfig();
	uint32_t sampleRate = cfg::get_uint(profile, basic_ini::Audio::SampleRate);
	const char *speakers = cfg::get_string(profile, basic_ini::Audio::ChannelSetup);
	double meterDecayRate = cfg::get_double(profile, basic_ini::Audio::MeterDecayRate);
	uint32_t peakMeterType = cfg::get_uint(profile, basic_ini::Audio::PeakMeterType);
	bool lowLatency = cfg::get_bool(App()->GetUserConfig(), user_ini::Audio::LowLatencyAudioBuffering);

	loading = true;

	/* Rows by meaning: 0 is 44.1 kHz, 1 is 48 kHz, whatever their translated texts. */
	ui->sampleRate->setCurrentIndex(sampleRate == 48000 ? 1 : 0);
	ui->channelSetup->setCurrentIndex(ChannelSetupRow(speakers));

	/* Exact comparisons on purpose: only the three stored rates pick a slower row. */
	if (meterDecayRate == 11.76)
		ui->meterDecayRate->setCurrentIndex(1);
	else if (meterDecayRate == 8.57)
		ui->meterDecayRate->setCurrentIndex(2);
	else
		ui->meterDecayRate->setCurrentIndex(0);

	// A stored value other than 1 is shown as row 0, so an unknown meter type never leaves the
	// combo without a selection.
	ui->peakMeterType->setCurrentIndex(peakMeterType == 1 ? 1 : 0);
	ui->lowLatencyBuffering->setChecked(lowLatency);

	zoz_properties_t *inputProps = zoz_get_source_properties(InputCaptureType);
	zoz_properties_t *outputProps = zoz_get_source_properties(OutputCaptureType);

	// A repeated load would otherwise append a second set of devices. Emptying all six first also
	// means that a combo whose property list can't be had stays empty, which
	// ApplyGlobalAudioDevice later takes as "leave the device alone".
	ui->desktopAudioDevice1->clear();
	ui->desktopAudioDevice2->clear();
	ui->auxAudioDevice1->clear();
	ui->auxAudioDevice2->clear();
	ui->auxAudioDevice3->clear();
	ui->auxAudioDevice4->clear();

	// The property belongs to the properties object, so the four lists are filled before that
	// object is destroyed. Channels 3 to 6 are the input devices, and SaveAudioSettings must use
	// the same numbers.
	if (inputProps) {
		zoz_property_t *inputs = zoz_properties_get(inputProps, "device_id");
		LoadAudioDeviceList(ui->auxAudioDevice1, inputs, 3);
		LoadAudioDeviceList(ui->auxAudioDevice2, inputs, 4);
		LoadAudioDeviceList(ui->auxAudioDevice3, inputs, 5);
		LoadAudioDeviceList(ui->auxAudioDevice4, inputs, 6);
		zoz_properties_destroy(inputProps);
	}
	// Channels 1 and 2 are the desktop devices and are listed from the output capture type,
	// separately from the inputs: one kind can be missing while the other still loads.
	if (outputProps) {
		zoz_property_t *outputs = zoz_properties_get(outputProps, "device_id");
		LoadAudioDeviceList(ui->desktopAudioDevice1, outputs, 1);
		LoadAudioDeviceList(ui->desktopAudioDevice2, outputs, 2);
		zoz_properties_destroy(outputProps);
	}

	// Sample rate and speaker layout can't be edited while video is active; the other widgets of
	// the page stay usable.
	if (zoz_video_active()) {
		ui->sampleRate->setEnabled(false);
		ui->channelSetup->setEnabled(false);
	}

	ReloadAudioSources();
	loading = false;
}

// Fills one combo and selects the device the channel's source uses now. Expects the combo to be
// empty, since the first item added to an empty combo becomes current and serves as the default. A
// null property counts as a list of zero devices, so a configured device then ends up as the
// unknown entry.
void ZOZBasicSettings::LoadAudioDeviceList(QComboBox *combo, zoz_property_t *deviceProperty, int channel)
{
	size_t count = deviceProperty ? zoz_property_list_item_count(deviceProperty) : 0;

	std::string configured;
	bool haveConfigured = false;
	// The engine's source on the channel, not the profile, tells which device is configured. The
	// id is copied into a std::string before the settings and the source are released, because it
	// is still needed below.
	if (zoz_source_t *source = zoz_get_output_source((uint32_t)channel)) {
		zoz_data_t *settings = zoz_source_get_settings(source);
		const char *id = zoz_data_get_string(settings, "device_id");
		configured = id ? id : "";
		haveConfigured = true;
		zoz_data_release(settings);
		zoz_source_release(source);
	}

	// Added first, so it is the current row when the channel has no source and the function
	// returns early. Its "disabled" data goes through the same path as a real device id when
	// saved.
	combo->addItem(QTStr("Basic.Settings.Audio.Disabled"), QStringLiteral("disabled"));
	for (size_t i = 0; i < count; i++) {
		const char *name = zoz_property_list_item_name(deviceProperty, i);
		const char *value = zoz_property_list_item_string(deviceProperty, i);
		combo->addItem(QString::fromUtf8(name ? name : ""), QString::fromUtf8(value ? value : ""));
	}

	if (!haveConfigured)
		return;

	if (SelectComboItemByData(combo, configured.c_str()))
		return;

	// The configured device is absent from the list, perhaps because it is unplugged. It gets its
	// own row on top that carries the original id, so saving the page passes on the same id
	// instead of switching to another device.
	combo->insertItem(0, QTStr("Basic.Settings.Audio.UnknownAudioDevice"), QString::fromStdString(configured));
	combo->setCurrentIndex(0);

	if (auto *form = qobject_cast<QFormLayout *>(ui->audioDevicesGroupBox->layout())) {
		if (QWidget *label = form->labelForField(combo)) {
			// Style sheets can select by object name, but a new name has no visible effect until
			// the style is reapplied, hence the unpolish and polish pair.
			label->setObjectName("errorLabel");
			label->style()->unpolish(label);
			label->style()->polish(label);
		}
	}
}

/* Hands one device combo's choice to the main window, which creates, updates or removes the channel's source. */
static void ApplyGlobalAudioDevice(StudioContext &studio, bool input, QComboBox *combo, const char *nameKey,
				   int channel)
{
	/* A combo without a selection (no device list could be had) says nothing about the device: the configured
	 * one stays as it is rather than being replaced by an empty id. */
	if (combo->count() == 0 || combo->currentIndex() < 0)
		return;

	// The data holds the device id, or "disabled"; the visible text is just a name and can't
	// identify the device.
	QString deviceId = combo->currentData().toString();
	if (deviceId.isEmpty())
		return;

	studio.ResetGlobalAudioDevice(input ? InputCaptureType : OutputCaptureType, deviceId.toUtf8().constData(),
				      Str(nameKey), channel);
}

// Profile and user values are written only for widgets marked as changed. A stored value the page
// can't show therefore survives an unrelated save: a sample rate of 96000 appears as the 44.1 kHz
// row but stays 96000 until that combo is changed. Push settings and devices are applied on each
// save.
void ZOZBasicSettings::SaveAudioSettings()
{
	config_t *profile = studio.ProfileConfig();

	if (IsWidgetMarkedChanged(ui->sampleRate))
		cfg::set_uint(profile, basic_ini::Audio::SampleRate,
			      ui->sampleRate->currentIndex() == 1 ? 48000 : 44100);
	if (IsWidgetMarkedChanged(ui->channelSetup))
		cfg::set_string(profile, basic_ini::Audio::ChannelSetup,
				ChannelSetupName(ui->channelSetup->currentIndex()));

	/* Bitrates that a new speaker layout capped are saved with the layout, not when the layout was picked. */
	StoreChangedComboText(profile, ui->simpleOutputABitrate, basic_ini::SimpleOutput::ABitrate);
	QComboBox *trackBitrates[6] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
				       ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
	// The array index is zero-based while the widget names start at 1: index 0 pairs
	// advOutTrack1Bitrate with TrackBitrate[0].
	for (int track = 0; track < 6; track++)
		StoreChangedComboText(profile, trackBitrates[track], basic_ini::AdvOut::TrackBitrate[track]);

	if (IsWidgetMarkedChanged(ui->meterDecayRate)) {
		double rate;
		// These numbers must equal the ones LoadAudioSettings compares with, digit for digit. If
		// 11.76 were changed here alone, the next load would show row 0 instead of row 1.
		switch (ui->meterDecayRate->currentIndex()) {
		case 1:
			rate = 11.76;
			break;
		case 2:
			rate = 8.57;
			break;
		default:
			rate = 23.53;
			break;
		}
		cfg::set_double(profile, basic_ini::Audio::MeterDecayRate, rate);
		// The call takes no rate, so the new one has to be in the profile beforehand.
		studio.RefreshMeterDecayRate();
	}

	if (IsWidgetMarkedChanged(ui->peakMeterType)) {
		cfg::set_uint(profile, basic_ini::Audio::PeakMeterType, (uint64_t)ui->peakMeterType->currentIndex());
		// The type is read back from the profile, so the meters follow the stored value; the
		// existing mixer controls are switched at once rather than when they are next created.
		PeakMeterType type = cfg::get_uint(profile, basic_ini::Audio::PeakMeterType) == 1
					     ? PeakMeterType::TruePeak
					     : PeakMeterType::SamplePeak;
		for (VolControl *volume : studio.MixerVolumes())
			volume->setPeakMeterType(type);
	}

	if (IsWidgetMarkedChanged(ui->lowLatencyBuffering))
		cfg::set_bool(App()->GetUserConfig(), user_ini::Audio::LowLatencyAudioBuffering,
			      ui->lowLatencyBuffering->isChecked());

	// Goes before the device changes below: those can remove a source, whose label then triggers
	// ReloadAudioSources, and that clears this vector. A row whose source or one of whose widgets
	// is gone is skipped as a whole.
	for (const AudioSourceRow &row : audioSourceRows) {
		ZOZSource source = row.links.Get();
		if (!source || !row.pushToMute || !row.pushToMuteDelay || !row.pushToTalk || !row.pushToTalkDelay)
			continue;
		zoz_source_enable_push_to_mute(source, row.pushToMute->isChecked());
		zoz_source_set_push_to_mute_delay(source, (uint64_t)row.pushToMuteDelay->value());
		zoz_source_enable_push_to_talk(source, row.pushToTalk->isChecked());
		zoz_source_set_push_to_talk_delay(source, (uint64_t)row.pushToTalkDelay->value());
	}

	// Label key, combo and channel must line up with the pairs in LoadAudioSettings. A mismatch
	// would show one channel's device and overwrite another's.
	ApplyGlobalAudioDevice(studio, false, ui->desktopAudioDevice1, "Basic.DesktopDevice1", 1);
	ApplyGlobalAudioDevice(studio, false, ui->desktopAudioDevice2, "Basic.DesktopDevice2", 2);
	ApplyGlobalAudioDevice(studio, true, ui->auxAudioDevice1, "Basic.AuxDevice1", 3);
	ApplyGlobalAudioDevice(studio, true, ui->auxAudioDevice2, "Basic.AuxDevice2", 4);
	ApplyGlobalAudioDevice(studio, true, ui->auxAudioDevice3, "Basic.AuxDevice3", 5);
	ApplyGlobalAudioDevice(studio, true, ui->auxAudioDevice4, "Basic.AuxDevice4", 6);

	// Comes last, after the sources and the global devices have received their new values.
	studio.SaveProjectChanges();
}

/* Engine callbacks of a row widget: they may run on an engine thread, so they only post the value to the widget. */
static void ForwardPushEnabledChange(void *data, calldata_t *params)
{
	// The value is read out before posting, because the call data belongs to the signal being
	// handled and a queued call may run after it has ended.
	bool enabled = calldata_bool(params, "enabled");
	// The method is found by its name at run time, so renaming setCheckedSilently or changing its
	// parameter type still compiles but stops the updates. With the default connection type the
	// call is direct on the widget's own thread and queued from another.
	QMetaObject::invokeMethod(static_cast<QObject *>(data), "setCheckedSilently", Q_ARG(bool, enabled));
}

static void ForwardPushDelayChange(void *data, calldata_t *params)
{
	int delay = (int)calldata_int(params, "delay");
	QMetaObject::invokeMethod(static_cast<QObject *>(data), "setValueSilently", Q_ARG(int, delay));
}

// Rebuilds the whole list instead of patching single rows. It is also invoked by name from the
// label signals, so it must remain invokable through Qt's meta-object system.
void ZOZBasicSettings::ReloadAudioSources()
{
	/* The old rows go later: this may run from a signal of a label inside them. */
	QFormLayout *layout = ui->audioSourceLayout;
	// takeRow detaches a row without deleting anything, so the layout items are deleted here by
	// hand. The widgets are hidden at once, as they would otherwise stay visible beside the new
	// rows until their deferred deletion.
	while (layout->rowCount() > 0) {
		QFormLayout::TakeRowResult taken = layout->takeRow(0);
		for (QLayoutItem *item : {taken.labelItem, taken.fieldItem}) {
			if (!item)
				continue;
			if (QWidget *widget = item->widget()) {
				widget->hide();
				widget->deleteLater();
			}
			delete item;
		}
	}

	auto *rows = new QFormLayout();
	rows->setVerticalSpacing(15);
	rows->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
	auto *container = new QWidget();
	container->setLayout(rows);
	// The container must be in place before the sources are enumerated, since AddAudioSourceRows
	// finds its target form through the first item of this layout.
	layout->addRow(container);

	/* The links go first: they refer to the widgets of the rows being dropped. */
	audioSourceRows.clear();

	zoz_enum_sources(
		[](void *param, zoz_source_t *source) {
			auto *self = static_cast<ZOZBasicSettings *>(param);
			// A source already marked as removed can still be enumerated, for example when this
			// rebuild was caused by its own removal. It is passed over, and true keeps the
			// enumeration going.
			if (!zoz_source_removed(source))
				return self->AddAudioSourceRows(source);
			return true;
		},
		this);

	// With no audio source there is nothing to set, so the whole group disappears rather than
	// showing an empty frame.
	ui->audioHotkeysGroupBox->setVisible(rows->rowCount() > 0);
}

// Builds the four push controls for one source and links them in both directions. The return value
// is handed to the enumeration, so it is true on each path: a source without audio must not end
// the walk before the remaining ones are seen.
bool ZOZBasicSettings::AddAudioSourceRows(zoz_source_t *source)
{
	if ((zoz_source_get_output_flags(source) & ZOZ_SOURCE_AUDIO) == 0)
		return true;

	auto *rows = qobject_cast<QFormLayout *>(ui->audioSourceLayout->itemAt(0) &&
								 ui->audioSourceLayout->itemAt(0)->widget()
							 ? ui->audioSourceLayout->itemAt(0)->widget()->layout()
							 : nullptr);
	if (!rows)
		return true;

	auto *form = new QFormLayout();
	form->setVerticalSpacing(0);
	form->setHorizontalSpacing(5);
	form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

	auto *pushToMute = new SilentUpdateCheckBox();
	pushToMute->setChecked(zoz_source_push_to_mute_enabled(source));
	form->addRow(QTStr("Basic.Settings.Audio.EnablePushToMute"), pushToMute);

	auto *pushToMuteDelay = new SilentUpdateSpinBox();
	pushToMuteDelay->setSuffix(QStringLiteral("\u00a0ms"));
	pushToMuteDelay->setRange(0, INT_MAX);
	// The engine's delay is cast to int for the spin box, which also bounds the range at INT_MAX
	// milliseconds.
	pushToMuteDelay->setValue((int)zoz_source_get_push_to_mute_delay(source));
	form->addRow(QTStr("Basic.Settings.Audio.PushToMuteDelay"), pushToMuteDelay);

	auto *pushToTalk = new SilentUpdateCheckBox();
	pushToTalk->setChecked(zoz_source_push_to_talk_enabled(source));
	form->addRow(QTStr("Basic.Settings.Audio.EnablePushToTalk"), pushToTalk);

	auto *pushToTalkDelay = new SilentUpdateSpinBox();
	pushToTalkDelay->setSuffix(QStringLiteral("\u00a0ms"));
	pushToTalkDelay->setRange(0, INT_MAX);
	pushToTalkDelay->setValue((int)zoz_source_get_push_to_talk_delay(source));
	form->addRow(QTStr("Basic.Settings.Audio.PushToTalkDelay"), pushToTalkDelay);

	// Connected after the initial values are set, so filling the widgets doesn't report a change.
	// Later engine updates go through the "Silently" slots instead of the ordinary setters.
	for (QCheckBox *box : {static_cast<QCheckBox *>(pushToMute), static_cast<QCheckBox *>(pushToTalk)}) {
		connect(box, &QCheckBox::toggled, this, &ZOZBasicSettings::AudioChanged);
		box->setProperty("changed", false);
	}
	for (QSpinBox *box : {static_cast<QSpinBox *>(pushToMuteDelay), static_cast<QSpinBox *>(pushToTalkDelay)}) {
		connect(box, &QSpinBox::valueChanged, this, &ZOZBasicSettings::AudioChanged);
		box->setProperty("changed", false);
	}

	AudioSourceRow row;
	row.pushToMute = pushToMute;
	row.pushToMuteDelay = pushToMuteDelay;
	row.pushToTalk = pushToTalk;
	row.pushToTalkDelay = pushToTalkDelay;
	// The row keeps both the widgets and the links to the source. Clearing `audioSourceRows` thus
	// ends the callbacks that were given these widgets as their data, while the widgets still
	// exist.
	row.links = ZOZSourceSignals(source);
	row.links.Connect("push_to_mute_changed", ForwardPushEnabledChange, pushToMute);
	row.links.Connect("push_to_mute_delay", ForwardPushDelayChange, pushToMuteDelay);
	row.links.Connect("push_to_talk_changed", ForwardPushEnabledChange, pushToTalk);
	row.links.Connect("push_to_talk_delay", ForwardPushDelayChange, pushToTalkDelay);
	audioSourceRows.push_back(std::move(row));

	auto *label = new ZOZSourceLabel(source);
	SetTruncatedLabelText(label, label->text());
	label->setMinimumWidth(170);
	label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
	// Both the removal and the destruction of a source rebuild the list, since either one leaves
	// its row without a usable source.
	connect(label, &ZOZSourceLabel::Removed, this,
		[this]() { QMetaObject::invokeMethod(this, "ReloadAudioSources"); });
	connect(label, &ZOZSourceLabel::Destroyed, this,
		[this]() { QMetaObject::invokeMethod(this, "ReloadAudioSources"); });

	rows->addRow(label, form);
	return true;
}

// Asks for confirmation when the user moves from a non-surround to a surround layout; moving
// between two surround layouts, or back to a smaller one, passes without a question. An accepted
// or loaded row becomes the new `lastChannelSetupIndex`.
void ZOZBasicSettings::SurroundWarning(int index)
{
	// Catches the signal caused by restoring the previous row after a "No", which would otherwise
	// go through the checks again, and a combo that has lost its selection.
	if (index == lastChannelSetupIndex || index == -1)
		return;

	if (loading) {
		lastChannelSetupIndex = index;
		return;
	}

	if (IsSurroundLayout(ChannelSetupName(index)) && !IsSurroundLayout(ChannelSetupName(lastChannelSetupIndex))) {
		QString text = QTStr("Basic.Settings.ProgramRestart") + "\n\n" +
			       QTStr("Basic.Settings.Audio.MultichannelWarning") + "\n\n" +
			       QTStr("Basic.Settings.Audio.MultichannelWarning.Confirm");
		QMessageBox::StandardButton button =
			ZOZMessageBox::question(this, QTStr("Basic.Settings.Audio.MultichannelWarning.Title"), text);
		if (button == QMessageBox::No) {
			// Queued, because this slot still runs inside the combo's signal. A direct call would
			// let SpeakerLayoutChanged handle the restored row first and the declined surround row
			// last, leaving the bitrate lists in the wrong state.
			QMetaObject::invokeMethod(ui->channelSetup, "setCurrentIndex", Qt::QueuedConnection,
						  Q_ARG(int, lastChannelSetupIndex));
			return;
		}
	}

	lastChannelSetupIndex = index;
}

// Brings the bitrate combos in line with the layout: surround refills the lists for the selected
// encoders, other layouts cap what is there. After a declined surround pick it runs twice, and the
// second run, for the restored row, decides the result.
void ZOZBasicSettings::SpeakerLayoutChanged(int index)
{
	bool surround = IsSurroundLayout(ChannelSetupName(index));
	std::vector<QComboBox *> combos = AudioBitrateCombos(ui.get());

	if (surround) {
		QComboBox *simpleEncoder = ui->simpleOutStrAEncoder;
		bool opus = simpleEncoder && simpleEncoder->currentData().toString() == "opus";
		if (QComboBox *simple = ui->simpleOutputABitrate)
			FillSimpleAudioBitrates(simple, opus);

		QComboBox *streamEncoder = ui->advOutAEncoder;
		QComboBox *recordEncoder = ui->advOutRecAEncoder;
		std::string streamId = streamEncoder ? streamEncoder->currentData().toString().toStdString() : "";
		std::string recordId = recordEncoder ? recordEncoder->currentData().toString().toStdString() : "";
		// "none" means that recording has no encoder of its own, so the stream's encoder stands in
		// and both arguments name the same one.
		if (recordId == "none")
			recordId = streamId;

		std::vector<QComboBox *> tracks;
		// The simple mode's combo was filled above by its own rule, so it is left out by object
		// name; the six track combos keep their order.
		for (QComboBox *combo : combos) {
			if (combo->objectName() != "simpleOutputABitrate")
				tracks.push_back(combo);
		}
		FillTrackAudioBitrates(tracks, streamId.c_str(), recordId.c_str());
	} else {
		/* The capped values are written with the audio page's save, so Cancel leaves the profile alone. */
		CapAudioBitrates(combos);
	}

	UpdateAudioWarnings();
}

// Turning the option off needs no confirmation. A refusal returns before AudioChangedRestart, so a
// declined click isn't reported as a change.
void ZOZBasicSettings::LowLatencyBufferingChanged(bool checked)
{
	if (checked) {
		QString text = QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning") + "\n\n" +
			       QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Confirm");
		QMessageBox::StandardButton button = ZOZMessageBox::question(
			this, QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Title"), text);
		if (button == QMessageBox::No) {
			// Queued so that the box is unchecked after its click has been handled. setChecked
			// emits no clicked signal, so this function isn't entered again.
			QMetaObject::invokeMethod(ui->lowLatencyBuffering, "setChecked", Qt::QueuedConnection,
						  Q_ARG(bool, false));
			return;
		}
	}

	QMetaObject::invokeMethod(this, "UpdateAudioWarnings", Qt::QueuedConnection);
	AudioChangedRestart();
}

// Rebuilds the message from the current widget states, not from stored settings, so it can be
// called at any time. With both conditions true the two warnings are joined by a blank line; with
// neither, the label is hidden so that it takes no space.
void ZOZBasicSettings::UpdateAudioWarnings()
{
	QString text;
	if (IsSurroundLayout(ChannelSetupName(ui->channelSetup->currentIndex())))
		text = QTStr("Basic.Settings.Audio.MultichannelWarning.Enabled") + "\n\n" +
		       QTStr("Basic.Settings.Audio.MultichannelWarning");

	if (ui->lowLatencyBuffering->isChecked()) {
		if (!text.isEmpty())
			text += "\n\n";
		text += QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Enabled") + "\n\n" +
			QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning");
	}

	ui->audioMsg_2->setText(text);
	ui->audioMsg_2->setVisible(!text.isEmpty());
}

// One-time setup: it appends combo items and makes connections, so a second call would duplicate
// both. Widgets for unavailable features are deleted and their pointers set to null, which means
// that later users of those pointers have to check them.
void ZOZBasicSettings::InitAudioVideoAdvancedPages()
{
	// The text is translated, while the second argument is a fixed key, so a choice can be
	// recognised whatever the interface language.
	ui->hotkeyFocusType->addItem(QTStr("Basic.Settings.Advanced.Hotkeys.NeverDisableHotkeys"),
				     "NeverDisableHotkeys");
	ui->hotkeyFocusType->addItem(QTStr("Basic.Settings.Advanced.Hotkeys.DisableHotkeysInFocus"),
				     "DisableHotkeysInFocus");
	ui->hotkeyFocusType->addItem(QTStr("Basic.Settings.Advanced.Hotkeys.DisableHotkeysOutOfFocus"),
				     "DisableHotkeysOutOfFocus");

	bool monitoring = zoz_audio_monitoring_available();
	if (!monitoring) {
		delete ui->monitoringDeviceLabel;
		ui->monitoringDeviceLabel = nullptr;
		delete ui->monitoringDevice;
		ui->monitoringDevice = nullptr;
	}

	/* Where the system does no ducking the choice would be saved and do nothing. */
	if (!IsAudioDuckingSupported()) {
		delete ui->disableAudioDucking;
		ui->disableAudioDucking = nullptr;
	}

	ui->processPriority->addItem(QTStr("Basic.Settings.Advanced.General.ProcessPriority.High"), "High");
	ui->processPriority->addItem(QTStr("Basic.Settings.Advanced.General.ProcessPriority.AboveNormal"),
				     "AboveNormal");
	ui->processPriority->addItem(QTStr("Basic.Settings.Advanced.General.ProcessPriority.Normal"), "Normal");
	ui->processPriority->addItem(QTStr("Basic.Settings.Advanced.General.ProcessPriority.BelowNormal"),
				     "BelowNormal");
	ui->processPriority->addItem(QTStr("Basic.Settings.Advanced.General.ProcessPriority.Idle"), "Idle");

	delete ui->disableOSXVSync;
	ui->disableOSXVSync = nullptr;
	delete ui->resetOSXVSync;
	ui->resetOSXVSync = nullptr;

	// The delay estimate is refreshed from each of its possible inputs: the delay itself, the
	// output mode, the video bitrate and the seven audio bitrates.
	connect(ui->streamDelaySec, &QSpinBox::valueChanged, this, &ZOZBasicSettings::UpdateStreamDelayEstimate);
	if (QComboBox *mode = ui->outputMode)
		connect(mode, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::UpdateStreamDelayEstimate);
	if (auto *videoBitrate = ui->simpleOutputVBitrate)
		connect(videoBitrate, &QSpinBox::valueChanged, this, &ZOZBasicSettings::UpdateStreamDelayEstimate);
	for (QComboBox *combo : AudioBitrateCombos(ui.get()))
		connect(combo, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::UpdateStreamDelayEstimate);

	LoadColorRanges();
	LoadColorSpaces();
	LoadColorFormats();

	// The monitoring combo was deleted above when monitoring is unavailable, so it may only be
	// filled under the same condition.
	if (monitoring)
		FillAudioMonitoringDevices();

	// Connection order matters: Qt calls the slots in this order, so the user is asked before the
	// bitrate lists are rebuilt.
	connect(ui->channelSetup, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::SurroundWarning);
	connect(ui->channelSetup, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::SpeakerLayoutChanged);
	// Uses clicked rather than toggled, because clicked isn't emitted by setChecked: loading a
	// stored "on" must not open the warning.
	connect(ui->lowLatencyBuffering, &QCheckBox::clicked, this, &ZOZBasicSettings::LowLatencyBufferingChanged);

	if (zoz_properties_t *props = zoz_get_output_properties("rtmp_output")) {
		// Copies one list property into a combo; a property the output doesn't have adds no items.
		// It captures `props`, so both calls must come before the destroy below.
		auto fill = [props](QComboBox *combo, const char *name) {
			zoz_property_t *list = zoz_properties_get(props, name);
			size_t count = list ? zoz_property_list_item_count(list) : 0;
			for (size_t i = 0; i < count; i++) {
				const char *text = zoz_property_list_item_name(list, i);
				const char *value = zoz_property_list_item_string(list, i);
				combo->addItem(QString::fromUtf8(text ? text : ""),
					       QString::fromUtf8(value ? value : ""));
			}
		};
		fill(ui->bindToIP, "bind_ip");
		fill(ui->ipFamily, "ip_family");
		zoz_properties_destroy(props);
	}
}

void ZOZBasicSettings::FinishAudioVideoAdvancedPages()
{
	ui->streamDelayEnable->setAccessibleName(QTStr("Basic.Settings.Advanced.StreamDelay"));
	ui->reconnectEnable->setAccessibleName(QTStr("Basic.Settings.Output.Reconnect"));

	/* At most five digits a side: every size typed reaches the range check of ParseResolution intact. */
	auto *validator = new QRegularExpressionValidator(QRegularExpression("\\d{1,5}x\\d{1,5}"), this);
	for (QComboBox *combo :
	     {ui->baseResolution, ui->outputResolution, ui->advOutRescale, ui->advOutRecRescale, ui->advOutFFRescale}) {
		// A combo has a line edit only while it is editable. The validator is shared by all five
		// and owned by the dialog, since a line edit doesn't take ownership of it.
		if (combo->lineEdit())
			combo->lineEdit()->setValidator(validator);
	}

	UpdateAudioWarnings();
	ui->audioMsg->setVisible(false);
	ui->advancedMsg->setVisible(false);
	ui->advancedMsg2->setVisible(false);
}
