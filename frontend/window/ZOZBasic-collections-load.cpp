/* Loading a scene-collection file (backup fall-back, setting aside a corrupt file, the default collection, the
 * coordinate migration), the teardown of a loaded collection, the missing-files check and the load log. */

#include "ZOZBasic.hpp"
#include "ui_ZOZBasic.h"

#include "app/LaunchOptions.hpp"
#include "app/ZOZApp.hpp"
#include "components/list-widgets.hpp"
#include "components/ZOZMessageBox.hpp"
#include "dialogs/ZOZMissingFiles.hpp"
#include "util/message-boxes.hpp"
#include "app/logging.hpp"
#include "util/user-ini-keys.hpp"

#include <zoz-audio.h>
#include <zoz-missing-files.h>
#include <zoz-properties.h>
#include <zoz-video.h>
#include <util/base.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QListWidget>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <climits>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

/* The global audio channels 1-6 and the locale keys they are saved under. */
static const std::pair<int, const char *> audioDeviceKeys[] = {
	{1, "DesktopAudioDevice1"}, {2, "DesktopAudioDevice2"}, {3, "AuxAudioDevice1"},
	{4, "AuxAudioDevice2"},     {5, "AuxAudioDevice3"},     {6, "AuxAudioDevice4"},
};

// Merges the missing files of one source into the list passed as `data`, then frees the per-source
// list. A source that returns no list adds nothing. The void pointer lets it serve as an
// enumeration callback.
void ZOZBasic::AddMissingFiles(void *data, zoz_source_t *source)
{
	zoz_missing_files_t *files = static_cast<zoz_missing_files_t *>(data);
	zoz_missing_files_t *sourceFiles = zoz_source_get_missing_files(source);
	if (sourceFiles) {
		zoz_missing_files_append(files, sourceFiles);
		zoz_missing_files_destroy(sourceFiles);
	}
}

// Adapts AddMissingFiles to an enumeration that wants a bool; true carries on to the next source.
static bool AddMissingFilesEnum(void *data, zoz_source_t *source)
{
	ZOZBasic::AddMissingFiles(data, source);
	return true;
}

/* ---- load log ---- */

static const char *MonitoringText(enum zoz_monitoring_type type)
{
	// Everything except "monitor only" reads as "monitor and output", so callers rule out
	// ZOZ_MONITORING_TYPE_NONE before they ask.
	return type == ZOZ_MONITORING_TYPE_MONITOR_ONLY ? "monitor only" : "monitor and output";
}

static void LogFilter(zoz_source_t *, zoz_source_t *filter, void *param)
{
	// `param` points to the nesting depth, four spaces for each level: depth 2 indents by 8.
	int depth = *static_cast<int *>(param);
	std::string indent((size_t)depth * 4, ' ');
	blog(LOG_INFO, "%s- filter: '%s' (%s)", indent.c_str(), zoz_source_get_name(filter), zoz_source_get_id(filter));
}

static bool LogSceneItem(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	int depth = *static_cast<int *>(param);
	std::string indent((size_t)depth * 4, ' ');
	zoz_source_t *source = zoz_sceneitem_get_source(item);

	blog(LOG_INFO, "%s- source: '%s' (%s)", indent.c_str(), zoz_source_get_name(source), zoz_source_get_id(source));

	enum zoz_monitoring_type monitoring = zoz_source_get_monitoring_type(source);
	if (monitoring != ZOZ_MONITORING_TYPE_NONE)
		blog(LOG_INFO, "    %s- monitoring: %s", indent.c_str(), MonitoringText(monitoring));

	// Filters and group members are logged one level below the item. The variable lives until both
	// enumerations have returned, so passing its address is fine.
	int childDepth = depth + 1;
	zoz_source_enum_filters(source, LogFilter, &childDepth);

	if (zoz_source_t *show = zoz_sceneitem_get_transition(item, true))
		blog(LOG_INFO, "    %s- show: '%s' (%s)", indent.c_str(), zoz_source_get_name(show),
		     zoz_source_get_id(show));
	if (zoz_source_t *hide = zoz_sceneitem_get_transition(item, false))
		blog(LOG_INFO, "    %s- hide: '%s' (%s)", indent.c_str(), zoz_source_get_name(hide),
		     zoz_source_get_id(hide));

	// A group calls this function again for its members with the deeper indent. Returning true
	// keeps the enumeration going.
	if (zoz_sceneitem_is_group(item))
		zoz_sceneitem_group_enum_items(item, LogSceneItem, &childDepth);
	return true;
}

