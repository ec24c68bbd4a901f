#pragma once

#include <QStyledItemDelegate>

/* The editor of the import table's Path cells: a line edit, a browse button and, on rows with a path, a button that
 * removes the row. Chosen or cleared path lists reach the model through the editor's "pathList" property. */
class ImporterEntryPathItemDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit ImporterEntryPathItemDelegate(QObject *parent = nullptr) : QStyledItemDelegate(parent) {}

	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
	QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
			      const QModelIndex &index) const override;
	void setEditorData(QWidget *editor, const QModelIndex &index) const override;
	void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private slots:
	void updateText();

private:
	void browsePaths(QWidget *container) const;
	void clearPaths(QWidget *container) const;

	const char *pathListProperty = "pathList";
};
