#pragma once

/* A check box and a spin box whose value can be set without emitting their change signals, so that values the
 * engine reports reach the settings widgets without marking the page changed. */

#include <QCheckBox>
#include <QSpinBox>

class SilentUpdateCheckBox : public QCheckBox {
	Q_OBJECT

public:
	using QCheckBox::QCheckBox;

public slots:
	/* Sets the check state with the box's signals blocked. */
	void setCheckedSilently(bool checked)
	{
		bool blocked = blockSignals(true);
		setChecked(checked);
		blockSignals(blocked);
	}
};

class SilentUpdateSpinBox : public QSpinBox {
	Q_OBJECT

public:
	using QSpinBox::QSpinBox;

public slots:
	/* Sets the value with the box's signals blocked. */
	void setValueSilently(int value)
	{
		bool blocked = blockSignals(true);
		setValue(value);
		blockSignals(blocked);
	}
};
