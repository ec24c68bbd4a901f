/*
 * Runs the main window's transform actions on selected items and checks the resulting geometry,
 * the undo entries and the scene that undo returns to. ItemBox gives the area an item covers on
 * the canvas, and TransformText turns its transform into a string, so one comparison tells whether
 * undo or redo restored it. Each test places items, selects their rows, invokes a slot by name and
 * compares with values taken just before. The order matters: crop, position and selection have to
 * be in place before those values are read.
 */
#include "sourcetree-fixture.hpp"

#include <graphics/matrix4.h>
#include <graphics/vec3.h>

#include <cfloat>
#include <cmath>

using namespace sourcetreetest;

namespace {

// Upright box in canvas coordinates; right and bottom are edges, not sizes.
struct Box {
	float left, top, right, bottom;
};

// The box transform maps the unit square onto the item, so the four corners of that square give
// the item's corners. For an unrotated 100 x 50 item at (200, 100), corner (1, 1) lands on (300,
// 150). Rotation or a negative scale can make any corner the outermost one, so all four are
// compared.
Box ItemBox(zoz_sceneitem_t *item)
{
	matrix4 m;
	zoz_sceneitem_get_box_transform(item, &m);
	// Starts inside out, so the first corner replaces all four edges.
	Box box = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
	const float unit[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
	for (auto &corner : unit) {
		vec3 in, out;
		vec3_set(&in, corner[0], corner[1], 0);
		vec3_transform(&out, &in, &m);
		box.left = std::min(box.left, out.x);
		box.top = std::min(box.top, out.y);
		box.right = std::max(box.right, out.x);
		box.bottom = std::max(box.bottom, out.y);
	}
	return box;
}

// Numbers are rounded to two decimals at most, which hides float noise after undo and redo. Of the
// crop only the left side is written, the one these tests set; a test that crops another side has
// to add it here.
std::string TransformText(zoz_sceneitem_t *item)
{
	zoz_transform_info info = {};
	zoz_sceneitem_get_info2(item, &info);
	zoz_sceneitem_crop crop = {};
	zoz_sceneitem_get_crop(item, &crop);
	char text[256];
	snprintf(text, sizeof(text),
		 "pos %.2f,%.2f rot %.2f scale %.2f,%.2f align %u bounds %d %u %.1fx%.1f crop %d %d", info.pos.x,
		 info.pos.y, info.rot, info.scale.x, info.scale.y, info.alignment, (int)info.bounds_type,
		 info.bounds_alignment, info.bounds.x, info.bounds.y, crop.left, (int)info.crop_to_bounds);
	return text;
}

} // namespace

class SourceTreeTransformTest : public SourceTreeTest {
protected:
	/* A 100 x 50 item at (200, 100), selected. */
	zoz_sceneitem_t *AddPlaced(const char *name, float rot = 0.0f)
	{
		zoz_sceneitem_t *item = AddBox(name, 100, 50);
		vec2 pos;
		vec2_set(&pos, 200.0f, 100.0f);
		// With this alignment the position is the item's top left corner, and rotation and flips
		// turn around that point.
		zoz_sceneitem_set_alignment(item, ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP);
		zoz_sceneitem_set_pos(item, &pos);
		zoz_sceneitem_set_rot(item, rot);
		zoz_sceneitem_select(item, true);
		Settle();
		return item;
	}
};

TEST_F(SourceTreeTransformTest, EachActionChangesTheSelectionAndUndoesInOneStep)
{
	struct Case {
		const char *name;
		const char *slot;
		float startRot;
		// Runs after the action and before undo; `before` is the box from just before the action.
		std::function<void(zoz_sceneitem_t *, const Box &before)> check;
	};
	// Compares the box and not the position, because the position has to move to keep the box in
	// place. A 100 x 50 item at (200, 100) turned by 90 degrees around its corner would cover x
	// 150 to 200, so it must shift right by 50.
	auto topLeftKept = [](zoz_sceneitem_t *item, const Box &before) {
		Box after = ItemBox(item);
		EXPECT_NEAR(after.left, before.left, 0.01);
		EXPECT_NEAR(after.top, before.top, 0.01);
	};
	// Returns the check to store in a case. It captures by value because it runs long after this
	// call has returned.
	auto rotation = [topLeftKept](float expected) {
		return [=](zoz_sceneitem_t *item, const Box &before) {
			EXPECT_NEAR(zoz_sceneitem_get_rot(item), expected, 0.001);
			topLeftKept(item, before);
		};
	};
	// Both screen actions reset position, rotation and scale and then rely on bounds of the full
	// canvas. The fit case starts at 30 degrees, so the rotation check there is a real one.
	auto bounds = [](enum zoz_bounds_type type) {
		return [=](zoz_sceneitem_t *item, const Box &) {
			zoz_transform_info info = {};
			zoz_sceneitem_get_info2(item, &info);
			EXPECT_EQ(info.bounds_type, type);
			EXPECT_FLOAT_EQ(info.bounds.x, 1280.0f);
			EXPECT_FLOAT_EQ(info.bounds.y, 720.0f);
			EXPECT_FLOAT_EQ(info.pos.x, 0.0f);
			EXPECT_FLOAT_EQ(info.pos.y, 0.0f);
			EXPECT_FLOAT_EQ(info.rot, 0.0f);
			EXPECT_FLOAT_EQ(info.scale.x, 1.0f);
			EXPECT_EQ(info.alignment, (uint32_t)(ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP));
			EXPECT_EQ(info.bounds_alignment, (uint32_t)ZOZ_ALIGN_CENTER);
			/* Crop and crop-to-bounds stay as they were. */
			EXPECT_TRUE(info.crop_to_bounds);
			zoz_sceneitem_crop crop = {};
			zoz_sceneitem_get_crop(item, &crop);
			EXPECT_EQ(crop.left, 7);
		};
	};
	// The item is 93 x 50 after cropping, so the centred left edge is (1280 - 93) / 2 = 593.5 and
	// the top is (720 - 50) / 2 = 335. Centring along one axis must leave the other edge at its
	// start, 200 or 100.
	auto centred = [](float left, float top) {
		return [=](zoz_sceneitem_t *item, const Box &) {
			Box box = ItemBox(item);
			EXPECT_NEAR(box.left, left, 0.01);
			EXPECT_NEAR(box.top, top, 0.01);
		};
	};
	// A flip negates one scale factor, which mirrors the item around its position. At x 200 a 93
	// wide item would then cover 107 to 200, so the action has to move it back.
	auto scaled = [topLeftKept](float sx, float sy) {
		return [=](zoz_sceneitem_t *item, const Box &before) {
			vec2 scale;
			zoz_sceneitem_get_scale(item, &scale);
			EXPECT_FLOAT_EQ(scale.x, sx);
			EXPECT_FLOAT_EQ(scale.y, sy);
			topLeftKept(item, before);
		};
	};

	// Rotations wrap at a full turn: 270 + 90 and -270 - 90 both end at 0, and 200 + 180 ends at
	// 20.
	const Case cases[] = {
		{"rotate clockwise from 270", "on_actionRotate90CW_triggered", 270.0f, rotation(0.0f)},
		{"rotate counter-clockwise from -270", "on_actionRotate90CCW_triggered", -270.0f, rotation(0.0f)},
		{"rotate 180 from 200", "on_actionRotate180_triggered", 200.0f, rotation(20.0f)},
		{"rotate clockwise from 30", "on_actionRotate90CW_triggered", 30.0f, rotation(120.0f)},
		{"flip horizontally", "on_actionFlipHorizontal_triggered", 0.0f, scaled(-1.0f, 1.0f)},
		{"flip vertically", "on_actionFlipVertical_triggered", 45.0f, scaled(1.0f, -1.0f)},
		{"fit to screen", "on_actionFitToScreen_triggered", 30.0f, bounds(ZOZ_BOUNDS_SCALE_INNER)},
		{"stretch to screen", "on_actionStretchToScreen_triggered", 0.0f, bounds(ZOZ_BOUNDS_STRETCH)},
		/* The crop of 7 makes the box 93 wide. */
		{"centre", "on_actionCenterToScreen_triggered", 0.0f, centred(593.5f, 335.0f)},
		{"centre vertically", "on_actionVerticalCenter_triggered", 0.0f, centred(200.0f, 335.0f)},
		{"centre horizontally", "on_actionHorizontalCenter_triggered", 0.0f, centred(593.5f, 100.0f)},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		zoz_sceneitem_t *item = AddPlaced(c.name, c.startRot);
		zoz_sceneitem_crop crop = {7, 0, 0, 0};
		zoz_sceneitem_set_crop(item, &crop);
		zoz_transform_info info = {};
		// Read, changed in one field and written back, so the placement from AddPlaced is kept.
		zoz_sceneitem_get_info2(item, &info);
		info.crop_to_bounds = true;
		zoz_sceneitem_set_info2(item, &info);
		SelectRows({c.name});

		const std::string original = TransformText(item);
		const Box before = ItemBox(item);
		const size_t entries = Undo().undo_count();

		// invokeMethod returns false for an unknown slot, so a misspelt name in the table fails
		// here. The direct call finishes before the undo count is read.
		ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), c.slot, Qt::DirectConnection));
		EXPECT_EQ(Undo().undo_count(), entries + 1);
		c.check(item, before);
		const std::string changed = TransformText(item);

		Undo().undo();
		Settle();
		EXPECT_EQ(TransformText(item), original);
		Undo().redo();
		Settle();
		EXPECT_EQ(TransformText(item), changed);

		// The next case starts without this item in the scene.
		zoz_sceneitem_remove(item);
		Settle();
	}
}

