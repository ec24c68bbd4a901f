/* Scene undo data (the saved sources of a scene's contents, the scene last), its restore, the undo of a scene
 * removal, and the item edits recorded with it: item order and transform reset. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"
#include "util/message-boxes.hpp"

#include <util/base.h>

#include <QSignalBlocker>

#include <string>
#include <vector>

namespace {

// Names identify sources in the undo data. A null name matches nothing.
bool ArrayHasName(zoz_data_array_t *array, const char *name)
{
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		ZOZData entry = ZOZData::Adopt(zoz_data_array_item(array, i));
		const char *entryName = zoz_data_get_string(entry, "name");
		if (entryName && name && strcmp(entryName, name) == 0)
			return true;
	}
	return false;
}

// A source that yields no saved data is left out, so the array gets no null entry.
void AppendSavedSource(zoz_data_array_t *array, zoz_source_t *source)
{
	ZOZData saved = ZOZData::Adopt(zoz_save_source(source));
	if (saved)
		zoz_data_array_push_back(array, saved);
}

/* Adds the item's source (a group after its own item sources), each name once. */
bool BackupItemSource(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *array = static_cast<zoz_data_array_t *>(param);
	zoz_source_t *source = zoz_sceneitem_get_source(item);
	if (!source)
		return true;
	// Private sources are left out, unless they are also marked as removed.
	if (zoz_obj_is_private(source) && !zoz_source_removed(source))
		return true;
	if (ArrayHasName(array, zoz_source_get_name(source)))
		return true;
	// The group's contents are saved before the group, so they exist when a restore loads the
	// group. A scene S holding group G with A and B gives the order A, B, G, S.
	if (zoz_source_is_group(source))
		zoz_scene_enum_items(zoz_group_from_source(source), BackupItemSource, array);
	AppendSavedSource(array, source);
	return true;
}

// The call to zoz_data_get_json is made for its effect: it leaves the JSON text in the data
// object, where CreateSceneUndoRedoAction picks it up through zoz_data_get_last_json.
ZOZData MakeUndoData(zoz_data_array_t *array)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_array(data, "array", array);
	zoz_data_get_json(data);
	return data;
}

// Takes a reference to each item's source, which keeps it alive after the item itself is gone.
bool CollectItemSource(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	static_cast<std::vector<ZOZSource> *>(param)->emplace_back(zoz_sceneitem_get_source(item));
	return true;
}

/* The scene of a scene or group source (borrowed), null for anything else. */
zoz_scene_t *SceneOrGroup(zoz_source_t *source)
{
	zoz_scene_t *scene = zoz_scene_from_source(source);
	return scene ? scene : zoz_group_from_source(source);
}

bool CollectScenesAndGroups(void *param, zoz_source_t *source)
{
	if (zoz_source_is_scene(source) || zoz_source_is_group(source))
		static_cast<std::vector<ZOZSource> *>(param)->emplace_back(source);
	return true;
}

// State of a search by FindItemOfName. The name is borrowed and has to outlive the enumeration.
struct ItemUse {
	const char *name;
	bool found = false;
};

bool FindItemOfName(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	auto *use = static_cast<ItemUse *>(param);
	zoz_source_t *source = zoz_sceneitem_get_source(item);
	const char *name = source ? zoz_source_get_name(source) : nullptr;
	if (name && strcmp(name, use->name) == 0) {
		use->found = true;
		// Returning false ends the enumeration at the first match.
		return false;
	}
	return true;
}

// The lookup returns a reference of its own, so it is adopted and released by the wrapper. A null
// name gives a null source.
ZOZSource SourceByName(const char *name)
{
	return ZOZSource::Adopt(name ? zoz_get_source_by_name(name) : nullptr);
}

