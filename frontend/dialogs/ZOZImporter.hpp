#pragma once

#include "ImporterModel.hpp"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>

class ImporterEntryPathItemDelegate;
class StudioContext;
class QDialogButtonBox;
class QLabel;
class QTableView;

/* The modal dialog that gathers other programs' scene-collection files, lets the user check and name them, and writes
 * each checked one as a new scene collection of this studio. */
class ZOZImporter : public QDialog {
	Q_OBJECT

public:
	/* Writes the collections into the studio `studio`, whose collection names it keeps apart. */
	explicit ZOZImporter(StudioContext &studio, QWidget *parent = nullptr);
	~ZOZImporter() override;

	/* Adds a path as a new row at the end of the table; found automatically it starts unchecked. */
	void addCollectionPath(const QString &path, bool automatic);

	QTableView *tableView() const { return table; }
	ImporterModel *model() const { return optionsModel.data(); }

protected:
	void dragEnterEvent(QDragEnterEvent *event) override;
	void dropEvent(QDropEvent *event) override;

public slots:
	void browseImport();
	void importCollections();
	void dataChanged();

private:
	StudioContext &studio;
	QPointer<ImporterModel> optionsModel;
	std::unique_ptr<ImporterEntryPathItemDelegate> pathDelegate;
	QLabel *label = nullptr;
	QTableView *table = nullptr;
	QDialogButtonBox *buttonBox = nullptr;
};