static void LogLoadedScenes(ZOZBasic *main, QListWidget *scenes)
{
	blog(LOG_INFO, "%s", logSeparatorLine);
	blog(LOG_INFO, "Loaded scenes:");
	for (int i = 0; i < scenes->count(); i++) {
		ZOZScene scene = main->SceneFromListItem(scenes->item(i));
		// A list row without a scene is skipped.
		if (!scene)
			continue;
		zoz_source_t *source = zoz_scene_get_source(scene);
		int depth = 1;
		blog(LOG_INFO, "- scene '%s':", zoz_source_get_name(source));
		zoz_scene_enum_items(scene, LogSceneItem, &depth);
		zoz_source_enum_filters(source, LogFilter, &depth);
	}
	blog(LOG_INFO, "%s", logSeparatorLine);
}

/* ---- loading ---- */

/* Adds the sources that the items of `scene` show to the set `param`, groups' members included. */
static bool CollectShown(zoz_scene_t *, zoz_sceneitem_t *item, void *param)
{
	// The set holds bare pointers without references. They serve only for comparison while
	// LoadData still holds the loaded sources.
	static_cast<std::set<zoz_source_t *> *>(param)->insert(zoz_sceneitem_get_source(item));
	if (zoz_sceneitem_is_group(item))
		zoz_sceneitem_group_enum_items(item, CollectShown, param);
	return true;
}

// What the zoz_load_sources callback fills in: the list of missing files, and a reference to each
// loaded source so that one no scene shows survives until LoadData has checked for it.
struct LoadedSources {
	zoz_missing_files_t *files;
	std::vector<ZOZSource> sources;
};

static void AddLoadedSource(void *data, zoz_source_t *source)
{
	auto *loaded = static_cast<LoadedSources *>(data);
	ZOZBasic::AddMissingFiles(loaded->files, source);
	loaded->sources.emplace_back(source);
}

// Loads `file`, or its "bak" copy when the file cannot be read. If neither can be read, a corrupt
// file is set aside and a default scene is created, so a collection without a file also starts
// with that scene.
void ZOZBasic::Load(const char *file)
{
	// Holds saving back so that a half-loaded collection is never written. On success LoadData
	// lowers the counter at its end; on failure it is lowered below, before the default scene is
	// made.
	saveSuppressionCount.fetch_add(1);
	// Zero means unknown. ReadSize leaves its targets alone when the file has no such entry, so
	// sizes of the previous collection would otherwise carry over.
	collectionBaseWidth = collectionBaseHeight = 0;
	migrationBaseWidth = migrationBaseHeight = 0;

	zoz_data_t *data = zoz_data_create_from_json_file_safe(file, "bak");
	if (data) {
		LoadData(data, file);
		zoz_data_release(data);
		return;
	}

	saveSuppressionCount.fetch_sub(1);

	fs::path path = fs::path(file);
	// Tells a corrupt file from a missing one: only an existing entry has to be moved out of the
	// way.
	if (fs::exists(fs::symlink_status(path))) {
		std::string invalidName = path.filename().string() + ".invalid";
		fs::path invalidPath = fs::path(std::string(file) + ".invalid");
		blog(LOG_WARNING, "File exists but appears to be corrupt, renaming to \"%s\" before continuing.",
		     invalidName.c_str());

		std::error_code error;
		// Moving the file away keeps its content for the user, as "Show.json.invalid", and frees
		// the name for the default collection saved below.
		fs::rename(path, invalidPath, error);
		if (error) {
			blog(LOG_ERROR, "Failed renaming corrupt file with %d", error.value());
			/* Saving the default collection over the corrupt file would also push the last good backup out:
			 * keep a copy aside, and when even that fails never write to this file in this run. */
			std::error_code copyError;
			fs::copy_file(path, invalidPath, fs::copy_options::overwrite_existing, copyError);
			if (copyError) {
				blog(LOG_ERROR, "Failed copying corrupt file aside with %d; it will not be saved over",
				     copyError.value());
				// Reached only when both the rename and the copy failed, so this file holds the
				// only copy of that data.
				unsafeCollectionFiles.emplace_back(file);
				if (isVisible())
					ZOZMessageBox::warning(this, QTStr("Basic.Main.CorruptCollection.Title"),
							       QTStr("Basic.Main.CorruptCollection.Text")
								       .arg(QString::fromUtf8(file)));
			}
		}
	}

	blog(LOG_INFO, "No scene file found, creating default scene");

	config_t *userConfig = App()->GetUserConfig();
	// The audio devices are set up only while FirstRun is not yet set; later default collections
	// get just the scene.
	CreateDefaultScene(!cfg::get_bool(userConfig, user_ini::General::FirstRun));
	SaveProject();
	/* Start-up holds saving back until it ends, which would drop this request: unsaved, the next start would find
	 * no collection again. */
	if (!loaded)
		saveWhenStartupEnds = true;
}

