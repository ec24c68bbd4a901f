/*
 * Carries values between the stored configuration and the widgets. On loading, a value is matched
 * to a combo row, and ShowUnavailableComboValue can display one that has no row. On saving, the
 * Store functions pass over widgets not marked "changed", so showing a value does not by itself
 * cause a write. The mark is only read here; callers have to set it.
 */
#include "settings/settings-helpers.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>

bool IsWidgetMarkedChanged(QWidget *widget)
{
	return widget && widget->property("changed").toBool();
}

void SelectComboItemByText(QComboBox *combo, const char *text)
{
	int index = combo->findText(QString::fromUtf8(text), Qt::MatchExactly | Qt::MatchCaseSensitive);
	if (index != -1)
		combo->setCurrentIndex(index);
}

bool SelectComboItemByData(QComboBox *combo, const char *value)
{
	const QString wanted = QString::fromUtf8(value);
	for (int i = 0; i < combo->count(); i++) {
		// A row without data reads as an empty string, so an empty `value` selects the first such
		// row.
		if (combo->itemData(i).toString() == wanted) {
			combo->setCurrentIndex(i);
			return true;
		}
	}
	return false;
}

bool ShowUnavailableComboValue(QComboBox *combo, const char *text, const char *data)
{
	// Existing rows move down by one, so row indexes taken earlier no longer fit.
	combo->insertItem(0, QString::fromUtf8(text), QString::fromUtf8(data));
	auto *model = qobject_cast<QStandardItemModel *>(combo->model());
	if (!model)
		return false;
	// Without flags the user cannot pick the row, yet setCurrentIndex can still show it.
	model->item(0)->setFlags(Qt::NoItemFlags);
	combo->setCurrentIndex(0);
	return true;
}

void StoreChangedComboText(config_t *config, QComboBox *combo, const char *section, const char *name)
{
	if (IsWidgetMarkedChanged(combo))
		config_set_string(config, section, name, combo->currentText().toUtf8().constData());
}

void StoreChangedComboData(config_t *config, QComboBox *combo, const char *section, const char *name)
{
	if (!IsWidgetMarkedChanged(combo))
		return;
	// A marked combo with no selection overwrites the stored value with an empty string.
	QString value = combo->currentIndex() == -1 ? QString() : combo->currentData().toString();
	config_set_string(config, section, name, value.toUtf8().constData());
}

void StoreChangedCheckBox(config_t *config, QAbstractButton *button, const char *section, const char *name)
{
	if (IsWidgetMarkedChanged(button))
		config_set_bool(config, section, name, button->isChecked());
}

void StoreChangedLineEdit(config_t *config, QLineEdit *edit, const char *section, const char *name)
{
	if (IsWidgetMarkedChanged(edit))
		config_set_string(config, section, name, edit->text().toUtf8().constData());
}
