/*
 * Finds out whether the running version is current and, if not, fetches the external updater and
 * hands it to the UpdaterPort. checkUpdate drives the routine: download the manifest, parse it,
 * ask the user, fetch the updater, compare its digests and run it. The steps share members such as
 * manifest, signedManifest, url and fetchedArchive, so their order counts: a digest can be had
 * only after a manifest was downloaded, its signature verified and its content parsed. The helpers
 * for versions, file names, hashes, signatures and archives work on their arguments alone.
 */
#include "ProgramUpdate.hpp"
#include "DownloadWindows.hpp"

#include "tavix/net/RestManager.hpp"
#include "util/message-boxes.hpp"
#include "util/tavix-ini-keys.hpp"

#include <util/base.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <memory>

// These paths serve twice, as the address below the update address and as the key in the
// manifest's sha256 object, so they must match the manifest's spelling, leading slash included.
static const QString updaterProgramPath = QStringLiteral("/additional_install_files/updater/filechecker.exe");
static const QString updaterArchivePath = QStringLiteral("/additional_install_files/updater.zip");

NoticeUpdaterPort::NoticeUpdaterPort(std::function<void(const QString &)> notice_) : notice(std::move(notice_)) {}

// Starts nothing and ignores the paths; the user only learns the version. A port without a notice
// function still answers Noticed.
UpdaterPort::Outcome NoticeUpdaterPort::runUpdater(const QString &, const QString &, const QString &version, QString *)
{
	if (notice)
		notice(TranslateQStr("새 버전 %1이(가) 공개되었습니다. 패키지 관리자로 설치해 주세요.").arg(version));
	return Outcome::Noticed;
}

UpdaterPort::Outcome NoticeUpdaterPort::openInstaller(const QString &path, const QString &version, QString *)
{
	// Both values go in with one arg call, so a percent sequence inside the version is not taken
	// for the path's place.
	if (notice)
		notice(TranslateQStr("새 버전 %1의 설치파일을 %2에 저장했습니다.").arg(version, path));
	return Outcome::Noticed;
}

ProgramUpdate::ProgramUpdate(const QString &updateUrl, const QString &version_, config_t *ini_,
			     const QString &publicKeyPath, const UpdateFolders &folders_, UpdaterPort *port_,
			     QWidget *parent_)
    : url(updateUrl), version(version_), ini(ini_), keyPath(publicKeyPath), folders(folders_), port(port_),
      parent(parent_)
{
}

// Compares part by part as numbers, so 1.10 is above 1.9. A missing part counts as 0, which makes
// 1.2 equal to 1.2.0, and so does a part that is not a number.
int ProgramUpdate::compareVersions(const QString &a, const QString &b)
{
	const QStringList left = a.trimmed().split(QLatin1Char('.'));
	const QStringList right = b.trimmed().split(QLatin1Char('.'));
	for (qsizetype i = 0; i < std::max(left.size(), right.size()); i++) {
		const qulonglong x = i < left.size() ? left[i].toULongLong() : 0;
		const qulonglong y = i < right.size() ? right[i].toULongLong() : 0;
		if (x != y)
			return x < y ? -1 : 1;
	}
	return 0;
}

QString ProgramUpdate::safeFileName(const QUrl &address)
{
	if (!address.isValid())
		return QString();
	// The path comes without its query and with escapes decoded, so an escaped slash separates
	// folders too. /files/setup.exe gives setup.exe, and a path ending in a slash gives no name.
	const QString name = QFileInfo(address.path()).fileName();
	if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") ||
	    name.contains(QLatin1Char('\\')))
		return QString();
	return name;
}

