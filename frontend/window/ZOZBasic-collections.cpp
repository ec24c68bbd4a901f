/* The scene-collection file: the deferred and the immediate save, the writer of the collection object, the lookup of
 * the current collection and its activation. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/ZOZApp.hpp"
#include "app/locale.hpp"
#include "util/message-boxes.hpp"
#include "util/user-ini-keys.hpp"

#include <util/base.h>
#include <util/text-lookup.h>

#include <QListWidget>
#include <QSpinBox>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

/* The global audio channels 1-6 and the locale keys they are saved under. */
struct AudioChannel {
	// Output channel number as passed to zoz_get_output_source; channel 0 is not in the table
	// because GenerateSaveData reads the current transition from it.
	int channel;
	const char *key;
};

const AudioChannel audioChannels[] = {
	{1, "DesktopAudioDevice1"}, {2, "DesktopAudioDevice2"}, {3, "AuxAudioDevice1"},
	{4, "AuxAudioDevice2"},     {5, "AuxAudioDevice3"},     {6, "AuxAudioDevice4"},
};

// State for the two passes of SaveFilter. The pointers are borrowed, so whoever fills the set must
// hold references to those sources until both passes are done.
struct SaveFilterData {
	std::set<zoz_source_t *> channelSources;
	bool groups;
};

// With groups set, it accepts groups alone. Otherwise it accepts what is neither a group nor on an
// audio channel, since channel sources are stored under their own keys and would else be written
// twice.
bool SaveFilter(void *param, zoz_source_t *source)
{
	auto *filter = static_cast<SaveFilterData *>(param);
	if (filter->groups)
		return zoz_source_is_group(source);
	return !zoz_source_is_group(source) && !filter->channelSources.count(source);
}

// Returns a new reference, which the caller releases after attaching it to the save data.
zoz_data_t *SizeObject(uint32_t width, uint32_t height)
{
	zoz_data_t *size = zoz_data_create();
	zoz_data_set_int(size, "x", width);
	zoz_data_set_int(size, "y", height);
	return size;
}

} // namespace

// Returns the candidate keys without duplicates: the current language's text first, then the bare
// key, then the other languages' texts. If Str(key) finds no translation and gives back the key
// itself, the second add drops it.
std::vector<std::string> ZOZBasic::AudioDeviceKeys(const char *key)
{
	/* Files are keyed by the text of the interface language they were saved under; after a language change the
	 * untranslated key and the texts of every shipped language still find the devices. */
	std::vector<std::string> keys;
	auto add = [&keys](const char *text) {
		if (text && *text && std::find(keys.begin(), keys.end(), text) == keys.end())
			keys.emplace_back(text);
	};
	add(Str(key));
	add(key);

	// The list of paths is built once, on the first call, and kept for the run; the locale files
	// themselves are opened again on every call.
	static std::vector<std::string> localeFiles = [] {
		std::vector<std::string> files;
		try {
			for (const auto &[id, language] : GetLocaleNames()) {
				std::string path;
				std::string file = "locale/" + id + ".ini";
				if (GetDataFilePath(file.c_str(), path))
					files.push_back(path);
			}
		} catch (...) {
			/* Without locale.ini only the current text and the key are tried. */
		}
		return files;
	}();
	for (const std::string &path : localeFiles) {
		lookup_t *lookup = text_lookup_create(path.c_str());
		const char *text = nullptr;
		// add copies the text into a std::string, so the result no longer depends on the lookup
		// destroyed below.
		if (lookup && text_lookup_getstr(lookup, key, &text))
			add(text);
		text_lookup_destroy(lookup);
	}
	return keys;
}

/* ---- deferred and immediate save ---- */

void ZOZBasic::SaveProject()
{
	// A request made during suppression leaves no mark; it is covered because the outermost
	// DeferSaveEnd requests a save itself.
	if (saveSuppressionCount.load() != 0)
		return;
	projectChanged = true;
	// Queuing merges bursts: after three calls in one event handler, the first queued slot clears
	// projectChanged and writes, and the other two find it false and return.
	QMetaObject::invokeMethod(this, "SaveProjectDeferred", Qt::QueuedConnection);
}

