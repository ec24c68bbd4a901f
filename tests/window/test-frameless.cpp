#include "tavix/widgets/FrameLess.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWidget>

namespace {

TEST(FrameLessEdges, HitTestZonesOfA400x300WindowAt100)
{
	const QRect frame(100, 100, 400, 300);
	struct Case {
		QPoint point;
		FrameLess::Edge edge;
	};
	const Case cases[] = {
		{{97, 200}, FrameLess::Left}, /* the left zone reaches outside the window */
		{{104, 200}, FrameLess::Left},
		{{103, 103}, FrameLess::TopLeft},
		{{250, 100}, FrameLess::Top},
		{{250, 98}, FrameLess::None}, /* the top zone does not reach outside */
		{{500, 400}, FrameLess::BottomRight},
		{{250, 250}, FrameLess::None},
		{{498, 250}, FrameLess::Right},
		{{250, 397}, FrameLess::Bottom},
		{{102, 398}, FrameLess::BottomLeft},
		{{498, 102}, FrameLess::TopRight},
		{{94, 200}, FrameLess::None},
		{{106, 200}, FrameLess::None},
		/* where two zones meet the first in order wins */
		{{105, 105}, FrameLess::Left},
		{{495, 395}, FrameLess::Right},
	};
	for (const Case &c : cases)
		EXPECT_EQ(FrameLess::edgeAt(c.point, frame, 5), c.edge) << c.point.x() << "," << c.point.y();
}

/* A frameless window at (100, 100) of 400 x 300 with a FrameLess on it, and synthetic mouse events in global
 * coordinates. */
class FrameLessWindow : public testing::Test {
protected:
	void SetUp() override
	{
		window = new QWidget();
		new FrameLess(window, Qt::Window | Qt::FramelessWindowHint);
		window->setGeometry(100, 100, 400, 300);
		window->show();
		ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
		ASSERT_EQ(window->frameGeometry(), QRect(100, 100, 400, 300));
	}
	void TearDown() override { delete window; }

