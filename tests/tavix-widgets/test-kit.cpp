/* The widget kit: the buttons' styles and states, the state-coloured frames, the level badges, the eliding label,
 * the busy indicator, the menu widget, the image frames and the snapping dialog. */

#include "paint-counter.hpp"
#include "tavix/widgets/CheckButton.hpp"
#include "tavix/widgets/CircleButton.hpp"
#include "tavix/widgets/ElidedLabel.hpp"
#include "tavix/widgets/IconButton.hpp"
#include "tavix/widgets/LevelLabel.hpp"
#include "tavix/widgets/MagnetDialog.hpp"
#include "tavix/widgets/PixmapFrame.hpp"
#include "tavix/widgets/QProgressIndicator.hpp"
#include "tavix/widgets/StyledFrame.hpp"
#include "tavix/widgets/TabButton.hpp"
#include "tavix/widgets/TavixMenuWidget.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// The events are made by hand and sent straight to the widget, so no real pointer is needed.
// sendEvent returns after the widget has handled the event, and callers can check the new style at
// once.
void Hover(QWidget *widget, bool enter)
{
	if (enter) {
		QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
		QApplication::sendEvent(widget, &event);
	} else {
		QEvent event(QEvent::Leave);
		QApplication::sendEvent(widget, &event);
	}
}

/* Whether anything but the plain background was drawn. */
bool Drawn(const QImage &image)
{
	// The top left pixel stands for the background, so this works for widgets that leave that
	// corner empty. An image filled evenly with one colour counts as not drawn.
	for (int y = 0; y < image.height(); y++)
		for (int x = 0; x < image.width(); x++)
			if (image.pixel(x, y) != image.pixel(0, 0))
				return true;
	return false;
}

/* Paints the widget over a cleared image (a translucent widget's own grab leaves its background undefined). */
QImage Render(QWidget *widget)
{
	QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
	// A new QImage holds uninitialised memory. Without the fill, Drawn() could take leftover
	// pixels for painting.
	image.fill(Qt::transparent);
	widget->render(&image);
	return image;
}

} // namespace

TEST(KitButtons, HoverStyles)
{
	// Each case holds a function instead of a button, so a button is created only when its turn
	// comes and is freed at the end of its pass.
	const struct {
		const char *name;
		std::function<QPushButton *()> make;
		QSize size;
		QString idle, hovered;
	} cases[] = {
		/* Colour names carry no alpha: the transparent idle colour is written black. */
		{"circle", []() { return new CircleButton(); }, QSize(40, 40),
		 "QPushButton {background-color: #000000;color: #ffffff;border-radius: 20px;}",
		 "QPushButton {background-color: #0056b3;color: #ffffff;border-radius: 20px;}"},
		{"icon", []() { return new IconButton(); }, QSize(30, 30),
		 "QPushButton {background-color: #000000;border: none;min-width: 30px; min-height: 30px;max-width: "
		 "30px; max-height: 30px;}",
		 "QPushButton {background-color: #0056b3;border: none;min-width: 30px; min-height: 30px;max-width: "
		 "30px; max-height: 30px;}"},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		std::unique_ptr<QPushButton> button(c.make());
		// Equal minimum and maximum sizes fix the button's size. For the circle, 40 pixels with a
		// radius of 20 give a full round.
		EXPECT_EQ(button->minimumSize(), c.size);
		EXPECT_EQ(button->maximumSize(), c.size);
		EXPECT_EQ(button->styleSheet(), c.idle);
		Hover(button.get(), true);
		EXPECT_EQ(button->styleSheet(), c.hovered);
		Hover(button.get(), false);
		EXPECT_EQ(button->styleSheet(), c.idle);
	}
	EXPECT_EQ(CircleButton().font().weight(), QFont::Bold);
}

