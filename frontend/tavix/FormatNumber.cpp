/*
 * Formats with a single fixed locale object, built once and then reused.
 */
#include "FormatNumber.hpp"

#include <QLocale>

QString formatNumber(qint64 value)
{
	static const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
	return korean.toString(value);
}
