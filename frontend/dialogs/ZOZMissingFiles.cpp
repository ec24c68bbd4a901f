/*
 * Shows missing files in an editable table and passes the user's choices back to the store they
 * came from. The constructor copies the store into the model, one row per file in the same order.
 * Edits and folder searches go through MissingFilesModel::setData, which derives the row's state
 * and emits dataChanged, so the dialog refreshes its count. Entering a path also looks for the
 * other missing files beside it. The store hears of the choices when applyRelinks walks the rows,
 * so row i must stay file i.
 */
#include "ZOZMissingFiles.hpp"

#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"

#include <zoz.h>
#include <zoz-source.h>
#include <util/bmem.h>
#include <util/platform.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

static const char *StateKey(RelinkState state)
{
	switch (state) {
	case Found:
		return "MissingFiles.Found";
	case Replaced:
		return "MissingFiles.Replaced";
	case Cleared:
		return "MissingFiles.Cleared";
	case Missing:
		break;
	}
	return "MissingFiles.Missing";
}

/* The last path component of `path`, read as a URL so that both sides of a comparison are cut alike. */
static QString UrlFileName(const QString &path)
{
	// A path such as /a/clip%20a.mp4 gives "clip a.mp4", the same as one written with a plain
	// space.
	return QUrl(path, QUrl::TolerantMode).fileName(QUrl::FullyDecoded);
}

/* ---- model ---- */

MissingFilesModel::MissingFilesModel() : QAbstractTableModel(nullptr)
{
	warningIcon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
}

int MissingFilesModel::rowCount(const QModelIndex &parent) const
{
	/* A flat table: no row has children. */
	if (parent.isValid())
		return 0;
	return int(files.size());
}

int MissingFilesModel::columnCount(const QModelIndex &parent) const
{
	if (parent.isValid())
		return 0;
	return RelinkColumnCount;
}

// Cleared rows are left out: one Found, one Replaced, one Cleared and one Missing row give 2.
int MissingFilesModel::foundCount() const
{
	int count = 0;
	for (const MissingFileEntry &file : files)
		if (file.state == Found || file.state == Replaced)
			count++;
	return count;
}

QVariant MissingFilesModel::data(const QModelIndex &index, int role) const
{
	const int row = index.row();
	if (row < 0 || row >= files.size())
		return QVariant();
	const MissingFileEntry &file = files[row];

	switch (role) {
	case Qt::DisplayRole:
		switch (index.column()) {
		case SourceColumn:
			return file.sourceName;
		case MissingFileColumn:
			return QFileInfo(file.missingPath).fileName();
		case NewFileColumn:
			return file.newPath;
		case StateColumn:
			return TranslateQStr(StateKey(file.state));
		}
		break;
	case Qt::DecorationRole:
		if (index.column() == SourceColumn) {
			// The source found is released below once its id has been read; returning before that
			// would leak the reference. If no source has this name, the cell gets no icon.
			zoz_source_t *source = zoz_get_source_by_name(file.sourceName.toUtf8().constData());
			if (!source)
				break;
			QIcon icon;
			if (studio)
				icon = studio->SourceTypeIcon(zoz_source_get_id(source));
			zoz_source_release(source);
			return icon;
		}
		break;
	case Qt::ToolTipRole:
		switch (index.column()) {
		case MissingFileColumn:
			return file.missingPath;
		case NewFileColumn:
			return file.newPath;
		case StateColumn:
			return TranslateQStr(StateKey(file.state));
		}
		break;
	case Qt::FontRole:
		if (index.column() == StateColumn) {
			QFont font;
			font.setBold(true);
			return font;
		}
		break;
	}
	return QVariant();
}

QVariant MissingFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
	if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
		return QVariant();
	switch (section) {
	case SourceColumn:
		return TranslateQStr("Basic.Main.Source");
	case MissingFileColumn:
		return TranslateQStr("MissingFiles.MissingFile");
	case NewFileColumn:
		return TranslateQStr("MissingFiles.NewFile");
	case StateColumn:
		return TranslateQStr("MissingFiles.State");
	}
	return QVariant();
}

Qt::ItemFlags MissingFilesModel::flags(const QModelIndex &index) const
{
	Qt::ItemFlags flags = QAbstractTableModel::flags(index);
	// The new path is the one column open to editing; setData likewise refuses the others unless a
	// row is being added.
	if (index.column() == MissingFileColumn)
		flags &= ~Qt::ItemIsEditable;
	else if (index.column() == NewFileColumn)
		flags |= Qt::ItemIsEditable;
	return flags;
}

