#pragma once

#include <QColor>
#include <QPushButton>

/* A round push button of the service's forms: fixed 40 x 40, bold text, its own background, border and text colour. */
class CircleButton : public QPushButton {
	Q_OBJECT

public:
	explicit CircleButton(QWidget *parent = nullptr);

	/* Replaces the three colours and applies them. */
	void setColors(const QColor &background, const QColor &border, const QColor &text);

private:
	void applyColors();

	QColor background;
	QColor border;
	QColor text;
};
