#include "components/FocusList.hpp"

#include <QDragMoveEvent>

FocusList::FocusList(QWidget *parent) : QListWidget(parent) {}

void FocusList::focusInEvent(QFocusEvent *event)
{
	QListWidget::focusInEvent(event);
	emit GotFocus();
}

void FocusList::dragMoveEvent(QDragMoveEvent *event)
{
	QListWidgetItem *target = itemAt(event->position().toPoint());
	int targetRow = target ? row(target) : -1;
	int current = currentRow();
	/* Right below itself, or below the list when already last: the drop would leave the order as it is. */
	if (targetRow == current + 1 || (current == count() - 1 && targetRow == -1)) {
		event->ignore();
		return;
	}
	QListWidget::dragMoveEvent(event);
}
