/* Projector windows and the multiview: what they show, how they are opened, titled, closed, saved and reopened. */

#include "projectors-fixture.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

using namespace projectorstest;

namespace {

// The colour sources take their colour as an integer with red in the lowest byte, the reverse of
// the argument order here: 0xff0000ff shows as `red` and 0xffff0000 as `blue`.
const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);

// One scene is shown by two projectors at once. The monitor argument decides the form: -1 opens a
// window, an index from 0 a full screen on that monitor, and each form has its own title key.
TEST_F(ProjectorsTest, SceneWindowAndFullScreenShowTheScene)
{
	ZOZScene redScene = AddColorScene("Red", 0xff0000ff);
	ZOZProjector *window = main->OpenProjector(zoz_scene_get_source(redScene), -1, ProjectorType::Scene);
	ASSERT_NE(window, nullptr);
	EXPECT_EQ(window->size(), QSize(480, 270));
	EXPECT_EQ(window->windowTitle(), QTStr("SceneWindow") + " - Red");
	// The property sits on the native window, not on the widget, so `windowHandle()` must already
	// exist when `OpenProjector` returns.
	EXPECT_TRUE(window->windowHandle()->property("isZOZProjectorWindow").toBool());
	// Frames arrive some time after the window opens, so the pixel is polled until it matches and
	// not read once.
	EXPECT_TRUE(WaitForPixel(window, 0.5, 0.5, red));
	SaveShot(window, "projector.png");

	ZOZProjector *full = main->OpenProjector(zoz_scene_get_source(redScene), 0, ProjectorType::Scene);
	ASSERT_NE(full, nullptr);
	EXPECT_EQ(full->GetMonitor(), 0);
	EXPECT_EQ(full->windowTitle(), QTStr("SceneProjector") + " - Red");
	EXPECT_TRUE(WaitForPixel(full, 0.5, 0.5, red));
	// Opening the full-screen projector leaves the windowed one of the same scene open; the list
	// counts both.
	EXPECT_EQ(main->Projectors().size(), 2);
}

TEST_F(ProjectorsTest, SourceProjectorLetterboxesTheSource)
{
	/* A 320x180 source in a 480x400 window: fitted by width, black bars above and below. */
	ZOZSource fill = AddColorSource("Fill", 0xffff0000);
	ZOZProjector *window = main->OpenProjector(fill, -1, ProjectorType::Source);
	ASSERT_NE(window, nullptr);
	// At the default 480x270 the source would fill the window without bars, so the window gets
	// another shape. Frames still presented at the old size fail the black check below and are
	// polled past.
	window->resize(480, 400);
	EXPECT_TRUE(WaitForPixel(window, 0.5, 0.5, blue));
	// The scale is 480 / 320 = 1.5, which makes the picture 270 high and leaves bars of (400 -
	// 270) / 2 = 65. The row tested is 400 * 0.05 = 20, inside the upper bar.
	EXPECT_TRUE(WaitForPixel(window, 0.5, 0.05, Qt::black));
}

TEST_F(ProjectorsTest, MonitorRules)
{
	// Monitor indexes start at 0, so the screen count is the first index past the end. A refused
	// call returns null and must leave no entry in the projector list.
	int screens = QGuiApplication::screens().size();
	EXPECT_EQ(main->OpenProjector(nullptr, screens, ProjectorType::Preview), nullptr);
	EXPECT_EQ(main->OpenProjector(nullptr, 10, ProjectorType::Preview), nullptr);
	EXPECT_TRUE(main->Projectors().isEmpty());

	// With this setting on, a projector opened on a monitor replaces the one already there, even
	// when the types differ: the multiview below takes the place of the preview.
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "CloseExistingProjectors", true);
	// A QPointer turns null when its object is destroyed, so it can tell a closed projector from
	// an open one where a plain pointer would dangle.
	QPointer<ZOZProjector> windowed = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
	QPointer<ZOZProjector> first = main->OpenProjector(nullptr, 0, ProjectorType::Preview);
	QPointer<ZOZProjector> second = main->OpenProjector(nullptr, 0, ProjectorType::Multiview);
	Settle();
	EXPECT_TRUE(windowed) << "windowed projectors are never closed for a monitor";
	EXPECT_FALSE(first);
	EXPECT_TRUE(second);
	EXPECT_EQ(main->Projectors().size(), 2);
	// The user configuration belongs to the application and not to this test, so the setting is
	// put back. Tests that open two projectors on monitor 0 depend on it being off.
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "CloseExistingProjectors", false);
}

