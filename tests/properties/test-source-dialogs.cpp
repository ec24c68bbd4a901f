/* Adding sources: the add-source dialog, the programmatic creation of overlays and their undo entries. */

#include "../sources/sources-fixture.hpp"

#include "dialogs/ZOZBasicSourceCreate.hpp"
#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "ui_ZOZBasicSourceSelect.h"
#include "undo/undo_stack.hpp"

#include <util/bmem.h>

#include <QPushButton>

using namespace sourcestest;

namespace {

// Collects the source names in enumeration order, one entry per item, so a source shown twice
// appears twice. The lambda captures nothing so that it can serve as the scene's callback; the
// vector therefore travels through `param`. It returns true after each item, which keeps the
// enumeration going to the end.
std::vector<std::string> Names(zoz_scene_t *scene)
{
	std::vector<std::string> names;
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			static_cast<std::vector<std::string> *>(param)->push_back(
				zoz_source_get_name(zoz_sceneitem_get_source(item)));
			return true;
		},
		&names);
	return names;
}

// Reads the row texts straight from the widget, top to bottom, so comparisons check the order as
// well as the content.
QStringList ListRows(ZOZBasicSourceSelect &dialog)
{
	QStringList rows;
	for (int i = 0; i < dialog.ui->sourceList->count(); i++)
		rows.append(dialog.ui->sourceList->item(i)->text());
	return rows;
}

/* The first item of `scene` showing the source named `name` (borrowed), null when none does. */
zoz_sceneitem_t *FindItem(zoz_scene_t *scene, const char *name)
{
	struct Search {
		const char *name;
		zoz_sceneitem_t *found = nullptr;
	} search{name};
	// `search` lives on this stack frame, which is enough because the result is read as soon as
	// the enumeration returns. Returning true moves on to the next item and returning false stops,
	// so a later item with the same name cannot overwrite `found`.
	zoz_scene_enum_items(
		scene,
		[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
			auto *s = static_cast<Search *>(param);
			if (strcmp(zoz_source_get_name(zoz_sceneitem_get_source(item)), s->name) != 0)
				return true;
			s->found = item;
			return false;
		},
		&search);
	return search.found;
}

// Looks the source up by name and hands the result to a temporary ZOZSource that ends with the
// statement, so the check leaves no reference behind that could keep a removed source alive.
bool Exists(const char *name)
{
	return ZOZSource::Adopt(zoz_get_source_by_name(name)).Get() != nullptr;
}

} // namespace

class SourceDialogsTest : public SourcesTest {};

TEST_F(SourceDialogsTest, ProposedAndDuplicateNamesAreFree)
{
	// With just the numbered name taken, the plain type name is still free and is proposed as it
	// stands.
	ZOZSource second = MakeSource("image_source", "image_source 2");
	{
		ZOZBasicSourceSelect dialog(*main, main.get(), "image_source");
		EXPECT_EQ(dialog.ui->sourceName->text(), "image_source");
	}
	// Now both "image_source" and "image_source 2" are taken, so the proposal has to skip to 3.
	// The first dialog went out of scope before this source was made, and the new one works out
	// its proposal afresh. The whole text is expected to be selected, so that typing replaces it.
	ZOZSource first = MakeSource("image_source", "image_source");
	{
		ZOZBasicSourceSelect dialog(*main, main.get(), "image_source");
		EXPECT_EQ(dialog.ui->sourceName->text(), "image_source 3");
		EXPECT_EQ(dialog.ui->sourceName->selectedText(), "image_source 3");
	}

	ZOZSource cam = MakeSource("dshow_input", "Cam");
	// The returned string belongs to the caller and is freed with bfree, which is why it is
	// released before `name` is reused. Numbering starts at 2: with "Cam" taken the result is "Cam
	// 2", and once that exists too it is "Cam 3".
	char *name = MakeUniqueSourceName("Cam", "%s %d");
	EXPECT_STREQ(name, "Cam 2");
	bfree(name);
	ZOZSource cam2 = MakeSource("dshow_input", "Cam 2");
	name = MakeUniqueSourceName("Cam", "%s %d");
	EXPECT_STREQ(name, "Cam 3");
	bfree(name);
}

