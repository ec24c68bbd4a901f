#pragma once

/* The remux dialog's queue: one row per recording to rewrite, with its proposed target, and the cell editor of the
 * two path columns. */

#include "components/PathItemDelegate.hpp"

#include <QAbstractTableModel>
#include <QFileInfo>
#include <QList>

enum RemuxEntryState { Blank, Ready, Queued, Running, Succeeded, SourceMissing, Failed };
Q_DECLARE_METATYPE(RemuxEntryState)

enum RemuxQueueColumn { RemuxStateColumn, RemuxSourceColumn, RemuxTargetColumn, RemuxColumnCount };

enum RemuxQueueRole { RemuxStateRole = Qt::UserRole, RemuxPathListRole };

struct RemuxEntry {
	int state = Blank;
	QString source;
	QString target;
};

class RemuxQueueModel : public QAbstractTableModel {
	Q_OBJECT

	friend class ZOZRemux;

public:
	RemuxQueueModel();

	int rowCount(const QModelIndex &parent = QModelIndex()) const override;
	int columnCount(const QModelIndex &parent = QModelIndex()) const override;
	QVariant data(const QModelIndex &index, int role) const override;
	bool setData(const QModelIndex &index, const QVariant &value, int role) override;
	QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
	Qt::ItemFlags flags(const QModelIndex &index) const override;

	/* The files of the ready entries whose targets already exist, in table order. */
	QFileInfoList collectOverwrites() const;
	/* Queues every ready entry and drops the insertion row for the run. */
	void startProcessing();
	/* Marks the first queued entry running and hands out its paths; false when none is left. */
	bool takeNextPending(QString &source, QString &target);
	/* Marks the running entry succeeded or failed. */
	void markRunningFinished(bool success);
	/* Returns queued entries to ready and brings the insertion row back (not in automatic mode). */
	void finishProcessing();
	/* True when some entry succeeded. */
	bool hasSucceeded() const;
	/* True when some entry failed. */
	bool hasFailed() const;
	/* The sources of the entries whose recording does not exist, in table order. */
	QStringList missingSources() const;
	/* Removes the entries that succeeded. */
	void removeSucceeded();
	/* Removes every entry. */
	void removeAll();

	/* True from the start to the end of a run. */
	bool isProcessing() const { return processing; }
	/* The entries in table order. */
	const QList<RemuxEntry> &entryList() const { return entries; }

private:
	void refreshEntry(int row);

	bool autoMode = false;
	QList<RemuxEntry> entries;
	bool processing = false;
};

/* The editor of the queue's path cells: the source column picks recordings and clears entries, the target column
 * picks where one recording goes and is only editable on ready entries. */
class RemuxEntryPathItemDelegate : public PathItemDelegate {
	Q_OBJECT

public:
	/* A delegate for the target column when `isTarget`, else for the source column; file dialogs open in
	 * `defaultPath` while the cell is empty. */
	RemuxEntryPathItemDelegate(bool isTarget, const QString &defaultPath);

	QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
			      const QModelIndex &index) const override;

protected:
	void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
	QStringList browse(QWidget *container, const QString &text) const override;
	bool clearable(const QModelIndex &index) const override;

private:
	bool isTarget;
	QString startPath;
};