// Restores one global audio device. AudioDeviceKeys gives the keys to try, and the first one
// present in `parent` wins; with none present the channel is left alone.
void ZOZBasic::LoadAudioDevice(const char *name, int channel, zoz_data_t *parent)
{
	zoz_data_t *data = nullptr;
	for (const std::string &key : AudioDeviceKeys(name)) {
		data = zoz_data_get_obj(parent, key.c_str());
		if (data)
			break;
	}
	if (!data)
		return;

	zoz_source_t *source = zoz_load_source(data);
	if (source) {
		zoz_set_output_source((uint32_t)channel, source);

		blog(LOG_INFO, "[Loaded global audio device]: '%s'", zoz_source_get_name(source));
		int depth = 1;
		zoz_source_enum_filters(source, LogFilter, &depth);
		enum zoz_monitoring_type monitoring = zoz_source_get_monitoring_type(source);
		if (monitoring != ZOZ_MONITORING_TYPE_NONE)
			blog(LOG_INFO, "    - monitoring: %s", MonitoringText(monitoring));
		// The output channel is set by now, so the reference from zoz_load_source is given back.
		// ClearSceneData empties the channel later.
		zoz_source_release(source);
	}
	zoz_data_release(data);
}

// Stores the choice in the engine's private data and in the member, which must agree, and adapts
// the text and state of the migration action.
void ZOZBasic::SetAbsoluteCoordinates(bool absolute)
{
	zoz_data_t *privateData = zoz_get_private_data();
	if (privateData) {
		zoz_data_set_bool(privateData, "AbsoluteCoordinates", absolute);
		zoz_data_release(privateData);
	}
	absoluteCoordinates = absolute;

	ui->actionRemigrateSceneCollection->setText(QTStr(absolute ? "Basic.MainMenu.SceneCollection.Migrate"
								   : "Basic.MainMenu.SceneCollection.Remigrate"));
	ui->actionRemigrateSceneCollection->setEnabled(absolute);
}

/* Resets the engine video to the current settings with another base size; false when the reset failed. */
static bool ResetVideoBaseSize(uint32_t width, uint32_t height)
{
	// Starts from the running settings, so only the base size changes and everything else is
	// passed back as it was.
	zoz_video_info ovi = {};
	if (!zoz_get_video_info(&ovi))
		return false;
	ovi.base_width = width;
	ovi.base_height = height;
	return zoz_reset_video(&ovi) == ZOZ_VIDEO_SUCCESS;
}

/* A saved integer narrowed to int: out-of-range values take the nearest end of the range instead of wrapping. */
static int SavedInt(zoz_data_t *data, const char *name)
{
	// For example, a saved 5000000000 becomes 2147483647 instead of an unrelated wrapped number.
	return (int)std::clamp<long long>(zoz_data_get_int(data, name), INT_MIN, INT_MAX);
}

/* A saved number narrowed to float: beyond the float range it takes the nearest end instead of becoming infinite. */
static float SavedFloat(zoz_data_t *data, const char *name)
{
	double value = zoz_data_get_double(data, name);
	// NaN is tested first because std::clamp compares with < and would let it through.
	return std::isnan(value) ? 0.0f : (float)std::clamp(value, (double)-FLT_MAX, (double)FLT_MAX);
}

/* A side of a saved canvas size; one no canvas can have (not above 0, or beyond 32 bits) reads as unknown (0). */
static uint32_t SavedSide(zoz_data_t *size, const char *name)
{
	long long value = zoz_data_get_int(size, name);
	// 1920 stays 1920, while -5 and 4294967296 both become 0.
	return value > 0 && value <= (long long)UINT32_MAX ? (uint32_t)value : 0;
}

static void ReadSize(zoz_data_t *data, const char *name, uint32_t &width, uint32_t &height)
{
	// Leaves both sides untouched when the object is absent, so callers set them to 0 beforehand,
	// as Load does.
	zoz_data_t *size = zoz_data_get_obj(data, name);
	if (!size)
		return;
	width = SavedSide(size, "x");
	height = SavedSide(size, "y");
	zoz_data_release(size);
}

