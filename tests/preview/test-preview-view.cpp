/* The preview's layout and zoom, the zoom widgets, the snapping rules and the editing overlay's pixels. */

#include "preview-fixture.hpp"

#include "window/ZOZPreviewScalingComboBox.hpp"
#include "window/ZOZPreviewScalingLabel.hpp"
#include "util/message-boxes.hpp"

#include <mutex>

using namespace previewtest;
using dockstest::Settle;
using dockstest::WaitFor;

namespace {

// These tests drive the main window's preview and compare exact numbers: where the canvas lands in
// the widget, the zoom level and amount, what the zoom widgets show, the snap offsets and the
// colours of rendered pixels. A test sets the canvas and output sizes here when its numbers depend
// on them, and checks for ZOZ_VIDEO_SUCCESS before going on. The pixel tests hook two callbacks
// into the preview's display, first the one that paints and then FrameGrabber, which copies the
// painted target on the rendering side. The test side then waits for newer frames before it reads
// a pixel, so a change of state must come before that wait. Those callbacks must be removed before
// the grabber goes out of scope.
int ResetVideoSizes(uint32_t baseCX, uint32_t baseCY, uint32_t outCX, uint32_t outCY)
{
	zoz_video_info ovi = {};
	ovi.graphics_module = "vevado-opengl";
	ovi.fps_num = 30;
	ovi.fps_den = 1;
	ovi.base_width = baseCX;
	ovi.base_height = baseCY;
	ovi.output_width = outCX;
	ovi.output_height = outCY;
	ovi.output_format = VIDEO_FORMAT_BGRA;
	ovi.colorspace = VIDEO_CS_709;
	ovi.range = VIDEO_RANGE_PARTIAL;
	ovi.scale_type = ZOZ_SCALE_BICUBIC;
	return zoz_reset_video(&ovi);
}

/* Copies every frame the display presents (BGRA) for the test to read. */
struct FrameGrabber {
	// Guards pixels, width, height and linesize, which the draw callback writes while the test
	// reads them. The frame counter is atomic and stays outside the lock.
	std::mutex lock;
	std::vector<uint8_t> pixels;
	uint32_t width = 0, height = 0, linesize = 0;
	std::atomic<int> frames = 0;

	// Static, so that it can serve as a plain callback; the grabber arrives through param. The
	// size arguments are ignored because the target's own size is what the copy needs.
	static void Draw(void *param, uint32_t, uint32_t)
	{
		auto *grabber = static_cast<FrameGrabber *>(param);
		gs_texture_t *target = gs_get_render_target();
		if (!target)
			return;
		const uint32_t cx = gs_texture_get_width(target);
		const uint32_t cy = gs_texture_get_height(target);
		// The CPU cannot read a render target directly, so the picture is copied into a staging
		// surface and that one is mapped.
		gs_stagesurf_t *stage = gs_stagesurface_create(cx, cy, GS_BGRA);
		gs_stage_texture(stage, target);
		uint8_t *data = nullptr;
		uint32_t line = 0;
		if (gs_stagesurface_map(stage, &data, &line)) {
			std::lock_guard<std::mutex> hold(grabber->lock);
			// Rows are copied with their padding: line may be larger than cx * 4, which is why
			// linesize is kept for At(). The copy has to happen before the unmap, as data is valid
			// only while the surface is mapped.
			grabber->pixels.assign(data, data + (size_t)line * cy);
			grabber->width = cx;
			grabber->height = cy;
			grabber->linesize = line;
			gs_stagesurface_unmap(stage);
		}
		gs_stagesurface_destroy(stage);
		grabber->frames++;
	}

