#pragma once

/* Conversions shared by the properties view's rows and their change handling. */

#include <zoz-data.h>

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;

/* The colour stored as red | green << 8 | blue << 16 | alpha << 24. */
QColor ColorFromInt(long long value);
/* The stored form of `color`. */
long long ColorToInt(const QColor &color);
/* Shows `color` on `label` as its name (#rrggbb, or #aarrggbb with alpha) over the colour itself. */
void ShowColorOnLabel(QLabel *label, QColor color, bool alpha);

/* Applies a stored font object ("face", "style", "size", "flags") to `font`; a non-zero `maxSize` limits the size. */
void FontFromData(QFont &font, zoz_data_t *data, int maxSize = 0);

/* Whether `link` is a valid address whose scheme is written exactly "http" or "https". */
bool IsWebLink(const QString &link);
/* Opens `link` with the desktop handler when it is a valid http or https address; true when it was opened. */
bool OpenWebLink(const QString &link);
