#include "dialogs/ZOZBasicInteraction.hpp"
#include "util/message-boxes.hpp"

#include <zoz-source.h>

#include <QLabel>
#include <QVBoxLayout>

ZOZBasicInteraction::ZOZBasicInteraction(QWidget *parent, ZOZSource source_)
    : QDialog(parent), source(std::move(source_))
{
	setObjectName(QStringLiteral("ZOZBasicInteraction"));
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	const char *name = source ? zoz_source_get_name(source) : nullptr;
	setWindowTitle(QTStr("Interact") + " - " + QString::fromUtf8(name ? name : ""));
	auto *layout = new QVBoxLayout(this);
	layout->addWidget(new QLabel(QString::fromUtf8(name ? name : ""), this));
	resize(400, 300);
}

ZOZBasicInteraction::~ZOZBasicInteraction() = default;
