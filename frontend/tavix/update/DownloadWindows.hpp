#pragma once

#include <QDialog>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressBar;
class QPushButton;
class QSaveFile;
class QTableWidget;

/* The most a program download may hold when nothing smaller is asked for. */
inline constexpr qint64 maxProgramDownloadBytes = qint64(1) << 30;

/* One file of a download list: fetched from baseUrl + filePath into saveDir, unpacked there when unzip is set. A body
 * longer than maxBytes, or than the length the server declares for it, is refused. */
struct DownloadItem {
	QString baseUrl;
	QString filePath;
	QString saveDir;
	bool unzip = false;
	qint64 maxBytes = maxProgramDownloadBytes;
};

/* A reply's body on its way to a file: written as it arrives (the reply never holds more than a small buffer of
 * it) to a scratch file beside the target, which takes the target's place only once the body is complete. A body
 * past its cap is refused at once, and a refused or failed body leaves no file behind. */
class StreamedBody {
public:
	StreamedBody();
	~StreamedBody();
	/* Starts a body for `path` of at most `maxBytes`; false when the scratch file cannot be made. */
	bool begin(const QString &path, qint64 maxBytes);
	/* Takes what `reply` has brought so far; false (the reply aborted, the scratch file gone) when the body is
	 * refused or cannot be written. */
	bool take(QNetworkReply *reply);
	/* Takes the rest of a finished reply and puts the file in place; false when that fails. */
	bool finish(QNetworkReply *reply);
	/* Forgets the body and its scratch file. */
	void drop();
	/* The body went past its cap. */
	bool tooLarge() const { return refused; }

	/* The reply's buffer, read on every arrival: what a refused body may cost in memory. */
	static constexpr qint64 replyBufferBytes = 256 * 1024;

private:
	std::unique_ptr<QSaveFile> file;
	qint64 cap = 0;
	qint64 written = 0;
	bool refused = false;
};

/* Small modal window that fetches a list of files one after another; accepted when all arrived, rejected at the
 * first failure. */
class ManualDownloadWindow : public QDialog {
	Q_OBJECT

public:
	explicit ManualDownloadWindow(QWidget *parent);
	~ManualDownloadWindow() override;
	/* Takes the list and starts with its first file shortly after. */
	void setDownloadList(const QList<DownloadItem> &items);
	/* The run failed on a file longer than its cap. */
	bool refusedTooLarge() const { return tooLarge; }
	/* The run failed because the server's certificate is not trusted. */
	bool refusedCertificate() const { return untrustedCertificate; }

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
	StreamedBody body;
	int started = 0;
	int currentRow = -1;
	bool tooLarge = false;
	bool untrustedCertificate = false;
};

/* Window that downloads the installer with a progress bar; the file is kept unless it misses a known digest, and its
 * run button hands the saved path on. The installer may be as long as the server declares it (without a declared
 * length, maxProgramDownloadBytes). */
class VersionUpdateWindow : public QDialog {
	Q_OBJECT

public:
	/* saveDir receives the file; digest, when given, is the SHA-256 (hex) the file must have. */
	VersionUpdateWindow(QWidget *parent, const QString &url, const QString &saveDir = QString(),
			    const QString &digest = QString());
	~VersionUpdateWindow() override;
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
	StreamedBody body;
};
