#pragma once

/* Texts of the settings dialog's advanced page that do not depend on its widgets. */

#include <QString>

/* The locale key of the warning for colour format `format` (item data) under colour-space row `spaceRow`, or null
 * when the pair needs no warning. */
const char *ColorFormatWarningKey(int spaceRow, const QString &format);

/* "Basic.Settings.Advanced.StreamDelay.MemoryUsage" with the megabytes that `seconds` of `kbps` take. */
QString StreamDelayMemoryText(int kbps, int seconds);

/* `text` without the characters a file name cannot hold on every system: < > : " | ? * */
QString StripForbiddenFilenameCharacters(const QString &text);
