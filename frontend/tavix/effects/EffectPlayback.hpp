#pragma once

#include "tavix/effects/AlphaLayout.hpp"

#include <QImage>
#include <QMediaPlayer>
#include <QObject>

class EffectVideoDecoder;
class ClipPlayer;
class QTimer;

/* The media side of the effect overlay: an effect video (decoded with FFmpeg, see EffectVideoDecoder) composited
 * frame by frame with its alpha layout, and the gift's sound and voice clips, each on a player with its own audio
 * output. Lives on the UI thread. */
class EffectPlayback : public QObject {
	Q_OBJECT

public:
	/* An effect video that never reports its end is ended this long after it started playing. */
	static constexpr int defaultWatchdogMs = 30000;

	explicit EffectPlayback(QObject *parent = nullptr);
	~EffectPlayback() override;

	/* Width of the composited pictures (the overlay's width); frames are skipped while it is below 1. */
	void setDisplayWidth(int width);
	int displayWidth() const { return width; }
	void setWatchdogInterval(int ms);

	/* Plays a local effect video cut by the layout; ends in exactly one videoEnded. The same file may be given
	 * twice in a row. */
	void playVideo(const QString &path, const AlphaLayout &layout);
	/* Stops the running video; it ends with videoEnded(false). */
	void stopVideo();
	bool isVideoPlaying() const { return videoActive; }

	/* Plays a local sound clip at full volume, replacing the one playing; an empty path only stops it. */
	void playSound(const QString &path);
	void stopSound();
	/* Plays a local voice clip at full volume, replacing the one playing; an empty path only stops it. */
	void playVoice(const QString &path);
	void stopVoice();

	/* The clips' media players, made now if they played nothing yet. */
	QMediaPlayer *soundPlayer();
	QMediaPlayer *voicePlayer();

signals:
	/* One composited frame (ARGB32, straight alpha) of the display width. */
	void videoFrameReady(const QImage &picture);
	/* The effect video ended: played to its end (true), or failed, stopped or timed out (false). */
	void videoEnded(bool completed);

private:
	void onFrame(const QImage &frame);
	void finishVideo(bool completed);

	EffectVideoDecoder *video = nullptr;
	ClipPlayer *sound = nullptr;
	ClipPlayer *voice = nullptr;
	QTimer *watchdog = nullptr;

	AlphaLayout layout;
	int width = 0;
	int watchdogMs = defaultWatchdogMs;
	bool videoActive = false;
};
