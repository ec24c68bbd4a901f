/*
 * Runs QLineEdit's own focus handling first, then selects the text.
 */
#include "tavix/broadcast/LineEditEx.hpp"

LineEditEx::LineEditEx(QWidget *parent) : QLineEdit(parent) {}

void LineEditEx::focusInEvent(QFocusEvent *event)
{
	QLineEdit::focusInEvent(event);
	end(false);
	selectAll();
}
