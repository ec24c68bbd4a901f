/*
 * Loads, shows, edits and stores the nine accessibility colours of the settings dialog. The
 * working copy is a11yColors, and currentPreset says whether it comes from a fixed table or from
 * the user configuration. A preset change reloads that copy and repaints the swatches; picking a
 * single colour edits it in place and switches to the custom preset. The stored values change only
 * when SaveA11ySettings runs, which also refreshes the mixer's meters. One index, 0 to 8, ties
 * together key, table entry, swatch and button.
 */
#include "settings/ZOZBasicSettings.hpp"
#include "studio/StudioContext.hpp"
#include "settings/a11y-colors.hpp"

#include "app/ZOZApp.hpp"
#include "components/VolControl.hpp"
#include "components/VolumeMeter.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZBasicSettings.h"
#include "util/user-ini-keys.hpp"

#include <QColorDialog>
#include <QLabel>
#include <QPalette>

const char *const a11yColorKeys[A11Y_COLOR_COUNT] = {
	"SelectRed", "SelectGreen",      "SelectBlue",        "MixerGreen",     "MixerYellow",
	"MixerRed",  "MixerGreenActive", "MixerYellowActive", "MixerRedActive",
};

// Red sits in the lowest byte: 16744192 is 0xFF7F00, which unpacks to red 0, green 127, blue 255.
// The top byte is 0 in these entries, so their unpacked alpha is 0 as well.
const uint32_t a11yDefaultColors[A11Y_COLOR_COUNT] = {
	255, 65280, 16744192, 2522918, 2523007, 2500223, 5046092, 5046271, 5000447,
};

const uint32_t a11yColorBlindColors[A11Y_COLOR_COUNT] = {
	3361273, 16733897, 11574084, 4856416, 2043031, 6773544, 7614100, 3361273, 12495971,
};

// Alpha goes into the top byte, so opaque red packs to 0xFF0000FF while the default table's red is
// 0x000000FF; the two differ as numbers though their swatches look alike.
uint32_t PackA11yColor(const QColor &color)
{
	return (uint32_t)color.red() | ((uint32_t)color.green() << 8) | ((uint32_t)color.blue() << 16) |
	       ((uint32_t)color.alpha() << 24);
}

QColor UnpackA11yColor(uint32_t packed)
{
	return QColor(packed & 0xff, (packed >> 8) & 0xff, (packed >> 16) & 0xff, (packed >> 24) & 0xff);
}

static A11yColorPicker colorPicker;

// An empty picker makes ChooseA11yColor fall back to QColorDialog.
void SetA11yColorPicker(A11yColorPicker picker)
{
	colorPicker = std::move(picker);
}

/* Paints a swatch with its colour, always opaque, and names the colour in a contrasting text colour. */
static void SetSwatchStyle(QLabel *label, uint32_t packed)
{
	QColor color = UnpackA11yColor(packed);
	color.setAlpha(255);
	QPalette palette(color);
	label->setFrameStyle(QFrame::Sunken | QFrame::Panel);
	label->setText(color.name(QColor::HexRgb));
	label->setPalette(palette);
	label->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
				     .arg(palette.color(QPalette::Window).name(QColor::HexRgb),
					  palette.color(QPalette::WindowText).name(QColor::HexRgb)));
	label->setAutoFillBackground(true);
	label->setAlignment(Qt::AlignCenter);
}

// Writes fallbacks, not stored values: a key the user has never saved then reads back as the
// current a11yColors entry, and a saved key is left alone.
void ZOZBasicSettings::SetDefaultColors()
{
	config_t *user = App()->GetUserConfig();
	for (int i = 0; i < A11Y_COLOR_COUNT; i++)
		config_set_default_int(user, "Accessibility", a11yColorKeys[i], a11yColors[i]);
}

void ZOZBasicSettings::UpdateA11yColors()
{
	QLabel *swatches[A11Y_COLOR_COUNT] = {ui->color1, ui->color2, ui->color3, ui->color4, ui->color5,
					      ui->color6, ui->color7, ui->color8, ui->color9};
	for (int i = 0; i < A11Y_COLOR_COUNT; i++)
		SetSwatchStyle(swatches[i], a11yColors[i]);
}

void ZOZBasicSettings::LoadA11ySettings(bool presetChange)
{
	config_t *user = App()->GetUserConfig();
	loading = true;

	if (!presetChange) {
		currentPreset = (int)cfg::get_int(user, user_ini::Accessibility::ColorPreset);
		// The unsigned cast sends a negative preset to the last row too: with three rows, -1
		// becomes 4294967295 and is clamped to 2. currentPreset itself keeps the stored number.
		const unsigned last = (unsigned)(ui->colorPreset->count() - 1);
		// Without the block, on_colorPreset_currentIndexChanged would overwrite currentPreset and
		// load a second time.
		const bool wasBlocked = ui->colorPreset->blockSignals(true);
		ui->colorPreset->setCurrentIndex((int)std::min((unsigned)currentPreset, last));
		ui->colorPreset->blockSignals(wasBlocked);
		ui->colorsGroupBox->setChecked(cfg::get_bool(user, user_ini::Accessibility::OverrideColors));
	}

	switch (currentPreset) {
	case 0:
		// The copy has to come first, because SetDefaultColors reads a11yColors.
		std::copy(std::begin(a11yDefaultColors), std::end(a11yDefaultColors), a11yColors);
		SetDefaultColors();
		break;
	case 1:
		std::copy(std::begin(a11yColorBlindColors), std::end(a11yColorBlindColors), a11yColors);
		SetDefaultColors();
		break;
	case A11Y_PRESET_CUSTOM:
		/* Colours never stored as custom ones start from what the page showed before. */
		SetDefaultColors();
		for (int i = 0; i < A11Y_COLOR_COUNT; i++)
			a11yColors[i] = (uint32_t)config_get_int(user, "Accessibility", a11yColorKeys[i]);
		break;
	// An unknown preset leaves the colours as they were.
	default:
		break;
	}

	UpdateA11yColors();
	loading = false;
}

