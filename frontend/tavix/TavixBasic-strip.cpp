/* The frame's status strip: stream and recording clocks, bitrate, dropped frames, connection quality, CPU and frame
 * rate, and the reconnect notices. */
#include "tavix/TavixBasic.hpp"
#include "ui_TavixBasic.h"

#include "app/ZOZApp.hpp"
#include "tavix/state/ServiceState.hpp"
#include "tavix/items/EffectBWidget.hpp"
#include "tavix/items/EffectLWindow.hpp"
#include "tavix/login/Login.hpp"
#include "tavix/widgets/ElidedLabel.hpp"
#include "util/message-boxes.hpp"
#include "studio/StudioContext.hpp"
#include "window/ZOZBasicStatusBar.hpp"

#include <zoz.h>
#include <zoz-video.h>
#include <media/video-io.h>
#include <util/platform.h>

#include <QMainWindow>
#include <QFile>
#include <QIcon>
#include <QTimer>

#include <cstdio>

// Shows the state of the running stream and recording in the frame's status strip. The start of an
// output launches a one-second timer, whose tick takes one snapshot of the counters and passes it
// on to the bitrate, dropped-frame and overload checks, while the clocks count the ticks
// themselves. The snapshot comes from the engine or from the function held here, which replaces
// the engine's figures as a whole. Reconnect signals only set a countdown and an attempt number,
// and the next ticks turn these into text and icons. The stop slots must drop their output before
// the strip is stopped, because what is still held decides which fields are reset.
static std::function<TavixBasic::StripCounters()> &CounterSource()
{
	static std::function<TavixBasic::StripCounters()> source;
	return source;
}

void TavixBasic::setStripCounterSource(std::function<StripCounters()> source)
{
	CounterSource() = std::move(source);
}

/* The strip's clock: the engine's, or the scripted figures' when they replace the engine. */
static uint64_t StripNow()
{
	return CounterSource() ? CounterSource()().nowNs : os_gettime_ns();
}

void TavixBasic::watchOutputsForTest(bool stream, bool record)
{
	testStream = stream;
	testRecord = record;
	/* What the output slots do when a real output starts. */
	if (stream) {
		reconnectAttempts = 0;
		bytesLast = 0;
		bytesTimeLast = StripNow();
	}
	if (stripSetUp)
		startStatusStrip();
}

// Held means that a stream was started and its stop has not been handled yet. The weak reference
// may already have lost its output, so code that needs live figures also checks streamResolved.
bool TavixBasic::streamHeld() const
{
	return streamOutput || testStream;
}

bool TavixBasic::recordHeld() const
{
	return recordOutput || testRecord;
}

// An installed source answers alone, and nothing is then read from the engine. Otherwise
// streamResolved is set only when the weak reference still yields an output, which lets callers
// tell a stream without figures from one whose figures are zero.
TavixBasic::StripCounters TavixBasic::readCounters() const
{
	if (CounterSource())
		return CounterSource()();

	StripCounters counters;
	counters.nowNs = os_gettime_ns();
	if (video_t *video = zoz_get_video()) {
		counters.skippedVideoFrames = int(video_output_get_skipped_frames(video));
		counters.totalVideoFrames = int(video_output_get_total_frames(video));
	}
	// The weak reference is turned into a strong one for the length of the reads, so the output
	// can't go away between them. The release below gives it back.
	if (zoz_output_t *output = streamOutput ? zoz_weak_output_get_output(streamOutput.get()) : nullptr) {
		counters.streamResolved = true;
		counters.bytesSent = zoz_output_get_total_bytes(output);
		counters.droppedFrames = zoz_output_get_frames_dropped(output);
		counters.totalFrames = zoz_output_get_total_frames(output);
		counters.congestion = zoz_output_get_congestion(output);
		counters.activeDelay = int(zoz_output_get_active_delay(output));
		zoz_output_release(output);
	}
	return counters;
}