TEST_F(ProjectorsTest, TitleFollowsRenameAndDestroyCloses)
{
	ZOZSource fill = AddColorSource("Fill", 0xff00ff00);
	QPointer<ZOZProjector> window = main->OpenProjector(fill, -1, ProjectorType::Source);
	ASSERT_TRUE(window);
	// The title follows the source's name while the projector is open. It is waited for because
	// the rename need not reach the window before this call returns.
	zoz_source_set_name(fill, "Renamed");
	EXPECT_TRUE(WaitFor([&]() { return window->windowTitle() == QTStr("SourceWindow") + " - Renamed"; }));

	zoz_source_remove(fill);
	// The test's own reference would keep the source alive after its removal, so it is dropped
	// before the projector is expected to close by itself.
	fill.reset();
	Settle();
	EXPECT_TRUE(WaitFor([&]() { return !window; }));
	EXPECT_TRUE(main->Projectors().isEmpty());
}

TEST_F(ProjectorsTest, WindowedAfterFullScreenAndEscape)
{
	QPointer<ZOZProjector> projector = main->OpenProjector(nullptr, 0, ProjectorType::Preview);
	ASSERT_TRUE(projector);
	EXPECT_EQ(projector->windowTitle(), QTStr("PreviewProjector"));
	// The slot is invoked by name through the meta-object. Caller and projector share a thread, so
	// it runs directly and its results can be checked on the next line.
	QMetaObject::invokeMethod(projector, "OpenWindowedProjector");
	// The same projector object changes from full screen to window; no second one is opened. Its
	// monitor becomes -1 and its title switches to the window key.
	EXPECT_EQ(projector->GetMonitor(), -1);
	EXPECT_EQ(projector->size(), QSize(480, 270)) << "no remembered window: the default size";
	EXPECT_EQ(projector->windowTitle(), QTStr("PreviewWindow"));

	// Escape closes the projector while it is windowed too, and closing also takes it off the main
	// window's list.
	QMetaObject::invokeMethod(projector, "EscapeTriggered");
	Settle();
	EXPECT_FALSE(projector);
	EXPECT_TRUE(main->Projectors().isEmpty());
}

TEST_F(ProjectorsTest, CursorHiddenOnlyOverFullScreenSingleViews)
{
	// Set before the projectors open, so that each of them starts out under the setting.
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "HideProjectorCursor", true);
	ZOZProjector *full = main->OpenProjector(nullptr, 0, ProjectorType::Preview);
	// This shares monitor 0 with `full`. If `CloseExistingProjectors` were on, opening it would
	// delete `full`, which is still read below.
	ZOZProjector *multi = main->OpenProjector(nullptr, 0, ProjectorType::Multiview);
	ZOZProjector *windowed = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
	// Of the three, only the full-screen preview loses its cursor. The multiview keeps the arrow
	// though it is full screen, and the preview in a window keeps it though it is a single view.
	EXPECT_EQ(full->cursor().shape(), Qt::BlankCursor);
	EXPECT_EQ(multi->cursor().shape(), Qt::ArrowCursor);
	EXPECT_EQ(windowed->cursor().shape(), Qt::ArrowCursor);
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "HideProjectorCursor", false);
}

