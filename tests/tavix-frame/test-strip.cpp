/* The frame's status strip reading scripted engine figures: clocks, bitrate, dropped frames, the connection
 * quality icon, the reconnect notices (cut short where the strip is narrow) and the overload warning. */

#include "app-test-util.hpp"
#include "app/ZOZApp.hpp"
#include "tavix/TavixBasic.hpp"
#include "tavix/widgets/ElidedLabel.hpp"
#include "ui_TavixBasic.h"
#include "util/message-boxes.hpp"

#include <gtest/gtest.h>

#include <QIcon>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

class Strip : public testing::Test {
protected:
	void SetUp() override
	{
		WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
		ASSERT_TRUE(App()->InitGlobalConfig());
		TavixBasic::setStripCounterSource([this]() { return counters; });
		frame = std::make_unique<TavixBasic>();
		ui = frame->Form();
		frame->setUpStatusStrip();
	}
	void TearDown() override
	{
		frame.reset();
		TavixBasic::setStripCounterSource({});
	}

	/* One refresh with the stream having sent `bytes` by `seconds`. */
	void Tick(double seconds, uint64_t bytes = 0)
	{
		counters.nowNs = uint64_t(seconds * 1e9);
		counters.bytesSent = bytes;
		frame->UpdateStatusBar();
	}

	static bool Shows(QLabel *label, const char *image)
	{
		return label->pixmap().toImage() == QIcon(QString::fromLatin1(image)).pixmap(16, 16).toImage();
	}

	ScratchConfig config;
	TavixBasic::StripCounters counters;
	std::unique_ptr<TavixBasic> frame;
	Ui_TaVixBasic *ui = nullptr;
};

TEST_F(Strip, StreamClockBitrateAndDroppedFrames)
{
	EXPECT_EQ(ui->droppedFrames->text(), TranslateQStr("DroppedFrames").arg("0", "0.0"));
	EXPECT_TRUE(ui->kbps->isHidden());

	counters.streamResolved = true;
	frame->watchOutputsForTest(true, false);
	EXPECT_TRUE(ui->streamTime->isEnabled());
	EXPECT_TRUE(Shows(ui->streamIcon, ":/res/images/streaming-active.svg"));

	counters.totalFrames = 0;
	Tick(1.0);
	EXPECT_EQ(ui->streamTime->text(), QStringLiteral("00:00:01"));
	/* No frame sent yet: the dropped-frame text stays as it was. */
	EXPECT_EQ(ui->droppedFrames->text(), TranslateQStr("DroppedFrames").arg("0", "0.0"));

	/* 250000 bytes in the 2 s since the start: 1000 kbit/s, refreshed every second tick. */
	counters.droppedFrames = 3;
	counters.totalFrames = 400;
	Tick(2.0, 250000);
	EXPECT_EQ(ui->kbps->text(), QStringLiteral("1000 kbps"));
	EXPECT_EQ(ui->droppedFrames->text(), TranslateQStr("DroppedFrames").arg("3", "0.8"));
	Tick(3.0, 400000);
	EXPECT_EQ(ui->kbps->text(), QStringLiteral("1000 kbps")) << "unchanged on the odd tick";
	/* 250000 bytes more in the next 2 s: the rate is taken over the two seconds, not the last one. */
	Tick(4.0, 500000);
	EXPECT_EQ(ui->kbps->text(), QStringLiteral("1000 kbps"));
	/* A counter that went backwards starts over rather than showing a huge figure. */
	Tick(5.0, 100);
	Tick(6.0, 100);
	EXPECT_EQ(ui->kbps->text(), QStringLiteral("0 kbps"));

	for (int i = 7; i <= 3725; i++)
		Tick(double(i));
	EXPECT_EQ(ui->streamTime->text(), QStringLiteral("01:02:05"));

	/* Stopping the last output returns the strip to its resting texts. */
	frame->StreamingStopped(false);
	EXPECT_EQ(ui->streamTime->text(), QStringLiteral("00:00:00"));
	EXPECT_FALSE(ui->streamTime->isEnabled());
	EXPECT_EQ(ui->kbps->text(), QStringLiteral("0 kbps"));
	EXPECT_EQ(ui->droppedFrames->text(), TranslateQStr("DroppedFrames").arg("0", "0.0"));
	EXPECT_TRUE(Shows(ui->statusIcon, ":/res/images/network-inactive.svg"));
}

/* --startstreaming with a remembered host: the stream and a recording start before the first sign-in has come back
 * and set the strip up; the strip shows them from then on. */