TEST_F(SourceTreeTransformTest, LockedItemsStayUnlessCentredAndGroupsMoveWholeAndMembersToo)
{
	zoz_sceneitem_t *locked = AddPlaced("locked", 10.0f);
	zoz_sceneitem_set_locked(locked, true);
	zoz_sceneitem_t *member = AddPlaced("member", 0.0f);
	zoz_sceneitem_t *groupItems[] = {member};
	zoz_sceneitem_t *group = zoz_scene_insert_group(scene, "Folder", groupItems, 1);
	zoz_sceneitem_select(member, true);
	Settle();
	tree->RefreshItems();
	SelectRows({"locked", "member"});

	QMetaObject::invokeMethod(main.get(), "on_actionRotate90CW_triggered");
	// Rotation passes over the locked item and turns the member itself, while the group around it
	// keeps its own rotation.
	EXPECT_FLOAT_EQ(zoz_sceneitem_get_rot(locked), 10.0f);
	EXPECT_FLOAT_EQ(zoz_sceneitem_get_rot(member), 90.0f);
	EXPECT_FLOAT_EQ(zoz_sceneitem_get_rot(group), 0.0f);

	/* Centring moves the locked item too, and both keep their distance. */
	zoz_sceneitem_t *other = AddPlaced("other", 0.0f);
	vec2 pos;
	vec2_set(&pos, 900.0f, 500.0f);
	zoz_sceneitem_set_pos(other, &pos);
	tree->RefreshItems();
	SelectRows({"locked", "other"});
	const Box lockedBefore = ItemBox(locked);
	const Box otherBefore = ItemBox(other);
	QMetaObject::invokeMethod(main.get(), "on_actionCenterToScreen_triggered");
	const Box lockedAfter = ItemBox(locked);
	const Box otherAfter = ItemBox(other);
	// An unchanged distance means both were moved by the same amount.
	EXPECT_NEAR(lockedAfter.left - otherAfter.left, lockedBefore.left - otherBefore.left, 0.01);
	EXPECT_NEAR(lockedAfter.top - otherAfter.top, lockedBefore.top - otherBefore.top, 0.01);
	// The middle of the box around both items has to meet the canvas centre, (640, 360).
	// Vertically they cover 100 to 550 before, with the middle at 325, so both move down by 35.
	EXPECT_NEAR((std::min(lockedAfter.left, otherAfter.left) + std::max(lockedAfter.right, otherAfter.right)) /
			    2.0f,
		    640.0f, 0.01);
	EXPECT_NEAR((std::min(lockedAfter.top, otherAfter.top) + std::max(lockedAfter.bottom, otherAfter.bottom)) /
			    2.0f,
		    360.0f, 0.01);
}

