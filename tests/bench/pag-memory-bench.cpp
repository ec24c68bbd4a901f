/* Memory of animation effects: three sample animations (test2.pag, test.pag, like.pag) played one after the other
 * through the animation renderer and its real back end at the overlay's width, as three gifts in a row play them.
 * Reads, every 100 ms, the proportional set size (PSS: a page shared by n processes counts 1/n in each, so shared
 * pages count once) and the resident size (RSS) of this process and of every process below it (the render helper and
 * its web engine's processes), from /proc/<pid>/smaps_rollup. Prints as one line of JSON what was added to the
 * figures before the first animation: the peak while they played (all of it, and the part of the processes below
 * this one), what was left right after the last one ended, 10 s after it, and how long the processes below this one
 * stayed after it. Needs an X server (the helper's GL); run by hand (pag-memory-bench.sh runs it three times), not by
 * ctest. With --breakdown it adds, for the sample where the processes below this one held the most, their PSS split by
 * process (this one: only what it added) and by kind of mapping, from /proc/<pid>/smaps.
 *   pag-memory-bench [--width 574] [--linger 90] [--breakdown] */

#include "tavix/effects/PagRenderer.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <unistd.h>

namespace {

struct Memory {
	qint64 pssKiB = 0;
	qint64 rssKiB = 0;
	/* Of the processes below this one. */
	qint64 childPssKiB = 0;
	qint64 childRssKiB = 0;
	int children = 0;
	/* Pids of the processes below this one. */
	std::vector<int> below;
};

int parentOf(int pid)
{
	QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
	if (!stat.open(QIODevice::ReadOnly))
		return -1;
	const QByteArray text = stat.readAll();
	const int close = text.lastIndexOf(')');
	if (close < 0)
		return -1;
	return text.mid(close + 2).split(' ').value(1).toInt();
}

/* Pss and Rss of a process in KiB; false when it is gone or cannot be read. */
bool rollup(int pid, qint64 &pss, qint64 &rss)
{
	QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
	if (!file.open(QIODevice::ReadOnly))
		return false;
	pss = rss = 0;
	for (const QByteArray &line : file.readAll().split('\n')) {
		if (line.startsWith("Pss:"))
			pss = line.mid(4).trimmed().split(' ').value(0).toLongLong();
		else if (line.startsWith("Rss:"))
			rss = line.mid(4).trimmed().split(' ').value(0).toLongLong();
	}
	return true;
}

Memory treeMemory()
{
	std::map<int, int> parents;
	for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
		bool number = false;
		const int pid = entry.toInt(&number);
		if (number)
			parents[pid] = parentOf(pid);
	}
	const int self = int(getpid());
	Memory memory;
	rollup(self, memory.pssKiB, memory.rssKiB);
	for (const auto &[pid, parent] : parents) {
		bool below = false;
		for (int up = parent; up > 1 && !below;) {
			below = up == self;
			auto it = parents.find(up);
			up = it == parents.end() ? -1 : it->second;
		}
		qint64 pss = 0, rss = 0;
		if (below && rollup(pid, pss, rss)) {
			memory.children++;
			memory.below.push_back(pid);
			memory.childPssKiB += pss;
			memory.childRssKiB += rss;
		}
	}
	memory.pssKiB += memory.childPssKiB;
	memory.rssKiB += memory.childRssKiB;
	return memory;
}

double mib(qint64 kib)
{
	return kib / 1024.0;
}

/* What a process is in the helper's tree: the web engine's processes say it in their command line. */
QString roleOf(int pid)
{
	if (pid <= 1)
		return QString();
	if (pid == int(getpid()))
		return QStringLiteral("studio");
	QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
	if (!file.open(QIODevice::ReadOnly))
		return QStringLiteral("gone");
	const QList<QByteArray> args = file.readAll().split('\0');
	for (const QByteArray &arg : args) {
		if (arg.startsWith("--type=")) {
			QString role = QString::fromLatin1(arg.mid(7));
			/* A page's process is forked from the zygote and keeps its command line. */
			if (role == QLatin1String("zygote") && roleOf(parentOf(pid)) == QLatin1String("zygote"))
				return QStringLiteral("renderer");
			for (const QByteArray &other : args)
				if (other.startsWith("--utility-sub-type="))
					role += QLatin1Char(':') +
						QString::fromLatin1(other.mid(19)).section('.', -2, -2);
			return role;
		}
	}
	return QFileInfo(QString::fromLocal8Bit(args.value(0))).fileName();
}

