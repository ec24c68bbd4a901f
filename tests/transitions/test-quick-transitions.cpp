/* Quick transitions: defaults, hotkeys, saving and loading, buttons and menus, triggering in studio mode. */

#include "transitions-fixture.hpp"

#include <zoz-hotkey.h>

#include <QBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSpinBox>

using namespace transitionstest;

/* The description of the hotkey `id`, or "" when it is not registered. */
static std::string HotkeyDescription(zoz_hotkey_id id)
{
	// Carries the wanted id into the callback and the text out of it. The lambda becomes a plain C
	// callback and cannot capture, so everything passes through the `data` pointer.
	struct Find {
		zoz_hotkey_id id;
		std::string description;
		bool found = false;
	} find{id, {}};
	zoz_enum_hotkeys(
		[](void *data, zoz_hotkey_id hotkeyId, zoz_hotkey_t *hotkey) {
			auto *f = static_cast<Find *>(data);
			if (hotkeyId == f->id) {
				f->description = zoz_hotkey_get_description(hotkey);
				f->found = true;
				// Returning false ends the enumeration at the match; true moves on to the next
				// hotkey.
				return false;
			}
			return true;
		},
		&find);
	return find.description;
}

/* The button texts of the transition controls column, in layout order. */
static QStringList ButtonTexts(ZOZBasic *main)
{
	QStringList texts;
	QLayout *layout = main->transitionControls->layout();
	for (int i = 0; i < layout->count(); i++) {
		// Spacers and nested layouts have no widget and give null here.
		QWidget *widget = layout->itemAt(i)->widget();
		// The "id" property tells quick transition buttons from the other widgets of the column,
		// such as the T-bar.
		if (widget && widget->property("id").isValid())
			texts.append(qobject_cast<QPushButton *>(widget)->text());
	}
	return texts;
}

/* The quick transitions in their saved form, as JSON. */
static QJsonArray Saved(ZOZBasic *main)
{
	zoz_data_array_t *array = main->SaveQuickTransitions();
	// The JSON text is produced from a data object, so the bare array is wrapped in one under the
	// key "array".
	zoz_data_t *wrap = zoz_data_create();
	zoz_data_set_array(wrap, "array", array);
	// Parsed into Qt values before the wrapper is released, so the result does not depend on the
	// saved data.
	QJsonArray result = QJsonDocument::fromJson(zoz_data_get_json(wrap)).object()["array"].toArray();
	zoz_data_release(wrap);
	zoz_data_array_release(array);
	return result;
}

TEST_F(TransitionsTest, DefaultsHaveHotkeysAndNames)
{
	// Starting at 4 shows that the ids come from this counter: the defaults get 4, 5 and 6, and 7
	// is left as the next one.
	main->nextQuickTransitionId = 4;
	main->AddDefaultQuickTransitions();
	ASSERT_EQ(main->quickTransitions.size(), 3u);

	QString fadeSuffix = QString(" (%1ms)").arg(300);
	// The two fades share one transition source and differ only in the flag. The cut stores 300 ms
	// like the others, but its text leaves the duration out.
	struct Case {
		int id;
		zoz_source_t *transition;
		bool black;
		QString text;
	} cases[] = {{4, main->cutTransition, false, "Cut"},
		     {5, main->fadeTransition, false, "Fade" + fadeSuffix},
		     {6, main->fadeTransition, true, QTStr("FadeToBlack") + fadeSuffix}};
	for (size_t i = 0; i < 3; i++) {
		const Case &c = cases[i];
		const auto &qt = main->quickTransitions[i];
		EXPECT_EQ(qt->id, c.id);
		EXPECT_EQ(qt->source.Get(), c.transition);
		EXPECT_EQ(qt->fadeToBlack, c.black);
		EXPECT_EQ(qt->duration, 300);
		EXPECT_EQ(qt->DisplayName(), c.text);
		/* Registered at once, so bindings can be set before the collection is reloaded. */
		ASSERT_NE(qt->hotkey, ZOZ_INVALID_HOTKEY_ID);
		// The description is the translated template with "%1" replaced by the display name, for
		// instance "Fade (300ms)".
		EXPECT_EQ(QString::fromStdString(HotkeyDescription(qt->hotkey)),
			  QTStr("QuickTransitions.HotkeyName").replace("%1", c.text));
	}
	EXPECT_EQ(main->nextQuickTransitionId, 7);

	QJsonArray saved = Saved(main.get());
	ASSERT_EQ(saved.size(), 3);
	// Saved under the name of its transition, not its display text; the flag alone marks it as the
	// fade to black.
	EXPECT_EQ(saved[2].toObject()["name"].toString(), "Fade");
	EXPECT_TRUE(saved[2].toObject()["fade_to_black"].toBool());
	EXPECT_EQ(saved[2].toObject()["id"].toInt(), 6);
	EXPECT_TRUE(saved[2].toObject()["hotkeys"].isArray());

	// The id is copied out first because the record holding it is gone after the removal.
	zoz_hotkey_id first = main->quickTransitions[0]->hotkey;
	main->RemoveAllQuickTransitions();
	EXPECT_TRUE(main->quickTransitions.empty());
	EXPECT_EQ(HotkeyDescription(first), "");
}