	bool Send(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
	{
		const QPoint local = global - window->frameGeometry().topLeft();
		QMouseEvent event(type, local, global, button, buttons, Qt::NoModifier);
		return QApplication::sendEvent(window, &event);
	}
	bool Press(QPoint global) { return Send(QEvent::MouseButtonPress, global, Qt::LeftButton, Qt::LeftButton); }
	bool Drag(QPoint global) { return Send(QEvent::MouseMove, global, Qt::NoButton, Qt::LeftButton); }
	bool Release(QPoint global) { return Send(QEvent::MouseButtonRelease, global, Qt::LeftButton, Qt::NoButton); }
	bool Hover(QPoint global)
	{
		const QPoint local = global - window->frameGeometry().topLeft();
		QHoverEvent event(QEvent::HoverMove, local, global, local);
		return QApplication::sendEvent(window, &event);
	}

	QWidget *window = nullptr;
};

TEST_F(FrameLessWindow, DraggingTheInnerAreaMovesTheWindowWithoutAResizeCursor)
{
	EXPECT_TRUE(Hover({300, 250}));
	EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

	EXPECT_TRUE(Press({300, 250}));
	EXPECT_TRUE(Drag({330, 270}));
	EXPECT_EQ(window->frameGeometry(), QRect(130, 120, 400, 300));
	EXPECT_TRUE(Drag({310, 230}));
	EXPECT_EQ(window->frameGeometry(), QRect(110, 80, 400, 300));

	/* A motion that happened before the window got to its last place carries a position relative to where it was
	 * then; the window still goes where the pointer is on the screen. */
	const QPoint pointer(320, 240);
	QMouseEvent late(QEvent::MouseMove, pointer - QPoint(130, 120), pointer, Qt::NoButton, Qt::LeftButton,
			 Qt::NoModifier);
	EXPECT_TRUE(QApplication::sendEvent(window, &late));
	EXPECT_EQ(window->frameGeometry(), QRect(120, 90, 400, 300));
	EXPECT_TRUE(Release({320, 240}));

	/* Once released, moving the mouse moves nothing. */
	EXPECT_TRUE(Send(QEvent::MouseMove, {400, 300}, Qt::NoButton, Qt::NoButton));
	EXPECT_EQ(window->frameGeometry(), QRect(120, 90, 400, 300));
	EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(FrameLessWindow, BordersShowResizeCursorsAndResize)
{
	struct Case {
		QPoint point;
		Qt::CursorShape shape;
	};
	const Case cases[] = {{{101, 250}, Qt::SizeHorCursor},   {{498, 250}, Qt::SizeHorCursor},
			      {{300, 102}, Qt::SizeVerCursor},   {{300, 398}, Qt::SizeVerCursor},
			      {{102, 102}, Qt::SizeFDiagCursor}, {{498, 398}, Qt::SizeFDiagCursor},
			      {{498, 102}, Qt::SizeBDiagCursor}, {{102, 398}, Qt::SizeBDiagCursor}};
	for (const Case &c : cases) {
		EXPECT_TRUE(Hover(c.point));
		EXPECT_EQ(window->cursor().shape(), c.shape) << c.point.x() << "," << c.point.y();
	}
	EXPECT_TRUE(Hover({300, 250}));
	EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

	/* The bottom-right corner follows the cursor; the other edges stay. */
	EXPECT_TRUE(Press({498, 398}));
	EXPECT_TRUE(Drag({548, 438}));
	EXPECT_EQ(window->frameGeometry(), QRect(QPoint(100, 100), QPoint(548, 438)));
	EXPECT_TRUE(Release({548, 438}));

	/* The left edge follows the cursor; the right edge stays. */
	EXPECT_TRUE(Press({101, 250}));
	EXPECT_TRUE(Drag({61, 250}));
	EXPECT_EQ(window->frameGeometry(), QRect(QPoint(61, 100), QPoint(548, 438)));
	EXPECT_TRUE(Release({61, 250}));
}

TEST_F(FrameLessWindow, ResizingBelowTheMinimumPinsTheMovingEdge)
{
	window->setMinimumSize(400, 300);

	/* Dragging the left edge of a window at its minimum width to the right leaves it where it was. */
	EXPECT_TRUE(Press({101, 250}));
	EXPECT_TRUE(Drag({160, 250}));
	EXPECT_EQ(window->frameGeometry(), QRect(100, 100, 400, 300));
	EXPECT_TRUE(Release({160, 250}));

	/* Past both minimums at once, the top-left corner neither shrinks nor slides the window. */
	EXPECT_TRUE(Press({102, 102}));
	EXPECT_TRUE(Drag({150, 160}));
	EXPECT_EQ(window->frameGeometry(), QRect(100, 100, 400, 300));
	EXPECT_TRUE(Release({150, 160}));

	/* Growing still works. */
	EXPECT_TRUE(Press({102, 102}));
	EXPECT_TRUE(Drag({80, 90}));
	EXPECT_EQ(window->frameGeometry(), QRect(QPoint(80, 90), QPoint(499, 399)));
	EXPECT_TRUE(Release({80, 90}));
}

/* A window manager can leave a window elsewhere than the toolkit believes (a frame that grows while it is being
 * mapped, say) without telling it: the events then say where the window is, and a drag starts from there. */
TEST_F(FrameLessWindow, DragsStartFromWhereThePressSaysTheWindowIs)
{
	QPoint actual(57, 100); /* 43 pixels left of the toolkit's (100, 100) */
	auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons) {
		QMouseEvent event(type, global - actual, global, button, buttons, Qt::NoModifier);
		return QApplication::sendEvent(window, &event);
	};

	/* By its inside, the window moves by the pointer's travel from its place on the screen. */
	EXPECT_TRUE(send(QEvent::MouseButtonPress, {257, 250}, Qt::LeftButton, Qt::LeftButton));
	EXPECT_TRUE(send(QEvent::MouseMove, {257, 250}, Qt::NoButton, Qt::LeftButton));
	EXPECT_EQ(window->frameGeometry(), QRect(57, 100, 400, 300));
	EXPECT_TRUE(send(QEvent::MouseMove, {277, 260}, Qt::NoButton, Qt::LeftButton));
	EXPECT_EQ(window->frameGeometry(), QRect(77, 110, 400, 300));
	EXPECT_TRUE(send(QEvent::MouseButtonRelease, {277, 260}, Qt::LeftButton, Qt::NoButton));

	/* By its bottom-right corner on the screen, which the toolkit would take for the bottom edge. */
	actual = QPoint(34, 110);
	EXPECT_TRUE(send(QEvent::MouseButtonPress, {432, 408}, Qt::LeftButton, Qt::LeftButton));
	EXPECT_TRUE(send(QEvent::MouseMove, {472, 388}, Qt::NoButton, Qt::LeftButton));
	EXPECT_EQ(window->frameGeometry(), QRect(QPoint(34, 110), QPoint(472, 388)));
	EXPECT_TRUE(send(QEvent::MouseButtonRelease, {472, 388}, Qt::LeftButton, Qt::NoButton));
}

TEST_F(FrameLessWindow, OtherButtonsAreConsumedWithoutEndingTheDrag)
{
	EXPECT_TRUE(Press({300, 250}));
	EXPECT_TRUE(Send(QEvent::MouseButtonRelease, {300, 250}, Qt::RightButton, Qt::LeftButton));
	EXPECT_TRUE(Drag({320, 250}));
	EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(120, 100));
	EXPECT_TRUE(Release({320, 250}));