TEST_F(ProjectorsTest, SaveAndReopen)
{
	ZOZScene redScene = AddColorScene("Red", 0xff0000ff);
	ZOZProjector *sceneWindow = main->OpenProjector(zoz_scene_get_source(redScene), -1, ProjectorType::Scene);
	sceneWindow->SetIsAlwaysOnTop(true);
	// A size other than the default 480x270, so that the check after reopening can tell a restored
	// geometry from a fresh window.
	sceneWindow->setGeometry(40, 50, 400, 300);
	// This projector has no source and no always-on-top choice of its own, so its saved entry must
	// lack both keys.
	main->OpenProjector(nullptr, 0, ProjectorType::Multiview);
	ZOZSource gone = MakeSource("color_source", "Gone");
	main->OpenProjector(gone, -1, ProjectorType::Source);

	// The array and the items read from it come with a reference that the caller owns; `Adopt`
	// takes it over without adding another.
	ZOZDataArray saved = ZOZDataArray::Adopt(main->SaveProjectors());
	ASSERT_EQ(zoz_data_array_count(saved), 3u);
	ZOZData first = ZOZData::Adopt(zoz_data_array_item(saved, 0));
	EXPECT_STREQ(zoz_data_get_string(first, "name"), "Red");
	EXPECT_EQ(zoz_data_get_int(first, "type"), (int)ProjectorType::Scene);
	EXPECT_EQ(zoz_data_get_int(first, "monitor"), -1);
	EXPECT_TRUE(zoz_data_get_bool(first, "alwaysOnTop"));
	// The one call to `SetIsAlwaysOnTop` stored two things: the state, and the mark that this
	// projector overrides the general setting.
	EXPECT_TRUE(zoz_data_get_bool(first, "alwaysOnTopOverridden"));
	ZOZData second = ZOZData::Adopt(zoz_data_array_item(saved, 1));
	EXPECT_FALSE(zoz_data_has_user_value(second, "name")) << "only source and scene projectors carry a name";
	EXPECT_FALSE(zoz_data_has_user_value(second, "alwaysOnTop")) << "written only when overridden";

	// The saved array outlives the projectors it describes. They are closed first so that the
	// later count covers reopened ones only.
	main->DeleteProjectors();
	EXPECT_TRUE(main->Projectors().isEmpty());
	// Scenes and sources are saved by name. Once this source is gone, the third entry names
	// nothing and cannot be reopened.
	zoz_source_remove(gone);
	gone.reset();
	Settle();

	main->LoadSavedProjectors(saved);
	ASSERT_EQ(main->Projectors().size(), 2) << "the projector of a missing source is skipped";
	// Entries reopen in saved order, so the scene is at 0 and the multiview at 1; the skipped
	// entry was the last and shifts neither.
	ZOZProjector *reopened = main->Projectors()[0];
	EXPECT_EQ(reopened->GetProjectorType(), ProjectorType::Scene);
	EXPECT_TRUE(reopened->IsAlwaysOnTop());
	EXPECT_TRUE(reopened->IsAlwaysOnTopOverridden());
	EXPECT_EQ(reopened->geometry().size(), QSize(400, 300));
	// The reopened window is bound to the live scene again, not just given its title: it presents
	// the scene's colour.
	EXPECT_TRUE(WaitForPixel(reopened, 0.5, 0.5, red));
	EXPECT_EQ(main->Projectors()[1]->GetProjectorType(), ProjectorType::Multiview);
	EXPECT_EQ(main->Projectors()[1]->GetMonitor(), 0);
}

TEST_F(ProjectorsTest, OffScreenGeometryIsCentred)
{
	ZOZProjector *window = main->OpenProjector(nullptr, -1, ProjectorType::Preview);
	// The centre of this window is at (-19850, -19900), which lies on no screen. Reopened there,
	// it could not be reached by the user.
	window->setGeometry(-20000, -20000, 300, 200);
	ZOZDataArray saved = ZOZDataArray::Adopt(main->SaveProjectors());
	main->DeleteProjectors();
	main->LoadSavedProjectors(saved);
	ASSERT_EQ(main->Projectors().size(), 1);
	QRect primary = QGuiApplication::primaryScreen()->geometry();
	EXPECT_TRUE(primary.contains(main->Projectors()[0]->geometry().center()));
}

