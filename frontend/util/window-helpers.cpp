/*
 * These helpers change or read the on-top flag, place and translucency support of Qt windows,
 * going down to xcb for the one question Qt is not asked here. They share no state: each call
 * works from the widget it is given or from the running application. Changing the flag hides and
 * reshows the window, so the current flag is read first and an unchanged one ends the call.
 */
#include "window-helpers.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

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
		// The caller's own setting returns once show() has used the temporary one, so later shows
		// activate the window as before.
		window->setAttribute(Qt::WA_ShowWithoutActivating, showWithoutActivating);
	}
}

bool IsWindowAlwaysOnTop(QWidget *window)
{
	return window && (window->windowFlags() & Qt::WindowStaysOnTopHint);
}

bool TranslucentWindowsSupported()
{
	if (QGuiApplication::platformName() != QLatin1String("xcb"))
		return true;
	auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
	if (!x11)
		return true;
	xcb_connection_t *connection = x11->connection();
	if (!connection)
		return true;

	/* A compositing manager owns the selection _NET_WM_CM_S<screen> of the screen it composites. */
	int screen = 0;
	char *host = nullptr;
	int display = 0;
	// The host string is allocated only when parsing succeeds. A display of ":0.1" gives screen 1
	// and so the name _NET_WM_CM_S1.
	if (xcb_parse_display(nullptr, &host, &display, &screen))
		free(host);
	const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
	// The 1 asks for an existing atom only: a name that no client has interned comes back as
	// XCB_ATOM_NONE, so nobody can own that selection.
	xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
		connection, xcb_intern_atom(connection, 1, (uint16_t)name.size(), name.c_str()), nullptr);
	if (!atom)
		return false;
	const xcb_atom_t selection = atom->atom;
	free(atom);
	if (selection == XCB_ATOM_NONE)
		return false;
	xcb_get_selection_owner_reply_t *owner =
		xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr);
	const bool owned = owner && owner->owner != XCB_NONE;
	free(owner);
	return owned;
}

void ReassertWindowPlace(QWidget *window, int delayMs)
{
	if (!window)
		return;
	QPointer<QWidget> target(window);
	// With `window` as its context, the timer does not fire once the window is destroyed.
	QTimer::singleShot(delayMs, window, [target]() {
		if (!target || !target->isWindow() || !target->isVisible() ||
		    QGuiApplication::mouseButtons() != Qt::NoButton)
			return;
		const QPoint place = target->pos();
		target->move(place + QPoint(1, 0));
		target->move(place);
	});
}

QRect ScreenRectHeldBy(QWidget *widget)
{
	QWidget *top = widget->window();
	return QRect(top->geometry().topLeft() + widget->mapTo(top, QPoint(0, 0)), widget->size());
}
