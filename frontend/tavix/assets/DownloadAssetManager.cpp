/*
 * Turns an asset address into the path of a local plain file, from a cache when it can and by
 * download otherwise. After the readiness and address checks, a lookup tries the remembered paths,
 * the plain folder and, for effects, the enciphered and older plain caches. A miss joins a queue
 * worked off one task at a time: the end of a reply stores the body, records the path, calls back
 * and starts the next task. File names follow from the address alone, so lookup and storage agree
 * on them without sharing paths. The state has no locks and relies on calls from one thread.
 */
#include "tavix/assets/DownloadAssetManager.hpp"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "tavix/assets/PrivateFolder.hpp"
#include "tavix/net/RestManager.hpp"
#include "util/tavix-ini-keys.hpp"

#include <util/base.h>
#include <util/bmem.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QSaveFile>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QUrl>
#include <QXmlStreamReader>

Q_LOGGING_CATEGORY(lcAssets, "tavix.assets")

namespace {

/* Shipped values of the cache pass phrase and IV: caches written under them read back only with them. */
constexpr const char *defaultCachePassPhrase = tavix_ini::Assets::CachePassphrase.value;
constexpr const char *defaultCacheIv = tavix_ini::Assets::CacheIv.value;

/* The folder of `name` below the configuration folder, as the engine forms it. */
QString configFolder(const char *name, const char *fallback)
{
	// The path is relative to the process's working directory, so it must not change between
	// calls. The fallback is not used in this mode.
	if (launchOptions.portableMode)
		return QDir::cleanPath(QDir::current().absoluteFilePath(QStringLiteral("../../temp/%1").arg(name)));
	char *path = os_get_config_path_ptr(name);
	QString folder = path ? QString::fromUtf8(path) : QString();
	// The engine's string is a bmem allocation owned by this function; QString has copied it by
	// now.
	bfree(path);
	if (folder.isEmpty())
		folder = QDir::currentPath() + QLatin1String(fallback);
	return QDir::cleanPath(folder);
}

/* Whether `name` can stand as a file name inside a folder: no separators, control characters, "." or "..". */
bool isPlainFileName(const QString &name)
{
	if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
		return false;
	for (QChar c : name) {
		if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
			return false;
	}
	return true;
}

/* Whether every reference of an SVG stays inside it: Qt's renderer would otherwise read the files (or devices) the
 * server names, on this thread. */
bool svgIsSelfContained(const QByteArray &svg)
{
	QXmlStreamReader xml(svg);
	while (!xml.atEnd()) {
		if (xml.readNext() != QXmlStreamReader::StartElement)
			continue;
		for (const QXmlStreamAttribute &attribute : xml.attributes()) {
			// name() leaves out the namespace prefix, so both "href" and "xlink:href" are caught
			// here.
			if (attribute.name() != QLatin1String("href"))
				continue;
			const QStringView target = attribute.value().trimmed();
			// "#shape" and "DATA:image/png;..." pass; "a.png", any other scheme and an empty value
			// are refused.
			if (!target.startsWith(QLatin1Char('#')) &&
			    !target.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
				return false;
		}
	}
	return true;
}

bool savePng(const QImage &image, const QString &path)
{
	// QSaveFile writes to a temporary file and renames it in commit(), so a failed encoding never
	// leaves a partial PNG that a later lookup would take for a finished copy.
	QSaveFile file(path);
	if (!file.open(QIODevice::WriteOnly))
		return false;
	if (!image.save(&file, "PNG")) {
		file.cancelWriting();
		return false;
	}
	return file.commit();
}

} // namespace

DownloadAssetManager *DownloadAssetManager::instance()
{
	// The options are read once, on the first call; later changes of the configuration do not
	// reach this object. It has no parent and is not deleted, so pointers to it stay valid until
	// the process ends.
	static DownloadAssetManager *downloader = new DownloadAssetManager(defaultOptions());
	return downloader;
}

DownloadAssetManager::Options DownloadAssetManager::defaultOptions(config_t *config)
{
	Options options;
	if (!config && App())
		config = App()->GetAppConfig();
	// These values stand when there is no configuration at all; otherwise both are replaced below.
	options.passPhrase = QString::fromLatin1(defaultCachePassPhrase);
	options.iv = QString::fromLatin1(defaultCacheIv);
	if (config) {
		// Must come before the reads of this group. The CA file key belongs to another group, so a
		// null from it is turned into an empty string.
		tavix_ini::RegisterDefaults(config, tavix_ini::Group::Assets);
		options.passPhrase = QString::fromUtf8(cfg::get_string(config, tavix_ini::Assets::CachePassphrase));
		options.iv = QString::fromUtf8(cfg::get_string(config, tavix_ini::Assets::CacheIv));
		const char *caFile = cfg::get_string(config, tavix_ini::Service::CaFile);
		options.caFile = QString::fromUtf8(caFile ? caFile : "");
	}
	options.effectsFolder = configFolder("tavixlive/effects/display", "/effects/display");
	options.resourceFolder = configFolder("tavixlive/temp/resource/display", "/temp/resource/display");
	/* Plain copies (deciphered effects among them) stay out of the shared temporary folder. */
	QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
	if (base.isEmpty())
		base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
	options.tempFolder = QDir::cleanPath(base + QStringLiteral("/tavixlive/assets"));
	return options;
}

// Prepares the folders, the cipher and the TLS set-up, and settles once whether the cache may be
// used. The cipher gets the same temporary folder as the names use, because lookUp expects
// deciphered files at the plain path.
DownloadAssetManager::DownloadAssetManager(const Options &options, QObject *parent)
    : QObject(parent), opts(options), cipher(options.passPhrase, options.iv, options.tempFolder)
{
	QString why;
	bool foldersReady = true;
	// A failure here is only logged and leaves `ready` alone, since no asset is stored in this
	// folder.
	if (makePrivateFolder(opts.resourceFolder, &why))
		blog(LOG_INFO, "DownloadAssetManager tempPath %s", opts.resourceFolder.toUtf8().constData());
	else
		qCWarning(lcAssets) << "resource folder" << opts.resourceFolder << why;
	if (makePrivateFolder(opts.effectsFolder, &why)) {
		blog(LOG_INFO, "DownloadAssetManager effectPath %s", opts.effectsFolder.toUtf8().constData());
	} else {
		qCWarning(lcAssets) << "effects folder" << opts.effectsFolder << why;
		foldersReady = false;
	}
	if (!makePrivateFolder(opts.tempFolder, &why)) {
		qCWarning(lcAssets) << "asset folder" << opts.tempFolder << why;
		foldersReady = false;
	}
	if (!cipher.isValid())
		qCWarning(lcAssets) << "the cache IV is not 16 bytes long: the asset cache is off";
	// Not evaluated again later: request and prefetch test this flag before they touch the disk or
	// the network.
	ready = foldersReady && cipher.isValid();
	/* The service's own authority is trusted on the downloads themselves, as on its API, whatever the process's
	 * default is when a download starts; certificates are always verified. */
	if (!opts.caFile.isEmpty()) {
		const QList<QSslCertificate> authorities = QSslCertificate::fromPath(opts.caFile, QSsl::Pem);
		if (authorities.isEmpty())
			qCWarning(lcAssets) << "no certificate could be read from the service CA file" << opts.caFile;
		// setCaCertificates replaces the whole list, so the system's authorities are added back;
		// without them, hosts with publicly issued certificates would fail. An unreadable CA file
		// leaves just the system's list.
		tls = QSslConfiguration::defaultConfiguration();
		tls->setCaCertificates(QSslConfiguration::systemCaCertificates() + authorities);
		tls->setPeerVerifyMode(QSslSocket::VerifyPeer);
	}
}

QString DownloadAssetManager::loggableAddress(const QString &address)
{
	return QUrl(address)
		.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
		.toString(QUrl::FullyEncoded);
}

// Works out the file names from the address without looking at the disk, so lookUp, storeBody and
// the path getters agree.
DownloadAssetManager::Names DownloadAssetManager::namesOf(const QString &address) const
{
	Names names;
	// Decoding comes before the cut, so an encoded "%2F" also counts as a separator. With no
	// separator both searches give -1, and mid(0) keeps the whole text.
	QString fileName = QUrl(address).path(QUrl::FullyDecoded);
	fileName = fileName.mid(
		std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\'))) + 1);
	const QString suffix = EncryptedFileManager::safeSuffix(fileName);
	names.wasSvg = suffix.compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
	names.wasWebp = suffix.compare(QLatin1String("webp"), Qt::CaseInsensitive) == 0;
	// For "gift.SVG" the suffix is "SVG": the raw file is the digest with ".SVG", the plain and
	// enciphered ones the digest with ".png". For "gift.mp3" raw and plain path are the same file.
	const QString delivered = names.wasSvg || names.wasWebp ? QStringLiteral("png") : suffix;

	/* Named by the whole address: two assets sharing a file name never share a cached file, and nothing of the
	 * address's path reaches the file system. */
	const QString digest =
		QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
	auto withSuffix = [&digest](const QString &s) { return s.isEmpty() ? digest : digest + QLatin1Char('.') + s; };
	names.rawPath = QDir(opts.tempFolder).filePath(withSuffix(suffix));
	names.plainPath = QDir(opts.tempFolder).filePath(withSuffix(delivered));
	names.encipheredPath = QDir(opts.effectsFolder).filePath(withSuffix(delivered));

	// The older cache used the bare file name with the delivered suffix: "star.svg" loses its last
	// 3 characters and becomes "star.png". Names that cannot stand alone in a folder leave
	// legacyName empty, which skips that cache.
	QString legacy = fileName;
	if (names.wasSvg || names.wasWebp)
		legacy = legacy.left(legacy.size() - suffix.size()) + QStringLiteral("png");
	if (isPlainFileName(legacy))
		names.legacyName = legacy;
	return names;
}

QString DownloadAssetManager::plainCopyPath(const QString &address) const
{
	return namesOf(address).plainPath;
}

QString DownloadAssetManager::encipheredCopyPath(const QString &address) const
{
	return namesOf(address).encipheredPath;
}

// Tries the sources from cheapest to dearest and remembers the path of a hit. Whatever the source,
// a hit is a plain file in the temporary folder; a miss returns "" with `*found` false.
QString DownloadAssetManager::lookUp(const QString &address, int kind, bool *found)
{
	*found = false;
	auto known = knownPaths.constFind(address);
	if (known != knownPaths.constEnd()) {
		// The temporary folder can be emptied while the program runs, so a remembered path counts
		// only while its file exists; a stale entry is dropped and the slower sources are tried.
		if (!known->isEmpty() && QFileInfo(*known).isFile()) {
			*found = true;
			return *known;
		}
		knownPaths.remove(address);
	}
	const Names names = namesOf(address);
	if (QFileInfo(names.plainPath).isFile()) {
		knownPaths.insert(address, names.plainPath);
		*found = true;
		return names.plainPath;
	}
	// Enciphered and older copies exist for effects only, so other kinds go straight to download.
	if (kind != EffectAsset)
		return QString();

	if (QFileInfo(names.encipheredPath).isFile()) {
		// Passing the plain path's file name makes the result land exactly at names.plainPath,
		// where the next lookup finds it without deciphering.
		const QString plain =
			cipher.decryptFileToTemp(names.encipheredPath, QFileInfo(names.plainPath).fileName());
		if (!plain.isEmpty()) {
			knownPaths.insert(address, plain);
			*found = true;
			return plain;
		}
		/* A copy that does not decipher stays unreadable: drop it so the asset is fetched again. */
		qCWarning(lcAssets) << "enciphered copy unreadable, fetching again:" << loggableAddress(address);
		QFile::remove(names.encipheredPath);
		return QString();
	}

	/* A file of the older plain cache, only under a plain name of the effects folder itself. */
	if (!names.legacyName.isEmpty()) {
		const QString legacyPath = QDir(opts.effectsFolder).filePath(names.legacyName);
		const QFileInfo legacy(legacyPath);
		// The link test and the comparison of resolved parent folders together make sure the file
		// really lies in the effects folder, and not elsewhere through a link.
		if (legacy.isFile() && !legacy.isSymLink() &&
		    QFileInfo(legacy.canonicalPath()).canonicalFilePath() ==
			    QFileInfo(opts.effectsFolder).canonicalFilePath()) {
			// Enciphering must come first, because the move deletes the file it reads. The move
			// cannot meet an existing target here: a plain copy would have been returned earlier.
			cipher.encryptFile(legacyPath, names.encipheredPath);
			EncryptedFileManager::moveToTemp(legacyPath, names.plainPath);
			if (QFileInfo(names.plainPath).isFile()) {
				knownPaths.insert(address, names.plainPath);
				*found = true;
				return names.plainPath;
			}
		}
	}
	return QString();
}

void DownloadAssetManager::request(const QString &address, int kind, AssetCallback callback)
{
	if (!callback)
		callback = [](QString) {};
	if (address.isEmpty() || !ready) {
		callback(QString());
		return;
	}
	// Checked before the lookup, so a refused address gets "" even if a copy of it is on disk.
	if (!RestManager::isAllowedAddress(QUrl(address))) {
		qCWarning(lcAssets) << "refused asset address of scheme" << QUrl(address).scheme();
		callback(QString());
		return;
	}
	bool found = false;
	const QString path = lookUp(address, kind, &found);
	// On a hit, as on a refusal, the callback runs before request returns; callers must be ready
	// for that.
	if (found) {
		callback(path);
		return;
	}
	enqueue(kind, address, std::move(callback));
}

QString DownloadAssetManager::prefetch(const QString &address)
{
	if (address.isEmpty() || !ready || !RestManager::isAllowedAddress(QUrl(address)))
		return QString();
	bool found = false;
	const QString path = lookUp(address, EffectAsset, &found);
	if (found)
		return path;
	// Without a callback the result reaches later callers through knownPaths and the plain file.
	enqueue(EffectAsset, address, AssetCallback());
	return QString();
}

void DownloadAssetManager::enqueue(int kind, const QString &address, AssetCallback callback)
{
	// Requests for an address already waiting are not merged; each has its own entry and callback.
	// While a download runs, appending is enough, because its end starts the next one.
	queue.append(DownloadTask{kind, address, std::move(callback)});
	if (!busy)
		startNextDownload();
}

void DownloadAssetManager::startNextDownload()
{
	// The one place where `busy` is cleared, so it stays true from the first download until the
	// queue has run dry.
	if (queue.isEmpty()) {
		busy = false;
		return;
	}
	busy = true;
	const DownloadTask task = queue.takeFirst();
	blog(LOG_INFO, "startNextDownload %s >> %s", loggableAddress(task.address).toUtf8().constData(),
	     namesOf(task.address).rawPath.toUtf8().constData());

	QNetworkRequest request{QUrl(task.address)};
	// Under this policy Qt holds each redirect until redirectAllowed is emitted, so the handler
	// below is needed for any redirect to be followed.
	request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
	request.setTransferTimeout(opts.transferTimeoutMs);
	if (tls)
		request.setSslConfiguration(*tls);
	QNetworkReply *reply = network.get(request);
	// abort() still ends in the finished signal, with an error, so a refused redirect answers the
	// callback with "" and the queue goes on. The same holds for the size limit below.
	connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl &target) {
		/* A redirect may not lead to a local scheme or from https to a remote http host. */
		if (RestManager::isAllowedAddress(target))
			emit reply->redirectAllowed();
		else
			reply->abort();
	});
	const qint64 limit = opts.maxBodyBytes;
	// `total` is -1 when the server gives no length; then only the received count can exceed the
	// limit. The default is 64 << 20, or 67108864 bytes.
	connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
		if (received > limit || total > limit)
			reply->abort();
	});
	// The task is captured by value, since its queue entry is already gone when the reply
	// finishes.
	connect(reply, &QNetworkReply::finished, this, [this, reply, task]() { onDownloadFinished(reply, task); });
}

