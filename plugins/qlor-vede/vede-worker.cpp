#include "source-qlor-vede.hpp"

#include "camera-ds.hpp"
#include "frame-pacer.hpp"
#include "frame-processing.hpp"
#include "fu-sdk.h"
#include "item-catalogue.hpp"
#include "makeup-nodes.hpp"
#include "nama.hpp"
#include "sticker-holder.hpp"

#include <zoz.h>
#include <util/base.h>
#include <util/platform.h>

#include <algorithm>
#include <chrono>
#include <functional>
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

/* The worker slot while a worker holds it: given back however the worker ends. */
struct WorkerSlotHold {
	~WorkerSlotHold()
	{
		if (held)
			ReleaseWorkerSlot();
	}
	bool held = false;
};

/* The sticker the worker last made the engine show. A worker's new engine shows none. */
struct AppliedSticker {
	bool on = false;
	int category = -999;
	int docn = 0;
	std::string name;
};
AppliedSticker appliedSticker;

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

/* Opens the camera and, with a usable resource folder, sets the face engine up. */
void SetUp(Instance *instance)
{
	CCameraDS &camera = CameraInstance();
	const std::vector<CameraDevice> devices = camera.GetDevices();
	int deviceIndex, width, height;
	std::string resourcePath;
	{
		std::lock_guard<std::mutex> guard(instance->groupLock);
		resourcePath = instance->resourcePath;
		/* Nothing is read from, or written to, a folder that is not an existing absolute one. */
		resourceRoot = UsableResourceFolder(resourcePath) ? resourcePath + "/" : std::string();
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

	appliedSticker = AppliedSticker();
	std::unique_ptr<Nama> previous = std::move(theNama);
	if (resourceRoot.empty()) {
		/* The camera picture still goes out, as it does when the engine fails to set up. */
		previous.reset();
		blog(LOG_WARNING, "%s: %s", zoz_source_get_name(instance->source),
		     FaceEngineProblem(resourcePath).c_str());
		return;
	}
	theNama = std::make_unique<Nama>();
	previous.reset();
	engineEnabled = true;
	if (!theNama->Init())
		blog(LOG_WARNING, "%s: %s", zoz_source_get_name(instance->source),
		     FaceEngineProblem(resourcePath).c_str());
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

/* Selects a catalogue entry or a holder item; selecting the shown one again takes it off. */
void SelectSticker(int category, const std::string &name, int docn)
{
	currentCategory = category;
	if (category == 3)
		SelectHolderSticker(theNama.get(), name, docn);
	else
		SelectItem(theNama.get(), category, name);
}

/* Makes the engine show the stored sticker exactly while it is switched on. Selecting toggles, so a sticker already
 * shown is not selected again, and one switched off is selected once more to take it off: a stored sticker that was
 * turned off stays off when a new worker starts. */
void ApplySticker(bool on, int category, const std::string &name, int docn)
{
	currentCategory = category;
	if (!theNama)
		return;
	const bool wanted = on && category != -999;
	const bool shown = appliedSticker.on && appliedSticker.category == category && appliedSticker.name == name &&
			   appliedSticker.docn == docn;
	if (appliedSticker.on && !(wanted && shown)) {
		SelectSticker(appliedSticker.category, appliedSticker.name, appliedSticker.docn);
		appliedSticker.on = false;
		currentCategory = category;
	}
	if (wanted && !appliedSticker.on) {
		SelectSticker(category, name, docn);
		appliedSticker = {category == 3 || currentPropItem != -1, category, docn, name};
	}
}

void Iteration(Instance *instance, FrameHolder &holder, const cv::Mat &input, uint64_t timestamp)
{
	cv::Mat output;

	bool cameraChange, shape, skin, sticker;
	int deviceIndex, width, height, category, docn;
	float shapeCopy[21], skinCopy[8];
	bool shapeOn = true, skinOn = false, stickerOn = false;
	std::string stickerName;
	{
		std::lock_guard<std::mutex> guard(instance->groupLock);
		cameraChange = instance->deviceChanged || instance->resolutionChanged;
		deviceIndex = instance->deviceIndex;
		width = instance->width;
		height = instance->height;
		instance->deviceChanged = instance->resolutionChanged = false;
		shape = instance->shapeChanged;
		shapeOn = instance->faceSizeOn.value_or(true);
		for (int i = 0; i < 21; i++)
			shapeCopy[i] = (float)instance->shapeSettings[i].value_or(0.0);
		instance->shapeChanged = false;
		skin = instance->skinChanged;
		skinOn = instance->skinCorrectionOn.value_or(false);
		for (int i = 0; i < 8; i++)
			skinCopy[i] = (float)instance->skinSettings[i].value_or(0.0);
		instance->skinChanged = false;
		sticker = instance->stickerChanged;
		stickerOn = instance->stickerCorrectionOn.value_or(false);
		category = instance->stickerCategory.value_or(-999);
		stickerName = instance->stickerName;
		docn = instance->stickerDocn.value_or(0);
		instance->stickerChanged = false;
	}

	if (cameraChange)
		ApplyCameraChange(instance, deviceIndex, width, height);
	/* A group switched off goes to the engine as its neutral values (0: no change); switched on again, the
	 * stored values come back. */
	if (shape) {
		for (int i = 0; i < 21; i++)
			shapeValues[i] = shapeOn ? shapeCopy[i] : 0.0f;
		if (theNama)
			theNama->UpdateBeauty();
	}
	if (skin) {
		skinDetect = skinOn ? 1 : 0;
		for (int i = 0; i < 8; i++)
			skinValues[i] = skinOn ? skinCopy[i] : 0.0f;
		if (theNama)
			theNama->UpdateBeauty();
	}
	if (sticker) {
		blog(LOG_INFO, "faceSticker changed %d, %s, %d", category, stickerName.c_str(), docn);
		blog(LOG_INFO, "%s %d, %s, %d", "Gui::UpdateFaceSticker", category, stickerName.c_str(), docn);
		ApplySticker(stickerOn, category, stickerName, docn);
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

/* Waits `wait`, in short steps so that a stop is seen soon. */
void Pause(Instance *instance, std::chrono::nanoseconds wait)
{
	const auto until = std::chrono::steady_clock::now() + wait;
	while (!instance->stop) {
		const auto left = until - std::chrono::steady_clock::now();
		if (left <= std::chrono::nanoseconds(0))
			return;
		std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(50)));
	}
}

} // namespace

namespace QlorVedeSource {

std::function<void(Instance *)> onWorkerSlotTaken;

} // namespace QlorVedeSource

int WorkerMain(Instance *instance)
{
	if (!instance)
		return 0;
	WorkerSlotHold slot;
	bool warned = false;
	while (!instance->stop) {
		if (TakeWorkerSlot()) {
			slot.held = true;
			break;
		}
		if (!warned)
			blog(LOG_WARNING, "%s: another face-mask source runs; this one waits for it to end",
			     zoz_source_get_name(instance->source));
		warned = true;
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
	}
	if (slot.held && QlorVedeSource::onWorkerSlotTaken)
		QlorVedeSource::onWorkerSlotTaken(instance);
	if (instance->stop)
		return 0;

	FrameHolder holder;
	const cv::Mat input;
	try {
		SetUp(instance);
	} catch (const cv::Exception &e) {
		blog(LOG_ERROR, "face-mask set-up failed: %s", e.what());
	}
	CCameraDS &camera = CameraInstance();
	FramePacer pacer;
	while (!instance->stop) {
		const auto start = std::chrono::steady_clock::now();
		try {
			Iteration(instance, holder, input, os_gettime_ns());
		} catch (const cv::Exception &e) {
			/* One bad picture or texture costs one frame, not the process. */
			blog(LOG_ERROR, "face-mask frame failed: %s", e.what());
		}
		Pause(instance, pacer.Next(start, std::chrono::steady_clock::now(), camera.FrameInterval()));
	}
	CleanUp();
	return 0;
}
