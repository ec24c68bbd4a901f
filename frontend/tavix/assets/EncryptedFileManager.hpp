#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

/* The cipher and file toolkit of the effect asset cache: AES-256-CBC with PKCS#7 padding under the SHA-256 digest of
 * the cache pass phrase and the bytes of the cache IV, the hashed names of cached files, and the move of a file of
 * the older plain cache. Cache files are the bare cipher text (no header), so files of earlier installations read
 * back with the same pass phrase and IV. Used on the user-interface thread. */
class EncryptedFileManager : public QObject {
	Q_OBJECT

public:
	/* Builds the key and IV from the pass phrase and the IV text; plain copies are written into `tempFolder`. */
	EncryptedFileManager(const QString &passPhrase, const QString &ivText, const QString &tempFolder);

	/* Whether the key is 32 bytes and the IV 16 (an IV text of another length makes every operation fail). */
	bool isValid() const;
	QString tempFolder() const { return temp; }

	/* Enciphers `plain`; `ok` (may be null) tells whether every cipher step succeeded ("" otherwise). */
	static QByteArray encryptData(const QByteArray &plain, const QByteArray &key, const QByteArray &iv,
				      bool *ok = nullptr);
	/* Deciphers `cipher`; a wrong key or IV, a damaged text or bad padding sets `ok` false and gives "". */
	static QByteArray decryptData(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv,
				      bool *ok = nullptr);

	/* Writes the enciphered content of `source` to `target` (atomically); true when it was written. */
	bool encryptFile(const QString &source, const QString &target) const;
	/* Deciphers the cache file into the temporary folder under `name` (a base name); the plain path, or "" when the
	 * file cannot be read, does not decipher, deciphers to nothing or cannot be written. */
	QString decryptFileToTemp(const QString &cachePath, const QString &name) const;

	/* The SHA-256 of the name's UTF-8 bytes in lower-case hex, then "." and the name's suffix when it has one made
	 * of 1 to 10 ASCII letters and digits (case kept). */
	static QString hashedFileName(const QString &name);
	/* The text after the last dot of `name` when it is 1 to 10 ASCII letters and digits, else "". */
	static QString safeSuffix(const QString &name);
	/* Copies `source` (a regular file) to `target` (never overwritten), then removes the source; true when the
	 * copy was made. */
	static bool moveToTemp(const QString &source, const QString &target);

	/* Writes `data` to `path` through a temporary file and a rename; true on success. */
	static bool writeWhole(const QString &path, const QByteArray &data);

private:
	QByteArray key;
	QByteArray iv;
	QString temp;
};
