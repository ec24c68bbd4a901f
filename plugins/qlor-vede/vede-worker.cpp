#include "source-qlor-vede.hpp"

#include "camera-ds.hpp"
#include "frame-processing.hpp"
#include "fu-sdk.h"
#include "item-catalogue.hpp"
#include "makeup-nodes.hpp"
#include "nama.hpp"
#include "sticker-holder.hpp"

#include <zoz.h>
#include <util/base.h>
#include <util/platform.h>

#include <chrono>
#include <thread>

using QlorVedeSource::Instance;

namespace {

int openedIndex = 0;
int openedWidth = 1280;
int openedHeight = 720;

/* The camera, the face engine and its parameters are process-wide: one worker drives them at a time. */
std::mutex workerSlotLock;
bool workerSlotTaken = false;

bool TakeWorkerSlot()
{
	std::lock_guard<std::mutex> guard(workerSlotLock);
	if (workerSlotTaken)
		return false;
	workerSlotTaken = true;
	return true;
}

void ReleaseWorkerSlot()
{
	std::lock_guard<std::mutex> guard(workerSlotLock);
	workerSlotTaken = false;
}

bool validIndex(int index, const std::vector<CameraDevice> &devices)
{
	return index >= 0 && index < (int)devices.size();
}

void OutputFrame(Instance *instance, const cv::Mat &image, uint64_t timestamp)
{
	/* Nothing goes out before the camera's first picture: a frame without pixels is no frame. */
	if (image.empty() || !image.isContinuous())
		return;
	instance->frame.data[0] = image.data;
	instance->frame.linesize[0] = (uint32_t)image.cols * 4;
	instance->frame.width = (uint32_t)image.cols;
	instance->frame.height = (uint32_t)image.rows;
	instance->frame.timestamp = timestamp;
	instance->frame.format = VIDEO_FORMAT_BGRA;
	instance->frame.flip = false;
	zoz_source_output_video2(instance->source, &instance->frame);
}

void ApplyCameraChange(Instance *instance, int deviceIndex, int width, int height)
{
	CCameraDS &camera = CameraInstance();
	const std::vector<CameraDevice> devices = camera.GetDevices();
	auto reopen = [&] {
		if (!camera.openedOnce)
			return;
		camera.closeCamera();
		camera.initCamera(deviceIndex, width, height);
		fuOnCameraChange();
	};
	if (width != 0 && height != 0) {
		if (deviceIndex == openedIndex && width == openedWidth && height == openedHeight)
			return;
		if (!validIndex(deviceIndex, devices))
			return;
		reopen();
		openedIndex = deviceIndex;
		openedWidth = width;
		openedHeight = height;
	} else {
		if (deviceIndex == openedIndex || !validIndex(deviceIndex, devices))
			return;
		openedIndex = deviceIndex;
		reopen();
	}
	(void)instance;
}

void SetUp(Instance *instance)
{
	CCameraDS &camera = CameraInstance();
	const std::vector<CameraDevice> devices = camera.GetDevices();
	int deviceIndex, width, height;
	{
		std::lock_guard<std::mutex> guard(instance->groupLock);
		resourceRoot = instance->resourcePath + "/";
		deviceIndex = instance->deviceIndex;
		width = instance->width;
		height = instance->height;
		if (!validIndex(deviceIndex, devices)) {
			instance->deviceIndex = 0;
			instance->width = 0;
			instance->height = 0;
		}
	}
	if (validIndex(deviceIndex, devices)) {
		camera.initCamera(deviceIndex, width, height);
		if (width != 0 && height != 0) {
			openedWidth = width;
			openedHeight = height;
		}
		openedIndex = deviceIndex;
	} else {
		camera.initCamera(openedIndex);
	}

	std::unique_ptr<Nama> previous = std::move(theNama);
	theNama = std::make_unique<Nama>();
	previous.reset();
	engineEnabled = true;
	theNama->Init();
	theNama->cameraWidth = camera.reportedWidth;
	theNama->cameraHeight = camera.reportedHeight;

	FillCatalogue();
	PrepareKeyColor();

	greenScreenValues[0] = 50;
	greenScreenValues[1] = 30;
	greenScreenValues[2] = 66;
	skinDetect = 1;
	blurTypeIndex = 3;
	const float skin[8] = {70, 30, 30, 20, 0, 0, 0, 0};
	std::copy(skin, skin + 8, skinValues);
	const float shape[19] = {0, 40, 0, -20, -20, 50, -10, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
	std::copy(shape, shape + 19, shapeValues);
	theNama->UpdateGreenScreen();
	theNama->UpdateBeauty();
	if (engineEnabled && theNama->beautyItem != 0)
		fuItemSetParamd(theNama->beautyItem, "face_shape", 4.0);
}

void Iteration(Instance *instance, FrameHolder &holder, const cv::Mat &input)
{
	cv::Mat output;
	const uint64_t timestamp = os_gettime_ns();

	bool cameraChange, shape, skin, sticker;
	int deviceIndex, width, height, category, docn;
	float shapeCopy[21], skinCopy[8];
	bool skinOn = false;
	std::string stickerName;
	{
		std::lock_guard<std::mutex> guard(instance->groupLock);
		cameraChange = instance->deviceChanged || instance->resolutionChanged;
		deviceIndex = instance->deviceIndex;
		width = instance->width;
		height = instance->height;
		instance->deviceChanged = instance->resolutionChanged = false;
		shape = instance->shapeChanged;
		for (int i = 0; i < 21; i++)
			shapeCopy[i] = (float)instance->shapeSettings[i].value_or(0.0);
		instance->shapeChanged = false;
		skin = instance->skinChanged;
		skinOn = instance->skinCorrectionOn.value_or(false);
		for (int i = 0; i < 8; i++)
			skinCopy[i] = (float)instance->skinSettings[i].value_or(0.0);
		instance->skinChanged = false;
		sticker = instance->stickerChanged;
		category = instance->stickerCategory.value_or(-999);
		stickerName = instance->stickerName;
		docn = instance->stickerDocn.value_or(0);
		instance->stickerChanged = false;
	}

	if (cameraChange)
		ApplyCameraChange(instance, deviceIndex, width, height);
	if (shape) {
		std::copy(shapeCopy, shapeCopy + 21, shapeValues);
		theNama->UpdateBeauty();
	}
	if (skin) {
		skinDetect = skinOn ? 1 : 0;
		std::copy(skinCopy, skinCopy + 8, skinValues);
		theNama->UpdateBeauty();
	}
	if (sticker) {
		blog(LOG_INFO, "faceSticker changed %d, %s, %d", category, stickerName.c_str(), docn);
		blog(LOG_INFO, "%s %d, %s, %d", "Gui::UpdateFaceSticker", category, stickerName.c_str(), docn);
		currentCategory = category;
		if (category != -999) {
			if (category == 3)
				SelectHolderSticker(theNama.get(), stickerName, docn);
			else
				SelectItem(theNama.get(), category, stickerName);
		}
	}
	ProcessFrame(holder, input, output);
	OutputFrame(instance, output, timestamp);
}

void CleanUp()
{
	if (engineReady || engineItemsCreated) {
		fuDestroyAllItems();
		fuOnDeviceLost();
		fuDestroyLibData();
		engineReady = false;
		engineItemsCreated = false;
	}
	CameraInstance().closeCamera();
	DestroyHiddenGlContext();
}

} // namespace

int WorkerMain(Instance *instance)
{
	if (!instance)
		return 0;
	bool warned = false;
	while (!instance->stop && !TakeWorkerSlot()) {
		if (!warned)
			blog(LOG_WARNING, "%s: another face-mask source runs; this one waits for it to end",
			     zoz_source_get_name(instance->source));
		warned = true;
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
	}
	if (instance->stop)
		return 0;

	FrameHolder holder;
	const cv::Mat input;
	try {
		SetUp(instance);
	} catch (const cv::Exception &e) {
		blog(LOG_ERROR, "face-mask set-up failed: %s", e.what());
	}
	while (!instance->stop) {
		try {
			Iteration(instance, holder, input);
		} catch (const cv::Exception &e) {
			/* One bad picture or texture costs one frame, not the process. */
			blog(LOG_ERROR, "face-mask frame failed: %s", e.what());
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
	}
	CleanUp();
	ReleaseWorkerSlot();
	return 0;
}
