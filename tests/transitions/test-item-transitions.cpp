/* Show and hide transitions of scene items: the submenus, their changes and undo. */

#include "transitions-fixture.hpp"

#include <QSpinBox>

#include <set>

using namespace transitionstest;

// Builds the show or hide submenu for the selected items, triggers its entries, and reads the
// result back from the scene items and the undo stack. The fixture puts four colour items into
// scene 0, and `Select` decides which of them a menu acts on. A menu reflects the state at the
// time it was built, so the tests build a new one before looking at check marks or enabled entries
// again. The boolean passed along picks the direction: true for show, false for hide.
class ItemTransitionsTest : public TransitionsTest {
protected:
	void SetUp() override
	{
		// The base class goes first because `scenes` and `main` are used right below.
		TransitionsTest::SetUp();
		for (const char *name : {"One", "Two", "Three", "Four"}) {
			ZOZSource source = MakeSource("color_source", name);
			items.emplace_back(zoz_scene_add(scenes[0], source));
		}
		main->SetCurrentScene(ZOZSource(Source(0)), true);
		// The tree has to list the new items before `Select` can find their rows.
		main->Ui()->sources->GetStm()->RefreshFromCurrentScene();
		// The duration the submenu's box starts with, and which an item gets together with its
		// chosen transition.
		main->Ui()->transitionDuration->setValue(650);
	}

	void TearDown() override
	{
		// The item handles are dropped while the scene collection still exists, before the base
		// class takes it down.
		items.clear();
		TransitionsTest::TearDown();
	}

	/* Selects the rows of the items with the given indexes (nothing else). */
	void Select(std::initializer_list<int> which)
	{
		QItemSelectionModel *selection = main->Ui()->sources->selectionModel();
		selection->clearSelection();
		for (int i : which) {
			for (int row = 0; row < main->Ui()->sources->GetStm()->rowCount(); row++) {
				// Rows are matched by item, so the indexes follow the order of adding, whatever
				// order the tree shows.
				if (main->Ui()->sources->Get(row) == items[(size_t)i].Get())
					selection->select(main->Ui()->sources->GetStm()->index(row, 0),
							  QItemSelectionModel::Select);
			}
		}
	}

	/* The entry of `menu` whose text is `text`. */
	static QAction *Entry(QMenu *menu, const QString &text)
	{
		for (QAction *action : menu->actions()) {
			if (action->text() == text)
				return action;
		}
		// Null means that no entry has exactly this text.
		return nullptr;
	}

	std::vector<ZOZSceneItem> items;
};

TEST_F(ItemTransitionsTest, NoSelectedItemNoMenu)
{
	main->Ui()->sources->selectionModel()->clearSelection();
	EXPECT_EQ(main->CreateVisibilityTransitionMenu(true), nullptr);
	EXPECT_EQ(main->CreateVisibilityTransitionMenu(false), nullptr);
}

TEST_F(ItemTransitionsTest, ChoosingAndRemovingWithUndo)
{
	zoz_sceneitem_t *item = items[0];
	Select({0});
	// The checks below read `item` directly, which makes sense only if the selection made it the
	// current item.
	ASSERT_EQ(main->GetCurrentSceneItem().Get(), item);

	struct Case {
		bool show;
		const char *undoKey;
	} cases[] = {{true, "Undo.ShowTransition"}, {false, "Undo.HideTransition"}};
	for (const Case &c : cases) {
		// Counts are compared with this baseline: +1 after "Fade", +2 after "None", and back to +0
		// after the last undo, so the second direction starts from the same state.
		size_t undoBefore = main->undo_s.undo_count();

		std::unique_ptr<QMenu> menu(main->CreateVisibilityTransitionMenu(c.show));
		ASSERT_TRUE(menu);
		EXPECT_TRUE(Entry(menu.get(), QTStr("None"))->isChecked());
		// The item has no transition yet, so there is nothing to copy.
		EXPECT_FALSE(Entry(menu.get(), QTStr("Copy"))->isEnabled());
		EXPECT_EQ(menu->findChild<QSpinBox *>()->value(), 650);
		Entry(menu.get(), "Fade")->trigger();

		zoz_source_t *transition = zoz_sceneitem_get_transition(item, c.show);
		ASSERT_NE(transition, nullptr);
		EXPECT_STREQ(zoz_source_get_id(transition), "fade_transition");
		QString expectedName = QString("One ") + QTStr(c.show ? "ShowTransition" : "HideTransition");
		EXPECT_EQ(QString::fromUtf8(zoz_source_get_name(transition)), expectedName);
		EXPECT_EQ(zoz_sceneitem_get_transition_duration(item, c.show), 650u);
		EXPECT_EQ(main->undo_s.undo_count(), undoBefore + 1);

		/* The same type again keeps the transition and records nothing. */
		menu.reset(main->CreateVisibilityTransitionMenu(c.show));
		EXPECT_TRUE(Entry(menu.get(), "Fade")->isChecked());
		Entry(menu.get(), "Fade")->trigger();
		// The same pointer proves that the transition was kept and not replaced by an equal one.
		EXPECT_EQ(zoz_sceneitem_get_transition(item, c.show), transition);
		EXPECT_EQ(main->undo_s.undo_count(), undoBefore + 1);

		/* "None" removes it and zeroes the duration; undo brings both back, redo removes them again. */
		menu.reset(main->CreateVisibilityTransitionMenu(c.show));
		Entry(menu.get(), QTStr("None"))->trigger();
		EXPECT_EQ(zoz_sceneitem_get_transition(item, c.show), nullptr);
		EXPECT_EQ(zoz_sceneitem_get_transition_duration(item, c.show), 0u);
		EXPECT_EQ(main->undo_s.undo_count(), undoBefore + 2);

		main->undo_s.undo();
		zoz_source_t *restored = zoz_sceneitem_get_transition(item, c.show);
		ASSERT_NE(restored, nullptr);
		// Type and duration are compared, not the pointer, so undo may create the transition anew.
		EXPECT_STREQ(zoz_source_get_id(restored), "fade_transition");
		EXPECT_EQ(zoz_sceneitem_get_transition_duration(item, c.show), 650u);
		main->undo_s.redo();
		EXPECT_EQ(zoz_sceneitem_get_transition(item, c.show), nullptr);
		// The first undo takes back "None" and restores the fade; the second takes back the choice
		// of the fade itself.
		main->undo_s.undo();
		main->undo_s.undo();
		EXPECT_EQ(zoz_sceneitem_get_transition(item, c.show), nullptr);
		EXPECT_EQ(main->undo_s.undo_count(), undoBefore);
	}
	/* The two directions are independent. */
	EXPECT_EQ(zoz_sceneitem_get_transition(items[1], true), nullptr);
}

