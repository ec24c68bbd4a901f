#pragma once

#include <QLabel>

/* A label that reports every mouse press on it. */
class ClickableLabel : public QLabel {
	Q_OBJECT

public:
	explicit ClickableLabel(QWidget *parent = nullptr);

signals:
	void clicked();

protected:
	void mousePressEvent(QMouseEvent *event) override;
};
