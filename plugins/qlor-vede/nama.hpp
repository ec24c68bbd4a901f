#pragma once

/* The face engine wrapper: the SDK items every frame passes through (beauty, makeup, body slim, green screen,
 * anti-aliasing), the 3D controller bundles, the beauty and face-shape parameters and the prop selection. One
 * wrapper per process, reached through theNama, driven by one face-mask worker at a time. */

#include <opencv2/core.hpp>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace NamaExampleNameSpace {

class FuController {
public:
	void Load(const std::string &cppPath, const std::string &configPath);
	void AddBundle(const std::string &path);
	/* Loads an avatar part into the controller's instance; its item, or -1. */
	int LoadPart(const std::string &path);

	int cppItem = -1;
	int configItem = -1;
	int controllerFxaaItem = -1;
	std::map<std::string, int> parts;
	int scene = -1;
	int instance = -1;
	std::vector<int> renderList;
};

class Nama {
public:
	Nama() = default;
	~Nama();
	Nama(const Nama &) = delete;
	Nama &operator=(const Nama &) = delete;

	/* Sets the SDK up on the calling thread; false when a model or default bundle cannot be read. */
	bool Init();
	/* Renders an 8-bit RGBA image in place. */
	void Render(cv::Mat &image);
	void RenderItems(cv::Mat &image, int matrix);
	void RenderControllerBundles(cv::Mat &image);
	void ClearAvatarParts();
	void UnbindMakeupParts();
	void ClearMakeupLook();
	/* Writes the key colour history to colorConfig.json in the assets folder. */
	void SaveColorConfig();

	void UpdateBeauty();
	void ApplyDefaultFilter();
	void UpdateGreenScreen();

	/* Makes the bundle at `path` the current prop; false when the engine is off or the bundle unreadable. */
	bool SelectBundle(const std::string &path, int maxFaces);
	void ResetItems();
	void ClearProps();

	int bodySlimItem = -1;
	int beautyItem = 0;
	int makeupItem = 0;
	int fxaaItem = 0;
	int greenScreenItem = -1;
	std::deque<std::vector<unsigned char>> keyColorHistory;
	std::map<std::string, int> makeupParts;
	std::vector<std::string> avatarPartNames;
	int cameraWidth = 0;
	int cameraHeight = 0;
	std::map<std::string, int> propItems;
	std::shared_ptr<FuController> controller;

private:
	void LoadDefaultItems(bool stopOnFailure, bool *ok);
	void LoadMakeupItem();
};

} // namespace NamaExampleNameSpace

using NamaExampleNameSpace::FuController;
using NamaExampleNameSpace::Nama;

struct AvatarRenderFlags {
	bool bundlesOnly = false;
	bool itemsThenBundles = false;
};

extern std::unique_ptr<Nama> theNama;
extern bool engineEnabled;
extern bool engineReady;
extern AvatarRenderFlags avatarRenderFlags;
extern int frameCounter;
extern int currentPropItem;
extern bool makeupExcluded;
/* Set when the worker created any SDK item, so its exit tears the items down even after a failed set-up. */
extern bool engineItemsCreated;

extern float skinValues[8];
extern float shapeValues[21];
extern float greenScreenValues[3];
extern int skinDetect;
extern int blurTypeIndex;
extern bool lightMakeupActive;

extern const char *const kSkinParamNames[8];
extern const char *const kShapeParamNames[21];

extern int currentCategory;
extern int previousCategory;
extern int currentPropCategory;
extern int makeupBoundItem;
extern bool customizeMode;
extern std::string selectedItemName;

/* Toggles the catalogue entry `name` of `category` and makes it the current prop. */
void SelectItem(Nama *nama, int category, const std::string &name);
/* The number after the last "_" of a bundle path, up to its first "."; 0 when there is none. */
int ItemIndexFromName(const std::string &path);

struct LightMakeupPreset {
	std::string blusherTexture;
	float blusherIntensity;
	std::string eyeTexture;
	float eyeIntensity;
	std::string browTexture;
	float browIntensity;
	std::string lipColorFile;
	float makeupIntensity;
	std::string filterName;
	float filterLevel;
};

/* The preset of a catalogue base name, or null. */
const LightMakeupPreset *FindLightMakeupPreset(const std::string &baseName);
void ApplyLightMakeup(Nama *nama, const LightMakeupPreset &preset);
void LoadItemTexture(const std::string &path, const char *name);

/* The calling thread's render context, what a GL context is to the SDK. */
bool HasGlContext();
bool CreateHiddenGlContext();
void DestroyHiddenGlContext();