TEST(KitButtons, SwitchAndTabFollowTheirCheckedState)
{
	CheckButton check;
	EXPECT_TRUE(check.isCheckable());
	EXPECT_TRUE(check.isFlat());
	EXPECT_EQ(check.size(), QSize(30, 14));
	EXPECT_EQ(check.iconSize(), QSize(30, 14));
	EXPECT_EQ(check.cursor().shape(), Qt::PointingHandCursor);
	// QIcon has no comparison of its own, so both sides are drawn at the button's size and
	// compared as images.
	auto image = [](const QIcon &icon) { return icon.pixmap(QSize(30, 14)).toImage(); };
	const QImage off = image(QIcon(":/tavix/svg/btn_switch_off.svg"));
	const QImage on = image(QIcon(":/tavix/svg/btn_switch_on.svg"));
	ASSERT_FALSE(off.isNull());
	// If both pictures were the same, the checks below would pass whatever icon the button showed.
	ASSERT_NE(off, on);
	EXPECT_EQ(image(check.icon()), off);
	check.click();
	EXPECT_TRUE(check.isChecked());
	EXPECT_EQ(image(check.icon()), on);
	// Here the state changes by code and not by a click; the icon must follow both ways.
	check.setChecked(false);
	EXPECT_EQ(image(check.icon()), off);

	TabButton tab;
	EXPECT_TRUE(tab.isCheckable());
	EXPECT_TRUE(tab.styleSheet().startsWith("QPushButton {color: #bfbfbf;"));
	tab.setChecked(true);
	EXPECT_TRUE(tab.styleSheet().startsWith("QPushButton {color: #606060;"));
	EXPECT_TRUE(tab.styleSheet().contains("border-color: rgba(0, 0, 0, 255) rgba(242, 242, 242, 255)"));
	// The tab was checked by code just before, so this click unchecks it and the first colour must
	// return.
	tab.click();
	EXPECT_TRUE(tab.styleSheet().startsWith("QPushButton {color: #bfbfbf;"));
}

// StyledFrame and StyledWidget offer the same state interface, so one template checks both. A
// failed ASSERT leaves only this function, and the caller's trace names the type.
template <typename T> void CheckStyledState(T &widget)
{
	EXPECT_EQ(widget.state(), 0);
	EXPECT_EQ(widget.color(), QColor(Qt::transparent));
	EXPECT_FALSE(widget.testAttribute(Qt::WA_StyledBackground));
	widget.resize(120, 60);
	widget.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
	// The counter is attached after the window is exposed and watches the widget's paints from
	// here on.
	PaintCounter paints(&widget);

	/* The state it already has changes nothing, not even a repaint. */
	QApplication::processEvents();
	// Paints left over from showing the window are handled first and the count set to 0
	// afterwards, so a paint seen later can only come from after this point.
	paints.count = 0;
	widget.setState(0);
	QApplication::processEvents();
	EXPECT_EQ(paints.count, 0);

	widget.setState(2);
	EXPECT_EQ(widget.color(), QColor("#EB503E"));
	EXPECT_TRUE(QTest::qWaitFor([&]() { return paints.count > 0; }, 5000));

	/* A red outline along the edges, rounded off at the corners. */
	const QImage shot = widget.grab().toImage();
	// Red has to exceed green and blue by more than 40. The full colour #EB503E is (235, 80, 62),
	// with gaps of 155 and 173, so pixels blended at the edge can still pass, while a grey has
	// gaps of 0.
	auto reddish = [](const QColor &c) { return c.red() - c.green() > 40 && c.red() - c.blue() > 40; };
	EXPECT_TRUE(reddish(shot.pixelColor(0, shot.height() / 2)));
	EXPECT_TRUE(reddish(shot.pixelColor(shot.width() / 2, 0)));
	// With square corners an outline could colour this pixel too; the rounding leaves it free.
	EXPECT_FALSE(reddish(shot.pixelColor(1, 1)));

	widget.setState(1);
	EXPECT_EQ(widget.color(), QColor("#E6E6E6"));
	/* An unknown state keeps the colour it had. */
	widget.setState(9);
	// State 9 comes right after state 1, so the grey seen here is the kept colour and not the
	// transparent one of state 0.
	EXPECT_EQ(widget.color(), QColor("#E6E6E6"));
	widget.setState(0);
	EXPECT_EQ(widget.color(), QColor(Qt::transparent));
}

TEST(StyledFrames, StateColoursTheOutline)
{
	{
		SCOPED_TRACE("frame");
		StyledFrame frame;
		CheckStyledState(frame);
	}
	{
		SCOPED_TRACE("widget");
		StyledWidget widget;
		CheckStyledState(widget);
	}
}

