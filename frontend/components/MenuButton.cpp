/*
 * Routes presses and keys to OpenMenu, which pops the menu up at the button's bottom-left corner;
 * without a menu both handlers leave the event to QPushButton.
 */
#include "MenuButton.hpp"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

MenuButton::MenuButton(QWidget *parent) : QPushButton(parent) {}

void MenuButton::SetButtonMenu(QMenu *menu)
{
	if (buttonMenu && buttonMenu != menu)
		buttonMenu->deleteLater();
	buttonMenu = menu;
	// setParent with a parent alone would reset the window flags and embed the menu in the button.
	if (menu)
		menu->setParent(this, menu->windowFlags());
}

void MenuButton::OpenMenu()
{
	if (buttonMenu)
		buttonMenu->popup(mapToGlobal(QPoint(0, height())));
}

void MenuButton::keyPressEvent(QKeyEvent *event)
{
	if (buttonMenu) {
		switch (event->key()) {
		case Qt::Key_Space:
		case Qt::Key_Down:
			OpenMenu();
			return;
		case Qt::Key_Return:
		case Qt::Key_Enter:
			emit clicked(false);
			return;
		default:
			break;
		}
	}
	QPushButton::keyPressEvent(event);
}

void MenuButton::mousePressEvent(QMouseEvent *event)
{
	if (!buttonMenu) {
		QPushButton::mousePressEvent(event);
		return;
	}
	// At width 100 a press at x = 70 opens the menu (100 - 70 = 30); x = 69 does not.
	if (width() - event->position().x() <= arrowWidth) {
		OpenMenu();
		return;
	}
	/* Only pressed: the release then gives an ordinary click. */
	setDown(true);
}
