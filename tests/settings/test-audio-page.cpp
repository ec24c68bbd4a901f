/* The audio page of the settings dialog: stored values shown by row, keys written only when edited, the global
 * devices (unknown device kept, an empty list never clearing a configured device), the per-source push-to-mute and
 * push-to-talk rows, the multichannel and low-latency questions, and capped bitrates written only with a save. */

#include "test-audio-video-fixture.hpp"
#include "test-freed-memory.hpp"

#include "settings/SilentUpdateWidgets.hpp"
#include "util/message-boxes.hpp"

#include <QFormLayout>
#include <QLabel>

#include <thread>

using namespace avtest;

namespace {

// The two lookups read the dialog anew at each call, since a reload can change the rows, and both
// have a null result for a page that lists no source. Call them only while a dialog is open.
class AudioPageTest : public SettingsDialogTest {
protected:
	/* The rows widget that ReloadAudioSources puts into the hotkeys group. */
	QFormLayout *SourceRows()
	{
		// itemAt(0) is null for an empty layout, so the item and its widget are both checked
		// before the cast.
		QLayoutItem *item = ui().audioSourceLayout->itemAt(0);
		return item && item->widget() ? qobject_cast<QFormLayout *>(item->widget()->layout()) : nullptr;
	}

	/* The push-to-talk delay box of the first source row. */
	SilentUpdateSpinBox *FirstPushToTalkDelay()
	{
		// front() on an empty list is undefined behaviour, hence the check for rows first.
		return dialog->audioSourceRows.empty() ? nullptr
						       : dialog->audioSourceRows.front().pushToTalkDelay.data();
	}
};

TEST_F(AudioPageTest, StoredValuesSelectRows)
{
	struct Case {
		uint64_t sampleRate;
		const char *channels;
		double decay;
		uint64_t peak;
		int sampleRow, channelRow, decayRow, peakRow;
	};
	// Values without a row of their own fall back: 32000 and 96000 show sample row 0, and "bogus"
	// shows row 1, the same as "Stereo". Decay rates have to match exactly: 11.76 selects row 1,
	// while 11.760001 falls back to row 0.
	const Case cases[] = {
		{48000, "Stereo", 23.53, 0, 1, 1, 0, 0}, {44100, "Mono", 11.76, 1, 0, 0, 1, 1},
		{32000, "5.1", 8.57, 0, 0, 5, 2, 0},     {96000, "7.1", 11.760001, 1, 0, 6, 0, 1},
		{48000, "bogus", 1.0, 0, 1, 1, 0, 0},    {48000, "2.1", 8.570001, 0, 1, 2, 0, 0},
	};
	for (const Case &c : cases) {
		config_set_uint(profile, "Audio", "SampleRate", c.sampleRate);
		config_set_string(profile, "Audio", "ChannelSetup", c.channels);
		config_set_double(profile, "Audio", "MeterDecayRate", c.decay);
		config_set_uint(profile, "Audio", "PeakMeterType", c.peak);
		Open();
		SCOPED_TRACE(c.channels);
		EXPECT_EQ(ui().sampleRate->currentIndex(), c.sampleRow);
		EXPECT_EQ(ui().channelSetup->currentIndex(), c.channelRow);
		EXPECT_EQ(ui().meterDecayRate->currentIndex(), c.decayRow);
		EXPECT_EQ(ui().peakMeterType->currentIndex(), c.peakRow);
		// Filling the widgets from the profile must not count as an edit, even where a fallback
		// row is shown instead of the stored value.
		EXPECT_FALSE(dialog->audioChanged);
		EXPECT_FALSE(ApplyEnabled());
		// The old dialog goes before the next case writes its values; Open would otherwise build
		// the new one while the old still exists.
		dialog.reset();
	}
}

TEST_F(AudioPageTest, SaveWritesOnlyEditedKeys)
{
	// Neither value has a row of its own, so both combos show row 0. A save that copied the
	// widgets would overwrite them, which makes these two good probes for an unedited page.
	config_set_uint(profile, "Audio", "SampleRate", 32000);
	config_set_double(profile, "Audio", "MeterDecayRate", 11.760001);
	Open();

	dialog->SaveAudioSettings();
	EXPECT_EQ(config_get_uint(profile, "Audio", "SampleRate"), 32000u);
	EXPECT_EQ(config_get_double(profile, "Audio", "MeterDecayRate"), 11.760001);
	// The combo shows a layout although the profile has no entry for it; saving an unedited page
	// must not turn that default into a stored value.
	EXPECT_EQ(Read(profile, "Audio", "ChannelSetup"), "<unset>");

	// The combo already stands on row 0, and selecting the current row emits no change signal.
	// Going to row 2 and back marks it as edited, so the save replaces 11.760001 with the 23.53 of
	// row 0.
	ui().meterDecayRate->setCurrentIndex(2);
	ui().meterDecayRate->setCurrentIndex(0);
	ui().channelSetup->setCurrentIndex(0);
	ui().peakMeterType->setCurrentIndex(1);
	EXPECT_TRUE(dialog->audioChanged);
	EXPECT_TRUE(ApplyEnabled());
	dialog->SaveAudioSettings();
	EXPECT_EQ(config_get_double(profile, "Audio", "MeterDecayRate"), 23.53);
	EXPECT_EQ(Read(profile, "Audio", "ChannelSetup"), "Mono");
	EXPECT_EQ(config_get_uint(profile, "Audio", "PeakMeterType"), 1u);
	EXPECT_EQ(config_get_uint(profile, "Audio", "SampleRate"), 32000u);

	ui().sampleRate->setCurrentIndex(1);
	dialog->SaveAudioSettings();
	EXPECT_EQ(config_get_uint(profile, "Audio", "SampleRate"), 48000u);
}

TEST_F(AudioPageTest, DeviceListsKeepUnknownDevicesAndNeverClearAConfiguredOne)
{
	// Channel 1 belongs to the first desktop combo and channels 3 to 5 to the first three
	// auxiliary ones. "speakers-x" and "unplugged" appear in no device list, "mic-b" does.
	ZOZSource desktop = PutDevice("wasapi_output_capture", 1, "speakers-x");
	ZOZSource gone = PutDevice("wasapi_input_capture", 3, "unplugged");
	ZOZSource known = PutDevice("wasapi_input_capture", 4, "mic-b");
	Open();

	/* The output type offers no device list: its combos stay empty. */
	EXPECT_EQ(ui().desktopAudioDevice1->count(), 0);
	EXPECT_EQ(ui().desktopAudioDevice2->count(), 0);

	QComboBox *aux1 = ui().auxAudioDevice1;
	// Three listed devices, the "disabled" entry and the unknown device make five rows. The third
	// auxiliary combo has no unknown device and therefore four.
	ASSERT_EQ(aux1->count(), 5);
	EXPECT_EQ(aux1->currentIndex(), 0);
	EXPECT_EQ(aux1->itemData(0).toString(), "unplugged");
	EXPECT_EQ(aux1->itemText(0), QTStr("Basic.Settings.Audio.UnknownAudioDevice"));
	// Only the label of the combo with the unknown device gets the error name; label_5 belongs to
	// a listed device and keeps its own.
	EXPECT_EQ(ui().label_4->objectName(), "errorLabel");

	EXPECT_EQ(ui().auxAudioDevice2->currentData().toString(), "mic-b");
	EXPECT_EQ(ui().label_5->objectName(), "label_5");
	EXPECT_EQ(ui().auxAudioDevice3->currentData().toString(), "disabled");
	EXPECT_EQ(ui().auxAudioDevice3->count(), 4);

	ui().auxAudioDevice2->setCurrentIndex(ui().auxAudioDevice2->findData("mic-a"));
	dialog->SaveAudioSettings();

	// The desktop combo is empty and has no current device to offer, yet the source on channel 1
	// has to survive the save. "disabled" on the third auxiliary combo leaves channel 5 without a
	// source.
	EXPECT_EQ(DeviceOf(1), "speakers-x");
	EXPECT_EQ(DeviceOf(3), "unplugged");
	EXPECT_EQ(DeviceOf(4), "mic-a");
	EXPECT_EQ(DeviceOf(5), "<none>");

	// Choosing "disabled" is an explicit edit, so here the channel is emptied, unlike channel 1
	// with its empty combo.
	ui().auxAudioDevice2->setCurrentIndex(ui().auxAudioDevice2->findData("disabled"));
	dialog->SaveAudioSettings();
	EXPECT_EQ(DeviceOf(4), "<none>");
	EXPECT_EQ(DeviceOf(1), "speakers-x");
}

TEST_F(AudioPageTest, PushToTalkRowsFollowTheEngineWithoutMarkingThePage)
{
	Open();
	// Open does not show the dialog, so isVisible() would be false for its children whatever the
	// page decided. isHidden() tells whether the group itself was hidden.
	EXPECT_TRUE(ui().audioHotkeysGroupBox->isHidden());
	dialog.reset();

	ZOZSource mic = PutDevice("wasapi_input_capture", 3, "mic-a");
	// This type carries only the video flag, so it must get no row: the form below has one row for
	// two sources.
	ZOZSource video = MakeSource("test_video", "camera");
	zoz_source_enable_push_to_talk(mic, true);
	zoz_source_set_push_to_talk_delay(mic, 250);
	Open();

	EXPECT_FALSE(ui().audioHotkeysGroupBox->isHidden());
	ASSERT_NE(SourceRows(), nullptr);
	EXPECT_EQ(SourceRows()->rowCount(), 1);
	ASSERT_EQ(dialog->audioSourceRows.size(), 1u);
	const auto &row = dialog->audioSourceRows.front();
	ASSERT_TRUE(row.pushToTalk && row.pushToTalkDelay && row.pushToMute && row.pushToMuteDelay);
	EXPECT_TRUE(row.pushToTalk->isChecked());
	EXPECT_EQ(row.pushToTalkDelay->value(), 250);
	EXPECT_FALSE(row.pushToMute->isChecked());

	/* A change made in the engine, from another thread, reaches the box but marks nothing. */
	std::thread([&]() { zoz_source_set_push_to_talk_delay(mic, 900); }).join();
	// The thread has ended and the engine holds 900, but the box may still show 250 until the
	// event loop has run, so the test waits instead of reading at once.
	ASSERT_TRUE(dockstest::WaitFor([&]() { return FirstPushToTalkDelay()->value() == 900; }));
	EXPECT_FALSE(dialog->audioChanged);
	EXPECT_FALSE(ApplyEnabled());

	// The same kind of widget set from the page counts as a user's edit and marks it, in contrast
	// to the engine's change above.
	row.pushToMute->setChecked(true);
	row.pushToMuteDelay->setValue(40);
	EXPECT_TRUE(dialog->audioChanged);
	dialog->SaveAudioSettings();
	EXPECT_TRUE(zoz_source_push_to_mute_enabled(mic));
	EXPECT_EQ(zoz_source_get_push_to_mute_delay(mic), 40u);
	// The save must keep the 900 set by the engine and not put back the 250 that was read when the
	// dialog opened.
	EXPECT_EQ(zoz_source_get_push_to_talk_delay(mic), 900u);
}

TEST_F(AudioPageTest, SourcesThatGoWhileThePageListsThemLeaveItToReloadAndClose)
{
	/* A source dropped and a device set to disabled go while their rows are shown; the rows are reloaded. */
	ZOZSource kept = PutDevice("wasapi_input_capture", 3, "mic-a");
	ZOZSource unplugged = PutDevice("wasapi_input_capture", 4, "mic-b");
	ZOZSource dropped = MakeSource("wasapi_input_capture", "dropped");
	Open();
	// The third row is for "dropped", which sits on no output channel: rows are made for audio
	// sources in general, not just for the global devices.
	ASSERT_EQ(dialog->audioSourceRows.size(), 3u);

	// Saving "disabled" takes the source off channel 4 first; only then can releasing the test's
	// own handle destroy it.
	ui().auxAudioDevice2->setCurrentIndex(ui().auxAudioDevice2->findData("disabled"));
	dialog->SaveAudioSettings();
	ASSERT_TRUE(dockstest::ReleaseAndWaitDestroyed(dropped));
	ASSERT_TRUE(dockstest::ReleaseAndWaitDestroyed(unplugged));
	{
		dockstest::FreedMemoryScribbler scribbler;
		// Two of the three sources are gone, so the reload has to bring the list down to the row
		// of `kept`.
		ASSERT_TRUE(dockstest::WaitFor([&]() { return dialog->audioSourceRows.size() == 1; }));
		EXPECT_EQ(DeviceOf(4), "<none>");

		/* Editing the row left still reaches its source. */
		dialog->audioSourceRows.front().pushToTalkDelay->setValue(70);
		dialog->SaveAudioSettings();
		EXPECT_EQ(zoz_source_get_push_to_talk_delay(kept), 70u);
	}

	/* The dialog closed before its reload could run, as on Cancel right after a device went. */
	zoz_set_output_source(3, nullptr);
	ASSERT_TRUE(dockstest::ReleaseAndWaitDestroyed(kept));
	dockstest::FreedMemoryScribbler scribbler;
	// Closed here and not in TearDown, because the local scribbler would be gone by then.
	dialog.reset();
}

TEST_F(AudioPageTest, MultichannelQuestionRollsBackOnNo)
{
	Open();
	ASSERT_EQ(ui().channelSetup->currentIndex(), 1);
	{
		dockstest::BoxAnswerer no(QTStr("No"));
		ui().channelSetup->setCurrentIndex(6);
		// The answer is checked only after the pending events have run, as the question need not
		// appear inside setCurrentIndex.
		dockstest::Settle();
		EXPECT_EQ(no.asked, 1);
	}
	EXPECT_EQ(ui().channelSetup->currentIndex(), 1);
	// The remembered row is the one a refusal returns to, so it must not have moved to 6.
	EXPECT_EQ(dialog->lastChannelSetupIndex, 1);

	{
		dockstest::BoxAnswerer yes(QTStr("Yes"));
		ui().channelSetup->setCurrentIndex(5);
		dockstest::Settle();
		EXPECT_EQ(yes.asked, 1);
		/* Between two surround layouts nothing is asked again. */
		ui().channelSetup->setCurrentIndex(6);
		// Leaving surround for Mono needs no question either, so the count stays at the one asked
		// for Stereo to 5.1.
		ui().channelSetup->setCurrentIndex(0);
		dockstest::Settle();
		EXPECT_EQ(yes.asked, 1);
	}
	EXPECT_EQ(ui().channelSetup->currentIndex(), 0);
}

TEST_F(AudioPageTest, SurroundWarningShownFromTheStoredLayout)
{
	config_set_string(profile, "Audio", "ChannelSetup", "5.1");
	Open();
	EXPECT_EQ(ui().channelSetup->currentIndex(), 5);
	EXPECT_FALSE(ui().audioMsg_2->isHidden());
	EXPECT_TRUE(ui().audioMsg_2->text().contains(QTStr("Basic.Settings.Audio.MultichannelWarning")));
}

TEST_F(AudioPageTest, CappedBitratesAreWrittenWithTheSaveOnly)
{
	// Starting from a surround layout lets the track hold 448; the change to Stereo below is what
	// brings the cap in.
	config_set_string(profile, "Audio", "ChannelSetup", "7.1");
	Open();
	QComboBox *track = ui().advOutTrack1Bitrate;
	// A known list replaces whatever the encoder offered, so the row counts below are fixed.
	track->clear();
	track->addItems({"64", "128", "160", "320", "448", "512"});
	track->setCurrentIndex(4);
	config_set_string(profile, "AdvOut", "Track1Bitrate", "448");

	ui().channelSetup->setCurrentIndex(1);
	dockstest::Settle();
	EXPECT_EQ(track->currentText(), "160");
	// 448 and 512 go and four rows stay. The selected 448 was among those removed, so the
	// selection moves to 160.
	EXPECT_EQ(track->count(), 4);
	/* Nothing reaches the profile before the page is saved, so Cancel leaves it as it was. */
	EXPECT_EQ(Read(profile, "AdvOut", "Track1Bitrate"), "448");

	dialog->SaveAudioSettings();
	EXPECT_EQ(Read(profile, "AdvOut", "Track1Bitrate"), "160");
	EXPECT_EQ(Read(profile, "Audio", "ChannelSetup"), "Stereo");
}

TEST_F(AudioPageTest, LowLatencyQuestionOnNoLeavesThePageUnmarked)
{
	Open();
	{
		dockstest::BoxAnswerer no(QTStr("No"));
		// click() toggles the box and emits clicked() as a user's press does; setChecked() would
		// emit only toggled().
		ui().lowLatencyBuffering->click();
		dockstest::Settle();
		EXPECT_EQ(no.asked, 1);
	}
	EXPECT_FALSE(ui().lowLatencyBuffering->isChecked());
	EXPECT_FALSE(dialog->audioChanged);

	{
		dockstest::BoxAnswerer yes(QTStr("Yes"));
		// The refusal left the box unchecked, so this click turns it on again and asks anew.
		ui().lowLatencyBuffering->click();
		dockstest::Settle();
	}
	EXPECT_TRUE(ui().lowLatencyBuffering->isChecked());
	EXPECT_TRUE(dialog->audioChanged);
	EXPECT_TRUE(ui().audioMsg_2->text().contains(QTStr("Basic.Settings.Audio.LowLatencyBufferingWarning.Enabled")));
	dialog->SaveAudioSettings();
	// This setting is stored in the user configuration, not in the profile like the other audio
	// keys.
	EXPECT_TRUE(config_get_bool(App()->GetUserConfig(), "Audio", "LowLatencyAudioBuffering"));
}

} // namespace
