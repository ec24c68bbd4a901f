#pragma once

#include <QSpinBox>

/* A spin box that takes the mouse wheel only while it has the keyboard focus. */
class SpinBoxIgnoreScroll : public QSpinBox {
	Q_OBJECT

public:
	explicit SpinBoxIgnoreScroll(QWidget *parent = nullptr);

protected:
	void wheelEvent(QWheelEvent *event) override;
};
