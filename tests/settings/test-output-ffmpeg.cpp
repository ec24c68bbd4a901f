/* The custom FFmpeg output of the advanced recording tab: the list of FFmpeg output formats, the encoders each
 * format takes, the controls a missing codec disables, and the "FF" keys as stored and found again. */

#include "output-settings-fixture.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <set>

using namespace outputsettingstest;

namespace {

class FFmpegOutputSettingsTest : public OutputSettingsTest {
protected:
	void SetUp() override
	{
		OutputSettingsTest::SetUp();
		if (HasFatalFailure())
			return;
		UseAdvancedMode();
		config_set_string(profile, "AdvOut", "RecType", "FFmpeg");
	}

	/* The row of the format list whose text is the muxer's name (any suffix aside). */
	int FormatRow(const char *name)
	{
		QComboBox *formats = Ui().advOutFFFormat;
		for (int i = 1; i < formats->count(); i++) {
			if (formats->itemText(i).section(' ', 0, 0) == name)
				return i;
		}
		return -1;
	}

	void ChooseFormat(const char *name)
	{
		int row = FormatRow(name);
		ASSERT_NE(row, -1) << name;
		Ui().advOutFFFormat->setCurrentIndex(row);
	}

	/* The rows of a codec list, as the names before " - " or " (". */
	static std::set<std::string> CodecNames(QComboBox *combo)
	{
		std::set<std::string> names;
		for (int i = 1; i < combo->count(); i++)
			names.insert(combo->itemText(i).section(' ', 0, 0).toStdString());
		return names;
	}
};

/* Every muxer FFmpeg offers with a default codec is listed, output devices never; sorted, default first. */
TEST_F(FFmpegOutputSettingsTest, FormatListMatchesFFmpeg)
{
	Open();
	QComboBox *formats = Ui().advOutFFFormat;
	ASSERT_GT(formats->count(), 10);
	EXPECT_EQ(formats->itemText(0), QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatDefault"));
	EXPECT_FALSE(formats->itemData(0).isValid());

	std::multiset<std::string> expected;
	void *state = nullptr;
	while (const AVOutputFormat *muxer = av_muxer_iterate(&state)) {
		const bool device =
			muxer->priv_class && (muxer->priv_class->category >= AV_CLASS_CATEGORY_DEVICE_VIDEO_OUTPUT &&
					      muxer->priv_class->category <= AV_CLASS_CATEGORY_DEVICE_INPUT);
		if (!device && (muxer->audio_codec != AV_CODEC_ID_NONE || muxer->video_codec != AV_CODEC_ID_NONE))
			expected.insert(muxer->name);
	}
	std::multiset<std::string> listed;
	QStringList texts;
	for (int i = 1; i < formats->count(); i++) {
		texts.append(formats->itemText(i));
		listed.insert(formats->itemText(i).section(' ', 0, 0).toStdString());
	}
	EXPECT_EQ(listed, expected);
	EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));

