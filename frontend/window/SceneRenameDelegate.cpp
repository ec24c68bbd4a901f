#include "SceneRenameDelegate.hpp"

#include <QKeyEvent>
#include <QLineEdit>

SceneRenameDelegate::SceneRenameDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void SceneRenameDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
	QStyledItemDelegate::setEditorData(editor, index);
	if (auto *edit = qobject_cast<QLineEdit *>(editor))
		edit->selectAll();
}

bool SceneRenameDelegate::eventFilter(QObject *editor, QEvent *event)
{
	if (event->type() == QEvent::KeyPress) {
		auto *key = static_cast<QKeyEvent *>(event);
		switch (key->key()) {
		case Qt::Key_Escape:
			/* The closed editor's text is still applied as the name: undo every edit, not only the last,
			 * so a cancelled rename changes nothing. */
			if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
				while (edit->isUndoAvailable())
					edit->undo();
			}
			break;
		case Qt::Key_Tab:
		case Qt::Key_Backtab:
			return false;
		default:
			break;
		}
	}
	return QStyledItemDelegate::eventFilter(editor, event);
}