// Gives true only when the RSA key in the PEM file at path confirms a SHA-256 signature over data;
// a missing key file or an empty signature gives false like a mismatch.
bool ProgramUpdate::verifySignature(const QByteArray &data, const QByteArray &signature, const QString &path)
{
	QFile keyFile(path);
	if (path.isEmpty() || signature.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
		return false;
	const QByteArray pem = keyFile.readAll();
	// The BIO reads the bytes of pem without copying them, so pem must outlive it.
	std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
	if (!bio)
		return false;
	std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
		PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
	std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
	if (!key || !ctx || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
		return false;
	if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
		return false;
	// OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative number for other
	// errors, so the result is compared with 1 and not used as a truth value.
	return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
				size_t(signature.size()), reinterpret_cast<const unsigned char *>(data.constData()),
				size_t(data.size())) == 1;
}

// The file is hashed from the device and not loaded whole. An unreadable one gives an empty text,
// so callers must rule out an empty expected digest before they compare.
QString ProgramUpdate::fileSha256(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return QString();
	QCryptographicHash hash(QCryptographicHash::Sha256);
	if (!hash.addData(&file))
		return QString();
	return QString::fromLatin1(hash.result().toHex());
}

// Returns the number of files written completely, or -1 when the archive cannot be opened. An
// entry that is refused or fails is skipped and the rest goes on.
int ProgramUpdate::extractZip(const QString &zipPath, const QString &saveDir)
{
	QuaZip zip(zipPath);
	if (!zip.open(QuaZip::mdUnzip))
		return -1;
	const QDir root(QFileInfo(saveDir).absoluteFilePath());
	const QString rootPath = QDir::cleanPath(root.absolutePath());
	int written = 0;
	for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
		const QString name = zip.getCurrentFileName();
		// Dots are resolved before the prefix test below: with the root /u, a/../b becomes /u/b
		// and passes, while ../b becomes /b and is refused. The slash in that test also keeps out
		// a neighbour such as /u2.
		const QString target = QDir::cleanPath(rootPath + QLatin1Char('/') + name);
		/* Absolute names and names that climb out of the folder are never written. */
		if (name.isEmpty() || QDir::isAbsolutePath(name) || name.contains(QLatin1Char('\\')) ||
		    !target.startsWith(rootPath + QLatin1Char('/'))) {
			blog(LOG_WARNING, "unzip: entry refused: %s", name.toUtf8().constData());
			continue;
		}
		// The entry's own name is tested, because cleanPath has removed the closing slash from
		// target.
		if (name.endsWith(QLatin1Char('/'))) {
			QDir().mkpath(target);
			continue;
		}
		QuaZipFile entry(&zip);
		if (!entry.open(QIODevice::ReadOnly))
			continue;
		const QByteArray bytes = entry.readAll();
		entry.close();
		QFile out(target);
		// An archive need not list a folder before the files in it, so the parent folder is made
		// here as well.
		if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !out.open(QIODevice::WriteOnly)) {
			blog(LOG_DEBUG, "unzip file save fail: %s", target.toUtf8().constData());
			continue;
		}
		if (out.write(bytes) == bytes.size())
			written++;
	}
	return written;
}

QByteArray ProgramUpdate::updaterArgument(const QString &appPath, const QString &manifestPath, const QString &sourceUrl)
{
	const QJsonObject object{{"apppath", appPath},
				 {"manipath", manifestPath},
				 {"regpath", QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\TaVixVozo")},
				 {"srcurl", sourceUrl}};
	// Base64 turns the JSON into one word without spaces or quotes, which can be passed as a
	// single program argument.
	return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64();
}

bool ProgramUpdate::packageFlagsSet(config_t *ini)
{
	auto set = [ini](const char *key) {
		// A default value does not count: the flag must have been set in the configuration itself
		// and be true. Without a configuration the answer is false.
		return ini && config_has_user_value(ini, "Download", key) && config_get_bool(ini, "Download", key);
	};
	return set("plugin_dlls") && set("faceunity_resources");
}

bool ProgramUpdate::versionConfirmed(const QString &versionName, config_t *ini, const QString &version)
{
	// The versions are compared as text, unlike in compareVersions, so 1.0 and 1.0.0 differ here.
	return versionName == version && packageFlagsSet(ini);
}

// Fetches one file below url into the updates folder and waits in the window's own event loop
// until it closes. tooLarge and untrusted may be null when the caller does not need the cause.
bool ProgramUpdate::download(const QString &file, bool unzip, qint64 maxBytes, bool *tooLarge, bool *untrusted)
{
	ManualDownloadWindow window(parent);
	window.setDownloadList({DownloadItem{url, file, folders.updates(), unzip, maxBytes}});
	const bool accepted = window.exec() == QDialog::Accepted;
	if (tooLarge)
		*tooLarge = window.refusedTooLarge();
	if (untrusted)
		*untrusted = window.refusedCertificate();
	return accepted;
}

// The two files go together, so that a signature is not left beside a later manifest it does not
// belong to.
void ProgramUpdate::removeManifest()
{
	QFile::remove(folders.manifest());
	QFile::remove(folders.signature());
}

int ProgramUpdate::giveUp(const QString &why)
{
	reason = why;
	return GiveUp;
}

QString ProgramUpdate::requiredUpdateText(const QString &published)
{
	return TranslateQStr("업데이트가 필요합니다. 새 버전: %1").arg(published);
}

bool ProgramUpdate::downloadManifest()
{
	// Traces of an earlier run go first: the file test below can then only find this run's
	// manifest, and signedManifest cannot carry over.
	removeManifest();
	manifest = QJsonObject();
	signedManifest = false;
	/* No address set, no request. */
	if (url.isEmpty()) {
		reason = TranslateQStr("업데이트 주소가 설정되지 않았습니다.");
		return false;
	}
	bool tooLarge = false;
	bool untrusted = false;
	if (!download(QStringLiteral("/manifest.json"), false, maxManifestBytes, &tooLarge, &untrusted) ||
	    !QFileInfo::exists(folders.manifest())) {
		removeManifest();
		if (tooLarge)
			reason = TranslateQStr("업데이트 정보가 너무 커서 받지 않았습니다.");
		else if (untrusted)
			reason = RestManager::untrustedCertificateText();
		else
			reason = TranslateQStr("서비스에 연결할 수 없습니다.");
		return false;
	}
	/* The service's manifest carries no signature; a channel that offers one has it checked, and only a verified
	 * manifest's digests are trusted. Without a key there is nothing to check it with, so it is not fetched. */
	if (keyPath.isEmpty() || !download(QStringLiteral("/manifest.json.sig"), false, maxSignatureBytes))
		return true;
	// Reached only with a fetched signature. One that does not verify ends the routine, whereas a
	// manifest without one goes on with signedManifest false, and trustedDigest then yields
	// nothing.
	QFile body(folders.manifest());
	QFile signature(folders.signature());
	if (body.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly) &&
	    verifySignature(body.readAll(), signature.readAll(), keyPath)) {
		signedManifest = true;
		return true;
	}
	blog(LOG_WARNING, "update: the manifest's signature does not verify");
	// Windows does not delete a file that is held open, so both are closed before they are
	// removed.
	body.close();
	signature.close();
	removeManifest();
	reason = TranslateQStr("업데이트 정보의 서명이 올바르지 않습니다.");
	return false;
}

