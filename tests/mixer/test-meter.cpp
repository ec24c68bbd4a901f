/* The level meter: ballistics at controlled times, layout by channel count, colours as drawn (clip, mute, the
 * accessibility override) and the idle reset. */

#include "mixer-fixture.hpp"
#include "paint-counter.hpp"

#include "app/ZOZApp.hpp"

#include <QImage>
#include <QTest>
#include <QTimer>
#include <QThread>

using namespace mixertest;

namespace {

constexpr uint64_t SEC = 1000000000ull;

/* Hands `peak`, `magnitude` and `inputPeak` (dB) to every channel of `meter`. */
void Feed(VolumeMeter &meter, float peak, float magnitude, float inputPeak)
{
	float m[MAX_AUDIO_CHANNELS], p[MAX_AUDIO_CHANNELS], in[MAX_AUDIO_CHANNELS];
	for (int c = 0; c < MAX_AUDIO_CHANNELS; c++) {
		m[c] = magnitude;
		p[c] = peak;
		in[c] = inputPeak;
	}
	meter.SetLevels(m, p, in);
}

class MeterTest : public MixerTest {};

TEST_F(MeterTest, BallisticsFollowTheClock)
{
	VolumeMeter meter(nullptr, nullptr, false);
	meter.setPeakDecayRate(20.0);
	meter.setMagnitudeIntegrationTime(0.3);

	/* The audio thread's update (elapsed 0): peaks are taken as they are; the magnitude starts from the bottom of
	 * the scale, since the reset level is finite. */
	Feed(meter, -10.0f, -20.0f, -10.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -10.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedMagnitude(0), -60.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedPeakHold(0), -10.0f);

	/* A lower level with elapsed 0 moves neither the peak nor the magnitude; the holds keep the maximum. */
	Feed(meter, -40.0f, -10.0f, -40.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -10.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedMagnitude(0), -60.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedPeakHold(0), -10.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedInputPeakHold(0), -10.0f);

	uint64_t now = os_gettime_ns();
	/* Over half the integration time the magnitude moves half its distance (x 0.99); the peak falls 20 dB/s. */
	meter.UpdateBallistics(now, 0.15);
	EXPECT_NEAR(meter.DisplayedMagnitude(0), -60.0f + 0.5f * 50.0f * 0.99f, 1e-3);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -13.0f);
	meter.UpdateBallistics(now, 0.5);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -23.0f);
	/* ...but never below the current peak, and the magnitude never past 0 dB or the current level for long. */
	meter.UpdateBallistics(now, 10.0);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -40.0f);

	/* The input-peak hold lasts 1 s, the peak hold 20 s. */
	meter.UpdateBallistics(now + 2 * SEC, 0);
	EXPECT_FLOAT_EQ(meter.DisplayedInputPeakHold(0), -40.0f);
	EXPECT_FLOAT_EQ(meter.DisplayedPeakHold(0), -10.0f);
	meter.UpdateBallistics(now + 21 * SEC, 0);
	EXPECT_FLOAT_EQ(meter.DisplayedPeakHold(0), -40.0f);

	/* A decayed peak is kept at or below 0 dB. */
	Feed(meter, -1.0f, -3.0f, -1.0f);
	Feed(meter, -50.0f, -3.0f, -1.0f);
	meter.UpdateBallistics(os_gettime_ns(), 0.01);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -1.2f);

	meter.ResetLevels();
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -3.4e38f);
	EXPECT_FLOAT_EQ(meter.CurrentPeak(0), -3.4e38f);
}

TEST_F(MeterTest, LevelsMayArriveFromAnotherThread)
{
	VolumeMeter meter(nullptr, nullptr, true);
	meter.resize(40, 200);
	meter.show();
	std::atomic<bool> stop = false;
	QThread *feeder = QThread::create([&]() {
		float level = -60.0f;
		while (!stop) {
			Feed(meter, level, level, level);
			level = level >= 0.0f ? -60.0f : level + 1.0f;
		}
	});
	feeder->start();
	for (int i = 0; i < 20; i++)
		meter.repaint();
	stop = true;
	feeder->wait();
	delete feeder;
	EXPECT_LE(meter.DisplayedPeak(0), 0.0f);
}

