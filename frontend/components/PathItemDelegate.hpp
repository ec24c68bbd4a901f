#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

class QLineEdit;

/* The editor of a table's path cells: a line edit named "text", a "..." button that opens a file dialog and, where the
 * cell allows it, an "X" clear button. Paths the buttons choose or clear reach the model through the editor's
 * "pathList" property; typed text reaches it under the edit role. */
class PathItemDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
			      const QModelIndex &index) const override;
	void setEditorData(QWidget *editor, const QModelIndex &index) const override;
	void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
	void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
	/* A path list goes to the model under `pathListRole`. With `commitOnEditingFinished` the typed text is
	 * committed as soon as the line edit finishes editing, otherwise only when the view commits the editor. */
	PathItemDelegate(int pathListRole, bool commitOnEditingFinished);

	/* Asks for paths with a file dialog on `container`, starting from the line edit's `text`; empty when cancelled.
	 */
	virtual QStringList browse(QWidget *container, const QString &text) const = 0;
	/* Whether the editor of `index` has the clear button. */
	virtual bool clearable(const QModelIndex &index) const = 0;
	/* The clear button's action; by default it commits an empty path list. */
	virtual void clear(QWidget *container) const;

	/* The editor's property that carries a path list to setModelData. */
	static constexpr const char *PathListProperty = "pathList";

	/* Stores `paths` in the editor `container` and commits it. */
	void commitPaths(QWidget *container, const QStringList &paths) const;
	/* The line edit of the editor `container`, null if it has none. */
	static QLineEdit *lineEdit(QWidget *container);

private:
	int pathListRole;
	bool commitOnEditingFinished;
};
