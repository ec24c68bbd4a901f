/* The output page: the mode switch, the load and save of both modes, and the simple mode. */

#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/audio-bitrates.hpp"
#include "outputs/encoder-types.hpp"
#include "settings/output-page-math.hpp"
#include "settings/settings-helpers.hpp"
#include "components/ZOZMessageBox.hpp"
#include "outputs/SimpleOutput.hpp"
#include "outputs/audio-encoders.hpp"
#include "outputs/ffmpeg-compat.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"

#include <zoz-frontend-api.h>
#include <util/platform.h>

#include <QFileDialog>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>

#include <cstring>
#include <strings.h>

namespace {

/* Enables (selectable) or greys out (no flags) row `row` of a combo backed by the default model. */
void SetRowEnabled(QComboBox *combo, int row, bool enabled)
{
	// Only a QStandardItemModel lets a row change its flags, so the cast yields null for any other
	// model and the call does nothing. The item lookup also gives null for a row outside the list,
	// which makes a stray row number harmless.
	auto *model = qobject_cast<QStandardItemModel *>(combo->model());
	if (!model || !model->item(row))
		return;
	// Greying a row only stops the user from picking it. Code can still make it current with
	// setCurrentIndex, and SimpleStreamingEncoderChanged relies on that to show a stored preset
	// that is not offered.
	model->item(row)->setFlags(enabled ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
}

/* The engine codec of a simple-mode encoder name ("aac" and "opus" stand for themselves). */
std::string SimpleEncoderCodec(const QString &name)
{
	// The two audio names are already codec names, so they skip the lookup that turns a
	// simple-mode name into an encoder id.
	if (name == "aac" || name == "opus")
		return name.toStdString();
	// An encoder the engine reports no codec for becomes an empty string, because a std::string
	// must not be built from a null pointer.
	const char *codec = zoz_get_encoder_codec(SimpleEncoderNameToId(name.toUtf8().constData()));
	return codec ? codec : "";
}

bool IsSurroundText(const QString &layout)
{
	return IsSurroundLayout(layout.toUtf8().constData());
}

} // namespace

/* ---- construction ---- */

void ZOZBasicSettings::InitOutputPage()
{
	// Runs the one-time setup in a fixed order: number formats, list contents, then the signal
	// connections. FinishOutputPage does the part that calls the handlers for the first time.
	ui->simpleOutputVBitrate->setSingleStep(50);
	ui->simpleOutputVBitrate->setSuffix(" Kbps");
	ui->advOutFFVBitrate->setSingleStep(50);
	ui->advOutFFVBitrate->setSuffix(" Kbps");
	ui->advOutFFABitrate->setSuffix(" Kbps");

	// Both calls come before the connections below, because adding the first row to an empty combo
	// can move its current index and would run handlers on half-filled lists.
	LoadFormats();
	FillSimpleOutputLists();

	// Shorthand for a connection with this page as the receiver. It takes all three parts as auto
	// because the widgets and signals differ in type.
	auto changed = [this](auto *widget, auto signal, auto slot) { connect(widget, signal, this, slot); };
	// Qt runs slots in the order they were connected. The page is therefore already laid out for
	// the new quality when the second slot opens its question about lossless recording.
	connect(ui->simpleOutRecQuality, &QComboBox::currentIndexChanged, this,
		&ZOZBasicSettings::SimpleRecordingQualityChanged);
	connect(ui->simpleOutRecQuality, &QComboBox::currentIndexChanged, this,
		&ZOZBasicSettings::SimpleRecordingQualityLosslessWarning);
	changed(ui->simpleOutRecFormat, &QComboBox::currentIndexChanged,
		&ZOZBasicSettings::SimpleRecordingEncoderChanged);
	// The preset list is rebuilt for the new encoder first; the warnings and container checks
	// follow from the second connection on the same signal.
	changed(ui->simpleOutStrEncoder, &QComboBox::currentIndexChanged,
		&ZOZBasicSettings::SimpleStreamingEncoderChanged);
	changed(ui->simpleOutStrEncoder, &QComboBox::currentIndexChanged,
		&ZOZBasicSettings::SimpleRecordingEncoderChanged);
	changed(ui->simpleOutRecEncoder, &QComboBox::currentIndexChanged,
		&ZOZBasicSettings::SimpleRecordingEncoderChanged);
	changed(ui->simpleOutRecAEncoder, &QComboBox::currentIndexChanged,
		&ZOZBasicSettings::SimpleRecordingEncoderChanged);
	// The video and audio bitrates each feed two handlers: the warnings, which compare them with
	// the service's limits, and the replay buffer estimate further down.
	changed(ui->simpleOutputVBitrate, &QSpinBox::valueChanged, &ZOZBasicSettings::SimpleRecordingEncoderChanged);
	changed(ui->simpleOutputABitrate, &QComboBox::currentIndexChanged,
		&ZOZBasicSettings::SimpleRecordingEncoderChanged);
	changed(ui->simpleOutAdvanced, &QCheckBox::toggled, &ZOZBasicSettings::SimpleRecordingEncoderChanged);
	changed(ui->ignoreRecommended, &QCheckBox::toggled, &ZOZBasicSettings::SimpleRecordingEncoderChanged);
	changed(ui->simpleReplayBuf, &QGroupBox::toggled, &ZOZBasicSettings::SimpleReplayBufferChanged);
	changed(ui->simpleOutputVBitrate, &QSpinBox::valueChanged, &ZOZBasicSettings::SimpleReplayBufferChanged);
	changed(ui->simpleOutputABitrate, &QComboBox::currentIndexChanged,
		&ZOZBasicSettings::SimpleReplayBufferChanged);
	changed(ui->simpleRBSecMax, &QSpinBox::valueChanged, &ZOZBasicSettings::SimpleReplayBufferChanged);

	changed(ui->advOutSplitFile, &QCheckBox::stateChanged, &ZOZBasicSettings::AdvOutSplitFileChanged);
	changed(ui->advOutSplitFileType, &QComboBox::currentIndexChanged, &ZOZBasicSettings::AdvOutSplitFileChanged);
	changed(ui->advReplayBuf, &QCheckBox::toggled, &ZOZBasicSettings::AdvReplayBufferChanged);
	for (QCheckBox *track : {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
				 ui->advOutRecTrack5, ui->advOutRecTrack6})
		changed(track, &QCheckBox::toggled, &ZOZBasicSettings::AdvReplayBufferChanged);
	for (QComboBox *bitrate : {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
				   ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate})
		changed(bitrate, &QComboBox::currentIndexChanged, &ZOZBasicSettings::AdvReplayBufferChanged);
	changed(ui->advOutRecType, &QComboBox::currentIndexChanged, &ZOZBasicSettings::AdvReplayBufferChanged);
	changed(ui->advOutRecEncoder, &QComboBox::currentIndexChanged, &ZOZBasicSettings::AdvReplayBufferChanged);
	changed(ui->advRBSecMax, &QSpinBox::valueChanged, &ZOZBasicSettings::AdvReplayBufferChanged);

	/* Each rescale filter enables its resolution box exactly while a filter is chosen. */
	const std::pair<const char *, int> filters[] = {{"Basic.Settings.Output.Adv.Rescale.Disabled", 0},
							{"Basic.Settings.Video.DownscaleFilter.Bilinear", 3},
							{"Basic.Settings.Video.DownscaleFilter.Area", 5},
							{"Basic.Settings.Video.DownscaleFilter.Bicubic", 2},
							{"Basic.Settings.Video.DownscaleFilter.Lanczos", 4}};
	for (auto [filterBox, resolution] : {std::pair{ui->advOutRescaleFilter, ui->advOutRescale},
					     std::pair{ui->advOutRecRescaleFilter, ui->advOutRecRescale}}) {
		// The number stored with a row is not its position: Area is row 2 but carries 5, and
		// Bicubic is row 3 but carries 2. Code that reads these lists must use the row data, where
		// 0 means no rescaling.
		for (const auto &[key, type] : filters)
			filterBox->addItem(QTStr(key), type);
		// The resolution box is the context object, so the connection ends when that box is
		// destroyed. Both pointers are captured by value because the loop variables are gone by
		// the time the signal fires.
		connect(filterBox, &QComboBox::currentIndexChanged, resolution, [filterBox, resolution](int) {
			// With no current row the data is an invalid QVariant, which converts to 0, so the
			// resolution box is disabled in that case too.
			resolution->setEnabled(filterBox->currentData().toInt() != 0);
		});
	}
}

void ZOZBasicSettings::FinishOutputPage()
{
	// This is a pattern for a translation key, not for a text. The number goes in before the
	// lookup, so the box at position 0 asks for the key ending in Track1 and the one at position 5
	// for Track6.
	const QString trackName("Basic.Settings.Output.Adv.Audio.Track%1");
	const QList<QWidget *> tracks[] = {{ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4,
					    ui->advOutTrack5, ui->advOutTrack6},
					   {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
					    ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6},
					   {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3,
					    ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6}};
	for (const QList<QWidget *> &row : tracks) {
		for (int i = 0; i < row.size(); i++)
			row[i]->setAccessibleName(QTStr(trackName.arg(i + 1).toUtf8().constData()));
	}
	ui->label_31->setAccessibleName(QTStr("Basic.Settings.Output.Adv.Recording.RecType"));

	// The clicked signal comes from the user's own action and not from setChecked, so ticking
	// these boxes while settings are loaded does not run the warning check each time.
	for (QCheckBox *track : {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3, ui->advOutRecTrack4,
				 ui->advOutRecTrack5, ui->advOutRecTrack6})
		connect(track, &QCheckBox::clicked, this, &ZOZBasicSettings::AdvOutRecCheckWarnings);
	connect(ui->advOutRecFormat, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::AdvOutRecCheckWarnings);
	connect(ui->advOutRecEncoder, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::AdvOutRecCheckWarnings);
	connect(ui->advOutRecFormat, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::AdvOutRecCheckCodecs);

	// A placeholder shows only while the current index is -1. That is the state the compatibility
	// checks and the load code leave behind when no usable row exists, so the combo tells the user
	// to choose again.
	const QString codecPlaceholder = QTStr("CodecCompat.CodecPlaceholder");
	for (QComboBox *combo : {ui->advOutAEncoder, ui->advOutRecEncoder, ui->advOutRecAEncoder,
				 ui->simpleOutRecEncoder, ui->simpleOutRecAEncoder})
		combo->setPlaceholderText(codecPlaceholder);
	ui->simpleOutRecFormat->setPlaceholderText(QTStr("CodecCompat.ContainerPlaceholder"));

	// The lists were filled before their signals were connected, so the dependent parts of the
	// page have not been brought in line yet. These direct calls do it once; afterwards the
	// signals keep it up to date.
	SimpleRecordingQualityChanged();
	AdvOutSplitFileChanged();
	AdvOutRecCheckCodecs();
	AdvOutRecCheckWarnings();
	UpdateAutomaticReplayBufferCheckboxes();

	// These handlers become active only after the first pass above, so nothing that pass does to
	// the three lists can trigger them.
	connect(ui->simpleOutStrAEncoder, &QComboBox::currentIndexChanged, this,
		&ZOZBasicSettings::SimpleStreamAudioEncoderChanged);
	connect(ui->advOutAEncoder, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::AdvAudioEncodersChanged);
	connect(ui->advOutRecAEncoder, &QComboBox::currentIndexChanged, this,
		&ZOZBasicSettings::AdvAudioEncodersChanged);
}

void ZOZBasicSettings::FillSimpleOutputLists()
{
	// Each row shows a translated text but carries the untranslated name as its data. The data is
	// what gets saved and what the handlers compare with, so renaming one of these strings would
	// break stored profiles and the checks for "Stream" and "Lossless".
	for (const char *quality : {"Stream", "Small", "HQ", "Lossless"}) {
		QString key = QString("Basic.Settings.Output.Simple.RecordingQuality.%1").arg(quality);
		ui->simpleOutRecQuality->addItem(QTStr(key.toUtf8().constData()), QString(quality));
	}

	// One row of the video encoder list: the name to store, the tail of the translation key, and
	// the engine encoder type it depends on. A null type means the row is offered without a check.
	struct EncoderRow {
		const char *name;
		const char *textKey;
		const char *needs;
	};
	/* VideoToolbox rows need a macOS build; emulation status decides there, and the types never exist here. */
	const EncoderRow rows[] = {
		{"x264", "Software", nullptr},
		{"x264_lowcpu", "SoftwareLowCPU", nullptr},
		{"qsv", "Hardware.QSV.H264", "zoz_qsv11"},
		{"qsv_av1", "Hardware.QSV.AV1", "zoz_qsv11_av1"},
		{"nvenc", "Hardware.NVENC.H264", "ffmpeg_nvenc"},
		{"nvenc_av1", "Hardware.NVENC.AV1", "zoz_nvenc_av1_tex"},
		{"amd_hevc", "Hardware.AMD.HEVC", "h265_texture_amf"},
		{"nvenc_hevc", "Hardware.NVENC.HEVC", "ffmpeg_hevc_nvenc"},
		{"amd", "Hardware.AMD.H264", "h264_texture_amf"},
		{"amd_av1", "Hardware.AMD.AV1", "av1_texture_amf"},
	};
	// Rows whose encoder type is not registered are left out altogether. A profile that names such
	// an encoder finds no row on load, and the recording encoder combo then stays without a
	// selection.
	for (const EncoderRow &row : rows) {
		if (row.needs && !EncoderTypeRegistered(row.needs))
			continue;
		QString key = QString("Basic.Settings.Output.Simple.Encoder.%1").arg(row.textKey);
		ui->simpleOutRecEncoder->addItem(QTStr(key.toUtf8().constData()), QString(row.name));
	}
	if (os_get_emulation_status()) {
		if (EncoderTypeRegistered("com.apple.videotoolbox.videoencoder.ave.avc"))
			ui->simpleOutRecEncoder->addItem(
				QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.Apple.H264"),
				QString("apple_h264"));
		if (EncoderTypeRegistered("com.apple.videotoolbox.videoencoder.ave.hevc"))
			ui->simpleOutRecEncoder->addItem(
				QTStr("Basic.Settings.Output.Simple.Encoder.Hardware.Apple.HEVC"),
				QString("apple_hevc"));
	}

	// The single "aac" row stands for whichever AAC encoder is present, so one of the three types
	// is enough to offer it.
	if (EncoderTypeRegistered("CoreAudio_AAC") || EncoderTypeRegistered("libfdk_aac") ||
	    EncoderTypeRegistered("ffmpeg_aac"))
		ui->simpleOutRecAEncoder->addItem(QTStr("Basic.Settings.Output.Simple.Codec.AAC.Default"),
						  QString("aac"));
	if (EncoderTypeRegistered("ffmpeg_opus"))
		ui->simpleOutRecAEncoder->addItem(QTStr("Basic.Settings.Output.Simple.Codec.Opus"), QString("opus"));
}

/* ---- load and save of the whole page ---- */

void ZOZBasicSettings::LoadOutputSettings()
{
	// Changing widgets below fires their signals. The flag lets handlers tell this from a user's
	// action; the lossless question, for one, is not asked while it is set. It must stay set until
	// the last widget has been changed.
	loading = true;

	// The lists are refilled before the loads below look for stored values in them, since a
	// selection can only succeed on a row that already exists.
	RefillEncoderLists(false);

	// The comparison ignores case, and a missing or unknown mode counts as simple, which is index
	// 0. The null check has to come first because strcasecmp must not get a null pointer.
	const char *mode = cfg::get_string(studio.ProfileConfig(), basic_ini::Output::Mode);
	ui->outputMode->setCurrentIndex(mode && strcasecmp(mode, "Advanced") == 0 ? 1 : 0);

	LoadSimpleOutputPage();
	LoadAdvancedStreamTab();
	LoadStreamEncoderView();
	const char *audioEncoder = cfg::get_string(studio.ProfileConfig(), basic_ini::AdvOut::AudioEncoder);
	// A stored encoder that is not in the list clears the selection, so the combo shows its
	// placeholder instead of silently standing on a different encoder.
	if (!SelectComboItemByData(ui->advOutAEncoder, audioEncoder ? audioEncoder : ""))
		ui->advOutAEncoder->setCurrentIndex(-1);
	LoadAdvancedRecordingTab();
	LoadRecordEncoderView();
	const char *recAudioEncoder = cfg::get_string(studio.ProfileConfig(), basic_ini::AdvOut::RecAudioEncoder);
	if (!SelectComboItemByData(ui->advOutRecAEncoder, recAudioEncoder ? recAudioEncoder : ""))
		ui->advOutRecAEncoder->setCurrentIndex(-1);
	LoadCustomFFmpegOutput();
	LoadAudioTrackTab();

	// While video is active the mode and the settings listed here are locked. Disabling a
	// container disables all the widgets inside it, so new controls placed in one of these
	// containers are locked as well.
	if (zoz_video_active()) {
		for (QWidget *widget : std::initializer_list<QWidget *>{
			     ui->outputMode, ui->outputModeLabel, ui->simpleOutStrEncoderLabel, ui->simpleOutStrEncoder,
			     ui->simpleOutStrAEncoderLabel, ui->simpleOutStrAEncoder, ui->simpleRecordingGroupBox,
			     ui->simpleReplayBuf, ui->advOutTopContainer, ui->advOutRecTopContainer,
			     ui->advOutRecTypeContainer, ui->advOutputAudioTracksTab, ui->advNetworkGroupBox})
			widget->setEnabled(false);
	}

	loading = false;
}

void ZOZBasicSettings::LoadSimpleOutputPage()
{
	config_t *config = studio.ProfileConfig();
	// Turns a missing value into an empty string, so the results can go straight into strcmp and
	// QString. An empty string matches no ordinary row and leads to the fallbacks below.
	auto text = [config](cfg::StringKey key) {
		const char *value = cfg::get_string(config, key);
		return value ? value : "";
	};

	// Bit i stands for track i + 1. A stored value of 5, binary 101, ticks tracks 1 and 3.
	// SimpleRecordingTrackVede builds the number in the same way for saving, so both must keep the
	// same box order.
	const int tracks = (int)cfg::get_int(config, basic_ini::SimpleOutput::RecTracks);
	QCheckBox *trackBoxes[] = {ui->simpleOutRecTrack1, ui->simpleOutRecTrack2, ui->simpleOutRecTrack3,
				   ui->simpleOutRecTrack4, ui->simpleOutRecTrack5, ui->simpleOutRecTrack6};
	for (int i = 0; i < 6; i++)
		trackBoxes[i]->setChecked((tracks & (1 << i)) != 0);

	// Each encoder family has its own stored preset, so that switching the encoder on the page can
	// bring back the right one. These must be read before the stream encoder is selected below,
	// because that selection runs SimpleStreamingEncoderChanged, which uses them.
	storedX264Preset = text(basic_ini::SimpleOutput::Preset);
	storedQsvPreset = text(basic_ini::SimpleOutput::QSVPreset);
	storedNvencPreset = text(basic_ini::SimpleOutput::NVENCPreset2);
	storedAmdPreset = text(basic_ini::SimpleOutput::AMDPreset);
	storedAmdAv1Preset = text(basic_ini::SimpleOutput::AMDAV1Preset);

	// The codec is taken from the profile and not from the combo, because the audio encoder combo
	// is only set further down and may still show an earlier choice.
	const bool opus = strcmp(text(basic_ini::SimpleOutput::StreamAudioEncoder), "opus") == 0;
	const int bitrate = FindClosestSimpleEncoderBitrate(
		(int)cfg::get_uint(config, basic_ini::SimpleOutput::ABitrate),
		opus ? GetOpusSimpleEncoderBitrateMap() : GetAACSimpleEncoderBitrateMap());

	ui->simpleOutputPath->setText(QString::fromUtf8(text(basic_ini::SimpleOutput::FilePath)));
	ui->simpleNoSpace->setChecked(cfg::get_bool(config, basic_ini::SimpleOutput::FileNameWithoutSpace));
	ui->simpleOutputVBitrate->setValue((int)cfg::get_uint(config, basic_ini::SimpleOutput::VBitrate));
	if (!SelectComboItemByData(ui->simpleOutRecFormat, text(basic_ini::SimpleOutput::RecFormat2)))
		ui->simpleOutRecFormat->setCurrentIndex(-1);

	// The order matters: the list is filled for the codec, capped unless the layout is surround,
	// and only then searched for the bitrate. Filling or capping after the selection could take
	// the chosen row away.
	FillSimpleAudioBitrates(ui->simpleOutputABitrate, opus);
	if (!IsSurroundLayout(cfg::get_string(config, basic_ini::Audio::ChannelSetup)))
		CapAudioBitrates({ui->simpleOutputABitrate});
	SelectComboItemByText(ui->simpleOutputABitrate, std::to_string(bitrate).c_str());

	ui->simpleOutAdvanced->setChecked(cfg::get_bool(config, basic_ini::SimpleOutput::UseAdvanced));
	ui->simpleOutCustom->setText(QString::fromUtf8(text(basic_ini::SimpleOutput::x264Settings)));
	// For these three lists an unknown value falls back to the first row, so they have a selection
	// whenever they have rows.
	for (auto [combo, name] : {std::pair{ui->simpleOutRecQuality, basic_ini::SimpleOutput::RecQuality},
				   std::pair{ui->simpleOutStrEncoder, basic_ini::SimpleOutput::StreamEncoder},
				   std::pair{ui->simpleOutStrAEncoder, basic_ini::SimpleOutput::StreamAudioEncoder}}) {
		if (!SelectComboItemByData(combo, text(name)))
			combo->setCurrentIndex(0);
	}
	// The recording encoders get no such fallback. An unknown value leaves them empty, which
	// SimpleRecordingEncoderChanged reports as a codec problem until the user picks one.
	for (auto [combo, name] : {std::pair{ui->simpleOutRecEncoder, basic_ini::SimpleOutput::RecEncoder},
				   std::pair{ui->simpleOutRecAEncoder, basic_ini::SimpleOutput::RecAudioEncoder}}) {
		if (!SelectComboItemByData(combo, text(name)))
			combo->setCurrentIndex(-1);
	}
	ui->simpleOutMuxCustom->setText(QString::fromUtf8(text(basic_ini::SimpleOutput::MuxerCustom)));
	ui->simpleReplayBuf->setChecked(cfg::get_bool(config, basic_ini::SimpleOutput::RecRB));
	ui->simpleRBSecMax->setValue((int)cfg::get_int(config, basic_ini::SimpleOutput::RecRBTime));
	ui->simpleRBMegsMax->setValue((int)cfg::get_int(config, basic_ini::SimpleOutput::RecRBSize));

	// Called directly because setCurrentIndex sends no signal when the row stays the same. Without
	// this, reloading a profile with the same encoder would leave the preset list showing the old
	// stored preset.
	SimpleStreamingEncoderChanged();
}

void ZOZBasicSettings::SaveOutputSettings()
{
	config_t *config = studio.ProfileConfig();
	// The mode is written on every save, without looking at a change mark, as is the track mask
	// below.
	cfg::set_string(config, basic_ini::Output::Mode, ui->outputMode->currentIndex() == 1 ? "Advanced" : "Simple");

	const QString encoder = CurrentData(ui->simpleOutStrEncoder);
	// The preset is saved under a key chosen by the current encoder, so saving with one encoder
	// does not overwrite the preset kept under another family's key.
	const char *presetKey = SimplePresetKey(encoder.toUtf8().constData());

	if (IsWidgetMarkedChanged(ui->simpleOutputVBitrate))
		cfg::set_uint(config, basic_ini::SimpleOutput::VBitrate, ui->simpleOutputVBitrate->value());
	StoreChangedComboData(config, ui->simpleOutStrEncoder, basic_ini::SimpleOutput::StreamEncoder);
	StoreChangedComboData(config, ui->simpleOutStrAEncoder, basic_ini::SimpleOutput::StreamAudioEncoder);
	StoreChangedComboText(config, ui->simpleOutputABitrate, basic_ini::SimpleOutput::ABitrate);
	StoreChangedLineEdit(config, ui->simpleOutputPath, basic_ini::SimpleOutput::FilePath);
	StoreChangedCheckBox(config, ui->simpleNoSpace, basic_ini::SimpleOutput::FileNameWithoutSpace);
	StoreChangedComboData(config, ui->simpleOutRecFormat, basic_ini::SimpleOutput::RecFormat2);
	StoreChangedCheckBox(config, ui->simpleOutAdvanced, basic_ini::SimpleOutput::UseAdvanced);
	StoreChangedComboData(config, ui->simpleOutPreset, "SimpleOutput", presetKey);
	StoreChangedLineEdit(config, ui->simpleOutCustom, basic_ini::SimpleOutput::x264Settings);
	StoreChangedComboData(config, ui->simpleOutRecQuality, basic_ini::SimpleOutput::RecQuality);
	StoreChangedComboData(config, ui->simpleOutRecEncoder, basic_ini::SimpleOutput::RecEncoder);
	StoreChangedComboData(config, ui->simpleOutRecAEncoder, basic_ini::SimpleOutput::RecAudioEncoder);
	StoreChangedLineEdit(config, ui->simpleOutMuxCustom, basic_ini::SimpleOutput::MuxerCustom);
	if (IsWidgetMarkedChanged(ui->simpleReplayBuf))
		cfg::set_bool(config, basic_ini::SimpleOutput::RecRB, ui->simpleReplayBuf->isChecked());
	if (IsWidgetMarkedChanged(ui->simpleRBSecMax))
		cfg::set_int(config, basic_ini::SimpleOutput::RecRBTime, ui->simpleRBSecMax->value());
	if (IsWidgetMarkedChanged(ui->simpleRBMegsMax))
		cfg::set_int(config, basic_ini::SimpleOutput::RecRBSize, ui->simpleRBMegsMax->value());
	// Written as one number for all six boxes, since a single change mark could not cover them.
	cfg::set_int(config, basic_ini::SimpleOutput::RecTracks, SimpleRecordingTrackVede());

	SaveAdvancedOutputSettings();

	// Comes last, so that the outputs are rebuilt from a profile that already holds both the
	// simple and the advanced settings.
	studio.RebuildOutputs();
}

/* ---- simple mode ---- */

int ZOZBasicSettings::SimpleRecordingTrackVede() const
{
	// Sets one bit per ticked box, the lowest for track 1. Tracks 2 and 3 give 2 + 4 = 6, and no
	// ticked box gives 0.
	int tracks = 0;
	const QCheckBox *boxes[] = {ui->simpleOutRecTrack1, ui->simpleOutRecTrack2, ui->simpleOutRecTrack3,
				    ui->simpleOutRecTrack4, ui->simpleOutRecTrack5, ui->simpleOutRecTrack6};
	for (int i = 0; i < 6; i++) {
		if (boxes[i]->isChecked())
			tracks |= 1 << i;
	}
	return tracks;
}

void ZOZBasicSettings::SimpleStreamingEncoderChanged()
{
	// Rebuilds the preset list for the current encoder. Each branch adds its rows and names the
	// stored preset of its family and a fallback; the end of the method then selects one of them.
	const QString encoder = CurrentData(ui->simpleOutStrEncoder);
	QString stored;
	const char *fallback = nullptr;

	// The Apple branch hides these widgets, so they are shown again first. Otherwise they would
	// stay hidden after switching from an Apple encoder to another one.
	ui->simpleOutAdvanced->setVisible(true);
	ui->simpleOutPresetLabel->setVisible(true);
	ui->simpleOutPreset->setVisible(true);
	ui->simpleOutPreset->clear();

	auto addRows = [this](std::initializer_list<std::pair<const char *, const char *>> rows) {
		for (const auto &[data, text] : rows)
			ui->simpleOutPreset->addItem(QString::fromUtf8(text), QString::fromUtf8(data));
	};

	if (encoder == "qsv" || encoder == "qsv_av1") {
		addRows({{"speed", "speed"}, {"balanced", "balanced"}, {"quality", "quality"}});
		stored = storedQsvPreset;
		fallback = "balanced";
	} else if (encoder == "nvenc" || encoder == "nvenc_hevc" || encoder == "nvenc_av1") {
		// The presets are asked from the engine instead of being listed here. Encoder ids that
		// start with "ffmpeg_" keep them in a property called "preset2", the others in "preset".
		// If the properties or the list are missing, the count is 0 and the combo stays empty.
		const char *id = SimpleEncoderNameToId(encoder.toUtf8().constData());
		const char *listName = strncmp(id, "ffmpeg_", 7) == 0 ? "preset2" : "preset";
		zoz_properties_t *props = zoz_get_encoder_properties(id);
		zoz_property_t *list = props ? zoz_properties_get(props, listName) : nullptr;
		const size_t count = list ? zoz_property_list_item_count(list) : 0;
		for (size_t i = 0; i < count; i++)
			ui->simpleOutPreset->addItem(QString::fromUtf8(zoz_property_list_item_name(list, i)),
						     QString::fromUtf8(zoz_property_list_item_string(list, i)));
		// The property list belongs to this method and is destroyed only after its names have been
		// copied into QStrings; the pointers it handed out must not be used after this line.
		zoz_properties_destroy(props);
		stored = storedNvencPreset;
		fallback = "default";
	} else if (encoder == "amd" || encoder == "amd_hevc") {
		addRows({{"speed", "Speed"}, {"balanced", "Balanced"}, {"quality", "Quality"}});
		stored = storedAmdPreset;
		fallback = "balanced";
	} else if (encoder == "amd_av1") {
		addRows({{"speed", "Speed"},
			 {"balanced", "Balanced"},
			 {"quality", "Quality"},
			 {"highQuality", "High Quality"}});
		stored = storedAmdAv1Preset;
		fallback = "balanced";
	} else if (encoder == "apple_h264" || encoder == "apple_hevc") {
		// These encoders offer no preset here, so the advanced option is also switched off and not
		// just hidden. The list stays empty and there is no fallback, so the selection ends at -1.
		ui->simpleOutAdvanced->setChecked(false);
		ui->simpleOutAdvanced->setVisible(false);
		ui->simpleOutPreset->setVisible(false);
		ui->simpleOutPresetLabel->setVisible(false);
	} else {
		// Puts the raw preset name into a translated description. The row data stays the raw name,
		// which is what is saved and searched for.
		auto described = [](const char *key, const char *preset) {
			return QTStr(key).arg(QString::fromUtf8(preset));
		};
		ui->simpleOutPreset->addItem(described("Basic.Settings.Output.EncoderPreset.ultrafast", "ultrafast"),
					     QString("ultrafast"));
		ui->simpleOutPreset->addItem("superfast", QString("superfast"));
		ui->simpleOutPreset->addItem(described("Basic.Settings.Output.EncoderPreset.veryfast", "veryfast"),
					     QString("veryfast"));
		ui->simpleOutPreset->addItem("faster", QString("faster"));
		ui->simpleOutPreset->addItem(described("Basic.Settings.Output.EncoderPreset.fast", "fast"),
					     QString("fast"));
		stored = storedX264Preset;
		fallback = "veryfast";

		/* A stored preset the list lacks stays visible, unselectable, so that saving keeps it. */
		if (!stored.isEmpty() && ui->simpleOutPreset->findData(stored) == -1) {
			ui->simpleOutPreset->addItem(stored, stored);
			// The new row was appended, so it is the last one. With "medium" stored, the five
			// fixed rows are followed by a greyed sixth at index 5, which the code below still
			// selects.
			SetRowEnabled(ui->simpleOutPreset, ui->simpleOutPreset->count() - 1, false);
		}
	}

	// Compares the row data without regard to case, so a stored "Quality" finds the row "quality".
	// It returns the first match, or -1 if there is none.
	auto findData = [this](const QString &value) {
		for (int i = 0; i < ui->simpleOutPreset->count(); i++) {
			if (ui->simpleOutPreset->itemData(i).toString().compare(value, Qt::CaseInsensitive) == 0)
				return i;
		}
		return -1;
	};
	// The stored preset wins, then the fallback, then no selection. With nothing stored for "qsv",
	// the empty text matches no row, and "balanced" at row 1 is chosen.
	int row = findData(stored);
	if (row == -1 && fallback)
		row = findData(QString::fromUtf8(fallback));
	ui->simpleOutPreset->setCurrentIndex(row);
}

void ZOZBasicSettings::SimpleStreamAudioEncoderChanged()
{
	// Repeats the fill and cap steps of the load, but takes the codec and the channel layout from
	// the page, so choices that are not saved yet already count.
	FillSimpleAudioBitrates(ui->simpleOutputABitrate, CurrentData(ui->simpleOutStrAEncoder) == "opus");
	if (!IsSurroundText(ui->channelSetup->currentText()))
		CapAudioBitrates({ui->simpleOutputABitrate});
}

void ZOZBasicSettings::SimpleRecordingQualityChanged()
{
	// "Stream" records with the streaming encoders, so there is nothing to choose but the
	// container. "Lossless" offers neither encoders nor a container. The other qualities show
	// both.
	const QString quality = CurrentData(ui->simpleOutRecQuality);
	const bool separateEncoders = quality != "Stream" && quality != "Lossless";
	const bool container = quality != "Lossless";

	ui->simpleOutRecEncoder->setVisible(separateEncoders);
	ui->simpleOutRecEncoderLabel->setVisible(separateEncoders);
	ui->simpleOutRecAEncoder->setVisible(separateEncoders);
	ui->simpleOutRecAEncoderLabel->setVisible(separateEncoders);
	ui->simpleOutRecFormat->setVisible(container);
	ui->simpleOutRecFormatLabel->setVisible(container);

	UpdateMultitrackVideo();
	// The warnings and the replay buffer part both depend on the quality, so they are brought up
	// to date here and need no connection of their own to this combo.
	SimpleRecordingEncoderChanged();
	SimpleReplayBufferChanged();
}

void ZOZBasicSettings::SimpleRecordingQualityLosslessWarning(int index)
{
	// Nothing to ask when the list has no current row or when the index is the one already
	// accepted. The second case also ends the round trip that a refused question starts below.
	if (index == -1 || index == previousQualityIndex)
		return;
	// Loading a profile and picking another quality are accepted without a question, but the index
	// is still remembered as the one to return to.
	if (loading || ui->simpleOutRecQuality->itemData(index).toString() != "Lossless") {
		previousQualityIndex = index;
		return;
	}

	QString text = QTStr("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
		       QTStr("Basic.Settings.Output.Simple.Warn.Lossless.Msg");
	auto answer = ZOZMessageBox::question(this, QTStr("Basic.Settings.Output.Simple.Warn.Lossless.Title"), text,
					      QMessageBox::Yes | QMessageBox::No);
	// The change back is queued so that it runs after the current signal has been delivered. Going
	// from HQ at index 2 to Lossless at index 3 and answering No queues a return to 2;
	// previousQualityIndex is still 2, so the handler then leaves without asking again.
	if (answer == QMessageBox::No)
		QMetaObject::invokeMethod(ui->simpleOutRecQuality, "setCurrentIndex", Qt::QueuedConnection,
					  Q_ARG(int, previousQualityIndex));
	else
		previousQualityIndex = index;
}

/* Greys out the encoders of `list` whose codec `container` cannot carry; a greyed current row loses the
 * selection. */
static void MarkIncompatibleSimpleEncoders(QComboBox *list, const std::string &container)
{
	const int current = list->currentIndex();
	bool clear = false;
	for (int i = 0; i < list->count(); i++) {
		const std::string codec = SimpleEncoderCodec(list->itemData(i).toString());
		const bool ok = ContainerSupportsCodec(container, codec);
		// Sets the state of each row both ways, so an encoder greyed for one container becomes
		// selectable again when a container that carries it is chosen.
		SetRowEnabled(list, i, ok);
		if (!ok && i == current)
			clear = true;
	}
	if (clear)
		list->setCurrentIndex(-1);
}

/* Greys out the containers that cannot carry the stream's codecs; a greyed current row loses the selection. */
static void MarkIncompatibleSimpleContainers(QComboBox *containers, const QString &videoEncoder,
					     const QString &audioEncoder)
{
	const std::string video = SimpleEncoderCodec(videoEncoder);
	// The audio name is used as the codec directly, since "aac" and "opus" are the same in both
	// roles. The video name first needs the lookup.
	const std::string audio = audioEncoder.toStdString();
	const int current = containers->currentIndex();
	bool clear = false;
	for (int i = 0; i < containers->count(); i++) {
		const std::string container = containers->itemData(i).toString().toStdString();
		// The container has to carry both codecs, because a recording in "Stream" quality takes
		// over the stream's video and audio as they are.
		const bool ok = ContainerSupportsCodec(container, video) && ContainerSupportsCodec(container, audio);
		SetRowEnabled(containers, i, ok);
		if (!ok && i == current)
			clear = true;
	}
	if (clear)
		containers->setCurrentIndex(-1);
}

void ZOZBasicSettings::SimpleRecordingEncoderChanged()
{
	const QString quality = CurrentData(ui->simpleOutRecQuality);
	QString warning;
	// Collects the messages into one text with a blank line between them; the first one gets no
	// leading gap.
	auto append = [&warning](const QString &text) {
		if (!warning.isEmpty())
			warning += "\n\n";
		warning += text;
	};

	const bool enforce = !ui->ignoreRecommended->isChecked();
	using ServiceRef = ZOZRef<zoz_service_t, zoz_service_get_ref, zoz_service_release>;
	// With unsaved changes to the stream settings, the limits come from a temporary service built
	// for them; otherwise the service in use is asked. The reference is held until the method
	// returns.
	ServiceRef service = stream1Changed ? SpawnTempService() : ServiceRef(studio.StreamService());

	delete simpleWarningLabel;

	if (enforce && service) {
		const int videoBitrate = ui->simpleOutputVBitrate->value();
		const int audioBitrate = ui->simpleOutputABitrate->currentText().toInt();
		ZOZData video = ZOZData::Adopt(zoz_data_create());
		ZOZData audio = ZOZData::Adopt(zoz_data_create());
		// Finds the service's limits by trial: the bitrates from the page go in, the service
		// adjusts them, and a lower result means the entered value is too high. If 8000 goes in
		// and 6000 comes back, the warning names 6000. The page's own values are not changed.
		zoz_data_set_int(video, "bitrate", videoBitrate);
		zoz_data_set_int(audio, "bitrate", audioBitrate);
		zoz_service_apply_encoder_settings(service, video, audio);

		const int64_t newVideo = zoz_data_get_int(video, "bitrate");
		const int64_t newAudio = zoz_data_get_int(audio, "bitrate");
		if (newVideo < videoBitrate)
			warning = QTStr("Basic.Settings.Output.Simple.Warn.VideoBitrate").arg(newVideo);
		if (newAudio < audioBitrate)
			append(QTStr("Basic.Settings.Output.Simple.Warn.AudioBitrate").arg(newAudio));
	}

	const QString container = CurrentData(ui->simpleOutRecFormat);
	QString formatTip = QTStr(("Basic.Settings.Output.Format.TT." + container).toUtf8().constData());
	// A lookup without a translation gives back the key itself. The prefix reveals this, and the
	// tooltip is emptied so that the user does not see a raw key.
	if (formatTip.startsWith("Basic.Settings.Output"))
		formatTip.clear();
	ui->simpleOutRecFormat->setToolTip(formatTip);

	if (quality == "Lossless") {
		append(QTStr("Basic.Settings.Output.Simple.Warn.Lossless") + "\n\n" +
		       QTStr("Basic.Settings.Output.Simple.Warn.Encoder"));
	} else if (quality != "Stream") {
		const QString streamEncoder = CurrentData(ui->simpleOutStrEncoder);
		const QString recordEncoder = CurrentData(ui->simpleOutRecEncoder);
		if (streamEncoder == "x264" && (recordEncoder == "x264" || recordEncoder == "x264_lowcpu"))
			append(QTStr("Basic.Settings.Output.Simple.Warn.Encoder"));

		/* Without a chosen container there is nothing to judge the encoders by; they keep their rows. */
		if (!container.isEmpty()) {
			// Clearing a selection would send currentIndexChanged, which is connected to this same
			// method, and so start it again from within. The blockers hold the signals back until
			// the end of this block.
			QSignalBlocker videoBlock(ui->simpleOutRecEncoder);
			QSignalBlocker audioBlock(ui->simpleOutRecAEncoder);
			MarkIncompatibleSimpleEncoders(ui->simpleOutRecEncoder, container.toStdString());
			MarkIncompatibleSimpleEncoders(ui->simpleOutRecAEncoder, container.toStdString());
		}
		// Covers selections cleared just now as well as those that were already empty after
		// loading, for example because the stored encoder is not available.
		if (ui->simpleOutRecEncoder->currentIndex() == -1 || ui->simpleOutRecAEncoder->currentIndex() == -1)
			append(QTStr("OutputWarnings.CodecIncompatible"));
	} else {
		{
			// The extra braces limit the blocker to this one call, so the format combo sends its
			// signals again as soon as the check is done.
			QSignalBlocker block(ui->simpleOutRecFormat);
			MarkIncompatibleSimpleContainers(ui->simpleOutRecFormat, CurrentData(ui->simpleOutStrEncoder),
							 CurrentData(ui->simpleOutStrAEncoder));
		}
		if (ui->simpleOutRecFormat->currentIndex() == -1)
			append(QTStr("Basic.Settings.Output.Simple.Warn.IncompatibleContainer"));
		append(QTStr("Basic.Settings.Output.Simple.Warn.CannotPause"));
	}

	const QString remux = QTStr("Basic.Settings.Advanced.AutoRemux").arg("mp4");
	// The longer checkbox text applies to mp4 and mov only. The other branch sets the plain text
	// again, so the addition goes away when the container changes.
	if (quality != "Lossless" && (container == "mp4" || container == "mov")) {
		append(QTStr("OutputWarnings.MP4Recording"));
		ui->autoRemux->setText(remux + " " + QTStr("Basic.Settings.Advanced.AutoRemux.MP4"));
	} else {
		ui->autoRemux->setText(remux);
	}

	// Recordings in "Stream" quality and those in flv use the flv track page; the others get the
	// page with the six track boxes. Lossless ignores the container, whose combo is hidden then.
	if (quality == "Stream")
		ui->simpleRecTrackWidget->setCurrentWidget(ui->simpleFlvTracks);
	else if (quality == "Lossless")
		ui->simpleRecTrackWidget->setCurrentWidget(ui->simpleRecTracks);
	else
		ui->simpleRecTrackWidget->setCurrentWidget(container == "flv" ? ui->simpleFlvTracks
									      : ui->simpleRecTracks);

	if (!warning.isEmpty()) {
		simpleWarningLabel = new QLabel(warning, this);
		simpleWarningLabel->setProperty("class", "text-warning");
		simpleWarningLabel->setWordWrap(true);
		ui->simpleOutInfoLayout->addWidget(simpleWarningLabel);
	}
}

void ZOZBasicSettings::SimpleReplayBufferChanged()
{
	// In "Stream" quality the bitrates are known, so the memory need can be estimated from them
	// and the length. For the other qualities it cannot, and the user sets a maximum size instead.
	const bool stream = CurrentData(ui->simpleOutRecQuality) == "Stream";
	ui->simpleRBMegsMax->setVisible(!stream);
	ui->simpleRBMegsMaxLabel->setVisible(!stream);

	const int64_t audio = ui->simpleOutputABitrate->currentText().toInt();
	const int64_t video = ui->simpleOutputVBitrate->value();
	const int64_t seconds = ui->simpleRBSecMax->value();
	// The limit is derived from the machine's total memory. It caps the size box in one case and
	// is compared with the estimate in the other; an estimate equal to the limit still passes.
	const int64_t limit = ReplayBufferLimitMB(os_get_sys_total_size());

	ui->simpleRBEstimate->setObjectName("");
	QString cls;
	if (!stream) {
		ui->simpleRBEstimate->setText(QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));
		ui->simpleRBMegsMax->setMaximum((int)limit);
	} else {
		const int64_t estimate = ReplayBufferEstimateMB(seconds, video, audio);
		if (estimate > limit) {
			ui->simpleRBEstimate->setText(
				QTStr("Basic.Settings.Output.ReplayBuffer.EstimateTooLarge").arg(estimate).arg(limit));
			cls = "text-warning";
		} else {
			ui->simpleRBEstimate->setText(
				QTStr("Basic.Settings.Output.ReplayBuffer.Estimate").arg(estimate));
		}
	}
	/* The warning style goes with the estimate that earned it. */
	ui->simpleRBEstimate->setProperty("class", cls);
	// Qt does not apply style sheet rules again by itself when a property changes, so the label
	// has to be repolished for the new class to show.
	Repolish(ui->simpleRBEstimate);

	UpdateAutomaticReplayBufferCheckboxes();
}

void ZOZBasicSettings::UpdateAutomaticReplayBufferCheckboxes()
{
	// Stays false if the mode combo has no current row, which turns both dependent checkboxes off.
	bool state = false;
	switch (ui->outputMode->currentIndex()) {
	case 0:
		state = ui->simpleReplayBuf->isChecked();
		// The box cannot be switched while a replay buffer is running, nor in Lossless quality.
		// This only locks it: the state read above is still whatever the box holds.
		ui->simpleReplayBuf->setEnabled(!zoz_frontend_replay_buffer_active() &&
						CurrentData(ui->simpleOutRecQuality) != "Lossless");
		break;
	case 1:
		state = ui->advReplayBuf->isChecked();
		// Row 1 of the recording type list blocks the replay buffer in advanced mode, and the note
		// for custom FFmpeg output is shown for that same row.
		ui->advReplayBuf->setEnabled(!zoz_frontend_replay_buffer_active() &&
					     ui->advOutRecType->currentIndex() != 1);
		ui->advReplayBufCustomFFmpeg->setVisible(ui->advOutRecType->currentIndex() == 1);
		break;
	default:
		break;
	}
	ui->replayWhileStreaming->setEnabled(state);
	// This option depends on two others: the replay buffer must be on and replayWhileStreaming
	// must be ticked. If either is off, it is greyed but keeps its tick.
	ui->keepReplayStreamStops->setEnabled(state && ui->replayWhileStreaming->isChecked());
}

void ZOZBasicSettings::on_simpleOutputBrowse_clicked()
{
	QString dir = QFileDialog::getExistingDirectory(this, QTStr("Basic.Settings.Output.SelectDirectory"),
							ui->simpleOutputPath->text(),
							QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	// Cancelling the dialog returns an empty string, and the path entered before is kept.
	if (!dir.isEmpty())
		ui->simpleOutputPath->setText(dir);
}
