#include "tavix/effects/PagRenderer.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QUrl>

#include <cmath>

Q_LOGGING_CATEGORY(lcPag, "tavix.effects.pag")

namespace pag {

namespace {

/* The default back end: this build carries no animation library, so every file is reported as unsupported. */
class UnsupportedBackend final : public PAGBackend {
public:
	bool load(const QByteArray &, FileInfo &, QString &reason) override
	{
		reason = QStringLiteral("PAG animations are not supported on this system");
		return false;
	}
	bool makeSurface(int, int) override { return false; }
	bool render(double) override { return false; }
	bool readPixels(uchar *, qsizetype) override { return false; }
};

qint64 monotonicMicroseconds()
{
	static QElapsedTimer timer;
	if (!timer.isValid())
		timer.start();
	return timer.nsecsElapsed() / 1000;
}

} // namespace

std::unique_ptr<PAGBackend> makeDefaultBackend()
{
	return std::make_unique<UnsupportedBackend>();
}

QImage FrameData::toImage() const
{
	if (!data || width < 1 || height < 1)
		return {};
	return QImage(data, width, height, width * 4, QImage::Format_RGBA8888_Premultiplied).copy();
}

PAGRenderer::PAGRenderer(QObject *parent, std::unique_ptr<PAGBackend> backendIn)
    : QObject(parent), backend(backendIn ? std::move(backendIn) : makeDefaultBackend()), clock(monotonicMicroseconds),
      frameTimer(new QTimer(this))
{
	qRegisterMetaType<pag::FrameData>("pag::FrameData");
	frameTimer->setInterval(33);
	connect(frameTimer, &QTimer::timeout, this, &PAGRenderer::renderNextFrame);
}

PAGRenderer::~PAGRenderer()
{
	frameTimer->stop();
}

void PAGRenderer::setClock(std::function<qint64()> c)
{
	clock = c ? std::move(c) : std::function<qint64()>(monotonicMicroseconds);
}

QSize PAGRenderer::frameSizeFor(int fileWidth, int fileHeight, int width)
{
	if (fileWidth <= 0 || fileHeight <= 0 || width <= 0)
		return {};
	const float height = float(fileHeight) / float(fileWidth) * float(width);
	return QSize(width, int(std::lround(height)));
}

int PAGRenderer::intervalForFrameRate(double frameRate)
{
	if (!(frameRate > 0.0))
		return 33;
	return std::max(1, int(std::lround(1000.0 / frameRate)));
}

void PAGRenderer::fail(const QString &path, const QString &reason)
{
	/* The one log line of a skipped animation; the owner only moves on. */
	qCWarning(lcPag).noquote() << "PAG animation not played:" << reason << "-" << QFileInfo(path).fileName();
	emit loadFailed(path, reason);
}

void PAGRenderer::setFile(const QString &pathIn, int width)
{
	frameTimer->stop();
	loadGeneration++;
	/* A failed load leaves nothing to replay: starting after it does nothing. */
	loaded = false;

	QString path = pathIn;
	if (path.startsWith(QLatin1String("file://")))
		path = QUrl(path).toLocalFile();

	if (width < 1 || width > maxEdge) {
		fail(path, QStringLiteral("invalid width %1").arg(width));
		return;
	}

	QFile file(path);
	if (!file.open(QIODevice::ReadOnly)) {
		fail(path, QStringLiteral("Failed to load byte data for PAG file"));
		return;
	}
	const QByteArray bytes = file.readAll();
	file.close();

	PAGBackend::FileInfo info;
	QString reason;
	if (!backend->load(bytes, info, reason)) {
		fail(path, reason.isEmpty() ? QStringLiteral("Failed to create PAGFile from data") : reason);
		return;
	}
	if (info.width <= 0 || info.height <= 0) {
		fail(path, QStringLiteral("PAGFile has invalid dimensions."));
		return;
	}
	/* A file without duration would never report its end and would hold the overlay for good. */
	if (info.durationUs <= 0) {
		fail(path, QStringLiteral("PAGFile has no duration."));
		return;
	}
	const QSize size = frameSizeFor(info.width, info.height, width);
	if (size.height() < 1 || size.height() > maxEdge) {
		fail(path, QStringLiteral("PAGFile has invalid dimensions."));
		return;
	}
	if (!backend->makeSurface(size.width(), size.height())) {
		fail(path, QStringLiteral("Failed to create any PAGSurface."));
		return;
	}

	frameWidth = size.width();
	frameHeight = size.height();
	durationUs = info.durationUs;
	pixelBuffer.assign(size_t(frameWidth) * size_t(frameHeight) * 4, 0);
	frameTimer->setInterval(intervalForFrameRate(info.frameRate));
	progress = 0.0;
	loaded = true;
	emit mediaStatusChanged(frameWidth, frameHeight);
}

void PAGRenderer::startPlayback()
{
	if (!loaded)
		return;
	progress = 0.0;
	lastTick = clock();
	frameTimer->start();
}

void PAGRenderer::stopPlayback()
{
	frameTimer->stop();
}

void PAGRenderer::renderNextFrame()
{
	if (!loaded)
		return;
	const qint64 now = clock();
	const qint64 elapsed = now - lastTick;
	lastTick = now;

	/* Real-time pacing: a late tick skips ahead instead of slowing the animation down. */
	progress += double(elapsed) / double(durationUs);
	if (progress >= 1.0) {
		progress = 1.0;
		frameTimer->stop();
		const quint64 generation = loadGeneration;
		emit playbackStateChanged(0);
		/* The owner may have loaded another file from its slot: this tick's frame belongs to the old one. */
		if (generation != loadGeneration || !loaded)
			return;
	}
	if (!backend->render(progress))
		return;
	if (!backend->readPixels(pixelBuffer.data(), qsizetype(frameWidth) * 4)) {
		qCWarning(lcPag) << "readPixels failed to copy data.";
		return;
	}
	emit frameReady(FrameData{pixelBuffer.data(), frameWidth, frameHeight});
}

} // namespace pag
