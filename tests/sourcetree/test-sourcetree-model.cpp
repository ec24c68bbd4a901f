/*
 * Checks that the list model mirrors the scene: which rows exist, in what order, and with which
 * widgets. Changes are made on the engine side, by reordering, removing, selecting or hiding
 * items, or on the view side through the expander and the selection, and the other side is then
 * read back. Engine changes reach the list through queued signals, so tests call Settle or WaitFor
 * before reading; changes made in the view are read at once. Settings written directly to an item
 * need RefreshItems.
 */
#include "sourcetree-fixture.hpp"

#include <QSignalSpy>

#include <algorithm>
#include <random>
#include <thread>

using namespace sourcetreetest;
using Names = std::vector<std::string>;

class SourceTreeModelTest : public SourceTreeTest {
protected:
	/* Top first: A, B, G (m1, m2), C, H (h1), D. */
	void BuildGroups()
	{
		AddBox("D");
		zoz_sceneitem_t *h1 = AddBox("h1");
		zoz_sceneitem_t *hItems[] = {h1};
		groupH = zoz_scene_insert_group(scene, "H", hItems, 1);
		AddBox("C");
		zoz_sceneitem_t *m2 = AddBox("m2");
		zoz_sceneitem_t *m1 = AddBox("m1");
		zoz_sceneitem_t *gItems[] = {m1, m2};
		groupG = zoz_scene_insert_group(scene, "G", gItems, 2);
		AddBox("B");
		AddBox("A");
		Settle();
		tree->RefreshItems();
	}

	// Set by BuildGroups and null before it. No reference is taken, so a pointer must not be used
	// after its group has been removed from the scene.
	zoz_sceneitem_t *groupG = nullptr;
	zoz_sceneitem_t *groupH = nullptr;
};

TEST_F(SourceTreeModelTest, RowsShowTopFirstWithExpandedGroupMembersOnly)
{
	BuildGroups();
	EXPECT_EQ(Rows(), (Names{"A", "B", "G", ">m1", ">m2", "C", "H", ">h1", "D"}));

	ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(groupH));
	// Writing the setting alone sends the list nothing; the rebuild on the next line reads it. H
	// keeps its row and only h1 goes.
	zoz_data_set_bool(settings, "collapsed", true);
	tree->RefreshItems();
	EXPECT_EQ(Rows(), (Names{"A", "B", "G", ">m1", ">m2", "C", "H", "D"}));
	EXPECT_TRUE(tree->GetStm()->HasGroups());

	/* Items whose source was removed never get a row. */
	ZOZSource b(zoz_sceneitem_get_source(Item("B")));
	zoz_source_remove(b);
	Settle();
	tree->RefreshItems();
	EXPECT_EQ(Rows(), (Names{"A", "G", ">m1", ">m2", "C", "H", "D"}));

	// Clearing empties the model only, not the scene, and has to reset the group flag along with
	// the rows.
	tree->GetStm()->Clear();
	EXPECT_EQ(tree->Count(), 0);
	EXPECT_FALSE(tree->GetStm()->HasGroups());
}

TEST_F(SourceTreeModelTest, ExpanderCollapsesAndExpandsExactlyTheMemberRows)
{
	BuildGroups();
	SourceTreeItem *gRow = RowWidget("G");
	ASSERT_NE(gRow, nullptr);
	ASSERT_NE(gRow->Expander(), nullptr);

	// Checked means collapsed. The rows are compared without Settle, so the toggle must update the
	// model before it returns.
	gRow->Expander()->setChecked(true);
	EXPECT_EQ(Rows(), (Names{"A", "B", "G", "C", "H", ">h1", "D"}));
	ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(groupG));
	EXPECT_TRUE(zoz_data_get_bool(settings, "collapsed"));

	gRow->Expander()->setChecked(false);
	EXPECT_EQ(Rows(), (Names{"A", "B", "G", ">m1", ">m2", "C", "H", ">h1", "D"}));
	// The settings object fetched above is the item's live one, so it shows the new value without
	// being fetched again.
	EXPECT_FALSE(zoz_data_get_bool(settings, "collapsed"));
	/* The new member rows got their widgets, indented as members. */
	ASSERT_NE(RowWidget("m1"), nullptr);
	EXPECT_EQ(RowWidget("m1")->RowKind(), SourceTreeItem::Type::GroupMember);
}

