/* Copy and paste of scene items, filters and transforms, each paste one undo entry. */

#include "sources-fixture.hpp"

#include "components/VolControl.hpp"

#include <QAction>

using namespace sourcestest;

namespace {

/* Scene "Target" listed beside the fixture's scene. */
class ClipboardTest : public SourcesTest {
protected:
	// The base set-up has to come first: it connects the window to the engine's source signals,
	// and "Target" is created only once the window can hear of it.
	void SetUp() override
	{
		SourcesTest::SetUp();
		target = ZOZScene::Adopt(zoz_scene_create("Target"));
	}
	// Drops the scene before the base class takes the window down. Left to the member's
	// destructor, the reference would outlive the base TearDown, because the fixture object is
	// destroyed after it.
	void TearDown() override
	{
		target.reset();
		SourcesTest::TearDown();
	}

	// Makes "Target" current, since the paste actions take no scene argument and the tests look
	// for the pasted items there.
	void ShowTarget() { main->SetCurrentScene(ZOZSource(zoz_scene_get_source(target)), true); }

	ZOZScene target;
};

// What an item carries besides its source. The transform test fills this struct with a brace list,
// so the order of the fields matters there.
struct ItemState {
	bool visible;
	zoz_sceneitem_crop crop;
	zoz_transform_info transform;
	zoz_blending_type mode;
	zoz_blending_method method;
};

ItemState StateOf(zoz_sceneitem_t *item)
{
	ItemState state = {};
	state.visible = zoz_sceneitem_visible(item);
	zoz_sceneitem_get_crop(item, &state.crop);
	zoz_sceneitem_get_info2(item, &state.transform);
	state.mode = zoz_sceneitem_get_blending_mode(item);
	state.method = zoz_sceneitem_get_blending_method(item);
	return state;
}

// Compares the crop as raw bytes and the floats with gtest's small rounding tolerance. Of the
// transform, it looks at position, rotation and scale.x. Both blending settings and the visibility
// must be equal.
void ExpectSameState(const ItemState &a, const ItemState &b)
{
	EXPECT_EQ(a.visible, b.visible);
	EXPECT_EQ(memcmp(&a.crop, &b.crop, sizeof(a.crop)), 0);
	EXPECT_FLOAT_EQ(a.transform.pos.x, b.transform.pos.x);
	EXPECT_FLOAT_EQ(a.transform.pos.y, b.transform.pos.y);
	EXPECT_FLOAT_EQ(a.transform.rot, b.transform.rot);
	EXPECT_FLOAT_EQ(a.transform.scale.x, b.transform.scale.x);
	EXPECT_EQ(a.mode, b.mode);
	EXPECT_EQ(a.method, b.method);
}

/* The top-level item of `scene` whose source is named `name` (borrowed), or null. */
zoz_sceneitem_t *ItemNamed(zoz_scene_t *scene, const char *name)
{
	// The callback captures nothing so that it can be passed as a plain function pointer; the name
	// and the result travel through `param` instead.
	struct Find {
		const char *name;
		zoz_sceneitem_t *found = nullptr;
	} find{name};
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			Find *f = static_cast<Find *>(param);
			if (strcmp(zoz_source_get_name(zoz_sceneitem_get_source(item)), f->name) == 0)
				f->found = item;
			// Returning true keeps the enumeration going, so of two items with the same name the
			// one visited last is returned.
			return true;
		},
		&find);
	return find.found;
}

// Gives the item values that a paste could visibly lose. The position depends on `x`, so mixed-up
// items show: 10 gives (10, 20) and 20 gives (20, 40). Rotation, crop and blending are the same
// for each item decorated here.
void Decorate(zoz_sceneitem_t *item, float x, bool visible)
{
	vec2 pos = {x, 2.0f * x};
	zoz_sceneitem_set_pos(item, &pos);
	zoz_sceneitem_set_rot(item, 30.0f);
	zoz_sceneitem_crop crop = {1, 2, 3, 4};
	zoz_sceneitem_set_crop(item, &crop);
	zoz_sceneitem_set_blending_mode(item, ZOZ_BLEND_MULTIPLY);
	zoz_sceneitem_set_blending_method(item, ZOZ_BLEND_METHOD_SRGB_OFF);
	zoz_sceneitem_set_visible(item, visible);
}

} // namespace

