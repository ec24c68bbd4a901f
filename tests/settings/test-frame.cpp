/* The settings dialog's frame: its page list and stack, change tracking with its loading guard and restart notices,
 * the OK, Apply, Cancel, Escape and close paths with the unsaved-changes question, the output checks before a save,
 * the change log line, the restart decision and the outputs refused while the dialog is open. */

#include "test-frame-fixture.hpp"

#include "app/ZOZApp.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

using namespace settingsframetest;

namespace {

// The order must match the vector built by Flags(), because the tests read Flags()[page]: Audio is
// 3 and picks audioChanged. It is not the order of the page list, where Appearance sits in row 1
// rather than 7.
enum Page { General, Stream, Outputs, Audio, Video, Hotkeys, A11y, Appearance, Advanced };

} // namespace

TEST_F(SettingsFrameTest, PageListMatchesTheStackWithoutTheStreamRow)
{
	Open();
	const char *pages[] = {"generalPage", "appearancePage", "outputPage", "audioPage",
			       "videoPage",   "hotkeyPage",     "accessPage", "advancedPage"};
	// Both counts are asserted rather than expected, since the loop and widget(8) below
	// dereference what they look up. Eight rows for nine pages leaves exactly one page that cannot
	// be selected.
	ASSERT_EQ(dialog->ui->listWidget->count(), 8);
	ASSERT_EQ(dialog->ui->settingsPages->count(), 9);
	for (int row = 0; row < 8; row++) {
		SCOPED_TRACE(pages[row]);
		dialog->ui->listWidget->setCurrentRow(row);
		EXPECT_EQ(dialog->ui->settingsPages->currentWidget()->objectName(), pages[row]);
	}
	/* The stream page is kept, behind the last page, where no row reaches it. */
	EXPECT_EQ(dialog->ui->settingsPages->widget(8)->objectName(), "streamPage");
	EXPECT_EQ(dialog->ui->listWidget->item(2)->text(), QTStr("Basic.Settings.Output"));

	EXPECT_FALSE(dialog->loading);
	/* Opening marks nothing: no page, no widget. */
	EXPECT_FALSE(AnyFlag());
	// The page flags alone would not show a widget that was marked without its page, so every
	// descendant's "changed" property is read too. Collecting the names lets a failure say which
	// widgets were marked.
	QStringList marked;
	for (QWidget *widget : dialog->findChildren<QWidget *>())
		if (widget->property("changed").toBool())
			marked.append(widget->objectName());
	EXPECT_TRUE(marked.isEmpty()) << marked.join(", ").toStdString();
	ASSERT_NE(Button(QDialogButtonBox::Apply), nullptr);
	EXPECT_FALSE(Button(QDialogButtonBox::Apply)->isEnabled());
	EXPECT_NE(Button(QDialogButtonBox::Ok), nullptr);
	EXPECT_NE(Button(QDialogButtonBox::Cancel), nullptr);
}

namespace {

/* Changes a hooked widget the way a user would, whatever its kind; false when it has no change to offer. */
bool ChangeWidget(QWidget *widget)
{
	// The kinds are tried in turn by cast, and the setters used here emit the general change
	// signals (toggled, textChanged) but not the ones kept for user input (clicked, textEdited). A
	// widget tracked through one of those would therefore stay unmarked here.
	if (auto *combo = qobject_cast<QComboBox *>(widget)) {
		if (combo->isEditable() && combo->lineEdit()) {
			// Picking the text by comparison guarantees a different value: "1280x720" becomes
			// "640x360", and anything else becomes "1280x720". Setting the same text again would
			// emit no change signal.
			combo->setEditText(combo->currentText() == "1280x720" ? "640x360" : "1280x720");
			return true;
		}
		// Two rows are the least that allow a move. From row 0, or from no selection (-1), the
		// index goes to 1; from row 1 it goes to 0; from row 3 it goes to 1. The index thus
		// differs in each case.
		while (combo->count() < 2)
			combo->addItem(QStringLiteral("other"), QStringLiteral("other"));
		combo->setCurrentIndex(combo->currentIndex() == 1 ? 0 : 1);
		return true;
	}
	if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
		/* A checked radio button cannot be unchecked while it is exclusive. */
		bool exclusive = button->autoExclusive();
		// Exclusivity is lifted just for the flip and then put back, so the radio buttons of a
		// group behave as before for the widgets tested next.
		button->setAutoExclusive(false);
		button->setChecked(!button->isChecked());
		button->setAutoExclusive(exclusive);
		return true;
	}
	if (auto *box = qobject_cast<QGroupBox *>(widget)) {
		box->setChecked(!box->isChecked());
		return true;
	}
	if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
		// Jumps between the ends of the range so that the value moves: in 0 to 10, a 0 becomes 10,
		// while 5 or 10 becomes 0. With equal ends nothing can move, and the result is false.
		spin->setValue(spin->value() == spin->minimum() ? spin->maximum() : spin->minimum());
		return spin->minimum() != spin->maximum();
	}
	if (auto *spin = qobject_cast<QDoubleSpinBox *>(widget)) {
		spin->setValue(spin->value() == spin->minimum() ? spin->maximum() : spin->minimum());
		return spin->minimum() != spin->maximum();
	}
	if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
		edit->setText(edit->text() + "1");
		return true;
	}
	if (auto *text = qobject_cast<QPlainTextEdit *>(widget)) {
		text->setPlainText(text->toPlainText() + "1");
		return true;
	}
	// A kind not handled above also yields false, which stops the calling test at its ASSERT_TRUE
	// with the widget's name in the trace.
	return false;
}

