/*
 * Shows a live picture of one source in a dialog and passes the mouse, wheel, focus and key events
 * of that picture to the source. Events reach the preview's event filter, which picks a handler by
 * type; the handler fills an interaction struct and sends it to the source. Pointer positions
 * first go from window units to display pixels and then through the fitted picture to source
 * pixels. The draw callback and the signal handlers hold a raw pointer to the window. The callback
 * is added once the display exists and removed on close or destruction.
 */
#include "dialogs/ZOZBasicInteraction.hpp"

#include "app/ZOZApp.hpp"
#include "dialogs/source-preview.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/message-boxes.hpp"
#include "components/ZOZQTDisplay.hpp"
#include "util/global-ini-keys.hpp"

#include <zoz-source.h>
#include <util/base.h>
#include <util/config-file.h>

#include <QCloseEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>

// Undoes the preview's fit: subtracts the margin on the one axis that has it, then divides by the
// scale. With fit.x 100 and scale 0.5, display point (300, 50) becomes source point (400, 100).
// The outputs are written even when the result is false, and both edges count as inside.
bool MapDisplayToSource(int x, int y, int displayCX, int displayCY, uint32_t sourceCX, uint32_t sourceCY, int &sourceX,
			int &sourceY)
{
	// A source may report a size of 0; raising it to 1 keeps zero out of the fit and the divisions
	// by its scale.
	sourceCX = std::max(sourceCX, 1u);
	sourceCY = std::max(sourceCY, 1u);
	SourcePreviewFit fit = FitSourcePreview(sourceCX, sourceCY, displayCX, displayCY);
	if (fit.x > 0) {
		sourceX = int(float(x - fit.x) / fit.scale);
		sourceY = int(float(y) / fit.scale);
	} else {
		sourceX = int(float(x) / fit.scale);
		sourceY = int(float(y - fit.y) / fit.scale);
	}
	return sourceX >= 0 && sourceX <= int(sourceCX) && sourceY >= 0 && sourceY <= int(sourceCY);
}

ZOZBasicInteraction::ZOZBasicInteraction(QWidget *parent, ZOZSource source_)
    : QDialog(parent), source(std::move(source_))
{
	signal_handler_t *handler = zoz_source_get_signal_handler(source);
	signals_.push_back(std::make_unique<ZOZSignal>(
		handler, "remove",
		[](void *data, calldata_t *) {
			// AutoConnection calls directly on the window's own thread and queues from any other,
			// so the widget is only touched on its thread.
			QMetaObject::invokeMethod(static_cast<ZOZBasicInteraction *>(data), "close",
						  Qt::AutoConnection);
		},
		this));
	signals_.push_back(std::make_unique<ZOZSignal>(
		handler, "rename",
		[](void *data, calldata_t *params) {
			// The title is built as a QString here, so a queued call carries its own copy and
			// doesn't depend on the signal's parameters.
			QString title = QTStr("Basic.InteractionWindow")
						.arg(QString::fromUtf8(calldata_string(params, "new_name")));
			QMetaObject::invokeMethod(static_cast<ZOZBasicInteraction *>(data), "setWindowTitle",
						  Qt::AutoConnection, Q_ARG(QString, title));
		},
		this));

	eventFilter.reset(BuildEventFilter());

	config_t *global = App()->GetGlobalConfig();
	// Without a global config both sizes are 0, which fails the size test below and keeps the
	// default.
	int cx = global ? (int)cfg::get_int(global, global_ini::InteractionWindow::cx) : 0;
	int cy = global ? (int)cfg::get_int(global, global_ini::InteractionWindow::cy) : 0;

	setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
	setObjectName(QStringLiteral("ZOZBasicInteraction"));
	resize(664, 562);
	setSizeGripEnabled(true);
	auto *layout = new QVBoxLayout(this);
	layout->setObjectName(QStringLiteral("verticalLayout"));
	preview = new ZOZQTDisplay(this);
	preview->setObjectName(QStringLiteral("preview"));
	preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
	preview->setMinimumSize(20, 20);
	layout->addWidget(preview);

	// Without tracking, Qt reports moves only while a button is held, and the source would get no
	// hover. The strong focus policy lets a click or Tab bring key events here.
	preview->setMouseTracking(true);
	preview->setFocusPolicy(Qt::StrongFocus);
	preview->installEventFilter(eventFilter.get());

	// Both sides must exceed 400: a stored 800 x 400 is ignored and the window stays at 664 x 562.
	if (cx > 400 && cy > 400)
		resize(cx, cy);

	const char *name = zoz_source_get_name(source);
	setWindowTitle(QTStr("Basic.InteractionWindow").arg(QString::fromUtf8(name ? name : "")));

	// The draw callback needs the display itself, so it is added when the preview announces that
	// it was created.
	connect(preview, &ZOZQTDisplay::DisplayCreated, this, [this](ZOZQTDisplay *display) {
		zoz_display_add_draw_callback(display->GetDisplay(), DrawPreview, this);
	});
}