// Replaces the loaded collection with the one in `data`. The order matters: teardown, default
// transitions, audio devices, sources, then the scene order, transition and current scenes that
// refer to them by name. Load has raised saveSuppressionCount; this lowers it near the end.
void ZOZBasic::LoadData(zoz_data_t *data, const char *file)
{
	ClearSceneData();
	ClearContextBar();

	// Old sources are still alive, so loading on top of them is refused. This returns without
	// lowering saveSuppressionCount, so no save can write the emptied state over the collection
	// file.
	if (clearingFailed) {
		ZOZMessageBox::critical(this, QTStr("SourceLeak.Title"), QTStr("SourceLeak.Text"));
		close();
		return;
	}

	// The teardown emptied the transition list. The defaults must be back before fadeTransition is
	// used as a fall-back below.
	InitDefaultTransitions();
	QCoreApplication::sendPostedEvents(nullptr, 0);

	zoz_data_release(collectionModulesData);
	// The member keeps this reference until the next teardown; OnPreload gets the data before any
	// source is loaded and OnLoad gets it again afterwards.
	collectionModulesData = zoz_data_get_obj(data, "modules");
	if (frontendApi)
		OnPreload(collectionModulesData);

	zoz_data_array_t *sceneOrder = zoz_data_get_array(data, "scene_order");
	zoz_data_array_t *sources = zoz_data_get_array(data, "sources");
	zoz_data_array_t *groups = zoz_data_get_array(data, "groups");
	zoz_data_array_t *transitionData = zoz_data_get_array(data, "transitions");
	std::string sceneName = zoz_data_get_string(data, "current_scene");
	std::string programSceneName = zoz_data_get_string(data, "current_program_scene");
	std::string transitionName = zoz_data_get_string(data, "current_transition");

	bool commandLineScene = !launchOptions.startingScene.empty();
	// The scene from the command line replaces the saved program scene. In preview/program mode
	// the saved preview scene is kept; otherwise both are the same scene.
	if (commandLineScene) {
		programSceneName = launchOptions.startingScene;
		if (!IsPreviewProgramMode())
			sceneName = launchOptions.startingScene;
	}

	int newDuration = SavedInt(data, "transition_duration");
	// A missing or zero duration becomes 300, the value CreateDefaultScene uses too.
	if (!newDuration)
		newDuration = 300;

	if (!zoz_data_has_user_value(data, "current_transition")) {
		zoz_source_t *fade = fadeTransition;
		transitionName = fade ? zoz_source_get_name(fade) : "";
	}

	config_t *userConfig = App()->GetUserConfig();
	const char *configuredName = cfg::get_string(userConfig, user_ini::Basic::SceneCollection);
	// A file without a name takes the configured one as its default. The test below covers a name
	// that is stored but empty.
	zoz_data_set_default_string(data, "name", configuredName ? configuredName : "");
	std::string collectionName = zoz_data_get_string(data, "name");
	if (collectionName.empty())
		collectionName = configuredName ? configuredName : "";

	for (const auto &[channel, key] : audioDeviceKeys)
		LoadAudioDevice(key, channel, data);

	zoz_data_array_t *loadArray = sources ? sources : groups;
	// Groups are appended so that one zoz_load_sources call handles both arrays. With only one of
	// them present, that one is loaded alone.
	if (sources && groups)
		zoz_data_array_push_back_array(sources, groups);

	/* Coordinate migration: old files keep absolute positions; one made for a known base size is converted to
	 * positions relative to it once, with its original kept as ".v1". */
	bool absolute = true;
	bool videoResetForMigration = false;
	int64_t version = zoz_data_get_int(data, "version");
	ReadSize(data, "resolution", collectionBaseWidth, collectionBaseHeight);
	// From version 2 on the positions are already relative, so no conversion is needed. Only the
	// size they were once migrated from is read, for a later remigration.
	if (version >= 2) {
		ReadSize(data, "migration_resolution", migrationBaseWidth, migrationBaseHeight);
		absolute = false;
	} else if (collectionBaseWidth && collectionBaseHeight) {
		migrationBaseWidth = collectionBaseWidth;
		migrationBaseHeight = collectionBaseHeight;

		bool usable = true;
		zoz_video_info ovi = {};
		// Positions are converted against the base size the engine has while the sources load, so
		// it must match the file's. A file made for 1920x1080 opened at 2560x1440 loads with the
		// engine at 1920x1080, and ResetVideo below goes back. If the reset fails, the collection
		// stays absolute.
		if (zoz_get_video_info(&ovi) &&
		    (ovi.base_width != migrationBaseWidth || ovi.base_height != migrationBaseHeight)) {
			usable = ResetVideoBaseSize(migrationBaseWidth, migrationBaseHeight);
			videoResetForMigration = usable;
		}

		if (usable) {
			std::string backup = std::string(file) + ".v1";
			// An existing ".v1" is never overwritten, so it keeps the oldest original even if the
			// collection is migrated again.
			if (!os_file_exists(backup.c_str()) &&
			    !zoz_data_save_json_pretty_safe(data, backup.c_str(), "tmp", nullptr))
				blog(LOG_WARNING, "Failed to create a backup of existing scene collection data!");
			absolute = false;
		}
	}
	// Set before zoz_load_sources, so the engine's private data already says how positions are to
	// be read when the scene items load.
	SetAbsoluteCoordinates(absolute);

	zoz_missing_files_t *files = zoz_missing_files_create();
	LoadedSources loaded{files, {}};
	if (loadArray)
		zoz_load_sources(loadArray, AddLoadedSource, &loaded);

	/* Nothing else holds a source that no scene shows: released, it would be gone from the next save. */
	std::set<zoz_source_t *> shown;
	zoz_enum_scenes(
		[](void *param, zoz_source_t *source) {
			zoz_scene_enum_items(zoz_scene_from_source(source), CollectShown, param);
			return true;
		},
		&shown);
	for (ZOZSource &source : loaded.sources) {
		// Scenes are left out, as the scene list covers them. What remains is a plain source that
		// no scene or group contains.
		if (zoz_scene_from_source(source) || shown.count(source.Get()))
			continue;
		blog(LOG_INFO, "Source '%s' (%s) is in no scene; it is kept with the collection",
		     zoz_source_get_name(source), zoz_source_get_id(source));
		unshownSources.push_back(source);
	}
	// Drops the temporary references. Scenes hold the sources they show, and unshownSources holds
	// the rest.
	loaded.sources.clear();

	// Returns to the configured video settings, but only after every source has loaded at the old
	// base size.
	if (videoResetForMigration)
		ResetVideo();

	if (transitionData)
		LoadTransitions(transitionData, files);

	if (sceneOrder) {
		// Moves each named scene to its saved row. With the list A, B, C and the order C, A, B: C
		// moves from row 2 to row 0, which gives C, A, B, and the other two are then already in
		// place. Names with no scene are skipped, and scenes not in the order end up after the
		// placed ones.
		size_t count = zoz_data_array_count(sceneOrder);
		for (size_t i = 0; i < count; i++) {
			zoz_data_t *entry = zoz_data_array_item(sceneOrder, i);
			QString name = QString::fromUtf8(zoz_data_get_string(entry, "name"));
			zoz_data_release(entry);
			for (int row = 0; row < ui->scenes->count(); row++) {
				if (ui->scenes->item(row)->text() != name)
					continue;
				if (row != (int)i && (int)i < ui->scenes->count()) {
					QListWidgetItem *item = ui->scenes->takeItem(row);
					ui->scenes->insertItem((int)i, item);
				}
				break;
			}
		}
	}

	zoz_source_t *transition = FindTransition(transitionName.c_str());
	// A saved transition that no longer exists falls back to the fade.
	if (!transition)
		transition = fadeTransition;
	ui->transitionDuration->setValue(newDuration);
	if (transition)
		SetTransition(ZOZSource(transition));

	ZOZSource currentSceneSource = ZOZSourceAdopt(zoz_get_source_by_name(sceneName.c_str()));
	ZOZSource programSceneSource = ZOZSourceAdopt(zoz_get_source_by_name(programSceneName.c_str()));
	// If either scene is not found, the command-line choice is dropped and both names are taken
	// from the file again.
	if (commandLineScene && (!currentSceneSource || !programSceneSource)) {
		sceneName = zoz_data_get_string(data, "current_scene");
		programSceneName = zoz_data_get_string(data, "current_program_scene");
		launchOptions.startingScene.clear();
		currentSceneSource = ZOZSourceAdopt(zoz_get_source_by_name(sceneName.c_str()));
		programSceneSource = ZOZSourceAdopt(zoz_get_source_by_name(programSceneName.c_str()));
	}

	if (!currentSceneSource) {
		// Takes the first scene the engine lists: returning false ends the enumeration after one
		// call. With no scene at all the result stays empty.
		auto first = [](void *param, zoz_source_t *source) {
			*static_cast<ZOZSource *>(param) = ZOZSource(source);
			return false;
		};
		zoz_enum_scenes(first, &currentSceneSource);
	}
	SetCurrentScene(currentSceneSource, true);

	if (!programSceneSource)
		programSceneSource = currentSceneSource;
	// Outside preview/program mode there is no separate program scene to set; SetCurrentScene
	// above is enough.
	if (IsPreviewProgramMode())
		TransitionToScene(programSceneSource, true, false, 0, false, false);

	zoz_data_array_t *projectors = zoz_data_get_array(data, "saved_projectors");
	if (projectors && cfg::get_bool(userConfig, user_ini::BasicWindow::SaveProjectors)) {
		LoadSavedProjectors(projectors);
		activateWindow();
	}
	zoz_data_array_release(projectors);

	// Stores the file name without folder and ".json": "/scenes/Show.json" becomes "Show.json" and
	// then, with five characters cut, "Show".
	std::string fileName = file;
	size_t slash = fileName.find_last_of('/');
	if (slash != std::string::npos)
		fileName = fileName.substr(slash + 1);
	if (fileName.size() >= 5)
		fileName.resize(fileName.size() - 5);
	cfg::set_string(userConfig, user_ini::Basic::SceneCollection, collectionName.c_str());
	cfg::set_string(userConfig, user_ini::Basic::SceneCollectionFile, fileName.c_str());

	zoz_data_array_t *quickTransitionData = zoz_data_get_array(data, "quick_transitions");
	LoadQuickTransitions(quickTransitionData);
	zoz_data_array_release(quickTransitionData);
	RebuildQuickTransitionButtons();

	bool previewLocked = zoz_data_get_bool(data, "preview_locked");
	ui->preview->SetLocked(previewLocked);
	ui->actionLockPreview->setChecked(previewLocked);
	bool fixedScaling = zoz_data_get_bool(data, "scaling_enabled");
	if (fixedScaling) {
		// Level and offset are set before fixed scaling is switched on. Without "scaling_enabled"
		// the saved values are ignored.
		ui->preview->SetScalingLevel(SavedInt(data, "scaling_level"));
		ui->preview->SetScrollOffset(SavedFloat(data, "scaling_off_x"), SavedFloat(data, "scaling_off_y"));
	}
	ui->preview->SetFixedScaling(fixedScaling);
	emit ui->preview->DisplayResized();

	if (vcamAvailable) {
		zoz_data_t *vcam = zoz_data_get_obj(data, "virtual-camera");
		if (vcam) {
			// Tries the keys in turn and treats 0 as not set: "type2", then "type", then
			// "internal", where 0 maps to 3, 1 to 4 and anything else to 0.
			int type = (int)zoz_data_get_int(vcam, "type2");
			if (!type)
				type = (int)zoz_data_get_int(vcam, "type");
			if (!type) {
				int64_t internal = zoz_data_get_int(vcam, "internal");
				type = internal == 0 ? 3 : internal == 1 ? 4 : 0;
			}
			vcamConfig.type = (VCamOutputType)type;
			vcamConfig.scene = zoz_data_get_string(vcam, "scene");
			vcamConfig.source = zoz_data_get_string(vcam, "source");
			zoz_data_release(vcam);
		}
	}

	if (frontendApi)
		OnLoad(collectionModulesData);
	// Used once; otherwise a later switch of collection would try to select this scene again.
	launchOptions.startingScene.clear();

	// The starts are queued, so they run from the event loop and not in the middle of loading.
	// Each flag is cleared at once, so loading another collection does not start the output again.
	// In safe mode none of them starts.
	if (!launchOptions.safeMode) {
		if (launchOptions.startStreaming) {
			blog(LOG_INFO, "Starting stream due to command line parameter");
			QMetaObject::invokeMethod(this, "StartStreaming", Qt::QueuedConnection);
			launchOptions.startStreaming = false;
		}
		if (launchOptions.startRecording) {
			blog(LOG_INFO, "Starting recording due to command line parameter");
			QMetaObject::invokeMethod(this, "StartRecording", Qt::QueuedConnection);
			launchOptions.startRecording = false;
		}
		if (launchOptions.startReplayBuffer) {
			QMetaObject::invokeMethod(this, "StartReplayBuffer", Qt::QueuedConnection);
			launchOptions.startReplayBuffer = false;
		}
		if (launchOptions.startVirtualCam) {
			QMetaObject::invokeMethod(this, "StartVirtualCam", Qt::QueuedConnection);
			launchOptions.startVirtualCam = false;
		}
	}

	LogLoadedScenes(this, ui->scenes);

	// ShowMissingFilesDialog takes over `files` and frees it or hands it to the dialog, so it must
	// not be used after this call.
	if (!launchOptions.missingFilesCheckDisabled)
		ShowMissingFilesDialog(files);
	else
		zoz_missing_files_destroy(files);

	zoz_data_array_release(sceneOrder);
	zoz_data_array_release(sources);
	zoz_data_array_release(groups);
	zoz_data_array_release(transitionData);

	// Must come after ShowMissingFilesDialog, which reads the counter to tell a load from a
	// request by the user; lowered earlier, a load could announce that no files are missing.
	saveSuppressionCount.fetch_sub(1);

	if (vcamAvailable && outputHandler)
		outputHandler->UpdateVirtualCamOutputSource();

	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_CHANGED);
	OnEvent(ZOZ_FRONTEND_EVENT_PREVIEW_SCENE_CHANGED);
}

