#pragma once

#include <QIcon>
#include <QPushButton>

/* An on/off switch: a flat checkable 30 x 14 button whose icon follows its checked state. */
class CheckButton : public QPushButton {
	Q_OBJECT

public:
	Q_INVOKABLE CheckButton();

private:
	QIcon onIcon;
	QIcon offIcon;
};