TEST_F(ClipboardTest, PasteReferenceAndDuplicateAreOneUndoEntryEach)
{
	// `names` must be in sorted order, because the test sorts what it finds before comparing.
	// `sameSources` tells a reference, which shares the copied item's source, from a duplicate,
	// which gets a source of its own.
	struct Case {
		QAction *action;
		std::vector<std::string> names;
		bool sameSources;
	} cases[] = {
		{ui()->actionPasteRef, {"One", "Two"}, true},
		{ui()->actionPasteDup, {"One 2", "Two 2"}, false},
	};

	zoz_sceneitem_t *one = AddItem("color_source", "One");
	zoz_sceneitem_t *two = AddItem("image_source", "Two");
	Decorate(one, 10.0f, true);
	Decorate(two, 20.0f, false);
	SelectRows({one, two});
	// A QAction that was explicitly disabled ignores trigger(), so the tests enable each action by
	// hand and don't depend on when the window updates its actions.
	ui()->actionCopySource->setEnabled(true);
	ui()->actionCopySource->trigger();
	ASSERT_EQ(main->sourceClipboard.size(), 2u);

	ShowTarget();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.action->objectName().toStdString());
		std::string before = AllSourcesJson();
		size_t undoCount = main->undo_s.undo_count();
		c.action->setEnabled(true);
		c.action->trigger();
		ASSERT_EQ(main->undo_s.undo_count(), undoCount + 1);

		// Sorting makes the check independent of the stacking order and fixes the indexes used
		// below: entry 0 is the paste of "One", entry 1 that of "Two".
		std::vector<std::string> names = ItemNames(target);
		std::sort(names.begin(), names.end());
		EXPECT_EQ(names, c.names);
		zoz_sceneitem_t *pastedOne = ItemNamed(target, c.names[0].c_str());
		zoz_sceneitem_t *pastedTwo = ItemNamed(target, c.names[1].c_str());
		ASSERT_TRUE(pastedOne && pastedTwo);
		ExpectSameState(StateOf(pastedOne), StateOf(one));
		ExpectSameState(StateOf(pastedTwo), StateOf(two));
		EXPECT_EQ(zoz_sceneitem_get_source(pastedOne) == zoz_sceneitem_get_source(one), c.sameSources);

		std::string after = AllSourcesJson();
		main->undo_s.undo();
		// The state is read only after Settle(), since rows that were removed may still hold their
		// items until their deferred deletion has run.
		Settle();
		EXPECT_EQ(WithoutIdCounter(AllSourcesJson()), WithoutIdCounter(before));
		EXPECT_TRUE(ItemNames(target).empty());
		main->undo_s.redo();
		Settle();
		EXPECT_EQ(WithoutIdCounter(AllSourcesJson()), WithoutIdCounter(after));
		// Leaves "Target" empty again for the next case. Without this undo the duplicates would
		// land beside the references and four names would be found instead of two.
		main->undo_s.undo();
		Settle();
	}
}