/* ---- default collection ---- */

/* Whether the source type offers at least one device in its "device_id" list. */
static bool HasAudioDevices(const char *sourceId)
{
	// False also when the source type has no properties or no "device_id" list. The properties are
	// destroyed before returning, so the count is taken first.
	zoz_properties_t *props = zoz_get_source_properties(sourceId);
	if (!props)
		return false;
	zoz_property_t *devices = zoz_properties_get(props, "device_id");
	bool found = devices && zoz_property_list_item_count(devices) > 0;
	zoz_properties_destroy(props);
	return found;
}

// Clears everything and builds the smallest usable collection: default transitions, quick
// transitions and one scene. It raises saveSuppressionCount for its own duration, so the caller
// does the saving.
void ZOZBasic::CreateDefaultScene(bool firstStart)
{
	saveSuppressionCount.fetch_add(1);
	ClearSceneData();

	InitDefaultTransitions();
	AddDefaultQuickTransitions();

	ui->transitionDuration->setValue(300);
	if (zoz_source_t *fade = fadeTransition)
		SetTransition(ZOZSource(fade));

	// A new scene has no old positions to convert, so it starts out relative.
	SetAbsoluteCoordinates(false);

	ZOZScene scene = ZOZScene::Adopt(zoz_scene_create(Str("Basic.Scene")));

	if (firstStart) {
		// Channel 1 takes the desktop device and channel 3 the microphone, in line with
		// DesktopAudioDevice1 and AuxAudioDevice1 in audioDeviceKeys. A kind without devices is
		// skipped.
		bool hasDesktopAudio = HasAudioDevices("wasapi_output_capture");
		bool hasInputAudio = HasAudioDevices("wasapi_input_capture");
		if (hasDesktopAudio)
			ResetAudioDevice("wasapi_output_capture", "default", Str("Basic.DesktopDevice1"), 1);
		if (hasInputAudio)
			ResetAudioDevice("wasapi_input_capture", "default", Str("Basic.AuxDevice1"), 3);
	}

	SetCurrentScene(ZOZSource(zoz_scene_get_source(scene)), true);
	saveSuppressionCount.fetch_sub(1);
}

