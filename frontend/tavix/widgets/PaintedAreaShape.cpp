#include "tavix/widgets/PaintedAreaShape.hpp"
#include "tavix/widgets/PaintedRegion.hpp"

#include <QEvent>
#include <QImage>
#include <QWidget>

PaintedAreaShape::PaintedAreaShape(QWidget *shaped) : QObject(shaped), window(shaped)
{
	pending.setSingleShot(true);
	pending.setInterval(0);
	connect(&pending, &QTimer::timeout, this, &PaintedAreaShape::apply);
	window->installEventFilter(this);
	setShape(QRegion());
}

void PaintedAreaShape::setShape(const QRegion &area)
{
	painted = area;
	/* An empty mask is no mask at all (the whole window would show): a pixel outside the window shapes it to
	 * nothing instead. */
	window->setMask(area.isEmpty() ? QRegion(-1, -1, 1, 1) : area);
}

void PaintedAreaShape::watch(QWidget *part)
{
	/* Parts come and go (a list's rows): the ones deleted since are forgotten. */
	parts.removeIf([](const QPointer<QWidget> &known) { return known.isNull(); });
	if (!part || parts.contains(part))
		return;
	parts << part;
	part->installEventFilter(this);
	schedule();
}

void PaintedAreaShape::schedule()
{
	pending.start();
}

bool PaintedAreaShape::eventFilter(QObject *watched, QEvent *event)
{
	switch (event->type()) {
	case QEvent::Move:
		/* A window moving on the screen keeps its shape. */
		if (watched != window)
			schedule();
		break;
	case QEvent::Resize:
	case QEvent::Show:
	case QEvent::Hide:
	case QEvent::LayoutRequest:
		schedule();
		break;
	default:
		break;
	}
	return QObject::eventFilter(watched, event);
}

void PaintedAreaShape::apply()
{
	pending.stop();
	QRegion area;
	const QRect bounds = window->rect();
	for (const QPointer<QWidget> &part : parts) {
		if (!part || part->isHidden() || !part->isVisibleTo(window) || part->size().isEmpty())
			continue;
		/* What the part paints, its children included, on a clear image: every pixel it covers, even faintly,
		 * belongs to the shape. */
		QImage image(part->size(), QImage::Format_ARGB32_Premultiplied);
		image.fill(Qt::transparent);
		part->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
		QRegion covered = PaintedRegion(std::move(image));
		if (covered.isEmpty())
			continue;
		covered.translate(part->mapTo(window, QPoint(0, 0)));
		area += covered.intersected(bounds);
	}
	if (area != painted)
		setShape(area);
}
