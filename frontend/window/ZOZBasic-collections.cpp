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

static fs::path ProfilesFolder()
{
	return App()->userProfilesLocation() / "tavixlive/basic/profiles";
}

static fs::path ScenesFolder()
{
	return App()->userScenesLocation() / "tavixlive/basic/scenes";
}

/* ---- profiles ---- */

void ZOZBasic::RefreshProfiles(bool rescan)
{
	if (rescan) {
		profiles.clear();
		std::error_code ec;
		for (const fs::directory_entry &entry : fs::directory_iterator(ProfilesFolder(), ec)) {
			if (!entry.is_directory(ec))
				continue;
			fs::path ini = entry.path() / "basic.ini";
			if (!fs::exists(ini, ec))
				continue;

			std::string dirName = entry.path().filename().string();
			std::string name = dirName;
			config_t *config = nullptr;
			if (config_open(&config, ini.string().c_str(), CONFIG_OPEN_EXISTING) == CONFIG_SUCCESS) {
				const char *stored = config_get_string(config, "General", "Name");
				if (stored && *stored)
					name = stored;
				config_close(config);
			}
			profiles[name] = ZOZProfile{name, dirName, entry.path().string(), ini.string()};
		}
	}

	for (QAction *action : ui->profileMenu->actions()) {
		if (action->property("profile_name").isValid())
			delete action;
	}
	config_t *userConfig = App()->GetUserConfig();
	const char *current = userConfig ? config_get_string(userConfig, "Basic", "Profile") : nullptr;
	QAction *before = ui->profileMenu->actions().value(0);
	for (const auto &[name, profile] : profiles) {
		auto *action = new QAction(QString::fromStdString(name), ui->profileMenu);
		action->setCheckable(true);
		action->setChecked(current && name == current);
		action->setProperty("profile_name", QString::fromStdString(name));
		action->setProperty("file_name", QString::fromStdString(profile.directoryName));
		ui->profileMenu->insertAction(before, action);
	}
	if (!profiles.empty() && before)
		ui->profileMenu->insertSeparator(before);
}

const ZOZProfile &ZOZBasic::SetupNewProfile(const std::string &name)
{
	if (profiles.count(name))
		throw std::invalid_argument("Profile already exists: " + name);

	std::string dirName;
	if (!MakeSafeDirName(name.c_str(), dirName))
		throw std::invalid_argument("Failed to create safe directory for new profile: " + name);

	fs::path folder = ProfilesFolder() / fs::u8path(dirName);
	std::error_code ec;
	fs::create_directories(folder, ec);
	if (ec)
		throw std::invalid_argument("Failed to create profile directory: " + folder.string());

	fs::path ini = folder / "basic.ini";
	auto [it, inserted] = profiles.emplace(name, ZOZProfile{name, dirName, folder.string(), ini.string()});
	return it->second;
}

void ZOZBasic::ActivateProfile(const ZOZProfile &profile, bool reset)
{
	config_t *config = nullptr;
	if (config_open(&config, profile.profileFile.c_str(), CONFIG_OPEN_ALWAYS) != CONFIG_SUCCESS)
		throw std::logic_error("failed to open configuration file of new profile: " + profile.profileFile);

	if (profileConfig)
		config_close(profileConfig);
	profileConfig = config;
	currentProfileName = profile.name;

	config_set_string(profileConfig, "General", "Name", profile.name.c_str());
	config_save_safe(profileConfig, "tmp", nullptr);

	if (config_t *userConfig = App()->GetUserConfig()) {
		config_set_string(userConfig, "Basic", "Profile", profile.name.c_str());
		config_set_string(userConfig, "Basic", "ProfileDir", profile.directoryName.c_str());
		config_save_safe(userConfig, "tmp", nullptr);
	}

	InitBasicConfigDefaults();
	RefreshProfiles(false);
	UpdateTitleBar();

	if (reset) {
		ResetVideo();
		ResetOutputs();
	}
}

const ZOZProfile &ZOZBasic::GetCurrentProfile() const
{
	config_t *userConfig = App()->GetUserConfig();
	const char *name = userConfig ? config_get_string(userConfig, "Basic", "Profile") : nullptr;
	if (!name || !*name)
		throw std::invalid_argument("No current profile name");
	auto it = profiles.find(name);
	if (it == profiles.end())
		throw std::invalid_argument(std::string("No profile named ") + name);
	return it->second;
}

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

