#pragma once

#include <QUrl>

/* True for http and https addresses, the only ones that outside-supplied text may open. */
bool IsWebLink(const QUrl &url);

/* Opens a web address in the system browser; any other scheme is logged and dropped. */
bool OpenWebLink(const QUrl &url);
