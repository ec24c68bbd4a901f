#pragma once

/* Error boxes and locale texts shared by every window. */

#include <QString>

#include <cstdarg>
#include <functional>

class QWidget;

/* Formats printf-style into 8192 bytes and shows a modal critical box titled "Error" with one OK button; outside
 * text belongs in the arguments ("%s"), never in the format. */
void ShowErrorMessage(QWidget *parent, const char *format, ...)
#if defined(__GNUC__)
	__attribute__((format(printf, 2, 3)))
#endif
	;

/* ShowErrorMessage with the arguments as a va_list; a text cut at 8191 bytes ends on a whole UTF-8 character. */
void ShowErrorMessageV(QWidget *parent, const char *format, va_list args)
#if defined(__GNUC__)
	__attribute__((format(printf, 2, 0)))
#endif
	;

/* Replaces the box of ShowErrorMessage by `handler` (given the formatted text), for windowless runs; an empty
 * function restores the box. */
void SetErrorMessageHandler(std::function<void(const QString &)> handler);

/* The locale text of `key` from the application's translations (the key itself when there is none). */
const char *Str(const char *key);

/* Str as a QString (UTF-8). */
QString QTStr(const char *key);

/* The same as QTStr: the locale text of a key as a QString. */
inline QString TranslateQStr(const char *key)
{
	return QTStr(key);
}
