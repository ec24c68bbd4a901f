/* The filters window: lists that follow the engine, the Add menu, adding, renaming, removing and reordering with
 * undo, the filter's properties with one undo step per burst, and copy, paste, duplicate and reset. */

#include "dialogs-fixture.hpp"

#include "dialogs/ZOZBasicFilters.hpp"
#include "undo/undo_stack.hpp"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTest>

#include <set>

using namespace dialogstest;

namespace {

/* The filter names of one list, top first. */
QStringList Rows(QListWidget *list)
{
	QStringList names;
	for (int i = 0; i < list->count(); i++) {
		// Each row keeps its filter as a ZOZSource under Qt::UserRole, so the name comes from the
		// engine and not from the text the row shows.
		ZOZSource filter = list->item(i)->data(Qt::UserRole).value<ZOZSource>();
		names.append(QString::fromUtf8(zoz_source_get_name(filter)));
	}
	return names;
}

/* The source's filter names in chain order. */
QStringList Chain(zoz_source_t *source)
{
	QStringList names;
	// The callback is a plain function pointer, so the lambda captures nothing and reaches the
	// list through `param`. The order is the engine's own, with async and effect filters mixed.
	zoz_source_enum_filters(
		source,
		[](zoz_source_t *, zoz_source_t *filter, void *param) {
			static_cast<QStringList *>(param)->append(QString::fromUtf8(zoz_source_get_name(filter)));
		},
		&names);
	return names;
}

ZOZSource Filter(zoz_source_t *source, const char *name)
{
	// Adopt takes over the reference the lookup returns, so the filter stays alive as long as the
	// result does. Where a filter may be missing, test the result before using it, as is done for
	// the duplicated one.
	return ZOZSource::Adopt(zoz_source_get_filter_by_name(source, name));
}

std::set<std::string> MenuIds(QMenu *menu)
{
	// A null menu gives the empty set, just as a menu without actions would, so a caller that
	// cares about the difference has to test the pointer as well. The set also drops the order of
	// the actions.
	std::set<std::string> ids;
	if (menu)
		for (QAction *action : menu->actions())
			ids.insert(action->data().toString().toStdString());
	return ids;
}

} // namespace

class FiltersWindowTest : public DialogsTest {
protected:
	void RegisterTypes() override
	{
		// Keep this call: the tests below also use types such as test_counting_audio and
		// test_async_video, which the table does not define.
		DialogsTest::RegisterTypes();
		struct Extra {
			const char *id;
			uint32_t flags;
			enum zoz_source_type type;
		};
		// The last two are filters the Add menu has to leave out. Their ids start with "test_", so
		// they would pass the menu test's selection of known ids and make its comparison fail if
		// they were offered.
		static const Extra extras[] = {
			{"test_av_async", ZOZ_SOURCE_ASYNC_VIDEO | ZOZ_SOURCE_AUDIO, ZOZ_SOURCE_TYPE_INPUT},
			{"test_video_audio", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_AUDIO, ZOZ_SOURCE_TYPE_INPUT},
			{"test_audio_filter", ZOZ_SOURCE_AUDIO, ZOZ_SOURCE_TYPE_FILTER},
			{"test_async_filter", ZOZ_SOURCE_ASYNC_VIDEO, ZOZ_SOURCE_TYPE_FILTER},
			{"test_old_filter", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_DEPRECATED, ZOZ_SOURCE_TYPE_FILTER},
			{"test_off_filter", ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CAP_DISABLED, ZOZ_SOURCE_TYPE_FILTER},
		};
		for (const Extra &extra : extras) {
			zoz_source_info info = dockstest::StandInType(extra.id, extra.type, extra.flags);
			zoz_register_source(&info);
		}
	}

