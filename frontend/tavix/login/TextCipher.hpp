#pragma once

#include <QByteArray>
#include <QString>

/* The saved-credential cipher of the login page: AES-256-CBC with PKCS#7 padding, an initialisation vector drawn
 * from the installation's table and carried inside a printable envelope (A-Z, a-z, 0-9, "+", "/", "-", "_", no
 * "="). The envelope format is fixed: tavix.ini files of earlier installations hold such envelopes. */

/* Enciphers `text` with the 32-byte `key` into an envelope; empty for an empty text or on failure. */
QByteArray encryptString(const QByteArray &key, const QString &text);

/* Reads an envelope back with the 32-byte `key`; empty for an empty or malformed envelope or on failure. */
QString decryptString(const QByteArray &key, const QString &envelope);

/* The installation's saved-credential key from the cipher's data file; empty when the file cannot be read. */
QByteArray savedCredentialKey();
