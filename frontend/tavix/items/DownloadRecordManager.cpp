/*
 * Streams recordings from the network to disk, with one save file per reply so that downloads can
 * overlap. download checks name and address, starts the request and files a Target under its
 * reply; arriving data is appended through that entry, and onDownloadFinished removes it, then
 * commits or cancels the file. Both slots find their reply through sender(), so calling them
 * directly does nothing. Progress and state go to the shared dispatcher, the outcome to this
 * object's own signal.
 */
#include "tavix/items/DownloadRecordManager.hpp"

#include "tavix/state/SignalDispatcher.hpp"
#include "tavix/assets/DownloadAssetManager.hpp"
#include "tavix/assets/EncryptedFileManager.hpp"
#include "tavix/net/RestManager.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

Q_LOGGING_CATEGORY(lcRecords, "tavix.records")

DownloadRecordManager *DownloadRecordManager::instance()
{
	static DownloadRecordManager *manager = new DownloadRecordManager(defaultDownloadFolder());
	return manager;
}

QString DownloadRecordManager::defaultDownloadFolder()
{
	const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
	// The reported location may not exist on disk, hence the directory test.
	if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
		return downloads;
	return QDir::homePath();
}

DownloadRecordManager::DownloadRecordManager(const QString &downloadFolder, QObject *parent)
    : QObject(parent), folder(downloadFolder)
{
}

QString DownloadRecordManager::targetPath(const QString &address, const QString &name) const
{
	// A separator or leading dot could lead out of the folder or create a hidden file.
	if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
	    name.startsWith(QLatin1Char('.')))
		return QString();
	// Decoding comes before the cut, so an escaped slash also separates: "/a/b%2Fclip.mkv" leaves
	// "clip.mkv". Without a separator, -1 + 1 keeps the whole text.
	QString fileName = QUrl(address).path(QUrl::FullyDecoded);
	fileName = fileName.mid(
		std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1);
	QString suffix = EncryptedFileManager::safeSuffix(fileName);
	if (suffix.isEmpty())
		suffix = QStringLiteral("mp4");
	return QDir(folder).filePath(name + QLatin1Char('.') + suffix);
}

void DownloadRecordManager::download(const QString &address, const QString &name)
{
	const QUrl url(address);
	const QString path = targetPath(address, name);
	if (path.isEmpty() || !RestManager::isAllowedAddress(url)) {
		qCWarning(lcRecords) << "refused recording download" << DownloadAssetManager::loggableAddress(address);
		// Emitted before download returns, so listeners must be connected beforehand. The path is
		// empty when the name was refused, but filled in when only the address was.
		emit finished(path, false);
		return;
	}
	QNetworkRequest request(url);
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
	request.setTransferTimeout(transferTimeoutMs);
	QNetworkReply *reply = network.get(request);
	Target target;
	target.path = path;
	// The reply owns the file, so deleting the reply frees both.
	target.file = new QSaveFile(path, reply);
	// A failed open doesn't stop the transfer: chunks are read and dropped, and the failure is
	// reported at the end.
	if (!target.file->open(QIODevice::WriteOnly))
		target.writeFailed = true;
	// The hash keeps a copy, so the flag has to be set before this insert.
	targets.insert(reply, target);
	connect(reply, &QNetworkReply::readyRead, this, [this, reply]() {
		auto it = targets.find(reply);
		if (it == targets.end())
			return;
		/* Written as it arrives: a recording is not held in memory whole. */
		const QByteArray chunk = reply->readAll();
		if (!it->writeFailed && it->file->write(chunk) != chunk.size())
			it->writeFailed = true;
	});
	connect(reply, &QNetworkReply::downloadProgress, this, &DownloadRecordManager::onDownloadProgress);
	connect(reply, &QNetworkReply::finished, this, &DownloadRecordManager::onDownloadFinished);
	emit SignalDispatcher::instance()->downloadStateChanged(0);
}

void DownloadRecordManager::onDownloadProgress(qlonglong bytesReceived, qlonglong bytesTotal)
{
	if (!qobject_cast<QNetworkReply *>(sender()))
		return;
	emit SignalDispatcher::instance()->downloadProgress(bytesReceived, bytesTotal);
}

void DownloadRecordManager::onDownloadFinished()
{
	auto *reply = qobject_cast<QNetworkReply *>(sender());
	if (!reply)
		return;
	Target target = targets.take(reply);
	bool ok = false;
	if (target.file) {
		if (reply->error() == QNetworkReply::NoError && !target.writeFailed) {
			const QByteArray rest = reply->readAll();
			// Bytes still buffered must be written before commit, which moves the temporary file
			// to its final name. A short write skips the commit.
			ok = target.file->write(rest) == rest.size() && target.file->commit();
		} else {
			/* A failed download leaves an earlier file of the same name as it was. */
			target.file->cancelWriting();
			qCWarning(lcRecords) << "recording download failed" << reply->error();
		}
	}
	// State 1 follows success and failure alike; only `finished` tells them apart.
	emit SignalDispatcher::instance()->downloadStateChanged(1);
	emit finished(target.path, ok);
	// Deletion is deferred because the reply is still emitting the signal being handled.
	reply->deleteLater();
}