TEST_F(ProjectorsTest, MultiviewShowsScenesAndBorders)
{
	/* The fixture's scene is current and on air; two more scenes fill cells 1 and 2. */
	ZOZScene redScene = AddColorScene("Red", 0xff0000ff);
	// Each new scene goes directly after the current one, still "Scene" at this point, so the list
	// grows to "Scene", "Blue", "Green", "Red": the reverse of the order of creation.
	ZOZScene greenScene = AddColorScene("Green", 0xff00ff00);
	ZOZData priv = ZOZData::Adopt(zoz_source_get_private_settings(zoz_scene_get_source(greenScene)));
	// The flag is set before the multiview opens, so its first layout already leaves "Green" out
	// and shows three of the four scenes.
	zoz_data_set_bool(priv, "show_in_multiview", false);
	ZOZScene blueScene = AddColorScene("Blue", 0xffff0000);
	// Red becomes current only after all scenes are listed. Made current earlier, it would change
	// where the later ones are inserted and so which cells they get.
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(redScene)), true);
	zoz_set_output_source(0, zoz_scene_get_source(redScene));

	ZOZProjector *multi = main->OpenProjector(nullptr, -1, ProjectorType::Multiview);
	ASSERT_NE(multi, nullptr);
	// The window now has the size of the canvas, so the scale is 1, there are no bars, and canvas
	// positions turn into fractions by plain division.
	multi->resize(1280, 720);
	Multiview *view = multi->GetMultiview();
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->MaxScenes(), 8u);
	EXPECT_EQ(view->ScenesShown(), 3u) << "the hidden scene takes no cell";

	/* Layout 0 on a 1280x720 canvas: scene cells of 320x180 from y 360, in list order (a new scene is listed after
	 * the current one): "Scene", "Blue", then "Red" ("Green" is hidden). */
	EXPECT_TRUE(WaitForPixel(multi, (320 + 160) / 1280.0, (360 + 90) / 720.0, blue));
	// This is the centre of cell 2, which starts at (640, 360): adding half a cell gives (800,
	// 450). The border checks use x + 2 instead, just inside the left edge of a cell.
	EXPECT_TRUE(WaitForPixel(multi, (640 + 160) / 1280.0, (360 + 90) / 720.0, red));
	/* The program scene's cell has a red border, an unused cell is grey outside and black inside. */
	EXPECT_TRUE(WaitForPixel(multi, (640 + 2) / 1280.0, (360 + 90) / 720.0, QColor(208, 0, 0)));
	EXPECT_TRUE(WaitForPixel(multi, (320 + 2) / 1280.0, (360 + 90) / 720.0, QColor(153, 153, 153)));
	EXPECT_TRUE(WaitForPixel(multi, (960 + 2) / 1280.0, (360 + 90) / 720.0, QColor(153, 153, 153)));
	EXPECT_TRUE(WaitForPixel(multi, (960 + 160) / 1280.0, (360 + 90) / 720.0, Qt::black));
	/* The program cell (top right) shows the red program. */
	EXPECT_TRUE(WaitForPixel(multi, 0.75, 0.25, red));
	SaveShot(multi, "multiview.png");

	/* Showing the hidden scene after an update gives it a cell. */
	zoz_data_set_bool(priv, "show_in_multiview", true);
	// A changed flag is picked up by this update, which works on the open multiview in place:
	// `view` stays valid and is read again below.
	ZOZProjector::UpdateMultiviewProjectors();
	EXPECT_EQ(view->ScenesShown(), 4u);
	// Puts the fixture's scene back on output channel 0, as it was before the test.
	zoz_set_output_source(0, zoz_scene_get_source(scene));
}

