#pragma once

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <array>

class QPainter;

/* A spinning busy indicator: twelve capsules turning by 30 degrees every 50 ms while animated. As a see-through
 * window it is shaped to the capsules it paints, and where no compositing manager blends it over the page below, it
 * paints that page itself under them: no box shows around them, and the faint ones fade into the page. */
class QProgressIndicator : public QWidget {
	Q_OBJECT
	Q_PROPERTY(int delay READ animationDelay WRITE setAnimationDelay)
	Q_PROPERTY(bool displayedWhenStopped READ isDisplayedWhenStopped WRITE setDisplayedWhenStopped)
	Q_PROPERTY(QColor color READ color WRITE setColor)

public:
	Q_INVOKABLE explicit QProgressIndicator(QWidget *parent = nullptr);

	bool isAnimated() const { return timerId != -1; }
	int angle() const { return angle_; }
	int animationDelay() const { return delay_; }
	bool isDisplayedWhenStopped() const { return displayedWhenStopped; }
	QColor color() const { return colors[0]; }

	QSize sizeHint() const override { return QSize(80, 80); }
	int heightForWidth(int width) const override { return width; }

public slots:
	/* Starts turning from angle 0; does nothing while already turning. */
	void startAnimation();
	/* Stops turning and repaints. */
	void stopAnimation();
	/* Stores the delay (reported only: the step stays 50 ms) and restarts a running turn. */
	void setAnimationDelay(int delay);
	/* Whether the capsules are drawn while stopped. */
	void setDisplayedWhenStopped(bool state);
	/* Replaces the colour of the leading capsule. */
	void setColor(const QColor &color);

protected:
	void timerEvent(QTimerEvent *event) override;
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void moveEvent(QMoveEvent *event) override;
	void showEvent(QShowEvent *event) override;

private:
	/* Shapes the window to the new picture and repaints. */
	void redraw();
	/* Cuts the window down to the pixels the capsules cover now. */
	void reshape();
	void paintCapsules(QPainter &painter) const;
	/* Keeps a picture of the page under the window where nothing blends the window over it. */
	void takeBackdrop();

	QPixmap backdrop;
	int angle_ = 0;
	int timerId = -1;
	int delay_ = 40;
	bool displayedWhenStopped = false;
	std::array<QColor, 12> colors;
};
