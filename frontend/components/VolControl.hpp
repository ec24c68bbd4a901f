#pragma once

#include "window/ZOZRef.hpp"

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;
struct ZOZSignal;

/* How a mixer strip's meter measures peaks. */
enum class PeakMeterType {
	SamplePeak = 0,
	TruePeak = 1,
};

/* One mixer strip: the source's name, a mute box, a volume slider (0 to 4096) and an optional configuration
 * button; its object name is the source's name. */
class VolControl : public QWidget {
	Q_OBJECT

public:
	/* A strip for `source` (a reference is kept while the strip lives). */
	VolControl(zoz_source_t *source, bool showConfig, bool vertical);
	~VolControl() override;

	/* The strip's source (borrowed). */
	zoz_source_t *GetSource() const { return source; }
	/* The strip's volume slider (borrowed), which the owner may enable and disable. */
	QSlider *GetSlider() const { return slider; }
	bool IsVertical() const { return vertical; }

	/* Sets how fast the meter's peak display falls. */
	void SetMeterDecayRate(double rate) { peakDecayRate = rate; }
	double MeterDecayRate() const { return peakDecayRate; }
	/* Sets the meter to sample peak or true peak. */
	void setPeakMeterType(PeakMeterType type) { peakMeterType = type; }
	PeakMeterType GetPeakMeterType() const { return peakMeterType; }

signals:
	/* The configuration button was pressed. */
	void ConfigClicked();

private slots:
	void SetName(const QString &name);
	void SetMuted(bool muted);
	void SetVolume(double volume);
	void SliderChanged(int value);
	void MuteToggled(bool muted);

private:
	static void SourceRenamed(void *data, calldata_t *params);
	static void SourceMuted(void *data, calldata_t *params);
	static void SourceVolumeChanged(void *data, calldata_t *params);

	ZOZSource source;
	bool vertical;
	QLabel *nameLabel = nullptr;
	QCheckBox *mute = nullptr;
	QSlider *slider = nullptr;
	QPushButton *config = nullptr;
	double peakDecayRate = 0.0;
	PeakMeterType peakMeterType = PeakMeterType::SamplePeak;
	ZOZSignal *signals_[3] = {};
};