/* ---- teardown ---- */

void ZOZBasic::ClearSceneList()
{
	ClearListWidgetItems(ui->scenes);
}

// Releases every reference the window holds, removes all scenes and sources, and then checks that
// the engine has really let go of them. Members that hold a source must be reset here, or that
// source counts as a leak and clearingFailed is set.
void ZOZBasic::ClearSceneData()
{
	saveSuppressionCount.fetch_add(1);
	setCursor(Qt::WaitCursor);

	// Dialogs are closed first, so none stays open on a source that is about to go.
	for (QDialog *dialog : findChildren<QDialog *>(QString(), Qt::FindDirectChildrenOnly))
		dialog->close();
	if (statsWindow)
		statsWindow->close();
	if (remuxDialog)
		remuxDialog->close();

	ClearVolumeControls();
	ClearListWidgetItems(ui->scenes);
	ui->sources->GetStm()->Clear();
	RemoveAllQuickTransitions();
	{
		// Emptying the list would otherwise signal a changed selection while the transitions are
		// being torn down.
		QSignalBlocker blocker(ui->transitions);
		ui->transitions->clear();
	}
	transitions.clear();
	currentTransition.reset();
	DeleteProjectors();

	// The output channels hold sources too, such as the global audio devices and the transition on
	// screen.
	for (uint32_t channel = 0; channel < ZOZ_MAX_CHANNELS; channel++)
		zoz_set_output_source(channel, nullptr);

	if (vcamAvailable) {
		vcamConfig.type = VCamOutputType::ProgramView;
		if (outputHandler)
			outputHandler->UpdateVirtualCamOutputSource();
	}

	zoz_data_release(collectionModulesData);
	collectionModulesData = nullptr;
	programScene.reset();
	shownPreviewScene.reset();
	fadeToBlackScene.reset();
	lastProgramScene.reset();
	swapScene.reset();
	sourceClipboard.clear();
	copyFiltersSource.reset();
	copiedFilter.reset();
	// These references exist only to keep sources alive, so they must go before the survivors are
	// counted.
	unshownSources.clear();
	currentScene.store(nullptr);

	auto removeSource = [](void *, zoz_source_t *source) {
		zoz_source_remove(source);
		return true;
	};
	zoz_enum_scenes(removeSource, nullptr);
	zoz_enum_sources(removeSource, nullptr);

	// Sent after the window has dropped its own references and before the count, so listeners can
	// release theirs in time.
	OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CLEANUP);

	undo_s.clear();

	/* Sources released by deferred Qt deletions and by the engine's destruction work must be gone before the
	 * survivors are counted. */
	QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
	// Destroying a source can post new events, and handling those can release more sources, so
	// both run in turn until the destroy queue has nothing left. The last call handles what the
	// final round posted.
	auto settle = []() {
		do {
			QCoreApplication::sendPostedEvents(nullptr, 0);
		} while (zoz_wait_for_destroy_queue());
		QCoreApplication::sendPostedEvents(nullptr, 0);
	};
	auto collect = [](void *param, zoz_source_t *source) {
		std::string &names = *static_cast<std::string *>(param);
		names += "\n- ";
		names += zoz_source_get_name(source);
		return true;
	};

	/* The render and audio threads hold the sources of the frame or tick they are working on; they let go of
	 * them once it is done. What is still held after a few seconds is a leak. */
	std::string survivors;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
	for (;;) {
		settle();
		survivors.clear();
		zoz_enum_sources(collect, &survivors);
		// The time limit is tested after the count, so at least one full check always happens. The
		// steady clock is not affected by changes of the system time.
		if (survivors.empty() || std::chrono::steady_clock::now() >= deadline)
			break;
		std::this_thread::sleep_for(std::chrono::milliseconds(5));
	}

	unsetCursor();

	// Only a complete teardown lowers the counter. With survivors it stays raised, which keeps
	// later saves from writing the emptied scene data to the file, and clearingFailed makes
	// LoadData stop.
	if (survivors.empty()) {
		saveSuppressionCount.fetch_sub(1);
		blog(LOG_INFO, "All scene data cleared");
		blog(LOG_INFO, "%s", logSeparatorLine);
	} else {
		if (!clearingFailed)
			blog(LOG_ERROR, "Not all sources were cleared when clearing scene data:\n%s\n",
			     survivors.c_str());
		clearingFailed = true;
	}
}

