/* Memory of one gift effect: a 1080p alpha-layout effect video (1920x1080 frames, the mask and the colour side by
 * side, H.264/AAC, 5 s at 30 fps, made with ffmpeg) played through the effect overlay's media side at the overlay's
 * width, as a donation plays it, twice in a row. Prints, per play, the process's resident memory before the player
 * existed, its peak while the video played and what stayed once it had ended (all of it, and the process's own
 * anonymous part, which leaves out the pages of library code first used by the play), as lines of JSON. Run by hand
 * (gift-effect-memory.sh runs it three times); not a test.
 *   gift-effect-memory [--width 574] [--video file.mp4] */

#include "effects-fixture.hpp"

#include "tavix/effects/EffectPlayback.hpp"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace {

/* A field of /proc/self/status in KiB: VmRSS (all resident memory), RssAnon (the process's own), RssFile (mapped
 * files, such as the code of the libraries it has used so far). */
qint64 statusKiB(const char *field = "VmRSS:")
{
	QFile status(QStringLiteral("/proc/self/status"));
	if (!status.open(QIODevice::ReadOnly))
		return -1;
	for (const QByteArray &line : status.readAll().split('\n'))
		if (line.startsWith(field))
			return line.mid(int(strlen(field))).trimmed().split(' ').value(0).toLongLong();
	return -1;
}

qint64 residentKiB()
{
	return statusKiB();
}

/* The effect of a donation at 1080p: 1920x1080 frames, each half 960x1080, 5 s at 30 fps, encoded with reference
 * and B frames as effect files are. */
bool makeVideo(const QString &path)
{
	return makeEffectVideo(path, 960, 1080, QStringLiteral("purple"), 0, 5.0, 30, "veryfast");
}

} // namespace

int main(int argc, char **argv)
{
	int width = 574;
	QString video;
	for (int i = 1; i + 1 < argc; i += 2) {
		const QByteArray key = argv[i];
		if (key == "--width")
			width = atoi(argv[i + 1]);
		else if (key == "--video")
			video = QString::fromLocal8Bit(argv[i + 1]);
	}
	if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
		qputenv("QT_QPA_PLATFORM", "offscreen");
	QApplication app(argc, argv);

	QTemporaryDir scratch;
	if (video.isEmpty()) {
		video = scratch.filePath(QStringLiteral("effect-1080p.mp4"));
		if (!makeVideo(video)) {
			fprintf(stderr, "ffmpeg could not make the effect video\n");
			return 2;
		}
	}

	/* Settle what the application itself allocates lazily before the baseline is read. */
	QTimer::singleShot(300, &app, &QCoreApplication::quit);
	app.exec();
	const qint64 before = residentKiB();
	const qint64 anonBefore = statusKiB("RssAnon:");

	auto *playback = new EffectPlayback;
	playback->setDisplayWidth(width);
	bool allCompleted = true;
	/* Two effects one after the other: the second shows whether anything piles up from one effect to the next. */
	for (int play = 1; play <= 2; play++) {
		qint64 peak = residentKiB();
		int frames = 0;
		bool ended = false;
		bool completed = false;
		QMetaObject::Connection onFrame =
			QObject::connect(playback, &EffectPlayback::videoFrameReady, [&](const QImage &) { frames++; });
		QMetaObject::Connection onEnd = QObject::connect(playback, &EffectPlayback::videoEnded, [&](bool done) {
			ended = true;
			completed = done;
		});
		QTimer sampler;
		QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
		sampler.start(20);
		QElapsedTimer clock;
		clock.start();
		playback->playVideo(video, AlphaLayout{});
		while (!ended && clock.elapsed() < 60000)
			app.processEvents(QEventLoop::WaitForMoreEvents, 50);
		const qint64 playedMs = clock.elapsed();
		/* What stays once the effect has ended, the player still there for the next one. */
		QElapsedTimer settle;
		settle.start();
		while (settle.elapsed() < 2000)
			app.processEvents(QEventLoop::AllEvents, 50);
		sampler.stop();
		QObject::disconnect(onFrame);
		QObject::disconnect(onEnd);
		allCompleted = allCompleted && completed;
		printf("{\"play\": %d, \"width\": %d, \"completed\": %s, \"frames\": %d, "
		       "\"played_ms\": %lld, \"before_mib\": %.1f, \"peak_added_mib\": %.1f, \"after_added_mib\": "
		       "%.1f, "
		       "\"after_added_anon_mib\": %.1f}\n",
		       play, width, completed ? "true" : "false", frames, playedMs, before / 1024.0,
		       (peak - before) / 1024.0, (residentKiB() - before) / 1024.0,
		       (statusKiB("RssAnon:") - anonBefore) / 1024.0);
		fflush(stdout);
	}
	delete playback;
	app.processEvents();
	printf("{\"player_gone_added_mib\": %.1f}\n", (residentKiB() - before) / 1024.0);
	return allCompleted ? 0 : 1;
}
