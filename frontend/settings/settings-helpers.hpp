#pragma once

/* Small load and store helpers the settings pages share: combo selection by text or item data, the disabled row
 * that keeps an unknown stored value, and writes of a widget's value that happen only when the widget was edited
 * (its dynamic property "changed"). */

#include "util/config-keys.hpp"

#include <util/config-file.h>

class QAbstractButton;
class QComboBox;
class QLineEdit;
class QWidget;

/* The widget's "changed" property; false when it was never set. */
bool IsWidgetMarkedChanged(QWidget *widget);
/* Selects the first item whose text equals `text` exactly; leaves the selection when there is none. */
void SelectComboItemByText(QComboBox *combo, const char *text);
/* Selects the first item whose user-role data, as a string, equals `value` exactly; true when found. */
bool SelectComboItemByData(QComboBox *combo, const char *value);
/* Inserts a disabled, unselectable row 0 with this text and data and selects it; false when the model cannot disable
 * it (the row is inserted all the same). */
bool ShowUnavailableComboValue(QComboBox *combo, const char *text, const char *data);

/* Each writes into `config` only when the widget is marked changed. */
void StoreChangedComboText(config_t *config, QComboBox *combo, const char *section, const char *name);
void StoreChangedComboData(config_t *config, QComboBox *combo, const char *section, const char *name);
void StoreChangedCheckBox(config_t *config, QAbstractButton *button, const char *section, const char *name);
void StoreChangedLineEdit(config_t *config, QLineEdit *edit, const char *section, const char *name);

/* The same for a key of a key table; a combo's text or data is stored as text, whatever the key's kind. */
template <cfg::Kind K> inline void StoreChangedComboText(config_t *config, QComboBox *combo, cfg::Key<K> key)
{
	StoreChangedComboText(config, combo, key.section, key.name);
}
template <cfg::Kind K> inline void StoreChangedComboData(config_t *config, QComboBox *combo, cfg::Key<K> key)
{
	StoreChangedComboData(config, combo, key.section, key.name);
}
inline void StoreChangedCheckBox(config_t *config, QAbstractButton *button, cfg::BoolKey key)
{
	StoreChangedCheckBox(config, button, key.section, key.name);
}
inline void StoreChangedLineEdit(config_t *config, QLineEdit *edit, cfg::StringKey key)
{
	StoreChangedLineEdit(config, edit, key.section, key.name);
}
