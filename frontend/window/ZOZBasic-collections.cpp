/* The profiles, scene collections, scenes and transitions the main window keeps: the least the window needs of
 * them (listing, activation, loading and saving of the collection file, the current scene). */

#include "ZOZBasic.hpp"
#include "video-settings.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "util/file-names.hpp"
#include "util/message-boxes.hpp"

#include <zoz-transition.h>
#include <util/base.h>
#include <util/dstr.h>

#include <QActionGroup>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

static fs::path ScenesFolder()
{
	return App()->userScenesLocation() / "tavixlive/basic/scenes";
}

/* ---- profiles ---- */

/* ---- scene collections ---- */

void ZOZBasic::RefreshSceneCollections(bool rescan)
{
	if (rescan) {
		sceneCollections.clear();
		std::error_code ec;
		for (const fs::directory_entry &entry : fs::directory_iterator(ScenesFolder(), ec)) {
			if (!entry.is_regular_file(ec) || entry.path().extension() != ".json")
				continue;
			std::string file = entry.path().string();
			std::string stem = entry.path().stem().string();
			std::string name = stem;
			zoz_data_t *data = zoz_data_create_from_json_file_safe(file.c_str(), "bak");
			if (data) {
				const char *stored = zoz_data_get_string(data, "name");
				if (stored && *stored)
					name = stored;
				zoz_data_release(data);
			}
			sceneCollections[name] = ZOZSceneCollection{name, stem, file};
		}
	}

	for (QAction *action : ui->sceneCollectionMenu->actions()) {
		if (action->property("collection_name").isValid())
			delete action;
	}
	config_t *userConfig = App()->GetUserConfig();
	const char *current = userConfig ? config_get_string(userConfig, "Basic", "SceneCollection") : nullptr;
	QAction *before = ui->sceneCollectionMenu->actions().value(0);
	for (const auto &[name, collection] : sceneCollections) {
		auto *action = new QAction(QString::fromStdString(name), ui->sceneCollectionMenu);
		action->setCheckable(true);
		action->setChecked(current && name == current);
		action->setProperty("collection_name", QString::fromStdString(name));
		action->setProperty("file_name", QString::fromStdString(collection.fileName));
		std::string key = name;
		connect(action, &QAction::triggered, this, [this, key]() {
			auto it = sceneCollections.find(key);
			if (it != sceneCollections.end())
				ActivateSceneCollection(it->second);
		});
		ui->sceneCollectionMenu->insertAction(before, action);
	}
	if (!sceneCollections.empty() && before)
		ui->sceneCollectionMenu->insertSeparator(before);
}

const ZOZSceneCollection &ZOZBasic::SetupNewSceneCollection(const std::string &name)
{
	if (sceneCollections.count(name))
		throw std::invalid_argument("Scene collection already exists: " + name);

	std::string fileName;
	if (!MakeSafeDirName(name.c_str(), fileName))
		throw std::invalid_argument("Failed to create safe file name for new scene collection: " + name);

	std::string path = (ScenesFolder() / fs::u8path(fileName)).string();
	if (!MakeUniquePath(path, "json"))
		throw std::invalid_argument("Failed to find a free file name for new scene collection: " + name);

	fs::path file = fs::u8path(path);
	auto [it, inserted] =
		sceneCollections.emplace(name, ZOZSceneCollection{name, file.stem().string(), file.string()});
	return it->second;
}

const ZOZSceneCollection &ZOZBasic::GetCurrentSceneCollection() const
{
	config_t *userConfig = App()->GetUserConfig();
	const char *name = userConfig ? config_get_string(userConfig, "Basic", "SceneCollection") : nullptr;
	if (!name || !*name)
		throw std::invalid_argument("No current scene collection name");
	auto it = sceneCollections.find(name);
	if (it == sceneCollections.end())
		throw std::invalid_argument(std::string("No scene collection named ") + name);
	return it->second;
}

QString ZOZBasic::GetCurrentSceneCollectionName() const
{
	return QString::fromStdString(currentCollectionName);
}

std::string ZOZBasic::CurrentCollectionFile() const
{
	return currentCollectionFile;
}

