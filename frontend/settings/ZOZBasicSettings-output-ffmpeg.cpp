/* The output page's custom FFmpeg output: the list of FFmpeg output formats, the encoders each format takes, and
 * the "AdvOut" keys whose names begin with "FF". */

#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "outputs/FFmpegFormat.hpp"
#include "settings/settings-helpers.hpp"
#include "outputs/ffmpeg-compat.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFileDialog>
#include <QStandardItemModel>

#include <cstring>

// Connects the custom FFmpeg output's widgets with the profile, using the muxers and encoders that
// FFmpeg reports. Formats and codecs travel as QVariant data on combo box rows, which the metatype
// declarations make possible, so the selected row is the only record of a choice. LoadFormats must
// fill the format list before LoadCustomFFmpegOutput looks up the stored one. Choosing a format
// refills both codec lists, selects its defaults and sets which controls are enabled; choosing a
// codec then adjusts the controls of its kind.
Q_DECLARE_METATYPE(FFmpegFormat)
Q_DECLARE_METATYPE(FFmpegCodec)

namespace {

// Tells rows that carry a codec from rows without data or with another type. Callers check this
// before value(), which would otherwise return a default-constructed codec that looks like a real
// "disabled" entry.
bool HoldsCodec(const QVariant &data)
{
	return data.metaType() == QMetaType::fromType<FFmpegCodec>();
}

bool HoldsFormat(const QVariant &data)
{
	return data.metaType() == QMetaType::fromType<FFmpegFormat>();
}

/* Null and empty texts are equal. */
bool SameText(const char *a, const char *b)
{
	return strcmp(a ? a : "", b ? b : "") == 0;
}

bool IsOutputDevice(const AVOutputFormat *format)
{
	// Muxers without private options have no class and so no category to read; they count as
	// ordinary formats.
	if (!format->priv_class)
		return false;
	const AVClassCategory category = format->priv_class->category;
	return category == AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT || category == AV_CLASS_CATEGORY_DEVICE_AUDIO_OUTPUT ||
	       category == AV_CLASS_CATEGORY_DEVICE_OUTPUT;
}

FFmpegCodecType CodecTypeOf(enum AVMediaType type)
{
	switch (type) {
	case AVMEDIA_TYPE_VIDEO:
		return FFmpegCodecType::VIDEO;
	case AVMEDIA_TYPE_AUDIO:
		return FFmpegCodecType::AUDIO;
	default:
		return FFmpegCodecType::UNKNOWN;
	}
}

/* The format's default codec of `type`: FFmpeg's encoder for the default id, or the format's own name with that id
 * when FFmpeg has no encoder for it; id 0 when the format has none. */
FFmpegCodec DefaultCodec(const FFmpegFormat &format, FFmpegCodecType type)
{
	FFmpegCodec codec;
	codec.id = type == FFmpegCodecType::VIDEO   ? format.videoCodec
		   : type == FFmpegCodecType::AUDIO ? format.audioCodec
						    : 0;
	// Zero is AV_CODEC_ID_NONE. Callers test the id for 0 before they use the other fields.
	if (codec.id == 0)
		return codec;
	if (const AVCodec *encoder = avcodec_find_encoder((enum AVCodecID)codec.id)) {
		codec.name = encoder->name;
		codec.long_name = encoder->long_name;
		codec.type = CodecTypeOf(encoder->type);
	} else {
		codec.name = format.name;
		codec.type = type;
	}
	return codec;
}

/* The first row holding a codec with this `name` and `id`, -1 when none. */
int FindCodecItem(QComboBox *combo, const char *name, int id)
{
	for (int i = 0; i < combo->count(); i++) {
		QVariant data = combo->itemData(i);
		if (!HoldsCodec(data))
			continue;
		FFmpegCodec codec = data.value<FFmpegCodec>();
		// Both parts must match because one codec id can have several encoders: libx264 and
		// h264_nvenc share the H.264 id and differ only by name.
		if (codec.id == id && SameText(codec.name, name))
			return i;
	}
	return -1;
}

void AddCodecItem(QComboBox *combo, const FFmpegCodec &codec)
{
	QString text = QString::fromUtf8(codec.name);
	if (codec.long_name)
		text = QString("%1 - %2").arg(text, QString::fromUtf8(codec.long_name));
	combo->addItem(text, QVariant::fromValue(codec));
}

/* Replaces the row of the format's default codec by one marked as the default. */
void AddDefaultCodecItem(QComboBox *combo, const FFmpegFormat &format, FFmpegCodecType type)
{
	FFmpegCodec codec = DefaultCodec(format, type);
	if (codec.id == 0)
		return;
	// Removing the plain row first keeps the default from being listed twice. If it was not
	// listed, the marked row is added all the same, so the format's default is on offer even when
	// the compatibility filter left it out.
	int row = FindCodecItem(combo, codec.name, codec.id);
	if (row != -1)
		combo->removeItem(row);
	const QString mark = QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault");
	QString text = codec.long_name
			       ? QString("%1 - %2 (%3)")
					 .arg(QString::fromUtf8(codec.name), QString::fromUtf8(codec.long_name), mark)
			       : QString("%1 (%2)").arg(QString::fromUtf8(codec.name), mark);
	combo->addItem(text, QVariant::fromValue(codec));
}

void SelectDefaultCodec(QComboBox *combo, const FFmpegFormat &format, FFmpegCodecType type)
{
	FFmpegCodec codec = DefaultCodec(format, type);
	if (codec.id == 0)
		return;
	int row = FindCodecItem(combo, codec.name, codec.id);
	// With no matching row the current selection stays.
	if (row != -1)
		combo->setCurrentIndex(row);
}

// Stores a codec as two keys, the name under `key` and the id under `key` plus "Id", such as
// FFVEncoder and FFVEncoderId. An empty selection or the "disable" row stores id 0 and a null
// name. LoadCustomFFmpegOutput needs both to find the row again.
void StoreFFmpegCodec(config_t *config, QComboBox *combo, const char *key)
{
	FFmpegCodec codec;
	QVariant data = combo->currentData();
	if (combo->currentIndex() != -1 && HoldsCodec(data))
		codec = data.value<FFmpegCodec>();
	const std::string idKey = QString("%1Id").arg(key).toStdString();
	config_set_int(config, "AdvOut", idKey.c_str(), codec.id);
	config_set_string(config, "AdvOut", key, codec.id != 0 ? codec.name : nullptr);
}

} // namespace

