#pragma once

#include <QStyledItemDelegate>

/* In-place renaming of scenes-list entries: the whole name starts selected, Escape brings the name back. */
class SceneRenameDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit SceneRenameDelegate(QObject *parent);

	void setEditorData(QWidget *editor, const QModelIndex &index) const override;

protected:
	bool eventFilter(QObject *editor, QEvent *event) override;
};
