/* Scenes, items, groups and transforms without pixels: cycles, groups keeping canvas placement, reordering across
 * groups, transform states, saving and loading, signals, atomic updates, relative coordinates. */

#include <gtest/gtest.h>

#include "zoz.h"
#include "zoz-scene.h"
#include "zoz-source.h"
#include "zoz-transition.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Runs the scene library without drawing and checks what it reports: where items lie, in which
// order, what gets saved and which signals fire. The SceneTest fixture starts the library for a
// test and keeps the scenes and sources made through its helpers, which it releases before
// shutdown. Tests build scenes from boxes that have a size but no picture, then act on them and
// read the result back through small helpers for corners, names and JSON text. Placement is
// compared as canvas corners, so an item can move between a scene and a group, with other numbers
// of its own, and still count as unmoved.
extern "C" void zoz_scene_set_default_canvas_size(uint32_t cx, uint32_t cy);
// Lets a test advance a transition by a chosen number of seconds, so that it ends without a
// running video loop and without waiting in real time.
extern "C" void zoz_transition_tick(zoz_source_t *transition, float seconds);

namespace {

/* ---- "scenetest_box": a picture of "width" x "height" that draws nothing ---- */

struct Box {
	// The size box_width and box_height report; box_update fills it from the settings, on creation
	// as well as on a later update.
	uint32_t cx = 0, cy = 0;
};

const char *box_name(void *)
{
	return "Scene test box";
}

void box_update(void *data, zoz_data_t *settings)
{
	auto *box = static_cast<Box *>(data);
	box->cx = (uint32_t)zoz_data_get_int(settings, "width");
	box->cy = (uint32_t)zoz_data_get_int(settings, "height");
}

// Goes through box_update so that a new box has its size before anything can ask for it. The Box
// belongs to the source from here on and is freed in box_destroy.
void *box_create(zoz_data_t *settings, zoz_source_t *)
{
	auto *box = new Box;
	box_update(box, settings);
	return box;
}

void box_destroy(void *data)
{
	delete static_cast<Box *>(data);
}

uint32_t box_width(void *data)
{
	return static_cast<Box *>(data)->cx;
}

uint32_t box_height(void *data)
{
	return static_cast<Box *>(data)->cy;
}

// The info starts zeroed, so callbacks that are not set here stay null. There is no render
// callback: a box adds nothing to a scene but its size, which is what these tests need.
void register_box()
{
	zoz_source_info info = {};
	info.id = "scenetest_box";
	info.type = ZOZ_SOURCE_TYPE_INPUT;
	info.output_flags = ZOZ_SOURCE_VIDEO;
	info.get_name = box_name;
	info.create = box_create;
	info.destroy = box_destroy;
	info.update = box_update;
	info.get_width = box_width;
	info.get_height = box_height;
	zoz_register_source(&info);
}

// Corner i has x from bit 0 and y from bit 1 of its index: 0 is top-left, 1 top-right, 2
// bottom-left and 3 bottom-right of the item's own box, before any rotation or mirroring.
struct Corners {
	float x[4], y[4];
};

/* The item's box corners in the coordinates of the top-level scene `top`. */
Corners canvas_corners(zoz_scene_t *top, zoz_sceneitem_t *item)
{
	matrix4 m;
	// The box transform carries the unit square onto the item's box, which is why the corners fed
	// to it below are just 0 and 1.
	zoz_sceneitem_get_box_transform(item, &m);
	// A member's own transform ends in group space. The group's draw transform is applied after it
	// to reach the canvas; an item that lies directly in the scene has no group and is already
	// there.
	zoz_sceneitem_t *group = zoz_sceneitem_get_group(top, item);
	if (group) {
		matrix4 g;
		zoz_sceneitem_get_draw_transform(group, &g);
		matrix4_mul(&m, &m, &g);
	}
	Corners c;
	for (int i = 0; i < 4; i++) {
		vec3 p;
		// For i = 2, i & 1 is 0 and i >> 1 is 1, which gives the point (0, 1), the bottom-left
		// corner.
		vec3_set(&p, (float)(i & 1), (float)(i >> 1), 0.0f);
		vec3_transform(&p, &p, &m);
		c.x[i] = p.x;
		c.y[i] = p.y;
	}
	return c;
}

// Compares corner by corner with a small tolerance, because grouping and ungrouping recompute the
// transforms in floating point. Checking four corners instead of the position also catches a wrong
// rotation, scale or mirroring.
void expect_same_place(const Corners &a, const Corners &b, const std::string &what)
{
	for (int i = 0; i < 4; i++) {
		EXPECT_NEAR(a.x[i], b.x[i], 0.05f) << what << " corner " << i;
		EXPECT_NEAR(a.y[i], b.y[i], 0.05f) << what << " corner " << i;
	}
}

// Gives the direct items bottom first; a group counts as one item and its members are listed only
// when its own scene is passed. The pointers are borrowed and must not be used once their item has
// been removed.
std::vector<zoz_sceneitem_t *> items_of(zoz_scene_t *scene)
{
	std::vector<zoz_sceneitem_t *> out;
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			static_cast<std::vector<zoz_sceneitem_t *> *>(param)->push_back(item);
			// Returning true asks for the next item; false would end the listing early.
			return true;
		},
		&out);
	return out;
}

// Source names in stacking order, bottom first. Most order checks compare this list, so the boxes
// in such a test need distinct names.
std::vector<std::string> names_of(zoz_scene_t *scene)
{
	std::vector<std::string> out;
	for (auto *item : items_of(scene))
		out.push_back(zoz_source_get_name(zoz_sceneitem_get_source(item)));
	return out;
}

// Takes over the caller's reference, so a freshly saved object can be passed in directly and must
// not be released again. The text is copied into the string before the release, because it belongs
// to the data object.
std::string json_of(zoz_data_t *data)
{
	std::string text = zoz_data_get_json(data);
	zoz_data_release(data);
	return text;
}

// Holds one reference for each entry in its two lists. Helpers add to them, and a test that
// creates or looks up something itself may push it there to have it released at the end.
class SceneTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(zoz_startup("en-US", nullptr, nullptr));
		// Registered again for each test, because each one starts and shuts down the library on
		// its own.
		register_box();
		zoz_scene_set_default_canvas_size(1920, 1080);
	}

	// References have to be given back while the library still runs, so both lists are emptied
	// before the shutdown. Whatever a test released by itself must have left its list by then, or
	// it would be released twice.
	void TearDown() override
	{
		for (auto *scene : scenes)
			zoz_scene_release(scene);
		for (auto *source : sources)
			zoz_source_release(source);
		zoz_shutdown();
		// The relative coordinates test changes this size, so the usual canvas is put back for
		// what runs next.
		zoz_scene_set_default_canvas_size(1920, 1080);
	}

	// The returned pointer is borrowed from the fixture, which keeps the reference. Some tests
	// ignore it and only need the source to exist, so that saved items and lookups can find it by
	// name.
	zoz_source_t *box(const char *name, uint32_t cx, uint32_t cy)
	{
		zoz_data_t *settings = zoz_data_create();
		zoz_data_set_int(settings, "width", cx);
		zoz_data_set_int(settings, "height", cy);
		zoz_source_t *source = zoz_source_create("scenetest_box", name, settings, nullptr);
		zoz_data_release(settings);
		sources.push_back(source);
		return source;
	}

	zoz_scene_t *scene(const char *name)
	{
		zoz_scene_t *s = zoz_scene_create(name);
		scenes.push_back(s);
		return s;
	}

	// Replaces the item's whole transform rather than adding to it. Fields without a parameter go
	// back to fixed values: content in bounds is centred, and crop_to_bounds is off because the
	// struct starts zeroed. The separate crop set with zoz_sceneitem_set_crop is not part of it.
	static void set_transform(zoz_sceneitem_t *item, float x, float y, float rot, float sx, float sy,
				  uint32_t align = ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP,
				  zoz_bounds_type bounds_type = ZOZ_BOUNDS_NONE, float bx = 0, float by = 0)
	{
		zoz_transform_info info = {};
		vec2_set(&info.pos, x, y);
		info.rot = rot;
		vec2_set(&info.scale, sx, sy);
		info.alignment = align;
		info.bounds_type = bounds_type;
		info.bounds_alignment = ZOZ_ALIGN_CENTER;
		vec2_set(&info.bounds, bx, by);
		zoz_sceneitem_set_info2(item, &info);
	}

	std::vector<zoz_scene_t *> scenes;
	std::vector<zoz_source_t *> sources;
};

/* ---- types and basics ---- */

