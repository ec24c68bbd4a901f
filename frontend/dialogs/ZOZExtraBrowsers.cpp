/*
 * Lets the user edit the studio's browser docks in a table and writes the result back in one go.
 * The model copies the docks into its rows; the delegate puts a line edit on a title or address
 * cell and stores the text straight into those rows, or into the two pending fields of the blank
 * last row. Deleted docks are remembered by index until ApplyChanges, which runs on Apply and on
 * close, passes everything to the studio and reads the rows afresh.
 */
#include "dialogs/ZOZExtraBrowsers.hpp"
#include "studio/StudioContext.hpp"
#include "util/message-boxes.hpp"

#include "ui_ZOZExtraBrowsers.h"

#include <QAction>
#include <QIcon>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QTableView>
#include <QUuid>

#include <algorithm>

/* ---- model ---- */

ExtraBrowsersModel::ExtraBrowsersModel(StudioContext &studio_, QObject *parent)
    : QAbstractTableModel(parent), studio(studio_)
{
	ReloadRows();
	// Queued, because the delete buttons are placed through the view, and the dialog gives this
	// model to the table only after this constructor returns.
	QMetaObject::invokeMethod(this, "Init", Qt::QueuedConnection);
}

QTableView *ExtraBrowsersModel::Table() const
{
	// Null when the parent is not a table; the methods that need the view then do nothing or skip
	// that step.
	return qobject_cast<QTableView *>(parent());
}

int ExtraBrowsersModel::rowCount(const QModelIndex &) const
{
	// One more than the docks: with two docks this gives 3, and row 2 is the blank entry row,
	// served from pendingTitle and pendingUrl.
	return int(rows.size()) + 1;
}

int ExtraBrowsersModel::columnCount(const QModelIndex &) const
{
	return 3;
}

QVariant ExtraBrowsersModel::data(const QModelIndex &index, int role) const
{
	if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)
		return QVariant();

	int row = index.row();
	ExtraBrowsersColumn column = ExtraBrowsersColumn(index.column());
	if (row < rows.size()) {
		if (column == ExtraBrowsersColumn::Title)
			return rows[row].title;
		if (column == ExtraBrowsersColumn::Url)
			return rows[row].url;
	} else if (row == rows.size()) {
		if (column == ExtraBrowsersColumn::Title)
			return pendingTitle;
		if (column == ExtraBrowsersColumn::Url)
			return pendingUrl;
	}
	return QVariant();
}

QVariant ExtraBrowsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
		return QVariant();

	if (ExtraBrowsersColumn(section) == ExtraBrowsersColumn::Title)
		return QTStr("ExtraBrowsers.DockName");
	if (ExtraBrowsersColumn(section) == ExtraBrowsersColumn::Url)
		return QStringLiteral("URL");
	return QVariant();
}

Qt::ItemFlags ExtraBrowsersModel::flags(const QModelIndex &index) const
{
	Qt::ItemFlags flags = QAbstractTableModel::flags(index);
	// Without the editable flag the Delete cell opens no editor when it becomes current.
	if (ExtraBrowsersColumn(index.column()) != ExtraBrowsersColumn::Delete)
		flags |= Qt::ItemIsEditable;
	return flags;
}

void ExtraBrowsersModel::ReloadRows()
{
	rows.clear();
	QStringList titles = studio.BrowserDockTitles();
	QStringList urls = studio.BrowserDockUrls();
	// Pairs the two lists and stops at the shorter one. The position becomes dockIndex, which is
	// valid only until docks are removed from the studio.
	for (qsizetype i = 0; i < titles.size() && i < urls.size(); i++)
		rows.append({int(i), titles[i], urls[i]});
}

void ExtraBrowsersModel::Init()
{
	for (int i = 0; i < rows.size(); i++)
		AttachDeleteButton(i);
}

void ExtraBrowsersModel::AttachDeleteButton(int row)
{
	QTableView *table = Table();
	if (!table)
		return;

	QModelIndex cell = index(row, int(ExtraBrowsersColumn::Delete));
	DelButton *button = new DelButton(cell);
	button->setProperty("class", "icon-trash");
	button->setIcon(QIcon(":/res/images/trash.svg"));
	button->setToolTip(QTStr("Remove"));
	button->setObjectName("extraPanelDelete");
	button->setMinimumSize(20, 20);
	connect(button, &QPushButton::clicked, this, &ExtraBrowsersModel::DeleteRow);

	table->setIndexWidget(cell, button);
	/* Only the row height: the column of the same number keeps its width. At least 20 pixels, and as high as the
	 * row's texts need: at 20 the dock's name was cut through the middle. */
	table->setRowHeight(row, std::max({20, table->verticalHeader()->defaultSectionSize(),
					   table->fontMetrics().height() + 6, button->sizeHint().height()}));
}