void ZOZBasic::ActivateSceneCollection(const ZOZSceneCollection &collection)
{
	if (!currentCollectionFile.empty() && currentCollectionFile != collection.collectionFile && loaded) {
		projectChanged = true;
		SaveProjectDeferred();
	}

	currentCollectionName = collection.name;
	currentCollectionFile = collection.collectionFile;
	if (config_t *userConfig = App()->GetUserConfig()) {
		config_set_string(userConfig, "Basic", "SceneCollection", collection.name.c_str());
		config_set_string(userConfig, "Basic", "SceneCollectionFile", collection.fileName.c_str());
		config_save_safe(userConfig, "tmp", nullptr);
	}

	Load(collection.collectionFile.c_str());
	RefreshSceneCollections(false);
	UpdateTitleBar();
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED);
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
}

/* ---- loading and saving ---- */

void ZOZBasic::Load(const char *file)
{
	DeferSaveBegin();
	ClearSceneList();

	zoz_data_t *data = file && *file ? zoz_data_create_from_json_file_safe(file, "bak") : nullptr;
	if (!data) {
		if (file && *file && os_file_exists(file))
			blog(LOG_WARNING, "Failed to load scene collection '%s', creating the default scene", file);
		CreateDefaultScene(true);
		DeferSaveEnd();
		SaveProject();
		return;
	}

	LoadData(data, file);
	zoz_data_release(data);
}

static void LoadedSource(void *, zoz_source_t *)
{
	/* Scenes announce themselves through the "source_create" signal; nothing else to do per source. */
}

void ZOZBasic::LoadData(zoz_data_t *data, const char *file)
{
	OnPreload(data);

	zoz_data_array_t *sources = zoz_data_get_array(data, "sources");
	if (sources) {
		zoz_load_sources(sources, LoadedSource, this);
		zoz_data_array_release(sources);
	}

	InitDefaultTransitions();
	const char *transitionName = zoz_data_get_string(data, "current_transition");
	for (int i = 0; i < ui->transitions->count(); i++) {
		if (ui->transitions->itemText(i) == QString::fromUtf8(transitionName ? transitionName : "")) {
			ui->transitions->setCurrentIndex(i);
			break;
		}
	}
	int duration = (int)zoz_data_get_int(data, "transition_duration");
	if (duration >= 50)
		ui->transitionDuration->setValue(duration);

	RefreshSceneList();

	const char *sceneName = zoz_data_get_string(data, "current_scene");
	ZOZSource scene = ZOZSourceAdopt(sceneName && *sceneName ? zoz_get_source_by_name(sceneName) : nullptr);
	if (!scene || !zoz_source_is_scene(scene)) {
		if (QListWidgetItem *first = ui->scenes->item(0)) {
			ZOZScene firstScene = SceneFromListItem(first);
			scene = firstScene ? ZOZSource(zoz_scene_get_source(firstScene)) : ZOZSource();
		}
	}
	if (!scene)
		CreateDefaultScene(false);
	else
		SetCurrentScene(scene, true);

	OnLoad(data);
	blog(LOG_INFO, "Loaded scene collection '%s' (%s)", currentCollectionName.c_str(), file ? file : "");

	/* Saving comes back before the scene events so that listeners see a normal state. */
	DeferSaveEnd();
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	OnEvent(ZOZ_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED);
}

static bool SaveSceneFilter(void *, zoz_source_t *source)
{
	return !zoz_source_removed(source);
}

void ZOZBasic::SaveProjectNow()
{
	if (currentCollectionFile.empty())
		return;

	zoz_data_t *data = zoz_data_create();
	zoz_data_set_string(data, "name", currentCollectionName.c_str());

	zoz_data_array_t *sources = zoz_save_sources_filtered(SaveSceneFilter, nullptr);
	zoz_data_set_array(data, "sources", sources);
	zoz_data_array_release(sources);

	zoz_data_array_t *order = zoz_data_array_create();
	for (int i = 0; i < ui->scenes->count(); i++) {
		zoz_data_t *entry = zoz_data_create();
		zoz_data_set_string(entry, "name", ui->scenes->item(i)->text().toUtf8().constData());
		zoz_data_array_push_back(order, entry);
		zoz_data_release(entry);
	}
	zoz_data_set_array(data, "scene_order", order);
	zoz_data_array_release(order);

	zoz_source_t *scene = GetCurrentSceneSource();
	zoz_data_set_string(data, "current_scene", scene ? zoz_source_get_name(scene) : "");
	zoz_data_set_string(data, "current_program_scene", scene ? zoz_source_get_name(scene) : "");
	zoz_data_set_string(data, "current_transition", ui->transitions->currentText().toUtf8().constData());
	zoz_data_set_int(data, "transition_duration", ui->transitionDuration->value());
	zoz_data_set_bool(data, "preview_locked", ui->preview->Locked());

	OnSave(data);

	if (!zoz_data_save_json_safe(data, currentCollectionFile.c_str(), "tmp", "bak"))
		blog(LOG_ERROR, "Could not save scene data to %s", currentCollectionFile.c_str());
	zoz_data_release(data);
}

