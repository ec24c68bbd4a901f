#pragma once

#include "components/SliderIgnoreScroll.hpp"

/* A slider that jumps to the clicked position, drags from anywhere on its groove and reports the value under the
 * pointer; Up and Down keys do not move it. */
class AbsoluteSlider : public SliderIgnoreScroll {
	Q_OBJECT

public:
	explicit AbsoluteSlider(QWidget *parent = nullptr);
	AbsoluteSlider(Qt::Orientation orientation, QWidget *parent = nullptr);

	/* The value under a pointer at `pos` (widget coordinates), not limited to the range. */
	int ValueAtCursor(QPoint pos) const;

signals:
	/* The pointer moved over the slider; `value` is the value under it, within the range. */
	void absoluteSliderHovered(int value);

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void mouseReleaseEvent(QMouseEvent *event) override;
	void mouseMoveEvent(QMouseEvent *event) override;
	bool eventFilter(QObject *obj, QEvent *event) override;

private:
	void Init();
	/* Sets `value`, reporting it through sliderMoved exactly once. */
	void MoveTo(int value);
	bool dragging = false;
};
