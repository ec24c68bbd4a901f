/* The output page in advanced mode: the "AdvOut" keys load and save, the encoder property views and their files
 * streamEncoder.json and recordEncoder.json, the recording checks and warnings, split files, the recording rescale
 * box and the replay buffer estimate. */

#include "output-settings-fixture.hpp"

#include "properties/ZOZPropertiesView.hpp"
#include "settings/output-page-math.hpp"

#include <zoz-data.h>

#include <QFileInfo>

using namespace outputsettingstest;

namespace {

// Profile keys and encoder files are prepared before Open(), because the page reads them while
// loading. Afterwards the tests work on the widgets through Ui() and check the stored result after
// SaveSettings().
class AdvancedOutputSettingsTest : public OutputSettingsTest {
protected:
	void SetUp() override
	{
		OutputSettingsTest::SetUp();
		// A failed ASSERT in the base SetUp just returns from that function, so it has to be asked
		// for here before the profile is used.
		if (HasFatalFailure())
			return;
		UseAdvancedMode();
	}

	/* The settings the stream encoder's file holds, or null when there is no file. */
	ZOZData ReadEncoderFile(const char *name)
	{
		// The file is read anew at each call, so the result shows what is on disk and not the live
		// settings of a view.
		return ZOZData::Adopt(zoz_data_create_from_json_file(ProfileFile(name).c_str()));
	}

	// Has to run before Open() when the view should start from this file.
	void WriteEncoderFile(const char *name, const char *json)
	{
		ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json));
		ASSERT_TRUE(zoz_data_save_json(data, ProfileFile(name).c_str()));
	}
};

TEST_F(AdvancedOutputSettingsTest, StoredKeysReachTheirWidgets)
{
	config_set_string(profile, "AdvOut", "RescaleRes", "1280x720");
	config_set_int(profile, "AdvOut", "RescaleFilter", 4);
	// The track index counts from 1, so 3 selects the third button. The masks count bits from 0:
	// 0b11 stands for tracks 1 and 2, and 0b110 for tracks 2 and 3.
	config_set_int(profile, "AdvOut", "TrackIndex", 3);
	config_set_int(profile, "AdvOut", "StreamMultiTrackAudioMixes", 0b11);
	config_set_string(profile, "AdvOut", "RecFilePath", "/tmp/adv");
	config_set_string(profile, "AdvOut", "RecMuxerCustom", "a=b");
	config_set_int(profile, "AdvOut", "RecTracks", 0b110);
	config_set_int(profile, "AdvOut", "FLVTrack", 4);
	config_set_bool(profile, "AdvOut", "RecSplitFile", true);
	config_set_string(profile, "AdvOut", "RecSplitFileType", "size");
	config_set_int(profile, "AdvOut", "RecSplitFileSize", 4096);
	config_set_int(profile, "AdvOut", "RecRescaleFilter", 3);
	config_set_string(profile, "AdvOut", "Track2Name", "Voice");
	config_set_uint(profile, "AdvOut", "Track2Bitrate", 96);

	Open();
	auto &ui = Ui();
	EXPECT_EQ(ui.outputMode->currentIndex(), 1);
	EXPECT_EQ(ui.advOutRescale->currentText(), "1280x720");
	// The filter is compared by the data of its item, since the row need not equal the stored
	// number.
	EXPECT_EQ(ui.advOutRescaleFilter->currentData().toInt(), 4);
	EXPECT_TRUE(ui.advOutRescale->isEnabled());
	EXPECT_TRUE(ui.advOutTrack3->isChecked());
	EXPECT_EQ(dialog->StreamTrackVede(), 0b11);
	EXPECT_EQ(Data(ui.advOutEncoder), "zoz_x264");
	EXPECT_EQ(Data(ui.advOutAEncoder), "ffmpeg_aac");
	EXPECT_EQ(ui.advOutRecEncoder->currentIndex(), 0) << "\"none\" is the stream encoder's row";
	EXPECT_EQ(ui.advOutRecPath->text(), "/tmp/adv");
	EXPECT_EQ(ui.advOutMuxCustom->text(), "a=b");
	EXPECT_EQ(dialog->RecordingTrackVede(), 0b110);
	EXPECT_TRUE(ui.flvTrack4->isChecked());
	EXPECT_EQ(ui.advOutSplitFileType->currentIndex(), 1);
	EXPECT_EQ(ui.advOutSplitFileSize->value(), 4096);
	// With the type "size" the size row replaces the time row. Both are asked through isHidden,
	// because isVisible would depend on the page being on screen.
	EXPECT_TRUE(!ui.advOutSplitFileSize->isHidden());
	EXPECT_FALSE(!ui.advOutSplitFileTime->isHidden());
	EXPECT_TRUE(ui.advOutRecRescale->isEnabled()) << "the recording resolution box follows its stored filter";
	EXPECT_EQ(ui.advOutTrack2Name->text(), "Voice");
	EXPECT_EQ(ui.advOutTrack2Bitrate->currentText(), "96");
	EXPECT_FALSE(dialog->outputsChanged);
}

