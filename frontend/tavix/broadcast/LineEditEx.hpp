#pragma once

#include <QLineEdit>

/* A line edit that selects its whole text whenever it takes the focus, so the next key replaces it. */
class LineEditEx : public QLineEdit {
	Q_OBJECT

public:
	explicit LineEditEx(QWidget *parent = nullptr);

protected:
	void focusInEvent(QFocusEvent *event) override;
};
