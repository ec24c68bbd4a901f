/* The source context menu by source flags, and the add-source menu. */

#include "sources-fixture.hpp"

#include "components/ColorSelect.hpp"
#include "dialogs/ZOZBasicSourceSelect.hpp"
#include "ui_ZOZBasicSourceSelect.h"
#include "tavix/state/SignalDispatcher.hpp"

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QWidgetAction>

#include <memory>

using namespace sourcestest;

namespace {

/* Texts of the menu's entries (submenus by title), separators left out. */
QStringList EntryTexts(QMenu *menu)
{
	QStringList texts;
	for (QAction *action : menu->actions()) {
		if (!action->isSeparator())
			texts << action->text();
	}
	return texts;
}

// The key is a locale key, compared in its translated form, and the first match wins. The result
// is nullptr when no entry carries that text, so a chained call on it needs an entry that is known
// to exist.
QAction *FindEntry(QMenu *menu, const char *key)
{
	for (QAction *action : menu->actions()) {
		if (action->text() == QTStr(key))
			return action;
	}
	return nullptr;
}

// One row of the flags table. The type doubles as the new item's name, and both lists hold locale
// keys; an entry named in neither list is left unchecked.
struct FlagsCase {
	const char *type;
	std::vector<const char *> present;
	std::vector<const char *> absent;
};

} // namespace

TEST_F(SourcesTest, ContextMenuEntriesFollowSourceFlags)
{
	const FlagsCase cases[] = {
		{"color_source",
		 {"ChangeBG", "ScaleFiltering", "BlendingMode", "BlendingMethod", "SourceProjector", "SourceWindow",
		  "Screenshot.Source", "ResizeOutputSizeOfSource", "Filters", "Properties"},
		 {"HideMixer", "Deinterlacing", "Interact"}},
		{"wasapi_input_capture",
		 {"HideMixer", "Filters", "Properties"},
		 {"ScaleFiltering", "BlendingMode", "Deinterlacing", "SourceProjector", "ResizeOutputSizeOfSource",
		  "Screenshot.Source", "Interact"}},
		{"test_async_video", {"Deinterlacing", "ScaleFiltering"}, {"HideMixer", "Interact"}},
		{"browser_source", {"Interact", "ScaleFiltering"}, {"HideMixer", "Deinterlacing"}},
	};
	for (const FlagsCase &c : cases) {
		SCOPED_TRACE(c.type);
		zoz_sceneitem_t *item = AddItem(c.type, c.type);
		ASSERT_NE(item, nullptr);
		SelectRows({item});
		// The menu is built for a row number, not for an item, so the row is first shown to hold
		// the new item. Otherwise the expectations could be tested against the menu of an item
		// added in an earlier pass.
		int row = main->GetTopSelectedSourceItem();
		ASSERT_GE(row, 0);
		ASSERT_EQ(ui()->sources->Get(row), item);

		// The caller owns the returned menu, so each pass deletes its own at the end of the loop
		// body.
		std::unique_ptr<QMenu> menu(main->BuildSourcePopupMenu(row, false));
		QStringList texts = EntryTexts(menu.get());
		for (const char *key : c.present)
			EXPECT_TRUE(texts.contains(QTStr(key))) << key;
		for (const char *key : c.absent)
			EXPECT_FALSE(texts.contains(QTStr(key))) << key;
		// The transform submenu is checked in both directions: it must be there when the engine
		// reports the video flag for the source and missing when it does not, so the table need
		// not list it.
		EXPECT_EQ(texts.contains(ui()->transformMenu->title()),
			  (zoz_source_get_output_flags(zoz_sceneitem_get_source(item)) & ZOZ_SOURCE_VIDEO) != 0);
	}
}

TEST_F(SourcesTest, ContextMenuWithoutRowOffersOnlyAddingGroupingAndClipboard)
{
	std::unique_ptr<QMenu> menu(main->BuildSourcePopupMenu(-1, false));
	QStringList texts = EntryTexts(menu.get());
	// Comparing whole lists fixes the order too and fails on an additional entry, which single
	// lookups by text would let through.
	QStringList expected = {QTStr("Add"),
				ui()->actionCopySource->text(),
				ui()->actionPasteRef->text(),
				ui()->actionPasteDup->text(),
				ui()->actionCopyFilters->text(),
				ui()->actionPasteFilters->text()};
	EXPECT_EQ(texts, expected);
}

