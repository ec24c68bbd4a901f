#pragma once

/* The chat list's rows offered through a model and a view instead of the panel's own widget list. */

#include "tavix/records/ChatRecords.hpp"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

/* A flat list of chat records; each row hands out its record under Qt::UserRole. */
class ChatListModel : public QAbstractListModel {
	Q_OBJECT

public:
	explicit ChatListModel(QObject *parent = nullptr);

	/* Replaces the records shown. */
	void setMessages(const QList<ChatMessagePtr> &messages);

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
	QList<ChatMessagePtr> records;
};

/* Edits a row of ChatListModel with a plain chat row widget showing the row's record. */
class ChatItemDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit ChatItemDelegate(QObject *parent = nullptr);

	QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
			      const QModelIndex &index) const override;
	void setEditorData(QWidget *editor, const QModelIndex &index) const override;
	QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
