/* The animation renderer over a fake back end: frame size and timer rules, real-time pacing, the end report before
 * the last frame, answers that arrive later, and load failures reported to the owner. */

#include "tavix/effects/PAGLabel.hpp"
#include "tavix/effects/PagRenderer.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <functional>
#include <limits>
#include <memory>

namespace {

/* A back end that "loads" any file with the given properties and fills each frame with a premultiplied colour; it
 * answers at once, or holds its answers until release() when `deferred` is set. */
class FakeBackend : public pag::PAGBackend {
public:
	struct State {
		FileInfo info{750, 1334, 24.0, 1000000};
		bool loadOk = true;
		bool readOk = true;
		bool deferred = false;
		QList<double> rendered;
		QList<QSize> sizes;
		QByteArray lastBytes;
		std::vector<std::function<void()>> held;

		void release()
		{
			auto answers = std::move(held);
			held.clear();
			for (auto &answer : answers)
				answer();
		}
	};
	explicit FakeBackend(std::shared_ptr<State> s) : state(std::move(s)) {}

	void load(const QByteArray &bytes, LoadDone done) override
	{
		state->lastBytes = bytes;
		auto answer = [s = state, done] {
			if (!s->loadOk)
				done(false, FileInfo{}, QStringLiteral("fake refusal"));
			else
				done(true, s->info, QString());
		};
		hold(answer);
	}
	void render(double progress, int width, int height, FrameDone done) override
	{
		state->rendered.append(progress);
		state->sizes.append(QSize(width, height));
		auto answer = [s = state, width, height, done] {
			if (!s->readOk) {
				done(false, nullptr, QStringLiteral("fake read failure"));
				return;
			}
			/* Red at half opacity, premultiplied: (128, 0, 0, 128). */
			std::vector<uchar> pixels(size_t(width) * height * 4);
			for (size_t i = 0; i < pixels.size(); i += 4)
				pixels[i] = 128, pixels[i + 1] = 0, pixels[i + 2] = 0, pixels[i + 3] = 128;
			done(true, pixels.data(), QString());
		};
		hold(answer);
	}

	std::shared_ptr<State> state;

private:
	void hold(std::function<void()> answer)
	{
		if (state->deferred)
			state->held.push_back(std::move(answer));
		else
			answer();
	}
};

struct RendererFixture : testing::Test {
	void SetUp() override
	{
		ASSERT_TRUE(dir.isValid());
		path = dir.filePath(QStringLiteral("gift.pag"));
		QFile file(path);
		ASSERT_TRUE(file.open(QIODevice::WriteOnly));
		file.write("PAG-bytes");
		state = std::make_shared<FakeBackend::State>();
		renderer = std::make_unique<pag::PAGRenderer>(nullptr, std::make_unique<FakeBackend>(state));
		renderer->setClock([this] { return now; });
	}

	QTemporaryDir dir;
	QString path;
	std::shared_ptr<FakeBackend::State> state;
	std::unique_ptr<pag::PAGRenderer> renderer;
	qint64 now = 1000000;
};

} // namespace

TEST(PagRendererRules, FrameSizeAndTimerInterval)
{
	EXPECT_EQ(pag::PAGRenderer::frameSizeFor(750, 1334, 400), QSize(400, 711));
	EXPECT_EQ(pag::PAGRenderer::frameSizeFor(100, 50, 300), QSize(300, 150));
	EXPECT_EQ(pag::PAGRenderer::frameSizeFor(4, 3, 2), QSize(2, 2)); /* 1.5 rounds away from zero */
	EXPECT_FALSE(pag::PAGRenderer::frameSizeFor(0, 10, 300).isValid());

	struct Case {
		double rate;
		int ms;
	} cases[] = {{24, 42},
		     {30, 33},
		     {0, 33},
		     {-5, 33},
		     {60, 17},
		     {25, 40},
		     {2000, 1},
		     {0.5, 2000},
		     /* A rate so low that its interval is past the timer's range waits as long as the timer can. */
		     {1e-9, std::numeric_limits<int>::max()},
		     {6.16e-308, std::numeric_limits<int>::max()}};
	for (const Case &c : cases)
		EXPECT_EQ(pag::PAGRenderer::intervalForFrameRate(c.rate), c.ms) << c.rate;
}

