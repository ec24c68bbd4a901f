#pragma once

#include <zoz-output.h>
#include <callback/calldata.h>

#include <QPixmap>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

#include "ui_StatusBarWidget.h"

#include "util/ZOZSignal.hpp"

/* The form the status bar shows: message, delay, dropped frames, network, stream and recording times, CPU, FPS. */
class StatusBarWidget : public QWidget {
	Q_OBJECT

public:
	Q_INVOKABLE explicit StatusBarWidget(QWidget *parent = nullptr);

	std::unique_ptr<Ui_StatusBarWidget> ui;
};

/* The main window's status bar: follows the stream and recording outputs while they run. */
class ZOZBasicStatusBar : public QStatusBar {
	Q_OBJECT

public:
	explicit ZOZBasicStatusBar(QWidget *parent = nullptr);
	~ZOZBasicStatusBar() override;

	/* Network health shown for a congestion value: 0 excellent, 1 good, 2 mediocre, 3 bad, -1 left unchanged. */
	static int CongestionLevel(float congestion);
	/* Whether newly skipped frames call for the overload warning. */
	static bool IsOverloaded(int skipped, int lastSkipped, int total);
	/* Seconds as hours:minutes:seconds, hours not wrapped. */
	static QString FormatDuration(int seconds);

	/* Starts watching the stream output for a delayed start of `sec` seconds. */
	void StreamDelayStarting(int sec);
	/* Counts down the delayed stop of `sec` seconds. */
	void StreamDelayStopping(int sec);
	/* Starts watching the stream output `output` (borrowed). */
	void StreamStarted(zoz_output_t *output);
	/* Stops watching the stream output. */
	void StreamStopped();
	/* Starts watching the recording output `output` (borrowed). */
	void RecordingStarted(zoz_output_t *output);
	/* Stops watching the recording output. */
	void RecordingStopped();
	/* Shows the paused recording. */
	void RecordingPaused();
	/* Shows the resumed recording. */
	void RecordingUnpaused();

	/* Whether the refresh timer runs. */
	bool IsActive() const { return active; }

	StatusBarWidget *statusWidget = nullptr;

public slots:
	/* Shows the process CPU usage measured by the main window and the frame rate. */
	void UpdateCPUUsage();
	/* Empties the message area. */
	void clearMessage();
	/* Shows `message`, cleared after `timeout` ms unless 0. */
	void showMessage(const QString &message, int timeout = 0);
	/* Starts a reconnect wait of `seconds`. */
	void Reconnect(int seconds);
	/* Ends the reconnect wait after a successful reconnect. */
	void ReconnectSuccess();
	/* One refresh tick: bitrate, durations, dropped frames, congestion and overload. */
	void UpdateStatusBar();
	/* Shows the active and configured frame rates. */
	void UpdateCurrentFPS();
	/* Rebuilds the images that follow the theme. */
	void UpdateIcons();

signals:
	/* A message was shown with showMessage, for `timeout` ms (0: until replaced): whoever shows the studio's
	 * notices in the bar's place (the service frame, which hides the bar) shows it too. */
	void messageShown(const QString &message, int timeout);

private:
	struct WeakOutputRelease {
		void operator()(zoz_weak_output_t *weak) const { zoz_weak_output_release(weak); }
	};
	using WeakOutput = std::unique_ptr<zoz_weak_output_t, WeakOutputRelease>;
	struct OutputRelease {
		void operator()(zoz_output_t *output) const { zoz_output_release(output); }
	};
	using StrongOutput = std::unique_ptr<zoz_output_t, OutputRelease>;

	static StrongOutput Resolve(const WeakOutput &weak);
	static QPixmap ThemePixmap(const char *name);

	void Activate();
	void Deactivate();
	void UpdateDelayMsg();
	void UpdateBandwidth();
	void UpdateStreamTime();
	void UpdateRecordTimeLabel();
	void UpdateDroppedFrames();
	void ReconnectClear();
	void SetIcon(QLabel *label, const QPixmap &pixmap);

	WeakOutput streamOutput;
	/* The bar holds the stream output only weakly. */
	ZOZOutputSignals streamSigs;
	WeakOutput recordOutput;
	bool active = false;
	bool overloadedNotify = true;
	bool streamPauseIconToggle = false;
	bool disconnected = false;
	bool firstCongestionUpdate = false;

	std::vector<float> congestionArray;

	int retries = 0;
	int streamSeconds = 0;
	int recordSeconds = 0;
	int reconnectTimeout = 0;
	int delaySecTotal = 0;
	int delaySecStarting = 0;
	int delaySecStopping = 0;
	int startSkippedFrameCount = 0;
	int startTotalFrameCount = 0;
	int lastSkippedFrameCount = 0;
	int bitrateUpdateSeconds = 0;
	uint64_t lastBytesSent = 0;
	uint64_t lastBytesSentTime = 0;
	float lastCongestion = 0.0f;

	QPointer<QTimer> refreshTimer;
	QPointer<QTimer> messageTimer;

	QPixmap excellentPixmap;
	QPixmap goodPixmap;
	QPixmap mediocrePixmap;
	QPixmap badPixmap;
	QPixmap recordingActivePixmap;
	QPixmap recordingPausePixmap;
	QPixmap streamingActivePixmap;
	QPixmap disconnectedPixmap;
	QPixmap inactivePixmap;
	QPixmap streamingInactivePixmap;
	QPixmap recordingInactivePixmap;
	QPixmap recordingPauseInactivePixmap;
};

/* Engine "reconnect" handler: queues Reconnect(timeout_sec) on the QObject `data`. */
void StatusBarOutputReconnect(void *data, calldata_t *params);
/* Engine "reconnect_success" handler: queues ReconnectSuccess() on the QObject `data`. */
void StatusBarOutputReconnectSuccess(void *data, calldata_t *params);
