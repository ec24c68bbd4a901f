/* The status bar against an output whose counters the test sets; refresh ticks are driven by hand. */

#include "statusbar-fixture.hpp"

#include "outputs/BasicOutputHandler.hpp"
#include "ui_ZOZBasic.h"
#include "util/message-boxes.hpp"
#include "window/ZOZBasicStatusBar.hpp"

#include <QFile>
#include <QIcon>
#include <QThread>

using namespace statusbartest;

namespace {

// Renders the resource at 16 x 16 through QIcon, as a label's pixmap must have been drawn for the
// images to compare equal. QImage compares size and pixels, so the same picture at another size
// would count as different.
QImage Image(const char *resource)
{
	return QIcon(QString(":/res/images/") + resource).pixmap(QSize(16, 16)).toImage();
}

class StatusBarTest : public StatusTest {
protected:
	void SetUp() override
	{
		StatusTest::SetUp();
		// A failed ASSERT in the base SetUp returns from that function alone, so without this
		// check the lines below would still run and reach through a main window that may not be
		// there.
		if (HasFatalFailure())
			return;
		bar = main->ui->statusbar;
		ui = bar->statusWidget->ui.get();
		// Two resources that cannot be loaded both give a null image, and null images compare
		// equal. Without this check the icon comparisons could pass with no icons built into the
		// test program.
		ASSERT_TRUE(QFile::exists(":/res/images/network-excellent.svg"));
	}

	void TearDown() override
	{
		// Cleared before the base class tears down, so a test that ends while its recording is
		// paused does not carry that state into the teardown.
		recordingPausedFlag = false;
		StatusTest::TearDown();
	}

	QImage StatusIcon() const { return ui->statusIcon->pixmap().toImage(); }
	QImage RecordIcon() const { return ui->recordIcon->pixmap().toImage(); }

	/* The figure the "kbps" label shows. */
	double ShownKbps() const
	{
		QString text = ui->kbps->text();
		EXPECT_TRUE(text.endsWith(" kbps")) << text.toStdString();
		return text.chopped(5).toDouble();
	}

	// Both pointers are borrowed from the main window's UI. They are set in SetUp and must not be
	// used once the base TearDown has run.
	ZOZBasicStatusBar *bar = nullptr;
	Ui_StatusBarWidget *ui = nullptr;
};

TEST(StatusBarRules, CongestionLevelsAndOverloadRuleAndDurations)
{
	struct Level {
		float congestion;
		int level;
	};
	// The rows sit on both sides of each step: 0.0001 is still level 0 and 0.00011 is level 1,
	// 0.3333 is 1 and 0.33335 is 2, 0.6667 is 2 and 0.7 is 3. A value above 1, such as 1.5, has no
	// level and gives -1.
	for (Level c : {Level{0.0f, 0},
			{0.0001f, 0},
			{0.00011f, 1},
			{0.3333f, 1},
			{0.33335f, 2},
			{0.6667f, 2},
			{0.7f, 3},
			{1.0f, 3},
			{1.5f, -1}})
		EXPECT_EQ(ZOZBasicStatusBar::CongestionLevel(c.congestion), c.level) << c.congestion;

	struct Overload {
		int skipped, lastSkipped, total;
		bool warn;
	};
	// A warning needs two things at once: more than ten frames skipped since the last look, and a
	// skipped share of the total above 0.1 %. The first row has 11 new frames and 11 / 10000 =
	// 0.11 %, so it warns; 30 against 20 has a high share but only ten new frames. A total of 0
	// never warns, however many frames were skipped.
	for (Overload c : {Overload{11, 0, 10000, true},
			   {10, 0, 100, false},  /* ten new frames are not more than ten */
			   {31, 20, 1000, true}, /* eleven new frames at 3.1 % */
			   {30, 20, 1000, false},
			   {11, 0, 11000, false}, /* exactly 0.1 % is below the single-precision 0.1 */
			   {12, 0, 11000, true},
			   {50, 0, 0, false}})
		EXPECT_EQ(ZOZBasicStatusBar::IsOverloaded(c.skipped, c.lastSkipped, c.total), c.warn)
			<< c.skipped << " " << c.lastSkipped << " " << c.total;

	EXPECT_EQ(ZOZBasicStatusBar::FormatDuration(0), "00:00:00");
	EXPECT_EQ(ZOZBasicStatusBar::FormatDuration(3661), "01:01:01");
	// Hours are not wrapped into days and may grow past two digits: 363599 seconds are 100 hours,
	// 59 minutes and 59 seconds.
	EXPECT_EQ(ZOZBasicStatusBar::FormatDuration(100 * 3600 + 59 * 60 + 59), "100:59:59");
}

TEST_F(StatusBarTest, StartsInactiveAndActivatesWithAStream)
{
	EXPECT_FALSE(bar->IsActive());
	EXPECT_TRUE(ui->message->text().isEmpty());
	EXPECT_TRUE(ui->delayInfo->text().isEmpty());
	EXPECT_EQ(ui->droppedFrames->text(), TranslateQStr("DroppedFrames").arg("0", "0.0"));
	EXPECT_FALSE(ui->streamTime->isEnabled());
	// isHidden reads the widget's own state. isVisible would also be false whenever a parent
	// window is not shown, so it could not tell the two cases apart.
	EXPECT_TRUE(ui->issuesFrame->isHidden());
	EXPECT_TRUE(ui->kbps->isHidden());
	EXPECT_EQ(StatusIcon(), Image("network-inactive.svg"));

	OutputHandle output = MakeOutput();
	bar->StreamStarted(output);
	EXPECT_TRUE(bar->IsActive());
	EXPECT_TRUE(ui->streamTime->isEnabled());
	EXPECT_FALSE(ui->issuesFrame->isHidden());
	EXPECT_EQ(ui->streamIcon->pixmap().toImage(), Image("streaming-active.svg"));

	// Each tick counts as one second whatever the real time between the calls, so two calls in a
	// row give two seconds.
	bar->UpdateStatusBar();
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->streamTime->text(), "00:00:02");

