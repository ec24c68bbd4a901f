/* The stream page's reach into the rest of the dialog: the service's recommended limits on resolution and frame
 * rate, the codecs it accepts and the encoder lists that follow from them, the VOD-track option of the output page
 * and the multitrack video group with the output fields it takes over. */

#include "settings/ZOZBasicSettings.hpp"
#include "outputs/encoder-types.hpp"
#include "studio/StudioContext.hpp"
#include "settings/settings-helpers.hpp"
#include "settings/stream-page-helpers.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZMessageBox.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "outputs/MultitrackVideoError.hpp"
#include "outputs/SimpleOutput.hpp"
#include "properties/ZOZPropertiesView.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/basic-ini-keys.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-encoder.h>
#include <zoz-output.h>
#include <util/base.h>
#include <util/config-file.h>
#include <util/dstr.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QStandardItemModel>

#include <cmath>
#include <cstdlib>

/* ---- free helpers ---- */

QString RecommendedLimitsText(int maxVideoBitrate, int maxAudioBitrate,
			      const std::vector<zoz_service_resolution> &resolutions, int maxFps)
{
	// Each limit adds a line only when it is set, so a service without limits gives an empty
	// string. The lines are joined with an HTML break, so the label must show the result as rich
	// text.
	QStringList lines;
	if (maxVideoBitrate)
		lines << QTStr("Basic.Settings.Stream.Recommended.MaxVideoBitrate").arg(maxVideoBitrate);
	if (maxAudioBitrate)
		lines << QTStr("Basic.Settings.Stream.Recommended.MaxAudioBitrate").arg(maxAudioBitrate);
	if (!resolutions.empty()) {
		// Largest goes by width plus height, not by area: 1920x1080 counts 3000 and beats 1280x720
		// with 2000. The strict comparison keeps the earlier entry on a tie.
		const zoz_service_resolution *largest = &resolutions.front();
		for (const zoz_service_resolution &res : resolutions) {
			if (res.cx + res.cy > largest->cx + largest->cy)
				largest = &res;
		}
		lines << QTStr("Basic.Settings.Stream.Recommended.MaxResolution")
				 .arg(QStringLiteral("%1x%2").arg(largest->cx).arg(largest->cy));
	}
	if (maxFps)
		lines << QTStr("Basic.Settings.Stream.Recommended.MaxFPS").arg(maxFps);
	return lines.join("<br>");
}

// Picks the listed size with the smallest sum of width and height differences. For 1092x614,
// 1280x720 is 188 + 106 = 294 away and 1920x1080 is 828 + 466 = 1294 away, so 1280x720 wins. An
// empty list means no restriction and gives the input back; on a tie the earlier entry stays.
std::pair<int, int> NearestResolution(const std::vector<zoz_service_resolution> &resolutions, int cx, int cy)
{
	if (resolutions.empty())
		return {cx, cy};
	const zoz_service_resolution *best = nullptr;
	long bestDistance = 0;
	for (const zoz_service_resolution &res : resolutions) {
		long distance = std::labs(long(res.cx) - cx) + std::labs(long(res.cy) - cy);
		if (!best || distance < bestDistance) {
			best = &res;
			bestDistance = distance;
		}
	}
	return {best->cx, best->cy};
}

// Accepts exactly two integers around one lower-case x, with blanks allowed around either number.
// Any other text gives nullopt, so callers must decide what an unreadable size means.
std::optional<std::pair<int, int>> ReadResolution(const QString &text)
{
	QStringList parts = text.trimmed().split('x');
	if (parts.size() != 2)
		return std::nullopt;
	bool okWidth = false, okHeight = false;
	int cx = parts[0].trimmed().toInt(&okWidth);
	int cy = parts[1].trimmed().toInt(&okHeight);
	if (!okWidth || !okHeight)
		return std::nullopt;
	return std::make_pair(cx, cy);
}

// strtod reads the number at the start and ignores what follows, so "30 fps" would give 30. Text
// that doesn't start with a number gives 0, which NearestAllowedRate takes as no usable rate.
double RateOfText(const QString &text)
{
	QByteArray bytes = text.trimmed().toUtf8();
	return std::strtod(bytes.constData(), nullptr);
}

// Returns a row index into `rates`, not a rate, or -1 when no row lies above 0 and within maxFps.
// With rows 30, 60 and 120, a current rate of 120 and a limit of 60, row 120 is skipped and row 60
// is closer than row 30, so the result is 1.
int NearestAllowedRate(const QStringList &rates, double current, int maxFps)
{
	int best = -1;
	double bestDistance = 0;
	for (int i = 0; i < rates.size(); i++) {
		double rate = RateOfText(rates[i]);
		if (rate <= 0 || rate > maxFps)
			continue;
		double distance = std::fabs(rate - current);
		if (best == -1 || distance < bestDistance) {
			best = i;
			bestDistance = distance;
		}
	}
	return best;
}

// Maps an HEVC or AV1 hardware encoder to the H.264 one of the same family. Every other id, the
// empty one included, ends at x264. Whether the result is registered isn't checked here.
QString FallbackVideoEncoder(const QString &encoder)
{
	if (encoder == "zoz_nvenc_hevc_tex" || encoder == "zoz_nvenc_av1_tex" || encoder == "zoz_legacy_hevc_nvenc" ||
	    encoder == "zoz_legacy_av1_nvenc")
		return "zoz_nvenc_h264_tex";
	if (encoder == "h265_texture_amf" || encoder == "av1_texture_amf")
		return "h264_texture_amf";
	if (encoder == "com.apple.videotoolbox.videoencoder.ave.hevc")
		return "com.apple.videotoolbox.videoencoder.ave.avc";
	if (encoder == "zoz_qsv11_av1")
		return "zoz_qsv11";
	return "zoz_x264";
}

// Switches to the other codec: an AAC encoder gives Opus, and anything else, an id without a known
// codec included, gives AAC. The first registered of the two preferred AAC encoders wins, with
// ffmpeg_aac as the last resort.
QString FallbackAudioEncoder(const QString &encoder)
{
	QByteArray id = encoder.toUtf8();
	const char *codec = zoz_get_encoder_codec(id.constData());
	if (codec && strcmp(codec, "aac") == 0)
		return "ffmpeg_opus";
	for (const char *aac : {"CoreAudio_AAC", "libfdk_aac"}) {
		if (EncoderTypeRegistered(aac))
			return aac;
	}
	return "ffmpeg_aac";
}

