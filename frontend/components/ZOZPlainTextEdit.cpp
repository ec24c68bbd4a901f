/*
 * Applies the system's fixed-pitch font through a widget style sheet built from its family and
 * point size, unless `monospace` is false.
 */
#include "ZOZPlainTextEdit.hpp"

#include <QFontDatabase>

ZOZPlainTextEdit::ZOZPlainTextEdit(QWidget *parent, bool monospace) : QPlainTextEdit(parent)
{
	document()->setDefaultStyleSheet(QStringLiteral("font { white-space: pre; }"));
	if (!monospace)
		return;
	QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
	setStyleSheet(QStringLiteral("font-family: %1; font-size: %2pt;").arg(fixed.family()).arg(fixed.pointSize()));
}
