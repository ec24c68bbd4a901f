/*
 * Builds the common top of an item dialog, a panel with a title and close button, and returns the
 * parts for the caller to extend.
 */
#include "tavix/items/ItemCommon.hpp"

#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QVBoxLayout>

ItemPanel buildItemPanel(QDialog *dialog, QSize size, const QString &title)
{
	initItemResources();
	dialog->setWindowTitle(QStringLiteral("Dialog"));
	ItemPanel panel;
	panel.central = MakePanelWindow(dialog, size, "centralframe");
	panel.column = new QVBoxLayout(panel.central);
	panel.header = new QHBoxLayout();
	panel.title = plainLabel(panel.central, "lbTitle", itemFont(700, 16));
	panel.title->setText(title);
	// The button is created without a connection; the caller has to link its click to closing the
	// dialog.
	panel.close = new QPushButton(panel.central);
	panel.close->setObjectName(QStringLiteral("bntClose"));
	panel.close->setIcon(QIcon(QStringLiteral(":/tavix/svg/window_ic_close.svg")));
	panel.header->addWidget(panel.title, 0, Qt::AlignLeft);
	panel.header->addWidget(panel.close, 0, Qt::AlignRight);
	panel.column->addLayout(panel.header);
	return panel;
}
