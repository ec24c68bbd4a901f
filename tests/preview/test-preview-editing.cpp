/* Mouse and keyboard editing of the main preview: picking, dragging, handles, snapping, rubber band, nudging and the
 * undo steps they record. */

#include "preview-fixture.hpp"

using namespace previewtest;
using dockstest::Settle;
using dockstest::WaitFor;

namespace {

// Sends mouse events at canvas positions to the preview of a shown main window, or calls Nudge()
// for the arrow keys, then checks which items are selected, where they are, how large or cropped
// they are, and how many undo steps were recorded. The fixture sets the zoom to 1.0 first, so the
// distance of a drag is the distance an item moves unless it snaps. Tests that count undo steps
// compare with a count taken after their own setup. Item pointers are borrowed from the scene and
// must not be used once the item is removed.
bool Selected(zoz_sceneitem_t *item)
{
	return zoz_sceneitem_selected(item);
}

/* Editing at zoom 1.0, so that canvas and widget pixels match one to one. */
class EditTest : public PreviewTest {
protected:
	void SetUp() override
	{
		PreviewTest::SetUp();
		// An ASSERT in the base SetUp() returns only from that function; without this check a null
		// `preview` could be used below.
		if (HasFatalFailure())
			return;
		preview->SetFixedScaling(true);
		preview->SetScalingLevel(0);
		preview->ResetScrollOffset();
		// Sent after the three zoom and scroll settings so that `previewScale` is worked out from
		// them. At() reads the same value to turn canvas points into widget points.
		emit preview->DisplayResized();
		ASSERT_FLOAT_EQ(main->previewScale.load(), 1.0f);
	}
};

} // namespace

TEST_F(EditTest, DraggingAnUnselectedItemSelectsAndMovesItAsOneUndoStep)
{
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f);
	const size_t steps = main->undo_s.undo_count();

	// The press lands inside the block, which covers 100 to 300 by 100 to 200. The pointer travels
	// (100, 50), so the block ends at (200, 150).
	Drag({150, 150}, {250, 200});

	EXPECT_TRUE(Selected(block));
	EXPECT_NEAR(Pos(block).x, 200.0f, 1.0f);
	EXPECT_NEAR(Pos(block).y, 150.0f, 1.0f);
	ASSERT_EQ(main->undo_s.undo_count(), steps + 1);

	// Undo brings back the stored position exactly, while a dragged position is only good to about
	// a pixel because the pointer moves in whole widget pixels.
	main->undo_s.undo();
	EXPECT_FLOAT_EQ(Pos(block).x, 100.0f);
	EXPECT_FLOAT_EQ(Pos(block).y, 100.0f);
	main->undo_s.redo();
	EXPECT_NEAR(Pos(block).x, 200.0f, 1.0f);
}

TEST_F(EditTest, GesturesThatChangeNothingRecordNoUndoStep)
{
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f);
	const size_t steps = main->undo_s.undo_count();

	QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, At(150, 150));
	EXPECT_TRUE(Selected(block));
	// With equal ends Drag() still sends a press, four moves and a release, so a step must depend
	// on a changed position and not on moves having arrived.
	Drag({150, 150}, {150, 150});
	EXPECT_EQ(main->undo_s.undo_count(), steps);
}

TEST_F(EditTest, LockedPreviewAndLockedItemsAreNotEdited)
{
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f);
	zoz_sceneitem_t *locked = AddBlock("Locked", 600.0f, 300.0f);
	zoz_sceneitem_set_locked(locked, true);
	const size_t steps = main->undo_s.undo_count();

	preview->SetLocked(true);
	Drag({150, 150}, {350, 250});
	EXPECT_FALSE(Selected(block));
	EXPECT_FLOAT_EQ(Pos(block).x, 100.0f);
	main->Nudge(10, 3);
	EXPECT_FLOAT_EQ(Pos(block).x, 100.0f);
	// Unlocked again, so that what follows tests the item's own lock and not the preview's.
	preview->SetLocked(false);

	/* A locked item is never picked: the drag on it is a rubber band that boxes nothing. */
	Drag({650, 350}, {700, 380});
	EXPECT_FALSE(Selected(locked));
	EXPECT_FLOAT_EQ(Pos(locked).x, 600.0f);
	EXPECT_EQ(main->undo_s.undo_count(), steps);
}

