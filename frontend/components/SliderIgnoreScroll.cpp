/*
 * Lets the wheel through only with focus, which both constructors allow by Tab or click but not by
 * the wheel itself.
 */
#include "SliderIgnoreScroll.hpp"

#include <QWheelEvent>

SliderIgnoreScroll::SliderIgnoreScroll(QWidget *parent) : QSlider(parent)
{
	setFocusPolicy(Qt::StrongFocus);
}

SliderIgnoreScroll::SliderIgnoreScroll(Qt::Orientation orientation, QWidget *parent) : QSlider(parent)
{
	setFocusPolicy(Qt::StrongFocus);
	setOrientation(orientation);
}

void SliderIgnoreScroll::wheelEvent(QWheelEvent *event)
{
	if (!hasFocus()) {
		event->ignore();
		return;
	}
	QAbstractSlider::wheelEvent(event);
}
