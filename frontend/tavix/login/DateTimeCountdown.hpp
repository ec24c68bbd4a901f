#pragma once

#include <QDateTime>
#include <QString>

/* Seconds from `now` until the local date-time `text` read with the Qt `format` (two-digit years count from 1900);
 * negative once it has passed, 0 when the text does not match the format. */
int secsToDateTime(const QString &text, const QString &format, const QDateTime &now = QDateTime::currentDateTime());
