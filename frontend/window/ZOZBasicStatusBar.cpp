/*
 * Keeps the status bar in step with the stream and the recording. The started and stopped handlers
 * store weak references to the outputs and call Activate() or Deactivate(), which test those
 * references to decide which widgets are live. While an output is active, a one-second timer runs
 * UpdateStatusBar(), which advances the clocks, bitrate, reconnect and delay countdowns, dropped
 * frames and overload warning. Reconnect signals enter through the two free functions at the end
 * and change the retry state that the next tick displays. CPU and frame rate are refreshed apart
 * from that timer, through UpdateCPUUsage().
 */
#include "ZOZBasicStatusBar.hpp"
#include "ZOZBasic.hpp"

#include "app/ZOZApp.hpp"
#include "outputs/BasicOutputHandler.hpp"
#include "util/message-boxes.hpp"

#include <zoz.h>
#include <zoz-frontend-api.h>
#include <zoz-video.h>
#include <media/video-io.h>
#include <util/platform.h>

#include <QFile>
#include <QIcon>

#include <cstdio>
#include <numeric>

StatusBarWidget::StatusBarWidget(QWidget *parent) : QWidget(parent), ui(new Ui_StatusBarWidget)
{
	ui->setupUi(this);
}

static QPixmap IconPixmap(const QString &path)
{
	return QIcon(path).pixmap(QSize(16, 16), QIcon::Normal, QIcon::Off);
}

static ZOZBasic *MainOf(QWidget *bar)
{
	// Gives null when the parent is not the main window, so callers test the result before using
	// it.
	return qobject_cast<ZOZBasic *>(bar->parentWidget());
}

ZOZBasicStatusBar::ZOZBasicStatusBar(QWidget *parent)
    : QStatusBar(parent), excellentPixmap(IconPixmap(":/res/images/network-excellent.svg")),
      goodPixmap(IconPixmap(":/res/images/network-good.svg")),
      mediocrePixmap(IconPixmap(":/res/images/network-mediocre.svg")),
      badPixmap(IconPixmap(":/res/images/network-bad.svg")),
      recordingActivePixmap(IconPixmap(":/res/images/recording-active.svg")),
      recordingPausePixmap(IconPixmap(":/res/images/recording-pause.svg")),
      streamingActivePixmap(IconPixmap(":/res/images/streaming-active.svg"))
{
	// Matches the window of four samples that UpdateDroppedFrames() averages.
	congestionArray.reserve(4);

	statusWidget = new StatusBarWidget(this);
	Ui_StatusBarWidget *ui = statusWidget->ui.get();
	ui->delayInfo->setText(QString());
	ui->droppedFrames->setText(TranslateQStr("DroppedFrames").arg("0", "0.0"));
	// UpdateIcons() below loads the theme-dependent pixmaps and sets these icons again for idle
	// outputs.
	ui->statusIcon->setPixmap(inactivePixmap);
	ui->streamIcon->setPixmap(streamingInactivePixmap);
	ui->recordIcon->setPixmap(recordingInactivePixmap);
	ui->streamTime->setDisabled(true);
	ui->recordTime->setDisabled(true);
	ui->delayFrame->hide();
	ui->issuesFrame->hide();
	ui->kbps->hide();

	addPermanentWidget(statusWidget, 1);
	setMinimumHeight(statusWidget->height());

	UpdateIcons();
	if (App())
		connect(App(), &ZOZApp::StyleChanged, this, &ZOZBasicStatusBar::UpdateIcons);

	// Clears a message once its timeout has passed. showMessage() leaves it stopped for a timeout
	// of 0, so such a message stays until something replaces or clears it.
	messageTimer = new QTimer(this);
	messageTimer->setSingleShot(true);
	connect(messageTimer, &QTimer::timeout, this, &ZOZBasicStatusBar::clearMessage);
	ui->message->setText(QString());
}

ZOZBasicStatusBar::~ZOZBasicStatusBar()
{
	// The reconnect callbacks hold this bar as a raw pointer, so their connections are dropped
	// before the members go away.
	streamSigs.Clear();
}

int ZOZBasicStatusBar::CongestionLevel(float congestion)
{
	if (congestion <= 0.0001f)
		return 0;
	if (congestion <= 0.3333f)
		return 1;
	if (congestion <= 0.6667f)
		return 2;
	if (congestion <= 1.0f)
		return 3;
	return -1;
}

