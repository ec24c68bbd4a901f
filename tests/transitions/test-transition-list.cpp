/* The transition list: defaults, widgets following the current transition, naming, removal, overrides, fade to black,
 * refused starts, saving and loading. */

#include "transitions-fixture.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace transitionstest;

// Drives the transition list through its widgets and slots and watches two things: which
// transition sits on channel 0 and which scene it shows. Normally the list's current transition is
// on the channel; a scene's override takes its place for one run and then gives it back. Tests
// that look at a run in progress use durations near twenty seconds and end it with
// `FinishTransition`. The later tests cover the override menu, which writes to the scene's private
// settings, and the saved form of the list.
TEST_F(TransitionsTest, DefaultsAndWidgetsFollowTheCurrentTransition)
{
	Ui_ZOZBasic *ui = main->Ui();
	ASSERT_EQ(ui->transitions->count(), 2);
	EXPECT_EQ(ui->transitions->itemText(0), "Fade");
	EXPECT_EQ(ui->transitions->itemText(1), "Cut");
	EXPECT_EQ(main->fadeTransition, Listed("Fade"));
	EXPECT_EQ(main->cutTransition, Listed("Cut"));
	EXPECT_EQ(main->transitions.size(), 2u);
	AddSwipe("Swipe");
	ASSERT_EQ(ui->transitions->count(), 3);

	// A cut takes no time, so its duration widgets are hidden. Of the three, only the added swipe
	// can be configured or removed.
	struct Case {
		const char *name;
		bool durationShown;
		bool configurable;
	} cases[] = {{"Cut", false, false}, {"Fade", true, false}, {"Swipe", true, true}};
	for (const Case &c : cases) {
		ui->transitions->setCurrentText(c.name);
		EXPECT_EQ(Channel0().Get(), Listed(c.name)) << c.name;
		// `isHidden` reports the widget's own state, so the check works whether or not the window
		// is on screen.
		EXPECT_EQ(!ui->transitionDuration->isHidden(), c.durationShown) << c.name;
		EXPECT_EQ(!ui->transitionDurationLabel->isHidden(), c.durationShown) << c.name;
		EXPECT_EQ(ui->transitionRemove->isEnabled(), c.configurable) << c.name;
		EXPECT_EQ(ui->transitionProps->isEnabled(), c.configurable) << c.name;
	}

	/* Swapping transitions keeps the programme on the scene it showed. */
	EXPECT_EQ(Shown().Get(), Source(0));
}

TEST_F(TransitionsTest, NamingProposalsAndRefusals)
{
	AddSwipe("Swipe");
	AddSwipe("Swipe (2)");

	{
		// One answer for each prompt: the empty name and the taken "Fade" each bring a message box
		// and another prompt, and "Third" is accepted.
		NameAnswerer answers({"", "Fade", "Third"});
		BoxRecorder boxes;
		Invoke("AddTransition", Q_ARG(const char *, "fake_swipe"));
		delete main->propertiesWindow;
		ASSERT_EQ(answers.proposals.size(), 3);
		// "Swipe" and "Swipe (2)" are taken, so the first free number is 3.
		EXPECT_EQ(answers.proposals[0], "Swipe (3)");
		EXPECT_EQ(boxes.titles, QStringList({QTStr("NoNameEntered.Title"), QTStr("NameExists.Title")}));
	}
	EXPECT_NE(Listed("Third"), nullptr);
	EXPECT_EQ(main->Ui()->transitions->currentText(), "Third");

	/* Confirming the unchanged name is refused too; cancelling changes nothing. */
	ZOZSource third(Listed("Third"));
	{
		// The transition's own present name counts as taken, so the first answer brings one box
		// and the second goes through.
		NameAnswerer answers({"Third", "Renamed"});
		BoxRecorder boxes;
		Invoke("RenameTransition", Q_ARG(ZOZSource, third));
		EXPECT_EQ(boxes.titles, QStringList({QTStr("NameExists.Title")}));
	}
	EXPECT_STREQ(zoz_source_get_name(third), "Renamed");
	EXPECT_GE(main->Ui()->transitions->findText("Renamed"), 0);
	{
		// The escape character makes the helper cancel the prompt.
		NameAnswerer answers({"\x1b"});
		Invoke("RenameTransition", Q_ARG(ZOZSource, third));
	}
	EXPECT_STREQ(zoz_source_get_name(third), "Renamed");
}

