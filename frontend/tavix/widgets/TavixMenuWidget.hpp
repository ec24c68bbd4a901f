#pragma once

#include <QWidget>

class QPushButton;

/* A small frameless tool window with a close button; it closes itself when it loses the focus. */
class TavixMenuWidget : public QWidget {
	Q_OBJECT

public:
	Q_INVOKABLE TavixMenuWidget();

signals:
	void convertToPopupRequested();
	void closeBlockRequested();

protected:
	void focusOutEvent(QFocusEvent *event) override;

private:
	QPushButton *closeButton;
};
