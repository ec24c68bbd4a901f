/*
 * Turns a formatted local date-time into seconds from a given moment, clamped to the range of int.
 */
#include "DateTimeCountdown.hpp"

#include <limits>

int secsToDateTime(const QString &text, const QString &format, const QDateTime &now)
{
	QDateTime moment = QDateTime::fromString(text, format);
	if (!moment.isValid())
		return 0;
	moment.setTimeSpec(Qt::LocalTime);
	const qint64 seconds = now.secsTo(moment);
	// Moments more than about 68 years away do not fit in int.
	if (seconds > std::numeric_limits<int>::max())
		return std::numeric_limits<int>::max();
	if (seconds < std::numeric_limits<int>::min())
		return std::numeric_limits<int>::min();
	return int(seconds);
}