/* ---- missing files ---- */

void ZOZBasic::ShowMissingFilesDialog(zoz_missing_files_t *files)
{
	// Takes ownership of `files`. With entries, the dialog is opened from the event loop once the
	// current call has finished, and the list is passed on to it.
	if (zoz_missing_files_count(files) > 0) {
		QTimer::singleShot(0, this, [this, files]() {
			auto *dialog = new ZOZMissingFiles(files, this, this);
			missingFilesWindow = dialog;
			dialog->setAttribute(Qt::WA_DeleteOnClose, true);
			dialog->show();
			dialog->raise();
		});
		return;
	}

	zoz_missing_files_destroy(files);
	// The counter is above 0 during a load, so the "nothing missing" message appears only when the
	// user asked for the check.
	if (saveSuppressionCount.load() == 0)
		ZOZMessageBox::information(this, QTStr("MissingFiles.NoMissing.Title"),
					   QTStr("MissingFiles.NoMissing.Text"));
}

void ZOZBasic::on_actionShowMissingFiles_triggered()
{
	// Collects from all sources in the engine, not just those of the current scene.
	// ShowMissingFilesDialog frees the list or passes it on.
	zoz_missing_files_t *files = zoz_missing_files_create();
	zoz_enum_all_sources(AddMissingFilesEnum, files);
	ShowMissingFilesDialog(files);
}