int ProgramUpdate::parseManifest()
{
	manifest = QJsonObject();
	QFile file(folders.manifest());
	/* Only a manifest of this routine's size is read (one saved by another program may be any size). */
	if (!file.open(QIODevice::ReadOnly) || file.size() > maxManifestBytes) {
		file.close();
		removeManifest();
		return Unusable;
	}
	const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
	file.close();
	if (!document.isObject() || document.object().isEmpty()) {
		removeManifest();
		return Unusable;
	}
	manifest = document.object();
	const QString published = manifest.value(QStringLiteral("version")).toString();
	const QString minimum = manifest.value(QStringLiteral("version_min")).toString();
	const QString installer = manifest.value(QStringLiteral("installer")).toString();
	// A field that is missing or is not text reads as empty, so this one test covers both cases.
	if (published.isEmpty() || minimum.isEmpty() || installer.isEmpty()) {
		removeManifest();
		return Unusable;
	}
	// The minimum is tested first. With a minimum of 1.2.0, version 1.1.9 needs a reinstall;
	// version 1.2.0 gives SameVersion if 1.2.0 is published and OtherVersion if 1.3.0 is.
	if (compareVersions(minimum, version) > 0) {
		// From here url names the installer and no longer the update address; the routine makes no
		// further download on this path.
		url = installer;
		return ReinstallRequired;
	}
	return published == version ? SameVersion : OtherVersion;
}

// Looks only at whether the files of the two known packages exist, not at their content. Other
// packages are passed over, and a manifest that lists none gives true.
bool ProgramUpdate::checkPackages() const
{
	if (manifest.isEmpty())
		return false;
	const QJsonArray packages = manifest.value(QStringLiteral("packages")).toArray();
	for (const QJsonValue &value : packages) {
		const QJsonObject package = value.toObject();
		const QString name = package.value(QStringLiteral("name")).toString();
		QString base;
		if (name == QLatin1String("plugin"))
			base = folders.programFiles;
		else if (name == QLatin1String("faceunity"))
			base = folders.dataFolder;
		else
			continue;
		const QString path = package.value(QStringLiteral("path")).toString();
		for (const QJsonValue &file : package.value(QStringLiteral("files")).toArray()) {
			// The parts are joined as they are, so the separators must come from the manifest:
			// base /app, path /plugins/ and name a.dll give /app/plugins/a.dll.
			const QString full = base + path + file.toObject().value(QStringLiteral("name")).toString();
			if (!QFileInfo::exists(full))
				return false;
		}
	}
	return true;
}

QString ProgramUpdate::trustedDigest(const QString &key) const
{
	// Every digest lookup passes this test, so without a verified signature each one is empty,
	// which updaterAuthentic treats as a refusal.
	if (!signedManifest)
		return QString();
	return manifest.value(QStringLiteral("sha256")).toObject().value(key).toString().toLower();
}

QString ProgramUpdate::installerDigest() const
{
	return trustedDigest(QStringLiteral("installer"));
}

