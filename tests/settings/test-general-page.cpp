/* The general page: loads from user.ini, global.ini and the profile, saves only edited keys (with the overflow trio
 * and the three confirmations as the exceptions), the multiview layout rows, the update channel list, the language
 * list, and the capture-exclusion switch that Linux does not offer. */

#include "test-frame-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "update/UpdateBranches.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QStandardItemModel>

using namespace settingsframetest;

namespace {

// Config flows into the widgets when the page loads and back into the config on save, so tests put
// their values in place first and then call Open() or LoadGeneralSettings(). A value written after
// the load stays unseen until the next one.
class GeneralPageTest : public SettingsFrameTest {
protected:
	// The branch store is reached through a global accessor and outlives a single test, so
	// branches put there by one test would otherwise show up in the next test's channel box.
	void TearDown() override
	{
		GetUpdateBranchStore().Reset();
		SettingsFrameTest::TearDown();
	}

	config_t *User() const { return App()->GetUserConfig(); }
	config_t *Global() const { return App()->GetGlobalConfig(); }
};

} // namespace

TEST_F(GeneralPageTest, LoadsStoredValuesWithoutMarkingAnything)
{
	// Keys are spread over three stores: User(), Global() and the profile. A load that read a key
	// from the wrong store would miss the value set here.
	config_set_bool(User(), "BasicWindow", "SysTrayEnabled", false);
	config_set_bool(User(), "BasicWindow", "OverflowHidden", true);
	config_set_double(User(), "BasicWindow", "SnapDistance", 7.5);
	config_set_bool(User(), "General", "AutomaticCollectionSearch", true);
	config_set_bool(Global(), "General", "EnableAutoUpdates", false);
	config_set_bool(profile, "General", "OpenStatsOnStartup", true);
	Open();

	EXPECT_FALSE(dialog->ui->systemTrayEnabled->isChecked());
	EXPECT_FALSE(dialog->ui->systemTrayWhenStarted->isEnabled()) << "follows the tray switch";
	EXPECT_TRUE(dialog->ui->overflowHide->isChecked());
	EXPECT_DOUBLE_EQ(dialog->ui->snapDistance->value(), 7.5);
	EXPECT_TRUE(dialog->ui->automaticSearch->isChecked());
	EXPECT_FALSE(dialog->ui->enableAutoUpdates->isChecked());
	EXPECT_TRUE(dialog->ui->openStatsOnStartup->isChecked());
	// Filling widgets can emit the same Qt signals as a click by the user, so this checks that a
	// load is not taken for an edit.
	EXPECT_FALSE(dialog->generalChanged);
}

TEST_F(GeneralPageTest, SaveWritesEditedKeysTheOverflowTrioAndTheConfirmations)
{
	Open();
	dialog->ui->overflowSelectionHide->setChecked(true);
	dialog->ui->openStatsOnStartup->setChecked(true);
	// setChecked emits nothing when the state is already the same, so two opposite calls guarantee
	// at least one change signal whatever state the box starts in.
	dialog->ui->screenSnapping->setChecked(false);
	dialog->ui->screenSnapping->setChecked(true); /* toggled back: still written */
	ASSERT_TRUE(dialog->generalChanged);
	dialog->SaveGeneralSettings();

	// The test edits just the first and the last of these keys. The other two overflow keys and
	// the three confirmations must be written although nobody touched them.
	const char *written[] = {"OverflowSelectionHidden",
				 "OverflowHidden",
				 "OverflowAlwaysVisible",
				 "WarnBeforeStartingStream",
				 "WarnBeforeStoppingStream",
				 "WarnBeforeStoppingRecord",
				 "ScreenSnapping"};
	for (const char *key : written) {
		SCOPED_TRACE(key);
		// config_get_bool would answer with a default for an absent key, so whether the save wrote
		// something has to be asked with config_has_user_value.
		EXPECT_TRUE(config_has_user_value(User(), "BasicWindow", key));
	}
	EXPECT_TRUE(config_get_bool(User(), "BasicWindow", "OverflowSelectionHidden"));
	EXPECT_TRUE(config_get_bool(User(), "BasicWindow", "ScreenSnapping"));
	EXPECT_TRUE(config_get_bool(profile, "General", "OpenStatsOnStartup"));

	const char *untouched[] = {"SnappingEnabled", "SnapDistance",         "SysTrayEnabled",      "ShowSafeAreas",
				   "MultiviewLayout", "ProjectorAlwaysOnTop", "StudioPortraitLayout"};
	for (const char *key : untouched) {
		SCOPED_TRACE(key);
		EXPECT_FALSE(config_has_user_value(User(), "BasicWindow", key));
	}
	EXPECT_FALSE(config_has_user_value(User(), "General", "Language"));
	EXPECT_FALSE(config_has_user_value(Global(), "General", "EnableAutoUpdates"));
	EXPECT_FALSE(config_has_user_value(Global(), "General", "UpdateBranch"));
	EXPECT_FALSE(dialog->updateCheckOnClose);
}

