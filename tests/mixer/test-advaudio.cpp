/* The advanced audio window and its rows: every edit reaches the engine and is undoable, engine changes are shown
 * without undo entries, rows follow activation and the active-only switch, percent mode is remembered. */

#include "mixer-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZAdvAudioCtrl.hpp"
#include "dialogs/ZOZBasicAdvAudio.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>

#include <thread>

using namespace mixertest;

namespace {

// Each test works on one window at a time: Open() builds it over the running main window, and
// Row() and RowNames() then look at whatever rows it lists at that moment.
class AdvAudioTest : public MixerTest {
protected:
	// The percent-mode test leaves this setting at 1, so it is put back to 0 to start each test
	// with the decibel boxes. The base call comes first because it builds the window and engine
	// the tests run on.
	void SetUp() override
	{
		MixerTest::SetUp();
		config_set_int(App()->GetUserConfig(), "BasicWindow", "AdvAudioVolumeType", 0);
	}

	// The dialog refers to the main window, so it goes before the base class tears that down.
	// Deleting is harmless when no dialog was opened or it has already deleted itself. The probe
	// is static and would carry a test's lambda into the next test.
	void TearDown() override
	{
		delete dialog.data();
		ZOZAdvAudioCtrl::monitoringProbe = zoz_audio_monitoring_available;
		MixerTest::TearDown();
	}

	// A second call only rebinds `dialog`, so the earlier window must be closed first or
	// TearDown() no longer reaches it.
	ZOZBasicAdvAudio *Open()
	{
		dialog = new ZOZBasicAdvAudio(*main, main.get());
		dialog->show();
		return dialog;
	}

	// Matches by source pointer, not name, so a rename does not matter. Null means the source is
	// not listed, which several tests assert. A dialog must be open.
	ZOZAdvAudioCtrl *Row(zoz_source_t *source) const
	{
		for (ZOZAdvAudioCtrl *row : dialog->Rows())
			if (row->GetSource() == source)
				return row;
		return nullptr;
	}

	QStringList RowNames() const
	{
		QStringList names;
		for (ZOZAdvAudioCtrl *row : dialog->Rows())
			names << row->objectName();
		return names;
	}