TEST_F(AdvancedOutputSettingsTest, SaveWritesEditedKeysAndTheAlwaysWrittenOnes)
{
	Open();
	auto &ui = Ui();
	ui.advOutRecPath->setText("/tmp/elsewhere");
	ui.advOutTrack2->setChecked(true);
	ui.advOutMultiTrack4->setChecked(true);
	ui.advOutSplitFileType->setCurrentIndex(2);
	ui.flvTrack5->setChecked(true);
	ui.advOutTrack6Name->setText("Music");
	// Both keys are removed after the load while their widgets keep their values. A save that
	// wrote unedited widgets would bring the keys back, which the last two checks would notice.
	config_remove_value(profile, "AdvOut", "RecMuxerCustom");
	config_remove_value(profile, "AdvOut", "Track1Name");

	dialog->SaveSettings();
	EXPECT_EQ(Get("Output", "Mode"), "Advanced");
	EXPECT_EQ(Get("AdvOut", "RecFilePath"), "/tmp/elsewhere");
	EXPECT_EQ(config_get_int(profile, "AdvOut", "TrackIndex"), 2);
	// Track 4 is bit 3, so 1 << 3 = 0b1000. The mask leaves out the other bits, which may be set
	// by default.
	EXPECT_EQ(config_get_int(profile, "AdvOut", "StreamMultiTrackAudioMixes") & 0b1000, 0b1000);
	EXPECT_EQ(Get("AdvOut", "RecSplitFileType"), "Manual");
	EXPECT_EQ(config_get_int(profile, "AdvOut", "FLVTrack"), 5);
	EXPECT_EQ(Get("AdvOut", "RecType"), "Standard");
	EXPECT_EQ(Get("AdvOut", "Track6Name"), "Music");
	EXPECT_FALSE(Has("AdvOut", "RecMuxerCustom"));
	EXPECT_FALSE(Has("AdvOut", "Track1Name"));
}

/* A view built at load leaves its file alone; a view for a newly chosen encoder writes that encoder's settings. */
TEST_F(AdvancedOutputSettingsTest, EncoderFileIsWrittenOnlyForAnEditedView)
{
	WriteEncoderFile("streamEncoder.json", R"({"rate_control":"CBR","bitrate":4321})");
	// Taken after the test's own write and before Open(), so a rewrite during the load would be
	// noticed as well.
	const QDateTime written = QFileInfo(QString::fromStdString(ProfileFile("streamEncoder.json"))).lastModified();

	Open();
	ASSERT_NE(dialog->streamEncoderView, nullptr);
	EXPECT_EQ(zoz_data_get_int(dialog->streamEncoderView->CurrentSettings(), "bitrate"), 4321)
		<< "the view starts from the stored file";
	// An edit elsewhere on the page gives the save a reason to run, without touching the encoder
	// view.
	Ui().advOutRecPath->setText("/tmp/marks-the-page");
	dialog->SaveSettings();
	EXPECT_EQ(QFileInfo(QString::fromStdString(ProfileFile("streamEncoder.json"))).lastModified(), written);

	/* Choosing the same encoder again rebuilds the view from the stored file and marks it changed. */
	Ui().advOutEncoder->setCurrentIndex(-1);
	// The box was set to no selection just before, because choosing the row that is already
	// current would emit no signal and rebuild nothing.
	Choose(Ui().advOutEncoder, "zoz_x264");
	ASSERT_NE(dialog->streamEncoderView, nullptr);
	// Writing into the settings directly does not tell the view about a change. The save still
	// stores 5555 because the rebuilt view already counts as changed.
	zoz_data_set_int(dialog->streamEncoderView->CurrentSettings(), "bitrate", 5555);
	dialog->SaveSettings();
	ZOZData saved = ReadEncoderFile("streamEncoder.json");
	ASSERT_TRUE(saved);
	EXPECT_EQ(zoz_data_get_int(saved, "bitrate"), 5555);
	// The rate control was not set again here, so finding it shows that the rebuilt view took over
	// the stored settings and that the save writes them along with the new bitrate.
	EXPECT_STREQ(zoz_data_get_string(saved, "rate_control"), "CBR");
}