void ZOZBasicSettings::SaveA11ySettings()
{
	config_t *user = App()->GetUserConfig();
	cfg::set_bool(user, user_ini::Accessibility::OverrideColors, ui->colorsGroupBox->isChecked());
	cfg::set_int(user, user_ini::Accessibility::ColorPreset, currentPreset);
	// Colours are stored under every preset, so a later switch to custom starts from the ones
	// saved here.
	for (int i = 0; i < A11Y_COLOR_COUNT; i++)
		config_set_int(user, "Accessibility", a11yColorKeys[i], a11yColors[i]);

	/* Setting each property again to the colour last given to it makes the meter pick up the override. */
	for (VolControl *vol : studio.MixerVolumes()) {
		VolumeMeter *meter = vol ? vol->Meter() : nullptr;
		if (!meter)
			continue;
		meter->setBackgroundNominalColor(meter->getBackgroundNominalColor());
		meter->setBackgroundWarningColor(meter->getBackgroundWarningColor());
		meter->setBackgroundErrorColor(meter->getBackgroundErrorColor());
		meter->setForegroundNominalColor(meter->getForegroundNominalColor());
		meter->setForegroundWarningColor(meter->getForegroundWarningColor());
		meter->setForegroundErrorColor(meter->getForegroundErrorColor());
		meter->update();
	}
}

void ZOZBasicSettings::on_colorPreset_currentIndexChanged(int index)
{
	// The last row stands for custom, whatever its index: with three rows, index 2 gives
	// A11Y_PRESET_CUSTOM while 0 and 1 are used as they are.
	currentPreset = ui->colorPreset->count() == index + 1 ? A11Y_PRESET_CUSTOM : index;
	LoadA11ySettings(true);
}

void ZOZBasicSettings::ChooseA11yColor(int row)
{
	QPushButton *buttons[A11Y_COLOR_COUNT] = {ui->choose1, ui->choose2, ui->choose3, ui->choose4, ui->choose5,
						  ui->choose6, ui->choose7, ui->choose8, ui->choose9};
	QString key = QStringLiteral("Basic.Settings.Accessibility.ColorOverrides.") + a11yColorKeys[row];
	QString title = QTStr(key.toUtf8().constData());
	QColor initial = UnpackA11yColor(a11yColors[row]);

	QColor chosen = colorPicker ? colorPicker(this, initial, title)
				    : QColorDialog::getColor(initial, this, title, QColorDialog::ColorDialogOptions());
	// A cancelled dialog returns an invalid colour, and nothing changes.
	if (!chosen.isValid())
		return;

	a11yColors[row] = PackA11yColor(chosen);
	currentPreset = A11Y_PRESET_CUSTOM;
	// Sending the signal here would reload the custom colours from the configuration and lose the
	// one just picked.
	const bool wasBlocked = ui->colorPreset->blockSignals(true);
	ui->colorPreset->setCurrentIndex(ui->colorPreset->count() - 1);
	ui->colorPreset->blockSignals(wasBlocked);

	/* The button is the widget marked changed, as if it had sent a change signal itself. */
	if (!loading) {
		a11yChanged = true;
		buttons[row]->setProperty("changed", true);
		EnableApplyButton(true);
	}
	UpdateA11yColors();
}

// Buttons count from 1 and colours from 0, so each of these slots passes its number minus one.
void ZOZBasicSettings::on_choose1_clicked()
{
	ChooseA11yColor(0);
}

void ZOZBasicSettings::on_choose2_clicked()
{
	ChooseA11yColor(1);
}

void ZOZBasicSettings::on_choose3_clicked()
{
	ChooseA11yColor(2);
}

void ZOZBasicSettings::on_choose4_clicked()
{
	ChooseA11yColor(3);
}

void ZOZBasicSettings::on_choose5_clicked()
{
	ChooseA11yColor(4);
}

void ZOZBasicSettings::on_choose6_clicked()
{
	ChooseA11yColor(5);
}

void ZOZBasicSettings::on_choose7_clicked()
{
	ChooseA11yColor(6);
}

void ZOZBasicSettings::on_choose8_clicked()
{
	ChooseA11yColor(7);
}

void ZOZBasicSettings::on_choose9_clicked()
{
	ChooseA11yColor(8);
}
