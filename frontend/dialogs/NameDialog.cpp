/*
 * Asks for one line of text in a blocking prompt. The constructor builds the widgets and wires the
 * buttons; RequestName makes a dialog on the stack, adapts those widgets to the call, runs it and
 * copies the text out after an accept.
 */
#include "NameDialog.hpp"

#include "app/ZOZApp.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/text-utils.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

NameDialog::NameDialog(QWidget *parent) : QDialog(parent)
{
	shortcutFilter.reset(CreateShortcutFilter());
	installEventFilter(shortcutFilter.get());

	setModal(true);
	// setModal alone gives application modality; this narrows the block to the parent's window
	// chain.
	setWindowModality(Qt::WindowModal);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setFixedWidth(555);
	setMinimumHeight(100);

	QVBoxLayout *layout = new QVBoxLayout(this);

	label = new QLabel(this);
	label->setText(QStringLiteral("Set Text"));
	layout->addWidget(label);

	userText = new QLineEdit(this);
	layout->addWidget(userText);

	checkBox = new QCheckBox(this);
	layout->addWidget(checkBox);

	QDialogButtonBox *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
	buttons->setCenterButtons(true);
	layout->addWidget(buttons);

	connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

/* The filter must outlive the dialog's use of it; it is removed before the unique_ptr frees it. */
NameDialog::~NameDialog()
{
	removeEventFilter(shortcutFilter.get());
}

bool NameDialog::RequestName(QWidget *parent, const QString &title, const QString &text, std::string &userTextInput,
			     const QString &initialText)
{
	NameDialog dialog(parent);
	dialog.setWindowTitle(title);
	dialog.checkBox->setHidden(true);
	dialog.label->setText(text);
	// The limit also cuts an initial text that is longer than 170 characters.
	dialog.userText->setMaxLength(170);
	dialog.userText->setText(initialText);
	dialog.userText->selectAll();

	if (dialog.exec() != DialogCode::Accepted)
		return false;

	userTextInput = dialog.userText->text().toStdString();
	// Confirming an empty line still returns true with an empty string, so callers must check for
	// that themselves.
	StripSpacesAndTabs(userTextInput);
	return true;
}