TEST_F(RendererFixture, LoadReportsTheFrameSizeAndSetsTheInterval)
{
	QSignalSpy media(renderer.get(), &pag::PAGRenderer::mediaStatusChanged);
	QSignalSpy failed(renderer.get(), &pag::PAGRenderer::loadFailed);
	renderer->setFile(path, 400);
	ASSERT_EQ(media.size(), 1);
	EXPECT_EQ(media[0][0].toInt(), 400);
	EXPECT_EQ(media[0][1].toInt(), 711);

	EXPECT_EQ(state->lastBytes, QByteArray("PAG-bytes"));
	EXPECT_EQ(renderer->frameInterval(), 42);
	EXPECT_TRUE(failed.isEmpty());

	/* The default width, a file address, and a frame rate of 0. */
	state->info.frameRate = 0;
	renderer->setFile(QUrl::fromLocalFile(path).toString());
	ASSERT_EQ(media.size(), 2);
	EXPECT_EQ(media[1][0].toInt(), 300);
	EXPECT_EQ(media[1][1].toInt(), 534);
	EXPECT_EQ(renderer->frameInterval(), 33);
	EXPECT_TRUE(failed.isEmpty());
}

TEST_F(RendererFixture, PacesByRealTimeAndReportsTheEndBeforeTheLastFrame)
{
	renderer->setFile(path, 100);
	QList<QString> events;
	QImage lastFrame;
	QObject::connect(renderer.get(), &pag::PAGRenderer::frameReady, [&](pag::FrameData f) {
		events << QStringLiteral("frame");
		lastFrame = f.toImage();
	});
	QObject::connect(renderer.get(), &pag::PAGRenderer::playbackStateChanged,
			 [&](int s) { events << QStringLiteral("state %1").arg(s); });

	/* The start asks for the first frame at once. */
	renderer->startPlayback();
	EXPECT_TRUE(renderer->isPlaying());
	now += 250000;
	renderer->renderNextFrame();
	/* A late tick jumps ahead rather than slowing the animation down. */
	now += 600000;
	renderer->renderNextFrame();
	ASSERT_EQ(state->rendered.size(), 3);
	EXPECT_DOUBLE_EQ(state->rendered[0], 0.0);
	EXPECT_DOUBLE_EQ(state->rendered[1], 0.25);
	EXPECT_DOUBLE_EQ(state->rendered[2], 0.85);
	EXPECT_EQ(events, (QList<QString>{"frame", "frame", "frame"}));

	now += 400000;
	renderer->renderNextFrame();
	EXPECT_DOUBLE_EQ(state->rendered.last(), 1.0);
	EXPECT_EQ(events, (QList<QString>{"frame", "frame", "frame", "state 0", "frame"}));
	EXPECT_FALSE(renderer->isPlaying());

	/* Frames are premultiplied and wrapped as such: the colour comes back straight. */
	ASSERT_EQ(lastFrame.size(), QSize(100, 178));
	EXPECT_EQ(lastFrame.format(), QImage::Format_RGBA8888_Premultiplied);
	const QColor px = lastFrame.pixelColor(3, 3);
	EXPECT_EQ(px.alpha(), 128);
	EXPECT_EQ(px.red(), 255);

	/* Starting again plays the same file from its start. */
	renderer->startPlayback();
	now += 100000;
	renderer->renderNextFrame();
	EXPECT_DOUBLE_EQ(state->rendered.last(), 0.1);
}

TEST_F(RendererFixture, TheRealTimerEndsTheAnimation)
{
	state->info.durationUs = 150000;
	state->info.frameRate = 100;
	renderer->setClock(nullptr);
	QSignalSpy ended(renderer.get(), &pag::PAGRenderer::playbackStateChanged);
	renderer->setFile(path, 50);
	renderer->startPlayback();
	EXPECT_TRUE(ended.wait(5000));
	EXPECT_EQ(ended.size(), 1);
	EXPECT_EQ(ended[0][0].toInt(), 0);
	EXPECT_DOUBLE_EQ(state->rendered.last(), 1.0);
}

