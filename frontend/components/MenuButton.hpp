#pragma once

#include <QPointer>
#include <QPushButton>

class QMenu;

/* A push button with a menu of its own: a press within the drop-down zone at its right-hand edge, Space or Down opens
 * the menu at once (on the press, not the release); Return clicks without opening it; anything else acts as a push
 * button. */
class MenuButton : public QPushButton {
public:
	explicit MenuButton(QWidget *parent = nullptr);

	/* Gives the button its menu; the button takes ownership (null removes it). */
	void SetButtonMenu(QMenu *menu);
	/* The button's menu (borrowed), or null. */
	QMenu *ButtonMenu() const { return buttonMenu; }
	/* Opens the menu below the button; nothing without a menu. */
	void OpenMenu();

	/* Width in pixels of the drop-down zone at the right-hand edge. */
	static constexpr int arrowWidth = 30;

protected:
	void keyPressEvent(QKeyEvent *event) override;
	void mousePressEvent(QMouseEvent *event) override;

private:
	QPointer<QMenu> buttonMenu;
};
