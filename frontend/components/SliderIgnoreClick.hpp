#pragma once

#include "components/SliderIgnoreScroll.hpp"

/* A slider that moves only by dragging its handle or by the keyboard: presses beside the handle are dropped, and
 * so is the wheel unless the slider has the focus. */
class SliderIgnoreClick : public SliderIgnoreScroll {
public:
	explicit SliderIgnoreClick(Qt::Orientation orientation, QWidget *parent = nullptr);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;

private:
	bool handleHeld = false;
};