	bar->StreamStopped();
	EXPECT_FALSE(bar->IsActive());
	EXPECT_EQ(ui->streamTime->text(), "00:00:00");
	EXPECT_FALSE(ui->streamTime->isEnabled());
	EXPECT_EQ(ui->kbps->text(), "0 kbps");
	EXPECT_EQ(StatusIcon(), Image("network-inactive.svg"));
}

TEST_F(StatusBarTest, BitrateComesOnTheSecondTickThenTheThirdAfterAReconnect)
{
	OutputHandle output = MakeOutput();
	Counters().bytes = 0;
	/* The bar starts its clock somewhere inside StreamStarted: the interval it divides by lies between the
	 * time from the call's end to the second tick and the time from the call's start to the tick's end. */
	uint64_t before = os_gettime_ns();
	bar->StreamStarted(output);
	uint64_t started = os_gettime_ns();
	// Raised after StreamStarted, so the bar starts from 0 bytes and the whole 250000 falls into
	// the first measured interval.
	Counters().bytes = 250000;

	// The first tick yields no figure yet; the measurement comes with the second.
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->kbps->text(), "0 kbps");
	QThread::msleep(200);
	// Taken before the tick and counted from the end of StreamStarted, so it cannot be longer than
	// the interval the bar used. The other bound is taken after the tick and counted from before
	// the start.
	uint64_t minElapsed = os_gettime_ns() - started;
	bar->UpdateStatusBar();
	uint64_t maxElapsed = os_gettime_ns() - before;

	/* 250000 bytes = 2000 kbit over the time between the start and the second tick. */
	double shown = ShownKbps();
	// The longest possible interval gives the lowest rate and the shortest one the highest. An
	// interval of exactly 0.2 s would give 2000 / 0.2 = 10000 kbps. floor and ceil leave room for
	// the rounding in the label.
	EXPECT_GE(shown, std::floor(2000.0 / (double(maxElapsed) / 1e9)));
	EXPECT_LE(shown, std::ceil(2000.0 / (double(minElapsed) / 1e9)));

	EmitReconnectSuccess(output);
	Counters().bytes = 500000;
	bar->UpdateStatusBar();
	bar->UpdateStatusBar();
	EXPECT_DOUBLE_EQ(ShownKbps(), shown) << "no new figure on the second tick after a reconnect";
	QThread::msleep(100);
	bar->UpdateStatusBar();
	// The interval is not bounded here as it was above, so the test asks just for a new, positive
	// figure.
	EXPECT_NE(ShownKbps(), shown);
	EXPECT_GT(ShownKbps(), 0.0);
}

