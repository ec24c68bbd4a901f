#include "CircleButton.hpp"

#include <QPalette>

CircleButton::CircleButton(QWidget *parent)
    : QPushButton(parent), background(QStringLiteral("#0056b3")), border(Qt::transparent), text(Qt::white)
{
	setFixedSize(40, 40);
	setStyleSheet(QStringLiteral("border: none;"));
	QFont bold = font();
	bold.setWeight(QFont::Bold);
	setFont(bold);
	applyColors();
}

void CircleButton::setColors(const QColor &newBackground, const QColor &newBorder, const QColor &newText)
{
	background = newBackground;
	border = newBorder;
	text = newText;
	applyColors();
}

void CircleButton::applyColors()
{
	/* Through the palette, so the style sheets the forms set afterwards still take precedence. */
	QPalette colours = palette();
	colours.setColor(QPalette::Button, background);
	colours.setColor(QPalette::Light, border);
	colours.setColor(QPalette::ButtonText, text);
	setPalette(colours);
}