bool MissingFilesModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
	// AddEntryRole inserts a row after the given index; any other role counts as an edit of the
	// new path, which is why relinkFromFolder can pass DisplayRole.
	if (role == AddEntryRole) {
		const QStringList list = value.toStringList();
		// An invalid index has row -1, so the first entry goes to row 0; an index on row 2 inserts
		// at row 3.
		const int row = index.row() + 1;
		MissingFileEntry file;
		// value() yields an empty string when the list is too short. Forward slashes let QFileInfo
		// and QUrl find the last component on every platform.
		file.missingPath = list.value(0).replace(QLatin1Char('\\'), QLatin1Char('/'));
		file.sourceName = list.value(1);
		beginInsertRows(QModelIndex(), row, row);
		files.insert(row, file);
		endInsertRows();
		return true;
	}

	const int row = index.row();
	if (index.column() != NewFileColumn || row < 0 || row >= files.size())
		return false;

	const QStringList list = value.toStringList();
	// The value may be a plain string or a one-item list. A list with no or several items turns
	// into an empty string, which resets the row to Missing.
	const QString path = list.size() == 1 ? list.first() : value.toString();
	MissingFileEntry &file = files[row];
	file.newPath = path;
	if (path.isEmpty()) {
		file.state = Missing;
	} else if (path == TranslateQStr("MissingFiles.Clear")) {
		file.state = Cleared;
	} else {
		// For a missing /old/clip.mp4, /new/clip.mp4 gives Found and /new/intro.mp4 gives
		// Replaced.
		file.state = UrlFileName(path) == UrlFileName(file.missingPath) ? Found : Replaced;
		/* The other files are most likely where this one turned up. */
		if (searchArmed)
			relinkFromFolder(files, path, false);
	}

	emit dataChanged(index, index);
	return true;
}

// Each hit goes through setData, which sets the state and notifies the dialog. Both callers here
// pass the model's own list as `snapshot`, so it is the live list and not a copy; rows must not be
// added or removed while the loop runs.
void MissingFilesModel::relinkFromFolder(const QList<MissingFileEntry> &snapshot, const QString &path, bool skipPrompt)
{
	// setData starts a search for each path it stores while this is set; clearing it keeps the
	// calls below from recursing. It must be set again on every way out, so the loop ends by break
	// and not by return.
	searchArmed = false;

	/* Backslashes count as separators too. */
	const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
	// The separator is kept: /a/b/clip.mp4 has its last slash at index 4 and gives /a/b/. A path
	// without a separator gives an empty folder, and the candidates are then bare names.
	QString folder = path.left(cut + 1).replace(QLatin1Char('\\'), QLatin1Char('/'));

	bool prompted = skipPrompt;
	for (int row = 0; row < snapshot.size() && row < files.size(); row++) {
		if (snapshot[row].state != Missing)
			continue;
		// This name is looked up on disk, so a percent sign must survive: fromLocalFile keeps
		// clip%20a.mp4 as it is, where UrlFileName would decode it.
		const QString name = QUrl::fromLocalFile(snapshot[row].missingPath).fileName(QUrl::FullyDecoded);
		if (name.isEmpty())
			continue;
		const QString candidate = folder + name;
		if (!os_file_exists(candidate.toUtf8().constData()))
			continue;

		// The question waits for the first hit, so a folder without one does not ask. No ends the
		// search; Yes covers the remaining rows.
		if (!prompted) {
			QMessageBox::StandardButton answer =
				QMessageBox::question(nullptr, TranslateQStr("MissingFiles.AutoSearch"),
						      TranslateQStr("MissingFiles.AutoSearchText"),
						      QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
			if (answer == QMessageBox::No)
				break;
			prompted = true;
		}
		setData(index(row, NewFileColumn), candidate, Qt::DisplayRole);
	}

	searchArmed = true;
}

/* ---- path editor ---- */

MissingFilesPathItemDelegate::MissingFilesPathItemDelegate(bool isOutput, const QString &defaultPath)
    : PathItemDelegate(Qt::EditRole, false), newFileColumn(isOutput), startPath(defaultPath)
{
}

QStringList MissingFilesPathItemDelegate::browse(QWidget *container, const QString &text) const
{
	// The clear marker is a label and not a path, so browsing then begins at startPath.
	const QString current = text.isEmpty() || text == TranslateQStr("MissingFiles.Clear") ? startPath : text;
	const QString path =
		QFileDialog::getOpenFileName(container, TranslateQStr("MissingFiles.SelectFile"), current, QString());
	return path.isEmpty() ? QStringList() : QStringList{path};
}

void MissingFilesPathItemDelegate::clear(QWidget *container) const
{
	// setData compares with this same translated text to mark a row Cleared, so both places must
	// use one key.
	container->setProperty(PathListProperty, QStringList{TranslateQStr("MissingFiles.Clear")});
	if (QLineEdit *text = lineEdit(container))
		text->clearFocus();
	if (container->parentWidget())
		container->parentWidget()->setFocus();
	// commitData is a non-const signal and this method is const, hence the cast. The signal makes
	// the view write the editor's value to the model.
	emit const_cast<MissingFilesPathItemDelegate *>(this)->commitData(container);
}

/* ---- form ---- */

void Ui_ZOZMissingFiles::setupUi(QDialog *dialog)
{
	if (dialog->objectName().isEmpty())
		dialog->setObjectName("ZOZMissingFiles");
	dialog->resize(666, 310);
	dialog->setSizeGripEnabled(true);

	gridLayout = new QGridLayout(dialog);
	gridLayout->setObjectName("gridLayout");

	horizontalLayout_3 = new QHBoxLayout();
	horizontalLayout_3->setObjectName("horizontalLayout_3");
	warningIcon = new QLabel(dialog);
	warningIcon->setObjectName("warningIcon");
	horizontalLayout_3->addWidget(warningIcon);
	label = new QLabel(dialog);
	label->setObjectName("label");
	label->setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred));
	label->setWordWrap(true);
	horizontalLayout_3->addWidget(label);
	gridLayout->addLayout(horizontalLayout_3, 0, 0);

	tableView = new QTableView(dialog);
	tableView->setObjectName("tableView");
	tableView->setSelectionMode(QAbstractItemView::NoSelection);
	tableView->horizontalHeader()->setMinimumSectionSize(23);
	tableView->horizontalHeader()->setDefaultSectionSize(23);
	tableView->verticalHeader()->setVisible(false);
	tableView->verticalHeader()->setDefaultSectionSize(24);
	gridLayout->addWidget(tableView, 2, 0);

	verticalLayout = new QVBoxLayout();
	verticalLayout->setObjectName("verticalLayout");
	horizontalLayout_2 = new QHBoxLayout();
	horizontalLayout_2->setObjectName("horizontalLayout_2");
	found = new QLabel(dialog);
	found->setObjectName("found");
	horizontalLayout_2->addWidget(found);
	horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
	horizontalLayout_2->addItem(horizontalSpacer);
	horizontalLayout = new QHBoxLayout();
	horizontalLayout->setObjectName("horizontalLayout");
	browseButton = new QPushButton(dialog);
	browseButton->setObjectName("browseButton");
	horizontalLayout->addWidget(browseButton);
	doneButton = new QPushButton(dialog);
	doneButton->setObjectName("doneButton");
	horizontalLayout->addWidget(doneButton);
	cancelButton = new QPushButton(dialog);
	cancelButton->setObjectName("cancelButton");
	horizontalLayout->addWidget(cancelButton);
	horizontalLayout_2->addLayout(horizontalLayout);
	verticalLayout->addLayout(horizontalLayout_2);
	gridLayout->addLayout(verticalLayout, 3, 0);

	retranslateUi(dialog);
}