/* One of the icons that follow the theme; a theme folder without the image leaves the built-in one. */
static QPixmap ThemePixmap(const char *name)
{
	if (zoz_frontend_is_theme_dark()) {
		const QString themed = QStringLiteral("theme:Dark/") + QString::fromLatin1(name);
		if (QFile::exists(themed))
			return QIcon(themed).pixmap(16, 16);
	}
	return QIcon(QStringLiteral(":/res/images/") + QString::fromLatin1(name)).pixmap(16, 16);
}

/* Puts `text` into the strip's message: cut with "..." where the strip is narrow (at `cut`), whole in its tooltip. */
static void SetStripMessage(ElidedLabel *label, const QString &text, Qt::TextElideMode cut = Qt::ElideRight)
{
	label->setElideMode(cut);
	// Replaces the cut range that showStudioNotice may have set for the previous text, whose
	// positions mean nothing in this one.
	label->setCutPart(-1, 0);
	label->setText(text);
	label->setToolTip(text);
}

static QString DroppedText(const QString &count, const QString &percent)
{
	return TranslateQStr("DroppedFrames").arg(count, percent);
}

// Hours don't wrap at a day: 3725 seconds give 1 hour, 62 - 60 = 2 minutes and 5 seconds,
// "01:02:05", and 360000 seconds give "100:00:00".
QString TavixBasic::clockText(int seconds)
{
	const int hours = seconds / 3600;
	const int minutes = seconds / 60 - hours * 60;
	char text[32];
	snprintf(text, sizeof(text), "%02d:%02d:%02d", hours, minutes, seconds % 60);
	return QString::fromLatin1(text);
}

// Runs once; the guard keeps a second call from adding another set of timers, connections and
// event callbacks.
void TavixBasic::setUpStatusStrip()
{
	if (stripSetUp)
		return;
	congestionSamples.reserve(4);
	ui->delayInfo->setText(QString());
	ui->droppedFrames->setText(DroppedText(QStringLiteral("0"), QStringLiteral("0.0")));
	// Must come before the icons are set, as it fills the inactive pixmaps used just below.
	UpdateIcons();
	ui->statusIcon->setPixmap(inactivePixmap);
	ui->streamIcon->setPixmap(streamingInactivePixmap);
	ui->streamTime->setDisabled(true);
	ui->recordIcon->setPixmap(recordingInactivePixmap);
	ui->recordTime->setDisabled(true);
	ui->delayFrame->hide();
	ui->issuesFrame->hide();
	ui->kbps->hide();
	if (App())
		connect(App(), &ZOZApp::StyleChanged, this, &TavixBasic::UpdateIcons);

	messageTimer = new QTimer(this);
	messageTimer->setSingleShot(true);
	connect(messageTimer, &QTimer::timeout, this, &TavixBasic::clearMessage);
	SetStripMessage(ui->message, QString());

	cpuProbe = os_cpu_usage_info_start();
	cpuTimer = new QTimer(this);
	connect(cpuTimer, &QTimer::timeout, this, &TavixBasic::UpdateCPUUsage);
	cpuTimer->start(3000);

	/* The studio's notices (recording, replay buffer or screenshot saved) go to its status bar, which is hidden in
	 * the frame: the strip shows them in its place. They end in the saved file's path, which a live's fields leave
	 * little room for: cut in the middle, they keep the file's name. */
	if (ZOZBasicStatusBar *bar = studio ? studio->findChild<ZOZBasicStatusBar *>() : nullptr)
		connect(bar, &ZOZBasicStatusBar::messageShown, this, &TavixBasic::showStudioNotice);

	// The callback gets a bare pointer to the frame. The destructor removes it only when
	// stripSetUp is set, so the flag has to follow the registration, and the exit event clears it
	// once it has removed the callback itself.
	zoz_frontend_add_event_callback(frontendEvent, this);
	stripSetUp = true;
	/* An output that started before the strip existed (--startstreaming with a remembered host starts the stream
	 * before the sign-in has come back) is shown from now on. */
	if (streamHeld() || recordHeld())
		startStatusStrip();
}