QString ZOZBasic::GetCurrentProfileName() const
{
	return QString::fromStdString(currentProfileName);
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

static bool AddSceneToList(void *param, zoz_source_t *source)
{
	static_cast<std::vector<ZOZSource> *>(param)->emplace_back(source);
	return true;
}

void ZOZBasic::RefreshSceneList()
{
	std::vector<ZOZSource> scenes;
	zoz_enum_scenes(AddSceneToList, &scenes);

	QSignalBlocker blocker(ui->scenes);
	for (const ZOZSource &scene : scenes) {
		bool listed = false;
		for (int i = 0; i < ui->scenes->count() && !listed; i++)
			listed = SceneFromListItem(ui->scenes->item(i)).Get() == zoz_scene_from_source(scene);
		if (!listed)
			AddScene(scene);
	}
}

void ZOZBasic::AddScene(ZOZSource source)
{
	zoz_scene_t *scene = zoz_scene_from_source(source);
	if (!scene)
		return;
	for (int i = 0; i < ui->scenes->count(); i++) {
		if (SceneFromListItem(ui->scenes->item(i)).Get() == scene)
			return;
	}
	auto *item = new QListWidgetItem(QString::fromUtf8(zoz_source_get_name(source)));
	item->setData(Qt::UserRole, QVariant::fromValue(ZOZScene(scene)));
	ui->scenes->addItem(item);
	SaveProject();
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

void ZOZBasic::RemoveScene(ZOZSource source)
{
	zoz_scene_t *scene = zoz_scene_from_source(source);
	for (int i = 0; i < ui->scenes->count(); i++) {
		if (SceneFromListItem(ui->scenes->item(i)).Get() == scene) {
			delete ui->scenes->takeItem(i);
			break;
		}
	}
	if (scene && currentScene.load() == scene) {
		ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(nullptr));
		ui->sources->GetStm()->RefreshFromCurrentScene();
	}
	SaveProject();
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_LIST_CHANGED);
}

ZOZScene ZOZBasic::SceneFromListItem(QListWidgetItem *item) const
{
	return item ? item->data(Qt::UserRole).value<ZOZScene>() : ZOZScene();
}

zoz_scene_t *ZOZBasic::GetCurrentScene()
{
	return currentScene.load();
}

zoz_source_t *ZOZBasic::GetCurrentSceneSource()
{
	zoz_scene_t *scene = currentScene.load();
	return scene ? zoz_scene_get_source(scene) : nullptr;
}

ZOZSceneItem ZOZBasic::GetCurrentSceneItem()
{
	int row = GetTopSelectedSourceItem();
	return row >= 0 ? ZOZSceneItem(ui->sources->Get(row)) : ZOZSceneItem();
}

int ZOZBasic::GetTopSelectedSourceItem()
{
	QModelIndexList selected = ui->sources->selectionModel()->selectedIndexes();
	return selected.isEmpty() ? -1 : selected.first().row();
}

void ZOZBasic::SetCurrentScene(ZOZSource scene, bool force)
{
	if (!studioModeActive)
		TransitionToScene(scene, force);

	zoz_scene_t *sceneData = scene ? zoz_scene_from_source(scene) : nullptr;
	for (int i = 0; i < ui->scenes->count(); i++) {
		QListWidgetItem *item = ui->scenes->item(i);
		if (SceneFromListItem(item).Get() == sceneData) {
			if (ui->scenes->currentItem() != item) {
				QSignalBlocker blocker(ui->scenes);
				ui->scenes->setCurrentItem(item);
			}
			break;
		}
	}

	ZOZScene previous = ZOZScene::Adopt(currentScene.exchange(sceneData ? zoz_scene_get_ref(sceneData) : nullptr));
	ui->sources->GetStm()->RefreshFromCurrentScene();
	UpdateEditMenu();
}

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

