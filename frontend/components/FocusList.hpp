#pragma once

#include <QListWidget>

/* A list that announces when it gets the keyboard focus and never offers a drop that would not move the item. */
class FocusList : public QListWidget {
	Q_OBJECT

public:
	explicit FocusList(QWidget *parent = nullptr);

signals:
	void GotFocus();

protected:
	void focusInEvent(QFocusEvent *event) override;
	void dragMoveEvent(QDragMoveEvent *event) override;
};