// Builds the names of a widget row repeated six times, with the number between the two parts:
// "advOutTrack" and "Bitrate" give advOutTrack1Bitrate to advOutTrack6Bitrate.
std::vector<std::string> Numbered(const std::string &prefix, const std::string &suffix = "")
{
	std::vector<std::string> names;
	for (int i = 1; i <= 6; i++)
		names.push_back(prefix + std::to_string(i) + suffix);
	return names;
}

} // namespace

TEST_F(SettingsFrameTest, EveryEditableWidgetMarksItsOwnPage)
{
	// Widgets are grouped by the flag they must set, which need not follow from their names:
	// simpleRBPrefix and autoRemux count as Advanced. A new tracked widget belongs in this table
	// to be covered. The Hotkeys page has no entry.
	std::vector<std::pair<Page, std::vector<std::string>>> pages = {
		{General,
		 {"language",
		  "updateChannelBox",
		  "enableAutoUpdates",
		  "openStatsOnStartup",
		  "warnBeforeStreamStart",
		  "warnBeforeStreamStop",
		  "warnBeforeRecordStop",
		  "hideProjectorCursor",
		  "projectorAlwaysOnTop",
		  "recordWhenStreaming",
		  "keepRecordStreamStops",
		  "replayWhileStreaming",
		  "keepReplayStreamStops",
		  "systemTrayEnabled",
		  "systemTrayWhenStarted",
		  "systemTrayAlways",
		  "saveProjectors",
		  "closeProjectors",
		  "snappingEnabled",
		  "screenSnapping",
		  "centerSnapping",
		  "sourceSnapping",
		  "snapDistance",
		  "overflowHide",
		  "overflowAlwaysVisible",
		  "overflowSelectionHide",
		  "previewSafeAreas",
		  "automaticSearch",
		  "previewSpacingHelpers",
		  "doubleClickSwitch",
		  "studioPortraitLayout",
		  "prevProgLabelToggle",
		  "multiviewMouseSwitch",
		  "multiviewDrawNames",
		  "multiviewDrawAreas",
		  "multiviewLayout"}},
		{Appearance, {"theme", "themeVariant"}},
		{Stream,
		 {"customServer", "key", "bandwidthTestEnable", "useAuth", "authUsername", "authPw",
		  "ignoreRecommended", "enableMultitrackVideo", "multitrackVideoMaximumAggregateBitrateAuto",
		  "multitrackVideoMaximumAggregateBitrate", "multitrackVideoMaximumVideoTracksAuto",
		  "multitrackVideoMaximumVideoTracks", "multitrackVideoStreamDumpEnable",
		  "multitrackVideoConfigOverrideEnable", "multitrackVideoConfigOverride"}},
		{Outputs, {"simpleOutputPath",     "simpleNoSpace",       "simpleOutputVBitrate",
			   "simpleOutputABitrate", "simpleOutAdvanced",   "simpleOutCustom",
			   "simpleOutMuxCustom",   "simpleReplayBuf",     "simpleRBSecMax",
			   "simpleRBMegsMax",      "advOutRescale",       "advOutRecPath",
			   "advOutNoSpace",        "advOutRecRescale",    "advOutMuxCustom",
			   "advOutSplitFile",      "advOutSplitFileType", "advOutSplitFileTime",
			   "advOutSplitFileSize",  "advOutFFRecPath",     "advOutFFNoSpace",
			   "advOutFFURL",          "advOutFFMCfg",        "advOutFFVBitrate",
			   "advOutFFVGOPSize",     "advOutFFUseRescale",  "advOutFFIgnoreCompat",
			   "advOutFFRescale",      "advOutFFVCfg",        "advOutFFABitrate",
			   "advOutFFACfg",         "advReplayBuf",        "advRBSecMax",
			   "advRBMegsMax",         "outputMode"}},
		{Audio,
		 {"channelSetup", "sampleRate", "meterDecayRate", "peakMeterType", "desktopAudioDevice1",
		  "desktopAudioDevice2", "auxAudioDevice1", "auxAudioDevice2", "auxAudioDevice3", "auxAudioDevice4"}},
		{Video,
		 {"baseResolution", "outputResolution", "downscaleFilter", "fpsType", "fpsCommon", "fpsInteger",
		  "fpsNumerator", "fpsDenominator"}},
		{A11y, {"colorsGroupBox", "colorPreset"}},
		{Advanced, {"browserHWAccel",
			    "colorFormat",
			    "colorSpace",
			    "colorRange",
			    "sdrWhiteLevel",
			    "hdrNominalPeakLevel",
			    "filenameFormatting",
			    "overwriteIfExists",
			    "simpleRBPrefix",
			    "simpleRBSuffix",
			    "streamDelayEnable",
			    "streamDelaySec",
			    "streamDelayPreserve",
			    "reconnectEnable",
			    "reconnectRetryDelay",
			    "reconnectMaxRetries",
			    "processPriority",
			    "confirmOnExit",
			    "bindToIP",
			    "ipFamily",
			    "enableNewSocketLoop",
			    "enableLowLatencyMode",
			    "hotkeyFocusType",
			    "autoRemux",
			    "dynBitrate"}},
	};
	// The numbered widgets add 36 names here and 12 in the next loop, all to the Outputs entry.
	// That entry is found by its place in the table, 3, not by the enum value Outputs, which is 2,
	// so reordering the table would send these names to another page.
	for (const char *prefix :
	     {"simpleOutRecTrack", "advOutTrack", "advOutMultiTrack", "advOutRecTrack", "flvTrack", "advOutFFTrack"})
		for (const std::string &name : Numbered(prefix))
			pages[3].second.push_back(name);
	for (const char *suffix : {"Bitrate", "Name"})
		for (const std::string &name : Numbered("advOutTrack", suffix))
			pages[3].second.push_back(name);

	Open();
	for (const auto &[page, names] : pages) {
		for (const std::string &name : names) {
			SCOPED_TRACE(name);
			// Looked up as a plain QWidget because the table mixes kinds; ChangeWidget finds out
			// the real one.
			QWidget *widget = Widget<QWidget>(name.c_str());
			ASSERT_NE(widget, nullptr);

			// Cleared before each widget, so that a flag or an enabled Apply button left by the
			// previous one cannot pass for the effect of this one. The hotkeys flag is left alone,
			// as no name in the table belongs to it.
			dialog->generalChanged = dialog->stream1Changed = dialog->outputsChanged = false;
			dialog->audioChanged = dialog->videoChanged = dialog->a11yChanged = false;
			dialog->appearanceChanged = dialog->advancedChanged = false;
			dialog->EnableApplyButton(false);

			ASSERT_TRUE(ChangeWidget(widget));
			// Checks the widget's own page and no other, so a change that also marks further pages
			// through dependent widgets still passes.
			EXPECT_TRUE(Flags()[page]);
			EXPECT_TRUE(widget->property("changed").toBool());
			EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isEnabled());
		}
	}
}

