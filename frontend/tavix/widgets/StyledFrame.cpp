#include "StyledFrame.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

StyledFrame::StyledFrame(QWidget *parent) : QFrame(parent)
{
	setAttribute(Qt::WA_OpaquePaintEvent, false);
	setAttribute(Qt::WA_StyledBackground, false);
	setAutoFillBackground(false);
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
	switch (state_) {
	case 1:
		color_ = QColor(QStringLiteral("#E6E6E6"));
		break;
	case 2:
		color_ = QColor(QStringLiteral("#EB503E"));
		break;
	default:
		color_ = Qt::transparent;
		break;
	}
}

void StyledFrame::paintEvent(QPaintEvent *event)
{
	Q_UNUSED(event);
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	if (state_ != 0) {
		const qreal inset = penWidth / 2.0;
		QPainterPath path;
		path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
		painter.setPen(QPen(color_, penWidth));
		painter.setBrush(Qt::NoBrush);
		painter.drawPath(path);
	}
	QStyleOption option;
	option.initFrom(this);
	style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}