TEST_F(GeneralPageTest, MultiviewLayoutRowsCarryTheirStoredNumbers)
{
	// Stored numbers and rows part ways in the middle of the list: 4 sits in row 5 and 5 in row 4.
	// Code that mixed up number and row would still pass for 0 and 9, but not for these two.
	const struct {
		int stored;
		int row;
		const char *key;
	} cases[] = {
		{0, 0, "Basic.Settings.General.MultiviewLayout.Horizontal.Top"},
		{4, 5, "Basic.Settings.General.MultiviewLayout.Horizontal.Extended.Top"},
		{5, 4, "Basic.Settings.General.MultiviewLayout.Horizontal.18Scene.Top"},
		{9, 9, "Basic.Settings.General.MultiviewLayout.25Scene"},
	};
	Open();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.stored);
		config_set_int(User(), "BasicWindow", "MultiviewLayout", c.stored);
		/* The reload of discarded changes fills the list again without growing it. */
		dialog->LoadGeneralSettings();
		// Open() has filled the list once already, so a fill that appended without clearing would
		// show 20 rows here in the first round.
		ASSERT_EQ(dialog->ui->multiviewLayout->count(), 10);
		EXPECT_EQ(dialog->ui->multiviewLayout->currentIndex(), c.row);
		EXPECT_EQ(dialog->ui->multiviewLayout->currentText(), QTStr(c.key));

		/* Saving another row stores that row's number, not its position. */
		dialog->ui->multiviewLayout->setCurrentIndex(c.row == 4 ? 5 : 4);
		dialog->SaveGeneralSettings();
		// In the round for row 4 the test picks row 5 and expects 4; in the other rounds it picks
		// row 4 and expects 5. The picked row differs from the loaded one each time, so the box
		// really changes.
		EXPECT_EQ(config_get_int(User(), "BasicWindow", "MultiviewLayout"), c.row == 4 ? 4 : 5);
	}
}

