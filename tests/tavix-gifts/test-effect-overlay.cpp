/* The effect overlay: one effect at a time in arrival order with one play/stop pair each, the skipped kinds (no
 * file, unusable layout box, unknown record type, animations the back end refuses), still pictures and item gifts
 * for their (shortened) time, the item voice, the same video twice, real alpha-layout videos made by ffmpeg whose
 * composited pixels carry the mask, and a real animation drawn by the animation back end (on an X server of the test's
 * own). */

#include "gifts-fixture.hpp"

#include "effects-fixture.hpp"
#include "x-server.hpp"

#include "tavix/effects/EffectLabelWidget.hpp"
#include "tavix/effects/EffectPlayback.hpp"
#include "tavix/effects/EffectWidget.hpp"

#include <QElapsedTimer>
#include <QLabel>
#include <QMediaPlayer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <unistd.h>

namespace {

// Upper bound for one wait, not a delay: QTest::qWaitFor returns as soon as its condition holds,
// so only a stalled queue costs the full 20 s.
constexpr int kWaitMs = 20000;

// Turns the overlay's signals into a list of strings, "play" and "stop:<nick>", so a test can
// compare the order and pairing of a whole run in one step.
class EffectOverlay : public GiftsFixture {
protected:
	void SetUp() override
	{
		// The base must go first: it creates the downloader whose raw pointer the overlay gets
		// below. The overlay is a member of the derived class, so it is destroyed before that
		// downloader.
		GiftsFixture::SetUp();
		// An empty name gives the "files/" folder itself. The temporary directory creates only its
		// root, and neither QImage::save nor QFile::copy makes missing folders.
		QDir().mkpath(file(QString()));
		overlay = std::make_unique<EffectWidget>(nullptr, downloader.get());
		overlay->resize(400, 600);
		overlay->setStillDuration(60);
		connect();
	}
	void connect()
	{
		QObject::connect(overlay.get(), &EffectWidget::on_play, [this] {
			events << QStringLiteral("play");
			// Counts the effects open between play and stop. If a second play came before the
			// first stop, depth would reach 2 and maxDepth would keep that value after depth fell
			// back.
			++depth;
			maxDepth = std::max(maxDepth, depth);
		});
		QObject::connect(overlay.get(), &EffectWidget::on_stop, [this] {
			/* The strip was filled for this effect before it ended. */
			events << QStringLiteral("stop:") + overlay->label()->lbNick->text();
			--depth;
		});
	}
	/* A picture file of the given size, in the cache under `address`. */
	void seedPicture(const QString &address, QSize size, const QString &name)
	{
		QImage picture(size, QImage::Format_ARGB32);
		picture.fill(Qt::red);
		// The suffix of the name chooses the image format. A failed ASSERT leaves only this
		// helper, so the calling test still runs on and fails at its own checks.
		ASSERT_TRUE(picture.save(file(name)));
		ASSERT_TRUE(seedAsset(*downloader, address, file(name)));
	}
	// Runs the event loop until the queue is empty and returns false on timeout. It can directly
	// follow addEffect, because isPlaying() is already true while the first effect is still
	// waiting to start.
	bool waitIdle()
	{
		return QTest::qWaitFor([this] { return !overlay->isPlaying(); }, kWaitMs);
	}

	std::unique_ptr<EffectWidget> overlay;
	QStringList events;
	int depth = 0;
	int maxDepth = 0;
};

} // namespace

TEST_F(EffectOverlay, PlaysInArrivalOrderOnePairPerEffect)
{
	seedPicture(QStringLiteral("https://effects.test/p.png"), QSize(50, 40), QStringLiteral("p.png"));
	overlay->addEffect(itemGift(QStringLiteral("A"), QStringLiteral("x")));
	overlay->addEffect(donation(QStringLiteral("B"), QStringLiteral("https://effects.test/p.png")));
	overlay->addEffect(itemGift(QStringLiteral("C"), QStringLiteral("x")));
	EXPECT_TRUE(overlay->isPlaying());
	EXPECT_EQ(overlay->queuedCount(), 3) << "nothing starts inside addEffect";
	ASSERT_TRUE(waitIdle());
	EXPECT_EQ(events, (QStringList{"play", "stop:A", "play", "stop:B", "play", "stop:C"}));
	EXPECT_EQ(maxDepth, 1) << "never two effects at once";

	// Only the list is reset. depth is back at 0 by itself, since each play so far has had its
	// stop.
	events.clear();
	overlay->addEffect(itemGift(QStringLiteral("D"), QStringLiteral("x")));
	ASSERT_TRUE(waitIdle());
	EXPECT_EQ(events, (QStringList{"play", "stop:D"})) << "the overlay starts again after going idle";
}