TEST_F(MeterTest, ThicknessFollowsTheChannelCount)
{
	/* A forced-mono source is measured on one channel; in a stereo mix that channel is its own. */
	ZOZSource source = Sine("mono");
	zoz_volmeter_t *volmeter = zoz_volmeter_create(ZOZ_FADER_LOG);
	ASSERT_TRUE(zoz_volmeter_attach_source(volmeter, source));

	{
		VolumeMeter meter(nullptr, volmeter, false);
		EXPECT_EQ(meter.UpdateChannelCount(), 2);
		EXPECT_TRUE(meter.NeedsLayout());
		meter.UpdateLayout();
		EXPECT_EQ(meter.getMeterThickness(), 7);
		EXPECT_EQ(meter.BarRect().height(), 2 * 8 - 1);

		zoz_source_set_flags(source, ZOZ_SOURCE_FLAG_FORCE_MONO);
		EXPECT_EQ(meter.UpdateChannelCount(), 1);
		meter.UpdateLayout();
		EXPECT_EQ(meter.getMeterThickness(), 7);
		EXPECT_EQ(meter.DataIndex(0), 0);

		meter.setMeterThickness(4);
		EXPECT_TRUE(meter.NeedsLayout());
	}
	zoz_volmeter_destroy(volmeter);
}

TEST_F(MeterTest, MonoMeterInSurroundShowsTheCentreAndThinBars)
{
	for (uint32_t channel = 1; channel < nextChannel; channel++)
		zoz_set_output_source(channel, nullptr);
	zoz_audio_info2 info = {48000, SPEAKERS_5POINT1, 0, false};
	ASSERT_TRUE(zoz_reset_audio2(&info));

	ZOZSource source = Sine("surround");
	zoz_volmeter_t *volmeter = zoz_volmeter_create(ZOZ_FADER_LOG);
	ASSERT_TRUE(zoz_volmeter_attach_source(volmeter, source));
	{
		VolumeMeter meter(nullptr, volmeter, true);
		EXPECT_EQ(meter.UpdateChannelCount(), 6);
		meter.UpdateLayout();
		EXPECT_EQ(meter.getMeterThickness(), 3);
		EXPECT_EQ(meter.DataIndex(0), 0);

		zoz_source_set_flags(source, ZOZ_SOURCE_FLAG_FORCE_MONO);
		EXPECT_EQ(meter.UpdateChannelCount(), 1);
		meter.UpdateLayout();
		EXPECT_EQ(meter.getMeterThickness(), 7);
		EXPECT_EQ(meter.DataIndex(0), 2);
	}
	zoz_volmeter_destroy(volmeter);
}

/* The colour at `x` along the first bar of a horizontal meter grabbed now. */
QColor BarPixel(VolumeMeter &meter, int x)
{
	QImage image = meter.grab().toImage();
	return image.pixelColor(x, 1);
}

TEST_F(MeterTest, DrawsClipMuteAndInputColours)
{
	VolumeMeter meter(nullptr, nullptr, false);
	meter.resize(300, 40);
	meter.show();
	BarPixel(meter, 0);   /* the first full paint lays the meter out, which forgets any level */
	int left = 10;        /* inside the nominal band */
	int right = 300 - 10; /* inside the error band, clear of the peak-hold marker */

	Feed(meter, -40.0f, -40.0f, -30.0f);
	EXPECT_EQ(BarPixel(meter, left), QColor(76, 255, 76));
	EXPECT_EQ(BarPixel(meter, right), QColor(127, 38, 38));
	/* The input indicator at the start: -30 dB is between the minimum input level and the warning level. */
	EXPECT_EQ(BarPixel(meter, 1), QColor(76, 255, 76));

	meter.SetMuted(true);
	/* Fed again: on a busy machine the level may have decayed below `left` since the first feed. */
	Feed(meter, -40.0f, -40.0f, -30.0f);
	EXPECT_EQ(BarPixel(meter, left), QColor(163, 163, 163));
	EXPECT_EQ(BarPixel(meter, right), QColor(65, 65, 65));
	EXPECT_EQ(BarPixel(meter, 1), QColor(76, 255, 76)) << "the input indicator ignores the mute";
	meter.SetMuted(false);

	/* A peak at 0 dB clips: the whole bar turns to the error colour, still after the level drops, for 1 s. */
	Feed(meter, 0.0f, -3.0f, 0.0f);
	BarPixel(meter, left);
	EXPECT_TRUE(meter.IsClipping());
	Feed(meter, -40.0f, -40.0f, -40.0f);
	EXPECT_EQ(BarPixel(meter, right), QColor(255, 76, 76));
	ASSERT_TRUE(dockstest::WaitFor([&]() {
		Feed(meter, -40.0f, -40.0f, -40.0f);
		return !meter.IsClipping();
	}));
	EXPECT_EQ(BarPixel(meter, right), QColor(127, 38, 38));
}

