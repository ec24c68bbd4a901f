/*
 * Draws a live audio level meter whose values are written by one thread and painted by another.
 * SetLevels stores the incoming values under dataMutex, and a 16 ms timer shared by the meters
 * calls Tick on each of them. Tick moves the displayed levels on by the elapsed time and asks for
 * a repaint when the resulting pixel positions or colours differ from those last painted. Changes
 * to font, thickness or channel count merely set needLayout; the next full paint recomputes the
 * layout and clears the levels.
 */
#include "components/VolumeMeter.hpp"

#include "util/app-hooks.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz.h>
#include <util/config-file.h>
#include <util/platform.h>

#include <climits>

#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

// Weak on purpose: the meters hold the strong references, so the timer goes with the last meter
// and the next meter creates a new one.
QWeakPointer<VolumeMeterTimer> VolumeMeter::updateTimerRef;

/* Stands for minus infinity but stays finite, so the arithmetic below never meets an infinity. */
static constexpr float RESET_LEVEL = -3.4e38f;

/* A float converted to int the way a saturating conversion does: out-of-range values stick at the ends. */
static int SaturatingInt(float value)
{
	// NaN fails both range checks below, and converting it to int is undefined.
	if (std::isnan(value))
		return 0;
	// INT_MAX has no exact float, so the test uses 2^31, the first value that no longer fits.
	if (value >= 2147483648.0f)
		return INT_MAX;
	if (value < -2147483648.0f)
		return INT_MIN;
	return (int)value;
}

static int ClampToInt(int64_t value)
{
	return (int)std::clamp<int64_t>(value, INT_MIN, INT_MAX);
}

VolumeMeter::VolumeMeter(QWidget *parent, zoz_volmeter_t *volmeter_, bool vertical_)
    : QWidget(parent), volmeter(volmeter_), vertical(vertical_)
{
	// Qt no longer clears the widget before painting, so paintEvent must fill its whole area
	// itself.
	setAttribute(Qt::WA_OpaquePaintEvent, true);
	ResetLevelsLocked();

	audio_t *audio = zoz_get_audio();
	channels = audio ? (int)audio_output_get_channels(audio) : 2;

	// The displayed channel count is still 0 here, so this layout is provisional; the first Tick
	// finds a real count and marks the layout dirty again.
	UpdateLayout();

	updateTimer = updateTimerRef.toStrongRef();
	if (!updateTimer) {
		updateTimer = QSharedPointer<VolumeMeterTimer>::create();
		updateTimer->setTimerType(Qt::PreciseTimer);
		updateTimer->start(16);
		updateTimerRef = updateTimer;
	}
	updateTimer->AddMeter(this);
}

VolumeMeter::~VolumeMeter()
{
	// The timer's list holds plain pointers, so the meter must leave it before it is destroyed.
	updateTimer->RemoveMeter(this);
}

QColor VolumeMeter::OverrideColor(const char *key, const QColor &color) const
{
	// The configuration is read when a colour is set, so a changed override shows after the colour
	// setters run again.
	config_t *user = AppUserConfig();
	if (!user || !cfg::get_bool(user, user_ini::Accessibility::OverrideColors))
		return color;
	uint32_t value = (uint32_t)config_get_int(user, "Accessibility", key);
	// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
	return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff, 255);
}

void VolumeMeter::setBackgroundNominalColor(QColor c)
{
	// The property value is kept apart from the drawn colour, so the getter returns what was set
	// even while an override is active.
	backgroundNominalColorValue = c;
	backgroundNominalColor = OverrideColor("MixerGreen", c);
}

void VolumeMeter::setBackgroundWarningColor(QColor c)
{
	backgroundWarningColorValue = c;
	backgroundWarningColor = OverrideColor("MixerYellow", c);
}

void VolumeMeter::setBackgroundErrorColor(QColor c)
{
	backgroundErrorColorValue = c;
	backgroundErrorColor = OverrideColor("MixerRed", c);
}

void VolumeMeter::setForegroundNominalColor(QColor c)
{
	foregroundNominalColorValue = c;
	foregroundNominalColor = OverrideColor("MixerGreenActive", c);
}

