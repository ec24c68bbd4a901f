#pragma once

#include "tavix/effects/PagBackend.hpp"

#include <QImage>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

namespace pag {

/* One rendered frame: 8-bit RGBA, premultiplied alpha, rows of width x 4 bytes; the pixels are the renderer's and
 * stay valid until it renders its next frame or loads another file. */
struct FrameData {
	const uchar *data = nullptr;
	int width = 0;
	int height = 0;

	/* A deep copy of the frame as a picture in Qt's premultiplied RGBA format; null without pixels. */
	QImage toImage() const;
};

/* Plays one animation at a requested width, paced by real time, and hands every frame to its owner. */
class PAGRenderer : public QObject {
	Q_OBJECT

public:
	/* Width used when the owner names none. */
	static constexpr int defaultWidth = 300;
	/* Largest frame edge rendered; a larger frame is refused as a load failure. */
	static constexpr int maxEdge = 8192;
	/* Largest animation file read; a larger one is refused as a load failure. */
	static constexpr qint64 maxFileBytes = 64 * 1024 * 1024;

	/* `backend` null: the back end of this build, made at the first load. */
	explicit PAGRenderer(QObject *parent = nullptr, std::unique_ptr<PAGBackend> backend = nullptr);
	~PAGRenderer() override;

	/* Replaces the monotonic clock (microseconds) the pacing reads. */
	void setClock(std::function<qint64()> clock);
	/* Interval of the frame timer of the loaded file, in milliseconds. */
	int frameInterval() const { return frameTimer->interval(); }
	bool isPlaying() const { return awaitingFirstFrame || frameTimer->isActive(); }

	/* Frame size for a file of the given size rendered at the given width (height rounded half away from zero). */
	static QSize frameSizeFor(int fileWidth, int fileHeight, int width);
	/* Timer interval in milliseconds for a frame rate (rounded half away from zero; 33 when the rate is not > 0).
	 */
	static int intervalForFrameRate(double frameRate);

public slots:
	/* Loads the animation at a path or "file://" address scaled to the width; reports its frame size or a failure
	 * (once the back end has read the file). */
	void setFile(const QString &path, int width);
	/* Loads the animation at the default width. */
	void setFile(const QString &path) { setFile(path, defaultWidth); }
	/* Plays the loaded animation from its start (a load under way plays once it succeeds): asks for the first
	 * frame at once and lets the animation's time run from when it is in. Does nothing when no file is loaded or
	 * being loaded. */
	void startPlayback();
	/* Stops the frame timer. */
	void stopPlayback();
	/* One timer tick: advances by the real time elapsed and asks for that frame (while one is being drawn the tick
	 * only advances). */
	void renderNextFrame();

signals:
	void frameReady(pag::FrameData data);
	void mediaStatusChanged(int width, int height);
	/* 0 when the animation has reached its end. */
	void playbackStateChanged(int state);
	/* The file could not be loaded (already logged); the owner skips the effect. */
	void loadFailed(const QString &path, const QString &reason);

private:
	void fail(const QString &path, const QString &reason);
	void onLoaded(const QString &path, int width, const PAGBackend::FileInfo &info);
	void requestFrame(bool last);
	PAGBackend &engine();

	std::unique_ptr<PAGBackend> backend;
	std::function<qint64()> clock;
	QTimer *frameTimer = nullptr;
	std::vector<uchar> pixelBuffer;
	bool loaded = false;
	bool loading = false;
	bool startWhenLoaded = false;
	bool frameInFlight = false;
	/* Started, the first frame not yet in: the animation's time stands still until it is. */
	bool awaitingFirstFrame = false;
	/* A tick passed while a frame was being drawn: the next frame is asked for as soon as that one is in. */
	bool tickMissed = false;
	/* Bumped by every load: the answer of an earlier load is dropped. */
	quint64 loadGeneration = 0;
	/* Bumped by every load, start and stop: frames asked for before it are dropped. */
	quint64 playGeneration = 0;
	qint64 durationUs = 0;
	qint64 lastTick = 0;
	int frameWidth = 0;
	int frameHeight = 0;
	double progress = 0.0;
};

/* A render thread for a renderer that reports its timings; the renderers here are paced on their owner's thread, so
 * its slots have nothing to do. */
class PAGRenderThread : public QThread {
	Q_OBJECT

public:
	using QThread::QThread;

signals:
	void frameTimeMetricsReady(int64_t frame, int64_t renderTime, int64_t presentTime, int64_t imageDecodeTime);

public slots:
	void flush() {}
	void shutDown() {}
};

} // namespace pag

Q_DECLARE_METATYPE(pag::FrameData)
