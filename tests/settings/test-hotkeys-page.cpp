/* The hotkeys page: key and mouse capture of the hotkey edit, the rows of one hotkey (add, remove, clear, revert),
 * duplicate marks, the text and key filters, saving into the engine and the profile, and a rebuild while edits are
 * pending. */

#include "test-frame-fixture.hpp"

#include "settings/ZOZHotkeyEdit.hpp"

#include <zoz-hotkey.h>
#include <util/dstr.h>

#include <QFormLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

using namespace settingsframetest;

namespace {

// The fields are filled by position, modifiers first, so the argument order has to match the
// struct.
constexpr zoz_key_combination_t Combo(uint32_t modifiers, zoz_key_t key)
{
	return {modifiers, key};
}

// Reads the bindings from the engine and not from the page, so a test can tell what a save really
// committed. One hotkey can have several bindings, and none gives an empty vector.
std::vector<zoz_key_combination_t> EngineBindings(zoz_hotkey_id id)
{
	struct Collect {
		zoz_hotkey_id id;
		std::vector<zoz_key_combination_t> found;
	} collect = {id, {}};
	// The callback is a plain function pointer, so the lambda can't capture anything; the wanted
	// id and the result travel through the data pointer.
	zoz_enum_hotkey_bindings(
		[](void *data, size_t, zoz_hotkey_binding_t *binding) {
			auto *c = static_cast<Collect *>(data);
			if (zoz_hotkey_binding_get_hotkey_id(binding) == c->id)
				c->found.push_back(zoz_hotkey_binding_get_key_combination(binding));
			// Returning true keeps the enumeration going. Stopping at the first match would lose
			// further bindings of the same hotkey.
			return true;
		},
		&collect);
	return collect.found;
}

// Fills the callback slot of a registration. The tests look at bindings and do not act on a hotkey
// being pressed.
void NoAction(void *, zoz_hotkey_id, zoz_hotkey_t *, bool) {}

/* The edit with its event handlers reachable, so events need no focused window. */
struct CaptureEdit : ZOZHotkeyEdit {
	using ZOZHotkeyEdit::keyPressEvent;
	using ZOZHotkeyEdit::mousePressEvent;
	using ZOZHotkeyEdit::ZOZHotkeyEdit;
};

// Hotkeys live in the engine and not in the dialog, so a test registers them first, builds the
// page with OpenPage() and then looks up the widgets by id. Registering while the page is open is
// a case of its own, because it rebuilds the page.
class HotkeysPageTest : public SettingsFrameTest {
protected:
	// Without the last argument the hotkey is loaded with zero bindings. The id is remembered so
	// that TearDown can unregister it.
	zoz_hotkey_id Register(const char *name, const char *description,
			       std::vector<zoz_key_combination_t> bindings = {})
	{
		zoz_hotkey_id id = zoz_hotkey_register_frontend(name, description, NoAction, nullptr);
		zoz_hotkey_load_bindings(id, bindings.data(), bindings.size());
		registered.push_back(id);
		return id;
	}

	void TearDown() override
	{
		// The dialog goes first because an open page reacts to hotkeys being unregistered, and
		// would otherwise rebuild itself while the loop below runs.
		dialog.reset();
		for (zoz_hotkey_id id : registered)
			zoz_hotkey_unregister(id);
		SettingsFrameTest::TearDown();
	}

	/* Opens the dialog and builds the hotkeys page at once. */
	void OpenPage()
	{
		Open();
		dialog->LoadHotkeySettings();
		ASSERT_TRUE(dialog->hotkeysLoaded);
	}

	// Look the widget up again after anything that rebuilds the page, since a pointer from before
	// may be stale. An id without a widget gives null, which the rebuild test uses to see that a
	// hotkey has disappeared.
	ZOZHotkeyWidget *WidgetOf(zoz_hotkey_id id)
	{
		for (auto &[frontend, widget] : dialog->hotkeys)
			if (widget && widget->id == id)
				return widget;
		return nullptr;
	}

	QFormLayout *Rows()
	{
		QLayoutItem *item = dialog->ui->hotkeyFormLayout->itemAt(0);
		return item && item->widget() ? qobject_cast<QFormLayout *>(item->widget()->layout()) : nullptr;
	}

	// A test that unregisters a hotkey itself must also take its id out of here, or TearDown would
	// unregister it a second time.
	std::vector<zoz_hotkey_id> registered;
};

} // namespace

