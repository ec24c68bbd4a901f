/* The statistics window's figures, classes and output rows against an output whose counters the test sets, and its
 * buttons kept whole in the studio's floating dock. */

#include "statusbar-fixture.hpp"

#include "util/message-boxes.hpp"
#include "window/ZOZBasicStats.hpp"

#include "docks/ZOZDock.hpp"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

using namespace statusbartest;

namespace {

constexpr uint64_t GiB = 1024ull * 1024 * 1024;

QString ClassOf(QLabel *label)
{
	return label->property("class").toString();
}

TEST(StatsRules, ClassesFollowTheThresholds)
{
	struct Fps {
		double active;
		const char *cls;
	};
	for (Fps c : {Fps{47.9, "text-danger"}, {56.9, "text-warning"}, {57.0, ""}, {60.0, ""}})
		EXPECT_EQ(ZOZBasicStats::FpsClass(c.active, 60.0), c.cls) << c.active;

	double frameMs = 1000.0 / 60.0;
	struct Render {
		double ms;
		const char *cls;
	};
	for (Render c : {Render{13.0, "text-warning"}, {17.0, "text-danger"}, {12.5, ""}})
		EXPECT_EQ(ZOZBasicStats::RenderTimeClass(c.ms, frameMs), c.cls) << c.ms;

	struct Disk {
		uint64_t bytes;
		const char *text;
		const char *cls;
	};
	for (Disk c : {Disk{GiB - 1, "1024.0 MB", "text-danger"},
		       {GiB, "1024.0 MB", "text-warning"},
		       {GiB + 1, "1.0 GB", "text-warning"},
		       {5 * GiB, "5.0 GB", ""},
		       {2048 * GiB, "2.0 TB", ""}}) {
		EXPECT_EQ(ZOZBasicStats::DiskSpaceText(c.bytes), c.text) << c.bytes;
		EXPECT_EQ(ZOZBasicStats::DiskSpaceClass(c.bytes), c.cls) << c.bytes;
	}

	EXPECT_EQ(ZOZBasicStats::FrameCountText(120, 10000, 1.2), "120 / 10000 (1.2%)");
	EXPECT_EQ(ZOZBasicStats::FrameCountClass(1.2), "text-warning");
	EXPECT_EQ(ZOZBasicStats::FrameCountClass(1.0), "");
	EXPECT_EQ(ZOZBasicStats::FrameCountClass(5.1), "text-danger");

	EXPECT_EQ(ZOZBasicStats::DataSentText(GiB + GiB / 2), "1.5 GiB");
	EXPECT_EQ(ZOZBasicStats::DataSentText(GiB), "1024.0 MiB");
	EXPECT_EQ(ZOZBasicStats::BitrateText(12600.0), "13 Mb/s");
	EXPECT_EQ(ZOZBasicStats::BitrateText(9999.4), "9999 kb/s");

	EXPECT_EQ(ZOZBasicStats::TimeLeftText(45 * GiB, 6000.0),
		  QString("17 %1, 53 %2").arg(TranslateQStr("Hours"), TranslateQStr("Minutes")));
}

class StatsTest : public StatusTest {};

TEST_F(StatsTest, StreamRowShowsTheOutputCounters)
{
	ZOZBasicStats stats(nullptr, false);
	ZOZBasicStats::OutputRow &row = stats.outputLabels[0];

	row.Update(nullptr, false);
	EXPECT_EQ(row.status->text(), TranslateQStr("Basic.Stats.Status.Inactive"));
	EXPECT_EQ(row.megabytesSent->text(), "0.0 MiB");
	EXPECT_EQ(row.bitrate->text(), "0 kb/s");
	EXPECT_EQ(row.droppedFrames->text(), "0 / 0 (0.0%)");

	OutputHandle output = MakeOutput();
	ASSERT_TRUE(zoz_output_start(output));
	ASSERT_TRUE(dockstest::WaitFor([&] { return zoz_output_active(output); }));
	row.Update(output, false);
	EXPECT_EQ(row.status->text(), TranslateQStr("Basic.Stats.Status.Vozo"));
	EXPECT_EQ(ClassOf(row.status), "text-success");
	ASSERT_TRUE(dockstest::WaitFor([&] { return zoz_output_get_total_frames(output) >= 30; }));
	zoz_output_stop(output);
	ASSERT_TRUE(dockstest::WaitFor([&] { return !zoz_output_active(output); }));

	int total = zoz_output_get_total_frames(output);
	Counters().dropped = total / 10;
	Counters().bytes = GiB + GiB / 2;
	row.Update(output, false);
	int dropped = zoz_output_get_frames_dropped(output);
	EXPECT_EQ(row.status->text(), TranslateQStr("Basic.Stats.Status.Inactive"));
	EXPECT_EQ(ClassOf(row.status), "");
	EXPECT_EQ(row.megabytesSent->text(), "1.5 GiB");
	double percent = double(dropped) / double(total) * 100.0;
	EXPECT_EQ(row.droppedFrames->text(), ZOZBasicStats::FrameCountText(dropped, total, percent));
	EXPECT_EQ(ClassOf(row.droppedFrames), ZOZBasicStats::FrameCountClass(percent));
	EXPECT_GT(row.kbps, 0.0);

	/* Baselines above the counters (the output restarted) fall back to zero instead of going negative. */
	row.first_total = total + 100;
	row.first_dropped = 0;
	row.Update(output, false);
	EXPECT_EQ(row.droppedFrames->text(), ZOZBasicStats::FrameCountText(dropped, total, percent));

	/* The recording row never shows dropped frames. */
	ZOZBasicStats::OutputRow &rec = stats.outputLabels[1];
	rec.Update(output, true);
	EXPECT_TRUE(rec.droppedFrames->text().isEmpty());
	EXPECT_EQ(rec.megabytesSent->text(), "1.5 GiB");
}

/* The bytes a running output has sent when a row first sees it were sent over some other time than since the row's
 * last reading (since the output started, or before the window opened): no rate is made of them. */
TEST_F(StatsTest, TheFirstReadingOfARunningOutputMeasuresNoRate)
{
	struct Case {
		const char *what;
		bool readBeforeTheStart;
	} cases[] = {{"the window opened while the output ran", false},
		     {"the output started since the last reading", true}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ZOZBasicStats stats(nullptr, false);
		ZOZBasicStats::OutputRow &row = stats.outputLabels[1];
		OutputHandle output = MakeOutput();
		Counters().bytes = 0;
		if (c.readBeforeTheStart)
			row.Update(output, true);
		ASSERT_TRUE(zoz_output_start(output));
		ASSERT_TRUE(dockstest::WaitFor([&] { return zoz_output_active(output); }));

		Counters().bytes = 40 * 1000 * 1000;
		row.Update(output, true);
		EXPECT_FALSE(row.rateValid);
		EXPECT_EQ(row.kbps, 0.0);
		EXPECT_EQ(row.bitrate->text(), "0 kb/s");

		/* The row measures no rate over less than 10 ms. */
		QTest::qWait(20);
		Counters().bytes += 250 * 1000;
		row.Update(output, true);
		EXPECT_TRUE(row.rateValid);
		EXPECT_GT(row.kbps, 0.0);

		zoz_output_stop(output);
		ASSERT_TRUE(dockstest::WaitFor([&] { return !zoz_output_active(output); }));
	}
	Counters().bytes = 0;
}

TEST_F(StatsTest, TimeLeftWaitsForANonZeroAverage)
{
	ZOZBasicStats stats(nullptr, true);
	stats.StartRecordTimeLeft();
	EXPECT_EQ(stats.recordTimeLeft->text(), TranslateQStr("Calculating"));

	stats.RecordingTimeLeft();
	EXPECT_EQ(stats.recordTimeLeft->text(), TranslateQStr("Calculating")) << "no samples yet";

	stats.num_bytes = 45 * GiB;
	stats.bitrates = {0.0, 0.0};
	stats.RecordingTimeLeft();
	EXPECT_EQ(stats.bitrates.size(), 2u) << "a zero average keeps its samples";

	stats.bitrates = {5000.0, 7000.0};
	stats.RecordingTimeLeft();
	EXPECT_EQ(stats.recordTimeLeft->text(),
		  QString("17 %1, 53 %2").arg(TranslateQStr("Hours"), TranslateQStr("Minutes")));
	EXPECT_TRUE(stats.bitrates.empty());

	stats.StopRecordTimeLeft();
	EXPECT_TRUE(stats.recordTimeLeft->text().isEmpty());
}

} // namespace

