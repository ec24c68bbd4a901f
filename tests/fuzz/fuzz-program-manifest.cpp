// The program's own update manifest: the input is a manifest.json of the static-content host. It is signed with a key
// made for the run (so that the signature check lets it through), saved where the download leaves it, and read,
// judged and searched for packages as the start-up's update path does. Nothing may crash; the judgement must follow
// the versions the manifest gives (a reinstall takes the installer's address, the same version is the program's), and
// an unusable manifest is removed.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/update/ProgramUpdate.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

EVP_PKEY *signing_key = nullptr;
UpdateFolders folders;
QString public_key_path;

void write_file(const QString &path, const QByteArray &bytes)
{
	QFile file(path);
	if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
		abort();
}

QByteArray sign(const QByteArray &data)
{
	EVP_MD_CTX *ctx = EVP_MD_CTX_new();
	size_t length = 0;
	if (!ctx || EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, signing_key) != 1 ||
	    EVP_DigestSign(ctx, nullptr, &length, reinterpret_cast<const unsigned char *>(data.constData()),
			   size_t(data.size())) != 1)
		abort();
	QByteArray signature(qsizetype(length), Qt::Uninitialized);
	if (EVP_DigestSign(ctx, reinterpret_cast<unsigned char *>(signature.data()), &length,
			   reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size())) != 1)
		abort();
	EVP_MD_CTX_free(ctx);
	signature.truncate(qsizetype(length));
	return signature;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	fuzz::silence_engine_log();
	/* A short key: signing every input is the slowest step of the run, and the strength is of no concern here. */
	signing_key = EVP_RSA_gen(1024);
	if (!signing_key)
		abort();
	folders.dataFolder = QString::fromStdString(fuzz::scratch().path("data"));
	folders.programFiles = QString::fromStdString(fuzz::scratch().path("program"));
	if (!QDir().mkpath(folders.updates()) || !QDir().mkpath(folders.programFiles))
		abort();

	BIO *bio = BIO_new(BIO_s_mem());
	if (!bio || PEM_write_bio_PUBKEY(bio, signing_key) != 1)
		abort();
	char *pem = nullptr;
	const long pem_size = BIO_get_mem_data(bio, &pem);
	public_key_path = QString::fromStdString(fuzz::scratch().path("update-key.pem"));
	write_file(public_key_path, QByteArray(pem, qsizetype(pem_size)));
	BIO_free(bio);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QByteArray manifest(reinterpret_cast<const char *>(data), qsizetype(size));
	write_file(folders.manifest(), manifest);
	write_file(folders.signature(), sign(manifest));

	const QString address = QStringLiteral("https://static.example/upload/window_program/tavixlive");
	ProgramUpdate update(address, QString::fromLatin1(programVersion), nullptr, public_key_path, folders, nullptr);
	const int state = update.parseManifest();
	switch (state) {
	case ProgramUpdate::Unusable:
		/* An unusable manifest does not stay behind. */
		if (update.updateUrl() != address || QFileInfo::exists(folders.manifest()))
			abort();
		return 0;
	case ProgramUpdate::ReinstallRequired:
		if (update.updateUrl().isEmpty())
			abort();
		break;
	case ProgramUpdate::SameVersion:
		if (update.publishedVersion() != QLatin1String(programVersion) || update.updateUrl() != address)
			abort();
		break;
	case ProgramUpdate::OtherVersion:
		if (update.publishedVersion() == QLatin1String(programVersion) || update.updateUrl() != address)
			abort();
		break;
	default:
		abort();
	}
	(void)update.checkPackages();
	const QString digest = update.installerDigest();
	if (digest != digest.toLower())
		abort();
	return 0;
}
