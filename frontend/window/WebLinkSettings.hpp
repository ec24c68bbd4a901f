#pragma once

#include <QString>

class QWidget;

/* The address of the setting [Links] `name` of tavix.ini, trimmed; empty when it is not set. */
QString ConfiguredWebLink(const char *name);

/* Tells the user that [Links] `name` is not set, so the action opened or sent nothing. */
void ShowWebLinkNotConfigured(QWidget *parent, const char *name);
