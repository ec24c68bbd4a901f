/* The animation back end for real: the render helper draws the sample animations (pag/, the animation library's own
 * samples) with the library's web build, and the pixels, the pacing, the end report and load failures are checked
 * through the back end and through the renderer, on an X server of the test's own when there is none (skipped only
 * without Xvfb). A helper that cannot start, ends or stays silent fails its requests. */

#include "tavix/effects/PagRenderer.hpp"
#include "tavix/effects/PagWebBackend.hpp"
#include "x-server.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <cstring>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

QString samplePath(const char *name)
{
	return QStringLiteral(SUITE_SOURCE_DIR "/pag/") + QLatin1String(name);
}

QByteArray readSample(const char *name)
{
	QFile file(samplePath(name));
	return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Loaded {
	bool ok = false;
	pag::PAGBackend::FileInfo info;
	QString reason;
};

std::optional<Loaded> loadNow(pag::PAGBackend &backend, const QByteArray &bytes, int timeoutMs = 60000)
{
	std::optional<Loaded> result;
	backend.load(bytes, [&](bool ok, const pag::PAGBackend::FileInfo &info, const QString &reason) {
		result = Loaded{ok, info, reason};
	});
	if (!QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs))
		ADD_FAILURE() << "no answer to the load";
	return result;
}

/* A frame as a picture (premultiplied RGBA), or a null picture with the reason. */
QImage renderNow(pag::PAGBackend &backend, double progress, QSize size, QString *reason = nullptr)
{
	bool answered = false;
	QImage frame;
	backend.render(progress, size.width(), size.height(), [&](bool ok, const uchar *pixels, const QString &why) {
		answered = true;
		if (ok)
			frame = QImage(pixels, size.width(), size.height(), size.width() * 4,
				       QImage::Format_RGBA8888_Premultiplied)
					.copy();
		else if (reason)
			*reason = why;
	});
	if (!QTest::qWaitFor([&] { return answered; }, 60000))
		ADD_FAILURE() << "no answer to the render";
	return frame;
}

struct AlphaCount {
	int opaque = 0;
	int transparent = 0;
	bool premultiplied = true;
};

AlphaCount countAlpha(const QImage &frame)
{
	AlphaCount count;
	for (int y = 0; y < frame.height(); y++) {
		const uchar *px = frame.constScanLine(y);
		for (int x = 0; x < frame.width(); x++, px += 4) {
			if (px[3] == 255)
				count.opaque++;
			else if (px[3] == 0)
				count.transparent++;
			if (px[0] > px[3] || px[1] > px[3] || px[2] > px[3])
				count.premultiplied = false;
		}
	}
	return count;
}

class PagWeb : public testing::Test {
protected:
	static void SetUpTestSuite()
	{
		/* Chromium cannot sandbox its pages as root; the test machines run as root. */
		if (geteuid() == 0)
			qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
	}
	void SetUp() override
	{
		QString why;
		if (!ensureXServer(&why))
			GTEST_SKIP() << why.toStdString();
		ASSERT_TRUE(QFileInfo(pag::PAGWebBackend::defaultHelperPath()).isExecutable())
			<< "tavix-pag-render is not built";
	}
};

} // namespace

