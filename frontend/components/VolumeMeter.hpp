#pragma once

#include <zoz-audio.h>

#include <QColor>
#include <QFont>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QTimer>
#include <QWeakPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class VolumeMeterTimer;

/* The level meter of one audio source: one bar per channel with nominal, warning and error bands, peak, peak-hold,
 * magnitude and input-peak markers and a dB scale. Levels arrive from the audio thread; one shared timer repaints. */
class VolumeMeter : public QWidget {
	Q_OBJECT

	Q_PROPERTY(QColor backgroundNominalColor READ getBackgroundNominalColor WRITE setBackgroundNominalColor)
	Q_PROPERTY(QColor backgroundWarningColor READ getBackgroundWarningColor WRITE setBackgroundWarningColor)
	Q_PROPERTY(QColor backgroundErrorColor READ getBackgroundErrorColor WRITE setBackgroundErrorColor)
	Q_PROPERTY(QColor foregroundNominalColor READ getForegroundNominalColor WRITE setForegroundNominalColor)
	Q_PROPERTY(QColor foregroundWarningColor READ getForegroundWarningColor WRITE setForegroundWarningColor)
	Q_PROPERTY(QColor foregroundErrorColor READ getForegroundErrorColor WRITE setForegroundErrorColor)
	Q_PROPERTY(QColor backgroundNominalColorDisabled MEMBER backgroundNominalColorDisabled)
	Q_PROPERTY(QColor backgroundWarningColorDisabled MEMBER backgroundWarningColorDisabled)
	Q_PROPERTY(QColor backgroundErrorColorDisabled MEMBER backgroundErrorColorDisabled)
	Q_PROPERTY(QColor foregroundNominalColorDisabled MEMBER foregroundNominalColorDisabled)
	Q_PROPERTY(QColor foregroundWarningColorDisabled MEMBER foregroundWarningColorDisabled)
	Q_PROPERTY(QColor foregroundErrorColorDisabled MEMBER foregroundErrorColorDisabled)
	Q_PROPERTY(QColor clipColor MEMBER clipColor)
	Q_PROPERTY(QColor magnitudeColor MEMBER magnitudeColor)
	Q_PROPERTY(QColor majorTickColor MEMBER majorTickColor)
	Q_PROPERTY(QColor minorTickColor MEMBER minorTickColor)
	Q_PROPERTY(int meterThickness READ getMeterThickness WRITE setMeterThickness)
	Q_PROPERTY(qreal meterFontScaling READ getMeterFontScaling WRITE setMeterFontScaling)
	Q_PROPERTY(qreal minimumLevel READ getMinimumLevel WRITE setMinimumLevel)
	Q_PROPERTY(qreal warningLevel READ getWarningLevel WRITE setWarningLevel)
	Q_PROPERTY(qreal errorLevel READ getErrorLevel WRITE setErrorLevel)
	Q_PROPERTY(qreal clipLevel READ getClipLevel WRITE setClipLevel)
	Q_PROPERTY(qreal minimumInputLevel READ getMinimumInputLevel WRITE setMinimumInputLevel)
	Q_PROPERTY(qreal peakDecayRate READ getPeakDecayRate WRITE setPeakDecayRate)
	Q_PROPERTY(qreal magnitudeIntegrationTime READ getMagnitudeIntegrationTime WRITE setMagnitudeIntegrationTime)
	Q_PROPERTY(qreal peakHoldDuration READ getPeakHoldDuration WRITE setPeakHoldDuration)
	Q_PROPERTY(qreal inputPeakHoldDuration READ getInputPeakHoldDuration WRITE setInputPeakHoldDuration)

public:
	/* A meter reading its channel count from `volmeter` (borrowed; the strip owns it). */
	VolumeMeter(QWidget *parent, zoz_volmeter_t *volmeter, bool vertical);
	~VolumeMeter() override;

	/* Stores new levels in dB (8 entries each); callable from any thread. */
	void SetLevels(const float magnitude[MAX_AUDIO_CHANNELS], const float peak[MAX_AUDIO_CHANNELS],
		       const float inputPeak[MAX_AUDIO_CHANNELS]);
	/* Draws the bands and markers in the disabled colours while set. */
	void SetMuted(bool muted);
	bool IsMuted() const { return muted; }