// Needs both a burst since the last tick and a noticeable share overall. With 15 skipped, 3 at the
// last tick and 10000 in total, the burst is 12 and the share 0.15%, so it is overloaded; with
// 20000 in total the share is 0.075% and it is not.
bool ZOZBasicStatusBar::IsOverloaded(int skipped, int lastSkipped, int total)
{
	/* The threshold is the single-precision 0.1, as the warning has always compared it. */
	double percent = total > 0 ? double(skipped) / double(total) * 100.0 : 0.0;
	return skipped - lastSkipped > 10 && percent >= double(0.1f);
}

QString ZOZBasicStatusBar::FormatDuration(int seconds)
{
	char text[64];
	// Hours are not wrapped at a day or at two digits: 3725 gives 01:02:05 and 360000 gives
	// 100:00:00.
	snprintf(text, sizeof(text), "%02d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
	return QString::fromUtf8(text);
}

// The result is null when the weak reference is unset or its output is gone. Callers keep it in a
// local, so the output is held only while they read from it.
ZOZBasicStatusBar::StrongOutput ZOZBasicStatusBar::Resolve(const WeakOutput &weak)
{
	return StrongOutput(weak ? zoz_weak_output_get_output(weak.get()) : nullptr);
}

QPixmap ZOZBasicStatusBar::ThemePixmap(const char *name)
{
	/* Dark images come from the theme folder when it has them; the built-in ones serve otherwise. */
	if (zoz_frontend_is_theme_dark()) {
		QString themed = QStringLiteral("theme:Dark/") + name;
		if (QFile::exists(themed))
			return IconPixmap(themed);
	}
	return IconPixmap(QStringLiteral(":/res/images/") + name);
}

void ZOZBasicStatusBar::SetIcon(QLabel *label, const QPixmap &pixmap)
{
	label->setPixmap(pixmap);
}

// Runs at construction and on each style change. Only icons of idle outputs, or of a disconnected
// stream, are set again here; the active and congestion pixmaps do not depend on the theme.
void ZOZBasicStatusBar::UpdateIcons()
{
	disconnectedPixmap = ThemePixmap("network-disconnected.svg");
	inactivePixmap = ThemePixmap("network-inactive.svg");
	streamingInactivePixmap = ThemePixmap("streaming-inactive.svg");
	recordingInactivePixmap = ThemePixmap("recording-inactive.svg");
	recordingPauseInactivePixmap = ThemePixmap("recording-pause-inactive.svg");

	Ui_StatusBarWidget *ui = statusWidget->ui.get();
	if (zoz_frontend_streaming_active()) {
		if (disconnected)
			SetIcon(ui->statusIcon, disconnectedPixmap);
	} else {
		SetIcon(ui->streamIcon, streamingInactivePixmap);
		SetIcon(ui->statusIcon, inactivePixmap);
	}
	if (!zoz_frontend_recording_active())
		SetIcon(ui->recordIcon, recordingInactivePixmap);
}

void ZOZBasicStatusBar::showMessage(const QString &message, int timeout)
{
	// A timeout left over from an earlier message would otherwise clear this one too soon.
	messageTimer->stop();
	statusWidget->ui->message->setText(message);
	if (timeout)
		messageTimer->start(timeout);
	emit messageShown(message, timeout);
}

void ZOZBasicStatusBar::clearMessage()
{
	statusWidget->ui->message->setText(QString());
}

/* ---- outputs ---- */

void ZOZBasicStatusBar::StreamDelayStarting(int sec)
{
	ZOZBasic *main = MainOf(this);
	if (!main || !main->GetOutputHandler())
		return;

	streamOutput.reset();
	zoz_output_t *output = zoz_frontend_get_streaming_output();
	if (output) {
		// The weak reference is taken before the strong one is released, while the output is
		// certain to exist.
		streamOutput.reset(zoz_output_get_weak_output(output));
		zoz_output_release(output);
	}
	// The total keeps the full delay for display after the countdown in the other field has
	// reached zero.
	delaySecTotal = delaySecStarting = sec;
	UpdateDelayMsg();
	Activate();
}

void ZOZBasicStatusBar::StreamDelayStopping(int sec)
{
	delaySecTotal = delaySecStopping = sec;
	UpdateDelayMsg();
}

void ZOZBasicStatusBar::StreamStarted(zoz_output_t *output)
{
	streamOutput.reset(output ? zoz_output_get_weak_output(output) : nullptr);
	streamSigs = ZOZOutputSignals(output);
	streamSigs.Connect("reconnect", StatusBarOutputReconnect, this);
	streamSigs.Connect("reconnect_success", StatusBarOutputReconnectSuccess, this);

	// Starts the bitrate measurement from now, so the first reading does not span time before the
	// stream.
	retries = 0;
	lastBytesSent = 0;
	lastBytesSentTime = os_gettime_ns();
	Activate();
}

void ZOZBasicStatusBar::StreamStopped()
{
	// A second stop finds no reference and returns without touching the bar.
	if (!streamOutput)
		return;
	streamSigs.Clear();
	ReconnectClear();
	// Must come before Deactivate(), which resets the stream widgets only when this reference is
	// empty.
	streamOutput.reset();
	clearMessage();
	Deactivate();
}

void ZOZBasicStatusBar::RecordingStarted(zoz_output_t *output)
{
	recordOutput.reset(output ? zoz_output_get_weak_output(output) : nullptr);
	Activate();
}

void ZOZBasicStatusBar::RecordingStopped()
{
	recordOutput.reset();
	Deactivate();
}

void ZOZBasicStatusBar::RecordingPaused()
{
	if (recordOutput) {
		SetIcon(statusWidget->ui->recordIcon, recordingPausePixmap);
		// Makes the next tick show the dimmed pause icon, so the blinking starts right away.
		streamPauseIconToggle = true;
	}
	UpdateRecordTimeLabel();
}

void ZOZBasicStatusBar::RecordingUnpaused()
{
	if (recordOutput)
		SetIcon(statusWidget->ui->recordIcon, recordingActivePixmap);
	UpdateRecordTimeLabel();
}

/* ---- activity ---- */

static void VideoFrameCounts(int &skipped, int &total)
{
	// The counts are running totals of the video output, so callers subtract the values saved at
	// activation. Without video both are 0.
	video_t *video = zoz_get_video();
	skipped = video ? (int)video_output_get_skipped_frames(video) : 0;
	total = video ? (int)video_output_get_total_frames(video) : 0;
}

// May be called again while active. The first call creates the timer and takes the baselines; a
// later one, such as a recording started during a stream, only enables the widgets of the outputs
// present and leaves the running clocks alone.
void ZOZBasicStatusBar::Activate()
{
	Ui_StatusBarWidget *ui = statusWidget->ui.get();
	if (!active) {
		refreshTimer = new QTimer(this);
		connect(refreshTimer, &QTimer::timeout, this, &ZOZBasicStatusBar::UpdateStatusBar);

		VideoFrameCounts(startSkippedFrameCount, startTotalFrameCount);
		streamSeconds = 0;
		recordSeconds = 0;
		lastSkippedFrameCount = 0;
		refreshTimer->start(1000);
		active = true;
		if (streamOutput)
			SetIcon(ui->statusIcon, inactivePixmap);
	}

	if (streamOutput) {
		SetIcon(ui->streamIcon, streamingActivePixmap);
		ui->streamTime->setDisabled(false);
		ui->issuesFrame->show();
		ui->kbps->show();
		// Lets the first congestion sample set the icon at once instead of waiting for a full
		// window.
		firstCongestionUpdate = true;
	}

	if (recordOutput) {
		SetIcon(ui->recordIcon, recordingActivePixmap);
		ui->recordTime->setDisabled(false);
	}
}

// Works in two stages: first the widgets of each output that has ended, then the timer and shared
// state, but only once no output remains. Stopping a recording during a stream thus leaves the
// refresh running.
void ZOZBasicStatusBar::Deactivate()
{
	ZOZBasic *main = MainOf(this);
	if (!main)
		return;

	Ui_StatusBarWidget *ui = statusWidget->ui.get();
	if (!streamOutput) {
		ui->streamTime->setText(QStringLiteral("00:00:00"));
		ui->streamTime->setDisabled(true);
		SetIcon(ui->streamIcon, streamingInactivePixmap);
		SetIcon(ui->statusIcon, inactivePixmap);
		ui->delayFrame->hide();
		ui->issuesFrame->hide();
		ui->kbps->hide();
		streamSeconds = 0;
		congestionArray.clear();
		disconnected = false;
		firstCongestionUpdate = false;
	}

	if (!recordOutput) {
		ui->recordTime->setText(QStringLiteral("00:00:00"));
		ui->recordTime->setDisabled(true);
		SetIcon(ui->recordIcon, recordingInactivePixmap);
		recordSeconds = 0;
	}

	/* A missing output handler has no active output: the bar must not stay active after a handler failure. */
	if (main->OutputsActive() || streamOutput || recordOutput)
		return;

	// Deleting the timer ends the ticks; the next Activate() creates a new one.
	delete refreshTimer.data();
	ui->delayInfo->setText(QString());
	ui->droppedFrames->setText(TranslateQStr("DroppedFrames").arg("0", "0.0"));
	ui->kbps->setText(QStringLiteral("0 kbps"));
	delaySecTotal = 0;
	delaySecStarting = 0;
	delaySecStopping = 0;
	reconnectTimeout = 0;
	active = false;
	// Allows one new tray warning about overload in the next active period.
	overloadedNotify = true;
	SetIcon(ui->statusIcon, inactivePixmap);
}

/* ---- refresh ---- */

void ZOZBasicStatusBar::UpdateStatusBar()
{
	Ui_StatusBarWidget *ui = statusWidget->ui.get();

	UpdateBandwidth();

	if (streamOutput)
		UpdateStreamTime();

	if (recordOutput) {
		// While paused, the icon alternates on each tick and the recorded time stands still.
		if (recordingPausedFlag) {
			SetIcon(ui->recordIcon,
				streamPauseIconToggle ? recordingPauseInactivePixmap : recordingPausePixmap);
			streamPauseIconToggle = !streamPauseIconToggle;
		} else {
			recordSeconds++;
			if (!ui->recordTime->isEnabled())
				ui->recordTime->setDisabled(false);
		}
		UpdateRecordTimeLabel();
	}

	UpdateDroppedFrames();

	int skipped = 0;
	int total = 0;
	VideoFrameCounts(skipped, total);
	// Makes the counts relative to activation, so frames skipped earlier do not raise the warning.
	skipped -= startSkippedFrameCount;
	total -= startTotalFrameCount;

	if (IsOverloaded(skipped, lastSkippedFrameCount, total)) {
		showMessage(TranslateQStr("HighResourceUsage"), 4000);
		ZOZBasic *main = MainOf(this);
		// The tray is used only while the main window is hidden, and once until Deactivate()
		// rearms it; the message in the bar may repeat.
		if (main && !main->isVisible() && overloadedNotify) {
			main->ShowTrayMessage(TranslateQStr("HighResourceUsage"), QSystemTrayIcon::Warning);
			overloadedNotify = false;
		}
	}
	lastSkippedFrameCount = skipped;
}

void ZOZBasicStatusBar::UpdateBandwidth()
{
	if (!streamOutput)
		return;
	// Measures on every second tick. After ReconnectClear() sets the counter to -1, the first
	// measurement takes three ticks.
	if (++bitrateUpdateSeconds < 2)
		return;

	StrongOutput output = Resolve(streamOutput);
	if (!output)
		return;

	uint64_t bytesSent = zoz_output_get_total_bytes(output.get());
	uint64_t bytesSentTime = os_gettime_ns();

	// A total below the previous one means the output started counting anew. Both values become 0,
	// since the unsigned subtraction below would otherwise wrap to a huge rate.
	if (bytesSent < lastBytesSent)
		bytesSent = 0;
	if (bytesSent == 0)
		lastBytesSent = 0;

	// For example, 1500000 bytes in 2 seconds are 12000000 bits, which gives 6000 kbps.
	uint64_t bitsBetween = (bytesSent - lastBytesSent) * 8;
	double timePassed = double(bytesSentTime - lastBytesSentTime) / 1000000000.0;
	/* Two samples in the same clock tick would divide by zero. */
	double kbitsPerSec = timePassed > 0.0 ? double(bitsBetween) / timePassed / 1000.0 : 0.0;

	QLabel *kbps = statusWidget->ui->kbps;
	kbps->setText(QString::number(kbitsPerSec, 'f', 0) + QStringLiteral(" kbps"));
	// The label may grow but not shrink, which keeps its neighbours from shifting with each new
	// number.
	kbps->setMinimumWidth(kbps->width());
	if (!kbps->isVisible())
		kbps->show();

	lastBytesSent = bytesSent;
	lastBytesSentTime = bytesSentTime;
	bitrateUpdateSeconds = 0;
}

void ZOZBasicStatusBar::UpdateStreamTime()
{
	Ui_StatusBarWidget *ui = statusWidget->ui.get();

	streamSeconds++;
	ui->streamTime->setText(FormatDuration(streamSeconds));
	if (!ui->streamTime->isEnabled() && streamOutput)
		ui->streamTime->setDisabled(false);

	// The countdown is shown before it is lowered. After Reconnect(2), two ticks show 2 and 1, and
	// the following ones report the attempt because retries is still above 0.
	if (reconnectTimeout > 0) {
		QString msg = TranslateQStr("Basic.StatusBar.Reconnecting")
				      .arg(QString::number(retries), QString::number(reconnectTimeout));
		messageTimer->stop();
		ui->message->setText(msg);
		disconnected = true;
		SetIcon(ui->statusIcon, disconnectedPixmap);
		// Samples from before the connection was lost must not count towards the icon after it
		// returns.
		congestionArray.clear();
		reconnectTimeout--;
	} else if (retries > 0) {
		messageTimer->stop();
		ui->message->setText(TranslateQStr("Basic.StatusBar.AttemptingReconnect").arg(retries));
	}

	// When a countdown reaches zero, UpdateDelayMsg() changes to the plain text with the total
	// delay.
	if (delaySecStopping > 0 || delaySecStarting > 0) {
		if (delaySecStopping > 0)
			--delaySecStopping;
		if (delaySecStarting > 0)
			--delaySecStarting;
		UpdateDelayMsg();
	}
}

void ZOZBasicStatusBar::UpdateRecordTimeLabel()
{
	QString text = FormatDuration(recordSeconds);
	if (recordingPausedFlag)
		text += QStringLiteral(" (PAUSED)");
	statusWidget->ui->recordTime->setText(text);
}

void ZOZBasicStatusBar::UpdateDelayMsg()
{
	// Without a delay the frame is left as it is. Otherwise the two countdowns select the text: a
	// start delay of 20 counts down from 20, then shows the steady delay of 20.
	if (!delaySecTotal)
		return;

	QString msg;
	if (delaySecStarting == 0 && delaySecStopping == 0)
		msg = TranslateQStr("Basic.StatusBar.Delay").arg(delaySecTotal);
	else if (delaySecStarting == 0)
		msg = TranslateQStr("Basic.StatusBar.DelayStoppingIn").arg(delaySecStopping);
	else if (delaySecStopping == 0)
		msg = TranslateQStr("Basic.StatusBar.DelayStartingIn").arg(delaySecStarting);
	else
		msg = TranslateQStr("Basic.StatusBar.DelayStartingStoppingIn")
			      .arg(QString::number(delaySecStopping), QString::number(delaySecStarting));

	Ui_StatusBarWidget *ui = statusWidget->ui.get();
	if (!ui->delayFrame->isVisible())
		ui->delayFrame->show();
	ui->delayInfo->setText(msg);
}

void ZOZBasicStatusBar::UpdateDroppedFrames()
{
	StrongOutput output = Resolve(streamOutput);
	if (!output)
		return;

	int totalDropped = zoz_output_get_frames_dropped(output.get());
	int totalFrames = zoz_output_get_total_frames(output.get());
	// No frames yet means no percentage, and the division below would have a zero divisor.
	if (!totalFrames)
		return;

	Ui_StatusBarWidget *ui = statusWidget->ui.get();
	double percent = double(totalDropped) / double(totalFrames) * 100.0;
	ui->droppedFrames->setText(
		TranslateQStr("DroppedFrames").arg(QString::number(totalDropped), QString::number(percent, 'f', 1)));
	if (!ui->issuesFrame->isVisible())
		ui->issuesFrame->show();

	/* A rise shows at once; a fall is smoothed over two samples. */
	float congestion = zoz_output_get_congestion(output.get());
	// A rise from 0.2 to 0.8 averages 0.5 and is lifted to 0.8; a fall from 0.8 to 0.2 stays at
	// 0.5 for this sample.
	float avgCongestion = (congestion + lastCongestion) * 0.5f;
	if (avgCongestion < congestion)
		avgCongestion = congestion;
	if (avgCongestion > 1.0f)
		avgCongestion = 1.0f;
	lastCongestion = congestion;

	// Keeps the disconnected icon in place; the dropped-frame text above is still refreshed.
	if (disconnected)
		return;

	float iconValue;
	// Four calls fill the window and the next one averages it, sets the icon and empties it.
	// Stored samples of 0.2, 0.2, 0.4 and 0.4 average 0.3, which is level 1. Only the first update
	// after a start or reconnect bypasses the wait.
	if (congestionArray.size() < 4) {
		congestionArray.push_back(avgCongestion);
		if (!firstCongestionUpdate)
			return;
		iconValue = avgCongestion;
	} else {
		iconValue = std::accumulate(congestionArray.begin(), congestionArray.end(), 0.0f) /
			    float(congestionArray.size());
		congestionArray.clear();
	}

	switch (CongestionLevel(iconValue)) {
	case 0:
		SetIcon(ui->statusIcon, excellentPixmap);
		break;
	case 1:
		SetIcon(ui->statusIcon, goodPixmap);
		break;
	case 2:
		SetIcon(ui->statusIcon, mediocrePixmap);
		break;
	case 3:
		SetIcon(ui->statusIcon, badPixmap);
		break;
	default:
		break;
	}
	firstCongestionUpdate = false;
}

void ZOZBasicStatusBar::UpdateCPUUsage()
{
	ZOZBasic *main = MainOf(this);
	if (!main)
		return;

	// Shows 0.0 while the main window has no usage handle.
	double usage = main->cpuUsageHandle ? os_cpu_usage_info_query(main->cpuUsageHandle) : 0.0;
	QLabel *cpu = statusWidget->ui->cpuUsage;
	cpu->setText(QStringLiteral("CPU: ") + QString::number(usage, 'f', 1) + QStringLiteral("%"));
	cpu->setMinimumWidth(cpu->width());

	UpdateCurrentFPS();
}

void ZOZBasicStatusBar::UpdateCurrentFPS()
{
	zoz_video_info ovi = {};
	float target = 0.0f;
	// The target stays 0 without video settings or with a zero denominator. A rate of 30000/1001
	// shows as 29.97.
	if (zoz_get_video_info(&ovi) && ovi.fps_den)
		target = float(ovi.fps_num) / float(ovi.fps_den);

	char text[64];
	snprintf(text, sizeof(text), "%.2f / %.2f FPS", zoz_get_active_fps(), double(target));
	QLabel *fps = statusWidget->ui->fpsCurrent;
	fps->setText(QString::fromUtf8(text));
	fps->setMinimumWidth(fps->width());
}

/* ---- reconnecting ---- */

void ZOZBasicStatusBar::Reconnect(int seconds)
{
	ZOZBasic *main = MainOf(this);
	// Only the first attempt of a series raises a tray message, because retries is raised below
	// and returns to 0 in ReconnectClear().
	if (!retries && main)
		main->ShowTrayMessage(TranslateQStr("Basic.SystemTray.Message.Reconnecting"), QSystemTrayIcon::Warning);

	// UpdateStreamTime() counts this down once per tick.
	reconnectTimeout = seconds;

	if (StrongOutput output = Resolve(streamOutput)) {
		delaySecTotal = (int)zoz_output_get_active_delay(output.get());
		UpdateDelayMsg();
		retries++;
	}
}

void ZOZBasicStatusBar::ReconnectSuccess()
{
	QString msg = TranslateQStr("Basic.StatusBar.ReconnectSuccessful");
	showMessage(msg, 4000);

	ZOZBasic *main = MainOf(this);
	if (main)
		main->ShowTrayMessage(msg, QSystemTrayIcon::Information);

	// Must precede the delay lookup below, since it sets delaySecTotal to 0.
	ReconnectClear();

	if (StrongOutput output = Resolve(streamOutput)) {
		delaySecTotal = (int)zoz_output_get_active_delay(output.get());
		UpdateDelayMsg();
		// Lets UpdateDroppedFrames() set the congestion icon again, starting with its next sample.
		disconnected = false;
		firstCongestionUpdate = true;
	}
}

void ZOZBasicStatusBar::ReconnectClear()
{
	retries = 0;
	reconnectTimeout = 0;
	bitrateUpdateSeconds = -1;
	// Restarts the bitrate baseline, so the time spent disconnected does not lower the next
	// reading.
	lastBytesSent = 0;
	lastBytesSentTime = os_gettime_ns();
	delaySecTotal = 0;
}

void StatusBarOutputReconnect(void *data, calldata_t *params)
{
	// The timeout is read here because the parameters belong to the signal call. Invoking by name
	// runs the slot directly on the bar's own thread and queues it from any other, so widgets are
	// touched only on that thread. The slot's name and argument type must match the string and
	// Q_ARG.
	int seconds = (int)calldata_int(params, "timeout_sec");
	QMetaObject::invokeMethod(static_cast<QObject *>(data), "Reconnect", Q_ARG(int, seconds));
}

void StatusBarOutputReconnectSuccess(void *data, calldata_t *)
{
	// Reaches the bar's thread in the same way, so a rename of the slot must be repeated in this
	// string.
	QMetaObject::invokeMethod(static_cast<QObject *>(data), "ReconnectSuccess");
}
