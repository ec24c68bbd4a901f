#include "ZOZImporter.hpp"

#include "util/message-boxes.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

ZOZImporter::ZOZImporter(QWidget *parent) : QDialog(parent)
{
	setWindowTitle(QTStr("Importer"));
	setObjectName("ZOZImporter");

	auto *layout = new QVBoxLayout(this);
	layout->addWidget(new QLabel(QTStr("Importer.NothingToImport"), this));
	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
	layout->addWidget(buttons);
}