ZOZBasicInteraction::~ZOZBasicInteraction()
{
	// Covers a window destroyed without an accepted close; the callback must not keep a pointer to
	// a dead window.
	if (preview->GetDisplay())
		zoz_display_remove_draw_callback(preview->GetDisplay(), DrawPreview, this);
	// The preview is a child widget, deleted only after this body by the base class, so it lets go
	// of the filter before the filter is freed.
	preview->removeEventFilter(eventFilter.get());
	eventFilter.reset();
	signals_.clear();
}

void ZOZBasicInteraction::closeEvent(QCloseEvent *event)
{
	QDialog::closeEvent(event);
	// A refused close leaves the window open, so it must keep its draw callback.
	if (!event->isAccepted())
		return;
	if (config_t *global = App()->GetGlobalConfig()) {
		cfg::set_int(global, global_ini::InteractionWindow::cx, width());
		cfg::set_int(global, global_ini::InteractionWindow::cy, height());
	}
	if (preview->GetDisplay())
		zoz_display_remove_draw_callback(preview->GetDisplay(), DrawPreview, this);
}

void ZOZBasicInteraction::DrawPreview(void *data, uint32_t cx, uint32_t cy)
{
	auto *window = static_cast<ZOZBasicInteraction *>(data);
	RenderSourcePreview(window->source, cx, cy, true);
}

// The caller owns the returned filter. Its result follows Qt's convention: true consumes the
// event, false lets the preview handle it.
ZOZEventFilter *ZOZBasicInteraction::BuildEventFilter()
{
	return new ZOZEventFilter([this](QObject *, QEvent *event) {
		switch (event->type()) {
		case QEvent::MouseButtonPress:
		case QEvent::MouseButtonRelease:
		case QEvent::MouseButtonDblClick:
			return HandleMouseClickEvent(static_cast<QMouseEvent *>(event));
		case QEvent::MouseMove:
		// Enter shares the move path, so the source learns the pointer position again after a
		// leave; both event classes derive from QSinglePointEvent.
		case QEvent::Enter:
			return HandleMouseMoveEvent(static_cast<QSinglePointEvent *>(event));
		case QEvent::Leave:
			return HandleMouseLeaveEvent();
		case QEvent::Wheel:
			return HandleMouseWheelEvent(static_cast<QWheelEvent *>(event));
		case QEvent::FocusIn:
		case QEvent::FocusOut:
			return HandleFocusEvent(static_cast<QFocusEvent *>(event));
		case QEvent::KeyPress:
		case QEvent::KeyRelease:
			return HandleKeyEvent(static_cast<QKeyEvent *>(event));
		default:
			return false;
		}
	});
}

/* Interaction flags of the held keyboard modifiers (Meta, caps lock and num lock pass nothing). */
static uint32_t TranslateQtKeyboardModifiers(Qt::KeyboardModifiers modifiers)
{
	uint32_t flags = 0;
	if (modifiers & Qt::ShiftModifier)
		flags |= INTERACT_SHIFT_KEY;
	if (modifiers & Qt::ControlModifier)
		flags |= INTERACT_CONTROL_KEY;
	if (modifiers & Qt::AltModifier)
		flags |= INTERACT_ALT_KEY;
	return flags;
}

static uint32_t TranslateQtMouseButtons(Qt::MouseButtons buttons)
{
	uint32_t flags = 0;
	if (buttons & Qt::LeftButton)
		flags |= INTERACT_MOUSE_LEFT;
	if (buttons & Qt::MiddleButton)
		flags |= INTERACT_MOUSE_MIDDLE;
	if (buttons & Qt::RightButton)
		flags |= INTERACT_MOUSE_RIGHT;
	return flags;
}

bool ZOZBasicInteraction::GetSourceRelativeXY(int mouseX, int mouseY, int &x, int &y)
{
	// The native handle can be null before the window is created; the widget's own ratio then
	// stands in.
	QWindow *handle = window()->windowHandle();
	float pixelRatio = handle ? float(handle->devicePixelRatio()) : float(devicePixelRatioF());
	// Qt gives logical units while the fit works in physical pixels: at ratio 1.5, position 101
	// becomes 152 and a width of 800 becomes 1200.
	int scaledX = int(std::lround(float(mouseX) * pixelRatio));
	int scaledY = int(std::lround(float(mouseY) * pixelRatio));
	qreal displayRatio = preview->devicePixelRatioF();
	int displayCX = int(std::lround(preview->width() * displayRatio));
	int displayCY = int(std::lround(preview->height() * displayRatio));
	return MapDisplayToSource(scaledX, scaledY, displayCX, displayCY, zoz_source_get_width(source),
				  zoz_source_get_height(source), x, y);
}