	/* The colour at display pixel (x, y) as 0xRRGGBB. */
	uint32_t At(int x, int y)
	{
		std::lock_guard<std::mutex> hold(lock);
		// Covers the time before the first frame too, when width and height are still 0. The
		// returned value has bits above the low 24, so it can never equal a real 0xRRGGBB colour.
		if (x < 0 || y < 0 || (uint32_t)x >= width || (uint32_t)y >= height)
			return 0xDEADBEEF;
		const uint8_t *p = pixels.data() + (size_t)y * linesize + (size_t)x * 4;
		// Bytes lie in the order blue, green, red, alpha. The bytes 00 00 FF FF therefore give
		// 0xFF0000, pure red.
		return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
	}

	/* Waits until a few frames newer than now have been grabbed. */
	bool Fresh()
	{
		// A frame may already be under way with the old state when the counter is read, so one
		// more frame would not prove anything; three leave a margin.
		const int seen = frames;
		return WaitFor([&]() { return frames >= seen + 3; });
	}
};

} // namespace

TEST_F(PreviewTest, FitAndFixedLayoutOfTheCanvas)
{
	ASSERT_EQ(ResetVideoSizes(1920, 1080, 1920, 1080), ZOZ_VIDEO_SUCCESS);
	// The window is made larger than the preview's fixed size so that the layout can grant the
	// full 1000 x 700, which the numbers below depend on.
	main->resize(1800, 1300);
	preview->setFixedSize(1000, 700);
	Settle();
	ASSERT_EQ(preview->size(), QSize(1000, 700));

	preview->SetFixedScaling(false);
	main->ResizePreview(1920, 1080);
	// A border of 10 pixels on each side leaves 980 x 680. Width is the tighter limit, so the
	// scale is 980 / 1920 = 0.5104 and x is the border itself. The canvas becomes 551 pixels high
	// and is centred in the 680, which puts y at about 75.
	EXPECT_EQ(main->previewX.load(), 10);
	EXPECT_EQ(main->previewY.load(), 75);
	EXPECT_NEAR(main->previewScale.load(), 0.5104f, 0.0001f);
	EXPECT_FLOAT_EQ(preview->GetScalingAmount(), main->previewScale.load());

	preview->SetFixedScaling(true);
	preview->SetScalingLevel(0);
	// A leftover scroll offset would shift the origin, so it is cleared before the layout is
	// computed.
	preview->ResetScrollOffset();
	main->ResizePreview(1920, 1080);
	// At scale 1 the canvas is larger than the view and is centred with negative origins: (980 -
	// 1920) / 2 + 10 = -460 and (680 - 1080) / 2 + 10 = -190.
	EXPECT_EQ(main->previewX.load(), -460);
	EXPECT_EQ(main->previewY.load(), -190);
	EXPECT_FLOAT_EQ(main->previewScale.load(), 1.0f);
}

TEST_F(PreviewTest, ZoomLevelsAmountsAndScrollOffsets)
{
	struct Case {
		int level;
		int storedLevel;
		float amount;
	} cases[] = {{0, 0, 1.0f}, {32, 32, 8.0f}, {-32, -32, 0.125f}, {40, 32, 8.0f}, {-6, -6, 0.6776f}};
	// Levels are steps of a constant factor: 32 steps make 8, so one step is about 1.067 and level
	// -6 gives about 0.677. Level 40 is clamped to 32, in the stored level as well as in the
	// amount.
	for (const Case &test : cases) {
		preview->SetScalingLevel(test.level);
		EXPECT_EQ(preview->GetScalingLevel(), test.storedLevel);
		EXPECT_NEAR(preview->GetScalingAmount(), test.amount, 0.0005f) << test.level;
	}

	/* Doubling the zoom doubles the offsets, so the point under the view centre stays put. */
	preview->SetScalingLevel(0);
	preview->SetScrollOffset(30.0f, -12.0f);
	preview->SetScalingAmount(2.0f);
	EXPECT_FLOAT_EQ(preview->ScrollX(), 60.0f);
	EXPECT_FLOAT_EQ(preview->ScrollY(), -24.0f);
}

