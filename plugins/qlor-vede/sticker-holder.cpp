/*
 * Toggles holder items by name and loads their bundles into the face engine. SelectHolderSticker
 * searches one category's list, flips selectedItemName and passes matches marked activateOnSelect
 * to ActivateHolderItem, which takes a sticker or an avatar path by bundle count. Both work on
 * shared globals such as customizeMode and currentPropItem, which have to stay in step with what
 * the engine has bound.
 */
#include "sticker-holder.hpp"

#include "fu-sdk.h"
#include "makeup-nodes.hpp"
#include "nama.hpp"

std::shared_ptr<StikcerHolder> stickerHolder;

void SelectHolderSticker(Nama *nama, const std::string &name, int docn)
{
	if (!stickerHolder)
		stickerHolder = std::make_shared<StikcerHolder>();
	// The cast turns a negative docn into a huge value, so one comparison rejects both ends: -1
	// becomes 4294967295.
	if ((unsigned)docn >= stickerHolder->items.size())
		return;
	// A copy of the list: its shared pointers keep the items alive while activation runs.
	const std::vector<std::shared_ptr<tagHolderItem>> list = stickerHolder->items[(unsigned)docn];
	for (const std::shared_ptr<tagHolderItem> &item : list) {
		if (!item || item->name != name)
			continue;
		if (selectedItemName == name && !item->activated && item->activateOnSelect)
			ActivateHolderItem(nama, item);
		selectedItemName = selectedItemName == name ? "NONE" : name;
		if (item->activateOnSelect)
			ActivateHolderItem(nama, item);
	}
}

void ActivateHolderItem(Nama *nama, std::weak_ptr<tagHolderItem> weak)
{
	std::shared_ptr<tagHolderItem> item = weak.lock();
	if (!item || !nama)
		return;
	if (customizeMode) {
		ClearMakeup(nama);
		nama->ClearProps();
	}
	customizeMode = false;
	// Bit 0 of flags limits the item to one face: flags 3 gives 1, flags 2 gives 4.
	const int maxFaces = (item->flags & 1) ? 1 : 4;
	nama->ApplyDefaultFilter();
	lightMakeupActive = false;
	item->activated = true;

	// Fewer than two bundles means a plain sticker; with none, the loop loads nothing and the
	// avatar parts are still cleared.
	if (item->bundles.size() < 2) {
		nama->ClearAvatarParts();
		for (const std::string &path : item->bundles)
			nama->SelectBundle(path, maxFaces);
		return;
	}

	nama->ClearAvatarParts();
	if (currentCategory != 10) {
		// The engine call takes an array of handles, so a local copy serves as an array of one.
		int prop = currentPropItem;
		fuUnbindItems(nama->makeupItem, &prop, 1);
		currentPropItem = -1;
		makeupBoundItem = -1;
	}
	/* Without the controller there is no scene or instance to load the avatar into. */
	if (!nama->controller)
		return;
	FuController &controller = *nama->controller;
	for (const std::string &path : item->bundles)
		controller.LoadPart(path);
	nama->avatarPartNames = item->bundles;
	avatarRenderFlags.bundlesOnly = true;
	currentPropItem = -1;
	fuHumanProcessorSet3DScene(controller.scene, 1);
	fuEnableFaceProcessor(controller.scene, 0);
	fuHumanProcessorSetAvatarAnimFilterParams(10, 0, 0);
	fuSetInstanceRiggingRetargeterAvatarFixModeTransScale(controller.scene, 0, 0, 0);
	fuSetInstanceTargetPosition(controller.instance, 70, 50, -1100);
	fuSetInstanceRiggingRetargeterAvatarFixModeTransScale(controller.scene, 0.9f, 0.9f, 0.1f);
	fuSetInstanceRiggingRetargeterAvatarFollowMode(controller.scene, 1);
	avatarRenderFlags.itemsThenBundles = true;
}