TEST_F(ProjectorsTest, MultiviewSceneUnderThePointer)
{
	ZOZScene a = AddColorScene("A", 0xff0000ff);
	ZOZScene b = AddColorScene("B", 0xff00ff00);
	ZOZProjector *multi = main->OpenProjector(nullptr, -1, ProjectorType::Multiview);
	Multiview *view = multi->GetMultiview();
	// The fixture's own scene plus the two added here. A new scene is listed right behind the
	// current one, so the cells hold "Scene", "B", "A".
	ASSERT_EQ(view->ScenesShown(), 3u);

	struct Case {
		int x, y;
		QSize window;
		const char *scene; /* null: nothing */
	} cases[] = {
		{10, 370, {1280, 720}, "Scene"},
		{330, 370, {1280, 720}, "B"}, /* listed after the current scene, so before "A" */
		{650, 370, {1280, 720}, "A"},
		{970, 370, {1280, 720}, nullptr},  /* an empty cell */
		{330, 100, {1280, 720}, nullptr},  /* the preview and program half */
		{330, 600, {1280, 720}, nullptr},  /* second row: cell 5, empty */
		{1280, 370, {1280, 720}, nullptr}, /* the far edge is the last (empty) cell's */
		{100, 400, {1680, 720}, nullptr},  /* the side bar of a wide window */
		{200 + 330, 370, {1680, 720}, "B"},
		{2, 3, {3, 4}, nullptr}, /* too small for a cell */
	};
	for (const Case &c : cases) {
		// The point is mapped from the window to the 1280x720 canvas before a cell is looked up.
		// In a 1680 wide window the scale is 1 and each side bar is (1680 - 1280) / 2 = 200, so x
		// 530 becomes 330, in column 1. With y 370, ten below the start of the first row, that is
		// cell 1.
		zoz_source_t *found = view->GetSourceByPosition(c.x, c.y, c.window);
		if (c.scene)
			EXPECT_STREQ(found ? zoz_source_get_name(found) : "(none)", c.scene) << c.x << "," << c.y;
		else
			EXPECT_EQ(found, nullptr) << c.x << "," << c.y;
		// A source that was found comes with a reference for the caller to release. The release
		// also runs for the null of an empty spot.
		zoz_source_release(found);
	}
}

TEST_F(ProjectorsTest, MultiviewCellGeometryByLayout)
{
	ZOZProjector *multi = main->OpenProjector(nullptr, -1, ProjectorType::Multiview);
	Multiview *view = multi->GetMultiview();
	// `cell` counts from 0 and `x`, `y` are its top left corner on the canvas. Layout 4 has six
	// columns of 1280 / 6 = 213.333 from y 240, each 120 high, so cell 7 is column 1 of row 1, at
	// (213.333, 360). The last case shows that layout 12 is arranged like layout 0.
	struct Case {
		uint8_t layout;
		uint32_t maxScenes;
		uint32_t cell;
		float x, y;
	} cases[] = {
		{0, 8, 5, 320, 540},       {1, 8, 5, 320, 180},  {2, 8, 3, 960, 180},  {3, 8, 3, 320, 180},
		{4, 24, 7, 213.333f, 360}, {5, 18, 6, 0, 480},   {6, 4, 3, 640, 360},  {7, 9, 4, 426.667f, 240},
		{8, 16, 5, 320, 180},      {9, 25, 6, 256, 144}, {12, 8, 5, 320, 540},
	};
	for (const Case &c : cases) {
		// One view goes through all the layouts, so each update must replace the scene limit and
		// cell sizes left by the one before.
		view->Update(c.layout, false, false);
		EXPECT_EQ(view->MaxScenes(), c.maxScenes) << int(c.layout);
		float x, y;
		view->SceneCell(c.cell, x, y);
		// A tolerance is needed because widths such as 1280 / 6 and 1280 / 3 have no exact
		// floating-point value.
		EXPECT_NEAR(x, c.x, 0.01) << int(c.layout);
		EXPECT_NEAR(y, c.y, 0.01) << int(c.layout);
	}
}

TEST(ProjectorLabels, ScreensAreLabelled)
{
	QStringList labels = ProjectorMonitorLabels();
	ASSERT_EQ(labels.size(), QGuiApplication::screens().size());
	QScreen *screen = QGuiApplication::screens().first();
	QRect geometry = screen->geometry();
	// Only the end of the label is fixed, so the screen's name in front may be anything. A
	// 1920x1080 screen at the origin ends in ": 1920x1080 @ 0,0".
	EXPECT_TRUE(labels.first().endsWith(QStringLiteral(": %1x%2 @ %3,%4")
						    .arg(geometry.width())
						    .arg(geometry.height())
						    .arg(geometry.x())
						    .arg(geometry.y())))
		<< labels.first().toStdString();
}

} // namespace