TEST_F(SceneTest, ScenesAndGroupsAreSceneSourcesOfTheirOwnIds)
{
	zoz_scene_t *s = scene("Main");
	zoz_source_t *src = zoz_scene_get_source(s);
	EXPECT_STREQ(zoz_source_get_id(src), "scene");
	EXPECT_EQ(zoz_source_get_type(src), ZOZ_SOURCE_TYPE_SCENE);
	// The two lookups exclude each other: a scene's source gives null as a group, and below a
	// group's source gives null as a scene. Code that accepts both has to ask both.
	EXPECT_EQ(zoz_scene_from_source(src), s);
	EXPECT_EQ(zoz_group_from_source(src), nullptr);
	EXPECT_EQ(zoz_source_get_width(src), 1920u) << "a scene is canvas-sized";
	EXPECT_EQ(zoz_source_get_height(src), 1080u);

	zoz_sceneitem_t *g = zoz_scene_add_group(s, "G");
	ASSERT_NE(g, nullptr);
	EXPECT_TRUE(zoz_sceneitem_is_group(g));
	zoz_source_t *gsrc = zoz_sceneitem_get_source(g);
	EXPECT_STREQ(zoz_source_get_id(gsrc), "group");
	EXPECT_EQ(zoz_source_get_type(gsrc), ZOZ_SOURCE_TYPE_SCENE);
	EXPECT_EQ(zoz_scene_from_source(gsrc), nullptr);
	EXPECT_EQ(zoz_group_from_source(gsrc), zoz_sceneitem_group_get_scene(g));
	EXPECT_EQ(zoz_scene_get_group(s, "G"), g);
	EXPECT_EQ(zoz_scene_get_group(s, "nope"), nullptr);
	EXPECT_EQ(zoz_scene_from_source(box("plain", 1, 1)), nullptr);
}

TEST_F(SceneTest, IdsAreUniqueAcrossGroupsAndNeverReused)
{
	zoz_scene_t *s = scene("Main");
	zoz_source_t *a = box("a", 10, 10);
	zoz_sceneitem_t *i1 = zoz_scene_add(s, a);
	zoz_sceneitem_t *i2 = zoz_scene_add(s, a);
	ASSERT_TRUE(i1 && i2);
	EXPECT_NE(zoz_sceneitem_get_id(i1), zoz_sceneitem_get_id(i2));

	// Read before the removal, since the item pointer must not be used afterwards.
	int64_t removed_id = zoz_sceneitem_get_id(i2);
	zoz_sceneitem_remove(i2);
	zoz_sceneitem_t *g = zoz_scene_add_group(s, "G");
	zoz_sceneitem_t *member = zoz_scene_add(zoz_sceneitem_group_get_scene(g), a);
	zoz_sceneitem_t *i3 = zoz_scene_add(s, a);
	std::vector<int64_t> ids = {zoz_sceneitem_get_id(i1), zoz_sceneitem_get_id(g), zoz_sceneitem_get_id(member),
				    zoz_sceneitem_get_id(i3)};
	// Compares each pair once, and each id with the removed one. The member is in the list because
	// it shares one range of ids with the items outside its group.
	for (size_t i = 0; i < ids.size(); i++) {
		EXPECT_NE(ids[i], removed_id) << "ids are never reused";
		for (size_t j = i + 1; j < ids.size(); j++)
			EXPECT_NE(ids[i], ids[j]);
	}
	EXPECT_EQ(zoz_scene_find_sceneitem_by_id(s, zoz_sceneitem_get_id(member)), member) << "found inside groups";
	EXPECT_EQ(zoz_scene_find_sceneitem_by_id(s, removed_id), nullptr);

	/* Redo of an add gives back the old id; the counter moves past it. */
	zoz_sceneitem_set_id(i3, 100);
	EXPECT_EQ(zoz_scene_find_sceneitem_by_id(s, 100), i3);
	// With 100 given by hand, the next item must get at least 101. A counter left at its old low
	// value would reach 100 later and hand out the same id twice.
	EXPECT_GT(zoz_sceneitem_get_id(zoz_scene_add(s, a)), 100);

	zoz_data_t *saved = zoz_save_source(zoz_scene_get_source(s));
	zoz_data_t *settings = zoz_data_get_obj(saved, "settings");
	EXPECT_GE(zoz_data_get_int(settings, "id_counter"), 101) << "the counter is saved";
	zoz_data_release(settings);
	zoz_data_release(saved);
}

TEST_F(SceneTest, SavedCountersNeverRunOutAndGroupsCoverTheirMembers)
{
	/* A counter saved at the end of the range: later items still get fresh positive ids. */
	zoz_source_t *a = box("a", 10, 10);
	// The number is INT64_MAX, the largest value an int64_t holds, so simply adding one for the
	// next item would not fit. Both the counter and the id of a listed item stand there.
	zoz_data_t *saved = zoz_data_create_from_json(
		R"({"id_counter":9223372036854775807,"items":[{"name":"a","id":9223372036854775807}]})");
	zoz_source_t *main_source = zoz_source_create("scene", "Main", saved, nullptr);
	zoz_data_release(saved);
	// This scene was created as a source, so its reference goes into the list of sources. The
	// scene pointer taken from it below is borrowed and must not be added to the other list.
	sources.push_back(main_source);
	zoz_scene_t *s = zoz_scene_from_source(main_source);
	zoz_sceneitem_t *i1 = zoz_scene_add(s, a);
	zoz_sceneitem_t *i2 = zoz_scene_add(s, a);
	ASSERT_TRUE(i1 && i2);
	EXPECT_GT(zoz_sceneitem_get_id(i1), 0);
	EXPECT_GT(zoz_sceneitem_get_id(i2), 0);
	EXPECT_NE(zoz_sceneitem_get_id(i1), zoz_sceneitem_get_id(i2));
	EXPECT_NE(zoz_sceneitem_get_id(i1), INT64_MAX);

	/* Members take their ids from the scene's counter; the group's own saved counter still covers them. */
	zoz_scene_t *other = scene("Other");
	// Uses up an id first, and the group item takes another. The member's id is therefore beyond
	// what a counter starting afresh inside the group would have reached.
	zoz_scene_add(other, a);
	zoz_sceneitem_t *g = zoz_scene_add_group(other, "G");
	zoz_sceneitem_t *member = zoz_scene_add(zoz_sceneitem_group_get_scene(g), a);
	ASSERT_TRUE(member);
	zoz_data_t *group = zoz_save_source(zoz_sceneitem_get_source(g));
	zoz_data_t *settings = zoz_data_get_obj(group, "settings");
	EXPECT_GE(zoz_data_get_int(settings, "id_counter"), zoz_sceneitem_get_id(member));
	zoz_data_release(settings);
	zoz_data_release(group);
}

/* ---- cycles ---- */

TEST_F(SceneTest, RefusesScenesThatWouldContainThemselves)
{
	// Builds two branches: A holds B, which holds C, and A also holds group G, which holds D. The
	// cases below try to close a loop at each depth of them.
	zoz_scene_t *a = scene("A");
	zoz_scene_t *b = scene("B");
	zoz_scene_t *c = scene("C");
	ASSERT_NE(zoz_scene_add(a, zoz_scene_get_source(b)), nullptr) << "B inside A";
	ASSERT_NE(zoz_scene_add(b, zoz_scene_get_source(c)), nullptr) << "C inside B";
	zoz_sceneitem_t *g = zoz_scene_add_group(a, "G");
	zoz_scene_t *group_scene = zoz_sceneitem_group_get_scene(g);
	zoz_scene_t *d = scene("D");
	ASSERT_NE(zoz_scene_add(group_scene, zoz_scene_get_source(d)), nullptr) << "D inside A's group";

	// Each row names the scene that receives and the source that is added. Adding A to C, for
	// example, would give A, B, C, A without end; adding it to D would do the same through the
	// group.
	struct Case {
		const char *what;
		zoz_scene_t *target;
		zoz_source_t *added;
	} cases[] = {
		{"directly", a, zoz_scene_get_source(a)},
		{"through a nested scene", b, zoz_scene_get_source(a)},
		{"two levels down", c, zoz_scene_get_source(a)},
		{"into its own group", group_scene, zoz_scene_get_source(a)},
		{"through a group", d, zoz_scene_get_source(a)},
		{"a group into itself", group_scene, zoz_sceneitem_get_source(g)},
	};
	for (const Case &tc : cases) {
		// The count is taken before the attempt to show that a refused add leaves no half-made
		// item behind.
		size_t before = items_of(tc.target).size();
		EXPECT_EQ(zoz_scene_add(tc.target, tc.added), nullptr) << tc.what;
		EXPECT_EQ(items_of(tc.target).size(), before) << tc.what;
	}

	// D is already in A's group and C is below A, so A now reaches D by two ways. That is a repeat
	// and not a loop, because D contains none of them.
	EXPECT_NE(zoz_scene_add(c, zoz_scene_get_source(d)), nullptr) << "no cycle: allowed";
}

/* ---- groups ---- */

struct Placement {
	const char *what;
	float x, y, rot, sx, sy;
	uint32_t align;
	zoz_bounds_type bounds_type;
	float bx, by;
};

// The names also become source names and the rows are added in this order, so they must stay
// distinct and their order is the stacking order expected after ungrouping. The 160 x 90 box fits
// its 320 x 180 bounds exactly, at twice its size.
static const Placement kPlacements[] = {
	{"plain", 10, 20, 0, 1, 1, ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP, ZOZ_BOUNDS_NONE, 0, 0},
	{"scaled", 300, 50, 0, 2.0f, 0.5f, ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP, ZOZ_BOUNDS_NONE, 0, 0},
	{"rotated about its centre", 500, 400, 30, 1, 1, ZOZ_ALIGN_CENTER, ZOZ_BOUNDS_NONE, 0, 0},
	{"mirrored, bottom-right", 900, 700, 0, -1, 1, ZOZ_ALIGN_RIGHT | ZOZ_ALIGN_BOTTOM, ZOZ_BOUNDS_NONE, 0, 0},
	{"rotated and scaled", 700, 150, -45, 1.5f, 1.5f, ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP, ZOZ_BOUNDS_NONE, 0, 0},
	{"in bounds", 100, 600, 90, 1, 1, ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP, ZOZ_BOUNDS_SCALE_INNER, 320, 180},
};

