#pragma once

#include <zoz-missing-files.h>

#include <QDialog>

class QLabel;
class QTableWidget;

/* The missing-files window: lists the files that the sources of the loaded collection could not find and lets the
 * user point each one at a replacement. */
class ZOZMissingFiles : public QDialog {
	Q_OBJECT

public:
	/* Shows `files` (taken over: destroyed with the window). */
	ZOZMissingFiles(zoz_missing_files_t *files, QWidget *parent = nullptr);
	~ZOZMissingFiles() override;

	/* The number of listed files. */
	int FileCount() const;
	/* Sets the replacement of row `row` (the file's new path; empty for none). */
	void SetReplacement(int row, const QString &path);

public slots:
	/* Hands every row's existing replacement to its source and closes the window. */
	void Apply();

private slots:
	void BrowseRow(int row);

private:
	void UpdateCounter();

	zoz_missing_files_t *files;
	QTableWidget *table = nullptr;
	QLabel *counter = nullptr;
};
