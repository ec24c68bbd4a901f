/*
 * Drives the source list the way a user would, through the check boxes and the name editor of its
 * rows, and compares each row with the scene item behind it. The tests share the fixture's scene,
 * tree, main window and undo stack. After each action they call Settle() before reading state, and
 * look rows up by name again. Undo is measured as a difference in entry count around one action,
 * so earlier entries do not matter.
 */
#include "sourcetree-fixture.hpp"

#include <QKeyEvent>

using namespace sourcetreetest;
using Names = std::vector<std::string>;

class SourceTreeRowTest : public SourceTreeTest {};

TEST_F(SourceTreeRowTest, VisibilityBoxRecordsUndoThatFindsItsItemFromAnyScene)
{
	zoz_sceneitem_t *item = AddBox("a");
	AddBox("b");
	SourceTreeItem *row = RowWidget("a");
	ASSERT_NE(row, nullptr);
	EXPECT_TRUE(row->VisibilityBox()->isChecked());
	// Taken after both boxes were added, so the later comparison counts the click alone.
	const size_t entries = Undo().undo_count();

	row->VisibilityBox()->click();
	Settle();
	EXPECT_FALSE(zoz_sceneitem_visible(item));
	EXPECT_EQ(Undo().undo_count(), entries + 1);
	row = RowWidget("a");
	EXPECT_FALSE(row->VisibilityBox()->isChecked());
	EXPECT_FALSE(row->NameLabel()->isEnabled());

	/* Undo from another scene still reaches the item. */
	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other"));
	Settle();
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);
	Settle();
	Undo().undo();
	Settle();
	EXPECT_TRUE(zoz_sceneitem_visible(item));
	Undo().redo();
	Settle();
	EXPECT_FALSE(zoz_sceneitem_visible(item));

	/* Shown again from elsewhere, the row follows. */
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(scene)), true);
	Settle();
	// Set on the item, not through the check box, so the row can only be right if it follows the
	// scene.
	zoz_sceneitem_set_visible(item, true);
	Settle();
	EXPECT_TRUE(RowWidget("a")->VisibilityBox()->isChecked());
	EXPECT_TRUE(RowWidget("a")->NameLabel()->isEnabled());
}

TEST_F(SourceTreeRowTest, LockBoxLocksWithoutUndo)
{
	zoz_sceneitem_t *item = AddBox("a");
	const size_t entries = Undo().undo_count();
	RowWidget("a")->LockBox()->click();
	Settle();
	EXPECT_TRUE(zoz_sceneitem_locked(item));
	EXPECT_EQ(Undo().undo_count(), entries);
	// Unlocking goes through the item, so the next check covers the way from scene to row; the
	// click above covered the other way.
	zoz_sceneitem_set_locked(item, false);
	Settle();
	EXPECT_FALSE(RowWidget("a")->LockBox()->isChecked());
}

TEST_F(SourceTreeRowTest, InPlaceRenameRefusesEmptyTakenAndSameNames)
{
	AddBox("other");
	AddBox("a");
	struct Case {
		const char *name;
		QString typed;
		int key; /* key that ends the edit */
		const char *expectedName;
		int boxes;
		// Undo entries the edit must add; a refused or cancelled edit adds none.
		size_t newEntries;
	};
	// All cases work on the same item, in this order. The first four leave it named "a", which the
	// next pass needs to find its row. The case that renames has to stay last, because the pass
	// ends with the item called "renamed".
	const Case cases[] = {
		{"same name", "a", Qt::Key_Return, "a", 0, 0},
		{"empty name", "", Qt::Key_Return, "a", 1, 0},
		{"taken name", "other", Qt::Key_Return, "a", 1, 0},
		{"escape cancels", "zzz", Qt::Key_Escape, "a", 0, 0},
		{"new name", "renamed", Qt::Key_Tab, "renamed", 0, 1},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		// Made anew in each pass, so its count of boxes belongs to this case alone.
		dockstest::BoxAnswerer answerer("OK");
		const size_t entries = Undo().undo_count();
		const int row = RowOf("a");
		ASSERT_GE(row, 0);
		ASSERT_TRUE(tree->Edit(row));
		// A row that is already being edited refuses a second edit.
		EXPECT_FALSE(tree->Edit(row));
		SourceTreeItem *widget = tree->GetItemWidget(row);
		ASSERT_NE(widget->NameEditor(), nullptr);
		widget->NameEditor()->setText(c.typed);
		// sendEvent delivers at once and does not take ownership, so the event can live on the
		// stack and the window needs no keyboard focus.
		QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
		QCoreApplication::sendEvent(widget->NameEditor(), &press);
		ASSERT_TRUE(WaitFor([&]() { return !widget->IsEditing(); }));
		Settle();

		EXPECT_EQ(NameOf(tree->Get(row)), c.expectedName);
		EXPECT_EQ(answerer.asked, c.boxes);
		EXPECT_EQ(Undo().undo_count(), entries + c.newEntries);
		// Compared as std::string because comparing two char pointers would compare addresses.
		if (std::string(c.expectedName) != "a") {
			/* Undo restores the name and the scene that was current during the rename. */
			ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Elsewhere"));
			Settle();
			main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);
			Settle();
			Undo().undo();
			Settle();
			// The scene has to be back before the names are read, since the row index belongs to
			// its list.
			EXPECT_EQ(main->GetCurrentScene(), scene.Get());
			EXPECT_EQ(NameOf(tree->Get(row)), "a");
			Undo().redo();
			Settle();
			EXPECT_EQ(NameOf(tree->Get(row)), "renamed");
			EXPECT_EQ(RowWidget("renamed")->NameLabel()->text(), QString("renamed"));
		}
	}
}

