// Effect asset cache: the input is a cached file of the effects folder. It is deciphered into the plain folder with
// the shipped pass phrase and IV as the asset downloader reads the cache, and what deciphers is enciphered again.
// Nothing may crash; a file that deciphers must encipher back to exactly the cached bytes (so a cache of an earlier
// installation stays readable), and a cache name made from the input as an address is a plain file name.

#include "fuzz-qt.h"
#include "fuzz-support.h"

#include "tavix/assets/EncryptedFileManager.hpp"

#include <QDir>
#include <QFile>

namespace {

QByteArray read_all(const QString &path)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		abort();
	return file.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	fuzz::silence_qt_log();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
	const QString name = EncryptedFileManager::hashedFileName(QString::fromUtf8(bytes));
	if (name.size() < 64 || name.size() > 75 || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
		abort();

	static const EncryptedFileManager cache(QStringLiteral("tavixliveFx24"), QStringLiteral("5c1e8a9f03b7d246"),
						QString::fromStdString(fuzz::scratch().path("plain")));
	static const bool folder = QDir().mkpath(cache.tempFolder());
	if (!folder || !cache.isValid())
		abort();
	const QString cached = QString::fromStdString(fuzz::scratch().write("effect.mp4", data, size));
	const QString plain = cache.decryptFileToTemp(cached, QStringLiteral("effect.mp4"));
	if (plain.isEmpty())
		return 0;
	const QString again = QString::fromStdString(fuzz::scratch().path("again.mp4"));
	if (!cache.encryptFile(plain, again) || read_all(again) != bytes)
		abort();
	return 0;
}
