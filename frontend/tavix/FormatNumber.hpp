#pragma once

#include <QString>

/* `value` with thousands grouped as the Korean locale writes numbers ("1,234,567"). */
QString formatNumber(qint64 value);
