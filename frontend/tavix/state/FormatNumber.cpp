/*
 * Turns numbers into display text and shortens strings without splitting a surrogate pair.
 */
#include "FormatNumber.hpp"

#include <QLocale>

QString formatNumber(qint64 value)
{
	// Fixed to Korean, so the grouping does not follow the system's locale.
	static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
	return korean.toString(value);
}

QString formatCompactNumber(qint64 value)
{
	static const char *const suffixes[] = {"", "K", "M", "G", "T", "P", "E"};
	double x = double(value);
	int divisions = 0;
	while (x >= 1000.0 && divisions < 6) {
		x /= 1000.0;
		++divisions;
	}
	/* The suffix is chosen before rounding, so 999950 reads "1000K". */
	QString text = QString::number(x, 'f', 1);
	// Drops a zero decimal, then its point: 1000 gives "1.0", "1." and finally "1K", while 1500
	// stays "1.5K".
	if (text.endsWith(QLatin1Char('0')))
		text.chop(1);
	if (text.endsWith(QLatin1Char('.')))
		text.chop(1);
	return text + QLatin1String(suffixes[divisions]);
}

QString firstCharacters(const QString &text, int count)
{
	// Counts UTF-16 units; a surrogate pair adds two.
	int units = 0;
	for (int taken = 0; taken < count && units < text.size(); ++taken)
		units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
			  text.at(units + 1).isLowSurrogate())
				 ? 2
				 : 1;
	return text.left(units);
}
