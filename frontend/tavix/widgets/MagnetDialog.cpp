/*
 * Turns the dialog's own mouse events into moves and resizes, using the zone and frame arithmetic
 * of FrameLess. A left press records the border zone and, inside the border, the pointer's offset
 * in the window; later moves act on that state until the release clears the pressed and dragging
 * flags. With no left press active, a move only picks the cursor. Dragging goes through
 * snapPosition, resizing does not.
 */
#include "MagnetDialog.hpp"

#include "FrameLess.hpp"

#include <QMouseEvent>
#include <QRubberBand>

#include <cstdlib>

MagnetDialog::MagnetDialog()
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), rubberBand(new QRubberBand(QRubberBand::Rectangle, this))
{
	setStyleSheet(QStringLiteral("background-color: white; border: 1px solid black;"));
	/* Hover moves reach mouseMoveEvent only with tracking on; they set the resize cursor. */
	setMouseTracking(true);
}

void MagnetDialog::setSnapWidgets(const QList<QWidget *> &widgets)
{
	snapWidgets.clear();
	for (QWidget *widget : widgets)
		snapWidgets.append(widget);
}

/* One axis: the far edge first (right onto left, then right onto right), else the near edge (left onto right, then
 * left onto left). */
static int SnapAxis(int start, int size, int otherStart, int otherEnd, int distance)
{
	// The far edge is the last pixel inside, as in QRect::right(). With start 100, size 50 and
	// otherStart 160, far is 149, 11 pixels away, so a distance of 15 gives 160 - 50 = 110.
	const int near = start, far = start + size - 1;
	int result = start;
	if (std::abs(far - otherStart) <= distance)
		result = otherStart - size;
	// Not an else: a match here replaces the result of the test above.
	if (std::abs(far - otherEnd) <= distance)
		result = otherEnd - size;
	else if (std::abs(near - otherEnd) <= distance)
		result = otherEnd;
	else if (std::abs(near - otherStart) <= distance)
		result = otherStart;
	return result;
}

QPoint MagnetDialog::snapPosition(const QPoint &proposed) const
{
	for (const QPointer<QWidget> &widget : snapWidgets) {
		if (!widget || widget->isHidden())
			continue;
		// Global coordinates, the same space as the proposed position.
		const QRect other(widget->mapToGlobal(QPoint(0, 0)), widget->size());
		const QPoint snapped(SnapAxis(proposed.x(), width(), other.left(), other.right(), snap),
				     SnapAxis(proposed.y(), height(), other.top(), other.bottom(), snap));
		// A widget that leaves the position unchanged does not end the search; the next one is
		// tried.
		if (snapped != proposed)
			return snapped;
	}
	return proposed;
}

void MagnetDialog::updateCursorShape(const QPoint &globalPos)
{
	if (isFullScreen() || isMaximized()) {
		if (cursorChanged) {
			unsetCursor();
			cursorChanged = false;
		}
		return;
	}
	if (leftPressed)
		return;

	moveEdges = FrameLess::edgeAt(globalPos, frameGeometry(), borderWidth);
	Qt::CursorShape shape;
	cursorChanged = FrameLess::cursorFor(moveEdges, shape);
	if (cursorChanged)
		setCursor(shape);
	else
		unsetCursor();
}

void MagnetDialog::mousePressEvent(QMouseEvent *event)
{
	if (event->button() != Qt::LeftButton) {
		QDialog::mousePressEvent(event);
		return;
	}
	const QPoint global = event->globalPosition().toPoint();
	const QRect frame = FrameLess::frameAtPress(event, this);
	leftPressed = true;
	pressEdges = FrameLess::edgeAt(global, frame, borderWidth);
	if (pressEdges != FrameLess::None)
		rubberBand->setGeometry(frame);

	if (!isMaximized() && rect().marginsRemoved(QMargins(borderWidth, borderWidth, borderWidth, borderWidth))
				      .contains(event->position().toPoint())) {
		dragging = true;
		// Kept for the whole drag: the pointer minus this offset is the top-left proposed to
		// snapPosition.
		dragOffset = global - frame.topLeft();
	}
	event->accept();
}

void MagnetDialog::mouseReleaseEvent(QMouseEvent *event)
{
	if (event->button() == Qt::LeftButton) {
		leftPressed = false;
		dragging = false;
	}
	QDialog::mouseReleaseEvent(event);
}

void MagnetDialog::resizeFrom(const QPoint &global)
{
	// The rubber band's geometry serves as the store for the last frame, so each motion resizes
	// from the previous result.
	const QRect resized = FrameLess::resizedFrame(pressEdges, rubberBand->geometry(), global, minimumSize());
	setGeometry(resized);
	rubberBand->setGeometry(resized);
}

void MagnetDialog::mouseMoveEvent(QMouseEvent *event)
{
	const QPoint global = event->globalPosition().toPoint();
	if (!leftPressed) {
		updateCursorShape(global);
		event->accept();
		return;
	}
	if (dragging)
		move(snapPosition(global - dragOffset));
	if (pressEdges != FrameLess::None)
		resizeFrom(global);
	event->accept();
}
