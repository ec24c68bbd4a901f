#pragma once

#include "components/AbsoluteSlider.hpp"
#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"

#include <zoz-audio.h>

#include <QAccessibleWidget>
#include <QCheckBox>
#include <QFrame>
#include <QPointer>

#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class VolumeMeter;
class ZOZSourceLabel;

/* How a mixer strip's meter measures peaks. */
enum class PeakMeterType {
	SamplePeak = 0,
	TruePeak = 1,
};

/* The mixer's volume slider: an absolute slider that draws a tick every 10 dB of its fader's scale. */
class VolumeSlider : public AbsoluteSlider {
	Q_OBJECT

public:
	VolumeSlider(zoz_fader_t *fader, Qt::Orientation orientation, QWidget *parent = nullptr);

	void SetDisplayTicks(bool display) { displayTicks = display; }
	bool DisplayTicks() const { return displayTicks; }
	/* The fader whose dB value the slider stands for (borrowed). */
	zoz_fader_t *Fader() const { return fad; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	zoz_fader_t *fad;
	bool displayTicks = false;
};

/* The tri-state mute box: unchecked = audible, partially checked = not muted but routed nowhere, checked = muted. A
 * click always goes from muted to audible and from the other two states to muted. */
class MuteCheckBox : public QCheckBox {
	Q_OBJECT

public:
	explicit MuteCheckBox(QWidget *parent = nullptr);

	QSize sizeHint() const override;
	QSize minimumSizeHint() const override { return sizeHint(); }

protected:
	void nextCheckState() override;
	/* A speaker in the text colour: with sound waves when audible, crossed out in red when muted, with one grey
	 * wave when routed nowhere; no theme draws the box's indicator, and an empty box says nothing. */
	void paintEvent(QPaintEvent *event) override;
	bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

/* What assistive technology reads from a volume slider: its value in dB. */
class VolumeAccessibleInterface : public QAccessibleWidget {
public:
	explicit VolumeAccessibleInterface(QWidget *widget);

	QString text(QAccessible::Text t) const override;
	QAccessible::Role role() const override;
};

/* The accessibility factory the program installs: a VolumeAccessibleInterface for volume sliders, else null. */
QAccessibleInterface *VolumeAccessibleFactory(const QString &className, QObject *object);

/* The dB text of a fader value: "-inf dB" below -96 dB, else one decimal and " dB". */
QString VolumeDbText(float db);

/* One mixer strip: the source's name, its volume in dB, a level meter, a volume slider, a mute box and a menu button;
 * its object name is the source's name. */
class VolControl : public QFrame {
	Q_OBJECT

public:
	/* A strip for `source` (a reference is kept while the strip lives). */
	VolControl(zoz_source_t *source, bool showConfig, bool vertical);
	~VolControl() override;

	/* The strip's source (borrowed). */
	zoz_source_t *GetSource() const { return source; }
	bool IsVertical() const { return vertical; }

	/* Sets how fast the meter's peak display falls (dB per second). */
	void SetMeterDecayRate(double rate);
	double MeterDecayRate() const;
	/* Sets the meter to sample peak or true peak, with the matching warning and error levels. */
	void setPeakMeterType(PeakMeterType type);
	/* Enables or disables the volume slider only. */
	void EnableSlider(bool enable);
	/* Remembers the strip's open context menu, closed when the strip goes (null: none). */
	void SetContextMenu(QMenu *menu);

	VolumeMeter *Meter() const { return volMeter; }
	VolumeSlider *GetSlider() const { return slider; }
	MuteCheckBox *MuteBox() const { return mute; }
	QLabel *DbLabel() const { return volLabel; }
	ZOZSourceLabel *NameLabel() const { return nameLabel; }
	QPushButton *ConfigButton() const { return config; }

	/* Whether `source` has no audio destination: no track and not monitor-only. */
	static bool IsUnassigned(zoz_source_t *source);

signals:
	/* The menu button was pressed. */
	void ConfigClicked();

private slots:
	void VolumeChanged();
	void VolumeMuted(bool muted);
	void MixersOrMonitoringChanged();
	void SetMuted(bool checked);
	void SliderChanged(int value);
	void updateText();

private:
	void ShowMuteState(bool muted);
	static void FaderMoved(void *param, float db);
	static void MeterLevels(void *data, const float magnitude[MAX_AUDIO_CHANNELS],
				const float peak[MAX_AUDIO_CHANNELS], const float inputPeak[MAX_AUDIO_CHANNELS]);
	static void SourceMuteSignal(void *data, calldata_t *calldata);
	static void SourceRoutingSignal(void *data, calldata_t *calldata);

	ZOZSource source;
	std::vector<ZOZSignal> sigs;
	ZOZSourceLabel *nameLabel = nullptr;
	QLabel *volLabel = nullptr;
	VolumeMeter *volMeter = nullptr;
	VolumeSlider *slider = nullptr;
	MuteCheckBox *mute = nullptr;
	QPushButton *config = nullptr;
	zoz_fader_t *fader = nullptr;
	zoz_volmeter_t *volmeter = nullptr;
	bool vertical;
	QPointer<QMenu> contextMenu;
};