void ZOZBasic::InitDefaultTransitions()
{
	if (!transitions.empty())
		return;

	QSignalBlocker blocker(ui->transitions);
	for (const char *id : {"fade_transition", "cut_transition"}) {
		const char *name = zoz_source_get_display_name(id);
		if (!name)
			continue;
		ZOZSource transition = ZOZSourceAdopt(zoz_source_create_private(id, name, nullptr));
		if (!transition)
			continue;
		transitions.push_back(transition);
		ui->transitions->addItem(QString::fromUtf8(name), QVariant::fromValue(transition));
	}
	if (!transitions.empty()) {
		ui->transitions->setCurrentIndex(0);
		SetTransition(transitions.front());
	}
}

zoz_source_t *ZOZBasic::GetCurrentTransition()
{
	return ui->transitions->currentData().value<ZOZSource>().Get();
}

void ZOZBasic::SetTransition(ZOZSource transition)
{
	if (!transition)
		return;
	ZOZSource previous = currentTransition;
	if (previous == transition)
		return;

	zoz_source_t *shown = previous ? zoz_transition_get_active_source(previous) : nullptr;
	if (previous) {
		zoz_transition_swap_begin(transition, previous);
		zoz_set_output_source(0, transition);
		zoz_transition_swap_end(transition, previous);
	} else {
		zoz_set_output_source(0, transition);
	}
	if (shown)
		zoz_source_release(shown);

	currentTransition = transition;
	for (int i = 0; i < ui->transitions->count(); i++) {
		if (ui->transitions->itemData(i).value<ZOZSource>() == transition) {
			QSignalBlocker blocker(ui->transitions);
			ui->transitions->setCurrentIndex(i);
			break;
		}
	}
	OnEvent(ZOZ_FRONTEND_EVENT_TRANSITION_CHANGED);
}

void ZOZBasic::TransitionToScene(ZOZScene scene, bool force)
{
	TransitionToScene(scene ? ZOZSource(zoz_scene_get_source(scene)) : ZOZSource(), force);
}

void ZOZBasic::TransitionToScene(ZOZSource scene, bool force, bool, int, bool, bool)
{
	zoz_source_t *transition = currentTransition;
	if (!transition || !scene)
		return;
	uint32_t duration = (uint32_t)ui->transitionDuration->value();
	if (force || !loaded)
		zoz_transition_set(transition, scene);
	else if (!zoz_transition_start(transition, ZOZ_TRANSITION_MODE_AUTO, duration, scene))
		zoz_transition_set(transition, scene);
}

void ZOZBasic::TransitionClicked()
{
	if (!studioModeActive)
		return;
	ZOZSource scene(GetCurrentSceneSource());
	TransitionToScene(scene, false);
}

void ZOZBasic::SetPreviewProgramMode(bool enabled)
{
	if (enabled == studioModeActive)
		return;
	studioModeActive = enabled;
	emit PreviewProgramModeChanged(enabled);
	OnEvent(enabled ? ZOZ_FRONTEND_EVENT_STUDIO_MODE_ENABLED : ZOZ_FRONTEND_EVENT_STUDIO_MODE_DISABLED);
	UpdateTitleBar();
}

void ZOZBasic::UpdatePreviewProgramLabels()
{
	config_t *userConfig = App()->GetUserConfig();
	bool labels = userConfig && config_get_bool(userConfig, "BasicWindow", "StudioModeLabels");
	ui->previewLabel->setVisible(studioModeActive && labels);
	zoz_source_t *scene = GetCurrentSceneSource();
	QString text = TranslateQStr("StudioMode.PreviewSceneName");
	text.replace("%1", QString::fromUtf8(scene ? zoz_source_get_name(scene) : ""));
	ui->previewLabel->setText(text);
}

void ZOZBasic::InitProfileEncoderDefaults() {}

bool ZOZBasic::OutputsActive() const
{
	return outputHandler && outputHandler->Active();
}

void ZOZBasic::ResetOutputs() {}

void ZOZBasic::ToggleMixerLayout(bool vertical)
{
	ui->stackedMixerArea->setCurrentIndex(vertical ? 1 : 0);
}

void ZOZBasic::ResizeProgram(uint32_t, uint32_t) {}

void ZOZBasic::InitPrimitives() {}

/* ---- service ---- */

zoz_service_t *ZOZBasic::GetService()
{
	return streamService;
}

void ZOZBasic::SetService(zoz_service_t *service)
{
	streamService = service;
}

bool ZOZBasic::LoadService()
{
	return true;
}

bool ZOZBasic::InitService()
{
	return LoadService();
}

void ZOZBasic::SaveService() {}
