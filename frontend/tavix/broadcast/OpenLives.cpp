#include "tavix/broadcast/OpenLives.hpp"

#include <util/config-file.h>

#include <QPair>
#include <QString>
#include <QStringList>

namespace {

constexpr const char *section = "Live";
constexpr const char *key = "Open";

using Entry = QPair<qint64, qint64>;

/* The recorded entries; anything unreadable is skipped rather than trusted. */
QList<Entry> read(config_t *config)
{
	QList<Entry> entries;
	const char *text = config ? config_get_string(config, section, key) : nullptr;
	for (const QString &item : QString::fromUtf8(text ? text : "").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
		const QStringList parts = item.trimmed().split(QLatin1Char(':'));
		bool vodOk = false, userOk = false;
		const qint64 vodKey = parts.value(0).toLongLong(&vodOk);
		const qint64 userKey = parts.value(1).toLongLong(&userOk);
		if (parts.size() == 2 && vodOk && userOk && vodKey > 0)
			entries.append({vodKey, userKey});
	}
	return entries;
}

bool write(config_t *config, const QList<Entry> &entries)
{
	if (!config)
		return false;
	if (entries.isEmpty()) {
		config_remove_value(config, section, key);
	} else {
		QStringList items;
		for (const Entry &entry : entries)
			items << QStringLiteral("%1:%2").arg(entry.first).arg(entry.second);
		config_set_string(config, section, key, items.join(QLatin1Char(',')).toUtf8().constData());
	}
	/* Saved at once: a run that is killed next must leave the entry on disk. */
	return config_save_safe(config, "tmp", nullptr) == CONFIG_SUCCESS;
}

} // namespace

bool OpenLives::add(config_t *config, qint64 vodKey, qint64 userKey)
{
	QList<Entry> entries = read(config);
	for (const Entry &entry : entries)
		if (entry.first == vodKey)
			return true;
	entries.append({vodKey, userKey});
	return write(config, entries);
}

bool OpenLives::remove(config_t *config, qint64 vodKey)
{
	QList<Entry> entries = read(config);
	const qsizetype before = entries.size();
	entries.removeIf([vodKey](const Entry &entry) { return entry.first == vodKey; });
	return entries.size() == before || write(config, entries);
}

QList<qint64> OpenLives::of(config_t *config, qint64 userKey)
{
	QList<qint64> keys;
	for (const Entry &entry : read(config))
		if (entry.second == userKey)
			keys.append(entry.first);
	return keys;
}
