/* One mixer strip against a real source: meter levels from a playing sine, the tri-state mute with its warning,
 * slider and fader in step, undo of volume and mute, the dB text and the accessible readout. */

#include "mixer-fixture.hpp"

#include "app/ZOZApp.hpp"
#include "components/ZOZSourceLabel.hpp"
#include "util/ZOZRef.hpp"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

using namespace mixertest;

namespace {

class StripTest : public MixerTest {};

TEST_F(StripTest, MeterFollowsTheSineAndFallsSilentWhenMuted)
{
	ZOZSource source = Sine("Tone");
	Call("ActivateAudioSource", source);
	VolControl *strip = Strip(source);
	ASSERT_NE(strip, nullptr);
	VolumeMeter *meter = strip->Meter();
	dockstest::Settle();
	ASSERT_TRUE(meter->isVisible());

	/* A 0.5 sine peaks at -6 dBFS. */
	ASSERT_TRUE(WaitForPeak(meter, [](float peak) { return std::fabs(peak + 6.02f) < 1.0f; }))
		<< meter->CurrentPeak(0);
	EXPECT_NEAR(meter->CurrentPeak(1), -6.02f, 1.0f);
	/* The shared timer repaints the strip: the meter's bar shows the level in its nominal colour. */
	ASSERT_TRUE(dockstest::WaitFor([&]() {
		QImage bars = meter->grab(meter->BarRect()).toImage();
		return bars.pixelColor(bars.width() / 2, 1) == QColor(76, 255, 76);
	}));

	if (qEnvironmentVariableIsSet("MIXER_SHOT_DIR")) {
		ZOZSource quiet = Sine("Microphone", true, 0.05);
		Call("ActivateAudioSource", quiet);
		main->resizeDocks({main->Ui()->mixerDock}, {320}, Qt::Vertical);
		VolumeMeter *quietMeter = Strip(quiet)->Meter();
		dockstest::WaitFor([&]() { return quietMeter->DisplayedMagnitude(0) > -32.0f; });
		QDir().mkpath(qEnvironmentVariable("MIXER_SHOT_DIR"));
		main->grab().save(qEnvironmentVariable("MIXER_SHOT_DIR") + "/mixer.png");
	}

	strip->MuteBox()->click();
	EXPECT_TRUE(zoz_source_muted(source));
	EXPECT_EQ(strip->MuteBox()->checkState(), Qt::Checked);
	EXPECT_TRUE(meter->IsMuted());
	ASSERT_TRUE(WaitForPeak(meter, [](float peak) { return peak < -96.0f; })) << meter->CurrentPeak(0);

	strip->MuteBox()->click();
	EXPECT_FALSE(zoz_source_muted(source));
	EXPECT_EQ(strip->MuteBox()->checkState(), Qt::Unchecked);
	ASSERT_TRUE(WaitForPeak(meter, [](float peak) { return peak > -8.0f; }));
}

TEST_F(StripTest, UnassignedSourceWarnsUntilToldNotTo)
{
	config_t *user = App()->GetUserConfig();
	config_set_bool(user, "General", "WarnedAboutUnassignedSources", false);

	ZOZSource source = Sine("Nowhere");
	zoz_source_set_audio_mixers(source, 0);
	Call("ActivateAudioSource", source);
	VolControl *strip = Strip(source);
	ASSERT_NE(strip, nullptr);
	MuteCheckBox *box = strip->MuteBox();
	EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
	EXPECT_TRUE(strip->Meter()->IsMuted());

	int warnings = 0;
	bool tick = false;
	dockstest::ModalAnswerer<QMessageBox> answerer([&](QMessageBox *warning) {
		warnings++;
		EXPECT_EQ(warning->windowTitle(), QTStr("VolControl.UnassignedWarning.Title"));
		if (tick)
			warning->checkBox()->setChecked(true);
		warning->accept();
	});

	box->click();
	EXPECT_EQ(box->checkState(), Qt::Checked);
	EXPECT_TRUE(zoz_source_muted(source));
	box->click();
	EXPECT_FALSE(zoz_source_muted(source));
	EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
	ASSERT_TRUE(dockstest::WaitFor([&]() { return warnings == 1; }));

	tick = true;
	box->click();
	box->click();
	ASSERT_TRUE(dockstest::WaitFor([&]() { return warnings == 2; }));
	EXPECT_TRUE(config_get_bool(user, "General", "WarnedAboutUnassignedSources"));

	box->click();
	box->click();
	dockstest::Settle();
	EXPECT_EQ(warnings, 2) << "no warning once the user asked not to see it";

	/* Routing that reaches somewhere clears the partial state; monitor-only counts as a destination. */
	zoz_source_set_monitoring_type(source, ZOZ_MONITORING_TYPE_MONITOR_ONLY);
	dockstest::Settle();
	EXPECT_EQ(box->checkState(), Qt::Unchecked);
	EXPECT_FALSE(strip->Meter()->IsMuted());
	zoz_source_set_monitoring_type(source, ZOZ_MONITORING_TYPE_NONE);
	zoz_source_set_audio_mixers(source, 0x2);
	dockstest::Settle();
	EXPECT_EQ(box->checkState(), Qt::Unchecked);
	zoz_source_set_muted(source, true);
	dockstest::Settle();
	EXPECT_EQ(box->checkState(), Qt::Checked);
}

TEST_F(StripTest, SliderDragIsOneUndoEntryAndFollowsTheEngine)
{
	ZOZSource source = Sine("Fader");
	Call("ActivateAudioSource", source);
	VolControl *strip = Strip(source);
	ASSERT_NE(strip, nullptr);
	VolumeSlider *slider = strip->GetSlider();
	EXPECT_EQ(slider->maximum(), 4096);
	EXPECT_EQ(slider->value(), 4096) << "0 dB is the top of the fader";
	EXPECT_EQ(strip->DbLabel()->text(), "0.0 dB");

	size_t entries = main->undo_s.undo_count();
	for (int value : {3500, 3000, 2500})
		slider->setValue(value);
	EXPECT_EQ(main->undo_s.undo_count(), entries + 1);
	float dragged = zoz_source_get_volume(source);
	EXPECT_LT(dragged, 0.5f);

	main->undo_s.undo();
	EXPECT_FLOAT_EQ(zoz_source_get_volume(source), 1.0f);
	dockstest::Settle();
	EXPECT_EQ(slider->value(), 4096) << "the engine's change moves the slider back";
	main->undo_s.redo();
	EXPECT_FLOAT_EQ(zoz_source_get_volume(source), dragged);

	/* A change from elsewhere moves the slider and records nothing. */
	entries = main->undo_s.undo_count();
	zoz_source_set_volume(source, 0.0f);
	dockstest::Settle();
	EXPECT_EQ(slider->value(), 0);
	EXPECT_EQ(strip->DbLabel()->text(), "-inf dB");
	EXPECT_EQ(main->undo_s.undo_count(), entries);

	/* Mute is undoable too. */
	strip->MuteBox()->click();
	EXPECT_TRUE(zoz_source_muted(source));
	main->undo_s.undo();
	EXPECT_FALSE(zoz_source_muted(source));
	main->undo_s.redo();
	EXPECT_TRUE(zoz_source_muted(source));
}

TEST_F(StripTest, DbTextAndAccessibleReadout)
{
	struct Case {
		float db;
		const char *text;
	};
	for (Case c : {Case{0.0f, "0.0 dB"},
		       {-6.04f, "-6.0 dB"},
		       {-96.0f, "-96.0 dB"},
		       {-96.01f, "-inf dB"},
		       {-INFINITY, "-inf dB"}})
		EXPECT_EQ(VolumeDbText(c.db), c.text) << c.db;

	ZOZSource source = Sine("Spoken");
	Call("ActivateAudioSource", source);
	VolControl *strip = Strip(source);
	ASSERT_NE(strip, nullptr);
	zoz_source_set_volume(source, zoz_db_to_mul(-12.0f));
	dockstest::Settle();

	QAccessibleInterface *iface = VolumeAccessibleFactory("VolumeSlider", strip->GetSlider());
	ASSERT_NE(iface, nullptr);
	EXPECT_EQ(iface->role(), QAccessible::Slider);
	EXPECT_EQ(iface->text(QAccessible::Value), "-12.0 dB");
	QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(iface));
	EXPECT_EQ(VolumeAccessibleFactory("QSlider", strip->GetSlider()), nullptr);
	EXPECT_EQ(strip->GetSlider()->accessibleName(), QTStr("VolControl.SliderUnmuted").arg("Spoken"));
}