TEST_F(SourceTreeModelTest, RemovingAGroupRemovesItsMemberRowsAndTheSelectionFollowsTheEngine)
{
	BuildGroups();
	// Removes one engine item, but three rows must go: G, m1 and m2.
	zoz_sceneitem_remove(groupG);
	Settle();
	EXPECT_EQ(Rows(), (Names{"A", "B", "C", "H", ">h1", "D"}));

	/* Engine selection reaches the view, view selection reaches the engine. */
	zoz_sceneitem_select(Item("C"), true);
	Settle();
	EXPECT_TRUE(tree->selectionModel()->isSelected(tree->GetStm()->index(RowOf("C"), 0)));
	tree->selectionModel()->select(tree->GetStm()->index(RowOf("A"), 0), QItemSelectionModel::Select);
	// No Settle here: the view passes its selection to the engine directly, while the opposite
	// direction above needed events to run.
	EXPECT_TRUE(zoz_sceneitem_selected(Item("A")));
	tree->selectionModel()->select(tree->GetStm()->index(RowOf("C"), 0), QItemSelectionModel::Deselect);
	EXPECT_FALSE(zoz_sceneitem_selected(Item("C")));
}

TEST_F(SourceTreeModelTest, ReorderFollowsRandomPermutationsByMovingRows)
{
	const Names names = {"a", "b", "c", "d", "e", "f", "g"};
	for (const std::string &name : names)
		AddBox(name.c_str());
	tree->RefreshItems();

	QSignalSpy resets(tree->GetStm(), &QAbstractItemModel::modelReset);
	QSignalSpy moves(tree->GetStm(), &QAbstractItemModel::rowsMoved);

	// A fixed seed gives the same permutations on each run with the same library, so a failing
	// round can be repeated.
	std::mt19937 random(20261217);
	for (int round = 0; round < 40; round++) {
		std::vector<ZOZSceneItem> items;
		for (int i = 0; i < tree->Count(); i++)
			items.emplace_back(tree->Get(i));
		std::shuffle(items.begin(), items.end(), random);

		// The engine takes the order bottom first while the shuffled list is meant top first, so
		// it is walked backwards. The null in each entry names no group, which keeps the item at
		// the top level.
		std::vector<zoz_sceneitem_order_info> order;
		for (auto it = items.rbegin(); it != items.rend(); ++it)
			order.push_back({nullptr, it->Get()});
		ASSERT_TRUE(zoz_scene_reorder_items2(scene, order.data(), order.size()));
		Settle();

		ASSERT_EQ(Rows(), SceneOrder()) << "round " << round;
		/* Every row widget still shows its own item. */
		for (int i = 0; i < tree->Count(); i++) {
			ASSERT_NE(tree->GetItemWidget(i), nullptr);
			// Moving rows must carry their widgets along; matching names alone would miss a widget
			// left at its old position.
			EXPECT_EQ(tree->GetItemWidget(i)->SceneItem(), tree->Get(i));
		}
	}
	// A model reset would end in the same rows, so the order checks can't tell it from moves. The
	// spies do, and they were attached before the first round for that.
	EXPECT_EQ(resets.count(), 0);
	EXPECT_GT(moves.count(), 0);
}

TEST_F(SourceTreeModelTest, EmptySceneRowsAndPlaceholderPaint)
{
	tree->RefreshItems();
	EXPECT_EQ(tree->Count(), 0);
	/* Painting the placeholder works and leaves the list empty. */
	QImage image(tree->viewport()->size(), QImage::Format_ARGB32);
	// Rendering into an image runs the paint code without the window having to be on screen.
	tree->viewport()->render(&image);
	EXPECT_EQ(tree->Count(), 0);
	EXPECT_FALSE(tree->ApplyDrop(-1, SourceTree::OnViewport));

	AddBox("only");
	EXPECT_EQ(Rows(), (Names{"only"}));
}

TEST_F(SourceTreeModelTest, ItemSignalsFromAnotherThreadReachTheRow)
{
	AddBoxes({"a", "b"});
	tree->RefreshItems();
	SourceTreeItem *row = RowWidget("a");
	ASSERT_NE(row, nullptr);
	ZOZSceneItem item(Item("a"));

	std::thread worker([&]() {
		zoz_sceneitem_set_visible(item, false);
		zoz_sceneitem_set_locked(item, true);
	});
	// The thread has finished, so the signals have been sent, but the row's boxes change only when
	// this thread handles its events; hence the wait.
	worker.join();
	ASSERT_TRUE(WaitFor([&]() { return !row->VisibilityBox()->isChecked() && row->LockBox()->isChecked(); }));
	EXPECT_FALSE(row->NameLabel()->isEnabled());

	/* The source goes away on another thread: the row lets go and the list drops it. */
	ZOZSource source(zoz_sceneitem_get_source(item));
	// Gives up the test's reference to the item so that it can't keep it alive during the removal;
	// the source has its own reference for the thread. The row pointer is not used from here on,
	// as its widget may be deleted.
	item.reset();
	std::thread remover([&]() { zoz_source_remove(source); });
	remover.join();
	ASSERT_TRUE(WaitFor([&]() { return Rows() == Names{"b"}; }));
}