// A group's children are visited before the group's own state is checked, so a selected child is
// reset even if the group is unselected or locked. Items that are locked themselves keep their
// transform.
bool ResetSelectedItem(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	if (zoz_sceneitem_is_group(item))
		zoz_sceneitem_group_enum_items(item, ResetSelectedItem, param);
	if (!zoz_sceneitem_selected(item) || zoz_sceneitem_locked(item))
		return true;

	// The transform and the crop are set between begin and end, so that the item is updated once
	// for both.
	zoz_sceneitem_defer_update_begin(item);
	zoz_transform_info info = {};
	vec2_set(&info.pos, 0.0f, 0.0f);
	vec2_set(&info.scale, 1.0f, 1.0f);
	info.rot = 0.0f;
	info.alignment = ZOZ_ALIGN_LEFT | ZOZ_ALIGN_TOP;
	info.bounds_type = ZOZ_BOUNDS_NONE;
	info.bounds_alignment = 0;
	vec2_set(&info.bounds, 0.0f, 0.0f);
	info.crop_to_bounds = false;
	zoz_sceneitem_set_info2(item, &info);
	zoz_sceneitem_crop crop = {};
	zoz_sceneitem_set_crop(item, &crop);
	zoz_sceneitem_defer_update_end(item);
	return true;
}

void PruneAllScenes()
{
	for (const ZOZSource &source : ZOZBasic::AllScenes()) {
		if (strcmp(zoz_source_get_id(source), "scene") == 0)
			zoz_scene_prune_sources(zoz_scene_from_source(source));
	}
}

} // namespace

// Saves all sources used by the scene, with the scene itself last; a null scene gives empty data.
ZOZData ZOZBasic::BackupScene(zoz_scene_t *scene)
{
	if (!scene)
		return ZOZData();
	ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_array_create());
	zoz_scene_enum_items(scene, BackupItemSource, array.Get());
	// A restore goes through the array in order, and the scene can find its items' sources by name
	// only if they were loaded before it.
	AppendSavedSource(array, zoz_scene_get_source(scene));
	return MakeUndoData(array);
}

// The smaller form of BackupScene, for edits that touch known sources: it saves just the ones
// given, each name once and nulls skipped, and then the scene.
ZOZData ZOZBasic::BackupSceneSources(const std::vector<zoz_source_t *> &sources, zoz_scene_t *scene)
{
	ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_array_create());
	for (zoz_source_t *source : sources) {
		if (source && !ArrayHasName(array, zoz_source_get_name(source)))
			AppendSavedSource(array, source);
	}
	if (scene)
		AppendSavedSource(array, zoz_scene_get_source(scene));
	return MakeUndoData(array);
}

void ZOZBasic::CreateSceneUndoRedoAction(const QString &text, ZOZData undo, ZOZData redo)
{
	auto jsonOf = [](zoz_data_t *data) -> std::string {
		if (!data)
			return std::string();
		// Uses the text already made by MakeUndoData and serialises again only if there is none.
		const char *json = zoz_data_get_last_json(data);
		if (!json)
			json = zoz_data_get_json(data);
		return json ? json : "";
	};
	// Undo and redo run the same restore; they differ only in the JSON given to it, the state
	// before or after the edit.
	auto restore = [this](const std::string &json) { RestoreSceneUndoData(json); };
	undo_s.add_action(text, restore, restore, jsonOf(undo), jsonOf(redo), false);
}

// Brings sources back to a saved state by name. Missing sources are loaded, while existing scenes
// and groups are updated in place; other sources that still exist keep their current settings.
// Text that cannot be parsed changes nothing.
void ZOZBasic::RestoreSceneUndoData(const std::string &json)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json.c_str()));
	if (!data)
		return;
	ZOZDataArray array = ZOZDataArray::Adopt(zoz_data_get_array(data, "array"));
	if (!array)
		return;

	std::vector<ZOZSource> sources;
	/* The old items' sources stay alive until every source is restored, so that one replaced in one scene
	 * and used again by the next is not destroyed in between. */
	std::vector<ZOZSource> keptItemSources;
	size_t count = zoz_data_array_count(array);
	for (size_t i = 0; i < count; i++) {
		ZOZData entry = ZOZData::Adopt(zoz_data_array_item(array, i));
		ZOZSource source = SourceByName(zoz_data_get_string(entry, "name"));
		if (!source)
			source = ZOZSource::Adopt(zoz_load_source(entry));
		if (!source)
			continue;
		if (zoz_scene_t *scene = SceneOrGroup(source)) {
			zoz_scene_enum_items(scene, CollectItemSource, &keptItemSources);
			// The settings of a scene or group contain its item list, so this update puts back the
			// saved items and their order.
			ZOZData settings = ZOZData::Adopt(zoz_data_get_obj(entry, "settings"));
			zoz_source_update(source, settings);
		}
		sources.push_back(std::move(source));
	}

	// A second pass, made once all sources exist, so that a source can refer to one that comes
	// later in the array.
	for (const ZOZSource &source : sources)
		zoz_source_load2(source);

	ui->sources->GetStm()->RefreshFromCurrentScene();
}