TEST_F(StripTest, PeakMeterTypeSetsTheMeterLevels)
{
	ZOZSource source = Sine("Peaks");
	Call("ActivateAudioSource", source);
	VolControl *strip = Strip(source);
	ASSERT_NE(strip, nullptr);
	strip->setPeakMeterType(PeakMeterType::TruePeak);
	EXPECT_DOUBLE_EQ(strip->Meter()->getWarningLevel(), -13.0);
	EXPECT_DOUBLE_EQ(strip->Meter()->getErrorLevel(), -2.0);
	strip->setPeakMeterType(PeakMeterType::SamplePeak);
	EXPECT_DOUBLE_EQ(strip->Meter()->getWarningLevel(), -20.0);
	EXPECT_DOUBLE_EQ(strip->Meter()->getErrorLevel(), -9.0);
}

/* The mute box is a picture of its state (a speaker; crossed out in red when muted), never an empty square, and the
 * meter's scale numbers keep a gap above the fader, whose ticks would otherwise run into them. */
TEST_F(StripTest, MuteBoxShowsItsStateAndTheScaleKeepsClearOfTheFader)
{
	ZOZSource source = Sine("Spoken");
	VolControl strip(source, true, false);
	QPalette dark = strip.palette();
	dark.setColor(QPalette::Window, QColor(0x1a, 0x1b, 0x20));
	dark.setColor(QPalette::Base, QColor(0x22, 0x24, 0x2a));
	dark.setColor(QPalette::WindowText, QColor(0xe8, 0xe9, 0xed));
	dark.setColor(QPalette::Text, QColor(0xe8, 0xe9, 0xed));
	strip.setPalette(dark);
	strip.show();
	dockstest::Settle();

	MuteCheckBox *box = strip.MuteBox();
	const QColor ink = dark.color(QPalette::WindowText);
	struct Case {
		Qt::CheckState state;
		bool red;
	};
	for (Case c : {Case{Qt::Unchecked, false}, Case{Qt::PartiallyChecked, false}, Case{Qt::Checked, true}}) {
		SCOPED_TRACE(int(c.state));
		box->setCheckState(c.state);
		const QImage picture = box->grab().toImage();
		int inked = 0, reddish = 0;
		for (int y = 0; y < picture.height(); y++)
			for (int x = 0; x < picture.width(); x++) {
				const QColor p = picture.pixelColor(x, y);
				if (std::abs(p.red() - ink.red()) + std::abs(p.green() - ink.green()) +
					    std::abs(p.blue() - ink.blue()) <
				    90)
					inked++;
				if (p.red() > 150 && p.green() < 110 && p.blue() < 110)
					reddish++;
			}
		EXPECT_GE(inked, 12) << "a speaker in the text colour";
		EXPECT_EQ(reddish > 0, c.red);
	}

	/* At its least height, as a full mixer dock squeezes its strips (the first grab lays the meter out). */
	VolumeMeter *meter = strip.Meter();
	meter->grab();
	meter->setMaximumHeight(meter->minimumHeight());
	dockstest::Settle();
	ASSERT_EQ(meter->height(), meter->minimumHeight());
	const QImage scale = meter->grab().toImage();
	const QColor background = meter->palette().color(QPalette::Window);
	const int labelsFrom = meter->BarRect().height() + 3;
	int lowestInk = -1;
	for (int y = labelsFrom; y < scale.height(); y++)
		for (int x = 0; x < scale.width(); x++)
			if (scale.pixelColor(x, y) != background)
				lowestInk = y;
	ASSERT_GE(lowestInk, labelsFrom) << "the meter draws its scale numbers";
	EXPECT_GE(scale.height() - 1 - lowestInk, 2) << "no gap under the numbers: the fader's ticks touch them";
}

TEST_F(StripTest, VerticalStripIsNarrow)
{
	ZOZSource source = Sine("A rather long source name that would widen the strip");
	VolControl strip(source, true, true);
	strip.show();
	EXPECT_LE(strip.width(), 110);
	EXPECT_EQ(strip.GetSlider()->orientation(), Qt::Vertical);
	EXPECT_EQ(strip.Meter()->focusProxy(), strip.GetSlider());

	int clicked = 0;
	QObject::connect(&strip, &VolControl::ConfigClicked, [&]() { clicked++; });
	strip.ConfigButton()->click();
	EXPECT_EQ(clicked, 1);
}

} // namespace