void VolumeMeter::setForegroundWarningColor(QColor c)
{
	foregroundWarningColorValue = c;
	foregroundWarningColor = OverrideColor("MixerYellowActive", c);
}

void VolumeMeter::setForegroundErrorColor(QColor c)
{
	foregroundErrorColorValue = c;
	foregroundErrorColor = OverrideColor("MixerRedActive", c);
}

void VolumeMeter::setMeterThickness(int v)
{
	meterThickness = v;
	needLayout = true;
}

void VolumeMeter::setMeterFontScaling(qreal v)
{
	meterFontScaling = v;
	needLayout = true;
}

void VolumeMeter::SetMuted(bool value)
{
	muted = value;
}

void VolumeMeter::SetLevels(const float magnitude[MAX_AUDIO_CHANNELS], const float peak[MAX_AUDIO_CHANNELS],
			    const float inputPeak[MAX_AUDIO_CHANNELS])
{
	uint64_t ts = os_gettime_ns();
	{
		// The inner block releases the mutex before UpdateBallistics takes it again; the mutex is
		// not recursive, so holding it would deadlock.
		QMutexLocker locker(&dataMutex);
		currentLastUpdateTime = ts;
		for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
			currentMagnitude[c] = magnitude[c];
			currentPeak[c] = peak[c];
			currentInputPeak[c] = inputPeak[c];
		}
	}
	// With no time elapsed, higher peaks and holds show at once, while decay and magnitude
	// smoothing are left to Advance.
	UpdateBallistics(ts, 0);
}

/* Takes `current` as the held level when it is at least as high, or when the hold of `duration` seconds set at `since`
 * is over (at `ts`). */
static void UpdateHold(float current, float &held, uint64_t &since, uint64_t ts, qreal duration)
{
	// With a duration of 20, a peak of -6 dB stays held over quieter ones until more than 20 s
	// have passed, then the current peak replaces it. A held NaN or infinity is replaced at once.
	if (current >= held || !std::isfinite(held) || (double)(ts - since) * 1e-9 > duration) {
		held = current;
		since = ts;
	}
}

void VolumeMeter::UpdateBallistics(uint64_t ts, qreal elapsed)
{
	QMutexLocker locker(&dataMutex);
	for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
		/* Peak: jumps up at once, falls at the decay rate but never below the current peak. */
		if (currentPeak[c] >= displayPeak[c] || std::isnan(displayPeak[c])) {
			displayPeak[c] = currentPeak[c];
		} else {
			// At 11.76 dB per second, a 16 ms step lowers the peak by about 0.19 dB.
			float decay = (float)(peakDecayRate * elapsed);
			// The lower bound is capped at 0 because std::clamp needs its low end not to exceed
			// its high end, and a current peak may lie above 0 dB.
			displayPeak[c] = std::clamp(displayPeak[c] - decay, std::min(currentPeak[c], 0.0f), 0.0f);
		}

		UpdateHold(currentPeak[c], displayPeakHold[c], displayPeakHoldLastUpdateTime[c], ts, peakHoldDuration);
		UpdateHold(currentInputPeak[c], displayInputPeakHold[c], displayInputPeakHoldLastUpdateTime[c], ts,
			   inputPeakHoldDuration);

		if (!std::isfinite(displayMagnitude[c])) {
			displayMagnitude[c] = currentMagnitude[c];
		} else {
			// Covers a share of the distance proportional to the time passed: from -40 towards -20
			// dB, 16 ms of a 0.3 s integration time adds about 1.06 dB. After a long pause the
			// share can exceed the whole distance, so the result is clamped below.
			float attack = (float)((currentMagnitude[c] - displayMagnitude[c]) *
					       (elapsed / magnitudeIntegrationTime) * 0.99);
			displayMagnitude[c] =
				std::min(std::max(displayMagnitude[c] + attack, (float)minimumLevel), 0.0f);
		}
	}
}

