/*
 * Emits clicked on a press of any button, not on release.
 */
#include "ClickableLabel.hpp"

#include <QMouseEvent>

ClickableLabel::ClickableLabel(QWidget *parent) : QLabel(parent) {}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
	emit clicked();
	event->accept();
}
