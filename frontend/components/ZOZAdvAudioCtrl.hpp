#pragma once

#include "util/ZOZRef.hpp"
#include "util/ZOZSignal.hpp"

#include <QObject>
#include <QPointer>
#include <QSlider>

#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QSpinBox;
class QStackedWidget;
class QWidget;

/* The balance slider: a slider that reports double clicks instead of handling them. */
class BalanceSlider : public QSlider {
	Q_OBJECT

public:
	BalanceSlider() = default;

signals:
	void doubleClicked();

protected:
	void mouseDoubleClickEvent(QMouseEvent *event) override;
};

/* One row of the advanced audio window for one audio source: icon, name, active state, volume (dB or percent), force
 * mono, balance, sync offset, monitoring and the six tracks. Its widgets go into a grid the dialog owns; every edit is
 * written to the engine at once and recorded for undo, every engine change is shown. */
class ZOZAdvAudioCtrl : public QObject {
	Q_OBJECT

public:
	explicit ZOZAdvAudioCtrl(zoz_source_t *source);
	~ZOZAdvAudioCtrl() override;

	/* Appends the row's widgets as a new bottom row of `layout` (moving them when already placed). */
	void PlaceInGrid(QGridLayout *layout);
	/* 0 shows the volume in dB, 1 in percent; other values change nothing. */
	void SetVolumeDisplay(int type);

	zoz_source_t *GetSource() const { return source; }
	QLabel *IconLabel() const { return iconLabel; }
	QLabel *NameLabel() const { return nameLabel; }
	QLabel *ActiveLabel() const { return active; }
	QStackedWidget *VolumeStack() const { return stackedWidget; }
	QDoubleSpinBox *VolumeBox() const { return volume; }
	QSpinBox *PercentBox() const { return percent; }
	QCheckBox *ForceMonoBox() const { return forceMono; }
	BalanceSlider *Balance() const { return balance; }
	QWidget *BalanceContainer() const { return balanceContainer; }
	QSpinBox *SyncOffsetBox() const { return syncOffset; }
	QComboBox *MonitoringBox() const { return monitoringType; }
	QCheckBox *TrackBox(int index) const { return mixers[index]; }

	/* How rows ask whether audio monitoring can be offered (the engine's sound-server check by default). */
	static bool (*monitoringProbe)();

public slots:
	void SourceActiveChanged(bool active);
	void SourceFlagsChanged(uint32_t flags);
	void SourceVolumeChanged(float volume);
	void SourceSyncChanged(int64_t offset);
	void SourceMonitoringTypeChanged(int type);
	void SourceMixersChanged(uint32_t mixers);
	void SourceBalanceChanged(int balance);
	void SetSourceName(QString newName);

	void volumeChanged(double db);
	void percentChanged(int percent);
	void downmixMonoChanged(bool checked);
	void balanceChanged(int value);
	void syncOffsetChanged(int milliseconds);
	void monitoringTypeChanged(int index);
	void ResetBalance();

private:
	ZOZSource source;
	QPointer<QWidget> mixerContainer;
	QPointer<QWidget> balanceContainer;
	QPointer<QLabel> iconLabel;
	QPointer<QLabel> nameLabel;
	QPointer<QLabel> active;
	QPointer<QStackedWidget> stackedWidget;
	QPointer<QSpinBox> percent;
	QPointer<QDoubleSpinBox> volume;
	QPointer<QCheckBox> forceMono;
	QPointer<BalanceSlider> balance;
	QPointer<QLabel> labelL;
	QPointer<QLabel> labelR;
	QPointer<QSpinBox> syncOffset;
	QPointer<QComboBox> monitoringType;
	QPointer<QCheckBox> mixers[6];
	std::vector<ZOZSignal> sigs;
	bool monitoringAvailable = false;
};

/* Sets or clears track `mixerIdx` (0-5) of `source` and records the change for undo. */
void setMixer(zoz_source_t *source, const int mixerIdx, const bool checked);
