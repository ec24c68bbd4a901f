/*
 * Shows the widget that the caller's factory makes for a page, in a window that deletes itself
 * once closed. Without a factory or a widget the constructor returns before show(). Both accept()
 * and reject() delete the widget before the base class finishes the dialog.
 */
#include "dialogs/ZOZWhatsNew.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ZOZWhatsNew::ZOZWhatsNew(QWidget *parent, const std::string &url, const WhatsNewWidgetFactory &factory)
    : QDialog(parent)
{
	if (!factory)
		return;

	setWindowTitle("What's New");
	setAttribute(Qt::WA_DeleteOnClose, true);
	resize(700, 600);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	QWidget *widget = factory(QString::fromStdString(url));
	if (!widget)
		return;
	cefWidget = widget;

	// The factory returns a plain QWidget, so the signal is looked up by name at run time; a
	// widget without it keeps the fixed title.
	if (widget->metaObject()->indexOfSignal("titleChanged(QString)") >= 0)
		connect(widget, SIGNAL(titleChanged(QString)), this, SLOT(setWindowTitle(QString)));

	auto *close = new QPushButton(QCoreApplication::translate("ZOZWhatsNew", "Close"));
	connect(close, &QAbstractButton::clicked, this, &ZOZWhatsNew::accept);

	auto *buttons = new QHBoxLayout();
	buttons->addStretch();
	buttons->addWidget(close);
	buttons->addStretch();

	auto *layout = new QVBoxLayout(this);
	layout->addWidget(widget);
	layout->addLayout(buttons);

	show();
}

void ZOZWhatsNew::accept()
{
	delete cefWidget.data();
	QDialog::accept();
}

void ZOZWhatsNew::reject()
{
	delete cefWidget.data();
	QDialog::reject();
}
