#pragma once

#include <QLabel>

/* A one-line label that cuts its text with "..." on the right when it is too narrow; text() stays the full text. */
class ElidedLabel : public QLabel {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ElidedLabel(QWidget *parent = nullptr);

	/* The text as last painted (the full text until the label has been painted once). */
	QString elidedText() const { return elided; }

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	QString elided;
	QString cachedText;
};
