#pragma once

#include <QPlainTextEdit>

/* A plain-text editor that keeps runs of spaces and, by default, uses the system's fixed-pitch font. */
class ZOZPlainTextEdit : public QPlainTextEdit {
	Q_OBJECT

public:
	explicit ZOZPlainTextEdit(QWidget *parent = nullptr, bool monospace = true);
};