bool ZOZBasicInteraction::HandleMouseClickEvent(QMouseEvent *event)
{
	bool mouseUp = event->type() == QEvent::MouseButtonRelease;
	// Qt delivers the second press of a double click as this type, so it is sent as a press with
	// count 2; each release has count 1.
	uint32_t clickCount = event->type() == QEvent::MouseButtonDblClick ? 2 : 1;

	zoz_mouse_event mouseEvent = {};
	// On a release, Qt's buttons() no longer includes the button just let go, so its flag is
	// absent.
	mouseEvent.modifiers =
		TranslateQtKeyboardModifiers(event->modifiers()) | TranslateQtMouseButtons(event->buttons());

	int32_t button;
	switch (event->button()) {
	case Qt::LeftButton:
		button = MOUSE_LEFT;
		break;
	case Qt::MiddleButton:
		button = MOUSE_MIDDLE;
		break;
	case Qt::RightButton:
		button = MOUSE_RIGHT;
		break;
	default:
		blog(LOG_WARNING, "unknown button type %d", int(event->button()));
		return false;
	}

	QPoint pos = event->position().toPoint();
	bool inside = GetSourceRelativeXY(pos.x(), pos.y(), mouseEvent.x, mouseEvent.y);
	// A press outside the picture is dropped, but a release is sent from anywhere, so a drag that
	// ends outside doesn't leave the source with a held button.
	if (mouseUp || inside)
		zoz_source_send_mouse_click(source, &mouseEvent, button, mouseUp, clickCount);
	return true;
}

bool ZOZBasicInteraction::HandleMouseMoveEvent(QSinglePointEvent *event)
{
	zoz_mouse_event mouseEvent = {};
	mouseEvent.modifiers =
		TranslateQtKeyboardModifiers(event->modifiers()) | TranslateQtMouseButtons(event->buttons());
	QPoint pos = event->position().toPoint();
	bool inside = GetSourceRelativeXY(pos.x(), pos.y(), mouseEvent.x, mouseEvent.y);
	// A position outside the picture is reported as a leave, though the pointer may still be over
	// the preview's margin.
	zoz_source_send_mouse_move(source, &mouseEvent, !inside);
	return true;
}

bool ZOZBasicInteraction::HandleMouseLeaveEvent()
{
	zoz_mouse_event mouseEvent = {};
	zoz_source_send_mouse_move(source, &mouseEvent, true);
	return true;
}

bool ZOZBasicInteraction::HandleMouseWheelEvent(QWheelEvent *event)
{
	zoz_mouse_event mouseEvent = {};
	mouseEvent.modifiers = TranslateQtKeyboardModifiers(event->modifiers());

	int xDelta = 0;
	int yDelta = 0;
	const QPoint angleDelta = event->angleDelta();
	// Pixel deltas win when the device supplies them, but the angle delta still picks the axis.
	// Only one axis is sent, horizontal first: an angle of (120, -120) without pixels gives xDelta
	// 120 and yDelta 0.
	if (!event->pixelDelta().isNull()) {
		if (angleDelta.x())
			xDelta = event->pixelDelta().x();
		else
			yDelta = event->pixelDelta().y();
	} else {
		if (angleDelta.x())
			xDelta = angleDelta.x();
		else
			yDelta = angleDelta.y();
	}

	const QPointF position = event->position();
	if (GetSourceRelativeXY(int(position.x()), int(position.y()), mouseEvent.x, mouseEvent.y))
		zoz_source_send_mouse_wheel(source, &mouseEvent, xDelta, yDelta);
	return true;
}

bool ZOZBasicInteraction::HandleFocusEvent(QFocusEvent *event)
{
	zoz_source_send_focus(source, event->gotFocus());
	return true;
}

bool ZOZBasicInteraction::HandleKeyEvent(QKeyEvent *event)
{
	// Must stay alive until the send below, since the event struct only points into it. Keys
	// without text give an empty string, not null.
	QByteArray text = event->text().toUtf8();
	zoz_key_event keyEvent = {};
	keyEvent.modifiers = TranslateQtKeyboardModifiers(event->modifiers());
	if (event->modifiers() & Qt::KeypadModifier)
		keyEvent.modifiers |= INTERACT_IS_KEY_PAD;
	keyEvent.text = text.data();
	/* The X11 state, keycode and keysym, which the interactive sources read on this platform. */
	keyEvent.native_modifiers = event->nativeModifiers();
	keyEvent.native_scancode = event->nativeScanCode();
	keyEvent.native_vkey = event->nativeVirtualKey();
	zoz_source_send_key_click(source, &keyEvent, event->type() == QEvent::KeyRelease);
	return true;
}