void ZOZBasicSettings::LoadFormats()
{
	{
		// Filling the list changes its current row. The blocker keeps the format slot from running
		// on a half-filled list; LoadCustomFFmpegOutput runs it later.
		QSignalBlocker block(ui->advOutFFFormat);
		void *state = nullptr;
		while (const AVOutputFormat *muxer = av_muxer_iterate(&state)) {
			if (IsOutputDevice(muxer))
				continue;
			// The pointers are taken over from the muxer, which is static data inside FFmpeg, so
			// they stay valid while the rows hold them.
			FFmpegFormat format;
			format.name = muxer->name;
			format.long_name = muxer->long_name;
			format.mime_type = muxer->mime_type;
			format.extensions = muxer->extensions;
			format.codecTags = muxer->codec_tag;
			format.audioCodec = muxer->audio_codec;
			format.videoCodec = muxer->video_codec;
			const bool audio = format.audioCodec != AV_CODEC_ID_NONE;
			const bool video = format.videoCodec != AV_CODEC_ID_NONE;
			// A muxer with neither a default audio nor a default video codec is left out, for
			// instance one made for subtitles alone.
			if (!audio && !video)
				continue;

			QString text = QString::fromUtf8(format.name);
			// Unequal flags mean that exactly one kind is present, and the text names it. Formats
			// with both get no note.
			if (audio != video)
				text += QString(" (%1)").arg(
					QTStr(video ? "Basic.Settings.Output.Adv.FFmpeg.FormatVideo"
						    : "Basic.Settings.Output.Adv.FFmpeg.FormatAudio"));
			ui->advOutFFFormat->addItem(text, QVariant::fromValue(format));
		}
		// Sorting comes before the default row is inserted, so that row stays at the top. It
		// carries no format data, which is how the other methods recognise it.
		ui->advOutFFFormat->model()->sort(0);
		ui->advOutFFFormat->insertItem(0, QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
		ui->advOutFFFormat->setCurrentIndex(0);
	}

	// Pairs of the container id kept as row data and the suffix of its translation key. These go
	// to the simple and advanced lists alike; HLS is added to the advanced list alone.
	const std::pair<const char *, const char *> containers[] = {{"flv", "FLV"},
								    {"mkv", "MKV"},
								    {"mp4", "MP4"},
								    {"mov", "MOV"},
								    {"hybrid_mp4", "hMP4"},
								    {"fragmented_mp4", "fMP4"},
								    {"fragmented_mov", "fMOV"},
								    {"mpegts", "TS"}};
	for (const auto &[id, key] : containers) {
		const QString text = QTStr((std::string("Basic.Settings.Output.Format.") + key).c_str());
		ui->simpleOutRecFormat->addItem(text, QString(id));
		ui->advOutRecFormat->addItem(text, QString(id));
	}
	ui->advOutRecFormat->addItem(QTStr("Basic.Settings.Output.Format.HLS"), QString("hls"));
}

void ZOZBasicSettings::LoadCustomFFmpegOutput()
{
	config_t *config = studio.ProfileConfig();
	auto text = [config](cfg::StringKey key) {
		const char *value = cfg::get_string(config, key);
		return value ? value : "";
	};

	ui->advOutFFType->setCurrentIndex(cfg::get_bool(config, basic_ini::AdvOut::FFOutputToFile) ? 0 : 1);
	ui->advOutFFRecPath->setText(QString::fromUtf8(text(basic_ini::AdvOut::FFFilePath)));
	ui->advOutFFNoSpace->setChecked(cfg::get_bool(config, basic_ini::AdvOut::FFFileNameWithoutSpace));
	ui->advOutFFURL->setText(QString::fromUtf8(text(basic_ini::AdvOut::FFURL)));

	// Row 0 is the default entry, used when nothing is stored or the stored format is not in the
	// list.
	int formatRow = 0;
	for (int i = 0; i < ui->advOutFFFormat->count(); i++) {
		QVariant data = ui->advOutFFFormat->itemData(i);
		if (!HoldsFormat(data))
			continue;
		FFmpegFormat format = data.value<FFmpegFormat>();
		if (SameText(format.name, text(basic_ini::AdvOut::FFFormat)) &&
		    SameText(format.mime_type, text(basic_ini::AdvOut::FFFormatMimeType))) {
			formatRow = i;
			break;
		}
	}
	// setCurrentIndex emits nothing when the row does not change, so the slot is called directly.
	// Without it the codec lists would stay unfilled for a format that is already selected.
	if (ui->advOutFFFormat->currentIndex() == formatRow)
		on_advOutFFFormat_currentIndexChanged(formatRow);
	else
		ui->advOutFFFormat->setCurrentIndex(formatRow);

	ui->advOutFFMCfg->setText(QString::fromUtf8(text(basic_ini::AdvOut::FFMCustom)));
	ui->advOutFFVBitrate->setValue((int)cfg::get_int(config, basic_ini::AdvOut::FFVBitrate));
	ui->advOutFFVGOPSize->setValue((int)cfg::get_int(config, basic_ini::AdvOut::FFVGOPSize));
	const bool rescale = cfg::get_bool(config, basic_ini::AdvOut::FFRescale);
	ui->advOutFFUseRescale->setChecked(rescale);
	// Changing this box can refill the codec lists through its state slot and reset them to the
	// format's defaults, so it must be set before the stored encoders are selected below.
	ui->advOutFFIgnoreCompat->setChecked(cfg::get_bool(config, basic_ini::AdvOut::FFIgnoreCompat));
	ui->advOutFFRescale->setEnabled(rescale);
	ui->advOutFFRescale->setEditText(QString::fromUtf8(text(basic_ini::AdvOut::FFRescaleRes)));

	// The lists now belong to the stored format, so the lookup can succeed. If the encoder is not
	// among the rows, the selection made by the format slot remains.
	int row = FindCodecItem(ui->advOutFFVEncoder, text(basic_ini::AdvOut::FFVEncoder),
				(int)cfg::get_int(config, basic_ini::AdvOut::FFVEncoderId));
	if (row != -1)
		ui->advOutFFVEncoder->setCurrentIndex(row);
	ui->advOutFFVCfg->setText(QString::fromUtf8(text(basic_ini::AdvOut::FFVCustom)));
	ui->advOutFFABitrate->setValue((int)cfg::get_int(config, basic_ini::AdvOut::FFABitrate));
	row = FindCodecItem(ui->advOutFFAEncoder, text(basic_ini::AdvOut::FFAEncoder),
			    (int)cfg::get_int(config, basic_ini::AdvOut::FFAEncoderId));
	if (row != -1)
		ui->advOutFFAEncoder->setCurrentIndex(row);
	ui->advOutFFACfg->setText(QString::fromUtf8(text(basic_ini::AdvOut::FFACustom)));

	const int mixes = (int)cfg::get_int(config, basic_ini::AdvOut::FFAudioMixes);
	QCheckBox *tracks[] = {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3,
			       ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6};
	// Bit i stands for track i + 1, so a stored 5 checks tracks 1 and 3.
	for (int i = 0; i < 6; i++)
		tracks[i]->setChecked((mixes & (1 << i)) != 0);
}

void ZOZBasicSettings::SaveCustomFFmpegOutput()
{
	config_t *config = studio.ProfileConfig();

	cfg::set_bool(config, basic_ini::AdvOut::FFOutputToFile, ui->advOutFFType->currentIndex() == 0);
	StoreChangedLineEdit(config, ui->advOutFFRecPath, basic_ini::AdvOut::FFFilePath);
	StoreChangedCheckBox(config, ui->advOutFFNoSpace, basic_ini::AdvOut::FFFileNameWithoutSpace);
	StoreChangedLineEdit(config, ui->advOutFFURL, basic_ini::AdvOut::FFURL);

	QVariant formatData = ui->advOutFFFormat->currentData();
	// The default row has no format data. Clearing the three keys together keeps an old extension
	// from outliving its format.
	if (ui->advOutFFFormat->currentIndex() == -1 || !HoldsFormat(formatData)) {
		cfg::set_string(config, basic_ini::AdvOut::FFFormat, nullptr);
		cfg::set_string(config, basic_ini::AdvOut::FFFormatMimeType, nullptr);
		cfg::remove_value(config, basic_ini::AdvOut::FFExtension);
	} else {
		FFmpegFormat format = formatData.value<FFmpegFormat>();
		cfg::set_string(config, basic_ini::AdvOut::FFFormat, format.name);
		cfg::set_string(config, basic_ini::AdvOut::FFFormatMimeType, format.mime_type);
		const std::string extensions = format.extensions ? format.extensions : "";
		// FFmpeg lists extensions separated by commas, and the first is kept: "ts,m2t" gives "ts".
		// With no comma, find returns npos and the whole text is used.
		cfg::set_string(config, basic_ini::AdvOut::FFExtension,
				extensions.substr(0, extensions.find(',')).c_str());
	}

	StoreChangedLineEdit(config, ui->advOutFFMCfg, basic_ini::AdvOut::FFMCustom);
	if (IsWidgetMarkedChanged(ui->advOutFFVBitrate))
		cfg::set_int(config, basic_ini::AdvOut::FFVBitrate, ui->advOutFFVBitrate->value());
	if (IsWidgetMarkedChanged(ui->advOutFFVGOPSize))
		cfg::set_int(config, basic_ini::AdvOut::FFVGOPSize, ui->advOutFFVGOPSize->value());
	StoreChangedCheckBox(config, ui->advOutFFUseRescale, basic_ini::AdvOut::FFRescale);
	StoreChangedCheckBox(config, ui->advOutFFIgnoreCompat, basic_ini::AdvOut::FFIgnoreCompat);
	StoreChangedComboText(config, ui->advOutFFRescale, basic_ini::AdvOut::FFRescaleRes);
	StoreFFmpegCodec(config, ui->advOutFFVEncoder, "FFVEncoder");
	StoreChangedLineEdit(config, ui->advOutFFVCfg, basic_ini::AdvOut::FFVCustom);
	if (IsWidgetMarkedChanged(ui->advOutFFABitrate))
		cfg::set_int(config, basic_ini::AdvOut::FFABitrate, ui->advOutFFABitrate->value());
	StoreFFmpegCodec(config, ui->advOutFFAEncoder, "FFAEncoder");
	StoreChangedLineEdit(config, ui->advOutFFACfg, basic_ini::AdvOut::FFACustom);

	int mixes = 0;
	const QCheckBox *tracks[] = {ui->advOutFFTrack1, ui->advOutFFTrack2, ui->advOutFFTrack3,
				     ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6};
	for (int i = 0; i < 6; i++) {
		if (tracks[i]->isChecked())
			mixes |= 1 << i;
	}
	cfg::set_int(config, basic_ini::AdvOut::FFAudioMixes, mixes);
}

// Enables or disables the controls of one codec kind. `encoderEnabled` keeps the encoder list
// itself usable while the rest is off, so a user who picked the "disable" row can still choose
// another encoder. The format slot passes false, so a format without a default codec of that kind
// locks the list too.
void ZOZBasicSettings::SetFFmpegCodecControlsEnabled(int type, bool enabled, bool encoderEnabled)
{
	switch ((FFmpegCodecType)type) {
	case FFmpegCodecType::VIDEO:
		for (QWidget *widget : std::initializer_list<QWidget *>{ui->advOutFFVBitrate, ui->advOutFFVGOPSize,
									ui->advOutFFUseRescale, ui->advOutFFVCfg})
			widget->setEnabled(enabled);
		ui->advOutFFRescale->setEnabled(enabled &&
						cfg::get_bool(studio.ProfileConfig(), basic_ini::AdvOut::FFRescale));
		ui->advOutFFVEncoder->setEnabled(enabled || encoderEnabled);
		break;
	case FFmpegCodecType::AUDIO:
		for (QWidget *widget : std::initializer_list<QWidget *>{
			     ui->advOutFFABitrate, ui->advOutFFACfg, ui->advOutFFTrack1, ui->advOutFFTrack2,
			     ui->advOutFFTrack3, ui->advOutFFTrack4, ui->advOutFFTrack5, ui->advOutFFTrack6})
			widget->setEnabled(enabled);
		ui->advOutFFAEncoder->setEnabled(enabled || encoderEnabled);
		break;
	default:
		break;
	}
}

void ZOZBasicSettings::RefillFFmpegCodecLists(const FFmpegFormat &format)
{
	QComboBox *audio = ui->advOutFFAEncoder;
	QComboBox *video = ui->advOutFFVEncoder;
	// Clearing and filling would otherwise run the encoder slots for rows that are only passing
	// through.
	audio->blockSignals(true);
	video->blockSignals(true);
	audio->clear();
	video->clear();

	for (const FFmpegCodec &codec : GetFormatCodecs(format, ui->advOutFFIgnoreCompat->isChecked())) {
		if (codec.type == FFmpegCodecType::AUDIO)
			AddCodecItem(audio, codec);
		else if (codec.type == FFmpegCodecType::VIDEO)
			AddCodecItem(video, codec);
	}
	// Has to follow the plain rows, because it looks for the default among them and replaces that
	// row.
	AddDefaultCodecItem(audio, format, FFmpegCodecType::AUDIO);
	AddDefaultCodecItem(video, format, FFmpegCodecType::VIDEO);

	for (QComboBox *combo : {audio, video}) {
		// The "disable" row is inserted after sorting so that it stays first. Its empty codec has
		// id 0 and no name, which CodecChosen reads as nothing chosen.
		combo->model()->sort(0);
		combo->insertItem(0, QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"),
				  QVariant::fromValue(FFmpegCodec()));
		// Also ends the silence that the format slot imposes when the default row is selected.
		combo->blockSignals(false);
	}
}

void ZOZBasicSettings::on_advOutFFFormat_currentIndexChanged(int index)
{
	QVariant data = ui->advOutFFFormat->itemData(index);
	// The default row offers no codecs to choose, so both lists are emptied and the remaining
	// controls keep their state.
	if (!HoldsFormat(data)) {
		/* The lists stay silent until a format refills them. */
		ui->advOutFFAEncoder->blockSignals(true);
		ui->advOutFFVEncoder->blockSignals(true);
		ui->advOutFFAEncoder->clear();
		ui->advOutFFVEncoder->clear();
		ui->advOutFFFormatDesc->setText(QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));
		return;
	}

	FFmpegFormat format = data.value<FFmpegFormat>();
	// The controls are set from the format first. Selecting the default codecs further down can
	// run the encoder slots, which then refine that state.
	SetFFmpegCodecControlsEnabled((int)FFmpegCodecType::AUDIO, format.audioCodec != 0, false);
	SetFFmpegCodecControlsEnabled((int)FFmpegCodecType::VIDEO, format.videoCodec != 0, false);
	RefillFFmpegCodecLists(format);
	ui->advOutFFFormatDesc->setText(QString::fromUtf8(format.long_name ? format.long_name : ""));
	SelectDefaultCodec(ui->advOutFFAEncoder, format, FFmpegCodecType::AUDIO);
	SelectDefaultCodec(ui->advOutFFVEncoder, format, FFmpegCodecType::VIDEO);
}

