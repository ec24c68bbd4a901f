/* Effect videos made with ffmpeg, with and without a "vapc" box, played through the real media path: composited
 * frames carry the mask's alpha and the colour, the end is reported once, the same file plays twice, a broken file
 * ends at once, and the sound and voice clips each play on their own output. */

#include "tavix/effects/AlphaLayout.hpp"
#include "tavix/effects/EffectPlayback.hpp"
#include "tavix/effects/EffectVideoDecoder.hpp"

#include "effects-fixture.hpp"

#include <gtest/gtest.h>

#include <QAudioOutput>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

constexpr int kEndTimeoutMs = 20000;

bool waitFor(const std::function<bool()> &done)
{
	return QTest::qWaitFor(done, kEndTimeoutMs);
}

struct PlaybackFixture : testing::Test {
	static void SetUpTestSuite()
	{
		if (!haveFfmpeg())
			return;
		videos = new QTemporaryDir;
		const QString dir = videos->path();
		/* Halves: 160 x 120 mask and colour side by side. */
		madeHalves = makeEffectVideo(dir + "/halves.mp4", 160, 120, "0xC82828");
		/* Rectangles: colour [0,0,160,120], a green stripe of 64, the mask [224,0,160,120]. */
		madeRects = makeEffectVideo(dir + "/rects.mp4", 160, 120, "0x2828C8", 64);
		if (madeRects) {
			QFile::copy(dir + "/rects.mp4", dir + "/rects-truncated.mp4");
			QFile::copy(dir + "/rects.mp4", dir + "/rects-hostile.mp4");
			QFile::copy(dir + "/rects.mp4", dir + "/rects-none.mp4");
			appendBytes(dir + "/rects.mp4",
				    box("vapc", R"({"info":{"aFrame":[224,0,160,120],"rgbFrame":[0,0,160,120]}})"));
			appendBytes(dir + "/rects-truncated.mp4", rawHeader(400, "vapc") + R"({"info":{"aFr)");
			appendBytes(dir + "/rects-hostile.mp4", rawHeader(1, "vapc") + be64(quint64(1) << 40) + "{}");
		}
	}
	static void TearDownTestSuite()
	{
		delete videos;
		videos = nullptr;
	}
	void SetUp() override
	{
		if (!haveFfmpeg() || !madeHalves || !madeRects)
			GTEST_SKIP() << "ffmpeg with libx264 and aac is needed to make the effect videos";
	}
	static QString video(const char *name) { return videos->filePath(QString::fromLatin1(name)); }

	/* Plays a video to its end; returns the frames shown and whether it ended completed. */
	static std::pair<QList<QImage>, QList<bool>> play(EffectPlayback &playback, const QString &path,
							  const AlphaLayout &layout)
	{
		QList<QImage> frames;
		QList<bool> ends;
		auto f = QObject::connect(&playback, &EffectPlayback::videoFrameReady,
					  [&](const QImage &img) { frames << img; });
		auto e = QObject::connect(&playback, &EffectPlayback::videoEnded, [&](bool ok) { ends << ok; });
		playback.playVideo(path, layout);
		EXPECT_TRUE(waitFor([&] { return !ends.isEmpty(); }));
		/* Nothing more arrives after the end. */
		QTest::qWait(200);
		QObject::disconnect(f);
		QObject::disconnect(e);
		return {frames, ends};
	}

	static inline QTemporaryDir *videos = nullptr;
	static inline bool madeHalves = false;
	static inline bool madeRects = false;
};

void expectComposited(const QImage &img, int width, int height, QColor colour)
{
	ASSERT_EQ(img.size(), QSize(width, height));
	const QColor top = img.pixelColor(width / 2, height / 4);
	const QColor bottom = img.pixelColor(width / 2, height * 3 / 4);
	EXPECT_GE(top.alpha(), 245);
	EXPECT_LE(bottom.alpha(), 10);
	for (const QColor &px : {top, bottom}) {
		EXPECT_NEAR(px.red(), colour.red(), 12);
		EXPECT_NEAR(px.green(), colour.green(), 12);
		EXPECT_NEAR(px.blue(), colour.blue(), 12);
	}
}

} // namespace

TEST_F(PlaybackFixture, HalvesVideoIsCompositedAndEndsOnceEvenWhenPlayedTwice)
{
	EffectPlayback playback;
	playback.setDisplayWidth(80);
	for (int round = 0; round < 2; round++) {
		const auto [frames, ends] = play(playback, video("halves.mp4"), AlphaLayout{});
		ASSERT_EQ(ends, QList<bool>{true}) << "round " << round;
		ASSERT_FALSE(frames.isEmpty()) << "round " << round;
		expectComposited(frames.last(), 80, 60, QColor(0xC8, 0x28, 0x28));
		EXPECT_FALSE(playback.isVideoPlaying());
	}
}

TEST_F(PlaybackFixture, ADecoderSlowerThanRealTimeStillMovesThePictureOn)
{
	/* Each picture takes 2.5 times its span to decode, so every one after the first is late: they are not all
	 * dropped (the video would stay on its first picture), one is shown in each span of lateness. */
	EffectPlayback playback;
	playback.setDisplayWidth(80);
	EffectVideoDecoder::testDecodeDelayMs = 250;
	const auto [frames, ends] = play(playback, video("halves.mp4"), AlphaLayout{});
	EffectVideoDecoder::testDecodeDelayMs = 0;
	EXPECT_EQ(ends, QList<bool>{true});
	EXPECT_GE(frames.size(), 6) << "of the clip's 8 pictures";
}

