#include "item-catalogue.hpp"

#include <util/dstr.h>
#include <util/platform.h>

#include <cstdio>
#include <fstream>

std::string resourceRoot;
std::array<std::vector<std::string>, 15> categoryBundles;

std::string AssetsRoot()
{
	return resourceRoot + "assets/";
}

// clang-format off
std::string BeautyBundlePath() { return AssetsRoot() + "graphics/face_beautification.bundle"; }
std::string MakeupBundlePath() { return AssetsRoot() + "graphics/face_makeup.bundle"; }
std::string FxaaBundlePath() { return AssetsRoot() + "graphics/fxaa.bundle"; }
std::string BodySlimBundlePath() { return AssetsRoot() + "graphics/body_slim.bundle"; }
std::string TongueModelPath() { return AssetsRoot() + "graphics/tongue.bundle"; }
std::string FaceProcessorModelPath() { return AssetsRoot() + "model/ai_face_processor_pc.bundle"; }
std::string GreenSegModelPath() { return AssetsRoot() + "model/ai_bgseg_green.bundle"; }
std::string HairSegModelPath() { return AssetsRoot() + "model/ai_hairseg.bundle"; }
std::string HumanProcessorModelPath() { return AssetsRoot() + "model/ai_human_processor_pc_gpu.bundle"; }
std::string HandProcessorModelPath() { return AssetsRoot() + "model/ai_hand_processor_pc.bundle"; }
std::string ControllerCppBundlePath() { return AssetsRoot() + "graphics/controller_cpp.bundle"; }
std::string ControllerConfigBundlePath() { return AssetsRoot() + "graphics/controller_config.bundle"; }
std::string GreenScreenBundlePath() { return AssetsRoot() + "others/green_screen.bundle"; }
std::string ColorConfigPath() { return AssetsRoot() + "colorConfig.json"; }
// clang-format on

std::string CategoryFolder(int category)
{
	static const char *const folders[] = {
		"Avatars/",
		"Animoji",
		"ItemSticker",
		"JINPINHOLDER",
		"ARVede",
		"ExpressionRecognition",
		"MusicFilter",
		"BackgroundSegmentation",
		"GestureRecognition",
		"MagicMirror",
		"Makeup",
		"LightMakeup",
		"BeautyHair",
		"BigHead",
		"GreenScreen",
	};
	if (category < 0 || category > 14)
		return std::string();
	if (category == 0)
		return AssetsRoot() + folders[0];
	return AssetsRoot() + "items/" + folders[category];
}

void ScanBundleFolder(const std::string &folder, std::vector<std::string> &list, const char *extension)
{
	os_dir_t *dir = os_opendir(folder.c_str());
	if (!dir)
		return;
	while (struct os_dirent *entry = os_readdir(dir)) {
		if (entry->directory)
			continue;
		const char *ext = os_get_path_extension(entry->d_name);
		if (ext && astrcmpi(ext, extension) == 0)
			list.emplace_back(entry->d_name);
	}
	os_closedir(dir);
}

void ScanBundles(const std::string &folder, std::vector<std::string> &list)
{
	ScanBundleFolder(folder, list, ".bundle");
}

void FillCatalogue()
{
	for (int category = 1; category <= 15; category++) {
		std::vector<std::string> &list = categoryBundles[category - 1];
		if (list.empty())
			ScanBundles(CategoryFolder(category), list);
	}
}

bool ReadWholeFile(const std::string &path, std::vector<char> &buffer)
{
	FILE *file = os_fopen(path.c_str(), "rb");
	if (!file)
		return false;
	char block[50];
	size_t got;
	while ((got = fread(block, 1, sizeof(block), file)) > 0)
		buffer.insert(buffer.end(), block, block + got);
	fclose(file);
	return true;
}

bool ReadWholeFileStream(const std::string &path, std::vector<char> &buffer)
{
	std::ifstream in(path, std::ios::in | std::ios::binary);
	if (!in.good())
		return false;
	in.seekg(0, std::ios::beg);
	const std::streampos begin = in.tellg();
	in.seekg(0, std::ios::end);
	const std::streamoff size = in.tellg() - begin;
	in.seekg(0, std::ios::beg);
	if (size <= 0)
		return false;
	buffer.resize((size_t)size);
	in.read(buffer.data(), size);
	return true;
}