// Collects what RestoreRemovedScene needs: the scene with its sources, the other scenes and groups
// that contain it, and its row in the list. It has to run before the removal, while those holders
// still list the scene.
ZOZData ZOZBasic::BackupRemovedScene(zoz_scene_t *scene, int index)
{
	if (!scene)
		return ZOZData();
	zoz_source_t *sceneSource = zoz_scene_get_source(scene);
	const char *sceneName = zoz_source_get_name(sceneSource);

	ZOZData backup = BackupScene(scene);
	ZOZDataArray inScene = ZOZDataArray::Adopt(zoz_data_get_array(backup, "array"));

	std::vector<ZOZSource> holders;
	zoz_enum_all_sources(CollectScenesAndGroups, &holders);
	ZOZDataArray usedIn = ZOZDataArray::Adopt(zoz_data_array_create());
	for (const ZOZSource &holder : holders) {
		// The removed scene is already in the first array and must not be counted as its own
		// holder.
		if (holder.Get() == sceneSource || strcmp(zoz_source_get_name(holder), sceneName) == 0)
			continue;
		ItemUse use{sceneName};
		zoz_scene_enum_items(SceneOrGroup(holder), FindItemOfName, &use);
		if (use.found)
			AppendSavedSource(usedIn, holder);
	}

	ZOZData data = ZOZData::Adopt(zoz_data_create());
	zoz_data_set_array(data, "sources_in_deleted_scene", inScene);
	zoz_data_set_array(data, "scene_used_in_other_scenes", usedIn);
	zoz_data_set_int(data, "index", index);
	// Leaves the JSON text in the object for RemoveSelectedScene to read.
	zoz_data_get_json(data);
	return data;
}