TEST_F(PagWeb, TheSamplesLoadWithTheirPropertiesAndRealPixels)
{
	pag::PAGWebBackend backend;
	struct Case {
		const char *file;
		QSize size;
		double frameRate;
		qint64 durationMs;
		int width;
		bool opaque;
	} cases[] = {
		{"like.pag", {244, 244}, 24, 1170, 244, false},
		{"test2.pag", {1076, 1920}, 30, 4000, 270, true},
		{"test.pag", {600, 600}, 24, 3000, 300, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		const std::optional<Loaded> loaded = loadNow(backend, readSample(c.file));
		ASSERT_TRUE(loaded.has_value());
		ASSERT_TRUE(loaded->ok) << loaded->reason.toStdString();
		EXPECT_EQ(QSize(loaded->info.width, loaded->info.height), c.size);
		EXPECT_DOUBLE_EQ(loaded->info.frameRate, c.frameRate);
		EXPECT_NEAR(loaded->info.durationUs / 1000, c.durationMs, 50);

		const QSize frameSize = pag::PAGRenderer::frameSizeFor(c.size.width(), c.size.height(), c.width);
		QString reason;
		const QImage frame = renderNow(backend, 0.5, frameSize, &reason);
		ASSERT_FALSE(frame.isNull()) << reason.toStdString();
		const AlphaCount alpha = countAlpha(frame);
		EXPECT_TRUE(alpha.premultiplied);
		if (c.opaque) {
			/* Scaled to a whole number of rows, the picture may leave its outermost row partly covered. */
			const QImage inner = frame.copy(0, 1, frame.width(), frame.height() - 2);
			EXPECT_EQ(countAlpha(inner).opaque, inner.width() * inner.height());
		} else {
			/* The icon sits on a transparent background: the corners are clear, the middle is drawn. */
			EXPECT_GT(alpha.transparent, frame.width() * frame.height() / 2);
			EXPECT_GT(alpha.opaque, 1000);
			for (QPoint corner : {QPoint(0, 0), QPoint(243, 0), QPoint(0, 243), QPoint(243, 243)})
				EXPECT_EQ(qAlpha(frame.pixel(corner)), 0) << corner.x() << "," << corner.y();
		}
		/* Not a blank picture: more than one colour is drawn. */
		QSet<QRgb> colours;
		for (int y = 0; y < frame.height() && colours.size() < 3; y += 7)
			for (int x = 0; x < frame.width(); x += 7)
				colours.insert(frame.pixel(x, y));
		EXPECT_GE(colours.size(), 3);
	}
}

TEST_F(PagWeb, TheIconGrowsOverItsAnimation)
{
	pag::PAGWebBackend backend;
	const std::optional<Loaded> loaded = loadNow(backend, readSample("like.pag"));
	ASSERT_TRUE(loaded && loaded->ok);
	const QImage early = renderNow(backend, 0.25, {244, 244});
	const QImage late = renderNow(backend, 0.75, {244, 244});
	ASSERT_FALSE(early.isNull());
	ASSERT_FALSE(late.isNull());
	const int earlyArea = countAlpha(early).opaque;
	const int lateArea = countAlpha(late).opaque;
	EXPECT_GT(lateArea, earlyArea + 1000) << earlyArea << " then " << lateArea;
	/* A frame asked for again is drawn the same. */
	EXPECT_EQ(renderNow(backend, 0.25, {244, 244}), early);
}

TEST_F(PagWeb, RequestsAreAnsweredInTurnWhateverTheirSize)
{
	pag::PAGWebBackend backend;
	const std::optional<Loaded> loaded = loadNow(backend, readSample("like.pag"));
	ASSERT_TRUE(loaded && loaded->ok);

	/* A frame size with as many pixels as the one before is still a size of its own. */
	ASSERT_FALSE(renderNow(backend, 0.5, {244, 244}).isNull());
	const QImage tall = renderNow(backend, 0.5, {122, 488});
	ASSERT_FALSE(renderNow(backend, 0.5, {10, 10}).isNull());
	EXPECT_EQ(renderNow(backend, 0.5, {122, 488}), tall);

	/* Requests sent one behind the other, one of them not servable: each gets its own answer, in order. */
	QList<bool> answers;
	for (double progress : {0.5, 1.5, 0.25})
		backend.render(progress, 244, 244, [&](bool ok, const uchar *, const QString &) { answers << ok; });
	ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, 60000));
	EXPECT_EQ(answers, (QList<bool>{true, false, true}));
	EXPECT_TRUE(backend.helperRunning());
}