TEST_F(PreviewTest, ScaleActionsFollowCanvasAndOutput)
{
	ASSERT_EQ(ResetVideoSizes(1920, 1080, 1280, 720), ZOZ_VIDEO_SUCCESS);

	// The slot is invoked by name; the assertion catches a slot that no longer exists under it, as
	// invokeMethod then returns false.
	ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), "on_actionScaleOutput_triggered"));
	EXPECT_TRUE(preview->IsFixedScaling());
	// The amount is the exact ratio 0.6667, not the 0.677 that level -6 stands for. The level only
	// holds the nearest step, from which later level changes would start.
	EXPECT_FLOAT_EQ(preview->GetScalingAmount(), 1280.0f / 1920.0f);
	EXPECT_EQ(preview->GetScalingLevel(), -6);

	ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), "on_actionScaleCanvas_triggered"));
	EXPECT_FLOAT_EQ(preview->GetScalingAmount(), 1.0f);
	EXPECT_EQ(preview->GetScalingLevel(), 0);

	// A non-zero offset is set first, so that the zero below proves that returning to fit mode
	// clears it.
	preview->SetScrollOffset(40.0f, 40.0f);
	ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), "on_actionScaleWindow_triggered"));
	EXPECT_FALSE(preview->IsFixedScaling());
	EXPECT_FLOAT_EQ(preview->ScrollX(), 0.0f);
	EXPECT_FLOAT_EQ(main->previewScale.load(), preview->GetScalingAmount());
}

TEST_F(PreviewTest, ZoomSelectorEntriesAndPlaceholder)
{
	/* The entry texts come from the en-US locale. */
	if (QTStr("Basic.MainMenu.Edit.Scale.Manual") == "Basic.MainMenu.Edit.Scale.Manual")
		ASSERT_TRUE(App()->InitLocale());
	ZOZPreviewScalingComboBox combo;
	// The order matters: index 0 is the window entry and index 1 the canvas entry. The output
	// entry at index 2 is added by the combo itself once the output size differs from the canvas.
	combo.addItem("Window");
	combo.addItem("Canvas");

	combo.CanvasResized(1920, 1080);
	combo.OutputResized(1280, 720);
	EXPECT_EQ(combo.count(), 3);
	EXPECT_TRUE(combo.itemText(1).contains("1920") && combo.itemText(1).contains("1080"));
	EXPECT_TRUE(combo.itemText(2).contains("1280") && combo.itemText(2).contains("720"));

	/* Fit mode keeps the window entry whatever the fitted zoom. */
	combo.PreviewScaleChanged(0.37f);
	EXPECT_EQ(combo.currentIndex(), 0);

	// Fixed mode has to be announced before the scale; until then a scale change leaves the window
	// entry selected.
	combo.PreviewFixedScalingChanged(true);
	combo.PreviewScaleChanged(0.5f);
	EXPECT_EQ(combo.currentIndex(), -1);
	// Half of 1920 x 1080 matches no entry, so nothing is selected and the placeholder shows the
	// resulting size, 960 x 540.
	EXPECT_TRUE(combo.placeholderText().contains("960") && combo.placeholderText().contains("540"));
	combo.PreviewScaleChanged(1.0f);
	EXPECT_EQ(combo.currentIndex(), 1);
	combo.PreviewScaleChanged(1280.0f / 1920.0f);
	EXPECT_EQ(combo.currentIndex(), 2);

	// With output and canvas the same size the output entry would duplicate the canvas entry, so
	// it is removed, even though it was the selected one.
	combo.OutputResized(1920, 1080);
	EXPECT_EQ(combo.count(), 2);

	ZOZPreviewScalingLabel label;
	struct Case {
		float scale;
		const char *text;
	} cases[] = {{0.5104f, "51%"}, {1.0f, "100%"}, {0.125f, "12%"}, {8.0f, "800%"}};
	// The 0.125 case fixes the rounding: 12.5% shows as 12%, not 13%.
	for (const Case &test : cases) {
		label.PreviewScaleChanged(test.scale);
		EXPECT_EQ(label.text(), QString(test.text));
	}
}