// The caller holds dataMutex, except in the constructor, where no other thread knows the meter
// yet.
void VolumeMeter::ResetLevelsLocked()
{
	currentLastUpdateTime = 0;
	for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
		currentMagnitude[c] = RESET_LEVEL;
		currentPeak[c] = RESET_LEVEL;
		currentInputPeak[c] = RESET_LEVEL;
		displayMagnitude[c] = RESET_LEVEL;
		displayPeak[c] = RESET_LEVEL;
		displayPeakHold[c] = RESET_LEVEL;
		displayPeakHoldLastUpdateTime[c] = 0;
		displayInputPeakHold[c] = RESET_LEVEL;
		displayInputPeakHoldLastUpdateTime[c] = 0;
	}
}

void VolumeMeter::ResetLevels()
{
	QMutexLocker locker(&dataMutex);
	ResetLevelsLocked();
}

int VolumeMeter::UpdateChannelCount()
{
	// Without a volmeter, or while it reports no channels, the count comes from the mix's speaker
	// layout: 1 for mono, otherwise 2.
	int count = volmeter ? zoz_volmeter_get_nr_channels(volmeter) : 0;
	if (count == 0) {
		zoz_audio_info info = {};
		count = (zoz_get_audio_info(&info) && info.speakers == SPEAKERS_MONO) ? 1 : 2;
	}
	if (count != displayNrAudioChannels) {
		displayNrAudioChannels = count;
		needLayout = true;
	}
	return count;
}

void VolumeMeter::UpdateLayout()
{
	QMutexLocker locker(&dataMutex);
	int n = displayNrAudioChannels;
	// Bars get thinner as channels are added: 2 channels give 22 / 2 = 11, limited to 7; 6 give 3;
	// 8 give 2, raised to 3.
	if (n != 0)
		meterThickness = std::clamp(22 / n, 3, 7);
	needLayout = false;

	// Starts from the widget's own font each time, so repeated layouts do not scale the tick font
	// again and again.
	tickFont = font();
	QFontInfo info(tickFont);
	tickFont.setPointSizeF(info.pointSizeF() * meterFontScaling);
	QFontMetrics metrics(tickFont);
	// One pixel separates neighbouring bars and none follows the last: two bars of 7 take 2 * 8 -
	// 1 = 15 pixels.
	int bars = n * (meterThickness + 1) - 1;
	if (vertical)
		setMinimumSize(bars + 12 + metrics.boundingRect(QStringLiteral("-88")).width(), 100);
	else
		/* A gap under the numbers too: the fader below draws its ticks across its groove, and without the gap
		 * they run into the numbers. */
		setMinimumSize(100, bars + 4 + metrics.capHeight() + 2);

	// The mutex is already held, so ResetLevels, which locks it, cannot be used here.
	ResetLevelsLocked();
}

QRect VolumeMeter::BarRect() const
{
	QRect rect = this->rect();
	// Must agree with the bar size in UpdateLayout and paintEvent, which compares its area with
	// this rectangle to recognise a bars-only repaint.
	int bars = displayNrAudioChannels * (meterThickness + 1) - 1;
	if (vertical)
		rect.setWidth(bars);
	else
		rect.setHeight(bars);
	return rect;
}

int VolumeMeter::DataIndex(int channel) const
{
	return (displayNrAudioChannels == 1 && channels > 2) ? 2 : channel;
}

float VolumeMeter::DisplayedPeak(int c) const
{
	// This and the following readers lock for themselves, so they must not be called with
	// dataMutex held.
	QMutexLocker locker(&dataMutex);
	return displayPeak[c];
}

float VolumeMeter::DisplayedMagnitude(int c) const
{
	QMutexLocker locker(&dataMutex);
	return displayMagnitude[c];
}

float VolumeMeter::DisplayedPeakHold(int c) const
{
	QMutexLocker locker(&dataMutex);
	return displayPeakHold[c];
}

float VolumeMeter::DisplayedInputPeakHold(int c) const
{
	QMutexLocker locker(&dataMutex);
	return displayInputPeakHold[c];
}

float VolumeMeter::CurrentPeak(int c) const
{
	QMutexLocker locker(&dataMutex);
	return currentPeak[c];
}

void VolumeMeter::mousePressEvent(QMouseEvent *event)
{
	setFocus(Qt::MouseFocusReason);
	event->accept();
}