TEST_F(PagWeb, DamagedFilesFailAndTheHelperGoesOn)
{
	pag::PAGWebBackend backend;
	QByteArray truncated = readSample("like.pag");
	truncated.truncate(truncated.size() / 3);
	QByteArray garbage(4096, '\0');
	for (int i = 0; i < garbage.size(); i++)
		garbage[i] = char((i * 131 + 7) & 0xff);
	const QByteArray wrongMagic = QByteArray("XYZ") + readSample("like.pag").mid(3);
	for (const QByteArray &bytes : {truncated, garbage, wrongMagic, QByteArray("PAG")}) {
		const std::optional<Loaded> loaded = loadNow(backend, bytes);
		ASSERT_TRUE(loaded.has_value());
		EXPECT_FALSE(loaded->ok);
		EXPECT_FALSE(loaded->reason.isEmpty());
	}
	/* Nothing is loaded after a failure; a good file then loads in the same helper. */
	QString reason;
	EXPECT_TRUE(renderNow(backend, 0.5, {10, 10}, &reason).isNull());
	EXPECT_FALSE(reason.isEmpty());
	const std::optional<Loaded> good = loadNow(backend, readSample("test.pag"));
	ASSERT_TRUE(good && good->ok) << (good ? good->reason.toStdString() : "no answer");
	EXPECT_TRUE(backend.helperRunning());
}

TEST_F(PagWeb, TheRendererPacesTheRealAnimationAndEndsIt)
{
	pag::PAGRenderer renderer;
	QSignalSpy media(&renderer, &pag::PAGRenderer::mediaStatusChanged);
	QSignalSpy failed(&renderer, &pag::PAGRenderer::loadFailed);
	QList<QString> events;
	QImage lastFrame;
	QElapsedTimer clock;
	qint64 endedAt = -1;
	QObject::connect(&renderer, &pag::PAGRenderer::frameReady, [&](pag::FrameData frame) {
		events << QStringLiteral("frame");
		lastFrame = frame.toImage();
	});
	QObject::connect(&renderer, &pag::PAGRenderer::playbackStateChanged, [&](int state) {
		events << QStringLiteral("state %1").arg(state);
		endedAt = clock.elapsed();
	});

	/* As the overlay does: the load and the start queued one after the other. */
	QMetaObject::invokeMethod(&renderer, "setFile", Qt::QueuedConnection, Q_ARG(QString, samplePath("like.pag")),
				  Q_ARG(int, 200));
	QMetaObject::invokeMethod(&renderer, "startPlayback", Qt::QueuedConnection);
	ASSERT_TRUE(QTest::qWaitFor([&] { return !media.isEmpty() || !failed.isEmpty(); }, 60000));
	ASSERT_TRUE(failed.isEmpty()) << failed[0][1].toString().toStdString();
	EXPECT_EQ(media[0][0].toInt(), 200);
	EXPECT_EQ(media[0][1].toInt(), 200);
	EXPECT_EQ(renderer.frameInterval(), 42);
	clock.start();
	ASSERT_TRUE(QTest::qWaitFor([&] { return endedAt >= 0; }, 60000));
	QTest::qWait(50);

	/* The animation lasts its duration in real time (1.17 s), however slowly frames are drawn. */
	EXPECT_GE(endedAt, 1100);
	ASSERT_GE(events.size(), 3);
	EXPECT_EQ(events.mid(events.size() - 2), (QList<QString>{"state 0", "frame"}));
	EXPECT_EQ(events.count(QStringLiteral("state 0")), 1);
	ASSERT_EQ(lastFrame.size(), QSize(200, 200));
	EXPECT_EQ(qAlpha(lastFrame.pixel(0, 0)), 0);
	EXPECT_GT(countAlpha(lastFrame).opaque, 1000);

	/* A corrupt file is reported to the owner, who then skips it. */
	QTemporaryDir dir;
	const QString corrupt = dir.filePath(QStringLiteral("broken.pag"));
	QFile file(corrupt);
	ASSERT_TRUE(file.open(QIODevice::WriteOnly));
	file.write(readSample("like.pag").left(300));
	file.close();
	renderer.setFile(corrupt, 200);
	ASSERT_TRUE(QTest::qWaitFor([&] { return !failed.isEmpty(); }, 60000));
	EXPECT_EQ(media.size(), 1);
	renderer.startPlayback();
	EXPECT_FALSE(renderer.isPlaying());
}