	// Turns null by itself when the window is deleted on closing.
	QPointer<ZOZBasicAdvAudio> dialog;
};

TEST_F(AdvAudioTest, EditsReachTheEngineAndUndo)
{
	// Makes monitoring count as available on any machine, before the row is built, because the
	// table below needs the monitoring box.
	ZOZAdvAudioCtrl::monitoringProbe = []() { return true; };
	ZOZSource source = Sine("Music");
	// The source's own thread delivers the audio, so the stereo layout appears at a moment the
	// test does not control. The balance check below depends on it.
	ASSERT_TRUE(dockstest::WaitFor([&]() { return zoz_source_get_speaker_layout(source) == SPEAKERS_STEREO; }));
	Open();
	ZOZAdvAudioCtrl *row = Row(source);
	ASSERT_NE(row, nullptr);
	EXPECT_TRUE(row->BalanceContainer()->isEnabled());
	undo_stack &undo = main->undo_s;

	// `apply` drives the widget, while `applied` and `original` read the engine, so a widget that
	// merely looks right cannot pass.
	struct Edit {
		const char *what;
		std::function<void()> apply;
		std::function<bool()> applied;
		std::function<bool()> original;
	};
	// Widget units differ from engine units: balance 30 is 0.3, and 250 ms is 250000000 ns. Track
	// 3 is box index 2, so its bit 0x4 joins 0x1 to give 0x5.
	const Edit edits[] = {
		{"volume in dB", [&]() { row->VolumeBox()->setValue(-6.0); },
		 [&]() { return std::fabs(zoz_source_get_volume(source) - zoz_db_to_mul(-6.0f)) < 1e-5f; },
		 [&]() { return zoz_source_get_volume(source) == 1.0f; }},
		{"volume in percent", [&]() { row->PercentBox()->setValue(40); },
		 [&]() { return std::fabs(zoz_source_get_volume(source) - 0.4f) < 1e-6f; },
		 [&]() { return zoz_source_get_volume(source) == 1.0f; }},
		{"balance", [&]() { row->Balance()->setValue(30); },
		 [&]() { return std::fabs(zoz_source_get_balance_value(source) - 0.3f) < 1e-6f; },
		 [&]() { return zoz_source_get_balance_value(source) == 0.5f; }},
		{"sync offset", [&]() { row->SyncOffsetBox()->setValue(250); },
		 [&]() { return zoz_source_get_sync_offset(source) == 250000000; },
		 [&]() { return zoz_source_get_sync_offset(source) == 0; }},
		{"force mono", [&]() { row->ForceMonoBox()->click(); },
		 [&]() { return (zoz_source_get_flags(source) & ZOZ_SOURCE_FLAG_FORCE_MONO) != 0; },
		 [&]() { return (zoz_source_get_flags(source) & ZOZ_SOURCE_FLAG_FORCE_MONO) == 0; }},
		{"monitoring", [&]() { row->MonitoringBox()->setCurrentIndex(2); },
		 [&]() { return zoz_source_get_monitoring_type(source) == ZOZ_MONITORING_TYPE_MONITOR_AND_OUTPUT; },
		 [&]() { return zoz_source_get_monitoring_type(source) == ZOZ_MONITORING_TYPE_NONE; }},
		{"track 3", [&]() { row->TrackBox(2)->click(); },
		 [&]() { return zoz_source_get_audio_mixers(source) == 0x5; },
		 [&]() { return zoz_source_get_audio_mixers(source) == 0x1; }},
	};

	// Leaves only track 1 on, the starting point the track edit expects, and lets the row catch up
	// before anything is clicked.
	zoz_source_set_audio_mixers(source, 0x1);
	dockstest::Settle();
	ASSERT_NE(row->MonitoringBox(), nullptr);
	for (const Edit &edit : edits) {
		SCOPED_TRACE(edit.what);
		ASSERT_TRUE(edit.original());
		size_t entries = undo.undo_count();
		edit.apply();
		EXPECT_TRUE(edit.applied());
		EXPECT_EQ(undo.undo_count(), entries + 1);
		undo.undo();
		EXPECT_TRUE(edit.original());
		undo.redo();
		EXPECT_TRUE(edit.applied());
		// Ends on the original value, which the next edit asserts first: the percent edit needs
		// the volume the decibel edit started from.
		undo.undo();
		dockstest::Settle();
		/* Undo ends any merging with the next edit. */
		undo.reset_repeatable_state();
	}
}

TEST_F(AdvAudioTest, RowShowsEngineChangesWithoutUndoEntries)
{
	ZOZAdvAudioCtrl::monitoringProbe = []() { return true; };
	ZOZSource source = Sine("Stream audio");
	// Set before the window opens, so the row reads it while being built. -3 dB is a factor of
	// about 0.708, and 70.8 percent truncates to 70.
	zoz_source_set_volume(source, zoz_db_to_mul(-3.0f));
	Open();
	ZOZAdvAudioCtrl *row = Row(source);
	ASSERT_NE(row, nullptr);
	EXPECT_EQ(row->PercentBox()->value(), 70) << "built: truncated";
	EXPECT_DOUBLE_EQ(row->VolumeBox()->value(), -3.0);
	EXPECT_EQ(row->ActiveLabel()->text(), QTStr("Basic.Stats.Status.Active"));

	size_t entries = main->undo_s.undo_count();
	// Barely moves the level, but as a new value it goes through the row's update path, where the
	// same 70.8 percent rounds to 71.
	zoz_source_set_volume(source, zoz_db_to_mul(-3.0f) * 1.0001f);
	zoz_source_set_balance_value(source, 0.25f);
	/* Engine changes may come from any thread; the row shows them on its own. */
	std::thread([&]() { zoz_source_set_sync_offset(source, 40000000); }).join();
	zoz_source_set_flags(source, ZOZ_SOURCE_FLAG_FORCE_MONO);
	zoz_source_set_monitoring_type(source, ZOZ_MONITORING_TYPE_MONITOR_ONLY);
	// 0x21 is bits 0 and 5, so only the first and last of the six boxes end up checked.
	zoz_source_set_audio_mixers(source, 0x21);
	zoz_source_set_name(source, "Renamed audio");
	dockstest::Settle();

	EXPECT_EQ(row->PercentBox()->value(), 71) << "followed: rounded";
	EXPECT_EQ(row->Balance()->value(), 25);
	EXPECT_EQ(row->SyncOffsetBox()->value(), 40);
	EXPECT_TRUE(row->ForceMonoBox()->isChecked());
	EXPECT_EQ(row->MonitoringBox()->currentData().toInt(), 1);
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(row->TrackBox(i)->isChecked(), i == 0 || i == 5) << i;
	EXPECT_EQ(row->NameLabel()->text(), "Renamed audio");
	EXPECT_EQ(main->undo_s.undo_count(), entries);

	// Sine() hands out channels from 1, so this is the test's only source. `source` still holds a
	// reference, which keeps the pointer valid for the lookup.
	zoz_set_output_source(1, nullptr);
	dockstest::Settle();
	EXPECT_EQ(Row(source), nullptr) << "active only: the row goes with the audio";
}

TEST_F(AdvAudioTest, VolumeBalanceAndOffsetRules)
{
	ZOZSource silent = Sine("Silent");
	zoz_source_set_volume(silent, 0.0f);
	ZOZSource source = Sine("Rules");
	Open();
	EXPECT_EQ(Row(silent)->VolumeBox()->text(), "-inf dB");

	ZOZAdvAudioCtrl *row = Row(source);
	ASSERT_NE(row, nullptr);
	EXPECT_EQ(row->VolumeBox()->text(), "0.0 dB");
	// Converted plainly, -96.1 dB would be about 0.000016; the engine must get exactly 0.
	row->VolumeBox()->setValue(-96.1);
	EXPECT_EQ(zoz_source_get_volume(source), 0.0f);
	EXPECT_EQ(row->VolumeBox()->text(), "-inf dB");
	dockstest::Settle();
	EXPECT_EQ(row->PercentBox()->value(), 0);

	/* Within 9 of the middle the balance snaps to it; a double click resets it with an undo entry. */
	struct Balance {
		int set;
		int shown;
		float balance;
	};
	// 41, 45 and 59 lie within 9 of 50 and snap, while 40 and 60 are 10 away and stay. Each value
	// differs from the one shown before it, so every setValue() really signals a change.
	for (Balance b : {Balance{45, 50, 0.5f}, {40, 40, 0.4f}, {59, 50, 0.5f}, {60, 60, 0.6f}, {41, 50, 0.5f}}) {
		row->Balance()->setValue(b.set);
		EXPECT_EQ(row->Balance()->value(), b.shown) << b.set;
		EXPECT_FLOAT_EQ(zoz_source_get_balance_value(source), b.balance) << b.set;
	}
	row->Balance()->setValue(80);
	size_t entries = main->undo_s.undo_count();
	// Without this the reset could merge into the entry of the move to 80, and the count would not
	// grow.
	main->undo_s.reset_repeatable_state();
	emit row->Balance()->doubleClicked();
	EXPECT_FLOAT_EQ(zoz_source_get_balance_value(source), 0.5f);
	EXPECT_EQ(main->undo_s.undo_count(), entries + 1);

	/* An offset equal in whole milliseconds changes nothing. */
	zoz_source_set_sync_offset(source, 1500000);
	dockstest::Settle();
	entries = main->undo_s.undo_count();
	// The source holds 1.5 ms, which is 1 in whole milliseconds. Writing that 1 back would cut the
	// offset to 1000000 ns.
	row->syncOffsetChanged(1);
	EXPECT_EQ(zoz_source_get_sync_offset(source), 1500000);
	EXPECT_EQ(main->undo_s.undo_count(), entries);

	/* Force mono already in the clicked state: no entry. */
	zoz_source_set_flags(source, ZOZ_SOURCE_FLAG_FORCE_MONO);
	entries = main->undo_s.undo_count();
	// Called directly because a click would toggle the box rather than repeat the present state.
	row->downmixMonoChanged(true);
	EXPECT_EQ(main->undo_s.undo_count(), entries);
}

TEST_F(AdvAudioTest, UndoAfterTheSourceIsGoneDoesNothing)
{
	ZOZSource source = Sine("Ephemeral");
	Open();
	Row(source)->VolumeBox()->setValue(-10.0);
	zoz_set_output_source(1, nullptr);
	zoz_source_remove(source);
	// Drops the test's own reference after the channel and the removal, so the undo entry outlives
	// its source. Passing means that undo and redo return normally.
	source = ZOZSource();
	dockstest::Settle();
	main->undo_s.undo();
	main->undo_s.redo();
	SUCCEED();
}

TEST_F(AdvAudioTest, RowsFollowActivationAndTheActiveOnlySwitch)
{
	// "beta" comes first so that "Alpha" has to be inserted ahead of it, not appended. "idle" is
	// on no output channel and therefore stays inactive.
	ZOZSource b = Sine("beta");
	ZOZSource idle = Sine("idle", false);
	Open();
	EXPECT_EQ(RowNames(), QStringList({"beta"}));

	/* A source whose audio starts later is added in its sorted place, once. */
	ZOZSource a = Sine("Alpha");
	dockstest::Settle();
	QStringList names = RowNames();
	EXPECT_EQ(names.size(), 2);
	// The expected order is computed with the locale's own comparison, so the check does not
	// depend on the machine's language.
	QStringList sorted = names;
	std::stable_sort(sorted.begin(), sorted.end(),
			 [](const QString &l, const QString &r) { return QString::localeAwareCompare(l, r) < 0; });
	EXPECT_EQ(names, sorted);

	dialog->ActiveOnlyBox()->setChecked(false);
	EXPECT_NE(Row(idle), nullptr) << "all sources: the inactive one is listed";
	EXPECT_EQ(dialog->Rows().size(), 3u);
	ZOZSource created = Sine("created later", false);
	dockstest::Settle();
	EXPECT_NE(Row(created), nullptr);

	dialog->ActiveOnlyBox()->setChecked(true);
	EXPECT_EQ(Row(idle), nullptr);
	EXPECT_EQ(Row(created), nullptr);
	EXPECT_EQ(RowNames(), names);

	/* The grid shows the rows in list order below the header. */
	QGridLayout *grid = dialog->MainLayout();
	int lastRow = -1;
	for (ZOZAdvAudioCtrl *row : dialog->Rows()) {
		int index = grid->indexOf(row->NameLabel());
		ASSERT_GE(index, 0);
		int r, c, rs, cs;
		grid->getItemPosition(index, &r, &c, &rs, &cs);
		EXPECT_GT(r, lastRow);
		// Column 0 holds the icons, so names sit in column 1.
		EXPECT_EQ(c, 1);
		lastRow = r;
	}
}

TEST_F(AdvAudioTest, PercentModeAndIconsAreShared)
{
	ZOZSource source = Sine("Percent");
	Open();
	ZOZAdvAudioCtrl *row = Row(source);
	EXPECT_EQ(row->VolumeStack()->currentIndex(), 0);
	dialog->UsePercentBox()->setChecked(true);
	EXPECT_EQ(row->VolumeStack()->currentIndex(), 1);
	EXPECT_EQ(config_get_int(App()->GetUserConfig(), "BasicWindow", "AdvAudioVolumeType"), 1);

	dialog->SetIconsVisible(false);
	EXPECT_TRUE(row->IconLabel()->isHidden());
	EXPECT_TRUE(dialog->MainLayout()->itemAtPosition(0, 0)->widget()->isHidden());

	dialog->close();
	dockstest::Settle();
	EXPECT_TRUE(dialog.isNull()) << "closing deletes the window";

	// The new window can know the mode only from the saved setting, as the old one is gone.
	Open();
	EXPECT_TRUE(dialog->UsePercentBox()->isChecked());
	EXPECT_EQ(Row(source)->VolumeStack()->currentIndex(), 1);
}

TEST_F(AdvAudioTest, MainWindowOpensOneWindow)
{
	Call("on_actionAdvAudioProperties_triggered");
	QPointer<QWidget> first = main->advAudioWindow;
	ASSERT_TRUE(first);
	// A different action must find the window already open and keep it.
	Call("on_actionMixerToolbarAdvAudio_triggered");
	EXPECT_EQ(main->advAudioWindow, first);
	first->close();
	dockstest::Settle();
	EXPECT_TRUE(first.isNull());
}

} // namespace