void ZOZBasic::SaveProject()
{
	if (saveSuppressionCount.load() != 0)
		return;
	projectChanged = true;
	QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

void ZOZBasic::SaveProjectDeferred()
{
	if (saveSuppressionCount.load() != 0 || !projectChanged)
		return;
	projectChanged = false;
	SaveProjectNow();
}

/* ---- scenes ---- */

void ZOZBasic::CreateDefaultScene(bool)
{
	DeferSaveBegin();
	ClearSceneList();
	InitDefaultTransitions();

	zoz_scene_t *scene = zoz_scene_create(Str("Basic.Scene"));
	zoz_source_t *source = zoz_scene_get_source(scene);
	AddScene(ZOZSource(source));
	SetCurrentScene(ZOZSource(source), true);
	zoz_scene_release(scene);
	DeferSaveEnd();
}

void ZOZBasic::ClearSceneList()
{
	QSignalBlocker blocker(ui->scenes);
	ui->scenes->clear();
	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(nullptr));
	ui->sources->GetStm()->RefreshFromCurrentScene();
}

static bool RemoveSource(void *, zoz_source_t *source)
{
	zoz_source_remove(source);
	return true;
}

void ZOZBasic::ClearSceneData()
{
	DeferSaveBegin();

	for (int channel = 0; channel < 64; channel++)
		zoz_set_output_source((uint32_t)channel, nullptr);

	ClearSceneList();
	sourceClipboard.clear();
	copyFiltersSource.reset();
	swapScene.reset();

	zoz_enum_scenes(RemoveSource, nullptr);
	zoz_enum_sources(RemoveSource, nullptr);

	{
		QSignalBlocker blocker(ui->transitions);
		ui->transitions->clear();
	}
	currentTransition.reset();
	transitions.clear();

	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);
	zoz_wait_for_destroy_queue();

	DeferSaveEnd();
	blog(LOG_INFO, "All scene data cleared");
	blog(LOG_INFO, "------------------------------------------------");
}

/* ---- transitions ---- */

void ZOZBasic::ToggleMixerLayout(bool vertical)
{
	ui->stackedMixerArea->setCurrentIndex(vertical ? 1 : 0);
}

void ZOZBasic::InitPrimitives() {}

/* ---- service ---- */

static bool CollectMissingFiles(void *param, zoz_source_t *source)
{
	zoz_missing_files_t *sourceFiles = zoz_source_get_missing_files(source);
	if (sourceFiles) {
		zoz_missing_files_append(static_cast<zoz_missing_files_t *>(param), sourceFiles);
		zoz_missing_files_destroy(sourceFiles);
	}
	return true;
}

bool ZOZBasic::CreateNewSceneCollection(const QString &)
{
	return false;
}

void ZOZBasic::on_actionNewSceneCollection_triggered() {}

void ZOZBasic::on_actionDupSceneCollection_triggered() {}

void ZOZBasic::on_actionRenameSceneCollection_triggered() {}

void ZOZBasic::on_actionRemoveSceneCollection_triggered(bool) {}

void ZOZBasic::on_actionImportSceneCollection_triggered() {}

void ZOZBasic::on_actionExportSceneCollection_triggered() {}

void ZOZBasic::on_actionRemigrateSceneCollection_triggered() {}

void ZOZBasic::ShowMissingFilesDialog(zoz_missing_files_t *files)
{
	zoz_missing_files_destroy(files);
}

void ZOZBasic::DeferSaveBegin()
{
	saveSuppressionCount.fetch_add(1);
}

void ZOZBasic::DeferSaveEnd()
{
	/* An unbalanced end (a plug-in calling it once too often) must not push the count below zero: that would
	 * stop saving for the rest of the run. */
	int count = saveSuppressionCount.load();
	do {
		if (count <= 0) {
			blog(LOG_WARNING, "DeferSaveEnd called without a matching DeferSaveBegin");
			return;
		}
	} while (!saveSuppressionCount.compare_exchange_weak(count, count - 1));

	if (count == 1)
		SaveProject();
}

void ZOZBasic::on_actionShowMissingFiles_triggered()
{
	zoz_missing_files_t *files = zoz_missing_files_create();
	zoz_enum_all_sources(CollectMissingFiles, files);
	ShowMissingFilesDialog(files);
}
