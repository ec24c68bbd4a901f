#pragma once

#include <zoz.h>
#include <zoz-video.h>

#include <QColor>
#include <QWidget>

class QScreen;

/* A native child window the engine presents a display into: the widget's X11 window under xcb, an off-screen buffer
 * otherwise. It draws nothing itself; users add draw callbacks when DisplayCreated fires. */
class ZOZQTDisplay : public QWidget {
	Q_OBJECT
	Q_PROPERTY(QColor displayBackgroundColor READ GetDisplayBackgroundColor WRITE SetDisplayBackgroundColor)

public:
	explicit ZOZQTDisplay(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
	~ZOZQTDisplay() override;

	/* The engine display (borrowed), null before the native window is first exposed or after teardown. */
	zoz_display_t *GetDisplay() const { return display; }
	/* Creates the display once the native window is exposed; emits DisplayCreated on every attempt made. */
	void CreateDisplay();
	/* Destroys the display and keeps it from being created again (close sequence, surface destruction). */
	void DestroyDisplay();
	/* Whether the display was torn down for good. */
	bool IsDisplayDestroyed() const { return destroying; }

	/* Sets the clear colour in the engine's packed form (red in bits 0-7, green 8-15, blue 16-23, alpha 24-31),
	 * for the current display and any created later. */
	void SetDisplayBackgroundColor(uint32_t color);
	/* The clear colour as a QColor. */
	QColor GetDisplayBackgroundColor() const;
	/* Sets the clear colour from a QColor (style sheets write it through the property). */
	void SetDisplayBackgroundColor(const QColor &color);

	QPaintEngine *paintEngine() const override;

signals:
	void DisplayCreated(ZOZQTDisplay *window);
	void DisplayResized();

protected:
	void paintEvent(QPaintEvent *event) override;
	void resizeEvent(QResizeEvent *event) override;
	void moveEvent(QMoveEvent *event) override;

private:
	QSize PixelSize() const;
	void ResizeToPixelSize();
	void UpdateColorSpace();
	void FollowScreen(QScreen *screen);

	zoz_display_t *display = nullptr;
	bool destroying = false;
	uint32_t backgroundColor = 0xFF4C4C4C;

	QObject *surfaceFilter = nullptr;
	QMetaObject::Connection screenConnection;
};