TEST_F(SceneTest, GroupingAndUngroupingKeepCanvasPlacement)
{
	zoz_scene_t *s = scene("Main");
	// Never grouped. Together with the box added above the members, it shows at which height the
	// group lands and that ungrouping puts the members back between the two.
	zoz_source_t *outside = box("outside", 50, 50);
	zoz_scene_add(s, outside);

	std::vector<zoz_sceneitem_t *> items;
	std::vector<Corners> before;
	for (const Placement &p : kPlacements) {
		zoz_sceneitem_t *item = zoz_scene_add(s, box(p.what, 160, 90));
		set_transform(item, p.x, p.y, p.rot, p.sx, p.sy, p.align, p.bounds_type, p.bx, p.by);
		items.push_back(item);
		// Measured while the item still lies directly in the scene; this is the reference the
		// grouped corners are held against.
		before.push_back(canvas_corners(s, item));
	}
	zoz_scene_add(s, box("above", 50, 50));

	zoz_sceneitem_t *group = zoz_scene_insert_group(s, "G", items.data(), items.size());
	ASSERT_NE(group, nullptr);
	EXPECT_EQ(names_of(s), (std::vector<std::string>{"outside", "G", "above"})) << "group at the topmost member";
	ASSERT_EQ(items_of(zoz_sceneitem_group_get_scene(group)).size(), items.size());
	for (size_t i = 0; i < items.size(); i++) {
		EXPECT_EQ(zoz_sceneitem_get_group(s, items[i]), group);
		expect_same_place(canvas_corners(s, items[i]), before[i],
				  std::string("grouped ") + kPlacements[i].what);
	}

	/* The group is its members' bounding box. */
	zoz_source_t *gsrc = zoz_sceneitem_get_source(group);
	// Starts inside out, with the minimum far above and the maximum far below the coordinates in
	// use, so that the first corner replaces both. All four corners count because a rotated or
	// mirrored item's outermost point can be any of them.
	float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
	for (const Corners &c : before)
		for (int i = 0; i < 4; i++) {
			min_x = std::fmin(min_x, c.x[i]);
			min_y = std::fmin(min_y, c.y[i]);
			max_x = std::fmax(max_x, c.x[i]);
			max_y = std::fmax(max_y, c.y[i]);
		}
	// The source reports whole pixels while the corners are fractional, hence a tolerance of one
	// pixel here and a much finer one for the position.
	EXPECT_NEAR(zoz_source_get_width(gsrc), max_x - min_x, 1.0f);
	EXPECT_NEAR(zoz_source_get_height(gsrc), max_y - min_y, 1.0f);
	vec2 gpos;
	// The group's position is the top-left of the members' bounding box, so grouping by itself has
	// to shift the members' own positions by that much to keep them in place.
	zoz_sceneitem_get_pos(group, &gpos);
	EXPECT_NEAR(gpos.x, min_x, 0.05f);
	EXPECT_NEAR(gpos.y, min_y, 0.05f);

	/* Turn and grow the group; what the members look like now is what ungrouping must keep. */
	zoz_sceneitem_set_rot(group, 90.0f);
	vec2 scale;
	// The scale is the same on both axes. Together with a rotation it keeps right angles, so the
	// result can still be written as a position, rotation and scale for each member; an uneven
	// scale would skew the rotated ones.
	vec2_set(&scale, 2.0f, 2.0f);
	zoz_sceneitem_set_scale(group, &scale);
	// Must be collected before ungrouping, as the group's transform is gone afterwards. From then
	// on canvas_corners finds no group and reads the member's own transform alone.
	std::vector<Corners> transformed;
	for (auto *item : items)
		transformed.push_back(canvas_corners(s, item));

	zoz_sceneitem_group_ungroup(group);
	EXPECT_EQ(zoz_scene_get_group(s, "G"), nullptr);
	std::vector<std::string> expected_names = {"outside"};
	for (const Placement &p : kPlacements)
		expected_names.push_back(p.what);
	expected_names.push_back("above");
	EXPECT_EQ(names_of(s), expected_names) << "members take the group's place in their order";
	for (size_t i = 0; i < items.size(); i++) {
		EXPECT_EQ(zoz_sceneitem_get_scene(items[i]), s);
		expect_same_place(canvas_corners(s, items[i]), transformed[i],
				  std::string("ungrouped ") + kPlacements[i].what);
	}
}

TEST_F(SceneTest, MovingAMemberResizesItsGroupWithoutMovingTheOthers)
{
	zoz_scene_t *s = scene("Main");
	zoz_sceneitem_t *a = zoz_scene_add(s, box("a", 100, 100));
	zoz_sceneitem_t *b = zoz_scene_add(s, box("b", 100, 100));
	// a covers 100 to 200 on both axes, b covers 300 to 400 across and 200 to 300 down. The group
	// therefore starts at (100, 100) and measures 300 x 200.
	set_transform(a, 100, 100, 0, 1, 1);
	set_transform(b, 300, 200, 0, 1, 1);
	zoz_sceneitem_t *items[] = {a, b};
	zoz_sceneitem_t *group = zoz_scene_insert_group(s, "G", items, 2);
	zoz_source_t *gsrc = zoz_sceneitem_get_source(group);
	EXPECT_EQ(zoz_source_get_width(gsrc), 300u);
	EXPECT_EQ(zoz_source_get_height(gsrc), 200u);

	Corners b_before = canvas_corners(s, b);
	vec2 pos;
	vec2_set(&pos, -50.0f, -20.0f); /* group space: up and left of the group's corner */
	// While resizing is deferred, the member moves but the group keeps its old size; the matching
	// end call does the resize. Begin and end have to come in pairs.
	zoz_sceneitem_defer_group_resize_begin(group);
	zoz_sceneitem_set_pos(a, &pos);
	EXPECT_EQ(zoz_source_get_width(gsrc), 300u) << "resize deferred";
	zoz_sceneitem_defer_group_resize_end(group);

	// Seen from the group's corner at (100, 100), the new position of a is (50, 80) on the canvas.
	// The box now runs from there to (400, 300), which makes 350 x 220.
	EXPECT_EQ(zoz_source_get_width(gsrc), 350u);
	EXPECT_EQ(zoz_source_get_height(gsrc), 220u);
	// The group's corner moved by (-50, -20), so b's position inside the group has to change by
	// the opposite amount for b to stay where it was on the canvas.
	expect_same_place(canvas_corners(s, b), b_before, "the other member");
	Corners a_now = canvas_corners(s, a);
	EXPECT_NEAR(a_now.x[0], 50.0f, 0.05f);
	EXPECT_NEAR(a_now.y[0], 80.0f, 0.05f);
}

TEST_F(SceneTest, GroupLoadedMemberByMemberKeepsItsArrangement)
{
	// Nothing uses these pointers. The boxes only have to exist under these names, because the
	// JSON below refers to its sources by name.
	box("far", 10, 10);
	box("corner", 10, 10);
	/* The member that defines the group's corner comes last. */
	const char *members_json =
		R"({"items":[{"name":"far","pos":{"x":50.0,"y":40.0}},{"name":"corner","pos":{"x":0.0,"y":0.0}}]})";

	// The same settings reach the group either before it has an item in a scene or after that item
	// was placed. Both ways have to end in the same picture.
	struct Case {
		const char *what;
		bool placed_first;
	} cases[] = {{"loaded, then placed", false}, {"placed, then restored", true}};
	for (const Case &tc : cases) {
		zoz_source_t *group = zoz_source_create("group", tc.what, nullptr, nullptr);
		sources.push_back(group);
		zoz_scene_t *s = scene(tc.what);
		zoz_data_t *settings = zoz_data_create_from_json(members_json);
		zoz_sceneitem_t *g = nullptr;
		if (!tc.placed_first)
			zoz_source_update(group, settings);
		g = zoz_scene_add(s, group);
		ASSERT_NE(g, nullptr);
		vec2 pos;
		vec2_set(&pos, 100, 100);
		zoz_sceneitem_set_pos(g, &pos);
		if (tc.placed_first)
			zoz_source_update(group, settings);
		zoz_data_release(settings);

		// far reaches from 50 to 60 across and from 40 to 50 down, and corner fixes the origin at
		// 0, which gives 60 x 50. Had the group shrunk around far before corner was loaded, the
		// offsets below would be off.
		EXPECT_EQ(zoz_source_get_width(group), 60u) << tc.what;
		EXPECT_EQ(zoz_source_get_height(group), 50u) << tc.what;
		auto members = items_of(zoz_sceneitem_group_get_scene(g));
		ASSERT_EQ(members.size(), 2u);
		// The group stands at (100, 100), so far at (50, 40) appears at (150, 140) and corner at
		// (100, 100).
		EXPECT_NEAR(canvas_corners(s, members[0]).x[0], 150.0f, 0.01f) << tc.what;
		EXPECT_NEAR(canvas_corners(s, members[0]).y[0], 140.0f, 0.01f) << tc.what;
		EXPECT_NEAR(canvas_corners(s, members[1]).x[0], 100.0f, 0.01f) << tc.what;
		EXPECT_NEAR(canvas_corners(s, members[1]).y[0], 100.0f, 0.01f) << tc.what;
		EXPECT_EQ(zoz_scene_add(scene("Other"), group), nullptr) << "a group is shown by one item only";
	}
}