void ZOZBasicSettings::on_advOutFFIgnoreCompat_stateChanged(int)
{
	// The format did not change but the set of permitted codecs did, so the format slot is run
	// again. This also returns both encoder selections to the format's defaults.
	on_advOutFFFormat_currentIndexChanged(ui->advOutFFFormat->currentIndex());
}

// Returns false for a row without codec data, as when a list has been emptied, and leaves `chosen`
// untouched; the callers then change no controls. Otherwise `chosen` is false just for the
// "disable" row.
static bool CodecChosen(QComboBox *combo, int index, bool *chosen)
{
	QVariant data = combo->itemData(index);
	if (!HoldsCodec(data))
		return false;
	FFmpegCodec codec = data.value<FFmpegCodec>();
	*chosen = codec.id != 0 || codec.name != nullptr;
	return true;
}

void ZOZBasicSettings::on_advOutFFAEncoder_currentIndexChanged(int index)
{
	bool chosen = false;
	// Passing true keeps the list enabled when the "disable" row turns the other audio controls
	// off.
	if (CodecChosen(ui->advOutFFAEncoder, index, &chosen))
		SetFFmpegCodecControlsEnabled((int)FFmpegCodecType::AUDIO, chosen, true);
}

void ZOZBasicSettings::on_advOutFFVEncoder_currentIndexChanged(int index)
{
	bool chosen = false;
	if (CodecChosen(ui->advOutFFVEncoder, index, &chosen))
		SetFFmpegCodecControlsEnabled((int)FFmpegCodecType::VIDEO, chosen, true);
}

void ZOZBasicSettings::on_advOutFFType_currentIndexChanged(int index)
{
	// Row 0 is output to a file, as in SaveCustomFFmpegOutput. The option about spaces in file
	// names has no meaning for the other row, output to a URL.
	ui->advOutFFNoSpace->setHidden(index != 0);
}

void ZOZBasicSettings::on_advOutFFPathBrowse_clicked()
{
	QString dir = QFileDialog::getExistingDirectory(this, QTStr("Basic.Settings.Output.SelectDirectory"),
							ui->advOutRecPath->text(),
							QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	// An empty string means that the dialog was cancelled, and the path in the box is kept.
	if (!dir.isEmpty())
		ui->advOutFFRecPath->setText(dir);
}