// Reloads the images that depend on the theme, at set-up and after a style change. An icon already
// on show is replaced only if it has such an image: the active and quality icons are loaded once
// in the constructor and stay as they are.
void TavixBasic::UpdateIcons()
{
	disconnectedPixmap = ThemePixmap("network-disconnected.svg");
	inactivePixmap = ThemePixmap("network-inactive.svg");
	streamingInactivePixmap = ThemePixmap("streaming-inactive.svg");
	recordingInactivePixmap = ThemePixmap("recording-inactive.svg");
	recordingPauseInactivePixmap = ThemePixmap("recording-pause-inactive.svg");

	const bool streaming = zoz_frontend_streaming_active();
	if (streaming && linkLost)
		ui->statusIcon->setPixmap(disconnectedPixmap);
	if (!streaming) {
		ui->streamIcon->setPixmap(streamingInactivePixmap);
		ui->statusIcon->setPixmap(inactivePixmap);
	}
	if (!zoz_frontend_recording_active())
		ui->recordIcon->setPixmap(recordingInactivePixmap);
}

// Called for each output that starts. The first one creates the timer, zeroes the clocks and takes
// the baselines; a second one joins the running timer without disturbing the first one's clock.
void TavixBasic::startStatusStrip()
{
	if (!refreshActive) {
		refreshTimer = new QTimer(this);
		connect(refreshTimer, &QTimer::timeout, this, &TavixBasic::UpdateStatusBar);
		streamSeconds = 0;
		recordSeconds = 0;
		skippedLast = 0;
		const StripCounters counters = readCounters();
		// The engine's video counters may already have run before this output, so later ticks
		// subtract these baselines. With 40 frames skipped by now and 55 later, the strip counts
		// 15.
		skippedAtStart = counters.skippedVideoFrames;
		totalAtStart = counters.totalVideoFrames;
		refreshTimer->start(1000);
		refreshActive = true;
		if (streamHeld())
			ui->statusIcon->setPixmap(inactivePixmap);
	}
	if (streamHeld()) {
		ui->streamIcon->setPixmap(streamingActivePixmap);
		ui->streamTime->setEnabled(true);
		ui->issuesFrame->show();
		ui->kbps->show();
		// Lets the next pass set the quality icon from a single sample instead of waiting for
		// four.
		firstCongestionPass = true;
	}
	if (recordHeld()) {
		ui->recordIcon->setPixmap(recordingActivePixmap);
		ui->recordTime->setEnabled(true);
	}
}

// Resets the fields of whichever output is no longer held, then ends the shared timer if the
// frontend reports neither a stream nor a recording as active.
void TavixBasic::stopStatusStrip()
{
	if (!streamHeld()) {
		ui->streamTime->setText(QStringLiteral("00:00:00"));
		ui->streamTime->setDisabled(true);
		ui->streamIcon->setPixmap(streamingInactivePixmap);
		ui->statusIcon->setPixmap(inactivePixmap);
		ui->delayFrame->hide();
		ui->issuesFrame->hide();
		ui->kbps->hide();
		streamSeconds = 0;
		congestionSamples.clear();
		linkLost = false;
		firstCongestionPass = false;
	}
	if (!recordHeld()) {
		ui->recordTime->setText(QStringLiteral("00:00:00"));
		ui->recordTime->setDisabled(true);
		ui->recordIcon->setPixmap(recordingInactivePixmap);
		recordSeconds = 0;
	}
	if (zoz_frontend_streaming_active() || zoz_frontend_recording_active())
		return;

	delete refreshTimer;
	ui->delayInfo->setText(QString());
	ui->droppedFrames->setText(DroppedText(QStringLiteral("0"), QStringLiteral("0.0")));
	ui->kbps->setText(QStringLiteral("0 kbps"));
	streamDelay = 0;
	reconnectCountdown = 0;
	// Makes the next start create a new timer and take new baselines.
	refreshActive = false;
	// The tray warning about overload is given at most once between two full stops of the strip.
	trayWarningArmed = true;
	ui->statusIcon->setPixmap(inactivePixmap);
}

