/*
 * Draws twelve rounded capsules in a circle, fading from the first to the last, and turns them by
 * a timer. Starting, stopping and timer ticks change the timer id or the angle; paintCapsules
 * reads both, for the screen and for the image from which reshape cuts the window mask. A timer id
 * of -1 means stopped, and then nothing is drawn unless displayedWhenStopped is set. Showing the
 * window, or moving or resizing it while visible, renews the backdrop painted under the capsules.
 */
#include "QProgressIndicator.hpp"
#include "tavix/widgets/PaintedRegion.hpp"
#include "util/window-helpers.hpp"

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QTimerEvent>

QProgressIndicator::QProgressIndicator(QWidget *parent) : QWidget(parent)
{
	static const char *const names[12] = {"#FF2A7B", "#FF3576", "#FF4071", "#FF4B6C", "#FF5667", "#FF6162",
					      "#FF6C5D", "#FF7758", "#FF8253", "#FF8D4E", "#FF9849", "#FFB135"};
	for (size_t i = 0; i < colors.size(); i++)
		colors[i] = QColor(QString::fromLatin1(names[i]));

	setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
	setAttribute(Qt::WA_TranslucentBackground);
	// Closing deletes the object, so a plain pointer kept by a caller dangles after close().
	setAttribute(Qt::WA_DeleteOnClose);
	setAutoFillBackground(true);
	setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
	setFocusPolicy(Qt::NoFocus);
	resize(sizeHint());
	// A hidden widget gets its resize event only once it is shown, so the first mask is cut here.
	reshape();
}

void QProgressIndicator::redraw()
{
	reshape();
	update();
}

void QProgressIndicator::reshape()
{
	/* Every pixel a capsule covers, even faintly, belongs to the window; an empty mask would be no mask at all, so
	 * drawing nothing leaves one pixel outside the window. */
	QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
	picture.fill(Qt::transparent);
	{
		// The inner block ends the painter before the image is moved from.
		QPainter painter(&picture);
		paintCapsules(painter);
	}
	const QRegion covered = PaintedRegion(std::move(picture));
	setMask(covered.isEmpty() ? QRegion(-1, -1, 1, 1) : covered);
}

void QProgressIndicator::takeBackdrop()
{
	/* Without a compositing manager nothing blends the faint capsules and their soft edges over the page below:
	 * the window paints what the page shows there itself, under them. */
	backdrop = QPixmap();
	QWidget *page = parentWidget();
	if (!isWindow() || !page || !page->isVisible() || TranslucentWindowsSupported())
		return;
	backdrop = page->grab(QRect(page->mapFromGlobal(geometry().topLeft()), size()));
}

void QProgressIndicator::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	reshape();
	if (isVisible())
		takeBackdrop();
}

void QProgressIndicator::moveEvent(QMoveEvent *event)
{
	QWidget::moveEvent(event);
	if (isVisible())
		takeBackdrop();
}

void QProgressIndicator::showEvent(QShowEvent *event)
{
	takeBackdrop();
	QWidget::showEvent(event);
}

void QProgressIndicator::startAnimation()
{
	if (timerId != -1)
		return;
	angle_ = 0;
	timerId = startTimer(50, Qt::CoarseTimer);
	// The mask must be cut again, not just the picture repainted: while stopped it may have
	// covered no capsule at all.
	redraw();
}

void QProgressIndicator::stopAnimation()
{
	if (timerId != -1)
		killTimer(timerId);
	timerId = -1;
	redraw();
}

void QProgressIndicator::setAnimationDelay(int delay)
{
	const bool animating = timerId != -1;
	if (animating)
		killTimer(timerId);
	delay_ = delay;
	// The restarted timer has a new id, while the angle is kept, so the turn goes on from where it
	// was.
	timerId = animating ? startTimer(50, Qt::CoarseTimer) : -1;
}

void QProgressIndicator::setDisplayedWhenStopped(bool state)
{
	displayedWhenStopped = state;
	redraw();
}

void QProgressIndicator::setColor(const QColor &color)
{
	colors[0] = color;
	redraw();
}

void QProgressIndicator::timerEvent(QTimerEvent *event)
{
	if (event->timerId() != timerId) {
		QWidget::timerEvent(event);
		return;
	}
	/* A step moves each capsule to its neighbour's place: the window's shape stays, only the picture changes. */
	angle_ = (angle_ + 30) % 360;
	update();
}

void QProgressIndicator::paintEvent(QPaintEvent *event)
{
	Q_UNUSED(event);
	QPainter painter(this);
	if (!backdrop.isNull() && (timerId != -1 || displayedWhenStopped))
		painter.drawPixmap(0, 0, backdrop);
	paintCapsules(painter);
}

void QProgressIndicator::paintCapsules(QPainter &painter) const
{
	if (timerId == -1 && !displayedWhenStopped)
		return;

	const int side = qMin(width(), height());
	const int s = side - 1;
	// At 80 by 80, s is 79, outerRadius 39 and innerRadius 15, so a capsule is 24 high and
	// int(5.52) = 5 wide.
	const int outerRadius = int(s * 0.5);
	const int innerRadius = int(s * 0.5 * 0.38);
	const int capsuleHeight = outerRadius - innerRadius;
	const int capsuleWidth = side > 32 ? int(capsuleHeight * 0.23) : int(capsuleHeight * 0.35);
	const int capsuleRadius = capsuleWidth / 2;

	painter.setRenderHint(QPainter::Antialiasing);
	for (int i = 0; i < 12; i++) {
		QColor color = colors[size_t(i)];
		// Capsule 0 is opaque and capsule 11 has alpha 1/12; an alpha passed to setColor is
		// overwritten here.
		color.setAlphaF(1.0f - float(i) / 12.0f);
		painter.setPen(Qt::NoPen);
		painter.setBrush(color);
		painter.save();
		painter.translate(rect().center());
		// Capsule i trails the first by i steps: at angle 30, capsule 1 stands at 0 degrees.
		painter.rotate(angle_ - 30.0 * i);
		painter.drawRoundedRect(int(-capsuleWidth * 0.5), -outerRadius, capsuleWidth, capsuleHeight,
					capsuleRadius, capsuleRadius);
		painter.restore();
	}
}
