/* Frames per second and processor time of a 1080-pixel-wide animation effect: the sample test2.pag (1076x1920, 30 fps,
 * 4 s) played through the animation renderer and its real back end (the render helper and its web engine processes)
 * at width 1080, three times. Prints per play the frames delivered per second and the processor time, in cores, of the
 * studio side (this process: reading the frames and handing them on) and of the helper side (drawing them and sending
 * them), then min/median/max and the load average. Needs an X server (the helper's GL); run by hand, not by ctest.
 *   pag-effect-bench [--width 1080] [--file path.pag] [--plays 3] */

#include "tavix/effects/PagRenderer.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

/* utime + stime of a process in clock ticks, and its parent; false when it is gone. */
bool processTimes(int pid, long long &ticks, int &parent)
{
	QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
	if (!stat.open(QIODevice::ReadOnly))
		return false;
	const QByteArray text = stat.readAll();
	const int close = text.lastIndexOf(')');
	if (close < 0)
		return false;
	const QList<QByteArray> fields = text.mid(close + 2).split(' ');
	if (fields.size() < 13)
		return false;
	parent = fields[1].toInt();
	ticks = fields[11].toLongLong() + fields[12].toLongLong();
	return true;
}

/* Processor ticks of this process and, apart, of all its descendants still running. */
std::pair<long long, long long> treeTicks()
{
	std::map<int, std::pair<int, long long>> all;
	for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
		bool number = false;
		const int pid = entry.toInt(&number);
		long long ticks = 0;
		int parent = 0;
		if (number && processTimes(pid, ticks, parent))
			all[pid] = {parent, ticks};
	}
	const int self = int(getpid());
	long long children = 0;
	for (const auto &[pid, info] : all) {
		for (int up = info.first; up > 1;) {
			if (up == self) {
				children += info.second;
				break;
			}
			auto it = all.find(up);
			if (it == all.end())
				break;
			up = it->second.first;
		}
	}
	return {all.count(self) ? all[self].second : 0, children};
}

struct Play {
	double fps = 0;
	double studioCores = 0;
	double helperCores = 0;
};

void printLoadAverage()
{
	QFile load(QStringLiteral("/proc/loadavg"));
	if (load.open(QIODevice::ReadOnly))
		printf("load average: %s", load.readAll().constData());
}

void summary(const char *name, std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	printf("%s: min %.2f / median %.2f / max %.2f\n", name, values.front(), values[values.size() / 2],
	       values.back());
}

} // namespace

int main(int argc, char **argv)
{
	int width = 1080;
	int plays = 3;
	QString path = QStringLiteral(TAVIX_SOURCE_DIR "/tests/tavix-effects/pag/test2.pag");
	for (int i = 1; i + 1 < argc; i += 2) {
		const QByteArray key = argv[i];
		if (key == "--width")
			width = atoi(argv[i + 1]);
		else if (key == "--file")
			path = QString::fromLocal8Bit(argv[i + 1]);
		else if (key == "--plays")
			plays = std::max(1, atoi(argv[i + 1]));
	}
	if (qEnvironmentVariableIsEmpty("DISPLAY")) {
		fprintf(stderr, "pag-effect-bench needs an X server (DISPLAY)\n");
		return 2;
	}
	/* Chromium cannot sandbox its pages as root. */
	if (geteuid() == 0)
		qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
	QApplication app(argc, argv);
	const long tick = sysconf(_SC_CLK_TCK);

	pag::PAGRenderer renderer;
	QSize size;
	QString failure;
	QObject::connect(&renderer, &pag::PAGRenderer::mediaStatusChanged, [&](int w, int h) { size = QSize(w, h); });
	QObject::connect(&renderer, &pag::PAGRenderer::loadFailed,
			 [&](const QString &, const QString &reason) { failure = reason; });
	renderer.setFile(path, width);
	{
		QEventLoop loading;
		QObject::connect(&renderer, &pag::PAGRenderer::mediaStatusChanged, &loading, &QEventLoop::quit);
		QObject::connect(&renderer, &pag::PAGRenderer::loadFailed, &loading, &QEventLoop::quit);
		QTimer::singleShot(120000, &loading, &QEventLoop::quit);
		loading.exec();
	}
	if (size.isEmpty()) {
		fprintf(stderr, "the animation did not load: %s\n", qPrintable(failure));
		return 1;
	}
	printLoadAverage();
	printf("%s at %dx%d\n", qPrintable(QFileInfo(path).fileName()), size.width(), size.height());

	std::vector<Play> results;
	for (int play = 0; play < plays; play++) {
		int frames = 0;
		/* Waits in an event loop of its own, so the bench itself takes no processor time while it waits. */
		QEventLoop loop;
		auto onFrame =
			QObject::connect(&renderer, &pag::PAGRenderer::frameReady, [&](pag::FrameData) { frames++; });
		/* The last frame comes right after the end, in the same call. */
		auto onEnd = QObject::connect(&renderer, &pag::PAGRenderer::playbackStateChanged, &loop,
					      &QEventLoop::quit, Qt::QueuedConnection);
		QTimer::singleShot(120000, &loop, &QEventLoop::quit);
		const auto [selfBefore, childrenBefore] = treeTicks();
		QElapsedTimer clock;
		clock.start();
		renderer.startPlayback();
		loop.exec();
		const double seconds = clock.nsecsElapsed() / 1e9;
		const auto [selfAfter, childrenAfter] = treeTicks();
		QObject::disconnect(onFrame);
		QObject::disconnect(onEnd);
		Play p;
		p.fps = frames / seconds;
		p.studioCores = double(selfAfter - selfBefore) / tick / seconds;
		p.helperCores = double(childrenAfter - childrenBefore) / tick / seconds;
		results.push_back(p);
		printf("play %d: %d frames in %.2f s = %.1f fps; studio side %.2f cores, helper side %.2f cores\n",
		       play + 1, frames, seconds, p.fps, p.studioCores, p.helperCores);
		fflush(stdout);
	}
	std::vector<double> fps, studio, helper;
	for (const Play &p : results) {
		fps.push_back(p.fps);
		studio.push_back(p.studioCores);
		helper.push_back(p.helperCores);
	}
	summary("frames per second", fps);
	summary("studio side, cores", studio);
	summary("helper side, cores", helper);
	printLoadAverage();
	return 0;
}