TEST_F(SettingsFrameTest, LoadingMarksNothingAndAToggleBackStillCounts)
{
	Open();
	ClearMarks();
	auto *check = Widget<QCheckBox>("warnBeforeStreamStart");
	ASSERT_NE(check, nullptr);

	// Sets the guard by hand to imitate a load: the toggle still changes the check box, but must
	// leave no flag, no property and no enabled button.
	dialog->loading = true;
	check->toggle();
	EXPECT_FALSE(AnyFlag());
	EXPECT_FALSE(check->property("changed").toBool());
	EXPECT_FALSE(Button(QDialogButtonBox::Apply)->isEnabled());
	dialog->loading = false;

	// Two toggles bring the box back to the state it had before them, yet the page must count as
	// changed: tracking notes that a change happened and does not compare values.
	check->toggle();
	check->toggle();
	EXPECT_TRUE(dialog->generalChanged);
	EXPECT_TRUE(check->property("changed").toBool());
	EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isEnabled());
	/* Only the widget that sent the change is marked. */
	EXPECT_FALSE(Widget<QCheckBox>("warnBeforeStreamStop")->property("changed").toBool());
}

TEST_F(SettingsFrameTest, RestartNoticesFollowTheirRules)
{
	Open();
	auto *channels = Widget<QComboBox>("channelSetup");
	auto *audioMsg = Widget<QLabel>("audioMsg");
	ASSERT_NE(channels, nullptr);
	ASSERT_NE(audioMsg, nullptr);
	ASSERT_GE(channels->count(), 2);
	// Kept to tell "back to the loaded choice" from any other; the notice for the channel setup
	// depends on that comparison.
	int loaded = channels->currentIndex();

	/* Mono or stereo: no surround question gets in the way. */
	channels->setCurrentIndex(loaded == 0 ? 1 : 0);
	// isHidden() reads the label's own state. isVisible() would also be false whenever the audio
	// page is not the current one in the stack, whatever the notice does.
	EXPECT_FALSE(audioMsg->isHidden());
	EXPECT_EQ(audioMsg->text(), QTStr("Basic.Settings.ProgramRestart"));
	// Returning to the loaded choice withdraws the notice, but the page stays marked as changed,
	// so the two must not be derived from each other.
	channels->setCurrentIndex(loaded);
	EXPECT_TRUE(audioMsg->isHidden());
	EXPECT_TRUE(dialog->audioChanged);

	/* A renderer-like choice shows its notice on every change, even back to where it was. */
	auto *accel = Widget<QCheckBox>("browserHWAccel");
	auto *advancedMsg = Widget<QLabel>("advancedMsg");
	ASSERT_NE(accel, nullptr);
	ASSERT_NE(advancedMsg, nullptr);
	EXPECT_TRUE(advancedMsg->isHidden());
	accel->toggle();
	accel->toggle();
	EXPECT_FALSE(advancedMsg->isHidden());
	EXPECT_EQ(advancedMsg->text(), QTStr("Basic.Settings.ProgramRestart"));
	EXPECT_TRUE(dialog->advancedChanged);
}