TEST_F(HotkeysPageTest, EditCapturesCombinationsAndIgnoresWhatIsNoBinding)
{
	CaptureEdit edit(nullptr);
	// Keeps each reported combination, so the checks can count reports as well as look at the
	// latest one.
	std::vector<zoz_key_combination_t> reported;
	QObject::connect(&edit, &ZOZHotkeyEdit::KeyChanged, [&](zoz_key_combination_t c) { reported.push_back(c); });

	/* Control alone is a modifier-only combination (the platform reports the state before the press; the event
	 * adds the pressed modifier itself). */
	QKeyEvent ctrl(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
	edit.keyPressEvent(&ctrl);
	ASSERT_EQ(reported.size(), 1u);
	EXPECT_EQ(reported.back(), Combo(INTERACT_CONTROL_KEY, ZOZ_KEY_NONE));

	/* A held key reports once: the auto-repeats are dropped. */
	QKeyEvent f5(QEvent::KeyPress, Qt::Key_F5, Qt::ShiftModifier);
	// The last argument marks the event as an auto-repeat. Everything else equals f5, so the flag
	// alone can explain why the count stops at two: one report for Control and one for F5.
	QKeyEvent f5Repeat(QEvent::KeyPress, Qt::Key_F5, Qt::ShiftModifier, QString(), true);
	edit.keyPressEvent(&f5);
	edit.keyPressEvent(&f5Repeat);
	ASSERT_EQ(reported.size(), 2u);
	EXPECT_EQ(reported.back(), Combo(INTERACT_SHIFT_KEY, zoz_key_from_qt_key(Qt::Key_F5)));
	EXPECT_TRUE(edit.changed);

	/* Typing never edits the text: it shows the combination's name. */
	QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
	edit.keyPressEvent(&typed);
	EXPECT_NE(edit.text(), QStringLiteral("a"));
	struct dstr name = {0};
	// The expected text comes from the engine's own naming of the captured key, so the test does
	// not depend on how a key is spelled. The string is allocated and has to be freed afterwards.
	zoz_key_combination_to_str(edit.key, &name);
	EXPECT_EQ(edit.text(), QString::fromUtf8(name.array));
	dstr_free(&name);

	/* Mouse buttons: left and right are not captured; middle and the extra buttons are. */
	const struct {
		Qt::MouseButton button;
		int key; /* 0: not captured */
	} buttons[] = {
		{Qt::LeftButton, 0},   {Qt::RightButton, 0},     {Qt::MiddleButton, 435},
		{Qt::BackButton, 436}, {Qt::ForwardButton, 437}, {Qt::ExtraButton24, 459},
	};
	for (const auto &b : buttons) {
		SCOPED_TRACE(b.key);
		// Without this the left button round would still hold the A typed above and fail the
		// emptiness check. The reports are counted after the clearing, so a report caused by it
		// would not matter.
		edit.ClearKey();
		size_t before = reported.size();
		QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), b.button, b.button,
				  Qt::NoModifier);
		edit.mousePressEvent(&press);
		if (b.key) {
			ASSERT_EQ(reported.size(), before + 1);
			// Back and forward are Qt's extra buttons 1 and 2, so extra button n lands on 435 + n:
			// 436, 437, and 459 for number 24.
			EXPECT_EQ(edit.key, Combo(0, (zoz_key_t)b.key));
		} else {
			EXPECT_EQ(reported.size(), before);
			EXPECT_TRUE(zoz_key_combination_is_empty(edit.key));
		}
	}

	/* The saved combination comes back with ResetKey, which also clears the changed flag. */
	edit.ResetKey();
	// This edit was created without a saved combination, so resetting leads to an empty one,
	// although the last mouse button was still set.
	EXPECT_TRUE(zoz_key_combination_is_empty(edit.key));
	EXPECT_FALSE(edit.changed);
}

