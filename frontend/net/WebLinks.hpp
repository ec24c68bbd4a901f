#pragma once

#include <QUrl>

/* True for http and https addresses, the only ones that outside-supplied text may open. */
bool IsWebLink(const QUrl &url);

/* Opens a web address in the system browser; any other scheme is logged and dropped. */
bool OpenWebLink(const QUrl &url);

class QWidget;

/* The address of the setting [Links] `name` of tavix.ini, trimmed; empty when it is not set. */
QString ConfiguredWebLink(const char *name);

/* Tells the user that [Links] `name` is not set, so the action opened or sent nothing. */
void ShowWebLinkNotConfigured(QWidget *parent, const char *name);