	ZOZBasicFilters *Open(zoz_source_t *source)
	{
		main->ShowFiltersWindow(source);
		auto *dialog = qobject_cast<ZOZBasicFilters *>(main->filtersWindow.data());
		// ASSERT_NE works only in functions that return void, so this only records the failure and
		// a null dialog is still returned. Each caller asserts on the result before using it.
		EXPECT_NE(dialog, nullptr);
		Settle();
		return dialog;
	}

	/* Adds a filter of `type` named `name` to `source` from outside the window. */
	ZOZSource AddFilterTo(zoz_source_t *source, const char *type, const char *name)
	{
		ZOZSource filter = MakeSource(type, name);
		zoz_source_filter_add(source, filter);
		// An open window learns of the new filter through the engine, so events are processed here
		// before a caller looks at the lists.
		Settle();
		return filter;
	}

	/* Waits until the filter's properties view has rows. */
	bool WaitForView(ZOZBasicFilters *dialog)
	{
		// Both the view and the widget inside it have to exist: the tests search that widget for
		// spin boxes right after this wait.
		return WaitFor([&]() { return dialog->View() && dialog->View()->widget(); });
	}
};

TEST_F(FiltersWindowTest, LayoutFollowsTheSourceKind)
{
	struct Case {
		const char *type;
		bool asyncShown;
		bool effectShown;
		const char *asyncTitle;
		bool previewShown;
	};
	// A source with audio but no async video still uses the async list, under the audio title:
	// test_video_audio shows both lists and a preview, test_counting_audio only the one list. A
	// null title means there is no label to check.
	const Case cases[] = {
		{"test_counting_audio", true, false, "Basic.Filters.AudioFilters", false},
		{"color_source", false, true, nullptr, true},
		{"test_av_async", true, true, "Basic.Filters.AsyncFilters", true},
		{"test_video_audio", true, true, "Basic.Filters.AudioFilters", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		ZOZSource source = MakeSource(c.type, c.type);
		ZOZBasicFilters *dialog = Open(source);
		ASSERT_NE(dialog, nullptr);
		// Visibility is asked of the list's parent, so hiding the list alone and leaving its
		// surroundings on screen would not pass.
		EXPECT_EQ(dialog->AsyncList()->parentWidget()->isVisible(), c.asyncShown);
		EXPECT_EQ(dialog->EffectList()->parentWidget()->isVisible(), c.effectShown);
		if (c.asyncTitle)
			EXPECT_EQ(dialog->findChild<QLabel *>("asyncLabel")->text(), QTStr(c.asyncTitle));
		EXPECT_EQ(dialog->Preview()->isVisible(), c.previewShown);
		EXPECT_FALSE(dialog->PropertiesFrame()->isVisible());
		dialog->close();
		Settle();
	}
}

TEST_F(FiltersWindowTest, AddMenuOffersTypesThatSuitTheList)
{
	struct Case {
		const char *type;
		bool async;
		std::set<std::string> offered;
	};
	const std::set<std::string> none;
	// The flags decide what is offered: test_av_async has audio and async video and gets both
	// groups, while test_video_audio is not async and gets the audio filters only. color_source
	// comes twice, once for each list, and has nothing to offer for the async one.
	const Case cases[] = {
		{"test_counting_audio", true, {"gain_filter", "test_audio_filter"}},
		{"test_async_video", true, {"async_delay_filter", "test_async_filter"}},
		{"test_av_async",
		 true,
		 {"gain_filter", "test_audio_filter", "async_delay_filter", "test_async_filter"}},
		{"test_video_audio", true, {"gain_filter", "test_audio_filter"}},
		{"color_source", true, none},
		{"color_source", false, {"color_filter", "test_video_filter"}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(testing::Message() << c.type << (c.async ? " async" : " effect"));
		ZOZSource source = MakeSource(c.type, c.type);
		ZOZBasicFilters *dialog = Open(source);
		ASSERT_NE(dialog, nullptr);
		// The test owns the menu that is built, and the unique_ptr also copes with the null
		// returned when no type fits.
		std::unique_ptr<QMenu> menu(dialog->BuildAddFilterMenu(c.async));
		std::set<std::string> ids = MenuIds(menu.get());
		/* Only the types this test knows of: other modules may register more. */
		std::set<std::string> known;
		for (const std::string &id : ids)
			if (id.rfind("test_", 0) == 0 || id == "gain_filter" || id == "color_filter" ||
			    id == "async_delay_filter")
				known.insert(id);
		EXPECT_EQ(known, c.offered);
		// When nothing suits the list there must be no menu at all, not an empty one. MenuIds
		// cannot tell the two apart, so the pointer is compared here.
		EXPECT_EQ(menu == nullptr, ids.empty());
		if (menu) {
			QStringList names;
			for (QAction *action : menu->actions())
				names.append(action->text());
			QStringList sorted = names;
			// The order is that of the UTF-8 bytes and not of a locale: "Z" sorts before "a", and
			// accented letters come after the ASCII ones.
			std::sort(sorted.begin(), sorted.end(),
				  [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });
			EXPECT_EQ(names, sorted);
		}
		// The menu goes before the dialog closes. If the dialog were its Qt parent and were
		// deleted first, the unique_ptr would delete the menu a second time.
		menu.reset();
		dialog->close();
		Settle();
	}
}

TEST_F(FiltersWindowTest, ColourCorrectionChangesPixelsAndABurstIsOneUndoStep)
{
	ZOZSource color = AddColorSource("Backdrop", 0xFFFFFFFF);
	ZOZBasicFilters *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	// The white source has to be on screen before anything is changed. Otherwise the later wait
	// for a dark pixel could be met by a frame in which the source was not drawn yet.
	ASSERT_TRUE(WaitForCentre(dialog->Preview(), [](const Pixel &p) { return p.r > 240 && p.g > 240; }));

	// The baseline for the whole test: adding the filter makes it steps + 1 and the burst of edits
	// steps + 2.
	size_t steps = main->undo_s.undo_count();
	/* The proposal is the type's display name; accepting it unchanged adds the filter under it. */
	QString display = QString::fromUtf8(zoz_source_get_display_name("color_filter"));
	// The answerer must exist before AddNewFilter is called, because that call asks for the name.
	dockstest::NameAnswerer answer({display});
	dialog->AddNewFilter("color_filter");
	Settle();
	EXPECT_EQ(answer.proposals, QStringList{display});
	ASSERT_EQ(Rows(dialog->EffectList()), QStringList{display});
	EXPECT_EQ(dialog->EffectList()->currentRow(), 0);
	EXPECT_EQ(main->undo_s.undo_count(), steps + 1);
	ASSERT_TRUE(WaitForView(dialog));
	Settle();
	EXPECT_TRUE(dialog->PropertiesFrame()->isVisible());

	ZOZSource filter = Filter(color, display.toUtf8().constData());
	// Taken after the view is up and before the first edit, so that the undo can be compared with
	// the complete settings and not just with the edited value.
	std::string before = SettingsJson(filter);

	/* A burst of edits: each shows at once, undo stays off while it lasts, one step when it ends. */
	QList<QDoubleSpinBox *> spins = dialog->View()->widget()->findChildren<QDoubleSpinBox *>();
	ASSERT_GE(spins.size(), 3);
	// The third spin box is taken to be brightness by its position alone. The check of the
	// "brightness" setting further down fails if the order of the properties changes.
	QDoubleSpinBox *brightness = spins[2];
	// No events are processed between the four values, so they all fall into one burst.
	for (double value : {-0.2, -0.4, -0.6, -0.8})
		brightness->setValue(value);
	EXPECT_FALSE(main->undo_s.is_recording());
	EXPECT_TRUE(WaitForCentre(dialog->Preview(), [](const Pixel &p) { return p.r < 128; }));
	// The step appears only some time after the last edit, so the count is polled. Recording has
	// to be on again by then.
	EXPECT_TRUE(WaitFor([&]() { return main->undo_s.undo_count() == steps + 2; }));
	EXPECT_TRUE(main->undo_s.is_recording());
	// Waits on after the burst has ended: a second step that arrives late would raise the count to
	// steps + 3.
	QTest::qWait(700);
	EXPECT_EQ(main->undo_s.undo_count(), steps + 2);
	ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(filter));
	EXPECT_DOUBLE_EQ(zoz_data_get_double(settings, "brightness"), -0.8);

	main->undo_s.undo();
	Settle();
	EXPECT_EQ(SettingsJson(filter), before);
	EXPECT_TRUE(WaitForCentre(dialog->Preview(), [](const Pixel &p) { return p.r > 240; }));

	/* Undoing the add takes the filter off again, also once the window has closed. */
	dialog->close();
	Settle();
	// The burst is already undone, so this undo reaches the step that added the filter.
	main->undo_s.undo();
	Settle();
	EXPECT_TRUE(Chain(color).isEmpty());
	main->undo_s.redo();
	Settle();
	EXPECT_EQ(Chain(color), QStringList{display});
}

TEST_F(FiltersWindowTest, ClosingMidBurstLeavesUndoWorking)
{
	ZOZSource color = AddColorSource("Backdrop", 0xFFFFFFFF);
	AddFilterTo(color, "color_filter", "Grade");
	ZOZBasicFilters *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	ASSERT_TRUE(WaitForView(dialog));
	Settle();
	QList<QDoubleSpinBox *> spins = dialog->View()->widget()->findChildren<QDoubleSpinBox *>();
	ASSERT_FALSE(spins.isEmpty());
	spins[0]->setValue(1.5);
	// This must come before any events are processed. It shows that the burst is still open when
	// the window closes, without which the last check would prove nothing.
	EXPECT_FALSE(main->undo_s.is_recording());
	dialog->close();
	Settle();
	// Had closing dropped the burst without turning recording back on, later actions in the main
	// window would leave no undo steps.
	EXPECT_TRUE(main->undo_s.is_recording());
}

TEST_F(FiltersWindowTest, ListsFollowTheEngine)
{
	ZOZSource source = MakeSource("test_av_async", "Camera");
	// The two kinds are added alternately, so the window has to split one chain, E1 A1 E2, into
	// two lists and keep the order within each.
	AddFilterTo(source, "color_filter", "E1");
	AddFilterTo(source, "async_delay_filter", "A1");
	AddFilterTo(source, "color_filter", "E2");
	ZOZBasicFilters *dialog = Open(source);
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(Rows(dialog->AsyncList()), QStringList{"A1"});
	EXPECT_EQ(Rows(dialog->EffectList()), (QStringList{"E1", "E2"}));
	// Only one list has a current row at a time. On opening it is the first async filter, and the
	// effect list has none until E3 arrives and is selected there.
	EXPECT_EQ(dialog->AsyncList()->currentRow(), 0);
	EXPECT_EQ(dialog->EffectList()->currentRow(), -1);

	ZOZSource added = AddFilterTo(source, "color_filter", "E3");
	EXPECT_EQ(Rows(dialog->EffectList()), (QStringList{"E1", "E2", "E3"}));
	EXPECT_EQ(dialog->EffectList()->currentRow(), 2);

	// E3 stays the current filter while it moves, so the current row goes from 2 to 0.
	zoz_source_filter_set_index(source, added, 0);
	Settle();
	EXPECT_EQ(Rows(dialog->EffectList()), (QStringList{"E3", "E1", "E2"}));
	EXPECT_EQ(dialog->EffectList()->currentRow(), 0);

	zoz_source_filter_remove(source, added);
	Settle();
	EXPECT_EQ(Rows(dialog->EffectList()), (QStringList{"E1", "E2"}));

	// A QPointer turns null when its object is destroyed, so the last wait shows that the window
	// was deleted and not merely hidden. `dialog` must not be used after that.
	QPointer<ZOZBasicFilters> guard(dialog);
	zoz_source_set_name(source, "Webcam");
	Settle();
	EXPECT_EQ(dialog->windowTitle(), QTStr("Basic.Filters.Title").arg("Webcam"));
	zoz_source_remove(source);
	EXPECT_TRUE(WaitFor([&]() { return guard.isNull(); }));
}

TEST_F(FiltersWindowTest, RemoveReorderAndRenameWithUndo)
{
	ZOZSource color = AddColorSource("Backdrop", 0xFFFFFFFF);
	AddFilterTo(color, "color_filter", "One");
	AddFilterTo(color, "color_filter", "Two");
	AddFilterTo(color, "color_filter", "Three");
	ZOZBasicFilters *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	QListWidget *list = dialog->EffectList();
	list->setFocus();
	size_t steps = main->undo_s.undo_count();

	/* Moving records no step; the chain and the rows follow and the moved filter stays current. */
	list->setCurrentRow(0);
	// "One" moves from row 0 to row 1. Rows and chain can be compared directly in this test
	// because every filter is an effect filter; an async one would be in the chain but not in this
	// list.
	dialog->findChild<QPushButton *>("moveEffectFilterDown")->click();
	Settle();
	EXPECT_EQ(Chain(color), (QStringList{"Two", "One", "Three"}));
	EXPECT_EQ(Rows(list), Chain(color));
	EXPECT_EQ(list->currentRow(), 1);
	EXPECT_EQ(main->undo_s.undo_count(), steps);

	/* Removing asks first: No keeps the filter, Yes removes it with one step. */
	{
		// Each answerer lives in a block of its own, so the one that says No is gone before the
		// one that says Yes is created.
		dockstest::BoxAnswerer no(QTStr("No"));
		dialog->findChild<QPushButton *>("removeEffectFilter")->click();
		Settle();
		EXPECT_EQ(no.asked, 1);
	}
	EXPECT_EQ(Chain(color).size(), 3);
	{
		dockstest::BoxAnswerer yes(QTStr("Yes"));
		dialog->findChild<QPushButton *>("removeEffectFilter")->click();
		Settle();
		EXPECT_EQ(yes.asked, 1);
	}
	EXPECT_EQ(Chain(color), (QStringList{"Two", "Three"}));
	EXPECT_EQ(Rows(list), Chain(color));
	ASSERT_EQ(main->undo_s.undo_count(), steps + 1);
	main->undo_s.undo();
	Settle();
	// Undo puts "One" back at the end of the chain, not in its old place between the others. Row 0
	// is therefore "Two", which the renames below rely on.
	EXPECT_EQ(Chain(color), (QStringList{"Two", "Three", "One"}));
	EXPECT_EQ(Rows(list), Chain(color));

	/* Renaming in place: a taken name is refused, a new one is one step. */
	struct Case {
		QString typed;
		QString expected;
		bool recorded;
	};
	// Typed names are trimmed: blanks alone count as no name, and " Two " is the name the filter
	// already has. The case that succeeds comes last, since the others expect row 0 to be "Two"
	// still.
	const Case cases[] = {
		{"Three", "Two", false},
		{"   ", "Two", false},
		{" Two ", "Two", false},
		{" Sharp ", "Sharp", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.typed.toStdString());
		size_t before = main->undo_s.undo_count();
		dockstest::BoxRecorder boxes;
		list->setCurrentRow(0);
		dialog->BeginFilterRename(list->currentItem(), false);
		// The rename opens a line edit inside the list, and Return commits it.
		auto *editor = list->findChild<QLineEdit *>();
		ASSERT_NE(editor, nullptr);
		editor->setText(c.typed);
		QTest::keyClick(editor, Qt::Key_Return);
		Settle();
		EXPECT_EQ(Rows(list).value(0), c.expected);
		EXPECT_EQ(main->undo_s.undo_count(), before + (c.recorded ? 1 : 0));
		// The editor takes the place of the row's widget while typing, so the row must have a
		// widget again afterwards, whether the name was taken or refused.
		EXPECT_NE(list->itemWidget(list->item(0)), nullptr);
	}
	main->undo_s.undo();
	Settle();
	EXPECT_EQ(Chain(color).value(0), "Two");
	main->undo_s.redo();
	Settle();
	EXPECT_EQ(Chain(color).value(0), "Sharp");
}

TEST_F(FiltersWindowTest, UndoOfAFilterWhoseSourceIsGoneDoesNothing)
{
	ZOZSource color = AddColorSource("Short-lived", 0xFFFFFFFF);
	ZOZBasicFilters *dialog = Open(color);
	ASSERT_NE(dialog, nullptr);
	dockstest::NameAnswerer answer({"Grade"});
	dialog->AddNewFilter("color_filter");
	Settle();
	ASSERT_EQ(Chain(color), QStringList{"Grade"});
	zoz_source_remove(color);
	Settle();
	// Drops the test's own reference. While it was held the source would still exist, and the undo
	// would not meet a missing one.
	color.reset();
	Settle();
	// The step that added "Grade" is still on the stack. There is no result left to compare, so
	// the test passes if undo and redo both return normally.
	main->undo_s.undo();
	main->undo_s.redo();
	Settle();
	SUCCEED();
}

TEST_F(FiltersWindowTest, CopyPasteDuplicateAndReset)
{
	ZOZSource first = AddColorSource("First", 0xFFFFFFFF);
	ZOZSource second = AddColorSource("Second", 0xFFFFFFFF);
	ZOZData graded = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_double(graded, "brightness", -0.5);
	ZOZSource grade = MakeSource("color_filter", "Grade", graded);
	zoz_source_filter_add(first, grade);
	AddFilterTo(second, "color_filter", "Existing");

	ZOZBasicFilters *dialog = Open(first);
	ASSERT_NE(dialog, nullptr);
	dialog->EffectList()->setFocus();
	Settle();
	dialog->CopyFilter();
	// The window leaves only a weak reference in the main window, so copying does not keep the
	// filter alive. Here `grade` does that.
	EXPECT_EQ(ZOZGetStrongRef(main->copiedFilter), grade);
	dialog->close();
	Settle();

	dialog = Open(second);
	ASSERT_NE(dialog, nullptr);
	ZOZDataArray before = ZOZDataArray::Adopt(zoz_source_backup_filters(second));
	size_t steps = main->undo_s.undo_count();
	dialog->PasteFilter();
	Settle();
	EXPECT_EQ(Chain(second), (QStringList{"Existing", "Grade"}));
	EXPECT_EQ(Rows(dialog->EffectList()), Chain(second));
	ZOZData pasted = ZOZData::Adopt(zoz_source_get_settings(Filter(second, "Grade")));
	/* Kept alive: the undo below takes this filter off and the redo restores one with its uuid, so for a while a
	 * detached filter and the restored one share it (as when something else still holds the old one). */
	ZOZSource pastedFilter = Filter(second, "Grade");
	EXPECT_DOUBLE_EQ(zoz_data_get_double(pasted, "brightness"), -0.5);
	ASSERT_EQ(main->undo_s.undo_count(), steps + 1);
	main->undo_s.undo();
	Settle();
	EXPECT_EQ(Chain(second), QStringList{"Existing"});
	EXPECT_EQ(Rows(dialog->EffectList()), Chain(second));
	main->undo_s.redo();
	Settle();
	EXPECT_EQ(Chain(second), (QStringList{"Existing", "Grade"}));

	/* Duplicate proposes a free name, keeps the enabled state and settings, and records no step. */
	ZOZSource existing = Filter(second, "Existing");
	zoz_source_set_enabled(existing, false);
	// This writes straight into the settings object the source hands out. Together with the
	// disabled state it gives the filter values that a newly made one would not have, so the copy
	// can be told from a fresh filter.
	zoz_data_set_double(ZOZData::Adopt(zoz_source_get_settings(existing)), "contrast", 0.25);
	steps = main->undo_s.undo_count();
	{
		// The first answer is a name already in use, so one box is shown and the question comes
		// again with the same proposal. The second answer is accepted.
		dockstest::NameAnswerer answer({"Existing", "Existing 2"});
		dockstest::BoxRecorder boxes;
		dialog->DuplicateFilter(dialog->EffectList()->item(0));
		Settle();
		EXPECT_EQ(answer.proposals, (QStringList{"Existing 2", "Existing 2"}));
		EXPECT_EQ(boxes.titles, QStringList{QTStr("NameExists.Title")});
	}
	ZOZSource copy = Filter(second, "Existing 2");
	ASSERT_TRUE(copy);
	EXPECT_FALSE(zoz_source_enabled(copy));
	EXPECT_DOUBLE_EQ(zoz_data_get_double(ZOZData::Adopt(zoz_source_get_settings(copy)), "contrast"), 0.25);
	EXPECT_EQ(main->undo_s.undo_count(), steps);

	/* Reset: No changes nothing; Yes clears the settings with one step that undo reverses. */
	dialog->EffectList()->setFocus();
	ASSERT_EQ(Rows(dialog->EffectList()), Chain(second));
	int gradeRow = (int)Rows(dialog->EffectList()).indexOf("Grade");
	dialog->EffectList()->setCurrentRow(gradeRow);
	Settle();
	ZOZSource target = dialog->FilterAt(gradeRow, false);
	// ResetFilters takes no filter and works on the current one, so this makes sure that the
	// settings compared below belong to the filter that gets reset.
	ASSERT_EQ(target, Filter(second, "Grade"));
	std::string values = SettingsJson(target);
	{
		dockstest::BoxAnswerer no(Caption("No"));
		dialog->ResetFilters();
	}
	EXPECT_EQ(SettingsJson(target), values);
	{
		dockstest::BoxAnswerer yes(Caption("Yes"));
		dialog->ResetFilters();
		EXPECT_EQ(yes.asked, 1);
	}
	Settle();
	// A reset removes the value rather than writing the default over it, so the check is that no
	// user value is left. `target` stays valid throughout because undo and redo change the
	// settings of the same filter.
	EXPECT_FALSE(zoz_data_has_user_value(ZOZData::Adopt(zoz_source_get_settings(target)), "brightness"));
	ASSERT_EQ(main->undo_s.undo_count(), steps + 1);
	main->undo_s.undo();
	Settle();
	EXPECT_DOUBLE_EQ(zoz_data_get_double(ZOZData::Adopt(zoz_source_get_settings(target)), "brightness"), -0.5);
	main->undo_s.redo();
	Settle();
	EXPECT_FALSE(zoz_data_has_user_value(ZOZData::Adopt(zoz_source_get_settings(target)), "brightness"));

	/* A copied filter that no longer exists pastes nothing. */
	main->copiedFilter = ZOZGetWeakRef(copy);
	zoz_source_filter_remove(second, copy);
	copy.reset();
	// Rows hold references to their filters too, so the weak reference expires only once the
	// window has dropped the row. That needs events to be processed, hence the wait.
	ASSERT_TRUE(WaitFor([&]() { return !ZOZGetStrongRef(main->copiedFilter); }));
	QStringList chain = Chain(second);
	steps = main->undo_s.undo_count();
	dialog->PasteFilter();
	Settle();
	EXPECT_EQ(Chain(second), chain);
	EXPECT_EQ(main->undo_s.undo_count(), steps);
	dialog->close();
	Settle();
}
