/*
 * Stateless lookups and text building on plain values, with one compiled pattern kept between
 * calls.
 */
#include "settings/advanced-settings-text.hpp"

#include "util/message-boxes.hpp"

#include <QRegularExpression>

const char *ColorFormatWarningKey(int spaceRow, const QString &format)
{
	bool wideGamut = spaceRow == 3 || spaceRow == 4;
	if (wideGamut) {
		// One format can pass on some rows and be warned about on others: P010 gives null on rows
		// 3 and 4, but the PreciseSdr key elsewhere.
		if (format == "P010" || format == "P216" || format == "P416")
			return nullptr;
		if (format == "I010")
			return "Basic.Settings.Advanced.FormatWarning";
		return "Basic.Settings.Advanced.FormatWarning2100";
	}

	if (format == "NV12")
		return nullptr;
	if (format == "I010" || format == "P010" || format == "P216" || format == "P416")
		return "Basic.Settings.Advanced.FormatWarningPreciseSdr";
	return "Basic.Settings.Advanced.FormatWarning";
}

QString StreamDelayMemoryText(int kbps, int seconds)
{
	/* In 64 bits: a large bitrate times the longest delay does not fit in an int. */
	long long megabytes = (long long)kbps * seconds / 8000;
	// Kilobits over 8000 are decimal megabytes, truncated: 6000 kbps for 20 seconds gives 15.
	return QTStr("Basic.Settings.Advanced.StreamDelay.MemoryUsage").arg(QString::number(megabytes));
}

QString StripForbiddenFilenameCharacters(const QString &text)
{
	// The backslashes only escape | ? and *, so slashes and backslashes in the text are kept.
	static const QRegularExpression forbidden(QStringLiteral("[<>:\"\\|\\?\\*]"));
	QString stripped = text;
	stripped.remove(forbidden);
	return stripped;
}
