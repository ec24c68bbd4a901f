/*
 * Formats error texts and shows them in a box or hands them to a replacement handler, and looks up
 * locale texts. The variadic function only wraps the va_list one, which does the work. The handler
 * is shared state guarded by a mutex.
 */
#include "message-boxes.hpp"

#include "util/app-hooks.hpp"

#include <QMessageBox>

#include <cstdarg>
#include <cstdio>
#include <mutex>

static std::mutex handlerMutex;
static std::function<void(const QString &)> errorHandler;

void SetErrorMessageHandler(std::function<void(const QString &)> handler)
{
	std::lock_guard<std::mutex> lock(handlerMutex);
	errorHandler = std::move(handler);
}

/* Length of the longest prefix of `text` (of `length` bytes) that ends on a UTF-8 character boundary. */
static size_t Utf8BoundaryLength(const char *text, size_t length)
{
	// Steps back over continuation bytes (10xxxxxx) to reach the lead byte of the last character.
	size_t start = length;
	while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
		start--;
	if (start == 0)
		return length;
	unsigned char lead = static_cast<unsigned char>(text[start - 1]);
	// The lead byte tells the character's full length. If the text ends in E2 82, the lead E2
	// needs 3 bytes but only 2 are there, so both are dropped.
	size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
	return length - (start - 1) >= needed ? length : start - 1;
}

void ShowErrorMessage(QWidget *parent, const char *format, ...)
{
	va_list args;
	va_start(args, format);
	ShowErrorMessageV(parent, format, args);
	va_end(args);
}

void ShowErrorMessageV(QWidget *parent, const char *format, va_list args)
{
	char text[8192];
	int written = vsnprintf(text, sizeof(text), format, args);
	if (written < 0)
		text[0] = 0;
	else if (size_t(written) >= sizeof(text))
		/* The bounded formatter may have cut a multi-byte character; drop its remains. */
		text[Utf8BoundaryLength(text, sizeof(text) - 1)] = 0;

	std::function<void(const QString &)> handler;
	{
		// The handler is copied under the lock and called after its release, so it may itself call
		// SetErrorMessageHandler without a deadlock.
		std::lock_guard<std::mutex> lock(handlerMutex);
		handler = errorHandler;
	}
	if (handler) {
		handler(QString::fromUtf8(text));
		return;
	}

	QMessageBox::critical(parent, QStringLiteral("Error"), QString::fromUtf8(text));
}

const char *Str(const char *key)
{
	return AppText(key);
}

QString QTStr(const char *key)
{
	return QString::fromUtf8(Str(key));
}
