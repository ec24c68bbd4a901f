// Face-mask frame processing at 1080p on one core: the newest camera picture through the face engine's CPU
// stand-in (face detection, beauty, face-shape warp) and back to BGRA, as the worker does once per frame.

#include "camera-ds.hpp"
#include "frame-processing.hpp"
#include "fu-sdk.h"
#include "item-catalogue.hpp"
#include "makeup-nodes.hpp"
#include "nama.hpp"
#include "resource-fixture.hpp"

#include <zoz-module.h>

#include <benchmark/benchmark.h>
#include <opencv2/core/utility.hpp>

extern "C" const char *zoz_module_text(const char *val)
{
	return val;
}

namespace {

struct Engine {
	Engine()
	{
		cv::setNumThreads(1);
		SetCameraEnumerator(std::make_unique<ListEnumerator>(""));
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
		CCameraDS &camera = CameraInstance();
		cv::Mat bgra;
		cv::cvtColor(vedetest::DrawFace(cv::Size(1920, 1080)), bgra, cv::COLOR_BGR2BGRA);
		std::lock_guard<std::mutex> guard(camera.frameLock);
		camera.latestFrame = bgra;
		camera.frameArrived = true;
	}
	~Engine() { theNama.reset(); }
	vedetest::ResourceFolder resources;
};

Engine &engine()
{
	static Engine e;
	return e;
}

void Run(benchmark::State &state)
{
	engine();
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
	Run(state);
}

void BM_FaceMaskStickerAndMakeup1080p(benchmark::State &state)
{
	engine();
	currentCategory = 11;
	SelectItem(theNama.get(), 11, "light_makeup_clear.bundle");
	currentCategory = 2;
	SelectItem(theNama.get(), 2, "sticker.bundle");
	Run(state);
}

} // namespace

BENCHMARK(BM_FaceMaskBeauty1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_FaceMaskStickerAndMakeup1080p)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