bool ProgramUpdate::downloadUpdater()
{
	const QString program = folders.updater();
	// Decided before the download, which may itself create the program. An updater already there
	// is fetched again as a single file, otherwise the archive is fetched and unpacked;
	// fetchedArchive tells updaterAuthentic which it was.
	const bool haveProgram = QFileInfo::exists(program);
	fetchedArchive = !haveProgram;
	return download(haveProgram ? updaterProgramPath : updaterArchivePath, !haveProgram, maxProgramDownloadBytes) &&
	       QFileInfo::exists(program);
}

// A file that fails is deleted, so the next run finds no updater program and fetches the archive
// again.
bool ProgramUpdate::updaterAuthentic()
{
	const QString program = folders.updater();
	if (fetchedArchive) {
		/* The archive itself is checked too; what it unpacked is checked below either way. */
		const QString archive = QDir(folders.updates()).filePath(QStringLiteral("updater.zip"));
		const QString wanted = trustedDigest(updaterArchivePath);
		// The test for an empty digest is needed: an unreadable archive also hashes to an empty
		// text, and the two would match.
		if (wanted.isEmpty() || fileSha256(archive) != wanted) {
			blog(LOG_WARNING, "update: the updater archive has no matching digest of a verified manifest");
			QFile::remove(archive);
			QFile::remove(program);
			return false;
		}
	}
	const QString wanted = trustedDigest(updaterProgramPath);
	if (wanted.isEmpty() || fileSha256(program) != wanted) {
		blog(LOG_WARNING, "update: the updater program has no matching digest of a verified manifest");
		QFile::remove(program);
		return false;
	}
	return true;
}

int ProgramUpdate::checkUpdate()
{
	const int result = runRoutine();
	/* Only a started updater reads the saved manifest: otherwise nothing of it stays behind. */
	if (result != UpdaterStarted)
		removeManifest();
	return result;
}

int ProgramUpdate::runRoutine()
{
	reason.clear();
	if (!downloadManifest())
		return GiveUp;
	switch (parseManifest()) {
	case Unusable:
		return giveUp(TranslateQStr("업데이트 정보를 읽을 수 없습니다."));
	case ReinstallRequired:
		return Reinstall;
	case SameVersion:
		// The flags record that an earlier run found the package files, which spares looking for
		// each of them again.
		if (packageFlagsSet(ini))
			return UpToDate;
		if (checkPackages()) {
			cfg::set_bool(ini, tavix_ini::Download::plugin_dlls, true);
			cfg::set_bool(ini, tavix_ini::Download::faceunity_resources, true);
			// The configuration is written to a temporary file first, so an interrupted save does
			// not damage the existing one.
			config_save_safe(ini, "tmp", nullptr);
			return UpToDate;
		}
		// The version matches but package files are missing, so the routine goes on to the updater
		// as for another version.
		break;
	default:
		break;
	}

	// Without a callback to ask the user the answer counts as no, and no updater is fetched.
	if (!askUpdate || !askUpdate())
		return giveUp(requiredUpdateText(publishedVersion()));
	if (!downloadUpdater())
		return giveUp(TranslateQStr("업데이트 프로그램을 받지 못했습니다."));
	/* Only a port that starts programs needs the proof; one that only tells the user runs nothing. */
	if ((!port || port->runsPrograms()) && !updaterAuthentic())
		return giveUp(TranslateQStr("업데이트 프로그램을 확인할 수 없어 실행하지 않았습니다."));

	// url is still the update address here, because the ReinstallRequired case that replaces it
	// has already returned.
	const QByteArray argument = updaterArgument(folders.dataFolder, folders.manifest(), url);
	blog(LOG_INFO, "updater path %s", folders.updater().toUtf8().constData());
	blog(LOG_INFO, "updater arg %s", argument.constData());
	QString error;
	// Without a port the outcome is Failed, so the routine gives up with a reason.
	const UpdaterPort::Outcome outcome =
		port ? port->runUpdater(folders.updater(), QString::fromLatin1(argument), publishedVersion(), &error)
		     : UpdaterPort::Outcome::Failed;
	blog(LOG_INFO, "updater excute %d, %s", outcome == UpdaterPort::Outcome::Started ? 1 : 0,
	     error.toUtf8().constData());
	switch (outcome) {
	case UpdaterPort::Outcome::Started:
		reason = TranslateQStr("업데이트 프로그램을 실행했습니다.");
		// This result makes checkUpdate keep the manifest, whose path the updater was given in its
		// argument.
		return UpdaterStarted;
	case UpdaterPort::Outcome::Noticed:
		// Nothing was started, so the result is the one for a current program and checkUpdate
		// removes the manifest.
		return UpToDate;
	case UpdaterPort::Outcome::Failed:
		break;
	}
	return giveUp(TranslateQStr("업데이트 프로그램을 실행하지 못했습니다."));
}
