/*
 * Keeps the remux queue and the state of its entries, and supplies the delegate that edits their
 * paths. Edits arrive in setData, and refreshEntry then derives state and target from the source.
 * For a run, startProcessing turns Ready into Queued, the caller alternates takeNextPending and
 * markRunningFinished, and finishProcessing ends it. The `processing` flag decides whether the
 * insertion row is counted, and the delegate reads the entry state through the model to decide
 * which cells may be edited.
 */
#include "RemuxQueueModel.hpp"

#include "util/message-boxes.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QStyle>

RemuxQueueModel::RemuxQueueModel() : QAbstractTableModel(nullptr)
{
	// The function-local static makes the registration run once, however many models are built.
	static const int registered = qRegisterMetaType<RemuxEntryState>("RemuxEntryState");
	(void)registered;
}

int RemuxQueueModel::rowCount(const QModelIndex &parent) const
{
	/* A flat table: no row has children. */
	if (parent.isValid())
		return 0;
	return int(entries.size()) + (processing ? 0 : 1);
}

int RemuxQueueModel::columnCount(const QModelIndex &parent) const
{
	if (parent.isValid())
		return 0;
	return RemuxColumnCount;
}

QVariant RemuxQueueModel::data(const QModelIndex &index, int role) const
{
	const int row = index.row();
	if (row < 0 || row >= entries.size())
		return QVariant();
	const RemuxEntry &entry = entries[row];

	if (role == Qt::DisplayRole) {
		if (index.column() == RemuxSourceColumn)
			return entry.source;
		if (index.column() == RemuxTargetColumn)
			return entry.target;
	} else if (role == Qt::DecorationRole && index.column() == RemuxStateColumn) {
		QStyle::StandardPixmap icon;
		switch (entry.state) {
		case Running:
			icon = QStyle::SP_ArrowRight;
			break;
		case Succeeded:
			icon = QStyle::SP_DialogApplyButton;
			break;
		case SourceMissing:
			icon = QStyle::SP_MessageBoxWarning;
			break;
		case Failed:
			icon = QStyle::SP_DialogCancelButton;
			break;
		// Blank, Ready and Queued rows show no icon.
		default:
			return QVariant();
		}
		return QApplication::style()->standardIcon(icon);
	} else if (role == RemuxStateRole) {
		return entry.state;
	}
	return QVariant();
}

QVariant RemuxQueueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
		return QVariant();
	switch (section) {
	case RemuxStateColumn:
		return QString();
	case RemuxSourceColumn:
		return TranslateQStr("Remux.SourceFile");
	case RemuxTargetColumn:
		return TranslateQStr("Remux.TargetFile");
	}
	return QVariant();
}

Qt::ItemFlags RemuxQueueModel::flags(const QModelIndex &index) const
{
	Qt::ItemFlags flags = QAbstractTableModel::flags(index);
	// Flags allow a target edit on rows with an entry; the delegate's createEditor narrows this
	// further by state.
	if (index.column() == RemuxSourceColumn ||
	    (index.column() == RemuxTargetColumn && index.row() >= 0 && index.row() < entries.size()))
		flags |= Qt::ItemIsEditable;
	return flags;
}

// Two kinds of edit meet here: RemuxPathListRole carries a list of files, other roles a single
// path whose meaning depends on the column. False does not mean that nothing changed, because
// removing a row also returns false.
bool RemuxQueueModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
	const int row = index.row();
	const bool hasEntry = row >= 0 && row < entries.size();

	if (role == RemuxPathListRole) {
		QStringList list = value.toStringList();
		if (list.isEmpty()) {
			if (hasEntry) {
				beginRemoveRows(QModelIndex(), row, row);
				entries.removeAt(row);
				endRemoveRows();
			}
			return false;
		}
		if (row < 0 || row > entries.size())
			return false;
		if (hasEntry) {
			entries[row].source = list.takeFirst();
			refreshEntry(row);
		}
		if (!list.isEmpty()) {
			const int count = int(list.size());
			// On the insertion row the new entries go in front of it: with 3 entries and 2 paths,
			// rows 3 and 4 are announced and the insertion row moves to 5. On an existing entry
			// the first path has already replaced the source, and the rest are inserted above it.
			beginInsertRows(QModelIndex(), row, row + count - 1);
			for (int i = 0; i < count; i++) {
				RemuxEntry entry;
				entry.source = list[i];
				entries.insert(row + i, entry);
			}
			endInsertRows();
			for (int i = 0; i < count; i++)
				refreshEntry(row + i);
		}
		return true;
	}

	// The path may come as a plain string or as a list of one.
	const QString path = value.toStringList().size() == 1 ? value.toStringList().first() : value.toString();
	if (row == entries.size() && !processing) {
		if (path.isEmpty())
			return false;
		const int oldCount = int(entries.size());
		// The announced row is the new insertion row, not the entry: with 3 entries, row 3 turns
		// into the entry and row 4 is new, so an index held on row 3 stays on the path just
		// entered.
		beginInsertRows(QModelIndex(), oldCount + 1, oldCount + 1);
		RemuxEntry entry;
		entry.source = path;
		entries.append(entry);
		endInsertRows();
		refreshEntry(oldCount);
		return true;
	}
	// During a run the index after the last entry is not an insertion row, so it ends here as
	// well.
	if (!hasEntry)
		return false;

	if (path.isEmpty()) {
		// Emptying the source removes the entry, while an empty target is refused and the old one
		// stays.
		if (index.column() == RemuxSourceColumn) {
			beginRemoveRows(QModelIndex(), row, row);
			entries.removeAt(row);
			endRemoveRows();
		}
		return false;
	}
	if (index.column() == RemuxSourceColumn) {
		entries[row].source = path;
		refreshEntry(row);
		return true;
	}
	if (index.column() == RemuxTargetColumn) {
		// A target chosen by hand lasts until the source is refreshed, since refreshEntry proposes
		// a new one for an existing file.
		entries[row].target = path;
		emit dataChanged(index, index);
		return true;
	}
	return false;
}

