/* The appearance page: base themes and their variants from the program's themes, live application of a choice,
 * the Theme key written only for a theme other than the one of the dialog's opening, and its restoration. */

#include "test-frame-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "theme/ThemeManager.hpp"

using namespace settingsframetest;

namespace {

// Drives the theme and variant combos against the application's theme manager. Every test starts
// with the Grey variant of Yami applied but no Theme key stored, so a key found later was written
// by the page. From there a test opens the dialog, picks a row through Choose() and compares two
// separate things: the theme now in use and the key in the user config.
class AppearancePageTest : public SettingsFrameTest {
protected:
	void SetUp() override
	{
		SettingsFrameTest::SetUp();
		if (HasFatalFailure())
			return;
		ThemeEnvironment env;
		env.userConfig = App()->GetUserConfig();
		// The manager needs its config before InitTheme(), which picks the starting theme from the
		// key set just below.
		themes()->SetEnvironment(env);
		config_set_string(App()->GetUserConfig(), "Appearance", "Theme", THEME_ID_PREFIX ".Yami.Grey");
		ASSERT_TRUE(themes()->InitTheme());
		ASSERT_EQ(CurrentId(), THEME_ID_PREFIX ".Yami.Grey");
		// Removed only after the theme is applied; left in place, it would make the checks for an
		// unwritten key fail.
		config_remove_value(App()->GetUserConfig(), "Appearance", "Theme");
	}

	static ThemeManager *themes() { return App()->GetThemeManager(); }
	static QString CurrentId() { return themes()->GetTheme() ? themes()->GetTheme()->id : QString(); }

	/* Chooses `row` of `combo` as a user would (selection, then the activated signal). */
	static void Choose(QComboBox *combo, int row)
	{
		// Qt sends activated only for a user's choice, so setting the index alone would not look
		// like one.
		combo->setCurrentIndex(row);
		emit combo->activated(row);
	}
};

} // namespace

TEST_F(AppearancePageTest, ListsBaseThemesAndSortedVariantsOfTheCurrentOne)
{
	Open();
	QComboBox *base = dialog->ui->theme;
	QComboBox *variant = dialog->ui->themeVariant;
	for (int i = 0; i < base->count(); i++) {
		const ZOZTheme *theme = themes()->LookupTheme(base->itemData(i).toString());
		ASSERT_NE(theme, nullptr);
		EXPECT_TRUE(theme->isBaseTheme);
	}
	// The base list shows the ancestor of the current theme, as Grey itself is only in the variant
	// list.
	EXPECT_EQ(base->currentData().toString(), THEME_ID_PREFIX ".Yami");

	// With a single variant the order check would pass without comparing anything, and the other
	// tests would have no second row to pick.
	ASSERT_GT(variant->count(), 1);
	EXPECT_TRUE(variant->isEnabled());
	EXPECT_EQ(variant->currentData().toString(), THEME_ID_PREFIX ".Yami.Grey");
	for (int i = 1; i < variant->count(); i++)
		EXPECT_LE(QString::compare(variant->itemText(i - 1), variant->itemText(i), Qt::CaseInsensitive), 0);
	for (int i = 0; i < variant->count(); i++)
		EXPECT_EQ(themes()->LookupTheme(variant->itemData(i).toString())->baseAncestor,
			  THEME_ID_PREFIX ".Yami");
	EXPECT_FALSE(dialog->appearanceChanged);
}

TEST_F(AppearancePageTest, ChoiceAppliesAtOnceAndIsWrittenOnlyWhenDifferent)
{
	Open();
	QComboBox *variant = dialog->ui->themeVariant;
	// Row 0, or row 1 when row 0 is current, so the choice is a real change.
	int other = variant->currentIndex() == 0 ? 1 : 0;
	QString otherId = variant->itemData(other).toString();
	Choose(variant, other);
	EXPECT_EQ(CurrentId(), otherId);
	EXPECT_TRUE(dialog->appearanceChanged);

	// Applying the choice and storing it are separate steps: the theme is already in use here, and
	// only this call writes the key.
	dialog->SaveAppearanceTheme();
	EXPECT_STREQ(config_get_string(App()->GetUserConfig(), "Appearance", "Theme"), otherId.toUtf8().constData());

	/* Back to the theme of the opening: nothing to write. */
	config_remove_value(App()->GetUserConfig(), "Appearance", "Theme");
	// The key was removed first, so the check below sees only what this second save does.
	Choose(variant, variant->findData(THEME_ID_PREFIX ".Yami.Grey"));
	dialog->SaveAppearanceTheme();
	EXPECT_FALSE(config_has_user_value(App()->GetUserConfig(), "Appearance", "Theme"));
}

TEST_F(AppearancePageTest, RestoreBringsTheThemeOfTheOpeningBack)
{
	Open();
	QComboBox *variant = dialog->ui->themeVariant;
	Choose(variant, variant->currentIndex() == 0 ? 1 : 0);
	// Makes sure the theme really changed; otherwise the restoration would pass without doing
	// anything.
	ASSERT_NE(CurrentId(), THEME_ID_PREFIX ".Yami.Grey");

	dialog->RestoreSavedTheme();
	EXPECT_EQ(CurrentId(), THEME_ID_PREFIX ".Yami.Grey");
	// Restoring changes the theme in use but leaves no key behind.
	EXPECT_FALSE(config_has_user_value(App()->GetUserConfig(), "Appearance", "Theme"));
}
