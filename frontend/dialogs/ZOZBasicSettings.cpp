/*
 * Builds a dialog whose whole content is an OK and Cancel box wired straight to QDialog's accept
 * and reject, so the result code is what tells a caller which of the two was chosen.
 */
#include "dialogs/ZOZBasicSettings.hpp"
#include "util/message-boxes.hpp"

#include <QDialogButtonBox>
#include <QVBoxLayout>

ZOZBasicSettings::ZOZBasicSettings(QWidget *parent) : QDialog(parent)
{
	setObjectName(QStringLiteral("ZOZBasicSettings"));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setWindowTitle(QTStr("Settings"));
	auto *layout = new QVBoxLayout(this);
	auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
	connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
	connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
	layout->addWidget(buttons);
	resize(800, 600);
}

ZOZBasicSettings::~ZOZBasicSettings() = default;
