#pragma once

#include <QObject>

class QWidget;

/* Keeps the mouse wheel for scrolling a page: over a spin box, combo box or slider that does not have the keyboard
 * focus, the wheel scrolls the scroll area around the control instead of changing its value. A control with the
 * focus (clicked or reached with Tab) keeps the wheel. */
class WheelScrollFilter : public QObject {
	Q_OBJECT

public:
	/* Watches `root` and every widget inside it, also those added later; the filter is a child of `root`. */
	static WheelScrollFilter *Install(QWidget *root);

protected:
	bool eventFilter(QObject *watched, QEvent *event) override;

private:
	explicit WheelScrollFilter(QObject *parent) : QObject(parent) {}
	void Watch(QWidget *widget);
};