void ZOZBasic::SaveProjectDeferred()
{
	// Suppression is checked again because DeferSaveBegin may have run after this slot was queued.
	// The flag then stays set, and the matching end queues a new attempt.
	if (saveSuppressionCount.load() != 0 || !projectChanged)
		return;
	// Cleared before writing, so that a SaveProject call made during the save sets it again and
	// gets its own pass.
	projectChanged = false;

	/* A queued slot must not let an exception out: that would end the program. */
	try {
		const ZOZSceneCollection &collection = GetCurrentSceneCollection();
		if (std::find(unsafeCollectionFiles.begin(), unsafeCollectionFiles.end(), collection.collectionFile) !=
		    unsafeCollectionFiles.end()) {
			blog(LOG_WARNING, "Not saving scene collection '%s': its corrupt file was not set aside",
			     collection.name.c_str());
			return;
		}
		Save(collection.collectionFile.c_str());
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}

// Saves before returning, on the calling thread. It sets the flag to get past the check in
// SaveProjectDeferred, and a slot still queued from earlier then has nothing to do. Save reads
// widgets, so call this on the GUI thread.
void ZOZBasic::SaveProjectNow()
{
	if (saveSuppressionCount.load() != 0)
		return;
	projectChanged = true;
	SaveProjectDeferred();
}

// Calls nest, and each one needs its own DeferSaveEnd.
void ZOZBasic::DeferSaveBegin()
{
	saveSuppressionCount.fetch_add(1);
}

void ZOZBasic::DeferSaveEnd()
{
	/* An unbalanced end (a plug-in calling it once too often) must not push the count below zero: that would
	 * stop saving for the rest of the run. */
	int count = saveSuppressionCount.load();
	// When another thread changes the counter first, the failed exchange reloads count, and the
	// zero check runs again on the fresh value.
	do {
		if (count <= 0) {
			blog(LOG_WARNING, "DeferSaveEnd called without a matching DeferSaveBegin");
			return;
		}
	} while (!saveSuppressionCount.compare_exchange_weak(count, count - 1));

	// count still holds the value before the decrement. After two begins, the first end goes from
	// 2 to 1 and saves nothing; the second goes from 1 to 0 and requests the save.
	if (count == 1)
		SaveProject();
}

/* ---- the collection object ---- */

zoz_data_t *ZOZBasic::GenerateSaveData(zoz_data_array_t *sceneOrder, zoz_data_array_t *quickTransitionData,
				       int duration, zoz_data_array_t *transitionData, ZOZScene &scene,
				       ZOZSource &programSceneSource, zoz_data_array_t *savedProjectors)
{
	// The caller owns the returned object and keeps its own references to the arrays passed in.
	zoz_data_t *saveData = zoz_data_create();

	SaveFilterData filter;
	std::vector<ZOZSource> channelSources;
	for (const AudioChannel &channel : audioChannels) {
		ZOZSource source = ZOZSource::Adopt(zoz_get_output_source((uint32_t)channel.channel));
		// Empty channels are pushed too, so that an index here matches the same index in
		// audioChannels. The vector also keeps the sources alive while the filter holds their raw
		// pointers.
		channelSources.push_back(source);
		if (source)
			filter.channelSources.insert(source.Get());
	}

	for (size_t i = 0; i < std::size(audioChannels); i++) {
		if (!channelSources[i])
			continue;
		zoz_data_t *saved = zoz_save_source(channelSources[i]);
		zoz_data_set_obj(saveData, Str(audioChannels[i].key), saved);
		zoz_data_release(saved);
	}

	filter.groups = false;
	zoz_data_array_t *sources = zoz_save_sources_filtered(SaveFilter, &filter);
	filter.groups = true;
	zoz_data_array_t *groups = zoz_save_sources_filtered(SaveFilter, &filter);

	zoz_source_t *sceneSource = scene ? zoz_scene_get_source(scene) : nullptr;
	config_t *userConfig = App()->GetUserConfig();
	const char *collectionName =
		userConfig ? cfg::get_string(userConfig, user_ini::Basic::SceneCollection) : nullptr;
	ZOZSource transition = ZOZSource::Adopt(zoz_get_output_source(0));

	zoz_data_set_string(saveData, "current_scene", sceneSource ? zoz_source_get_name(sceneSource) : "");
	zoz_data_set_string(saveData, "current_program_scene",
			    programSceneSource ? zoz_source_get_name(programSceneSource) : "");
	zoz_data_set_array(saveData, "scene_order", sceneOrder);
	zoz_data_set_string(saveData, "name", collectionName ? collectionName : "");
	zoz_data_set_array(saveData, "sources", sources);
	zoz_data_set_array(saveData, "groups", groups);
	zoz_data_set_array(saveData, "quick_transitions", quickTransitionData);
	zoz_data_set_array(saveData, "transitions", transitionData);
	zoz_data_set_array(saveData, "saved_projectors", savedProjectors);
	zoz_data_set_string(saveData, "current_transition", transition ? zoz_source_get_name(transition) : "");
	zoz_data_set_int(saveData, "transition_duration", duration);

	zoz_data_array_release(sources);
	zoz_data_array_release(groups);
	return saveData;
}

void ZOZBasic::Save(const char *file)
{
	ZOZScene scene = ZOZScene(currentScene.load());
	// Without a program scene the current scene stands in, so both names in the file are then the
	// same.
	ZOZSource programSource = ZOZGetStrongRef(programScene);
	if (!programSource && scene)
		programSource = ZOZSource(zoz_scene_get_source(scene));

	// The scene order is taken from the list widget, top to bottom.
	zoz_data_array_t *sceneOrder = zoz_data_array_create();
	for (int i = 0; i < ui->scenes->count(); i++) {
		zoz_data_t *entry = zoz_data_create();
		zoz_data_set_string(entry, "name", ui->scenes->item(i)->text().toUtf8().constData());
		zoz_data_array_push_back(sceneOrder, entry);
		zoz_data_release(entry);
	}

	zoz_data_array_t *transitionData = SaveTransitions();
	zoz_data_array_t *quickData = SaveQuickTransitions();
	zoz_data_array_t *projectors = SaveProjectors();

	zoz_data_t *saveData = GenerateSaveData(sceneOrder, quickData, ui->transitionDuration->value(), transitionData,
						scene, programSource, projectors);

	zoz_data_set_bool(saveData, "preview_locked", ui->preview->Locked());
	zoz_data_set_bool(saveData, "scaling_enabled", ui->preview->IsFixedScaling());
	zoz_data_set_int(saveData, "scaling_level", ui->preview->GetScalingLevel());
	zoz_data_set_double(saveData, "scaling_off_x", ui->preview->ScrollX());
	zoz_data_set_double(saveData, "scaling_off_y", ui->preview->ScrollY());

	if (vcamAvailable) {
		zoz_data_t *vcam = zoz_data_create();
		zoz_data_set_int(vcam, "type2", (int)vcamConfig.type);
		// Type 1 stores a scene name and type 2 a source name; for other values the type alone is
		// written.
		if ((int)vcamConfig.type == 1)
			zoz_data_set_string(vcam, "scene", vcamConfig.scene.c_str());
		else if ((int)vcamConfig.type == 2)
			zoz_data_set_string(vcam, "source", vcamConfig.source.c_str());
		zoz_data_set_obj(saveData, "virtual-camera", vcam);
		zoz_data_release(vcam);
	}

	if (frontendApi) {
		// This object outlives the save and is handed to OnSave again next time, so entries stay
		// in it until something replaces or removes them.
		if (!collectionModulesData)
			collectionModulesData = zoz_data_create();
		OnSave(collectionModulesData);
		zoz_data_set_obj(saveData, "modules", collectionModulesData);
	}

	if (collectionBaseWidth && collectionBaseHeight) {
		zoz_data_t *resolution = SizeObject(collectionBaseWidth, collectionBaseHeight);
		zoz_data_set_obj(saveData, "resolution", resolution);
		zoz_data_release(resolution);
	}

	// Version 1 marks absolute coordinates, version 2 the other kind; migration_resolution is
	// written just for the latter, and only when both sides are non-zero.
	zoz_data_set_int(saveData, "version", absoluteCoordinates ? 1 : 2);

	if (!absoluteCoordinates && migrationBaseWidth && migrationBaseHeight) {
		zoz_data_t *resolution = SizeObject(migrationBaseWidth, migrationBaseHeight);
		zoz_data_set_obj(saveData, "migration_resolution", resolution);
		zoz_data_release(resolution);
	}

	if (!zoz_data_save_json_pretty_safe(saveData, file, "tmp", "bak"))
		blog(LOG_ERROR, "Could not save scene data to %s", file);

	zoz_data_release(saveData);
	zoz_data_array_release(sceneOrder);
	zoz_data_array_release(transitionData);
	zoz_data_array_release(quickData);
	zoz_data_array_release(projectors);
}

/* ---- the current collection ---- */

const ZOZSceneCollection &ZOZBasic::GetCurrentSceneCollection() const
{
	// Throws when the name is unset, empty or not in sceneCollections, so callers must be ready to
	// catch. The returned reference points into that map and lasts only as long as its entry.
	config_t *userConfig = App()->GetUserConfig();
	const char *name = userConfig ? cfg::get_string(userConfig, user_ini::Basic::SceneCollection) : nullptr;
	if (!name || !*name)
		throw std::invalid_argument("No valid scene collection name in configuration Basic->SceneCollection");
	auto it = sceneCollections.find(name);
	if (it == sceneCollections.end())
		throw std::invalid_argument(std::string("Scene collection not found in collection list: ") + name);
	return it->second;
}

QString ZOZBasic::GetCurrentSceneCollectionName() const
{
	// Gives the configured name without checking that such a collection is listed, and an empty
	// string instead of an exception.
	config_t *userConfig = App()->GetUserConfig();
	const char *name = userConfig ? cfg::get_string(userConfig, user_ini::Basic::SceneCollection) : nullptr;
	return QString::fromUtf8(name ? name : "");
}

std::string ZOZBasic::CurrentCollectionFile() const
{
	try {
		return GetCurrentSceneCollection().collectionFile;
	} catch (const std::exception &) {
		return std::string();
	}
}

void ZOZBasic::ActivateSceneCollection(const ZOZSceneCollection &collection)
{
	/* The record may live in the catalogue that the steps below rebuild: work on a copy. */
	const ZOZSceneCollection target = collection;

	config_t *userConfig = App()->GetUserConfig();
	const char *current = cfg::get_string(userConfig, user_ini::Basic::SceneCollection);
	auto it = current ? sceneCollections.find(current) : sceneCollections.end();
	// The outgoing collection must be saved before the config changes, because SaveProjectDeferred
	// finds its file through the configured name; later, the old scenes would go into the new
	// collection's file.
	if (it != sceneCollections.end() && it->second.name != target.name)
		SaveProjectNow();

	cfg::set_string(userConfig, user_ini::Basic::SceneCollection, target.name.c_str());
	cfg::set_string(userConfig, user_ini::Basic::SceneCollectionFile, target.fileName.c_str());

	Load(target.collectionFile.c_str());

	RefreshSceneCollections(false);
	UpdateTitleBar();

	// Sent last, so that listeners find the new collection loaded and the config, list and title
	// already updated.
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_LIST_CHANGED);
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGED);
}