TEST_F(StatusBarTest, DroppedFramesAndCongestionFollowTheOutputCounters)
{
	OutputHandle output = MakeOutput();
	CountFrames(output, 20);
	int total = zoz_output_get_total_frames(output);
	Counters().dropped = 3;
	Counters().congestion = 0.1f;

	bar->StreamStarted(output);
	bar->UpdateStatusBar();
	// The percentages below are worked out from the total read earlier. If frames were still being
	// counted, the label could rightly show another share and the comparison would mean nothing.
	ASSERT_EQ(zoz_output_get_total_frames(output), total);
	EXPECT_EQ(ui->droppedFrames->text(), TranslateQStr("DroppedFrames")
						     .arg(QString::number(zoz_output_get_frames_dropped(output)),
							  QString::number(3.0 / total * 100.0, 'f', 1)));
	EXPECT_EQ(StatusIcon(), Image("network-good.svg")) << "the first sample sets the icon at once";

	/* 0.5 after 0.1 averages 0.3 but is raised to 0.5; a fall to 0 is averaged: the four samples are 0.1, 0.5,
	 * 0.5 and 0.25, whose mean 0.3375 is mediocre (without the raise it would be 0.2875, good). */
	for (float congestion : {0.5f, 0.5f, 0.0f}) {
		Counters().congestion = congestion;
		bar->UpdateStatusBar();
		EXPECT_EQ(StatusIcon(), Image("network-good.svg")) << "the icon waits for four samples";
	}
	Counters().congestion = 0.0f;
	// The change comes on the fifth tick, once four samples are complete. Their sum of 1.35
	// divided by 4 is 0.3375, just above the 0.3333 step between good and mediocre.
	bar->UpdateStatusBar();
	EXPECT_EQ(StatusIcon(), Image("network-mediocre.svg"));

	/* Congestion grows: more drops, a bad icon after the next four samples. */
	Counters().dropped = 7;
	Counters().congestion = 0.9f;
	// Four ticks gather new samples and one more lets the icon follow. Since a rise is not
	// averaged down, the samples stand at 0.9, above the 0.6667 step to bad.
	for (int i = 0; i < 5; i++)
		bar->UpdateStatusBar();
	EXPECT_EQ(StatusIcon(), Image("network-bad.svg"));
	EXPECT_EQ(ui->droppedFrames->text(),
		  TranslateQStr("DroppedFrames").arg("7", QString::number(7.0 / total * 100.0, 'f', 1)));
}

TEST_F(StatusBarTest, ReconnectCountsDownThenAttemptsAndRecovers)
{
	OutputHandle output = MakeOutput();
	CountFrames(output, 5);
	bar->StreamStarted(output);
	bar->UpdateStatusBar();

	EmitReconnect(output, 3);
	for (int left : {3, 2, 1}) {
		// No congestion would mean the excellent icon, so a sample that still reached the icon
		// during the countdown would show up in the check below.
		Counters().congestion = 0.0f;
		bar->UpdateStatusBar();
		EXPECT_EQ(ui->message->text(),
			  TranslateQStr("Basic.StatusBar.Reconnecting").arg("1", QString::number(left)));
		EXPECT_EQ(StatusIcon(), Image("network-disconnected.svg")) << "congestion samples do not replace it";
	}
	// The countdown of 3 is used up by the three ticks above; the fourth turns the message into an
	// attempt.
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->message->text(), TranslateQStr("Basic.StatusBar.AttemptingReconnect").arg(1));

	// A second reconnect signal before any success raises the attempt number to 2, while the
	// countdown starts afresh from the new timeout.
	EmitReconnect(output, 1);
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->message->text(), TranslateQStr("Basic.StatusBar.Reconnecting").arg("2", "1"));

	EmitReconnectSuccess(output);
	EXPECT_EQ(ui->message->text(), TranslateQStr("Basic.StatusBar.ReconnectSuccessful"));
	// The success message appears without a tick, but the icon needs one: the first sample after
	// the reconnect sets it at once, and 0 congestion is level 0.
	bar->UpdateStatusBar();
	EXPECT_EQ(StatusIcon(), Image("network-excellent.svg"));

	bar->StreamStopped();
	EXPECT_TRUE(ui->message->text().isEmpty());
}

TEST_F(StatusBarTest, AStreamOutputDestroyedWhileWatchedIsLetGo)
{
	OutputHandle output = MakeOutput();
	bar->StreamStarted(output);
	// The test lets go of its handle while the bar is still started. The tick and the stop below
	// then run without the output and must still bring the bar back to its inactive state.
	output.reset();
	dockstest::Settle();

	bar->UpdateStatusBar();
	bar->StreamStopped();
	EXPECT_FALSE(bar->IsActive());
	EXPECT_EQ(ui->streamTime->text(), "00:00:00");
}

