#pragma once

#include <QLabel>

/* A one-line label that cuts its text with "..." (on the right unless told otherwise) when it is too narrow; text()
 * stays the full text. */
class ElidedLabel : public QLabel {
	Q_OBJECT

public:
	Q_INVOKABLE explicit ElidedLabel(QWidget *parent = nullptr);

	/* Where the text is cut: Qt::ElideMiddle keeps the end of a file's path, its name. */
	void setElideMode(Qt::TextElideMode mode);
	Qt::TextElideMode elideMode() const { return mode; }
	/* The part of the text (`length` characters from `from`, a file's path in a sentence) that is cut, at its
	 * start, before the rest; a negative `from` cuts the whole text. Reset by neither setText nor setElideMode. */
	void setCutPart(int from, int length);
	/* The text as last painted (the full text until the label has been painted once). */
	QString elidedText() const { return elided; }

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;

private:
	QString elided;
	QString cachedText;
	Qt::TextElideMode mode = Qt::ElideRight;
	int partFrom = -1;
	int partLength = 0;
};
