/* The interaction window: position mapping onto a letterboxed source and the routing of mouse, wheel, key and focus
 * input to an interactive source registered here. */

#include "dialogs-fixture.hpp"

#include "dialogs/ZOZBasicInteraction.hpp"

#include <QTest>
#include <QWheelEvent>

using namespace dialogstest;

namespace {

// One record serves all kinds of event. Fields that a kind does not have keep their defaults, so
// `button` stays -1 for everything but clicks.
struct Received {
	std::string kind; /* "click", "move", "wheel", "focus", "key" */
	uint32_t modifiers = 0;
	int x = 0, y = 0;
	int button = -1;
	bool up = false; /* mouse up, mouse leave, key up or focus */
	uint32_t clicks = 0;
	int dx = 0, dy = 0;
	std::string text;
};

/* Events the interactive test source received, UI thread only. */
std::vector<Received> received;

uint32_t InteractiveWidth(void *)
{
	// With the display at 960x1080 this 1920x1080 source is drawn at half size, so display point
	// (480, 540) is source point (960, 540).
	return 1920;
}

uint32_t InteractiveHeight(void *)
{
	return 1080;
}

void MouseClick(void *, const zoz_mouse_event *event, int32_t type, bool up, uint32_t clicks)
{
	// The values are matched to the fields of Received by position, so changing the order of the
	// fields changes what is stored here.
	received.push_back({"click", event->modifiers, event->x, event->y, type, up, clicks});
}

void MouseMove(void *, const zoz_mouse_event *event, bool leave)
{
	Received r{"move", event->modifiers, event->x, event->y};
	r.up = leave;
	received.push_back(r);
}

void MouseWheel(void *, const zoz_mouse_event *event, int dx, int dy)
{
	Received r{"wheel", event->modifiers, event->x, event->y};
	r.dx = dx;
	r.dy = dy;
	received.push_back(r);
}

void Focus(void *, bool focus)
{
	Received r{"focus"};
	// `up` holds the focus state here: true when focus is gained, false when it is lost.
	r.up = focus;
	received.push_back(r);
}

void KeyClick(void *, const zoz_key_event *event, bool up)
{
	Received r{"key", event->modifiers};
	r.up = up;
	// The text pointer may be null, and a std::string must not be built from a null pointer.
	r.text = event->text ? event->text : "";
	received.push_back(r);
}

// Returns copies in order of arrival, so a result stays usable after `received` is cleared.
std::vector<Received> Of(const char *kind)
{
	std::vector<Received> found;
	for (const Received &r : received)
		if (r.kind == kind)
			found.push_back(r);
	return found;
}

} // namespace

TEST(InteractionMapping, LetterboxedPositionsMapToSourcePixels)
{
	struct Case {
		int x, y, displayCX, displayCY;
		uint32_t sourceCX, sourceCY;
		int sx, sy;
		bool inside;
	};
	// In the second case the scale is 0.5 and the bar is 270 high, so y 100 becomes (100 - 270) /
	// 0.5 = -340. The far edge still counts as inside: (960, 810) gives exactly (1920, 1080). In
	// the second group the scale is 1 with bars 100 wide, so x 50 becomes -50.
	const Case cases[] = {
		/* bars above and below: a 1920x1080 source in 960x1080 is drawn 960x540 from y 270 */
		{480, 540, 960, 1080, 1920, 1080, 960, 540, true},
		{480, 100, 960, 1080, 1920, 1080, 960, -340, false},
		{960, 810, 960, 1080, 1920, 1080, 1920, 1080, true},
		/* bars left and right */
		{50, 50, 400, 100, 200, 100, -50, 50, false},
		{100, 50, 400, 100, 200, 100, 0, 50, true},
		{300, 100, 400, 100, 200, 100, 200, 100, true},
		/* an empty source counts as one pixel */
		{0, 0, 100, 100, 0, 0, 0, 0, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " in " << c.displayCX << "x" << c.displayCY);
		int sx = 0, sy = 0;
		EXPECT_EQ(MapDisplayToSource(c.x, c.y, c.displayCX, c.displayCY, c.sourceCX, c.sourceCY, sx, sy),
			  c.inside);
		// The position is written even when it lies outside the source, because a button release
		// there is still passed on with it.
		EXPECT_EQ(sx, c.sx);
		EXPECT_EQ(sy, c.sy);
	}
}

class InteractionWindowTest : public DialogsTest {
protected:
	void RegisterTypes() override
	{
		DialogsTest::RegisterTypes();
		zoz_source_info info = dockstest::StandInType("test_interactive", ZOZ_SOURCE_TYPE_INPUT,
							      ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_INTERACTION);
		info.get_width = InteractiveWidth;
		info.get_height = InteractiveHeight;
		info.mouse_click = MouseClick;
		info.mouse_move = MouseMove;
		info.mouse_wheel = MouseWheel;
		info.focus = Focus;
		info.key_click = KeyClick;
		zoz_register_source(&info);
	}