/* The kind of a mapping from its smaps head line: a file by its name, memfd by its name, shared memory, the heaps and
 * stacks, anonymous memory (the JIT's executable part apart). */
QString kindOf(const QByteArray &head)
{
	const QList<QByteArray> fields = head.simplified().split(' ');
	const QByteArray path = fields.size() > 5 ? fields.mid(5).join(' ') : QByteArray();
	if (path.isEmpty())
		return fields.value(1).contains('x') ? QStringLiteral("anonymous, executable (JIT code)")
						     : QStringLiteral("anonymous");
	if (path.startsWith("/memfd:"))
		return QStringLiteral("memfd:") + QString::fromLatin1(path.mid(7)).remove(QStringLiteral(" (deleted)"));
	if (path.startsWith("/dev/shm/"))
		return QStringLiteral("dev-shm");
	if (path.startsWith("/dev/dri/"))
		return QStringLiteral("dri");
	if (path.startsWith("/SYSV"))
		return QStringLiteral("sysv-shm");
	if (path.startsWith('['))
		return QString::fromLatin1(path).section(':', 0, 0).remove(QLatin1Char(']')) + QLatin1Char(']');
	return QStringLiteral("file:") +
	       QFileInfo(QString::fromLocal8Bit(path)).fileName().remove(QStringLiteral(" (deleted)"));
}

using Breakdown = std::map<QString, std::map<QString, qint64>>;

void addSmaps(int pid, const QString &role, Breakdown &into)
{
	QFile file(QStringLiteral("/proc/%1/smaps").arg(pid));
	if (!file.open(QIODevice::ReadOnly))
		return;
	QString kind;
	for (const QByteArray &line : file.readAll().split('\n')) {
		if (line.isEmpty())
			continue;
		const int colon = line.indexOf(':');
		const int dash = line.indexOf('-');
		/* A mapping's head line starts with its address range; the fields after it have a name and a colon. */
		if (dash >= 0 && (colon < 0 || dash < colon))
			kind = kindOf(line);
		else if (line.startsWith("Pss:"))
			into[role][kind] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
	}
}

/* PSS by process and kind of mapping of the processes below this one, and of this one (all of it). */
Breakdown breakdownOf(const Memory &memory)
{
	Breakdown breakdown;
	addSmaps(int(getpid()), QStringLiteral("studio"), breakdown);
	for (int pid : memory.below)
		addSmaps(pid, roleOf(pid), breakdown);
	return breakdown;
}

} // namespace