TEST_F(EditTest, ClicksOnStackedItemsCycleDownwards)
{
	// All three cover the same area, and the one added last lies on top: C, then B, then A.
	zoz_sceneitem_t *a = AddBlock("A", 100.0f, 100.0f);
	zoz_sceneitem_t *b = AddBlock("B", 100.0f, 100.0f);
	zoz_sceneitem_t *c = AddBlock("C", 100.0f, 100.0f);

	// With nothing selected the click takes the top item, C. Otherwise it takes the one below the
	// selected item, and from A at the bottom it goes round to C.
	struct Case {
		zoz_sceneitem_t *selected;
		zoz_sceneitem_t *expected;
	} cases[] = {{nullptr, c}, {b, a}, {c, b}, {a, c}};
	for (const Case &test : cases) {
		// Each row sets the whole selection itself, so it does not depend on the click of the row
		// before.
		for (zoz_sceneitem_t *item : {a, b, c})
			zoz_sceneitem_select(item, item == test.selected);
		QTest::mouseClick(preview, Qt::LeftButton, Qt::NoModifier, At(150, 150));
		for (zoz_sceneitem_t *item : {a, b, c})
			EXPECT_EQ(Selected(item), item == test.expected)
				<< zoz_source_get_name(zoz_sceneitem_get_source(item));
	}
}

TEST_F(EditTest, CtrlClickTogglesOneItemAndIgnoresEmptySpace)
{
	zoz_sceneitem_t *a = AddBlock("A", 100.0f, 100.0f);
	zoz_sceneitem_t *b = AddBlock("B", 500.0f, 100.0f);
	zoz_sceneitem_select(a, true);
	zoz_sceneitem_select(b, true);

	QTest::mouseClick(preview, Qt::LeftButton, Qt::ControlModifier, At(150, 150));
	EXPECT_FALSE(Selected(a));
	EXPECT_TRUE(Selected(b));

	// Outside both blocks, which end at x 700 and y 200.
	QTest::mouseClick(preview, Qt::LeftButton, Qt::ControlModifier, At(1000, 600));
	EXPECT_FALSE(Selected(a));
	EXPECT_TRUE(Selected(b));
}

TEST_F(EditTest, RubberBandSelectsWhatItTouchesAndModifiersCombine)
{
	zoz_sceneitem_t *a = AddBlock("A", 100.0f, 100.0f);
	zoz_sceneitem_t *b = AddBlock("B", 400.0f, 100.0f);
	zoz_sceneitem_t *far = AddBlock("Far", 900.0f, 500.0f);
	/* Wider than the band on both sides: taken only because their edges cross. */
	zoz_sceneitem_t *wide = AddBlock("Wide", 0.0f, 400.0f, 1280, 50);
	zoz_sceneitem_t *hidden = AddBlock("Hidden", 120.0f, 120.0f);
	zoz_sceneitem_set_visible(hidden, false);

	// The band must start on empty space, or the press would drag an item. It spans 50 to 450 by
	// 50 to 420: A lies inside, B is touched by its first 50 pixels and Wide by its top 20. Far
	// begins beyond it, and Hidden lies inside but is not visible.
	Drag({50, 50}, {450, 420});
	EXPECT_TRUE(Selected(a));
	EXPECT_TRUE(Selected(b));
	EXPECT_TRUE(Selected(wide));
	EXPECT_FALSE(Selected(far));
	EXPECT_FALSE(Selected(hidden));

	/* Shift keeps the earlier selection and adds; Ctrl toggles the boxed items; Alt deselects them. */
	zoz_sceneitem_select(wide, false);
	Drag({850, 470}, {1200, 650}, Qt::ShiftModifier);
	EXPECT_TRUE(Selected(a));
	EXPECT_TRUE(Selected(far));

	// This band ends at x 350, short of B at 400, so only A is toggled and the rest keep their
	// state.
	Drag({50, 50}, {350, 250}, Qt::ControlModifier);
	EXPECT_FALSE(Selected(a));
	EXPECT_TRUE(Selected(b));
	EXPECT_TRUE(Selected(far));

	Drag({850, 470}, {1200, 650}, Qt::AltModifier);
	EXPECT_FALSE(Selected(far));
	EXPECT_TRUE(Selected(b));
}

