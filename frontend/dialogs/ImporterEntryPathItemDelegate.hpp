#pragma once

#include "components/PathItemDelegate.hpp"

/* The editor of the import table's Path cells: a browse button for collection files and, on rows with a path, a
 * button that removes the row. */
class ImporterEntryPathItemDelegate : public PathItemDelegate {
	Q_OBJECT

public:
	ImporterEntryPathItemDelegate();

protected:
	QStringList browse(QWidget *container, const QString &text) const override;
	bool clearable(const QModelIndex &index) const override;
};