namespace {

enum class Action { Apply, Ok, Cancel, Escape, Close };

// One way to leave or apply the dialog after a single edit, with the state expected afterwards.
// The name serves as the trace label of a failing row.
struct ClosePath {
	const char *name;
	Action action;
	QMessageBox::StandardButton answer; /* of the unsaved-changes question; NoButton: no question expected */
	bool stillOpen;
	bool saved;
	bool editKept; /* the edited value is still shown */
};

} // namespace

TEST_F(SettingsFrameTest, ClosePathsSaveDiscardOrKeepTheEdits)
{
	// Cancel and "No" both drop the edit but differ in what the widgets show: the Cancel button
	// closes without reloading, so the edit is still visible in the check box, while "No" reloads
	// the stored value first.
	const ClosePath paths[] = {
		{"apply", Action::Apply, QMessageBox::NoButton, true, true, true},
		{"ok", Action::Ok, QMessageBox::NoButton, false, true, true},
		{"cancel", Action::Cancel, QMessageBox::NoButton, false, false, true},
		{"escape, then cancel", Action::Escape, QMessageBox::Cancel, true, false, true},
		{"escape, then no", Action::Escape, QMessageBox::No, false, false, false},
		{"escape, then yes", Action::Escape, QMessageBox::Yes, false, true, true},
		{"close, then cancel", Action::Close, QMessageBox::Cancel, true, false, true},
		{"close, then no", Action::Close, QMessageBox::No, false, false, false},
	};

	for (const ClosePath &path : paths) {
		SCOPED_TRACE(path.name);
		LogCapture log;
		Open();
		ClearMarks();
		auto *check = Widget<QCheckBox>("warnBeforeStreamStart");
		ASSERT_NE(check, nullptr);
		// Read anew for each row, because the rows share one profile and some of them save. After
		// the "apply" row the next dialog loads the toggled value, so expectations must be
		// relative to this one and not to a fixed state.
		bool loaded = check->isChecked();
		check->toggle();

		// Rows without a question still get an answer ready: an unexpected box is then closed
		// instead of blocking the test, and its recorded title fails the check below.
		boxes.button = path.answer == QMessageBox::NoButton ? QMessageBox::Ok : path.answer;
		boxes.titles.clear();
		switch (path.action) {
		case Action::Apply:
			Button(QDialogButtonBox::Apply)->click();
			break;
		case Action::Ok:
			Button(QDialogButtonBox::Ok)->click();
			break;
		case Action::Cancel:
			Button(QDialogButtonBox::Cancel)->click();
			break;
		case Action::Escape:
			QTest::keyClick(dialog.get(), Qt::Key_Escape);
			break;
		case Action::Close:
			dialog->close();
			break;
		}
		QCoreApplication::processEvents();

		if (path.answer == QMessageBox::NoButton) {
			EXPECT_TRUE(boxes.titles.isEmpty());
		} else {
			// Just the first title is compared, so further boxes may follow the question. The
			// assertion also guards the index.
			ASSERT_GE(boxes.titles.size(), 1);
			EXPECT_EQ(boxes.titles[0], QTStr("Basic.Settings.ConfirmTitle"));
		}
		EXPECT_EQ(dialog->isVisible(), path.stillOpen);
		EXPECT_EQ(log.Contains("Settings changed (general"), path.saved);
		EXPECT_EQ(check->isChecked(), path.editKept ? !loaded : loaded);
		/* An answered or refused question keeps the edits marked; every other path clears the marks. */
		bool stillMarked = path.stillOpen && path.action != Action::Apply;
		// True for the two rows answered with Cancel, where the dialog stays open with its edit
		// pending. Apply leaves it open too, but has saved.
		EXPECT_EQ(dialog->generalChanged, stillMarked);
		if (path.stillOpen)
			EXPECT_EQ(Button(QDialogButtonBox::Apply)->isEnabled(), stillMarked);
		// Destroyed before the next Open(), which would otherwise build the new dialog while the
		// old one still exists. It also ends the life of the check box used above.
		dialog.reset();
	}
}