void VolumeMeter::wheelEvent(QWheelEvent *event)
{
	if (QWidget *proxy = focusProxy())
		QCoreApplication::sendEvent(proxy, event);
}

void VolumeMeter::changeEvent(QEvent *event)
{
	if (event->type() == QEvent::StyleChange)
		needLayout = true;
	QWidget::changeEvent(event);
}

int VolumeMeter::LevelPosition(float value, int start, int length) const
{
	// Pixels per dB, negative because minimumLevel is. With start 5, length 300 and a minimum of
	// -60 the scale is -5, so -20 dB lands at 305 - 100 = 205 and 0 dB at the end, 305. A reset
	// level saturates and lands far before start.
	float scale = (float)(length / minimumLevel);
	return ClampToInt((int64_t)start + length - SaturatingInt(value * scale));
}

QColor VolumeMeter::InputPeakColor(float value) const
{
	if (value < minimumInputLevel)
		return backgroundNominalColor;
	if (value < warningLevel)
		return foregroundNominalColor;
	if (value < errorLevel)
		return foregroundWarningColor;
	if (value <= clipLevel)
		return foregroundErrorColor;
	return clipColor;
}

/* Fills the span [from, to) along the meter: x for horizontal bars, y (flipped painter) for vertical ones. */
static void FillSpan(QPainter &painter, bool vertical, int across, int thickness, int from, int to, const QColor &c)
{
	// Callers may pass empty or reversed spans, which draw nothing.
	if (to <= from)
		return;
	if (vertical)
		painter.fillRect(across, from, thickness, to - from, c);
	else
		painter.fillRect(from, across, to - from, thickness, c);
}

void VolumeMeter::PaintMeter(QPainter &painter, int x, int y, int width, int height, int channel)
{
	int start = vertical ? y : x;
	int length = vertical ? height : width;
	int across = vertical ? x : y;
	int thickness = vertical ? width : height;

	int magnitudePosition, peakPosition, peakHoldPosition, warningPosition, errorPosition;
	{
		// One lock covers all three levels, so the markers and the bar belong to the same moment.
		QMutexLocker locker(&dataMutex);
		magnitudePosition = LevelPosition(displayMagnitude[channel], start, length);
		peakPosition = LevelPosition(displayPeak[channel], start, length);
		peakHoldPosition = LevelPosition(displayPeakHold[channel], start, length);
		warningPosition = LevelPosition((float)warningLevel, start, length);
		errorPosition = LevelPosition((float)errorLevel, start, length);
	}
	int maximum = start + length;

	const QColor &bgNominal = muted ? backgroundNominalColorDisabled : backgroundNominalColor;
	const QColor &bgWarning = muted ? backgroundWarningColorDisabled : backgroundWarningColor;
	const QColor &bgError = muted ? backgroundErrorColorDisabled : backgroundErrorColor;
	const QColor &fgNominal = muted ? foregroundNominalColorDisabled : foregroundNominalColor;
	const QColor &fgWarning = muted ? foregroundWarningColorDisabled : foregroundWarningColor;
	const QColor &fgError = muted ? foregroundErrorColorDisabled : foregroundErrorColor;

	// While the clip indication lasts, the bar is drawn full whatever the peak is now.
	if (clipping)
		peakPosition = maximum;

	auto fill = [&](int from, int to, const QColor &c) {
		FillSpan(painter, vertical, across, thickness, from, to, c);
	};

	if (peakPosition < start) {
		fill(start, warningPosition, bgNominal);
		fill(warningPosition, errorPosition, bgWarning);
		fill(errorPosition, maximum, bgError);
	} else if (peakPosition < warningPosition) {
		fill(start, peakPosition, fgNominal);
		fill(peakPosition, warningPosition, bgNominal);
		fill(warningPosition, errorPosition, bgWarning);
		fill(errorPosition, maximum, bgError);
	} else if (peakPosition < errorPosition) {
		fill(start, warningPosition, fgNominal);
		fill(warningPosition, peakPosition, fgWarning);
		fill(peakPosition, errorPosition, bgWarning);
		fill(errorPosition, maximum, bgError);
	} else if (peakPosition < maximum) {
		fill(start, warningPosition, fgNominal);
		fill(warningPosition, errorPosition, fgWarning);
		fill(errorPosition, peakPosition, fgError);
		fill(peakPosition, maximum, bgError);
	} else {
		// Positions drop fractions of a pixel, so at 5 pixels per dB a peak of -0.1 dB already
		// counts as full. The flag belongs to the whole meter, so channels painted after this one
		// are filled too. When it clears after a second, the next Tick sees a changed state and
		// repaints; passing this as context cancels the call if the meter is destroyed first.
		if (!clipping) {
			QTimer::singleShot(1000, this, [this]() { clipping = false; });
			clipping = true;
		}
		fill(start, maximum, fgError);
	}

	// The marker is the 3 pixels ending at the held level; it is left out where it would reach
	// before the bar, as after a reset.
	if (peakHoldPosition - 3 >= start) {
		const QColor &c = peakHoldPosition < warningPosition ? fgNominal
				  : peakHoldPosition < errorPosition ? fgWarning
								     : fgError;
		fill(peakHoldPosition - 3, peakHoldPosition, c);
	}
	if (magnitudePosition - 3 >= start)
		fill(magnitudePosition - 3, magnitudePosition, magnitudeColor);
}

