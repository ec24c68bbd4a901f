// The face-mask worker: its one slot per process, its pacing by the camera's frame interval and what it reports
// when the face engine cannot run.

#include "engine-fixture.hpp"
#include "frame-pacer.hpp"
#include "source-qlor-vede.hpp"

#include <chrono>
#include <thread>

using vedetest::EngineTest;
using namespace std::chrono_literals;

namespace {

/* Runs a worker for `instance` until its face engine is set up, or 10 s; then stops it. True when it got there. */
bool WorkerRuns(QlorVedeSource::Instance &instance)
{
	fu_standin::ClearCalls();
	instance.stop = false;
	std::thread worker([&] { WorkerMain(&instance); });
	bool setUp = false;
	for (int i = 0; i < 1000 && !setUp; i++) {
		setUp = fu_standin::SetupDone();
		if (!setUp)
			std::this_thread::sleep_for(10ms);
	}
	instance.stop = true;
	worker.join();
	return setUp;
}

} // namespace

TEST_F(EngineTest, AWorkerStoppedRightAfterTakingTheSlotLeavesItToTheNext)
{
	// Destroy asks the worker to stop just as it took the process's one worker slot.
	QlorVedeSource::Instance first(nullptr);
	first.resourcePath = resources.root.string();
	first.stop = false;
	QlorVedeSource::onWorkerSlotTaken = [](QlorVedeSource::Instance *instance) { instance->stop = true; };
	WorkerMain(&first);
	QlorVedeSource::onWorkerSlotTaken = nullptr;
	EXPECT_FALSE(fu_standin::SetupDone());

	// Every later worker runs.
	for (int i = 0; i < 2; i++) {
		SCOPED_TRACE(i);
		fu_standin::Reset();
		QlorVedeSource::Instance later(nullptr);
		later.resourcePath = resources.root.string();
		EXPECT_TRUE(WorkerRuns(later)) << "the worker never got the slot";
	}
}

TEST(FramePacer, WaitsOnlyForTheNextFramesDueTime)
{
	using Clock = FramePacer::Clock;
	const Clock::time_point t0{};
	const std::chrono::nanoseconds interval = 33333333ns;
	struct Frame {
		std::chrono::microseconds start, end, wait;
	};
	// Frame starts and ends (from t0) and the wait the pacer must give after each.
	const Frame frames[] = {
		{0us, 10000us, 23333us},       // 10 ms of work in a 33.3 ms interval
		{33400us, 45000us, 21667us},   // a late wake-up does not move the next due time
		{66700us, 86700us, 13300us},   // 20 ms of work: no 30 ms on top
		{100000us, 140000us, 0us},     // past the next due time: the next frame starts at once
		{140000us, 150000us, 23333us}, // and the pace goes on from there
	};
	FramePacer pacer;
	for (const Frame &f : frames) {
		SCOPED_TRACE(f.start.count());
		const auto wait = pacer.Next(t0 + f.start, t0 + f.end, interval);
		const double waited = std::chrono::duration<double, std::micro>(wait).count();
		EXPECT_NEAR(waited, (double)f.wait.count(), 1.0);
	}
}

TEST_F(EngineTest, TheReasonTheFaceEngineCannotRun)
{
	const std::string root = resources.root.string();
	const std::string empty = (resources.root / "empty").string();
	std::filesystem::create_directories(empty);
	const std::string beauty = root + "/assets/graphics/face_beautification.bundle";
	struct Case {
		std::string path;
		const char *reason; /* the locale key of the sentence; empty when the engine can run */
	};
	const Case cases[] = {
		{root, ""},
		{"", "QlorVedeSource.EffectsOff.NoFolder"},
		{"relative/folder", "QlorVedeSource.EffectsOff.NoSuchFolder"},
		{root + "/missing", "QlorVedeSource.EffectsOff.NoSuchFolder"},
		{beauty, "QlorVedeSource.EffectsOff.NoSuchFolder"},
		{empty, "QlorVedeSource.EffectsOff.MissingFile"},
	};
	for (const Case &c : cases)
		EXPECT_EQ(FaceEngineProblem(c.path), c.reason) << c.path;

	std::filesystem::remove(beauty);
	EXPECT_EQ(FaceEngineProblem(root), "QlorVedeSource.EffectsOff.MissingFile");
}
