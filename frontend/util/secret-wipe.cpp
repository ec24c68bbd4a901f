#include "util/secret-wipe.hpp"

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace {

/* Writes zeros through a volatile pointer, so the compiler cannot leave out stores to memory about to be freed. */
void zeroMemory(void *data, size_t size)
{
	volatile unsigned char *bytes = static_cast<volatile unsigned char *>(data);
	for (size_t i = 0; i < size; i++)
		bytes[i] = 0;
}

} // namespace

void wipeBytes(QByteArray &bytes)
{
	/* Every copy sharing the data is meant to lose the secret too, so the shared block is overwritten without
	 * detaching; data without a header of its own (raw or literal) is not ours to write. */
	if (bytes.data_ptr().d_ptr() && !bytes.isEmpty())
		zeroMemory(const_cast<char *>(bytes.constData()), size_t(bytes.size()));
	bytes = QByteArray();
}

void wipeText(QString &text)
{
	if (text.data_ptr().d_ptr() && !text.isEmpty())
		zeroMemory(const_cast<QChar *>(text.constData()), size_t(text.size()) * sizeof(QChar));
	text = QString();
}
