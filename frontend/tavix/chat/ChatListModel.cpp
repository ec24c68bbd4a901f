/*
 * Hands chat records to a Qt view: the model keeps the list and gives out one record per row, and
 * the delegate reads that record back to fill a chat row widget used as the row's editor. Both
 * sides must agree on Qt::UserRole, since data answers every other role with an empty value.
 */
#include "tavix/chat/ChatListModel.hpp"

#include "tavix/chat/ChatRows.hpp"

ChatListModel::ChatListModel(QObject *parent) : QAbstractListModel(parent) {}

void ChatListModel::setMessages(const QList<ChatMessagePtr> &messages)
{
	beginResetModel();
	records = messages;
	endResetModel();
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
	// A valid parent is itself a row, and rows have no children.
	return parent.isValid() ? 0 : int(records.size());
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
	if (!index.isValid() || role != Qt::UserRole || index.row() < 0 || index.row() >= records.size())
		return {};
	return QVariant::fromValue(records.at(index.row()));
}

ChatItemDelegate::ChatItemDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

QWidget *ChatItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const
{
	auto *row = new ChatItemWidget(parent);
	row->setMessage(index.data(Qt::UserRole).value<ChatMessagePtr>());
	return row;
}

void ChatItemDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
	if (auto *row = qobject_cast<ChatItemWidget *>(editor))
		row->setMessage(index.data(Qt::UserRole).value<ChatMessagePtr>());
}

QSize ChatItemDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
	return QSize(300, 80);
}