TEST_F(EffectOverlay, SkipsWhatCannotPlayWithoutSignals)
{
	// Plain source text under a video name: the file exists in the cache, so it is the missing box
	// that gets the effect skipped, not a missing download.
	QFile::copy(QStringLiteral(SUITE_SOURCE_DIR "/gifts-fixture.hpp"), file(QStringLiteral("fake.mp4")));
	/* An alpha-layout donation whose file has no layout box. */
	ASSERT_TRUE(seedAsset(*downloader, QStringLiteral("https://effects.test/nobox.mp4"),
			      file(QStringLiteral("fake.mp4"))));
	auto noBox = donation(QStringLiteral("nobox"), QStringLiteral("https://effects.test/nobox.mp4"));
	noBox->effectFormat = 2;
	auto unknown = donation(QStringLiteral("unknown"), QString());
	unknown->type = 7;
	QFile pag(file(QStringLiteral("a.pag")));
	ASSERT_TRUE(pag.open(QIODevice::WriteOnly));
	// The space after \x01 ends the hex escape; a hex digit there would be read as part of it.
	pag.write("PAG\x01 not an animation");
	// Closing flushes the buffered bytes; seedAsset copies the file by name and could otherwise
	// copy an empty one.
	pag.close();
	ASSERT_TRUE(seedAsset(*downloader, QStringLiteral("https://effects.test/a.pag"), pag.fileName()));

	overlay->addEffect(donation(QStringLiteral("empty"), QString()));
	// The one address in this test that is not seeded, so the downloader has to try the transfer
	// and report its failure.
	overlay->addEffect(donation(QStringLiteral("failed"), QStringLiteral("http://127.0.0.1:9/gone.mp4")));
	overlay->addEffect(noBox);
	overlay->addEffect(unknown);
	// A playable gift at the end proves that the queue got past all four entries before it.
	overlay->addEffect(itemGift(QStringLiteral("last"), QStringLiteral("x")));
	ASSERT_TRUE(waitIdle());
	EXPECT_EQ(events, (QStringList{"play", "stop:last"})) << "skipped effects emit nothing; the queue goes on";

	events.clear();
	overlay->addEffect(donation(QStringLiteral("anim"), QStringLiteral("https://effects.test/a.pag")));
	overlay->addEffect(itemGift(QStringLiteral("after"), QStringLiteral("x")));
	ASSERT_TRUE(waitIdle());
	EXPECT_EQ(events.last(), QStringLiteral("stop:after")) << "a refused animation does not stall the queue";
	// Holds whether or not the refused animation emitted a pair: 1 play in 2 events, or 2 in 4. A
	// play without its stop, 2 in 3, fails because 3 / 2 is 1.
	EXPECT_EQ(events.count(QStringLiteral("play")), events.size() / 2);
}

TEST_F(EffectOverlay, StillPictureStaysItsTimeUnscaledAndBrokenPictureEndsAtOnce)
{
	seedPicture(QStringLiteral("https://effects.test/big.png"), QSize(900, 700), QStringLiteral("big.png"));
	QFile broken(file(QStringLiteral("broken.webm")));
	ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
	broken.write("not a picture");
	broken.close();
	ASSERT_TRUE(seedAsset(*downloader, QStringLiteral("https://effects.test/b.webm"), broken.fileName()));

	// Longer than the fixture's 60 ms, so that the polling wait below catches the picture before
	// it is cleared.
	overlay->setStillDuration(400);
	QElapsedTimer clock;
	QSize shown;
	QObject::connect(overlay.get(), &EffectWidget::on_play, [&] { clock.start(); });
	overlay->addEffect(donation(QStringLiteral("pic"), QStringLiteral("https://effects.test/big.png")));
	ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->output()->pixmap().isNull(); }, kWaitMs));
	shown = overlay->output()->pixmap().size();
	ASSERT_TRUE(waitIdle());
	// The slack matches the 5 % by which a coarse Qt timer may fire early: 400 * 0.05 = 20 ms.
	EXPECT_GE(clock.elapsed(), 400 - 20);
	// 900x700 exceeds the 400x600 overlay both ways, so any fitting to the overlay would change
	// this size.
	EXPECT_EQ(shown, QSize(900, 700)) << "a picture is shown at its own size";
	EXPECT_TRUE(overlay->output()->pixmap().isNull()) << "cleared when it ends";

	events.clear();
	overlay->addEffect(donation(QStringLiteral("webm"), QStringLiteral("https://effects.test/b.webm")));
	ASSERT_TRUE(waitIdle());
	// Unlike the skipped kinds, a file that turns out to be unreadable as a picture still emits
	// its play and stop.
	EXPECT_EQ(events.size(), 2);
	EXPECT_EQ(events.value(0), QStringLiteral("play"));
}

