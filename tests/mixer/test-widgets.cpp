/* The small shared widgets: absolute slider, menu button zone, horizontal scroll area, address button, focus list,
 * visibility rows and the no-sources question. */

#include "mixer-fixture.hpp"

#include "components/AbsoluteSlider.hpp"
#include "components/FocusList.hpp"
#include "components/MenuButton.hpp"
#include "components/UIValidation.hpp"
#include "components/UrlPushButton.hpp"
#include "components/VisibilityItemWidget.hpp"
#include "components/ZOZSourceLabel.hpp"
#include "window/HScrollArea.hpp"

#include <QSignalSpy>
#include <QTest>

using namespace mixertest;

namespace {

TEST(AbsoluteSliderTest, ClickJumpsHoverReportsArrowsUpDownIgnored)
{
	AbsoluteSlider slider(Qt::Horizontal);
	slider.setRange(0, 100);
	slider.resize(200, 20);
	slider.show();
	QSignalSpy moved(&slider, &QAbstractSlider::sliderMoved);
	QSignalSpy hovered(&slider, &AbsoluteSlider::absoluteSliderHovered);

	QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
	int pressed = slider.value();
	EXPECT_NEAR(pressed, 75, 3);
	EXPECT_EQ(moved.count(), 1);
	QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
	EXPECT_FALSE(slider.isSliderDown());

	QTest::mousePress(&slider, Qt::RightButton, Qt::NoModifier, QPoint(20, 10));
	EXPECT_EQ(slider.value(), pressed) << "a right click does nothing";

	QTest::mouseMove(&slider, QPoint(199, 10));
	QTest::mouseMove(&slider, QPoint(-50, 10));
	ASSERT_GE(hovered.count(), 1);
	EXPECT_EQ(hovered.last().at(0).toInt(), 0);
	EXPECT_EQ(slider.value(), pressed) << "hovering does not move it";

	slider.setFocus();
	QTest::keyClick(&slider, Qt::Key_Up);
	QTest::keyClick(&slider, Qt::Key_Down);
	EXPECT_EQ(slider.value(), pressed);
	QTest::keyClick(&slider, Qt::Key_Right);
	EXPECT_EQ(slider.value(), pressed + 1);
}

TEST(MenuButtonTest, ZoneKeysAndClicks)
{
	QWidget parent;
	MenuButton button(&parent);
	button.resize(120, 30);
	parent.show();
	QMenu *menu = new QMenu();
	button.SetButtonMenu(menu);
	QSignalSpy clicked(&button, &QAbstractButton::clicked);

	QTest::mouseClick(&button, Qt::LeftButton, Qt::NoModifier, QPoint(120 - 40, 15));
	EXPECT_EQ(clicked.count(), 1) << "40 px from the edge: a click";
	EXPECT_FALSE(menu->isVisible());

	QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, QPoint(120 - 20, 15));
	EXPECT_TRUE(menu->isVisible()) << "20 px from the edge: the menu";
	menu->close();
	EXPECT_EQ(clicked.count(), 1);

	QTest::keyClick(&button, Qt::Key_Return);
	EXPECT_EQ(clicked.count(), 2);
	EXPECT_FALSE(menu->isVisible());
	QTest::keyClick(&button, Qt::Key_Down);
	EXPECT_TRUE(menu->isVisible());
	menu->close();
}

TEST(HScrollAreaTest, ContentNeverTallerThanTheArea)
{
	HScrollArea area;
	QWidget *content = new QWidget();
	content->setMinimumSize(500, 50);
	area.setWidget(content);
	area.resize(200, 120);
	area.show();
	QCoreApplication::processEvents();
	/* The limit is the height the area shows content in. */
	EXPECT_EQ(content->maximumHeight(), area.viewport()->height());
	EXPECT_LE(content->maximumHeight(), 120);
	area.resize(200, 80);
	QCoreApplication::processEvents();
	EXPECT_EQ(content->maximumHeight(), area.viewport()->height());
	EXPECT_LE(content->height(), 80);
	EXPECT_EQ(area.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(UrlPushButtonTest, ShowsTheAddressAndNeverClicks)
{
	UrlPushButton button;
	button.setTargetUrl(QUrl("https://example.com/help"));
	EXPECT_EQ(button.toolTip(), "https://example.com/help");
	EXPECT_EQ(button.property("targetUrl").toUrl(), QUrl("https://example.com/help"));

	struct Case {
		const char *url;
		bool openable;
	};
	for (Case c : {Case{"https://example.com", true},
		       {"http://example.com/x", true},
		       {"file:///etc/passwd", false},
		       {"javascript:alert(1)", false},
		       {"", false},
		       {"https:///nohost", false}})
		EXPECT_EQ(UrlPushButton::IsOpenable(QUrl(c.url)), c.openable) << c.url;

	/* Pressing with an address that may not be opened: nothing happens, no click. */
	button.setTargetUrl(QUrl("file:///etc/passwd"));
	QSignalSpy clicked(&button, &QAbstractButton::clicked);
	QTest::mouseClick(&button, Qt::LeftButton);
	EXPECT_EQ(clicked.count(), 0);
	EXPECT_FALSE(button.isDown());
}

TEST(FocusListTest, AnnouncesFocus)
{
	QWidget window;
	FocusList *list = new FocusList(&window);
	QLineEdit *other = new QLineEdit(&window);
	window.show();
	QSignalSpy focus(list, &FocusList::GotFocus);
	other->setFocus();
	list->setFocus();
	QCoreApplication::processEvents();
	EXPECT_GE(focus.count(), 1);
}

class SharedWidgetsTest : public MixerTest {};

TEST_F(SharedWidgetsTest, VisibilityRowFollowsTheSourceBothWays)
{
	ZOZSource filter = MakeSource("test_audio_filter", "Gain");
	QListWidget list;
	list.setItemDelegate(new VisibilityItemDelegate(&list));
	QListWidgetItem *item = new QListWidgetItem(&list);
	VisibilityItemWidget *row = new VisibilityItemWidget(filter);
	item->setSizeHint(row->sizeHint());
	list.setItemWidget(item, row);
	list.show();

	EXPECT_TRUE(row->VisibilityBox()->isChecked());
	row->VisibilityBox()->click();
	EXPECT_FALSE(zoz_source_enabled(filter));
	zoz_source_set_enabled(filter, true);
	dockstest::Settle();
	EXPECT_TRUE(row->VisibilityBox()->isChecked());

	/* Selecting the row recolours its label. */
	list.setCurrentRow(0);
	list.grab();
	EXPECT_TRUE(row->Label()->styleSheet().startsWith("color: #"));
}

TEST_F(SharedWidgetsTest, NoVideoSourcesAsks)
{
	/* A hidden parent is never asked. */
	QWidget hidden;
	EXPECT_TRUE(UIValidation::ConfirmNoSources(&hidden));

	ZOZSource audioOnly = Sine("only audio", false);
	{
		dockstest::BoxAnswerer no(QTStr("No"));
		EXPECT_FALSE(UIValidation::ConfirmNoSources(main.get()));
		EXPECT_EQ(no.asked, 1);
		EXPECT_EQ(no.titles.value(0), QTStr("NoSources.Title"));
	}
	{
		dockstest::BoxAnswerer yes(QTStr("Yes"));
		EXPECT_TRUE(UIValidation::ConfirmNoSources(main.get()));
	}

	ZOZSource video = MakeSource("color_source", "picture");
	dockstest::BoxAnswerer none(QTStr("No"));
	EXPECT_TRUE(UIValidation::ConfirmNoSources(main.get()));
	EXPECT_EQ(none.asked, 0);
}

} // namespace
