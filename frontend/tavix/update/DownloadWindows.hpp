#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QTableWidget;

/* One file of a download list: fetched from baseUrl + filePath into saveDir, unpacked there when unzip is set. */
struct DownloadItem {
	QString baseUrl;
	QString filePath;
	QString saveDir;
	bool unzip = false;
};

/* Small modal window that fetches a list of files one after another; accepted when all arrived, rejected at the
 * first failure. */
class ManualDownloadWindow : public QDialog {
	Q_OBJECT

public:
	explicit ManualDownloadWindow(QWidget *parent);
	/* Takes the list and starts with its first file shortly after. */
	void setDownloadList(const QList<DownloadItem> &items);

signals:
	void downloadcancel();
	void downloadfailed();

public slots:
	void start();
	void finishedSlot(QNetworkReply *reply);
	void progressbar(qint64 bytesReceived, qint64 bytesTotal);

private:
	struct Entry {
		int row = 0;
		DownloadItem item;
		bool done = false;
	};
	void setState(int row, const char *key);
	void fail();

	QLabel *currentName;
	QLabel *step;
	QProgressBar *progress;
	QTableWidget *table;
	QNetworkAccessManager *network;
	QMap<int, Entry> entries;
	QString savePath;
	QString address;
	int started = 0;
	int currentRow = -1;
};

/* Window that downloads the installer with a progress bar; the file is kept unless it misses a known digest, and its
 * run button hands the saved path on. */
class VersionUpdateWindow : public QDialog {
	Q_OBJECT

public:
	/* saveDir receives the file; digest, when given, is the SHA-256 (hex) the file must have. */
	VersionUpdateWindow(QWidget *parent, const QString &url, const QString &saveDir = QString(),
			    const QString &digest = QString());
	/* Where the installer is (or will be) saved; empty when the address names no usable file. */
	QString savedPath() const { return savePath; }

signals:
	void downloadcompleted(const QString &filepath);
	void downloadcancel();
	void downloadfailed();

public slots:
	void start();
	void finishedSlot(QNetworkReply *reply);
	void progressbar(qint64 bytesReceived, qint64 bytesTotal);

private:
	QProgressBar *progress;
	QPushButton *runButton;
	QNetworkAccessManager *network;
	QString url;
	QString savePath;
	QString digest;
};
