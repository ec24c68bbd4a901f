#pragma once

#include <QColor>
#include <QFrame>

/* A ring that fills clockwise from 12 o'clock with a download's progress. */
class CircularProgressFrame : public QFrame {
	Q_OBJECT

public:
	Q_INVOKABLE explicit CircularProgressFrame(QWidget *parent = nullptr);

	/* Sets the progress in percent (0 to 100) and repaints. */
	void setProgress(int percent);
	int progress() const { return value; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	int value = 0;
	QColor ringColor = QColor(Qt::lightGray);
	QColor progressColor = QColor(66, 133, 244);
};
