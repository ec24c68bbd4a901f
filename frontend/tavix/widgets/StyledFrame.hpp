#pragma once

#include <QColor>
#include <QFrame>

/* A frame that draws a rounded border whose colour follows its state: 0 none, 1 grey, 2 red (selected). */
class StyledFrame : public QFrame {
	Q_OBJECT

public:
	Q_INVOKABLE explicit StyledFrame(QWidget *parent = nullptr);

	int state() const { return state_; }
	/* Stores a different state, recolours and repaints; the same state changes nothing. */
	void setState(int state);
	/* Sets the border colour from the state; an unknown state keeps the colour it has. */
	void updateColor();
	QColor color() const { return color_; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	int state_ = 0;
	int penWidth = 1;
	int radius = 12;
	QColor color_{Qt::transparent};
};

/* The same state-coloured border on a plain widget. */
class StyledWidget : public QWidget {
	Q_OBJECT

public:
	Q_INVOKABLE StyledWidget();

	int state() const { return state_; }
	/* Stores a different state, recolours and repaints; the same state changes nothing. */
	void setState(int state);
	/* Sets the border colour from the state; an unknown state keeps the colour it has. */
	void updateColor();
	QColor color() const { return color_; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	int state_ = 0;
	int penWidth = 1;
	int radius = 12;
	QColor color_{Qt::transparent};
};