void VolumeMeter::PaintInputMeter(QPainter &painter, int x, int y, int width, int height, float peakHold)
{
	QColor color;
	{
		QMutexLocker locker(&dataMutex);
		color = InputPeakColor(peakHold);
	}
	painter.fillRect(x, y, width, height, color);
}

void VolumeMeter::PaintTicks(QPainter &painter, int x, int y, int width, int height)
{
	painter.setFont(tickFont);
	painter.setPen(majorTickColor);
	QFontMetrics metrics(tickFont);
	int capHeight = metrics.capHeight();

	/* Every tick is drawn; a label that would run into the one drawn before it is left out, so a narrow meter
	 * stays readable. */
	if (!vertical) {
		float scale = (float)(width / minimumLevel);
		int previousLeft = INT_MAX;
		for (int i = 0; i >= minimumLevel; i -= 5) {
			// The last pixel a bar fills at that level: in a widget 306 wide, x is 6 and width
			// 300, so -20 dB gives 6 + 300 - 100 - 1 = 205.
			int t = (int)(x + width - i * scale - 1);
			QString label = QString::number(i);
			int labelWidth = metrics.horizontalAdvance(label);
			// The 0 label ends at its tick to stay inside the right edge; the others are centred
			// but kept from starting left of the widget.
			int labelX = i == 0 ? t - labelWidth : std::max(t - labelWidth / 2, 0);
			if (labelX + labelWidth + 4 <= previousLeft) {
				painter.drawText(labelX, y + 4 + capHeight, label);
				previousLeft = labelX;
			}
			painter.drawLine(t, y, t, y + 2);
		}
	} else {
		float scale = (float)(height / minimumLevel);
		int previousBottom = INT_MIN;
		for (int i = 0; i >= minimumLevel; i -= 5) {
			// Counts down from the top, as ticks are painted before paintEvent flips the painter.
			int t = (int)(i * scale) + 1;
			QString label = QString::number(i);
			int baseline = i == 0 ? t + capHeight : t + capHeight / 2;
			if (baseline - capHeight - 2 >= previousBottom) {
				painter.drawText(i == 0 ? x + 10 : x + 8, baseline, label);
				previousBottom = baseline;
			}
			painter.drawLine(x, t, x + 2, t);
		}
	}
}

bool VolumeMeter::Advance(uint64_t ts)
{
	// Tick and paintEvent both come through here and share lastBallisticsTime, so no stretch of
	// time is applied twice.
	qreal elapsed = (qreal)(ts - lastBallisticsTime) * 1e-9;
	lastBallisticsTime = ts;
	UpdateBallistics(ts, elapsed);

	bool idle = false;
	{
		QMutexLocker locker(&dataMutex);
		// More than half a second without SetLevels counts as idle. A reset sets the update time
		// to 0, which keeps the meter idle until levels arrive again.
		idle = (double)(ts - currentLastUpdateTime) * 1e-9 > 0.5;
	}
	if (idle)
		ResetLevels();
	return idle;
}

