/*
 * Runs modal message boxes whose buttons carry captions from tr(). The question box walks a fixed
 * table, which decides both which buttons can appear and the order they are added in; the three
 * notice boxes share one helper and differ only in their icon.
 */
#include "components/ZOZMessageBox.hpp"

#include <QPushButton>

namespace {

struct ButtonKey {
	QMessageBox::StandardButton button;
	// Untranslated source text: QT_TR_NOOP only marks it for translation, and tr() looks it up
	// when a box is built.
	const char *key;
};

/* The buttons a question may offer, in the order they are added; others are left out. */
const ButtonKey questionButtons[] = {
	{QMessageBox::Ok, QT_TR_NOOP("OK")},         {QMessageBox::Open, QT_TR_NOOP("Open")},
	{QMessageBox::Save, QT_TR_NOOP("Save")},     {QMessageBox::Cancel, QT_TR_NOOP("Cancel")},
	{QMessageBox::Close, QT_TR_NOOP("Close")},   {QMessageBox::Discard, QT_TR_NOOP("Discard")},
	{QMessageBox::Apply, QT_TR_NOOP("Apply")},   {QMessageBox::Reset, QT_TR_NOOP("Reset")},
	{QMessageBox::Yes, QT_TR_NOOP("Yes")},       {QMessageBox::No, QT_TR_NOOP("No")},
	{QMessageBox::Abort, QT_TR_NOOP("Abort")},   {QMessageBox::Retry, QT_TR_NOOP("Retry")},
	{QMessageBox::Ignore, QT_TR_NOOP("Ignore")},
};

void ShowWithOk(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text)
{
	QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
	// Added by text and role instead of as a standard button, so the caption is the program's own.
	box.addButton(ZOZMessageBox::tr("OK"), QMessageBox::AcceptRole);
	box.exec();
}

} // namespace

QMessageBox::StandardButton ZOZMessageBox::question(QWidget *parent, const QString &title, const QString &text,
						    QMessageBox::StandardButtons buttons,
						    QMessageBox::StandardButton defaultButton)
{
	QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
	bool defaultAdded = false;
	for (const ButtonKey &entry : questionButtons) {
		if (!(buttons & entry.button))
			continue;
		box.addButton(entry.button)->setText(tr(entry.key));
		defaultAdded = defaultAdded || entry.button == defaultButton;
	}
	// Set only if that button was really added; the default argument, NoButton, never is.
	if (defaultAdded)
		box.setDefaultButton(defaultButton);
	box.exec();
	QAbstractButton *clicked = box.clickedButton();
	// Escape counts as a click on the box's escape button, such as Cancel, if Qt finds one.
	return clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
}

void ZOZMessageBox::information(QWidget *parent, const QString &title, const QString &text)
{
	ShowWithOk(QMessageBox::Information, parent, title, text);
}

void ZOZMessageBox::warning(QWidget *parent, const QString &title, const QString &text)
{
	ShowWithOk(QMessageBox::Warning, parent, title, text);
}

void ZOZMessageBox::critical(QWidget *parent, const QString &title, const QString &text)
{
	ShowWithOk(QMessageBox::Critical, parent, title, text);
}
