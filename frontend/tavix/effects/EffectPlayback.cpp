#include "tavix/effects/EffectPlayback.hpp"

#include <QAudioOutput>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QTimer>
#include <QUrl>
#include <QVideoSink>

Q_LOGGING_CATEGORY(lcEffectPlayback, "tavix.effects.playback")

EffectPlayback::EffectPlayback(QObject *parent)
    : QObject(parent), video(new QMediaPlayer(this)), sink(new QVideoSink(this)), videoOutput(new QAudioOutput(this)),
      sound(new QMediaPlayer(this)), soundOutput(new QAudioOutput(this)), voice(new QMediaPlayer(this)),
      voiceOutput(new QAudioOutput(this)), watchdog(new QTimer(this))
{
	/* One audio output per player: an output serves a single player. */
	video->setVideoSink(sink);
	video->setAudioOutput(videoOutput);
	sound->setAudioOutput(soundOutput);
	voice->setAudioOutput(voiceOutput);

	watchdog->setSingleShot(true);
	connect(watchdog, &QTimer::timeout, this, [this] {
		qCWarning(lcEffectPlayback) << "effect video did not end in time; skipped";
		finishVideo(false);
	});

	connect(sink, &QVideoSink::videoFrameChanged, this, &EffectPlayback::onFrame, Qt::DirectConnection);
	connect(video, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
		if (!videoActive)
			return;
		if (status == QMediaPlayer::LoadedMedia && !videoStarted) {
			videoStarted = true;
			watchdog->start(watchdogMs);
			video->play();
		} else if (status == QMediaPlayer::InvalidMedia) {
			finishVideo(false);
		} else if (status == QMediaPlayer::EndOfMedia && videoStarted) {
			finishVideo(true);
		}
	});
	connect(video, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
		/* The back end reports the stop before the end of media; errors have already ended the video. */
		if (videoActive && videoStarted && state == QMediaPlayer::StoppedState)
			finishVideo(true);
	});
	connect(video, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
		if (!videoActive)
			return;
		qCWarning(lcEffectPlayback).noquote() << "effect video failed:" << text;
		finishVideo(false);
	});
	for (QMediaPlayer *clip : {sound, voice})
		connect(clip, &QMediaPlayer::errorOccurred, this, [](QMediaPlayer::Error, const QString &text) {
			qCInfo(lcEffectPlayback).noquote() << "effect clip not played:" << text;
		});
}

EffectPlayback::~EffectPlayback()
{
	videoActive = false;
	/* Stopping joins the back end's streaming threads, so no frame call is under way once the sink is cut off. */
	video->stop();
	video->setSource(QUrl());
	disconnect(sink, nullptr, this, nullptr);
	sound->stop();
	voice->stop();
}

void EffectPlayback::setDisplayWidth(int w)
{
	width = w;
}

void EffectPlayback::setWatchdogInterval(int ms)
{
	watchdogMs = ms;
}

void EffectPlayback::setLoadTimeout(int ms)
{
	loadTimeoutMs = ms;
}

void EffectPlayback::playVideo(const QString &path, const AlphaLayout &newLayout)
{
	if (videoActive)
		finishVideo(false);
	generation++;
	layout = newLayout;
	videoStarted = false;
	/* The player ignores a source equal to the current one and would never report it loaded: clear it first. */
	video->stop();
	video->setSource(QUrl());
	{
		QMutexLocker lock(&frameMutex);
		pendingFrame = QVideoFrame();
	}
	videoActive = true;
	/* Some damaged files leave the back end loading for good: give loading a shorter time than playing. */
	watchdog->start(loadTimeoutMs);
	video->setSource(QUrl::fromLocalFile(path));
	if (videoActive && video->mediaStatus() == QMediaPlayer::LoadedMedia && !videoStarted) {
		videoStarted = true;
		watchdog->start(watchdogMs);
		video->play();
	}
}

void EffectPlayback::stopVideo()
{
	if (videoActive)
		finishVideo(false);
}

void EffectPlayback::finishVideo(bool completed)
{
	if (!videoActive)
		return;
	videoActive = false;
	videoStarted = false;
	watchdog->stop();
	video->stop();
	emit videoEnded(completed);
}

void EffectPlayback::onFrame(const QVideoFrame &frame)
{
	/* May run on the media back end's thread: keep only the newest frame and let the UI thread composite it. */
	QMutexLocker lock(&frameMutex);
	pendingFrame = frame;
	if (frameScheduled)
		return;
	frameScheduled = true;
	QMetaObject::invokeMethod(this, &EffectPlayback::processPendingFrame, Qt::QueuedConnection);
}

void EffectPlayback::processPendingFrame()
{
	QVideoFrame frame;
	{
		QMutexLocker lock(&frameMutex);
		frame = pendingFrame;
		pendingFrame = QVideoFrame();
		frameScheduled = false;
	}
	if (!videoActive || width < 1)
		return;
	const QImage picture = alphalayout::compositeVideoFrame(frame, layout, width);
	if (!picture.isNull())
		emit videoFrameReady(picture);
}

void EffectPlayback::playClip(QMediaPlayer *player, QAudioOutput *output, const QString &path)
{
	player->stop();
	player->setSource(QUrl());
	if (path.isEmpty())
		return;
	output->setVolume(1.0f);
	player->setSource(QUrl::fromLocalFile(path));
	player->play();
}

void EffectPlayback::playSound(const QString &path)
{
	playClip(sound, soundOutput, path);
}

void EffectPlayback::stopSound()
{
	sound->stop();
}

void EffectPlayback::playVoice(const QString &path)
{
	playClip(voice, voiceOutput, path);
}

void EffectPlayback::stopVoice()
{
	voice->stop();
}