// The same idea as FallbackVideoEncoder, but for the short names that the simple output mode
// stores in its combo instead of encoder ids. The two sets of names must not be mixed.
QString FallbackSimpleEncoder(const QString &name)
{
	if (name == "nvenc_hevc" || name == "nvenc_av1")
		return "nvenc";
	if (name == "amd_hevc" || name == "amd_av1")
		return "amd";
	if (name == "apple_hevc")
		return "apple_h264";
	if (name == "qsv_av1")
		return "qsv";
	return "x264";
}

/* ---- codec lists ---- */

namespace {

/* A list of accepted codecs; nullopt accepts every codec. */
using CodecList = std::optional<QStringList>;

// A null array and an empty one differ: null gives nullopt, which accepts everything, while an
// array holding just its null terminator gives an empty list, which accepts nothing. The strings
// are copied, so the caller may free the array afterwards.
CodecList FromArray(const char **codecs)
{
	if (!codecs)
		return std::nullopt;
	QStringList list;
	for (size_t i = 0; codecs[i]; i++)
		list << QString::fromUtf8(codecs[i]);
	return list;
}

/* The codecs of the first output type that speaks `protocol`. */
CodecList ProtocolCodecs(const QString &protocol, bool video)
{
	QByteArray name = protocol.toUtf8();
	const char *type = nullptr;
	zoz_enum_output_types_with_protocol(name.constData(), &type, [](void *data, const char *id) {
		*static_cast<const char **>(data) = id;
		// Returning false ends the enumeration, so `type` holds the first match. It stays null
		// when no output type speaks the protocol, and then no codec is ruled out.
		return false;
	});
	if (!type)
		return std::nullopt;
	const char *codecs =
		video ? zoz_get_output_supported_video_codecs(type) : zoz_get_output_supported_audio_codecs(type);
	if (!codecs)
		return std::nullopt;
	// A text such as "h264;hevc" becomes a null-terminated array of two strings. FromArray copies
	// them, so the array can be freed before the list is returned.
	char **parts = strlist_split(codecs, ';', false);
	CodecList list = FromArray(const_cast<const char **>(parts));
	strlist_free(parts);
	return list;
}

bool Accepts(const CodecList &list, const char *codec)
{
	// Without a list even a null codec passes. With a list, a null codec, meaning no encoder or an
	// unknown one, is refused.
	return !list || (codec && list->contains(QString::fromUtf8(codec)));
}

// The two lists are independent: either may be unset, and so accept everything, while the other
// restricts.
struct StreamCodecLists {
	CodecList video;
	CodecList audio;
};

bool AdvancedMode(Ui_ZOZBasicSettings *ui)
{
	// Index 0 is the simple mode. Any other index counts as advanced.
	return ui->outputMode->currentIndex() != 0;
}

std::string ComboId(QComboBox *combo)
{
	// A missing combo and one without a selection both give an empty string, so callers need just
	// one test for "nothing chosen".
	return combo ? combo->currentData().toString().toStdString() : std::string();
}

} // namespace

/* The codec lists that apply: the service's, or the protocol output's when the service sets none or the custom
 * entry is chosen. */
static StreamCodecLists AcceptedCodecs(ZOZBasicSettings *dialog)
{
	ZOZService service = dialog->SpawnTempService();
	StreamCodecLists lists;
	bool custom = dialog->ServiceIsCustom();
	// The custom entry takes no lists from the service object, so both lists stay unset here and
	// the protocol decides.
	if (service && !custom) {
		lists.video = FromArray(zoz_service_get_supported_video_codecs(service));
		lists.audio = FromArray(zoz_service_get_supported_audio_codecs(service));
	}
	// Video and audio fall back separately: a service that names its video codecs only still gets
	// its audio codecs from the protocol. A list that is unset even after this accepts every
	// codec.
	if (!lists.video)
		lists.video = ProtocolCodecs(dialog->protocol, true);
	if (!lists.audio)
		lists.audio = ProtocolCodecs(dialog->protocol, false);
	return lists;
}

/* ---- recommended limits ---- */

/* The service whose limits apply: the main window's, or the page's choice once the page was edited. */
static ZOZService LimitsService(ZOZBasicSettings *dialog)
{
	if (dialog->stream1Changed)
		return dialog->SpawnTempService();
	return ZOZService(dialog->studio.StreamService());
}

// Zero or an empty list means "no limit" in each field, so a default-constructed value stands for
// an unrestricted service. UpdateResFPSLimits relies on that when limits are ignored.
struct ServiceLimits {
	int videoBitrate = 0;
	int audioBitrate = 0;
	std::vector<zoz_service_resolution> resolutions;
	int maxFps = 0;
};

static ServiceLimits ReadLimits(zoz_service_t *service)
{
	ServiceLimits limits;
	if (!service)
		return limits;
	zoz_service_get_max_bitrate(service, &limits.videoBitrate, &limits.audioBitrate);
	zoz_service_resolution *array = nullptr;
	size_t count = 0;
	zoz_service_get_supported_resolutions(service, &array, &count);
	// The sizes are copied into the vector before the array is released, so the caller gets limits
	// that don't depend on the service's memory.
	if (array)
		limits.resolutions.assign(array, array + count);
	bfree(array);
	zoz_service_get_max_fps(service, &limits.maxFps);
	return limits;
}

void ZOZBasicSettings::RefreshRecommendedLimits()
{
	bool custom = ServiceIsCustom();
	ui->ignoreRecommended->setVisible(!custom);
	ui->enforceSettingsLabel->setVisible(!custom);

	// The service object is a temporary that lives until the end of this statement. ReadLimits
	// returns copies, so nothing in `limits` refers to it later.
	ServiceLimits limits = ReadLimits(LimitsService(this));
	ui->enforceSettingsLabel->setText(
		RecommendedLimitsText(limits.videoBitrate, limits.audioBitrate, limits.resolutions, limits.maxFps));
}