TEST_F(TransitionsTest, RemovingTakesItsQuickTransitionsAlong)
{
	AddSwipe("Swipe");
	zoz_source_t *swipe = Listed("Swipe");
	main->AddDefaultQuickTransitions();
	// Ids 10 and 11 lie clear of the defaults' 1 to 3, so the survivors can be told by id alone.
	main->quickTransitions.push_back(std::make_unique<ZOZBasic::QuickTransition>(swipe, 500, 10));
	main->quickTransitions.push_back(std::make_unique<ZOZBasic::QuickTransition>(swipe, 700, 11));
	ASSERT_EQ(main->quickTransitions.size(), 5u);

	// The remove button acts on the current entry, so the swipe has to be selected first.
	main->Ui()->transitions->setCurrentText("Swipe");
	{
		// Removal asks for confirmation exactly once.
		dockstest::BoxAnswerer yes(QTStr("Yes"));
		main->Ui()->transitionRemove->click();
		EXPECT_EQ(yes.asked, 1);
	}
	EXPECT_EQ(Listed("Swipe"), nullptr);

	EXPECT_EQ(main->Ui()->transitions->count(), 2);
	EXPECT_EQ(main->transitions.size(), 2u);
	ASSERT_EQ(main->quickTransitions.size(), 3u);
	for (const auto &qt : main->quickTransitions)
		EXPECT_LE(qt->id, 3);
	/* The current entry after the removal is on channel 0. */
	EXPECT_EQ(Channel0(), main->GetCurrentTransition());
}

TEST_F(TransitionsTest, SceneOverrideIsUsedOnceThenTheListTransitionReturns)
{
	AddSwipe("Swipe");
	main->Ui()->transitions->setCurrentText("Fade");
	main->Ui()->transitionDuration->setValue(20000);
	// Close to the list's duration but not equal to it, and long enough for the run to be seen in
	// progress.
	SetOverride(Source(1), "Swipe", 19950);

	main->TransitionToScene(ZOZSource(Source(1)));
	EXPECT_EQ(Channel0().Get(), Listed("Swipe"));
	// Set while a transition other than the list's is on the channel; the end of the run clears it
	// and unlocks the widgets.
	EXPECT_TRUE(main->overridingTransition);
	EXPECT_FALSE(main->Ui()->transitions->isEnabled());

	FinishTransition();
	EXPECT_EQ(Channel0().Get(), Listed("Fade"));
	EXPECT_FALSE(main->overridingTransition);
	EXPECT_TRUE(main->Ui()->transitions->isEnabled());
	EXPECT_EQ(Shown().Get(), Source(1));

	/* An override naming no listed transition is no override. */
	SetOverride(Source(2), "Gone", 19950);
	EXPECT_FALSE(main->GetOverrideTransition(ZOZSource(Source(2))));
	main->TransitionToScene(ZOZSource(Source(2)));
	EXPECT_EQ(Channel0().Get(), Listed("Fade"));
	EXPECT_FALSE(main->overridingTransition);
	// Ends the run so that nothing is under way at tear-down.
	FinishTransition();
}

TEST_F(TransitionsTest, RefusedStartUnlocksTheWidgetsAndUndoesTheOverride)
{
	AddSwipe("Swipe");
	main->Ui()->transitions->setCurrentText("Fade");
	main->Ui()->transitionDuration->setValue(20000);
	// This fade stays in progress through both cases below and is the reason their starts are
	// refused.
	main->TransitionToScene(ZOZSource(Source(1)));
	ASSERT_FALSE(main->Ui()->transitions->isEnabled());

	/* A second start while the fade runs is refused: no stop signal will come for it. */
	struct Case {
		const char *override;
	} cases[] = {{""}, {"Swipe"}};
	for (const Case &c : cases) {
		SetOverride(Source(2), c.override, 19950);
		// Locked by hand for each case, because a refused start unlocks the widgets and the second
		// case would otherwise pass without proving anything.
		main->EnableTransitionWidgets(false);
		main->TransitionToScene(ZOZSource(Source(2)));
		EXPECT_TRUE(main->Ui()->transitions->isEnabled()) << c.override;
		EXPECT_FALSE(main->overridingTransition) << c.override;
		EXPECT_EQ(Channel0().Get(), Listed("Fade")) << c.override;
	}
	FinishTransition();
	// The refused starts did not disturb the first run, which still arrives at its own scene.
	EXPECT_EQ(Shown().Get(), Source(1));
}

TEST_F(TransitionsTest, FadeToBlackTwiceBringsBackTheRememberedScene)
{
	main->Ui()->transitions->setCurrentText("Fade");
	main->TransitionToScene(ZOZSource(Source(1)), false, true, 20000, true);
	// The scene passed in is kept for the way back while the programme goes black.
	EXPECT_EQ(main->fadeToBlackScene.Get(), Source(1));
	FinishTransition();
	EXPECT_FALSE(Shown());

	main->TransitionToScene(ZOZSource(Source(2)), false, true, 20000, true);
	// The memory is emptied when the second fade starts. The scene passed this time, number 2, is
	// ignored and number 1 returns.
	EXPECT_FALSE(main->fadeToBlackScene);
	FinishTransition();
	EXPECT_EQ(Shown().Get(), Source(1));
}

