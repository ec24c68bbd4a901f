/* The scenes list's slots: naming new scenes, refusing names, moving entries, restoring a removed scene, new items
 * in the sources list and the row lookup of an item. */

#include "scenes-fixture.hpp"

#include <zoz-scene.h>

#include <QTest>

using namespace scenestest;

namespace {

// Looks only at the items directly in target and does not open groups, so a group's members are
// checked by passing the scene from zoz_sceneitem_group_get_scene.
bool HoldsSourceNamed(zoz_scene_t *target, const char *name)
{
	struct Find {
		const char *name;
		bool found;
	} find{name, false};
	zoz_scene_enum_items(
		target,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			auto *f = static_cast<Find *>(param);
			// Once a match is found it stays found, so a later item with another name cannot reset
			// the result.
			f->found =
				f->found || strcmp(zoz_source_get_name(zoz_sceneitem_get_source(item)), f->name) == 0;
			return true;
		},
		&find);
	return find.found;
}

} // namespace

TEST_F(ScenesTest, AddSceneProposesTheFirstFreeNumberAndInsertsBelowTheCurrentEntry)
{
	// A new scene is listed right below the current entry, "Scene", so "Scene 3", made last, ends
	// up above "Scene 2".
	ZOZScene two = MakeScene("Scene 2");
	ZOZScene three = MakeScene("Scene 3");
	ShowScene();
	ASSERT_EQ(Order(), QStringList({"Scene", "Scene 3", "Scene 2"}));

	{
		/* Cancelling makes nothing; an empty name warns and asks again with a fresh proposal. */
		NameAnswerer names({"\x1b"});
		QMetaObject::invokeMethod(main.get(), "on_actionAddScene_triggered");
		EXPECT_EQ(names.proposals, QStringList({"Scene 4"}));
		EXPECT_EQ(main->undo_s.undo_count(), 0u);
		EXPECT_EQ(Order().size(), 3);
	}
	{
		// The three answers are used in turn: the empty one brings up the no-name box, "Scene 3"
		// the name-exists box, and "Made" is accepted. Neither refusal uses up a number, so "Scene
		// 4" is proposed each time.
		NameAnswerer names({"", "Scene 3", "Made"});
		BoxRecorder boxes;
		QMetaObject::invokeMethod(main.get(), "on_actionAddScene_triggered");
		EXPECT_EQ(names.proposals, QStringList({"Scene 4", "Scene 4", "Scene 4"}));
		EXPECT_EQ(boxes.titles,
			  QStringList({TranslateQStr("NoNameEntered.Title"), TranslateQStr("NameExists.Title")}));
	}
	EXPECT_EQ(Order(), QStringList({"Scene", "Made", "Scene 3", "Scene 2"}));
	EXPECT_EQ(CurrentName(), "Made");
	// One entry in all: the cancelled dialog and the two refused names leave nothing to undo.
	EXPECT_EQ(main->undo_s.undo_count(), 1u);
}

// The copy is a new scene whose items point at the same sources as the original, so undo has to
// take away the scene without touching what is in it.
TEST_F(ScenesTest, DuplicateSharesTheSourcesAndUndoRemovesOnlyTheCopy)
{
	ZOZSource color = MakeSource("color_source", "Color");
	AddItem(scene, color);
	ZOZScene other = MakeScene("Scene 2");
	ShowScene();

	NameAnswerer names({"Scene 3"});
	QMetaObject::invokeMethod(main.get(), "DuplicateSelectedScene");
	ASSERT_EQ(names.proposals, QStringList({"Scene 3"}));
	ASSERT_EQ(CurrentName(), "Scene 3");
	ZOZSource copy = ZOZSource::Adopt(zoz_get_source_by_name("Scene 3"));
	ASSERT_TRUE(copy);
	// Stays null if the copy has no items, which makes the comparison with color fail as well.
	zoz_source_t *shared = nullptr;
	zoz_scene_enum_items(
		zoz_scene_from_source(copy),
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			*static_cast<zoz_source_t **>(param) = zoz_sceneitem_get_source(item);
			// Stops at the first item; the scene being copied holds just the one.
			return false;
		},
		&shared);
	// Compares pointers, so a second source with the same settings would not pass.
	EXPECT_EQ(shared, color.Get());
	// Lets go of the copy before the undo; a reference still held here would keep the scene alive
	// while the lookup by name below expects it gone.
	copy.reset();

	Undo();
	EXPECT_FALSE(ZOZSource::Adopt(zoz_get_source_by_name("Scene 3")));
	EXPECT_TRUE(HoldsSourceNamed(scene, "Color"));
	Redo();
	EXPECT_EQ(CurrentName(), "Scene 3");
	EXPECT_TRUE(Order().contains("Scene 3"));
}