void TavixBasic::UpdateStatusBar()
{
	// One snapshot serves the whole tick, so the figures shown together belong to the same moment.
	const StripCounters counters = readCounters();
	refreshBitrate(counters);
	if (streamHeld())
		tickStreamClock();
	if (recordHeld()) {
		// A paused recording doesn't advance its clock; its icon alternates between two images,
		// one per tick.
		if (zoz_frontend_recording_paused()) {
			ui->recordIcon->setPixmap(pauseBlink ? recordingPauseInactivePixmap : recordingPausePixmap);
			pauseBlink = !pauseBlink;
		} else {
			recordSeconds++;
			if (!ui->recordTime->isEnabled())
				ui->recordTime->setEnabled(true);
		}
		showRecordClock();
	}
	refreshDroppedFrames(counters);

	/* The renderer falling behind: more than 10 frames skipped in a second, and at least 0.1 % of all. */
	const int skipped = counters.skippedVideoFrames - skippedAtStart;
	const int total = counters.totalVideoFrames - totalAtStart;
	// Both conditions must hold. With 30 frames skipped, 15 of them since the last tick, a total
	// of 6000 gives 0.5 % and warns, while a total of 60000 gives 0.05 % and stays quiet.
	if (skipped - skippedLast > 10 && total > 0 && double(skipped) / double(total) * 100.0 >= double(0.1f)) {
		const QString text = TranslateQStr("HighResourceUsage");
		showMessage(text, 4000);
		if (studio && !studio->isVisible() && trayWarningArmed) {
			context->ShowTrayNotice(text, QSystemTrayIcon::Warning);
			trayWarningArmed = false;
		}
	}
	// Updated on every tick, warning or not, so that the difference above covers one tick.
	skippedLast = skipped;
}

// Measures over two ticks to steady the figure. When the output can't be resolved, the tick count
// is left as it is, so the next tick tries again at once.
void TavixBasic::refreshBitrate(const StripCounters &counters)
{
	if (!streamHeld())
		return;
	if (++bitrateTick < 2)
		return;
	if (!counters.streamResolved)
		return;
	uint64_t bytes = counters.bytesSent;
	// A counter below the last reading has started again. Both values then become zero, because
	// the unsigned subtraction below would otherwise wrap round to a huge rate.
	if (bytes < bytesLast)
		bytes = 0;
	if (bytes == 0)
		bytesLast = 0;
	const double seconds = double(counters.nowNs - bytesTimeLast) / 1000000000.0;
	// 1,500,000 bytes sent in 2 seconds are 12,000,000 bits, shown as 6000 kbps. If no time has
	// passed, the rate is 0 rather than a division by zero.
	const double kbits = seconds > 0.0 ? double((bytes - bytesLast) * 8) / seconds / 1000.0 : 0.0;
	ui->kbps->setText(QString::number(kbits, 'f', 0) + QStringLiteral(" kbps"));
	// Holds the width reached so far, so the neighbouring fields don't shift when the number gets
	// shorter.
	ui->kbps->setMinimumWidth(ui->kbps->width());
	if (ui->kbps->isHidden())
		ui->kbps->show();
	bytesLast = bytes;
	bytesTimeLast = counters.nowNs;
	bitrateTick = 0;
}

