/*
 * Covers making, naming and dissolving groups in the sources list, and how these steps enter the
 * undo history. Grouping a selection pauses the history and queues an in-place name edit; ending
 * that edit records one entry for both and resumes recording. The tests therefore group, call
 * Settle so that the editor opens, and then finish the edit through the fixture. Other tests cut
 * this path short and check that the history never stays paused.
 */
#include "sourcetree-fixture.hpp"

using namespace sourcetreetest;
using Names = std::vector<std::string>;

class SourceTreeGroupsTest : public SourceTreeTest {
protected:
	/* The row whose in-place name editor is open, or null. */
	SourceTreeItem *EditingRow() const
	{
		for (int i = 0; i < tree->Count(); i++) {
			SourceTreeItem *row = tree->GetItemWidget(i);
			// A row may have no widget yet, hence the null check.
			if (row && row->IsEditing())
				return row;
		}
		return nullptr;
	}

	/* Types `name` into the open editor and ends the edit with save. */
	void FinishEdit(const QString &name, bool save = true)
	{
		SourceTreeItem *row = EditingRow();
		ASSERT_NE(row, nullptr);
		row->NameEditor()->setText(name);
		// With save false the typed text is dropped and the group keeps the name it was proposed.
		row->ExitEditMode(save);
		Settle();
	}
};

TEST_F(SourceTreeGroupsTest, GroupingThreeItemsAndNamingItIsOneUndoStep)
{
	AddBoxes({"c", "b", "a", "top"});
	const Names before = SceneOrder();
	// Selected out of order on purpose: the group must hold a, b, c as the list shows them, not c,
	// a, b.
	SelectRows({"c", "a", "b"});
	const size_t entries = Undo().undo_count();

	tree->GroupSelectedItems();
	/* The group is named in place before its entry is recorded; meanwhile the history is paused. */
	EXPECT_FALSE(Undo().is_recording());
	// The name edit is queued, so the editor exists only after events have run.
	Settle();
	ASSERT_NE(EditingRow(), nullptr);
	EXPECT_EQ(NameOf(EditingRow()->SceneItem()), "Group");
	FinishEdit("Trio");

	EXPECT_TRUE(Undo().is_recording());
	EXPECT_EQ(Undo().undo_count(), entries + 1);
	EXPECT_EQ(SceneOrder(), (Names{"top", "Trio", ">a", ">b", ">c"}));
	EXPECT_EQ(Rows(), SceneOrder());

	Undo().undo();
	Settle();
	EXPECT_EQ(SceneOrder(), before);
	EXPECT_EQ(Rows(), before);

	Undo().redo();
	Settle();
	EXPECT_EQ(SceneOrder(), (Names{"top", "Trio", ">a", ">b", ">c"}));
	EXPECT_EQ(Rows(), SceneOrder());
}

TEST_F(SourceTreeGroupsTest, GroupUndoIsRecordedWhenTheNameEditCannotStart)
{
	AddBoxes({"b", "a"});
	SelectRows({"a", "b"});
	const size_t entries = Undo().undo_count();
	tree->GroupSelectedItems();
	/* Before the queued edit runs, an edit that cannot start settles the entry ("Unknown"). */
	tree->NewGroupEdit(-1);
	EXPECT_TRUE(Undo().is_recording());
	EXPECT_EQ(Undo().undo_count(), entries + 1);
	EXPECT_FALSE(tree->HasPendingGroupUndo());

	/* The queued edit still opens; ending it is then an ordinary rename. */
	Settle();
	FinishEdit("Pair");
	// One entry comes from the grouping, settled early, and one from the rename.
	EXPECT_EQ(Undo().undo_count(), entries + 2);
	EXPECT_EQ(SceneOrder(), (Names{"Pair", ">a", ">b"}));
}

