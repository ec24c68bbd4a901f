/* Studio mode: program view geometry, entering and leaving, preview/program bookkeeping, swap and duplication, the
 * T-bar. */

#include "transitions-fixture.hpp"

#include <QBoxLayout>
#include <QPushButton>

using namespace transitionstest;

// Checks the layout arithmetic of the studio views with plain function calls, then drives studio
// mode itself through a fixture. `Enter` puts one scene on program and another in the preview; a
// click or the T-bar starts a transition, and the test compares the program scene, the preview
// scene and what channel 0 really shows. These can differ, since the programme may show a copy of
// the program scene. Runs last twenty seconds unless a test ends them, and loops over cases leave
// studio mode each time so that the next `Enter` starts afresh.
TEST(ProgramGeometry, FitsTheCanvasWithAMargin)
{
	// A margin of 10 is kept on each side. For 500x1000 that leaves 480x980: the width limits the
	// scale to 480 / 1920 = 0.25, the canvas becomes 270 high, and y is (980 - 270) / 2 + 10 =
	// 365. A view 20 wide has 20 - 2 * 10 = 0 left and does not fit.
	struct Case {
		int viewCX, viewCY;
		uint32_t cx, cy;
		bool fits;
		int x, y;
		float scale;
	} cases[] = {
		{1000, 500, 1920, 1080, true, 74, 10, 480.0f / 1080.0f},  /* wider than the canvas */
		{500, 1000, 1920, 1080, true, 10, 365, 480.0f / 1920.0f}, /* taller than the canvas */
		{1940, 1100, 1920, 1080, true, 10, 10, 1.0f},             /* exact fit */
		{20, 500, 1920, 1080, false, 0, 0, 0.0f},                 /* nothing left inside the margins */
		{15, 15, 1920, 1080, false, 0, 0, 0.0f},
		{1000, 500, 0, 1080, false, 0, 0, 0.0f}, /* no canvas */
	};
	for (const Case &c : cases) {
		// Start values that no fitting case expects, so an output left unwritten is noticed.
		int x = -1, y = -1;
		float scale = -1.0f;
		bool fits = ZOZBasic::ComputeProgramGeometry(c.viewCX, c.viewCY, c.cx, c.cy, x, y, scale);
		EXPECT_EQ(fits, c.fits) << c.viewCX << "x" << c.viewCY;
		// Without a fit only the return value counts; position and scale are not checked.
		if (!c.fits)
			continue;
		EXPECT_EQ(x, c.x) << c.viewCX << "x" << c.viewCY;
		EXPECT_EQ(y, c.y) << c.viewCX << "x" << c.viewCY;
		EXPECT_NEAR(scale, c.scale, 1e-5) << c.viewCX << "x" << c.viewCY;
	}
}

TEST(StudioViews, StackedWhereThatShowsTheCanvasLarger)
{
	const QSize controls(170, 100), canvas(1920, 1080);
	// In rough numbers for 444x484: side by side, the views share 444 - 170 = 274, or 137 of width
	// each. Stacked, they share 484 - 100 = 384, or 192 of height each, enough for a canvas about
	// 341 wide. At 1200x480 the same sum favours side by side.
	struct Case {
		const char *what;
		QSize area;
		bool stacked;
	} cases[] = {
		{"beside a laptop's docks", {444, 484}, true},
		{"a wide studio area", {1200, 480}, false},
		{"as wide as tall, room for both", {900, 900}, true},
		{"short and wide", {800, 300}, false},
		{"no area yet", {0, 0}, false},
	};
	for (const Case &c : cases)
		EXPECT_EQ(ZOZBasic::StudioViewsStacked(c.area, controls, canvas, 20, 28), c.stacked) << c.what;
	// A default QSize is -1 by -1, so this covers an invalid canvas as well as an empty one.
	EXPECT_FALSE(ZOZBasic::StudioViewsStacked({444, 484}, controls, {}, 20, 28)) << "no canvas";
}

