/*
 * Builds a modal QMessageBox, replaces its standard button texts with translations and returns the
 * button pressed. The public functions differ in icon and buttons and go through Run, which
 * creates the box on the stack, so it is gone when the call returns. TranslateButtons uses a table
 * that ties standard buttons to translation keys.
 */
#include "dialogs/ZOZMessageBox.hpp"
#include "util/message-boxes.hpp"

#include <QPushButton>

namespace {

struct ButtonKey {
	QMessageBox::StandardButton button;
	const char *key;
};

// A standard button without a row here keeps Qt's own text, so add one before offering a new
// button.
const ButtonKey buttonKeys[] = {
	{QMessageBox::Ok, "OK"},           {QMessageBox::Cancel, "Cancel"}, {QMessageBox::Yes, "Yes"},
	{QMessageBox::No, "No"},           {QMessageBox::Save, "Save"},     {QMessageBox::Discard, "Discard"},
	{QMessageBox::Apply, "Apply"},     {QMessageBox::Close, "Close"},   {QMessageBox::Abort, "Abort"},
	{QMessageBox::Retry, "Retry"},     {QMessageBox::Ignore, "Ignore"}, {QMessageBox::YesToAll, "YesToAll"},
	{QMessageBox::NoToAll, "NoToAll"}, {QMessageBox::Reset, "Reset"},   {QMessageBox::Help, "Help"},
};

void TranslateButtons(QMessageBox &box)
{
	for (const ButtonKey &entry : buttonKeys) {
		// button() gives null for entries the box does not contain, so the whole table can be
		// tried on any box.
		if (QAbstractButton *button = box.button(entry.button))
			button->setText(QTStr(entry.key));
	}
}

QMessageBox::StandardButton Run(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
				QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
	QMessageBox box(icon, title, text, buttons, parent);
	if (defaultButton != QMessageBox::NoButton)
		box.setDefaultButton(defaultButton);
	TranslateButtons(box);
	box.exec();
	QAbstractButton *clicked = box.clickedButton();
	// Mapped by button identity, so the translated text plays no part in the result; no clicked
	// button gives NoButton.
	return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

} // namespace

QMessageBox::StandardButton ZOZMessageBox::question(QWidget *parent, const QString &title, const QString &text,
						    QMessageBox::StandardButtons buttons,
						    QMessageBox::StandardButton defaultButton)
{
	return Run(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

void ZOZMessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
	Run(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void ZOZMessageBox::warning(QWidget *parent, const QString &title, const QString &text)
{
	Run(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void ZOZMessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
	Run(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}
