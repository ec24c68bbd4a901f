/* The source context bar: which toolbar each source type gets, width classes, and when it is rebuilt. */

#include "test-docks-fixture.hpp"

#include "components/MediaControls.hpp"
#include "components/SourceToolbar.hpp"

#include "ui_ZOZBasic.h"

#include <zoz-data.h>

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTest>

using namespace dockstest;

namespace {

class ContextBarTest : public MainWindowTest {
protected:
	void SetUp() override
	{
		MainWindowTest::SetUp();
		// A fatal assertion in the base SetUp only returns from that function, and `main` may
		// still be null then.
		if (HasFatalFailure())
			return;
		// 800 lies in the widest class (740 already does), so tests start with toolbars and button
		// captions allowed.
		main->Ui()->centralwidget->resize(800, 400);
		main->UpdateContextBarVisibility();
		// Runs the rebuild queued by the width change now, so that it can't land in the middle of
		// a test.
		QApplication::processEvents();
		main->ShowContextBar();
	}

	/* Adds `source` to the scene, shows the scene and selects the new item's row. */
	void AddAndSelect(zoz_source_t *source)
	{
		zoz_scene_add(scene, source);
		ShowScene();
		// The newest item is listed on top, so row 0 is the one just added and older items move
		// down.
		Select(0);
	}