TEST_F(HotkeysPageTest, RowsOfAHotkeyFollowAddRemoveClearAndRevert)
{
	const zoz_key_combination_t f1 = Combo(INTERACT_CONTROL_KEY, zoz_key_from_qt_key(Qt::Key_F1));
	zoz_hotkey_id empty = Register("Test.Empty", "A hotkey without bindings");
	zoz_hotkey_id bound = Register("Test.Bound", "A bound hotkey", {f1});
	OpenPage();
	EXPECT_FALSE(dialog->hotkeysChanged);

	ZOZHotkeyWidget *none = WidgetOf(empty);
	ASSERT_NE(none, nullptr);
	// A hotkey without bindings still gets one blank row, so there is a place to enter a key.
	// Being the only row, it can't be removed.
	ASSERT_EQ(none->edits.size(), 1u);
	EXPECT_TRUE(zoz_key_combination_is_empty(none->edits[0]->key));
	EXPECT_FALSE(none->removeButtons[0]->isEnabled());
	EXPECT_FALSE(none->revertButtons[0]->isEnabled());

	/* Adding a row enables both remove buttons; removing back to one row disables the last one. */
	ZOZHotkeyWidget *widget = WidgetOf(bound);
	ASSERT_NE(widget, nullptr);
	ASSERT_EQ(widget->edits.size(), 1u);
	EXPECT_EQ(widget->edits[0]->key, f1);
	QPushButton *add = nullptr;
	// The button is recognised by its "class" property; if several match, the last one is used.
	for (QPushButton *b : widget->findChildren<QPushButton *>())
		if (b->property("class").toString() == "icon-plus")
			add = b;
	ASSERT_NE(add, nullptr);
	add->click();
	ASSERT_EQ(widget->edits.size(), 2u);
	EXPECT_TRUE(widget->removeButtons[0]->isEnabled());
	EXPECT_TRUE(widget->removeButtons[1]->isEnabled());
	EXPECT_FALSE(widget->Changed()) << "an added empty row is no change";
	widget->removeButtons[1]->click();
	ASSERT_EQ(widget->edits.size(), 1u);
	EXPECT_FALSE(widget->removeButtons[0]->isEnabled());
	EXPECT_FALSE(dialog->hotkeysChanged) << "removing a row without a saved binding changes nothing";

	/* Clear on the saved binding marks the page; revert brings it back and clears the mark again. */
	QPushButton *clear = nullptr;
	// Hidden buttons are passed over, so that a leftover from the row removed above is not picked.
	for (QPushButton *b : widget->findChildren<QPushButton *>())
		if (b->property("class").toString() == "icon-clear" && !b->isHidden())
			clear = b;
	ASSERT_NE(clear, nullptr);
	clear->click();
	EXPECT_TRUE(zoz_key_combination_is_empty(widget->edits[0]->key));
	EXPECT_FALSE(clear->isEnabled());
	// Clearing empties the current key but leaves the saved one alone. That difference is what
	// enables revert and marks the page.
	EXPECT_TRUE(widget->revertButtons[0]->isEnabled());
	EXPECT_TRUE(dialog->hotkeysChanged);
	EXPECT_TRUE(Button(QDialogButtonBox::Apply)->isEnabled());

	widget->revertButtons[0]->click();
	EXPECT_EQ(widget->edits[0]->key, f1);
	EXPECT_TRUE(clear->isEnabled());
	EXPECT_FALSE(widget->revertButtons[0]->isEnabled());
	// The mark follows the comparison with the saved binding and does not stick once set, so
	// returning to Ctrl+F1 leaves nothing to save.
	EXPECT_FALSE(dialog->hotkeysChanged);
}

