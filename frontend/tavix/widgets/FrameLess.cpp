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
	cursorChanged = true;
	switch (moveEdges) {
	case Top:
	case Bottom:
		target->setCursor(Qt::SizeVerCursor);
		break;
	case Left:
	case Right:
		target->setCursor(Qt::SizeHorCursor);
		break;
	case TopLeft:
	case BottomRight:
		target->setCursor(Qt::SizeFDiagCursor);
		break;
	case TopRight:
	case BottomLeft:
		target->setCursor(Qt::SizeBDiagCursor);
		break;
	case None:
		target->unsetCursor();
		cursorChanged = false;
		break;
	}
}

void FrameLess::mousePress(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton)
		return;

	leftPressed = true;
	pressEdges = edgeAt(event->globalPosition().toPoint(), target->frameGeometry(), border);
	if (pressEdges != None)
		rubberBand->setGeometry(target->frameGeometry());

	const QPoint local = event->position().toPoint();
	if (!target->isMaximized() &&
	    target->rect().marginsRemoved(QMargins(border, border, border, border)).contains(local)) {
		dragging = true;
		dragStart = local;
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

	/* A double click on the title maximises the window between the press and the release. */
	if (dragging && !target->isMaximized())
		target->move(target->frameGeometry().topLeft() + (event->position().toPoint() - dragStart));

	if (pressEdges == None)
		return;

	QRect band = rubberBand->geometry();
	int left = band.left(), top = band.top(), right = band.right(), bottom = band.bottom();
	switch (pressEdges) {
	case Left:
		left = global.x();
		break;
	case Right:
		right = global.x();
		break;
	case Top:
		top = global.y();
		break;
	case Bottom:
		bottom = global.y();
		break;
	case TopLeft:
		top = global.y();
		left = global.x();
		break;
	case TopRight:
		top = global.y();
		right = global.x();
		break;
	case BottomLeft:
		bottom = global.y();
		left = global.x();
		break;
	case BottomRight:
		bottom = global.y();
		right = global.x();
		break;
	case None:
		break;
	}

	/* Below the minimum the moving left or top edge stays where it is, so the opposite edge never gets pushed;
	 * both axes are checked, or a corner drag past both minimums would slide the window. */
	const QRect current = target->frameGeometry();
	if (right - left + 1 < target->minimumWidth())
		left = current.left();
	if (bottom - top + 1 < target->minimumHeight())
		top = current.top();

	const QRect resized(QPoint(left, top), QPoint(right, bottom));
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
