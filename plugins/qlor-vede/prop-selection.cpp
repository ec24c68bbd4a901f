/*
 * Turns a catalogue choice into the single prop shown on the face. SelectItem finds the entry,
 * settles the makeup flags and hands a path to SelectBundle, which loads or reuses the SDK item,
 * binds it to the makeup item in category 10 and toggles it on or off. SelectBundle reads the
 * category from currentCategory, not from an argument, so that global must be set beforehand.
 * ResetItems and ClearProps drop the handles kept in propItems, makeupBoundItem and
 * currentPropItem.
 */
#include "nama.hpp"

#include "fu-sdk.h"
#include "item-catalogue.hpp"
#include "makeup-nodes.hpp"

#include <util/base.h>

#include <cstdlib>

// -999 stands for no category yet and lies outside the 1 to 15 that SelectItem accepts; for the
// item handles below, -1 means none.
int currentCategory = -999;
int previousCategory = -999;
int currentPropCategory = -1;
int makeupBoundItem = -1;
bool customizeMode = false;
std::string selectedItemName;

namespace {

void bindOne(int target, int item)
{
	fuBindItems(target, &item, 1);
}

void unbindOne(int target, int item)
{
	fuUnbindItems(target, &item, 1);
}

} // namespace

// For "a/mask_3.bundle" the cut after the last underscore leaves "3.bundle", the cut at the dot
// leaves "3", and the result is 3.
int ItemIndexFromName(const std::string &path)
{
	std::string rest = path;
	const size_t underscore = rest.rfind('_');
	if (underscore != std::string::npos)
		rest = rest.substr(underscore + 1);
	const size_t dot = rest.find('.');
	if (dot != std::string::npos)
		rest = rest.substr(0, dot);
	return std::atoi(rest.c_str());
}

void SelectItem(Nama *nama, int category, const std::string &name)
{
	if (!nama || category < 1 || category > 15)
		return;
	const std::vector<std::string> list = categoryBundles[category - 1];
	for (size_t i = 0; i < list.size(); i++) {
		const std::string &entry = list[i];
		if (entry != name)
			continue;
		const std::string baseName = entry.substr(0, entry.find('.'));
		// Choosing the selected name again turns it into "NONE", which sends the light makeup step
		// below to the default filter.
		selectedItemName = selectedItemName == name ? "NONE" : name;

		if (entry == "demo_icon_customize.bundle") {
			customizeMode = true;
			makeupExcluded = false;
			if (currentCategory == 10) {
				nama->ClearProps();
				currentPropItem = -1;
				if (nama->makeupItem == -1) {
					std::vector<char> bytes;
					if (!ReadWholeFile(MakeupBundlePath(), bytes))
						blog(LOG_INFO, "%s", "load face makeup data failed.");
					else
						blog(LOG_INFO, "%s", "load face makeup data.");
					nama->makeupItem = fuCreateItemFromPackage(bytes.data(), (int)bytes.size());
				}
			}
		} else {
			if (customizeMode) {
				ClearMakeup(nama);
				nama->ClearProps();
			}
			customizeMode = false;
			// The entries at positions 1 to 4 of the list do without the makeup item; SelectBundle
			// destroys it when it loads one of them in category 10.
			makeupExcluded = i >= 1 && i <= 4;
			nama->SelectBundle(CategoryFolder(category) + "/" + entry, 4);
		}

		const LightMakeupPreset *preset = FindLightMakeupPreset(baseName);
		if (selectedItemName != "NONE" && preset) {
			lightMakeupActive = true;
			ApplyLightMakeup(nama, *preset);
		} else {
			lightMakeupActive = false;
			nama->ApplyDefaultFilter();
		}
	}
}