TEST_F(PreviewTest, CanvasSnappingReachAndCentreLines)
{
	ASSERT_EQ(ResetVideoSizes(1920, 1080, 1920, 1080), ZOZ_VIDEO_SUCCESS);
	config_t *user = App()->GetUserConfig();
	main->previewScale = 0.5f; /* reach: 10 / 0.5 = 20 canvas pixels */

	// Only x is examined. The box spans 500 to 600 vertically, far from the top and bottom edges,
	// and the offset returned is the distance to add to the box.
	auto snap = [&](float x1, float x2) {
		vec2 tl, br;
		vec2_set(&tl, x1, 500.0f);
		vec2_set(&br, x2, 600.0f);
		return preview->CanvasSnapOffset(tl, br).x;
	};
	// Centre snapping is off for the edge cases. SnappingEnabled is not set here, so the cases
	// rely on it being on already.
	config_set_bool(user, "BasicWindow", "CenterSnapping", false);
	struct Case {
		float x1, x2, offset;
	} cases[] = {
		{15.0f, 215.0f, -15.0f},   /* left edge within reach of 0 */
		{25.0f, 225.0f, 0.0f},     /* out of reach */
		{1705.0f, 1905.0f, 15.0f}, /* right edge within reach of 1920 */
		{-5.0f, 1905.0f, 5.0f},    /* the left edge wins over the right */
		{-10.0f, 2000.0f, 10.0f},  /* left edge past the canvas, still within reach */
	};
	for (const Case &test : cases)
		EXPECT_FLOAT_EQ(snap(test.x1, test.x2), test.offset) << test.x1 << ".." << test.x2;

	config_set_bool(user, "BasicWindow", "CenterSnapping", true);
	// The 200 pixel wide box has both edges far out of reach, so only the centre line can produce
	// the 5.
	EXPECT_FLOAT_EQ(snap(855.0f, 1055.0f), 5.0f); /* centre 955 moves to 960 */
	// The centre at 959.5 is well within reach of 960 and would give 0.5. The box leaves just 5
	// pixels of the canvas width free, and there the edge result of -2 has to stand.
	EXPECT_FLOAT_EQ(snap(2.0f, 1917.0f), -2.0f);  /* 1915 wide: no centre snap, the edge snap stays */

	config_set_bool(user, "BasicWindow", "SnappingEnabled", false);
	EXPECT_FLOAT_EQ(snap(15.0f, 215.0f), 0.0f);
	config_set_bool(user, "BasicWindow", "SnappingEnabled", true);
	config_set_bool(user, "BasicWindow", "CenterSnapping", false);
}

TEST_F(PreviewTest, SourceSnappingNeedsOverlapAndYieldsToTheCanvas)
{
	ASSERT_EQ(ResetVideoSizes(1920, 1080, 1920, 1080), ZOZ_VIDEO_SUCCESS);
	// Sets the reach to 20 canvas pixels, so the gap of 15 between the first two blocks lies
	// within it.
	main->previewScale = 0.5f;
	zoz_sceneitem_t *moving = AddBlock("Moving", 500.0f, 500.0f);
	zoz_sceneitem_t *beside = AddBlock("Beside", 715.0f, 520.0f);
	zoz_sceneitem_t *below = AddBlock("Below", 1000.0f, 900.0f);
	// Snapping works on the selection: the selected block is the one that moves, and the other two
	// serve as targets.
	zoz_sceneitem_select(moving, true);
	(void)beside;
	(void)below;

	struct Case {
		float dx, dy;
		float expectedX;
	} cases[] = {
		{0.0f, 0.0f, 15.0f},      /* right edge 700 meets the neighbour's left edge 715 */
		{0.0f, 400.0f, 0.0f},     /* no vertical overlap with it: nothing */
		{-490.0f, 0.0f, -500.0f}, /* left edge at 10: the canvas edge takes the x axis */
	};
	for (const Case &test : cases) {
		vec2 move;
		vec2_set(&move, test.dx, test.dy);
		// The offset is passed by reference and corrected in place. In the last case -490 puts the
		// left edge at 10, and the canvas edge adds another -10 to reach -500.
		preview->SnapMoveOffset(move);
		EXPECT_FLOAT_EQ(move.x, test.expectedX) << test.dx << "," << test.dy;
	}
}

