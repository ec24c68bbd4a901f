/* Undo and redo of every scene and item edit made through the main window's slots: each case compares the saved
 * state of all sources (and the scenes list's order) before the edit, after it, after undo and after redo. */

#include "scenes-fixture.hpp"

#include <zoz-scene.h>

#include <functional>

using namespace scenestest;

namespace {

// The main scene gets A, B, the group G with C, D and "Nested", and "Nested" once more directly;
// "Third" holds it as well. Removing "Nested" therefore touches three places that one undo has to
// bring back.
class SceneUndoTest : public ScenesTest {
public:
	void SetUp() override
	{
		ScenesTest::SetUp();
		// A failed ASSERT in the base SetUp returns only from that function, so it is checked
		// before anything is built on it.
		if (HasFatalFailure())
			return;
		nested = MakeScene("Nested");
		third = MakeScene("Third");
		colorA = MakeSource("color_source", "A");
		colorB = MakeSource("color_source", "B");
		colorC = MakeSource("color_source", "C");
		colorD = MakeSource("color_source", "D");

		itemA = AddItem(scene, colorA);
		itemB = AddItem(scene, colorB);
		group = ZOZSceneItem(zoz_scene_add_group(scene, "G"));
		ASSERT_TRUE(group);
		zoz_scene_t *groupScene = zoz_sceneitem_group_get_scene(group);
		memberC = AddItem(groupScene, colorC);
		memberD = AddItem(groupScene, colorD);
		AddItem(groupScene, zoz_scene_get_source(nested));
		AddItem(scene, zoz_scene_get_source(nested));
		AddItem(third, zoz_scene_get_source(nested));
		ShowScene();
		/* The scene was already current; list the group's members added since. */
		main->Ui()->sources->GetStm()->RefreshFromCurrentScene();
	}

	void TearDown() override
	{
		// Releases the handles before the base class tears down; as members they would otherwise
		// last until the destructor, after it.
		itemA.reset();
		itemB.reset();
		memberC.reset();
		memberD.reset();
		group.reset();
		colorA.reset();
		colorB.reset();
		colorC.reset();
		colorD.reset();
		nested.reset();
		third.reset();
		ScenesTest::TearDown();
	}

	// Fails if the window has no slot of that name. The ASSERT leaves only this helper, so the
	// calling lambda carries on.
	void Invoke(const char *slot) { ASSERT_TRUE(QMetaObject::invokeMethod(main.get(), slot)); }

	void Show(zoz_scene_t *target) { main->SetCurrentScene(ZOZSource(zoz_scene_get_source(target)), true); }