// The clock keeps counting during a reconnect, as the stream is still held. After Reconnect(2) the
// first two ticks show 2 and 1 seconds left, and the following ones show the attempt text until
// the reconnect state is reset.
void TavixBasic::tickStreamClock()
{
	streamSeconds++;
	ui->streamTime->setText(clockText(streamSeconds));
	if (streamHeld() && !ui->streamTime->isEnabled())
		ui->streamTime->setEnabled(true);

	if (reconnectCountdown > 0) {
		// A timer left from an earlier timed message would otherwise clear the reconnect text.
		if (messageTimer)
			messageTimer->stop();
		SetStripMessage(ui->message,
				TranslateQStr("Basic.StatusBar.Reconnecting")
					.arg(QString::number(reconnectAttempts), QString::number(reconnectCountdown)));
		linkLost = true;
		ui->statusIcon->setPixmap(disconnectedPixmap);
		// Samples from before the loss must not count towards the quality after it.
		congestionSamples.clear();
		reconnectCountdown--;
	} else if (reconnectAttempts > 0) {
		if (messageTimer)
			messageTimer->stop();
		SetStripMessage(
			ui->message,
			TranslateQStr("Basic.StatusBar.AttemptingReconnect").arg(QString::number(reconnectAttempts)));
	}
}

void TavixBasic::showRecordClock()
{
	QString text = clockText(recordSeconds);
	if (zoz_frontend_recording_paused())
		text += QStringLiteral(" (PAUSED)");
	ui->recordTime->setText(text);
}

void TavixBasic::refreshDroppedFrames(const StripCounters &counters)
{
	if (!streamHeld() || !counters.streamResolved)
		return;
	const int dropped = counters.droppedFrames;
	const int total = counters.totalFrames;
	// No frames have gone out yet, so there is no percentage to divide out.
	if (total == 0)
		return;
	const double percent = double(dropped) / double(total) * 100.0;
	ui->droppedFrames->setText(DroppedText(QString::number(dropped), QString::number(percent, 'f', 1)));
	if (ui->issuesFrame->isHidden())
		ui->issuesFrame->show();

	const float congestion = counters.congestion;
	// Amounts to the larger of the current value and its mean with the previous one: congestion
	// shows at once but fades gradually. Going from 0.2 to 0.8 gives 0.8, and going from 0.8 to
	// 0.2 gives 0.5.
	float average = (congestion + lastCongestion) * 0.5f;
	if (congestion > average)
		average = congestion;
	if (average > 1.0f)
		average = 1.0f;
	lastCongestion = congestion;
	// The disconnected icon stays until ReconnectSuccess clears linkLost. The last congestion is
	// stored before this return, so the mean stays current meanwhile.
	if (linkLost)
		return;

	float value;
	// Four passes collect samples and the fifth averages them and empties the list, so the icon
	// changes about every five seconds. On the first pass the new sample sets the icon directly
	// and also stays in the list.
	if (congestionSamples.size() < 4) {
		congestionSamples.append(average);
		if (!firstCongestionPass)
			return;
		value = average;
	} else {
		float sum = 0.0f;
		for (float sample : congestionSamples)
			sum += sample;
		value = sum / float(congestionSamples.size());
		congestionSamples.clear();
	}

	// Samples of 0.2, 0.4, 0.4 and 0.6 average 0.4, which falls into the mediocre step. The
	// samples were capped at 1.0 above, so the last step takes the rest.
	if (value <= 0.0001f)
		ui->statusIcon->setPixmap(excellentPixmap);
	else if (value <= 0.3333f)
		ui->statusIcon->setPixmap(goodPixmap);
	else if (value <= 0.6667f)
		ui->statusIcon->setPixmap(mediocrePixmap);
	else if (value <= 1.0f)
		ui->statusIcon->setPixmap(badPixmap);
	firstCongestionPass = false;
}

void TavixBasic::showDelayInfo()
{
	if (!streamDelay)
		return;
	if (ui->delayFrame->isHidden())
		ui->delayFrame->show();
	ui->delayInfo->setText(TranslateQStr("Basic.StatusBar.Delay").arg(QString::number(streamDelay)));
}

