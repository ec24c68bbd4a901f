#pragma once

#include <util/config-file.h>

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

/* The program's own version, the one text the version check, the manifest and the installer prompt compare with. */
inline constexpr const char programVersion[] = "1.1.7";

/* Starts what the program downloaded for its own update. */
class UpdaterPort {
public:
	enum class Outcome { Started, Failed, Noticed };
	virtual ~UpdaterPort() = default;
	/* Whether this port starts what it is given (it then gets only files that passed the authenticity check). */
	virtual bool runsPrograms() const { return true; }
	/* Runs the updater `program` with its one argument; Noticed when the host only told the user about `version`.
	 */
	virtual Outcome runUpdater(const QString &program, const QString &argument, const QString &version,
				   QString *error) = 0;
	/* Opens the downloaded installer `path` of `version`. */
	virtual Outcome openInstaller(const QString &path, const QString &version, QString *error) = 0;
};

/* This platform's port: downloaded code is never run; the user is told about the published version (and where the
 * installer was saved) through `notice`. */
class NoticeUpdaterPort : public UpdaterPort {
public:
	explicit NoticeUpdaterPort(std::function<void(const QString &)> notice);
	bool runsPrograms() const override { return false; }
	Outcome runUpdater(const QString &program, const QString &argument, const QString &version,
			   QString *error) override;
	Outcome openInstaller(const QString &path, const QString &version, QString *error) override;

private:
	std::function<void(const QString &)> notice;
};

/* Where the update files go and what the package check looks at. */
struct UpdateFolders {
	QString dataFolder;   /* the program data folder ("tavixlive" in the configuration root) */
	QString programFiles; /* the program-files folder of the plug-in package */
	/* Its own folder: the studio's update channel keeps its files in "updates". */
	QString updates() const { return dataFolder + QStringLiteral("/program-update"); }
	QString manifest() const { return updates() + QStringLiteral("/manifest.json"); }
	QString signature() const { return updates() + QStringLiteral("/manifest.json.sig"); }
	QString updater() const { return updates() + QStringLiteral("/filechecker.exe"); }
	QString temp() const { return dataFolder + QStringLiteral("/temp"); }
};

/* The program's update routine against the static-content host: the manifest (with its detached signature when the
 * host offers one), the package check, the updater download and the hand-over to the updater port. Every download runs
 * in a modal download window. */
class ProgramUpdate {
public:
	/* The most the manifest and its detached signature may hold: a manifest names a few packages' files. */
	static constexpr qint64 maxManifestBytes = 4 << 20;
	static constexpr qint64 maxSignatureBytes = 64 << 10;

	/* Result of the routine: give up, nothing to update, updater started, reinstall required. */
	enum Result { GiveUp = -1, UpToDate = 0, UpdaterStarted = 1, Reinstall = 2 };
	/* Manifest reading: unusable, another version, reinstall required, same version. */
	enum ManifestState { Unusable = 0, OtherVersion = 1, ReinstallRequired = 2, SameVersion = 3 };

	ProgramUpdate(const QString &updateUrl, const QString &version, config_t *ini, const QString &publicKeyPath,
		      const UpdateFolders &folders, UpdaterPort *port, QWidget *parent = nullptr);

	/* The question of an in-place update; the default asks nobody and declines. */
	std::function<bool()> askUpdate;

	/* Fetches and checks everything and hands over to the updater when the user agrees. The saved manifest stays
	 * only for an updater that was started (it reads it). */
	int checkUpdate();
	/* Fetches the manifest and, when a signing key is set, the detached signature the host may offer; false when
	 * the manifest cannot be fetched, is longer than maxManifestBytes, or an offered signature does not verify
	 * (both files go then). */
	bool downloadManifest();
	/* Reads the manifest saved by downloadManifest; an unusable one is removed. */
	int parseManifest();
	/* Whether every file of the "plugin" and "faceunity" packages is present. */
	bool checkPackages() const;
	/* Fetches the updater program (or its archive); true when the program file is there afterwards. */
	bool downloadUpdater();
	/* Whether the fetched updater (and the archive it came in) match the digests of a verified manifest; files that
	 * do not are removed. */
	bool updaterAuthentic();

	/* Why the last checkUpdate ends the program (given up or updater started), in the user's language; empty
	 * otherwise. */
	QString closeReason() const { return reason; }
	/* The text telling that `published` is required. */
	static QString requiredUpdateText(const QString &published);
	/* Whether the manifest came with a signature that verified. */
	bool manifestSigned() const { return signedManifest; }

	/* The update address; the installer's address once the manifest asked for a reinstall. */
	QString updateUrl() const { return url; }
	/* The version the manifest publishes. */
	QString publishedVersion() const { return manifest.value(QStringLiteral("version")).toString(); }
	/* The SHA-256 a verified manifest gives for the installer (lower-case hex); empty when the manifest was not
	 * signed or names none. */
	QString installerDigest() const;

	/* Orders dotted version texts by their numeric components (missing ones count as 0): <0, 0 or >0. */
	static int compareVersions(const QString &a, const QString &b);
	/* The file name a download of `url` is saved as; empty when the address names no usable file. */
	static QString safeFileName(const QUrl &url);
	/* Whether `signature` (RSA PKCS#1 v1.5 over SHA-256) of `data` verifies with the PEM public key at keyPath. */
	static bool verifySignature(const QByteArray &data, const QByteArray &signature, const QString &keyPath);
	/* Lower-case hex SHA-256 of a file; empty when it cannot be read. */
	static QString fileSha256(const QString &path);
	/* Unpacks the ZIP archive into saveDir, refusing entries that would land outside it; the count written, -1 when
	 * the archive does not open. */
	static int extractZip(const QString &zipPath, const QString &saveDir);
	/* The updater's one argument: Base64 of the compact JSON {apppath, manipath, regpath, srcurl}. */
	static QByteArray updaterArgument(const QString &appPath, const QString &manifestPath,
					  const QString &sourceUrl);
	/* Whether the version reply confirms this program: the same version text and both package flags set. */
	static bool versionConfirmed(const QString &versionName, config_t *ini, const QString &version);
	/* Whether both [Download] package flags hold a user value that reads true. */
	static bool packageFlagsSet(config_t *ini);

private:
	/* Runs one download window for `file`; `tooLarge` and `untrusted`, when given, tell whether it failed on its
	 * cap or on the server's certificate. */
	bool download(const QString &file, bool unzip, qint64 maxBytes, bool *tooLarge = nullptr,
		      bool *untrusted = nullptr);
	void removeManifest();
	int runRoutine();
	QString trustedDigest(const QString &key) const;
	int giveUp(const QString &why);

	QString url;
	QString version;
	config_t *ini;
	QString keyPath;
	UpdateFolders folders;
	UpdaterPort *port;
	QPointer<QWidget> parent;
	QJsonObject manifest;
	bool signedManifest = false;
	bool fetchedArchive = false;
	QString reason;
};
