#include "tavix/effects/PagRenderer.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QUrl>

#include <cmath>
#include <cstring>
#include <limits>

Q_LOGGING_CATEGORY(lcPag, "tavix.effects.pag")

namespace pag {

namespace {

qint64 monotonicMicroseconds()
{
	static QElapsedTimer timer;
	if (!timer.isValid())
		timer.start();
	return timer.nsecsElapsed() / 1000;
}

} // namespace

QImage FrameData::toImage() const
{
	if (!data || width < 1 || height < 1)
		return {};
	return QImage(data, width, height, width * 4, QImage::Format_RGBA8888_Premultiplied).copy();
}

PAGRenderer::PAGRenderer(QObject *parent, std::unique_ptr<PAGBackend> backendIn)
    : QObject(parent), backend(std::move(backendIn)), clock(monotonicMicroseconds), frameTimer(new QTimer(this))
{
	qRegisterMetaType<pag::FrameData>("pag::FrameData");
	frameTimer->setInterval(33);
	connect(frameTimer, &QTimer::timeout, this, &PAGRenderer::renderNextFrame);
}

PAGRenderer::~PAGRenderer()
{
	frameTimer->stop();
}

PAGBackend &PAGRenderer::engine()
{
	/* The default back end starts a helper program: made only when an animation is played. */
	if (!backend)
		backend = makeDefaultBackend();
	return *backend;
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
	/* A rate so low that its interval is past the timer's range (and an int's) waits as long as the timer can. */
	const double ms = std::min(1000.0 / frameRate, double(std::numeric_limits<int>::max()));
	return std::max(1, int(std::lround(ms)));
}

void PAGRenderer::fail(const QString &path, const QString &reason)
{
	/* The one log line of a skipped animation; the owner only moves on. */
	loading = false;
	startWhenLoaded = false;
	qCWarning(lcPag).noquote() << "PAG animation not played:" << reason << "-" << QFileInfo(path).fileName();
	emit loadFailed(path, reason);
}

void PAGRenderer::setFile(const QString &pathIn, int width)
{
	frameTimer->stop();
	const quint64 generation = ++loadGeneration;
	playGeneration++;
	/* A failed load leaves nothing to replay: starting after it does nothing. */
	loaded = false;
	loading = false;
	startWhenLoaded = false;
	frameInFlight = false;
	awaitingFirstFrame = false;
	tickMissed = false;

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
	if (file.size() > maxFileBytes) {
		fail(path, QStringLiteral("PAG file is larger than %1 bytes").arg(maxFileBytes));
		return;
	}
	const QByteArray bytes = file.readAll();
	file.close();
	if (bytes.isEmpty()) {
		fail(path, QStringLiteral("Failed to load byte data for PAG file"));
		return;
	}

	loading = true;
	QPointer<PAGRenderer> self(this);
	engine().load(bytes, [self, generation, path, width](bool ok, const PAGBackend::FileInfo &info,
							     const QString &reason) {
		if (!self || generation != self->loadGeneration)
			return;
		self->loading = false;
		if (!ok) {
			self->fail(path,
				   reason.isEmpty() ? QStringLiteral("Failed to create PAGFile from data") : reason);
			return;
		}
		self->onLoaded(path, width, info);
	});
}

void PAGRenderer::onLoaded(const QString &path, int width, const PAGBackend::FileInfo &info)
{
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

	frameWidth = size.width();
	frameHeight = size.height();
	durationUs = info.durationUs;
	pixelBuffer.assign(size_t(frameWidth) * size_t(frameHeight) * 4, 0);
	frameTimer->setInterval(intervalForFrameRate(info.frameRate));
	progress = 0.0;
	loaded = true;
	const quint64 generation = loadGeneration;
	emit mediaStatusChanged(frameWidth, frameHeight);
	if (generation == loadGeneration && startWhenLoaded) {
		startWhenLoaded = false;
		startPlayback();
	}
}

void PAGRenderer::startPlayback()
{
	if (loading) {
		startWhenLoaded = true;
		return;
	}
	if (!loaded)
		return;
	playGeneration++;
	frameInFlight = false;
	tickMissed = false;
	progress = 0.0;
	/* The first frame takes the back end longest to draw; the animation's time starts once it is shown, so that
	 * its opening is seen and the whole file plays for its duration. */
	awaitingFirstFrame = true;
	frameTimer->stop();
	requestFrame(false);
}

void PAGRenderer::stopPlayback()
{
	frameTimer->stop();
	awaitingFirstFrame = false;
	startWhenLoaded = false;
	playGeneration++;
	frameInFlight = false;
	tickMissed = false;
}

void PAGRenderer::renderNextFrame()
{
	if (!loaded || awaitingFirstFrame)
		return;
	const qint64 now = clock();
	const qint64 elapsed = now - lastTick;
	lastTick = now;

	/* Real-time pacing: a late tick skips ahead instead of slowing the animation down. */
	progress += double(elapsed) / double(durationUs);
	if (progress >= 1.0) {
		progress = 1.0;
		frameTimer->stop();
		/* The end is reported with the last frame, right before it. */
		requestFrame(true);
		return;
	}
	/* While a frame is being drawn the animation only moves on; the frame of the moment it is in is asked for
	 * then, without waiting for another tick, so a slow back end still draws as many frames as it can. */
	if (frameInFlight)
		tickMissed = true;
	else
		requestFrame(false);
}

void PAGRenderer::requestFrame(bool last)
{
	frameInFlight = true;
	tickMissed = false;
	const quint64 generation = playGeneration;
	QPointer<PAGRenderer> self(this);
	engine().render(progress, frameWidth, frameHeight,
			[self, generation, last](bool ok, const uchar *pixels, const QString &reason) {
				if (!self || generation != self->playGeneration)
					return;
				self->frameInFlight = false;
				if (last) {
					emit self->playbackStateChanged(0);
					/* The owner may have loaded or started another animation from its slot: this
					 * frame belongs to the old one. */
					if (!self || generation != self->playGeneration)
						return;
				}
				if (ok) {
					std::memcpy(self->pixelBuffer.data(), pixels, self->pixelBuffer.size());
					emit self->frameReady(FrameData{self->pixelBuffer.data(), self->frameWidth,
									self->frameHeight});
				} else {
					qCWarning(lcPag).noquote() << "readPixels failed to copy data." << reason;
				}
				if (!self || generation != self->playGeneration)
					return;
				if (self->awaitingFirstFrame) {
					/* Shown (or lost): the clock starts now. */
					self->awaitingFirstFrame = false;
					self->lastTick = self->clock();
					self->frameTimer->start();
					return;
				}
				if (ok && self->tickMissed && self->frameTimer->isActive()) {
					self->tickMissed = false;
					self->renderNextFrame();
				}
			});
}

} // namespace pag