TEST_F(SourceTreeTransformTest, CentringSkipsEmptyItemsAndAnEmptySelectionStillRecordsAStep)
{
	zoz_sceneitem_t *empty = AddBox("empty", 0, 0);
	zoz_sceneitem_t *sized = AddPlaced("sized");
	vec2 emptyPos;
	vec2_set(&emptyPos, 5.0f, 5.0f);
	zoz_sceneitem_set_pos(empty, &emptyPos);
	SelectRows({"empty", "sized"});
	QMetaObject::invokeMethod(main.get(), "on_actionHorizontalCenter_triggered");
	vec2 pos;
	zoz_sceneitem_get_pos(empty, &pos);
	EXPECT_FLOAT_EQ(pos.x, 5.0f);
	// (1280 - 100) / 2 = 590. Had the empty item at x 5 counted, the common box would have been 5
	// to 300 and this item would have ended at 687.5.
	EXPECT_NEAR(ItemBox(sized).left, 590.0f, 0.01);

	tree->selectionModel()->clearSelection();
	const std::string before = TransformText(sized);
	const size_t entries = Undo().undo_count();
	// With nothing selected the flip still adds an entry, and undoing and redoing it must leave
	// the item alone.
	QMetaObject::invokeMethod(main.get(), "on_actionFlipHorizontal_triggered");
	EXPECT_EQ(Undo().undo_count(), entries + 1);
	Undo().undo();
	Undo().redo();
	Settle();
	EXPECT_EQ(TransformText(sized), before);
}

TEST_F(SourceTreeTransformTest, UndoSwitchesBackToTheSceneAndSkipsAGoneScene)
{
	zoz_sceneitem_t *item = AddPlaced("a", 0.0f);
	SelectRows({"a"});
	QMetaObject::invokeMethod(main.get(), "on_actionRotate180_triggered");
	ASSERT_FLOAT_EQ(zoz_sceneitem_get_rot(item), 180.0f);

	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other"));
	Settle();
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);
	Settle();
	// Without this check the switch back below could pass although the scene had never changed.
	ASSERT_EQ(main->GetCurrentScene(), other.Get());
	Undo().undo();
	Settle();
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());
	EXPECT_FLOAT_EQ(zoz_sceneitem_get_rot(item), 0.0f);

	/* A snapshot of a scene that is gone changes nothing. */
	const std::string snapshot = main->SaveTransformStates();
	std::string gone = snapshot;
	const std::string uuid = zoz_source_get_uuid(zoz_scene_get_source(scene));
	// The snapshot names its scene by uuid. If the uuid were not in the text, find() would return
	// npos and replace() would throw, so the test cannot pass with an unchanged snapshot.
	gone.replace(gone.find(uuid), uuid.size(), "00000000-0000-0000-0000-000000000000");
	// Makes the other scene current first, so an unwanted switch back would show.
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);
	Settle();
	main->RestoreTransformStates(gone);
	EXPECT_EQ(main->GetCurrentScene(), other.Get());
}