/* ---- remigration ---- */

void ZOZBasic::on_actionRemigrateSceneCollection_triggered()
{
	// Migrates the collection to the current base size. It refuses while outputs are active,
	// because the engine video may have to be reset on the way.
	QString title = QTStr("Basic.Main.RemigrateSceneCollection.Title");
	if (OutputsActive()) {
		ZOZMessageBox::warning(this, title, QTStr("Basic.Main.RemigrateSceneCollection.CannotMigrate.Active"));
		return;
	}

	zoz_video_info ovi = {};
	zoz_get_video_info(&ovi);
	bool knownMigrationSize = migrationBaseWidth && migrationBaseHeight;

	// Relative positions can only be converted again when the size they were first migrated from
	// is known; absolute ones do not need it.
	if (!absoluteCoordinates && !knownMigrationSize) {
		ZOZMessageBox::warning(
			this, title, QTStr("Basic.Main.RemigrateSceneCollection.CannotMigrate.UnknownBaseResolution"));
		return;
	}
	// With equal sizes another migration would change nothing: a collection migrated from
	// 1920x1080 and running at 1920x1080 stops here.
	if (!absoluteCoordinates && ovi.base_width == migrationBaseWidth && ovi.base_height == migrationBaseHeight) {
		ZOZMessageBox::warning(
			this, title, QTStr("Basic.Main.RemigrateSceneCollection.CannotMigrate.BaseResolutionMatches"));
		return;
	}

	try {
		ZOZSceneCollection collection = GetCurrentSceneCollection();

		QString text = QTStr("Basic.Main.RemigrateSceneCollection.Text")
				       .arg(QString::fromStdString(collection.name))
				       .arg(ovi.base_width)
				       .arg(ovi.base_height);
		if (ZOZMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
					    QMessageBox::NoButton) != QMessageBox::Yes)
			return;

		collectionBaseWidth = ovi.base_width;
		collectionBaseHeight = ovi.base_height;

		// Relative positions are saved with the engine back at the size they were migrated from:
		// 1280x720 for such a collection, even when 1920x1080 is running. Absolute ones are saved
		// without touching the video.
		if (!absoluteCoordinates && !ResetVideoBaseSize(migrationBaseWidth, migrationBaseHeight)) {
			ZOZMessageBox::critical(
				this, title,
				QTStr("Basic.Main.RemigrateSceneCollection.CannotMigrate.FailedVideoReset"));
			return;
		}

		OnEvent(ZOZ_FRONTEND_EVENT_SCENE_COLLECTION_CHANGING);
		// The save must happen between the two video resets, while the old base size is in force.
		// ResetVideo then restores the configured size, and the activation comes last so that the
		// collection is read back under it.
		SaveProjectNow();
		if (!absoluteCoordinates)
			ResetVideo();
		ActivateSceneCollection(collection);
	} catch (const std::exception &error) {
		blog(LOG_ERROR, "%s", error.what());
	}
}
