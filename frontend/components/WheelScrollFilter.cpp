#include "WheelScrollFilter.hpp"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

/* The controls whose value the wheel changes; a scroll bar only scrolls, so it keeps the wheel. */
static bool TakesWheel(const QWidget *widget)
{
	if (qobject_cast<const QScrollBar *>(widget))
		return false;
	return qobject_cast<const QAbstractSpinBox *>(widget) || qobject_cast<const QComboBox *>(widget) ||
	       qobject_cast<const QAbstractSlider *>(widget);
}

/* The control `widget` is or lies in (a spin box's text field, for one). */
static QWidget *ControlOf(QWidget *widget)
{
	for (QWidget *at = widget; at; at = at->parentWidget()) {
		if (TakesWheel(at))
			return at;
		if (at->isWindow())
			break;
	}
	return nullptr;
}

/* The scroll area whose page holds `control`, if any. */
static QAbstractScrollArea *PageAround(QWidget *control)
{
	for (QWidget *parent = control->parentWidget(); parent; parent = parent->parentWidget()) {
		if (auto *area = qobject_cast<QAbstractScrollArea *>(parent)) {
			if (area->viewport()->isAncestorOf(control))
				return area;
		}
		if (parent->isWindow())
			break;
	}
	return nullptr;
}

WheelScrollFilter *WheelScrollFilter::Install(QWidget *root)
{
	auto *filter = new WheelScrollFilter(root);
	filter->Watch(root);
	for (QWidget *child : root->findChildren<QWidget *>())
		filter->Watch(child);
	return filter;
}

void WheelScrollFilter::Watch(QWidget *widget)
{
	/* A control that took the focus from the wheel itself would keep the wheel from the first notch on. */
	if (widget->focusPolicy() == Qt::WheelFocus && ControlOf(widget))
		widget->setFocusPolicy(Qt::StrongFocus);
	widget->removeEventFilter(this);
	widget->installEventFilter(this);
}

bool WheelScrollFilter::eventFilter(QObject *watched, QEvent *event)
{
	if (event->type() == QEvent::ChildPolished) {
		/* Pages build rows later (encoder properties, audio devices): they are watched once built, before they
		 * first show. */
		auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child());
		if (child) {
			Watch(child);
			for (QWidget *inner : child->findChildren<QWidget *>())
				Watch(inner);
		}
		return false;
	}
	if (event->type() != QEvent::Wheel || !watched->isWidgetType())
		return false;

	auto *widget = static_cast<QWidget *>(watched);
	if (!TakesWheel(widget) || widget->hasFocus())
		return false;

	/* Taken here, so that it goes neither into the control nor up to the page a second time. */
	event->accept();
	QAbstractScrollArea *area = PageAround(widget);
	if (!area)
		return true;
	auto *wheel = static_cast<QWheelEvent *>(event);
	QWidget *viewport = area->viewport();
	QWheelEvent forwarded(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(),
			      wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
			      wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
	QCoreApplication::sendEvent(viewport, &forwarded);
	return true;
}
