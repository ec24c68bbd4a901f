/* The output page's advanced mode: streaming, recording, audio tracks and replay buffer, with the property views of
 * the stream and recording encoders and their files streamEncoder.json and recordEncoder.json. */

#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/audio-bitrates.hpp"
#include "settings/output-page-math.hpp"
#include "settings/settings-helpers.hpp"
#include "outputs/ffmpeg-compat.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"
#include "util/qt-helpers.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"

#include <util/platform.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QCompleter>
#include <QFileDialog>
#include <QLabel>
#include <QStandardItemModel>
#include <QStyle>

#include <cstring>
#include <stdexcept>
#include <strings.h>

namespace {

// Moves the advanced output settings between the profile's "AdvOut" keys and the page's widgets,
// and keeps dependent widgets in step during editing. The load methods fill widgets and build
// encoder property views from the encoder's defaults overlaid with a JSON file; the save method
// writes back keys and the views marked as changed. Outside loading, picking another encoder
// rebuilds its view, and loadedStreamEncoder and loadedRecordEncoder decide whether the JSON file
// applies to it. The container choice leads to codec marks and then warnings, while encoder
// settings and checked tracks feed the replay buffer estimate.
const char *Text(config_t *config, cfg::StringKey key)
{
	const char *value = cfg::get_string(config, key);
	return value ? value : "";
}

/* The profile folder's path of `file`, empty when no profile is current. */
std::string ProfileFilePath(StudioContext &studio, const char *file)
{
	try {
		return studio.ProfilePath() + "/" + file;
	} catch (const std::invalid_argument &) {
		// Turns the exception for a missing profile into an empty path, which the callers here
		// take as "no file": reads keep the encoder's defaults and writes are skipped.
		return std::string();
	}
}

/* Whether FFmpeg itself can put `codec` into a file of `container`, for codecs the built-in table does not judge. */
bool FFmpegContainerAcceptsCodec(const char *container, const char *codec)
{
	const std::string extension = ContainerFileExtension(container);
	const AVOutputFormat *format = av_guess_format(extension.c_str(), nullptr, nullptr);
	const AVCodecDescriptor *descriptor = avcodec_descriptor_get_by_name(codec);
	// An unknown container or codec name gives a null pointer and so counts as unsupported. The
	// comparison with 1 matters because avformat_query_codec can also return a negative value when
	// the muxer gives no answer, and that must not pass as a yes.
	return format && descriptor && avformat_query_codec(format, descriptor->id, FF_COMPLIANCE_NORMAL) == 1;
}

/* Greys out and labels the encoders of `list` that `container` cannot carry; the "none" row stands for the stream
 * encoder. A greyed current row loses the selection. */
void MarkIncompatibleRecordingEncoders(QComboBox *list, const QString &container, const QString &name,
				       const QString &streamEncoder)
{
	// The cast gives null when the list uses another kind of model. Rows then keep their flags,
	// but their texts and the selection are still updated.
	auto *model = qobject_cast<QStandardItemModel *>(list->model());
	const std::string containerId = container.toStdString();
	// Stays true unless the currently selected row turns out to be incompatible; other
	// incompatible rows do not affect it.
	bool all = true;
	for (int i = 0; i < list->count(); i++) {
		const QString data = list->itemData(i).toString();
		const bool useStream = data == "none";
		const QString id = useStream ? streamEncoder : data;
		// Happens for the "none" row when no stream encoder is selected: there is nothing to
		// judge, so the row keeps its text and flags.
		if (id.isEmpty())
			continue;
		const QByteArray idText = id.toUtf8();
		// The text is built anew rather than extended, so notes from an earlier call for another
		// container do not pile up or linger.
		QString text = useStream ? QTStr("Basic.Settings.Output.Adv.Recording.UseStreamEncoder")
					 : QString::fromUtf8(zoz_encoder_get_display_name(idText.constData()));
		if (zoz_get_encoder_caps(idText.constData()) & ZOZ_ENCODER_CAP_DEPRECATED)
			text += " (" + QTStr("Deprecated") + ")";

		const char *codec = zoz_get_encoder_codec(idText.constData());
		// The built-in table decides first. FFmpeg is asked only about codecs that the table does
		// not know, so a refusal by the table for a known codec is final. An encoder without a
		// codec name is incompatible.
		bool ok = codec && ContainerSupportsCodec(containerId, codec);
		if (!ok && codec && !IsKnownCompatibilityCodec(codec))
			ok = FFmpegContainerAcceptsCodec(containerId.c_str(), codec);

		if (model && model->item(i))
			model->item(i)->setFlags(ok ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
		if (!ok) {
			text += " " + QTStr("CodecCompat.Incompatible").arg(name);
			if (i == list->currentIndex())
				all = false;
		}
		list->setItemText(i, text);
	}
	// The selection is cleared after the loop because the loop compares against currentIndex,
	// which has to stay put until the last row is done. Clearing it emits the list's index change.
	if (!all)
		list->setCurrentIndex(-1);
}

// Pairs of the specifier as typed after a percent sign and the suffix of its
// "FilenameFormatting.TT." translation key. The two differ only for the percent sign itself, whose
// key ends in "Percent".
const char *const filenameSpecifiers[][2] = {
	{"CCYY", "CCYY"}, {"YY", "YY"}, {"MM", "MM"}, {"DD", "DD"},   {"hh", "hh"},     {"mm", "mm"},     {"ss", "ss"},
	{"%", "Percent"}, {"a", "a"},   {"A", "A"},   {"b", "b"},     {"B", "B"},       {"d", "d"},       {"H", "H"},
	{"I", "I"},       {"m", "m"},   {"M", "M"},   {"p", "p"},     {"s", "s"},       {"S", "S"},       {"y", "y"},
	{"Y", "Y"},       {"z", "z"},   {"Z", "Z"},   {"FPS", "FPS"}, {"CRES", "CRES"}, {"ORES", "ORES"}, {"VF", "VF"},
};

} // namespace

// The order is the contract: element i belongs to track i + 1, and callers pair it with
// TrackBitrate[i] and with the track check boxes by the same index.
std::vector<QComboBox *> ZOZBasicSettings::TrackBitrateCombos() const
{
	return {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
		ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
}

// Packs the recording track boxes into a bit mask in which bit i stands for track i + 1. Tracks 1
// and 3 give 1 | 4 = 5, and 0 means that no track is checked. LoadAdvancedRecordingTab unpacks the
// same layout.
int ZOZBasicSettings::RecordingTrackVede() const
{
	int tracks = 0;
	const QCheckBox *boxes[] = {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
				    ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6};
	for (int i = 0; i < 6; i++) {
		if (boxes[i]->isChecked())
			tracks |= 1 << i;
	}
	return tracks;
}

// Uses the same bit layout as RecordingTrackVede, but for the boxes of the multitrack stream page.
// Tracks 2 and 6 give 2 | 32 = 34.
int ZOZBasicSettings::StreamTrackVede() const
{
	int tracks = 0;
	const QCheckBox *boxes[] = {ui->advOutMultiTrack1, ui->advOutMultiTrack2, ui->advOutMultiTrack3,
				    ui->advOutMultiTrack4, ui->advOutMultiTrack5, ui->advOutMultiTrack6};
	for (int i = 0; i < 6; i++) {
		if (boxes[i]->isChecked())
			tracks |= 1 << i;
	}
	return tracks;
}

/* ---- loads ---- */

void ZOZBasicSettings::LoadAdvancedStreamTab()
{
	config_t *config = studio.ProfileConfig();
	const char *rescaleRes = Text(config, basic_ini::AdvOut::RescaleRes);
	const int rescaleFilter = (int)cfg::get_int(config, basic_ini::AdvOut::RescaleFilter);
	const int trackIndex = (int)cfg::get_int(config, basic_ini::AdvOut::TrackIndex);
	const int mixes = (int)cfg::get_int(config, basic_ini::AdvOut::StreamMultiTrackAudioMixes);

	// Filter value 0 means no rescaling, so the resolution box is usable only with another value.
	ui->advOutRescale->setEnabled(rescaleFilter != 0);
	ui->advOutRescale->setEditText(QString::fromUtf8(rescaleRes));
	int filterRow = ui->advOutRescaleFilter->findData(rescaleFilter);
	// A stored filter that the list does not offer leaves the current row as it is.
	if (filterRow != -1)
		ui->advOutRescaleFilter->setCurrentIndex(filterRow);

	QCompleter *completer =
		new QCompleter(QTStr("FilenameFormatting.completer").split('\n'), ui->filenameFormatting);
	completer->setCaseSensitivity(Qt::CaseSensitive);
	completer->setFilterMode(Qt::MatchContains);
	// Removes the completer of an earlier load, so that repeated loads do not leave old ones
	// behind. Deleting null is harmless when none was set.
	delete ui->filenameFormatting->completer();
	ui->filenameFormatting->setCompleter(completer);
	QString tip = "<table>";
	// In the pattern the first percent sign is literal and "%1" is the placeholder, so "CCYY"
	// becomes "%CCYY" and "%" becomes "%%". Both arguments go into one arg call, so a percent sign
	// in the first is not taken for a placeholder when the second is inserted.
	for (const auto &[specifier, key] : filenameSpecifiers)
		tip += QString("<tr><th align='left'>%%1</th><td>%2</td></tr>")
			       .arg(specifier, QTStr((std::string("FilenameFormatting.TT.") + key).c_str()));
	tip += "</table>";
	ui->filenameFormatting->setToolTip(tip);

	QRadioButton *trackButtons[] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
					ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
	// The stored track number counts from 1 while the array counts from 0. A number outside 1 to 6
	// checks no button here.
	if (trackIndex >= 1 && trackIndex <= 6)
		trackButtons[trackIndex - 1]->setChecked(true);
	QCheckBox *mixBoxes[] = {ui->advOutMultiTrack1, ui->advOutMultiTrack2, ui->advOutMultiTrack3,
				 ui->advOutMultiTrack4, ui->advOutMultiTrack5, ui->advOutMultiTrack6};
	for (int i = 0; i < 6; i++)
		mixBoxes[i]->setChecked((mixes & (1 << i)) != 0);

	const char *protocol = zoz_service_get_protocol(studio.StreamService());
	// The page with check boxes is for protocols that take several tracks, the one with radio
	// buttons for the others. With no protocol known, the page on show stays.
	if (protocol)
		ui->advStreamTrackWidget->setCurrentWidget(
			ProtocolTakesMultipleTracks(protocol) ? ui->streamMultiTracks : ui->streamSingleTracks);
}

// Builds a property view in layers: the encoder's defaults first, then the stored values on top,
// so a setting absent from the file keeps its default. A null file means defaults only, which the
// encoder slots use when the picked encoder is not the one the file was written for. The caller
// places the view in a layout and stores the pointer.
ZOZPropertiesView *ZOZBasicSettings::CreateEncoderView(const char *encoder, const char *file, bool changed)
{
	ZOZData settings = ZOZData::Adopt(zoz_encoder_defaults(encoder));
	// An encoder that yields no defaults still gets an empty settings object, so that the stored
	// values have something to be applied to.
	if (!settings)
		settings = ZOZData::Adopt(zoz_data_create());
	if (file) {
		const std::string path = ProfileFilePath(studio, file);
		if (!path.empty()) {
			ZOZData stored = ZOZData::Adopt(zoz_data_create_from_json_file_safe(path.c_str(), "bak"));
			if (stored)
				zoz_data_apply(settings, stored);
		}
	}

	auto reload = [](void *type) { return zoz_get_encoder_properties(static_cast<const char *>(type)); };
	auto *view = new ZOZPropertiesView(settings, encoder, reload, 170);
	view->setFrameShape(QFrame::NoFrame);
	view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
	// SaveEncoderViewFile writes only views marked as changed. The loads pass false because the
	// file already matches; the slots pass true, so a newly picked encoder's settings reach the
	// file even when the user edits nothing in the view.
	view->setProperty("changed", QVariant(changed));
	view->SetFitContentHeight(true);
	connect(view, &ZOZPropertiesView::Changed, this, &ZOZBasicSettings::OutputsChanged);
	return view;
}

void ZOZBasicSettings::LoadStreamEncoderView()
{
	const std::string encoder = Text(studio.ProfileConfig(), basic_ini::AdvOut::Encoder);
	// The old view has to go before a new one enters the layout, or a reload would show both.
	delete streamEncoderView;
	streamEncoderView = CreateEncoderView(encoder.c_str(), "streamEncoder.json", false);
	ui->advOutEncoderLayout->addWidget(streamEncoderView);
	ConnectStreamEncoderView();
	// Records which encoder streamEncoder.json belongs to. The encoder slot compares against it
	// before reading that file.
	loadedStreamEncoder = encoder;

	const uint32_t caps = zoz_get_encoder_caps(encoder.c_str());
	// An encoder that is deprecated or internal can be absent from the list although the profile
	// still uses it. It then gets a row of its own at the top, so that the current choice stays
	// visible and is not replaced on the next save.
	if (ui->advOutEncoder->findData(QString::fromStdString(encoder)) == -1 &&
	    (caps & (ZOZ_ENCODER_CAP_DEPRECATED | ZOZ_ENCODER_CAP_INTERNAL))) {
		QString text = QString::fromUtf8(zoz_encoder_get_display_name(encoder.c_str()));
		if (caps & ZOZ_ENCODER_CAP_DEPRECATED)
			text += " (" + QTStr("Deprecated") + ")";
		ui->advOutEncoder->insertItem(0, text, QString::fromStdString(encoder));
		ui->advOutEncoder->setCurrentIndex(0);
	}

	UpdateStreamDelayEstimate();
}

// Must run for each new stream encoder view, because the connections end when the old view is
// deleted. Both the load and the encoder slot call it after replacing the view.
void ZOZBasicSettings::ConnectStreamEncoderView()
{
	connect(streamEncoderView, &ZOZPropertiesView::Changed, this, &ZOZBasicSettings::UpdateStreamDelayEstimate);
	connect(streamEncoderView, &ZOZPropertiesView::Changed, this, &ZOZBasicSettings::AdvReplayBufferChanged);
}

void ZOZBasicSettings::LoadAdvancedRecordingTab()
{
	config_t *config = studio.ProfileConfig();

	// Row 1 is the custom FFmpeg output and row 0 the standard one. Case is ignored, and any text
	// other than "FFmpeg" selects the standard output.
	ui->advOutRecType->setCurrentIndex(strcasecmp(Text(config, basic_ini::AdvOut::RecType), "FFmpeg") == 0 ? 1 : 0);
	// An unlisted format leaves the box without a selection instead of silently showing another
	// container.
	if (!SelectComboItemByData(ui->advOutRecFormat, Text(config, basic_ini::AdvOut::RecFormat2)))
		ui->advOutRecFormat->setCurrentIndex(-1);
	ui->advOutRecPath->setText(QString::fromUtf8(Text(config, basic_ini::AdvOut::RecFilePath)));
	ui->advOutNoSpace->setChecked(cfg::get_bool(config, basic_ini::AdvOut::RecFileNameWithoutSpace));
	ui->advOutRecRescale->setEditText(QString::fromUtf8(Text(config, basic_ini::AdvOut::RecRescaleRes)));
	const int filter = (int)cfg::get_int(config, basic_ini::AdvOut::RecRescaleFilter);
	int filterRow = ui->advOutRecRescaleFilter->findData(filter);
	if (filterRow != -1)
		ui->advOutRecRescaleFilter->setCurrentIndex(filterRow);
	/* The resolution box follows the filter shown, also when the row did not change. */
	ui->advOutRecRescale->setEnabled(ui->advOutRecRescaleFilter->currentData().toInt() != 0);
	ui->advOutMuxCustom->setText(QString::fromUtf8(Text(config, basic_ini::AdvOut::RecMuxerCustom)));

	const int tracks = (int)cfg::get_int(config, basic_ini::AdvOut::RecTracks);
	QCheckBox *trackBoxes[] = {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
				   ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6};
	for (int i = 0; i < 6; i++)
		trackBoxes[i]->setChecked((tracks & (1 << i)) != 0);

	const int flvTrack = (int)cfg::get_int(config, basic_ini::AdvOut::FLVTrack);
	QRadioButton *flvButtons[] = {ui->flvTrack1, ui->flvTrack2, ui->flvTrack3,
				      ui->flvTrack4, ui->flvTrack5, ui->flvTrack6};
	// Values 2 to 6 pick their own button; anything else falls back to the first. That covers the
	// 0 which SaveAdvancedOutputSettings writes before storing the chosen button.
	flvButtons[flvTrack >= 2 && flvTrack <= 6 ? flvTrack - 1 : 0]->setChecked(true);

	ui->advOutSplitFile->setChecked(cfg::get_bool(config, basic_ini::AdvOut::RecSplitFile));
	const char *splitType = Text(config, basic_ini::AdvOut::RecSplitFileType);
	// The rows are 0 for time, 1 for size and 2 for manual. Unknown or empty text counts as time,
	// matching the fallback used when saving.
	ui->advOutSplitFileType->setCurrentIndex(strcasecmp(splitType, "Size") == 0     ? 1
						 : strcasecmp(splitType, "Manual") == 0 ? 2
											: 0);
	ui->advOutSplitFileTime->setValue((int)cfg::get_int(config, basic_ini::AdvOut::RecSplitFileTime));
	ui->advOutSplitFileSize->setValue((int)cfg::get_int(config, basic_ini::AdvOut::RecSplitFileSize));
}

void ZOZBasicSettings::LoadRecordEncoderView()
{
	const std::string encoder = Text(studio.ProfileConfig(), basic_ini::AdvOut::RecEncoder);
	delete recordEncoderView;

	// With "none" the recording shares the stream encoder, so no view is built and
	// recordEncoderView stays null after the delete. AdvReplayBufferChanged then reads the stream
	// encoder's settings.
	if (strcasecmp(encoder.c_str(), "none") != 0) {
		recordEncoderView = CreateEncoderView(encoder.c_str(), "recordEncoder.json", false);
		ui->advOutRecEncoderProps->layout()->addWidget(recordEncoderView);
		connect(recordEncoderView, &ZOZPropertiesView::Changed, this,
			&ZOZBasicSettings::AdvReplayBufferChanged);
	}
	loadedRecordEncoder = encoder;

	const QString id = QString::fromStdString(encoder);
	if (SelectComboItemByData(ui->advOutRecEncoder, encoder.c_str()))
		return;
	const uint32_t caps = zoz_get_encoder_caps(encoder.c_str());
	if (caps & (ZOZ_ENCODER_CAP_DEPRECATED | ZOZ_ENCODER_CAP_INTERNAL)) {
		QString text = QString::fromUtf8(zoz_encoder_get_display_name(encoder.c_str()));
		if (caps & ZOZ_ENCODER_CAP_DEPRECATED)
			text += " (" + QTStr("Deprecated") + ")";
		// Inserted at row 1, not 0, because row 0 is the "none" entry: the encoder slot treats
		// index 1 and above as an encoder of the recording's own.
		ui->advOutRecEncoder->insertItem(1, text, id);
		ui->advOutRecEncoder->setCurrentIndex(1);
	} else {
		// The stored encoder is neither listed nor known as deprecated or internal, so no row may
		// pretend to be it. AdvOutRecCheckWarnings reports the empty selection.
		ui->advOutRecEncoder->setCurrentIndex(-1);
	}
}

void ZOZBasicSettings::LoadAudioTrackTab()
{
	config_t *config = studio.ProfileConfig();
	const std::string streamEncoder = Text(config, basic_ini::AdvOut::AudioEncoder);
	std::string recordEncoder = Text(config, basic_ini::AdvOut::RecAudioEncoder);
	// "none" means that the recording uses the stream's audio encoder, so the bitrate lists are
	// filled for that one alone.
	if (recordEncoder == "none")
		recordEncoder = streamEncoder;

	const std::vector<QComboBox *> bitrates = TrackBitrateCombos();
	QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
			      ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};

	FillTrackAudioBitrates(bitrates, streamEncoder.c_str(), recordEncoder.c_str());
	int values[6];
	for (int i = 0; i < 6; i++) {
		// The closest bitrates are worked out on the full lists, before CapAudioBitrates may
		// change the rows, and selected afterwards. Selecting before the cap would leave the
		// choice exposed to that change.
		values[i] = ClosestListedAudioBitrate(bitrates[i],
						      (int)cfg::get_uint(config, basic_ini::AdvOut::TrackBitrate[i]));
	}
	if (!IsSurroundLayout(cfg::get_string(config, basic_ini::Audio::ChannelSetup)))
		CapAudioBitrates(bitrates);
	for (int i = 0; i < 6; i++) {
		SelectComboItemByText(bitrates[i], std::to_string(values[i]).c_str());
		names[i]->setText(QString::fromUtf8(Text(config, basic_ini::AdvOut::TrackName[i])));
	}
}

/* ---- slots ---- */

void ZOZBasicSettings::on_advOutEncoder_currentIndexChanged(int)
{
	const QString encoder = CurrentData(ui->advOutEncoder);
	if (!loading) {
		// Only the encoder named by loadedStreamEncoder may read the file; another encoder starts
		// from its defaults, since the stored values were not made for it. Going from A to B and
		// back to A without saving therefore brings back A's stored values, not the unsaved edits.
		const bool sameEncoder = encoder.toStdString() == loadedStreamEncoder;
		delete streamEncoderView;
		streamEncoderView = CreateEncoderView(encoder.toUtf8().constData(),
						      sameEncoder ? "streamEncoder.json" : nullptr, true);
		ui->advOutEncoderLayout->addWidget(streamEncoderView);
		/* A rebuilt view feeds the estimates like the one built at load. */
		ConnectStreamEncoderView();
		UpdateStreamDelayEstimate();
		// The new view has emitted no change yet, so both estimates are refreshed by hand.
		AdvReplayBufferChanged();
	}
	ui->advOutUseRescale->setVisible(true);
	ui->advOutRescale->setVisible(true);
}

void ZOZBasicSettings::on_advOutRecEncoder_currentIndexChanged(int index)
{
	// Deleting first also covers the switch to row 0 or to no selection, where no new view
	// follows. During loading the view is left to LoadRecordEncoderView.
	if (!loading)
		delete recordEncoderView;

	const bool ownEncoder = index >= 1;
	ui->advOutRecUseRescale->setVisible(ownEncoder);
	ui->advOutRecRescaleContainer->setVisible(ownEncoder);
	ui->advOutRecEncoderProps->setVisible(ownEncoder);
	if (!ownEncoder || loading)
		return;

	const QString encoder = ui->advOutRecEncoder->itemData(index).toString();
	const bool sameEncoder = encoder.toStdString() == loadedRecordEncoder;
	recordEncoderView =
		CreateEncoderView(encoder.toUtf8().constData(), sameEncoder ? "recordEncoder.json" : nullptr, true);
	ui->advOutRecEncoderProps->layout()->addWidget(recordEncoderView);
	connect(recordEncoderView, &ZOZPropertiesView::Changed, this, &ZOZBasicSettings::AdvReplayBufferChanged);
}

void ZOZBasicSettings::on_advOutRecPathBrowse_clicked()
{
	QString dir = QFileDialog::getExistingDirectory(this, QTStr("Basic.Settings.Output.SelectDirectory"),
							ui->advOutRecPath->text(),
							QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	// A cancelled dialog returns an empty string, and the old path stays.
	if (!dir.isEmpty())
		ui->advOutRecPath->setText(dir);
}

void ZOZBasicSettings::AdvOutSplitFileChanged()
{
	const bool split = ui->advOutSplitFile->isChecked();
	// The value -1 matches no type, so switching splitting off hides both limits. Manual
	// splitting, type 2, hides them too because it has neither a time nor a size limit.
	const int type = split ? ui->advOutSplitFileType->currentIndex() : -1;
	ui->advOutSplitFileType->setEnabled(split);
	ui->advOutSplitFileTimeLabel->setVisible(type == 0);
	ui->advOutSplitFileTime->setVisible(type == 0);
	ui->advOutSplitFileSizeLabel->setVisible(type == 1);
	ui->advOutSplitFileSize->setVisible(type == 1);
}

void ZOZBasicSettings::AdvOutRecCheckCodecs()
{
	const QString container = CurrentData(ui->advOutRecFormat);
	const QString name = ui->advOutRecFormat->currentText();

	QString tip = QTStr(("Basic.Settings.Output.Format.TT." + container).toUtf8().constData());
	// A text that still begins with the lookup key has no translation, so the format gets no
	// tooltip rather than the raw key.
	if (tip.startsWith("Basic.Settings.Output"))
		tip.clear();
	ui->advOutRecFormat->setToolTip(tip);

	const int videoRow = ui->advOutRecEncoder->currentIndex();
	const int audioRow = ui->advOutRecAEncoder->currentIndex();
	MarkIncompatibleRecordingEncoders(ui->advOutRecEncoder, container, name, CurrentData(ui->advOutEncoder));
	MarkIncompatibleRecordingEncoders(ui->advOutRecAEncoder, container, name, CurrentData(ui->advOutAEncoder));
	// Marking can clear a selection, and that emits the list's own index change. The warnings are
	// refreshed from here only when both selections survived.
	if (videoRow == ui->advOutRecEncoder->currentIndex() && audioRow == ui->advOutRecAEncoder->currentIndex())
		AdvOutRecCheckWarnings();
}

// Gathers the notes for the current recording choices and shows them in one label. Warnings are
// joined with blank lines, but an error takes their place: MP4 with no track checked shows the
// missing tracks, not the MP4 note.
void ZOZBasicSettings::AdvOutRecCheckWarnings()
{
	QString error, warning;
	auto append = [&warning](const QString &text) {
		if (!warning.isEmpty())
			warning += "\n\n";
		warning += text;
	};

	// Row 0 shares the stream encoder, and the warning about pausing belongs to that choice.
	if (ui->advOutRecEncoder->currentIndex() == 0)
		append(QTStr("OutputWarnings.CannotPause"));

	const QString container = CurrentData(ui->advOutRecFormat);
	if (container != "flv") {
		ui->advRecTrackWidget->setCurrentWidget(ui->recTracks);
		// FLV is exempt because its page has radio buttons for one track instead of the check
		// boxes counted here.
		if (RecordingTrackVede() == 0)
			error = QTStr("OutputWarnings.NoTracksSelected");
	} else {
		ui->advRecTrackWidget->setCurrentWidget(ui->flvTracks);
	}

	const QString remux = QTStr("Basic.Settings.Advanced.AutoRemux").arg("mp4");
	if (container == "mp4" || container == "mov") {
		append(QTStr("OutputWarnings.MP4Recording"));
		ui->autoRemux->setText(remux + " " + QTStr("Basic.Settings.Advanced.AutoRemux.MP4"));
	} else {
		ui->autoRemux->setText(remux);
	}

	if (ui->advOutRecEncoder->currentIndex() == -1 || ui->advOutRecAEncoder->currentIndex() == -1)
		append(QTStr("OutputWarnings.CodecIncompatible"));

	// The previous label is removed before the early return, so a solved problem also clears its
	// message.
	delete recordWarningLabel;
	if (error.isEmpty() && warning.isEmpty())
		return;
	recordWarningLabel = new QLabel(error.isEmpty() ? warning : error, this);
	recordWarningLabel->setProperty("class", error.isEmpty() ? "text-warning" : "text-danger");
	recordWarningLabel->setWordWrap(true);
	ui->advOutRecInfoLayout->addWidget(recordWarningLabel);
}

// Estimates the replay buffer's size from the video bitrate, the checked tracks and the length,
// then decides which controls are usable. Settings come from the active encoder's view, so unsaved
// edits count. If a recording encoder of its own has no view, nothing is updated.
void ZOZBasicSettings::AdvReplayBufferChanged()
{
	/* By the row's data: the row's text also carries notes such as a deprecated stream encoder's. */
	const bool useStream = CurrentData(ui->advOutRecEncoder) == "none";
	ZOZPropertiesView *view = useStream ? streamEncoderView.data() : recordEncoderView.data();

	ZOZData settings;
	if (view) {
		settings = view->CurrentSettings();
	} else if (useStream) {
		/* The stream encoder's own file, not the recording's, completes its defaults. */
		settings = ZOZData::Adopt(zoz_encoder_defaults(CurrentData(ui->advOutEncoder).toUtf8().constData()));
		if (!settings)
			return;
		const std::string path = ProfileFilePath(studio, "streamEncoder.json");
		if (!path.empty()) {
			ZOZData stored = ZOZData::Adopt(zoz_data_create_from_json_file_safe(path.c_str(), "bak"));
			if (stored)
				zoz_data_apply(settings, stored);
		}
	} else {
		return;
	}

	const int64_t video = zoz_data_get_int(settings, "bitrate");
	const char *rateText = zoz_data_get_string(settings, "rate_control");
	const QString rate = QString::fromUtf8(rateText ? rateText : "");
	// Lossless rate control and the custom FFmpeg output, row 1 of the type, both rule out the
	// replay buffer; the controls are disabled further down.
	const bool lossless = rate == "lossless" || ui->advOutRecType->currentIndex() == 1;

	int64_t audio = 0;
	const QCheckBox *tracks[] = {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
				     ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6};
	const std::vector<QComboBox *> bitrates = TrackBitrateCombos();
	for (int i = 0; i < 6; i++) {
		// Sums the bitrates shown for the checked tracks: tracks 1 and 2 at 160 each add 320. Text
		// that is not a number adds 0.
		if (tracks[i]->isChecked())
			audio += bitrates[i]->currentText().toInt();
	}

	const int64_t seconds = ui->advRBSecMax->value();
	const int64_t limit = ReplayBufferLimitMB(os_get_sys_total_size());
	const int64_t estimate = ReplayBufferEstimateMB(seconds, video, audio);
	// An estimate needs a bitrate that the encoder aims for. Under other rate controls the bitrate
	// setting says nothing about the size, so the user sets a limit in megabytes instead, up to
	// the limit derived from the system's memory.
	const bool known = rate.compare("CBR", Qt::CaseInsensitive) == 0 ||
			   rate.compare("VBR", Qt::CaseInsensitive) == 0 ||
			   rate.compare("ABR", Qt::CaseInsensitive) == 0;

	ui->advRBEstimate->setObjectName("");
	QString cls;
	if (video != 0 && known) {
		ui->advRBMegsMax->setVisible(false);
		ui->advRBMegsMaxLabel->setVisible(false);
		if (estimate > limit) {
			ui->advRBEstimate->setText(
				QTStr("Basic.Settings.Output.ReplayBuffer.EstimateTooLarge").arg(estimate).arg(limit));
			cls = "text-warning";
		} else {
			ui->advRBEstimate->setText(QTStr("Basic.Settings.Output.ReplayBuffer.Estimate").arg(estimate));
		}
	} else {
		ui->advRBMegsMax->setVisible(true);
		ui->advRBMegsMaxLabel->setVisible(true);
		ui->advRBMegsMax->setMaximum((int)limit);
		ui->advRBEstimate->setText(QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));
	}
	/* The warning style goes with the estimate that earned it. */
	ui->advRBEstimate->setProperty("class", cls);

	// The frame needs both a permitted replay buffer and a checked box, while the box itself
	// depends only on the former.
	ui->advReplayBufferFrame->setEnabled(!lossless && ui->advReplayBuf->isChecked());
	// A style sheet does not react to a changed property by itself, so the label has to be
	// polished again after its class is set.
	Repolish(ui->advRBEstimate);
	ui->advReplayBuf->setEnabled(!lossless);
	UpdateAutomaticReplayBufferCheckboxes();
}

void ZOZBasicSettings::AdvAudioEncodersChanged()
{
	const QString stream = CurrentData(ui->advOutAEncoder);
	QString record = CurrentData(ui->advOutRecAEncoder);
	if (record == "none")
		record = stream;
	const std::vector<QComboBox *> bitrates = TrackBitrateCombos();
	FillTrackAudioBitrates(bitrates, stream.toUtf8().constData(), record.toUtf8().constData());
	// Reads the channel layout shown on the page, so an unsaved change counts; LoadAudioTrackTab
	// uses the stored one.
	if (!IsSurroundLayout(ui->channelSetup->currentText().toUtf8().constData()))
		CapAudioBitrates(bitrates);
}

/* ---- save ---- */

/* Writes "AdvOut"/`key` = 1..6 for the first checked button; nothing when none is checked. */
static void StoreTrackChoice(config_t *config, const char *key, std::initializer_list<QAbstractButton *> buttons)
{
	int number = 1;
	for (QAbstractButton *button : buttons) {
		if (button->isChecked()) {
			config_set_int(config, "AdvOut", key, number);
			return;
		}
		number++;
	}
}

void ZOZBasicSettings::SaveEncoderViewFile(ZOZPropertiesView *view, const char *file)
{
	if (!view || !IsWidgetMarkedChanged(view))
		return;
	const std::string path = ProfileFilePath(studio, file);
	// "bak" has to match the suffix CreateEncoderView passes when it reads the file, or the backup
	// would not be found.
	if (!path.empty() && view->CurrentSettings())
		zoz_data_save_json_safe(view->CurrentSettings(), path.c_str(), "tmp", "bak");
}

void ZOZBasicSettings::SaveAdvancedOutputSettings()
{
	config_t *config = studio.ProfileConfig();

	// From here on the JSON file is taken to belong to the selected encoder, so picking it again
	// after a save reads the file instead of plain defaults.
	loadedStreamEncoder = CurrentData(ui->advOutEncoder).toStdString();
	StoreChangedComboData(config, ui->advOutEncoder, basic_ini::AdvOut::Encoder);
	StoreChangedComboData(config, ui->advOutAEncoder, basic_ini::AdvOut::AudioEncoder);
	StoreChangedComboText(config, ui->advOutRescale, basic_ini::AdvOut::RescaleRes);
	StoreChangedComboData(config, ui->advOutRescaleFilter, basic_ini::AdvOut::RescaleFilter);
	StoreTrackChoice(config, "TrackIndex",
			 {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3, ui->advOutTrack4, ui->advOutTrack5,
			  ui->advOutTrack6});
	cfg::set_int(config, basic_ini::AdvOut::StreamMultiTrackAudioMixes, StreamTrackVede());
	cfg::set_string(config, basic_ini::AdvOut::RecType,
			ui->advOutRecType->currentIndex() == 1 ? "FFmpeg" : "Standard");

	loadedRecordEncoder = CurrentData(ui->advOutRecEncoder).toStdString();
	StoreChangedLineEdit(config, ui->advOutRecPath, basic_ini::AdvOut::RecFilePath);
	StoreChangedCheckBox(config, ui->advOutNoSpace, basic_ini::AdvOut::RecFileNameWithoutSpace);
	StoreChangedComboData(config, ui->advOutRecFormat, basic_ini::AdvOut::RecFormat2);
	StoreChangedComboData(config, ui->advOutRecEncoder, basic_ini::AdvOut::RecEncoder);
	StoreChangedComboData(config, ui->advOutRecAEncoder, basic_ini::AdvOut::RecAudioEncoder);
	StoreChangedComboText(config, ui->advOutRecRescale, basic_ini::AdvOut::RecRescaleRes);
	StoreChangedComboData(config, ui->advOutRecRescaleFilter, basic_ini::AdvOut::RecRescaleFilter);
	StoreChangedLineEdit(config, ui->advOutMuxCustom, basic_ini::AdvOut::RecMuxerCustom);
	StoreChangedCheckBox(config, ui->advOutSplitFile, basic_ini::AdvOut::RecSplitFile);
	const int splitType = ui->advOutSplitFileType->currentIndex();
	// Written on each save, with row 0 and an empty selection both stored as "Time".
	cfg::set_string(config, basic_ini::AdvOut::RecSplitFileType,
			splitType == 1   ? "Size"
			: splitType == 2 ? "Manual"
					 : "Time");
	if (IsWidgetMarkedChanged(ui->advOutSplitFileTime))
		cfg::set_int(config, basic_ini::AdvOut::RecSplitFileTime, ui->advOutSplitFileTime->value());
	if (IsWidgetMarkedChanged(ui->advOutSplitFileSize))
		cfg::set_int(config, basic_ini::AdvOut::RecSplitFileSize, ui->advOutSplitFileSize->value());
	cfg::set_int(config, basic_ini::AdvOut::RecTracks, RecordingTrackVede());
	// StoreTrackChoice writes nothing when no button is checked, so this 0 replaces an old number
	// in that case.
	cfg::set_int(config, basic_ini::AdvOut::FLVTrack, 0);
	StoreTrackChoice(config, "FLVTrack",
			 {ui->flvTrack1, ui->flvTrack2, ui->flvTrack3, ui->flvTrack4, ui->flvTrack5, ui->flvTrack6});

	SaveCustomFFmpegOutput();

	const std::vector<QComboBox *> bitrates = TrackBitrateCombos();
	QLineEdit *names[] = {ui->advOutTrack1Name, ui->advOutTrack2Name, ui->advOutTrack3Name,
			      ui->advOutTrack4Name, ui->advOutTrack5Name, ui->advOutTrack6Name};
	for (int i = 0; i < 6; i++)
		StoreChangedComboText(config, bitrates[i], basic_ini::AdvOut::TrackBitrate[i]);
	for (int i = 0; i < 6; i++)
		StoreChangedLineEdit(config, names[i], basic_ini::AdvOut::TrackName[i]);

	if (vodTrackCheckbox) {
		StoreChangedCheckBox(config, simpleVodTrack, basic_ini::SimpleOutput::VodTrackEnabled);
		StoreChangedCheckBox(config, vodTrackCheckbox, basic_ini::AdvOut::VodTrackEnabled);
		for (int i = 0; i < 6; i++) {
			if (vodTrack[i] && vodTrack[i]->isChecked()) {
				// Tracks are stored counting from 1. The first checked button wins, and with none
				// checked the old number stays.
				cfg::set_int(config, basic_ini::AdvOut::VodTrackIndex, i + 1);
				break;
			}
		}
	}

	StoreChangedCheckBox(config, ui->advReplayBuf, basic_ini::AdvOut::RecRB);
	if (IsWidgetMarkedChanged(ui->advRBSecMax))
		cfg::set_int(config, basic_ini::AdvOut::RecRBTime, ui->advRBSecMax->value());
	if (IsWidgetMarkedChanged(ui->advRBMegsMax))
		cfg::set_int(config, basic_ini::AdvOut::RecRBSize, ui->advRBMegsMax->value());

	SaveEncoderViewFile(streamEncoderView, "streamEncoder.json");
	SaveEncoderViewFile(recordEncoderView, "recordEncoder.json");
}
