/*
 * Picks collection files for the import table's path cells and asks the model which rows hold
 * something to clear.
 */
#include "ImporterEntryPathItemDelegate.hpp"

#include "ImporterModel.hpp"
#include "util/message-boxes.hpp"

#include <QFileDialog>

ImporterEntryPathItemDelegate::ImporterEntryPathItemDelegate() : PathItemDelegate(PathListRole, true) {}

QStringList ImporterEntryPathItemDelegate::browse(QWidget *container, const QString &text) const
{
	const QString filter = QTStr("Importer.Collection") + " (*.json *.bpres *.xml *.xconfig)";
	return QFileDialog::getOpenFileNames(container, QTStr("Importer.SelectCollection"), text, filter);
}

bool ImporterEntryPathItemDelegate::clearable(const QModelIndex &index) const
{
	// The model answers IsEmptyRole before it looks at the column, and answers true for the input
	// row, which therefore cannot be cleared.
	return !index.model()->index(index.row(), 2).data(IsEmptyRole).toBool();
}