TEST_F(EditTest, HandleDragsResizeKeepingTheAspectUnlessShiftIsHeld)
{
	// The block is 200 by 100 and its right edge moves 100 pixels, so the width becomes 300.
	// Keeping the 2:1 aspect makes the height 150; with Shift it stays 100.
	struct Case {
		Qt::KeyboardModifiers modifiers;
		float width, height;
	} cases[] = {{Qt::NoModifier, 300.0f, 150.0f}, {Qt::ShiftModifier, 300.0f, 100.0f}};
	for (const Case &test : cases) {
		zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f);
		zoz_sceneitem_select(block, true);
		/* The right-centre handle, dragged 100 canvas pixels to the right. */
		Drag({300, 150}, {400, 150}, test.modifiers);
		const vec2 size = ZOZBasicPreview::ItemDisplaySize(block);
		EXPECT_NEAR(size.x, test.width, 2.0f);
		EXPECT_NEAR(size.y, test.height, 2.0f);
		EXPECT_NEAR(Pos(block).x, 100.0f, 1.0f);
		// Removed so that the next row's block does not lie on top of this one.
		zoz_sceneitem_remove(block);
	}
}

TEST_F(EditTest, AltHandleDragCropsAndKeepsTwoSourcePixels)
{
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f);
	zoz_sceneitem_select(block, true);

	// Moving the right edge from 300 to 250 hides 50 source pixels, as the block is drawn
	// unscaled.
	Drag({300, 150}, {250, 150}, Qt::AltModifier);
	zoz_sceneitem_crop crop;
	zoz_sceneitem_get_crop(block, &crop);
	EXPECT_NEAR(crop.right, 50, 1);
	EXPECT_EQ(crop.left, 0);

	/* Far past the opposite edge: at least two source pixels stay. */
	Drag({250, 150}, {0, 150}, Qt::AltModifier);
	// The second drag began at 250, where the first one left the edge. Its full distance would
	// crop more than the whole width of 200, so it stops at 200 - 2 = 198.
	zoz_sceneitem_get_crop(block, &crop);
	EXPECT_EQ(crop.right, 198);
}

TEST_F(EditTest, MovesSnapToTheCanvasEdgeWithinReach)
{
	// The snapping reach is 10 widget pixels, divided by the scale to get canvas pixels. At zoom
	// 1.0 a left edge at 5 snaps to 0, and one at 20 stays where it was dropped.
	const float reach = 10.0f / main->previewScale.load();
	struct Case {
		float leftEdge;
		bool snaps;
	} cases[] = {{reach * 0.5f, true}, {reach * 2.0f, false}};
	for (const Case &test : cases) {
		zoz_sceneitem_t *block = AddBlock("Block", 300.0f, 300.0f);
		zoz_sceneitem_select(block, true);
		const float dx = test.leftEdge - 300.0f;
		Drag({400, 350}, {400 + dx, 350});
		if (test.snaps)
			EXPECT_FLOAT_EQ(Pos(block).x, 0.0f) << test.leftEdge;
		else
			EXPECT_NEAR(Pos(block).x, test.leftEdge, 1.5f) << test.leftEdge;
		zoz_sceneitem_remove(block);
	}
}

TEST_F(EditTest, ArrowKeyBurstIsOneUndoStep)
{
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f);
	zoz_sceneitem_t *other = AddBlock("Other", 500.0f, 100.0f);
	zoz_sceneitem_select(block, true);
	// Selected and locked at once: Nudge() has to pass over it although it belongs to the
	// selection.
	zoz_sceneitem_set_locked(other, true);
	zoz_sceneitem_select(other, true);
	const size_t steps = main->undo_s.undo_count();

	// Direction 3 moves right and 1 moves down: five steps of 1 and one of 10 take the block from
	// (100, 100) to (105, 110).
	for (int i = 0; i < 5; i++)
		main->Nudge(1, 3);
	main->Nudge(10, 1);
	EXPECT_FLOAT_EQ(Pos(block).x, 105.0f);
	EXPECT_FLOAT_EQ(Pos(block).y, 110.0f);
	EXPECT_FLOAT_EQ(Pos(other).x, 500.0f);

	// The step is recorded some time after the last nudge, hence the wait. The count is checked
	// again after Settle() to catch a second step arriving late.
	ASSERT_TRUE(WaitFor([&]() { return main->undo_s.undo_count() == steps + 1; }));
	Settle();
	EXPECT_EQ(main->undo_s.undo_count(), steps + 1);

	main->undo_s.undo();
	EXPECT_FLOAT_EQ(Pos(block).x, 100.0f);
	EXPECT_FLOAT_EQ(Pos(block).y, 100.0f);
}