	/* A muxer that takes only audio and one that takes only video say so. */
	EXPECT_EQ(formats->itemText(FormatRow("wav")),
		  QString("wav (%1)").arg(QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatAudio")));
	EXPECT_EQ(formats->itemText(FormatRow("rawvideo")),
		  QString("rawvideo (%1)").arg(QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatVideo")));
	EXPECT_EQ(formats->itemText(FormatRow("matroska")), "matroska");
}

/* A chosen format stores its name, MIME type and first extension; the default entry stores nulls and no extension;
 * a stored format is found again by name and MIME type. */
TEST_F(FFmpegOutputSettingsTest, FormatIsStoredAndFoundAgain)
{
	Open();
	ChooseFormat("mp4");
	dialog->SaveSettings();
	EXPECT_EQ(Get("AdvOut", "FFFormat"), "mp4");
	EXPECT_EQ(Get("AdvOut", "FFFormatMimeType"), "video/mp4");
	EXPECT_EQ(Get("AdvOut", "FFExtension"), "mp4");

	Open();
	EXPECT_EQ(Ui().advOutFFFormat->currentIndex(), FormatRow("mp4"));

	Ui().advOutFFFormat->setCurrentIndex(0);
	EXPECT_EQ(Ui().advOutFFVEncoder->count(), 0);
	EXPECT_EQ(Ui().advOutFFFormatDesc->text(), QTStr("Basic.Settings.Output.Adv.FFmpeg.FormatDescDef"));
	dialog->SaveSettings();
	EXPECT_EQ(Get("AdvOut", "FFFormat"), "");
	EXPECT_EQ(Get("AdvOut", "FFFormatMimeType"), "");
	EXPECT_FALSE(Has("AdvOut", "FFExtension"));

	config_set_string(profile, "AdvOut", "FFFormat", "no-such-muxer");
	Open();
	EXPECT_EQ(Ui().advOutFFFormat->currentIndex(), 0);
}

/* A format's default encoder is chosen and marked; the stored codec wins over it when it is listed. */
TEST_F(FFmpegOutputSettingsTest, CodecsAreStoredByNameAndId)
{
	Open();
	auto &ui = Ui();
	ChooseFormat("matroska");
	const AVOutputFormat *mkv = av_guess_format("matroska", nullptr, nullptr);
	ASSERT_NE(mkv, nullptr);
	const AVCodec *defaultAudio = avcodec_find_encoder(mkv->audio_codec);
	ASSERT_NE(defaultAudio, nullptr);
	EXPECT_TRUE(ui.advOutFFAEncoder->currentText().startsWith(defaultAudio->name));
	EXPECT_TRUE(ui.advOutFFAEncoder->currentText().endsWith(
		QString("(%1)").arg(QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDefault"))));

	const AVCodec *flac = avcodec_find_encoder_by_name("flac");
	ASSERT_NE(flac, nullptr);
	int row = ui.advOutFFAEncoder->findText("flac", Qt::MatchStartsWith);
	ASSERT_NE(row, -1);
	ui.advOutFFAEncoder->setCurrentIndex(row);
	dialog->SaveSettings();
	EXPECT_EQ(Get("AdvOut", "FFAEncoder"), "flac");
	EXPECT_EQ(config_get_int(profile, "AdvOut", "FFAEncoderId"), (int)flac->id);

	Open();
	EXPECT_TRUE(Ui().advOutFFAEncoder->currentText().startsWith("flac"));
}

/* The first entry of a codec list means no stream of that kind: id 0, no name, its controls off, the list on. */
TEST_F(FFmpegOutputSettingsTest, DisabledCodecTurnsItsControlsOff)
{
	Open();
	auto &ui = Ui();
	ChooseFormat("matroska");
	ui.advOutFFVEncoder->setCurrentIndex(0);
	EXPECT_EQ(ui.advOutFFVEncoder->currentText(), QTStr("Basic.Settings.Output.Adv.FFmpeg.AVEncoderDisable"));
	for (QWidget *w : std::initializer_list<QWidget *>{ui.advOutFFVBitrate, ui.advOutFFVGOPSize,
							   ui.advOutFFUseRescale, ui.advOutFFVCfg, ui.advOutFFRescale})
		EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
	EXPECT_TRUE(ui.advOutFFVEncoder->isEnabled());
	EXPECT_TRUE(ui.advOutFFABitrate->isEnabled()) << "the audio side is untouched";

	dialog->SaveSettings();
	EXPECT_EQ(config_get_int(profile, "AdvOut", "FFVEncoderId"), 0);
	EXPECT_EQ(Get("AdvOut", "FFVEncoder"), "");
}

/* A format lists only the encoders its codec tag table accepts unless compatibility is ignored. */
TEST_F(FFmpegOutputSettingsTest, IgnoringCompatibilityListsEveryEncoder)
{
	Open();
	auto &ui = Ui();
	ChooseFormat("mp4");
	const std::set<std::string> compatible = CodecNames(ui.advOutFFVEncoder);
	ui.advOutFFIgnoreCompat->setChecked(true);
	const std::set<std::string> all = CodecNames(ui.advOutFFVEncoder);
	EXPECT_GT(all.size(), compatible.size());
	EXPECT_TRUE(std::includes(all.begin(), all.end(), compatible.begin(), compatible.end()));
	EXPECT_EQ(all.count("mjpeg") + all.count("ffv1"), 2u) << "encoders mp4 has no tag for are listed";
	EXPECT_EQ(compatible.count("ffv1"), 0u);
}

TEST_F(FFmpegOutputSettingsTest, UrlOutputHidesTheFileOptions)
{
	config_set_bool(profile, "AdvOut", "FFOutputToFile", true);
	Open();
	auto &ui = Ui();
	EXPECT_EQ(ui.advOutFFType->currentIndex(), 0);
	EXPECT_TRUE(!ui.advOutFFNoSpace->isHidden());
	ui.advOutFFType->setCurrentIndex(1);
	EXPECT_FALSE(!ui.advOutFFNoSpace->isHidden());
	ui.advOutFFURL->setText("srt://127.0.0.1:9000");
	ui.advOutFFTrack2->setChecked(true);
	dialog->SaveSettings();
	EXPECT_FALSE(config_get_bool(profile, "AdvOut", "FFOutputToFile"));
	EXPECT_EQ(Get("AdvOut", "FFURL"), "srt://127.0.0.1:9000");
	EXPECT_EQ(config_get_int(profile, "AdvOut", "FFAudioMixes") & 0b10, 0b10);
}

} // namespace
