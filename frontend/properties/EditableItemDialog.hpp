#pragma once

#include <QDialog>

class QLineEdit;

/* Asks for the text of one editable-list entry, with an optional file browser. */
class EditableItemDialog : public QDialog {
public:
	EditableItemDialog(QWidget *parent, const QString &text, bool browse, const char *filter = nullptr);

	/* The text typed. */
	QString GetText() const;

private:
	void OpenBrowser();

	QLineEdit *edit;
	QString filter;
};
