/*
 * Brings up the face engine, draws its effects into video frames in place, and manages the item
 * handles and the saved key colours. Init makes the render context, loads the models, the default
 * items and the controller, and sets engineReady only at the end. Render then draws the items, the
 * controller's bundles or both, depending on avatarRenderFlags. The render context belongs to the
 * thread that created it, so Init and the calls that reach the SDK must stay on that thread.
 */
#include "nama.hpp"

#include "fu-sdk.h"
#include "item-catalogue.hpp"

#include <util/base.h>
#include <util/platform.h>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdio>

std::unique_ptr<Nama> theNama;
bool engineEnabled = false;
bool engineReady = false;
AvatarRenderFlags avatarRenderFlags;
int frameCounter = 0;
// RenderItems takes -1 to mean that no prop is chosen.
int currentPropItem = -1;
bool makeupExcluded = false;
bool engineItemsCreated = false;

namespace {

int createItem(const std::vector<char> &bytes)
{
	// Empty bytes give the handle 0 and leave the flag alone, so an item whose file couldn't be
	// read ends up as 0, not -1.
	const int item = fuCreateItemFromPackage(bytes.data(), (int)bytes.size());
	if (item > 0)
		engineItemsCreated = true;
	return item;
}

} // namespace

bool HasGlContext()
{
	return fuStandinHasContext();
}

bool CreateHiddenGlContext()
{
	const bool made = fuStandinCreateContext();
	blog(LOG_INFO, "render context of the face engine: %s", made ? "made" : "failed");
	return true;
}

void DestroyHiddenGlContext()
{
	fuStandinDestroyContext();
}

