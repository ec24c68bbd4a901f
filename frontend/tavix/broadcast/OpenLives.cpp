#include "tavix/broadcast/OpenLives.hpp"

#include <util/config-file.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QStringList>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace {

constexpr const char *section = "Live";
constexpr const char *key = "Open";

struct Entry {
	qint64 vodKey = 0;
	qint64 userKey = 0;
	/* The process that opened the live and when it started; 0 for an entry written without them. */
	qint64 pid = 0;
	quint64 started = 0;
};

/* The recorded entries; anything unreadable is skipped rather than trusted. */
QList<Entry> read(config_t *config)
{
	QList<Entry> entries;
	const char *text = config ? config_get_string(config, section, key) : nullptr;
	for (const QString &item : QString::fromUtf8(text ? text : "").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
		const QStringList parts = item.trimmed().split(QLatin1Char(':'));
		if (parts.size() != 2 && parts.size() != 4)
			continue;
		bool vodOk = false, userOk = false, pidOk = true, startOk = true;
		Entry entry;
		entry.vodKey = parts[0].toLongLong(&vodOk);
		entry.userKey = parts[1].toLongLong(&userOk);
		if (parts.size() == 4) {
			entry.pid = parts[2].toLongLong(&pidOk);
			entry.started = parts[3].toULongLong(&startOk);
		}
		if (vodOk && userOk && pidOk && startOk && entry.vodKey > 0 && entry.pid >= 0)
			entries.append(entry);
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
		for (const Entry &entry : entries) {
			QString item = QStringLiteral("%1:%2").arg(entry.vodKey).arg(entry.userKey);
			if (entry.pid > 0)
				item += QStringLiteral(":%1:%2").arg(entry.pid).arg(entry.started);
			items << item;
		}
		config_set_string(config, section, key, items.join(QLatin1Char(',')).toUtf8().constData());
	}
	/* Saved at once: a run that is killed next must leave the entry on disk. */
	return config_save_safe(config, "tmp", nullptr) == CONFIG_SUCCESS;
}

qint64 ownPid()
{
	return QCoreApplication::applicationPid();
}

quint64 ownStartTime()
{
	static const quint64 started = OpenLives::processStartTime(ownPid());
	return started;
}

bool isOwn(const Entry &entry)
{
	return entry.pid == ownPid() && entry.started == ownStartTime();
}

/* Whether the studio that opened the live still runs: its process id is taken by a process that started when it
 * did. */
bool ownerRuns(const Entry &entry)
{
	if (entry.pid <= 0)
		return false;
	const quint64 started = OpenLives::processStartTime(entry.pid);
	return started != 0 && started == entry.started;
}

} // namespace

quint64 OpenLives::processStartTime(qint64 pid)
{
	if (pid <= 0)
		return 0;
#ifdef _WIN32
	HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
	if (!process)
		return 0;
	FILETIME created, exited, kernel, user;
	DWORD code = 0;
	const bool ok = GetProcessTimes(process, &created, &exited, &kernel, &user) &&
			GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
	CloseHandle(process);
	return ok ? (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime : 0;
#else
	QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
	if (stat.open(QIODevice::ReadOnly)) {
		/* The name in parentheses may hold spaces and parentheses itself: the fields are counted after the last
		 * ")". The start time is field 22, the 20th after the name. */
		const QByteArray text = stat.readAll();
		const qsizetype close = text.lastIndexOf(')');
		if (close < 0)
			return 0;
		const QList<QByteArray> fields = text.mid(close + 2).split(' ');
		bool ok = false;
		const quint64 started = fields.value(19).toULongLong(&ok);
		return ok ? started : 0;
	}
	if (QFile::exists(QStringLiteral("/proc/self/stat")))
		return 0;
	/* No process table to read: the process id alone tells whether the owner runs. */
	return kill(pid_t(pid), 0) == 0 || errno == EPERM ? 1 : 0;
#endif
}

bool OpenLives::add(config_t *config, qint64 vodKey, qint64 userKey)
{
	QList<Entry> entries = read(config);
	for (const Entry &entry : entries)
		if (entry.vodKey == vodKey)
			return true;
	entries.append({vodKey, userKey, ownPid(), ownStartTime()});
	return write(config, entries);
}

bool OpenLives::remove(config_t *config, qint64 vodKey)
{
	QList<Entry> entries = read(config);
	const qsizetype before = entries.size();
	entries.removeIf([vodKey](const Entry &entry) { return entry.vodKey == vodKey; });
	return entries.size() == before || write(config, entries);
}

QList<qint64> OpenLives::endable(config_t *config, qint64 userKey)
{
	QList<qint64> keys;
	for (const Entry &entry : read(config))
		if (entry.userKey == userKey && (isOwn(entry) || !ownerRuns(entry)))
			keys.append(entry.vodKey);
	return keys;
}