TEST_F(HotkeysPageTest, DuplicatesAreMarkedExceptWithinAPair)
{
	const zoz_key_combination_t shared = Combo(0, zoz_key_from_qt_key(Qt::Key_F7));
	zoz_hotkey_id a = Register("Test.A", "First", {shared});
	zoz_hotkey_id b = Register("Test.B", "Second", {shared});
	// The third hotkey has a key of its own and shows that the marks are not simply set
	// everywhere.
	zoz_hotkey_id c = Register("Test.C", "Third", {Combo(0, zoz_key_from_qt_key(Qt::Key_F8))});
	zoz_hotkey_pair_id pair = zoz_hotkey_pair_register_frontend(
		"Test.PairOn", "Pair on", "Test.PairOff", "Pair off",
		[](void *, zoz_hotkey_pair_id, zoz_hotkey_t *, bool) { return false; },
		[](void *, zoz_hotkey_pair_id, zoz_hotkey_t *, bool) { return false; }, nullptr, nullptr);
	const zoz_key_combination_t pairKey = Combo(0, zoz_key_from_qt_key(Qt::Key_F9));
	OpenPage();

	// Registering a pair returns one pair id and no ids of its two hotkeys, so their widgets are
	// found by name.
	ZOZHotkeyWidget *pairOn = nullptr, *pairOff = nullptr;
	for (auto &[frontend, widget] : dialog->hotkeys) {
		if (widget && widget->name == "Test.PairOn")
			pairOn = widget;
		if (widget && widget->name == "Test.PairOff")
			pairOff = widget;
	}
	ASSERT_TRUE(pairOn && pairOff);
	// The pair gets its shared key while the page is open, whereas the first two hotkeys bring
	// theirs from the load, so the duplicate check is exercised both ways.
	pairOn->edits[0]->HandleNewKey(pairKey);
	pairOff->edits[0]->HandleNewKey(pairKey);

	EXPECT_TRUE(WidgetOf(a)->edits[0]->hasDuplicate);
	EXPECT_TRUE(WidgetOf(b)->edits[0]->hasDuplicate);
	EXPECT_FALSE(WidgetOf(c)->edits[0]->hasDuplicate);
	EXPECT_FALSE(pairOn->edits[0]->hasDuplicate);
	EXPECT_FALSE(pairOff->edits[0]->hasDuplicate);
	// Two halves of a pair may share a key. The star on the label and the link to the partner's
	// label show that they belong together.
	EXPECT_TRUE(pairOn->label->text().endsWith(" *"));
	EXPECT_EQ(pairOn->label->pairPartner, pairOff->label);

	/* Moving one away clears both marks. */
	WidgetOf(b)->edits[0]->HandleNewKey(Combo(INTERACT_ALT_KEY, zoz_key_from_qt_key(Qt::Key_F7)));
	// Alt+F7 and F7 are different combinations, so modifiers count. The first hotkey was not
	// edited itself, yet its mark must go too, so an edit has to refresh the other rows.
	EXPECT_FALSE(WidgetOf(a)->edits[0]->hasDuplicate);
	EXPECT_FALSE(WidgetOf(b)->edits[0]->hasDuplicate);

	dialog.reset();
	// The pair is not in the registered list, so TearDown would not remove it. The dialog is
	// closed before, for the same reason as there.
	zoz_hotkey_pair_unregister(pair);
}

TEST_F(HotkeysPageTest, FiltersByWholeDescriptionAndByCombination)
{
	const zoz_key_combination_t f2 = Combo(0, zoz_key_from_qt_key(Qt::Key_F2));
	// Ninety letters and a space push the word past the point where the label is cut, so finding
	// it proves that the filter uses the full description.
	std::string longText = std::string(90, 'x') + " needle-beyond-the-cut";
	zoz_hotkey_id longId = Register("Test.Long", longText.c_str(), {f2});
	zoz_hotkey_id other = Register("Test.Other", "Something Else");
	OpenPage();

	ZOZHotkeyLabel *longLabel = WidgetOf(longId)->label;
	ZOZHotkeyLabel *otherLabel = WidgetOf(other)->label;
	EXPECT_FALSE(longLabel->text().contains("needle")) << "the shown description is cut";

	// Both filters must match, and an empty one lets everything through. With "something" and F2
	// together both rows vanish: one has the key but not the text, the other the text but not the
	// key. The first case also shows that letter case is ignored.
	struct Case {
		const char *text;
		zoz_key_combination_t combination;
		bool longShown, otherShown;
	} cases[] = {
		{"NEEDLE-BEYOND", Combo(0, ZOZ_KEY_NONE), true, false},
		{"something", Combo(0, ZOZ_KEY_NONE), false, true},
		{"", f2, true, false},
		{"something", f2, false, false},
		{"", Combo(0, ZOZ_KEY_NONE), true, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.text);
		dialog->SearchHotkeys(QString::fromUtf8(c.text), c.combination);
		// isHidden tells whether the row itself was hidden; isVisible would also be false when a
		// parent is not on screen. Label and widget are checked separately because both make up
		// the row.
		EXPECT_EQ(!longLabel->isHidden(), c.longShown);
		EXPECT_EQ(!WidgetOf(longId)->isHidden(), c.longShown);
		EXPECT_EQ(!otherLabel->isHidden(), c.otherShown);
	}

	/* The reset button empties both filters and shows everything again. */
	dialog->ui->hotkeyFilterSearch->setText("something");
	// Setting the text is enough to run the filter; the test does not call SearchHotkeys here.
	EXPECT_TRUE(longLabel->isHidden());
	dialog->ui->hotkeyFilterReset->click();
	EXPECT_TRUE(dialog->ui->hotkeyFilterSearch->text().isEmpty());
	EXPECT_FALSE(longLabel->isHidden());
}