TEST_F(SettingsFrameTest, SaveLogsTheChangedPagesAndWritesEveryConfigurationFile)
{
	LogCapture log;
	Open();
	ClearMarks();
	Widget<QCheckBox>("warnBeforeStreamStart")->toggle();
	Widget<QCheckBox>("confirmOnExit")->toggle();
	Button(QDialogButtonBox::Apply)->click();

	std::vector<std::string> lines;
	{
		// The captured lines are shared with whatever thread logs, so they are copied under the
		// lock and searched without it.
		std::lock_guard<std::mutex> lock(log.mutex);
		lines = log.lines;
	}
	// Matches the whole line, so it proves that these two pages and no others were saved, named in
	// the order of Flags().
	auto at = std::find(lines.begin(), lines.end(), "Settings changed (general, advanced)");
	ASSERT_NE(at, lines.end());
	ASSERT_NE(at + 1, lines.end());
	EXPECT_EQ(*(at + 1), std::string(48, '-'));

	/* OK without a change logs nothing but still saves basic.ini, user.ini and global.ini. */
	config_set_string(profile, "FrameTest", "Marker", "basic");
	config_set_string(App()->GetUserConfig(), "FrameTest", "Marker", "user");
	config_set_string(App()->GetGlobalConfig(), "FrameTest", "Marker", "global");
	// Marks where the lines seen so far end. With 10 lines copied, the loop below starts at index
	// 10 and skips the line that the Apply above logged.
	size_t before = lines.size();
	Button(QDialogButtonBox::Ok)->click();
	EXPECT_FALSE(dialog->isVisible());
	{
		std::lock_guard<std::mutex> lock(log.mutex);
		for (size_t i = before; i < log.lines.size(); i++)
			EXPECT_EQ(log.lines[i].find("Settings changed"), std::string::npos) << log.lines[i];
	}
	const QString profileDir = QString::fromStdString(main->GetCurrentProfile().path);
	// Each marker was set after the Apply, so finding it in the file shows that OK wrote that
	// store although no page was marked.
	EXPECT_TRUE(ReadTextFile(profileDir + "/basic.ini").contains("Marker=basic"));
	EXPECT_TRUE(ReadTextFile(config.path() + "/tavixlive/user.ini").contains("Marker=user"));
	EXPECT_TRUE(ReadTextFile(config.path() + "/tavixlive/global.ini").contains("Marker=global"));
}