TEST_F(AdvancedOutputSettingsTest, RecordingWithTheStreamEncoderCannotPause)
{
	Open();
	auto &ui = Ui();
	// The recording shares the stream's encoder, so there is no second view, and its properties
	// and rescale option stay hidden.
	EXPECT_EQ(dialog->recordEncoderView, nullptr);
	EXPECT_FALSE(!ui.advOutRecEncoderProps->isHidden());
	EXPECT_FALSE(!ui.advOutRecUseRescale->isHidden());
	QString cls;
	EXPECT_EQ(WarningIn(ui.advOutRecInfoLayout, &cls), QTStr("OutputWarnings.CannotPause"));
	EXPECT_EQ(cls, "text-warning");

	Choose(ui.advOutRecEncoder, "zoz_x264");
	EXPECT_NE(dialog->recordEncoderView, nullptr);
	EXPECT_TRUE(!ui.advOutRecEncoderProps->isHidden());
	// With an encoder of its own the recording can pause, so no message is left; an empty string
	// stands for that.
	EXPECT_EQ(WarningIn(ui.advOutRecInfoLayout), QString());
}

/* Matroska without a track is an error that hides the warnings and refuses the save; FLV picks one track. */
TEST_F(AdvancedOutputSettingsTest, TracksFollowTheContainer)
{
	config_set_int(profile, "AdvOut", "RecTracks", 0);
	Open();
	auto &ui = Ui();
	QString cls;
	EXPECT_EQ(WarningIn(ui.advOutRecInfoLayout, &cls), QTStr("OutputWarnings.NoTracksSelected"));
	EXPECT_EQ(cls, "text-danger");
	EXPECT_EQ(ui.advRecTrackWidget->currentWidget(), ui.recTracks);
	// The count is compared with its value just before, so boxes shown earlier do not matter.
	const int asked = boxes.asked;
	EXPECT_FALSE(dialog->QueryAllowedToClose());
	EXPECT_EQ(boxes.asked, asked + 1);

	Choose(ui.advOutRecFormat, "flv");
	EXPECT_EQ(ui.advRecTrackWidget->currentWidget(), ui.flvTracks);
	// FLV takes its track from a separate page of buttons, so the empty track mask no longer
	// counts. With the error gone, the pause warning it had covered comes through.
	EXPECT_EQ(WarningIn(ui.advOutRecInfoLayout), QTStr("OutputWarnings.CannotPause"));

	Choose(ui.advOutRecFormat, "mkv");
	// Back in Matroska the mask applies again, and one ticked track is enough to keep the error
	// away.
	ui.advOutRecTrack2->click();
	EXPECT_EQ(WarningIn(ui.advOutRecInfoLayout), QTStr("OutputWarnings.CannotPause"));
}

TEST_F(AdvancedOutputSettingsTest, SplitFileRowsFollowTheType)
{
	Open();
	auto &ui = Ui();
	auto shown = [&](QWidget *w) { return !w->isHidden(); };
	ui.advOutSplitFile->setChecked(true);
	// Each entry holds the row of the type, whether the time row shows and whether the size row
	// shows. Row 2 is manual splitting and needs neither.
	const std::tuple<int, bool, bool> cases[] = {{0, true, false}, {1, false, true}, {2, false, false}};
	for (const auto &[type, time, size] : cases) {
		ui.advOutSplitFileType->setCurrentIndex(type);
		EXPECT_TRUE(ui.advOutSplitFileType->isEnabled());
		EXPECT_EQ(shown(ui.advOutSplitFileTime), time) << type;
		EXPECT_EQ(shown(ui.advOutSplitFileTimeLabel), time) << type;
		EXPECT_EQ(shown(ui.advOutSplitFileSize), size) << type;
	}
	// The type goes back to time first. With manual still selected both rows would be hidden
	// anyway, and unticking the box would prove nothing.
	ui.advOutSplitFileType->setCurrentIndex(0);
	ui.advOutSplitFile->setChecked(false);
	EXPECT_FALSE(ui.advOutSplitFileType->isEnabled());
	EXPECT_FALSE(shown(ui.advOutSplitFileTime));
	EXPECT_FALSE(shown(ui.advOutSplitFileSize));
}