TEST_F(SourceTreeRowTest, ColorPresetBecomesTheRowBackground)
{
	struct Case {
		const char *name;
		long long preset;
		const char *color;
		QString styleSheet;
		QVariant bgColor;
	};
	// Preset 1 uses the stored colour, written with alpha first: "#ff0000" becomes "#ffff0000".
	// Text that is not a plain colour gives "none". Presets 3 and 9 leave the style sheet empty
	// and set bgColor to one less, 2 and 8.
	const Case cases[] = {
		{"custom colour", 1, "#ff0000", "background: #ffff0000", QVariant()},
		{"custom colour with alpha", 1, "#80112233", "background: #80112233", QVariant()},
		{"style text in the colour", 1, "red; background-image: url(/etc/passwd)", "background: none",
		 QVariant()},
		{"preset 3", 3, nullptr, "", QVariant(2)},
		{"preset 9 of the view's table", 9, nullptr, "", QVariant(8)},
		{"no colour", 0, nullptr, "background: none", QVariant()},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		zoz_sceneitem_t *item = AddBox(c.name);
		ZOZData settings = ZOZData::Adopt(zoz_sceneitem_get_private_settings(item));
		zoz_data_set_int(settings, "color-preset", c.preset);
		if (c.color)
			zoz_data_set_string(settings, "color", c.color);
		// The settings were written after the row was made, so the list is refreshed for the row
		// to pick them up.
		tree->RefreshItems();
		SourceTreeItem *row = RowWidget(c.name);
		ASSERT_NE(row, nullptr);
		EXPECT_EQ(row->styleSheet(), c.styleSheet);
		// property() returns an invalid QVariant for a property that was never set, so QVariant()
		// here means no bgColor at all.
		EXPECT_EQ(row->property("bgColor"), c.bgColor);
	}
}

TEST_F(SourceTreeRowTest, RowKindsIndentAndIcons)
{
	zoz_sceneitem_t *member = AddBox("member");
	zoz_sceneitem_t *items[] = {member};
	zoz_scene_insert_group(scene, "Folder", items, 1);
	AddBox("top");
	Settle();
	tree->RefreshItems();
	// The item added last comes first, and ">" marks a member of a group.
	ASSERT_EQ(Rows(), (Names{"top", "Folder", ">member"}));

	struct Case {
		const char *name;
		SourceTreeItem::Type kind;
		int spacer;
		bool expander;
	};
	const Case cases[] = {
		{"top", SourceTreeItem::Type::TopLevel, 3, false},
		{"Folder", SourceTreeItem::Type::Group, 0, true},
		{"member", SourceTreeItem::Type::GroupMember, 16, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		SourceTreeItem *row = RowWidget(c.name);
		ASSERT_NE(row, nullptr);
		EXPECT_EQ(row->RowKind(), c.kind);
		EXPECT_EQ(row->LeadSpacerWidth(), c.spacer);
		EXPECT_EQ(row->Expander() != nullptr, c.expander);
		EXPECT_NE(row->IconLabel(), nullptr);
	}

	// The flag takes effect with the refresh; the row then has no icon label at all, not a hidden
	// one.
	tree->showIcons = false;
	tree->RefreshItems();
	EXPECT_EQ(RowWidget("top")->IconLabel(), nullptr);
}

TEST_F(SourceTreeRowTest, RemovedItemLeavesTheList)
{
	zoz_sceneitem_t *item = AddBox("gone");
	AddBox("stays");
	zoz_sceneitem_remove(item);
	Settle();
	EXPECT_EQ(Rows(), (Names{"stays"}));
}
