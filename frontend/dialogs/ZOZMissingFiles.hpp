#pragma once

/* The missing-files window: lists the files that the sources of the loaded collection could not find and lets the
 * user relink, clear or search a folder for each one; Apply hands every decision back to its source. */

#include "components/PathItemDelegate.hpp"

#include <zoz-missing-files.h>

#include <QAbstractTableModel>
#include <QDialog>
#include <QIcon>
#include <QPointer>

#include <memory>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpacerItem;
class QTableView;
class QVBoxLayout;
class StudioContext;

enum RelinkState : int32_t { Missing, Found, Replaced, Cleared };

enum RelinkColumn { SourceColumn, MissingFileColumn, NewFileColumn, StateColumn, RelinkColumnCount };

/* Set on any index with a (missing path, source name) list, appends a row. */
constexpr int AddEntryRole = Qt::UserRole + 1;

struct MissingFileEntry {
	RelinkState state = Missing;
	QString sourceName;
	QString missingPath;
	QString newPath;
};

class MissingFilesModel : public QAbstractTableModel {
	Q_OBJECT

	friend class ZOZMissingFiles;

public:
	MissingFilesModel();

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	int columnCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;
	bool setData(const QModelIndex &index, const QVariant &value, int role) override;
	QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;

	/* The number of rows found or replaced. */
	int foundCount() const;
	/* Looks for the files of the rows still missing in `snapshot` in the folder of `path` (not its subfolders) and
	 * relinks those found there, asking once first unless `skipPrompt`. */
	void relinkFromFolder(const QList<MissingFileEntry> &snapshot, const QString &path, bool skipPrompt);

	/* The rows in table order. */
	const QList<MissingFileEntry> &entries() const { return files; }

private:
	/* Gives the source-type icons; none outside the studio. */
	StudioContext *studio = nullptr;
	bool searchArmed = true;
	QIcon warningIcon;
	QList<MissingFileEntry> files;
};

/* The editor of the New file cells: a browse button for one replacement file and a clear button that marks the
 * file as not needed. Typed text reaches the model when the view commits the editor. */
class MissingFilesPathItemDelegate : public PathItemDelegate {
	Q_OBJECT

public:
	/* An editing delegate for the New file column when `isOutput`, otherwise a painting one. */
	MissingFilesPathItemDelegate(bool isOutput, const QString &defaultPath);

protected:
	QStringList browse(QWidget *container, const QString &text) const override;
	bool clearable(const QModelIndex &) const override { return true; }
	void clear(QWidget *container) const override;

private:
	bool newFileColumn;
	QString startPath;
};

struct Ui_ZOZMissingFiles {
	QGridLayout *gridLayout;
	QHBoxLayout *horizontalLayout_3;
	QLabel *warningIcon;
	QLabel *label;
	QTableView *tableView;
	QVBoxLayout *verticalLayout;
	QHBoxLayout *horizontalLayout_2;
	QLabel *found;
	QSpacerItem *horizontalSpacer;
	QHBoxLayout *horizontalLayout;
	QPushButton *browseButton;
	QPushButton *doneButton;
	QPushButton *cancelButton;

	void setupUi(QDialog *dialog);
	void retranslateUi(QDialog *dialog);
};

class ZOZMissingFiles : public QDialog {
	Q_OBJECT
	Q_PROPERTY(QIcon warningIcon READ GetWarningIcon WRITE SetWarningIcon DESIGNABLE true)

public:
	/* Shows `files` (taken over: destroyed with the window). */
	explicit ZOZMissingFiles(zoz_missing_files_t *files, QWidget *parent = nullptr,
				 StudioContext *studio = nullptr);
	~ZOZMissingFiles() override;

	/* Adds the row of a missing file at the end. */
	void appendEntry(const char *missingPath, const char *sourceName);
	/* Hands each decided row to its source (an empty path for a cleared one) and accepts the window. */
	void applyRelinks();
	/* Asks for a folder and relinks the missing files found in it. */
	void searchFolder();

	QIcon GetWarningIcon() const;
	void SetWarningIcon(const QIcon &icon);

	/* The rows shown. */
	MissingFilesModel *model() const { return filesModel; }
	/* The window's form. */
	Ui_ZOZMissingFiles *form() const { return ui.get(); }

public slots:
	void dataChanged();

private:
	std::unique_ptr<Ui_ZOZMissingFiles> ui;
	QPointer<MissingFilesModel> filesModel;
	std::unique_ptr<MissingFilesModel> ownedModel;
	std::unique_ptr<MissingFilesPathItemDelegate> pathDelegate;
	std::unique_ptr<MissingFilesPathItemDelegate> newPathDelegate;
	zoz_missing_files_t *fileStore;
};