void ExtraBrowsersModel::DeleteRow()
{
	DelButton *button = static_cast<DelButton *>(sender());
	// The button holds a persistent index, so this is the row's present position even after rows
	// above it have gone. It is read before the removal, which invalidates that index.
	int row = button->index.row();

	QTableView *table = Table();
	if (table)
		table->setIndexWidget(button->index, nullptr);
	// Deleted later, since this slot is still running inside the button's own clicked signal.
	button->deleteLater();

	beginRemoveRows(QModelIndex(), row, row);
	int dockIndex = rows[row].dockIndex;
	rows.removeAt(row);
	// A row with -1 has no dock yet, so dropping the row is enough. Other indexes are inserted in
	// ascending order: 2 put into [1, 4] gives [1, 2, 4], the order ApplyChanges relies on.
	if (dockIndex != -1) {
		qsizetype at = 0;
		while (at < removedDockIndexes.size() && removedDockIndexes[at] < dockIndex)
			at++;
		removedDockIndexes.insert(at, dockIndex);
	}
	endRemoveRows();
}

void ExtraBrowsersModel::UpdateDock(const Row &row)
{
	studio.UpdateBrowserDock(row.dockIndex, row.title, row.url);
}

void ExtraBrowsersModel::ApplyChanges()
{
	// Updates come before the removals below, because each dockIndex refers to the studio's lists
	// as they were when the rows were loaded.
	for (const Row &row : rows) {
		if (row.dockIndex == -1) {
			QString uuid = QUuid::createUuid().toString();
			// Drops the braces and hyphens, which leaves the 32 hexadecimal digits.
			static const QRegularExpression strip("[{}-]");
			uuid.replace(strip, "");
			studio.CreateBrowserDock(row.title, row.url, uuid);
		} else {
			UpdateDock(row);
		}
	}

	// From the highest index down, so that a removal does not shift those still to come: taking
	// out 1 before 3 would move dock 3 to 2.
	for (qsizetype i = removedDockIndexes.size() - 1; i >= 0; i--) {
		studio.RemoveBrowserDock(removedDockIndexes[i]);
	}

	removedDockIndexes.clear();
	// Replaces the rows marked -1 by rows with dock indexes; otherwise pressing Apply and then
	// closing would create the new docks twice.
	ReloadRows();
}

// Steps through title and address cells in reading order: forward from the address in row 1 leads
// to the title in row 2, backward from the title in row 1 to the address in row 0. At either end
// of the table the cell stays.
void ExtraBrowsersModel::MoveCurrentCell(bool forward)
{
	QTableView *table = Table();
	if (!table)
		return;

	QModelIndex current = table->selectionModel()->currentIndex();
	int row = current.row();
	int column = current.column();

	switch (ExtraBrowsersColumn(column)) {
	case ExtraBrowsersColumn::Title:
		if (!forward) {
			if (row == 0)
				return;
			row--;
		}
		column = int(ExtraBrowsersColumn::Url);
		break;
	case ExtraBrowsersColumn::Url:
		if (forward) {
			if (row == rows.size())
				return;
			row++;
		}
		column = int(ExtraBrowsersColumn::Title);
		break;
	case ExtraBrowsersColumn::Delete:
		break;
	}

	// The table edits on a change of current cell, so this also opens the editor there.
	table->selectionModel()->setCurrentIndex(index(row, column), QItemSelectionModel::Clear);
}

/* ---- delegate ---- */

QWidget *ExtraBrowsersDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
					     const QModelIndex &index) const
{
	EditWidget *editor = new EditWidget(parent, index);
	editor->installEventFilter(const_cast<ExtraBrowsersDelegate *>(this));
	editor->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding, QSizePolicy::LineEdit));
	return editor;
}

void ExtraBrowsersDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
	QLineEdit *text = static_cast<QLineEdit *>(editor);
	// Keeps the line edit from reporting this fill as a text change, then restores the earlier
	// blocking state.
	bool blocked = text->blockSignals(true);
	text->setText(index.data().toString());
	text->blockSignals(blocked);
}

bool ExtraBrowsersDelegate::eventFilter(QObject *object, QEvent *event)
{
	EditWidget *edit = dynamic_cast<EditWidget *>(object);
	if (!edit)
		return false;

	if (event->type() == QEvent::KeyPress) {
		QKeyEvent *key = static_cast<QKeyEvent *>(event);
		switch (key->key()) {
		// Puts the stored text back first, so that a commit on losing focus stores the old value.
		// Returning false lets the key go on to its usual handling.
		case Qt::Key_Escape: {
			int row = edit->index.row();
			bool title = ExtraBrowsersColumn(edit->index.column()) == ExtraBrowsersColumn::Title;
			if (row == model->rows.size())
				edit->setText(title ? model->pendingTitle : model->pendingUrl);
			else if (row < model->rows.size())
				edit->setText(title ? model->rows[row].title : model->rows[row].url);
			return false;
		}
		case Qt::Key_Tab:
		case Qt::Key_Backtab:
		case Qt::Key_Enter:
		case Qt::Key_Return:
			CommitEditorText(edit);
			if (key->key() == Qt::Key_Tab)
				model->MoveCurrentCell(true);
			else if (key->key() == Qt::Key_Backtab)
				model->MoveCurrentCell(false);
			return true;
		default:
			return false;
		}
	}

	if (event->type() == QEvent::FocusOut) {
		CommitEditorText(edit);
		return true;
	}
	return false;
}

