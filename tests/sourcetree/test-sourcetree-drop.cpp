/*
 * Drives SourceTree::ApplyDrop directly with a target row and an indicator position, without real
 * mouse events, and checks the outcome in both the engine's item order and the list's rows. The
 * fixture builds a scene with an open and a collapsed group, so the two views differ by the hidden
 * member. Accepted drops go through drop, undo, redo and a last undo on the same scene, which
 * returns it to the order the next case starts from. Settle follows each change because the list
 * catches up through queued events.
 */
#include "sourcetree-fixture.hpp"

using namespace sourcetreetest;
using Names = std::vector<std::string>;
using Indicator = SourceTree::DropIndicatorPosition;

class SourceTreeDropTest : public SourceTreeTest {
protected:
	/* Top first: A, B, G (m1, m2), C, H (h1, collapsed), D. */
	void SetUp() override
	{
		SourceTreeTest::SetUp();
		if (HasFatalFailure())
			return;
		// New items land on top, so the scene is built from the bottom row upwards.
		AddBox("D");
		zoz_sceneitem_t *h1 = AddBox("h1");
		zoz_sceneitem_t *hItems[] = {h1};
		zoz_sceneitem_t *h = zoz_scene_insert_group(scene, "H", hItems, 1);
		ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(h));
		// Written straight into the item's private settings, so the list hides h1 only once
		// RefreshItems at the end rebuilds it.
		zoz_data_set_bool(settings, "collapsed", true);
		AddBox("C");
		zoz_sceneitem_t *m2 = AddBox("m2");
		zoz_sceneitem_t *m1 = AddBox("m1");
		zoz_sceneitem_t *gItems[] = {m1, m2};
		zoz_scene_insert_group(scene, "G", gItems, 2);
		AddBox("B");
		AddBox("A");
		Settle();
		tree->RefreshItems();
	}
};

TEST_F(SourceTreeDropTest, DropsMoveItemsInListAndSceneWithOneUndoStep)
{
	const Names start = {"A", "B", "G", ">m1", ">m2", "C", "H", ">h1", "D"};
	// The scene field lists members of collapsed groups as well, the rows field only what the list
	// shows: h1 appears in the first and not in the second. Targets are given by bare name,
	// without the ">" mark.
	struct Case {
		const char *name;
		Names selection;
		const char *target; /* nullptr: below the last row */
		Indicator indicator;
		Names scene;
		Names rows;
	};
	// Dropped items keep their order in the list, not the order of selection: selecting D, A, C
	// and dropping above G gives A, C, D directly above it.
	const Case cases[] = {
		{"below the last row",
		 {"B"},
		 nullptr,
		 SourceTree::OnViewport,
		 {"A", "G", ">m1", ">m2", "C", "H", ">h1", "D", "B"},
		 {"A", "G", ">m1", ">m2", "C", "H", "D", "B"}},
		{"onto a group's row",
		 {"A"},
		 "G",
		 SourceTree::OnItem,
		 {"B", "G", ">A", ">m1", ">m2", "C", "H", ">h1", "D"},
		 {"B", "G", ">A", ">m1", ">m2", "C", "H", "D"}},
		{"between a group's members",
		 {"A"},
		 "m2",
		 SourceTree::AboveItem,
		 {"B", "G", ">m1", ">A", ">m2", "C", "H", ">h1", "D"},
		 {"B", "G", ">m1", ">A", ">m2", "C", "H", "D"}},
		{"above a group's row",
		 {"C"},
		 "G",
		 SourceTree::AboveItem,
		 {"A", "B", "C", "G", ">m1", ">m2", "H", ">h1", "D"},
		 {"A", "B", "C", "G", ">m1", ">m2", "H", "D"}},
		{"onto a collapsed group",
		 {"A", "B"},
		 "H",
		 SourceTree::OnItem,
		 {"G", ">m1", ">m2", "C", "H", ">A", ">B", ">h1", "D"},
		 {"G", ">m1", ">m2", "C", "H", "D"}},
		{"a group moves with its members",
		 {"G"},
		 "D",
		 SourceTree::BelowItem,
		 {"A", "B", "C", "H", ">h1", "D", "G", ">m1", ">m2"},
		 {"A", "B", "C", "H", "D", "G", ">m1", ">m2"}},
		{"three items end up contiguous",
		 {"D", "A", "C"},
		 "G",
		 SourceTree::AboveItem,
		 {"B", "A", "C", "D", "G", ">m1", ">m2", "H", ">h1"},
		 {"B", "A", "C", "D", "G", ">m1", ">m2", "H"}},
	};

	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		ASSERT_EQ(SceneOrder(), start);
		const Names startRows = Rows();
		SelectRows(c.selection);
		const size_t entries = Undo().undo_count();

		ASSERT_TRUE(tree->ApplyDrop(c.target ? RowOf(c.target) : -1, c.indicator));
		Settle();
		EXPECT_EQ(SceneOrder(), c.scene);
		EXPECT_EQ(Rows(), c.rows);
		EXPECT_EQ(Undo().undo_count(), entries + 1);
		// A row's widget could still belong to the item that was there before the move, which
		// names from the model would not reveal.
		for (int i = 0; i < tree->Count(); i++)
			EXPECT_EQ(tree->GetItemWidget(i)->SceneItem(), tree->Get(i));

		Undo().undo();
		Settle();
		EXPECT_EQ(SceneOrder(), start);
		EXPECT_EQ(Rows(), startRows);

		Undo().redo();
		Settle();
		EXPECT_EQ(SceneOrder(), c.scene);

		// Leaves the scene at the start order that the next case asserts first.
		Undo().undo();
		Settle();
	}
}

TEST_F(SourceTreeDropTest, GroupsNeverMoveIntoGroups)
{
	const Names start = SceneOrder();
	const Names rows = Rows();
	const size_t entries = Undo().undo_count();

	SelectRows({"H"});
	EXPECT_FALSE(tree->ApplyDrop(RowOf("m2"), SourceTree::AboveItem));
	// One group in the selection refuses the whole drop: A alone could enter G, yet it stays where
	// it is too.
	SelectRows({"H", "A"});
	EXPECT_FALSE(tree->ApplyDrop(RowOf("G"), SourceTree::OnItem));

	EXPECT_EQ(SceneOrder(), start);
	EXPECT_EQ(Rows(), rows);
	EXPECT_EQ(Undo().undo_count(), entries);
}