TEST_F(SourcesTest, ContextMenuMarksCurrentValuesAndDisablesSmallResizeAndUnconfigurable)
{
	zoz_sceneitem_t *item = AddItem("custom_thing", "Tiny");
	zoz_sceneitem_set_blending_mode(item, ZOZ_BLEND_SCREEN);
	zoz_sceneitem_set_scale_filter(item, ZOZ_SCALE_LANCZOS);
	ZOZData priv = ZOZData::Adopt(zoz_sceneitem_get_private_settings(item));
	// The stored value is the button number plus one: 4 stands for preset3, which the loop below
	// expects to be the one with the thick border. The values below 2 have other uses, as the
	// colour tests show: 0 for no tag, 1 for a custom colour.
	zoz_data_set_int(priv, "color-preset", 4); /* preset 3 */
	SelectRows({item});
	// The blending mode, filter and preset are set before this call because the expectations read
	// the marks from the menu as it was built.
	std::unique_ptr<QMenu> menu(main->BuildSourcePopupMenu(main->GetTopSelectedSourceItem(), false));

	// Collects the texts of the checked actions in one submenu. An entry that is missing or has no
	// submenu gives an empty list as well, just like a submenu with nothing checked.
	auto checkedIn = [&](const char *submenu) {
		QAction *entry = FindEntry(menu.get(), submenu);
		QStringList checked;
		if (entry && entry->menu()) {
			for (QAction *action : entry->menu()->actions())
				if (action->isChecked())
					checked << action->text();
		}
		return checked;
	};
	EXPECT_EQ(checkedIn("BlendingMode"), QStringList{QTStr("BlendingMode.Screen")});
	EXPECT_EQ(checkedIn("ScaleFiltering"), QStringList{QTStr("ScaleFiltering.Lanczos")});
	// A preset marks none of the submenu's actions as checked; it shows up as the border of its
	// button, tested next.
	EXPECT_EQ(checkedIn("ChangeBG"), QStringList{});

	ASSERT_TRUE(main->colorSelect);
	for (int n = 1; n <= 8; n++) {
		QPushButton *button = main->colorSelect->findChild<QPushButton *>(QStringLiteral("preset%1").arg(n));
		ASSERT_NE(button, nullptr);
		EXPECT_EQ(button->property("bgColor").toInt(), n);
		// Only n = 3 may carry the 2px border; the other seven buttons must not have it.
		EXPECT_EQ(button->styleSheet().contains("2px solid black"), n == 3) << n;
	}

	/* the stand-in type has no size and no properties */
	EXPECT_FALSE(FindEntry(menu.get(), "ResizeOutputSizeOfSource")->isEnabled());
	EXPECT_FALSE(FindEntry(menu.get(), "Properties")->isEnabled());

	/* choosing an entry sets the value on the current item */
	QAction *additive = nullptr;
	for (QAction *action : FindEntry(menu.get(), "BlendingMode")->menu()->actions())
		if (action->text() == QTStr("BlendingMode.Additive"))
			additive = action;
	ASSERT_NE(additive, nullptr);
	// The trigger runs the connected slot before it returns, so the engine's value can be read on
	// the next line without waiting for events.
	additive->trigger();
	EXPECT_EQ(zoz_sceneitem_get_blending_mode(item), ZOZ_BLEND_ADDITIVE);

	/* the next build deletes the previous build's submenus */
	QPointer<QMenu> oldScale = main->scaleFilteringMenu;
	// The first menu is still owned by `menu` here, so the guarded pointer can only have become
	// null through this second build. Code that keeps a pointer to a submenu across builds must
	// therefore expect it to dangle or, with QPointer, to turn null.
	std::unique_ptr<QMenu> next(main->BuildSourcePopupMenu(-1, false));
	EXPECT_FALSE(oldScale);
}