	/* Moves the displayed levels towards the current ones for `elapsedSeconds` at time `ts` (ns). */
	void UpdateBallistics(uint64_t ts, qreal elapsedSeconds);
	/* The shared timer's step: moves the displayed levels on to now and repaints the bars only when what they show
	 * changed (a steady or silent source costs no repaint), the whole meter when its layout is dirty. */
	void Tick();
	/* Forgets every level: all levels read as minus infinity, all times 0. */
	void ResetLevels();
	/* Re-reads the channel count from the engine; marks the layout dirty when it changed. Returns it. */
	int UpdateChannelCount();
	/* Recomputes thickness, tick font and minimum size for the displayed channel count. */
	void UpdateLayout();
	bool NeedsLayout() const { return needLayout; }
	/* The part of the widget the bars cover. */
	QRect BarRect() const;

	/* What the meter shows for channel `channel` (dB); for tests and the accessibility readout. */
	float DisplayedPeak(int channel) const;
	float DisplayedMagnitude(int channel) const;
	float DisplayedPeakHold(int channel) const;
	float DisplayedInputPeakHold(int channel) const;
	/* The last peak handed to SetLevels for `channel` (dB). */
	float CurrentPeak(int channel) const;
	int DisplayedChannels() const { return displayNrAudioChannels; }
	bool IsClipping() const { return clipping; }
	/* The data index a displayed channel reads: a mono meter in a surround mix shows the centre channel. */
	int DataIndex(int channel) const;

	QColor getBackgroundNominalColor() const { return backgroundNominalColorValue; }
	void setBackgroundNominalColor(QColor c);
	QColor getBackgroundWarningColor() const { return backgroundWarningColorValue; }
	void setBackgroundWarningColor(QColor c);
	QColor getBackgroundErrorColor() const { return backgroundErrorColorValue; }
	void setBackgroundErrorColor(QColor c);
	QColor getForegroundNominalColor() const { return foregroundNominalColorValue; }
	void setForegroundNominalColor(QColor c);
	QColor getForegroundWarningColor() const { return foregroundWarningColorValue; }
	void setForegroundWarningColor(QColor c);
	QColor getForegroundErrorColor() const { return foregroundErrorColorValue; }
	void setForegroundErrorColor(QColor c);
	/* The colours actually drawn for the six bands (the accessibility override may replace the property values). */
	QColor DrawnBackgroundNominalColor() const { return backgroundNominalColor; }
	QColor DrawnForegroundNominalColor() const { return foregroundNominalColor; }
	QColor DrawnForegroundErrorColor() const { return foregroundErrorColor; }

	int getMeterThickness() const { return meterThickness; }
	void setMeterThickness(int v);
	qreal getMeterFontScaling() const { return meterFontScaling; }
	void setMeterFontScaling(qreal v);
	qreal getMinimumLevel() const { return minimumLevel; }
	void setMinimumLevel(qreal v) { minimumLevel = v; }
	qreal getWarningLevel() const { return warningLevel; }
	void setWarningLevel(qreal v) { warningLevel = v; }
	qreal getErrorLevel() const { return errorLevel; }
	void setErrorLevel(qreal v) { errorLevel = v; }
	qreal getClipLevel() const { return clipLevel; }
	void setClipLevel(qreal v) { clipLevel = v; }
	qreal getMinimumInputLevel() const { return minimumInputLevel; }
	void setMinimumInputLevel(qreal v) { minimumInputLevel = v; }
	qreal getPeakDecayRate() const { return peakDecayRate; }
	void setPeakDecayRate(qreal v) { peakDecayRate = v; }
	qreal getMagnitudeIntegrationTime() const { return magnitudeIntegrationTime; }
	void setMagnitudeIntegrationTime(qreal v) { magnitudeIntegrationTime = v; }
	qreal getPeakHoldDuration() const { return peakHoldDuration; }
	void setPeakHoldDuration(qreal v) { peakHoldDuration = v; }
	qreal getInputPeakHoldDuration() const { return inputPeakHoldDuration; }
	void setInputPeakHoldDuration(qreal v) { inputPeakHoldDuration = v; }