int main(int argc, char **argv)
{
	int width = 574;
	int lingerS = 90;
	bool withBreakdown = false;
	for (int i = 1; i < argc; i++) {
		const QByteArray key = argv[i];
		if (key == "--breakdown")
			withBreakdown = true;
		else if (key == "--width" && i + 1 < argc)
			width = atoi(argv[++i]);
		else if (key == "--linger" && i + 1 < argc)
			lingerS = atoi(argv[++i]);
	}
	if (qEnvironmentVariableIsEmpty("DISPLAY")) {
		fprintf(stderr, "pag-memory-bench needs an X server (DISPLAY)\n");
		return 2;
	}
	/* Chromium cannot sandbox its pages as root. */
	if (geteuid() == 0)
		qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
	QApplication app(argc, argv);

	/* Settle what the application itself allocates lazily before the baseline is read. */
	QTimer::singleShot(500, &app, &QCoreApplication::quit);
	app.exec();
	const Memory before = treeMemory();
	const Breakdown studioBefore = withBreakdown ? breakdownOf(before) : Breakdown();
	Breakdown atPeak;

	pag::PAGRenderer renderer;
	Memory peak = before;
	QTimer sampler;
	QObject::connect(&sampler, &QTimer::timeout, [&] {
		const Memory now = treeMemory();
		if (withBreakdown && now.childPssKiB > peak.childPssKiB)
			atPeak = breakdownOf(now);
		peak.pssKiB = std::max(peak.pssKiB, now.pssKiB);
		peak.rssKiB = std::max(peak.rssKiB, now.rssKiB);
		peak.childPssKiB = std::max(peak.childPssKiB, now.childPssKiB);
		peak.childRssKiB = std::max(peak.childRssKiB, now.childRssKiB);
		peak.children = std::max(peak.children, now.children);
	});
	sampler.start(100);

	int frames = 0;
	int played = 0;
	QString failure;
	QObject::connect(&renderer, &pag::PAGRenderer::frameReady, [&](pag::FrameData) { frames++; });
	QObject::connect(&renderer, &pag::PAGRenderer::loadFailed,
			 [&](const QString &, const QString &reason) { failure = reason; });
	const char *samples[] = {"test2.pag", "test.pag", "like.pag"};
	for (const char *sample : samples) {
		QEventLoop loop;
		bool ended = false;
		auto onEnd =
			QObject::connect(&renderer, &pag::PAGRenderer::playbackStateChanged, &loop, [&](int state) {
				if (state == 0) {
					ended = true;
					loop.quit();
				}
			});
		auto onFail = QObject::connect(&renderer, &pag::PAGRenderer::loadFailed, &loop, &QEventLoop::quit);
		QTimer::singleShot(120000, &loop, &QEventLoop::quit);
		renderer.setFile(QStringLiteral(TAVIX_SOURCE_DIR "/tests/tavix-effects/pag/") + QLatin1String(sample),
				 width);
		renderer.startPlayback();
		loop.exec();
		QObject::disconnect(onEnd);
		QObject::disconnect(onFail);
		if (!ended) {
			fprintf(stderr, "%s did not play to its end: %s\n", sample, qPrintable(failure));
			return 1;
		}
		played++;
	}
	sampler.stop();

	/* After the last animation: how long the processes below this one stay, and what is left. */
	const Memory rightAfter = treeMemory();
	Memory tenAfter;
	bool tenRead = false;
	double goneS = -1;
	QElapsedTimer since;
	since.start();
	while (since.elapsed() < qint64(lingerS) * 1000) {
		app.processEvents(QEventLoop::AllEvents, 100);
		if (!tenRead && since.elapsed() >= 10000) {
			tenAfter = treeMemory();
			tenRead = true;
		}
		if (goneS < 0 && treeMemory().children == 0)
			goneS = since.elapsed() / 1000.0;
		if (goneS >= 0 && tenRead)
			break;
		usleep(100 * 1000);
	}
	if (!tenRead)
		tenAfter = treeMemory();

	printf("{\"width\": %d, \"played\": %d, \"frames\": %d, \"before_pss_mib\": %.1f, \"peak_processes\": %d, "
	       "\"peak_added_pss_mib\": %.1f, \"peak_added_rss_mib\": %.1f, \"peak_helper_pss_mib\": %.1f, "
	       "\"peak_helper_rss_mib\": %.1f, \"after_added_pss_mib\": %.1f, \"after_10s_added_pss_mib\": %.1f, "
	       "\"helper_gone_s\": %.1f}\n",
	       width, played, frames, mib(before.pssKiB), peak.children, mib(peak.pssKiB - before.pssKiB),
	       mib(peak.rssKiB - before.rssKiB), mib(peak.childPssKiB), mib(peak.childRssKiB),
	       mib(rightAfter.pssKiB - before.pssKiB), mib(tenAfter.pssKiB - before.pssKiB), goneS);
	if (withBreakdown) {
		/* Of this process only what it added; of the others all they held. */
		for (const auto &[kind, kib] : studioBefore.count(QStringLiteral("studio"))
						       ? studioBefore.at(QStringLiteral("studio"))
						       : std::map<QString, qint64>())
			atPeak[QStringLiteral("studio")][kind] -= kib;
		QJsonObject roles;
		for (const auto &[role, kinds] : atPeak) {
			QJsonObject byKind;
			for (const auto &[kind, kib] : kinds)
				byKind[kind] = mib(kib);
			roles[role] = byKind;
		}
		printf("{\"breakdown\": %s}\n", QJsonDocument(roles).toJson(QJsonDocument::Compact).constData());
	}
	fflush(stdout);
	return 0;
}
