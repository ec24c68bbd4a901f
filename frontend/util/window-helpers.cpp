#include "window-helpers.hpp"

#include <QWidget>

void SetWindowAlwaysOnTop(QWidget *window, bool onTop)
{
	if (!window || IsWindowAlwaysOnTop(window) == onTop)
		return;

	/* Changing window flags hides the window; show it again where it was, without taking the focus. */
	bool visible = window->isVisible();
	QRect geometry = window->geometry();
	bool showWithoutActivating = window->testAttribute(Qt::WA_ShowWithoutActivating);

	window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
	window->setGeometry(geometry);
	if (visible) {
		window->setAttribute(Qt::WA_ShowWithoutActivating, true);
		window->show();
		window->setAttribute(Qt::WA_ShowWithoutActivating, showWithoutActivating);
	}
}

bool IsWindowAlwaysOnTop(QWidget *window)
{
	return window && (window->windowFlags() & Qt::WindowStaysOnTopHint);
}
