#pragma once

#include <QSlider>

/* A slider that takes the mouse wheel only while it has the keyboard focus; otherwise the wheel goes to its parent
 * (typically the scroll area around it). */
class SliderIgnoreScroll : public QSlider {
	Q_OBJECT

public:
	explicit SliderIgnoreScroll(QWidget *parent = nullptr);
	SliderIgnoreScroll(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
	void wheelEvent(QWheelEvent *event) override;
};