	void SetUp() override
	{
		DialogsTest::SetUp();
		// The list is global and outlives each test, so records left by the test before are
		// dropped here.
		received.clear();
	}

	/* Opens the window on a new interactive source with its display 960x1080. */
	ZOZBasicInteraction *Open()
	{
		source = MakeSource("test_interactive", "Page");
		main->ShowInteractionWindow(source);
		auto *window = qobject_cast<ZOZBasicInteraction *>(main->interactionWindow.data());
		EXPECT_NE(window, nullptr);
		// EXPECT_NE does not stop the function, so a null window has to be turned back before it
		// is used.
		if (!window)
			return nullptr;
		// The fixed size makes the scale 0.5 with bars of 270 above and below, which the positions
		// in the tests depend on.
		window->Preview()->setFixedSize(960, 1080);
		window->adjustSize();
		Settle();
		EXPECT_EQ(window->Preview()->size(), QSize(960, 1080));
		// Showing and resizing the window may already have sent events to the source; the tests
		// count only their own.
		received.clear();
		return window;
	}

	ZOZSource source;
};

TEST_F(InteractionWindowTest, ClicksReachTheSourceInSourcePixels)
{
	ZOZBasicInteraction *window = Open();
	ASSERT_NE(window, nullptr);
	QWidget *display = window->Preview();
	EXPECT_EQ(window->windowTitle(), QTStr("Basic.InteractionWindow").arg("Page"));

	QTest::mousePress(display, Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier, QPoint(480, 540));
	// No button is held any more at the release, so the source gets modifiers of 0, whereas the
	// press carries Shift, Control and the left button.
	QTest::mouseRelease(display, Qt::LeftButton, Qt::NoModifier, QPoint(480, 540));
	QTest::mouseDClick(display, Qt::RightButton, Qt::NoModifier, QPoint(480, 540));
	/* outside the source: the press is dropped, the release still goes */
	QTest::mousePress(display, Qt::MiddleButton, Qt::NoModifier, QPoint(480, 100));
	// A source that saw a press inside its picture would otherwise never learn that the button
	// came up outside it.
	QTest::mouseRelease(display, Qt::MiddleButton, Qt::NoModifier, QPoint(480, 100));
	/* an unknown button is left to the display */
	QTest::mousePress(display, Qt::BackButton, Qt::NoModifier, QPoint(480, 540));

	std::vector<Received> clicks = Of("click");
	ASSERT_GE(clicks.size(), 4u);
	EXPECT_EQ(clicks[0].x, 960);
	EXPECT_EQ(clicks[0].y, 540);
	EXPECT_EQ(clicks[0].button, MOUSE_LEFT);
	EXPECT_FALSE(clicks[0].up);
	EXPECT_EQ(clicks[0].clicks, 1u);
	EXPECT_EQ(clicks[0].modifiers, INTERACT_SHIFT_KEY | INTERACT_CONTROL_KEY | INTERACT_MOUSE_LEFT);
	EXPECT_TRUE(clicks[1].up);
	EXPECT_EQ(clicks[1].modifiers, 0u);

	// QTest::mouseDClick also sends ordinary presses and releases, so the double click is found by
	// its count of 2 and not by its index.
	auto doubleClick = std::find_if(clicks.begin(), clicks.end(), [](const Received &r) { return r.clicks == 2; });
	ASSERT_NE(doubleClick, clicks.end());
	EXPECT_EQ(doubleClick->button, MOUSE_RIGHT);

	std::vector<Received> middle;
	for (const Received &r : clicks)
		if (r.button == MOUSE_MIDDLE)
			middle.push_back(r);
	// Only the release is there, with y -340 from the bar above the picture; the press at the same
	// point never arrived.
	ASSERT_EQ(middle.size(), 1u);
	EXPECT_TRUE(middle[0].up);
	EXPECT_EQ(middle[0].y, -340);
	window->close();
	Settle();
}