namespace NamaExampleNameSpace {

bool Nama::SelectBundle(const std::string &path, int maxFaces)
{
	blog(LOG_INFO, "%s", "NamaExampleNameSpace::Nama::SelectBundle");
	if (!engineEnabled)
		return false;
	// Leaving category 3 or 10 rebuilds all items. The new ones have lost their parameters, so
	// filter, beauty, green screen and key colour are set again.
	if ((previousCategory == 3 || previousCategory == 10) && previousCategory != currentCategory) {
		ResetItems();
		ApplyDefaultFilter();
		UpdateBeauty();
		UpdateGreenScreen();
		if (greenScreenItem != -1 && !keyColor.colors.empty()) {
			const gui_tool::Color &c = keyColor.colors[0];
			blog(LOG_INFO, "key color find:%d,%d,%d \r\n", c[0], c[1], c[2]);
			const double rgb[3] = {(double)c[0], (double)c[1], (double)c[2]};
			fuItemSetParamdv(greenScreenItem, "key_color", rgb, 3);
		}
	}
	previousCategory = currentCategory;
	ClearMakeupLook();

	// emplace keeps a handle already stored, so 0 means the bundle has still to be loaded. A
	// failed read leaves the 0 behind and the next choice tries again.
	int item = propItems.emplace(path, 0).first->second;
	if (item != 0) {
		if (currentCategory == 10) {
			if (makeupBoundItem != -1)
				unbindOne(makeupItem, makeupBoundItem);
			if (!makeupExcluded) {
				bindOne(makeupItem, item);
				makeupBoundItem = item;
			}
		}
	} else {
		std::vector<char> bytes;
		if (!ReadWholeFile(path, bytes) && !ReadWholeFileStream(path, bytes)) {
			blog(LOG_INFO, "%s", "load prop data failed.");
			currentPropItem = -1;
			return false;
		}
		blog(LOG_INFO, "%s", "load prop data.");
		// Old props go only once the new bytes are read. This also empties the map, so the entry
		// for this path is written afresh below.
		ClearProps();
		item = fuCreateItemFromPackage(bytes.data(), (int)bytes.size());
		if (item > 0)
			engineItemsCreated = true;
		propItems[path] = item;
		if (currentCategory == 8) {
			fuItemSetParamd(item, "rotMode", 0);
			if (path.size() >= 11 && path.find("ctrl_flower") != std::string::npos)
				fuItemSetParamd(item, "particleDirMode", 0);
		}
		if (currentCategory == 10) {
			if (makeupExcluded) {
				if (makeupItem >= 1)
					fuDestroyItem(makeupItem);
				makeupItem = -1;
			} else {
				if (makeupItem == -1)
					LoadMakeupItem();
				bindOne(makeupItem, item);
				makeupBoundItem = item;
			}
		}
		// A path ending in "_3.bundle" gives Index 2, counting from zero.
		if (currentCategory == 12)
			fuItemSetParamd(item, "Index", ItemIndexFromName(path) - 1);
	}

	// Choosing the current item again switches it off, except in category 11, where it stays on.
	if (currentPropItem != item || currentCategory == 11) {
		if (currentCategory != 10 && makeupItem != -1 && currentPropItem != -1) {
			unbindOne(makeupItem, currentPropItem);
			makeupBoundItem = -1;
		}
		currentPropItem = item;
		currentPropCategory = currentCategory;
	} else {
		if (currentCategory == 10) {
			unbindOne(makeupItem, currentPropItem);
			makeupBoundItem = -1;
		}
		currentPropItem = -1;
	}

	fuItemSetParamd(currentPropItem, "is3DFlipH", 1);
	fuItemSetParamd(currentPropItem, "isFlipTrack", 1);
	fuItemSetParamd(currentPropItem, "rotationMode", 2);

	int faces = maxFaces;
	if (currentCategory == 1 || currentCategory == 13)
		faces = 1;
	else if (currentCategory == 7)
		faces = path.find("boyfriend1") != std::string::npos || path.find("boyfriend2") != std::string::npos ||
					path.find("boyfriend3") != std::string::npos
				? 1
				: 4;
	fuItemSetParamd(currentPropItem, "{\"thing\":\"<global>\",\"param\":\"follow\"} ",
			currentPropCategory == 1 ? 1 : 0);
	fuSetMaxFaces(faces);
	avatarRenderFlags = AvatarRenderFlags();
	return true;
}

// The tracked props are released before fuDestroyAllItems, while their handles are still valid;
// default items and controller bundles are then loaded anew.
void Nama::ResetItems()
{
	ClearAvatarParts();
	ClearProps();
	fuDestroyAllItems();
	fuOnDeviceLost();
	currentPropItem = -1;
	makeupParts.clear();
	propItems.clear();
	bool ok;
	LoadDefaultItems(false, &ok);
	const float flexible = 0.5f;
	fuSetFaceTrackParam("mouth_expression_more_flexible", &flexible);
	fuSetMaxFaces(4);
	if (controller) {
		controller->Load(ControllerCppBundlePath(), ControllerConfigBundlePath());
		controller->AddBundle(FxaaBundlePath());
	}
}

void Nama::ClearProps()
{
	UnbindMakeupParts();
	if (currentCategory == 10 && makeupBoundItem != -1 && makeupItem > 0)
		unbindOne(makeupItem, makeupBoundItem);
	for (const auto &prop : propItems)
		if (prop.second > 0)
			fuDestroyItem(prop.second);
	propItems.clear();
	makeupBoundItem = -1;
}

} // namespace NamaExampleNameSpace