TEST_F(ClipboardTest, PasteReferenceSkipsGroupNamesAndScenesThatWouldContainThemselves)
{
	/* Scene holds Target and Plain; Target holds Inner. */
	zoz_scene_add(scene, zoz_scene_get_source(target));
	ZOZScene inner = ZOZScene::Adopt(zoz_scene_create("Inner"));
	zoz_scene_add(target, zoz_scene_get_source(inner));
	ZOZSource plain = MakeSource("color_source", "Plain");
	zoz_scene_add(scene, plain);

	/* copy Target and Plain from the fixture's scene */
	SelectRows({ItemNamed(scene, "Target"), ItemNamed(scene, "Plain")});
	ui()->actionCopySource->setEnabled(true);
	ui()->actionCopySource->trigger();
	ASSERT_EQ(main->sourceClipboard.size(), 2u);

	// The clipboard holds "Target" and "Plain" in both cases. "Target" cannot go into itself, nor
	// into "Inner", which it already contains, so only "Plain" may arrive.
	struct Case {
		zoz_scene_t *into;
		std::vector<std::string> added;
	} cases[] = {
		{target, {"Plain"}}, /* Target into itself is skipped */
		{inner, {"Plain"}},  /* Target into a scene nested in it is skipped */
	};
	for (const Case &c : cases) {
		main->SetCurrentScene(ZOZSource(zoz_scene_get_source(c.into)), true);
		std::vector<std::string> before = ItemNames(c.into);
		ui()->actionPasteRef->setEnabled(true);
		ui()->actionPasteRef->setEnabled(true);
		ui()->actionPasteRef->trigger();
		std::vector<std::string> after = ItemNames(c.into);
		// The order counts here: names are listed bottom first, so the pasted item must come out
		// on top. "Target" goes from {Inner} to {Inner, Plain}, and "Inner" from nothing to
		// {Plain}.
		std::vector<std::string> expected = before;
		expected.insert(expected.end(), c.added.begin(), c.added.end());
		EXPECT_EQ(after, expected);
	}
}

TEST_F(ClipboardTest, PasteReferenceSkipsSourceNamedLikeGroupInScene)
{
	zoz_sceneitem_t *group = zoz_scene_add_group(target, "Shared");
	ASSERT_NE(group, nullptr);
	/* copy the group item itself (its source is named "Shared") from Target, paste it back into Target */
	ShowTarget();
	SelectRows({group});
	ui()->actionCopySource->setEnabled(true);
	ui()->actionCopySource->trigger();
	ASSERT_EQ(main->sourceClipboard.size(), 1u);
	// The JSON is compared as it stands, without blanking the id counter, because a skipped paste
	// should leave the scene entirely as it was.
	std::string before = SceneJson(target);
	ui()->actionPasteRef->setEnabled(true);
	ui()->actionPasteRef->setEnabled(true);
	ui()->actionPasteRef->trigger();
	EXPECT_EQ(SceneJson(target), before);
}

TEST_F(ClipboardTest, PasteFiltersFromItemSceneAndMixerUndoesToExactBackup)
{
	zoz_sceneitem_t *from = AddItem("color_source", "From");
	zoz_sceneitem_t *to = AddItem("image_source", "To");
	ZOZSource filter = ZOZSource::Adopt(zoz_source_create("test_video_filter", "Sharpen", nullptr, nullptr));
	zoz_source_filter_add(zoz_sceneitem_get_source(from), filter);
	// The target already has a filter of its own, so the undo has to bring back "Old" and not
	// merely end with an empty list.
	ZOZSource existing = ZOZSource::Adopt(zoz_source_create("test_video_filter", "Old", nullptr, nullptr));
	zoz_source_filter_add(zoz_sceneitem_get_source(to), existing);

	ZOZSource audio = MakeSource("wasapi_input_capture", "Mic");
	VolControl strip(audio, false, false);
	QAction mixerPaste;
	// The action carries the mixer strip as a property, which is how this paste is told about a
	// source that is not an item of the scene.
	mixerPaste.setProperty("volControl", QVariant::fromValue<VolControl *>(&strip));
	// The string form of connect finds the slot by name at run time, so a renamed slot still
	// compiles here and shows up only as a failed connection.
	QObject::connect(&mixerPaste, SIGNAL(triggered()), main.get(), SLOT(AudioMixerPasteFilters()));

	// Wraps the array in an object because the JSON call is used on objects. The text is copied
	// into a std::string before `wrap` is released.
	auto filtersOf = [](zoz_source_t *source) {
		ZOZDataArray array = ZOZDataArray::Adopt(zoz_source_backup_filters(source));
		ZOZData wrap = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_array(wrap, "f", array);
		return std::string(zoz_data_get_json(wrap));
	};

	// Three ways into the filter paste, each with the source it should change. `target` is
	// borrowed; the scene items and `audio` keep those sources alive through the loop.
	struct Case {
		const char *name;
		std::function<void()> paste;
		zoz_source_t *target;
	} cases[] = {
		{"item",
		 [&]() {
			 SelectRows({to});
			 ui()->actionPasteFilters->setEnabled(true);
			 ui()->actionPasteFilters->trigger();
		 },
		 zoz_sceneitem_get_source(to)},
		{"scene", [&]() { QMetaObject::invokeMethod(main.get(), "ScenePasteFilters"); },
		 zoz_scene_get_source(scene)},
		{"mixer", [&]() { mixerPaste.trigger(); }, audio},
	};

	SelectRows({from});
	ui()->actionCopyFilters->setEnabled(true);
	ui()->actionCopyFilters->trigger();
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		std::string before = filtersOf(c.target);
		size_t undoCount = main->undo_s.undo_count();
		c.paste();
		ASSERT_EQ(main->undo_s.undo_count(), undoCount + 1);
		std::string after = filtersOf(c.target);
		EXPECT_NE(before, after);
		EXPECT_NE(after.find("Sharpen"), std::string::npos);
		main->undo_s.undo();
		EXPECT_EQ(filtersOf(c.target), before);
		main->undo_s.redo();
		EXPECT_EQ(filtersOf(c.target), after);
		// The "item" case moved the selection to "To"; this puts it back on "From" for the next
		// round.
		SelectRows({from});
	}

	/* pasting a source's filters onto itself does nothing and records nothing */
	size_t undoCount = main->undo_s.undo_count();
	// "From" is both the origin of the copied filters and the selected target here, so the undo
	// count must stay where it was.
	SelectRows({from});
	ui()->actionPasteFilters->setEnabled(true);
	ui()->actionPasteFilters->trigger();
	EXPECT_EQ(main->undo_s.undo_count(), undoCount);
}