TEST_F(SourceTreeGroupsTest, DroppingThePendingGroupEntryResumesTheHistory)
{
	// Each drop is a way in which the pending entry loses its group or its editor before the name
	// is finished.
	struct Case {
		const char *name;
		std::function<void()> drop;
	};
	const Case cases[] = {
		{"model cleared", [this]() { tree->GetStm()->Clear(); }},
		{"collection cleanup event", [this]() { main->OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP); }},
		{"edited row destroyed", [this]() { delete EditingRow(); }},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		tree->RefreshItems();
		// The case name makes the source names unique, so they can't clash with those of an
		// earlier pass. The strings are kept in variables because AddBoxes gets pointers into
		// them.
		const std::string x = std::string(c.name) + " x";
		const std::string y = std::string(c.name) + " y";
		AddBoxes({x.c_str(), y.c_str()});
		SelectRows({x, y});
		tree->GroupSelectedItems();
		Settle();
		ASSERT_NE(EditingRow(), nullptr);
		ASSERT_FALSE(Undo().is_recording());

		c.drop();
		Settle();
		EXPECT_TRUE(Undo().is_recording());
		EXPECT_FALSE(tree->HasPendingGroupUndo());

		/* Start the next case from an empty scene. */
		tree->RefreshItems();
		// The list was rebuilt first because one case empties the model and Count would be 0.
		// Counting down keeps the lower row numbers valid whenever a removed row disappears, and
		// takes members before their group.
		for (int i = tree->Count() - 1; i >= 0; i--)
			zoz_sceneitem_remove(tree->Get(i));
		Settle();
		sources.clear();
		tree->RefreshItems();
	}
}

TEST_F(SourceTreeGroupsTest, UngroupAndItsUndo)
{
	AddBoxes({"b", "a"});
	SelectRows({"a", "b"});
	tree->GroupSelectedItems();
	Settle();
	FinishEdit("Pair");
	ASSERT_EQ(SceneOrder(), (Names{"Pair", ">a", ">b"}));

	SelectRows({"Pair"});
	EXPECT_TRUE(tree->SelectionIsGroups());
	EXPECT_FALSE(tree->SelectionIsUngroupedItems());
	// Counted after the grouping and its naming, so the difference of one belongs to the
	// ungrouping alone.
	const size_t entries = Undo().undo_count();
	tree->UngroupSelectedGroups();
	Settle();
	EXPECT_EQ(Undo().undo_count(), entries + 1);
	EXPECT_EQ(SceneOrder(), (Names{"a", "b"}));
	EXPECT_EQ(Rows(), SceneOrder());
	SelectRows({"a", "b"});
	EXPECT_TRUE(tree->SelectionIsUngroupedItems());

	Undo().undo();
	Settle();
	EXPECT_EQ(SceneOrder(), (Names{"Pair", ">a", ">b"}));
	EXPECT_EQ(Rows(), SceneOrder());
	Undo().redo();
	Settle();
	EXPECT_EQ(SceneOrder(), (Names{"a", "b"}));
}

// The proposals run "Group", "Group 2", then "Group 3"; that last one is taken by a box, so the
// third group becomes "Group 4". Each edit is cancelled so that the proposed name stays.
TEST_F(SourceTreeGroupsTest, NewGroupsTakeTheFirstFreeName)
{
	AddBox("item");
	const size_t entries = Undo().undo_count();
	tree->AddGroup();
	Settle();
	FinishEdit("", false);
	tree->AddGroup();
	Settle();
	FinishEdit("", false);
	/* A source already named like the next proposal is skipped as well. */
	AddBox("Group 3");
	tree->AddGroup();
	Settle();
	FinishEdit("", false);

	EXPECT_EQ(SceneOrder(), (Names{"Group 4", "Group 3", "Group 2", "Group", "item"}));
	EXPECT_EQ(Rows(), SceneOrder());
	// Neither adding an empty group nor cancelling its name edit leaves an entry.
	EXPECT_EQ(Undo().undo_count(), entries);
	EXPECT_EQ(RowWidget("Group")->RowKind(), SourceTreeItem::Type::Group);
}
