#pragma once

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

class QNetworkReply;
class QSaveFile;

/* Saves stored recordings into the user's download folder, reporting progress and state through the process's
 * signal relay. Files are written as the data arrives and appear under their name only when complete. Used on the
 * user-interface thread. */
class DownloadRecordManager : public QObject {
	Q_OBJECT

public:
	/* The one recording downloader, built on first call (borrowed, never freed). */
	static DownloadRecordManager *instance();
	/* The user's download folder, else the home folder. */
	static QString defaultDownloadFolder();

	explicit DownloadRecordManager(const QString &downloadFolder, QObject *parent = nullptr);

	/* Starts downloading `address` into "<name>.<suffix>" (suffix of the address's file name, else "mp4"). */
	void download(const QString &address, const QString &name);

	QString downloadFolder() const { return folder; }
	/* The target path `download` uses for `address` and `name`, "" when they are refused. */
	QString targetPath(const QString &address, const QString &name) const;

	/* No byte for this long ends a download. */
	int transferTimeoutMs = 60000;

signals:
	/* A download ended: its target path and whether the file was written. */
	void finished(const QString &path, bool ok);

public slots:
	void onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal);
	void onDownloadFinished();

private:
	struct Target {
		QString path;
		QSaveFile *file = nullptr;
		bool writeFailed = false;
	};

	QString folder;
	QNetworkAccessManager network;
	QHash<QNetworkReply *, Target> targets;
};