// Writes the body to disk, converts SVG and WebP to PNG and returns the plain path, or "" on
// failure.
QString DownloadAssetManager::storeBody(const QByteArray &body, const DownloadTask &task)
{
	const Names names = namesOf(task.address);
	// For formats that need no conversion this already writes the plain copy, as both paths are
	// equal.
	if (!EncryptedFileManager::writeWhole(names.rawPath, body)) {
		qWarning() << "파일 저장 실패:" << names.rawPath;
		return QString();
	}
	if (names.wasSvg) {
		if (!svgIsSelfContained(body)) {
			qCWarning(lcAssets) << "SVG asset refers to outside files:" << loggableAddress(task.address);
			return QString();
		}
		// Every SVG is drawn at 128 by 128 pixels, whatever size it declares. The fill is needed
		// because a new QImage holds uninitialised pixels.
		QImage image(128, 128, QImage::Format_ARGB32);
		image.fill(Qt::transparent);
		QSvgRenderer renderer(body);
		if (renderer.isValid()) {
			// The painter lives in this block only, so it has finished with the image before the
			// image is saved.
			QPainter painter(&image);
			renderer.render(&painter);
		}
		if (!savePng(image, names.plainPath))
			return QString();
	} else if (names.wasWebp) {
		QImage image;
		if (!image.loadFromData(body, "WEBP") || !savePng(image, names.plainPath)) {
			qCWarning(lcAssets) << "WebP asset does not decode:" << loggableAddress(task.address);
			return QString();
		}
	}
	if (!QFileInfo(names.plainPath).isFile())
		return QString();
	// The delivered form is enciphered, so a later run needs no conversion after deciphering. If
	// this step fails, the plain path is still returned.
	if (task.kind == EffectAsset)
		cipher.encryptFile(names.plainPath, names.encipheredPath);
	return names.plainPath;
}

void DownloadAssetManager::onDownloadFinished(QNetworkReply *reply, const DownloadTask &task)
{
	QString result;
	if (reply->error() != QNetworkReply::NoError) {
		/* Qt's error text holds the whole address, query included: log the parts that carry no secret. */
		qWarning() << "다운로드 실패:" << loggableAddress(task.address) << reply->error()
			   << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
	} else {
		/* The progress check may come too late for a body that arrived in one piece. */
		const QByteArray body = reply->readAll();
		if (body.size() > opts.maxBodyBytes)
			qWarning() << "다운로드 실패:" << loggableAddress(task.address) << "body too large"
				   << body.size();
		else
			result = storeBody(body, task);
	}
	// Settled before the callback runs, so a request for the same address from inside it sees the
	// new state.
	if (result.isEmpty())
		knownPaths.remove(task.address);
	else
		knownPaths.insert(task.address, result);
	// The reply is still emitting its signal, so it must not be deleted directly.
	reply->deleteLater();
	// `busy` is still true here: a request made by the callback only joins the queue, and the call
	// below starts it in turn. Starting the next download first would let the two overlap.
	if (task.callback)
		task.callback(result);
	startNextDownload();
}