// One call of a slot with the entry at startRow current; expected is the whole list afterwards,
// top first.
struct MoveCase {
	const char *slot;
	int startRow;
	QStringList expected;
};

TEST_F(ScenesTest, MovingEntriesFollowsTheTableAndRecordsNoUndo)
{
	// The first four cases really move an entry: "C" at row 2 goes up past "B". The last four
	// start at the end the slot moves towards, so the order must stay as it is instead of wrapping
	// round.
	const MoveCase cases[] = {
		{"on_actionSceneUp_triggered", 2, {"Scene", "C", "B", "D"}},
		{"on_actionSceneDown_triggered", 1, {"Scene", "C", "B", "D"}},
		{"MoveSceneToTop", 3, {"D", "Scene", "B", "C"}},
		{"MoveSceneToBottom", 0, {"B", "C", "D", "Scene"}},
		{"on_actionSceneUp_triggered", 0, {"Scene", "B", "C", "D"}},
		{"on_actionSceneDown_triggered", 3, {"Scene", "B", "C", "D"}},
		{"MoveSceneToTop", 0, {"Scene", "B", "C", "D"}},
		{"MoveSceneToBottom", 3, {"Scene", "B", "C", "D"}},
	};
	// Made in reverse, because each one goes in right below "Scene": D, then C above it, then B
	// above both.
	ZOZScene d = MakeScene("D"), c = MakeScene("C"), b = MakeScene("B");
	const QStringList initial = {"Scene", "B", "C", "D"};
	ASSERT_EQ(Order(), initial);

	for (const MoveCase &move : cases) {
		SCOPED_TRACE(std::string(move.slot) + " from row " + std::to_string(move.startRow));
		// Done with signals on, so the window switches to that entry's scene; the CurrentName
		// check below depends on it.
		List()->setCurrentRow(move.startRow);
		QString moved = List()->currentItem()->text();
		QMetaObject::invokeMethod(main.get(), move.slot);
		EXPECT_EQ(Order(), move.expected);
		// The moved entry has to stay current, in the list and as the window's scene, although
		// moving it changes its row.
		EXPECT_EQ(List()->currentItem()->text(), moved);
		EXPECT_EQ(CurrentName(), moved);
		EXPECT_EQ(main->undo_s.undo_count(), 0u);

		/* Back to the initial order for the next case. */
		QSignalBlocker blocker(List());
		// Fills the rows from the top with the names of the initial order. From D, Scene, B, C,
		// the first pass gives Scene, D, B, C, the second Scene, B, D, C and the third the initial
		// order. Signals are blocked meanwhile, so shifting rows does not switch scenes.
		for (int i = 0; i < initial.size(); i++) {
			// Rows above i are already right, so the search starts at i.
			for (int j = i; j < List()->count(); j++) {
				if (List()->item(j)->text() == initial[i]) {
					// As j is never less than i, taking row j out does not shift row i. The scan
					// must stop here, since the rows have changed under it.
					List()->insertItem(i, List()->takeItem(j));
					break;
				}
			}
		}
	}
}