// Must run after each change of a source. It normalises the separators, checks that the file
// exists and proposes a target beside it; for a missing source the target keeps its earlier value.
void RemuxQueueModel::refreshEntry(int row)
{
	RemuxEntry &entry = entries[row];
	if (entry.source.isEmpty()) {
		entry.state = Blank;
	} else {
		entry.source = QDir::toNativeSeparators(entry.source);
		const QFileInfo info(entry.source);
		entry.state = info.exists() ? Ready : SourceMissing;

		/* A source already in the target container must not be overwritten by its own copy. */
		const QString suffix = info.suffix();
		// The suffix keeps its own case: clip.mkv gives clip.mp4, clip.mp4 gives clip.remuxed.mp4
		// and clip.MOV gives clip.remuxed.MOV.
		const QString extension = suffix.contains(QLatin1String("mov"), Qt::CaseInsensitive) ||
							  suffix.contains(QLatin1String("mp4"), Qt::CaseInsensitive)
						  ? QStringLiteral(".remuxed.") + suffix
						  : QStringLiteral(".mp4");
		if (entry.state == Ready) {
			const QString name = info.fileName();
			// Cutting at the last dot keeps earlier ones, so a.b.mkv becomes a.b.mp4; a name
			// without a dot just gets the extension added.
			const int dot = name.lastIndexOf(QLatin1Char('.'));
			const QString stem = dot < 0 ? name : name.left(dot);
			entry.target = QDir::toNativeSeparators(info.path() + QLatin1Char('/') + stem + extension);
		}
		// An entry changed during a run joins that run. This has to follow the target step above,
		// which tests for Ready.
		if (entry.state == Ready && processing)
			entry.state = Queued;
	}
	emit dataChanged(index(row, 0), index(row, RemuxColumnCount - 1));
}

// Has to be asked before startProcessing, which leaves no entry in the Ready state this looks for.
QFileInfoList RemuxQueueModel::collectOverwrites() const
{
	QFileInfoList list;
	for (const RemuxEntry &entry : entries) {
		if (entry.state != Ready)
			continue;
		QFileInfo info(entry.target);
		if (info.exists())
			list.append(info);
	}
	return list;
}

void RemuxQueueModel::startProcessing()
{
	for (RemuxEntry &entry : entries)
		if (entry.state == Ready)
			entry.state = Queued;

	/* The row is still counted while its removal is announced, so views see a consistent count. */
	beginRemoveRows(QModelIndex(), int(entries.size()), int(entries.size()));
	processing = true;
	endRemoveRows();

	// Without entries the last row would be -1, which gives no valid index to report.
	if (!entries.isEmpty())
		emit dataChanged(index(0, RemuxStateColumn), index(int(entries.size()) - 1, RemuxStateColumn));
}

// Searches from the top on each call, so entries run in table order and ones queued meanwhile are
// found too. On false, `source` and `target` are left untouched.
bool RemuxQueueModel::takeNextPending(QString &source, QString &target)
{
	for (int row = 0; row < entries.size(); row++) {
		RemuxEntry &entry = entries[row];
		if (entry.state != Queued)
			continue;
		entry.state = Running;
		source = entry.source;
		target = entry.target;
		emit dataChanged(index(row, RemuxStateColumn), index(row, RemuxStateColumn));
		return true;
	}
	return false;
}

