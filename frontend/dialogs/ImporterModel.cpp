/*
 * Holds the list of files to import and turns edits into rows. Paths enter through setData, which
 * changes the list and then has recheckRow derive program, name and empty state from the new path;
 * data and flags read the result back for the view. The input row has no element in `entries`: its
 * index equals entries.size(), so code that indexes the list has to rule that row out first.
 */
#include "ImporterModel.hpp"

#include "importers/Importer.hpp"
#include "util/message-boxes.hpp"

int ImporterModel::rowCount(const QModelIndex &) const
{
	return entries.size() + 1;
}

int ImporterModel::columnCount(const QModelIndex &) const
{
	return 4;
}

QVariant ImporterModel::data(const QModelIndex &index, int role) const
{
	int row = index.row();
	if (row < 0 || row >= rowCount())
		return QVariant();
	if (row == entries.size())
		return role == IsEmptyRole ? QVariant(true) : QVariant();

	const ImporterEntry &entry = entries[row];
	if (role == IsEmptyRole)
		return entry.empty;
	switch (index.column()) {
	case 0:
		// An entry without a program shows unchecked even while its `selected` is true.
		if (role == Qt::CheckStateRole)
			return !entry.program.isEmpty() && entry.selected ? Qt::Checked : Qt::Unchecked;
		break;
	case 1:
		if (role == Qt::DisplayRole || role == Qt::EditRole)
			return entry.name;
		break;
	case 2:
		if (role == Qt::DisplayRole)
			return entry.path;
		break;
	case 3:
		if (role == Qt::DisplayRole)
			return entry.program;
		break;
	}
	return QVariant();
}

Qt::ItemFlags ImporterModel::flags(const QModelIndex &index) const
{
	Qt::ItemFlags flags = QAbstractTableModel::flags(index);
	bool entryRow = index.row() < entries.size();
	// On the input row the path column alone becomes editable, since nothing exists yet to tick or
	// rename.
	if (index.column() == 0 && entryRow)
		flags |= Qt::ItemIsUserCheckable;
	else if (index.column() == 1 && entryRow)
		flags |= Qt::ItemIsEditable;
	else if (index.column() == 2)
		flags |= Qt::ItemIsEditable;
	return flags;
}

QVariant ImporterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
		return QVariant();
	switch (section) {
	case 1:
		return QTStr("Name");
	case 2:
		return QTStr("Importer.Path");
	case 3:
		return QTStr("Importer.Program");
	}
	return QVariant();
}

// Recomputes what depends on the path, so a name typed by hand is replaced whenever the path is
// set. An empty path blanks the entry but keeps its row.
void ImporterModel::recheckRow(int row)
{
	ImporterEntry &entry = entries[row];
	if (entry.path.isEmpty()) {
		entry.program.clear();
		entry.name.clear();
		entry.selected = false;
		entry.empty = true;
	} else {
		entry.empty = false;
		std::string path = entry.path.toStdString();
		std::string program = FindProgramForFile(path);
		// The stored program is the translated text, while the name lookup below needs the
		// untranslated string.
		entry.program = QTStr(program.c_str());
		entry.name = QString::fromStdString(CollectionNameForProgram(path, program));
	}
	emit dataChanged(index(row, 0), index(row, 3));
}

bool ImporterModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
	int row = index.row();
	bool inputRow = row == entries.size();
	if (row < 0 || row > entries.size())
		return true;

	if (role == PathListRole) {
		QStringList paths = value.toStringList();
		if (paths.isEmpty()) {
			if (!inputRow) {
				beginRemoveRows(QModelIndex(), row, row);
				entries.removeAt(row);
				endRemoveRows();
			}
		} else if (!inputRow) {
			entries[row].path = paths.takeFirst();
			recheckRow(row);
			if (!paths.isEmpty()) {
				// The extra paths go in above the edited entry: with a, b, c set on row 2, a is
				// written to row 2, b and c are inserted at 2 and 3, and a ends up at 4.
				beginInsertRows(QModelIndex(), row, row + paths.size() - 1);
				for (int i = 0; i < paths.size(); i++)
					entries.insert(row + i,
						       ImporterEntry{paths[i], QString(), QString(), true, false});
				endInsertRows();
				// Rechecking waits for endInsertRows because recheckRow emits dataChanged, which
				// may only name rows the views already know.
				for (int i = 0; i < paths.size(); i++)
					recheckRow(row + i);
			}
		} else {
			/* The input row becomes the first new entry and the rows announced are the ones after it: an
			 * index kept on the input row (the open path editor's) stays on the entry it made instead of
			 * moving down to the new input row, where a second commit would add the path again. */
			int first = entries.size();
			beginInsertRows(QModelIndex(), first + 1, first + paths.size());
			for (const QString &path : paths)
				entries.append(ImporterEntry{path, QString(), QString(), true, false});
			endInsertRows();
			for (int i = first; i < entries.size(); i++)
				recheckRow(i);
		}
	} else if (inputRow) {
		QStringList list = value.toStringList();
		QString path = list.size() == 1 ? list.first() : value.toString();
		if (!path.isEmpty()) {
			beginInsertRows(QModelIndex(), row + 1, row + 1);
			// A path set with AutoPathRole comes in unticked; with another role it starts ticked.
			entries.append(ImporterEntry{path, QString(), QString(), role != AutoPathRole, false});
			endInsertRows();
			recheckRow(row);
		}
	} else {
		switch (index.column()) {
		case 0:
			entries[row].selected =
				value.toInt() == Qt::Checked || (value.typeId() == QMetaType::Bool && value.toBool());
			break;
		case 1:
			entries[row].name = value.toString();
			break;
		case 2:
			entries[row].path = value.toString();
			recheckRow(row);
			break;
		}
	}

	emit dataChanged(index, index);
	return true;
}
