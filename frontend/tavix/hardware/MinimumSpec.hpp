#pragma once

/* The start-up check of the machine against the smallest machine the studio supports, and its notice. */

#include <QString>

class QWidget;

/* The minimums: installed memory and display memory in decimal bytes, and processor cores. */
constexpr qint64 minimumMemoryBytes = 4000000000;
constexpr qint64 minimumDisplayMemoryBytes = 4000000000;
constexpr qint64 minimumProcessorCores = 4;

/* The sum of every "<digits> Bytes" count in `text`; counts that do not fit 64 bits add nothing. */
qint64 byteCountTotal(const QString &text);

/* False when the installed memory, the display memory or the processor cores of the machine below `root` total less
 * than the minimum; a figure that cannot be read is skipped, never failed. Runs synchronously and keeps no state. */
bool meetsMinimumSpec(const QString &root = QStringLiteral("/"));

/* Shows the self-closing notice that the machine is below the minimum, with `parent` as its parent. */
void showMinimumSpecNotice(QWidget *parent);

/* The start-up check: the notice over `parent` when the machine below `root` does not meet the minimum. */
void checkMinimumSpec(QWidget *parent, const QString &root = QStringLiteral("/"));