TEST_F(TransitionsTest, LoadingSkipsBadRecordsAndAdvancesTheNextId)
{
	// The first and last records are good. The second has the id 0 and the third names a
	// transition that is not listed, so both are dropped.
	const char *json = R"({"array":[
		{"name":"Fade","duration":700,"hotkeys":[],"id":2,"fade_to_black":false},
		{"name":"Fade","duration":700,"hotkeys":[],"id":0,"fade_to_black":false},
		{"name":"Nowhere","duration":700,"hotkeys":[],"id":5,"fade_to_black":false},
		{"name":"Cut","duration":300,"hotkeys":[],"id":7,"fade_to_black":true}]})";
	zoz_data_t *data = zoz_data_create_from_json(json);
	zoz_data_array_t *array = zoz_data_get_array(data, "array");
	// A value well above the loaded ids, to show that loading sets the counter anew: the highest
	// id kept is 7, so the next is 8, not 40 or 41.
	main->nextQuickTransitionId = 40;
	main->LoadQuickTransitions(array);
	zoz_data_array_release(array);
	zoz_data_release(data);

	ASSERT_EQ(main->quickTransitions.size(), 2u);
	EXPECT_EQ(main->quickTransitions[0]->id, 2);
	EXPECT_EQ(main->quickTransitions[0]->duration, 700);
	EXPECT_EQ(main->quickTransitions[1]->id, 7);
	EXPECT_TRUE(main->quickTransitions[1]->fadeToBlack);
	EXPECT_EQ(main->nextQuickTransitionId, 8);

	QJsonArray saved = Saved(main.get());
	// The dropped records are not written back either.
	ASSERT_EQ(saved.size(), 2);
	EXPECT_EQ(saved[1].toObject()["name"].toString(), "Cut");
	EXPECT_EQ(saved[1].toObject()["id"].toInt(), 7);
}

TEST_F(TransitionsTest, RenameFollowsEveryRecordWhileTheListGrows)
{
	AddSwipe("Swipe");
	zoz_source_t *swipe = Listed("Swipe");
	/* Enough records to move any contiguous storage several times over. */
	for (int i = 0; i < 40; i++) {
		// Durations run from 100 to 139, so each record has its own display name and a mixed-up
		// description would show. The vector holds pointers, so the records keep their addresses
		// while it grows.
		main->quickTransitions.push_back(std::make_unique<ZOZBasic::QuickTransition>(swipe, 100 + i, i + 1));
		// Registration is handed the record's address, which must stay valid as long as the hotkey
		// exists.
		main->RegisterQuickTransitionHotkey(main->quickTransitions.back().get());
	}
	// Shifts the remaining 39 entries down by one, so a record found by its former position would
	// be the wrong one.
	main->quickTransitions.erase(main->quickTransitions.begin());

	{
		NameAnswerer answers({"Wipe"});
		Invoke("RenameTransition", Q_ARG(ZOZSource, ZOZSource(swipe)));
	}
	for (const auto &qt : main->quickTransitions) {
		// The new name has to reach each remaining hotkey with that record's own duration,
		// starting with "Wipe (101ms)".
		EXPECT_EQ(QString::fromStdString(HotkeyDescription(qt->hotkey)),
			  QTStr("QuickTransitions.HotkeyName").replace("%1", QString("Wipe (%1ms)").arg(qt->duration)));
	}
}

