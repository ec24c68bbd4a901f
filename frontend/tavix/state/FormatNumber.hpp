#pragma once

#include <QString>

/* `value` with thousands grouped as the Korean locale writes numbers ("1,234,567"). */
QString formatNumber(qint64 value);

/* `value` in the short form of counters: 999, 1K, 1.5K, 12.3K, ..., up to the suffix "E". */
QString formatCompactNumber(qint64 value);

/* The first `count` characters of `text`, never cutting a character in two. */
QString firstCharacters(const QString &text, int count);
