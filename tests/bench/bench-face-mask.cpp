// Face-mask frame processing on one core (run the binary under taskset -c N): the newest camera picture through the
// face engine's CPU stand-in (face finding, beauty, face-shape warp) and back to BGRA, as the worker does once per
// frame, at 1080p for a drawn face filling a third of the width (the hard case) and for a real face (scikit-image's
// astronaut) a fifth of the width; and the frames a second of the whole worker behind a 30 fps 720p camera.

#include "camera-ds.hpp"
#include "frame-processing.hpp"
#include "fu-sdk.h"
#include "item-catalogue.hpp"
#include "makeup-nodes.hpp"
#include "nama.hpp"
#include "resource-fixture.hpp"
#include "source-qlor-vede.hpp"

#include <zoz-module.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

#include <chrono>
#include <thread>

extern "C" const char *zoz_module_text(const char *val)
{
	return val;
}

namespace {

/* The astronaut picture put into a frame of `size`, scaled so her face takes `share` of the frame's width. */
cv::Mat RealFace(cv::Size size, double share)
{
	const cv::Mat picture = cv::imread(ASTRONAUT_PICTURE, cv::IMREAD_COLOR);
	if (picture.empty())
		return cv::Mat(size, CV_8UC3, cv::Scalar(128, 128, 128));
	/* Her face is about 93 pixels wide at (223, 113) in the 512-pixel picture. */
	const double scale = share * size.width / 93.0;
	cv::Mat scaled;
	cv::resize(picture, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
	cv::Mat frame(size, CV_8UC3, cv::Scalar(150, 140, 130));
	const cv::Rect wanted(size.width / 2 - cvRound(223 * scale), size.height / 2 - cvRound(113 * scale),
			      scaled.cols, scaled.rows);
	const cv::Rect placed = wanted & cv::Rect(0, 0, size.width, size.height);
	scaled(cv::Rect(placed.x - wanted.x, placed.y - wanted.y, placed.width, placed.height)).copyTo(frame(placed));
	return frame;
}

struct Engine {
	Engine()
	{
		cv::setNumThreads(1);
		camera = (resources.root / "camera.jpg").string();
		cv::imwrite(camera, RealFace(cv::Size(1280, 720), 0.2));
		SetCameraEnumerator(std::make_unique<ListEnumerator>("Face Cam|image2|" + camera +
								     "|1280x720|loop=1&framerate=30\n"));
		resourceRoot = resources.root.string() + "/";
		fuStandinCreateContext();
		theNama = std::make_unique<Nama>();
		engineEnabled = true;
		theNama->Init();
		FillCatalogue();
		PrepareKeyColor();
		const float skin[8] = {70, 30, 30, 20, 0, 0, 0, 0};
		std::copy(skin, skin + 8, skinValues);
		const float shape[19] = {0, 40, 0, -20, -20, 50, -10, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
		std::copy(shape, shape + 19, shapeValues);
		skinDetect = 1;
		blurTypeIndex = 3;
		theNama->UpdateBeauty();
	}
	~Engine() { theNama.reset(); }
	vedetest::ResourceFolder resources;
	std::string camera;
};

Engine &engine()
{
	static Engine e;
	return e;
}

void ShowCamera(const cv::Mat &bgr)
{
	CCameraDS &camera = CameraInstance();
	cv::Mat bgra;
	cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
	std::lock_guard<std::mutex> guard(camera.frameLock);
	camera.latestFrame = bgra;
	camera.frameArrived = true;
}

void Run(benchmark::State &state, const cv::Mat &picture)
{
	engine();
	ShowCamera(picture);
	/* A new render context looks for faces afresh, as a new worker does. */
	fuStandinDestroyContext();
	fuStandinCreateContext();
	FrameHolder holder;
	const cv::Mat input;
	size_t faces = 0;
	for (auto _ : state) {
		cv::Mat output;
		ProcessFrame(holder, input, output);
		benchmark::DoNotOptimize(output.data);
		faces = fu_standin::LastFaces().size();
	}
	state.counters["faces"] = (double)faces;
}

void BM_FaceMaskBeauty1080p(benchmark::State &state)
{
	engine();
	currentCategory = 2;
	SelectItem(theNama.get(), 2, "plain.bundle");
	Run(state, vedetest::DrawFace(cv::Size(1920, 1080)));
}

void BM_FaceMaskBeautyRealFace1080p(benchmark::State &state)
{
	engine();
	Run(state, RealFace(cv::Size(1920, 1080), 0.2));
}

void BM_FaceMaskStickerAndMakeup1080p(benchmark::State &state)
{
	engine();
	currentCategory = 11;
	SelectItem(theNama.get(), 11, "light_makeup_clear.bundle");
	currentCategory = 2;
	SelectItem(theNama.get(), 2, "sticker.bundle");
	Run(state, vedetest::DrawFace(cv::Size(1920, 1080)));
}

/* The worker itself, default beauty, behind a camera of 30 frames a second: the frames it hands on per second. */
void BM_FaceMaskWorkerRate720p(benchmark::State &state)
{
	engine();
	auto renders = [] {
		int n = 0;
		for (const fu_standin::Call &c : fu_standin::Calls())
			n += c.call == "fuRender";
		return n;
	};
	for (auto _ : state) {
		QlorVedeSource::Instance instance(nullptr);
		instance.resourcePath = engine().resources.root.string();
		instance.stop = false;
		std::thread worker([&] { WorkerMain(&instance); });
		std::this_thread::sleep_for(std::chrono::seconds(1));
		const int before = renders();
		const auto start = std::chrono::steady_clock::now();
		std::this_thread::sleep_for(std::chrono::seconds(4));
		const int after = renders();
		const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		instance.stop = true;
		worker.join();
		state.SetIterationTime(seconds);
		state.counters["fps"] = (after - before) / seconds;
	}
}

} // namespace

BENCHMARK(BM_FaceMaskBeauty1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FaceMaskBeautyRealFace1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FaceMaskStickerAndMakeup1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
/* Last: its worker replaces the face engine the others share. */
BENCHMARK(BM_FaceMaskWorkerRate720p)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