TEST_F(StatsTest, AFloatingDockGivesTheButtonsTheirHeight)
{
	/* The studio floats the statistics in a dock of 700 x 200, smaller than they need, and its theme lets buttons
	 * shrink to their font's height. */
	QMainWindow window;
	window.setStyleSheet(QStringLiteral("QPushButton { padding: 4px 10px; min-height: 12px; }"));
	auto *dock = new ZOZDock(&window);
	dock->setObjectName(QStringLiteral("statsDock"));
	window.addDockWidget(Qt::BottomDockWidgetArea, dock);
	dock->setVisible(false);
	dock->setFloating(true);
	dock->resize(700, 200);
	auto *stats = new ZOZBasicStats(dock, false);
	dock->setWidget(stats);
	window.show();
	dock->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
	/* The saved dock layout puts the floating dock back at the size it was saved with. */
	window.restoreState(window.saveState());
	dock->resize(700, 200);
	QTest::qWait(100);
	QPushButton *reset = nullptr;
	for (QPushButton *button : stats->findChildren<QPushButton *>())
		if (button->text() == TranslateQStr("Reset"))
			reset = button;
	ASSERT_NE(reset, nullptr);
	EXPECT_GE(reset->height(), reset->sizeHint().height()) << "Reset is squeezed";
	EXPECT_LE(reset->mapTo(stats, QPoint(0, reset->height())).y(), stats->height()) << "Reset is cut off";
	EXPECT_GE(stats->height(), stats->minimumSizeHint().height());
}
