#include "auto-remux-target.hpp"

#include <QFileInfo>

#include <cstring>

QString AutoRemuxTarget(const QString &path, const QString &container, const char *videoCodec)
{
	if (path.isEmpty())
		return QString();
	const QString suffix = QFileInfo(path).suffix();
	if (suffix.compare(QStringLiteral("avi"), Qt::CaseInsensitive) == 0)
		return QString();

	/* The dot before the suffix stays; a name without one gets its own. */
	QString target = suffix.isEmpty() ? path + QLatin1Char('.') : path.left(path.size() - suffix.size());
	if (container.startsWith(QStringLiteral("fragmented")))
		target += QStringLiteral("remuxed.") + suffix;
	else
		target +=
			videoCodec && strcmp(videoCodec, "prores") == 0 ? QStringLiteral("mov") : QStringLiteral("mp4");

	/* A recording already in the target container would be overwritten by its own remux. */
	if (target == path)
		return QString();
	return target;
}