	void Select(int row)
	{
		SourceTree *sources = main->Ui()->sources;
		// ClearAndSelect drops the earlier selection, which leaves exactly one row selected.
		sources->selectionModel()->select(sources->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
	}

	/* The widget in the toolbar slot, or null. */
	QWidget *Toolbar()
	{
		// itemAt gives null for an empty layout, and widget() gives null for an item that is no
		// widget; both count as no toolbar.
		QLayoutItem *item = main->Ui()->emptySpace->layout()->itemAt(0);
		return item ? item->widget() : nullptr;
	}

	QString ToolbarClass()
	{
		// The meta object names the run-time class, so the tests can tell toolbars apart through a
		// plain QWidget pointer.
		QWidget *toolbar = Toolbar();
		return toolbar ? toolbar->metaObject()->className() : QString();
	}
};

TEST_F(ContextBarTest, ToolbarBySourceType)
{
	struct Case {
		const char *id;
		const char *toolbar; /* empty: none */
		bool interact;
	} cases[] = {
		{"ffmpeg_source", "MediaControls", false},
		{"vlc_source", "MediaControls", false},
		{"browser_source", "BrowserToolbar", true},
		{"wasapi_input_capture", "AudioCaptureToolbar", false},
		{"pulse_output_capture", "AudioCaptureToolbar", false},
		{"wasapi_process_output_capture", "ApplicationAudioCaptureToolbar", false},
		{"window_capture", "WindowCaptureToolbar", false},
		{"xshm_input", "DisplayCaptureToolbar", false},
		{"dshow_input", "DeviceCaptureToolbar", false},
		{"game_capture", "GameCaptureToolbar", false},
		{"image_source", "ImageSourceToolbar", false},
		{"color_source", "ColorSourceToolbar", false},
		{"text_gdiplus", "TextSourceToolbar", false},
		{"text_ft2_source", "TextSourceToolbar", false},
		{"custom_thing", "", false},
	};
	// The items pile up in the one scene; each pass still sees its own source because AddAndSelect
	// picks the top row.
	for (const Case &c : cases) {
		zoz_data_t *settings = zoz_data_create();
		// Only matters to ffmpeg_source, which gets media controls for local files but not for
		// network streams.
		zoz_data_set_bool(settings, "is_local_file", true);
		ZOZSource source = MakeSource(c.id, c.id, settings);
		// Dropped before the assertion below, which may leave the function.
		zoz_data_release(settings);
		ASSERT_TRUE(source) << c.id;

		AddAndSelect(source);
		// Unforced is enough: the selected source differs from the one of the previous pass.
		main->UpdateContextBar(false);
		EXPECT_EQ(ToolbarClass(), c.toolbar) << c.id;
		EXPECT_EQ(main->Ui()->contextSourceLabel->text(), c.id);
		// isVisibleTo leaves the window's own visibility out and asks only about the widgets
		// between the button and `main`.
		EXPECT_EQ(main->Ui()->sourceInteractButton->isVisibleTo(main.get()), c.interact) << c.id;
		EXPECT_TRUE(main->Ui()->sourceFiltersButton->isEnabled());
		// custom_thing is the one type registered without a properties callback, so both ways to
		// its properties are disabled while filters stay available.
		EXPECT_EQ(main->Ui()->sourcePropertiesButton->isEnabled(), strcmp(c.id, "custom_thing") != 0) << c.id;
		EXPECT_EQ(main->Ui()->actionSourceProperties->isEnabled(), strcmp(c.id, "custom_thing") != 0) << c.id;
	}
}

TEST_F(ContextBarTest, NetworkMediaGetsNoControls)
{
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_bool(settings, "is_local_file", false);
	ZOZSource stream = MakeSource("ffmpeg_source", "Stream", settings);
	zoz_data_release(settings);

	AddAndSelect(stream);
	main->UpdateContextBar(true);
	// Only the toolbar is left out; the bar still names the source and shows its icon.
	EXPECT_EQ(Toolbar(), nullptr);
	EXPECT_EQ(main->Ui()->contextSourceLabel->text(), "Stream");
	EXPECT_TRUE(main->Ui()->contextSourceIcon->isVisibleTo(main.get()));
}

TEST_F(ContextBarTest, SameSourceKeepsItsToolbar)
{
	ZOZSource image = MakeSource("image_source", "Picture");
	zoz_scene_add(scene, image);
	AddAndSelect(image); /* the same source twice: rows 0 and 1 */
	main->UpdateContextBar(false);
	// A QPointer turns null when the widget is destroyed, which tells a kept toolbar from a new
	// one.
	QPointer<QWidget> first = Toolbar();
	ASSERT_TRUE(first);

	// Another row but the same source: the bar compares sources, not scene items.
	Select(1);
	main->UpdateContextBar(false);
	EXPECT_EQ(Toolbar(), first.data()) << "no rebuild for the same source";

	main->UpdateContextBar(true);
	// The old toolbar goes by deferred deletion, so its event has to be delivered before the
	// pointer can turn null.
	QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_FALSE(first) << "a forced rebuild replaces it";
	EXPECT_EQ(ToolbarClass(), "ImageSourceToolbar");
}

TEST_F(ContextBarTest, WidthClasses)
{
	ZOZSource text = MakeSource("text_gdiplus", "Caption");
	AddAndSelect(text);

	struct Case {
		int width;
		int widthClass;
		bool toolbar;
		// The cases pin 600 as the lower bound of class 1 (599 gives 0) and put the start of class
		// 2 above 650 and no higher than 740. The last case narrows from 740 to 600, so captions
		// must also disappear again.
		bool labelled;
	} cases[] = {{599, 0, false, false}, {650, 1, true, false}, {740, 2, true, true}, {600, 1, true, false}};
	for (const Case &c : cases) {
		/* The window's layout sizes the central widget; no side docks are shown, so it takes the full width. */
		main->resize(c.width, 700);
		// Layouts are applied through events, and the width class must be computed from the final
		// width.
		EXPECT_TRUE(QTest::qWaitFor([&]() { return main->Ui()->centralwidget->width() == c.width; }, 5000))
			<< main->Ui()->centralwidget->width();
		main->UpdateContextBarVisibility();
		EXPECT_EQ(main->contextBarWidthClass, c.widthClass) << c.width;
		QApplication::processEvents(); /* the deferred rebuild */
		EXPECT_EQ(Toolbar() != nullptr, c.toolbar) << c.width;
		EXPECT_EQ(main->Ui()->sourcePropertiesButton->text(), c.labelled ? QTStr("Properties") : QString())
			<< c.width;
		EXPECT_EQ(main->Ui()->sourceFiltersButton->text(), c.labelled ? QTStr("Filters") : QString());
		EXPECT_EQ(main->Ui()->sourceInteractButton->text(), c.labelled ? QTStr("Interact") : QString());
	}
}

TEST_F(ContextBarTest, NothingSelected)
{
	ZOZSource browser = MakeSource("browser_source", "Web");
	AddAndSelect(browser);
	main->UpdateContextBar(true);
	ASSERT_NE(Toolbar(), nullptr);

	main->Ui()->sources->selectionModel()->clearSelection();
	// Going from a source to none counts as a change, so no force is needed.
	main->UpdateContextBar(false);
	EXPECT_EQ(Toolbar(), nullptr);
	EXPECT_EQ(main->Ui()->contextSourceLabel->text(), QTStr("ContextBar.NoSelectedSource"));
	EXPECT_FALSE(main->Ui()->sourceInteractButton->isVisibleTo(main.get()));
	EXPECT_FALSE(main->Ui()->sourceFiltersButton->isEnabled());
	EXPECT_FALSE(main->Ui()->sourcePropertiesButton->isEnabled());
	EXPECT_FALSE(main->Ui()->actionRemoveSource->isEnabled());
	EXPECT_FALSE(main->Ui()->contextSourceIcon->isVisibleTo(main.get()));
	// The spacer takes the place of the hidden icon.
	EXPECT_TRUE(main->Ui()->contextSourceIconSpacer->isVisibleTo(main.get()));
}

TEST_F(ContextBarTest, HiddenBarWaitsUntilShown)
{
	ZOZSource image = MakeSource("image_source", "Picture");
	ZOZSource color = MakeSource("color_source", "Fill");
	zoz_scene_add(scene, image);
	AddAndSelect(color);
	main->UpdateContextBar(true);
	EXPECT_EQ(ToolbarClass(), "ColorSourceToolbar");

	main->HideContextBar();
	EXPECT_FALSE(main->Ui()->toggleContextBar->isChecked());
	EXPECT_FALSE(config_get_bool(App()->GetUserConfig(), "BasicWindow", "ShowContextToolbars"));
	// Row 1 is the image, since the colour source was added after it.
	Select(1);
	main->UpdateContextBar(false);
	EXPECT_EQ(main->Ui()->contextSourceLabel->text(), "Fill") << "an unforced rebuild of a hidden bar does nothing";

	// Showing the bar catches up with the selection made while it was hidden, with no further
	// UpdateContextBar call.
	main->ShowContextBar();
	EXPECT_TRUE(main->Ui()->toggleContextBar->isChecked());
	EXPECT_TRUE(config_get_bool(App()->GetUserConfig(), "BasicWindow", "ShowContextToolbars"));
	EXPECT_EQ(main->Ui()->contextSourceLabel->text(), "Picture");
	EXPECT_EQ(ToolbarClass(), "ImageSourceToolbar");
}

TEST_F(ContextBarTest, SceneAndGroupIcons)
{
	QPixmap red(16, 16), blue(16, 16);
	red.fill(Qt::red);
	blue.fill(Qt::blue);
	// The bar takes its icons from these window properties; one solid colour each lets a single
	// middle pixel tell which was used.
	main->setProperty("sceneIcon", QIcon(red));
	main->setProperty("imageIcon", QIcon(blue));

	ZOZScene nested = ZOZScene::Adopt(zoz_scene_create("Nested"));
	AddAndSelect(zoz_scene_get_source(nested));
	main->UpdateContextBar(true);
	EXPECT_EQ(main->Ui()->contextSourceIcon->pixmap().toImage().pixelColor(8, 8), QColor(Qt::red));

	ZOZSource image = MakeSource("image_source", "Picture");
	AddAndSelect(image);
	main->UpdateContextBar(true);
	EXPECT_EQ(main->Ui()->contextSourceIcon->pixmap().toImage().pixelColor(8, 8), QColor(Qt::blue));
}

TEST_F(ContextBarTest, ToolbarsHoldTheirSource)
{
	ZOZSource media = MakeSource("ffmpeg_source", "Clip");
	MediaControls controls;
	controls.AttachSource(media);
	EXPECT_TRUE(controls.Serves(media));
	ZOZSource other = MakeSource("ffmpeg_source", "Other");
	// Both sources have the same type, so Serves must go by the source itself.
	EXPECT_FALSE(controls.Serves(other));

	ZOZSource color = MakeSource("color_source", "Fill");
	zoz_data_t *settings = zoz_data_create();
	zoz_data_set_int(settings, "color", 0xff0000ff); /* red, full alpha: bytes from the lowest are R, G, B, A */
	// The colour is set before the toolbar is built, which reads it on construction.
	zoz_source_update(color, settings);
	zoz_data_release(settings);
	ColorSourceToolbar toolbar(nullptr, color);
	// The low byte ff is red and the next two are 00, so the swatch reads #ff0000; the alpha byte
	// is left out.
	EXPECT_EQ(toolbar.swatch->text(), "#ff0000");
	EXPECT_TRUE(toolbar.swatch->styleSheet().contains("#ff0000")) << toolbar.swatch->styleSheet().toStdString();
	// GetSource hands out a new reference, which Adopt takes over and releases.
	ZOZSource held = ZOZSource::Adopt(toolbar.GetSource());
	EXPECT_EQ(held.Get(), color.Get());
}

TEST_F(ContextBarTest, ToolbarButtonsCarryTheActionProperties)
{
	for (QToolBar *toolbar : {main->Ui()->scenesToolbar, main->Ui()->sourcesToolbar, main->Ui()->mixerToolbar}) {
		for (QAction *action : toolbar->actions()) {
			QWidget *button = toolbar->widgetForAction(action);
			if (!button)
				continue;
			// Qt does not pass an action's dynamic properties on to its toolbar button, so the
			// window has to copy them.
			for (const QByteArray &name : action->dynamicPropertyNames())
				EXPECT_EQ(button->property(name), action->property(name))
					<< action->objectName().toStdString() << " " << name.toStdString();
		}
	}
}

TEST_F(ContextBarTest, AToolbarShowsOnlyWhereItsButtonsFitWhole)
{
	ZOZSource text = MakeSource("text_gdiplus", "Caption");
	AddAndSelect(text);
	for (int width : {600, 650, 700, 740, 800, 1000, 1600}) {
		main->resize(width, 700);
		ASSERT_TRUE(QTest::qWaitFor([&]() { return main->Ui()->centralwidget->width() == width; }, 5000));
		main->UpdateContextBarVisibility();
		QApplication::processEvents();
		// The second round handles what the deferred rebuild itself queued.
		QApplication::processEvents();
		QWidget *toolbar = Toolbar();
		ASSERT_NE(toolbar, nullptr) << width;
		// Hiding is a valid answer to a lack of room; without this check a toolbar hidden at every
		// width would pass.
		if (width == 1600) {
			EXPECT_FALSE(toolbar->isHidden()) << "where there is room the toolbar shows";
		}
		if (toolbar->isHidden())
			continue;
		for (QPushButton *button : toolbar->findChildren<QPushButton *>()) {
			if (button->isHidden())
				continue;
			// The size hint is the width the button needs for its whole content.
			EXPECT_GE(button->width(), button->sizeHint().width())
				<< width << ": \"" << button->text().toStdString() << "\" is cut";
		}
	}
}

} // namespace
