/* The colour preset widget, source-type icons and emptying list widgets with row widgets. */

#include "test-docks-fixture.hpp"

#include "components/ColorSelect.hpp"
#include "components/list-widgets.hpp"

#include <QListWidget>
#include <QPushButton>

using namespace dockstest;

namespace {

TEST(ColorSelect, PresetButtons)
{
	ColorSelect select;
	EXPECT_EQ(select.objectName(), "ColorSelect");
	EXPECT_EQ(select.size(), QSize(126, 70));
	// Preset names count from 1, and the buttons are found by these names.
	for (int i = 1; i <= 8; i++) {
		QPushButton *button = select.findChild<QPushButton *>(QString("preset%1").arg(i));
		ASSERT_NE(button, nullptr) << i;
		EXPECT_EQ(button->minimumSize(), QSize(22, 22));
		EXPECT_EQ(button->maximumSize(), QSize(22, 22));
		EXPECT_TRUE(button->text().isEmpty());
	}

	// Covers construction with a parent, which must give the same object name.
	QWidget named;
	ColorSelect *inner = new ColorSelect(&named);
	EXPECT_EQ(inner->objectName(), "ColorSelect");
}

TEST(ListWidgets, ClearDeletesRowWidgets)
{
	QListWidget list;
	// These pointers turn null when the row widgets are deleted, which clearing the list must do.
	QList<QPointer<QWidget>> widgets;
	for (int i = 0; i < 3; i++) {
		QListWidgetItem *item = new QListWidgetItem(QString::number(i), &list);
		QWidget *row = new QWidget();
		list.setItemWidget(item, row);
		widgets.append(row);
	}
	// With a current row set, clearing must also leave no current item behind.
	list.setCurrentRow(1);

	ClearListWidgetItems(&list);
	EXPECT_EQ(list.count(), 0);
	EXPECT_EQ(list.currentItem(), nullptr);
	for (const QPointer<QWidget> &row : widgets)
		EXPECT_FALSE(row);

	// An already empty list is accepted.
	ClearListWidgetItems(&list);
	EXPECT_EQ(list.count(), 0);
}

TEST_F(MainWindowTest, SourceTypeIcons)
{
	struct Case {
		const char *id;
		const char *property; /* expected icon member */
	} cases[] = {
		{"image_source", "imageIcon"},
		{"color_source", "colorIcon"},
		{"text_gdiplus", "textIcon"},
		{"ffmpeg_source", "mediaIcon"},
		{"browser_source", "browserIcon"},
		{"wasapi_input_capture", "audioInputIcon"},
		{"pulse_output_capture", "audioOutputIcon"},
		{"wasapi_process_output_capture", "audioProcessOutputIcon"},
		{"window_capture", "windowCapIcon"},
		{"xshm_input", "desktopCapIcon"},
		{"dshow_input", "cameraIcon"},
		{"game_capture", "gameCapIcon"},
		{"custom_thing", "defaultIcon"},
		{"no_such_type", "defaultIcon"},
	};

	// Icons come from properties of the main window, so this has to run before the loop below sets
	// them.
	EXPECT_TRUE(main->GetSourceTypeIcon("image_source").isNull()) << "no theme set it";

	/* Give every icon a distinct colour, the way a theme's style sheet would. */
	const char *properties[] = {"imageIcon",       "colorIcon",      "slideshowIcon", "audioInputIcon",
				    "audioOutputIcon", "desktopCapIcon", "windowCapIcon", "gameCapIcon",
				    "cameraIcon",      "textIcon",       "mediaIcon",     "browserIcon",
				    "groupIcon",       "sceneIcon",      "defaultIcon",   "audioProcessOutputIcon"};
	// Sixteen properties at steps of 20 give hues from 0 to 300, below 360, so no two share a
	// colour.
	int hue = 0;
	for (const char *property : properties) {
		QPixmap pixmap(4, 4);
		pixmap.fill(QColor::fromHsv(hue, 255, 255));
		hue += 20;
		main->setProperty(property, QIcon(pixmap));
	}

	for (const Case &c : cases) {
		// QIcon has no comparison of its own, so one pixel stands for the icon, and a wrong member
		// shows up as a wrong hue. An id that matches no kind, such as "no_such_type", gets the
		// default icon.
		QColor got = main->GetSourceTypeIcon(c.id).pixmap(4, 4).toImage().pixelColor(1, 1);
		QColor want = main->property(c.property).value<QIcon>().pixmap(4, 4).toImage().pixelColor(1, 1);
		EXPECT_EQ(got, want) << c.id;
	}
}

} // namespace
