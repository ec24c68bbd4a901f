#include "FrameLess.hpp"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

FrameLess::FrameLess(QWidget *target_, Qt::WindowFlags flags)
    : target(target_), rubberBand(std::make_unique<QRubberBand>(QRubberBand::Rectangle))
{
	target->setMouseTracking(true);
	target->setWindowFlags(flags);
	target->setAttribute(Qt::WA_Hover);
	target->installEventFilter(this);
	connect(target, &QObject::destroyed, this, [this]() { delete this; });
}

FrameLess::~FrameLess() = default;

/* Zones in the order they win when several hold; every bound is inclusive. The left zone reaches `border` pixels
 * outside the window, the top zone does not. */
FrameLess::Edge FrameLess::edgeAt(const QPoint &pos, const QRect &frame, int border)
{
	const int px = pos.x(), py = pos.y();
	const int x = frame.x(), y = frame.y(), w = frame.width(), h = frame.height(), b = border;
	auto within = [](int v, int low, int high) { return low <= v && v <= high; };

	const bool middleX = within(px, x + b, x + w - b);
	const bool middleY = within(py, y + b, y + h - b);
	const bool leftX = within(px, x, x + b);
	const bool rightX = within(px, x + w - b, x + w);
	const bool topY = within(py, y, y + b);
	const bool bottomY = within(py, y + h - b, y + h);

	if (within(px, x - b, x + b) && middleY)
		return Left;
	if (rightX && middleY)
		return Right;
	if (middleX && bottomY)
		return Bottom;
	if (middleX && topY)
		return Top;
	if (leftX && bottomY)
		return BottomLeft;
	if (rightX && bottomY)
		return BottomRight;
	if (rightX && topY)
		return TopRight;
	if (leftX && topY)
		return TopLeft;
	return None;
}

bool FrameLess::cursorFor(Edge edge, Qt::CursorShape &shape)
{
	switch (edge) {
	case Top:
	case Bottom:
		shape = Qt::SizeVerCursor;
		return true;
	case Left:
	case Right:
		shape = Qt::SizeHorCursor;
		return true;
	case TopLeft:
	case BottomRight:
		shape = Qt::SizeFDiagCursor;
		return true;
	case TopRight:
	case BottomLeft:
		shape = Qt::SizeBDiagCursor;
		return true;
	case None:
		break;
	}
	return false;
}

QRect FrameLess::resizedFrame(Edge pressed, const QRect &band, const QPoint &pos, const QSize &minimum)
{
	int left = band.left(), top = band.top(), right = band.right(), bottom = band.bottom();
	if (pressed & (Left | TopLeft | BottomLeft))
		left = pos.x();
	if (pressed & (Right | TopRight | BottomRight))
		right = pos.x();
	if (pressed & (Top | TopLeft | TopRight))
		top = pos.y();
	if (pressed & (Bottom | BottomLeft | BottomRight))
		bottom = pos.y();
	if (right - left + 1 < minimum.width())
		left = band.left();
	if (bottom - top + 1 < minimum.height())
		top = band.top();
	return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect FrameLess::frameAtPress(const QMouseEvent *event, const QWidget *window)
{
	return QRect(event->globalPosition().toPoint() - event->position().toPoint(), window->frameGeometry().size());
}

void FrameLess::updateCursorShape(const QPoint &globalPos)
{
	if (target->isFullScreen() || target->isMaximized()) {
		if (cursorChanged) {
			target->unsetCursor();
			cursorChanged = false;
		}
		return;
	}
	if (leftPressed)
		return;

	moveEdges = edgeAt(globalPos, target->frameGeometry(), border);
	Qt::CursorShape shape;
	cursorChanged = cursorFor(moveEdges, shape);
	if (cursorChanged)
		target->setCursor(shape);
	else
		target->unsetCursor();
}

void FrameLess::mousePress(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton)
		return;

	leftPressed = true;
	const QPoint global = event->globalPosition().toPoint();
	const QPoint local = event->position().toPoint();
	const QRect frame = frameAtPress(event, target);
	pressEdges = edgeAt(global, frame, border);
	if (pressEdges != None)
		rubberBand->setGeometry(frame);

	if (!target->isMaximized() &&
	    target->rect().marginsRemoved(QMargins(border, border, border, border)).contains(local)) {
		dragging = true;
		dragStart = global;
		dragOrigin = frame.topLeft();
	}
}

void FrameLess::mouseMove(QMouseEvent *event)
{
	const QPoint global = event->globalPosition().toPoint();
	/* A release that happened outside the window never reached us: without the button there is no drag. */
	if (!leftPressed || !(event->buttons() & Qt::LeftButton)) {
		leftPressed = false;
		dragging = false;
		updateCursorShape(global);
		return;
	}

	/* A double click on the title maximises the window between the press and the release. The move follows the
	 * pointer on the screen: a motion's own position is relative to where the window was when it happened, which
	 * on a busy machine is not yet where the last move put it. */
	if (dragging && !target->isMaximized())
		target->move(dragOrigin + (global - dragStart));

	if (pressEdges == None)
		return;

	const QRect resized = resizedFrame(pressEdges, rubberBand->geometry(), global, target->minimumSize());
	target->setGeometry(resized);
	rubberBand->setGeometry(resized);
}

bool FrameLess::eventFilter(QObject *watched, QEvent *event)
{
	if (watched != target)
		return QObject::eventFilter(watched, event);

	switch (event->type()) {
	case QEvent::MouseButtonPress:
		mousePress(static_cast<QMouseEvent *>(event));
		return true;
	case QEvent::MouseButtonRelease:
		if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
			leftPressed = false;
			dragging = false;
		}
		return true;
	case QEvent::MouseMove:
		mouseMove(static_cast<QMouseEvent *>(event));
		return true;
	case QEvent::HoverMove:
		updateCursorShape(target->mapToGlobal(static_cast<QHoverEvent *>(event)->position().toPoint()));
		return true;
	case QEvent::Leave:
		if (!leftPressed)
			target->unsetCursor();
		return true;
	case QEvent::KeyPress: {
		const int key = static_cast<QKeyEvent *>(event)->key();
		if (key == Qt::Key_Return || key == Qt::Key_Enter)
			return true;
		break;
	}
	default:
		break;
	}
	/* Every other key and event goes on as usual, so text entry and Escape keep working in the window. */
	return target->eventFilter(watched, event);
}
