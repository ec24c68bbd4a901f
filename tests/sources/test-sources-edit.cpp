/* Removing, renaming and opening sources from the main window; source events; global audio devices. */

#include "sources-fixture.hpp"

#include <QThread>

#include <atomic>
#include <thread>

using namespace sourcestest;

namespace {

// One removal and its expected result. `groupAfter` lists what is left in group "G" and is empty
// when the group itself goes; `boxes` is the number of questions asked.
struct RemoveCase {
	const char *name;
	std::vector<const char *> selected; /* item source names to select */
	std::vector<std::string> topAfter;  /* top-level item names afterwards, bottom first */
	std::vector<std::string> groupAfter;
	int boxes;
};

// WithParamInterface adds the parameter to a fixture that already derives from testing::Test;
// TestWithParam would bring in a second Test base.
class RemoveItemsTest : public SourcesTest, public testing::WithParamInterface<RemoveCase> {};

} // namespace

/* Scene: A, B, group G {C, D}; every removal asks once, records one undo entry, and undo/redo give back the exact
 * saved state of every source. */
TEST_P(RemoveItemsTest, RemovesSelectionAndUndoRedoRoundTrips)
{
	const RemoveCase &c = GetParam();
	zoz_sceneitem_t *a = AddItem("color_source", "A");
	zoz_sceneitem_t *b = AddItem("color_source", "B");
	zoz_sceneitem_t *cItem = AddItem("color_source", "C");
	zoz_sceneitem_t *dItem = AddItem("image_source", "D");
	zoz_sceneitem_t *members[] = {cItem, dItem};
	zoz_sceneitem_t *group = zoz_scene_insert_group(scene, "G", members, 2);
	ASSERT_NE(group, nullptr);
	zoz_scene_t *groupScene = zoz_sceneitem_group_get_scene(group);
	(void)a;
	(void)b;

	// The items are looked up again by name after grouping, so the selection doesn't rest on the
	// pointers from before "C" and "D" moved. Names must differ between scene and group, or one
	// entry would overwrite the other.
	std::map<std::string, zoz_sceneitem_t *> byName;
	auto collect = [](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
		auto *map = static_cast<std::map<std::string, zoz_sceneitem_t *> *>(param);
		(*map)[zoz_source_get_name(zoz_sceneitem_get_source(item))] = item;
		if (zoz_sceneitem_is_group(item))
			return true;
		return true;
	};
	zoz_scene_enum_items(scene, collect, &byName);
	// The group's members are collected from its own scene, as the enumeration of the outer scene
	// is used for top-level items.
	zoz_scene_enum_items(groupScene, collect, &byName);
	// Clears any selection left from adding the items, so exactly the names of the case are
	// selected. A name that is not in the scene makes at() throw.
	for (auto &entry : byName)
		zoz_sceneitem_select(entry.second, false);
	for (const char *name : c.selected)
		zoz_sceneitem_select(byName.at(name), true);

	std::string before = AllSourcesJson();
	size_t undoCount = main->undo_s.undo_count();
	{
		// The answerer must exist before the action is triggered, because the question is modal
		// and trigger() returns only once it has been answered.
		dockstest::BoxAnswerer yes(QTStr("Yes"));
		ui()->actionRemoveSource->setEnabled(true);
		ui()->actionRemoveSource->trigger();
		EXPECT_EQ(yes.asked, c.boxes);
	}
	EXPECT_EQ(ItemNames(scene), c.topAfter);
	Settle();
	ZOZSource g = ZOZSource::Adopt(zoz_get_source_by_name("G"));
	// Skipped when the group is gone, as in the "group" case. If a source named "G" is still found
	// there, it must at least have no items left.
	if (!c.groupAfter.empty() || g) {
		EXPECT_EQ(ItemNames(zoz_group_from_source(g)), c.groupAfter);
	}
	ASSERT_EQ(main->undo_s.undo_count(), undoCount + 1);
	/* Removed rows let go of their items when their deferred deletion runs. */
	Settle();
	std::string after = AllSourcesJson();
	EXPECT_NE(before, after);

	main->undo_s.undo();
	Settle();
	// Compared with the id counters included, unlike in the paste tests: undoing a removal must
	// give back the saved state to the letter.
	EXPECT_EQ(AllSourcesJson(), before);
	main->undo_s.redo();
	Settle();
	EXPECT_EQ(AllSourcesJson(), after);
}