	/* The one timer shared by every meter (null when no meter exists). */
	static QSharedPointer<VolumeMeterTimer> SharedTimer() { return updateTimerRef.toStrongRef(); }

protected:
	void mousePressEvent(QMouseEvent *event) override;
	void wheelEvent(QWheelEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void changeEvent(QEvent *event) override;

private:
	void ResetLevelsLocked();
	QColor OverrideColor(const char *key, const QColor &color) const;
	QColor InputPeakColor(float value) const;
	void PaintMeter(QPainter &painter, int x, int y, int width, int height, int channel);
	void PaintInputMeter(QPainter &painter, int x, int y, int width, int height, float peakHold);
	void PaintTicks(QPainter &painter, int x, int y, int width, int height);
	int LevelPosition(float value, int start, int length) const;
	/* Where the bars run along the meter (the same for every channel). */
	void BarSpan(int &start, int &length) const;
	/* Moves the levels on to `ts` and forgets them when no level came for a while; true when the meter is idle. */
	bool Advance(uint64_t ts);
	/* Everything the bars show, as drawn positions and colours: equal states paint equal pixels. */
	using DrawnState = std::array<int, 4 + 4 * MAX_AUDIO_CHANNELS>;
	DrawnState CurrentDrawnState(bool idle) const;

	zoz_volmeter_t *volmeter;
	QSharedPointer<VolumeMeterTimer> updateTimer;
	static QWeakPointer<VolumeMeterTimer> updateTimerRef;

	mutable QMutex dataMutex;
	bool needLayout = true;
	uint64_t currentLastUpdateTime = 0;
	float currentMagnitude[MAX_AUDIO_CHANNELS];
	float currentPeak[MAX_AUDIO_CHANNELS];
	float currentInputPeak[MAX_AUDIO_CHANNELS];

	int displayNrAudioChannels = 0;
	float displayMagnitude[MAX_AUDIO_CHANNELS];
	float displayPeak[MAX_AUDIO_CHANNELS];
	float displayPeakHold[MAX_AUDIO_CHANNELS];
	uint64_t displayPeakHoldLastUpdateTime[MAX_AUDIO_CHANNELS];
	float displayInputPeakHold[MAX_AUDIO_CHANNELS];
	uint64_t displayInputPeakHoldLastUpdateTime[MAX_AUDIO_CHANNELS];

	QFont tickFont;
	QColor backgroundNominalColor{0x26, 0x7f, 0x26};
	QColor backgroundWarningColor{0x7f, 0x7f, 0x26};
	QColor backgroundErrorColor{0x7f, 0x26, 0x26};
	QColor foregroundNominalColor{0x4c, 0xff, 0x4c};
	QColor foregroundWarningColor{0xff, 0xff, 0x4c};
	QColor foregroundErrorColor{0xff, 0x4c, 0x4c};
	QColor backgroundNominalColorDisabled{90, 90, 90};
	QColor backgroundWarningColorDisabled{117, 117, 117};
	QColor backgroundErrorColorDisabled{65, 65, 65};
	QColor foregroundNominalColorDisabled{163, 163, 163};
	QColor foregroundWarningColorDisabled{217, 217, 217};
	QColor foregroundErrorColorDisabled{113, 113, 113};
	QColor clipColor{0xff, 0xff, 0xff};
	QColor magnitudeColor{0x00, 0x00, 0x00};
	QColor majorTickColor{0x00, 0x00, 0x00};
	QColor minorTickColor{0x32, 0x32, 0x32};

	int meterThickness = 3;
	qreal meterFontScaling = 0.7;
	qreal minimumLevel = -60.0;
	qreal warningLevel = -20.0;
	qreal errorLevel = -9.0;
	qreal clipLevel = -0.5;
	qreal minimumInputLevel = -50.0;
	qreal peakDecayRate = 11.76;
	qreal magnitudeIntegrationTime = 0.3;
	qreal peakHoldDuration = 20.0;
	qreal inputPeakHoldDuration = 1.0;

	QColor backgroundNominalColorValue;
	QColor backgroundWarningColorValue;
	QColor backgroundErrorColorValue;
	QColor foregroundNominalColorValue;
	QColor foregroundWarningColorValue;
	QColor foregroundErrorColorValue;

	uint64_t lastBallisticsTime = 0;        /* when the displayed levels were last moved on */
	std::optional<DrawnState> paintedState; /* what the last paint drew */
	int channels = 0;
	bool clipping = false;
	bool vertical;
	bool muted = false;
};

/* The precise 16 ms timer that steps every meter (VolumeMeter::Tick). */
class VolumeMeterTimer : public QTimer {
	Q_OBJECT

public:
	VolumeMeterTimer() = default;

	void AddMeter(VolumeMeter *meter);
	void RemoveMeter(VolumeMeter *meter);
	int MeterCount() const { return (int)volumeMeters.size(); }

protected:
	void timerEvent(QTimerEvent *event) override;

private:
	QList<VolumeMeter *> volumeMeters;
};
