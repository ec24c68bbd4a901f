/*
 * Makes the slider's value follow the pointer. A press starts a drag and jumps to the value from
 * ValueAtCursor, moves continue the drag through MoveTo, and a release ends it. Mouse tracking is
 * on so that hovering is reported with no button held. The slider is also its own event filter,
 * which stops Up and Down before its key handling sees them.
 */
#include "components/AbsoluteSlider.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>

AbsoluteSlider::AbsoluteSlider(QWidget *parent) : SliderIgnoreScroll(parent)
{
	Init();
}

AbsoluteSlider::AbsoluteSlider(Qt::Orientation orientation, QWidget *parent) : SliderIgnoreScroll(orientation, parent)
{
	Init();
}

void AbsoluteSlider::Init()
{
	installEventFilter(this);
	setMouseTracking(true);
}

int AbsoluteSlider::ValueAtCursor(QPoint pos) const
{
	QStyleOptionSlider option;
	initStyleOption(&option);
	QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
	QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);

	int position, minPos, maxPos;
	if (orientation() == Qt::Horizontal) {
		// The pointer stands for the middle of the handle, so half a handle is cut from each end.
		// With a groove from 0 to 99 and a handle 10 wide the track runs from 5 to 95, and a
		// pointer at 50 lies 45 of 90 along it, the middle of the range.
		int half = handle.width() / 2;
		position = pos.x();
		minPos = groove.left() + half;
		maxPos = groove.right() - half + 1;
	} else {
		int half = handle.height() / 2;
		position = pos.y();
		minPos = groove.top() + half;
		maxPos = groove.bottom() - half + 1;
	}
	return QStyle::sliderValueFromPosition(minimum(), maximum(), position - minPos, maxPos - minPos,
					       option.upsideDown);
}

void AbsoluteSlider::mousePressEvent(QMouseEvent *event)
{
	/* The base's press would page towards the click; the value jumps to the pointer instead. */
	if (event->buttons() & (Qt::LeftButton | Qt::MiddleButton)) {
		dragging = true;
		// Emits sliderPressed before the jump, so its handlers still see the old value and learn
		// the new one from sliderMoved.
		setSliderDown(true);
		MoveTo(ValueAtCursor(event->position().toPoint()));
	} else {
		dragging = false;
	}
	event->accept();
}

void AbsoluteSlider::MoveTo(int value)
{
	/* While the slider is down a change of value already reports the move; an unchanged value reports it here. */
	if (value == this->value())
		emit sliderMoved(value);
	else
		setValue(value);
}

void AbsoluteSlider::mouseReleaseEvent(QMouseEvent *event)
{
	dragging = false;
	setSliderDown(false);
	event->accept();
}

void AbsoluteSlider::mouseMoveEvent(QMouseEvent *event)
{
	int value = std::clamp(ValueAtCursor(event->position().toPoint()), minimum(), maximum());
	emit absoluteSliderHovered(value);
	if (dragging)
		MoveTo(value);
	QSlider::mouseMoveEvent(event);
	event->accept();
}

bool AbsoluteSlider::eventFilter(QObject *obj, QEvent *event)
{
	if (event->type() == QEvent::KeyPress) {
		int key = static_cast<QKeyEvent *>(event)->key();
		if (key == Qt::Key_Up || key == Qt::Key_Down)
			return true;
	}
	return QSlider::eventFilter(obj, event);
}
