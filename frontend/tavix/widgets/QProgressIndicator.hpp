#pragma once

#include <QWidget>

/* A spinning busy indicator: twelve spokes turning by 30 degrees every 50 ms while animated. */
class QProgressIndicator : public QWidget {
	Q_OBJECT

public:
	explicit QProgressIndicator(QWidget *parent = nullptr);

	bool isAnimated() const { return timerId != -1; }
	int angle() const { return angle_; }

	QSize sizeHint() const override { return QSize(32, 32); }

public slots:
	/* Starts turning from angle 0; does nothing while already turning. */
	void startAnimation();
	/* Stops turning and repaints. */
	void stopAnimation();

protected:
	void timerEvent(QTimerEvent *event) override;
	void paintEvent(QPaintEvent *event) override;

private:
	int angle_ = 0;
	int timerId = -1;
};
