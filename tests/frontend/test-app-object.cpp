/*
 * Exercises the application object and its helpers: handing tasks to the UI thread, counting sleep
 * inhibitors, turning key and mouse events into hotkeys, pinning windows on top, and starting the
 * engine. The shortcut tests share a fixture that replaces the hotkey injector with Record, which
 * appends to the global list injected; a test sends events straight to the filter and then
 * compares that list. The application object outlives each test, so what a test changes in it has
 * to be put back.
 */
#include "app-test-util.hpp"

#include "app/ZOZApp.hpp"
#include "util/ZOZEventFilter.hpp"
#include "util/window-helpers.hpp"

#include <zoz.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QThread>
#include <QVBoxLayout>

#include <atomic>
#include <thread>
#include <tuple>

TEST(UITaskHandler, WaitingCallerResumesAfterTheTaskRanOnTheUIThread)
{
	struct Probe {
		QThread *ranOn = nullptr;
		std::atomic<bool> ran = false;
	} probe;
	auto task = [](void *param) {
		Probe *p = static_cast<Probe *>(param);
		p->ranOn = QThread::currentThread();
		p->ran = true;
	};

	std::atomic<bool> sawItRun = false;
	std::atomic<bool> done = false;
	// The worker blocks inside UITaskHandler until the task has run, so reading ran right after
	// the call shows whether the wait was real.
	std::thread worker([&] {
		UITaskHandler(task, &probe, true);
		sawItRun = probe.ran.load();
		done = true;
	});
	// This thread must keep handling events, because the task is delivered to it; joining the
	// worker straight away would leave both threads waiting for each other.
	QDeadlineTimer deadline(10000);
	while (!done && !deadline.hasExpired())
		QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
	worker.join();

	EXPECT_TRUE(sawItRun);
	EXPECT_EQ(probe.ranOn, App()->thread());

	/* On the UI thread the task runs before the call returns, waiting or not. */
	for (bool wait : {true, false}) {
		Probe inline_;
		UITaskHandler(task, &inline_, wait);
		EXPECT_TRUE(inline_.ran) << wait;
	}
}

TEST(AppObject, SleepInhibitionCountsHolders)
{
	ZOZApp *app = App();
	ASSERT_EQ(app->SleepInhibitRefs(), 0u);
	app->IncrementSleepInhibition();
	app->IncrementSleepInhibition();
	EXPECT_EQ(app->SleepInhibitRefs(), 2u);
	// Two holders, three releases: the count goes 2, 1, 0 and stays 0. It is unsigned, so a plain
	// decrement would wrap to a huge value and the next increment would not give 1.
	app->DecrementSleepInhibition();
	app->DecrementSleepInhibition();
	app->DecrementSleepInhibition();
	EXPECT_EQ(app->SleepInhibitRefs(), 0u) << "an extra release must not wrap the count";
	app->IncrementSleepInhibition();
	EXPECT_EQ(app->SleepInhibitRefs(), 1u);
	app->DecrementSleepInhibition();
}

namespace {

struct Injected {
	uint32_t modifiers;
	int key;
	bool pressed;
	bool operator==(const Injected &o) const
	{
		return modifiers == o.modifiers && key == o.key && pressed == o.pressed;
	}
};

std::vector<Injected> injected;

void Record(zoz_key_combination_t combo, bool pressed)
{
	injected.push_back({combo.modifiers, (int)combo.key, pressed});
}

/* Routes the shortcut filter into a recorder, with the hotkey focus policy of the test. */
class ShortcutFilterTest : public testing::Test {
protected:
	// The scratch settings file is written before InitGlobalConfig, and the injector is swapped
	// before the filter exists, so the hotkeys of these tests land in the recorder.
	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		App()->UpdateHotkeyFocusSetting(false);
		injected.clear();
		SetHotkeyInjectFunc(Record);
		filter.reset(CreateShortcutFilter());
		widget.installEventFilter(filter.get());
		dialog.installEventFilter(filter.get());
	}
	// Undoes the process-wide changes: the injector, the stored focus policy, and the
	// application's own copy of it, which is refreshed once the stored value is gone.
	void TearDown() override
	{
		widget.removeEventFilter(filter.get());
		dialog.removeEventFilter(filter.get());
		SetHotkeyInjectFunc(nullptr);
		config_remove_value(App()->GetUserConfig(), "General", "HotkeyFocusType");
		App()->UpdateHotkeyFocusSetting(false);
	}