TEST_F(SceneTest, ReorderItems2MovesItemsIntoAndOutOfGroups)
{
	zoz_scene_t *s = scene("Main");
	zoz_sceneitem_t *a = zoz_scene_add(s, box("a", 40, 40));
	zoz_sceneitem_t *b = zoz_scene_add(s, box("b", 40, 40));
	zoz_sceneitem_t *c = zoz_scene_add(s, box("c", 40, 40));
	zoz_sceneitem_t *d = zoz_scene_add(s, box("d", 40, 40));
	set_transform(a, 10, 10, 0, 1, 1);
	set_transform(b, 200, 10, 15, 1, 1);
	set_transform(c, 400, 300, 0, 2, 2);
	set_transform(d, 600, 500, 0, 1, 1);
	zoz_sceneitem_t *grouped[] = {d};
	zoz_sceneitem_t *g = zoz_scene_insert_group(s, "G", grouped, 1);
	// With the group turned, an item that joins or leaves it cannot keep its numbers: its position
	// and rotation have to be converted through the group's transform, which the corner checks
	// would show if missed.
	zoz_sceneitem_set_rot(g, 45.0f);
	zoz_scene_t *gs = zoz_sceneitem_group_get_scene(g);

	Corners place_a = canvas_corners(s, a), place_d = canvas_corners(s, d);
	int reorders = 0;
	signal_handler_connect(
		zoz_source_get_signal_handler(zoz_scene_get_source(s)), "reorder",
		[](void *p, calldata_t *) { ++*static_cast<int *>(p); }, &reorders);

	/* Bottom first: c, then G holding a and d, then b; d leaves... no: d stays, a joins. */
	zoz_sceneitem_order_info order[] = {{nullptr, c}, {nullptr, g}, {g, a}, {g, d}, {nullptr, b}};
	// An entry is a group, or null for the top level, followed by the item. Members come right
	// after their group, and the list names the complete new order from bottom to top, not just
	// the items that move.
	ASSERT_TRUE(zoz_scene_reorder_items2(s, order, 5));
	EXPECT_EQ(names_of(s), (std::vector<std::string>{"c", "G", "b"}));
	EXPECT_EQ(names_of(gs), (std::vector<std::string>{"a", "d"}));
	EXPECT_EQ(zoz_sceneitem_get_group(s, a), g);
	expect_same_place(canvas_corners(s, a), place_a, "a moved into the group");
	expect_same_place(canvas_corners(s, d), place_d, "d stayed in the group");
	// One signal for the whole call, although a changed its parent and others changed their place.
	EXPECT_EQ(reorders, 1);

	/* And back out, to the very bottom. */
	zoz_sceneitem_order_info back[] = {{nullptr, d}, {nullptr, c}, {nullptr, g}, {g, a}, {nullptr, b}};
	// Now d leaves the turned group and has to take over its rotation to stay put, while a remains
	// behind in a group that loses a member.
	ASSERT_TRUE(zoz_scene_reorder_items2(s, back, 5));
	EXPECT_EQ(names_of(s), (std::vector<std::string>{"d", "c", "G", "b"}));
	EXPECT_EQ(names_of(gs), (std::vector<std::string>{"a"}));
	EXPECT_EQ(zoz_sceneitem_get_group(s, d), nullptr);
	expect_same_place(canvas_corners(s, d), place_d, "d moved out of the group");
	expect_same_place(canvas_corners(s, a), place_a, "a stayed in place");

	zoz_scene_t *other = scene("Other");
	zoz_sceneitem_t *stranger = zoz_scene_add(other, box("x", 1, 1));
	zoz_sceneitem_order_info bad[] = {{nullptr, stranger}};
	// A refused list must change nothing, so the order is checked again after the failure.
	EXPECT_FALSE(zoz_scene_reorder_items2(s, bad, 1)) << "items of another scene are refused";
	EXPECT_EQ(names_of(s), (std::vector<std::string>{"d", "c", "G", "b"}));
}

TEST_F(SceneTest, SetOrderMovesWithinTheItemsOwnScene)
{
	zoz_scene_t *s = scene("Main");
	zoz_sceneitem_t *a = zoz_scene_add(s, box("a", 1, 1));
	zoz_scene_add(s, box("b", 1, 1));
	zoz_scene_add(s, box("c", 1, 1));

	// The rows build on each other: a starts at the bottom, goes up by one, to the top, stays
	// there on a further step up, then down by one, to the bottom, and stays there too. Moving
	// past either end does nothing.
	struct Case {
		zoz_order_movement move;
		std::vector<std::string> expected;
	} cases[] = {
		{ZOZ_ORDER_MOVE_UP, {"b", "a", "c"}},     {ZOZ_ORDER_MOVE_TOP, {"b", "c", "a"}},
		{ZOZ_ORDER_MOVE_UP, {"b", "c", "a"}},     {ZOZ_ORDER_MOVE_DOWN, {"b", "a", "c"}},
		{ZOZ_ORDER_MOVE_BOTTOM, {"a", "b", "c"}}, {ZOZ_ORDER_MOVE_DOWN, {"a", "b", "c"}},
	};
	for (const Case &tc : cases) {
		zoz_sceneitem_set_order(a, tc.move);
		EXPECT_EQ(names_of(s), tc.expected) << "movement " << tc.move;
	}
}

/* ---- transform states ---- */

TEST_F(SceneTest, TransformStatesRoundTripToIdenticalText)
{
	zoz_scene_t *s = scene("Main");
	zoz_sceneitem_t *a = zoz_scene_add(s, box("a", 100, 50));
	zoz_sceneitem_t *b = zoz_scene_add(s, box("b", 100, 50));
	zoz_sceneitem_t *c = zoz_scene_add(s, box("c", 100, 50));
	set_transform(a, 12.5f, 40, 33.3f, 1.25f, 0.75f, ZOZ_ALIGN_CENTER);
	set_transform(b, 400, 300, 0, 1, 1, ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP, ZOZ_BOUNDS_SCALE_OUTER, 200, 200);
	// The values are left, top, right and bottom in this order; the check at the end reads back
	// right as 3.
	zoz_sceneitem_crop crop = {1, 2, 3, 4};
	zoz_sceneitem_set_crop(b, &crop);
	set_transform(c, 800, 100, 0, 1, 1);
	zoz_sceneitem_t *grouped[] = {c};
	zoz_sceneitem_t *g = zoz_scene_insert_group(s, "G", grouped, 1);

	// True asks for the items whether selected or not. The text is compared as a whole, so the
	// field order and the number format have to be stable as well.
	std::string saved = json_of(zoz_scene_save_transform_states(s, true));
	EXPECT_EQ(json_of(zoz_scene_save_transform_states(s, true)), saved) << "same state, same text";
	EXPECT_NE(saved.find(zoz_source_get_uuid(zoz_scene_get_source(s))), std::string::npos);
	// c was added before its group existed, so listing items by age would put it first. The group
	// has to come first because the numbers of a member are relative to it.
	EXPECT_LT(saved.find("\"id\":" + std::to_string(zoz_sceneitem_get_id(g))),
		  saved.find("\"id\":" + std::to_string(zoz_sceneitem_get_id(c))))
		<< "members follow their group";

	// Disturbs transform, crop, a member and the group itself, so that each kind of state has
	// something to restore.
	set_transform(a, 0, 0, 0, 1, 1);
	zoz_sceneitem_crop none = {};
	zoz_sceneitem_set_crop(b, &none);
	set_transform(b, 1, 1, 90, 3, 3);
	vec2 pos;
	vec2_set(&pos, 5, 5);
	zoz_sceneitem_set_pos(c, &pos);
	zoz_sceneitem_set_rot(g, 10);
	// Without this check the test would also pass if the changes above never showed up in the
	// saved text.
	ASSERT_NE(json_of(zoz_scene_save_transform_states(s, true)), saved);

	// No scene is passed in: the text carries the scene's uuid, which was looked for above, and
	// that is what leads back to it.
	zoz_scene_load_transform_states(saved.c_str());
	EXPECT_EQ(json_of(zoz_scene_save_transform_states(s, true)), saved);
	zoz_sceneitem_get_crop(b, &crop);
	EXPECT_EQ(crop.right, 3);
}

