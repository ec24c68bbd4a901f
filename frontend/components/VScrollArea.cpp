/*
 * Caps the content's width at the viewport's on a resize, since the horizontal scroll bar is off.
 */
#include "VScrollArea.hpp"

#include <QResizeEvent>

VScrollArea::VScrollArea(QWidget *parent) : QScrollArea(parent)
{
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void VScrollArea::resizeEvent(QResizeEvent *event)
{
	if (QWidget *content = widget())
		content->setMaximumWidth(event->size().width());
	QScrollArea::resizeEvent(event);
}
