#include "QProgressIndicator.hpp"

#include <QPainter>

QProgressIndicator::QProgressIndicator(QWidget *parent) : QWidget(parent)
{
	setAttribute(Qt::WA_TransparentForMouseEvents);
	setFocusPolicy(Qt::NoFocus);
	resize(sizeHint());
}

void QProgressIndicator::startAnimation()
{
	if (timerId != -1)
		return;
	angle_ = 0;
	timerId = startTimer(50, Qt::CoarseTimer);
}

void QProgressIndicator::stopAnimation()
{
	if (timerId != -1)
		killTimer(timerId);
	timerId = -1;
	update();
}

void QProgressIndicator::timerEvent(QTimerEvent *event)
{
	Q_UNUSED(event);
	angle_ = (angle_ + 30) % 360;
	update();
}

void QProgressIndicator::paintEvent(QPaintEvent *event)
{
	Q_UNUSED(event);
	if (timerId == -1)
		return;
	const int side = qMin(width(), height());
	const qreal outer = side * 0.5;
	const qreal inner = outer * 0.38;
	const qreal capsuleWidth = outer * 0.16;
	QPainter painter(this);
	painter.setRenderHint(QPainter::Antialiasing);
	painter.translate(rect().center());
	for (int spoke = 0; spoke < 12; spoke++) {
		QColor colour = palette().color(QPalette::WindowText);
		colour.setAlphaF(1.0 - spoke / 12.0);
		painter.save();
		painter.rotate(angle_ - spoke * 30.0);
		painter.setPen(Qt::NoPen);
		painter.setBrush(colour);
		painter.drawRoundedRect(QRectF(-capsuleWidth / 2, -outer, capsuleWidth, outer - inner),
					capsuleWidth / 2, capsuleWidth / 2);
		painter.restore();
	}
}
