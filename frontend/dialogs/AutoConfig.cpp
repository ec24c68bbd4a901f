#include "AutoConfig.hpp"

#include "util/message-boxes.hpp"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

AutoConfig::AutoConfig(QWidget *parent) : QDialog(parent)
{
	setWindowTitle(QTStr("AutoConfig"));
	setObjectName("AutoConfig");

	auto *layout = new QVBoxLayout(this);
	layout->addWidget(new QLabel(QTStr("AutoConfig.NotAvailable"), this));
	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
	layout->addWidget(buttons);
}