TEST_F(HotkeysPageTest, SaveCommitsToTheEngineAndWritesOnlyStudioHotkeys)
{
	const zoz_key_combination_t f3 = Combo(INTERACT_SHIFT_KEY, zoz_key_from_qt_key(Qt::Key_F3));
	const zoz_key_combination_t f4 = Combo(0, zoz_key_from_qt_key(Qt::Key_F4));
	// Both hotkeys start with the same binding, so a difference after the save comes from the edit
	// alone.
	zoz_hotkey_id changed = Register("Test.Changed", "Changed one", {f3});
	zoz_hotkey_id untouched = Register("Test.Untouched", "Untouched one", {f3});
	OpenPage();

	WidgetOf(changed)->edits[0]->HandleNewKey(f4);
	ASSERT_TRUE(dialog->hotkeysChanged);
	dialog->SaveHotkeySettings();

	std::vector<zoz_key_combination_t> bindings = EngineBindings(changed);
	ASSERT_EQ(bindings.size(), 1u);
	EXPECT_EQ(bindings[0], f4);
	// After the save the new key counts as the saved one, so the widget no longer differs from it.
	EXPECT_FALSE(WidgetOf(changed)->Changed());
	EXPECT_EQ(WidgetOf(changed)->edits[0]->key, f4) << "the engine's report of its own save is not a rebuild";

	const char *json = config_get_string(profile, "Hotkeys", "Test.Changed");
	ASSERT_NE(json, nullptr);
	zoz_data_t *data = zoz_data_create_from_json(json);
	ASSERT_NE(data, nullptr);
	// The profile keeps a hotkey as a JSON object with its combinations in a "bindings" array. The
	// array and the object are released separately.
	zoz_data_array_t *array = zoz_data_get_array(data, "bindings");
	ASSERT_NE(array, nullptr);
	EXPECT_EQ(zoz_data_array_count(array), 1u);
	zoz_data_array_release(array);
	zoz_data_release(data);
	// An unedited hotkey stays out of the profile, while its binding in the engine must survive
	// the save.
	EXPECT_FALSE(config_has_user_value(profile, "Hotkeys", "Test.Untouched"));
	EXPECT_EQ(EngineBindings(untouched).size(), 1u);
}

TEST_F(HotkeysPageTest, RebuildKeepsEditsThatWereNotSavedYet)
{
	const zoz_key_combination_t f5 = Combo(0, zoz_key_from_qt_key(Qt::Key_F5));
	const zoz_key_combination_t f6 = Combo(INTERACT_CONTROL_KEY, zoz_key_from_qt_key(Qt::Key_F6));
	zoz_hotkey_id edited = Register("Test.Edited", "Edited", {f5});
	OpenPage();
	WidgetOf(edited)->edits[0]->HandleNewKey(f6);
	ASSERT_TRUE(dialog->hotkeysChanged);

	/* Registering another hotkey while the page is open rebuilds it. */
	zoz_hotkey_id late = Register("Test.Late", "Registered while open");
	// The page picks up the new hotkey through the event loop, so pending events have to run
	// before the widgets are looked up again.
	QCoreApplication::processEvents();
	ZOZHotkeyWidget *rebuilt = WidgetOf(edited);
	ASSERT_NE(rebuilt, nullptr);
	ASSERT_NE(WidgetOf(late), nullptr) << "the new hotkey shows up";
	ASSERT_EQ(rebuilt->edits.size(), 1u);
	EXPECT_EQ(rebuilt->edits[0]->key, f6);
	// The rebuild has to carry two keys: the pending Ctrl+F6 as the shown one and F5 as the saved
	// one. If F6 became the saved key, the edit would look finished and would not be saved.
	EXPECT_EQ(rebuilt->edits[0]->savedKey, f5) << "revert still leads to the engine's binding";
	EXPECT_TRUE(rebuilt->revertButtons[0]->isEnabled());
	EXPECT_TRUE(dialog->hotkeysChanged);

	/* An unregistered hotkey disappears at once. */
	zoz_hotkey_unregister(late);
	// The late hotkey was registered last, so removing the last id takes out the right one.
	registered.pop_back();
	QCoreApplication::processEvents();
	EXPECT_EQ(WidgetOf(late), nullptr);
	// The second rebuild must keep the pending edit just as the first one did.
	EXPECT_EQ(WidgetOf(edited)->edits[0]->key, f6);
}
