/*
 * Paints a grey ring and, over it, an arc whose length follows the stored percentage.
 */
#include "tavix/items/CircularProgressFrame.hpp"

#include <QPainter>

CircularProgressFrame::CircularProgressFrame(QWidget *parent) : QFrame(parent)
{
	setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CircularProgressFrame::setProgress(int percent)
{
	value = std::clamp(percent, 0, 100);
	update();
}

void CircularProgressFrame::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	// A 2 pixel pen reaches 1 pixel outside its outline, so the inset keeps the ring unclipped.
	const QRectF area(1, 1, width() - 2, height() - 2);
	painter.setPen(QPen(ringColor, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
	painter.drawEllipse(area);
	/* Angles are in sixteenths of a degree; a negative span runs clockwise. */
	painter.setPen(QPen(progressColor, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
	// 25 percent gives 25 * -5760 / 100 = -1440, a quarter turn.
	painter.drawArc(area, 90 * 16, value * -5760 / 100);
}