TEST(LevelLabel, StyleForTypeAndFill)
{
	const QString common =
		"padding-left: 5px;\n padding-right: 5px;\n padding-top: 3px;\n padding-bottom: 3px;\n border: none; "
		"border-radius: 3px; font-family: Pretendard; font-weight: 700; font-size: 14px; font-style: Bold; "
		"line-height: 100%; letter-spacing: 0px;";
	// The tail is what type and fill add to the common part. Filled puts the type's colour behind
	// white text, unfilled uses it for the text itself; type 0 is white in both cases and has a
	// transparent background when filled.
	const struct {
		int type;
		bool filled;
		QString tail;
	} cases[] = {
		{0, true, " background: transparent; color: #FFFFFF;"},
		{0, false, " color: #FFFFFF;"},
		{1, true, " background-color: #612BD9; color: #FFFFFF;"},
		{3, false, " color: #F4A900;"},
		{3, true, " background-color: #F4A900; color: #FFFFFF;"},
		{5, false, " color: #00ADAD;"},
		{6, true, " background-color: #B1B1B1; color: #FFFFFF;"},
		{6, false, " color: #B1B1B1;"},
		/* Outside 0 to 6: no colours at all. */
		{7, true, ""},
		{-1, false, ""},
	};
	for (const auto &c : cases) {
		LevelLabel label;
		label.setLevelType(c.type);
		label.setFilled(c.filled);
		// The setters are followed by an explicit updateStyle(), so the test does not depend on
		// whether they restyle the label themselves.
		label.updateStyle();
		EXPECT_EQ(label.styleSheet(), common + c.tail) << c.type << " " << c.filled;
	}
	LevelLabel fresh;
	EXPECT_EQ(fresh.levelType(), 6);
	EXPECT_FALSE(fresh.isFilled());
	// A new label already carries the style of type 6 without fill, with no call to updateStyle().
	EXPECT_EQ(fresh.styleSheet(), common + " color: #B1B1B1;");
}

TEST(FanLevelLabel, BandsOfTenLevels)
{
	const QString common =
		"padding-left: 5px;\n padding-right: 5px;\n padding-top: 3px;\n padding-bottom: 3px;\n color: "
		"#FFFFFF;\n "
		"border: 1px solid #E6E6E6;\n border-radius: 3px;\n font-family: Pretendard;\n font-weight: 700;\n "
		"font-size: 12px;\n font-style: Bold;\n line-height: 10px;\n letter-spacing: 0%;\n text-align: "
		"center;\n";
	// A band includes its upper end: 10 still has the first colour and 11 the second, 60 has
	// #60356B and 61 #5D1964. Levels below 0 take the first colour. Above 100 there is none, which
	// nullptr marks.
	const struct {
		int level;
		const char *background;
	} cases[] = {
		{-3, "#84A67F"}, {0, "#84A67F"},  {10, "#84A67F"},  {11, "#3E7731"}, {30, "#163A2C"},
		{31, "#02075D"}, {50, "#321F67"}, {60, "#60356B"},  {61, "#5D1964"}, {80, "#6D1353"},
		{90, "#891A34"}, {91, "#020001"}, {100, "#020001"}, {101, nullptr},  {5000, nullptr},
	};
	for (const auto &c : cases) {
		FanLevelLabel label;
		label.setLevel(c.level);
		EXPECT_EQ(label.level(), c.level);
		// The text shows the level as given, even outside the bands: -3 reads "F-3".
		EXPECT_EQ(label.text(), QString("F%1").arg(c.level));
		const QString expected =
			c.background ? common + QString("background-color: %1;\n").arg(c.background) : common;
		EXPECT_EQ(label.styleSheet(), expected) << c.level;
	}
	FanLevelLabel fresh;
	EXPECT_EQ(fresh.level(), 60);
	EXPECT_TRUE(fresh.styleSheet().endsWith("background-color: #60356B;\n"));
}