class StudioModeTest : public TransitionsTest {
protected:
	void SetUp() override
	{
		TransitionsTest::SetUp();
		// The scene name labels depend on this setting, and `EnterAndLeave` reads them.
		config_set_bool(App()->GetUserConfig(), "BasicWindow", "StudioModeLabels", true);
		main->Ui()->transitions->setCurrentText("Fade");
		// Long enough for a started run to be still under way while locked widgets and the T-bar
		// are examined.
		main->Ui()->transitionDuration->setValue(20000);
	}

	// The member is a weak reference; the result is null once there is no program scene.
	ZOZSource Program() const { return ZOZGetStrongRef(main->programScene); }

	/* Enters studio mode with scene `program` on program and `preview` as the preview scene. */
	void Enter(int program, int preview)
	{
		// The order matters: the scene current at the switch goes to program, and the later call
		// replaces only the preview.
		main->SetCurrentScene(ZOZSource(Source(program)), true);
		main->SetPreviewProgramMode(true);
		main->SetCurrentScene(ZOZSource(Source(preview)), false);
	}

	/* The name of the scene the programme shows (a duplicate keeps the original's name). */
	std::string ShownName()
	{
		// The reference is held while the name is copied; an empty string means that nothing is
		// shown.
		ZOZSource shown = Shown();
		return shown ? zoz_source_get_name(shown) : "";
	}
};

TEST_F(StudioModeTest, EnterAndLeave)
{
	Enter(0, 1);
	ASSERT_TRUE(main->previewProgramMode);
	EXPECT_TRUE(main->studioModeActive);
	ASSERT_TRUE(main->programView);
	ASSERT_TRUE(main->transitionControls);
	ASSERT_TRUE(main->tBar);
	EXPECT_EQ(main->tBar->maximum(), 1023);
	// The T-bar must also be reachable by its object name, as a plain slider.
	EXPECT_EQ(main->findChild<QAbstractSlider *>("tBar"), main->tBar.data());
	EXPECT_GE(main->Ui()->previewLayout->indexOf(main->transitionControls), 0);
	EXPECT_EQ(Program().Get(), Source(0));
	EXPECT_EQ(main->GetCurrentSceneSource(), Source(1));
	EXPECT_EQ(ShownName(), "A");

	/* The labels name the preview and program scenes. */
	EXPECT_TRUE(main->Ui()->previewLabel->isVisibleTo(main.get()));
	EXPECT_EQ(main->Ui()->previewLabel->text(), QTStr("StudioMode.PreviewSceneName").replace("%1", "B"));
	EXPECT_EQ(main->programLabel->text(), QTStr("StudioMode.ProgramSceneName").replace("%1", "A"));

	/* The transition controls' icon-only buttons show an icon. */
	for (const char *name : {"transitionOptionsButton", "quickTransitionAddButton"}) {
		auto *button = main->transitionControls->findChild<QPushButton *>(name);
		ASSERT_NE(button, nullptr) << name;
		EXPECT_FALSE(button->icon().pixmap(16, 16).isNull()) << name;
	}

	/* Leaving puts the program scene back as the current scene and cuts to it. */
	main->SetPreviewProgramMode(false);
	// The studio widgets must read as gone right after the call, with no events processed in
	// between.
	EXPECT_FALSE(main->programView);
	EXPECT_FALSE(main->transitionControls);
	EXPECT_FALSE(main->programLabel);
	EXPECT_FALSE(main->tBar);
	EXPECT_FALSE(Program());
	EXPECT_FALSE(ZOZGetStrongRef(main->shownPreviewScene));
	EXPECT_EQ(main->GetCurrentSceneSource(), Source(0));
	// Compared by pointer: the programme shows the scene itself again and no longer a copy.
	EXPECT_EQ(Shown().Get(), Source(0));
	EXPECT_FALSE(main->Ui()->previewLabel->isVisibleTo(main.get()));
}