/* The loopback ports listened on by processes below this one (the helper's frame socket among them). */
QList<quint16> childListeningPorts()
{
	QSet<QByteArray> inodes;
	const QString self = QString::number(getpid());
	for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
		QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
		if (pid == self || !stat.open(QIODevice::ReadOnly))
			continue;
		const QByteArray text = stat.readAll();
		const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
		if (fields.size() < 2 || fields[1] != self.toLatin1())
			continue;
		const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
		for (const QString &fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
			const QString target = QFile::symLinkTarget(fdDir + QLatin1Char('/') + fd);
			if (target.contains(QLatin1String("socket:[")))
				inodes.insert(target.section(QLatin1Char('['), 1).chopped(1).toLatin1());
		}
	}
	QList<quint16> ports;
	QFile tcp(QStringLiteral("/proc/net/tcp"));
	if (!tcp.open(QIODevice::ReadOnly))
		return ports;
	for (const QByteArray &line : tcp.readAll().split('\n')) {
		const QList<QByteArray> f = line.simplified().split(' ');
		/* local address, state 0A (listening), inode */
		if (f.size() > 9 && f[3] == "0A" && f[1].startsWith("0100007F:") && inodes.contains(f[9]))
			ports << quint16(f[1].mid(9).toUInt(nullptr, 16));
	}
	return ports;
}