TEST_F(SettingsFrameTest, RestartDecisionFollowsTheLastSaveAndSurvivesADiscard)
{
	Open();
	auto *sampleRate = Widget<QComboBox>("sampleRate");
	ASSERT_NE(sampleRate, nullptr);
	ASSERT_GE(sampleRate->count(), 2);
	int loaded = sampleRate->currentIndex();

	sampleRate->setCurrentIndex(loaded == 0 ? 1 : 0);
	Button(QDialogButtonBox::Apply)->click();
	EXPECT_TRUE(restartRequested);
	// Saving the loaded rate again clears the request, so the decision compares with the value the
	// dialog opened with, not with the last saved one. Against the last save this would be a
	// change and would ask for a restart.
	sampleRate->setCurrentIndex(loaded);
	Button(QDialogButtonBox::Apply)->click();
	EXPECT_FALSE(restartRequested);

	/* Apply a change that needs a restart, then discard an unrelated edit: the restart is still needed, and the
	 * discard's reload does not move what the next save compares with. */
	auto *accel = Widget<QCheckBox>("browserHWAccel");
	ASSERT_NE(accel, nullptr);
	accel->toggle();
	Button(QDialogButtonBox::Apply)->click();
	EXPECT_TRUE(restartRequested);

	Widget<QCheckBox>("confirmOnExit")->toggle();
	boxes.button = QMessageBox::No;
	// Called directly instead of through a close path, so "No" discards the edit while the dialog
	// stays open for the saves that follow. True means that the caller may go on.
	EXPECT_TRUE(dialog->QueryChanges());
	EXPECT_TRUE(restartRequested);
	EXPECT_FALSE(AnyFlag());

	// If the box opened on, it was applied off and now returns to on, which equals the opening
	// value, so no restart is due. Had the discard's reload taken "off" as the new reference, this
	// save would ask for one.
	accel->toggle();
	Button(QDialogButtonBox::Apply)->click();
	EXPECT_FALSE(restartRequested);
}

namespace {

// One arrangement of the output page and the outcome of pressing OK on it.
struct OutputCheck {
	const char *name;
	std::function<void(ZOZBasicSettings *)> arrange;
	const char *warning; /* title key, or null when the save goes through */
};

QComboBox *Combo(ZOZBasicSettings *d, const char *name)
{
	return d->findChild<QComboBox *>(name);
}

// Selects by the item's data, since the shown text is translated. A failed ASSERT leaves just this
// function, so the caller has to look at HasFatalFailure() before going on.
void SelectData(QComboBox *combo, const char *data)
{
	int index = combo->findData(QString::fromUtf8(data));
	ASSERT_GE(index, 0) << data;
	combo->setCurrentIndex(index);
}

} // namespace