TEST_F(StudioModeTest, DuplicationModesPutACopyOrTheSceneOnProgram)
{
	struct Case {
		bool duplicate;
		bool editProperties;
		bool sameSource;
	} cases[] = {{true, false, false}, {true, true, false}, {false, false, true}};
	for (const Case &c : cases) {
		main->sceneDuplicationMode = c.duplicate;
		main->editPropertiesMode = c.editProperties;
		Enter(0, 1);
		Invoke("TransitionClicked");
		FinishTransition();
		ZOZSource shown = Shown();
		ASSERT_TRUE(shown);
		EXPECT_STREQ(zoz_source_get_name(shown), "B");
		// A copy has the same name as its scene, so only the pointer tells the two apart.
		EXPECT_EQ(shown.Get() == Source(1), c.sameSource) << c.duplicate << c.editProperties;
		// The bookkeeping names the original scene even while a copy is on air.
		EXPECT_EQ(Program().Get(), Source(1));
		main->SetPreviewProgramMode(false);
	}
}

TEST_F(StudioModeTest, SwapMakesTheFormerProgramThePreview)
{
	// With scene 0 on program and 1 in the preview, swapping leaves 0 in the preview; without it,
	// 1 stays there and is on program too.
	struct Case {
		bool swap;
		int preview, expectedPreview;
	} cases[] = {{true, 1, 0}, {false, 1, 1}};
	for (const Case &c : cases) {
		main->swapScenesMode = c.swap;
		Enter(0, c.preview);
		Invoke("TransitionClicked");
		EXPECT_FALSE(main->Ui()->transitions->isEnabled());
		FinishTransition();
		EXPECT_TRUE(main->Ui()->transitions->isEnabled());
		EXPECT_EQ(Program().Get(), Source(c.preview));
		EXPECT_EQ(main->GetCurrentSceneSource(), Source(c.expectedPreview)) << c.swap;
		// The scene to swap in is remembered for the length of one run.
		EXPECT_FALSE(ZOZGetStrongRef(main->swapScene));
		main->SetPreviewProgramMode(false);
	}
}

TEST_F(StudioModeTest, WithoutDuplicationTheProgramSceneIsNotSentAgain)
{
	main->sceneDuplicationMode = false;
	// The same scene on both sides, so the click has nothing new to send.
	Enter(0, 0);
	Invoke("TransitionClicked");
	/* Nothing started: the widgets stay usable and the programme is unchanged. */
	EXPECT_TRUE(main->Ui()->transitions->isEnabled());
	EXPECT_EQ(zoz_transition_get_time(Channel0()), 0.0f);
	EXPECT_EQ(Shown().Get(), Source(0));
}

TEST_F(StudioModeTest, DuplicateSceneOptionReputsTheProgramAtOnce)
{
	Enter(0, 1);
	ZOZSource before = Shown();
	ASSERT_TRUE(before);
	// Duplication is on when studio mode starts here, so the programme shows a copy until the
	// scene is sent again.
	EXPECT_NE(before.Get(), Source(0));
	main->sceneDuplicationMode = false;
	// The second argument makes the change immediate; the next line reads the result without
	// waiting.
	main->TransitionToScene(Program(), true);
	EXPECT_EQ(Shown().Get(), Source(0));
}