// name is what gets typed, boxes the titles of the warnings, listed the name that both the entry
// and the scene end up with, and entries the undo count afterwards.
struct RenameCase {
	const char *name;
	QStringList boxes;
	const char *listed;
	size_t entries;
};

TEST_F(ScenesTest, RenameRefusesTakenAndEmptyNamesAndKeepsTheOldText)
{
	// A colour source, not a scene: the name check covers sources of other kinds too.
	ZOZSource other = MakeSource("color_source", "Other");
	// The order matters: the first three leave the scene named "Scene" for the next case, and only
	// the last one renames it, for the undo after the loop. Typing the old name again is neither
	// refused nor recorded.
	const RenameCase cases[] = {
		{"Scene", {}, "Scene", 0},
		{"Other", {TranslateQStr("NameExists.Title")}, "Scene", 0},
		{"", {TranslateQStr("NoNameEntered.Title")}, "Scene", 0},
		{"Fine", {}, "Fine", 1},
	};
	for (const RenameCase &rename : cases) {
		SCOPED_TRACE(rename.name);
		// Makes the count below belong to this case alone; the entry of the last case is left for
		// the undo after the loop.
		main->undo_s.clear();
		BoxRecorder boxes;
		/* The delegate already wrote the typed text into the entry when the editor closes. */
		List()->currentItem()->setText(QString::fromUtf8(rename.name));
		QLineEdit editor;
		editor.setText(QString::fromUtf8(rename.name));
		QMetaObject::invokeMethod(main.get(), "SceneNameEdited", Q_ARG(QWidget *, &editor));
		EXPECT_EQ(boxes.titles, rename.boxes);
		// For a refused name this shows that the slot put the old text back over the one set
		// above.
		EXPECT_EQ(List()->currentItem()->text(), rename.listed);
		EXPECT_EQ(CurrentName(), rename.listed);
		EXPECT_EQ(main->undo_s.undo_count(), rename.entries);
	}
	Undo();
	EXPECT_EQ(CurrentName(), "Scene");
}

TEST_F(ScenesTest, UndoOfARemovalBringsTheSceneBackAtItsRowAndMakesItCurrent)
{
	ZOZScene last = MakeScene("Last");
	ZOZScene gone = MakeScene("Gone");
	// "Gone" is used in two places, a group of the first scene and the scene "Last", so the undo
	// has to put back both items as well as the scene.
	ZOZSceneItem group(zoz_scene_add_group(scene, "G"));
	AddItem(zoz_sceneitem_group_get_scene(group), zoz_scene_get_source(gone));
	AddItem(last, zoz_scene_get_source(gone));
	// RemoveSelectedScene acts on the current scene, so "Gone" is made current first.
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(gone)), true);
	ASSERT_EQ(Order(), QStringList({"Scene", "Gone", "Last"}));
	gone.reset();

	{
		dockstest::BoxAnswerer yes("Yes");
		QMetaObject::invokeMethod(main.get(), "RemoveSelectedScene");
	}
	ASSERT_EQ(Order(), QStringList({"Scene", "Last"}));
	EXPECT_FALSE(HoldsSourceNamed(last, "Gone"));
	// Shows another scene first, so that "Gone" being current afterwards is the undo's doing.
	ShowScene();

	Undo();
	EXPECT_EQ(Order(), QStringList({"Scene", "Gone", "Last"}));
	EXPECT_EQ(CurrentName(), "Gone");
	EXPECT_EQ(List()->currentItem()->text(), "Gone");
	EXPECT_TRUE(HoldsSourceNamed(last, "Gone"));
	EXPECT_TRUE(HoldsSourceNamed(zoz_sceneitem_group_get_scene(group), "Gone"));
}