TEST_F(SourceDialogsTest, ExistingSourcesListedByType)
{
	ZOZSource shown = MakeSource("image_source", "shown");
	ZOZSource hidden = MakeSource("image_source", "hidden");
	// Of the three sources, the hidden one and the one of another type must both be missing from
	// the list, which leaves one row.
	zoz_source_set_hidden(hidden, true);
	ZOZSource other = MakeSource("color_source", "other");
	{
		ZOZBasicSourceSelect dialog(*main, main.get(), "image_source");
		EXPECT_EQ(ListRows(dialog), QStringList{"shown"});
		EXPECT_TRUE(dialog.ui->createNew->isChecked());

		/* a removal is matched ignoring case */
		ZOZSource lookalike = MakeSource("image_source", "SHOWN");
		// The handler is called by hand while both sources still exist, so the row "shown"
		// disappears without any source having been removed.
		dialog.SourceRemoved(lookalike);
		EXPECT_TRUE(ListRows(dialog).isEmpty());
	}

	/* scenes: every scene but the current one; only adding is possible, after a row is chosen */
	ZOZScene second = ZOZScene::Adopt(zoz_scene_create("Second"));
	dockstest::Settle();
	ZOZBasicSourceSelect scenes(*main, main.get(), "scene");
	EXPECT_EQ(ListRows(scenes), QStringList{"Second"});
	EXPECT_TRUE(scenes.ui->selectExisting->isChecked());
	EXPECT_FALSE(scenes.ui->createNew->isEnabled());
	EXPECT_FALSE(scenes.ui->sourceName->isEnabled());
	QPushButton *ok = scenes.ui->buttonBox->button(QDialogButtonBox::Ok);
	EXPECT_FALSE(ok->isEnabled());
	// No row is selected when the dialog opens, so this selection is what turns OK on.
	scenes.ui->sourceList->item(0)->setSelected(true);
	EXPECT_TRUE(ok->isEnabled());

	/* groups: those that are not groups of the current scene yet, hidden ones included */
	zoz_sceneitem_t *inScene = zoz_scene_add_group(scene, "InScene");
	ASSERT_NE(inScene, nullptr);
	// "Loose" is hidden and still has to be listed, unlike the hidden image source above.
	// "InScene" is left out because the current scene already contains it.
	ZOZSource loose = MakeSource("group", "Loose");
	zoz_source_set_hidden(loose, true);
	ZOZBasicSourceSelect groups(*main, main.get(), "group");
	EXPECT_EQ(ListRows(groups), QStringList{"Loose"});
}

TEST_F(SourceDialogsTest, RefusedAcceptsKeepTheDialogOpen)
{
	ZOZSource taken = MakeSource("image_source", "Taken");
	ZOZBasicSourceSelect dialog(*main, main.get(), "image_source");
	dockstest::BoxRecorder boxes;

	// No row has been chosen yet, so accepting does nothing and asks nothing. A QDialog that was
	// never accepted reports Rejected as its result, so this check proves that the dialog did not
	// accept itself.
	dialog.ui->selectExisting->setChecked(true);
	dialog.on_buttonBox_accepted();
	EXPECT_EQ(boxes.asked, 0);
	EXPECT_EQ(dialog.result(), QDialog::Rejected);

	dialog.ui->createNew->setChecked(true);
	// Two refusals in a row, first for an empty name and then for one in use. The texts are
	// compared as an ordered list, so each refusal must give its own message. The inner
	// parentheses below keep the commas of the braces from splitting the macro's arguments.
	dialog.ui->sourceName->setText("");
	dialog.on_buttonBox_accepted();
	dialog.ui->sourceName->setText("Taken");
	dialog.on_buttonBox_accepted();
	EXPECT_EQ(boxes.texts, (QStringList{QTStr("NoNameEntered.Text"), QTStr("NameExists.Text")}));
	EXPECT_EQ(dialog.result(), QDialog::Rejected);
	EXPECT_TRUE(Names(scene).empty());
	EXPECT_EQ(main->undo_s.undo_count(), 0u);

	/* a listed source that has gone meanwhile: nothing added, nothing recorded */
	ZOZSource gone = MakeSource("image_source", "Gone");
	// The row is added by calling the handler. After that the source is removed and the test's
	// reference dropped, so that the row can outlive its source.
	dialog.SourceAdded(gone);
	zoz_source_remove(gone);
	gone.reset();
	dockstest::Settle();
	dialog.ui->selectExisting->setChecked(true);
	// If the row had vanished with its source, indexOf would give -1 and no row would be current,
	// the case above that asks nothing. The third box therefore also shows that the stale row was
	// really chosen.
	dialog.ui->sourceList->setCurrentRow(int(ListRows(dialog).indexOf("Gone")));
	dialog.on_buttonBox_accepted();
	EXPECT_EQ(boxes.asked, 3);
	EXPECT_EQ(dialog.result(), QDialog::Rejected);
	EXPECT_EQ(main->undo_s.undo_count(), 0u);
}

