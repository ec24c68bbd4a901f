/*
 * Enciphers and deciphers whole files in memory for the asset cache and supplies its file helpers.
 * The constructor derives the key once; the file methods read a source completely, pass it through
 * one shared cipher routine and write the result in a single replacing step. A failure at any
 * stage yields false or an empty result before the target is touched. The static helpers need no
 * object and keep no state.
 */
#include "tavix/assets/EncryptedFileManager.hpp"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace {

// Lets unique_ptr release the OpenSSL context on each of the early returns.
struct CipherContextFree {
	void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

/* One pass of AES-256-CBC over `input`; every status is checked, so a failed final block is a failure. */
QByteArray runCipher(bool encrypt, const QByteArray &input, const QByteArray &key, const QByteArray &iv, bool *ok)
{
	if (ok)
		*ok = false;
	// OpenSSL reads 32 key and 16 IV bytes without knowing the buffers' sizes, so they are checked
	// first. It also takes lengths as int; the margin of 32 keeps the output size within that
	// range.
	if (key.size() != 32 || iv.size() != 16 || input.size() > INT_MAX - 32)
		return QByteArray();
	CipherContext context(EVP_CIPHER_CTX_new());
	if (!context)
		return QByteArray();
	const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
	const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
	if (EVP_CipherInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes, encrypt ? 1 : 0) != 1)
		return QByteArray();
	// Padding adds 1 to 16 bytes, so 32 spare bytes are enough in both directions.
	QByteArray output(input.size() + 32, Qt::Uninitialized);
	auto *out = reinterpret_cast<unsigned char *>(output.data());
	int written = 0;
	if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(input.constData()),
			     int(input.size())) != 1)
		return QByteArray();
	int last = 0;
	if (EVP_CipherFinal_ex(context.get(), out + written, &last) != 1)
		return QByteArray();
	// Enciphering 20 bytes writes 16 in the update and 16 in the final step, 32 in all;
	// deciphering those gives 16 and then 4, so the spare bytes must be cut off.
	output.truncate(written + last);
	if (ok)
		*ok = true;
	return output;
}

bool readWhole(const QString &path, QByteArray *data)
{
	QFile file(path);
	if (!file.open(QIODevice::ReadOnly))
		return false;
	*data = file.readAll();
	// readAll gives no status of its own; the error state tells an empty file from a failed read.
	return file.error() == QFileDevice::NoError;
}

} // namespace

// The digest gives a 32-byte key for a pass phrase of any length. The IV text is used as it is,
// and its length counts in UTF-8 bytes, not characters.
EncryptedFileManager::EncryptedFileManager(const QString &passPhrase, const QString &ivText, const QString &tempFolder)
    : key(QCryptographicHash::hash(passPhrase.toUtf8(), QCryptographicHash::Sha256)), iv(ivText.toUtf8()),
      temp(tempFolder)
{
}

bool EncryptedFileManager::isValid() const
{
	return key.size() == 32 && iv.size() == 16;
}

QByteArray EncryptedFileManager::encryptData(const QByteArray &plain, const QByteArray &key, const QByteArray &iv,
					     bool *ok)
{
	return runCipher(true, plain, key, iv, ok);
}

QByteArray EncryptedFileManager::decryptData(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv,
					     bool *ok)
{
	return runCipher(false, cipher, key, iv, ok);
}

bool EncryptedFileManager::writeWhole(const QString &path, const QByteArray &data)
{
	QSaveFile file(path);
	if (!file.open(QIODevice::WriteOnly))
		return false;
	// A short write, as on a full disk, drops the temporary file and leaves an existing target as
	// it was.
	if (file.write(data) != data.size()) {
		file.cancelWriting();
		return false;
	}
	return file.commit();
}

bool EncryptedFileManager::encryptFile(const QString &source, const QString &target) const
{
	QByteArray plain;
	if (!readWhole(source, &plain))
		return false;
	bool ok = false;
	const QByteArray cipher = encryptData(plain, key, iv, &ok);
	if (!ok || cipher.isEmpty())
		return false;
	return writeWhole(target, cipher);
}

QString EncryptedFileManager::decryptFileToTemp(const QString &cachePath, const QString &name) const
{
	/* The name comes from the caller's hashing; anything that could leave the folder is refused. */
	if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
	    name == QLatin1String(".") || name == QLatin1String(".."))
		return QString();
	QByteArray cipher;
	if (!readWhole(cachePath, &cipher))
		return QString();
	bool ok = false;
	const QByteArray plain = decryptData(cipher, key, iv, &ok);
	// An empty source enciphers to one 16-byte padding block, which deciphers to nothing and is
	// reported here as a failure.
	if (!ok || plain.isEmpty())
		return QString();
	const QString target = QDir(temp).filePath(name);
	if (!writeWhole(target, plain))
		return QString();
	return target;
}

QString EncryptedFileManager::safeSuffix(const QString &name)
{
	// Only the last dot counts: "a.tar.gz" gives "gz", while "a." and "a" give "".
	const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
	if (dot < 0)
		return QString();
	const QString suffix = name.mid(dot + 1);
	if (suffix.isEmpty() || suffix.size() > 10)
		return QString();
	for (QChar c : suffix) {
		const char16_t u = c.unicode();
		// Explicit ASCII ranges, because QChar's own letter test would also accept other scripts.
		if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')))
			return QString();
	}
	return suffix;
}

QString EncryptedFileManager::hashedFileName(const QString &name)
{
	const QString digest =
		QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
	const QString suffix = safeSuffix(name);
	return suffix.isEmpty() ? digest : digest + QLatin1Char('.') + suffix;
}

bool EncryptedFileManager::moveToTemp(const QString &source, const QString &target)
{
	const QFileInfo info(source);
	// exists() and isFile() follow links, so a link to a regular file would pass without the
	// separate link test.
	if (!info.exists() || info.isSymLink() || !info.isFile()) {
		qWarning() << "[moveToTemp] 원본 파일이 존재하지 않습니다:" << source;
		return false;
	}
	if (!QFile::copy(source, target)) {
		qWarning() << "[moveToTemp] 파일 복사 실패:" << target;
		return false;
	}
	// A source that cannot be removed is only logged: the copy is in place, which is what the
	// return value reports.
	if (!QFile::remove(source))
		qWarning() << "[moveToTemp] 원본 파일 삭제 실패:" << source;
	return true;
}