/* HLS cannot carry Opus: the recording's Opus encoder is greyed with the incompatibility note and unselected. */
TEST_F(AdvancedOutputSettingsTest, IncompatibleRecordingEncoderIsMarked)
{
	config_set_string(profile, "AdvOut", "RecAudioEncoder", "ffmpeg_opus");
	config_set_string(profile, "AdvOut", "RecFormat2", "hls");
	Open();
	auto &ui = Ui();
	const int opus = ui.advOutRecAEncoder->findData(QString("ffmpeg_opus"));
	ASSERT_NE(opus, -1);
	EXPECT_FALSE(RowEnabled(ui.advOutRecAEncoder, opus));
	EXPECT_TRUE(ui.advOutRecAEncoder->itemText(opus).contains(
		QTStr("CodecCompat.Incompatible").arg(ui.advOutRecFormat->currentText())));
	// The stored encoder is not silently replaced by another one: the box is left without a
	// selection until a usable encoder is chosen.
	EXPECT_EQ(ui.advOutRecAEncoder->currentIndex(), -1);
	EXPECT_TRUE(WarningIn(ui.advOutRecInfoLayout).contains(QTStr("OutputWarnings.CodecIncompatible")));
}

/* The estimate reads the encoder settings the recording uses; unknown rate control shows the size limit row. */
TEST_F(AdvancedOutputSettingsTest, ReplayEstimateFollowsTheEncoderSettings)
{
	WriteEncoderFile("streamEncoder.json", R"({"rate_control":"CBR","bitrate":6000})");
	config_set_uint(profile, "AdvOut", "Track1Bitrate", 160);
	config_set_int(profile, "AdvOut", "RecRBTime", 20);
	config_set_bool(profile, "AdvOut", "RecRB", true);
	Open();
	auto &ui = Ui();
	// The box already holds 20 from the profile, and setting the same value emits no signal. Going
	// through 21 forces a new estimate that ends at 20 seconds.
	ui.advRBSecMax->setValue(21);
	ui.advRBSecMax->setValue(20);
	ASSERT_EQ(ui.advOutTrack1Bitrate->currentText(), "160");
	// 6000 + 160 kbit/s over 20 seconds makes 15,400,000 bytes, about 14.69 MiB, which is cut to
	// 14.
	EXPECT_EQ(ReplayBufferEstimateMB(20, 6000, 160), 14);
	EXPECT_EQ(ui.advRBEstimate->text(), QTStr("Basic.Settings.Output.ReplayBuffer.Estimate").arg(14));
	EXPECT_FALSE(!ui.advRBMegsMax->isHidden());

	zoz_data_set_string(dialog->streamEncoderView->CurrentSettings(), "rate_control", "CRF");
	// The rate control was changed directly in the settings, which the page does not notice by
	// itself, so a new duration triggers the estimate. Without a known bitrate the user has to set
	// a size limit.
	ui.advRBSecMax->setValue(25);
	EXPECT_EQ(ui.advRBEstimate->text(), QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));
	EXPECT_TRUE(!ui.advRBMegsMax->isHidden());

	ui.advOutRecType->setCurrentIndex(1);
	EXPECT_FALSE(ui.advReplayBuf->isEnabled()) << "no replay buffer with the custom FFmpeg output";
	EXPECT_TRUE(!ui.advReplayBufCustomFFmpeg->isHidden());
}

// Needs no dialog, since the answer depends on the protocol name alone. Letter case is ignored for
// SRT and RIST, and an empty or null name counts as a single track.
TEST(ProtocolTracks, SrtAndRistCarrySeveralTracks)
{
	const std::pair<const char *, bool> cases[] = {{"SRT", true},   {"srt", true},   {"RIST", true},
						       {"rist", true},  {"RTMP", false}, {"RTMPS", false},
						       {"WHIP", false}, {"", false},     {nullptr, false}};
	for (const auto &[protocol, multiple] : cases)
		EXPECT_EQ(ProtocolTakesMultipleTracks(protocol), multiple) << (protocol ? protocol : "(null)");
}

} // namespace