TEST(StripLate, OutputsStartedBeforeTheStripAreShownOnceItIsSetUp)
{
	ScratchConfig config;
	WriteTextFile(config.path() + "/tavixlive/global.ini", "[General]\nPre31Migrated=true\n");
	ASSERT_TRUE(App()->InitGlobalConfig());
	TavixBasic::StripCounters counters;
	TavixBasic::setStripCounterSource([&counters]() { return counters; });
	{
		TavixBasic frame;
		Ui_TaVixBasic *ui = frame.Form();
		counters.streamResolved = true;
		frame.watchOutputsForTest(true, true);

		frame.setUpStatusStrip();
		EXPECT_TRUE(ui->streamTime->isEnabled());
		EXPECT_TRUE(ui->recordTime->isEnabled());
		EXPECT_FALSE(ui->kbps->isHidden());
		counters.nowNs = 1000000000;
		frame.UpdateStatusBar();
		EXPECT_EQ(ui->streamTime->text(), QStringLiteral("00:00:01"));
		EXPECT_EQ(ui->recordTime->text(), QStringLiteral("00:00:01"));
	}
	TavixBasic::setStripCounterSource({});
}

TEST_F(Strip, QualityIconDecidesAtOnceThenEveryFifthRefreshFromTheMean)
{
	counters.streamResolved = true;
	counters.totalFrames = 100;
	frame->watchOutputsForTest(true, false);

	/* The first refresh decides from its own value. */
	counters.congestion = 0.0f;
	Tick(1.0);
	EXPECT_TRUE(Shows(ui->statusIcon, ":/res/images/network-excellent.svg"));

	/* The next three only collect: each reading averaged with the previous one, the higher of the two kept. */
	int t = 2;
	for (int i = 0; i < 3; i++) {
		counters.congestion = 0.6f;
		Tick(double(t++));
		EXPECT_TRUE(Shows(ui->statusIcon, ":/res/images/network-excellent.svg")) << t;
	}
	/* The fifth refresh decides from the mean of the four collected (0, 0.6, 0.6, 0.6: mediocre), its own
	 * reading discarded. */
	counters.congestion = 1.0f;
	Tick(double(t++));
	EXPECT_TRUE(Shows(ui->statusIcon, ":/res/images/network-mediocre.svg"));

	/* After 1.0 a reading of 0.2 counts as their mean 0.6; then 0.1 (mean of 0.2 and 0), 0 and 0; the tenth
	 * refresh decides from 0.175: good. */
	const float readings[] = {0.2f, 0.0f, 0.0f, 0.0f};
	for (float reading : readings) {
		counters.congestion = reading;
		Tick(double(t++));
		EXPECT_TRUE(Shows(ui->statusIcon, ":/res/images/network-mediocre.svg")) << t;
	}
	counters.congestion = 1.0f;
	Tick(double(t++));
	EXPECT_TRUE(Shows(ui->statusIcon, ":/res/images/network-good.svg"));
}

TEST_F(Strip, ReconnectCountsDownThenSucceeds)
{
	counters.streamResolved = true;
	counters.totalFrames = 100;
	counters.activeDelay = 0;
	frame->watchOutputsForTest(true, false);
	frame->Reconnect(3);
	for (int left = 3; left >= 1; left--) {
		Tick(4.0 - left);
		EXPECT_EQ(ui->message->text(),
			  TranslateQStr("Basic.StatusBar.Reconnecting").arg("1", QString::number(left)));
		EXPECT_TRUE(Shows(ui->statusIcon, "theme:Dark/network-disconnected.svg") ||
			    Shows(ui->statusIcon, ":/res/images/network-disconnected.svg"));
	}
	Tick(4.0);
	EXPECT_EQ(ui->message->text(), TranslateQStr("Basic.StatusBar.AttemptingReconnect").arg("1"));

	/* A delayed stream shows its delay when the output reports one. */
	counters.activeDelay = 20;
	frame->ReconnectSuccess();
	EXPECT_EQ(ui->message->text(), TranslateQStr("Basic.StatusBar.ReconnectSuccessful"));
	EXPECT_EQ(ui->delayInfo->text(), TranslateQStr("Basic.StatusBar.Delay").arg("20"));
	EXPECT_FALSE(ui->delayFrame->isHidden());
	/* The quality icon comes back at the next refresh. */
	counters.congestion = 0.0f;
	Tick(5.0);
	EXPECT_TRUE(Shows(ui->statusIcon, ":/res/images/network-excellent.svg"));
}