TEST_F(ClipboardTest, PasteTransformTouchesOnlySelectedUnlockedTopLevelItems)
{
	zoz_sceneitem_t *model = AddItem("color_source", "Model");
	zoz_sceneitem_t *loose = AddItem("color_source", "Free");
	zoz_sceneitem_t *locked = AddItem("color_source", "Locked");
	zoz_sceneitem_t *member = AddItem("color_source", "Member");
	zoz_sceneitem_t *members[] = {member};
	// Grouping takes "Member" off the top level of the scene, which is what should exclude it from
	// the paste although it gets selected below.
	zoz_scene_insert_group(scene, "Box", members, 1);
	Decorate(model, 50.0f, true);
	zoz_sceneitem_set_locked(locked, true);

	SelectRows({model});
	ui()->actionCopyTransform->setEnabled(true);
	ui()->actionCopyTransform->trigger();
	ASSERT_TRUE(main->hasCopiedTransform);

	ItemState lockedBefore = StateOf(locked);
	ItemState memberBefore = StateOf(member);
	ItemState looseBefore = StateOf(loose);
	for (zoz_sceneitem_t *item : {loose, locked, member})
		zoz_sceneitem_select(item, true);
	// With "Model" deselected, three items remain selected, and only "Free" is both unlocked and
	// at the top level.
	zoz_sceneitem_select(model, false);

	std::string before = SceneJson(scene);
	size_t undoCount = main->undo_s.undo_count();
	ui()->actionPasteTransform->setEnabled(true);
	ui()->actionPasteTransform->setEnabled(true);
	ui()->actionPasteTransform->trigger();
	ASSERT_EQ(main->undo_s.undo_count(), undoCount + 1);

	// Crop and transform come from "Model", so position (50, 100), rotation 30 and crop 1, 2, 3,
	// 4. Visibility and blending stay those of "Free": "Model" was set to multiply, and that must
	// not come along.
	ExpectSameState(StateOf(loose), {looseBefore.visible, StateOf(model).crop, StateOf(model).transform,
					 looseBefore.mode, looseBefore.method});
	ExpectSameState(StateOf(locked), lockedBefore);
	ExpectSameState(StateOf(member), memberBefore);

	std::string after = SceneJson(scene);
	main->undo_s.undo();
	EXPECT_EQ(SceneJson(scene), before);
	main->undo_s.redo();
	EXPECT_EQ(SceneJson(scene), after);
}