TEST_F(EditTest, ItemRemovedDuringARubberBandStaysValidUntilTheGestureEnds)
{
	zoz_sceneitem_t *kept = AddBlock("Kept", 400.0f, 100.0f);
	zoz_sceneitem_t *gone = AddBlock("Gone", 100.0f, 100.0f);
	/* The item holds the only reference of its source: the source lives exactly as long as the item. */
	ZOZWeakSource goneSource = ZOZGetWeakRef(zoz_sceneitem_get_source(gone));

	// Press, moves and release are sent one by one instead of with Drag(), because the item has to
	// vanish while the button is down.
	QTest::mousePress(preview, Qt::LeftButton, Qt::NoModifier, At(50, 50));
	for (const QPointF p : {QPointF(300, 200), QPointF(650, 250)}) {
		QMouseEvent move(QEvent::MouseMove, At(p.x(), p.y()), preview->mapToGlobal(At(p.x(), p.y())),
				 Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
		QApplication::sendEvent(preview, &move);
	}
	/* A hotkey, the API or an undo takes the item away while the band still holds it. */
	zoz_sceneitem_remove(gone);
	// The strong reference is a temporary that ends with this statement, so the check itself does
	// not keep the source alive.
	EXPECT_TRUE(ZOZGetStrongRef(goneSource));
	preview->grab();

	QTest::mouseRelease(preview, Qt::LeftButton, Qt::NoModifier, At(650, 250));
	EXPECT_TRUE(Selected(kept));
	/* Once the gesture is over the preview lets the item go. */
	EXPECT_TRUE(WaitFor([&]() { return !ZOZGetStrongRef(goneSource); }));
}

TEST_F(EditTest, ArrowKeyBurstBelongsToTheSceneItBeganIn)
{
	FollowScenes();
	zoz_sceneitem_t *block = AddBlock("Block", 100.0f, 100.0f);
	zoz_sceneitem_select(block, true);
	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other scene"));
	ZOZData settings = ZOZData::Adopt(zoz_data_create_from_json(R"({"cx": 200, "cy": 100})"));
	ZOZSource otherSource = MakeSource("preview_block", "Other block", settings);
	zoz_sceneitem_t *otherBlock = zoz_scene_add(other, otherSource);
	zoz_sceneitem_select(otherBlock, true);
	QMetaObject::invokeMethod(main.get(), "AddScene", Q_ARG(ZOZSource, ZOZSource(zoz_scene_get_source(other))));
	auto show = [&](zoz_scene_t *s) { main->SetCurrentScene(ZOZSource(zoz_scene_get_source(s)), true); };
	// Counted after the second scene was added, so nothing recorded during that setup enters the
	// comparison.
	const size_t steps = main->undo_s.undo_count();

	/* The step is recorded after the user went on to another scene: it still redoes the first one. */
	main->Nudge(10, 3);
	show(other);
	ASSERT_TRUE(WaitFor([&]() { return main->undo_s.undo_count() == steps + 1; }));
	main->undo_s.undo();
	EXPECT_FLOAT_EQ(Pos(block).x, 100.0f);
	main->undo_s.redo();
	EXPECT_FLOAT_EQ(Pos(block).x, 110.0f);
	EXPECT_FLOAT_EQ(Pos(otherBlock).x, 0.0f);

	/* Nudging in another scene within the second ends the burst: one step per scene. */
	show(scene);
	main->Nudge(1, 3);
	show(other);
	main->Nudge(1, 3);
	// The first burst's step, redone above, counts as one; the nudges in the two scenes add one
	// each.
	ASSERT_TRUE(WaitFor([&]() { return main->undo_s.undo_count() == steps + 3; }));
	// The latest step goes first: the other scene's block returns to 0 while this one stays at 110
	// + 1 = 111, and the next undo takes it back to 110.
	main->undo_s.undo();
	EXPECT_FLOAT_EQ(Pos(otherBlock).x, 0.0f);
	EXPECT_FLOAT_EQ(Pos(block).x, 111.0f);
	main->undo_s.undo();
	EXPECT_FLOAT_EQ(Pos(block).x, 110.0f);
	zoz_source_remove(zoz_scene_get_source(other));
}
