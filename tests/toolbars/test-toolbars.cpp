/* Context toolbars that edit a source in place (each change one undo entry) and the media controls. */

#include "dialogs-fixture.hpp"

#include "components/AbsoluteSlider.hpp"
#include "components/ClickableLabel.hpp"
#include "components/MediaControls.hpp"
#include "components/SourceToolbar.hpp"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>

using namespace dialogstest;

namespace {

/* A media type whose state, position and duration the test sets, counting the calls it receives. */
struct FakeMedia {
	// Times are in milliseconds. By default the clip is paused at 70 s of 100 s, from which the
	// slider and label values in the tests follow.
	zoz_media_state state = ZOZ_MEDIA_STATE_PAUSED;
	int64_t time = 70000;
	int64_t duration = 100000;
	int pauses = 0, plays = 0, restarts = 0, stops = 0;
	// Positions passed to media_set_time, in the order of the calls.
	std::vector<int64_t> seeks;
};

// One shared object, because the callbacks are lambdas without captures and can't reach the
// fixture. All sources of the type therefore report the same state, and SetUp() resets it for each
// test.
FakeMedia &Media()
{
	static FakeMedia media;
	return media;
}

/* A list-choice type with the "monitor_id" list the display toolbar offers. */
zoz_properties_t *ListProperties(void *, void *)
{
	zoz_properties_t *props = zoz_properties_create();
	zoz_property_t *list =
		zoz_properties_add_list(props, "monitor_id", "Screen", ZOZ_COMBO_TYPE_LIST, ZOZ_COMBO_FORMAT_STRING);
	zoz_property_list_add_string(list, "First", "a");
	zoz_property_list_add_string(list, "Second", "b");
	// Shares the value "b" with the row before, so that choosing between rows of equal value can
	// be tested.
	zoz_property_list_add_string(list, "Second again", "b");
	return props;
}

void RegisterToolbarTypes()
{
	zoz_source_info media = dockstest::StandInType("fake_media", ZOZ_SOURCE_TYPE_INPUT,
						       ZOZ_SOURCE_VIDEO | ZOZ_SOURCE_CONTROLLABLE_MEDIA);
	media.media_get_state = [](void *) { return Media().state; };
	media.media_get_time = [](void *) { return Media().time; };
	media.media_get_duration = [](void *) { return Media().duration; };
	// Also moves the reported time, so a test can read the result of a seek back from
	// Media().time.
	media.media_set_time = [](void *, int64_t ms) {
		Media().seeks.push_back(ms);
		Media().time = ms;
	};
	// Only counts: the state stays as it was, and a test that needs the state to follow a click
	// has to set it itself.
	media.media_play_pause = [](void *, bool pause) { pause ? Media().pauses++ : Media().plays++; };
	media.media_restart = [](void *) { Media().restarts++; };
	media.media_stop = [](void *) { Media().stops++; };
	zoz_register_source(&media);

	zoz_source_info list = dockstest::StandInType("fake_list", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
	list.get_properties2 = ListProperties;
	zoz_register_source(&list);
}

class ToolbarsTest : public DialogsTest {
protected:
	void SetUp() override
	{
		DialogsTest::SetUp();
		// A fatal failure in the base SetUp() only returns from that function, so it has to be
		// asked for here before `main` is used.
		if (HasFatalFailure())
			return;
		RegisterToolbarTypes();
		Media() = FakeMedia();
		// Makes UndoCount() start from zero, whatever the base set-up recorded.
		main->undo_s.clear();
	}

	size_t UndoCount() { return main->undo_s.undo_count(); }

	static uint32_t Color(zoz_source_t *source)
	{
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		return (uint32_t)zoz_data_get_int(settings, "color");
	}

	static std::string Text(zoz_source_t *source, const char *key)
	{
		ZOZData settings = ZOZData::Adopt(zoz_source_get_settings(source));
		return zoz_data_get_string(settings, key);
	}
};

TEST_F(ToolbarsTest, ColorToolbarRecoloursAsOneUndoStep)
{
	// Stored colours hold red in the lowest byte and blue in the third, the reverse of the
	// "#rrggbb" label: 0xff0000ff is opaque red and shows as #ff0000.
	ZOZSource fill = AddColorSource("Fill", 0xff0000ff);
	ColorSourceToolbar toolbar(nullptr, fill);
	EXPECT_EQ(toolbar.swatch->text(), "#ff0000");
	EXPECT_TRUE(toolbar.swatch->styleSheet().contains("background-color :#ff0000"));

	toolbar.ApplyColor(QColor(0, 255, 0, 128));
	EXPECT_EQ(Color(fill), 0x8000ff00u) << "alpha in the top byte";
	EXPECT_EQ(toolbar.swatch->text(), "#00ff00") << "the label leaves the alpha out";
	EXPECT_EQ(UndoCount(), 1u);

	toolbar.ApplyColor(QColor(0, 255, 0, 128));
	EXPECT_EQ(UndoCount(), 1u) << "the same colour again records nothing";

	main->undo_s.undo();
	EXPECT_EQ(Color(fill), 0xff0000ffu);
	// The settings put back by the undo carry the uuid of the source they belong to.
	EXPECT_EQ(Text(fill, "undo_suuid"), zoz_source_get_uuid(fill));
	main->undo_s.redo();
	EXPECT_EQ(Color(fill), 0x8000ff00u);
}

TEST_F(ToolbarsTest, TypingIsOneUndoStep)
{
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_string(settings, "text", "before");
	ZOZSource text = MakeSource("text_gdiplus", "Caption", settings);
	zoz_scene_add(scene, text);

	TextSourceToolbar toolbar(nullptr, text);
	ASSERT_FALSE(toolbar.text->isHidden());
	EXPECT_EQ(toolbar.text->text(), "before");
	EXPECT_EQ(UndoCount(), 0u) << "showing the text writes nothing";

	// Two edits in a row make one entry that spans both, so the undo below goes from "after"
	// straight to "before" and never stops at "befor".
	toolbar.text->setText("befor");
	toolbar.text->setText("after");
	EXPECT_EQ(Text(text, "text"), "after");
	EXPECT_EQ(UndoCount(), 1u);
	main->undo_s.undo();
	EXPECT_EQ(Text(text, "text"), "before");
	main->undo_s.redo();
	EXPECT_EQ(Text(text, "text"), "after");

	toolbar.ApplyColor(QColor(10, 20, 30));
	// 10, 20, 30 are 0x0a, 0x14, 0x1e, stored from the lowest byte up. A QColor made without an
	// alpha is opaque, hence 0xff on top. The change is a second entry and isn't merged with the
	// typing.
	EXPECT_EQ(Color(text), 0xff1e140au);
	EXPECT_EQ(UndoCount(), 2u);
}

TEST_F(ToolbarsTest, TextFieldOnlyForSingleLineText)
{
	struct Case {
		const char *text;
		bool fromFile;
		bool field;
	} cases[] = {{"one line", false, true}, {"two\nlines", false, false}, {"one line", true, false}};
	for (const Case &c : cases) {
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_string(settings, "text", c.text);
		zoz_data_set_bool(settings, "read_from_file", c.fromFile);
		ZOZSource text = MakeSource("text_gdiplus", "Caption", settings);
		TextSourceToolbar toolbar(nullptr, text);
		// The toolbar is never shown, so isVisible() would be false for both widgets. isHidden()
		// tells whether the widget itself was hidden. The empty space takes the field's place, so
		// exactly one of the two is on.
		EXPECT_EQ(!toolbar.text->isHidden(), c.field) << c.text << c.fromFile;
		EXPECT_EQ(!toolbar.emptySpace->isHidden(), !c.field);
	}
}

TEST_F(ToolbarsTest, ListChoice)
{
	ZOZData settings = ZOZData::Adopt(zoz_data_create());
	// A value that none of the list's rows has, which is what brings up the placeholder row.
	zoz_data_set_string(settings, "monitor_id", "gone");
	ZOZSource source = MakeSource("fake_list", "Screen", settings);
	zoz_scene_add(scene, source);

	DisplayCaptureToolbar toolbar(nullptr, source);
	toolbar.InitControls();
	EXPECT_EQ(toolbar.activateButton, nullptr);
	ASSERT_EQ(toolbar.combo->count(), 4) << "the placeholder row comes first";
	EXPECT_EQ(toolbar.combo->currentIndex(), 0);
	EXPECT_EQ(toolbar.combo->itemText(0), QTStr("Basic.Settings.Audio.UnknownAudioDevice"));
	auto *model = qobject_cast<QStandardItemModel *>(toolbar.combo->model());
	// No flags at all means the row can be neither selected nor enabled: it tells the user that
	// the stored value is unknown but can't be chosen.
	EXPECT_EQ(model->item(0)->flags(), Qt::NoItemFlags);
	EXPECT_EQ(Text(source, "monitor_id"), "gone") << "filling writes nothing";
	EXPECT_EQ(UndoCount(), 0u);

	// Row 0 is the placeholder and row 1 is "First", so row 2 is "Second" with the value "b"; row
	// 3 has the same value.
	toolbar.combo->setCurrentIndex(2);
	EXPECT_EQ(Text(source, "monitor_id"), "b");
	EXPECT_EQ(UndoCount(), 1u);
	toolbar.combo->setCurrentIndex(3);
	EXPECT_EQ(UndoCount(), 1u) << "a duplicate of the current value changes nothing";
	main->undo_s.undo();
	EXPECT_EQ(Text(source, "monitor_id"), "gone");

	DisplayCaptureToolbar again(nullptr, source);
	// The source is updated after the toolbar is built but before InitControls(), which fills the
	// list from the settings as they are then.
	zoz_data_set_string(settings, "monitor_id", "b");
	zoz_source_update(source, settings);
	again.InitControls();
	// The stored value is now in the list, so there is no placeholder and the rows start at 0:
	// index 2 is "Second again".
	EXPECT_EQ(again.combo->count(), 3);
	EXPECT_EQ(again.combo->currentIndex(), 2) << "of two matching items the later one";
}

TEST_F(ToolbarsTest, MediaControlsDriveTheSource)
{
	ZOZSource media = MakeSource("fake_media", "Clip");
	// Starts from the total duration on the label, so that the click below has to switch it to the
	// countdown.
	config_set_bool(App()->GetUserConfig(), "BasicWindow", "MediaControlsCountdownTimer", false);
	MediaControls controls;
	controls.AttachSource(media);
	EXPECT_FALSE(controls.isHidden());
	EXPECT_FALSE(controls.previousButton->isHidden()) << "only the ffmpeg source hides previous and next";
	EXPECT_EQ(controls.playPauseButton->property("class").toString(), "icon-media-play");
	// The slider has 1024 steps and the position is cut to a whole one: 70000 / 100000 of 1024 is
	// 716.8, which gives 716.
	EXPECT_EQ(controls.slider->value(), int(1024 * 0.7f));
	EXPECT_EQ(controls.durationLabel->text(), "00:01:40");

	controls.durationLabel->clicked();
	// The time left is 100000 - 70000 = 30000 ms, shown as 30 seconds with a minus sign.
	EXPECT_EQ(controls.durationLabel->text(), "-00:00:30") << "paused: the label switches at once";
	EXPECT_TRUE(config_get_bool(App()->GetUserConfig(), "BasicWindow", "MediaControlsCountdownTimer"));

	// The same button does three things depending on the media's state: it plays when paused,
	// pauses when playing and restarts when ended. The state is set by hand before each click.
	controls.on_playPauseButton_clicked();
	EXPECT_EQ(Media().plays, 1);
	Media().state = ZOZ_MEDIA_STATE_PLAYING;
	controls.on_playPauseButton_clicked();
	EXPECT_EQ(Media().pauses, 1);
	Media().state = ZOZ_MEDIA_STATE_ENDED;
	controls.on_playPauseButton_clicked();
	EXPECT_EQ(Media().restarts, 1);
	controls.on_stopButton_clicked();
	EXPECT_EQ(Media().stops, 1);

	/* Seeks are whole milliseconds in 64 bits, and never before the start. */
	const int64_t month = 31LL * 24 * 3600 * 1000;
	// 31 days are 2678400000 ms, more than the 2147483647 a signed 32-bit integer can hold. The
	// row from 2^31 - 2000 crosses that limit during the seek and must land on 2^31 + 3000. In the
	// last row 2000 - 5000 would be -3000, so it stops at 0.
	const struct {
		int64_t from;
		int seconds;
		int64_t to;
	} seeks[] = {
		{10000, 5, 15000},
		{15000, -10, 5000},
		{month, 5, month + 5000},
		{month, -5, month - 5000},
		{(1LL << 31) - 2000, 5, (1LL << 31) + 3000},
		{2000, -5, 0},
	};
	// Longer than every target in the table, so the end of the clip doesn't limit a seek.
	Media().duration = 2 * month;
	for (const auto &seek : seeks) {
		SCOPED_TRACE(std::to_string(seek.from) + " " + std::to_string(seek.seconds));
		Media().time = seek.from;
		// Both methods are given a positive number of seconds; the direction lies in which one is
		// called.
		if (seek.seconds >= 0)
			controls.MoveSliderFoward(seek.seconds);
		else
			controls.MoveSliderBackwards(-seek.seconds);
		EXPECT_EQ(Media().time, seek.to);
	}
}

TEST_F(ToolbarsTest, MediaControlsFollowMediaSignals)
{
	ZOZSource media = MakeSource("fake_media", "Clip");
	MediaControls controls;
	controls.AttachSource(media);
	// Set before the signal is sent, so that whoever asks for the state on receiving it gets the
	// new one. WaitFor allows for the controls changing some time later.
	Media().state = ZOZ_MEDIA_STATE_PLAYING;
	zoz_source_media_started(media);
	EXPECT_TRUE(WaitFor(
		[&]() { return controls.playPauseButton->property("class").toString() == "icon-media-pause"; }));
	Media().state = ZOZ_MEDIA_STATE_ENDED;
	zoz_source_media_ended(media);
	EXPECT_TRUE(WaitFor([&]() { return controls.timerLabel->text() == "--:--:--"; }));
	EXPECT_FALSE(controls.slider->isEnabled());
}

TEST_F(ToolbarsTest, SeekingWhilePlayingPausesAndResumes)
{
	ZOZSource media = MakeSource("fake_media", "Clip");
	Media().state = ZOZ_MEDIA_STATE_PLAYING;
	MediaControls controls;
	controls.AttachSource(media);

	// Half of the slider's 1024 steps, which on a clip of 100000 ms is the seek to 50000 expected
	// below.
	controls.slider->setValue(512);
	controls.AbsoluteSliderClicked();
	EXPECT_EQ(Media().pauses, 1) << "a drag pauses a playing source";
	// Called directly instead of waiting for the timer, so the number of seeks doesn't depend on
	// timing.
	controls.SeekTimerCallback();
	controls.SeekTimerCallback();
	ASSERT_EQ(Media().seeks.size(), 1u) << "no second seek for the same position";
	EXPECT_EQ(Media().seeks[0], 50000);
	// 256 of 1024 is a quarter, so 25000 ms. No timer call comes between the move and the release,
	// so the release itself has to bring the media to the last position.
	controls.AbsoluteSliderMoved(256);
	controls.AbsoluteSliderReleased();
	ASSERT_EQ(Media().seeks.size(), 2u);
	EXPECT_EQ(Media().seeks[1], 25000);
	EXPECT_EQ(Media().plays, 1) << "played again on release";

	Media().state = ZOZ_MEDIA_STATE_PAUSED;
	controls.AbsoluteSliderClicked();
	controls.AbsoluteSliderReleased();
	EXPECT_EQ(Media().plays, 1) << "a paused source stays paused";
}

TEST(MediaTimeText, Formats)
{
	// Hours have at least two digits but are neither cut at 99 nor turned into days: 360000
	// seconds give "100:00:00", and 3661 give one hour, one minute and one second.
	struct Case {
		int64_t seconds;
		const char *text;
	} cases[] = {{0, "00:00:00"}, {100, "00:01:40"}, {3600 + 61, "01:01:01"}, {100 * 3600, "100:00:00"}};
	for (const Case &c : cases)
		EXPECT_EQ(MediaControls::FormatSeconds(c.seconds), c.text);
}

} // namespace