// Starts each test in studio mode with scene "A" on program, "B" as the preview, and the default
// quick transitions under the ids 1 (cut), 2 (fade) and 3 (fade to black).
class QuickButtonsTest : public TransitionsTest {
protected:
	void SetUp() override
	{
		TransitionsTest::SetUp();
		main->AddDefaultQuickTransitions();
		// The scene that is current when studio mode starts becomes the program; the call after
		// the switch changes the preview.
		main->SetCurrentScene(ZOZSource(Source(0)), true);
		main->SetPreviewProgramMode(true);
		main->SetCurrentScene(ZOZSource(Source(1)), false);
	}
};

TEST_F(QuickButtonsTest, ButtonsSitBetweenTheRowsAndTheTBar)
{
	QString fadeSuffix = QString(" (%1ms)").arg(300);
	EXPECT_EQ(ButtonTexts(main.get()),
		  QStringList({"Cut", "Fade" + fadeSuffix, QTStr("FadeToBlack") + fadeSuffix}));
	QLayout *layout = main->transitionControls->layout();
	// Three rows take the positions 0 to 2 and the buttons 3 to 5, which leaves 6 for the T-bar. A
	// fourth button takes position 6 and pushes the T-bar to 7.
	EXPECT_EQ(layout->indexOf(main->quickTransitions[0]->button), 3);
	EXPECT_EQ(layout->indexOf(main->tBar), 6);

	/* The add menu: fade to black first, then every listed transition, with the box's value as duration. */
	std::unique_ptr<QMenu> menu(main->CreateQuickTransitionMenu(nullptr, nullptr));
	QList<QAction *> actions = menu->actions();
	ASSERT_GE(actions.size(), 3);
	EXPECT_EQ(actions[0]->text(), QTStr("FadeToBlack"));
	EXPECT_EQ(actions[1]->text(), "Fade");
	EXPECT_EQ(actions[2]->text(), "Cut");
	// Set after the menu was built, so the entry has to read the box when it is triggered.
	menu->findChild<QSpinBox *>()->setValue(1500);
	actions[1]->trigger();
	ASSERT_EQ(main->quickTransitions.size(), 4u);
	// The defaults hold 1 to 3, so the new record gets 4.
	EXPECT_EQ(main->quickTransitions[3]->id, 4);
	EXPECT_EQ(main->quickTransitions[3]->duration, 1500);
	EXPECT_NE(main->quickTransitions[3]->hotkey, ZOZ_INVALID_HOTKEY_ID);
	EXPECT_EQ(layout->indexOf(main->quickTransitions[3]->button), 6);
	EXPECT_EQ(layout->indexOf(main->tBar), 7);

	/* A duration change shows at once on the button; the hotkey keeps its description. */
	ZOZBasic::QuickTransition *fade = main->quickTransitions[1].get();
	std::string description = HotkeyDescription(fade->hotkey);
	// The value acts without any confirmation, and both record and button must follow.
	fade->button->ButtonMenu()->findChild<QSpinBox *>()->setValue(800);
	EXPECT_EQ(fade->duration, 800);
	EXPECT_EQ(fade->button->text(), QString("Fade (%1ms)").arg(800));
	EXPECT_EQ(HotkeyDescription(fade->hotkey), description);

	/* Remove from the button's menu. */
	QPointer<MenuButton> button = fade->button;
	zoz_hotkey_id hotkey = fade->hotkey;
	button->ButtonMenu()->actions()[0]->trigger();
	EXPECT_EQ(main->quickTransitions.size(), 3u);
	EXPECT_EQ(HotkeyDescription(hotkey), "");
	// The button is deleted later, since its own menu is still handling the action. No event loop
	// runs here, so the pending deletion is delivered by hand.
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	EXPECT_TRUE(button.isNull());
}