TEST_F(InteractionWindowTest, MovesWheelAndLeave)
{
	ZOZBasicInteraction *window = Open();
	ASSERT_NE(window, nullptr);
	QWidget *display = window->Preview();

	// The event is built by hand to set the held button apart from the one that caused it, which
	// is none for a move. sendEvent delivers it before returning, so no waiting is needed.
	QMouseEvent drag(QEvent::MouseMove, QPointF(480, 540), display->mapToGlobal(QPointF(480, 540)), Qt::NoButton,
			 Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
	QApplication::sendEvent(display, &drag);
	QMouseEvent outside(QEvent::MouseMove, QPointF(480, 10), display->mapToGlobal(QPointF(480, 10)), Qt::NoButton,
			    Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(display, &outside);
	QEvent leave(QEvent::Leave);
	QApplication::sendEvent(display, &leave);

	std::vector<Received> moves = Of("move");
	ASSERT_EQ(moves.size(), 3u);
	EXPECT_EQ(moves[0].modifiers, INTERACT_SHIFT_KEY | INTERACT_CONTROL_KEY | INTERACT_MOUSE_LEFT);
	EXPECT_EQ(moves[0].x, 960);
	EXPECT_FALSE(moves[0].up);
	// Moving into the bar, at y 10 of its 270, is reported as leaving the source and not dropped.
	// A real leave event gives position 0, 0 and no modifiers.
	EXPECT_TRUE(moves[1].up);
	EXPECT_TRUE(moves[2].up);
	EXPECT_EQ(moves[2].x, 0);
	EXPECT_EQ(moves[2].y, 0);
	EXPECT_EQ(moves[2].modifiers, 0u);

	struct Case {
		QPoint pixel, angle;
		int dx, dy;
	};
	// The pixel delta wins when there is one: 12 is reported although the angle is 120. With a
	// null pixel delta the angle is passed on as it is.
	const Case wheels[] = {
		{QPoint(0, 12), QPoint(0, 120), 0, 12},
		{QPoint(), QPoint(0, 120), 0, 120},
		{QPoint(), QPoint(-120, 0), -120, 0},
		{QPoint(7, 0), QPoint(60, 0), 7, 0},
	};
	for (const Case &c : wheels) {
		received.clear();
		QWheelEvent wheel(QPointF(480, 540), display->mapToGlobal(QPointF(480, 540)), c.pixel, c.angle,
				  Qt::NoButton, Qt::AltModifier, Qt::NoScrollPhase, false);
		QApplication::sendEvent(display, &wheel);
		std::vector<Received> got = Of("wheel");
		ASSERT_EQ(got.size(), 1u);
		EXPECT_EQ(got[0].dx, c.dx);
		EXPECT_EQ(got[0].dy, c.dy);
		EXPECT_EQ(got[0].modifiers, INTERACT_ALT_KEY);
	}
	received.clear();
	QWheelEvent away(QPointF(480, 10), display->mapToGlobal(QPointF(480, 10)), QPoint(), QPoint(0, 120),
			 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
	QApplication::sendEvent(display, &away);
	// Unlike a move, a wheel turn over the bars does not reach the source at all.
	EXPECT_TRUE(Of("wheel").empty());
	window->close();
	Settle();
}

TEST_F(InteractionWindowTest, KeysAndFocus)
{
	ZOZBasicInteraction *window = Open();
	ASSERT_NE(window, nullptr);
	QWidget *display = window->Preview();

	QFocusEvent in(QEvent::FocusIn);
	QApplication::sendEvent(display, &in);
	// Each call makes two records, press then release, so "A" is at 0 and 1, "5" at 2 and 3, and
	// "b" at 4 and 5.
	auto key = [display](Qt::Key code, Qt::KeyboardModifiers modifiers, const QString &text) {
		for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
			QKeyEvent event(type, code, modifiers, text);
			QApplication::sendEvent(display, &event);
		}
	};
	key(Qt::Key_A, Qt::ShiftModifier, "A");
	key(Qt::Key_5, Qt::KeypadModifier, "5");
	key(Qt::Key_B, Qt::MetaModifier, "b");
	QFocusEvent out(QEvent::FocusOut);
	QApplication::sendEvent(display, &out);

	std::vector<Received> focus = Of("focus");
	ASSERT_EQ(focus.size(), 2u);
	EXPECT_TRUE(focus[0].up);
	EXPECT_FALSE(focus[1].up);

	std::vector<Received> keys = Of("key");
	ASSERT_EQ(keys.size(), 6u);
	EXPECT_FALSE(keys[0].up);
	EXPECT_TRUE(keys[1].up);
	EXPECT_EQ(keys[0].modifiers, INTERACT_SHIFT_KEY);
	EXPECT_EQ(keys[0].text, "A");
	EXPECT_EQ(keys[2].modifiers, INTERACT_IS_KEY_PAD);
	EXPECT_EQ(keys[2].text, "5");
	// The Meta key has no flag of its own in what the source receives, so the modifiers stay 0.
	EXPECT_EQ(keys[4].modifiers, 0u);
	window->close();
	Settle();
}

TEST_F(InteractionWindowTest, RemovingTheSourceClosesTheWindow)
{
	ZOZBasicInteraction *window = Open();
	ASSERT_NE(window, nullptr);
	QPointer<ZOZBasicInteraction> guard(window);
	// The fixture still holds its reference, so the window has to react to the removal itself and
	// cannot wait for the source to be destroyed. The QPointer turns null once the window is
	// deleted.
	zoz_source_remove(source);
	EXPECT_TRUE(WaitFor([&]() { return guard.isNull(); }));
}
