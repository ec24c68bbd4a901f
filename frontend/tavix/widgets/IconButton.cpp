/*
 * Repaints the button's background by replacing its whole style sheet on each enter and leave
 * event, after the base class has handled it; the constructor starts from the idle look.
 */
#include "IconButton.hpp"

IconButton::IconButton() : QPushButton(nullptr)
{
	setFixedSize(30, 30);
	setStyleSheet(QStringLiteral("border: none;"));
	updateStyle(false);
}

void IconButton::updateStyle(bool hovered)
{
	setStyleSheet(QStringLiteral("QPushButton {background-color: %1;border: none;min-width: 30px; min-height: "
				     "30px;max-width: 30px; max-height: 30px;}")
			      .arg((hovered ? hoverColor : idleColor).name()));
}

void IconButton::enterEvent(QEnterEvent *event)
{
	QPushButton::enterEvent(event);
	updateStyle(true);
}

void IconButton::leaveEvent(QEvent *event)
{
	QPushButton::leaveEvent(event);
	updateStyle(false);
}
