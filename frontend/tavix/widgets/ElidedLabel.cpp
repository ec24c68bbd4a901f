#include "ElidedLabel.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent) {}

void ElidedLabel::setElideMode(Qt::TextElideMode elideMode)
{
	if (mode == elideMode)
		return;
	mode = elideMode;
	cachedText.clear();
	update();
}

void ElidedLabel::setCutPart(int from, int length)
{
	if (partFrom == from && partLength == length)
		return;
	partFrom = from;
	partLength = length;
	cachedText.clear();
	update();
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
	QLabel::resizeEvent(event);
	cachedText.clear();
}

/* The elided form is computed only when the text or the width changed, not on every paint. */
void ElidedLabel::paintEvent(QPaintEvent *event)
{
	Q_UNUSED(event);
	if (text() != cachedText) {
		cachedText = text();
		const QFontMetrics metrics = fontMetrics();
		elided = metrics.elidedText(cachedText, mode, width(), Qt::TextShowMnemonic);
		if (elided != cachedText && partFrom >= 0 && partLength > 0 &&
		    partFrom + partLength <= cachedText.size()) {
			/* The sentence around the part stays whole; the part (a path) keeps its end, the file's name.
			 */
			const QString before = cachedText.left(partFrom);
			const QString after = cachedText.mid(partFrom + partLength);
			const int room = width() - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
			if (room >= 4 * metrics.horizontalAdvance(QChar(0x2026)))
				elided = before +
					 metrics.elidedText(cachedText.mid(partFrom, partLength), Qt::ElideLeft, room) +
					 after;
		}
		if (!cachedText.isEmpty()) {
			/* A character outside the basic plane takes two code units; never measure half of it. */
			const int firstLength = cachedText.at(0).isHighSurrogate() && cachedText.size() > 1 ? 2 : 1;
			setMinimumWidth(
				metrics.horizontalAdvance(cachedText.left(firstLength) + QStringLiteral("...")) + 1);
		}
	}

	QPainter painter(this);
	drawFrame(&painter);
	QStyleOption option;
	option.initFrom(this);
	style()->drawItemText(&painter, contentsRect(), alignment(), option.palette, isEnabled(), elided,
			      foregroundRole());
}
