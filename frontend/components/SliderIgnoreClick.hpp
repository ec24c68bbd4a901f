#pragma once

#include <QSlider>

/* A slider that moves only by dragging its handle or by the keyboard: presses beside the handle are ignored, and
 * so is the wheel unless the slider has the focus. */
class SliderIgnoreClick : public QSlider {
public:
	explicit SliderIgnoreClick(QWidget *parent = nullptr);
	explicit SliderIgnoreClick(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void wheelEvent(QWheelEvent *event) override;
};