TEST_F(EffectOverlay, ItemGiftShowsTheStripAndPlaysItsVoiceOnlyWhenSwitchedOn)
{
	QFile::copy(QStringLiteral(TAVIX_SOURCE_DIR "/service-standin/fixtures/assets/chime.wav"),
		    file(QStringLiteral("voice.wav")));
	ASSERT_TRUE(seedAsset(*downloader, QStringLiteral("https://effects.test/voice.wav"),
			      file(QStringLiteral("voice.wav"))));
	QMediaPlayer *voice = overlay->media()->voicePlayer();

	overlay->addEffect(itemGift(QStringLiteral("off"), QStringLiteral("부스트"),
				    QStringLiteral("https://effects.test/voice.wav")));
	// isVisible() needs shown ancestors too, and the test has not shown the overlay yet, so a
	// recorded event also ends this wait.
	ASSERT_TRUE(QTest::qWaitFor([&] { return overlay->label()->isVisible() || !events.isEmpty(); }, kWaitMs));
	ASSERT_TRUE(waitIdle());
	EXPECT_TRUE(voice->source().isEmpty()) << "the voice switch is off";

	overlay->voiceEnabled = true;
	overlay->show();
	bool stripShown = false;
	// Sampled while the effect is ending, because the strip's state after the queue has gone idle
	// says nothing about the effect.
	QObject::connect(overlay.get(), &EffectWidget::on_stop, [&] { stripShown = overlay->label()->isVisible(); });
	overlay->addEffect(itemGift(QStringLiteral("on"), QStringLiteral("부스트"),
				    QStringLiteral("https://effects.test/voice.wav")));
	ASSERT_TRUE(waitIdle());
	EXPECT_TRUE(stripShown);
	EXPECT_EQ(overlay->label()->lbPoint->text(), QStringLiteral("부스트 아이템을 선물하였습니다."));
	EXPECT_EQ(voice->source(), QUrl::fromLocalFile(downloader->plainCopyPath("https://effects.test/voice.wav")));
}