TEST_F(PagWeb, OnlyTheHelpersOwnPageFeedsItFrames)
{
	pag::PAGWebBackend backend;
	const std::optional<Loaded> loaded = loadNow(backend, readSample("like.pag"));
	ASSERT_TRUE(loaded && loaded->ok);
	const QImage before = renderNow(backend, 0.5, {244, 244});
	const QList<quint16> ports = childListeningPorts();
	ASSERT_FALSE(ports.isEmpty()) << "the helper's frame socket was not found";

	/* Another local program, with or without a guess at the token, gets no socket to send frames on. */
	for (quint16 port : ports) {
		for (const char *path : {"/", "/0123456789abcdef0123456789abcdef"}) {
			QWebSocket intruder;
			bool opened = false;
			QObject::connect(&intruder, &QWebSocket::connected, [&] {
				opened = true;
				intruder.sendBinaryMessage(QByteArray(244 * 244 * 4, '\x7f'));
			});
			intruder.open(QUrl(QStringLiteral("ws://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path))));
			QTest::qWait(1500);
			EXPECT_FALSE(opened) << port << path;
		}
	}
	/* The helper goes on with its own page's frames. */
	EXPECT_TRUE(backend.helperRunning());
	EXPECT_EQ(renderNow(backend, 0.5, {244, 244}), before);
}

/* The render helpers this process started (tavix-pag-render) and every process below them, zombies left out. */
QSet<int> helperProcesses()
{
	std::map<int, int> parents;
	for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
		bool number = false;
		const int pid = entry.toInt(&number);
		QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
		if (!number || !stat.open(QIODevice::ReadOnly))
			continue;
		const QByteArray text = stat.readAll();
		const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
		if (fields.size() > 1 && fields[0] != "Z")
			parents[pid] = fields[1].toInt();
	}
	const int self = int(getpid());
	QSet<int> found;
	for (const auto &[pid, parent] : parents) {
		for (int at = pid, up = parent; up > 1;) {
			if (up == self) {
				const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(at));
				if (exe.endsWith(QLatin1String("/tavix-pag-render")))
					found.insert(pid);
				break;
			}
			auto it = parents.find(up);
			if (it == parents.end())
				break;
			at = up;
			up = it->second;
		}
	}
	return found;
}

/* Those of `pids` still running (wherever they moved in the process tree), zombies left out. */
QSet<int> stillRunning(const QSet<int> &pids)
{
	QSet<int> left;
	for (int pid : pids) {
		QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
		if (!stat.open(QIODevice::ReadOnly))
			continue;
		const QByteArray text = stat.readAll();
		if (text.mid(text.lastIndexOf(')') + 2, 1) != "Z")
			left.insert(pid);
	}
	return left;
}

TEST_F(PagWeb, TheHelperAndItsEngineGoSoonAfterTheLastRequestAndComeBackForTheNext)
{
	pag::PAGWebBackend backend;
	const std::optional<Loaded> loaded = loadNow(backend, readSample("like.pag"));
	ASSERT_TRUE(loaded && loaded->ok);
	ASSERT_FALSE(renderNow(backend, 0.5, {244, 244}).isNull());
	const QSet<int> running = helperProcesses();
	/* Without the page sandbox the page runs in the helper's own process; with it, the engine has processes of
	 * its own below the helper. */
	ASSERT_GE(running.size(), 1) << "the helper and its web engine's processes";

	/* With the default idle time, the helper and all of its engine's processes give their memory back within
	 * seconds of the last request, not a minute later (the wait is a bound far above that, not a speed). */
	ASSERT_TRUE(QTest::qWaitFor([&] { return stillRunning(running).isEmpty(); }, 25000))
		<< "still running: " << stillRunning(running).size() << " of " << running.size();
	EXPECT_FALSE(backend.helperRunning());

	/* The next animation starts a helper of its own, which serves it. */
	const std::optional<Loaded> again = loadNow(backend, readSample("test.pag"));
	ASSERT_TRUE(again && again->ok) << (again ? again->reason.toStdString() : "no answer");
	EXPECT_FALSE(renderNow(backend, 0.5, {60, 60}).isNull());
	EXPECT_TRUE(backend.helperRunning());
}

TEST(PagWebHelper, AHelperThatCannotServeFailsItsRequests)
{
	QTemporaryDir dir;
	auto script = [&](const char *name, const QByteArray &body) {
		const QString path = dir.filePath(QLatin1String(name));
		QFile file(path);
		EXPECT_TRUE(file.open(QIODevice::WriteOnly));
		file.write("#!/bin/sh\n" + body + "\n");
		file.close();
		file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
		return path;
	};
	struct Case {
		const char *name;
		QString helper;
		const char *reason;
	} cases[] = {
		{"missing", dir.filePath(QStringLiteral("none")), "not installed"},
		{"ends at once", script("ends", "exit 4"), "ended"},
		{"never answers", script("silent", "exec sleep 30"), "did not start in time"},
		{"talks nonsense", script("nonsense", "head -c 4000 /dev/urandom; sleep 30"), "helper"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		pag::PAGWebBackend backend(c.helper);
		backend.setTimeouts(1500, 1500, 60000);
		const std::optional<Loaded> loaded = loadNow(backend, "PAG", 10000);
		ASSERT_TRUE(loaded.has_value());
		EXPECT_FALSE(loaded->ok);
		EXPECT_TRUE(loaded->reason.contains(QLatin1String(c.reason))) << loaded->reason.toStdString();
		EXPECT_FALSE(backend.helperRunning());
	}
}

TEST_F(PagWeb, FramesAreTheLibrarysOwnPixelsTopRowFirst)
{
	/* References read with the library's own surface read (premultiplied RGBA, top row first), their bytes kept
	 * as they are in a PNG. */
	pag::PAGWebBackend backend;
	struct Case {
		const char *file;
		const char *reference;
		QSize size;
	} cases[] = {
		{"like.pag", "like-half.png", {244, 244}},
		{"test2.pag", "test2-half.png", {270, 482}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.file);
		const std::optional<Loaded> loaded = loadNow(backend, readSample(c.file));
		ASSERT_TRUE(loaded && loaded->ok);
		const QImage frame = renderNow(backend, 0.5, c.size);
		const QImage reference = QImage(samplePath(c.reference)).convertToFormat(QImage::Format_RGBA8888);
		ASSERT_EQ(frame.size(), reference.size());
		int different = 0;
		for (int y = 0; y < c.size.height(); y++)
			if (std::memcmp(frame.constScanLine(y), reference.constScanLine(y), size_t(c.size.width()) * 4))
				different++;
		EXPECT_EQ(different, 0) << "rows differing from the library's own read";
	}
}
