#pragma once

#include "tavix/effects/AlphaLayout.hpp"
#include "tavix/effects/PagRenderer.hpp"
#include "tavix/records/ChatRecords.hpp"

#include <QPointer>
#include <QQueue>
#include <QWidget>

class DownloadAssetManager;
class EffectLabelWidget;
class EffectPlayback;
class QLabel;
class QScrollArea;
class QTimer;

/* The transparent overlay that plays donations and item gifts one at a time, in arrival order: an effect video cut
 * by its alpha layout, an animation or a still picture, with the gift's sound and voice and the sender's strip. Runs
 * on the UI thread; the records it queues are shared read-only. */
class EffectWidget : public QWidget {
	Q_OBJECT

public:
	/* A still picture and an item gift stay this long. */
	static constexpr int defaultStillMs = 5000;
	/* An animation that never reports its end is ended this long after it started. */
	static constexpr int defaultWatchdogMs = 30000;

	/* `downloader` null: the process's downloader. */
	explicit EffectWidget(QWidget *parent = nullptr, DownloadAssetManager *downloader = nullptr);
	~EffectWidget() override;

	/* Queues one donation or item gift; playback starts at once when the overlay is idle. */
	void addEffect(ChatMessagePtr message);

	/* Durations of still pictures and item gifts, and the animation watchdog (ms). */
	void setStillDuration(int ms) { stillMs = ms; }
	void setWatchdogInterval(int ms) { watchdogMs = ms; }

	bool isPlaying() const { return playing; }
	int queuedCount() const { return effectQueue.size(); }
	/* The layout the last effect video was cut by. */
	const AlphaLayout &currentLayout() const { return layout; }
	QLabel *output() const { return effectOutput; }
	EffectLabelWidget *label() const;
	EffectPlayback *media() const { return playback; }
	pag::PAGRenderer *renderer() const { return pagRenderer; }

	/* The host's voice switch (the live setting is_tts). */
	bool voiceEnabled = false;

signals:
	void on_play();
	void on_stop();

public slots:
	/* Places the sender's strip across the top and fills it from the record, or hides it. */
	void effectLabelVisible(bool visible, ChatMessagePtr message);
	/* Shows one animation frame. */
	void processPagFrame(pag::FrameData data);

private slots:
	void playNextEffect();

private:
	void scheduleNext();
	void onEffectFileReady(quint64 effect, ChatMessagePtr message, const QString &path);
	/* Ends the running effect `effect` (ignored when another one runs by now). */
	void endEffect(quint64 effect, bool clearOutput);
	void showVideoFrame(const QImage &picture);
	void playClip(bool voice, const QString &address);

	DownloadAssetManager *downloader = nullptr;
	QScrollArea *scrollArea = nullptr;
	QLabel *effectOutput = nullptr;
	QPointer<EffectLabelWidget> effectLabel;
	pag::PAGRenderer *pagRenderer = nullptr;
	EffectPlayback *playback = nullptr;
	QTimer *effectTimer = nullptr;
	QQueue<ChatMessagePtr> effectQueue;
	bool playing = false;
	/* Counts started effects; the end events of an earlier one are ignored. */
	quint64 currentEffect = 0;
	enum class Running { None, Item, Video, Animation, Picture } running = Running::None;
	AlphaLayout layout;
	int stillMs = defaultStillMs;
	int watchdogMs = defaultWatchdogMs;
};
