#include "SliderIgnoreClick.hpp"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

SliderIgnoreClick::SliderIgnoreClick(QWidget *parent) : QSlider(parent)
{
	setFocusPolicy(Qt::StrongFocus);
}

SliderIgnoreClick::SliderIgnoreClick(Qt::Orientation orientation, QWidget *parent) : QSlider(orientation, parent)
{
	setFocusPolicy(Qt::StrongFocus);
}

void SliderIgnoreClick::mousePressEvent(QMouseEvent *event)
{
	QStyleOptionSlider option;
	initStyleOption(&option);
	QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
	/* A press beside the handle would make the value jump; only a drag of the handle may move it. */
	if (!handle.contains(event->position().toPoint())) {
		event->ignore();
		return;
	}
	QSlider::mousePressEvent(event);
}

void SliderIgnoreClick::wheelEvent(QWheelEvent *event)
{
	if (!hasFocus()) {
		event->ignore();
		return;
	}
	QSlider::wheelEvent(event);
}