void Ui_ZOZMissingFiles::retranslateUi(QDialog *dialog)
{
	dialog->setWindowTitle(QCoreApplication::translate("ZOZMissingFiles", "MissingFiles"));
	label->setText(QCoreApplication::translate("ZOZMissingFiles", "MissingFiles.HelpText"));
	found->setText(QCoreApplication::translate("ZOZMissingFiles", "MissingFiles.NumFound"));
	browseButton->setText(QCoreApplication::translate("ZOZMissingFiles", "MissingFiles.Search"));
	doneButton->setText(QCoreApplication::translate("ZOZMissingFiles", "Apply"));
	cancelButton->setText(QCoreApplication::translate("ZOZMissingFiles", "Cancel"));
}

/* ---- dialog ---- */

ZOZMissingFiles::ZOZMissingFiles(zoz_missing_files_t *files, QWidget *parent, StudioContext *studio)
    : QDialog(parent), ui(std::make_unique<Ui_ZOZMissingFiles>()), fileStore(files)
{
	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

	ownedModel = std::make_unique<MissingFilesModel>();
	filesModel = ownedModel.get();
	filesModel->studio = studio;
	ui->setupUi(this);

	pathDelegate = std::make_unique<MissingFilesPathItemDelegate>(false, QString());
	newPathDelegate = std::make_unique<MissingFilesPathItemDelegate>(true, QString());
	// The view owns neither the model nor the delegates; the dialog's unique_ptrs keep them alive
	// and the destructor detaches them.
	ui->tableView->setModel(filesModel);
	ui->tableView->setItemDelegateForColumn(MissingFileColumn, pathDelegate.get());
	ui->tableView->setItemDelegateForColumn(NewFileColumn, newPathDelegate.get());

	QHeaderView *header = ui->tableView->horizontalHeader();
	header->setSectionResizeMode(QHeaderView::Stretch);
	header->setSectionResizeMode(SourceColumn, QHeaderView::ResizeToContents);
	// width() is 666 from setupUi at this point, so a column gets at most 222 pixels; the cap is
	// not recomputed here when the window is resized.
	header->setMaximumSectionSize(width() / 3);
	header->setSectionResizeMode(StateColumn, QHeaderView::ResizeToContents);
	ui->tableView->setEditTriggers(QAbstractItemView::CurrentChanged);

	ui->warningIcon->setPixmap(filesModel->warningIcon.pixmap(QSize(32, 32)));

	const size_t count = zoz_missing_files_count(fileStore);
	for (size_t i = 0; i < count; i++) {
		zoz_missing_file_t *file = zoz_missing_files_get_file(fileStore, (int)i);
		appendEntry(zoz_missing_file_get_path(file), zoz_missing_file_get_source_name(file));
	}

	// Adding rows through setData emits no dataChanged, so the first count is written here. The
	// two-argument arg() fills both places in one pass.
	ui->found->setText(TranslateQStr("MissingFiles.NumFound").arg(QStringLiteral("0"), QString::number(count)));

	connect(ui->doneButton, &QPushButton::clicked, this, &ZOZMissingFiles::applyRelinks);
	connect(ui->browseButton, &QPushButton::clicked, this, &ZOZMissingFiles::searchFolder);
	connect(ui->cancelButton, &QPushButton::clicked, this, &ZOZMissingFiles::close);
	// A direct call updates the count before setData returns, also for each row relinked by a
	// search.
	connect(filesModel, &QAbstractItemModel::dataChanged, this, &ZOZMissingFiles::dataChanged,
		Qt::DirectConnection);

	// Queued so that the cell becomes current in the event loop, after construction. With no rows
	// the index is invalid.
	QModelIndex index = filesModel->index(0, MissingFileColumn);
	QMetaObject::invokeMethod(ui->tableView, "setCurrentIndex", Qt::QueuedConnection,
				  Q_ARG(const QModelIndex &, index));
}

