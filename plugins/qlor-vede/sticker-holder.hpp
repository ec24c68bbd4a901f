#pragma once

/* The sticker holder of bundle category 3: per holder category a list of items, each a sticker (one bundle) or
 * an avatar (two or more bundles) that can be activated on the face engine. */

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace NamaExampleNameSpace {
class Nama;
}
using NamaExampleNameSpace::Nama;

struct tagHolderItem {
	std::string name;
	std::vector<std::string> bundles;
	bool activateOnSelect = false;
	std::atomic<bool> activated{false};
	unsigned char flags = 0;
};

class StikcerHolder {
public:
	virtual ~StikcerHolder() = default;

	std::vector<std::string> categories;
	std::vector<std::vector<std::shared_ptr<tagHolderItem>>> items;
};

extern std::shared_ptr<StikcerHolder> stickerHolder;

/* Selects the holder item `name` of holder category `docn`. */
void SelectHolderSticker(Nama *nama, const std::string &name, int docn);
void ActivateHolderItem(Nama *nama, std::weak_ptr<tagHolderItem> item);
