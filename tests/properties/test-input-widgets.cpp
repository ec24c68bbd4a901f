/* The wheel-safe and small widgets: wheel only with focus, handle-only drags, the double slider's arithmetic. */

#include "components/ClickableLabel.hpp"
#include "components/DoubleSlider.hpp"
#include "components/SliderIgnoreClick.hpp"
#include "components/SpinBoxIgnoreScroll.hpp"
#include "components/VScrollArea.hpp"
#include "components/ZOZPlainTextEdit.hpp"
#include "util/ZOZEventFilter.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {

/* Sends one wheel notch (down) to `widget`; whether the widget accepted it. */
bool WheelDown(QWidget *widget)
{
	QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
	// The angle delta is in eighths of a degree: -120 is 15 degrees, one notch of a common wheel,
	// turned towards the user. The pixel delta stays empty, as with a plain mouse.
	QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
			  Qt::NoScrollPhase, false);
	QApplication::sendEvent(widget, &event);
	// The event is delivered before `sendEvent` returns, so its accepted flag already holds the
	// answer of the widget, or of a parent it was passed on to.
	return event.isAccepted();
}

} // namespace

TEST(InputWidgetsTest, WheelMovesSlidersAndSpinBoxesOnlyWithFocus)
{
	QWidget window;
	auto *layout = new QVBoxLayout(&window);
	auto *slider = new SliderIgnoreScroll(Qt::Horizontal);
	auto *spin = new SpinBoxIgnoreScroll();
	auto *handleOnly = new SliderIgnoreClick(Qt::Horizontal);
	for (QAbstractSlider *s :
	     {static_cast<QAbstractSlider *>(slider), static_cast<QAbstractSlider *>(handleOnly)}) {
		s->setRange(0, 100);
		s->setValue(50);
		layout->addWidget(s);
	}
	spin->setRange(0, 100);
	spin->setValue(50);
	layout->addWidget(spin);
	window.show();
	// Keyboard focus needs a window that is on screen, so the controls are tried only after it has
	// been exposed.
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

	for (QWidget *control :
	     {static_cast<QWidget *>(slider), static_cast<QWidget *>(spin), static_cast<QWidget *>(handleOnly)}) {
		SCOPED_TRACE(control->metaObject()->className());
		// Strong focus comes from Tab and click but not from the wheel. With `Qt::WheelFocus` the
		// notch itself would give the control focus and then change it.
		EXPECT_EQ(control->focusPolicy(), Qt::StrongFocus);
		// Takes the focus away from the control of the previous round, or from one that received
		// it when the window was shown.
		window.setFocus();
		// An ignored wheel event travels up to the parent. The window is a plain widget that
		// ignores it as well, so the result stays false.
		EXPECT_FALSE(WheelDown(control)) << "without focus the wheel goes to the parent";
		int unchanged = control == spin ? spin->value() : static_cast<QAbstractSlider *>(control)->value();
		EXPECT_EQ(unchanged, 50);

		control->setFocus();
		ASSERT_TRUE(control->hasFocus());
		// The same notch now has to change the value. Direction and distance are left open, since
		// they depend on the control and its step settings.
		WheelDown(control);
		int moved = control == spin ? spin->value() : static_cast<QAbstractSlider *>(control)->value();
		EXPECT_NE(moved, 50);
	}
}

TEST(InputWidgetsTest, SliderIgnoreClickMovesOnlyByItsHandle)
{
	SliderIgnoreClick slider(Qt::Horizontal);
	slider.setRange(0, 100);
	slider.setValue(0);
	slider.resize(400, 30);
	slider.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&slider));

	// The handle's place depends on the style, so the style is asked for it. The option repeats
	// the slider's range and its value of 0, because the answer is computed from the option and
	// not from the widget's state.
	QStyleOptionSlider option;
	option.initFrom(&slider);
	option.orientation = Qt::Horizontal;
	option.minimum = 0;
	option.maximum = 100;
	option.sliderPosition = 0;
	option.sliderValue = 0;
	QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
	ASSERT_TRUE(handle.isValid());

	/* a press on the groove far from the handle, then a drag: nothing moves */
	QPoint groove(360, slider.height() / 2);
	// The handle is at the left end for value 0, so x 360 of 400 is well clear of it. An ordinary
	// slider could react to such a press by jumping or paging.
	QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, groove);
	QTest::mouseMove(&slider, QPoint(300, slider.height() / 2));
	QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(300, slider.height() / 2));
	EXPECT_EQ(slider.value(), 0);

	/* a drag that starts on the handle moves it */
	QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, handle.center());
	// Built by hand so that the event states that the left button is held during the move.
	QMouseEvent move(QEvent::MouseMove, QPointF(200, slider.height() / 2), slider.mapToGlobal(QPointF(200, 15)),
			 Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(&slider, &move);
	QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(200, slider.height() / 2));
	// The drag ends at the middle of the groove. The exact value depends on the handle's width in
	// the current style, so only movement is required.
	EXPECT_GT(slider.value(), 0);
	EXPECT_FALSE(slider.isSliderDown()) << "the release reached the slider";
}

