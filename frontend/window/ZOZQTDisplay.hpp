#pragma once

#include <zoz.h>
#include <zoz-video.h>

#include <QWidget>

/* A widget the engine presents a display into: the widget's X11 window under xcb, an off-screen buffer otherwise. */
class ZOZQTDisplay : public QWidget {
	Q_OBJECT

public:
	explicit ZOZQTDisplay(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
	~ZOZQTDisplay() override;

	/* The engine display (borrowed), null before the widget is first shown or after DestroyDisplay. */
	zoz_display_t *GetDisplay() const { return display; }
	/* Creates the display when the widget is visible and has a size; emits DisplayCreated once per display. */
	void CreateDisplay();
	/* Destroys the display and keeps it from being created again (close sequence). */
	void DestroyDisplay();
	bool IsDisplayDestroyed() const { return destroyed; }
	void SetDisplayBackgroundColor(uint32_t color);

	QPaintEngine *paintEngine() const override;

signals:
	void DisplayCreated(ZOZQTDisplay *window);
	void DisplayResized();

protected:
	void paintEvent(QPaintEvent *event) override;
	void showEvent(QShowEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void moveEvent(QMoveEvent *event) override;
	bool event(QEvent *event) override;

private:
	bool PresentsNatively() const;
	QSize PixelSize() const;

	zoz_display_t *display = nullptr;
	bool destroyed = false;
	uint32_t backgroundColor = 0x4c4c4c;
};
