/* The mixer in the main window: strip order, hide and unhide, lock, the strip, area and toolbar menus, the layout
 * switch and the meters' decay rate. */

#include "mixer-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "ui_ZOZBasic.h"

#include <QScrollBar>
#include <QStackedWidget>

using namespace mixertest;

namespace {

class MainMixerTest : public MixerTest {
protected:
	void TearDown() override
	{
		if (config_t *user = App()->GetUserConfig())
			config_set_bool(user, "BasicWindow", "VerticalVolControl", false);
		MixerTest::TearDown();
	}

	/* Runs the context menu of `strip` and picks the entry `choice` (none when empty). */
	std::unique_ptr<MenuDriver> RunStripMenu(VolControl *strip, const char *choiceKey)
	{
		auto driver = std::make_unique<MenuDriver>(choiceKey ? Plain(choiceKey) : QString());
		main->ShowVolControlMenuFor(strip);
		return driver;
	}
};

TEST_F(MainMixerTest, StripsAreSortedAndMadeOncePerSource)
{
	ZOZSource b = Sine("bass");
	ZOZSource a = Sine("Alpha");
	ZOZSource c = Sine("cymbal");
	for (ZOZSource *source : {&b, &a, &c, &a})
		Call("ActivateAudioSource", *source);
	QStringList names = StripNames();
	ASSERT_EQ(names.size(), 3);
	QStringList sorted = names;
	std::stable_sort(sorted.begin(), sorted.end(),
			 [](const QString &l, const QString &r) { return QString::localeAwareCompare(l, r) < 0; });
	EXPECT_EQ(names, sorted);
	EXPECT_EQ(main->Ui()->hVolControlLayout->count(), 3);

	/* An inactive source, or one hidden from the mixer, gets no strip. */
	ZOZSource idle = Sine("idle", false);
	Call("ActivateAudioSource", idle);
	EXPECT_EQ(Strip(idle), nullptr);

	Call("DeactivateAudioSource", b);
	EXPECT_EQ(Strip(b), nullptr);
	main->ClearVolumeControls();
	EXPECT_TRUE(main->volumes.empty());
	dockstest::Settle();
	EXPECT_EQ(main->Ui()->hVolControlLayout->count(), 0);
}

TEST_F(MainMixerTest, HideFromTheStripsOwnMenuThenUnhideAll)
{
	ZOZSource source = Sine("Desktop");
	ZOZSource sleeper = Sine("Sleeper", false);
	Call("ActivateAudioSource", source);
	QPointer<VolControl> strip = Strip(source);
	ASSERT_TRUE(strip);

	/* Hide deletes the strip while its own menu runs: the strip must not be touched after the menu returns. */
	auto driver = RunStripMenu(strip, "Hide");
	EXPECT_EQ(driver->menus, 1);
	EXPECT_TRUE(PrivateFlag(source, "mixer_hidden"));
	EXPECT_EQ(Strip(source), nullptr);
	dockstest::Settle();
	EXPECT_TRUE(strip.isNull());

	/* A hidden source stays hidden when it becomes active again. */
	Call("ActivateAudioSource", source);
	EXPECT_EQ(Strip(source), nullptr);

	/* Unhide All brings back active sources only; an inactive hidden one keeps its setting. */
	ZOZBasic::SetSourceMixerHidden(sleeper, true);
	{
		MenuDriver area(Plain("UnhideAll"));
		Call("StackedMixerAreaContextMenuRequested");
		ASSERT_EQ(area.menus, 1);
		ASSERT_EQ(area.entries.size(), 3u);
		EXPECT_EQ(area.entries[0].text, Plain("UnhideAll"));
		EXPECT_EQ(area.entries[1].text, Plain("VerticalLayout"));
		EXPECT_TRUE(area.entries[1].checkable);
		EXPECT_EQ(area.entries[2].text, Plain("Basic.MainMenu.Edit.AdvAudio"));
	}
	EXPECT_FALSE(PrivateFlag(source, "mixer_hidden"));
	EXPECT_NE(Strip(source), nullptr);
	EXPECT_TRUE(PrivateFlag(sleeper, "mixer_hidden"));
	EXPECT_EQ(Strip(sleeper), nullptr);
}

TEST_F(MainMixerTest, StripMenuEntriesAndTheirStates)
{
	ZOZSource source = Sine("Voice");
	Call("ActivateAudioSource", source);
	VolControl *strip = Strip(source);
	ASSERT_NE(strip, nullptr);

	auto plain = RunStripMenu(strip, nullptr);
	QStringList texts;
	for (const MenuDriver::Entry &entry : plain->entries)
		texts << entry.text;
	EXPECT_EQ(texts, QStringList({Plain("LockVolume"), Plain("UnhideAll"), Plain("Hide"), Plain("Rename"),
				      Plain("Copy.Filters"), Plain("Paste.Filters"), Plain("VerticalLayout"),
				      Plain("Filters"), Plain("Properties"), Plain("Basic.MainMenu.Edit.AdvAudio")}));
	EXPECT_FALSE(plain->Find(Plain("Copy.Filters"))->enabled) << "no filters to copy";
	EXPECT_FALSE(plain->Find(Plain("Paste.Filters"))->enabled) << "nothing copied";
	EXPECT_FALSE(plain->Find(Plain("LockVolume"))->checked);

	/* Copy from a source with a filter enables Paste; once that source is gone, Paste is disabled again. */
	ZOZSource withFilter = Sine("Filtered");
	Call("ActivateAudioSource", withFilter);
	ZOZSource filter = MakeSource("test_audio_filter", "a filter");
	zoz_source_filter_add(withFilter, filter);
	auto copy = RunStripMenu(Strip(withFilter), "Copy.Filters");
	EXPECT_TRUE(copy->Find(Plain("Copy.Filters"))->enabled);
	auto afterCopy = RunStripMenu(strip, nullptr);
	EXPECT_TRUE(afterCopy->Find(Plain("Paste.Filters"))->enabled);

	Call("DeactivateAudioSource", withFilter);
	zoz_source_filter_remove(withFilter, filter);
	filter = ZOZSource();
	zoz_set_output_source(2, nullptr);
	withFilter = ZOZSource();
	dockstest::Settle();
	auto afterRemove = RunStripMenu(strip, nullptr);
	EXPECT_FALSE(afterRemove->Find(Plain("Paste.Filters"))->enabled);
}

TEST_F(MainMixerTest, LockDisablesOnlyTheSliderAndSurvivesTheLayoutSwitch)
{
	ZOZSource a = Sine("Guitar");
	ZOZSource b = Sine("Drums");
	Call("ActivateAudioSource", a);
	Call("ActivateAudioSource", b);
	QStringList order = StripNames();

	RunStripMenu(Strip(a), "LockVolume");
	EXPECT_TRUE(PrivateFlag(a, "volume_locked"));
	EXPECT_FALSE(Strip(a)->GetSlider()->isEnabled());
	EXPECT_TRUE(Strip(a)->MuteBox()->isEnabled());
	EXPECT_TRUE(Strip(b)->GetSlider()->isEnabled());
	auto locked = RunStripMenu(Strip(a), nullptr);
	EXPECT_TRUE(locked->Find(Plain("LockVolume"))->checked);

	/* The layout switch from a strip's own menu rebuilds every strip, vertical, in the same order. */
	QPointer<VolControl> old = Strip(a);
	RunStripMenu(Strip(a), "VerticalLayout");
	EXPECT_TRUE(config_get_bool(App()->GetUserConfig(), "BasicWindow", "VerticalVolControl"));
	EXPECT_EQ(main->Ui()->stackedMixerArea->currentIndex(), 1);
	EXPECT_EQ(main->Ui()->stackedMixerArea->minimumSize(), QSize(180, 220));
	EXPECT_EQ(StripNames(), order);
	for (VolControl *vol : main->volumes) {
		EXPECT_TRUE(vol->IsVertical());
		EXPECT_NE(vol, old.data());
	}
	EXPECT_EQ(main->Ui()->vVolControlLayout->count(), 2);
	EXPECT_FALSE(Strip(a)->GetSlider()->isEnabled()) << "the lock is read from the source again";
	dockstest::Settle();
	EXPECT_TRUE(old.isNull());
	EXPECT_EQ(main->Ui()->hVolControlLayout->count(), 0);

	/* And back through the toolbar menu. */
	{
		MenuDriver toolbar(Plain("VerticalLayout"));
		Call("on_actionMixerToolbarMenu_triggered");
		ASSERT_EQ(toolbar.entries.size(), 2u);
		EXPECT_TRUE(toolbar.entries[1].checked);
	}
	EXPECT_FALSE(config_get_bool(App()->GetUserConfig(), "BasicWindow", "VerticalVolControl"));
	EXPECT_EQ(main->Ui()->stackedMixerArea->currentIndex(), 0);
	/* 160 wide, not 220: beside the other bottom docks, the chat and the broadcast panel, 220 made the frame's
	 * minimum wider than a 1280-pixel screen. */
	EXPECT_EQ(main->Ui()->stackedMixerArea->minimumSize(), QSize(160, 0));
	for (VolControl *vol : main->volumes)
		EXPECT_FALSE(vol->IsVertical());

	RunStripMenu(Strip(a), "LockVolume");
	EXPECT_FALSE(PrivateFlag(a, "volume_locked"));
	EXPECT_TRUE(Strip(a)->GetSlider()->isEnabled());
}

TEST_F(MainMixerTest, DecayRateAndPeakTypeComeFromTheProfile)
{
	config_t *profile = config_create((config.path() + "/basic.ini").toUtf8().constData());
	ASSERT_NE(profile, nullptr);
	main->profileConfig = profile;
	config_set_double(profile, "Audio", "MeterDecayRate", 8.57);
	config_set_uint(profile, "Audio", "PeakMeterType", 1);
	ZOZSource source = Sine("Decay");
	Call("ActivateAudioSource", source);
	ASSERT_NE(Strip(source), nullptr);
	EXPECT_DOUBLE_EQ(Strip(source)->MeterDecayRate(), 8.57);
	EXPECT_DOUBLE_EQ(Strip(source)->Meter()->getErrorLevel(), -2.0) << "true peak";

	/* A new rate reaches the existing meters at once. */
	config_set_double(profile, "Audio", "MeterDecayRate", 23.53);
	main->UpdateVolumeControlsDecayRate();
	EXPECT_DOUBLE_EQ(Strip(source)->MeterDecayRate(), 23.53);

	main->profileConfig = nullptr;
	config_close(profile);
}

} // namespace

