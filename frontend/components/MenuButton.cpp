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
	if (buttonMenu && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Menu)) {
		OpenMenu();
		return;
	}
	QPushButton::keyPressEvent(event);
}

void MenuButton::mousePressEvent(QMouseEvent *event)
{
	bool onArrow = event->position().x() >= width() - arrowWidth;
	if (buttonMenu && (event->button() == Qt::RightButton || (event->button() == Qt::LeftButton && onArrow))) {
		OpenMenu();
		return;
	}
	QPushButton::mousePressEvent(event);
}
