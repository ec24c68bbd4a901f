#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPushButton>
#include <QStyledItemDelegate>

#include <memory>

class StudioContext;
class Ui_ZOZExtraBrowsers;
class QTableView;

/* Columns of the browser docks table. */
enum class ExtraBrowsersColumn : int {
	Title = 0,
	Url = 1,
	Delete = 2,
};

/* The browser docks as rows, plus an empty last row for a new dock; edits stay pending until ApplyChanges. */
class ExtraBrowsersModel : public QAbstractTableModel {
	Q_OBJECT
	friend class ExtraBrowsersDelegate;

public:
	struct Row {
		int dockIndex; /* index in the studio's browser dock lists, -1 for a new row */
		QString title;
		QString url;
	};

	/* Builds the rows from the browser docks of `studio`; `parent` is the table. */
	ExtraBrowsersModel(StudioContext &studio, QObject *parent = nullptr);

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	int columnCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;
	QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;

	/* Rebuilds the rows from the studio's lists without a model reset. */
	void ReloadRows();
	/* Places a delete button in the row's Delete cell. */
	void AttachDeleteButton(int row);
	/* Applies the row's title and address to its dock. */
	void UpdateDock(const Row &row);
	/* Creates new docks, updates edited ones and removes deleted ones (last index first). */
	void ApplyChanges();
	/* Moves the table's current cell to the next (or previous) editable cell. */
	void MoveCurrentCell(bool forward);

	QList<Row> rows;
	QList<int> removedDockIndexes;
	QString pendingTitle;
	QString pendingUrl;

public slots:
	void Init();

private slots:
	void DeleteRow();

private:
	QTableView *Table() const;

	StudioContext &studio;
};

/* Line-edit editing of the title and address cells with Tab, Backtab, Enter and Escape. */
class ExtraBrowsersDelegate : public QStyledItemDelegate {
	Q_OBJECT

public:
	explicit ExtraBrowsersDelegate(ExtraBrowsersModel *model) : QStyledItemDelegate(nullptr), model(model) {}

	QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
			      const QModelIndex &index) const override;
	void setEditorData(QWidget *editor, const QModelIndex &index) const override;
	bool eventFilter(QObject *object, QEvent *event) override;

	/* Stores the editor's trimmed text in the model; false when it was refused. */
	bool CommitEditorText(QLineEdit *editor);

private:
	ExtraBrowsersModel *model;
};

/* The editor of one cell. */
class EditWidget : public QLineEdit {
public:
	EditWidget(QWidget *parent, QModelIndex index) : QLineEdit(parent), index(index) {}
	QPersistentModelIndex index;
};

/* The trash button of one row. */
class DelButton : public QPushButton {
public:
	explicit DelButton(QModelIndex index) : QPushButton(), index(index) {}
	QPersistentModelIndex index;
};

/* Editor of the custom browser docks; deletes itself on close, applying pending changes. */
class ZOZExtraBrowsers : public QDialog {
	Q_OBJECT

public:
	ZOZExtraBrowsers(StudioContext &studio, QWidget *parent);
	~ZOZExtraBrowsers() override;

	/* The table model (borrowed). */
	ExtraBrowsersModel *Model() const { return model; }
	/* The table view (borrowed). */
	QTableView *Table() const;

protected:
	void closeEvent(QCloseEvent *event) override;

public slots:
	void on_apply_clicked();

private:
	std::unique_ptr<Ui_ZOZExtraBrowsers> ui;
	ExtraBrowsersModel *model;
};
