#include "components/ZOZQTDisplay.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

/* Tears the display down before the native surface it presents into goes away; the widget never makes another. */
class SurfaceEventFilter : public QObject {
public:
	explicit SurfaceEventFilter(ZOZQTDisplay *display_) : QObject(display_), display(display_) {}

protected:
	bool eventFilter(QObject *watched, QEvent *event) override
	{
		bool result = QObject::eventFilter(watched, event);
		if (event->type() == QEvent::PlatformSurface &&
		    static_cast<QPlatformSurfaceEvent *>(event)->surfaceEventType() ==
			    QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
			display->DestroyDisplay();
		return result;
	}

private:
	ZOZQTDisplay *display;
};

bool PresentsIntoX11Window()
{
	return QGuiApplication::platformName() == QStringLiteral("xcb");
}

} // namespace

ZOZQTDisplay::ZOZQTDisplay(QWidget *parent, Qt::WindowFlags flags) : QWidget(parent, flags)
{
	setAttribute(Qt::WA_PaintOnScreen);
	setAttribute(Qt::WA_StaticContents);
	setAttribute(Qt::WA_NoSystemBackground);
	setAttribute(Qt::WA_OpaquePaintEvent);
	setAttribute(Qt::WA_DontCreateNativeAncestors);
	/* Makes the native window object (not yet its platform surface), so its signals can be followed now. */
	setAttribute(Qt::WA_NativeWindow);

	QWindow *window = windowHandle();
	connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
		if (!visible)
			return;
		if (display)
			ResizeToPixelSize();
		else
			CreateDisplay();
	});
	connect(window, &QWindow::screenChanged, this, [this](QScreen *screen) {
		CreateDisplay();
		ResizeToPixelSize();
		FollowScreen(screen);
	});
	FollowScreen(window->screen());

	surfaceFilter = new SurfaceEventFilter(this);
	window->installEventFilter(surfaceFilter);
}

ZOZQTDisplay::~ZOZQTDisplay()
{
	/* The native window outlives this part of the object: nothing it reports may reach it any more. */
	delete surfaceFilter;
	surfaceFilter = nullptr;
	disconnect(screenConnection);
	if (QWindow *window = windowHandle())
		window->disconnect(this);

	zoz_display_destroy(display);
	display = nullptr;
}

QSize ZOZQTDisplay::PixelSize() const
{
	/* std::round takes halves away from zero: 101 x 51 at a ratio of 1.5 is 152 x 77. */
	qreal ratio = devicePixelRatioF();
	return QSize((int)std::round(width() * ratio), (int)std::round(height() * ratio));
}

void ZOZQTDisplay::ResizeToPixelSize()
{
	if (!display)
		return;
	QSize size = PixelSize();
	if (size.width() > 0 && size.height() > 0)
		zoz_display_resize(display, (uint32_t)size.width(), (uint32_t)size.height());
}

void ZOZQTDisplay::UpdateColorSpace()
{
	if (display)
		zoz_display_update_color_space(display);
}

void ZOZQTDisplay::FollowScreen(QScreen *screen)
{
	/* X11 has no per-window display-change message: a change of the screen's mode reaches us as its geometry. */
	disconnect(screenConnection);
	screenConnection = {};
	if (screen)
		screenConnection = connect(screen, &QScreen::geometryChanged, this, [this]() { UpdateColorSpace(); });
}

void ZOZQTDisplay::CreateDisplay()
{
	QWindow *window = windowHandle();
	if (display || destroying || !window || !window->isExposed())
		return;

	QSize size = PixelSize();
	gs_init_data info = {};
	info.window.id = PresentsIntoX11Window() ? (uint32_t)winId() : 0;
	info.cx = (uint32_t)std::max(size.width(), 0);
	info.cy = (uint32_t)std::max(size.height(), 0);
	info.num_backbuffers = 0;
	info.format = GS_BGRA;
	info.zsformat = GS_ZS_NONE;

	display = zoz_display_create(&info, backgroundColor);
	/* Also on failure: receivers accept a widget without a display, and the next event tries again. */
	emit DisplayCreated(this);
}

void ZOZQTDisplay::DestroyDisplay()
{
	zoz_display_destroy(display);
	display = nullptr;
	destroying = true;
}

void ZOZQTDisplay::SetDisplayBackgroundColor(uint32_t color)
{
	if (color == backgroundColor)
		return;
	backgroundColor = color;
	if (display)
		zoz_display_set_background_color(display, color);
}

QColor ZOZQTDisplay::GetDisplayBackgroundColor() const
{
	return QColor(backgroundColor & 0xFF, (backgroundColor >> 8) & 0xFF, (backgroundColor >> 16) & 0xFF,
		      (backgroundColor >> 24) & 0xFF);
}

void ZOZQTDisplay::SetDisplayBackgroundColor(const QColor &color)
{
	SetDisplayBackgroundColor((uint32_t)color.red() | ((uint32_t)color.green() << 8) |
				  ((uint32_t)color.blue() << 16) | ((uint32_t)color.alpha() << 24));
}

QPaintEngine *ZOZQTDisplay::paintEngine() const
{
	return nullptr;
}

void ZOZQTDisplay::paintEvent(QPaintEvent *event)
{
	CreateDisplay();
	QWidget::paintEvent(event);
}

void ZOZQTDisplay::resizeEvent(QResizeEvent *event)
{
	QWidget::resizeEvent(event);
	CreateDisplay();
	if (isVisible())
		ResizeToPixelSize();
	emit DisplayResized();
}

void ZOZQTDisplay::moveEvent(QMoveEvent *event)
{
	QWidget::moveEvent(event);
	UpdateColorSpace();
}