void VolumeMeter::BarSpan(int &start, int &length) const
{
	// The first 3 pixels hold the input-peak marker and the next 2 stay empty as a gap.
	start = 5;
	length = vertical ? height() - 2 - 5 : width() - 5;
}

VolumeMeter::DrawnState VolumeMeter::CurrentDrawnState(bool idle) const
{
	int start, length;
	BarSpan(start, length);
	// Starts zeroed so that entries for channels not shown compare equal.
	DrawnState state{};
	size_t n = 0;
	state[n++] = displayNrAudioChannels;
	state[n++] = start;
	state[n++] = length;
	state[n++] = (idle ? 1 : 0) | (muted ? 2 : 0) | (clipping ? 4 : 0);
	// Held to the end, so the loop reads the fields directly instead of calling the locking
	// Displayed methods.
	QMutexLocker locker(&dataMutex);
	for (int c = 0; c < displayNrAudioChannels && c < MAX_AUDIO_CHANNELS; c++) {
		int index = DataIndex(c);
		state[n++] = LevelPosition(displayMagnitude[index], start, length);
		state[n++] = LevelPosition(displayPeak[index], start, length);
		state[n++] = LevelPosition(displayPeakHold[index], start, length);
		state[n++] = (int)InputPeakColor(displayInputPeakHold[index]).rgba();
	}
	return state;
}

void VolumeMeter::Tick()
{
	UpdateChannelCount();
	// A full update gives paintEvent an area other than the bars, which is what makes it redo the
	// layout.
	if (needLayout) {
		update();
		return;
	}
	bool idle = Advance(os_gettime_ns());
	// Before the first paint paintedState is empty and differs from any state, so a repaint is
	// requested.
	if (paintedState != CurrentDrawnState(idle))
		update(BarRect());
}

void VolumeMeter::paintEvent(QPaintEvent *event)
{
	bool idle = Advance(os_gettime_ns());

	QRect area = event->region().boundingRect();
	int width = this->width();
	int height = this->height();
	int workingHeight = vertical ? height - 2 : height;

	QPainter painter(this);
	painter.fillRect(area, palette().color(QPalette::Window));

	// Tick's partial repaint covers just the bars and leaves the scale alone; any other area
	// redraws the ticks and may redo the layout.
	if (area != BarRect()) {
		UpdateChannelCount();
		if (needLayout)
			UpdateLayout();
		int bars = displayNrAudioChannels * (meterThickness + 1) - 1;
		if (vertical)
			PaintTicks(painter, bars, 0, width, workingHeight - 6);
		else
			PaintTicks(painter, 6, bars, width - 6, height);
	}

	// Puts the origin at the bottom with y growing upwards, so vertical bars use the same
	// positions as horizontal ones. It has to follow PaintTicks, or the labels would be mirrored.
	if (vertical) {
		painter.translate(0, workingHeight + 1);
		painter.scale(1, -1);
	}

	int start, length;
	BarSpan(start, length);
	for (int c = 0; c < displayNrAudioChannels; c++) {
		int index = DataIndex(c);
		int offset = c * (meterThickness + 1);
		if (vertical)
			PaintMeter(painter, offset, start, meterThickness, length, index);
		else
			PaintMeter(painter, start, offset, length, meterThickness, index);

		if (idle)
			continue;
		float inputPeak = DisplayedInputPeakHold(index);
		if (vertical)
			PaintInputMeter(painter, offset, 0, meterThickness, 3, inputPeak);
		else
			PaintInputMeter(painter, 0, offset, 3, meterThickness, inputPeak);
	}

	/* Painting may have started or ended the clip indication. */
	paintedState = CurrentDrawnState(idle);
}

void VolumeMeterTimer::AddMeter(VolumeMeter *meter)
{
	volumeMeters.append(meter);
}

void VolumeMeterTimer::RemoveMeter(VolumeMeter *meter)
{
	volumeMeters.removeOne(meter);
}

void VolumeMeterTimer::timerEvent(QTimerEvent *)
{
	// Tick merely schedules painting through update(), so no meter is painted inside this loop.
	for (VolumeMeter *meter : volumeMeters)
		meter->Tick();
}