TEST_F(ItemTransitionsTest, CopyAndPasteGivesEachItemItsOwnCopy)
{
	Select({0});
	{
		std::unique_ptr<QMenu> menu(main->CreateVisibilityTransitionMenu(true));
		Entry(menu.get(), "Fade")->trigger();
	}
	// Differs from the 650 in the duration box, so a pasted 1200 can only have come from the
	// copied item.
	zoz_sceneitem_set_transition_duration(items[0], true, 1200);
	{
		std::unique_ptr<QMenu> menu(main->CreateVisibilityTransitionMenu(true));
		// Nothing has been copied at this point; the menu built after the copy has the entry
		// enabled.
		EXPECT_FALSE(Entry(menu.get(), QTStr("Paste"))->isEnabled());
		Entry(menu.get(), QTStr("Copy"))->trigger();
	}
	zoz_source_t *copied = zoz_sceneitem_get_transition(items[0], true);

	Select({1, 2, 3});
	size_t undoBefore = main->undo_s.undo_count();
	{
		std::unique_ptr<QMenu> menu(main->CreateVisibilityTransitionMenu(true));
		ASSERT_TRUE(Entry(menu.get(), QTStr("Paste"))->isEnabled());
		Entry(menu.get(), QTStr("Paste"))->trigger();
	}
	// Pasting records one undo step for each selected item, hence the three undo calls further
	// down.
	EXPECT_EQ(main->undo_s.undo_count(), undoBefore + 3);
	// Collects the pointers: two items sharing one transition would leave fewer than three
	// entries.
	std::set<zoz_source_t *> distinct;
	for (size_t i = 1; i < 4; i++) {
		zoz_source_t *transition = zoz_sceneitem_get_transition(items[i], true);
		ASSERT_NE(transition, nullptr);
		EXPECT_NE(transition, copied);
		EXPECT_STREQ(zoz_source_get_id(transition), "fade_transition");
		EXPECT_EQ(zoz_sceneitem_get_transition_duration(items[i], true), 1200u);
		distinct.insert(transition);
	}
	EXPECT_EQ(distinct.size(), 3u);

	main->undo_s.undo();
	main->undo_s.undo();
	main->undo_s.undo();
	for (size_t i = 1; i < 4; i++)
		EXPECT_EQ(zoz_sceneitem_get_transition(items[i], true), nullptr);
	// The item copied from was not selected for the paste, so undoing it leaves its transition
	// alone.
	EXPECT_EQ(zoz_sceneitem_get_transition(items[0], true), copied);
}

TEST_F(ItemTransitionsTest, DurationBoxActsAtOnceWithoutUndo)
{
	Select({1});
	size_t undoBefore = main->undo_s.undo_count();
	std::unique_ptr<QMenu> menu(main->CreateVisibilityTransitionMenu(false));
	// Changing the value is enough, without triggering an entry. The item has no hide transition
	// here, and the duration is stored all the same.
	menu->findChild<QSpinBox *>()->setValue(900);
	EXPECT_EQ(zoz_sceneitem_get_transition_duration(items[1], false), 900u);
	EXPECT_EQ(main->undo_s.undo_count(), undoBefore);
}
