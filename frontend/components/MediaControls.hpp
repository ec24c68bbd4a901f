#pragma once

#include <QTimer>
#include <QWidget>

#include <zoz.h>

#include <vector>

class AbsoluteSlider;
class ClickableLabel;
class QFrame;
class QLabel;
class QPushButton;

/* Play/pause, previous, stop and next buttons, a seek slider and the elapsed and total (or remaining) time of a
 * controllable media source; the slide number and count for a slide show. */
class MediaControls : public QWidget {
	Q_OBJECT

public:
	explicit MediaControls(QWidget *parent = nullptr);
	~MediaControls() override;

	/* Serves `source` from now on (borrowed; a weak reference is kept; null detaches). */
	void AttachSource(zoz_source_t *source);
	/* The source served, null once it is gone (new reference). */
	zoz_source_t *GetSource() const;
	/* Whether this bar serves `source`. */
	bool Serves(zoz_source_t *source) const;
	/* The slider position as media time in milliseconds. */
	int64_t SliderValueToTime(int value) const;
	/* Time text of whole seconds: hh:mm:ss (hours unbounded). */
	static QString FormatSeconds(int64_t seconds);

	QPushButton *playPauseButton = nullptr;
	QPushButton *previousButton = nullptr;
	QPushButton *stopButton = nullptr;
	QPushButton *nextButton = nullptr;
	AbsoluteSlider *slider = nullptr;
	QLabel *timerLabel = nullptr;
	ClickableLabel *durationLabel = nullptr;
	QFrame *emptySpaceAgain = nullptr;

public slots:
	void on_playPauseButton_clicked();
	void on_stopButton_clicked();
	void on_nextButton_clicked();
	void on_previousButton_clicked();
	void on_durationLabel_clicked();
	void AbsoluteSliderClicked();
	void AbsoluteSliderReleased();
	void AbsoluteSliderHovered(int value);
	void AbsoluteSliderMoved(int value);
	void SetSliderPosition();
	void SetPlayingState();
	void SetPausedState();
	void SetRestartState();
	void RestartMedia();
	void StopMedia();
	void PlaylistNext();
	void PlaylistPrevious();
	void SeekTimerCallback();
	void MoveSliderFoward(int seconds = 5);
	void MoveSliderBackwards(int seconds = 5);
	void UpdateSlideCounter();
	void UpdateLabels(int value);
	void PlayMedia();
	void PauseMedia();

private:
	void RefreshControls();
	void DisconnectSignals();
	void SetPlayPauseLook(const char *cls, const char *tooltip);
	static void OnMediaSignal(void *data, calldata_t *params);

	struct Connection {
		MediaControls *controls;
		const char *signal;
		const char *slot;
	};
	std::vector<Connection *> connections;
	zoz_weak_source_t *weakSource = nullptr;
	QTimer labelTimer;
	QTimer seekTimer;
	int seek = -1;
	int lastSeek = -1;
	bool prevPaused = false;
	bool countDownTimer = false;
	bool isSlideshow = false;
};