// In "member" only "D" is selected, so the top level stays A, B, G and the group keeps C. In
// "group" both "G" and its member "C" are selected, yet one question and one undo entry cover
// them. The last argument turns `name` into the test's suffix, so names must be unique and consist
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveItemsTest,
			 testing::Values(RemoveCase{"single", {"B"}, {"A", "G"}, {"C", "D"}, 1},
					 /* a selected member of an unselected group leaves the group */
					 RemoveCase{"member", {"D"}, {"A", "B", "G"}, {"C"}, 1},
					 RemoveCase{"multiple", {"A", "B"}, {"G"}, {"C", "D"}, 1},
					 /* a selected group is removed once even when its members are selected too */
					 RemoveCase{"group", {"G", "C"}, {"A", "B"}, {}, 1}),
			 [](const testing::TestParamInfo<RemoveCase> &info) { return std::string(info.param.name); });

TEST_F(SourcesTest, DeclinedRemovalChangesNothingAndRecordsNothing)
{
	zoz_sceneitem_t *item = AddItem("color_source", "Only");
	zoz_sceneitem_select(item, true);
	std::string before = AllSourcesJson();
	size_t undoCount = main->undo_s.undo_count();
	{
		dockstest::BoxAnswerer no(QTStr("No"));
		ui()->actionRemoveSource->setEnabled(true);
		ui()->actionRemoveSource->trigger();
		EXPECT_EQ(no.asked, 1);
	}
	EXPECT_EQ(AllSourcesJson(), before);
	EXPECT_EQ(main->undo_s.undo_count(), undoCount);
}

TEST_F(SourcesTest, LastSceneCannotBeRemovedButOthersAskFirst)
{
	ASSERT_EQ(ui()->scenes->count(), 1);
	{
		// An empty list of names is enough, since only a message box is expected; the script
		// accepts it and records its title.
		ModalScript script({});
		EXPECT_FALSE(main->QueryRemoveSource(zoz_scene_get_source(scene)));
		ASSERT_EQ(script.boxTitles.size(), 1u);
		EXPECT_EQ(script.boxTitles[0], QTStr("FinalScene.Title"));
	}

	ZOZScene second = ZOZScene::Adopt(zoz_scene_create("Second"));
	ASSERT_EQ(ui()->scenes->count(), 2);
	// Stays in scope to the end of the test so that it can also answer the question about the
	// group below.
	dockstest::BoxAnswerer yes(QTStr("Yes"));
	EXPECT_TRUE(main->QueryRemoveSource(zoz_scene_get_source(scene)));
	EXPECT_EQ(yes.asked, 1);
	/* a group is never the "final scene" */
	zoz_sceneitem_t *group = zoz_scene_add_group(scene, "Grp");
	EXPECT_TRUE(main->QueryRemoveSource(zoz_sceneitem_get_source(group)));
}

TEST_F(SourcesTest, RenamedSourcesAreFollowedByListAndVirtualCamera)
{
	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other"));
	ZOZSource cam = MakeSource("dshow_input", "Cam");
	struct Case {
		VCamOutputType type;
		zoz_source_t *renamed;
		const char *newName;
	} cases[] = {
		{VCamOutputType::SceneOutput, zoz_scene_get_source(other), "Other 2"},
		{VCamOutputType::SourceOutput, cam, "Cam 2"},
	};
	// Only the field that belongs to the output type is filled with the old name. The checks
	// follow without Settle(), because a rename made on the UI thread must have been taken over by
	// the time the call returns.
	for (const Case &c : cases) {
		std::string oldName = zoz_source_get_name(c.renamed);
		main->vcamConfig.type = c.type;
		main->vcamConfig.scene = c.type == VCamOutputType::SceneOutput ? oldName : "";
		main->vcamConfig.source = c.type == VCamOutputType::SourceOutput ? oldName : "";

		zoz_source_set_name(c.renamed, c.newName);

		const std::string &followed =
			c.type == VCamOutputType::SceneOutput ? main->vcamConfig.scene : main->vcamConfig.source;
		EXPECT_EQ(followed, c.newName);
		QStringList entries;
		for (int i = 0; i < ui()->scenes->count(); i++)
			entries << ui()->scenes->item(i)->text();
		EXPECT_FALSE(entries.contains(QString::fromStdString(oldName)));
		// Only scenes appear in this list, so the new name is looked for just in the scene case;
		// "Cam 2" is an input.
		if (c.type == VCamOutputType::SceneOutput) {
			EXPECT_TRUE(entries.contains(c.newName));
		}
	}
}