TEST_F(RendererFixture, FailuresAreReportedAndLeaveNothingToReplay)
{
	QSignalSpy media(renderer.get(), &pag::PAGRenderer::mediaStatusChanged);
	QSignalSpy failed(renderer.get(), &pag::PAGRenderer::loadFailed);
	QSignalSpy frames(renderer.get(), &pag::PAGRenderer::frameReady);

	/* Before any load, start and stop do nothing. */
	renderer->stopPlayback();
	renderer->startPlayback();
	EXPECT_FALSE(renderer->isPlaying());

	renderer->setFile(path, 200);
	ASSERT_EQ(media.size(), 1);

	struct Case {
		const char *name;
		std::function<void()> arrange;
		QString file;
		int width;
	} cases[] = {
		{"missing file", [] {}, dir.filePath("none.pag"), 200},
		{"refused by the back end", [this] { state->loadOk = false; }, path, 200},
		{"zero width", [this] { state->info.width = 0; }, path, 200},
		{"no duration", [this] { state->info.durationUs = 0; }, path, 200},
		{"width 0 requested", [] {}, path, 0},
		{"absurd height", [this] { state->info.height = 750 * 100; }, path, 200},
	};
	for (const Case &c : cases) {
		*state = FakeBackend::State{};
		c.arrange();
		failed.clear();
		renderer->setFile(c.file, c.width);
		EXPECT_EQ(failed.size(), 1) << c.name;
		EXPECT_EQ(media.size(), 1) << c.name;
		/* The earlier animation is not replayed. */
		renderer->startPlayback();
		EXPECT_FALSE(renderer->isPlaying()) << c.name;
	}
	EXPECT_TRUE(frames.isEmpty());

	/* A failed pixel read loses that frame only. */
	*state = FakeBackend::State{};
	state->readOk = false;
	renderer->setFile(path, 200);
	renderer->startPlayback();
	now += 100000;
	renderer->renderNextFrame();
	EXPECT_TRUE(frames.isEmpty());
	EXPECT_TRUE(renderer->isPlaying());
}

TEST_F(RendererFixture, AnswersArrivingLaterAreMatchedToTheirLoadAndPlay)
{
	state->deferred = true;
	QSignalSpy media(renderer.get(), &pag::PAGRenderer::mediaStatusChanged);
	QSignalSpy frames(renderer.get(), &pag::PAGRenderer::frameReady);
	QList<QString> events;
	QObject::connect(renderer.get(), &pag::PAGRenderer::frameReady,
			 [&](pag::FrameData) { events << QStringLiteral("frame"); });
	QObject::connect(renderer.get(), &pag::PAGRenderer::playbackStateChanged,
			 [&](int s) { events << QStringLiteral("state %1").arg(s); });

	/* The owner queues the start right behind the load: it plays once the load is answered, from the first
	 * frame, whose drawing the animation's time waits for. */
	renderer->setFile(path, 100);
	renderer->startPlayback();
	EXPECT_FALSE(renderer->isPlaying());
	state->release();
	ASSERT_EQ(media.size(), 1);
	EXPECT_TRUE(renderer->isPlaying());
	EXPECT_EQ(state->rendered, (QList<double>{0.0}));
	now += 100000;
	renderer->renderNextFrame();
	EXPECT_EQ(state->rendered, (QList<double>{0.0}));
	state->release();
	EXPECT_EQ(frames.size(), 1);

	/* While a frame is being drawn, ticks only move the animation on; when it is in, the frame of that moment is
	 * asked for at once, without waiting for the next tick. */
	now += 100000;
	renderer->renderNextFrame();
	now += 100000;
	renderer->renderNextFrame();
	EXPECT_EQ(state->rendered, (QList<double>{0.0, 0.1}));
	now += 50000;
	state->release();
	EXPECT_EQ(frames.size(), 2);
	ASSERT_EQ(state->rendered.size(), 3);
	EXPECT_DOUBLE_EQ(state->rendered[2], 0.25);
	EXPECT_EQ(state->sizes[2], QSize(100, 178));
	/* A frame in before the next tick waits for that tick. */
	state->release();
	EXPECT_EQ(state->rendered.size(), 3);
	now += 50000;
	renderer->renderNextFrame();
	ASSERT_EQ(state->rendered.size(), 4);
	EXPECT_DOUBLE_EQ(state->rendered[3], 0.3);

	/* The end is asked for even while a frame is out, and reported right before the last frame. */
	now += 800000;
	renderer->renderNextFrame();
	EXPECT_FALSE(renderer->isPlaying());
	EXPECT_DOUBLE_EQ(state->rendered.last(), 1.0);
	EXPECT_EQ(events, (QList<QString>{"frame", "frame", "frame"}));
	state->release();
	EXPECT_EQ(events, (QList<QString>{"frame", "frame", "frame", "frame", "state 0", "frame"}));

	/* A stop drops the frame still being drawn; a newer load drops the answer of an older one. */
	renderer->startPlayback();
	now += 100000;
	renderer->renderNextFrame();
	renderer->stopPlayback();
	EXPECT_FALSE(renderer->isPlaying());
	state->release();
	EXPECT_EQ(frames.size(), 5);

	state->info.width = 100;
	state->info.height = 100;
	renderer->setFile(path, 100);
	state->info.height = 50;
	renderer->setFile(path, 100);
	state->release();
	ASSERT_EQ(media.size(), 2);
	EXPECT_EQ(media[1][1].toInt(), 50);
}

