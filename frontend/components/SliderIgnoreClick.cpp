#include "SliderIgnoreClick.hpp"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>

SliderIgnoreClick::SliderIgnoreClick(Qt::Orientation orientation, QWidget *parent)
    : SliderIgnoreScroll(orientation, parent)
{
}

void SliderIgnoreClick::mousePressEvent(QMouseEvent *event)
{
	QStyleOptionSlider option;
	initStyleOption(&option);
	QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
	QPointF pos = event->position();
	QPoint point(int(std::lround(pos.x())), int(std::lround(pos.y())));
	/* A press beside the handle would make the value jump or page; only a drag of the handle may move it. */
	if (!handle.contains(point)) {
		event->accept();
		return;
	}
	QSlider::mousePressEvent(event);
	handleHeld = true;
}

void SliderIgnoreClick::mouseReleaseEvent(QMouseEvent *event)
{
	handleHeld = false;
	QSlider::mouseReleaseEvent(event);
}

void SliderIgnoreClick::mouseMoveEvent(QMouseEvent *event)
{
	if (!handleHeld) {
		event->accept();
		return;
	}
	QSlider::mouseMoveEvent(event);
}