	// Returns the filter's verdict: true means consumed, false means the target would still get
	// the event. The cast calls the public QObject method, whatever access the filter class gives
	// its override.
	bool Key(QObject *target, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
		 bool autoRepeat = false)
	{
		QKeyEvent event(type, key, mods, QString(), autoRepeat);
		return static_cast<QObject *>(filter.get())->eventFilter(target, &event);
	}

	bool Mouse(QEvent::Type type, Qt::MouseButton button)
	{
		QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), button, button, Qt::NoModifier);
		return static_cast<QObject *>(filter.get())->eventFilter(&widget, &event);
	}

	ScratchConfig config;
	std::unique_ptr<ZOZEventFilter> filter;
	QWidget widget;
	QDialog dialog;
};

} // namespace

TEST_F(ShortcutFilterTest, KeysAndModifiersAreInjected)
{
	EXPECT_TRUE(Key(&widget, QEvent::KeyPress, Qt::Key_A));
	EXPECT_TRUE(Key(&widget, QEvent::KeyRelease, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier));
	EXPECT_TRUE(
		Key(&widget, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier));
	// Three records follow from four events: the repeat is swallowed but not injected, so holding
	// a key does not fire its hotkey again.
	EXPECT_TRUE(Key(&widget, QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, true)) << "auto-repeat is consumed";

	/* A modifier key alone is injected as key 0 (Qt reports the held modifiers without the one just pressed). */
	EXPECT_EQ(injected, std::vector<Injected>({{0, ZOZ_KEY_A, true},
						   {INTERACT_SHIFT_KEY | INTERACT_CONTROL_KEY, ZOZ_KEY_A, false},
						   {INTERACT_ALT_KEY | INTERACT_COMMAND_KEY, ZOZ_KEY_NONE, true}}));
}

TEST_F(ShortcutFilterTest, DialogsKeepTheirConfirmKeys)
{
	EXPECT_FALSE(Key(&dialog, QEvent::KeyPress, Qt::Key_Escape));
	EXPECT_FALSE(Key(&dialog, QEvent::KeyPress, Qt::Key_Return));
	// Only the press is left to the dialog. The release is consumed and injected, which is why the
	// first record below is a release without a press.
	EXPECT_TRUE(Key(&dialog, QEvent::KeyRelease, Qt::Key_Escape));
	EXPECT_TRUE(Key(&widget, QEvent::KeyPress, Qt::Key_Escape));
	EXPECT_EQ(injected, std::vector<Injected>({{0, ZOZ_KEY_ESCAPE, false}, {0, ZOZ_KEY_ESCAPE, true}}));
}

TEST_F(ShortcutFilterTest, MouseButtons)
{
	EXPECT_FALSE(Mouse(QEvent::MouseButtonPress, Qt::LeftButton));
	EXPECT_FALSE(Mouse(QEvent::MouseButtonPress, Qt::RightButton));
	EXPECT_TRUE(Mouse(QEvent::MouseButtonPress, Qt::MiddleButton));
	EXPECT_TRUE(Mouse(QEvent::MouseButtonRelease, Qt::BackButton));
	EXPECT_TRUE(Mouse(QEvent::MouseButtonPress, Qt::ExtraButton24));
	// Left and right clicks pass through unrecorded. BackButton is Qt's first extra button and
	// maps to 436, so the 24th maps to 436 + 23 = 459.
	EXPECT_EQ(injected, std::vector<Injected>({{0, 435, true}, {0, 436, false}, {0, 459, true}}));
	EXPECT_EQ(ZOZ_KEY_MOUSE3, 435);
}

TEST_F(ShortcutFilterTest, HotkeysDisabledInFocus)
{
	config_set_string(App()->GetUserConfig(), "General", "HotkeyFocusType", "disablehotkeysinfocus");
	App()->UpdateHotkeyFocusSetting(false);
	ASSERT_FALSE(App()->HotkeysEnabledInFocus());
	ASSERT_TRUE(App()->HotkeysEnabledOutOfFocus());

	// With in-focus hotkeys off, keys are still consumed but nothing is injected; the dialog's
	// Return and the left click pass as before.
	EXPECT_TRUE(Key(&widget, QEvent::KeyPress, Qt::Key_A));
	EXPECT_TRUE(Key(&widget, QEvent::KeyPress, Qt::Key_Return));
	EXPECT_FALSE(Key(&dialog, QEvent::KeyPress, Qt::Key_Return));
	EXPECT_TRUE(Mouse(QEvent::MouseButtonPress, Qt::MiddleButton));
	EXPECT_FALSE(Mouse(QEvent::MouseButtonPress, Qt::LeftButton));
	EXPECT_TRUE(injected.empty());
}