namespace NamaExampleNameSpace {

void FuController::Load(const std::string &cppPath, const std::string &configPath)
{
	fuSetLogLevel(2);
	std::vector<char> cpp, config;
	// Both files are read before any handle is made, so a failed read leaves the controller's
	// items, scene and instance as they were.
	if (!ReadWholeFile(cppPath, cpp) || !ReadWholeFile(configPath, config))
		return;
	cppItem = createItem(cpp);
	configItem = createItem(config);
	// Only cppItem is drawn; the configuration item takes effect through its binding to the scene
	// below.
	renderList = {cppItem};
	scene = fuCreateScene();
	instance = fuCreateInstance(scene);
	fuSetCurrentScene(scene);
	fuSetInstanceHumanProcessorType(instance, 0);
	fuSetInstanceEnableHumanAnimDriver(instance, 1);
	fuEnableHumanProcessor(scene, 1);
	fuBindItemsToScene(scene, &configItem, 1);
}

void FuController::AddBundle(const std::string &path)
{
	std::vector<char> bytes;
	if (!ReadWholeFile(path, bytes))
		return;
	controllerFxaaItem = createItem(bytes);
	// Load assigns the whole render list, so a bundle added before Load would be lost from it.
	renderList.push_back(controllerFxaaItem);
}

int FuController::LoadPart(const std::string &path)
{
	std::vector<char> bytes;
	if (cppItem < 0 || !ReadWholeFile(path, bytes))
		return -1;
	const int item = createItem(bytes);
	fuBindItemsToInstance(instance, &item, 1);
	// The path is the key by which ClearAvatarParts finds the handle again, so avatarPartNames has
	// to hold the same string.
	parts.emplace(path, item);
	return item;
}

Nama::~Nama()
{
	// The colours are written on destruction, so resourceRoot must still name the folder at that
	// time.
	SaveColorConfig();
}

void Nama::LoadDefaultItems(bool stopOnFailure, bool *ok)
{
	struct Default {
		std::string path;
		// A pointer to the member lets one loop fill five different handle fields.
		int Nama::*field;
		const char *loaded;
		const char *failed;
	};
	const Default defaults[] = {
		{BeautyBundlePath(), &Nama::beautyItem, "load face beautification data.",
		 "load face beautification data failed."},
		{MakeupBundlePath(), &Nama::makeupItem, "load face makeup data.", "load face makeup data failed."},
		{BodySlimBundlePath(), &Nama::bodySlimItem, "load body slim data.", "load body slim data failed."},
		{GreenScreenBundlePath(), &Nama::greenScreenItem, "load gs data.", "load gs data failed."},
		{FxaaBundlePath(), &Nama::fxaaItem, "load fx data.", "load fx data failed."},
	};
	*ok = true;
	for (const Default &d : defaults) {
		std::vector<char> bytes;
		if (!ReadWholeFile(d.path, bytes)) {
			blog(LOG_INFO, "%s", d.failed);
			// Stopping leaves the remaining fields unchanged, while items already made keep their
			// handles. Without stopOnFailure the loop goes on and the failed field becomes 0.
			if (stopOnFailure) {
				*ok = false;
				return;
			}
		} else {
			blog(LOG_INFO, "%s", d.loaded);
		}
		this->*d.field = createItem(bytes);
	}
}

bool Nama::Init()
{
	// The SDK calls below need a render context on this thread, so this comes before everything
	// else.
	if (!HasGlContext())
		CreateHiddenGlContext();
	// A call on a ready, enabled engine only reports the lost device and clears engineReady; the
	// next call does the full set-up. With the engine disabled nothing is loaded and the result is
	// still true.
	if (engineReady || !engineEnabled) {
		if (engineEnabled)
			fuOnDeviceLost();
		engineReady = false;
		return true;
	}
	fuSetLogLevel(1);
	fuSetup(nullptr, 0, nullptr);

	struct Model {
		std::string path;
		int type; /* 0: tongue model */
		bool preprocess;
		const char *failed;
		bool withPath;
	};
	const Model models[] = {
		{TongueModelPath(), 0, false, "Error: fail load tongue model:%s", true},
		{FaceProcessorModelPath(), 1024, false, "Error:fail load faceprocessor model %s", true},
		{GreenSegModelPath(), 512, false, "Error: fail load bgseg green model", false},
		{HairSegModelPath(), 4, false, "Error: fail load hair seg model", false},
		{HumanProcessorModelPath(), 0x80000, true, "Error: fail load humanprocessor model", false},
		{HandProcessorModelPath(), 8, false, "Error: fail load gesture model", false},
	};
	for (const Model &m : models) {
		std::vector<char> bytes;
		if (!ReadWholeFile(m.path, bytes)) {
			if (m.withPath)
				blog(LOG_INFO,
				     m.type == 0 ? "Error: fail load tongue model:%s"
						 : "Error:fail load faceprocessor model %s",
				     m.path.c_str());
			else
				blog(LOG_INFO, "%s", m.failed);
			// engineReady is still false here, so a later call starts again from fuSetup.
			return false;
		}
		if (m.type == 0) {
			fuLoadTongueModel(bytes.data(), (int)bytes.size());
			continue;
		}
		// Preprocessing has to come before the load of the same bytes; only the human processor
		// model asks for it.
		if (m.preprocess)
			fuPreprocessAIModelFromPackage(bytes.data(), (int)bytes.size(), m.type);
		fuLoadAIModelFromPackage(bytes.data(), (int)bytes.size(), m.type);
	}

	bool ok;
	// All five default items are required: the first unreadable bundle makes Init fail.
	LoadDefaultItems(true, &ok);
	if (!ok)
		return false;

	fuItemSetParamd(bodySlimItem, "Debug", 0.0);
	const float flexible = 0.5f;
	fuSetFaceTrackParam("mouth_expression_more_flexible", &flexible);
	fuSetMaxFaces(4);
	// The controller is made once and kept by later Init calls. Its two bundles are not required,
	// since Load simply returns when one can't be read.
	if (!controller) {
		controller = std::make_shared<FuController>();
		controller->Load(ControllerCppBundlePath(), ControllerConfigBundlePath());
		controller->AddBundle(FxaaBundlePath());
	}
	engineReady = true;
	return true;
}

void Nama::Render(cv::Mat &image)
{
	// itemsThenBundles wins if both flags are set. Both passes work on the same image, so the
	// bundles are drawn over the finished items.
	if (avatarRenderFlags.itemsThenBundles) {
		RenderItems(image, 0);
		RenderControllerBundles(image);
	} else if (avatarRenderFlags.bundlesOnly) {
		RenderControllerBundles(image);
	} else {
		RenderItems(image, 5);
	}
}

void Nama::RenderItems(cv::Mat &image, int matrix)
{
	// The list is built anew for each frame, so a changed prop or makeupExcluded shows in the next
	// one. The order is beauty, prop, makeup, then fxaa.
	std::vector<int> items{beautyItem};
	if (currentPropItem != -1)
		items.push_back(currentPropItem);
	if (!makeupExcluded)
		items.push_back(makeupItem);
	items.push_back(fxaaItem);
	fuSetInputCameraBufferMatrix(matrix);
	fuSetInputCameraTextureMatrix(matrix);
	// Input and output are the same buffer with packed RGBA rows, so the image must be continuous
	// with four 8-bit channels.
	fuRender(4, image.data, 4, image.data, image.cols, image.rows, frameCounter, items.data(), (int)items.size(),
		 0x1F0, nullptr);
	if (const int error = fuGetSystemError())
		blog(LOG_INFO, "%s \n", fuGetSystemErrorString(error));
}

void Nama::RenderControllerBundles(cv::Mat &image)
{
	if (!controller)
		return;
	fuSetInputCameraBufferMatrix(5);
	fuSetInputCameraTextureMatrix(5);
	// Only this pass advances frameCounter. With both passes on, the items and the bundles of one
	// frame share a number, say 7, and the next frame gets 8.
	fuRenderBundles(4, image.data, 4, image.data, image.cols, image.rows, frameCounter++,
			controller->renderList.data(), (int)controller->renderList.size());
}

void Nama::ClearAvatarParts()
{
	if (!controller)
		return;
	for (const std::string &name : avatarPartNames) {
		auto it = controller->parts.find(name);
		if (it == controller->parts.end())
			continue;
		int item = it->second;
		// The part is unbound while its handle is still alive, then destroyed, then erased from
		// parts so that the dead handle can't be found again.
		fuUnbindItemsFromInstance(controller->instance, &item, 1);
		fuDestroyItem(item);
		controller->parts.erase(it);
	}
	avatarPartNames.clear();
	avatarRenderFlags = AvatarRenderFlags();
}

void Nama::UnbindMakeupParts()
{
	if (makeupItem <= 0)
		return;
	for (const auto &part : makeupParts) {
		// Parts are only unbound; their handles stay in makeupParts and remain alive.
		if (part.second > 0) {
			int item = part.second;
			fuUnbindItems(makeupItem, &item, 1);
		}
	}
}

void Nama::ClearMakeupLook()
{
	if (makeupItem > 0)
		fuItemSetParamd(makeupItem, "is_clear_makeup", 1);
}

void Nama::SaveColorConfig()
{
	/* Without a resource folder there is no assets folder to write to; none is ever created. */
	if (resourceRoot.empty())
		return;
	rapidjson::StringBuffer text;
	rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(text);
	writer.SetIndent(' ', 4);
	writer.StartObject();
	writer.Key("colors");
	writer.StartArray();
	for (const std::vector<unsigned char> &color : keyColorHistory) {
		writer.StartArray();
		// The alpha byte is left out: 0, 255, 0, 255 is saved as [0, 255, 0].
		for (size_t i = 0; i < 3 && i < color.size(); i++)
			writer.Uint(color[i]);
		writer.EndArray();
	}
	writer.EndArray();
	writer.EndObject();

	const std::string path = ColorConfigPath();
	// Opening for writing empties the old file, so the text is completed in memory first.
	FILE *file = os_fopen(path.c_str(), "wb");
	if (!file) {
		fprintf(stderr, "fail to open file to write: %s\n", path.c_str());
		return;
	}
	fwrite(text.GetString(), 1, text.GetSize(), file);
	fputc('\n', file);
	fclose(file);
}

void Nama::LoadMakeupItem()
{
	std::vector<char> bytes;
	if (!ReadWholeFile(MakeupBundlePath(), bytes))
		blog(LOG_INFO, "%s", "load face makeup data failed.");
	else
		blog(LOG_INFO, "%s", "load face makeup data.");
	// After a failed read this is 0, which ClearMakeupLook and UnbindMakeupParts treat as having
	// no makeup item.
	makeupItem = createItem(bytes);
}

} // namespace NamaExampleNameSpace
