/*
 * Lets the user type or pick one line of text. The line edit is where the value lives: the file
 * browser writes its pick there and GetText reads it back. Callers run exec first and check for an
 * empty text themselves, since OK accepts one.
 */
#include "properties/EditableItemDialog.hpp"

#include "properties/PropertyDialogs.hpp"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

EditableItemDialog::EditableItemDialog(QWidget *parent, const QString &text, bool browse, const char *filter_)
    : QDialog(parent), filter(QString::fromUtf8(filter_ ? filter_ : ""))
{
	auto *topLayout = new QHBoxLayout();
	auto *mainLayout = new QVBoxLayout(this);

	edit = new QLineEdit();
	edit->setText(text);
	topLayout->addWidget(edit);
	topLayout->setAlignment(edit, Qt::AlignVCenter);

	if (browse) {
		auto *browseButton = new QPushButton(tr("Browse"));
		browseButton->setProperty("class", "btn-tool");
		topLayout->addWidget(browseButton);
		topLayout->setAlignment(browseButton, Qt::AlignVCenter);
		connect(browseButton, &QPushButton::clicked, this, &EditableItemDialog::OpenBrowser);
	}

	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
	buttons->setCenterButtons(true);
	connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

	mainLayout->addLayout(topLayout);
	mainLayout->addWidget(buttons);
	resize(400, 80);
}

QString EditableItemDialog::GetText() const
{
	return edit->text();
}

void EditableItemDialog::OpenBrowser()
{
	// Start in the folder of the current text, so /a/b.png opens /a. A cancelled picker returns an
	// empty path, which leaves the text as it was.
	QString folder = QFileInfo(edit->text()).absoluteDir().path();
	QString path = GetPropertyDialogs().getOpenFileName(this, tr("Browse"), folder, filter);
	if (!path.isEmpty())
		edit->setText(path);
}