TEST_F(SourcesTest, AddSourceMenuIsSortedAndSkipsDeprecatedAndDisabled)
{
	std::unique_ptr<QMenu> menu(main->CreateAddSourcePopupMenu());
	QList<QAction *> actions = menu->actions();
	// At least three actions means one type, the separator and the group entry, which makes the
	// index size - 2 valid.
	ASSERT_GE(actions.size(), 3);
	EXPECT_EQ(actions.last()->text(), QTStr("Group"));
	EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());

	QStringList types;
	// Leaves out the last two actions, the separator and the group entry. With 12 actions this
	// takes indexes 0 to 9.
	for (QAction *action : actions.mid(0, actions.size() - 2))
		types << action->text();
	QStringList sorted = types;
	// The sort has to be stable because names that differ only in case compare as equal: they keep
	// the menu's order in the copy, whereas an unstable sort could swap them and fail the
	// comparison for no reason.
	std::stable_sort(sorted.begin(), sorted.end(),
			 [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
	EXPECT_EQ(types, sorted);
	EXPECT_TRUE(types.contains(QTStr("Basic.Scene")));
	EXPECT_TRUE(types.contains(QStringLiteral("color_source")));
	for (const char *hidden : {"test_deprecated", "test_disabled"}) {
		EXPECT_FALSE(types.contains(QString::fromUtf8(hidden))) << hidden;
	}
}

// The steps build on each other and can't be reordered: the sign-in, the kit record and the mask
// item each stay in force for the menus built after them.
TEST_F(SourcesTest, ServiceTypesGoToTheFrameAfterFirstSignIn)
{
	// Builds a fresh menu on each call, since the offer depends on the state at that moment. The
	// second list holds the entries of the first action's submenu and is empty when that action
	// has none, as before a kit record exists.
	auto menuTexts = [&]() {
		std::unique_ptr<QMenu> menu(main->CreateAddSourcePopupMenu());
		QStringList texts = EntryTexts(menu.get());
		QStringList product;
		if (!menu->actions().isEmpty() && menu->actions().first()->menu())
			product = EntryTexts(menu->actions().first()->menu());
		return std::make_pair(texts, product);
	};
	const QString mask = QStringLiteral("qlor_vede_source");
	const QString alert = QStringLiteral("tavix_kit_alert");
	const QString ticker = QStringLiteral("tavix_kit_ticker");

	/* before the first sign-in the service's types are ordinary types */
	auto [before, beforeProduct] = menuTexts();
	EXPECT_TRUE(before.contains(mask) && before.contains(alert) && before.contains(ticker));
	EXPECT_FALSE(before.contains(QTStr("전자비서")));

	/* afterwards kit types without a record are not offered at all, the face mask stays */
	ServiceState::instance()->onFirstSignIn();
	auto [signedIn, noRecordProduct] = menuTexts();
	EXPECT_FALSE(signedIn.contains(QTStr("전자비서")));
	EXPECT_FALSE(signedIn.contains(alert) || signedIn.contains(ticker));
	EXPECT_TRUE(signedIn.contains(mask));

	/* a kit type with a record opens the menu in the service's submenu */
	ServiceState::instance()->setKitRecord(alert, std::make_shared<KitRecord>());
	auto [withKit, product] = menuTexts();
	EXPECT_EQ(withKit.first(), QTStr("전자비서"));
	EXPECT_EQ(product, QStringList{alert});
	EXPECT_TRUE(main->CreateAddSourcePopupMenu()->actions().at(1)->isSeparator());

	/* the face-mask type is offered only while no scene holds one at its top level */
	AddItem("qlor_vede_source", "Mask");
	auto [afterMask, unused] = menuTexts();
	EXPECT_FALSE(afterMask.contains(mask));

	/* choosing a service type hands it to the frame instead of opening the source dialog */
	QSignalSpy spy(SignalDispatcher::instance(), &SignalDispatcher::createTavixSource);
	main->AddSource("qlor_vede_source");
	ASSERT_EQ(spy.count(), 1);
	EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("qlor_vede_source"));
}

TEST_F(SourcesTest, AddSourceCreatesInCurrentSceneWithOneUndoEntry)
{
	std::string before = SceneJson(scene);
	size_t undoCount = main->undo_s.undo_count();
	// Queued before AddSource because that call is busy with a modal dialog; the timer fires in
	// the dialog's own event loop, fills in the name and accepts. Without it the dialog would wait
	// for a user.
	QTimer::singleShot(0, [&]() {
		auto *dialog = qobject_cast<ZOZBasicSourceSelect *>(QApplication::activeModalWidget());
		// A failed assertion inside the lambda leaves only the lambda, not the test.
		ASSERT_NE(dialog, nullptr);
		dialog->ui->sourceName->setText("Made Here");
		// Called by name through the meta-object, which runs the accept handler as a click on the
		// button would.
		QMetaObject::invokeMethod(dialog, "on_buttonBox_accepted");
	});
	main->AddSource("custom_thing");
	EXPECT_EQ(ItemNames(scene), std::vector<std::string>{"Made Here"});
	ASSERT_EQ(main->undo_s.undo_count(), undoCount + 1);
	// Taken before the undo, so that the redo can be compared with the state it has to bring back.
	std::string after = SceneJson(scene);
	main->undo_s.undo();
	EXPECT_EQ(WithoutIdCounter(SceneJson(scene)), WithoutIdCounter(before));
	main->undo_s.redo();
	EXPECT_EQ(WithoutIdCounter(SceneJson(scene)), WithoutIdCounter(after));
	/* the stand-in type is not configurable: no properties window */
	EXPECT_FALSE(main->propertiesWindow);
}