// Tests the values now shown on the video page. The size must equal a listed one exactly: 1600x900
// fails against a list of 1920x1080 and 1280x720 although it is smaller than the first. A zero
// count or a zero maxFps skips the matching test.
bool ZOZBasicSettings::OutputFitsLimits(const zoz_service_resolution *resolutions, size_t count, int maxFps)
{
	if (count) {
		std::optional<std::pair<int, int>> output = ReadResolution(ui->outputResolution->currentText());
		if (!output)
			return false;
		bool listed = false;
		for (size_t i = 0; i < count && !listed; i++)
			listed = resolutions[i].cx == output->first && resolutions[i].cy == output->second;
		if (!listed)
			return false;
	}
	if (maxFps) {
		// With a frame rate limit only the common list counts as fitting. An integer or fractional
		// rate fails even when it is low enough, because UpdateResFPSLimits disables those two
		// types under a limit.
		if (ui->fpsType->currentIndex() != 0)
			return false;
		if (RateOfText(ui->fpsCommon->currentText()) > maxFps)
			return false;
	}
	return true;
}

// Text i belongs to row i, so the index NearestAllowedRate returns can be used directly as a row
// of the combo.
static QStringList ComboTexts(QComboBox *combo)
{
	QStringList texts;
	for (int i = 0; i < combo->count(); i++)
		texts << combo->itemText(i);
	return texts;
}

