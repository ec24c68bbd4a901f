#pragma once

#include <QFrame>

class QLabel;
class QTimer;

/* The statistics frame: frame rate, render time and missed frames of the engine. */
class ZOZBasicStats : public QFrame {
	Q_OBJECT

public:
	explicit ZOZBasicStats(QWidget *parent = nullptr, bool closable = true);

	/* Starts counting missed frames from now. */
	void InitializeFrameCounters();
	/* Resets the counters shown. */
	void Reset();

private slots:
	void Update();

private:
	QLabel *fps;
	QLabel *renderTime;
	QLabel *missedFrames;
	QTimer *timer;
	uint32_t firstTotal = 0;
	uint32_t firstLagged = 0;
};