	ZOZScene nested, third;
	ZOZSource colorA, colorB, colorC, colorD;
	ZOZSceneItem itemA, itemB, group, memberC, memberD;
};

// prepare runs before the first snapshot, so what it sets up belongs to the state that undo must
// return to. edit has to change that state and add exactly one undo entry.
struct UndoCase {
	const char *name;
	std::function<void(SceneUndoTest &)> prepare;
	std::function<void(SceneUndoTest &)> edit;
	/* Redo of a new scene lists it below whichever entry is current then, not at its first row. */
	bool redoKeepsOrder = true;
};

QJsonObject WithoutOrder(QJsonObject snapshot)
{
	snapshot.remove("order");
	return snapshot;
}

// GoogleTest finds this by the argument's namespace and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const UndoCase &edit, std::ostream *os)
{
	*os << edit.name;
}

class SceneEditUndo : public SceneUndoTest, public testing::WithParamInterface<UndoCase> {};

void Nothing(SceneUndoTest &) {}

// New items go on top, so A lies below B and C below D. Each move case picks an item with room in
// its direction, because an edit that changes nothing fails the test.
const UndoCase undoCases[] = {
	{"add scene", Nothing,
	 [](SceneUndoTest &t) {
		 NameAnswerer names({"Fresh"});
		 t.Invoke("on_actionAddScene_triggered");
	 },
	 false},
	{"duplicate scene", Nothing,
	 [](SceneUndoTest &t) {
		 NameAnswerer names({"Copy"});
		 t.Invoke("DuplicateSelectedScene");
	 },
	 false},
	{"remove a scene used in scenes and a group", [](SceneUndoTest &t) { t.Show(t.nested); },
	 [](SceneUndoTest &t) {
		 dockstest::BoxAnswerer yes("Yes");
		 t.Invoke("RemoveSelectedScene");
	 }},
	{"rename scene", Nothing,
	 [](SceneUndoTest &t) {
		 QLineEdit editor;
		 editor.setText("  Renamed ");
		 ASSERT_TRUE(QMetaObject::invokeMethod(t.main.get(), "SceneNameEdited", Q_ARG(QWidget *, &editor)));
	 }},
	{"move item up", [](SceneUndoTest &t) { t.SelectRow(t.itemA); },
	 [](SceneUndoTest &t) { t.Invoke("on_actionMoveUp_triggered"); }},
	{"move item down", [](SceneUndoTest &t) { t.SelectRow(t.itemB); },
	 [](SceneUndoTest &t) { t.Invoke("on_actionSourceDown_triggered"); }},
	{"move item to top", [](SceneUndoTest &t) { t.SelectRow(t.itemA); },
	 [](SceneUndoTest &t) { t.Invoke("on_actionMoveToTop_triggered"); }},
	{"move item to bottom", [](SceneUndoTest &t) { t.SelectRow(t.itemB); },
	 [](SceneUndoTest &t) { t.Invoke("on_actionMoveToBottom_triggered"); }},
	{"move group member up", [](SceneUndoTest &t) { t.SelectRow(t.memberC); },
	 [](SceneUndoTest &t) { t.Invoke("on_actionSourceUp_triggered"); }},
	{"move group member to bottom", [](SceneUndoTest &t) { t.SelectRow(t.memberD); },
	 [](SceneUndoTest &t) { t.Invoke("on_actionMoveToBottom_triggered"); }},
	{"reset transform of an item and a group member",
	 [](SceneUndoTest &t) {
		 // Moves and scales away from the defaults, so that the reset has something to change in
		 // both items.
		 vec2 pos = {50.0f, 60.0f}, scale = {2.0f, 3.0f};
		 zoz_sceneitem_set_pos(t.itemA, &pos);
		 zoz_sceneitem_set_scale(t.memberC, &scale);
		 // Both are selected directly, since SelectRow would leave just one. One reset of an item
		 // and a group member must still make a single entry.
		 zoz_sceneitem_select(t.itemA, true);
		 zoz_sceneitem_select(t.memberC, true);
	 },
	 [](SceneUndoTest &t) { t.Invoke("on_actionResetTransform_triggered"); }},
};

} // namespace

/* Each edit changes the state and records one entry; undo brings back exactly the state before it, redo exactly
 * the state after it. */
TEST_P(SceneEditUndo, UndoAndRedoRestoreTheExactState)
{
	const UndoCase &edit = GetParam();
	edit.prepare(*this);
	QJsonObject before = Snapshot();
	size_t entries = main->undo_s.undo_count();

	edit.edit(*this);
	QJsonObject after = Snapshot();
	// Without this, an edit that did nothing would pass the comparisons below.
	ASSERT_NE(before, after);
	ASSERT_EQ(main->undo_s.undo_count(), entries + 1);

	Undo();
	EXPECT_EQ(Snapshot(), before) << QJsonDocument(Snapshot()).toJson().toStdString();
	Redo();
	// Where the row may differ after redo, the sources are still compared in full and only the
	// order is left out.
	if (edit.redoKeepsOrder)
		EXPECT_EQ(Snapshot(), after) << QJsonDocument(Snapshot()).toJson().toStdString();
	else
		EXPECT_EQ(WithoutOrder(Snapshot()), WithoutOrder(after));
	// A second undo shows that redo left an entry that works as well as the first one.
	Undo();
	EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Edits, SceneEditUndo, testing::ValuesIn(undoCases),
			 [](const testing::TestParamInfo<UndoCase> &info) {
				 // GoogleTest allows only letters, digits and underscores in these names, so "add
				 // scene" becomes "add_scene". The names must also stay different from one another
				 // after that.
				 std::string name;
				 for (const char *c = info.param.name; *c; c++)
					 name += isalnum((unsigned char)*c) ? *c : '_';
				 return name;
			 });