// Works out the nearest allowed values first, asks if the output doesn't fit, and changes the
// widgets only after that, so a refusal leaves the video page as it was. False means the dialog is
// loading, no service is selected or the user refused; true means the limits, or their absence,
// were applied.
bool ZOZBasicSettings::UpdateResFPSLimits()
{
	if (loading || ui->service->currentIndex() == -1)
		return false;

	// For the custom entry, or when recommendations are ignored, the limits stay at "none". The
	// code below still runs, because its else branches lift restrictions that an earlier service
	// put on the widgets.
	ServiceLimits limits;
	if (!ServiceIsCustom() && !ui->ignoreRecommended->isChecked())
		limits = ReadLimits(LimitsService(this));
	const std::vector<zoz_service_resolution> &resolutions = limits.resolutions;
	int maxFps = limits.maxFps;

	QString outputText = ui->outputResolution->currentText();
	// Unreadable text counts as 0x0, which makes the entry with the smallest width plus height the
	// nearest one.
	std::pair<int, int> output = ReadResolution(outputText).value_or(std::make_pair(0, 0));
	std::pair<int, int> best = NearestResolution(resolutions, output.first, output.second);

	int bestRate = -1;
	if (maxFps) {
		double current;
		// The current rate comes from whichever control the type selects. In the fractional case
		// 30000 over 1001 gives about 29.97, which lies nearest to a common row of that rate.
		if (ui->fpsType->currentIndex() == 1)
			current = ui->fpsInteger->value();
		else if (ui->fpsType->currentIndex() == 2)
			current = double(ui->fpsNumerator->value()) / double(ui->fpsDenominator->value());
		else
			current = RateOfText(ui->fpsCommon->currentText());
		bestRate = NearestAllowedRate(ComboTexts(ui->fpsCommon), current, maxFps);
	}

	// Taken before any widget changes, because the code below makes the output fit. The saved
	// answer decides later whether the page must be marked as changed.
	bool fits = OutputFitsLimits(resolutions.data(), resolutions.size(), maxFps);
	/* A fresh profile's output size follows the screen (1092x614 beside a 1366x768 one), not the service: opening
	 * the dialog is not a change of the user's, so it asks nothing and takes the nearest allowed values, marked
	 * changed for OK or Apply to keep. The question is for the user's own choice of service or limits. */
	if (!fits && !fittingLoadedOutput) {
		QStringList parts;
		if (!resolutions.empty())
			parts << QTStr("Basic.Settings.Output.Warn.EnforceResolutionFPS.Resolution")
					 .arg(QStringLiteral("%1x%2").arg(best.first).arg(best.second));
		if (maxFps)
			parts << QTStr("Basic.Settings.Output.Warn.EnforceResolutionFPS.FPS")
					 .arg(bestRate == -1 ? QString() : ui->fpsCommon->itemText(bestRate));
		QMessageBox::StandardButton answer = ZOZMessageBox::question(
			this, QTStr("Basic.Settings.Output.Warn.EnforceResolutionFPS.Title"),
			QTStr("Basic.Settings.Output.Warn.EnforceResolutionFPS.Msg").arg(parts.join("\n")),
			QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
		if (answer != QMessageBox::Yes) {
			// After a refusal, an unchanged service means that the limits themselves were the
			// user's choice, so they are switched off again. Otherwise the service goes back to
			// the previous one. Both calls are queued, so they run after this method has returned
			// and not inside the signal being handled.
			if (ui->service->currentIndex() == prevServiceIndex)
				QMetaObject::invokeMethod(ui->ignoreRecommended, "setChecked", Qt::QueuedConnection,
							  Q_ARG(bool, true));
			else
				QMetaObject::invokeMethod(ui->service, "setCurrentIndex", Qt::QueuedConnection,
							  Q_ARG(int, prevServiceIndex));
			return false;
		}
	}

	if (!resolutions.empty()) {
		QComboBox *combo = ui->outputResolution;
		// Clearing and refilling would send index signals for values the user never chose. With
		// the signals blocked, the changed flags have to be set by hand below.
		QSignalBlocker blocker(combo);
		combo->clear();
		combo->setEditable(false);
		// This runs on every update, and the unique connection keeps the slot from being attached
		// a second time and called twice per change.
		connect(combo, &QComboBox::currentIndexChanged, this, &ZOZBasicSettings::VideoChangedResolution,
			Qt::UniqueConnection);
		QString bestText = QStringLiteral("%1x%2").arg(best.first).arg(best.second);
		for (const zoz_service_resolution &res : resolutions)
			combo->addItem(QStringLiteral("%1x%2").arg(res.cx).arg(res.cy));
		// `best` was picked from this same list and is formatted in the same way, so its text is
		// among the rows just added.
		combo->setCurrentIndex(combo->findText(bestText));
		// Only an output that had to be adjusted is marked. One that already fitted keeps its
		// value, so there is nothing new to save.
		if (!fits) {
			combo->setProperty("changed", true);
			videoChanged = true;
			EnableApplyButton(true);
		}
	} else if (!ui->outputResolution->isEditable()) {
		/* A list applied earlier goes: the video page's own editable list comes back with the same text. */
		std::optional<std::pair<int, int>> base = ReadResolution(ui->baseResolution->currentText());
		RecreateOutputResolutionWidget();
		// The widget is read from `ui` again after it was recreated, so the blocker acts on the
		// one now in use. The old text goes back last, because the rebuild changes the list under
		// it.
		QSignalBlocker blocker(ui->outputResolution);
		if (base)
			RebuildScaledResolutions(uint32_t(base->first), uint32_t(base->second), true);
		ui->outputResolution->setCurrentText(outputText);
	}

	// The cast gives null if the combo uses another model type. The row loops test for that and
	// then leave the rows alone.
	auto *rates = qobject_cast<QStandardItemModel *>(ui->fpsCommon->model());
	if (maxFps) {
		// Rows above the limit lose all their flags, so they stay visible but can't be picked:
		// with a limit of 60, a 120 row is greyed out. Indexes don't shift, which keeps bestRate
		// valid.
		for (int i = 0; rates && i < ui->fpsCommon->count(); i++) {
			if (RateOfText(ui->fpsCommon->itemText(i)) > maxFps)
				rates->item(i)->setFlags(Qt::NoItemFlags);
		}
		ui->fpsType->setCurrentIndex(0);
		ui->fpsCommon->setCurrentIndex(bestRate);
		if (!fits) {
			ui->fpsType->setProperty("changed", true);
			ui->fpsCommon->setProperty("changed", true);
			videoChanged = true;
			EnableApplyButton(true);
		}
	} else {
		for (int i = 0; rates && i < ui->fpsCommon->count(); i++)
			rates->item(i)->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
	}

	// Rows 1 and 2 are the integer and fractional types. They take free values that the list's
	// greyed rows couldn't hold back, so they are available only without a frame rate limit.
	if (auto *types = qobject_cast<QStandardItemModel *>(ui->fpsType->model())) {
		for (int row : {1, 2}) {
			if (QStandardItem *item = types->item(row))
				item->setEnabled(maxFps == 0);
		}
	}
	return true;
}

// Returning to the recommended limits needs no confirmation, while ignoring them does. On a
// refusal the box is unticked through a queued call, after this handler has ended. The custom
// entry has no recommendations to ignore, so nothing happens for it.
void ZOZBasicSettings::DisplayEnforceWarning(bool checked)
{
	if (ServiceIsCustom())
		return;
	if (!checked) {
		SimpleRecordingEncoderChanged();
		return;
	}
	QMessageBox::StandardButton answer =
		ZOZMessageBox::question(this, QTStr("Basic.Settings.Stream.IgnoreRecommended.Warn.Title"),
					QTStr("Basic.Settings.Stream.IgnoreRecommended.Warn.Text"),
					QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (answer == QMessageBox::Yes)
		SimpleRecordingEncoderChanged();
	else
		QMetaObject::invokeMethod(ui->ignoreRecommended, "setChecked", Qt::QueuedConnection,
					  Q_ARG(bool, false));
}

/* ---- codec checks ---- */

/* The stream video encoder's codec for the current output mode. */
static const char *StreamVideoCodec(Ui_ZOZBasicSettings *ui)
{
	std::string id;
	if (AdvancedMode(ui)) {
		id = ComboId(ui->advOutEncoder);
	} else {
		// The simple list holds short names, which must be translated to an encoder id before the
		// codec can be looked up. A name without a mapping ends as a null codec, just like an
		// empty selection.
		std::string name = ComboId(ui->simpleOutStrEncoder);
		const char *mapped = name.empty() ? nullptr : SimpleEncoderNameToId(name.c_str());
		id = mapped ? mapped : "";
	}
	return id.empty() ? nullptr : zoz_get_encoder_codec(id.c_str());
}

/* The stream audio codec: the advanced encoder's, or the simple list's value itself ("aac" or "opus"). */
static std::string StreamAudioCodec(Ui_ZOZBasicSettings *ui)
{
	if (AdvancedMode(ui)) {
		std::string id = ComboId(ui->advOutAEncoder);
		const char *codec = id.empty() ? nullptr : zoz_get_encoder_codec(id.c_str());
		return codec ? codec : "";
	}
	return ComboId(ui->simpleOutStrAEncoder);
}

bool ZOZBasicSettings::VideoCodecAccepted()
{
	return Accepts(AcceptedCodecs(this).video, StreamVideoCodec(ui.get()));
}

bool ZOZBasicSettings::AudioCodecAccepted()
{
	std::string codec = StreamAudioCodec(ui.get());
	// An empty codec is passed on as null, so that Accepts treats it as "no encoder" and not as a
	// codec with an empty name.
	return Accepts(AcceptedCodecs(this).audio, codec.empty() ? nullptr : codec.c_str());
}

static QString DisplayName(const QString &id)
{
	QByteArray bytes = id.toUtf8();
	const char *name = zoz_encoder_get_display_name(bytes.constData());
	return QString::fromUtf8(name ? name : "");
}

// A value without a row gives an empty text, which happens when the encoder isn't offered in the
// list.
static QString RowText(QComboBox *combo, const QString &data)
{
	int index = combo ? combo->findData(data) : -1;
	return index == -1 ? QString() : combo->itemText(index);
}

// True means that the encoders fit the service or that the user agreed to switch them; false means
// loading or a refusal. The method itself changes no encoder: RefillEncoderLists does that once
// the answer is known.
bool ZOZBasicSettings::CheckServiceCodecs()
{
	if (loading)
		return false;

	bool videoOk = VideoCodecAccepted();
	bool audioOk = AudioCodecAccepted();
	if (videoOk && audioOk) {
		// Even when the current encoders fit, another service may accept a different set, so the
		// lists are rebuilt. The custom entry is refilled every time, because its protocol can
		// change while the index stays the same.
		if (ui->service->currentIndex() != prevServiceIndex || ServiceIsCustom())
			RefillEncoderLists(true);
		return true;
	}

	QString video, videoFallback, audio, audioFallback;
	if (AdvancedMode(ui.get())) {
		QString videoId = QString::fromStdString(ComboId(ui->advOutEncoder));
		QString audioId = QString::fromStdString(ComboId(ui->advOutAEncoder));
		video = DisplayName(videoId);
		videoFallback = DisplayName(FallbackVideoEncoder(videoId));
		audio = DisplayName(audioId);
		audioFallback = DisplayName(FallbackAudioEncoder(audioId));
	} else {
		QComboBox *videoCombo = ui->simpleOutStrEncoder;
		QComboBox *audioCombo = ui->simpleOutStrAEncoder;
		QString name = QString::fromStdString(ComboId(videoCombo));
		QString audioValue = QString::fromStdString(ComboId(audioCombo));
		video = RowText(videoCombo, name);
		videoFallback = RowText(videoCombo, FallbackSimpleEncoder(name));
		audio = RowText(audioCombo, audioValue);
		// The simple audio list knows two values, so the fallback is the other one. Its label
		// comes from the translations and not from the combo, where that row may be absent.
		audioFallback = QTStr(audioValue == "opus" ? "Basic.Settings.Output.Simple.Codec.AAC"
							   : "Basic.Settings.Output.Simple.Codec.Opus");
	}

	QString serviceText = ui->service->currentText();
	QString message;
	if (!videoOk && !audioOk)
		message = QTStr("Basic.Settings.Output.Warn.ServiceCodecCompatibility.Msg2")
				  .arg(serviceText, video, audio, videoFallback, audioFallback);
	else if (!videoOk)
		message = QTStr("Basic.Settings.Output.Warn.ServiceCodecCompatibility.Msg")
				  .arg(serviceText, video, videoFallback);
	else
		message = QTStr("Basic.Settings.Output.Warn.ServiceCodecCompatibility.Msg")
				  .arg(serviceText, audio, audioFallback);

	QMessageBox::StandardButton answer =
		ZOZMessageBox::question(this, QTStr("Basic.Settings.Output.Warn.ServiceCodecCompatibility.Title"),
					message, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
	if (answer != QMessageBox::Yes) {
		// A refusal restores what was there before: the previous service if it wasn't the first
		// entry, the last server text if the custom entry is still selected, and otherwise the
		// first entry. The calls are queued so that the current signal is handled to its end
		// first.
		if (prevServiceIndex != 0)
			QMetaObject::invokeMethod(ui->service, "setCurrentIndex", Qt::QueuedConnection,
						  Q_ARG(int, prevServiceIndex));
		else if (ServiceIsCustom())
			QMetaObject::invokeMethod(ui->customServer, "setText", Qt::QueuedConnection,
						  Q_ARG(QString, lastCustomServer));
		else
			QMetaObject::invokeMethod(ui->service, "setCurrentIndex", Qt::QueuedConnection, Q_ARG(int, 0));
		return false;
	}

	// The refill picks replacements by the same fallback rules that supplied the names in the
	// question, so the user gets the encoders that were announced.
	RefillEncoderLists(true);
	return true;
}

namespace {

// `data` is the short name stored in the combo, `label` a translation key and `type` the encoder
// type that must be registered for the row to appear. A null type means the row needs no such
// test.
struct SimpleRow {
	const char *data;
	const char *label;
	const char *type;
};

// The simple lists aren't sorted after filling, so this order is the one the user sees.
const SimpleRow simpleVideoRows[] = {
	{"x264", "Basic.Settings.Output.Simple.Encoder.Software", nullptr},
	{"qsv", "Basic.Settings.Output.Simple.Encoder.Hardware.QSV.H264", "zoz_qsv11"},
	{"qsv_av1", "Basic.Settings.Output.Simple.Encoder.Hardware.QSV.AV1", "zoz_qsv11_av1"},
	{"nvenc", "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.H264", "ffmpeg_nvenc"},
	{"nvenc_av1", "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.AV1", "zoz_nvenc_av1_tex"},
	{"amd_hevc", "Basic.Settings.Output.Simple.Encoder.Hardware.AMD.HEVC", "h265_texture_amf"},
	{"nvenc_hevc", "Basic.Settings.Output.Simple.Encoder.Hardware.NVENC.HEVC", "ffmpeg_hevc_nvenc"},
	{"amd", "Basic.Settings.Output.Simple.Encoder.Hardware.AMD.H264", "h264_texture_amf"},
	{"amd_av1", "Basic.Settings.Output.Simple.Encoder.Hardware.AMD.AV1", "av1_texture_amf"},
};

/* Remembers a combo's signal blocking, blocks it, and gives the old state back on request. */
struct BlockedCombo {
	QComboBox *combo;
	bool wasBlocked;
	explicit BlockedCombo(QComboBox *combo) : combo(combo), wasBlocked(combo ? combo->blockSignals(true) : false) {}
	// There is no destructor, so the signals stay blocked until this is called. It puts back the
	// earlier state instead of plainly unblocking, which keeps a block set by a caller in force.
	void Restore()
	{
		if (combo)
			combo->blockSignals(wasBlocked);
	}
};

void SortByText(QComboBox *combo)
{
	if (combo)
		combo->model()->sort(0, Qt::AscendingOrder);
}

} // namespace

// Rebuilds the encoder combos for the accepted codecs: remember the selections, block and clear,
// fill, sort, then select the old value or its fallback. With streamOnly the recording lists are
// left untouched.
void ZOZBasicSettings::RefillEncoderLists(bool streamOnly)
{
	QComboBox *advVideo = ui->advOutEncoder;
	QComboBox *simpleVideo = ui->simpleOutStrEncoder;
	QComboBox *advAudio = ui->advOutAEncoder;
	QComboBox *simpleAudio = ui->simpleOutStrAEncoder;
	QComboBox *recVideo = ui->advOutRecEncoder;
	QComboBox *recAudio = ui->advOutRecAEncoder;

	// The order here must match `remembered` and `blocked`, since the last loop uses one index for
	// all three. The values are read before clearing, which would lose them.
	QComboBox *combos[] = {advVideo, advAudio, simpleVideo, simpleAudio};
	QString remembered[4];
	for (int i = 0; i < 4; i++)
		remembered[i] = combos[i] ? combos[i]->currentData().toString() : QString();

	StreamCodecLists lists = AcceptedCodecs(this);

	BlockedCombo blocked[] = {BlockedCombo(advVideo), BlockedCombo(advAudio), BlockedCombo(simpleVideo),
				  BlockedCombo(simpleAudio)};
	for (QComboBox *combo : combos) {
		if (combo)
			combo->clear();
	}
	// The recording lists are neither remembered nor blocked here, so a caller that passes false
	// must select their entries again if an earlier choice is to stay.
	if (!streamOnly) {
		for (QComboBox *combo : {recVideo, recAudio}) {
			if (combo)
				combo->clear();
		}
	}

	const char *id = nullptr;
	for (size_t i = 0; zoz_enum_encoder_types(i, &id); i++) {
		const char *codec = zoz_get_encoder_codec(id);
		QString name = QString::fromUtf8(zoz_encoder_get_display_name(id));
		if (zoz_get_encoder_type(id) == ZOZ_ENCODER_VIDEO) {
			// Deprecated and internal encoders are left out of both video lists. This test applies
			// to video only; audio encoders are not filtered by it.
			if (zoz_get_encoder_caps(id) & (ZOZ_ENCODER_CAP_DEPRECATED | ZOZ_ENCODER_CAP_INTERNAL))
				continue;
			if (advVideo && Accepts(lists.video, codec))
				advVideo->addItem(name, QString::fromUtf8(id));
			// The service's codecs don't restrict recordings, so the recording list takes every
			// video encoder that got this far.
			if (!streamOnly && recVideo)
				recVideo->addItem(name, QString::fromUtf8(id));
		} else if (zoz_get_encoder_type(id) == ZOZ_ENCODER_AUDIO) {
			if (advAudio && Accepts(lists.audio, codec))
				advAudio->addItem(name, QString::fromUtf8(id));
			if (!streamOnly && recAudio)
				recAudio->addItem(name, QString::fromUtf8(id));
		}
	}

	SortByText(advVideo);
	SortByText(advAudio);
	if (!streamOnly) {
		for (QComboBox *combo : {recVideo, recAudio}) {
			if (!combo)
				continue;
			// Sorting comes before the insertion, so that the "use stream encoder" row stays at
			// the top whatever its translation is.
			SortByText(combo);
			combo->insertItem(0, QTStr("Basic.Settings.Output.Adv.Recording.UseStreamEncoder"), "none");
		}
	}

	if (simpleVideo) {
		for (const SimpleRow &row : simpleVideoRows) {
			// The x264 row is added whatever codecs are accepted. FallbackSimpleEncoder ends there
			// too, so its last resort has a row to select.
			if (!row.type) {
				simpleVideo->addItem(QTStr(row.label), row.data);
				continue;
			}
			if (EncoderTypeRegistered(row.type) && Accepts(lists.video, zoz_get_encoder_codec(row.type)))
				simpleVideo->addItem(QTStr(row.label), row.data);
		}
	}
	if (simpleAudio) {
		// The row stores "aac" and not an encoder id, so one usable AAC encoder is enough, and the
		// break prevents a second identical row.
		for (const char *aac : {"CoreAudio_AAC", "libfdk_aac", "ffmpeg_aac"}) {
			if (EncoderTypeRegistered(aac) && Accepts(lists.audio, zoz_get_encoder_codec(aac))) {
				simpleAudio->addItem(QTStr("Basic.Settings.Output.Simple.Codec.AAC.Default"), "aac");
				break;
			}
		}
		if (EncoderTypeRegistered("ffmpeg_opus") && Accepts(lists.audio, zoz_get_encoder_codec("ffmpeg_opus")))
			simpleAudio->addItem(QTStr("Basic.Settings.Output.Simple.Codec.Opus"), "opus");
	}

	for (int i = 0; i < 4; i++) {
		QComboBox *combo = combos[i];
		QString value = remembered[i];
		if (combo && !value.isEmpty()) {
			// The old value is gone if its codec is no longer accepted. For example, "nvenc_hevc"
			// under a service that takes only H.264 becomes "nvenc". Since the user's setting
			// changes by this, the combo is marked as changed.
			if (combo->findData(value) == -1) {
				if (combo == advVideo)
					value = FallbackVideoEncoder(value);
				else if (combo == advAudio)
					value = FallbackAudioEncoder(value);
				else if (combo == simpleVideo)
					value = FallbackSimpleEncoder(value);
				else
					value = value == "opus" ? "aac" : "opus";
				combo->setProperty("changed", true);
				OutputsChanged();
			}
			// The signals come back before the index is set, so that the handlers of a combo learn
			// of a selection that differs from the current one.
			blocked[i].Restore();
			combo->setCurrentIndex(combo->findData(value));
		} else {
			blocked[i].Restore();
		}
	}
}

/* ---- VOD track ---- */

void ZOZBasicSettings::RefreshVodTrackOption()
{
	bool custom = ServiceIsCustom();
	bool wanted = ui->service->currentText() == "Twitch" ||
		      (custom && App() &&
		       cfg::get_bool(App()->GetUserConfig(), user_ini::General::EnableCustomServerVodTrack));
	// The check box's existence is the record of whether the option is shown. When that already
	// matches, nothing is rebuilt, so repeated calls neither duplicate the rows nor reset the
	// user's unsaved choice.
	if (wanted == !vodTrackCheckbox.isNull())
		return;

	if (!wanted) {
		// The six track buttons are children of the container and are deleted with it. The guarded
		// pointers turn null, which the test above and LockTrackBitrates depend on.
		delete vodTrackCheckbox;
		delete vodTrackContainer;
		delete simpleVodTrack;
		return;
	}

	config_t *profile = studio.ProfileConfig();
	QCheckBox *simpleAdvanced = ui->simpleOutAdvanced;
	auto *simpleLayout = ui->simpleStreamingLayout;
	auto *advLayout = ui->advOutTopLayout;

	simpleVodTrack = new QCheckBox(QTStr("Basic.Settings.Output.Simple.TwitchVodTrack"), this);
	simpleVodTrack->setVisible(simpleAdvanced && simpleAdvanced->isChecked());
	simpleVodTrack->setChecked(cfg::get_bool(profile, basic_ini::SimpleOutput::VodTrackEnabled));
	simpleVodTrack->setProperty("changed", false);
	if (simpleAdvanced)
		connect(simpleAdvanced, &QCheckBox::toggled, simpleVodTrack.data(), &QCheckBox::setVisible);
	connect(simpleVodTrack.data(), &QCheckBox::clicked, this, &ZOZBasicSettings::OutputsChanged);
	if (simpleLayout) {
		int row = 0;
		QFormLayout::ItemRole role;
		// The box goes directly below the advanced option. The row is -1 if that option isn't in
		// this layout, and then the box is appended at the end.
		simpleLayout->getWidgetPosition(simpleAdvanced, &row, &role);
		simpleLayout->insertRow(row == -1 ? simpleLayout->rowCount() : row + 1, simpleVodTrack);
	}

	bool enabled = cfg::get_bool(profile, basic_ini::AdvOut::VodTrackEnabled);
	int index = int(cfg::get_int(profile, basic_ini::AdvOut::VodTrackIndex));

	vodTrackCheckbox = new QCheckBox(QTStr("Basic.Settings.Output.Adv.TwitchVodTrack"), this);
	vodTrackCheckbox->setLayoutDirection(Qt::RightToLeft);
	vodTrackCheckbox->setChecked(enabled);
	vodTrackCheckbox->setProperty("changed", false);

	vodTrackContainer = new QWidget(this);
	auto *row = new QHBoxLayout(vodTrackContainer);
	row->setContentsMargins(0, 0, 0, 0);
	// Button i stands for track i + 1, as the stored index counts from 1: a stored 3 checks
	// vodTrack[2]. The buttons share one parent, so checking one unchecks the others.
	for (int i = 0; i < 6; i++) {
		vodTrack[i] = new QRadioButton(QString::number(i + 1), vodTrackContainer);
		vodTrack[i]->setChecked(i + 1 == index);
		vodTrack[i]->setProperty("changed", false);
		row->addWidget(vodTrack[i]);
		connect(vodTrack[i].data(), &QRadioButton::clicked, this, &ZOZBasicSettings::OutputsChanged);
	}
	row->addStretch();
	vodTrackContainer->setEnabled(enabled);

	// `clicked` fires on the user's action and not on setChecked, so loading the stored values
	// above doesn't mark the output page as changed.
	connect(vodTrackCheckbox.data(), &QCheckBox::clicked, this, &ZOZBasicSettings::OutputsChanged);
	connect(vodTrackCheckbox.data(), &QCheckBox::clicked, vodTrackContainer.data(), &QWidget::setEnabled);
	// The option becomes the third row, or the last one if the layout has fewer than two rows.
	if (advLayout)
		advLayout->insertRow(std::min(2, advLayout->rowCount()), vodTrackCheckbox, vodTrackContainer);
}

/* ---- multitrack video ---- */

void ZOZBasicSettings::UpdateMultitrackVideo()
{
	// The multitrack settings can't be switched while an output runs. This disables the controls
	// but doesn't clear the tick.
	bool switchable = !studio.OutputsRunning();
	bool custom = ServiceIsCustom();
	QString serviceText = ui->service->currentText();

	// The prefix also covers RTMPS. A listed service must offer multitrack video itself, while the
	// custom entry gets it only in developer mode.
	bool available = protocol.startsWith("RTMP");
	if (available && !custom) {
		available = ServiceOffersMultitrackVideo(serviceText);
		if (!available)
			ui->enableMultitrackVideo->setChecked(false);
	} else if (available && custom) {
		available = MultitrackVideoDeveloperModeEnabled();
	}

	ui->multitrackVideoGroupBox->setVisible(available);
	ui->enableMultitrackVideo->setEnabled(switchable);

	// The dependent controls need both a tick and stopped outputs. The two maximum fields also
	// need their "auto" box off, and the override text needs its own box ticked.
	bool on = switchable && ui->enableMultitrackVideo->isChecked();
	ui->multitrackVideoMaximumAggregateBitrateLabel->setEnabled(on);
	ui->multitrackVideoMaximumAggregateBitrateAuto->setEnabled(on);
	ui->multitrackVideoMaximumVideoTracksLabel->setEnabled(on);
	ui->multitrackVideoMaximumVideoTracksAuto->setEnabled(on);
	ui->multitrackVideoMaximumAggregateBitrate->setEnabled(
		on && !ui->multitrackVideoMaximumAggregateBitrateAuto->isChecked());
	ui->multitrackVideoMaximumVideoTracks->setEnabled(on &&
							  !ui->multitrackVideoMaximumVideoTracksAuto->isChecked());
	ui->multitrackVideoStreamDumpEnable->setEnabled(on);
	ui->multitrackVideoConfigOverrideEnable->setEnabled(on);
	bool override = on && ui->multitrackVideoConfigOverrideEnable->isChecked();
	ui->multitrackVideoConfigOverrideLabel->setEnabled(override);
	ui->multitrackVideoConfigOverride->setEnabled(override);

	// The developer controls are hidden outside developer mode. Visibility is handled apart from
	// the enabling above, which may already have enabled a control that isn't shown.
	bool developer = available && MultitrackVideoDeveloperModeEnabled();
	ui->multitrackVideoStreamDumpEnable->setVisible(developer);
	ui->multitrackVideoConfigOverrideEnable->setVisible(developer);
	ui->multitrackVideoConfigOverrideLabel->setVisible(developer);
	ui->multitrackVideoConfigOverride->setVisible(developer);

	QWidget *noticeBox = ui->multitrackVideoNoticeBox;
	if (!available) {
		if (noticeBox)
			noticeBox->setVisible(false);
		// An earlier service may have locked output fields, so leaving early has to unlock all
		// three groups first.
		LockSimpleStreamingFields(false);
		LockAdvancedStreamingFields(false);
		LockTrackBitrates(false);
		return;
	}

	/* Catalogue texts are outside text: escaped before they go into rich-text labels. */
	ZOZData catalogue = QueryServiceCatalogue(serviceText);
	QString name = zoz_data_has_user_value(catalogue, "multitrack_video_name")
			       ? QString::fromUtf8(zoz_data_get_string(catalogue, "multitrack_video_name"))
			       : QTStr("Basic.Settings.Stream.MultitrackVideoLabel");
	ui->enableMultitrackVideo->setText(QTStr("Basic.Settings.Stream.EnableMultitrackVideo").arg(name));
	if (zoz_data_has_user_value(catalogue, "multitrack_video_disclaimer")) {
		ui->multitrackVideoInfo->setVisible(true);
		ui->multitrackVideoInfo->setText(
			QString::fromUtf8(zoz_data_get_string(catalogue, "multitrack_video_disclaimer"))
				.toHtmlEscaped());
	} else {
		ui->multitrackVideoInfo->setText(
			QTStr("MultitrackVideo.Info").arg(name.toHtmlEscaped(), serviceText.toHtmlEscaped()));
	}
	if (QLabel *notice = ui->multitrackVideoNotice)
		notice->setText(QTStr("Basic.Settings.MultitrackVideoDisabledSettings").arg(serviceText).arg(name));

	// The locks follow the tick alone and not `on`, so the output fields stay locked while a
	// multitrack stream is running.
	bool multitrack = ui->enableMultitrackVideo->isChecked();
	if (noticeBox)
		noticeBox->setVisible(multitrack);
	LockSimpleStreamingFields(multitrack);
	LockAdvancedStreamingFields(multitrack);
	LockTrackBitrates(multitrack);
}

void ZOZBasicSettings::LockSimpleStreamingFields(bool multitrackOn)
{
	QComboBox *quality = ui->simpleOutRecQuality;
	// A recording with the "Stream" quality shares the stream's encoder settings, so these fields
	// must stay editable for it even though multitrack video doesn't use them.
	bool lock = multitrackOn && !(quality && quality->currentData().toString() == "Stream");
	for (QWidget *widget : std::initializer_list<QWidget *>{
		     ui->simpleOutputVBitrateLabel, ui->simpleOutputVBitrate, ui->simpleOutputABitrateLabel,
		     ui->simpleOutputABitrate, ui->simpleOutStrEncoderLabel, ui->simpleOutStrEncoder,
		     ui->simpleOutPresetLabel, ui->simpleOutPreset, ui->simpleOutCustomLabel, ui->simpleOutCustom,
		     ui->simpleOutStrAEncoderLabel, ui->simpleOutStrAEncoder})
		widget->setEnabled(!lock);
}

void ZOZBasicSettings::LockAdvancedStreamingFields(bool multitrackOn)
{
	QComboBox *recVideo = ui->advOutRecEncoder;
	QComboBox *recAudio = ui->advOutRecAEncoder;
	// Video and audio are decided separately: the stream encoder's fields are locked only if the
	// recording has an encoder of its own. This test compares the translated row text, so it must
	// use the same key with which RefillEncoderLists inserts the row.
	bool videoLock = multitrackOn && recVideo &&
			 recVideo->currentText() != QTStr("Basic.Settings.Output.Adv.Recording.UseStreamEncoder");
	bool audioLock = multitrackOn && recAudio && recAudio->currentData().toString() != "none";

	for (QWidget *widget : std::initializer_list<QWidget *>{ui->advOutAEncLabel, ui->advOutAEncoder})
		widget->setEnabled(!audioLock);
	for (QWidget *widget :
	     std::initializer_list<QWidget *>{ui->advOutEncLabel, ui->advOutEncoder, ui->advOutUseRescale,
					      ui->advOutRescale, ui->advOutRescaleFilter})
		widget->setEnabled(!videoLock);
	// The property view may not exist. If it does, its children are disabled one by one, nested
	// ones included, while the view itself keeps its state.
	if (streamEncoderView) {
		for (QWidget *child : streamEncoderView->findChildren<QWidget *>())
			child->setEnabled(!videoLock);
	}
}

void ZOZBasicSettings::LockTrackBitrates(bool multitrackOn)
{
	bool vodOn = vodTrackCheckbox && vodTrackCheckbox->isChecked();
	QRadioButton *streamTracks[6] = {ui->advOutTrack1, ui->advOutTrack2, ui->advOutTrack3,
					 ui->advOutTrack4, ui->advOutTrack5, ui->advOutTrack6};
	QCheckBox *recTracks[6] = {ui->advOutRecTrack1, ui->advOutRecTrack2, ui->advOutRecTrack3,
				   ui->advOutRecTrack4, ui->advOutRecTrack5, ui->advOutRecTrack6};
	QWidget *bitrateLabels[6] = {ui->advOutTrack1BitrateLabel, ui->advOutTrack2BitrateLabel,
				     ui->advOutTrack3BitrateLabel, ui->advOutTrack4BitrateLabel,
				     ui->advOutTrack5BitrateLabel, ui->advOutTrack6BitrateLabel};
	QWidget *bitrates[6] = {ui->advOutTrack1Bitrate, ui->advOutTrack2Bitrate, ui->advOutTrack3Bitrate,
				ui->advOutTrack4Bitrate, ui->advOutTrack5Bitrate, ui->advOutTrack6Bitrate};
	for (int n = 1; n <= 6; n++) {
		// A track counts as streamed if it is the stream's track or the chosen VOD track. The VOD
		// buttons exist only while that option is shown, hence the pointer test.
		bool streamed =
			streamTracks[n - 1]->isChecked() || (vodOn && vodTrack[n - 1] && vodTrack[n - 1]->isChecked());
		// A bitrate is locked only if no recording needs it. With stream track 1, VOD track 2 and
		// recording track 2, multitrack video locks the bitrate of track 1 and leaves track 2
		// editable.
		bool lock = multitrackOn && !recTracks[n - 1]->isChecked() && streamed;
		bitrateLabels[n - 1]->setEnabled(!lock);
		bitrates[n - 1]->setEnabled(!lock);
	}
}
