#pragma once

/* A main window whose scenes list follows the engine (so scene switches and the scene signals work), a source type
 * with a fixed size, and helpers that describe the sources list and the scene by names. */

#include "test-docks-fixture.hpp"

#include "ui_ZOZBasic.h"
#include "window/SourceTree.hpp"

#include <callback/signal.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>

#include <functional>
#include <string>
#include <vector>

namespace sourcetreetest {

struct BoxSize {
	uint32_t width;
	uint32_t height;
};

inline const char *BoxName(void *)
{
	return "Box";
}

inline void BoxUpdate(void *data, zoz_data_t *settings)
{
	auto *size = static_cast<BoxSize *>(data);
	size->width = (uint32_t)zoz_data_get_int(settings, "width");
	size->height = (uint32_t)zoz_data_get_int(settings, "height");
}

inline void *BoxCreate(zoz_data_t *settings, zoz_source_t *)
{
	auto *size = new BoxSize{0, 0};
	BoxUpdate(size, settings);
	return size;
}

inline void BoxDestroy(void *data)
{
	delete static_cast<BoxSize *>(data);
}

inline uint32_t BoxWidth(void *data)
{
	return static_cast<BoxSize *>(data)->width;
}

inline uint32_t BoxHeight(void *data)
{
	return static_cast<BoxSize *>(data)->height;
}

inline void RegisterBoxType()
{
	zoz_source_info info = dockstest::StandInType("st_box", ZOZ_SOURCE_TYPE_INPUT, ZOZ_SOURCE_VIDEO);
	info.get_name = BoxName;
	info.create = BoxCreate;
	info.destroy = BoxDestroy;
	info.update = BoxUpdate;
	info.get_width = BoxWidth;
	info.get_height = BoxHeight;
	zoz_register_source(&info);
}

using dockstest::Settle;
using dockstest::WaitFor;

class SourceTreeTest : public dockstest::MainWindowTest {
protected:
	void SetUp() override
	{
		dockstest::MainWindowTest::SetUp();
		if (HasFatalFailure())
			return;
		RegisterBoxType();
		FollowScenes();
		main->RefreshSceneList();
		main->SetCurrentScene(ZOZSource(zoz_scene_get_source(scene)), true);
		Settle();
		tree = main->Ui()->sources;
	}

	void TearDown() override
	{
		sources.clear();
		dockstest::MainWindowTest::TearDown();
	}

	/* Adds a new box source `name` of the given size on top of `target` (the test scene by default). */
	zoz_sceneitem_t *AddBox(const char *name, uint32_t width = 100, uint32_t height = 50,
				zoz_scene_t *target = nullptr)
	{
		ZOZData settings = ZOZData::Adopt(zoz_data_create());
		zoz_data_set_int(settings, "width", width);
		zoz_data_set_int(settings, "height", height);
		ZOZSource source = ZOZSource::Adopt(zoz_source_create("st_box", name, settings, nullptr));
		sources.push_back(source);
		zoz_sceneitem_t *item = zoz_scene_add(target ? target : scene.Get(), source);
		Settle();
		return item;
	}

	/* Adds the boxes `names` bottom first, so the list shows them in reverse. */
	void AddBoxes(const std::vector<const char *> &names)
	{
		for (const char *name : names)
			AddBox(name);
	}

	static std::string NameOf(zoz_sceneitem_t *item)
	{
		return item ? zoz_source_get_name(zoz_sceneitem_get_source(item)) : "";
	}

	/* The sources list, top row first, member rows marked with a leading ">". */
	std::vector<std::string> Rows() const
	{
		std::vector<std::string> names;
		for (int i = 0; i < tree->Count(); i++) {
			zoz_sceneitem_t *item = tree->Get(i);
			bool member = zoz_sceneitem_get_scene(item) != scene.Get();
			names.push_back((member ? ">" : "") + NameOf(item));
		}
		return names;
	}

	/* The engine's order of `target`, top first, members of groups marked with ">" under their group. */
	static std::vector<std::string> SceneOrder(zoz_scene_t *target)
	{
		std::vector<std::string> names;
		struct Ctx {
			std::vector<std::string> *names;
			bool member;
		};
		std::function<void(zoz_scene_t *, bool)> walk = [&](zoz_scene_t *s, bool member) {
			std::vector<zoz_sceneitem_t *> items;
			zoz_scene_enum_items(
				s,
				[](zoz_scene_t *, zoz_sceneitem_t *item, void *param) {
					static_cast<std::vector<zoz_sceneitem_t *> *>(param)->push_back(item);
					return true;
				},
				&items);
			for (auto it = items.rbegin(); it != items.rend(); ++it) {
				names.push_back((member ? ">" : "") + NameOf(*it));
				if (zoz_sceneitem_is_group(*it))
					walk(zoz_sceneitem_group_get_scene(*it), true);
			}
		};
		walk(target, false);
		return names;
	}

	std::vector<std::string> SceneOrder() const { return SceneOrder(scene); }

	int RowOf(const std::string &name) const
	{
		for (int i = 0; i < tree->Count(); i++) {
			if (NameOf(tree->Get(i)) == name)
				return i;
		}
		return -1;
	}

	/* Selects exactly the rows of `names` in the list, in that order. */
	void SelectRows(const std::vector<std::string> &names)
	{
		tree->selectionModel()->clearSelection();
		for (const std::string &name : names) {
			int row = RowOf(name);
			ASSERT_GE(row, 0) << name;
			tree->selectionModel()->select(tree->GetStm()->index(row, 0), QItemSelectionModel::Select);
		}
	}

	zoz_sceneitem_t *Item(const std::string &name) const { return tree->Get(RowOf(name)); }
	SourceTreeItem *RowWidget(const std::string &name) const { return tree->GetItemWidget(RowOf(name)); }

	undo_stack &Undo() { return main->undo_s; }

	SourceTree *tree = nullptr;
	std::vector<ZOZSource> sources;
};

} // namespace sourcetreetest