TEST_F(ScenesTest, UndoOfARemovalIsSkippedWhenTheNameIsTakenAgain)
{
	ZOZScene gone = MakeScene("Gone");
	ZOZSource color = MakeSource("color_source", "Inside");
	AddItem(gone, color);
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(gone)), true);
	// With these two handles dropped, the test no longer keeps the scene or "Inside" alive, and
	// the wait below can end.
	gone.reset();
	color.reset();
	{
		dockstest::BoxAnswerer yes("Yes");
		QMetaObject::invokeMethod(main.get(), "RemoveSelectedScene");
	}
	/* The outgoing scene is let go by the video thread, and with it the sources only it held. */
	ASSERT_TRUE(QTest::qWaitFor([]() { return !ZOZSource::Adopt(zoz_get_source_by_name("Inside")); }, 5000));
	// Takes the freed name with a colour source; it need not be a scene to block the restore.
	ZOZSource taken = MakeSource("color_source", "Gone");

	LogCapture log;
	Undo();
	EXPECT_TRUE(log.Contains("Cannot restore removed scene 'Gone'"));
	EXPECT_EQ(Order(), QStringList({"Scene"}));
	// Nothing is restored halfway: the source that was in the scene is not recreated either.
	EXPECT_FALSE(ZOZSource::Adopt(zoz_get_source_by_name("Inside")));
	// The skipped entry is used up, so it does not block the undo stack.
	EXPECT_EQ(main->undo_s.undo_count(), 0u);
}

TEST_F(ScenesTest, ANewItemIsListedOnTopAndSelectedAloneUnlessLoading)
{
	ZOZSource first = MakeSource("color_source", "First");
	ZOZSceneItem firstItem = AddItem(scene, first);
	// Lets pending events for the new item run before the selection is set, so that they cannot
	// change it afterwards.
	QCoreApplication::processEvents();
	zoz_sceneitem_select(firstItem, true);

	// Loading goes first because it must leave firstItem selected; the user edit then starts from
	// that selection and has to clear it.
	for (bool loading : {true, false}) {
		SCOPED_TRACE(loading ? "while loading" : "user edit");
		main->saveSuppressionCount = loading ? 1 : 0;
		ZOZSource added = MakeSource("color_source", loading ? "Loaded" : "Added");
		ZOZSceneItem item = AddItem(scene, added);
		QCoreApplication::processEvents();
		EXPECT_EQ(main->Ui()->sources->Get(0), item.Get());
		EXPECT_EQ(zoz_sceneitem_selected(item), !loading);
		EXPECT_EQ(zoz_sceneitem_selected(firstItem), loading);
	}
	main->saveSuppressionCount = 1;
}

TEST_F(ScenesTest, RowLookupMatchesTheItemNotItsId)
{
	ZOZSource top = MakeSource("color_source", "Top");
	ZOZSource member = MakeSource("color_source", "Member");
	ZOZSceneItem topItem = AddItem(scene, top);
	ZOZSceneItem group(zoz_scene_add_group(scene, "G"));
	ZOZSceneItem memberItem = AddItem(zoz_sceneitem_group_get_scene(group), member);
	ShowScene();
	/* The scene was already current; list the group's member added since. */
	main->Ui()->sources->GetStm()->RefreshFromCurrentScene();
	/* Ids may or may not repeat between a group's members and the scene's own items; the lookup must not
	 * depend on them. */

	qRegisterMetaType<zoz_sceneitem_t *>("zoz_sceneitem_t *");
	// Covers the three kinds of row: an item of the scene itself, a group and a member of a group.
	for (zoz_sceneitem_t *item : {topItem.Get(), group.Get(), memberItem.Get()}) {
		SourceTreeItem *widget = nullptr;
		QMetaObject::invokeMethod(main.get(), "GetItemWidgetFromSceneItem",
					  Q_RETURN_ARG(SourceTreeItem *, widget), Q_ARG(zoz_sceneitem_t *, item));
		ASSERT_NE(widget, nullptr);
		// Compares item pointers, so finding a row whose item merely has the same id would fail.
		EXPECT_EQ(widget->SceneItem(), item);
	}
}
