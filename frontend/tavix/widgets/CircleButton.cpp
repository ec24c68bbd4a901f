#include "CircleButton.hpp"

CircleButton::CircleButton(QWidget *parent) : QPushButton(parent)
{
	setFixedSize(40, 40);
	setStyleSheet(QStringLiteral("border: none;"));
	QFont bold(font().family(), font().pointSize(), QFont::Bold);
	setFont(bold);
	updateStyle(false);
}

/* Colour names drop the alpha channel, so the transparent idle colour is written as black. */
void CircleButton::updateStyle(bool hovered)
{
	setStyleSheet(QStringLiteral("QPushButton {background-color: %1;color: %2;border-radius: 20px;}")
			      .arg((hovered ? hoverColor : idleColor).name(), textColor.name()));
}

void CircleButton::enterEvent(QEnterEvent *event)
{
	QPushButton::enterEvent(event);
	updateStyle(true);
}

void CircleButton::leaveEvent(QEvent *event)
{
	QPushButton::leaveEvent(event);
	updateStyle(false);
}
