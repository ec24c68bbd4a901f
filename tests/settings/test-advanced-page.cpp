/* The advanced page of the settings dialog: the colour-format warning table, file-name characters, the stream delay
 * estimate, the lists built from the engine (renderer, bind address, IP family), the keys written always, only when
 * edited, and never without monitoring support. */

#include "test-audio-video-fixture.hpp"

#include "settings/advanced-settings-text.hpp"
#include "util/message-boxes.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>

using namespace avtest;

namespace {

// Checks the text helpers on their own first, then the page through a real dialog. The page tests
// share one path: values are put into the profile, user or global config, Open() loads them into
// the widgets, the test edits some widgets, and SaveAdvancedSettings() writes back what Read()
// then compares. Stored values have to be set before Open(), because the widgets take them while
// loading. A key without a stored value reads as "<unset>", which is how the tests tell an
// untouched key from one written with its default.
TEST(AdvancedText, ColorFormatWarnings)
{
	// A null warning means the pair needs none. EXPECT_STREQ accepts two null pointers as equal
	// and reports null against text as a failure, so both outcomes go through the same check.
	struct Case {
		int space;
		const char *format;
		const char *warning;
	};
	const char *sdr = "Basic.Settings.Advanced.FormatWarningPreciseSdr";
	const char *plain = "Basic.Settings.Advanced.FormatWarning";
	const char *hdr = "Basic.Settings.Advanced.FormatWarning2100";
	// Spaces 3 and 4 are the HDR ones: P010, P216 and P416 pass there, I010 gets the plain
	// warning, and NV12, I420 and RGB get the 2100 one. In spaces 0 to 2 it turns round: NV12
	// passes, while P010, I010 and P416 are more precise than SDR needs. The last row shows that
	// the name is matched with its case, since "nv12" is warned about where "NV12" is not.
	const Case cases[] = {
		{3, "NV12", hdr},     {4, "I420", hdr},     {3, "RGB", hdr},    {3, "P010", nullptr},
		{4, "P216", nullptr}, {4, "P416", nullptr}, {3, "I010", plain}, {1, "NV12", nullptr},
		{0, "NV12", nullptr}, {1, "P010", sdr},     {2, "I010", sdr},   {0, "P416", sdr},
		{1, "I444", plain},   {2, "RGB", plain},    {1, "nv12", plain},
	};
	for (const Case &c : cases) {
		const char *key = ColorFormatWarningKey(c.space, c.format);
		EXPECT_STREQ(key, c.warning) << c.space << " " << c.format;
	}
}

TEST(AdvancedText, StreamDelayMemoryIsTruncatedMegabytes)
{
	// Kilobits per second times seconds, over 8 and then 1000: 2660 * 20 / 8 = 6650 kB, shown as
	// 6. The next case gives 997.5 kB, which is cut to 0 and not rounded to 1.
	EXPECT_EQ(StreamDelayMemoryText(2660, 20), QTStr("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg("6"));
	EXPECT_EQ(StreamDelayMemoryText(399, 20), QTStr("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg("0"));
	/* The largest bitrate the page offers over the longest delay does not wrap around. */
	EXPECT_EQ(StreamDelayMemoryText(1000000000, 1800),
		  QTStr("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg("225000000"));
}

TEST(AdvancedText, ForbiddenFilenameCharactersGo)
{
	// Seven characters go: < > : " | ? and *. The percent signs of the format codes stay, and so
	// do both slashes, so a name may still hold a folder.
	EXPECT_EQ(StripForbiddenFilenameCharacters("a<b>c:d\"e|f?g*h"), "abcdefgh");
	EXPECT_EQ(StripForbiddenFilenameCharacters("%CCYY-%MM-%DD %hh-%mm-%ss"), "%CCYY-%MM-%DD %hh-%mm-%ss");
	EXPECT_EQ(StripForbiddenFilenameCharacters("dir/name\\x"), "dir/name\\x");
}

class AdvancedPageTest : public SettingsDialogTest {};

TEST_F(AdvancedPageTest, ListsFromTheEngineAndUnknownStoredValues)
{
	// An address this machine is not expected to have, so the list has to add a row for it.
	config_set_string(profile, "Output", "BindIP", "10.9.9.9");
	config_set_string(profile, "Output", "IPFamily", "IPv6");
	config_set_string(App()->GetGlobalConfig(), "Video", "Renderer", "OpenGL");
	Open();

	/* The one renderer there is, named for what draws: the stored name stays what it was. */
	EXPECT_EQ(ui().renderer->count(), 1);
	EXPECT_EQ(ui().renderer->currentText(), QTStr("Basic.Settings.Advanced.Video.Renderer.CPU"));
	EXPECT_EQ(ui().renderer->currentData().toString(), "OpenGL");
	EXPECT_EQ(ui().adapter, nullptr);
	EXPECT_EQ(ui().adapterLabel, nullptr);
	// The null pointer alone could hide a widget that still sits in the dialog, so the child is
	// looked up by name as well. The same pair of checks is used for the other removed widgets
	// below.
	EXPECT_EQ(dialog->findChild<QComboBox *>("adapter"), nullptr);

	// A fatal check, because the lines below read rows 0 and 2 directly.
	ASSERT_EQ(ui().bindToIP->count(), 3);
	EXPECT_EQ(ui().bindToIP->currentIndex(), 0);
	EXPECT_EQ(ui().bindToIP->currentData().toString(), "10.9.9.9");
	auto *model = qobject_cast<QStandardItemModel *>(ui().bindToIP->model());
	ASSERT_NE(model, nullptr);
	// The stored address is selected but greyed out: it stays visible and survives a save, yet
	// cannot be picked again after moving to another row.
	EXPECT_FALSE(model->item(0)->isEnabled());
	EXPECT_EQ(ui().bindToIP->itemData(2).toString(), "127.0.0.1");
	EXPECT_EQ(ui().ipFamily->currentData().toString(), "IPv6");

	EXPECT_EQ(ui().hotkeyFocusType->count(), 3);
	EXPECT_EQ(ui().processPriority->currentData().toString(), "Normal");

	/* No sound server: the monitoring widgets are gone and the keys are left alone. */
	EXPECT_EQ(ui().monitoringDevice, nullptr);
	EXPECT_EQ(dialog->findChild<QComboBox *>("monitoringDevice"), nullptr);
	EXPECT_EQ(ui().disableOSXVSync, nullptr);
	/* Linux lowers no program's sound: there is no ducking to opt out of, and its key is left alone. */
	EXPECT_EQ(ui().disableAudioDucking, nullptr);
	EXPECT_EQ(dialog->findChild<QCheckBox *>("disableAudioDucking"), nullptr);

	// Saved without any edit, so the unknown address must come through as it was and the keys of
	// the removed widgets must not appear.
	dialog->SaveAdvancedSettings();
	EXPECT_FALSE(config_has_user_value(App()->GetGlobalConfig(), "Audio", "DisableAudioDucking"));
	EXPECT_EQ(Read(profile, "Output", "BindIP"), "10.9.9.9");
	EXPECT_EQ(Read(profile, "Audio", "MonitoringDeviceId"), "<unset>");
	EXPECT_EQ(Read(profile, "Audio", "MonitoringDeviceName"), "<unset>");
}

TEST_F(AdvancedPageTest, SaveWritesAlwaysKeysAndOnlyEditedOthers)
{
	config_t *global = App()->GetGlobalConfig();
	// A priority the list does not have. The page falls back to Normal, and since this key is
	// written on every save, the unknown value is replaced even though nothing was edited.
	config_set_string(global, "General", "ProcessPriority", "Unheard");
	Open();
	EXPECT_EQ(ui().processPriority->currentData().toString(), "Normal");
	EXPECT_TRUE(ui().browserHWAccel->isChecked());
	// Filling the widgets while loading must not count as an edit.
	EXPECT_FALSE(dialog->advancedChanged);

	dialog->SaveAdvancedSettings();
	EXPECT_EQ(Read(global, "General", "ProcessPriority"), "Normal");
	EXPECT_EQ(Read(global, "General", "BrowserHWAccel"), "true");
	// Only the first element spells out std::pair: it fixes the element type of the list, and the
	// plain braces after it are converted to that type.
	for (auto [section, name] : {std::pair{"Output", "DelaySec"},
				     {"Output", "Reconnect"},
				     {"Video", "ColorFormat"},
				     {"Output", "FilenameFormatting"},
				     {"Video", "SdrWhiteLevel"},
				     {"Output", "BindIP"}})
		EXPECT_EQ(Read(profile, section, name), "<unset>") << section << "/" << name;
	EXPECT_EQ(Read(App()->GetUserConfig(), "General", "HotkeyFocusType"), "<unset>");
}

// The stream output reads neither the new socket loop nor the low-latency switch: both boxes are greyed out and say
// so, and what the profile holds is shown and written back unchanged.
TEST_F(AdvancedPageTest, UnusedNetworkSwitchesAreGreyedOutAndKept)
{
	config_set_bool(profile, "Output", "NewSocketLoopEnable", true);
	config_set_bool(profile, "Output", "LowLatencyEnable", true);
	Open();
	const QString reason = QTStr("Basic.Settings.Advanced.Network.NotUsedByStreamOutput");
	for (QCheckBox *box : {ui().enableNewSocketLoop, ui().enableLowLatencyMode}) {
		SCOPED_TRACE(box->objectName().toStdString());
		EXPECT_TRUE(box->isChecked());
		EXPECT_FALSE(box->isEnabled());
		EXPECT_TRUE(box->toolTip().contains(reason)) << box->toolTip().toStdString();
	}
	// The reason is added to the tooltip the box already had and does not replace it.
	EXPECT_TRUE(ui().enableLowLatencyMode->toolTip().contains(
		QTStr("Basic.Settings.Advanced.Network.TCPPacing.Tooltip")));

	dialog->SaveAdvancedSettings();
	EXPECT_EQ(Read(profile, "Output", "NewSocketLoopEnable"), "true");
	EXPECT_EQ(Read(profile, "Output", "LowLatencyEnable"), "true");
}

TEST_F(AdvancedPageTest, EditedValuesLandInTheirFiles)
{
	Open();
	config_t *user = App()->GetUserConfig();
	config_t *global = App()->GetGlobalConfig();

	// Each value should differ from the one loaded: Qt widgets send no change signal for a value
	// they already hold, and a key written only when edited would then stay unset. A missing entry
	// makes findData return -1, which clears the selection and shows up as a mismatch in the table
	// below.
	ui().colorFormat->setCurrentIndex(ui().colorFormat->findData("I444"));
	ui().colorSpace->setCurrentIndex(ui().colorSpace->findData("601"));
	ui().colorRange->setCurrentIndex(ui().colorRange->findData("Full"));
	ui().sdrWhiteLevel->setValue(203);
	ui().streamDelayEnable->setChecked(true);
	ui().streamDelaySec->setValue(45);
	ui().reconnectEnable->setChecked(false);
	ui().reconnectMaxRetries->setValue(7);
	ui().bindToIP->setCurrentIndex(ui().bindToIP->findData("127.0.0.1"));
	ui().ipFamily->setCurrentIndex(ui().ipFamily->findData("IPv4"));
	ui().dynBitrate->setChecked(true);
	ui().autoRemux->setChecked(true);
	ui().simpleRBPrefix->setText("Clip");
	ui().confirmOnExit->setChecked(false);
	ui().hotkeyFocusType->setCurrentIndex(ui().hotkeyFocusType->findData("DisableHotkeysOutOfFocus"));
	ui().processPriority->setCurrentIndex(ui().processPriority->findData("BelowNormal"));
	ui().browserHWAccel->setChecked(false);
	EXPECT_TRUE(dialog->advancedChanged);
	// isHidden() reads the label's own state, so the check holds even if the dialog itself is not
	// on screen.
	EXPECT_FALSE(ui().advancedMsg->isHidden());

	dialog->SaveAdvancedSettings();

	struct Expect {
		config_t *file;
		const char *section, *name, *value;
	};
	// The first column matters as much as the value: one save spreads the page over three files,
	// and a key that lands in the wrong one fails here.
	const Expect expected[] = {
		{profile, "Video", "ColorFormat", "I444"},
		{profile, "Video", "ColorSpace", "601"},
		{profile, "Video", "ColorRange", "Full"},
		{profile, "Video", "SdrWhiteLevel", "203"},
		{profile, "Output", "DelayEnable", "true"},
		{profile, "Output", "DelaySec", "45"},
		{profile, "Output", "Reconnect", "false"},
		{profile, "Output", "MaxRetries", "7"},
		{profile, "Output", "BindIP", "127.0.0.1"},
		{profile, "Output", "IPFamily", "IPv4"},
		{profile, "Output", "DynamicBitrate", "true"},
		{profile, "Video", "AutoRemux", "true"},
		{profile, "SimpleOutput", "RecRBPrefix", "Clip"},
		{user, "General", "ConfirmOnExit", "false"},
		{user, "General", "HotkeyFocusType", "DisableHotkeysOutOfFocus"},
		{global, "General", "ProcessPriority", "BelowNormal"},
		{global, "General", "BrowserHWAccel", "false"},
	};
	for (const Expect &e : expected)
		EXPECT_EQ(Read(e.file, e.section, e.name), e.value) << e.section << "/" << e.name;
	// Edits are tracked for each widget and not for the page as a whole, so the neighbours left
	// alone stay unset even though the page was changed.
	EXPECT_EQ(Read(profile, "Output", "RetryDelay"), "<unset>");
	EXPECT_EQ(Read(profile, "Video", "HdrNominalPeakLevel"), "<unset>");
}

TEST_F(AdvancedPageTest, ColorWarningFollowsTheCombos)
{
	Open();
	// The warning is worked out again after either combo changes, so only the final pair counts:
	// 2100PQ with NV12 warns, and moving the format alone to P010 clears it.
	ui().colorSpace->setCurrentIndex(ui().colorSpace->findData("2100PQ"));
	ui().colorFormat->setCurrentIndex(ui().colorFormat->findData("NV12"));
	EXPECT_FALSE(ui().advancedMsg2->isHidden());
	EXPECT_EQ(ui().advancedMsg2->text(), QTStr("Basic.Settings.Advanced.FormatWarning2100"));

	ui().colorFormat->setCurrentIndex(ui().colorFormat->findData("P010"));
	EXPECT_TRUE(ui().advancedMsg2->isHidden());
	EXPECT_TRUE(ui().advancedMsg2->text().isEmpty());
}

TEST_F(AdvancedPageTest, TypedFilenameLosesForbiddenCharacters)
{
	Open();
	// Empties the field first, so that the result holds nothing of the name that was loaded.
	ui().filenameFormatting->clear();
	// Real key presses arrive one at a time, so the filter runs in the middle of typing. The
	// digits after the colon and the final x must still land at the end, which fails if dropping a
	// character moves the cursor.
	QTest::keyClicks(ui().filenameFormatting, "rec:2024?x");
	EXPECT_EQ(ui().filenameFormatting->text(), "rec2024x");
	dialog->SaveAdvancedSettings();
	EXPECT_EQ(Read(profile, "Output", "FilenameFormatting"), "rec2024x");
}

TEST_F(AdvancedPageTest, SimpleModeDelayEstimate)
{
	config_set_int(profile, "Output", "DelaySec", 20);
	Open();
	// These widgets belong to the output page, but the estimate depends on them. They are looked
	// up by object name, and a renamed one stops the test at the assertion below.
	auto *mode = dialog->findChild<QComboBox *>("outputMode");
	auto *video = dialog->findChild<QSpinBox *>("simpleOutputVBitrate");
	auto *audio = dialog->findChild<QComboBox *>("simpleOutputABitrate");
	ASSERT_TRUE(mode && video && audio);
	mode->setCurrentIndex(0);
	video->setValue(2500);
	audio->setCurrentIndex(audio->findText("160"));
	// findText gives -1 when the list has no 160, which would leave the audio part out of the sum,
	// so this is checked before the estimate.
	ASSERT_EQ(audio->currentText(), "160");
	// Video and audio are added: 2500 + 160 = 2660 kbit/s, which over 20 seconds is 6 MB. Doubling
	// the delay below gives 13300 kB, shown as 13, without a save or a reload.
	EXPECT_EQ(ui().streamDelayInfo->text(), StreamDelayMemoryText(2660, 20));

	ui().streamDelaySec->setValue(40);
	EXPECT_EQ(ui().streamDelayInfo->text(), StreamDelayMemoryText(2660, 40));
}

} // namespace