/* The helper takes its time over the first frame: the animation runs its whole duration from the moment that frame
 * is shown, its opening included, whatever the timer did meanwhile. */
TEST_F(RendererFixture, TheAnimationsTimeStartsAtTheFirstFrameShown)
{
	state->deferred = true;
	state->info.durationUs = 2000000;
	renderer->setFile(path, 100);
	state->release();
	QSignalSpy ended(renderer.get(), &pag::PAGRenderer::playbackStateChanged);
	QSignalSpy frames(renderer.get(), &pag::PAGRenderer::frameReady);

	renderer->startPlayback();
	for (int tick = 0; tick < 5; tick++) {
		now += 42000;
		renderer->renderNextFrame();
	}
	state->release();
	ASSERT_EQ(frames.size(), 1);
	ASSERT_FALSE(state->rendered.isEmpty());
	EXPECT_DOUBLE_EQ(state->rendered[0], 0.0) << "the first frame shown is the animation's first";

	const qint64 shown = now;
	while (now + 42000 - shown < 2000000) {
		now += 42000;
		renderer->renderNextFrame();
		state->release();
	}
	EXPECT_TRUE(ended.isEmpty()) << "ended " << (now - shown) / 1000 << " ms after the first frame was shown";
	now = shown + 2000000;
	renderer->renderNextFrame();
	state->release();
	EXPECT_EQ(ended.size(), 1);
	EXPECT_DOUBLE_EQ(state->rendered.last(), 1.0);
}

TEST_F(RendererFixture, AFailedLastFrameStillEndsTheAnimation)
{
	renderer->setFile(path, 100);
	renderer->startPlayback();
	state->readOk = false;
	QSignalSpy ended(renderer.get(), &pag::PAGRenderer::playbackStateChanged);
	QSignalSpy frames(renderer.get(), &pag::PAGRenderer::frameReady);
	now += 2000000;
	renderer->renderNextFrame();
	EXPECT_EQ(ended.size(), 1);
	EXPECT_TRUE(frames.isEmpty());
}

TEST(PagRendererFrames, TravelAsValues)
{
	pag::PAGRenderer renderer(nullptr, std::make_unique<FakeBackend>(std::make_shared<FakeBackend::State>()));
	EXPECT_TRUE(QMetaType::fromName("pag::FrameData").isValid());
	EXPECT_TRUE(pag::FrameData{}.toImage().isNull());
}

TEST(PagLabel, ShowsAFrameAtItsSizeAndIgnoresOneWithoutPixels)
{
	PAGLabel label;
	label.onFrameReady(pag::FrameData{});
	EXPECT_TRUE(label.pixmap().isNull());

	std::vector<uchar> pixels(6 * 4 * 4);
	for (size_t i = 0; i < pixels.size(); i += 4) {
		pixels[i] = 255;
		pixels[i + 3] = 255;
	}
	label.onFrameReady(pag::FrameData{pixels.data(), 6, 4});
	ASSERT_FALSE(label.pixmap().isNull());
	EXPECT_EQ(label.pixmap().size(), QSize(6, 4));
	EXPECT_EQ(label.minimumSize(), QSize(6, 4));
	EXPECT_EQ(label.maximumSize(), QSize(6, 4));
	EXPECT_EQ(label.pixmap().toImage().pixelColor(2, 2), QColor(255, 0, 0));
}
