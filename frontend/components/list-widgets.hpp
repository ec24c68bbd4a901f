#pragma once

class QListWidget;

/* Empties `list`: clears the current item and selection, deletes every row's item widget, then the items. */
void ClearListWidgetItems(QListWidget *list);