TEST_F(StatusBarTest, DelayMessagesCountDown)
{
	OutputHandle output = MakeOutput();
	bar->StreamStarted(output);
	bar->StreamDelayStopping(2);
	EXPECT_FALSE(ui->delayFrame->isHidden());
	EXPECT_EQ(ui->delayInfo->text(), TranslateQStr("Basic.StatusBar.DelayStoppingIn").arg(2));
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->delayInfo->text(), TranslateQStr("Basic.StatusBar.DelayStoppingIn").arg(1));
	// The second tick uses up the countdown of 2, and the label changes to the plain delay text,
	// which shows the 2 seconds again instead of 0.
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->delayInfo->text(), TranslateQStr("Basic.StatusBar.Delay").arg(2));
}

TEST_F(StatusBarTest, PausedRecordingBlinksAndHoldsItsTime)
{
	OutputHandle recording = MakeOutput("recording");
	bar->RecordingStarted(recording);
	EXPECT_EQ(RecordIcon(), Image("recording-active.svg"));
	bar->UpdateStatusBar();
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->recordTime->text(), "00:00:02");

	// Set before the call, so whatever the bar asks while it handles the pause already finds the
	// recording paused.
	recordingPausedFlag = true;
	bar->RecordingPaused();
	EXPECT_EQ(ui->recordTime->text(), "00:00:02 (PAUSED)");
	EXPECT_EQ(RecordIcon(), Image("recording-pause.svg"));
	// Each paused tick swaps the two pause icons and leaves the time alone, so after two ticks the
	// first icon is back and the label still shows two seconds.
	bar->UpdateStatusBar();
	EXPECT_EQ(RecordIcon(), Image("recording-pause-inactive.svg"));
	bar->UpdateStatusBar();
	EXPECT_EQ(RecordIcon(), Image("recording-pause.svg"));
	EXPECT_EQ(ui->recordTime->text(), "00:00:02 (PAUSED)");

	recordingPausedFlag = false;
	bar->RecordingUnpaused();
	EXPECT_EQ(RecordIcon(), Image("recording-active.svg"));
	// The next tick gives three seconds, not five: the two paused ticks are not added afterwards.
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->recordTime->text(), "00:00:03");
}

TEST_F(StatusBarTest, StoppingTheStreamKeepsTheRecordingCounting)
{
	OutputHandle stream = MakeOutput("stream");
	OutputHandle recording = MakeOutput("recording");
	bar->StreamStarted(stream);
	bar->RecordingStarted(recording);
	bar->UpdateStatusBar();

	bar->StreamStopped();
	EXPECT_TRUE(bar->IsActive());
	EXPECT_EQ(ui->streamTime->text(), "00:00:00");
	EXPECT_FALSE(ui->streamTime->isEnabled());
	// Both times stood at one second when the stream stopped. This tick moves the recording to two
	// and must leave the stopped stream at zero.
	bar->UpdateStatusBar();
	EXPECT_EQ(ui->recordTime->text(), "00:00:02");
	EXPECT_EQ(ui->streamTime->text(), "00:00:00");

	// The bar stays active as long as either output runs, so it becomes inactive with this second
	// stop.
	bar->RecordingStopped();
	EXPECT_FALSE(bar->IsActive());
	EXPECT_EQ(ui->recordTime->text(), "00:00:00");
}

TEST_F(StatusBarTest, NoticesClearAfterTheirTimeout)
{
	bar->showMessage("hello", 30);
	EXPECT_EQ(ui->message->text(), "hello");
	EXPECT_TRUE(dockstest::WaitFor([&] { return ui->message->text().isEmpty(); }));

	bar->showMessage("stays");
	QThread::msleep(50);
	// msleep blocks the event loop, so a timer that ran out meanwhile could not fire before this
	// call. The sleep is longer than the 30 ms timeout used above.
	QCoreApplication::processEvents();
	EXPECT_EQ(ui->message->text(), "stays");

	bar->UpdateCPUUsage();
	// The load and the measured frame rate differ from run to run, so the checks cover just the
	// fixed parts of both labels.
	EXPECT_TRUE(ui->cpuUsage->text().startsWith("CPU: "));
	EXPECT_TRUE(ui->fpsCurrent->text().endsWith(" / 30.00 FPS")) << ui->fpsCurrent->text().toStdString();
}

} // namespace