	/* A right press starts nothing. */
	EXPECT_TRUE(Send(QEvent::MouseButtonPress, {320, 250}, Qt::RightButton, Qt::RightButton));
	EXPECT_TRUE(Send(QEvent::MouseMove, {340, 250}, Qt::NoButton, Qt::RightButton));
	EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(120, 100));
}

TEST_F(FrameLessWindow, AReleaseThatNeverArrivedEndsTheDrag)
{
	EXPECT_TRUE(Press({300, 250}));
	/* The button came up outside the window: the next move has no button held and must not move the window. */
	EXPECT_TRUE(Send(QEvent::MouseMove, {350, 250}, Qt::NoButton, Qt::NoButton));
	EXPECT_TRUE(Drag({380, 250}));
	EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(100, 100));
}

TEST_F(FrameLessWindow, MaximizedWindowsShowNoResizeCursorAndDoNotMove)
{
	window->showMaximized();
	ASSERT_TRUE(QTest::qWaitFor([this]() { return window->isMaximized(); }));
	const QRect maximized = window->frameGeometry();

	EXPECT_TRUE(Hover(maximized.topLeft() + QPoint(1, maximized.height() / 2)));
	EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

	const QPoint inside = maximized.center();
	EXPECT_TRUE(Press(inside));
	EXPECT_TRUE(Drag(inside + QPoint(40, 40)));
	EXPECT_EQ(window->frameGeometry(), maximized);
	EXPECT_TRUE(Release(inside + QPoint(40, 40)));
}

TEST_F(FrameLessWindow, ReturnIsSwallowedAndOtherKeysReachTheWindow)
{
	for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
		QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
		EXPECT_TRUE(QApplication::sendEvent(window, &press));
	}
	QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
	QApplication::sendEvent(window, &escape);
	/* A plain widget ignores the key: the filter handed it on rather than consuming it. */
	EXPECT_FALSE(escape.isAccepted());
}

TEST(FrameLessLifetime, GoesWithItsTarget)
{
	auto *window = new QWidget();
	QPointer<FrameLess> filter = new FrameLess(window, Qt::Tool | Qt::FramelessWindowHint);
	EXPECT_TRUE(window->hasMouseTracking());
	EXPECT_TRUE(window->testAttribute(Qt::WA_Hover));
	EXPECT_EQ(window->windowType(), Qt::Tool);
	EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
	delete window;
	EXPECT_TRUE(filter.isNull());
}

} // namespace
