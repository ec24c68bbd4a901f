/*
 * Empties a list widget, freeing row widgets while their items can still find them.
 */
#include "components/list-widgets.hpp"

#include <QListWidget>

void ClearListWidgetItems(QListWidget *list)
{
	list->setCurrentItem(nullptr, QItemSelectionModel::Clear);

	for (int row = 0; row < list->count(); row++)
		delete list->itemWidget(list->item(row));

	list->clear();
}