TEST_F(SceneTest, TransformStatesOfTheSelectionTakeWholeGroups)
{
	zoz_scene_t *s = scene("Main");
	zoz_sceneitem_t *a = zoz_scene_add(s, box("a", 10, 10));
	zoz_sceneitem_t *b = zoz_scene_add(s, box("b", 10, 10));
	zoz_sceneitem_t *c = zoz_scene_add(s, box("c", 10, 10));
	zoz_sceneitem_t *grouped[] = {b, c};
	zoz_sceneitem_t *g = zoz_scene_insert_group(s, "G", grouped, 2);

	// Reduces saved states to their item ids in order. It releases the object it is given, so a
	// call result can be passed straight in.
	auto listed = [&](zoz_data_t *states) {
		std::vector<int64_t> ids;
		zoz_data_array_t *array = zoz_data_get_array(states, "items_info");
		for (size_t i = 0; i < zoz_data_array_count(array); i++) {
			zoz_data_t *entry = zoz_data_array_item(array, i);
			ids.push_back(zoz_data_get_int(entry, "id"));
			zoz_data_release(entry);
		}
		zoz_data_array_release(array);
		zoz_data_release(states);
		return ids;
	};
	auto id = zoz_sceneitem_get_id;

	EXPECT_TRUE(listed(zoz_scene_save_transform_states(s, false)).empty()) << "nothing selected";
	zoz_sceneitem_select(a, true);
	EXPECT_EQ(listed(zoz_scene_save_transform_states(s, false)), (std::vector<int64_t>{id(a)}));
	zoz_sceneitem_select(a, false);
	zoz_sceneitem_select(c, true);
	// Only c is selected, yet its group comes first and its sibling b is listed too. Moving one
	// member can resize the group and shift the others, so restoring c alone would not bring back
	// the old picture.
	EXPECT_EQ(listed(zoz_scene_save_transform_states(s, false)), (std::vector<int64_t>{id(g), id(b), id(c)}))
		<< "a selected member brings its group and the other members";
	EXPECT_EQ(listed(zoz_scene_save_transform_states(s, true)), (std::vector<int64_t>{id(a), id(g), id(b), id(c)}));
}

/* ---- saving and loading ---- */

TEST_F(SceneTest, SaveThenLoadGivesIdenticalJson)
{
	zoz_scene_t *s = scene("Main");
	box("cam", 640, 480);
	box("logo", 200, 100);
	box("overlay", 300, 300);

	zoz_sceneitem_t *cam = zoz_scene_add(s, zoz_get_source_by_name("cam"));
	// The lookup by name returned a reference of its own. The source is reached through the item
	// to give it back; the getter on the item adds none, so one release is right.
	zoz_source_release(zoz_sceneitem_get_source(cam));
	set_transform(cam, 10, 20, 12.5f, 1.5f, 1.5f, ZOZ_ALIGN_CENTER);
	zoz_sceneitem_crop crop = {4, 8, 12, 16};
	zoz_sceneitem_set_crop(cam, &crop);
	// From here on settings are moved away from their defaults, so that a field lost in saving or
	// loading would show up as a difference in the text.
	zoz_sceneitem_set_locked(cam, true);
	zoz_sceneitem_set_scale_filter(cam, ZOZ_SCALE_LANCZOS);
	zoz_sceneitem_set_blending_mode(cam, ZOZ_BLEND_SCREEN);
	zoz_sceneitem_set_blending_method(cam, ZOZ_BLEND_METHOD_SRGB_OFF);
	// Changes made through this object land in the item's own private settings and are saved with
	// it; only the reference to it is released.
	zoz_data_t *priv = zoz_sceneitem_get_private_settings(cam);
	zoz_data_set_int(priv, "color-preset", 1);
	zoz_data_set_string(priv, "color", "#FF112233");
	zoz_data_release(priv);

	zoz_source_t *logo = zoz_get_source_by_name("logo");
	zoz_sceneitem_t *l = zoz_scene_add(s, logo);
	zoz_source_release(logo);
	set_transform(l, 1500, 900, 0, 1, 1, ZOZ_ALIGN_RIGHT | ZOZ_ALIGN_BOTTOM, ZOZ_BOUNDS_SCALE_INNER, 320, 180);
	zoz_transform_info info;
	// Read, changed and written back, because set_transform has no parameters for these two fields
	// and would reset them. It therefore has to come after that call.
	zoz_sceneitem_get_info2(l, &info);
	info.crop_to_bounds = true;
	info.bounds_alignment = ZOZ_ALIGN_LEFT;
	zoz_sceneitem_set_info2(l, &info);
	zoz_sceneitem_set_visible(l, false);

	zoz_source_t *overlay = zoz_get_source_by_name("overlay");
	zoz_sceneitem_t *o = zoz_scene_add(s, overlay);
	zoz_source_release(overlay);
	set_transform(o, 700, 100, -20, 1, 1);
	zoz_sceneitem_t *grouped[] = {o};
	zoz_sceneitem_t *g = zoz_scene_insert_group(s, "Overlays", grouped, 1);
	zoz_data_t *gpriv = zoz_sceneitem_get_private_settings(g);
	zoz_data_set_bool(gpriv, "collapsed", true);
	zoz_data_release(gpriv);

	zoz_source_t *group_source = zoz_sceneitem_get_source(g);
	std::string group_json = json_of(zoz_save_source(group_source));
	std::string scene_json = json_of(zoz_save_source(zoz_scene_get_source(s)));
	// Looks for literal text, as comparing one saved text with another could not reveal a renamed
	// key. 4 is the first value of the crop set on cam, and 2 is the number ZOZ_BOUNDS_SCALE_INNER
	// is stored as.
	EXPECT_NE(scene_json.find("\"crop_left\":4"), std::string::npos);
	EXPECT_NE(scene_json.find("\"bounds_type\":2"), std::string::npos);

	/* Tear the scene (and with it the group) down, then load both back as a collection would. */
	zoz_source_remove(zoz_scene_get_source(s));
	zoz_source_remove(group_source);
	zoz_scene_release(s);
	// The scene was just released by hand, so its pointer must leave the list or TearDown would
	// release it again.
	scenes.clear();
	// Destruction is queued rather than done at once. Without the wait the old scene could still
	// hold its name and the lookup below would find it in place of a loaded one.
	zoz_wait_for_destroy_queue();
	ASSERT_EQ(zoz_get_source_by_name("Main"), nullptr);

	zoz_data_array_t *array = zoz_data_array_create();
	// Both objects are parsed back from the text, so the load sees just what a file would contain.
	zoz_data_t *scene_data = zoz_data_create_from_json(scene_json.c_str());
	zoz_data_t *group_data = zoz_data_create_from_json(group_json.c_str());
	zoz_data_array_push_back(array, scene_data); /* scenes before the groups they hold, as files have them */
	zoz_data_array_push_back(array, group_data);
	/* As the front end does, keep what was loaded. */
	zoz_load_sources(
		array,
		[](void *param, zoz_source_t *source) {
			// The callback's source is only lent to it, so a reference is taken before it goes
			// into the list that TearDown releases.
			static_cast<std::vector<zoz_source_t *> *>(param)->push_back(zoz_source_get_ref(source));
		},
		&sources);
	zoz_data_release(scene_data);
	zoz_data_release(group_data);
	zoz_data_array_release(array);

	zoz_source_t *loaded = zoz_get_source_by_name("Main");
	ASSERT_NE(loaded, nullptr);
	zoz_scene_t *ls = zoz_scene_from_source(loaded);
	ASSERT_NE(ls, nullptr);
	// The lookup gave a second reference besides the one kept by the load callback, so the same
	// source rightly stands in the list twice.
	sources.push_back(loaded);
	EXPECT_EQ(names_of(ls), (std::vector<std::string>{"cam", "logo", "Overlays"}));
	EXPECT_EQ(json_of(zoz_save_source(loaded)), scene_json);
	zoz_source_t *loaded_group = zoz_get_source_by_name("Overlays");
	ASSERT_NE(loaded_group, nullptr);
	// Group and scene are saved apart, each as a source of its own, so the group's text needs a
	// comparison of its own.
	EXPECT_EQ(json_of(zoz_save_source(loaded_group)), group_json);
	zoz_source_release(loaded_group);
}

TEST_F(SceneTest, SavedItemsTolerateUnknownAndMissingMembers)
{
	box("a", 10, 10);
	zoz_scene_t *s = scene("Main");
	zoz_data_array_t *items = zoz_data_array_create();
	zoz_data_t *item = zoz_data_create_from_json(
		R"({"name":"a","pos":{"x":5.0,"y":6.0},"src_id":77,"preexist":true,"something_new":{"k":1}})");
	zoz_data_array_push_back(items, item);
	zoz_data_t *orphan = zoz_data_create_from_json(R"({"name":"no such source","id":3})");
	zoz_data_array_push_back(items, orphan);
	// Adds to what the scene already holds. An entry whose source cannot be found by name is
	// skipped without stopping the rest, which leaves one item of the two here.
	zoz_sceneitems_add(s, items);
	zoz_data_release(item);
	zoz_data_release(orphan);
	zoz_data_array_release(items);

	auto all = items_of(s);
	ASSERT_EQ(all.size(), 1u);
	zoz_transform_info info;
	zoz_sceneitem_get_info2(all[0], &info);
	EXPECT_FLOAT_EQ(info.pos.x, 5.0f);
	// Zero would be the careless default for a missing scale and would make the item vanish.
	EXPECT_FLOAT_EQ(info.scale.x, 1.0f) << "missing scale defaults to 1";
	EXPECT_EQ(info.alignment, (uint32_t)(ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP));
	EXPECT_TRUE(zoz_sceneitem_visible(all[0])) << "missing visible defaults to shown";
	EXPECT_FALSE(zoz_sceneitem_locked(all[0]));
}

/* Numbers beyond what an item's fields hold are saved back at the nearest end of the field's range (enumerations at
 * their default), never wrapped, infinite or null. */