TEST(InputWidgetsTest, DoubleSliderMapsPositionsToSteps)
{
	// The slider counts whole steps from `min`, so its integer range is (max - min) / step,
	// rounded down: 1.0 / 0.3 = 3.33 gives 3. In the second case -0.75 lies 0.25 / 0.5 = 0.5 steps
	// above -1.0, which rounds to position 1 and is reported as (-2 + 1) * 0.5 = -0.5.
	struct Case {
		double min, max, step, start, set;
		int range;    /* integer maximum */
		int position; /* after setDoubleVal(set) */
		double reported;
	};
	const Case cases[] = {
		/* 3.33 steps truncate to 3; the reported value is computed as (min / step + p) * step */
		{0.0, 1.0, 0.3, 0.0, 1.0, 3, 3, (0.0 / 0.3 + 3) * 0.3},
		/* lround(0.5) rounds away from zero */
		{-1.0, 1.0, 0.5, -1.0, -0.75, 4, 1, -0.5},
		/* beyond the range: the handle stops at the last whole step */
		{0.0, 1.0, 0.3, 0.0, 50.0, 3, 3, (0.0 / 0.3 + 3) * 0.3},
		{0.0, 1.0, 0.3, 0.6, -50.0, 3, 0, 0.0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << "min " << c.min << " step " << c.step << " set " << c.set);
		DoubleSlider slider;
		slider.setDoubleRange(c.min, c.max, c.step, c.start);
		EXPECT_EQ(slider.minimum(), 0);
		EXPECT_EQ(slider.maximum(), c.range);
		// The spy is attached after the range is set, so a signal caused by the starting value is
		// not counted.
		QSignalSpy spy(&slider, &DoubleSlider::doubleValChanged);
		slider.setDoubleVal(c.set);
		EXPECT_EQ(slider.value(), c.position);
		// One signal for each change of position. The last case starts at 0.6, position 2, because
		// from 0 the clamped value would change nothing and emit nothing.
		ASSERT_EQ(spy.count(), 1);
		// The comparison is exact, so the table repeats the slider's own formula: 3 * 0.3 is not
		// the same double as 0.9.
		EXPECT_EQ(spy.at(0).at(0).toDouble(), c.reported);
	}

	/* a value that maps to the current position emits nothing, so a two-way link with a spin box settles */
	DoubleSlider slider;
	slider.setDoubleRange(0.0, 1.0, 0.3, 0.6);
	QSignalSpy spy(&slider, &DoubleSlider::doubleValChanged);
	// The start 0.6 is position 2, and 0.62 / 0.3 = 2.07 rounds to 2 again.
	slider.setDoubleVal(0.62);
	EXPECT_EQ(spy.count(), 0);
}

TEST(InputWidgetsTest, DoubleSliderWithoutUsableStepKeepsOnePosition)
{
	// Zero, a negative number, not-a-number and infinity: none of them can divide the range into
	// steps. The slider then has the single position 0, whatever value is set.
	const double steps[] = {0.0, -0.5, NAN, INFINITY};
	for (double step : steps) {
		SCOPED_TRACE(step);
		DoubleSlider slider;
		slider.setDoubleRange(0.0, 10.0, step, 5.0);
		EXPECT_EQ(slider.maximum(), 0);
		slider.setDoubleVal(7.0);
		EXPECT_EQ(slider.value(), 0);
	}
	DoubleSlider huge;
	// 1e300 / 1e-300 overflows a double to infinity. The count has to be limited before it becomes
	// an int, since converting a double outside the int range is undefined.
	huge.setDoubleRange(0.0, 1e300, 1e-300, 1e299);
	EXPECT_EQ(huge.maximum(), INT_MAX);
}

TEST(InputWidgetsTest, SmallWidgets)
{
	// The second argument turns the fixed-width font off, which leaves the style sheet empty.
	// Without it the font is on, as `fixed` shows.
	ZOZPlainTextEdit plain(nullptr, false);
	EXPECT_TRUE(plain.styleSheet().isEmpty());
	EXPECT_EQ(plain.document()->defaultStyleSheet(), QStringLiteral("font { white-space: pre; }"));
	ZOZPlainTextEdit fixed;
	EXPECT_TRUE(fixed.styleSheet().startsWith(QStringLiteral("font-family: ")));

	// An area without a content widget must survive a resize. It is shown first because a hidden
	// widget gets its resize event only when it is shown.
	VScrollArea empty;
	empty.show();
	empty.resize(100, 100);
	VScrollArea area;
	auto *content = new QWidget();
	area.setWidget(content);
	area.show();
	area.resize(300, 100);
	EXPECT_EQ(content->maximumWidth(), area.viewport()->width());
	area.resize(200, 100);
	EXPECT_EQ(content->maximumWidth(), area.viewport()->width());
	// Proves that the limit followed the area down to 200 and did not keep its earlier width.
	EXPECT_LT(content->maximumWidth(), 300);

	ClickableLabel label;
	QSignalSpy clicks(&label, &ClickableLabel::clicked);
	QTest::mousePress(&label, Qt::RightButton);
	EXPECT_EQ(clicks.count(), 1);
	/* a double click arrives as a press, then a double-click event that the label treats as a press */
	QTest::mousePress(&label, Qt::LeftButton);
	QTest::mouseRelease(&label, Qt::LeftButton);
	QTest::mouseDClick(&label, Qt::LeftButton);
	// One click each for the right press, the left press and the double-click event; the release
	// adds none. The signal follows the press, with any of the buttons tried here.
	EXPECT_EQ(clicks.count(), 3);

	int calls = 0;
	// Returning true stops the key press from reaching the widget; other events pass on. The calls
	// are counted either way.
	ZOZEventFilter filter([&](QObject *, QEvent *event) {
		calls++;
		return event->type() == QEvent::KeyPress;
	});
	QWidget watched;
	watched.installEventFilter(&filter);
	QTest::keyClick(&watched, Qt::Key_A);
	// A key click sends a press and a release, and both go through the filter. Other events may
	// pass too, so two is a lower bound.
	EXPECT_GE(calls, 2);
}