ZOZMissingFiles::~ZOZMissingFiles()
{
	zoz_missing_files_destroy(fileStore);
	/* The view outlives these members; it must not reach them once they are gone. */
	ui->tableView->setModel(nullptr);
	ui->tableView->setItemDelegateForColumn(MissingFileColumn, nullptr);
	ui->tableView->setItemDelegateForColumn(NewFileColumn, nullptr);
}

void ZOZMissingFiles::appendEntry(const char *missingPath, const char *sourceName)
{
	// Null becomes an empty string, so every file still gets its row and the row numbers keep
	// matching the store.
	const QStringList entry{QString::fromUtf8(missingPath ? missingPath : ""),
				QString::fromUtf8(sourceName ? sourceName : "")};
	filesModel->setData(filesModel->index(filesModel->rowCount() - 1, 0), entry, AddEntryRole);
}

QIcon ZOZMissingFiles::GetWarningIcon() const
{
	return filesModel ? filesModel->warningIcon : QIcon();
}

void ZOZMissingFiles::SetWarningIcon(const QIcon &icon)
{
	if (filesModel)
		filesModel->warningIcon = icon;
	ui->warningIcon->setPixmap(icon.pixmap(QSize(32, 32)));
}

void ZOZMissingFiles::dataChanged()
{
	ui->found->setText(TranslateQStr("MissingFiles.NumFound")
				   .arg(QString::number(filesModel->foundCount()),
					QString::number(zoz_missing_files_count(fileStore))));
	ui->tableView->resizeColumnToContents(StateColumn);
	ui->tableView->resizeColumnToContents(SourceColumn);
}

void ZOZMissingFiles::searchFolder()
{
	const QString folder =
		QFileDialog::getExistingDirectory(this, TranslateQStr("MissingFiles.SelectDir"), QString(),
						  QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
	if (folder.isEmpty())
		return;
	// The added slash makes relinkFromFolder keep the whole folder; without it /a/b would be cut
	// to /a/. The user has just chosen the folder, so the question is skipped.
	filesModel->relinkFromFolder(filesModel->files, folder + QLatin1Char('/'), true);
}

void ZOZMissingFiles::applyRelinks()
{
	const QList<MissingFileEntry> &files = filesModel->files;
	for (int i = 0; i < files.size(); i++) {
		const MissingFileEntry &file = files[i];
		if (file.state == Missing)
			continue;
		zoz_missing_file_t *missing = zoz_missing_files_get_file(fileStore, i);
		if (file.state == Cleared) {
			zoz_missing_file_issue_callback(missing, "");
		} else {
			// toUtf8 gives a temporary that ends with this statement, so the callback works on a
			// heap copy, freed once it returns.
			char *path = bstrdup(file.newPath.toUtf8().constData());
			zoz_missing_file_issue_callback(missing, path);
			bfree(path);
		}
	}
	accept();
}
