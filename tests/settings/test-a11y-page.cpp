/* The accessibility page: presets and custom colours loaded from user.ini, the colour chooser turning the preset into
 * custom, the swatches, and the save that the preview and the mixer meters read back. */

#include "test-frame-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "settings/a11y-colors.hpp"

#include <QGroupBox>
#include <QLabel>

using namespace settingsframetest;

namespace {

class A11yPageTest : public SettingsFrameTest {
protected:
	void TearDown() override
	{
		SetA11yColorPicker({});
		SettingsFrameTest::TearDown();
	}

	std::vector<uint32_t> Colors() const { return {dialog->a11yColors, dialog->a11yColors + A11Y_COLOR_COUNT}; }

	static std::vector<uint32_t> Preset(const uint32_t *colors) { return {colors, colors + A11Y_COLOR_COUNT}; }
};

} // namespace

TEST_F(A11yPageTest, PackedColoursHaveRedInTheLowByte)
{
	EXPECT_EQ(PackA11yColor(QColor(0xf9, 0x49, 0x33, 0)), 3361273u);
	EXPECT_EQ(UnpackA11yColor(16744192u), QColor(0x00, 0x7f, 0xff, 0));
	EXPECT_EQ(UnpackA11yColor(PackA11yColor(QColor(1, 2, 3, 4))), QColor(1, 2, 3, 4));
}

TEST_F(A11yPageTest, StoredPresetDecidesRowAndColours)
{
	config_t *user = App()->GetUserConfig();
	const uint32_t custom = PackA11yColor(QColor(0x12, 0x34, 0x56));
	const struct Case {
		int stored;
		bool storeCustomColour;
		int row;
		int preset;
		std::vector<uint32_t> colours;
	} cases[] = {
		/* An unknown number selects the custom row and keeps the colours shown (the defaults at first). */
		{2, false, 2, 2, Preset(a11yDefaultColors)},
		{-5, false, 2, -5, Preset(a11yDefaultColors)},
		{0, true, 0, 0, Preset(a11yDefaultColors)},
		{1, true, 1, 1, Preset(a11yColorBlindColors)},
		/* Custom takes the stored colours; one never stored keeps the colour shown before. */
		{99, true, 2, 99,
		 [&] {
			 auto v = Preset(a11yColorBlindColors);
			 v[4] = custom;
			 return v;
		 }()},
	};

	/* The first load is the dialog's own; the others are the reloads a discard makes. */
	Open();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.stored);
		config_set_int(user, "Accessibility", "ColorPreset", c.stored);
		config_set_bool(user, "Accessibility", "OverrideColors", true);
		if (c.storeCustomColour)
			config_set_int(user, "Accessibility", "MixerYellow", custom);
		else
			config_remove_value(user, "Accessibility", "MixerYellow");
		dialog->LoadA11ySettings(false);
		EXPECT_EQ(dialog->ui->colorPreset->currentIndex(), c.row);
		EXPECT_EQ(dialog->currentPreset, c.preset);
		EXPECT_TRUE(dialog->ui->colorsGroupBox->isChecked());
		EXPECT_EQ(Colors(), c.colours);
		EXPECT_FALSE(dialog->a11yChanged);
	}
}

TEST_F(A11yPageTest, ColourBlindColoursCarryOverIntoCustom)
{
	Open();
	dialog->ui->colorsGroupBox->setChecked(true);
	dialog->ui->colorPreset->setCurrentIndex(1);
	EXPECT_EQ(Colors(), Preset(a11yColorBlindColors));
	dialog->ui->colorPreset->setCurrentIndex(2);
	EXPECT_EQ(dialog->currentPreset, A11Y_PRESET_CUSTOM);
	EXPECT_EQ(Colors(), Preset(a11yColorBlindColors));
	EXPECT_TRUE(dialog->a11yChanged);
}

TEST_F(A11yPageTest, ChosenColourMakesThePresetCustomAndSaveWritesEveryKey)
{
	QString askedTitle;
	QColor askedInitial;
	QColor answer = QColor(0x10, 0x20, 0x30);
	SetA11yColorPicker([&](QWidget *, const QColor &initial, const QString &title) {
		askedTitle = title;
		askedInitial = initial;
		return answer;
	});

	Open();
	dialog->ui->colorsGroupBox->setChecked(true);

	/* Cancelling changes nothing. */
	answer = QColor();
	dialog->ui->choose4->click();
	EXPECT_EQ(dialog->currentPreset, 0);
	EXPECT_EQ(Colors(), Preset(a11yDefaultColors));

	answer = QColor(0x10, 0x20, 0x30);
	dialog->ui->choose4->click();
	EXPECT_EQ(askedTitle, QTStr("Basic.Settings.Accessibility.ColorOverrides.MixerGreen"));
	EXPECT_EQ(askedInitial.rgb(), UnpackA11yColor(a11yDefaultColors[3]).rgb());
	EXPECT_EQ(dialog->currentPreset, A11Y_PRESET_CUSTOM);
	EXPECT_EQ(dialog->ui->colorPreset->currentIndex(), 2);
	std::vector<uint32_t> expected = Preset(a11yDefaultColors);
	expected[3] = PackA11yColor(answer);
	EXPECT_EQ(Colors(), expected) << "the other eight colours stay";
	EXPECT_TRUE(dialog->a11yChanged);
	EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isEnabled());
	EXPECT_EQ(dialog->ui->color4->text(), "#102030");

	dialog->SaveA11ySettings();
	config_t *user = App()->GetUserConfig();
	EXPECT_TRUE(config_get_bool(user, "Accessibility", "OverrideColors"));
	EXPECT_EQ(config_get_int(user, "Accessibility", "ColorPreset"), 99);
	for (int i = 0; i < A11Y_COLOR_COUNT; i++) {
		SCOPED_TRACE(a11yColorKeys[i]);
		EXPECT_TRUE(config_has_user_value(user, "Accessibility", a11yColorKeys[i]));
		EXPECT_EQ((uint32_t)config_get_int(user, "Accessibility", a11yColorKeys[i]), expected[i]);
	}
}

TEST_F(A11yPageTest, SwatchNamesItsColourOpaque)
{
	config_t *user = App()->GetUserConfig();
	config_set_int(user, "Accessibility", "ColorPreset", 99);
	/* Alpha 0x80 in the stored value: the swatch still shows the plain colour. */
	config_set_int(user, "Accessibility", "SelectBlue", (int64_t)0x80332211);
	Open();
	EXPECT_EQ(dialog->ui->color3->text(), "#112233");
	EXPECT_TRUE(dialog->ui->color3->styleSheet().startsWith("background-color: #112233;"));
	EXPECT_EQ(dialog->ui->color1->text(), "#ff0000");
}