bool ExtraBrowsersDelegate::CommitEditorText(QLineEdit *editor)
{
	EditWidget *edit = static_cast<EditWidget *>(editor);
	int row = edit->index.row();
	ExtraBrowsersColumn column = ExtraBrowsersColumn(edit->index.column());
	bool newRow = row == model->rows.size();
	QString text = editor->text().trimmed();

	// An existing dock keeps its title or address when the text is blank; the entry row may be
	// blank while it is being filled in.
	if (!newRow && text.isEmpty())
		return false;

	if (column == ExtraBrowsersColumn::Title) {
		QString old = newRow ? model->pendingTitle : model->rows[row].title;
		// Compared with the row's own title first, so that changing "Chat" to "chat" does not
		// clash with itself. A title that another row holds, ignoring case, is refused and the old
		// text returns to the editor.
		if (text.compare(old, Qt::CaseInsensitive) != 0) {
			for (const ExtraBrowsersModel::Row &other : model->rows) {
				if (other.title.compare(text, Qt::CaseInsensitive) == 0) {
					editor->setText(old);
					return false;
				}
			}
		}
	}

	if (newRow) {
		if (column == ExtraBrowsersColumn::Title)
			model->pendingTitle = text;
		else
			model->pendingUrl = text;

		if (!model->pendingTitle.isEmpty() && !model->pendingUrl.isEmpty()) {
			int count = int(model->rows.size());
			// The filled entry row keeps its position and becomes the dock row, so the view is
			// told of a new blank row after it: with two docks, row 2 is now a dock and row 3 is
			// inserted. These calls are protected, hence the friend declaration.
			model->beginInsertRows(QModelIndex(), count + 1, count + 1);
			model->rows.append({-1, model->pendingTitle, model->pendingUrl});
			model->pendingTitle.clear();
			model->pendingUrl.clear();
			model->endInsertRows();
			model->AttachDeleteButton(count);
		}
	} else if (column == ExtraBrowsersColumn::Title) {
		model->rows[row].title = text;
	} else {
		model->rows[row].url = text;
	}

	emit commitData(editor);
	return true;
}

/* ---- dialog ---- */

ZOZExtraBrowsers::ZOZExtraBrowsers(StudioContext &studio, QWidget *parent)
    : QDialog(parent), ui(new Ui_ZOZExtraBrowsers)
{
	ui->setupUi(this);

	setAttribute(Qt::WA_DeleteOnClose);
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	model = new ExtraBrowsersModel(studio, ui->table);
	ui->table->setModel(model);
	ui->table->setItemDelegateForColumn(int(ExtraBrowsersColumn::Title), new ExtraBrowsersDelegate(model));
	ui->table->setItemDelegateForColumn(int(ExtraBrowsersColumn::Url), new ExtraBrowsersDelegate(model));
	// Sets the mode for all columns, so the exception for Delete has to follow it.
	ui->table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeMode::Stretch);
	ui->table->horizontalHeader()->setSectionResizeMode(int(ExtraBrowsersColumn::Delete),
							    QHeaderView::ResizeMode::Fixed);
	ui->table->setEditTriggers(QAbstractItemView::EditTrigger::CurrentChanged);
}

ZOZExtraBrowsers::~ZOZExtraBrowsers()
{
	/* The delegates have no parent. */
	for (ExtraBrowsersColumn column : {ExtraBrowsersColumn::Title, ExtraBrowsersColumn::Url}) {
		QAbstractItemDelegate *delegate = ui->table->itemDelegateForColumn(int(column));
		// The view lets go of the delegate before it is deleted; the table, a child of the dialog,
		// still exists here.
		ui->table->setItemDelegateForColumn(int(column), nullptr);
		delete delegate;
	}
}

QTableView *ZOZExtraBrowsers::Table() const
{
	return ui->table;
}

void ZOZExtraBrowsers::closeEvent(QCloseEvent *event)
{
	QDialog::closeEvent(event);
	// The deletion on close happens only after this event, so the model is still there.
	model->ApplyChanges();
}

void ZOZExtraBrowsers::on_apply_clicked()
{
	model->ApplyChanges();
}
