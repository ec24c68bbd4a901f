/*
 * Paints a rounded outline, coloured by a state number, beneath whatever the style sheet draws.
 * Both classes keep their own state and colour but share the static helpers for setup, colour
 * choice and painting. A changed state recomputes the colour first and then schedules the repaint
 * that uses it.
 */
#include "StyledFrame.hpp"

#include <QPainter>
#include <QStyleOption>

static void PrepareStyled(QWidget *widget)
{
	widget->setAttribute(Qt::WA_OpaquePaintEvent, false);
	widget->setAttribute(Qt::WA_StyledBackground, false);
	widget->setAutoFillBackground(false);
}

static QColor StateColor(int state, const QColor &current)
{
	switch (state) {
	case 0:
		return Qt::transparent;
	case 1:
		return QColor(QStringLiteral("#E6E6E6"));
	case 2:
		return QColor(QStringLiteral("#EB503E"));
	default:
		// An unknown state after 2 stays red; after 0 it stays transparent, so the outline is
		// drawn but not seen.
		return current;
	}
}

/* The outline sits inside the widget: half the pen in on the left and top, the whole pen in on the right and
 * bottom. The style sheet's own background and border are drawn over it. */
static void PaintStyled(QWidget *widget, int state, const QColor &color, int penWidth, int radius)
{
	QPainter painter(widget);
	painter.setRenderHint(QPainter::Antialiasing);
	// Integer division makes the left and top inset 0 for a pen of 1: a 100 by 40 widget gives a
	// 99 by 39 rectangle.
	const QRect r = widget->rect().adjusted(penWidth / 2, penWidth / 2, -penWidth, -penWidth);
	if (state != 0) {
		painter.setPen(QPen(color, penWidth, Qt::SolidLine));
		painter.setBrush(Qt::NoBrush);
		painter.drawRoundedRect(r, radius, radius);
	}
	// A widget with its own paintEvent shows its style sheet's background only if it draws this
	// primitive itself.
	QStyleOption option;
	option.initFrom(widget);
	widget->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, widget);
}

StyledFrame::StyledFrame(QWidget *parent) : QFrame(parent)
{
	PrepareStyled(this);
	updateColor();
}

void StyledFrame::setState(int state)
{
	if (state == state_)
		return;
	state_ = state;
	updateColor();
	update();
}

void StyledFrame::updateColor()
{
	color_ = StateColor(state_, color_);
}

void StyledFrame::paintEvent(QPaintEvent *event)
{
	Q_UNUSED(event);
	PaintStyled(this, state_, color_, penWidth, radius);
}

StyledWidget::StyledWidget() : QWidget(nullptr)
{
	PrepareStyled(this);
	updateColor();
}

void StyledWidget::setState(int state)
{
	if (state == state_)
		return;
	state_ = state;
	updateColor();
	update();
}

void StyledWidget::updateColor()
{
	color_ = StateColor(state_, color_);
}

void StyledWidget::paintEvent(QPaintEvent *event)
{
	Q_UNUSED(event);
	PaintStyled(this, state_, color_, penWidth, radius);
}
