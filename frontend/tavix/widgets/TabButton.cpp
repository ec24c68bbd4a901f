/*
 * Swaps the whole style sheet of a checkable button each time its checked state toggles.
 */
#include "TabButton.hpp"

TabButton::TabButton() : QPushButton(nullptr)
{
	setCheckable(true);
	// toggled fires only on a change, so the initial style is applied by hand.
	updateStyle(isChecked());
	connect(this, &QPushButton::toggled, this, &TabButton::updateStyle);
}

void TabButton::updateStyle(bool checked)
{
	// Both styles keep a 3px border, so toggling does not shift the caption.
	if (checked)
		setStyleSheet(QStringLiteral(
			"QPushButton {color: #606060;background-color:  rgba(242, 242, 242, 255);border-style: "
			"solid;border-width: 3px;border-radius: 0px;border-color: rgba(0, 0, 0, 255) rgba(242, 242, "
			"242, 255) rgba(242, 242, 242, 255) rgba(242, 242, 242, 255);}"));
	else
		setStyleSheet(QStringLiteral(
			"QPushButton {color: #bfbfbf;background-color:  rgba(242, 242, 242, 255);border-style: "
			"solid;border-radius: 0px;border-width: 3px;border-color: rgba(242,242,242, 255);}"));
}