TEST_F(Strip, OverloadWarnsFromElevenSkippedFramesInASecond)
{
	frame->watchOutputsForTest(false, true);
	struct Case {
		int newlySkipped;
		bool warns;
	};
	/* About 1000 frames rendered, so every case is well above 0.1 % skipped; only the count in one refresh
	 * differs. */
	const Case cases[] = {{10, false}, {11, true}, {0, false}};
	counters.totalVideoFrames = 1000;
	int skipped = 0;
	for (const Case &c : cases) {
		frame->clearMessage();
		skipped += c.newlySkipped;
		counters.skippedVideoFrames = skipped;
		counters.totalVideoFrames += 30;
		frame->UpdateStatusBar();
		EXPECT_EQ(ui->message->text() == TranslateQStr("HighResourceUsage"), c.warns) << c.newlySkipped;
	}
	EXPECT_EQ(ui->recordTime->text(), QStringLiteral("00:00:03"));
}

} // namespace

TEST_F(Strip, ALongNoticeIsCutShortBeforeTheDroppedFrames)
{
	/* As narrow as the strip gets under a laptop's studio: the notice does not fit beside the figures. */
	frame->resize(680, 500);
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	counters.streamResolved = true;
	counters.totalFrames = 100;
	frame->watchOutputsForTest(true, false);
	frame->Reconnect(10);
	Tick(1.0);
	QTest::qWait(50);
	const QString notice = TranslateQStr("Basic.StatusBar.Reconnecting").arg("1", "10");
	ASSERT_EQ(ui->message->text(), notice) << "the label keeps the whole notice";
	EXPECT_EQ(ui->message->toolTip(), notice);
	ASSERT_FALSE(ui->droppedFrames->isHidden());

	(void)ui->message->grab();
	auto *elided = qobject_cast<ElidedLabel *>(ui->message);
	const QString shown = elided ? elided->elidedText() : ui->message->text();
	const int messageRight = ui->message->mapTo(ui->statusTavixWidget, QPoint(ui->message->width(), 0)).x();
	const int droppedLeft = ui->droppedFrames->mapTo(ui->statusTavixWidget, QPoint(0, 0)).x();
	EXPECT_LE(messageRight, droppedLeft) << "the notice's room ends before the dropped frames";
	EXPECT_LE(ui->message->fontMetrics().horizontalAdvance(shown), ui->message->width())
		<< "the notice is drawn past its room: " << shown.toStdString();
	ASSERT_GT(ui->message->fontMetrics().horizontalAdvance(notice), ui->message->width())
		<< "the strip is wide enough for the whole notice";
	EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "a cut notice says so: " << shown.toStdString();
}

TEST_F(Strip, ASavedRecordingsPathIsCutInTheMiddleKeepingTheFileName)
{
	/* Live, the strip's fields leave the notice less room than it needs (but enough for a file's name). */
	frame->resize(1100, 600);
	frame->show();
	ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
	counters.streamResolved = true;
	counters.totalFrames = 100;
	frame->watchOutputsForTest(true, false);
	Tick(1.0);
	auto *elided = qobject_cast<ElidedLabel *>(ui->message);
	ASSERT_NE(elided, nullptr);
	const QString path = QStringLiteral("/home/host/Videos/tavixlive/recordings of the winter lives, kept for the "
					    "highlights/2026-12-28 02-07-31.mkv");
	/* As the studio words it in English and in Korean (its texts are not loaded here): the path at the end of the
	 * sentence, or before its verb. */
	const struct {
		const char *sentence;
		const char *end; /* what stays of the path's end and the sentence after it */
	} cases[] = {
		{"Recording saved to '%1'", "02-07-31.mkv'"},
		{"녹화 파일을 '%1'에 저장했습니다", ".mkv'에 저장했습니다"},
	};
	for (const auto &c : cases) {
		const QString notice = QString::fromUtf8(c.sentence).arg(path);
		SCOPED_TRACE(notice.toStdString());
		frame->showStudioNotice(notice, 10000);
		QTest::qWait(50);
		ASSERT_EQ(ui->message->text(), notice);
		EXPECT_EQ(ui->message->toolTip(), notice) << "the tool tip has the whole path";

		(void)ui->message->grab();
		const QString shown = elided->elidedText();
		const QString name = QString::fromUtf8(c.end);
		ASSERT_GT(ui->message->fontMetrics().horizontalAdvance(notice), ui->message->width())
			<< "the strip is wide enough for the whole notice";
		EXPECT_LE(ui->message->fontMetrics().horizontalAdvance(shown), ui->message->width());
		EXPECT_TRUE(shown.endsWith(name)) << "the file's name is cut: " << shown.toStdString();
		EXPECT_TRUE(shown.startsWith(notice.left(notice.indexOf('\'') + 1))) << shown.toStdString();
		EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
	}

	/* The strip's own notices are cut at their end again. */
	frame->Reconnect(10);
	Tick(2.0);
	QTest::qWait(50);
	EXPECT_EQ(elided->elideMode(), Qt::ElideRight);
}
