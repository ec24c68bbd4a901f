#pragma once

#include "tavix/assets/EncryptedFileManager.hpp"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <optional>

class QNetworkReply;
struct config_data;
typedef struct config_data config_t;

/* What an asset is for: effect files of gifts are also kept enciphered in the effects folder. */
enum AssetKind : int {
	EffectAsset = 0,
	PlainAsset = 1,
};

/* Receives the local plain file path of an asset, "" when it is not available. */
using AssetCallback = std::function<void(QString localPath)>;

/* The process-wide downloader and cache of the service's pictures, sounds and effect files. Downloads run one at a
 * time in the order asked; files are named by the SHA-256 of the whole address; SVG and WebP are handed out as PNG.
 * Only https addresses (http to a loopback host) are fetched. Used on the user-interface thread only. */
class DownloadAssetManager : public QObject {
	Q_OBJECT

public:
	struct Options {
		/* Enciphered copies of effect assets (kept across runs). */
		QString effectsFolder;
		/* Made and logged only. */
		QString resourceFolder;
		/* Plain copies, private to the user. */
		QString tempFolder;
		QString passPhrase;
		QString iv;
		/* No byte for this long ends a download. */
		int transferTimeoutMs = 30000;
		/* A larger body ends a download. */
		qint64 maxBodyBytes = qint64(64) << 20;
		/* PEM file of the authorities trusted besides the system's ([Service] CaFile); empty: the process's
		 * default trust. */
		QString caFile;
	};

	/* The one downloader, built on first call with defaultOptions() (borrowed, never freed). */
	static DownloadAssetManager *instance();
	/* Folders, cache pass phrase, IV and trusted authorities as this installation uses them: [Assets] and [Service]
	 * CaFile of `config` (tavix.ini; null: the program's), the configuration folder (or "../../temp" in portable
	 * mode) and the user's runtime folder. */
	static Options defaultOptions(config_t *config = nullptr);

	explicit DownloadAssetManager(const Options &options, QObject *parent = nullptr);

	/* Calls `callback` exactly once with the local plain path of `address`, at once when known, otherwise after
	 * its download. */
	void request(const QString &address, int kind, AssetCallback callback);
	/* The local plain path of an effect asset when it is available now; otherwise queues its download and
	 * returns "". */
	QString prefetch(const QString &address);

	/* Where the plain copy of `address` lives (whether or not it exists). */
	QString plainCopyPath(const QString &address) const;
	/* Where the enciphered copy of `address` lives (whether or not it exists). */
	QString encipheredCopyPath(const QString &address) const;
	/* Whether the folders are private and the cipher usable; when not, every request answers "". */
	bool isReady() const { return ready; }
	const Options &options() const { return opts; }

	/* `address` without its query, fragment and user part, for the log. */
	static QString loggableAddress(const QString &address);

private:
	struct DownloadTask {
		int kind = PlainAsset;
		QString address;
		AssetCallback callback;
	};
	/* Where an address is stored. */
	struct Names {
		QString rawPath;
		QString plainPath;
		QString encipheredPath;
		QString legacyName;
		bool wasSvg = false;
		bool wasWebp = false;
	};

	Names namesOf(const QString &address) const;
	/* Steps shared by request and prefetch: the path when the asset is at hand, "" otherwise. */
	QString lookUp(const QString &address, int kind, bool *found);
	void enqueue(int kind, const QString &address, AssetCallback callback);
	void startNextDownload();
	void onDownloadFinished(QNetworkReply *reply, const DownloadTask &task);
	QString storeBody(const QByteArray &body, const DownloadTask &task);

	Options opts;
	EncryptedFileManager cipher;
	QNetworkAccessManager network;
	/* The TLS set-up of every download when `caFile` is given. */
	std::optional<QSslConfiguration> tls;
	QHash<QString, QString> knownPaths;
	QList<DownloadTask> queue;
	bool busy = false;
	bool ready = false;
};
