/*
 * Maps the resource folder to the paths of the face engine's models and bundles, lists the bundles
 * of each item category and reads files into memory. The path builders start from resourceRoot by
 * way of AssetsRoot, so resourceRoot must be set before they are called. FillCatalogue stores the
 * names it finds in categoryBundles, while FaceEngineProblem tests a candidate folder passed to it
 * and leaves resourceRoot alone, so it can run before set-up.
 */
#include "item-catalogue.hpp"

#include <zoz-module.h>
#include <util/dstr.h>
#include <util/platform.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

std::string resourceRoot;
std::array<std::vector<std::string>, 15> categoryBundles;

std::string AssetsRoot()
{
	// No separator is added after the root: "/opt/res/" gives "/opt/res/assets/", so resourceRoot
	// has to end in a slash.
	return resourceRoot + "assets/";
}

namespace {

const char *const kTongueModel = "graphics/tongue.bundle";
const char *const kFaceProcessorModel = "model/ai_face_processor_pc.bundle";
const char *const kGreenSegModel = "model/ai_bgseg_green.bundle";
const char *const kHairSegModel = "model/ai_hairseg.bundle";
const char *const kHumanProcessorModel = "model/ai_human_processor_pc_gpu.bundle";
const char *const kHandProcessorModel = "model/ai_hand_processor_pc.bundle";
const char *const kBeautyBundle = "graphics/face_beautification.bundle";
const char *const kMakeupBundle = "graphics/face_makeup.bundle";
const char *const kBodySlimBundle = "graphics/body_slim.bundle";
const char *const kGreenScreenBundle = "others/green_screen.bundle";
const char *const kFxaaBundle = "graphics/fxaa.bundle";

/* What the face engine's set-up reads, in its order: the models, then the default bundles. */
const char *const kEngineFiles[] = {
	kTongueModel,         kFaceProcessorModel, kGreenSegModel, kHairSegModel,
	kHumanProcessorModel, kHandProcessorModel, kBeautyBundle,  kMakeupBundle,
	kBodySlimBundle,      kGreenScreenBundle,  kFxaaBundle,
};

} // namespace

// clang-format off
std::string BeautyBundlePath() { return AssetsRoot() + kBeautyBundle; }
std::string MakeupBundlePath() { return AssetsRoot() + kMakeupBundle; }
std::string FxaaBundlePath() { return AssetsRoot() + kFxaaBundle; }
std::string BodySlimBundlePath() { return AssetsRoot() + kBodySlimBundle; }
std::string TongueModelPath() { return AssetsRoot() + kTongueModel; }
std::string FaceProcessorModelPath() { return AssetsRoot() + kFaceProcessorModel; }
std::string GreenSegModelPath() { return AssetsRoot() + kGreenSegModel; }
std::string HairSegModelPath() { return AssetsRoot() + kHairSegModel; }
std::string HumanProcessorModelPath() { return AssetsRoot() + kHumanProcessorModel; }
std::string HandProcessorModelPath() { return AssetsRoot() + kHandProcessorModel; }
std::string ControllerCppBundlePath() { return AssetsRoot() + "graphics/controller_cpp.bundle"; }
std::string ControllerConfigBundlePath() { return AssetsRoot() + "graphics/controller_config.bundle"; }
std::string GreenScreenBundlePath() { return AssetsRoot() + kGreenScreenBundle; }
std::string ColorConfigPath() { return AssetsRoot() + "colorConfig.json"; }
// clang-format on

std::string CategoryFolder(int category)
{
	// The position in this table is the category number, so entries can't be reordered freely.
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
	// Category 0 lies directly under assets and keeps its trailing slash; the others lie under
	// items without one, so category 3 gives "assets/items/JINPINHOLDER".
	if (category == 0)
		return AssetsRoot() + folders[0];
	return AssetsRoot() + "items/" + folders[category];
}

void ScanBundleFolder(const std::string &folder, std::vector<std::string> &list, const char *extension)
{
	os_dir_t *dir = os_opendir(folder.c_str());
	// A folder that can't be opened leaves the list as it was, just like a folder with no matching
	// file.
	if (!dir)
		return;
	while (struct os_dirent *entry = os_readdir(dir)) {
		if (entry->directory)
			continue;
		// The extension found includes its dot, which is why callers pass ".bundle", and it is
		// null for a name without one.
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
		// A list that already has names is not scanned again, which avoids duplicates but also
		// means files added to that folder later are not noticed.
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
	// Appending block by block needs no size in advance: 120 bytes arrive as 50, 50 and 20, after
	// whatever the buffer already held.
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
	// This covers an empty file and also a failed position query, which yields -1; the buffer is
	// still untouched at this point.
	if (size <= 0)
		return false;
	buffer.resize((size_t)size);
	in.read(buffer.data(), size);
	return true;
}

bool UsableResourceFolder(const std::string &path)
{
	struct stat st;
	// The empty test comes first so that path[0] is a real character. stat follows symbolic links,
	// so a link to a folder is accepted.
	return !path.empty() && path[0] == '/' && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string FaceEngineProblem(const std::string &path)
{
	auto sentence = [](const char *key, const std::string &what) {
		std::string text = zoz_module_text(key);
		// Only the first mark is replaced, and a translation without one is shown as it stands.
		const size_t mark = text.find("%1");
		if (mark != std::string::npos)
			text.replace(mark, 2, what);
		return text;
	};
	if (path.empty())
		return sentence("QlorVedeSource.EffectsOff.NoFolder", path);
	if (!UsableResourceFolder(path))
		return sentence("QlorVedeSource.EffectsOff.NoSuchFolder", path);
	// Opening each file, instead of only looking for its name, also catches one that exists but
	// can't be read. The search ends at the first failure, so the sentence names one file.
	for (const char *name : kEngineFiles) {
		const std::string file = path + "/assets/" + name;
		FILE *f = os_fopen(file.c_str(), "rb");
		if (!f)
			return sentence("QlorVedeSource.EffectsOff.MissingFile", file);
		fclose(f);
	}
	return std::string();
}