TEST_F(MainMixerTest, AShortMixerShowsOnlyWholeStripsAndScrollsOneStripAtATime)
{
	ZOZSource sources[] = {Sine("first"), Sine("second"), Sine("third")};
	for (ZOZSource &source : sources)
		Call("ActivateAudioSource", source);
	dockstest::Settle();
	auto *area = main->Ui()->hMixerScrollArea;
	VolControl *first = Strip(sources[0]);
	ASSERT_NE(first, nullptr);
	const int pitch = first->sizeHint().height();
	ASSERT_GT(pitch, 0);
	/* Room for one strip and two thirds of the next, as beside a laptop's studio. */
	area->setFixedHeight(pitch * 5 / 3);
	dockstest::Settle();

	QScrollBar *scroll = area->verticalScrollBar();
	auto everyStripWholeOrAway = [&](const char *when) {
		const QRect shown = area->viewport()->rect();
		int whole = 0;
		for (ZOZSource &source : sources) {
			VolControl *strip = Strip(source);
			const QRect at(strip->mapTo(area->viewport(), QPoint(0, 0)), strip->size());
			EXPECT_TRUE(shown.contains(at) || !shown.intersects(at))
				<< when << ": " << strip->objectName().toStdString() << " at " << at.y() << " + "
				<< at.height() << " in a view " << shown.height() << " high";
			whole += shown.contains(at);
		}
		EXPECT_GE(whole, 1) << when;
	};
	everyStripWholeOrAway("at the top");
	scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
	dockstest::Settle();
	EXPECT_EQ(scroll->value(), pitch) << "one step is one strip";
	everyStripWholeOrAway("one step down");
	/* A drag of the scroll bar stops at a strip. */
	scroll->setValue(pitch + pitch / 3);
	dockstest::Settle();
	everyStripWholeOrAway("dragged between two strips");
	scroll->setValue(scroll->maximum());
	dockstest::Settle();
	everyStripWholeOrAway("at the bottom");
}