TEST_F(SettingsFrameTest, SavesWaitForUsableOutputSettings)
{
	// Index -1 leaves a combo box without a selection. The first two rows must hold the save back;
	// in the third the recording reuses the stream's encoder, so the empty choice does not matter.
	// The row that saves stands last, so its stored values reach no other row.
	const OutputCheck checks[] = {
		{"simple: no streaming encoder",
		 [](ZOZBasicSettings *d) { Combo(d, "simpleOutStrEncoder")->setCurrentIndex(-1); },
		 "CodecCompat.CodecMissingOnExit.Title"},
		{"simple: no recording format",
		 [](ZOZBasicSettings *d) { Combo(d, "simpleOutRecFormat")->setCurrentIndex(-1); },
		 "CodecCompat.ContainerMissingOnExit.Title"},
		{"simple: recording as the stream needs no recording encoder",
		 [](ZOZBasicSettings *d) {
			 SelectData(Combo(d, "simpleOutRecQuality"), "Stream");
			 Combo(d, "simpleOutRecEncoder")->setCurrentIndex(-1);
		 },
		 nullptr},
	};

	for (const OutputCheck &check : checks) {
		SCOPED_TRACE(check.name);
		LogCapture log;
		Open();
		check.arrange(dialog.get());
		if (HasFatalFailure())
			return;
		boxes.button = QMessageBox::Ok;
		boxes.titles.clear();

		Button(QDialogButtonBox::Ok)->click();
		QCoreApplication::processEvents();
		if (check.warning) {
			// Exactly one box: the refused save must not go on to a second warning or a question.
			ASSERT_EQ(boxes.titles.size(), 1);
			EXPECT_EQ(boxes.titles[0], QTStr(check.warning));
			EXPECT_TRUE(dialog->isVisible());
			EXPECT_TRUE(dialog->outputsChanged);
			EXPECT_FALSE(log.Contains("Settings changed"));
			/* The page the warning is about is shown. */
			EXPECT_EQ(dialog->ui->settingsPages->currentWidget()->objectName(), "outputPage");
		} else {
			EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.titles.join(", ").toStdString();
			EXPECT_FALSE(dialog->isVisible());
		}
		// Deleting the dialog sends it no close event, so the edits of a refused row are dropped
		// without the unsaved-changes question.
		dialog.reset();
	}
}

TEST_F(SettingsFrameTest, OutputsCannotStartWhileTheDialogIsOpen)
{
	// A setup that can really record, as the end of the test proves. Without it, the refused
	// starts could be put down to unusable settings instead of the open dialog.
	config_set_string(profile, "Output", "Mode", "Advanced");
	config_set_string(profile, "AdvOut", "Encoder", "zoz_x264");
	config_set_string(profile, "AdvOut", "AudioEncoder", "ffmpeg_aac");
	config_set_string(profile, "AdvOut", "RecAudioEncoder", "ffmpeg_aac");
	config_set_string(profile, "AdvOut", "RecEncoder", "none");
	config_set_string(profile, "AdvOut", "RecFormat2", "mkv");
	config_set_bool(profile, "Video", "AutoRemux", false);
	main->ResetOutputs();
	ASSERT_NE(main->outputHandler, nullptr);
	// Taken after ResetOutputs(), which applies the new mode to the outputs; a pointer fetched
	// earlier might not be the handler in use.
	BasicOutputHandler *handler = main->outputHandler.get();

	Open();
	EXPECT_EQ(main->outputsDisabledCount, 1);
	main->StartRecording();
	main->StartStreaming();
	main->StartReplayBuffer();
	main->StartVirtualCam();
	// Runs the event loop for a while, because an output may become active some time after its
	// start call; checking at once could pass too early.
	QTest::qWait(200);
	EXPECT_FALSE(handler->Active());

	dialog.reset();
	EXPECT_EQ(main->outputsDisabledCount, 0);
	/* A stray extra release never makes the count negative, so the next dialog still refuses. */
	main->SetOutputsAllowed(true);
	EXPECT_EQ(main->outputsDisabledCount, 0);

	// The same call that was refused above now has to work, which shows that closing the dialog
	// lifted the refusal.
	main->StartRecording();
	ASSERT_TRUE(dockstest::WaitFor([&] { return handler->RecordingActive(); }));
	main->StopRecording();
	// Waits for the stop to finish, so that the teardown does not begin with a recording still
	// running.
	EXPECT_TRUE(dockstest::WaitFor([&] { return !handler->Active(); }));
}

TEST_F(SettingsFrameTest, HotkeysPageIsBuiltOnlyWhenShown)
{
	Open();
	EXPECT_FALSE(dialog->hotkeysLoaded);
	// Row 4 is the accessibility page, next to the hotkeys page in row 5. The short wait gives a
	// deferred build the chance to run, so the check after it shows that visiting a neighbour
	// starts none.
	dialog->ui->listWidget->setCurrentRow(4);
	QTest::qWait(20);
	EXPECT_FALSE(dialog->hotkeysLoaded);
	dialog->ui->listWidget->setCurrentRow(5);
	// Polled rather than checked at once, since the page may be filled after the row change
	// returns.
	EXPECT_TRUE(dockstest::WaitFor([&] { return dialog->hotkeysLoaded; }));
	EXPECT_EQ(dialog->pageIndex, 5);
}