TEST_F(StudioModeTest, TBarReleaseThresholds)
{
	// The values sit at the edges of the outer tenths of the 0 to 1023 range. 920 / 1023 is about
	// 0.899 and the run stays open; 921 / 1023 is about 0.9003 and it completes; 102 / 1023 is
	// about 0.0997 and it goes back to the old scene.
	struct Case {
		int value;
		bool active; /* still under way after the release */
		int shown;   /* scene index shown once settled, -1: not checked */
		int program; /* programScene after the release */
	} cases[] = {{920, true, -1, 1}, {921, false, 1, 1}, {102, false, 0, 0}};

	for (const Case &c : cases) {
		main->sceneDuplicationMode = false;
		main->swapScenesMode = false;
		Enter(0, 1);
		main->tBar->setValue(c.value);
		EXPECT_TRUE(main->tBarActive) << c.value;
		EXPECT_TRUE(main->overridingTransition) << c.value;
		// Held because channel 0 gets another transition when the run ends. The counter is
		// attached before the release so that the stop cannot be missed.
		ZOZSource running = Channel0();
		StopCounter stops(running);
		/* The hand moves the run before it lets go. */
		ASSERT_TRUE(WaitFor([&]() { return zoz_transition_get_time(running) > 0.0f; })) << c.value;
		QMetaObject::invokeMethod(main.get(), "TBarReleased", Qt::DirectConnection);
		EXPECT_EQ(main->tBarActive, c.active) << c.value;
		// For 920 the program scene is already the new one, although the run is not over.
		EXPECT_EQ(Program().Get(), Source(c.program)) << c.value;
		if (c.active) {
			EXPECT_EQ(main->tBar->value(), c.value);
			/* Finishing from the T-bar completes the same manual run. */
			main->tBar->setValue(1023);
			QMetaObject::invokeMethod(main.get(), "TBarReleased", Qt::DirectConnection);
			EXPECT_FALSE(main->tBarActive);
		} else {
			EXPECT_EQ(main->tBar->value(), 0) << c.value;
		}
		ASSERT_TRUE(WaitFor([&]() { return stops.count.load() > 0; })) << c.value;
		// The stop signal comes first and the window's own clean-up follows, so each is waited for
		// separately.
		ASSERT_TRUE(WaitFor([&]() { return !main->overridingTransition; })) << c.value;
		if (c.shown >= 0) {
			EXPECT_EQ(Shown().Get(), Source(c.shown)) << c.value;
		}
		EXPECT_EQ(Channel0(), main->GetCurrentTransition()) << c.value;
		main->SetPreviewProgramMode(false);
	}
}

TEST_F(StudioModeTest, TBarChoosesAUsableTransition)
{
	AddSwipe("Swipe");
	{
		NameAnswerer answers({"Sting"});
		Invoke("AddTransition", Q_ARG(const char *, "zoz_stinger_transition"));
		// Adding a transition opened its properties window, which is not needed here.
		delete main->propertiesWindow;
	}
	ASSERT_NE(Listed("Sting"), nullptr);
	/* Cuts and stingers cannot be driven by hand: the scene's override, then the list's transition, then the
	 * fade. */
	struct Case {
		const char *override;
		const char *current;
		const char *used;
	} cases[] = {
		{"Swipe", "Fade", "Swipe"},
		{"Sting", "Swipe", "Swipe"},
		{"Cut", "Cut", "Fade"},
		{"", "Sting", "Fade"},
	};
	for (const Case &c : cases) {
		main->Ui()->transitions->setCurrentText(c.current);
		SetOverride(Source(1), c.override, 400);
		Enter(0, 1);
		main->tBar->setValue(500);
		EXPECT_EQ(Channel0().Get(), Listed(c.used)) << c.override << "/" << c.current;
		// Going back to zero and letting go cancels the run, so the next case finds channel 0 at
		// rest.
		main->tBar->setValue(0);
		QMetaObject::invokeMethod(main.get(), "TBarReleased", Qt::DirectConnection);
		ASSERT_TRUE(WaitFor([&]() { return zoz_transition_get_time(Channel0()) == 0.0f; }));
		main->SetPreviewProgramMode(false);
	}
}

TEST_F(StudioModeTest, TBarLeavesARunningAutomaticTransitionAlone)
{
	Enter(0, 1);
	Invoke("TransitionClicked");
	// The automatic run must have begun, or moving the T-bar would start a manual one.
	ASSERT_TRUE(WaitFor([&]() { return zoz_transition_get_time(Channel0()) > 0.0f; }));
	main->tBar->setValue(600);
	EXPECT_FALSE(main->tBarActive);
	EXPECT_FALSE(main->overridingTransition);
	float t = zoz_transition_get_time(Channel0());
	// The T-bar stands at 600 / 1023, about 0.59. A time below one half shows that it did not move
	// the run, which has barely started on its twenty seconds.
	EXPECT_LT(t, 0.5f);
	FinishTransition();
	EXPECT_EQ(Program().Get(), Source(1));
}
