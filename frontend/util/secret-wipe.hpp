#pragma once

class QByteArray;
class QString;

/* Overwrites the bytes of `bytes` where they lie, in every copy that shares them, then empties it; for buffers that
 * held a secret (a password, a token). Data the array does not own (raw or literal data) is only let go. */
void wipeBytes(QByteArray &bytes);
/* The same for a text. */
void wipeText(QString &text);
