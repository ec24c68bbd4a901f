/*
 * Turns Qt key and mouse button events into hotkey events for the engine. The filter made by
 * CreateShortcutFilter hands button events to FilterMouse and key events to FilterKey. Both
 * translate the modifiers and the key, then call Inject, which passes the result to a replaceable
 * function or straight to the engine. The bool they return is the filter's answer: in Qt's
 * convention true means the event goes no further.
 */
#include "ZOZApp.hpp"

#include "util/ZOZEventFilter.hpp"

#include <zoz-hotkey.h>

#include <QClipboard>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>

static void (*injectFunc)(zoz_key_combination_t, bool) = nullptr;

void SetHotkeyInjectFunc(void (*inject)(zoz_key_combination_t combination, bool pressed))
{
	injectFunc = inject;
}

static void Inject(uint32_t modifiers, int key, bool pressed)
{
	zoz_key_combination_t combo;
	combo.modifiers = modifiers;
	combo.key = (zoz_key_t)key;
	if (injectFunc)
		injectFunc(combo, pressed);
	else
		zoz_hotkey_inject_event(combo, pressed);
}

uint32_t TranslateQtKeyboardEventModifiers(Qt::KeyboardModifiers mods)
{
	uint32_t result = 0;
	if (mods & Qt::ShiftModifier)
		result |= INTERACT_SHIFT_KEY;
	if (mods & Qt::ControlModifier)
		result |= INTERACT_CONTROL_KEY;
	if (mods & Qt::AltModifier)
		result |= INTERACT_ALT_KEY;
	if (mods & Qt::MetaModifier)
		result |= INTERACT_COMMAND_KEY;
	return result;
}

int MouseButtonHotkeyKey(Qt::MouseButton button)
{
	if (button == Qt::MiddleButton)
		return 435;

	/* Qt numbers extra buttons 1-24 as the single bits 0x8 .. 0x4000000. */
	uint32_t bits = (uint32_t)button;
	// A single bit is the only non-zero value for which bits & (bits - 1) is zero, so combined
	// buttons give 0, as do left and right, which lie below ExtraButton1.
	if (bits < Qt::ExtraButton1 || bits > Qt::ExtraButton24 || (bits & (bits - 1)))
		return 0;
	// ExtraButton1 is 0x8, bit 3, and gives 436, right after the middle button; ExtraButton24 is
	// bit 26 and gives 459.
	return 435 + (__builtin_ctz(bits) - 2);
}

/* The engine key of a key event: the X11 keysym when the platform gives one, else the Qt key (offscreen and
 * Wayland report no native key). */
static int EngineKeyOf(QKeyEvent *event)
{
	if (event->nativeVirtualKey())
		return zoz_key_from_virtual_key((int)event->nativeVirtualKey());

	int qtKey = event->key();
	// Keeps a keypad 5 apart from the 5 of the main row, which has the same Qt key code.
	if (event->modifiers() & Qt::KeypadModifier)
		qtKey |= Qt::KeypadModifier;
	return zoz_key_from_qt_key(qtKey);
}

static bool FilterMouse(QMouseEvent *event)
{
	ZOZApp *app = App();
	if (!app->HotkeysEnabledInFocus() && event->button() != Qt::LeftButton)
		return true;

	switch (event->button()) {
	case Qt::NoButton:
	case Qt::LeftButton:
	case Qt::RightButton:
	case Qt::AllButtons:
	case Qt::MouseButtonMask:
		return false;
	default:
		break;
	}

	Inject(TranslateQtKeyboardEventModifiers(event->modifiers()), MouseButtonHotkeyKey(event->button()),
	       event->type() == QEvent::MouseButtonPress);
	return true;
}

static void PasteUrlSource(QKeyEvent *event)
{
	// An exact match, so Ctrl+Shift+V adds no source.
	if (event->modifiers() != Qt::ControlModifier)
		return;

	QWidget *focus = QApplication::focusWidget();
	if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QTextEdit *>(focus) ||
	    qobject_cast<QPlainTextEdit *>(focus))
		return;

	QString text = QGuiApplication::clipboard()->text().trimmed();
	if (!text.startsWith(QLatin1String("http://")) && !text.startsWith(QLatin1String("https://")))
		return;

	const MainWindowHooks &hooks = GetMainWindowHooks();
	if (App()->GetMainWindow() && hooks.addUrlSource)
		hooks.addUrlSource(text);
}

static bool FilterKey(QObject *obj, QKeyEvent *event)
{
	ZOZApp *app = App();
	int k = event->key();
	bool confirmKey = k == Qt::Key_Enter || k == Qt::Key_Return || k == Qt::Key_Escape;

	// Enter, Return and Escape pass this gate so that a dialog can still receive them while
	// hotkeys are off in focus.
	if (!confirmKey && !app->HotkeysEnabledInFocus())
		return true;

	bool dialog = qobject_cast<QDialog *>(obj) != nullptr;
	int key = 0;

	switch (k) {
	case Qt::Key_Shift:
	case Qt::Key_Control:
	case Qt::Key_Meta:
	case Qt::Key_Alt:
		// The key stays 0, so a modifier pressed alone is injected as modifiers without a key.
		break;
	case Qt::Key_Enter:
	case Qt::Key_Return:
	case Qt::Key_Escape:
		if (dialog && event->type() == QEvent::KeyPress)
			return false;
		if (!app->HotkeysEnabledInFocus())
			return true;
		key = EngineKeyOf(event);
		break;
	case Qt::Key_V:
		PasteUrlSource(event);
		key = EngineKeyOf(event);
		break;
	default:
		key = EngineKeyOf(event);
		break;
	}

	// A held key injects one press, not one per repeat; the repeats are swallowed all the same.
	if (event->isAutoRepeat())
		return true;

	Inject(TranslateQtKeyboardEventModifiers(event->modifiers()), key, event->type() == QEvent::KeyPress);
	return true;
}

ZOZEventFilter *CreateShortcutFilter()
{
	return new ZOZEventFilter([](QObject *obj, QEvent *event) {
		switch (event->type()) {
		case QEvent::MouseButtonPress:
		case QEvent::MouseButtonRelease:
			return FilterMouse(static_cast<QMouseEvent *>(event));
		case QEvent::KeyPress:
		case QEvent::KeyRelease:
			return FilterKey(obj, static_cast<QKeyEvent *>(event));
		default:
			return false;
		}
	});
}