TEST_F(TransitionsTest, SetCurrentSceneOutsideStudioMode)
{
	// With a cut, the programme can be read right after the call, with no run to wait for.
	main->Ui()->transitions->setCurrentText("Cut");
	main->SetCurrentScene(ZOZSource(Source(2)), true);
	EXPECT_EQ(main->GetCurrentSceneSource(), Source(2));
	EXPECT_EQ(main->Ui()->scenes->currentRow(), 2);
	EXPECT_EQ(Shown().Get(), Source(2));

	/* A scene that is not in the list changes nothing but still goes to the programme. */
	ZOZScene other = ZOZScene::Adopt(zoz_scene_create("Other"));
	main->SetCurrentScene(ZOZSource(zoz_scene_get_source(other)), true);
	EXPECT_EQ(main->GetCurrentSceneSource(), Source(2));
	EXPECT_EQ(Shown().Get(), zoz_scene_get_source(other));

	/* Not a scene: nothing. */
	main->TransitionToScene(ZOZSource(Listed("Fade")), true);
	EXPECT_EQ(Shown().Get(), zoz_scene_get_source(other));
	// Channel 0 still shows "Other", which belongs to this test alone; emptying it lets go of that
	// scene.
	zoz_set_output_source(0, nullptr);
}

TEST_F(TransitionsTest, OverrideMenuWritesTheCurrentScenesSettings)
{
	AddSwipe("Swipe");
	main->SetCurrentScene(ZOZSource(Source(1)), true);
	std::unique_ptr<QMenu> menu(main->CreateSceneTransitionOverrideMenu());
	QList<QAction *> actions = menu->actions();
	/* None, Fade, Cut, Swipe, separator, duration box. */
	ASSERT_EQ(actions.size(), 6);
	EXPECT_EQ(actions[0]->text(), QTStr("None"));
	EXPECT_TRUE(actions[0]->isChecked());
	// Position 3 is the swipe: "None" comes first and the transitions follow in list order.
	actions[3]->trigger();
	EXPECT_EQ(main->GetOverrideTransition(ZOZSource(Source(1))).Get(), Listed("Swipe"));

	auto *box = menu->findChild<QSpinBox *>();
	ASSERT_NE(box, nullptr);
	EXPECT_EQ(box->value(), 300);
	// Written to the scene as soon as the value changes, as the next check reads it from the
	// private settings.
	box->setValue(1250);
	zoz_data_t *data = zoz_source_get_private_settings(Source(1));
	EXPECT_EQ(zoz_data_get_int(data, "transition_duration"), 1250);
	// The settings came with a reference of their own, which is given back here.
	zoz_data_release(data);

	// Built anew so that the check mark has to come from the stored override and not from the
	// earlier click.
	menu.reset(main->CreateSceneTransitionOverrideMenu());
	EXPECT_TRUE(menu->actions()[3]->isChecked());
	menu->actions()[0]->trigger();
	EXPECT_FALSE(main->GetOverrideTransition(ZOZSource(Source(1))));
}

TEST_F(TransitionsTest, SaveAndLoadKeepUnavailableTypes)
{
	AddSwipe("Swipe");
	// One record of a type that exists and one of a type that does not. The second cannot be
	// listed, but its data has to survive until the next save.
	const char *json = R"({"array":[
		{"name":"Loaded","id":"fake_swipe","settings":{"a":1}},
		{"name":"Missing","id":"no_such_transition","settings":{"keep":"me"}}]})";
	zoz_data_t *data = zoz_data_create_from_json(json);
	zoz_data_array_t *array = zoz_data_get_array(data, "array");
	main->LoadTransitions(array, nullptr);
	zoz_data_array_release(array);
	zoz_data_release(data);

	EXPECT_NE(Listed("Loaded"), nullptr);
	EXPECT_EQ(Listed("Missing"), nullptr);
	// Loading adds to the list, so "Swipe" stays, and the loaded transition becomes the current
	// one.
	EXPECT_EQ(main->Ui()->transitions->currentText(), "Loaded");

	zoz_data_array_t *saved = main->SaveTransitions();
	zoz_data_t *wrap = zoz_data_create();
	zoz_data_set_array(wrap, "array", saved);
	QJsonArray entries = QJsonDocument::fromJson(zoz_data_get_json(wrap)).object()["array"].toArray();
	zoz_data_release(wrap);
	zoz_data_array_release(saved);

	// "Fade" and "Cut" are not saved. The three entries are the two configurable transitions in
	// list order, then the unavailable one with its settings unchanged.
	ASSERT_EQ(entries.size(), 3);
	EXPECT_EQ(entries[0].toObject()["name"].toString(), "Swipe");
	EXPECT_EQ(entries[1].toObject()["name"].toString(), "Loaded");
	EXPECT_EQ(entries[1].toObject()["settings"].toObject()["a"].toInt(), 1);
	EXPECT_EQ(entries[2].toObject()["id"].toString(), "no_such_transition");
	EXPECT_EQ(entries[2].toObject()["settings"].toObject()["keep"].toString(), "me");
}
