/* The output page in simple mode: its keys load from basic.ini and only edited ones are written back, the output
 * handler is rebuilt from them, the preset of each encoder family keeps its own key, the recording quality and
 * container decide which encoders and containers can be chosen and which warnings show, and the replay buffer's
 * memory estimate. */

#include "output-settings-fixture.hpp"

#include "outputs/AdvancedOutput.hpp"
#include "outputs/SimpleOutput.hpp"
#include "settings/output-page-math.hpp"

using namespace outputsettingstest;

namespace {

// These tests drive the settings dialog against a real profile and then look at its widgets, at
// the stored keys and at the output handler. The fixture stores a known simple-mode profile, each
// test overrides the keys it cares about, and only then does Open load them into the widgets. From
// there a test edits widgets and checks the visible result, saves with SaveSettings or asks
// QueryAllowedToClose. The profile, the main window and the counting message boxes are shared
// state from the base fixture, so the order of storing, opening and editing matters. Two plain
// tests check the preset key lookup and the replay buffer arithmetic without any dialog.
class SimpleOutputSettingsTest : public OutputSettingsTest {
protected:
	void SetUp() override
	{
		OutputSettingsTest::SetUp();
		// A fatal assertion in the base SetUp only leaves that function, so without this check the
		// lines below would run on a fixture that is half built.
		if (HasFatalFailure())
			return;
		config_set_string(profile, "Output", "Mode", "Simple");
		config_set_string(profile, "SimpleOutput", "StreamEncoder", "x264");
		config_set_string(profile, "SimpleOutput", "StreamAudioEncoder", "aac");
		// "Small" gives the recording its own encoders, so the two recording encoder keys below
		// count. Tests that need the stream's encoders override this with "Stream".
		config_set_string(profile, "SimpleOutput", "RecQuality", "Small");
		config_set_string(profile, "SimpleOutput", "RecFormat2", "mkv");
		config_set_string(profile, "SimpleOutput", "RecEncoder", "x264");
		config_set_string(profile, "SimpleOutput", "RecAudioEncoder", "aac");
	}
};

TEST_F(SimpleOutputSettingsTest, StoredKeysReachTheirWidgets)
{
	config_set_string(profile, "SimpleOutput", "FilePath", "/tmp/recordings here");
	config_set_bool(profile, "SimpleOutput", "FileNameWithoutSpace", false);
	config_set_uint(profile, "SimpleOutput", "VBitrate", 4500);
	config_set_uint(profile, "SimpleOutput", "ABitrate", 128);
	config_set_bool(profile, "SimpleOutput", "UseAdvanced", true);
	config_set_string(profile, "SimpleOutput", "x264Settings", "keyint=60");
	config_set_string(profile, "SimpleOutput", "MuxerCustom", "movflags=faststart");
	config_set_bool(profile, "SimpleOutput", "RecRB", true);
	config_set_int(profile, "SimpleOutput", "RecRBTime", 45);
	config_set_int(profile, "SimpleOutput", "RecRBSize", 700);
	// Bit n-1 stands for track n, so 0b100101 selects tracks 1, 3 and 6. The gaps would expose a
	// loader that mixes up the check boxes.
	config_set_int(profile, "SimpleOutput", "RecTracks", 0b100101);
	// The fixture's stream encoder is x264, whose preset lives under "Preset". With another
	// encoder family this key would not be the one the combo box shows.
	config_set_string(profile, "SimpleOutput", "Preset", "faster");

	Open();
	auto &ui = Ui();
	EXPECT_EQ(ui.outputMode->currentIndex(), 0);
	EXPECT_EQ(ui.simpleOutputPath->text(), "/tmp/recordings here");
	EXPECT_FALSE(ui.simpleNoSpace->isChecked());
	EXPECT_EQ(ui.simpleOutputVBitrate->value(), 4500);
	EXPECT_EQ(ui.simpleOutputABitrate->currentText(), "128");
	EXPECT_TRUE(ui.simpleOutAdvanced->isChecked());
	EXPECT_EQ(ui.simpleOutCustom->text(), "keyint=60");
	EXPECT_EQ(ui.simpleOutMuxCustom->text(), "movflags=faststart");
	EXPECT_EQ(Data(ui.simpleOutRecQuality), "Small");
	EXPECT_EQ(Data(ui.simpleOutRecFormat), "mkv");
	EXPECT_EQ(Data(ui.simpleOutStrEncoder), "x264");
	EXPECT_EQ(Data(ui.simpleOutRecEncoder), "x264");
	EXPECT_EQ(Data(ui.simpleOutRecAEncoder), "aac");
	EXPECT_EQ(Data(ui.simpleOutPreset), "faster");
	EXPECT_TRUE(ui.simpleReplayBuf->isChecked());
	EXPECT_EQ(ui.simpleRBSecMax->value(), 45);
	EXPECT_EQ(ui.simpleRBMegsMax->value(), 700);
	EXPECT_EQ(dialog->SimpleRecordingTrackVede(), 0b100101);
	// Filling the widgets emits their change signals too. If those counted as edits, a save would
	// write back every key.
	EXPECT_FALSE(dialog->outputsChanged) << "loading marks nothing changed";
}

TEST_F(SimpleOutputSettingsTest, UnknownStoredIdsFallBackOrLeaveNoSelection)
{
	config_set_string(profile, "SimpleOutput", "StreamEncoder", "no_such_encoder");
	config_set_string(profile, "SimpleOutput", "RecQuality", "Gigantic");
	config_set_string(profile, "SimpleOutput", "RecEncoder", "no_such_encoder");
	config_set_string(profile, "SimpleOutput", "RecFormat2", "avi");

	Open();
	auto &ui = Ui();
	// The two kinds of fallback differ: an unknown stream encoder or quality lands on the first
	// row, while an unknown recording encoder or container leaves the combo box without a
	// selection.
	EXPECT_EQ(ui.simpleOutStrEncoder->currentIndex(), 0);
	EXPECT_EQ(ui.simpleOutRecQuality->currentIndex(), 0);
	EXPECT_EQ(ui.simpleOutRecEncoder->currentIndex(), -1);
	EXPECT_EQ(ui.simpleOutRecFormat->currentIndex(), -1);
}

/* Only edited keys are written; the track mask and the mode always are; the handler is rebuilt afterwards. */
TEST_F(SimpleOutputSettingsTest, SaveWritesOnlyEditedKeysAndRebuildsTheHandler)
{
	config_set_uint(profile, "SimpleOutput", "VBitrate", 3000);
	config_set_string(profile, "SimpleOutput", "x264Settings", "untouched");
	config_set_int(profile, "SimpleOutput", "RecTracks", 1);
	// The save below switches to advanced mode and rebuilds the handler at once, so the encoders
	// that mode reads must already be in the profile.
	config_set_string(profile, "AdvOut", "Encoder", "zoz_x264");
	config_set_string(profile, "AdvOut", "AudioEncoder", "ffmpeg_aac");
	config_set_string(profile, "AdvOut", "RecEncoder", "none");
	config_set_string(profile, "AdvOut", "RecAudioEncoder", "none");
	// Builds the handler from the stored simple mode. The assertion after it fixes the starting
	// type, without which the final cast could not show that the save replaced the handler.
	main->ResetOutputs();
	ASSERT_NE(dynamic_cast<SimpleOutput *>(main->GetOutputHandler()), nullptr);

	Open();
	auto &ui = Ui();
	ui.simpleOutputPath->setText("/tmp/new-folder");
	ui.simpleOutputVBitrate->setValue(6000);
	// Track 1 is already stored, so adding track 3 turns the mask 0b001 into 0b101.
	ui.simpleOutRecTrack3->setChecked(true);
	ui.outputMode->setCurrentIndex(1);
	ASSERT_TRUE(dialog->outputsChanged);

	/* Removed behind the dialog's back: a save must not write it again unless its widget was edited. */
	config_remove_value(profile, "SimpleOutput", "x264Settings");
	config_remove_value(profile, "SimpleOutput", "MuxerCustom");

	dialog->SaveSettings();
	EXPECT_EQ(Get("Output", "Mode"), "Advanced");
	EXPECT_EQ(Get("SimpleOutput", "FilePath"), "/tmp/new-folder");
	EXPECT_EQ(config_get_uint(profile, "SimpleOutput", "VBitrate"), 6000u);
	EXPECT_EQ(config_get_int(profile, "SimpleOutput", "RecTracks"), 0b101);
	// A save that wrote every widget would bring this key back as "untouched", the text still held
	// by its line edit.
	EXPECT_FALSE(Has("SimpleOutput", "x264Settings"));
	EXPECT_FALSE(Has("SimpleOutput", "MuxerCustom"));
	EXPECT_NE(dynamic_cast<AdvancedOutput *>(main->GetOutputHandler()), nullptr)
		<< "the handler follows the saved mode";
}

TEST_F(SimpleOutputSettingsTest, ModeIsReadIgnoringCase)
{
	config_set_string(profile, "Output", "Mode", "advanced");
	Open();
	EXPECT_EQ(Ui().outputMode->currentIndex(), 1);
	// The visible page has to follow the combo box, or the user would edit simple settings while
	// advanced mode is selected.
	EXPECT_EQ(Ui().outputModePages->currentIndex(), 1);
}

TEST(SimplePresetKey, EachEncoderFamilyHasItsKey)
{
	// Families share one key across codecs, except that AMD's AV1 encoder has its own. Matching is
	// case-sensitive, so "NVENC" gets the software key, and so does a null encoder.
	const std::pair<const char *, const char *> cases[] = {
		{"x264", "Preset"},
		{"x264_lowcpu", "Preset"},
		{"qsv", "QSVPreset"},
		{"qsv_av1", "QSVPreset"},
		{"nvenc", "NVENCPreset2"},
		{"nvenc_hevc", "NVENCPreset2"},
		{"nvenc_av1", "NVENCPreset2"},
		{"amd", "AMDPreset"},
		{"amd_hevc", "AMDPreset"},
		{"amd_av1", "AMDAV1Preset"},
		{"apple_h264", "ApplePreset"},
		{"apple_hevc", "ApplePreset"},
		{"NVENC", "Preset"},
		{"", "Preset"},
		{nullptr, "Preset"},
	};
	for (const auto &[encoder, key] : cases)
		EXPECT_STREQ(SimplePresetKey(encoder), key) << (encoder ? encoder : "(null)");
}

/* A stored software preset outside the five rows stays shown (unselectable) and is written back unchanged. */
TEST_F(SimpleOutputSettingsTest, UnlistedSoftwarePresetIsKept)
{
	config_set_string(profile, "SimpleOutput", "Preset", "slower");
	Open();
	auto &ui = Ui();
	const int last = ui.simpleOutPreset->count() - 1;
	// Five standard rows plus one appended for the stored value, which therefore sits last.
	ASSERT_EQ(ui.simpleOutPreset->count(), 6);
	EXPECT_EQ(ui.simpleOutPreset->currentIndex(), last);
	EXPECT_EQ(ui.simpleOutPreset->itemText(last), "slower");
	EXPECT_FALSE(RowEnabled(ui.simpleOutPreset, last));

	// Leaving the row and coming back marks the combo box as edited although its value ends up the
	// same, so the save has to write it. Selecting from code works even on a disabled row.
	ui.simpleOutPreset->setCurrentIndex(0);
	ui.simpleOutPreset->setCurrentIndex(last);
	// Changing the stored value after loading makes the write visible: "slower" can only return if
	// the save wrote the row's value.
	config_set_string(profile, "SimpleOutput", "Preset", "overwritten");
	dialog->SaveSettings();
	EXPECT_EQ(Get("SimpleOutput", "Preset"), "slower");
}

TEST_F(SimpleOutputSettingsTest, UnknownPresetFallsBackToVeryfast)
{
	config_set_string(profile, "SimpleOutput", "Preset", "");
	Open();
	EXPECT_EQ(Data(Ui().simpleOutPreset), "veryfast");
	// A count of five shows that no extra row was appended, unlike for "slower" in the test above.
	EXPECT_EQ(Ui().simpleOutPreset->count(), 5);
}

/* "Small" into FLV: Opus cannot go there, so its row is greyed and, being chosen, loses the selection; a save is
 * then refused. */
TEST_F(SimpleOutputSettingsTest, IncompatibleRecordingEncoderIsGreyedAndBlocksTheSave)
{
	config_set_string(profile, "SimpleOutput", "RecFormat2", "flv");
	config_set_string(profile, "SimpleOutput", "RecAudioEncoder", "opus");
	Open();
	auto &ui = Ui();
	const int opus = ui.simpleOutRecAEncoder->findData(QString("opus"));
	// The checks below use this row number, so a missing encoder has to stop the test here.
	ASSERT_NE(opus, -1) << "the FFmpeg Opus encoder is registered";
	EXPECT_FALSE(RowEnabled(ui.simpleOutRecAEncoder, opus));
	EXPECT_TRUE(RowEnabled(ui.simpleOutRecAEncoder, ui.simpleOutRecAEncoder->findData(QString("aac"))));
	EXPECT_EQ(ui.simpleOutRecAEncoder->currentIndex(), -1);
	EXPECT_TRUE(WarningIn(ui.simpleOutInfoLayout).contains(QTStr("OutputWarnings.CodecIncompatible")));

	// The count is taken as a difference because earlier steps may already have raised boxes. The
	// refusal must show exactly one.
	const int asked = boxes.asked;
	EXPECT_FALSE(dialog->QueryAllowedToClose());
	EXPECT_EQ(boxes.asked, asked + 1);

	/* Back to Matroska, which takes every codec: every row can be chosen again. */
	Choose(ui.simpleOutRecFormat, "mkv");
	EXPECT_TRUE(RowEnabled(ui.simpleOutRecAEncoder, opus));
}

/* With the stream's own encoders there is no recording encoder to choose, and FLV takes one track. */
TEST_F(SimpleOutputSettingsTest, StreamQualityUsesTheStreamEncoders)
{
	config_set_string(profile, "SimpleOutput", "RecQuality", "Stream");
	config_set_string(profile, "SimpleOutput", "RecFormat2", "flv");
	Open();
	auto &ui = Ui();
	// isHidden reports only whether the widget itself was hidden. isVisible would also be false
	// whenever a parent or the page is not on screen.
	EXPECT_TRUE(ui.simpleOutRecEncoder->isHidden());
	EXPECT_TRUE(ui.simpleOutRecAEncoder->isHidden());
	EXPECT_FALSE(ui.simpleOutRecFormat->isHidden());
	EXPECT_EQ(Data(ui.simpleOutRecFormat), "flv") << "FLV carries H.264 and AAC";
	EXPECT_TRUE(RowEnabled(ui.simpleOutRecFormat, ui.simpleOutRecFormat->findData(QString("flv"))));
	// Comparing the whole text, not just a part of it, proves that no codec warning was added
	// beside the pause one.
	EXPECT_EQ(WarningIn(ui.simpleOutInfoLayout), QTStr("Basic.Settings.Output.Simple.Warn.CannotPause"));
	EXPECT_EQ(ui.simpleRecTrackWidget->currentWidget(), ui.simpleFlvTracks);
}

TEST_F(SimpleOutputSettingsTest, StreamQualityIntoMp4WarnsInOrder)
{
	config_set_string(profile, "SimpleOutput", "RecQuality", "Stream");
	config_set_string(profile, "SimpleOutput", "RecFormat2", "mp4");
	Open();
	auto &ui = Ui();
	// Moving to Matroska and back runs the change handling twice, so the text checked below comes
	// from switching containers and not only from loading.
	Choose(ui.simpleOutRecFormat, "mkv");
	Choose(ui.simpleOutRecFormat, "mp4");
	const QString expected =
		QTStr("Basic.Settings.Output.Simple.Warn.CannotPause") + "\n\n" + QTStr("OutputWarnings.MP4Recording");
	EXPECT_EQ(WarningIn(ui.simpleOutInfoLayout), expected);
	EXPECT_TRUE(ui.autoRemux->text().endsWith(QTStr("Basic.Settings.Advanced.AutoRemux.MP4")));

	Choose(ui.simpleOutRecFormat, "mkv");
	EXPECT_EQ(WarningIn(ui.simpleOutInfoLayout), QTStr("Basic.Settings.Output.Simple.Warn.CannotPause"));
	EXPECT_FALSE(ui.autoRemux->text().endsWith(QTStr("Basic.Settings.Advanced.AutoRemux.MP4")));
	// Each update has to remove the previous label. If it only added a new one, the count would
	// grow with every container chosen above.
	EXPECT_EQ(ui.simpleOutInfoLayout->count(), 1) << "one warning label at a time";
}

TEST_F(SimpleOutputSettingsTest, LosslessNeedsConfirmation)
{
	Open();
	auto &ui = Ui();
	const int small = ui.simpleOutRecQuality->currentIndex();
	const int lossless = ui.simpleOutRecQuality->findData(QString("Lossless"));
	int asked = boxes.asked;
	// The answer is set before the selection changes because that change is what raises the
	// question.
	boxes.AnswerWith("No");
	ui.simpleOutRecQuality->setCurrentIndex(lossless);
	// Lets queued work finish before the box count and the selection are read.
	ProcessEvents();
	EXPECT_EQ(boxes.asked, asked + 1);
	EXPECT_EQ(ui.simpleOutRecQuality->currentIndex(), small) << "No returns to the previous quality";

	// The count is read again so that the Yes round is measured apart from the No round.
	asked = boxes.asked;
	boxes.AnswerWith("Yes");
	ui.simpleOutRecQuality->setCurrentIndex(lossless);
	ProcessEvents();
	EXPECT_EQ(boxes.asked, asked + 1);
	EXPECT_EQ(ui.simpleOutRecQuality->currentIndex(), lossless);
	EXPECT_TRUE(WarningIn(ui.simpleOutInfoLayout).contains(QTStr("Basic.Settings.Output.Simple.Warn.Lossless")));
	// Lossless recording leaves the replay buffer unavailable, so its check box must be disabled
	// once the choice is confirmed.
	EXPECT_FALSE(ui.simpleReplayBuf->isEnabled());
}

TEST(ReplayBufferEstimate, MegabytesAndLimit)
{
	// 64-bit fields are needed for the last row: 21600 s at 1000000 kb/s is 2.7 million million
	// bytes, far beyond 32 bits.
	struct Case {
		int64_t seconds, video, audio, megabytes;
	};
	// The estimate is the summed kb/s times 1000 / 8 times the seconds, divided by 1048576. For
	// the first row, 2660 * 125 * 20 is 6650000 bytes, or 6.34 MB.
	const Case cases[] = {
		{20, 2500, 160, 6},           /* 6.34 truncated */
		{20, 6000, 160, 14},          /* 14.68 truncated */
		{1, 1, 0, 1},                 /* never below one */
		{0, 0, 0, 1},                 /* nothing to hold still reserves one */
		{21600, 1000000, 0, 2574920}, /* the largest settings do not overflow */
	};
	for (const Case &c : cases)
		EXPECT_EQ(ReplayBufferEstimateMB(c.seconds, c.video, c.audio), c.megabytes)
			<< c.seconds << " s at " << c.video << "+" << c.audio;

	EXPECT_EQ(ReplayBufferLimitMB(0), 8192) << "unknown memory";
	// The limit is three quarters of the memory: 16384 MB gives 12288. One megabyte gives 0.75,
	// truncated to 0, so the limit has no lower bound of one as the estimate has.
	EXPECT_EQ(ReplayBufferLimitMB(16ull << 30), 12288);
	EXPECT_EQ(ReplayBufferLimitMB(1ull << 20), 0);
}

/* The estimate label's warning style comes and goes with an estimate over the memory limit. */
TEST_F(SimpleOutputSettingsTest, EstimateWarningStyleFollowsTheEstimate)
{
	// With "Stream" the recording uses the stream's bitrates, so the size can be computed from the
	// widgets.
	config_set_string(profile, "SimpleOutput", "RecQuality", "Stream");
	Open();
	auto &ui = Ui();
	ui.simpleOutputVBitrate->setValue(2500);
	ui.simpleRBSecMax->setValue(20);
	EXPECT_EQ(ui.simpleRBEstimate->property("class").toString(), "");
	// While the size can be computed, the field for a maximum in megabytes stays hidden.
	EXPECT_FALSE(!ui.simpleRBMegsMax->isHidden());

	// Together these two values come to over 2.5 million MB, beyond the memory limit of any
	// ordinary machine, so the result does not depend on where the test runs.
	ui.simpleOutputVBitrate->setValue(1000000);
	ui.simpleRBSecMax->setValue(21600);
	EXPECT_EQ(ui.simpleRBEstimate->property("class").toString(), "text-warning");

	ui.simpleRBSecMax->setValue(5);
	ui.simpleOutputVBitrate->setValue(200);
	EXPECT_EQ(ui.simpleRBEstimate->property("class").toString(), "");

	// This quality has no fixed bitrate to compute with, so the label says the size is unknown and
	// the megabyte field appears for the user to set a limit.
	Choose(ui.simpleOutRecQuality, "HQ");
	EXPECT_EQ(ui.simpleRBEstimate->text(), QTStr("Basic.Settings.Output.ReplayBuffer.EstimateUnknown"));
	EXPECT_TRUE(!ui.simpleRBMegsMax->isHidden());
}

} // namespace