namespace {

// Encodes the videos once for the suite; each test then copies what it needs into its own
// downloader's cache.
class AlphaVideoOverlay : public EffectOverlay {
protected:
	static void SetUpTestSuite()
	{
		// Leaves both flags false, which makes SetUp skip each test.
		if (!haveFfmpeg())
			return;
		videos = new QTemporaryDir;
		const QString dir = videos->path();
		madeHalves = makeEffectVideo(dir + "/halves.mp4", 160, 120, "0xC82828");
		madeRects = makeEffectVideo(dir + "/rects.mp4", 160, 120, "0x2828C8", 64);
		if (madeRects) {
			// Copied before any box is appended, so that each of the three files ends with exactly
			// one box of its own.
			QFile::copy(dir + "/rects.mp4", dir + "/rects-truncated.mp4");
			QFile::copy(dir + "/rects.mp4", dir + "/rects-hostile.mp4");
			// The mask rectangle starts at x = 224: 160 pixels of colour plus the 64 passed to
			// makeEffectVideo.
			appendBytes(dir + "/rects.mp4",
				    box("vapc", R"({"info":{"aFrame":[224,0,160,120],"rgbFrame":[0,0,160,120]}})"));
			// The header announces 400 bytes, but the file ends after a few, in the middle of the
			// JSON.
			appendBytes(dir + "/rects-truncated.mp4", rawHeader(400, "vapc") + R"({"info":{"aFr)");
			// In MP4 a box size of 1 means that a 64-bit size follows. Here it claims 2^40 bytes
			// for a body of two.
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
		// Skipping before the base SetUp leaves overlay and downloader null. TearDown still runs,
		// which works because it touches only the service state.
		if (!haveFfmpeg() || !madeHalves || !madeRects)
			GTEST_SKIP() << "ffmpeg with libx264 and aac is needed to make the effect videos";
		EffectOverlay::SetUp();
		QObject::connect(overlay->media(), &EffectPlayback::videoFrameReady, [this](const QImage &) {
			const QPixmap shown = overlay->output()->pixmap();
			// The output is cleared when an effect ends; ignoring null pixmaps keeps the last real
			// frame for the checks.
			if (!shown.isNull())
				lastShown = shown.toImage();
		});
	}
	QSharedPointer<ChatMessage> video(const char *name, int format)
	{
		const QString address = QStringLiteral("https://effects.test/") + QLatin1String(name);
		// EXPECT, since ASSERT cannot be used in a function that returns a value. The name doubles
		// as the nick, so the stop event tells which video ended.
		EXPECT_TRUE(seedAsset(*downloader, address, videos->filePath(QLatin1String(name))));
		auto m = donation(QLatin1String(name), address);
		m->effectFormat = format;
		return m;
	}
	static inline QTemporaryDir *videos = nullptr;
	static inline bool madeHalves = false;
	static inline bool madeRects = false;
	QImage lastShown;
};

} // namespace

TEST_F(AlphaVideoOverlay, RealDonationIsCompositedWithTheMaskAlpha)
{
	overlay->addEffect(video("rects.mp4", 2));
	ASSERT_TRUE(waitIdle());
	ASSERT_EQ(events, (QStringList{"play", "stop:rects.mp4"}));
	ASSERT_FALSE(lastShown.isNull()) << "frames were shown";
	EXPECT_EQ(overlay->currentLayout().mode, AlphaLayout::Rectangles);
	EXPECT_EQ(lastShown.width(), 400);
	// 160x120 scaled to the overlay's width of 400 gives 120 * 400 / 160 = 300.
	EXPECT_EQ(lastShown.height(), 300);
	const QColor top = lastShown.pixelColor(200, 40);
	const QColor bottom = lastShown.pixelColor(200, 260);
	EXPECT_GT(top.alpha(), 230) << "the white mask half is opaque";
	// The source colour has blue 200 and red 40, a gap of 160; asking for 80 leaves room for lossy
	// encoding.
	EXPECT_GT(top.blue(), top.red() + 80) << "the colour comes from the colour rectangle, not the green stripe";
	EXPECT_LT(bottom.alpha(), 25) << "the black mask half is transparent";
	EXPECT_TRUE(overlay->output()->pixmap().isNull()) << "cleared at the end";

	/* A plain video after an alpha-layout one is cut in halves again. */
	events.clear();
	// Without this reset the checks below could pass on the first video's frame.
	lastShown = QImage();
	overlay->addEffect(video("halves.mp4", 1));
	ASSERT_TRUE(waitIdle());
	EXPECT_EQ(overlay->currentLayout().mode, AlphaLayout::Halves);
	ASSERT_FALSE(lastShown.isNull());
	const QColor red = lastShown.pixelColor(200, 40);
	EXPECT_GT(red.red(), red.blue() + 80);
}

TEST_F(AlphaVideoOverlay, BrokenLayoutBoxesAreSkippedAndTheSameVideoPlaysTwice)
{
	overlay->addEffect(video("rects-truncated.mp4", 2));
	overlay->addEffect(video("rects-hostile.mp4", 2));
	overlay->addEffect(video("halves.mp4", 1));
	overlay->addEffect(video("halves.mp4", 1));
	ASSERT_TRUE(waitIdle());
	EXPECT_EQ(events, (QStringList{"play", "stop:halves.mp4", "play", "stop:halves.mp4"}))
		<< "truncated and oversized boxes play nothing; the same cache file plays twice";
}

TEST_F(EffectOverlay, AnAnimationDonationPlaysItsRealFramesAndEnds)
{
	QString why;
	if (!ensureXServer(&why))
		GTEST_SKIP() << why.toStdString();
	// Chromium, inside Qt WebEngine, refuses to start as root with its sandbox on. The variable
	// must be set before the engine starts.
	if (geteuid() == 0)
		qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
	ASSERT_TRUE(seedAsset(*downloader, QStringLiteral("https://effects.test/like.pag"),
			      QStringLiteral(TAVIX_SOURCE_DIR "/tests/tavix-effects/pag/like.pag")));
	int frames = 0;
	int transparentCorners = 0;
	int opaqueMiddles = 0;
	QObject::connect(overlay->renderer(), &pag::PAGRenderer::frameReady, [&](pag::FrameData) {
		const QImage shown = overlay->output()->pixmap().toImage();
		if (shown.isNull())
			return;
		frames++;
		if (qAlpha(shown.pixel(0, 0)) == 0)
			transparentCorners++;
		if (qAlpha(shown.pixel(shown.width() / 2, shown.height() / 2)) == 255)
			opaqueMiddles++;
	});
	overlay->addEffect(donation(QStringLiteral("anim"), QStringLiteral("https://effects.test/like.pag")));
	overlay->addEffect(itemGift(QStringLiteral("after"), QStringLiteral("x")));
	ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->isPlaying(); }, 60000));

	EXPECT_EQ(events, (QStringList{"play", "stop:anim", "play", "stop:after"}));
	/* Drawn at the overlay's width, on a transparent background, with the icon in the middle. */
	EXPECT_GE(frames, 2);
	EXPECT_EQ(transparentCorners, frames);
	// Just one frame is required, as the icon need not cover the middle throughout the animation.
	EXPECT_GT(opaqueMiddles, 0);
	// The height equals the overlay's width, not its 600 height: a square picture scaled to fit
	// the width.
	EXPECT_EQ(overlay->output()->height(), 400);
}