TEST_F(SourcesTest, NoWindowOpensWithoutSourceOrItem)
{
	ui()->sources->selectionModel()->clearSelection();
	// Each request is made by slot name and, where the window has an action for it, through the
	// action too, so neither path may open a window for a missing item.
	QMetaObject::invokeMethod(main.get(), "OpenFilters");
	QMetaObject::invokeMethod(main.get(), "OpenProperties");
	QMetaObject::invokeMethod(main.get(), "OpenInteraction");
	QMetaObject::invokeMethod(main.get(), "OpenEditTransform");
	ui()->actionSourceProperties->setEnabled(true);
	ui()->actionSourceProperties->trigger();
	ui()->actionInteract->setEnabled(true);
	ui()->actionInteract->trigger();
	ui()->actionEditTransform->setEnabled(true);
	ui()->actionEditTransform->trigger();
	EXPECT_FALSE(main->filtersWindow);
	EXPECT_FALSE(main->propertiesWindow);
	EXPECT_FALSE(main->interactionWindow);
	EXPECT_FALSE(main->transformWindow);

	/* with a selected item the same requests open the windows of its source */
	zoz_sceneitem_t *item = AddItem("color_source", "Shown");
	SelectRows({item});
	QMetaObject::invokeMethod(main.get(), "OpenFilters");
	EXPECT_TRUE(main->filtersWindow);
	QMetaObject::invokeMethod(main.get(), "OpenEditTransform");
	EXPECT_TRUE(main->transformWindow);
}

TEST_F(SourcesTest, ResetAudioDeviceFollowsDeviceIds)
{
	const int channel = 3;
	// Looks the channel up afresh at each call and adopts the returned reference, so it is
	// released again after every check.
	auto channelSource = [&]() { return ZOZSource::Adopt(zoz_get_output_source(channel)); };
	auto deviceOf = [](zoz_source_t *source) {
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		return std::string(zoz_data_get_string(settings, "device_id"));
	};

	main->ResetAudioDevice("test_counting_audio", "disabled", "Mic", channel);
	EXPECT_FALSE(channelSource());

	/* a description that is already a source's name gets the first free number in parentheses */
	ZOZSource taken = MakeSource("color_source", "Mic");
	main->ResetAudioDevice("test_counting_audio", "hw:1", "Mic", channel);
	ZOZSource created = channelSource();
	ASSERT_TRUE(created);
	EXPECT_STREQ(zoz_source_get_name(created), "Mic (2)");
	EXPECT_EQ(deviceOf(created), "hw:1");

	// Counting starts after the creation. The same device id must cause no update, so the count
	// stays 0; changing "hw:1" to "default" must cause exactly one.
	updateCount = 0;
	main->ResetAudioDevice("test_counting_audio", "hw:1", "Mic", channel);
	EXPECT_EQ(updateCount, 0);
	main->ResetAudioDevice("test_counting_audio", "default", "Mic", channel);
	EXPECT_EQ(updateCount, 1);
	EXPECT_EQ(deviceOf(created), "default");
	// The same source must still sit on the channel: a new device id changes its settings in place
	// and doesn't replace it.
	EXPECT_EQ(channelSource(), created);

	// "disabled" must empty the channel even though `created` still holds a reference to the
	// source.
	main->ResetAudioDevice("test_counting_audio", "disabled", "Mic", channel);
	EXPECT_FALSE(channelSource());
}

/* A scene created on another thread is listed when its creation returns, and the UI thread may use engine locks
 * while the creating thread waits for it. */
TEST_F(SourcesTest, SceneCreatedOnWorkerIsListedWhenCreationReturns)
{
	std::atomic<int> inserted = 0;
	// Runs when the row is inserted, while the worker is still inside the scene's creation. The
	// lookup and the enumeration need engine locks, so if the worker held one while waiting, the
	// two threads would block each other. A row counts only if the scene can already be found by
	// name.
	QObject::connect(ui()->scenes->model(), &QAbstractItemModel::rowsInserted, main.get(), [&]() {
		ZOZSource found = ZOZSource::Adopt(zoz_get_source_by_name("Worker Scene"));
		zoz_enum_sources([](void *, zoz_source_t *) { return true; }, nullptr);
		if (found)
			inserted++;
	});

	std::atomic<bool> done = false;
	// Starts at -1 so that a worker that never got this far differs from one that returned before
	// the row was there, which would give 0.
	std::atomic<int> listedAtReturn = -1;
	ZOZScene created;
	std::thread worker([&]() {
		created = ZOZScene::Adopt(zoz_scene_create("Worker Scene"));
		// Stored before `done` is set, so the value is in place once the UI thread sees the flag.
		listedAtReturn = inserted.load();
		done = true;
	});
	// The UI thread has to keep handling events here, because the worker waits for it to list the
	// scene; joining straight away would leave both waiting.
	bool finished = WaitFor([&]() { return done.load(); });
	// Destroying a thread that is still joinable ends the whole program, so it is detached before
	// the assertion leaves the test.
	if (!finished)
		worker.detach();
	ASSERT_TRUE(finished);
	worker.join();
	EXPECT_EQ(listedAtReturn.load(), 1);
	// Released only after join(), when the worker can no longer be writing to `created`.
	created.reset();
}