TEST_F(SourceDialogsTest, CreatedSourceUndoesByIdentityAndRedoesTheSame)
{
	ZOZBasicSourceSelect dialog(*main, main.get(), "image_source");
	dialog.ui->sourceName->setText("Made");
	// Created invisible on purpose: visible items are the usual case, and redo has to bring this
	// state back as well.
	dialog.ui->sourceVisible->setChecked(false);
	dialog.on_buttonBox_accepted();
	ASSERT_EQ(dialog.result(), QDialog::Accepted);
	ASSERT_TRUE(dialog.createdSource);
	ASSERT_EQ(main->undo_s.undo_count(), 1u);
	zoz_sceneitem_t *item = FindItem(scene, "Made");
	ASSERT_NE(item, nullptr);
	EXPECT_FALSE(zoz_sceneitem_visible(item));
	int64_t itemId = zoz_sceneitem_get_id(item);

	/* another source takes the name the entry recorded; undo still removes the one it created */
	zoz_source_set_name(dialog.createdSource, "Renamed");
	ZOZSource namesake = MakeSource("image_source", "Made");
	// Drops the dialog's reference; while it is held, the source could outlive its removal and
	// still be found under "Renamed".
	dialog.createdSource.reset();

	ZOZScene second = ZOZScene::Adopt(zoz_scene_create("Second"));
	dockstest::Settle();
	// Makes another scene current, so that the undo below has to switch back by itself.
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(second)), true);

	main->undo_s.undo();
	dockstest::Settle();
	EXPECT_FALSE(Exists("Renamed"));
	EXPECT_TRUE(Exists("Made"));
	EXPECT_EQ(main->GetCurrentScene(), scene.Get()) << "undo returns to the scene of the addition";

	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(second)), true);
	// Frees the name "Made" again, so that redo can create its source under the recorded name.
	zoz_source_remove(namesake);
	namesake.reset();
	dockstest::Settle();
	main->undo_s.redo();
	EXPECT_EQ(main->GetCurrentScene(), scene.Get());
	item = FindItem(scene, "Made");
	ASSERT_NE(item, nullptr);
	EXPECT_FALSE(zoz_sceneitem_visible(item));
	// The item made by redo must carry the id of the first one, so that whatever recorded the item
	// by id still finds it.
	EXPECT_EQ(zoz_sceneitem_get_id(item), itemId);

	// A second undo checks that the entry also finds the source made by redo, not just the one it
	// was recorded for.
	main->undo_s.undo();
	dockstest::Settle();
	EXPECT_FALSE(Exists("Made"));
	EXPECT_TRUE(Names(scene).empty());
}

TEST_F(SourceDialogsTest, AddedExistingSourceUndoesItsOwnItem)
{
	ZOZSource shared = MakeSource("image_source", "Shared");
	ZOZBasicSourceSelect dialog(*main, main.get(), "image_source");
	// "Shared" is the one image source made here, so it is row 0. Choosing an existing source
	// leaves `createdSource` empty.
	dialog.ui->selectExisting->setChecked(true);
	dialog.ui->sourceList->setCurrentRow(0);
	dialog.on_buttonBox_accepted();
	ASSERT_EQ(dialog.result(), QDialog::Accepted);
	EXPECT_FALSE(dialog.createdSource);
	EXPECT_EQ(Names(scene), std::vector<std::string>{"Shared"});

	/* an unrelated item put on top afterwards survives the undo */
	AddItem("color_source", "OnTop");
	main->undo_s.undo();
	EXPECT_EQ(Names(scene), std::vector<std::string>{"OnTop"});
	EXPECT_TRUE(Exists("Shared")) << "adding an existing source is undone by removing the item only";
	// Redo adds the item after "OnTop" and does not restore its earlier place: the order goes from
	// Shared, OnTop to OnTop, Shared.
	main->undo_s.redo();
	EXPECT_EQ(Names(scene), (std::vector<std::string>{"OnTop", "Shared"}));
}

TEST_F(SourceDialogsTest, ProgrammaticCreationKeepsItsAddressAndSize)
{
	ZOZBasicSourceCreate first(*main, "tavix_kit_alert");
	ASSERT_TRUE(first.exec("https://overlay.example/alert", 800, 600));
	EXPECT_EQ(first.Name(), "tavix_kit_alert");
	// This second object is not executed; it shows that the constructor already picks a free name,
	// here because the first call created "tavix_kit_alert".
	ZOZBasicSourceCreate second(*main, "tavix_kit_alert");
	EXPECT_EQ(second.Name(), "tavix_kit_alert 2");

	zoz_sceneitem_t *item = FindItem(scene, "tavix_kit_alert");
	ASSERT_NE(item, nullptr);
	EXPECT_TRUE(zoz_sceneitem_visible(item));
	int64_t itemId = zoz_sceneitem_get_id(item);
	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(first.createdSource));
	EXPECT_STREQ(zoz_data_get_string(settings, "url"), "https://overlay.example/alert");
	EXPECT_EQ(zoz_data_get_int(settings, "width"), 800);
	EXPECT_EQ(zoz_data_get_int(settings, "height"), 600);

	/* edits made later are not what redo brings back */
	zoz_data_set_int(settings, "width", 10);
	first.createdSource.reset();
	main->undo_s.undo();
	dockstest::Settle();
	EXPECT_FALSE(Exists("tavix_kit_alert"));
	main->undo_s.redo();
	ZOZSource again = ZOZSource::Adopt(zoz_get_source_by_name("tavix_kit_alert"));
	ASSERT_TRUE(again);
	ZOZData redone = ZOZData::Adopt(zoz_source_get_settings(again));
	EXPECT_EQ(zoz_data_get_int(redone, "width"), 800);
	item = FindItem(scene, "tavix_kit_alert");
	ASSERT_NE(item, nullptr);
	EXPECT_EQ(zoz_sceneitem_get_id(item), itemId);

	/* an unknown type creates and records nothing */
	size_t entries = main->undo_s.undo_count();
	ZOZBasicSourceCreate unknown(*main, "no_such_type");
	EXPECT_FALSE(unknown.exec("https://x", 1, 1));
	EXPECT_EQ(main->undo_s.undo_count(), entries);
}