TEST(PreviewRotation, SnapsToStepsAndAngles)
{
	const float deg = 3.14159265f / 180.0f;
	struct Case {
		float angle;
		Qt::KeyboardModifiers modifiers;
		float expected;
	} cases[] = {{52.0f, Qt::ShiftModifier, 45.0f}, {53.0f, Qt::ShiftModifier, 60.0f},
		     {47.0f, Qt::NoModifier, 45.0f},    {51.0f, Qt::NoModifier, 51.0f},
		     {3.0f, Qt::NoModifier, 0.0f},      {47.0f, Qt::ControlModifier, 47.0f}};
	for (const Case &test : cases) {
		// Units are mixed: the angle and the result are in radians, while the item's original
		// rotation, here 0, is in degrees. Shift rounds to steps of 15 degrees, so 52 goes to 45
		// and 53 to 60; without a modifier only nearby angles attract, so 47 goes to 45 and 51
		// stays; Control turns snapping off.
		const float result = ZOZBasicPreview::SnapRotation(test.angle * deg, 0.0f, test.modifiers);
		EXPECT_NEAR(result / deg, test.expected, 0.01f) << test.angle;
	}
	/* The rotation the item had when picked is a snap target too. */
	EXPECT_NEAR(ZOZBasicPreview::SnapRotation(31.0f * deg, 33.0f, Qt::NoModifier) / deg, 33.0f, 0.01f);
}

TEST_F(PreviewTest, OverlayFramesTheSelectedItemOnly)
{
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f, 400, 200);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	ASSERT_TRUE(WaitFor([&]() { return preview->GetDisplay() != nullptr; }));
	// The overlay is drawn from these primitives, so they must exist before RenderMain is hooked
	// up and may go only after it is unhooked.
	main->InitPrimitives();
	FrameGrabber grabber;
	zoz_display_add_draw_callback(preview->GetDisplay(), ZOZBasic::RenderMain, main.get());
	// Added after RenderMain so that the grabber copies a picture that is already painted.
	zoz_display_add_draw_callback(preview->GetDisplay(), FrameGrabber::Draw, &grabber);
	emit preview->DisplayResized();

	// Read after the resize signal, so that the scale and origin belong to the layout being drawn.
	// A canvas point maps to origin + point * scale.
	const float s = main->previewScale.load();
	const int ox = main->previewX.load(), oy = main->previewY.load();
	const int midX = (int)std::lround(ox + 300.0f * s);
	const int topY = (int)std::lround(oy + 100.0f * s);
	const int insideY = (int)std::lround(oy + 200.0f * s);
	// The block covers 100 to 500 by 100 to 300 on the canvas. Three display pixels left of and
	// above its corner lie outside the block, where only a corner handle can put colour.
	const int handleX = (int)std::lround(ox + 100.0f * s) - 3;

	ASSERT_TRUE(grabber.Fresh());
	// Before selection both probes show the block's own blue, so the red found later can only come
	// from the overlay.
	EXPECT_EQ(grabber.At(midX, insideY), 0x0000FFu);
	EXPECT_EQ(grabber.At(midX, topY + 1), 0x0000FFu);

	zoz_sceneitem_select(block, true);
	ASSERT_TRUE(grabber.Fresh());
	EXPECT_EQ(grabber.At(midX, topY + 1), 0xFF0000u);
	EXPECT_EQ(grabber.At(handleX, topY - 3), 0xFF0000u);
	EXPECT_EQ(grabber.At(midX, insideY), 0x0000FFu);

	/* A locked preview draws no overlay. */
	preview->SetLocked(true);
	ASSERT_TRUE(grabber.Fresh());
	EXPECT_EQ(grabber.At(midX, topY + 1), 0x0000FFu);
	preview->SetLocked(false);

	// The display holds a pointer to the local grabber, so the callback is removed before the test
	// returns.
	zoz_display_remove_draw_callback(preview->GetDisplay(), FrameGrabber::Draw, &grabber);
	zoz_display_remove_draw_callback(preview->GetDisplay(), ZOZBasic::RenderMain, main.get());
	main->DestroyPrimitives();
	zoz_set_output_source(0, nullptr);
}