TEST(ElidedLabel, CutsOnTheRightAndKeepsTheText)
{
	ElidedLabel label;
	const QString text = "후원해주셔서 감사합니다 — a rather long banner text";
	label.setText(text);
	label.resize(60, 20);
	label.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&label));
	// repaint() paints at once, whereas update() would only schedule it, so elidedText() can be
	// read on the next lines.
	label.repaint();

	EXPECT_EQ(label.text(), text);
	EXPECT_NE(label.elidedText(), text);
	EXPECT_TRUE(label.elidedText().endsWith(QChar(0x2026)));
	// The ellipsis is a single UTF-16 unit, so cutting one unit leaves the visible part, which
	// must be the beginning of the full text.
	EXPECT_TRUE(text.startsWith(label.elidedText().chopped(1)));
	// The minimum width is that of the first character with three dots, plus one pixel. It depends
	// on the text and not on the current width, so it is the same after the label is widened
	// below.
	const int floor = label.fontMetrics().horizontalAdvance("후...") + 1;
	EXPECT_EQ(label.minimumWidth(), floor);

	/* Wide enough again, the whole text shows. */
	label.resize(label.fontMetrics().horizontalAdvance(text) + 20, 20);
	label.repaint();
	EXPECT_EQ(label.elidedText(), text);
	EXPECT_EQ(label.minimumWidth(), floor);

	/* A character outside the basic plane is measured whole. */
	label.setText(QString::fromUtf8("\xF0\x9F\x8E\x81 gift"));
	label.repaint();
	EXPECT_EQ(label.minimumWidth(),
		  label.fontMetrics().horizontalAdvance(QString::fromUtf8("\xF0\x9F\x8E\x81...")) + 1);
}