void TavixBasic::resetReconnectState()
{
	reconnectAttempts = 0;
	reconnectCountdown = 0;
	// Starting at -1 puts the next bitrate figure off to the third tick instead of the second.
	// Bytes and time restart together, so that figure covers only what follows the reset.
	bitrateTick = -1;
	bytesLast = 0;
	bytesTimeLast = StripNow();
	streamDelay = 0;
	showDelayInfo();
}

// May run several times in one outage. The attempt number is zero only before the first counted
// attempt, which keeps the tray notice from being repeated for each retry; the ticks show the
// countdown set here.
void TavixBasic::Reconnect(int seconds)
{
	if (reconnectAttempts == 0 && studio)
		context->ShowTrayNotice(TranslateQStr("Basic.SystemTray.Message.Reconnecting"),
					QSystemTrayIcon::Warning);
	reconnectCountdown = seconds;
	const StripCounters counters = readCounters();
	if (streamHeld() && counters.streamResolved) {
		streamDelay = counters.activeDelay;
		showDelayInfo();
		reconnectAttempts++;
	}
}

void TavixBasic::ReconnectSuccess()
{
	const QString message = TranslateQStr("Basic.StatusBar.ReconnectSuccessful");
	showMessage(message, 4000);
	if (studio)
		context->ShowTrayNotice(message, QSystemTrayIcon::Information);
	// Without this reset the next tick would still find attempts above zero, stop the message's
	// timer and write the attempt text over the success message.
	resetReconnectState();
	const StripCounters counters = readCounters();
	if (streamHeld() && counters.streamResolved) {
		streamDelay = counters.activeDelay;
		showDelayInfo();
		// Hands the status icon back to the congestion figures, and the first-pass flag makes it
		// change on the next usable pass.
		linkLost = false;
		firstCongestionPass = true;
	}
}

// A timeout of 0 leaves the text until another one replaces it. The earlier message's timer is
// stopped first, or it would clear this text too soon.
void TavixBasic::showMessage(const QString &message, int timeout)
{
	if (messageTimer)
		messageTimer->stop();
	SetStripMessage(ui->message, message);
	if (timeout && messageTimer)
		messageTimer->start(timeout);
}

void TavixBasic::showStudioNotice(const QString &message, int timeout)
{
	if (messageTimer)
		messageTimer->stop();
	SetStripMessage(ui->message, message, Qt::ElideMiddle);
	/* The path stands in quotes, where the language puts it (in Korean before the verb): it is what is cut. */
	const qsizetype open = message.indexOf(QLatin1Char('\''));
	// Searching from the end keeps an apostrophe inside the path from ending the range early. In
	// "Saved to '/v/a.mkv'" the quotes stand at 9 and 18, so the part to cut starts at 10 and is 8
	// long. Without a filled pair of quotes no part is set.
	const qsizetype close = message.lastIndexOf(QLatin1Char('\''));
	if (open >= 0 && close > open + 1)
		ui->message->setCutPart(int(open + 1), int(close - open - 1));
	if (timeout && messageTimer)
		messageTimer->start(timeout);
}

void TavixBasic::showMessage(const QString &message)
{
	if (messageTimer)
		messageTimer->stop();
	SetStripMessage(ui->message, message);
}

void TavixBasic::clearMessage()
{
	SetStripMessage(ui->message, QString());
}

// Also refreshes the frame rate, which has no timer of its own, so both change every three
// seconds.
void TavixBasic::UpdateCPUUsage()
{
	const double usage = cpuProbe ? os_cpu_usage_info_query(cpuProbe) : 0.0;
	ui->cpuUsage->setText(QStringLiteral("CPU: ") + QString::number(usage, 'f', 1) + QStringLiteral("%"));
	ui->cpuUsage->setMinimumWidth(ui->cpuUsage->width());
	UpdateCurrentFPS();
}