TEST_F(GeneralPageTest, UpdateChannelsListHiddenAndDisabledBranchesAsConfigured)
{
	GetUpdateBranchStore().Reset();
	// Beta is an ordinary branch, nightly is enabled but not visible, and frozen is visible but
	// not enabled. No stable branch is supplied, yet the box must offer one.
	GetUpdateBranchStore().StoreUpdateBranches(R"([
		{"name": "beta", "display_name": "Beta", "description": "Early builds", "enabled": true, "visible": true,
		 "windows": true, "linux": true},
		{"name": "nightly", "display_name": "Nightly", "description": "Every night", "enabled": true,
		 "visible": false, "linux": true},
		{"name": "frozen", "display_name": "Frozen", "description": "Retired", "enabled": false, "visible": true,
		 "linux": true}
	])");

	// An empty or unknown name falls back to stable. The hidden nightly branch is listed just
	// while it is the configured one, so the current choice still has a row.
	const struct {
		const char *configured;
		const char *selected;
		bool nightlyListed;
	} cases[] = {
		{"", "stable", false},
		{"beta", "beta", false},
		{"nightly", "nightly", true},
		{"gone", "stable", false},
	};
	Open();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.configured);
		config_set_string(Global(), "General", "UpdateBranch", c.configured);
		dialog->LoadGeneralSettings();
		QComboBox *box = dialog->ui->updateChannelBox;
		EXPECT_EQ(box->currentData().toString(), c.selected);
		EXPECT_EQ(box->findData("nightly") >= 0, c.nightlyListed);

		int stable = box->findData("stable");
		ASSERT_GE(stable, 0);
		EXPECT_TRUE(box->itemText(stable).endsWith(QTStr("Basic.Settings.General.UpdateChannelDefault")));
		int frozen = box->findData("frozen");
		// findData returns -1 for a missing row, and the model has no item there, so the test must
		// stop before the item is dereferenced below.
		ASSERT_GE(frozen, 0);
		EXPECT_TRUE(box->itemText(frozen).startsWith(QTStr("Basic.Settings.General.UpdateChannelDisabled")));
		auto *model = qobject_cast<QStandardItemModel *>(box->model());
		ASSERT_NE(model, nullptr);
		// Without flags the row stays in the list but can be neither selected nor used.
		EXPECT_EQ(model->item(frozen)->flags(), Qt::NoItemFlags);
		EXPECT_EQ(box->itemText(box->findData("beta")), "Beta - Early builds");
	}

	/* Choosing a channel stores it and asks for an update check when the dialog closes. */
	config_set_string(Global(), "General", "UpdateBranch", "");
	// The box is brought back to stable first, so that choosing beta is a real index change;
	// setting the current index again would emit no signal.
	dialog->LoadGeneralSettings();
	dialog->ui->updateChannelBox->setCurrentIndex(dialog->ui->updateChannelBox->findData("beta"));
	dialog->SaveGeneralSettings();
	EXPECT_STREQ(config_get_string(Global(), "General", "UpdateBranch"), "beta");
	EXPECT_TRUE(dialog->updateCheckOnClose);
}

TEST_F(GeneralPageTest, LanguageListIsSortedAndShowsTheRunningLocale)
{
	Open();
	QComboBox *language = dialog->ui->language;
	ASSERT_GT(language->count(), 0);
	// Neighbours are compared pair by pair, and equal names are accepted.
	for (int i = 1; i < language->count(); i++)
		EXPECT_LE(QString::compare(language->itemText(i - 1), language->itemText(i)), 0);
	/* The running locale is the selected row (none when it is not listed). */
	QString running = QString::fromUtf8(App()->GetLocale());
	// findData gives -1 for a locale that is not listed, which is also the index of a box without
	// a selection, so one comparison covers both cases.
	EXPECT_EQ(language->currentIndex(), running.isEmpty() ? -1 : language->findData(running));
	EXPECT_EQ(dialog->loadedLanguageIndex, language->currentIndex());
}

TEST_F(GeneralPageTest, CaptureExclusionIsAbsentOnLinuxAndNeverStored)
{
	Open();
	// A null pointer alone could hide a widget that still exists in the dialog, so the child
	// search checks that it is really gone.
	EXPECT_EQ(dialog->ui->hideZOZFromCapture, nullptr);
	EXPECT_EQ(dialog->findChild<QCheckBox *>("hideZOZFromCapture"), nullptr);
	// An unrelated edit gives the save something to write, while it has to get past the missing
	// box without using its null pointer.
	dialog->ui->openStatsOnStartup->toggle();
	dialog->SaveGeneralSettings();
	EXPECT_FALSE(config_has_user_value(User(), "BasicWindow", "HideZOZWindowsFromCapture"));
}