void ZOZBasic::RestoreRemovedScene(const std::string &json)
{
	ZOZData data = ZOZData::Adopt(zoz_data_create_from_json(json.c_str()));
	if (!data)
		return;
	ZOZDataArray inScene = ZOZDataArray::Adopt(zoz_data_get_array(data, "sources_in_deleted_scene"));
	size_t count = inScene ? zoz_data_array_count(inScene) : 0;
	// With a count of 0, count - 1 below would wrap round to a huge index.
	if (!count)
		return;

	/* The removed scene is saved last; when its name is taken again there is nothing to bring back. */
	ZOZData sceneEntry = ZOZData::Adopt(zoz_data_array_item(inScene, count - 1));
	const char *sceneName = zoz_data_get_string(sceneEntry, "name");
	// Has to be checked before anything is loaded; after the load the scene itself would have the
	// name.
	if (SourceByName(sceneName)) {
		blog(LOG_WARNING, "Cannot restore removed scene '%s': a source of that name exists", sceneName);
		return;
	}

	std::vector<ZOZSource> loaded;
	for (size_t i = 0; i < count; i++) {
		ZOZData entry = ZOZData::Adopt(zoz_data_array_item(inScene, i));
		// Sources still used elsewhere survived the removal and are used as they are, not loaded a
		// second time.
		if (SourceByName(zoz_data_get_string(entry, "name")))
			continue;
		ZOZSource source = ZOZSource::Adopt(zoz_load_source(entry));
		if (source)
			loaded.push_back(std::move(source));
	}
	for (const ZOZSource &source : loaded)
		zoz_source_load2(source);

	ZOZDataArray usedIn = ZOZDataArray::Adopt(zoz_data_get_array(data, "scene_used_in_other_scenes"));
	size_t usedCount = usedIn ? zoz_data_array_count(usedIn) : 0;
	std::vector<ZOZSource> keptSources;
	for (size_t i = 0; i < usedCount; i++) {
		ZOZData entry = ZOZData::Adopt(zoz_data_array_item(usedIn, i));
		ZOZSource holder = SourceByName(zoz_data_get_string(entry, "name"));
		zoz_scene_t *holderScene = holder ? SceneOrGroup(holder) : nullptr;
		if (!holderScene)
			continue;

		// The holder's items are replaced by the saved list as a whole, which puts the restored
		// scene back at its old position among them. `keptSources` keeps a source alive whose last
		// item is removed here, so that the saved list can still find it by name.
		for (const ZOZSceneItem &item : SceneItems(holderScene)) {
			keptSources.emplace_back(zoz_sceneitem_get_source(item));
			zoz_sceneitem_remove(item);
		}
		ZOZData settings = ZOZData::Adopt(zoz_data_get_obj(entry, "settings"));
		ZOZDataArray items = ZOZDataArray::Adopt(zoz_data_get_array(settings, "items"));
		if (items)
			zoz_sceneitems_add(holderScene, items);
	}

	ZOZSource restoredSource = SourceByName(sceneName);
	zoz_scene_t *restored = restoredSource ? zoz_scene_from_source(restoredSource) : nullptr;
	if (!restored)
		return;
	SetCurrentScene(restoredSource, true);

	// From here on, moving the row must not be taken for a change of scene by the list's signal
	// handlers.
	QSignalBlocker blocker(ui->scenes);
	int row = ui->scenes->currentRow();
	if (row < 0 || SceneFromListItem(ui->scenes->item(row)).Get() != restored) {
		// The current row is tried first; if it shows another scene, the whole list is searched,
		// and -1 means the scene has no row.
		row = -1;
		for (int i = 0; i < ui->scenes->count() && row < 0; i++) {
			if (SceneFromListItem(ui->scenes->item(i)).Get() == restored)
				row = i;
		}
	}
	if (row < 0)
		return;
	int index = (int)zoz_data_get_int(data, "index");
	QListWidgetItem *entry = ui->scenes->takeItem(row);
	// Clamped after takeItem, when count() is the last valid insert position: of four rows three
	// are left, so a saved index of 7 becomes 3, the end. A saved -1 becomes 0.
	index = std::clamp(index, 0, ui->scenes->count());
	ui->scenes->insertItem(index, entry);
	ui->scenes->setCurrentRow(index);
	// The signals are blocked, so the current scene is set by hand. `currentScene` owns a
	// reference: the new one goes in, and the old one is adopted by `previous` and released at the
	// end of the method.
	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(zoz_scene_get_ref(restored)));
}

// Shared by the four order actions. Without a selected item or a current scene nothing is moved or
// recorded.
void ZOZBasic::SetSelectedItemOrder(enum zoz_order_movement movement, const QString &undoText)
{
	ZOZSceneItem item = GetCurrentSceneItem();
	zoz_source_t *source = item ? zoz_sceneitem_get_source(item) : nullptr;
	zoz_scene_t *scene = GetCurrentScene();
	if (!source || !scene)
		return;

	std::vector<zoz_source_t *> changed;
	zoz_scene_t *itemScene = zoz_sceneitem_get_scene(item);
	// An item inside a group is ordered within the group, so the group has to be saved too. An
	// item of group G in scene S saves G and then S; an item directly in S saves S alone.
	if (itemScene && itemScene != scene)
		changed.push_back(zoz_scene_get_source(itemScene));

	// The state has to be saved once before and once after the move, since both directions restore
	// a full state.
	ZOZData undo = BackupSceneSources(changed, scene);
	zoz_sceneitem_set_order(item, movement);
	ZOZData redo = BackupSceneSources(changed, scene);

	QString sceneName = QString::fromUtf8(zoz_source_get_name(zoz_scene_get_source(scene)));
	// Both names go into one arg call, so a "%2" inside the source's name is not taken for a
	// placeholder.
	CreateSceneUndoRedoAction(undoText.arg(QString::fromUtf8(zoz_source_get_name(source)), sceneName), undo, redo);
}

