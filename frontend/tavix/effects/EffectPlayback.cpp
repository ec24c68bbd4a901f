/*
 * Runs the media of one effect: a decoded video turned into composited pictures, plus a sound clip
 * and a voice clip that run independently of it. playVideo arms a watchdog and starts the decoder,
 * whose frames pass through onFrame to videoFrameReady. Decoder end, stopVideo, a newer playVideo
 * and the watchdog all meet in finishVideo, where videoActive lets just the first of them emit
 * videoEnded.
 */
#include "tavix/effects/EffectPlayback.hpp"
#include "tavix/effects/ClipPlayer.hpp"
#include "tavix/effects/EffectVideoDecoder.hpp"

#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcEffectPlayback, "tavix.effects.playback")

EffectPlayback::EffectPlayback(QObject *parent)
    : QObject(parent), video(new EffectVideoDecoder(this)), sound(new ClipPlayer(this)), voice(new ClipPlayer(this)),
      watchdog(new QTimer(this))
{
	watchdog->setSingleShot(true);
	connect(watchdog, &QTimer::timeout, this, [this] {
		qCWarning(lcEffectPlayback) << "effect video did not end in time; skipped";
		finishVideo(false);
	});

	connect(video, &EffectVideoDecoder::frameReady, this, &EffectPlayback::onFrame);
	connect(video, &EffectVideoDecoder::ended, this, [this](bool completed, const QString &reason) {
		if (!videoActive)
			return;
		if (!completed && !reason.isEmpty())
			qCWarning(lcEffectPlayback).noquote() << "effect video failed:" << reason;
		finishVideo(completed);
	});
	for (ClipPlayer *clip : {sound, voice})
		connect(clip, &ClipPlayer::failed, this, [](const QString &text) {
			qCInfo(lcEffectPlayback).noquote() << "effect clip not played:" << text;
		});
}

EffectPlayback::~EffectPlayback()
{
	// Cleared first so that the end the decoder reports from stop() is ignored and no videoEnded
	// leaves a half-destroyed object.
	videoActive = false;
	video->stop();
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

void EffectPlayback::playVideo(const QString &path, const AlphaLayout &newLayout)
{
	if (videoActive)
		finishVideo(false);
	layout = newLayout;
	videoActive = true;
	watchdog->start(watchdogMs);
	video->play(path);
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
	// Must be cleared before video->stop(): the decoder emits `ended` from inside that call, and
	// with the flag still set its handler would come back here and emit videoEnded twice.
	videoActive = false;
	watchdog->stop();
	video->stop();
	emit videoEnded(completed);
}

void EffectPlayback::onFrame(const QImage &frame)
{
	if (!videoActive || width < 1)
		return;
	const QImage picture = alphalayout::compositeFrame(frame, layout, width);
	if (!picture.isNull())
		emit videoFrameReady(picture);
}

QMediaPlayer *EffectPlayback::soundPlayer()
{
	return sound->player();
}

QMediaPlayer *EffectPlayback::voicePlayer()
{
	return voice->player();
}

void EffectPlayback::playSound(const QString &path)
{
	sound->play(path);
}

void EffectPlayback::stopSound()
{
	sound->stop();
}

void EffectPlayback::playVoice(const QString &path)
{
	voice->play(path);
}

void EffectPlayback::stopVoice()
{
	voice->stop();
}
