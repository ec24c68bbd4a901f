/*
 * Keeps a text edit as tall as its wrapped text by setting a fixed height after each text change
 * and resize.
 */
#include "AutoHeightTextEdit.hpp"

#include <QAbstractTextDocumentLayout>

AutoHeightTextEdit::AutoHeightTextEdit(QWidget *parent) : QTextEdit(parent)
{
	setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
	setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
	setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
	connect(this, &QTextEdit::textChanged, this, [this]() { updateHeight(); });
	updateHeight();
}

void AutoHeightTextEdit::resizeEvent(QResizeEvent *event)
{
	QTextEdit::resizeEvent(event);
	updateHeight();
}

void AutoHeightTextEdit::updateHeight()
{
	// The wrap width comes first, because the document's height depends on it.
	document()->setTextWidth(viewport()->width());
	setFixedHeight(int(document()->size().height()) + 10);
}