/* The distances from an item to the canvas edges are drawn while it is moved, not over an item that is only
 * selected. */
TEST_F(PreviewTest, SpacingGuidesShowWhileAnItemIsDragged)
{
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f, 400, 200);
	zoz_set_output_source(0, zoz_scene_get_source(scene));
	ASSERT_TRUE(WaitFor([&]() { return preview->GetDisplay() != nullptr; }));
	main->InitPrimitives();
	main->spacingHelpersEnabled = true;
	FrameGrabber grabber;
	zoz_display_add_draw_callback(preview->GetDisplay(), ZOZBasic::RenderMain, main.get());
	zoz_display_add_draw_callback(preview->GetDisplay(), FrameGrabber::Draw, &grabber);
	emit preview->DisplayResized();

	/* A point of the right-hand guide, from the block's right side to the canvas edge at the block's middle. */
	auto onRightGuide = [&]() {
		const float s = main->previewScale.load();
		vec2 pos;
		// The position is read on each call because the drag moves the block; the probe stays 100
		// canvas pixels to the right of its right side.
		zoz_sceneitem_get_pos(block, &pos);
		const int x = (int)std::lround(main->previewX.load() + (pos.x + 400.0f + 100.0f) * s);
		const int y = (int)std::lround(main->previewY.load() + (pos.y + 100.0f) * s);
		/* The guide is a band of two pixels, anti-aliased at its edges. */
		const uint32_t c = grabber.At(x, y);
		// Accepts any clearly red pixel instead of exact 0xFF0000, since anti-aliasing may darken
		// it.
		return ((c >> 16) & 0xFF) > 0x80 && ((c >> 8) & 0xFF) < 0x40 && (c & 0xFF) < 0x40;
	};

	zoz_sceneitem_select(block, true);
	ASSERT_TRUE(grabber.Fresh());
	EXPECT_FALSE(onRightGuide()) << "a guide is drawn beside the merely selected item";

	QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, At(300, 200));
	// The moves are built by hand to carry the left button as held, which marks them as a drag;
	// the button that caused the event is none, as Qt expects for moves.
	for (int x : {310, 320}) {
		QMouseEvent move(QEvent::MouseMove, At((float)x, 200), preview->mapToGlobal(At((float)x, 200)),
				 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(preview, &move);
	}
	ASSERT_TRUE(grabber.Fresh());
	EXPECT_TRUE(onRightGuide()) << "no guide while the item is dragged";

	QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, At(320, 200));
	// The block is still selected after the release, so a missing guide shows that it depends on
	// the drag and not on the selection.
	ASSERT_TRUE(grabber.Fresh());
	EXPECT_FALSE(onRightGuide());

	zoz_display_remove_draw_callback(preview->GetDisplay(), FrameGrabber::Draw, &grabber);
	zoz_display_remove_draw_callback(preview->GetDisplay(), ZOZBasic::RenderMain, main.get());
	main->DestroyPrimitives();
	zoz_set_output_source(0, nullptr);
}
