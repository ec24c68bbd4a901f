/*
 * Lets a link reach the system browser only after its scheme has been checked as http or https.
 */
#include "net/WebLinks.hpp"

#include <util/base.h>

#include <QDesktopServices>

bool IsWebLink(const QUrl &url)
{
	QString scheme = url.scheme().toLower();
	return url.isValid() && (scheme == "http" || scheme == "https");
}

bool OpenWebLink(const QUrl &url)
{
	if (!IsWebLink(url)) {
		blog(LOG_WARNING, "Refusing to open a link with scheme \"%s\"", url.scheme().toUtf8().constData());
		return false;
	}
	return QDesktopServices::openUrl(url);
}
