/*
 * Ties an engine display to the life of a Qt widget. Show, paint and resize events all try
 * CreateDisplay, which does nothing until the widget is visible with a nonzero size and nothing
 * once a display exists. DisplayCreated tells users to attach their drawing, again after each
 * rebuild. DestroyDisplay is final.
 */
#include "ZOZQTDisplay.hpp"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWindow>

#include <cmath>

ZOZQTDisplay::ZOZQTDisplay(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
	if (PresentsNatively()) {
		/* The engine writes the pixels straight into this widget's own X11 window. */
		setAttribute(Qt::WA_NativeWindow);
		setAttribute(Qt::WA_PaintOnScreen);
		setAttribute(Qt::WA_NoSystemBackground);
		setAttribute(Qt::WA_OpaquePaintEvent);
		setAttribute(Qt::WA_DontCreateNativeAncestors);
	}
}

ZOZQTDisplay::~ZOZQTDisplay()
{
	zoz_display_destroy(display);
	display = nullptr;
}

bool ZOZQTDisplay::PresentsNatively() const
{
	// "xcb" is Qt's X11 platform; on others the display is created with window id 0.
	return QGuiApplication::platformName() == QStringLiteral("xcb");
}

QSize ZOZQTDisplay::PixelSize() const
{
	qreal ratio = devicePixelRatioF();
	// The engine needs device pixels: a width of 333 at ratio 1.5 is 499.5 and rounds to 500.
	return QSize((int)std::lround(width() * ratio), (int)std::lround(height() * ratio));
}

void ZOZQTDisplay::CreateDisplay()
{
	if (display || destroyed || !isVisible())
		return;
	QSize size = PixelSize();
	if (size.width() <= 0 || size.height() <= 0)
		return;

	gs_init_data info = {};
	info.window.id = PresentsNatively() ? (uint32_t)winId() : 0;
	info.cx = (uint32_t)size.width();
	info.cy = (uint32_t)size.height();
	info.num_backbuffers = 0;
	info.format = GS_BGRA;
	info.zsformat = GS_ZS_NONE;

	display = zoz_display_create(&info, backgroundColor);
	if (display)
		emit DisplayCreated(this);
}

void ZOZQTDisplay::DestroyDisplay()
{
	zoz_display_destroy(display);
	display = nullptr;
	// Keeps later show, paint or resize events from creating the display again.
	destroyed = true;
}

void ZOZQTDisplay::SetDisplayBackgroundColor(uint32_t color)
{
	backgroundColor = color;
	if (display)
		zoz_display_set_background_color(display, color);
}

QPaintEngine *ZOZQTDisplay::paintEngine() const
{
	// With WA_PaintOnScreen, a null engine keeps Qt from painting over the engine's pixels.
	return PresentsNatively() ? nullptr : QWidget::paintEngine();
}

void ZOZQTDisplay::paintEvent(QPaintEvent *event)
{
	if (!PresentsNatively())
		QWidget::paintEvent(event);
	CreateDisplay();
}

void ZOZQTDisplay::showEvent(QShowEvent *event)
{
	QWidget::showEvent(event);
	CreateDisplay();
}

void ZOZQTDisplay::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	CreateDisplay();
	if (display) {
		QSize size = PixelSize();
		if (size.width() > 0 && size.height() > 0)
			zoz_display_resize(display, (uint32_t)size.width(), (uint32_t)size.height());
	}
	emit DisplayResized();
}

void ZOZQTDisplay::moveEvent(QMoveEvent *event)
{
	QWidget::moveEvent(event);
	if (display)
		zoz_display_update_color_space(display);
}

bool ZOZQTDisplay::event(QEvent *event)
{
	/* Re-parenting gives the widget a new native window: present into the new one. */
	if (event->type() == QEvent::WinIdChange && display && PresentsNatively()) {
		zoz_display_destroy(display);
		// Cleared first, because CreateDisplay returns early while a display is set.
		display = nullptr;
		CreateDisplay();
	}
	return QWidget::event(event);
}