TEST_F(SceneTest, SavedItemNumbersOutOfRangeAreClamped)
{
	box("a", 10, 10);
	zoz_scene_t *s = scene("Main");
	zoz_data_array_t *items = zoz_data_array_create();
	zoz_data_t *item = zoz_data_create_from_json(
		R"({"name":"a","id":1,"rot":1e308,"pos":{"x":1e308,"y":-1e308},"scale":{"x":-1e300,"y":2.5},)"
		R"("bounds":{"x":1e39,"y":4.0},"alignment":-1,"bounds_align":1e12,"crop_left":1e12,"crop_top":-5,)"
		R"("crop_right":7,"crop_bottom":-1000000000000,"scale_filter":99,"blend_method":-1,"blend_type":3,)"
		R"("hide_transition":{"duration":1e12}})");
	zoz_data_array_push_back(items, item);
	zoz_data_release(item);
	zoz_sceneitems_add(s, items);
	zoz_data_array_release(items);

	zoz_data_t *saved = zoz_save_source(zoz_scene_get_source(s));
	zoz_data_t *settings = zoz_data_get_obj(saved, "settings");
	zoz_data_array_t *saved_items = zoz_data_get_array(settings, "items");
	ASSERT_EQ(zoz_data_array_count(saved_items), 1u);
	zoz_data_t *out = zoz_data_array_item(saved_items, 0);
	std::string text = zoz_data_get_json(out);
	// JSON has no way to write an infinite number, so a value that overflowed on loading could
	// turn up as null in the text.
	EXPECT_EQ(text.find("null"), std::string::npos) << text;

	// With a null obj the value is read from the item entry itself, which must not be released
	// here; a nested object comes with its own reference and is released after reading.
	auto number = [&](const char *obj, const char *name) {
		zoz_data_t *parent = obj ? zoz_data_get_obj(out, obj) : out;
		double value = zoz_data_get_double(parent, name);
		if (obj)
			zoz_data_release(parent);
		return value;
	};
	// The position, scale, bounds and rotation are floats, which end at about 3.4e38, so 1e39 is
	// already too large. A double holds FLT_MAX exactly, so the comparison needs no tolerance.
	const double big = FLT_MAX;
	struct Case {
		const char *obj;
		const char *name;
		double expected;
	};
	// Three rules meet here. Values too large stop at the end of the type, such as 1e12 at
	// 4294967295 for an unsigned field and 2147483647 for a crop. Negative crops and the negative
	// alignment become 0. Unknown enumeration values such as 99 fall back to 0, while the valid 3
	// stays.
	const Case cases[] = {
		{nullptr, "rot", big},
		{"pos", "x", big},
		{"pos", "y", -big},
		{"scale", "x", -big},
		{"scale", "y", 2.5},
		{"bounds", "x", big},
		{"bounds", "y", 4.0},
		{nullptr, "alignment", 0},
		{nullptr, "bounds_align", 4294967295.0},
		{nullptr, "crop_left", 2147483647.0},
		{nullptr, "crop_top", 0},
		{nullptr, "crop_right", 7},
		{nullptr, "crop_bottom", 0},
		{nullptr, "scale_filter", 0},
		{nullptr, "blend_method", 0},
		{nullptr, "blend_type", 3},
		{"hide_transition", "duration", 4294967295.0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(number(c.obj, c.name), c.expected) << (c.obj ? c.obj : "") << "." << c.name;

	zoz_data_release(out);
	zoz_data_array_release(saved_items);
	zoz_data_release(settings);
	zoz_data_release(saved);
}

TEST_F(SceneTest, UpdateWithItemsReplacesThemAtOnce)
{
	box("a", 10, 10);
	box("b", 10, 10);
	zoz_scene_t *s = scene("Main");
	zoz_source_t *a = zoz_get_source_by_name("a");
	zoz_scene_add(s, a);
	zoz_source_release(a);
	int refreshes = 0;
	signal_handler_connect(
		zoz_source_get_signal_handler(zoz_scene_get_source(s)), "refresh",
		[](void *p, calldata_t *) { ++*static_cast<int *>(p); }, &refreshes);

	zoz_data_t *settings = zoz_data_create_from_json(R"({"items":[{"name":"b","id":7},{"name":"a","id":8}]})");
	// The scene held a alone. The new list replaces it rather than joining it, so a appears once
	// afterwards, above b.
	zoz_source_update(zoz_scene_get_source(s), settings);
	zoz_data_release(settings);
	EXPECT_EQ(names_of(s), (std::vector<std::string>{"b", "a"})) << "replaced before update returned";
	EXPECT_EQ(refreshes, 1);

	// Without new settings the scene goes over those it already has. It must not rebuild its items
	// for that, as this would invalidate item pointers held elsewhere.
	zoz_source_update(zoz_scene_get_source(s), nullptr);
	EXPECT_EQ(names_of(s), (std::vector<std::string>{"b", "a"}));
	EXPECT_EQ(refreshes, 1) << "re-applying unchanged settings keeps the items";
}

/* ---- signals and threads ---- */

struct SignalLog {
	// The three lists grow together, one entry per signal, so equal positions describe the same
	// signal. The two pointers keep just the latest values.
	std::vector<std::string> names;
	std::vector<std::thread::id> threads;
	std::vector<bool> flags;
	zoz_sceneitem_t *last_item = nullptr;
	zoz_scene_t *last_scene = nullptr;
};

static void log_signal(void *param, const char *signal, calldata_t *cd)
{
	auto *log = static_cast<SignalLog *>(param);
	log->names.push_back(signal);
	log->threads.push_back(std::this_thread::get_id());
	bool flag = false;
	// A signal that carries neither parameter is logged with false, which is why rows for
	// transforms, selection and order expect false below.
	if (!calldata_get_bool(cd, "visible", &flag))
		calldata_get_bool(cd, "locked", &flag);
	log->flags.push_back(flag);
	log->last_item = static_cast<zoz_sceneitem_t *>(calldata_ptr(cd, "item"));
	log->last_scene = static_cast<zoz_scene_t *>(calldata_ptr(cd, "scene"));
}

TEST_F(SceneTest, ItemSignalsAreEmittedOnTheCallingThreadBeforeReturning)
{
	zoz_scene_t *s = scene("Main");
	zoz_sceneitem_t *item = zoz_scene_add(s, box("a", 10, 10));
	SignalLog log;
	signal_handler_t *sh = zoz_source_get_signal_handler(zoz_scene_get_source(s));
	// A global connection receives every signal of this handler with its name, so the log can also
	// prove that nothing was sent.
	signal_handler_connect_global(sh, log_signal, &log);

	// The rows run in order on the same item and each has to make a real change. They leave it
	// deselected and locked, which the check after the loop relies on.
	struct Case {
		const char *signal;
		std::function<void()> act;
		bool flag;
	} cases[] = {
		{"item_transform",
		 [&] {
			 zoz_transform_info info;
			 zoz_sceneitem_get_info2(item, &info);
			 info.rot = 45.0f;
			 zoz_sceneitem_set_info2(item, &info);
		 },
		 false},
		{"item_transform",
		 [&] {
			 zoz_sceneitem_crop crop = {1, 1, 1, 1};
			 zoz_sceneitem_set_crop(item, &crop);
		 },
		 false},
		{"item_select", [&] { zoz_sceneitem_select(item, true); }, false},
		{"item_deselect", [&] { zoz_sceneitem_select(item, false); }, false},
		{"item_visible", [&] { zoz_sceneitem_set_visible(item, false); }, false},
		{"item_visible", [&] { zoz_sceneitem_set_visible(item, true); }, true},
		{"item_locked", [&] { zoz_sceneitem_set_locked(item, true); }, true},
		{"reorder", [&] { zoz_sceneitem_set_order(zoz_scene_add(s, box("b", 1, 1)), ZOZ_ORDER_MOVE_BOTTOM); },
		 false},
	};
	for (const Case &tc : cases) {
		log = SignalLog{};
		std::thread::id worker_id;
		// Acts on a separate thread so that a signal passed on to another one would show a
		// different id. The join comes before the log is read, so the two threads never use it at
		// the same time.
		std::thread worker([&] {
			worker_id = std::this_thread::get_id();
			tc.act();
		});
		worker.join();
		ASSERT_FALSE(log.names.empty()) << tc.signal;
		// Only the last signal is compared, because one row adds an item before it moves it and
		// the adding may be announced first.
		EXPECT_EQ(log.names.back(), tc.signal);
		EXPECT_EQ(log.threads.back(), worker_id) << tc.signal << " on the thread that made the change";
		EXPECT_EQ(log.flags.back(), tc.flag) << tc.signal;
		EXPECT_EQ(log.last_scene, s);
	}

	log = SignalLog{};
	// Both calls ask for the state the item is already in.
	zoz_sceneitem_select(item, false);
	zoz_sceneitem_set_locked(item, true);
	EXPECT_TRUE(log.names.empty()) << "no change, no signal";
	// The log is a local variable, so it has to be disconnected before the test ends and the scene
	// is torn down.
	signal_handler_disconnect_global(sh, log_signal, &log);
}

TEST_F(SceneTest, AtomicUpdateIsSeenWholeByAConcurrentReader)
{
	zoz_scene_t *s = scene("Main");
	std::vector<zoz_sceneitem_t *> items;
	for (int i = 0; i < 8; i++)
		items.push_back(zoz_scene_add(s, box(("i" + std::to_string(i)).c_str(), 10, 10)));

	std::atomic<bool> stop{false};
	std::atomic<int> torn{0}, reads{0};
	// Each update gives the eight items the same x, so any snapshot in which two of them differ
	// was taken halfway through one. The first entry serves as the value for the rest.
	std::thread reader([&] {
		while (!stop) {
			zoz_data_t *states = zoz_scene_save_transform_states(s, true);
			zoz_data_array_t *array = zoz_data_get_array(states, "items_info");
			double first = -1;
			for (size_t i = 0; i < zoz_data_array_count(array); i++) {
				zoz_data_t *entry = zoz_data_array_item(array, i);
				zoz_data_t *pos = zoz_data_get_obj(entry, "pos");
				double x = zoz_data_get_double(pos, "x");
				if (i == 0)
					first = x;
				else if (x != first)
					torn++;
				zoz_data_release(pos);
				zoz_data_release(entry);
			}
			zoz_data_array_release(array);
			zoz_data_release(states);
			reads++;
		}
	});

	struct Step {
		std::vector<zoz_sceneitem_t *> *items;
		float x;
	};
	for (int round = 1; round <= 300; round++) {
		Step step = {&items, (float)round};
		// The callback gets the step by address and moves the items one at a time; the atomic
		// update has to hold readers off until the last one is done.
		zoz_scene_atomic_update(
			s,
			[](void *param, zoz_scene_t *) {
				auto *st = static_cast<Step *>(param);
				for (auto *item : *st->items) {
					vec2 pos;
					vec2_set(&pos, st->x, 0.0f);
					zoz_sceneitem_set_pos(item, &pos);
					// Gives the reader a chance to run between two items, where a missing lock
					// would be noticed.
					std::this_thread::yield();
				}
			},
			&step);
		if (round == 300) {
			/* Let the reader see the final state at least once. */
			int seen = reads;
			// Waits for two reads, not one: the first to finish may have begun before the last
			// update, while the second is sure to have begun after it.
			while (reads < seen + 2)
				std::this_thread::yield();
		}
	}
	stop = true;
	reader.join();
	EXPECT_GT(reads.load(), 0);
	EXPECT_EQ(torn.load(), 0) << "the reader saw a half-applied update";
}

TEST_F(SceneTest, RemovedSourceLeavesEveryScene)
{
	zoz_scene_t *a = scene("A");
	zoz_scene_t *b = scene("B");
	zoz_source_t *shared = box("shared", 10, 10);
	zoz_source_t *other = box("other", 10, 10);
	zoz_scene_add(a, shared);
	zoz_scene_add(a, other);
	zoz_scene_add(a, shared);
	zoz_scene_add(b, shared);
	zoz_sceneitem_t *g = zoz_scene_add_group(b, "G");
	zoz_scene_add(zoz_sceneitem_group_get_scene(g), shared);

	int removed = 0;
	// Other items may be removed or announced too, so only those showing the shared source are
	// counted. The item is still usable inside the signal, and its source can be asked for its
	// name.
	auto count = [](void *p, calldata_t *cd) {
		auto *item = static_cast<zoz_sceneitem_t *>(calldata_ptr(cd, "item"));
		if (item && strcmp(zoz_source_get_name(zoz_sceneitem_get_source(item)), "shared") == 0)
			++*static_cast<int *>(p);
	};
	signal_handler_connect(zoz_source_get_signal_handler(zoz_scene_get_source(a)), "item_remove", count, &removed);
	signal_handler_connect(zoz_source_get_signal_handler(zoz_scene_get_source(b)), "item_remove", count, &removed);
	// The group reports the removal of its members on its own source, not on the scene that holds
	// it, so it needs a separate connection.
	signal_handler_connect(zoz_source_get_signal_handler(zoz_sceneitem_get_source(g)), "item_remove", count,
			       &removed);

	zoz_source_remove(shared);
	EXPECT_EQ(names_of(a), (std::vector<std::string>{"other"}));
	EXPECT_EQ(names_of(b), (std::vector<std::string>{"G"}));
	EXPECT_TRUE(items_of(zoz_sceneitem_group_get_scene(g)).empty());
	// Two items in A, one in B and one in the group make four.
	EXPECT_EQ(removed, 4);
}

TEST_F(SceneTest, PruneDropsItemsOfRemovedSources)
{
	zoz_scene_t *s = scene("Main");
	zoz_sceneitem_t *g = zoz_scene_add_group(s, "G");
	zoz_scene_add(s, box("kept", 1, 1));
	/* Items made after their source's removal stay until a prune, groups included. */
	zoz_source_t *gone = box("gone", 1, 1);
	// The order matters: the source is marked as removed first, so the items added next were not
	// there when the removal emptied the scenes.
	zoz_source_remove(gone);
	zoz_scene_add(s, gone);
	zoz_scene_add(zoz_sceneitem_group_get_scene(g), gone);
	ASSERT_EQ(items_of(s).size(), 3u);

	zoz_scene_prune_sources(s);
	EXPECT_EQ(names_of(s), (std::vector<std::string>{"G", "kept"}));
	EXPECT_TRUE(items_of(zoz_sceneitem_group_get_scene(g)).empty());
}

/* ---- shown and active ---- */

TEST_F(SceneTest, VisibleItemsAreShownWithTheirScene)
{
	zoz_scene_t *s = scene("Main");
	zoz_source_t *a = box("a", 1, 1);
	zoz_source_t *hidden = box("hidden", 1, 1);
	zoz_sceneitem_t *ia = zoz_scene_add(s, a);
	zoz_sceneitem_set_visible(zoz_scene_add(s, hidden), false);
	zoz_sceneitem_t *g = zoz_scene_add_group(s, "G");
	zoz_source_t *member = box("member", 1, 1);
	zoz_scene_add(zoz_sceneitem_group_get_scene(g), member);

	// Makes the scene active as an output would. It is paired with the decrement at the end, after
	// which its items must be inactive again.
	zoz_source_inc_active(zoz_scene_get_source(s));
	EXPECT_TRUE(zoz_source_active(a));
	EXPECT_TRUE(zoz_source_active(member)) << "through the group";
	EXPECT_FALSE(zoz_source_active(hidden));

	// Hiding an item takes back the activation it passed on, and showing it passes it on again;
	// the scene itself stays active meanwhile.
	zoz_sceneitem_set_visible(ia, false);
	EXPECT_FALSE(zoz_source_active(a));
	zoz_sceneitem_set_visible(ia, true);
	EXPECT_TRUE(zoz_source_active(a));
	zoz_source_t *late = box("late", 1, 1);
	zoz_sceneitem_t *il = zoz_scene_add(s, late);
	EXPECT_TRUE(zoz_source_active(late)) << "added to an active scene";
	zoz_sceneitem_remove(il);
	EXPECT_FALSE(zoz_source_active(late));

	zoz_source_dec_active(zoz_scene_get_source(s));
	EXPECT_FALSE(zoz_source_active(a));
	EXPECT_FALSE(zoz_source_active(member));
}

/* ---- show/hide transitions ---- */

static void register_wipe()
{
	zoz_source_info info = {};
	info.id = "scenetest_wipe";
	info.type = ZOZ_SOURCE_TYPE_TRANSITION;
	info.get_name = [](void *) { return "Scene test wipe"; };
	// The source pointer itself serves as the transition's data, as nothing has to be stored;
	// destroy therefore has nothing to free.
	info.create = [](zoz_data_t *, zoz_source_t *source) -> void * { return source; };
	info.destroy = [](void *) {};
	zoz_register_source(&info);
}

TEST_F(SceneTest, ShowAndHideTransitionsKeepTheSourceShownUntilTheyEnd)
{
	register_wipe();
	zoz_scene_t *s = scene("Main");
	zoz_source_t *src = box("a", 40, 30);
	zoz_sceneitem_t *item = zoz_scene_add(s, src);
	// One transition for each direction. The test keeps its own references to both and releases
	// them at the very end, apart from what the item does with them.
	zoz_source_t *show = zoz_source_create_private("scenetest_wipe", "a show", nullptr);
	zoz_source_t *hide = zoz_source_create_private("scenetest_wipe", "a hide", nullptr);
	zoz_sceneitem_set_transition(item, true, show);
	zoz_sceneitem_set_transition(item, false, hide);
	zoz_sceneitem_set_transition_duration(item, true, 100);
	zoz_sceneitem_set_transition_duration(item, false, 200);
	EXPECT_EQ(zoz_sceneitem_get_transition(item, true), show);
	EXPECT_EQ(zoz_sceneitem_get_transition_duration(item, false), 200u);

	zoz_source_inc_showing(zoz_scene_get_source(s));
	ASSERT_TRUE(zoz_source_showing(src));

	// Steps of 0.05 s, so a duration of 200 ms takes about four. The limit of 20 steps, one second
	// in total, keeps a transition that never ends from hanging the test.
	auto run_out = [](zoz_source_t *tr) {
		for (int i = 0; i < 20 && zoz_source_showing(tr); i++)
			zoz_transition_tick(tr, 0.05f);
	};

	zoz_sceneitem_set_visible(item, false);
	EXPECT_TRUE(zoz_source_showing(hide));
	EXPECT_TRUE(zoz_source_showing(src)) << "shown until the hide transition ends";
	run_out(hide);
	EXPECT_FALSE(zoz_source_showing(hide));
	EXPECT_FALSE(zoz_source_showing(src));

	zoz_sceneitem_set_visible(item, true);
	EXPECT_TRUE(zoz_source_showing(show));
	EXPECT_TRUE(zoz_source_showing(src));
	// The call returns a reference, which is released after the comparison.
	zoz_source_t *dest = zoz_transition_get_active_source(show);
	EXPECT_EQ(dest, src) << "the show transition runs towards the item's source";
	zoz_source_release(dest);
	run_out(show);
	EXPECT_FALSE(zoz_source_showing(show));
	EXPECT_TRUE(zoz_source_showing(src));

	/* Saved and loaded per direction, as the undo of a transition change does. */
	zoz_data_t *saved = zoz_sceneitem_transition_save(item, false);
	// Taken before the data is loaded into another item, so that the second item's saved form can
	// be held against the original text.
	std::string text = zoz_data_get_json(saved);
	zoz_sceneitem_t *other = zoz_scene_add(s, src);
	zoz_sceneitem_transition_load(other, saved, false);
	zoz_data_release(saved);
	ASSERT_NE(zoz_sceneitem_get_transition(other, false), nullptr);
	EXPECT_STREQ(zoz_source_get_id(zoz_sceneitem_get_transition(other, false)), "scenetest_wipe");
	EXPECT_EQ(zoz_sceneitem_get_transition_duration(other, false), 200u);
	EXPECT_EQ(json_of(zoz_sceneitem_transition_save(other, false)), text);

	// Data that names no transition clears the one the item had; this is how undoing the first
	// assignment gets back to none.
	zoz_data_t *none = zoz_data_create_from_json(R"({"duration":0})");
	zoz_sceneitem_transition_load(other, none, false);
	zoz_data_release(none);
	EXPECT_EQ(zoz_sceneitem_get_transition(other, false), nullptr);

	zoz_source_dec_showing(zoz_scene_get_source(s));
	EXPECT_FALSE(zoz_source_showing(src));
	zoz_source_release(show);
	zoz_source_release(hide);
}

/* ---- duplicates ---- */

TEST_F(SceneTest, DuplicateKindsShareOrCopySources)
{
	zoz_scene_t *s = scene("Main");
	zoz_source_t *a = box("a", 100, 100);
	zoz_sceneitem_t *ia = zoz_scene_add(s, a);
	set_transform(ia, 10, 20, 30, 2, 2);
	zoz_sceneitem_t *grouped[] = {zoz_scene_add(s, box("m", 10, 10))};
	zoz_sceneitem_t *g = zoz_scene_insert_group(s, "G", grouped, 1);
	// Hidden so that the copies can show that visibility is carried over; a copied group left at
	// its default would be visible.
	zoz_sceneitem_set_visible(g, false);

	struct Case {
		zoz_scene_duplicate_type type;
		bool is_private;
		// Tells whether the copy shows the very same input source or a new one. Groups do not
		// follow it: a group can be shown by one item only, so even the kinds that share sources
		// have to copy it.
		bool same_input;
	} cases[] = {
		{ZOZ_SCENE_DUP_REFS, false, true},
		{ZOZ_SCENE_DUP_COPY, false, false},
		{ZOZ_SCENE_DUP_PRIVATE_REFS, true, true},
		{ZOZ_SCENE_DUP_PRIVATE_COPY, true, false},
	};
	for (const Case &tc : cases) {
		zoz_scene_t *dup = zoz_scene_duplicate(s, "Main", tc.type);
		ASSERT_NE(dup, nullptr);
		scenes.push_back(dup);
		EXPECT_EQ(zoz_obj_is_private(zoz_scene_get_source(dup)), tc.is_private) << tc.type;
		auto items = items_of(dup);
		ASSERT_EQ(items.size(), 2u);
		EXPECT_EQ(zoz_sceneitem_get_source(items[0]) == a, tc.same_input) << tc.type;
		// Ids are kept rather than newly given, so an id noted for the original finds its
		// counterpart in the copy.
		EXPECT_EQ(zoz_sceneitem_get_id(items[0]), zoz_sceneitem_get_id(ia));
		zoz_transform_info want, got;
		zoz_sceneitem_get_info2(ia, &want);
		zoz_sceneitem_get_info2(items[0], &got);
		EXPECT_EQ(0, memcmp(&want, &got, sizeof(want))) << tc.type;
		ASSERT_TRUE(zoz_sceneitem_is_group(items[1]));
		EXPECT_NE(zoz_sceneitem_get_source(items[1]), zoz_sceneitem_get_source(g))
			<< "groups are always copied";
		EXPECT_FALSE(zoz_sceneitem_visible(items[1]));
		EXPECT_EQ(items_of(zoz_sceneitem_group_get_scene(items[1])).size(), 1u);
	}
}

/* ---- relative coordinates ---- */

TEST_F(SceneTest, RelativeCoordinatesFollowTheCanvas)
{
	// For the smaller canvas both ratios are 2/3: 960 becomes 640, 400 becomes 266.667 and scale 1
	// becomes 0.666667. The taller canvas tells the axes apart: the width stays, so x and the
	// bounds width stay at 100, while y doubles to 200. The scale goes by the height and becomes
	// 2.
	struct Case {
		const char *what;
		bool set_mode, absolute;
		uint32_t save_cx, save_cy, load_cx, load_cy;
		float x, y, bx, sx;     /* as set on the save canvas */
		float ex, ey, ebx, esx; /* as read on the load canvas */
	} cases[] = {
		/* First: the mode is never unset again once a row set it. */
		{"no mode set: absolute", false, false, 1920, 1080, 1280, 720, 960, 540, 400, 1, 960, 540, 400, 1},
		{"relative, same canvas", true, false, 1920, 1080, 1920, 1080, 960, 540, 400, 1, 960, 540, 400, 1},
		{"relative, smaller canvas", true, false, 1920, 1080, 1280, 720, 960, 540, 400, 1, 640, 360, 266.667f,
		 0.666667f},
		{"relative, taller canvas", true, false, 1280, 720, 1280, 1440, 100, 100, 100, 1, 100, 200, 100, 2},
		{"absolute", true, true, 1920, 1080, 1280, 720, 960, 540, 400, 1, 960, 540, 400, 1},
	};
	box("a", 100, 100);
	int n = 0;
	for (const Case &tc : cases) {
		// Set before the scene is created and filled, so the item is placed and saved under the
		// mode of its row.
		if (tc.set_mode) {
			zoz_data_t *pd = zoz_data_create();
			zoz_data_set_bool(pd, "AbsoluteCoordinates", tc.absolute);
			zoz_apply_private_data(pd);
			zoz_data_release(pd);
		}

		zoz_scene_set_default_canvas_size(tc.save_cx, tc.save_cy);
		// The counter also runs on for the loaded scene, giving S0, L1, S2 and so on, because
		// earlier scenes live until TearDown and their names must not clash.
		zoz_scene_t *s = scene(("S" + std::to_string(n++)).c_str());
		zoz_source_t *a = zoz_get_source_by_name("a");
		zoz_sceneitem_t *item = zoz_scene_add(s, a);
		zoz_source_release(a);
		set_transform(item, tc.x, tc.y, 0, tc.sx, tc.sx, ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP, ZOZ_BOUNDS_STRETCH,
			      tc.bx, tc.bx);
		// Saved while the first canvas is still in force; the size is changed only after this.
		zoz_data_t *saved = zoz_save_source(zoz_scene_get_source(s));
		zoz_data_t *settings = zoz_data_get_obj(saved, "settings");
		zoz_data_array_t *items = zoz_data_get_array(settings, "items");

		/* The live item follows a canvas change... */
		zoz_scene_set_default_canvas_size(tc.load_cx, tc.load_cy);
		zoz_transform_info info;
		zoz_sceneitem_get_info2(item, &info);
		EXPECT_NEAR(info.pos.x, tc.ex, 0.01f) << tc.what;
		EXPECT_NEAR(info.pos.y, tc.ey, 0.01f) << tc.what;
		EXPECT_NEAR(info.bounds.x, tc.ebx, 0.01f) << tc.what;
		EXPECT_NEAR(info.scale.x, tc.esx, 0.001f) << tc.what;

		/* ...and so does the saved one, loaded on the new canvas. */
		zoz_scene_t *loaded = scene(("L" + std::to_string(n++)).c_str());
		// The canvas already has its new size here, so the saved numbers are converted on loading
		// and must agree with what the live item reported.
		zoz_sceneitems_add(loaded, items);
		auto all = items_of(loaded);
		ASSERT_EQ(all.size(), 1u) << tc.what;
		zoz_sceneitem_get_info2(all[0], &info);
		EXPECT_NEAR(info.pos.x, tc.ex, 0.01f) << tc.what << " (loaded)";
		EXPECT_NEAR(info.pos.y, tc.ey, 0.01f) << tc.what << " (loaded)";
		EXPECT_NEAR(info.bounds.x, tc.ebx, 0.01f) << tc.what << " (loaded)";
		EXPECT_NEAR(info.scale.x, tc.esx, 0.001f) << tc.what << " (loaded)";

		zoz_data_array_release(items);
		zoz_data_release(settings);
		zoz_data_release(saved);
	}
}

} // namespace