TEST(QProgressIndicator, StatesAndPainting)
{
	QWidget parent;
	// The indicator has WA_DeleteOnClose, so it must live on the heap: close() at the end of the
	// test deletes it. Although it has a parent, it is a window of its own.
	auto *indicator = new QProgressIndicator(&parent);
	EXPECT_TRUE(indicator->isWindow());
	EXPECT_TRUE(indicator->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
	EXPECT_TRUE(indicator->testAttribute(Qt::WA_DeleteOnClose));
	EXPECT_EQ(indicator->focusPolicy(), Qt::NoFocus);
	EXPECT_EQ(indicator->sizeHint(), QSize(80, 80));
	EXPECT_EQ(indicator->heightForWidth(37), 37);
	EXPECT_EQ(indicator->property("delay").toInt(), 40);
	EXPECT_FALSE(indicator->property("displayedWhenStopped").toBool());
	EXPECT_EQ(indicator->property("color").value<QColor>(), QColor("#FF2A7B"));

	/* Stopped and not displayed when stopped: nothing is drawn. */
	EXPECT_FALSE(Drawn(Render(indicator)));
	indicator->setDisplayedWhenStopped(true);
	EXPECT_TRUE(Drawn(Render(indicator)));

	/* The window is cut to its capsules, which a bare X server would otherwise show in a black box: the leading
	 * capsule at the top is in, the corners and the hollow centre are out; drawing nothing leaves nothing. */
	ASSERT_TRUE(QTest::qWaitFor([&]() { return indicator->mask().contains(QPoint(40, 5)); }, 5000));
	for (QPoint outside : {QPoint(0, 0), QPoint(79, 79), QPoint(40, 40)})
		EXPECT_FALSE(indicator->mask().contains(outside)) << outside.x() << "," << outside.y();
	indicator->setDisplayedWhenStopped(false);
	ASSERT_TRUE(QTest::qWaitFor([&]() { return !indicator->mask().contains(QPoint(40, 5)); }, 5000));
	// Only the part of the mask inside the widget has to be empty; the test allows area outside
	// it.
	EXPECT_TRUE(indicator->mask().intersected(indicator->rect()).isEmpty());
	indicator->setDisplayedWhenStopped(true);

	indicator->setColor(Qt::blue);
	EXPECT_EQ(indicator->color(), QColor(Qt::blue));

	/* Steps of 30 degrees from 0; a changed delay keeps it turning. */
	indicator->startAnimation();
	EXPECT_EQ(indicator->angle(), 0);
	ASSERT_TRUE(QTest::qWaitFor([&]() { return indicator->angle() != 0; }, 5000));
	// The wait may miss several steps, so the test asks for a multiple of 30 and not for 30
	// itself.
	EXPECT_EQ(indicator->angle() % 30, 0);
	indicator->setAnimationDelay(120);
	EXPECT_EQ(indicator->property("delay").toInt(), 120);
	EXPECT_TRUE(indicator->isAnimated());
	const int before = indicator->angle();
	// A further change of angle shows that the timer really runs on with the new delay, which
	// isAnimated() alone would not prove.
	ASSERT_TRUE(QTest::qWaitFor([&]() { return indicator->angle() != before; }, 5000));
	indicator->stopAnimation();
	EXPECT_FALSE(indicator->isAnimated());
	// Changing the delay of a stopped indicator must store the value without starting it.
	indicator->setAnimationDelay(40);
	EXPECT_FALSE(indicator->isAnimated());
	indicator->setDisplayedWhenStopped(false);
	EXPECT_FALSE(Drawn(Render(indicator)));

	// The pointer turns null when the object is destroyed. The deletion may happen only once
	// events are processed, so the test waits, and indicator must not be used after this.
	QPointer<QProgressIndicator> closed(indicator);
	indicator->close();
	EXPECT_TRUE(QTest::qWaitFor([&]() { return closed.isNull(); }, 5000));
}

TEST(TavixMenuWidget, ClosesOnButtonAndFocusLoss)
{
	TavixMenuWidget menu;
	EXPECT_EQ(menu.objectName(), "TavixMenuWidget");
	EXPECT_EQ(menu.focusPolicy(), Qt::StrongFocus);
	QSignalSpy closing(&menu, &TavixMenuWidget::closeBlockRequested);
	QSignalSpy converting(&menu, &TavixMenuWidget::convertToPopupRequested);

	menu.show();
	// The button is found by its object name, so renaming it in the widget breaks this line.
	menu.findChild<QPushButton *>("closeButton")->click();
	EXPECT_EQ(closing.count(), 1);
	EXPECT_FALSE(menu.isVisible());
	EXPECT_EQ(converting.count(), 0);

	const struct {
		Qt::FocusReason reason;
		bool closes;
	} cases[] = {
		{Qt::ActiveWindowFocusReason, true}, {Qt::TabFocusReason, true},    {Qt::OtherFocusReason, true},
		{Qt::PopupFocusReason, false},       {Qt::MouseFocusReason, false}, {Qt::ShortcutFocusReason, false},
	};
	for (const auto &c : cases) {
		// Each case shows the menu again, since the case before may have closed it.
		menu.show();
		// The event is made by hand because its reason decides the outcome: losing focus to a
		// popup, a mouse press or a shortcut leaves the menu open, the other three close it.
		QFocusEvent lost(QEvent::FocusOut, c.reason);
		QApplication::sendEvent(&menu, &lost);
		EXPECT_EQ(menu.isVisible(), !c.closes) << c.reason;
	}
	// Still 1, from the button: closing by lost focus hides the menu without sending the signal.
	EXPECT_EQ(closing.count(), 1);
}

TEST(PixmapFrame, ImagesDirectAndDownloaded)
{
	// The replacement fetcher downloads nothing. It keeps each address with its callback, so the
	// test decides when a file arrives and in which order.
	std::vector<std::pair<QString, std::function<void(const QString &)>>> asked;
	PixmapFrame::setFetcher([&](const QString &url, std::function<void(const QString &)> done) {
		asked.emplace_back(url, std::move(done));
	});

	auto frame = std::make_unique<PixmapFrame>();
	frame->setImage("border-image: url(:/a.png);");
	EXPECT_EQ(frame->styleSheet(), "border-image: url(:/a.png);");
	EXPECT_TRUE(frame->imageAddress().isEmpty());
	EXPECT_TRUE(asked.empty());

	/* The style follows the template current when the file arrives. */
	frame->setImage("first %1", "https://127.0.0.1/one.png", 1);
	frame->setImage("image: url(%1);", "https://127.0.0.1/two.png", 1);
	// Both addresses are asked for, the second without waiting for the first. The style stays as
	// it was until a file arrives.
	ASSERT_EQ(asked.size(), 2u);
	EXPECT_EQ(asked[0].first, "https://127.0.0.1/one.png");
	EXPECT_EQ(frame->imageAddress(), "https://127.0.0.1/two.png");
	EXPECT_EQ(frame->styleSheet(), "border-image: url(:/a.png);");
	// The path takes the place of %1 in the template, which gives "image: url(/tmp/two.png);".
	asked[1].second("/tmp/two.png");
	EXPECT_EQ(frame->styleSheet(), "image: url(/tmp/two.png);");

	/* A download ending after the frame is gone changes nothing. */
	frame.reset();
	asked[0].second("/tmp/one.png");
	// The fetcher is shared by all frames and refers to the local list, so it has to go before
	// this test returns.
	PixmapFrame::setFetcher(nullptr);

	MLevelFrame level;
	ASSERT_NE(level.label, nullptr);
	EXPECT_EQ(level.label->maximumSize(), QSize(30, 14));
	EXPECT_EQ(level.label->font().weight(), QFont::Bold);
	FLevelFrame fan;
	EXPECT_EQ(fan.label_level->size(), QSize(36, 16));
	EXPECT_EQ(fan.label_pixmap->size(), QSize(36, 16));
	EXPECT_EQ(fan.label_level->contentsMargins(), QMargins(0, 0, 6, 0));
}

TEST(MagnetDialog, SnapsToTheFirstNearWidget)
{
	QWidget target;
	target.setGeometry(500, 300, 200, 100);
	target.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&target));
	// The snap positions below are worked out from this exact place. If the window system put the
	// widget elsewhere, they would all be wrong, so the test stops here.
	ASSERT_EQ(target.mapToGlobal(QPoint(0, 0)), QPoint(500, 300));

	MagnetDialog dialog;
	dialog.resize(100, 50);
	EXPECT_EQ(dialog.snapDistance(), 15);
	// No widgets are set yet, so the position comes back unchanged; the same point snaps to (400,
	// 300) below.
	EXPECT_EQ(dialog.snapPosition(QPoint(395, 300)), QPoint(395, 300));

	// Both small widgets span x 390 to 399, within 15 pixels of the first proposed point. They
	// stand before the target in the list, so using either would pull the dialog away from the
	// expected 400.
	auto hidden = std::make_unique<QWidget>();
	hidden->setGeometry(390, 290, 10, 10);
	auto gone = std::make_unique<QWidget>();
	gone->setGeometry(390, 290, 10, 10);
	gone->show();
	dialog.setSnapWidgets({hidden.get(), gone.get(), &target});
	// The dialog was given this widget while it lived. It must notice that the widget is gone and
	// skip it.
	gone.reset();

	// The dialog is 100 by 50. At x 395 its right side is at 495, 5 short of the target's left
	// edge 500, so x becomes 400. At y 255 its bottom is at 305, so y becomes 250, although the
	// dialog spans x 200 to 300 and is nowhere beside the target. At x 384 the gap is 16, one over
	// the snap distance.
	const struct {
		QPoint proposed, result;
	} cases[] = {
		{{395, 300}, {400, 300}}, /* right edge onto the widget's left edge */
		{{590, 250}, {599, 250}}, /* right onto right (the widget's last column is 699) */
		{{710, 200}, {699, 200}}, /* left onto the widget's last column */
		{{490, 200}, {500, 200}}, /* left onto left */
		{{200, 255}, {200, 250}}, /* bottom onto the widget's top edge */
		{{200, 410}, {200, 399}}, /* top onto the widget's last row */
		{{100, 100}, {100, 100}}, /* nowhere near */
		{{384, 100}, {384, 100}}, /* 16 pixels off: too far */
	};
	for (const auto &c : cases)
		EXPECT_EQ(dialog.snapPosition(c.proposed), c.result) << c.proposed.x() << "," << c.proposed.y();
}

