#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

/* One row of the import table: a collection file, the program that wrote it and the name to import it under. */
struct ImporterEntry {
	QString path;
	QString program;
	QString name;
	bool selected = false;
	bool empty = false;
};

enum ImporterRole {
	PathListRole = Qt::UserRole + 1,
	AutoPathRole,
	IsEmptyRole,
};

/* The import table: one row per entry plus a trailing input row; a changed path is recognised through the importer
 * registry at once. */
class ImporterModel : public QAbstractTableModel {
	Q_OBJECT

public:
	explicit ImporterModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	int columnCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;
	bool setData(const QModelIndex &index, const QVariant &value, int role) override;
	QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
	void recheckRow(int row);

	QList<ImporterEntry> entries;
};
