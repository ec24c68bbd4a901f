#pragma once

/* The accessibility colours: packed colour values (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31, as stored
 * in user.ini "Accessibility" and read by the preview and the mixer meters), the two presets, and the colour
 * picker the settings page asks. */

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>

class QWidget;

constexpr int A11Y_COLOR_COUNT = 9;
constexpr int A11Y_PRESET_CUSTOM = 99;

/* The user.ini "Accessibility" keys of the nine colours, in page order. */
extern const char *const a11yColorKeys[A11Y_COLOR_COUNT];
/* The packed colours of the default preset (0) and the colour-blind preset (1), in page order. */
extern const uint32_t a11yDefaultColors[A11Y_COLOR_COUNT];
extern const uint32_t a11yColorBlindColors[A11Y_COLOR_COUNT];

uint32_t PackA11yColor(const QColor &color);
QColor UnpackA11yColor(uint32_t packed);

/* Asks for a colour; an invalid colour means the user cancelled. */
using A11yColorPicker = std::function<QColor(QWidget *parent, const QColor &initial, const QString &title)>;
/* Replaces the colour dialog (an empty function restores it). */
void SetA11yColorPicker(A11yColorPicker picker);
