#pragma once

#include "tavix/records/StoredLiveRecords.hpp"

#include <QSharedPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

/* One stored recording in the live save window, with its download button. */
class RecordWidget : public QWidget {
	Q_OBJECT

public:
	Q_INVOKABLE explicit RecordWidget(QWidget *parent = nullptr);

	/* Sets the recording the row downloads and the key of its live. */
	void setRecord(QSharedPointer<RecordInfo> record, qint64 vodKey);

	QLabel *lbDate = nullptr;
	QLabel *lbThumb = nullptr;
	QLabel *lbTitle = nullptr;
	QLabel *lbDuration = nullptr;
	QLabel *lbTime = nullptr;
	QLabel *lbExpire = nullptr;
	QPushButton *btnDown = nullptr;
	QPushButton *btnStop = nullptr;
	QPushButton *btnComplete = nullptr;
	QPushButton *btnSub = nullptr;
	QVBoxLayout *verticalLayout_Items = nullptr;

private:
	void startDownload();

	QSharedPointer<RecordInfo> record;
	qint64 vodKey = 0;
	/* One play-address request at a time per row. */
	bool requesting = false;
};