TEST_F(PlaybackFixture, VapcBoxesDecideTheEffect)
{
	/* The layout comes from the box the way the overlay reads it. */
	AlphaLayout layout;
	ASSERT_TRUE(alphalayout::parseVapcConfig(alphalayout::readVapcBox(video("rects.mp4")), layout));
	EXPECT_EQ(layout.alphaRect, QRect(224, 0, 160, 120));
	EXPECT_TRUE(alphalayout::readVapcBox(video("rects-none.mp4")).isEmpty());
	AlphaLayout untouched;
	EXPECT_FALSE(alphalayout::parseVapcConfig(alphalayout::readVapcBox(video("rects-truncated.mp4")), untouched));
	EXPECT_TRUE(alphalayout::readVapcBox(video("rects-hostile.mp4")).isEmpty());

	EffectPlayback playback;
	playback.setDisplayWidth(160);
	const auto [frames, ends] = play(playback, video("rects.mp4"), layout);
	ASSERT_EQ(ends, QList<bool>{true});
	ASSERT_FALSE(frames.isEmpty());
	expectComposited(frames.last(), 160, 120, QColor(0x28, 0x28, 0xC8));

	/* A plain video after it is cut in halves again: the green stripe becomes the colour. */
	const auto [halves, halvesEnds] = play(playback, video("rects.mp4"), AlphaLayout{});
	ASSERT_EQ(halvesEnds, QList<bool>{true});
	ASSERT_FALSE(halves.isEmpty());
	EXPECT_GT(halves.last().pixelColor(10, 10).green(), 100);
	EXPECT_LT(halves.last().pixelColor(10, 10).red(), 40);
}

TEST_F(PlaybackFixture, BrokenFilesEndAsFailuresAndTheNextPlays)
{
	const QString broken = videos->filePath("broken.mp4");
	{
		QFile file(broken);
		ASSERT_TRUE(file.open(QIODevice::WriteOnly));
		file.write(box("ftyp", "isom0000") + QByteArray(512, 'x'));
	}
	EffectPlayback playback;
	playback.setDisplayWidth(80);
	/* Garbage is refused by the decoder: it ends, and as a failure. */
	for (const QString &path : {broken, videos->filePath("does-not-exist.mp4")}) {
		const auto [frames, ends] = play(playback, path, AlphaLayout{});
		EXPECT_EQ(ends, QList<bool>{false}) << path.toStdString();
		EXPECT_TRUE(frames.isEmpty());
	}
	const auto [frames, ends] = play(playback, video("halves.mp4"), AlphaLayout{});
	EXPECT_EQ(ends, QList<bool>{true});
	EXPECT_FALSE(frames.isEmpty());
}

TEST_F(PlaybackFixture, StopAndWatchdogEndTheVideo)
{
	EffectPlayback playback;
	playback.setDisplayWidth(80);
	QList<bool> ends;
	QObject::connect(&playback, &EffectPlayback::videoEnded, [&](bool ok) { ends << ok; });

	playback.playVideo(video("halves.mp4"), AlphaLayout{});
	playback.stopVideo();
	EXPECT_EQ(ends, QList<bool>{false});
	playback.stopVideo();
	EXPECT_EQ(ends, QList<bool>{false});

	/* A video that does not end in time is ended by the watchdog. */
	playback.setWatchdogInterval(1);
	playback.playVideo(video("halves.mp4"), AlphaLayout{});
	EXPECT_TRUE(waitFor([&] { return ends.size() == 2; }));
	EXPECT_FALSE(ends.last());
	QTest::qWait(300);
	EXPECT_EQ(ends.size(), 2);

	/* A new video replaces a running one: the old one ends first. */
	playback.setWatchdogInterval(EffectPlayback::defaultWatchdogMs);
	playback.playVideo(video("halves.mp4"), AlphaLayout{});
	playback.playVideo(video("halves.mp4"), AlphaLayout{});
	EXPECT_EQ(ends.size(), 3);
	EXPECT_TRUE(waitFor([&] { return ends.size() == 4; }));
	EXPECT_TRUE(ends.last());
}

TEST_F(PlaybackFixture, SoundAndVoicePlayOnTheirOwnOutputs)
{
	const QString clip = videos->filePath("clip.m4a");
	ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=880:duration=0.3", "-c:a", "aac"}, clip));
	EffectPlayback playback;
	ASSERT_NE(playback.soundPlayer()->audioOutput(), nullptr);
	ASSERT_NE(playback.voicePlayer()->audioOutput(), nullptr);
	EXPECT_NE(playback.soundPlayer()->audioOutput(), playback.voicePlayer()->audioOutput());

	/* Both clips run at once, at full volume, and each reaches its end. */
	QSignalSpy soundDone(playback.soundPlayer(), &QMediaPlayer::mediaStatusChanged);
	playback.playSound(clip);
	playback.playVoice(clip);
	EXPECT_FLOAT_EQ(playback.soundPlayer()->audioOutput()->volume(), 1.0f);
	EXPECT_FLOAT_EQ(playback.voicePlayer()->audioOutput()->volume(), 1.0f);
	EXPECT_TRUE(waitFor([&] { return playback.soundPlayer()->mediaStatus() == QMediaPlayer::EndOfMedia; }));
	EXPECT_TRUE(waitFor([&] { return playback.voicePlayer()->mediaStatus() == QMediaPlayer::EndOfMedia; }));

	/* The same clip again plays again; an empty path only stops. */
	playback.playSound(clip);
	EXPECT_TRUE(waitFor([&] { return playback.soundPlayer()->playbackState() == QMediaPlayer::PlayingState; }));
	playback.playSound(QString());
	EXPECT_EQ(playback.soundPlayer()->playbackState(), QMediaPlayer::StoppedState);
	EXPECT_TRUE(playback.soundPlayer()->source().isEmpty());
}