void ZOZBasic::on_actionResetTransform_triggered()
{
	zoz_scene_t *scene = GetCurrentScene();
	if (!scene)
		return;

	// Only transforms change here, so the transform states are saved and not the sources. The two
	// snapshots have to enclose the reset.
	ZOZData undo = ZOZData::Adopt(zoz_scene_save_transform_states(scene, false));
	zoz_scene_enum_items(scene, ResetSelectedItem, nullptr);
	ZOZData redo = ZOZData::Adopt(zoz_scene_save_transform_states(scene, false));

	auto restore = [this](const std::string &json) { RestoreTransformStates(json); };
	const char *undoJson = undo ? zoz_data_get_json(undo) : nullptr;
	const char *redoJson = redo ? zoz_data_get_json(redo) : nullptr;
	QString sceneName = QString::fromUtf8(zoz_source_get_name(zoz_scene_get_source(scene)));
	undo_s.add_action(TranslateQStr("Undo.Transform.Reset").arg(sceneName), restore, restore,
			  undoJson ? undoJson : "", redoJson ? redoJson : "", false);
}

void ZOZBasic::on_actionSourceUp_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_UP, TranslateQStr("Undo.MoveUp"));
}

void ZOZBasic::on_actionSourceDown_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_DOWN, TranslateQStr("Undo.MoveDown"));
}

void ZOZBasic::on_actionMoveUp_triggered()
{
	on_actionSourceUp_triggered();
}

void ZOZBasic::on_actionMoveDown_triggered()
{
	on_actionSourceDown_triggered();
}

void ZOZBasic::on_actionMoveToTop_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_TOP, TranslateQStr("Undo.MoveToTop"));
}

void ZOZBasic::on_actionMoveToBottom_triggered()
{
	SetSelectedItemOrder(ZOZ_ORDER_MOVE_BOTTOM, TranslateQStr("Undo.MoveToBottom"));
}

/* Removes the scene source named `name` and drops the items of removed sources from every scene. */
static void RemoveSceneNamed(const std::string &name)
{
	// Also the redo step of a scene removal. It searches by name because an undo creates a new
	// scene object, so a pointer to the old one would be of no use.
	ZOZSource source = SourceByName(name.c_str());
	if (source)
		zoz_source_remove(source);
	PruneAllScenes();
}

void ZOZBasic::RemoveSelectedScene()
{
	zoz_scene_t *scene = GetCurrentScene();
	if (!scene)
		return;
	// Holds a reference, so the source stays valid through the question to the user and the
	// removal.
	ZOZSource source(zoz_scene_get_source(scene));
	if (!QueryRemoveSource(source))
		return;

	// Taken before the removal and only after the user has agreed, so a refusal leaves no undo
	// entry.
	ZOZData undoData = BackupRemovedScene(scene, ui->scenes->currentRow());
	std::string name = zoz_source_get_name(source);
	// The two directions get different data: undo receives the JSON backup, redo just the scene's
	// name for RemoveSceneNamed.
	undo_s.add_action(
		TranslateQStr("Undo.Delete").arg(QString::fromUtf8(name.c_str())),
		[this](const std::string &json) { RestoreRemovedScene(json); }, RemoveSceneNamed,
		zoz_data_get_last_json(undoData), name, false);

	zoz_source_remove(source);
	// Comes after the removal, since pruning drops only items whose source is already marked as
	// removed. The event follows last, when the other scenes no longer hold the scene.
	PruneAllScenes();
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

void ZOZBasic::on_actionRemoveScene_triggered()
{
	RemoveSelectedScene();
}