TEST_F(ShortcutFilterTest, FocusPolicyTable)
{
	// The stored value is matched without regard to case, and an unknown one leaves hotkeys on in
	// both states.
	struct Case {
		const char *value;
		bool inFocus, outOfFocus;
	} cases[] = {
		{"NeverDisableHotkeys", true, true},
		{"DisableHotkeysInFocus", false, true},
		{"DISABLEHOTKEYSOUTOFFOCUS", true, false},
		{"something else", true, true},
	};
	for (const Case &c : cases) {
		config_set_string(App()->GetUserConfig(), "General", "HotkeyFocusType", c.value);
		App()->UpdateHotkeyFocusSetting(true);
		EXPECT_EQ(App()->HotkeysEnabledInFocus(), c.inFocus) << c.value;
		EXPECT_EQ(App()->HotkeysEnabledOutOfFocus(), c.outOfFocus) << c.value;
	}
	// The last table row left both flags true, so both turning false is the work of this call.
	App()->SuspendFocusedHotkeys();
	EXPECT_FALSE(App()->HotkeysEnabledInFocus());
	EXPECT_FALSE(App()->HotkeysEnabledOutOfFocus());
}

TEST_F(ShortcutFilterTest, ControlVWithAnAddressOffersASource)
{
	QStringList offered;
	MainWindowHooks hooks;
	hooks.addUrlSource = [&](const QString &url) { offered.append(url); };
	SetMainWindowHooks(hooks);

	QWidget mainWindow;
	QVBoxLayout layout(&mainWindow);
	QLineEdit *edit = new QLineEdit(&mainWindow);
	layout.addWidget(edit);
	App()->SetWindows(nullptr, &mainWindow);
	mainWindow.show();
	QApplication::setActiveWindow(&mainWindow);

	// The blanks and newline around the address are trimmed before it is offered.
	QGuiApplication::clipboard()->setText(QStringLiteral("  https://example.com/page \n"));
	mainWindow.setFocus();
	EXPECT_TRUE(Key(&mainWindow, QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
	EXPECT_EQ(offered, QStringList({"https://example.com/page"}));

	edit->setFocus();
	ASSERT_EQ(QApplication::focusWidget(), edit);
	Key(&mainWindow, QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
	EXPECT_EQ(offered.size(), 1) << "pasting into a text field adds no source";

	mainWindow.setFocus();
	QGuiApplication::clipboard()->setText(QStringLiteral("file:///etc/passwd"));
	Key(&mainWindow, QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
	Key(&mainWindow, QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
	EXPECT_EQ(offered.size(), 1);

	// The application and the hooks still point at this test's local window and list, so both are
	// cleared before those are destroyed.
	App()->SetWindows(nullptr, nullptr);
	SetMainWindowHooks({});
}

// Changing window flags hides a visible Qt widget, so the helper has to show it again, but only if
// it was visible before.
TEST(AppObject, AlwaysOnTopKeepsThePlace)
{
	QWidget window;
	window.setGeometry(40, 50, 300, 200);
	window.show();
	SetWindowAlwaysOnTop(&window, true);
	EXPECT_TRUE(IsWindowAlwaysOnTop(&window));
	EXPECT_TRUE(window.isVisible());
	EXPECT_EQ(window.geometry().size(), QSize(300, 200));
	SetWindowAlwaysOnTop(&window, false);
	EXPECT_FALSE(IsWindowAlwaysOnTop(&window));
	EXPECT_TRUE(window.isVisible());

	QWidget hidden;
	SetWindowAlwaysOnTop(&hidden, true);
	EXPECT_TRUE(IsWindowAlwaysOnTop(&hidden));
	EXPECT_FALSE(hidden.isVisible()) << "a hidden window is not shown by the change";
}

TEST(AppObject, EngineStartsAndLogsItsEnvironment)
{
	ScratchConfig config;
	// The engine starts in a child process, so this process stays without one. _exit does not
	// flush stdio, hence the fflush before it, and the pattern is matched against the child's
	// stderr.
	EXPECT_EXIT(
		{
			App()->AppInit();
			bool started = App()->ZOZInit();
			zoz_data_t *priv = zoz_get_private_data();
			bool hwAccel = priv && zoz_data_get_bool(priv, "BrowserHWAccel");
			zoz_data_release(priv);
			fflush(stderr);
			_exit(started && hwAccel ? 0 : 1);
		},
		testing::ExitedWithCode(0), "Qt Version: [0-9.]+ \\(runtime\\), " QT_VERSION_STR " \\(compiled\\)");
}