// Stops at the first Running entry, so a result must be reported before the next entry is taken;
// with two running, the upper one would get the result. Does nothing when none is running.
void RemuxQueueModel::markRunningFinished(bool success)
{
	for (int row = 0; row < entries.size(); row++) {
		RemuxEntry &entry = entries[row];
		if (entry.state != Running)
			continue;
		entry.state = success ? Succeeded : Failed;
		emit dataChanged(index(row, RemuxStateColumn), index(row, RemuxStateColumn));
		return;
	}
}

void RemuxQueueModel::finishProcessing()
{
	// Entries are still Queued here when the run ended before reaching them; they become available
	// for the next one.
	for (RemuxEntry &entry : entries)
		if (entry.state == Queued)
			entry.state = Ready;

	if (autoMode) {
		processing = false;
	} else {
		beginInsertRows(QModelIndex(), int(entries.size()), int(entries.size()));
		// The flag flips between the two calls because it is what makes rowCount grow by one.
		processing = false;
		endInsertRows();
	}

	if (!entries.isEmpty())
		emit dataChanged(index(0, RemuxStateColumn), index(int(entries.size()) - 1, RemuxStateColumn));
}

bool RemuxQueueModel::hasSucceeded() const
{
	for (const RemuxEntry &entry : entries)
		if (entry.state == Succeeded)
			return true;
	return false;
}

bool RemuxQueueModel::hasFailed() const
{
	for (const RemuxEntry &entry : entries)
		if (entry.state == Failed)
			return true;
	return false;
}

QStringList RemuxQueueModel::missingSources() const
{
	QStringList list;
	for (const RemuxEntry &entry : entries)
		if (entry.state == SourceMissing)
			list.append(entry.source);
	return list;
}

void RemuxQueueModel::removeSucceeded()
{
	// Going from the bottom up keeps the rows still to be visited at their index after a removal.
	for (int row = int(entries.size()) - 1; row >= 0; row--) {
		if (entries[row].state != Succeeded)
			continue;
		beginRemoveRows(QModelIndex(), row, row);
		entries.removeAt(row);
		endRemoveRows();
	}
}

void RemuxQueueModel::removeAll()
{
	// An empty list would announce the range 0 to -1, which is not a valid removal.
	if (entries.isEmpty())
		return;
	beginRemoveRows(QModelIndex(), 0, int(entries.size()) - 1);
	entries.clear();
	endRemoveRows();
}

/* ---- path editor ---- */

static const char *const RemuxFilePattern = "(*.mp4 *.flv *.mov *.mkv *.ts *.m3u8)";

// Values set with EditRole take the single-path way through setData; those set with
// RemuxPathListRole take the list way, where several files become several rows.
RemuxEntryPathItemDelegate::RemuxEntryPathItemDelegate(bool isTarget_, const QString &defaultPath)
    : PathItemDelegate(isTarget_ ? int(Qt::EditRole) : int(RemuxPathListRole), true), isTarget(isTarget_),
      startPath(defaultPath)
{
}

// For the insertion row the model returns an invalid QVariant, whose toInt() is 0, the value of
// Blank. That row therefore behaves like a blank entry: its source can be edited and there is
// nothing to clear.
static RemuxEntryState RowState(const QModelIndex &index)
{
	return static_cast<RemuxEntryState>(index.sibling(index.row(), RemuxStateColumn).data(RemuxStateRole).toInt());
}

QWidget *RemuxEntryPathItemDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
						  const QModelIndex &index) const
{
	const RemuxEntryState state = RowState(index);
	// This leaves targets editable in Ready, and sources in Blank, Ready, SourceMissing and
	// Failed. A null editor means the cell does not open.
	if (state == Queued || state == Running || (isTarget && state != Ready) || (!isTarget && state == Succeeded))
		return nullptr;
	return PathItemDelegate::createEditor(parent, option, index);
}

bool RemuxEntryPathItemDelegate::clearable(const QModelIndex &index) const
{
	return !isTarget && RowState(index) != Blank;
}

void RemuxEntryPathItemDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
	PathItemDelegate::initStyleOption(option, index);
	if (isTarget && RowState(index) != Ready)
		option->backgroundBrush = QBrush(option->palette.color(QPalette::Disabled, QPalette::Window));
}

QStringList RemuxEntryPathItemDelegate::browse(QWidget *container, const QString &text) const
{
	const QString current = text.isEmpty() ? startPath : text;
	const QString pattern = QString::fromLatin1(RemuxFilePattern);
	if (isTarget) {
		const QString path =
			QFileDialog::getSaveFileName(container, TranslateQStr("Remux.SelectTarget"), current, pattern);
		// A cancelled dialog returns an empty string; it must become an empty list, as a list
		// holding "" would count as one chosen path.
		return path.isEmpty() ? QStringList() : QStringList{path};
	}
	return QFileDialog::getOpenFileNames(container, TranslateQStr("Remux.SelectRecording"), current,
					     TranslateQStr("Remux.ZOZRecording") + QLatin1Char(' ') + pattern);
}