void TavixBasic::UpdateCurrentFPS()
{
	zoz_video_info info = {};
	float configured = 0.0f;
	// The rate is a fraction: 30000 / 1001 shows as 29.97. Without video settings, or with a zero
	// denominator, the configured rate stays 0.00.
	if (zoz_get_video_info(&info) && info.fps_den)
		configured = float(info.fps_num) / float(info.fps_den);
	char text[64];
	snprintf(text, sizeof(text), "%.2f / %.2f FPS", zoz_get_active_fps(), double(configured));
	ui->fpsCurrent->setText(QString::fromLatin1(text));
	ui->fpsCurrent->setMinimumWidth(ui->fpsCurrent->width());
}

/* ---- the studio's output states, as the strip sees them ---- */

void TavixBasic::StreamingPreparing() {}

void TavixBasic::StreamingStarting(bool) {}

// Keeps a weak reference and the reconnect signals, then releases the strong reference, so the
// strip doesn't keep the output alive. This happens even before the strip is set up;
// setUpStatusStrip then finds the stream held and starts showing it.
void TavixBasic::StreamingStarted(bool)
{
	zoz_output_t *output = zoz_frontend_get_streaming_output();
	streamOutput.reset(output ? zoz_output_get_weak_output(output) : nullptr);
	streamSignals = ZOZOutputSignals(output);
	streamSignals.Connect("reconnect", StatusBarOutputReconnect, this);
	streamSignals.Connect("reconnect_success", StatusBarOutputReconnectSuccess, this);
	zoz_output_release(output);
	reconnectAttempts = 0;
	bytesLast = 0;
	bytesTimeLast = StripNow();
	if (stripSetUp)
		startStatusStrip();
	showStreamGiftWindows();
}

// Also called after the first sign-in for a stream that was already out. The windows may not exist
// before then, hence the checks; without streaming info, text to speech is turned off.
void TavixBasic::showStreamGiftWindows()
{
	if (giftListWindow) {
		const auto info = ServiceState::instance()->streamingInfo;
		giftListWindow->setTextToSpeech(info && info->is_tts == QLatin1String("Y"));
	}
	showGiftWindows();
	if (giftBanner)
		giftBanner->Init();
}

void TavixBasic::StreamingStopping() {}

void TavixBasic::StreamingStopped(bool)
{
	hideGiftWindows();
	// The gift windows are hidden in any case, but the rest is skipped when no stream is held.
	if (!streamOutput && !testStream)
		return;
	streamSignals.Clear();
	resetReconnectState();
	// Has to precede stopStatusStrip, which resets the stream's fields only once the stream is no
	// longer held.
	streamOutput.reset();
	testStream = false;
	clearMessage();
	if (stripSetUp)
		stopStatusStrip();
}

void TavixBasic::BroadcastStreamReady(bool) {}

void TavixBasic::BroadcastStreamActive() {}

void TavixBasic::BroadcastStreamStarted(bool) {}

void TavixBasic::RecordingStarted(bool)
{
	zoz_output_t *output = zoz_frontend_get_recording_output();
	recordOutput.reset(output ? zoz_output_get_weak_output(output) : nullptr);
	if (output)
		zoz_output_release(output);
	if (stripSetUp)
		startStatusStrip();
}

void TavixBasic::RecordingPaused()
{
	if (recordHeld()) {
		ui->recordIcon->setPixmap(recordingPausePixmap);
		// The pause image is on show now, so the next tick starts the blinking with the other one.
		pauseBlink = true;
	}
	showRecordClock();
}

void TavixBasic::RecordingUnpaused()
{
	if (recordHeld())
		ui->recordIcon->setPixmap(recordingActivePixmap);
	showRecordClock();
}

void TavixBasic::RecordingStopping() {}

// The recording is let go first, so that stopStatusStrip sees it as ended and resets its clock and
// icon; a stream still running keeps its own fields.
void TavixBasic::RecordingStopped()
{
	recordOutput.reset();
	testRecord = false;
	if (stripSetUp)
		stopStatusStrip();
}