TEST(MagnetDialog, DragsAndResizesWithinItsMinimum)
{
	MagnetDialog dialog;
	dialog.setMinimumSize(200, 100);
	dialog.setGeometry(100, 100, 300, 200);
	dialog.show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
	const QRect start = dialog.frameGeometry();
	// The frame must equal the geometry that was set, with no decoration and no shift, because the
	// sums below start from it.
	ASSERT_EQ(start, QRect(100, 100, 300, 200));

	// Points are given on the screen and mapped to the dialog when sent, so they stay right after
	// the dialog has moved. The result tells whether the dialog accepted the event.
	auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
		QMouseEvent event(type, dialog.mapFromGlobal(global), global, button, held, Qt::NoModifier);
		QApplication::sendEvent(&dialog, &event);
		return event.isAccepted();
	};

	/* The inner area moves the dialog and keeps the plain cursor. */
	send(QEvent::MouseMove, QPoint(250, 200), Qt::NoButton, Qt::NoButton);
	EXPECT_EQ(dialog.cursor().shape(), Qt::ArrowCursor);
	EXPECT_TRUE(send(QEvent::MouseButtonPress, QPoint(250, 200), Qt::LeftButton, Qt::LeftButton));
	send(QEvent::MouseMove, QPoint(270, 230), Qt::NoButton, Qt::LeftButton);
	// The pointer went from (250, 200) to (270, 230), so the whole dialog shifts by (20, 30) and
	// keeps its size.
	EXPECT_EQ(dialog.frameGeometry(), start.translated(20, 30));
	send(QEvent::MouseButtonRelease, QPoint(270, 230), Qt::LeftButton, Qt::NoButton);

	/* The left edge: a horizontal resize cursor, and past the minimum width the edge stays put. */
	const QRect moved = dialog.frameGeometry();
	// One pixel inside the left side, halfway down, so that neither corner is meant.
	const QPoint leftEdge(moved.left() + 1, moved.center().y());
	send(QEvent::MouseMove, leftEdge, Qt::NoButton, Qt::NoButton);
	EXPECT_EQ(dialog.cursor().shape(), Qt::SizeHorCursor);
	send(QEvent::MouseButtonPress, leftEdge, Qt::LeftButton, Qt::LeftButton);
	send(QEvent::MouseMove, leftEdge + QPoint(50, 0), Qt::NoButton, Qt::LeftButton);
	// The edge goes to the pointer itself: the press was at left + 1, and 50 more make left + 51.
	// The width falls from 300 to 249 while the right side stays.
	EXPECT_EQ(dialog.frameGeometry().left(), moved.left() + 51);
	EXPECT_EQ(dialog.frameGeometry().right(), moved.right());
	// Following the pointer to left + 201 would leave a width of 99, below the minimum of 200. The
	// edge keeps its last valid place, left + 51, and does not move on to the exact minimum.
	send(QEvent::MouseMove, leftEdge + QPoint(200, 0), Qt::NoButton, Qt::LeftButton);
	EXPECT_EQ(dialog.frameGeometry().left(), moved.left() + 51);
	EXPECT_EQ(dialog.frameGeometry().right(), moved.right());
	EXPECT_GE(dialog.width(), 200);
	send(QEvent::MouseButtonRelease, leftEdge, Qt::LeftButton, Qt::NoButton);

	/* A corner dragged past both minimums moves neither far edge. */
	const QRect before = dialog.frameGeometry();
	send(QEvent::MouseButtonPress, before.topLeft(), Qt::LeftButton, Qt::LeftButton);
	// The dialog is 249 by 200 here, so a pull of 400 goes past both minimums and even past the
	// opposite corner, which must not be pushed along.
	send(QEvent::MouseMove, before.topLeft() + QPoint(400, 400), Qt::NoButton, Qt::LeftButton);
	EXPECT_EQ(dialog.frameGeometry().bottomRight(), before.bottomRight());
	EXPECT_GE(dialog.height(), 100);
	send(QEvent::MouseButtonRelease, before.topLeft(), Qt::LeftButton, Qt::NoButton);
}

TEST(WidgetKit, MadeByType)
{
	// Every type in this list must be creatable from its meta-object alone, without naming its
	// constructor.
	const QMetaObject *types[] = {
		&CircleButton::staticMetaObject,    &IconButton::staticMetaObject,
		&CheckButton::staticMetaObject,     &TabButton::staticMetaObject,
		&StyledFrame::staticMetaObject,     &StyledWidget::staticMetaObject,
		&LevelLabel::staticMetaObject,      &FanLevelLabel::staticMetaObject,
		&ElidedLabel::staticMetaObject,     &QProgressIndicator::staticMetaObject,
		&TavixMenuWidget::staticMetaObject, &PixmapFrame::staticMetaObject,
		&MLevelFrame::staticMetaObject,     &FLevelFrame::staticMetaObject,
		&MagnetDialog::staticMetaObject,
	};
	for (const QMetaObject *type : types) {
		// newInstance() returns null unless the class has an invokable constructor that takes no
		// arguments. The smart pointer frees each widget at the end of its pass.
		std::unique_ptr<QObject> made(type->newInstance());
		ASSERT_NE(made, nullptr) << type->className();
		EXPECT_STREQ(made->metaObject()->className(), type->className());
	}
}