TEST_F(MeterTest, IdleMeterResetsAndDrawsNoInputIndicator)
{
	VolumeMeter meter(nullptr, nullptr, false);
	meter.resize(300, 40);
	meter.show();
	BarPixel(meter, 0);
	Feed(meter, -10.0f, -10.0f, -10.0f);
	BarPixel(meter, 10);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -10.0f);

	QThread::msleep(600);
	QColor input = BarPixel(meter, 1);
	EXPECT_FLOAT_EQ(meter.DisplayedPeak(0), -3.4e38f);
	EXPECT_EQ(input, meter.palette().color(QPalette::Window));
	EXPECT_EQ(BarPixel(meter, 10), QColor(38, 127, 38)) << "an empty bar shows the nominal background";
}

TEST_F(MeterTest, RepaintsOnlyWhenTheBarsChange)
{
	VolumeMeter meter(nullptr, nullptr, false);
	meter.resize(300, 40);
	meter.show();
	BarPixel(meter, 0);
	PaintCounter counter(&meter);

	/* A steady source, as the audio thread hands its levels over: after the first paint the bars stay put (the
	 * magnitude sits at the bottom of the scale from the start), and the 60 ticks a second paint nothing. */
	float peak = -20.0f;
	QTimer feeder;
	QObject::connect(&feeder, &QTimer::timeout, [&]() { Feed(meter, peak, -60.0f, peak); });
	feeder.start(10);
	QTest::qWait(300);
	counter.count = 0;
	QTest::qWait(500);
	EXPECT_LE(counter.count, 2) << "a steady level repainted the bars";

	/* A new level is drawn at a following tick. */
	counter.count = 0;
	peak = -5.0f;
	EXPECT_TRUE(dockstest::WaitFor([&]() { return counter.count > 0 && meter.CurrentPeak(0) == peak; }));
	EXPECT_EQ(BarPixel(meter, 300 - 30), QColor(255, 76, 76)) << "the peak in the error band";

	/* A source that went silent: the idle meter is drawn empty once, then left alone. */
	feeder.stop();
	QTest::qWait(800);
	EXPECT_EQ(BarPixel(meter, 10), QColor(38, 127, 38));
	counter.count = 0;
	QTest::qWait(500);
	EXPECT_LE(counter.count, 2) << "an idle meter kept repainting";
}

TEST_F(MeterTest, AccessibilityColoursOverrideTheTheme)
{
	config_t *user = App()->GetUserConfig();
	config_set_int(user, "Accessibility", "MixerGreen", 0x00332211);
	VolumeMeter meter(nullptr, nullptr, false);

	EXPECT_FALSE(meter.getBackgroundNominalColor().isValid()) << "nothing written yet";
	meter.setBackgroundNominalColor(QColor(1, 2, 3));
	EXPECT_EQ(meter.DrawnBackgroundNominalColor(), QColor(1, 2, 3));

	config_set_bool(user, "Accessibility", "OverrideColors", true);
	meter.setBackgroundNominalColor(QColor(1, 2, 3));
	EXPECT_EQ(meter.getBackgroundNominalColor(), QColor(1, 2, 3));
	EXPECT_EQ(meter.DrawnBackgroundNominalColor(), QColor(0x11, 0x22, 0x33, 255));
	EXPECT_EQ(meter.property("backgroundNominalColor").value<QColor>(), QColor(1, 2, 3));
	config_set_bool(user, "Accessibility", "OverrideColors", false);
}

TEST_F(MeterTest, OneTimerServesEveryMeter)
{
	{
		VolumeMeter a(nullptr, nullptr, false);
		VolumeMeter b(nullptr, nullptr, true);
		ASSERT_TRUE(VolumeMeter::SharedTimer());
		EXPECT_EQ(VolumeMeter::SharedTimer()->MeterCount(), 2);
		EXPECT_EQ(VolumeMeter::SharedTimer()->interval(), 16);
		EXPECT_EQ(VolumeMeter::SharedTimer()->timerType(), Qt::PreciseTimer);
	}
	EXPECT_FALSE(VolumeMeter::SharedTimer()) << "the last meter takes the timer with it";
}

} // namespace