TEST_F(QuickButtonsTest, TriggerUsesItsOwnTransitionAndDuration)
{
	AddSwipe("Swipe");
	main->Ui()->transitions->setCurrentText("Fade");
	// Present only to be ignored: a quick transition brings its own transition and duration.
	SetOverride(Source(1), "Swipe", 400);
	main->quickTransitions.push_back(std::make_unique<ZOZBasic::QuickTransition>(main->cutTransition, 20000, 50));
	// Twenty seconds keep the fade running until `FinishTransition` ends it.
	main->quickTransitions[1]->duration = 20000;

	Invoke("TriggerQuickTransition", Q_ARG(int, 2)); /* the fade: the scene's override does not apply */
	EXPECT_EQ(Channel0().Get(), Listed("Fade"));
	// The quick fade is the very transition the list has selected, so nothing had to be put over
	// it.
	EXPECT_FALSE(main->overridingTransition);
	FinishTransition();
	EXPECT_STREQ(zoz_source_get_name(Shown()), "B");

	main->SetCurrentScene(ZOZSource(Source(2)), false);
	Invoke("TriggerQuickTransition", Q_ARG(int, 50)); /* the cut, put over the list's fade until it has stopped */
	// The override ends only once the cut's stop has been handled, so this has to be waited for.
	ASSERT_TRUE(WaitFor([&]() { return !main->overridingTransition; }));
	EXPECT_EQ(Channel0().Get(), Listed("Fade"));
	EXPECT_STREQ(zoz_source_get_name(Shown()), "C");

	/* Unknown ids and studio mode off do nothing. */
	Invoke("TriggerQuickTransition", Q_ARG(int, 999));
	main->SetPreviewProgramMode(false);
	// Taken after leaving studio mode, because leaving already changes what the programme shows.
	ZOZSource shown = Shown();
	Invoke("TriggerQuickTransition", Q_ARG(int, 1));
	EXPECT_EQ(Shown(), shown);
	// A time of zero means that no transition was started.
	EXPECT_EQ(zoz_transition_get_time(Channel0()), 0.0f);
}

TEST_F(QuickButtonsTest, FadeToBlackTwiceFromTheButton)
{
	main->quickTransitions[2]->duration = 20000;
	main->quickTransitions[2]->button->click();
	/* The scene remembered is what went to program: with scene duplication, a copy named like the preview. */
	ASSERT_TRUE(main->fadeToBlackScene);
	EXPECT_STREQ(zoz_source_get_name(main->fadeToBlackScene), "B");
	FinishTransition();
	// An empty programme is the black state.
	EXPECT_FALSE(Shown());

	// "C" becomes the preview while the programme is black, yet the second click must bring back
	// the remembered "B".
	main->SetCurrentScene(ZOZSource(Source(2)), false);
	main->quickTransitions[2]->button->click();
	FinishTransition();
	ZOZSource shown = Shown();
	ASSERT_TRUE(shown);
	EXPECT_STREQ(zoz_source_get_name(shown), "B");
}

TEST_F(QuickButtonsTest, LeavingStudioModeDropsTheButtons)
{
	main->SetPreviewProgramMode(false);
	// The records outlive their buttons, which is why entering studio mode again can build three
	// new ones.
	for (const auto &qt : main->quickTransitions)
		EXPECT_FALSE(qt->button);
	main->SetPreviewProgramMode(true);
	EXPECT_EQ(ButtonTexts(main.get()).size(), 3);
}
